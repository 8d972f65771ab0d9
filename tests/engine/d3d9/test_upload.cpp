// Parameter upload: the register tables of a program binding, the values each kind writes, and how
// often: values of the shader instance once per pass binding, values of the drawn node per draw.
#include "test_shader_fixture.h"

#include <cmath>

#include "engine/materials/PRenderInstance.h"
#include "engine/materials/PShaderParameter.h"
#include "engine/materials/PTexture.h"
#include "engine/core/PLink.h"
#include "engine/renderdata/PDataBlock.h"
#include "engine/renderdata/PRenderDataSource.h"
#include "engine/renderdata/PRenderIndexSource.h"
#include "engine/renderdata/PRenderStream.h"
#include "engine/scene/PCameraNode.h"
#include "engine/scene/PLightNode.h"
#include "engine/scene/PRenderNode.h"
#include "engine/scene/PTraversal.h"

namespace shadertest {
namespace {

// Binds a small shader to a drawn object and compares the vertex constants read back from the
// device with values worked out on the processor. The fixture builds a camera, two lights, a node
// and one shader instance that the drawing tests share. Those tests open a context, begin the
// shader and its pass, bind the shader instance, bind the automatic parameters of a render
// instance, and only then read constants. The comment lines in the program text give each
// parameter its register, so the literal indices in the tests must change with them. The last
// tests make bindings directly from byte code.
const char* const kUploadVertex =
    "vs_3_0\n"
    "// $constant model c0 4 float4x4\n"
    "// $constant modelt c4 4 float4x4\n"
    "// $constant modelviewproj c8 4 float4x4\n"
    "// $constant projection c12 4 float4x4\n"
    "// $constant lightColor c16 float4\n"
    "// $constant lightColor2 c17 float4\n"
    "// $constant lightDirectionWS c18 float4\n"
    "// $constant viewportWidthInv c19 float\n"
    "// $constant rect c20 float3x4\n"
    "// $constant tint c24 float4\n"
    "// $constant drawCounter c25 float4\n"
    "// $constant instanceCounter c26 float4\n"
    "dcl_position v0\n"
    "dcl_position o0\n"
    "mov o0, v0\n";

// Writes how often it was asked, through the binding it is handed.
class CountingSource : public PShaderParameterSource {
public:
    PResult getValue(PRenderInterface* renderInterface, PShaderProgramCodeBinding* binding, PRenderInstance*,
                     uint32_t parameter, uint32_t) override
    {
        // The count rises before the write, so the first draw writes 1 and the second writes 2:
        // the value in the register tells which call filled it last.
        ++drawCalls;
        return binding->setVectorParameter(parameter, renderInterface, PVector4{float(drawCalls), 0, 0, 0});
    }
    PResult getInstanceValue(PRenderInterface* renderInterface, PShaderProgramCodeBinding* binding, uint32_t parameter,
                             uint32_t) override
    {
        // Counted apart from drawCalls, because one source object serves both records and the
        // tests must tell the two rates from each other.
        ++instanceCalls;
        return binding->setVectorParameter(parameter, renderInterface, PVector4{float(instanceCalls), 0, 0, 0});
    }
    int drawCalls = 0;
    int instanceCalls = 0;
};

// A column-major matrix from its rows.
PMatrix4 fromRows(std::initializer_list<float> rows)
{
    PMatrix4 m;
    int i = 0;
    for (float v : rows) {
        // Value number i goes to row i / 4 and column i % 4: the seventh value (i = 6) lands in
        // row 1, column 2. A list longer than sixteen would index past the last row.
        m.at(i / 4, i % 4) = v;
        ++i;
    }
    return m;
}

PMatrix4 multiply(const PMatrix4& a, const PMatrix4& b)
{
    PMatrix4 r;
    // The result goes into the middle argument and a is the left factor, so multiply(depth, mvp)
    // applies mvp first and the depth change after it.
    matrixTransformRows(&a, &r, &b);
    return r;
}

void expectRegisters(const std::vector<float>& registers, const PMatrix4& m, bool byRows, const char* what)
{
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 4; ++c) {
            // With byRows, register k holds row k of the matrix; without it, register k holds
            // column k. A translation in column 3 thus shows up in the fourth register in the
            // second layout. The caller must pass at least sixteen floats.
            const float expected = byRows ? m.at(k, c) : m.at(c, k);
            EXPECT_NEAR(registers[k * 4 + c], expected, 1e-5f) << what << " register " << k << " component " << c;
        }
}

class UploadTest : public ShaderFixture {
protected:
    void SetUp() override
    {
        ShaderFixture::SetUp();
        // Both records point at the same source and differ in name and mode. They are registered
        // by address, so they are fixture members that stay in place until TearDown unregisters
        // them.
        perDraw = {"drawCounter", nullptr, &source, PShaderParameterSourceRecord::MODE_PER_DRAW};
        perInstance = {"instanceCounter", nullptr, &source, PShaderParameterSourceRecord::MODE_PER_INSTANCE};
        ASSERT_EQ(registerParameterSource(&perDraw), P_OK);
        ASSERT_EQ(registerParameterSource(&perInstance), P_OK);
        vertex = program("uploadVertex", kUploadVertex, VS30, 1);
        pixel = program("uploadPixel", "ps_3_0\nmov oC0, c0\n", PS30, 2);
        shaderGroup = group("uploadGroup", vertex, pixel);
        shaderInstance = instanceOf("uploadInstance", shaderGroup);
        ASSERT_EQ(shaderInstance->setParameter("tint", 0.25f, 0.5f, 0.75f, 1.0f), P_OK);

        camera = create<PCameraNode>("camera");
        camera->setAspect(2.0f);
        camera->localMatrix.identity();
        camera->localMatrix.at(2, 3) = 5.0f;
        // The world matrix is brought up to date after the local one is edited, and the view
        // matrices after that, so that the camera's position at z = 5 is in place before they are
        // computed.
        PNode::updateWorldMatrix(camera);
        camera->updateViewMatrices();

        for (int i = 0; i < 2; ++i) {
            lights[i] = create<PLightNode>(i == 0 ? "light0" : "light1");
            // The index is added to each colour channel, so light 0 has x = 0.1 and light 1 has x
            // = 1.1; a swapped pair of lights cannot pass the comparison. The rotation angles, 0.5
            // and 1.0, differ for the same reason.
            lights[i]->color = PVector4{0.1f + i, 0.2f + i, 0.3f + i, 1.0f};
            lights[i]->localMatrix.rotationX(0.5f * float(i + 1));
            PNode::updateWorldMatrix(lights[i]);
        }
        lightContext.lightCount = 2;
        lightContext.lights = lights;

        node = create<PRenderNode>("node");
        // A rotation together with an offset makes the matrix differ from its transpose, so a
        // mix-up of rows and columns shows in the registers.
        node->localMatrix.rotationZ(0.3f);
        node->localMatrix.at(0, 3) = 1.0f;
        node->localMatrix.at(1, 3) = -2.0f;
        PNode::updateWorldMatrix(node);
        node->lightContext = &lightContext;
        renderInstance = streamInstance("renderInstance");
        ASSERT_EQ(node->addRenderInstance(renderInstance), P_OK);

        ri->setViewport(0, 0, kWidth, kHeight);
        shader = createCoreD3DShader(shaderGroup);
        ASSERT_NE(shader, nullptr);
    }

    void TearDown() override
    {
        // The records leave in reverse order of registration and before the base fixture is torn
        // down, while the fixture object that holds them still exists.
        unregisterParameterSource(&perInstance);
        unregisterParameterSource(&perDraw);
        ShaderFixture::TearDown();
    }

    // A render instance of the group over a data source with one "Vertex" stream.
    PRenderStreamInstance* streamInstance(const std::string& name)
    {
        auto* indices = create<PRenderIndexSource>((name + "Indices").c_str());
        // The checks here are EXPECT and not ASSERT, because a fatal assertion returns without a
        // value and cannot be used in a function that returns one.
        EXPECT_EQ(indices->setIndexData("uint", 3, P_PRIMITIVE_TRIANGLES), P_OK);
        // This local hides the fixture's CountingSource member of the same name for the rest of
        // the function.
        auto* source = create<PRenderDataSource>((name + "Source").c_str());
        source->setIndexSource(indices);
        EXPECT_EQ(source->createStreams(1, false), P_OK);
        EXPECT_EQ(source->getStream(0)->dataBlock->addSubStream(3, "float4", "Vertex"), P_OK);
        auto* instance = create<PRenderStreamInstance>(name.c_str());
        EXPECT_EQ(instance->addSource(source, PLinkHandler::defaultResolver()), P_OK);
        EXPECT_EQ(instance->setIndexSource(source, PLinkHandler::defaultResolver()), P_OK);
        EXPECT_EQ(instance->setShaderInstance(shaderInstance, 1), P_OK);
        return instance;
    }

    PShaderProgramCode* vertexCode() const { return codeOf(vertex); }
    uint32_t registerOf(const char* name) const
    {
        // Goes from the name to the parameter's index in the code record, then to the entry at
        // that index in the device binding. The binding must already exist, so this is called
        // after SetUp has created the shader.
        return getProgramBinding(ri, vertexCode())->registerEntry(static_cast<uint32_t>(parameterIndex(vertexCode(), name)));
    }

    CountingSource source;
    PShaderParameterSourceRecord perDraw, perInstance;
    PShaderProgram* vertex = nullptr;
    PShaderProgram* pixel = nullptr;
    PShaderGroup* shaderGroup = nullptr;
    PShaderInstance* shaderInstance = nullptr;
    PCameraNode* camera = nullptr;
    PLightNode* lights[2] = {};
    PTraversalContext lightContext;
    PRenderNode* node = nullptr;
    PRenderStreamInstance* renderInstance = nullptr;
    PCoreD3DShader* shader = nullptr;
};

TEST_F(UploadTest, RegisterEntriesCarryRegisterAndRows)
{
    EXPECT_EQ(registerOf("modelt"), 4u);              // four rows read as 0
    // The shift binds tighter than the bitwise or: the register sits in the low bits and the row
    // count in the top two, giving 0xC0000014. Two bits cannot hold 4, which is why a full matrix
    // leaves them at zero.
    EXPECT_EQ(registerOf("rect"), 20u | 3u << 30);    // a float3x4 has three rows
    EXPECT_EQ(registerOf("viewportWidthInv"), 19u | 1u << 30);
}

TEST_F(UploadTest, EachKindWritesItsValue)
{
    PShaderContext* context = ri->createShaderContext(camera, 1);
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(shader->beginShader(context, 0), 1u);
    ASSERT_TRUE(shader->beginPass(context, 0));
    shader->bindShaderInstance(context, shaderInstance);
    // The automatic values are written here for this render instance, which reaches its world
    // matrix and lights through the node it was added to in SetUp.
    ASSERT_TRUE(shader->bindAutomaticParameters(context, renderInstance));
    const std::vector<float> c = vertexConstants(0, 27);
    // Cuts out four registers, sixteen floats, starting at the given one: registers(8) covers
    // floats 32 to 47, which are c8 to c11.
    auto registers = [&](uint32_t first) { return std::vector<float>(c.begin() + first * 4, c.begin() + first * 4 + 16); };

    // Remaps clip depth from the range -w to w into Direct3D's 0 to w by computing 0.5z + 0.5w: z
    // = -w gives 0 and z = w gives w.
    const PMatrix4 depth = fromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0.5f, 0, 0, 0, 1});
    expectRegisters(registers(0), node->worldMatrix, false, "model");
    // The transposed model matrix takes the very registers of the model matrix.
    expectRegisters(registers(4), node->worldMatrix, false, "modelt");
    PMatrix4 mvp;
    matrixTransformRows(&camera->viewProjectionMatrix, &mvp, &node->worldMatrix);
    expectRegisters(registers(8), multiply(depth, mvp), false, "modelviewproj");
    // The projection is compared by rows, unlike the three matrices before it, which are compared
    // by columns.
    expectRegisters(registers(12), multiply(depth, camera->projectionMatrix), true, "projection");

    // Lights of the node's light set, each kind counting on its own.
    EXPECT_FLOAT_EQ(c[16 * 4 + 0], lights[0]->color.x);
    EXPECT_FLOAT_EQ(c[17 * 4 + 0], lights[1]->color.x);
    EXPECT_FLOAT_EQ(c[17 * 4 + 2], lights[1]->color.z);
    // The direction is the third column of the light's world matrix with w = 0. Only y and z are
    // compared, since a rotation about x leaves that column's x at zero.
    EXPECT_NEAR(c[18 * 4 + 1], lights[0]->worldMatrix.at(1, 2), 1e-6f);
    EXPECT_NEAR(c[18 * 4 + 2], lights[0]->worldMatrix.at(2, 2), 1e-6f);
    EXPECT_FLOAT_EQ(c[18 * 4 + 3], 0.0f);

    uint32_t width = 0, height = 0;
    ASSERT_EQ(ri->getFrameSize(&width, &height, nullptr), P_OK);
    ASSERT_GT(width, 0u);
    // The expected value uses the size the render interface reports, so the test does not depend
    // on the size the fixture asked for.
    EXPECT_FLOAT_EQ(c[19 * 4], 1.0f / float(width));
    EXPECT_FLOAT_EQ(c[24 * 4 + 1], 0.5f);   // the instance's own value
    EXPECT_FLOAT_EQ(c[24 * 4 + 3], 1.0f);
    shader->endPass(context, 0);
    shader->endShader(context);
    EXPECT_TRUE(ri->destroyShaderContext(context));
}

TEST_F(UploadTest, ProjectionIsFlippedWhileATextureTargetIsBound)
{
    PResult result = P_OK;
    PTexture* target = createTexture(database, "target", &result);
    ASSERT_EQ(result, P_OK);
    ASSERT_EQ(target->makeRenderTarget(kWidth, kHeight, P_TEXEL_U8X4, PTexture::FILTER_NEAREST), P_OK);
    ASSERT_EQ(ri->setRenderTarget(0, target, 0, 0), P_OK);

    PShaderContext* context = ri->createShaderContext(camera, 1);
    ASSERT_TRUE(shader->beginShader(context, 0) && shader->beginPass(context, 0));
    shader->bindShaderInstance(context, shaderInstance);
    shader->bindAutomaticParameters(context, renderInstance);
    // Reads c8 to c15 only: the first sixteen floats are modelviewproj and the last sixteen are
    // projection.
    const std::vector<float> c = vertexConstants(8, 8);
    const PMatrix4 depth = fromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0.5f, 0, 0, 0, 1});
    // Negates the y row and leaves the others alone. It touches only y and the depth matrix only z
    // and w, so the order of these two factors does not change the product.
    const PMatrix4 flip = fromRows({1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    PMatrix4 mvp;
    matrixTransformRows(&camera->viewProjectionMatrix, &mvp, &node->worldMatrix);
    // The model-view-projection kind takes no flip; the projection kind does.
    expectRegisters(std::vector<float>(c.begin(), c.begin() + 16), multiply(depth, mvp), false, "modelviewproj");
    expectRegisters(std::vector<float>(c.begin() + 16, c.end()), multiply(depth, multiply(flip, camera->projectionMatrix)),
                    true, "projection");
    shader->endPass(context, 0);
    shader->endShader(context);
    ri->destroyShaderContext(context);
    // Takes the texture off slot 0 again, so that the flip does not outlast this test through the
    // render interface.
    ASSERT_EQ(ri->setRenderTarget(0, nullptr, 0, 0), P_OK);
}

TEST_F(UploadTest, InstanceValuesOncePerBindingDrawValuesEveryDraw)
{
    PRenderStreamInstance* second = streamInstance("second");
    PRenderNode* otherNode = create<PRenderNode>("otherNode");
    // An unrotated node at z = -3 gives a model matrix clearly unlike the first node's, so stale
    // registers from the first draw would be noticed.
    otherNode->localMatrix.identity();
    otherNode->localMatrix.at(2, 3) = -3.0f;
    PNode::updateWorldMatrix(otherNode);
    ASSERT_EQ(otherNode->addRenderInstance(second), P_OK);

    PShaderContext* context = ri->createShaderContext(camera, 1);
    ASSERT_TRUE(shader->beginShader(context, 0) && shader->beginPass(context, 0));
    // Bound once for both draws below. Binding it again between them would start a new binding and
    // spoil the expected single instance call.
    shader->bindShaderInstance(context, shaderInstance);
    ASSERT_TRUE(shader->bindAutomaticParameters(context, renderInstance));
    // Read before the second draw, because that draw overwrites the same registers.
    EXPECT_FLOAT_EQ(vertexConstants(0, 1)[0], node->worldMatrix.at(0, 0));
    ASSERT_TRUE(shader->bindAutomaticParameters(context, second));
    const std::vector<float> c = vertexConstants(0, 27);
    EXPECT_FLOAT_EQ(c[3 * 4 + 2], otherNode->worldMatrix.at(2, 3));   // the second node's model matrix
    EXPECT_EQ(source.instanceCalls, 1);
    EXPECT_EQ(source.drawCalls, 2);
    EXPECT_FLOAT_EQ(c[25 * 4], 2.0f);
    EXPECT_FLOAT_EQ(c[26 * 4], 1.0f);
    shader->endPass(context, 0);
    shader->endShader(context);
    ri->destroyShaderContext(context);
}

TEST_F(UploadTest, ARefusedShaderIsAFailure)
{
    // Pixel byte code in a vertex record: the device refuses the shader, so no binding is made.
    PShaderProgram* wrong = program("wrongKind", "ps_2_0\nmov oC0, c0\n", VS30, 1);
    PResult result = P_OK;
    EXPECT_EQ(createProgramBinding(ri, codeOf(wrong), &result), nullptr);
    EXPECT_EQ(result, P_ERR_SYSTEM);
    // A failed creation must leave nothing linked to the code record, or a later lookup could find
    // a half-made binding.
    EXPECT_EQ(codeOf(wrong)->firstBinding(), nullptr);

    // Byte code cut short is refused before the device reads it.
    const std::vector<DWORD> whole = assemble(kUploadVertex);
    PShaderProgramCode cut;
    // The size is in bytes, so dividing by two keeps half of the tokens. Storing the cut code
    // succeeds; the refusal comes when a binding is made from it.
    ASSERT_EQ(cut.setCode(whole.data(), static_cast<uint32_t>(whole.size() * sizeof(DWORD) / 2),
                          findCodeType("HLSLProgram"), 1, VS30),
              P_OK);
    EXPECT_EQ(createProgramBinding(ri, &cut, &result), nullptr);
    EXPECT_EQ(result, P_ERR_SYSTEM);
}

TEST_F(UploadTest, InputsTradePlacesToMatchTheGroupsStreams)
{
    // The program reads TEXCOORD0 first; the record's streams say "Vertex" first.
    PShaderProgramCode code;
    const std::vector<DWORD> tokens = assemble("vs_3_0\ndcl_texcoord0 v0\ndcl_position v1\ndcl_position o0\nmov o0, v1\n");
    ASSERT_EQ(code.setCode(tokens.data(), static_cast<uint32_t>(tokens.size() * sizeof(DWORD)),
                           findCodeType("HLSLProgram"), 1, VS30),
              P_OK);
    ASSERT_EQ(code.setStreamCount(2), P_OK);
    // Stream order is the reverse of the declaration order in the program: position is v1 there
    // but stream 0 here, and the texture coordinate is v0 there but stream 1 here.
    ASSERT_EQ(code.setStream(0, "Vertex", &RenderDataTypes::Vertex, P_TYPE_FLOAT4), P_OK);
    ASSERT_EQ(code.setStream(1, "ST", &RenderDataTypes::ST, P_TYPE_FLOAT2), P_OK);
    PResult result = P_OK;
    PCoreD3DCgBinding* binding = createProgramBinding(ri, &code, &result);
    ASSERT_NE(binding, nullptr) << result;
    // Entries follow the streams, not the program's registers, so entry 0 is the position although
    // the program declares it second.
    EXPECT_EQ(binding->inputEntry(0), static_cast<uint32_t>(D3DDECLUSAGE_POSITION));
    EXPECT_EQ(binding->inputEntry(1), static_cast<uint32_t>(D3DDECLUSAGE_TEXCOORD));
}

} // namespace
} // namespace shadertest
