// Camera projections and view matrices, light nodes and the light lists of root nodes.
#include "test_node_support.h"

#include <cmath>
#include <limits>

#include "engine/scene/PCameraNode.h"
#include "engine/scene/PLightNode.h"
#include "engine/scene/PRootNode.h"
#include "engine/scene/PTraversal.h"

using namespace ZEMA;
using SceneTest::ScratchDatabase;

using Camera = SceneTest::SceneGraphTest;
using Light = SceneTest::SceneGraphTest;

namespace {

class CountingCamera : public PCameraNode {
public:
    using PCameraNode::PCameraNode;
    void updateProjection() override
    {
        ++rebuilds;
        PCameraNode::updateProjection();
    }
    int rebuilds = 0;
};

// Where a camera's projection puts a point given in view space: normalised device coordinates.
PVector3 project(const PMatrix4& projection, const PVector3& p)
{
    const PVector4 clip = projection.transformPoint4(p);
    return {clip.x / clip.w, clip.y / clip.w, clip.z / clip.w};
}

std::vector<PLightNode*> listed(const PRootNode* root)
{
    std::vector<PLightNode*> lights(root->lightCount());
    root->getLights(lights.data(), static_cast<uint32_t>(lights.size()));
    return lights;
}

} // namespace

TEST_F(Camera, DefaultsAndRebuildsOnlyOnChange)
{
    ScratchDatabase db("camDefaults");
    PCameraNode* camera = db.create<PCameraNode>("CAMERANODE", "camera");
    PMatrix4 expected;
    makePerspectiveMatrix(&expected, 45.0f * 0.017453292f, 1.0f, 0.1f, 10000.0f);
    SceneTest::expectMatrixNear(expected, camera->projectionMatrix, 0.0f);

    auto* counting = new CountingCamera(db.get(), "counting");
    ASSERT_EQ(P_OK, db->addObject(counting));
    counting->setNearPlane(0.5f);
    counting->setNearPlane(0.5f);
    EXPECT_EQ(1, counting->rebuilds);
    counting->setFov(std::numeric_limits<float>::quiet_NaN());
    counting->setFov(std::numeric_limits<float>::quiet_NaN());   // NaN is never equal: rebuilt again
    EXPECT_EQ(3, counting->rebuilds);
    counting->setOrthographicBounds(-1, 1, -1, 1);
    counting->setOrthographicBounds(-1, 1, -1, 1);
    EXPECT_EQ(5, counting->rebuilds);
}

TEST_F(Camera, OrthographicAndRegionProjections)
{
    ScratchDatabase db("camOrtho");
    PCameraNode* camera = db.create<PCameraNode>("CAMERANODE", "camera");
    camera->setIsPerspective(false);
    camera->setNearPlane(1.0f);
    camera->setFarPlane(3.0f);
    camera->setAspect(2.0f);
    camera->setOrthographicBounds(-1, 1, -1, 1);
    // The vertical extent is halved by the aspect: y 0.5 is the top, y 1 beyond it.
    EXPECT_NEAR(1.0f, project(camera->projectionMatrix, {0, 0.5f, -2}).y, 1e-6f);
    EXPECT_NEAR(1.0f, project(camera->projectionMatrix, {1, 0, -2}).x, 1e-6f);
    EXPECT_NEAR(0.0f, project(camera->projectionMatrix, {0, 0, -2}).z, 1e-6f);   // halfway from near to far

    // The right-hand upper quarter of the view: its middle (x 0.5 of the unadjusted bounds) maps to 0.
    PMatrix4 region;
    camera->computeRegionProjection(&region, 0, 0, 1, 1);
    EXPECT_NEAR(2.0f, region.at(0, 0), 1e-6f);
    EXPECT_NEAR(0.0f, project(region, {0.5f, 0.5f, -2}).x, 1e-6f);
    EXPECT_NEAR(0.0f, project(region, {0.5f, 0.5f, -2}).y, 1e-6f);
    camera->computeRegionProjection(&region, 0.3f, 0, 0.3f, 1);   // no width: the projection itself
    SceneTest::expectMatrixNear(camera->projectionMatrix, region, 0.0f);

    PCameraNode* perspective = db.create<PCameraNode>("CAMERANODE", "perspective");
    perspective->setFov(90.0f);
    perspective->setAspect(2.0f);
    camera->computeRegionProjection(&region, -1, -1, 1, 1);
    perspective->computeRegionProjection(&region, -1, -1, 1, 1);
    SceneTest::expectMatrixNear(perspective->projectionMatrix, region);
    // The right half of the view: a point at x 0.5 of the full view is its middle.
    perspective->computeRegionProjection(&region, 0, -1, 1, 1);
    const float x = 0.5f * 2.0f;   // view-space x of NDC 0.5 at depth 1 with f = 1 and aspect 2
    EXPECT_NEAR(0.0f, project(region, {x, 0, -1}).x, 1e-5f);
    EXPECT_NEAR(-1.0f, project(region, {0, 0, -1}).x, 1e-5f);
}

TEST_F(Camera, ViewMatricesAndDepth)
{
    ScratchDatabase db("camView");
    PCameraNode* camera = db.create<PCameraNode>("CAMERANODE", "camera");
    camera->setNearPlane(1.0f);
    camera->setFarPlane(100.0f);
    camera->localMatrix.at(2, 3) = 10.0f;   // at (0, 0, 10) looking down -z
    PNode::updateWorldMatrix(camera);
    camera->updateViewMatrices();
    EXPECT_EQ(-10.0f, camera->viewMatrix.at(2, 3));
    // View z -10: clip z = 10 (101/99) - 200/99 = 810/99, w = 10.
    EXPECT_NEAR(810.0f / 990.0f, camera->computeDepth({0, 0, 0}), 1e-5f);
    // The near plane maps to -1 and the far plane to 1.
    EXPECT_NEAR(-1.0f, camera->computeDepth({0, 0, 9}), 1e-5f);
    EXPECT_NEAR(1.0f, camera->computeDepth({0, 0, -90}), 1e-4f);

    camera->setIsPerspective(false);
    camera->setOrthographicBounds(-1, 1, -1, 1);
    camera->updateViewMatrices();
    // Orthographic depth is not divided: view z -10 gives 2/(1-100) (-10) + 101/(1-100).
    EXPECT_NEAR(-20.0f / -99.0f + 101.0f / -99.0f, camera->computeDepth({0, 0, 0}), 1e-5f);
}

TEST_F(Camera, FileFormKeepsOnlyTheCurrentModesSettings)
{
    ScratchDatabase out("camFileOut");
    PCameraNode* ortho = out.create<PCameraNode>("CAMERANODE", "ortho");
    ortho->setIsPerspective(false);
    ortho->setOrthographicBounds(-4, 4, -3, 3);
    ortho->setNearPlane(2.0f);
    PCameraNode* persp = out.create<PCameraNode>("CAMERANODE", "persp");
    persp->setFov(60.0f);
    persp->setAspect(1.5f);
    const std::string text = SceneTest::writeXml(out.get(), {ortho, persp});
    auto occurrences = [&text](const char* what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(1u, occurrences("FOV=")) << text;
    EXPECT_EQ(1u, occurrences(" top=")) << text;

    ScratchDatabase in("camFileIn");
    ASSERT_EQ(P_OK, SceneTest::readXml(in.get(), text));
    auto* orthoIn = static_cast<PCameraNode*>(in->findObject("ortho"));
    auto* perspIn = static_cast<PCameraNode*>(in->findObject("persp"));
    ASSERT_TRUE(orthoIn && perspIn);
    EXPECT_EQ(0, orthoIn->isPerspective);
    EXPECT_EQ(4.0f, orthoIn->right);
    EXPECT_EQ(2.0f, orthoIn->nearPlane);
    SceneTest::expectMatrixNear(ortho->projectionMatrix, orthoIn->projectionMatrix);
    SceneTest::expectMatrixNear(persp->projectionMatrix, perspIn->projectionMatrix);

    // A perspective camera needs FOV and aspect, an orthographic one its four bounds.
    const std::string transform = SceneTest::transformXml(0, 0, 0);
    EXPECT_EQ(P_ERR_CORRUPT_DATA, SceneTest::readXml(in.get(), SceneTest::xmlDocument(
        "<CAMERANODE isPerspective=\"1\" nearPlane=\"1\" farPlane=\"2\" aspect=\"1\" id=\"c1\">" + transform +
        "</CAMERANODE>\n")));
    EXPECT_EQ(P_ERR_CORRUPT_DATA, SceneTest::readXml(in.get(), SceneTest::xmlDocument(
        "<CAMERANODE isPerspective=\"0\" nearPlane=\"1\" farPlane=\"2\" top=\"1\" bottom=\"-1\" left=\"-1\" id=\"c2\">" +
        transform + "</CAMERANODE>\n")));
}

TEST_F(Light, FileFormAndTypeNames)
{
    ScratchDatabase db("lightFile");
    const std::string transform = SceneTest::transformXml(0, 0, 0);
    ASSERT_EQ(P_OK, SceneTest::readXml(db.get(), SceneTest::xmlDocument(
        "<LIGHTNODE type=\"spot\" color=\"1 0.5 0.25 1\" outerConeAngle=\"30\" id=\"spot\">" + transform +
        "</LIGHTNODE>\n")));
    auto* spot = static_cast<PLightNode*>(db->findObject("spot"));
    ASSERT_NE(nullptr, spot);
    EXPECT_EQ(PLightNode::SPOT, spot->lightType);
    EXPECT_EQ(0.25f, spot->color.z);
    EXPECT_EQ(30.0f, spot->outerConeAngle);
    EXPECT_EQ(1.0f, spot->attenuation.x);   // the default stays

    EXPECT_EQ(P_ERR_CORRUPT_DATA, SceneTest::readXml(db.get(), SceneTest::xmlDocument(
        "<LIGHTNODE type=\"Spot\" color=\"1 1 1 1\" id=\"badType\">" + transform + "</LIGHTNODE>\n")));
    EXPECT_EQ(P_ERR_CORRUPT_DATA, SceneTest::readXml(db.get(), SceneTest::xmlDocument(
        "<LIGHTNODE type=\"point\" id=\"noColor\">" + transform + "</LIGHTNODE>\n")));

    spot->lightType = 9;
    const std::string text = SceneTest::writeXml(db.get(), {spot});
    EXPECT_NE(std::string::npos, text.find("type=\"UNKNOWN\"")) << text;
}

TEST_F(Light, RootNodesListTheLightsOfAttachedSubtrees)
{
    ScratchDatabase db("rootLights");
    PRootNode* root = db.create<PRootNode>("ROOTNODE", "root");
    PNode* group = db.create<PNode>("NODE", "group");
    PLightNode* a = db.create<PLightNode>("LIGHTNODE", "a");
    PLightNode* b = db.create<PLightNode>("LIGHTNODE", "b");
    PNode::addChild(group, a);
    PNode::addChild(a, b);   // a light below a light is listed too

    ASSERT_EQ(P_OK, PNode::addChild(root, group));
    EXPECT_EQ((std::vector<PLightNode*>{a, b}), listed(root));
    EXPECT_EQ(P_ERR_INVALID_ARGUMENT, root->addLight(a));

    // A disabled light stays listed but is left out of the children's context; the lights in the
    // context have current world matrices.
    b->setEnabled(false);
    group->localMatrix.at(0, 3) = 3.0f;
    PNode::updateWorldMatrix(group);
    PTraversalContext* context = root->getChildContext(PTraversalContext::createDefault(), 0);
    ASSERT_NE(nullptr, context);
    ASSERT_EQ(1u, context->lightCount);
    EXPECT_EQ(a, context->lights[0]);
    EXPECT_EQ(3.0f, a->worldMatrix.at(0, 3));
    EXPECT_EQ(nullptr, root->getChildContext(nullptr, 0));

    delete b;
    EXPECT_EQ((std::vector<PLightNode*>{a}), listed(root));
    PNode::removeChild(root, group);
    EXPECT_TRUE(listed(root).empty());
    EXPECT_EQ(P_ERR_INVALID_ARGUMENT, root->removeLight(a));
}
