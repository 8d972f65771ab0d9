// The shadow utility: its start-up and shut-down, the published light, shadow copies of render and
// skin nodes, their layer masks, and which shadow nodes a render walk draws with and without a
// shadow light (caster volume planes, or the box and its extrusion away from the light).
#include <algorithm>
#include <cmath>

#include "engine/core/PLayer.h"
#include "engine/core/PDatabase.h"
#include "engine/materials/PShaderParameterObject.h"
#include "engine/materials/PShaderProgram.h"
#include "engine/materials/PUtilityShadow.h"
#include "engine/scene/PLightNode.h"
#include "tests/engine/scene/test_visible_support.h"

using namespace ZEMA;
using namespace VisibleTest;

namespace {

// Exercises the shadow utility from start-up to shut-down, together with the nodes that cast
// shadows. Setting a shadow light publishes its colour and position to shaders and prepares the
// caster volume; shadow nodes then use that volume during a render walk to decide whether they are
// drawn. The light, the volume and the registered names are state shared by the whole process, so
// the fixture starts and terminates the utility around each test, and tests that set a light clear
// it again before their scene ends.
constexpr uint32_t ALL_LAYERS = 0xFFFFFFFFu;

class ShadowTest : public VisibleTraversalTest {
protected:
    void SetUp() override
    {
        VisibleTraversalTest::SetUp();
        ASSERT_EQ(P_OK, PUtilityShadow::instance().initialize());
    }
    void TearDown() override
    {
        // The utility is terminated first because its parameter objects live in the internal
        // database; deleting that first would leave registered names pointing at destroyed
        // objects.
        PUtilityShadow::instance().terminate();
        PDatabase::deleteDatabase(PDatabase::getInternalDatabase());
        VisibleTraversalTest::TearDown();
    }

    static PVector4 valueOf(const char* global)
    {
        const PShaderParameterObject* object = findSharedParameterObject(global);
        EXPECT_NE(nullptr, object) << global;
        // A missing object has already been recorded as a failure, so the zeros returned here
        // cannot make a test pass by accident.
        if (!object)
            return {};
        const float* f = object->value().payload.floats;
        return {f[0], f[1], f[2], f[3]};
    }

    static void expectVector(const PVector4& expected, const PVector4& actual)
    {
        EXPECT_NEAR(expected.x, actual.x, 1e-6f);
        EXPECT_NEAR(expected.y, actual.y, 1e-6f);
        EXPECT_NEAR(expected.z, actual.z, 1e-6f);
        EXPECT_NEAR(expected.w, actual.w, 1e-6f);
    }
};

// Records the vectors parameter sources write.
class RecordingBinding : public PShaderProgramCodeBinding {
public:
    RecordingBinding() : PShaderProgramCodeBinding(1) {}
    PResult setMatrixParameter(uint32_t, PRenderInterface*, const PMatrix4&) override { return P_OK; }
    // This is the one setter that keeps what it receives; the others accept their input and drop
    // it.
    PResult setVectorParameter(uint32_t parameter, PRenderInterface*, const PVector4& v) override
    {
        lastParameter = parameter;
        last = v;
        return P_OK;
    }
    PResult setMatrixArrayElement(uint32_t, uint32_t, PRenderInterface*, const PMatrix4&) override { return P_OK; }
    PResult setVectorArrayElement(uint32_t, uint32_t, PRenderInterface*, const PVector4&) override { return P_OK; }
    uint32_t lastParameter = 0;
    PVector4 last{};
};

TEST_F(ShadowTest, StartUpPublishesAnEmptyLightAndShutDownLeavesNothingBehind)
{
    // SetUp has already started the utility, so a second start must succeed without registering
    // its names twice.
    EXPECT_EQ(P_OK, PUtilityShadow::instance().initialize());   // once only
    expectVector({0, 0, 0, 0}, valueOf("ZEMAShadowLightColor"));
    expectVector({0, 0, 0, 0}, valueOf("ZEMAShadowLightWorldPosition"));
    EXPECT_NE(nullptr, findParameterSource("ZEMAShadowLightPosition"));
    EXPECT_EQ(nullptr, PUtilityShadow::currentLight());
    EXPECT_EQ(P_ERR_NAME_EXISTS, PUtilityShadow::registerNodeMapping(PUtilityShadow::renderNodeMapping()));
    // A new mapping object for an already mapped node class is refused just like the registered
    // one, so the class decides and not the object's address.
    PUtilityShadow::PShadowNodeMappingBasic<PRenderNode, PShadowRenderNode> again;
    EXPECT_EQ(P_ERR_NAME_EXISTS, PUtilityShadow::registerNodeMapping(&again));
    PUtilityShadow::PShadowNodeMappingBasic<PNode, PShadowRenderNode> plainNode;
    // A plain node as the source class is turned down as an invalid pairing, which is a different
    // error from a duplicate.
    EXPECT_EQ(P_ERR_INVALID_ARGUMENT, PUtilityShadow::registerNodeMapping(&plainNode));
    EXPECT_NE(nullptr, PLayer::find("ShadowCasting"));
    EXPECT_NE(nullptr, PLayer::find("ShadowDirectionalLight"));
    // The two layers must occupy neighbouring bits, lighting directly above casting.
    EXPECT_EQ(PLayer::find("ShadowLighting")->mask(), PLayer::find("ShadowCasting")->mask() << 1);

    // The parameter objects go with the internal database: nothing may keep pointing at them, and
    // the next start makes them again.
    EXPECT_EQ(P_OK, PUtilityShadow::instance().terminate());
    EXPECT_EQ(nullptr, findSharedParameterObject("ZEMAShadowLightColor"));
    EXPECT_EQ(nullptr, findParameterSource("ZEMAShadowLightPosition"));
    PDatabase::deleteDatabase(PDatabase::getInternalDatabase());
    // Starting again proves that nothing stale blocks the names, and gives TearDown a running
    // utility to terminate.
    ASSERT_EQ(P_OK, PUtilityShadow::instance().initialize());
    expectVector({0, 0, 0, 0}, valueOf("ZEMAShadowLightColor"));
}

TEST_F(ShadowTest, ShadowLightIsPublishedToShaders)
{
    SceneBuilder s("light");
    auto* point = s.node<PLightNode>(nullptr, "LIGHTNODE", "point", 1, 2, 3);
    point->color = PVector4{1.0f, 0.5f, 0.25f, 1.0f};
    // The published position is a world position, so the node's world matrix has to be current
    // before the light is set.
    PNode::updateWorldMatrix(point);
    PMatrix4 identity;
    identity.identity();
    // Readers can notice new values through the serial, so publishing must change it.
    const uint32_t before = findSharedParameterObject("ZEMAShadowLightColor")->value().serial;
    PUtilityShadow::setShadowLight(point, identity, false);
    expectVector({1, 2, 3, 1}, valueOf("ZEMAShadowLightWorldPosition"));
    expectVector({1.0f, 0.5f, 0.25f, 1.0f}, valueOf("ZEMAShadowLightColor"));
    EXPECT_NE(before, findSharedParameterObject("ZEMAShadowLightColor")->value().serial);

    auto* sun = s.node<PLightNode>(nullptr, "LIGHTNODE", "sun");
    sun->lightType = PLightNode::DIRECTIONAL;
    sun->localMatrix.rotationX(3.14159265f / 2);   // z turned onto -y
    PNode::updateWorldMatrix(sun);
    PUtilityShadow::setShadowLight(sun, identity, false);
    // A directional light publishes its z axis as a direction with w = 0, where the point light
    // published a position with w = 1.
    expectVector({0, -1, 0, 0}, valueOf("ZEMAShadowLightWorldPosition"));

    // In the object space of the node being drawn.
    PUtilityShadow::setShadowLight(point, identity, false);
    PShaderInstance* shader = s.shader("S", 0);
    PRenderNode* node = s.drawn(nullptr, "moved", 10, 0, 0, shader);
    PNode::updateWorldMatrix(node);
    RecordingBinding binding;
    PShaderParameterSourceRecord* source = findParameterSource("ZEMAShadowLightPosition");
    // The light at (1, 2, 3) seen from a node moved by 10 along x is at (1 - 10, 2, 3) = (-9, 2,
    // 3). The 7 is the parameter number, which must reach the binding unchanged.
    ASSERT_EQ(P_OK, source->getValue(nullptr, &binding, s.instances["moved"], 7, 0));
    EXPECT_EQ(7u, binding.lastParameter);
    expectVector({-9, 2, 3, 1}, binding.last);

    // Without a light the colour goes to zero, and no planes are built even though they are asked
    // for.
    PUtilityShadow::setShadowLight(nullptr, identity, true);
    expectVector({0, 0, 0, 0}, valueOf("ZEMAShadowLightColor"));
    EXPECT_EQ(0u, PUtilityShadow::casterVolume().matrixCount);
}

TEST_F(ShadowTest, ShadowCopiesTakeTheNodeButNotItsChildrenOrInstances)
{
    SceneBuilder s("copies");
    PShaderInstance* shader = s.shader("S", 0);
    PRenderNode* body = s.drawn(nullptr, "body", 1, 2, 3, shader);
    PNode* child = s.node(body, "NODE", "child");
    auto* copy = PUtilityShadow::renderNodeMapping()->createShadowNode(body);
    ASSERT_NE(nullptr, copy);
    EXPECT_STREQ("bodyNode-shadow", copy->getName());
    EXPECT_TRUE(copy->isA(&PShadowRenderNode::s_typeRecord));
    EXPECT_EQ(nullptr, copy->firstChild);
    EXPECT_EQ(nullptr, copy->renderInstances);
    // Element 14 holds the z translation, so the copy stands where the original does.
    EXPECT_EQ(3.0f, copy->localMatrix.m[14]);
    EXPECT_EQ(0.5f, copy->boundsMax.x);
    // Copying must not move the child or the instances away from the original node.
    EXPECT_EQ(child, body->firstChild);
    EXPECT_EQ(1u, body->renderInstanceCount());
    // The first copy already uses the "-shadow" name, so a second copy has to receive another one.
    auto* second = PUtilityShadow::renderNodeMapping()->createShadowNode(body);
    ASSERT_NE(nullptr, second);
    EXPECT_STRNE("bodyNode-shadow", second->getName());

    auto* skin = s.node<PSkinNode>(nullptr, "SKINNODE", "skin");
    auto* skinCopy = PUtilityShadow::findNodeMapping(&PSkinNode::s_typeRecord)->createShadowNode(skin);
    ASSERT_NE(nullptr, skinCopy);
    EXPECT_TRUE(skinCopy->isA(&PShadowSkinNode::s_typeRecord));
}

TEST_F(ShadowTest, LayerMaskLeavesOutShadowCastingWhenTheInstancesCarryIt)
{
    SceneBuilder s("layers");
    PShaderInstance* shader = s.shader("S", 0);
    auto* node = s.node<PShadowRenderNode>(nullptr, "SHADOWRENDERNODE", "caster");
    const uint64_t casting = PLayer::find("ShadowCasting")->mask();
    const uint64_t setZ = PLayer::find("SetZ")->mask();
    LoggingInstance* a = s.instance("a", shader);
    a->layerMask = casting;
    ASSERT_EQ(P_OK, node->addRenderInstance(a));
    // The node's mask gathers its instances' layers but leaves out the casting bit, so a node with
    // nothing but casting instances ends up with 0.
    EXPECT_EQ(0u, node->layerMask);
    LoggingInstance* b = s.instance("b", shader);
    b->layerMask = setZ;
    ASSERT_EQ(P_OK, node->addRenderInstance(b));
    EXPECT_EQ(setZ, node->layerMask);
    // Removing the casting instance changes nothing, since its bit was not in the mask; removing
    // the other one clears it.
    ASSERT_EQ(P_OK, node->removeRenderInstance(a));
    EXPECT_EQ(setZ, node->layerMask);
    ASSERT_EQ(P_OK, node->removeRenderInstance(b));
    EXPECT_EQ(0u, node->layerMask);
}

// Casters around a camera at the origin looking down -z, with a point light behind it at z = 10.
struct CasterScene {
    SceneBuilder s;
    PRootNode* root;
    PCameraNode* camera;
    PLightNode* light;

    CasterScene(const char* name, uint64_t instanceLayers) : s(name)
    {
        root = s.root("root");
        camera = s.camera(root);
        camera->localMatrix.identity();
        // The light at z = 10 shines past the camera into the view. A box at z = 5 on the axis can
        // throw its shadow there, one at z = 15 lies beyond the light, and the one at x = 100
        // casts outwards: its ray reaches x = 200 at z = 0 and x = 300 at z = -5.
        light = s.node<PLightNode>(root, "LIGHTNODE", "light", 0, 0, 10);
        PShaderInstance* shader = s.shader("S", 0x20000000u);
        caster<PShadowRenderNode>("SHADOWRENDERNODE", "inView", 0, 0, -5, shader, instanceLayers);
        caster<PShadowRenderNode>("SHADOWRENDERNODE", "betweenLightAndView", 0, 0, 5, shader, instanceLayers);
        caster<PShadowRenderNode>("SHADOWRENDERNODE", "behindTheLight", 0, 0, 15, shader, instanceLayers);
        caster<PShadowRenderNode>("SHADOWRENDERNODE", "farAside", 100, 0, 5, shader, instanceLayers);
        caster<PShadowSkinNode>("SHADOWSKINNODE", "skinInView", 0, 1, -6, shader, instanceLayers);
        // World matrices come before the camera's own matrices, because a test may hand the
        // view-projection matrix to the shadow utility before the first walk has updated anything.
        PNode::updateWorldMatrix(light);
        PNode::updateWorldMatrix(camera);
        camera->updateProjection();
        camera->updateViewMatrices();
    }
    template <class T>
    void caster(const char* element, const char* name, float x, float y, float z, PShaderInstance* shader,
                uint64_t layers)
    {
        // The node's name gets a "Node" ending while the instance keeps the plain name, which is
        // the one that appears in the draw log.
        auto* node = s.node<T>(root, element, (std::string(name) + "Node").c_str(), x, y, z);
        node->boundsMin = PVector3{-0.5f, -0.5f, -0.5f};
        node->boundsMax = PVector3{0.5f, 0.5f, 0.5f};
        LoggingInstance* instance = s.instance(name, shader);
        // The layers are set before the instance is added, because adding it updates the node's
        // own mask.
        instance->layerMask = layers;
        EXPECT_EQ(P_OK, node->addRenderInstance(instance));
    }
    std::vector<std::string> draw()
    {
        s.draws.clear();
        ShaderInterface ri;
        EXPECT_EQ(P_OK, renderScene(&ri, root, camera, ALL_LAYERS, nullptr));
        // Each logged draw must match one real draw call, so the name list can stand for what was
        // rendered.
        EXPECT_EQ(ri.count("drawArrays"), s.draws.size());
        // Sorting makes the expected lists independent of the order in which the walk draws.
        std::sort(s.draws.begin(), s.draws.end());
        return s.draws;
    }
};

TEST_F(ShadowTest, WithoutALightShadowNodesTestTheViewOnlyForOtherLayers)
{
    CasterScene other("otherLayers", PLayer::find("SetZ")->mask());
    // With another layer on the instances, the nodes are tested against the camera's view; those
    // at z = 5 and z = 15 are behind the camera and drop out.
    EXPECT_EQ((std::vector<std::string>{"inView", "skinInView"}), other.draw());

    // Instances marked only as casting: the node draws only while its flag is already set (a walk
    // clears it for every new stamp).
    CasterScene casting("castingOnly", PLayer::find("ShadowCasting")->mask());
    EXPECT_TRUE(casting.draw().empty());
    auto* aside = static_cast<PShadowRenderNode*>(casting.s.db->findObject("farAsideNode"));
    EXPECT_FALSE(aside->isVisible(nullptr));
    // With the flag set, the node counts as visible although it stands far outside the view.
    // Clearing enabled overrides the flag.
    aside->visited = 1;
    EXPECT_TRUE(aside->isVisible(nullptr));
    aside->enabled = 0;
    EXPECT_FALSE(aside->isVisible(nullptr));
}

TEST_F(ShadowTest, WithALightOnlyNodesThatCanCastIntoTheViewAreDrawn)
{
    // Both ways of testing must select the same casters: the planes held in two matrices, and the
    // box with its extrusion, which uses none.
    for (bool planes : {true, false}) {
        CasterScene scene("lit", PLayer::find("ShadowCasting")->mask());
        PUtilityShadow::setShadowLight(scene.light, scene.camera->viewProjectionMatrix, planes);
        EXPECT_EQ(planes ? 2u : 0u, PUtilityShadow::casterVolume().matrixCount);
        EXPECT_EQ((std::vector<std::string>{"betweenLightAndView", "inView", "skinInView"}), scene.draw())
            << (planes ? "caster volume" : "box and extrusion");
        PMatrix4 identity;
        identity.identity();
        // The scene and its light node end with this pass of the loop, so the utility must let go
        // of the light first.
        PUtilityShadow::setShadowLight(nullptr, identity, false);
    }
}

TEST_F(ShadowTest, ProjectionsThatReachInfinityBuildNoPlanes)
{
    SceneBuilder s("infinite");
    auto* light = s.node<PLightNode>(nullptr, "LIGHTNODE", "light", 0, 0, 10);
    PNode::updateWorldMatrix(light);
    // A perspective projection with its far plane at infinity: the far corners have w = 0.
    PMatrix4 projection{};
    projection.at(0, 0) = 1;
    projection.at(1, 1) = 1;
    projection.at(2, 2) = -1;
    // With these entries clip z is -z - 0.2 and w is -z. The near plane, where clip z = -w, lies
    // at z = -0.1, while clip z = w has no finite solution.
    projection.at(2, 3) = -0.2f;
    projection.at(3, 2) = -1;
    PUtilityShadow::setShadowLight(light, projection, true);
    // Planes were requested, but corners with w = 0 cannot be divided into points, so none are
    // built.
    EXPECT_EQ(0u, PUtilityShadow::casterVolume().matrixCount);
    // The box and extrusion test is used instead: a box just behind the near plane is inside.
    PMatrix4 world;
    world.identity();
    world.m[14] = -5;
    // Zero means not outside. The box spans z from -5.5 to -4.5, which is in front of the camera
    // and past the near plane.
    EXPECT_EQ(0, PUtilityShadow::casterVolume().isOutside({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, world));
    PMatrix4 identity;
    identity.identity();
    PUtilityShadow::setShadowLight(nullptr, identity, false);
}

TEST_F(ShadowTest, PlaneHelpers)
{
    // The edges (0, 1, 0) and (0, 0, 1) have the cross product (1, 0, 0), and the point at x = 1
    // gives w = -1. The order of the points decides which side is positive.
    const PVector4 p = makePlaneFromPoints({1, 0, 0}, {1, 1, 0}, {1, 0, 1});
    EXPECT_NEAR(1.0f, p.x, 1e-6f);
    EXPECT_NEAR(-1.0f, p.w, 1e-6f);
    // The normal is used at its given length, so w is -(2 * 3) = -6 rather than -3.
    const PVector4 n = makePlaneFromNormal({0, 2, 0}, {0, 3, 0});
    EXPECT_EQ(2.0f, n.y);
    EXPECT_EQ(-6.0f, n.w);
    PMatrix4 planes{};
    planes.m[0] = 1;    // plane 0: x >= 0
    planes.m[9] = -1;   // plane 1: z <= 2
    planes.m[13] = 2;
    EXPECT_EQ(0u, PShadowCasterVolume::cornerPlaneBits(planes, {1, 0, 1, 1}));
    // Each plane has a byte of its own, and a corner on the negative side sets a bit in it. Here
    // plane 0 gives -1 and plane 1 gives -3 + 2 = -1, so bits 0 and 8 are set. The two unused
    // planes are all zero, give 0, and do not count as outside.
    EXPECT_EQ(1u | (1u << 8), PShadowCasterVolume::cornerPlaneBits(planes, {-1, 0, 3, 1}));
}

} // namespace
