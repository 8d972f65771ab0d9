// The compiled-shader base (pass selection, attaching to a group) and the automatic parameter
// values computed from the camera, the drawn node and a light.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/materials/PShader.h"
#include "engine/materials/PShaderGroup.h"
#include "engine/materials/PShaderInterfaceValues.h"
#include "engine/materials/PShaderParameterKind.h"
#include "engine/scene/PCameraNode.h"
#include "engine/scene/PLightNode.h"
#include "engine/scene/PSkinNode.h"
#include "tests/engine/renderdata/test_datablock_support.h"

using namespace ZEMA;
using SceneTest::ScratchDatabase;

namespace {

using CompiledShaderTest = RenderDataTest::RenderDataTest;

// The smallest back-end shader: counts only.
class CountingShader : public PShader {
public:
    using PShader::PShader;
    // Both count setters only store the number. isPassEnabled and setShaderGroup are not
    // overridden here, so the tests run the base class's own code for them.
    PResult setStreamCount(uint32_t count) override { m_streamCount = count; return P_OK; }
    PResult setParameterCount(uint32_t count) override { m_parameterCount = count; return P_OK; }
    PResult prepareBindings(PRenderInterface*) override { return P_OK; }
    PResult releaseBindings(PRenderInterface*) override { return P_OK; }
    uint32_t beginShader(PShaderContext*, uint32_t) override { return 0; }
    bool beginPass(PShaderContext*, uint32_t) override { return true; }
    void bindShaderInstance(PShaderContext*, PShaderInstance*) override {}
    bool bindAutomaticParameters(PShaderContext*, PRenderInstance*) override { return true; }
    bool bindRenderInstance(PShaderContext*, PRenderInstance*) override { return true; }
    bool unbindRenderInstance(PShaderContext*, PRenderInstance*) override { return true; }
    bool isPassActive(PShaderContext*, PRenderInstance*) override { return true; }
    void finishShaderInstance(PShaderContext*, PShaderInstance*) override {}
    void endPass(PShaderContext*, uint32_t) override {}
    void endShader(PShaderContext*) override {}
};

// The shader is registered through addObject and is not deleted in these tests. The check is an
// EXPECT because a gtest ASSERT returns without a value and so cannot stand in a function that
// returns a pointer.
CountingShader* makeShader(ScratchDatabase& db, const char* name)
{
    auto* shader = new CountingShader(db.get(), name);
    EXPECT_EQ(P_OK, db->addObject(shader));
    return shader;
}

// createNew reports failure through its last argument, so the result is checked here and the tests
// can go straight on to using the group.
PShaderGroup* makeGroup(ScratchDatabase& db, const char* name)
{
    PResult result = P_OK;
    PShaderGroup* group = PShaderGroup::createNew(db.get(), name, &result);
    EXPECT_EQ(P_OK, result);
    return group;
}

void expectVector(const PVector4& v, float x, float y, float z, float w, const char* what)
{
    EXPECT_NEAR(v.x, x, 1e-4f) << what;
    EXPECT_NEAR(v.y, y, 1e-4f) << what;
    EXPECT_NEAR(v.z, z, 1e-4f) << what;
    EXPECT_NEAR(v.w, w, 1e-4f) << what;
}

// Writes just the translation elements 12 to 14, so a rotation put into localMatrix beforehand
// survives. The world matrix is then recomputed, because setting the local elements alone would
// leave it stale.
void place(PNode* node, float x, float y, float z)
{
    node->localMatrix.m[12] = x;
    node->localMatrix.m[13] = y;
    node->localMatrix.m[14] = z;
    PNode::updateWorldMatrix(node);
}

} // namespace

TEST_F(CompiledShaderTest, PassSelectionAndGroup)
{
    ScratchDatabase db("compiled");
    PShaderGroup* group = makeGroup(db, "group");
    ASSERT_EQ(P_OK, group->setPassCount(2));
    // The two masks share no bit. A context mask of 2 gives 2 & 1 = 0 for pass 0 and 2 & 6 = 2 for
    // pass 1, so exactly one pass is enabled.
    group->getPass(0)->passConfigMask = 1;
    group->getPass(1)->passConfigMask = 2 | 4;
    ASSERT_EQ(P_OK, group->setStreamCount(3));

    CountingShader* shader = makeShader(db, "shader");
    PShaderContext context(nullptr, nullptr, 2);
    EXPECT_FALSE(shader->isPassEnabled(&context, 1));   // no group yet
    ASSERT_EQ(P_OK, shader->setShaderGroup(group));
    EXPECT_EQ(group, shader->shaderGroup());
    // Nobody gave this shader a stream count directly; the 3 was set on the group and has to come
    // across when the group is attached.
    EXPECT_EQ(3u, shader->streamCount());
    EXPECT_FALSE(shader->isPassEnabled(&context, 0));   // mask 2 against pass mask 1
    EXPECT_TRUE(shader->isPassEnabled(&context, 1));
    EXPECT_FALSE(shader->isPassEnabled(&context, 2));   // no such pass

    // A group of another database is refused and the shader stays as it was.
    ScratchDatabase other("compiledOther");
    CountingShader* stranger = makeShader(other, "stranger");
    EXPECT_EQ(P_ERR_INVALID_ARGUMENT, stranger->setShaderGroup(group));
    EXPECT_EQ(nullptr, stranger->shaderGroup());
}

TEST_F(CompiledShaderTest, CameraEyeLightAndBoneValues)
{
    ScratchDatabase db("automatic");
    auto* camera = db.create<PCameraNode>("CAMERANODE", "camera");
    camera->setNearPlane(0.1f);
    camera->setFarPlane(10000.0f);
    place(camera, 1, 2, 3);
    // The view matrices depend on where the camera stands, so they are refreshed after place,
    // which itself updates only the world matrix.
    camera->updateViewMatrices();
    auto* node = db.create<PNode>("NODE", "drawn");
    place(node, 10, 0, 0);
    auto* light = db.create<PLightNode>("LIGHTNODE", "light");
    light->color = PVector4{0.25f, 0.5f, 0.75f, 1};
    light->attenuation = PVector3{1, 2, 3};
    light->innerConeAngle = 0.5f;
    place(light, 0, 5, 0);

    struct Case {
        uint32_t kind;
        PVector4 expected;
    };
    // Positions carry w = 1 and directions w = 0. Camera and node are only translated, so the
    // other spaces are plain differences: the eye in object space is (1 - 10, 2, 3) = (-9, 2, 3),
    // the light in camera space (0 - 1, 5 - 2, 0 - 3) = (-1, 3, -3), and the light in object space
    // (0 - 10, 5, 0). NEAR_FAR is the product 0.1 * 10000 = 1000. A scalar such as the cone angle
    // fills all four components, while the camera values fill only x.
    const Case cases[] = {
        {P_INPUT_CAMERA_NEAR, {0.1f, 0, 0, 0}},
        {P_INPUT_CAMERA_FAR_MINUS_NEAR, {9999.9f, 0, 0, 0}},
        {P_INPUT_CAMERA_NEAR_FAR, {1000.0f, 0, 0, 0}},
        {P_INPUT_EYE_POSITION_WS, {1, 2, 3, 1}},
        {P_INPUT_EYE_POSITION_OS, {-9, 2, 3, 1}},
        {P_INPUT_EYE_DIRECTION_WS, {0, 0, 1, 0}},
        {P_INPUT_EYE_DIRECTION_OS, {0, 0, 1, 0}},   // a translated node turns no direction
        {P_INPUT_LIGHT_COLOR, {0.25f, 0.5f, 0.75f, 1}},
        {P_INPUT_LIGHT_ATTENUATION, {1, 2, 3, 0}},
        {P_INPUT_LIGHT_INNER_CONE_ANGLE, {0.5f, 0.5f, 0.5f, 0.5f}},
        {P_INPUT_LIGHT_POSITION_WS, {0, 5, 0, 1}},
        {P_INPUT_LIGHT_POSITION_CS, {-1, 3, -3, 1}},
        {P_INPUT_LIGHT_POSITION_OS, {-10, 5, 0, 1}},
        {P_INPUT_BONE_COUNT, {0, 0, 0, 0}},
    };
    // Every kind in the table must report success, including the bone count of a node without a
    // skin: there zero is an answer and not a failure.
    for (const Case& c : cases) {
        PVector4 v;
        EXPECT_TRUE(computeAutomaticVector(c.kind, camera, node, light, &v)) << getShaderInputTypeName(c.kind);
        expectVector(v, c.expected.x, c.expected.y, c.expected.z, c.expected.w, getShaderInputTypeName(c.kind));
    }
    // Checked apart from the table because the value is about 0.0001, as large as the tolerance of
    // expectVector; 1e-9 is tight enough to tell it from a wrong small number.
    EXPECT_NEAR(1.0f / 9999.9f, [&] {
        PVector4 v;
        computeAutomaticVector(P_INPUT_CAMERA_FAR_MINUS_NEAR_I, camera, node, light, &v);
        return v.x;
    }(), 1e-9f);

    // Missing inputs and kinds computed elsewhere give the zero vector.
    PVector4 v{9, 9, 9, 9};
    // v starts out as nines, so the zeros expected next prove that a refused call writes its
    // output and does not just leave it alone.
    EXPECT_FALSE(computeAutomaticVector(P_INPUT_LIGHT_COLOR, camera, node, nullptr, &v));
    expectVector(v, 0, 0, 0, 0, "no light");
    EXPECT_FALSE(computeAutomaticVector(P_INPUT_VIEWPORT_WIDTH, camera, node, light, &v));

    auto* skin = db.create<PSkinNode>("SKINNODE", "skin");
    ASSERT_EQ(P_OK, skin->setJointCount(3));
    // The light may be null here because the bone count comes from the node alone: three joints
    // give x = 3.
    EXPECT_TRUE(computeAutomaticVector(P_INPUT_BONE_COUNT, camera, skin, nullptr, &v));
    EXPECT_EQ(3.0f, v.x);
}

TEST_F(CompiledShaderTest, MatrixValues)
{
    ScratchDatabase db("automaticMatrices");
    auto* camera = db.create<PCameraNode>("CAMERANODE", "camera");
    camera->setNearPlane(1);
    camera->setFarPlane(50);
    place(camera, 0, 0, 10);
    camera->updateViewMatrices();
    auto* node = db.create<PNode>("NODE", "drawn");
    // The rotation comes first and place adds the translation, so worldMatrix holds both. The
    // rotation also makes the matrix differ from its transpose in the upper 3 x 3 part, which the
    // transpose checks below need to mean anything.
    node->localMatrix.rotationY(0.5f);
    place(node, 2, -1, 4);

    PMatrix4 model, modelView, mvp, modelI, modelViewI, mvpI, t;
    ASSERT_TRUE(computeAutomaticMatrix(P_INPUT_MODEL, camera, node, &model));
    ASSERT_TRUE(computeAutomaticMatrix(P_INPUT_MODELVIEW, camera, node, &modelView));
    ASSERT_TRUE(computeAutomaticMatrix(P_INPUT_MODELVIEWPROJ, camera, node, &mvp));
    ASSERT_TRUE(computeAutomaticMatrix(P_INPUT_MODELI, camera, node, &modelI));
    ASSERT_TRUE(computeAutomaticMatrix(P_INPUT_MODELVIEWI, camera, node, &modelViewI));
    ASSERT_TRUE(computeAutomaticMatrix(P_INPUT_MODELVIEWPROJI, camera, node, &mvpI));

    // Compared bit for bit: the model matrix and its inverse must be the node's stored matrices,
    // not values recomputed with slightly different rounding.
    EXPECT_EQ(0, std::memcmp(&model, &node->worldMatrix, sizeof model));
    EXPECT_EQ(0, std::memcmp(&modelI, &node->inverseWorldMatrix, sizeof model));
    // Each inverse undoes its matrix; the view is the translation by -10 in z.
    PMatrix4 product;
    // Checks all sixteen elements, and the message ends in row and column, so "modelview 32" means
    // row 3, column 2.
    const auto expectIdentity = [](const PMatrix4& m, const char* what) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(m.at(r, c), r == c ? 1.0f : 0.0f, 1e-4f) << what << " " << r << c;
    };
    // A true inverse gives the identity in either order of multiplication, so the check does not
    // depend on which factor is applied first. product is scratch space that the second call
    // overwrites.
    expectIdentity(*matrixTransformRows(&modelView, &product, &modelViewI), "modelview");
    expectIdentity(*matrixTransformRows(&mvp, &product, &mvpI), "modelviewproj");
    EXPECT_NEAR(modelView.m[14], 4.0f - 10.0f, 1e-5f);

    // The kinds ending in IT are paired with the inverse matrices and those ending in T with the
    // plain ones, all computed above.
    const struct {
        uint32_t kind;
        const PMatrix4* of;
    } transposes[] = {{P_INPUT_MODELIT, &modelI},       {P_INPUT_MODELVIEWIT, &modelViewI},
                      {P_INPUT_MODELVIEWPROJIT, &mvpI}, {P_INPUT_MODELT, &model},
                      {P_INPUT_MODELVIEWT, &modelView}, {P_INPUT_MODELVIEWPROJT, &mvp}};
    // Transposing only moves elements, so the comparison is exact, with no tolerance.
    for (const auto& entry : transposes) {
        ASSERT_TRUE(computeAutomaticMatrix(entry.kind, camera, node, &t));
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(t.at(r, c), entry.of->at(c, r)) << getShaderInputTypeName(entry.kind);
    }

    // A missing camera is refused, and so is the projection kind even with a camera present. t
    // still held the last transposed matrix from the loop, so the first element being 1 afterwards
    // shows that it was written again.
    EXPECT_FALSE(computeAutomaticMatrix(P_INPUT_MODELVIEW, nullptr, node, &t));
    EXPECT_FALSE(computeAutomaticMatrix(P_INPUT_PROJECTION, camera, node, &t));
    EXPECT_EQ(1.0f, t.m[0]);
}
