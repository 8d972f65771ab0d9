// The HLSL code handler: what compiled programs declare, the constant lookup the bindings use, the
// handling of HLSL text without a compiler, and the built-in programs.
#include "test_shader_fixture.h"

#include "engine/d3d9/PCoreD3DHLSLHandler.h"
#include "engine/materials/PShaderParameterKind.h"
#include "engine/renderdata/PRenderDataType.h"

namespace shadertest {
namespace {

// The registers follow one another without gaps: offsets takes c7 to c9, bones three matrices of
// four registers from c10 to c21, so "$diffuse" comes at c22. The tests below count on these
// numbers and on the number of declarations; a constant added or moved here changes their expected
// values.
const char* const kDeclaring =
    "vs_3_0\n"
    "// $constant worldViewProj c0 4 float4x4\n"
    "// $constant g_LightPosWS c4 float3\n"
    "// $constant myColor c5 float4\n"
    "// $constant lightConeInner c6 float\n"
    "// $constant offsets c7 float4[3]\n"
    "// $constant bones c10 float4x4[3]\n"
    "// $constant $diffuse c22 float4\n"
    "// $constant g_mWorld c23 4 float4x4\n"
    "// $constant $defaultTexture s0 sampler2D\n"
    "dcl_position v0\n"
    "dcl_texcoord0 v1\n"
    "dcl_texcoord1 v2\n"
    "dcl_position o0\n"
    "mov o0, v0\n";

using HlslTest = ShaderFixture;

TEST_F(HlslTest, CompileTargetsByProfile)
{
    // A profile of 0 still gives a target, so pixel code without a stated profile compiles as
    // ps_2_0. The second argument tells pixel code (2) from vertex code (1).
    EXPECT_STREQ(hlslCompileTarget(0, 2), "ps_2_0");
    EXPECT_STREQ(hlslCompileTarget(PS30, 2), "ps_3_0");
    EXPECT_STREQ(hlslCompileTarget(0x50533258u, 2), "ps_2_x");
    EXPECT_STREQ(hlslCompileTarget(VS30, 1), "vs_3_0");
    EXPECT_STREQ(hlslCompileTarget(0x56533131u, 1), "vs_1_1");
    EXPECT_STREQ(hlslCompileTarget(PS30, 1), "vs_1_1");   // a pixel profile on vertex code
}

// The names alone decide the kinds: all the constants are declared in the same way, yet
// "worldViewProj" becomes the model-view-projection input and "myColor", which matches nothing
// known, a plain constant.
TEST_F(HlslTest, CompiledCodeDeclaresItsConstantsAndInputs)
{
    PShaderProgramCode* code = codeOf(program("declaring", kDeclaring, VS30, 1));
    ASSERT_NE(code, nullptr);
    // Names are listed as the code reports them, not as declared: the leading "$" is gone and an
    // array appears once per element. An element of the matrix array "bones" counts as a FLOAT4
    // constant, while a single matrix such as "g_mWorld" keeps FLOAT4X4.
    const struct {
        const char* name;
        uint32_t kind, format;
    } expected[] = {
        {"worldViewProj", P_INPUT_MODELVIEWPROJ, P_TYPE_FLOAT4X4},
        {"g_LightPosWS", P_INPUT_LIGHT_POSITION_WS, P_TYPE_FLOAT3},
        {"myColor", P_INPUT_CONSTANT, P_TYPE_FLOAT4},
        {"lightConeInner", P_INPUT_LIGHT_INNER_CONE_ANGLE, P_TYPE_FLOAT},
        {"offsets[0]", P_INPUT_CONSTANT, P_TYPE_FLOAT4},
        {"offsets[2]", P_INPUT_CONSTANT, P_TYPE_FLOAT4},
        {"bones[1]", P_INPUT_CONSTANT, P_TYPE_FLOAT4},
        {"diffuse", P_INPUT_COLOR, P_TYPE_FLOAT4},
        {"g_mWorld", P_INPUT_MODEL, P_TYPE_FLOAT4X4},
        {"defaultTexture", P_INPUT_TEXTURE, P_TYPE_FLOAT4},
    };
    // Seven single constants, the sampler among them, plus three elements each of "offsets" and
    // "bones" make 7 + 3 + 3 = 13.
    EXPECT_EQ(code->parameterCount(), 13u);   // arrays count their elements
    for (const auto& e : expected) {
        // Looked up by name because the parameters are sorted and no longer in the order of the
        // declarations. The assertion stops the test before a negative index reaches parameter().
        const int32_t i = parameterIndex(code, e.name);
        ASSERT_GE(i, 0) << e.name;
        EXPECT_EQ(code->parameter(i)->kind, e.kind) << e.name;
        EXPECT_EQ(code->parameter(i)->format, e.format) << e.name;
    }
    // Sorted by kind once handled.
    for (uint32_t i = 1; i < code->parameterCount(); ++i)
        EXPECT_LE(code->parameter(i - 1)->kind, code->parameter(i)->kind);

    // The text has four dcl lines, but "dcl_position o0" declares an output and is not a stream.
    ASSERT_EQ(code->streamCount(), 3u);
    EXPECT_STREQ(code->stream(0)->name, "POSITION");
    EXPECT_EQ(code->stream(0)->renderType, &RenderDataTypes::Vertex);
    // Usage index 0 is left out of the name, so texcoord0 reads "TEXCOORD" while texcoord1 keeps
    // its number.
    EXPECT_STREQ(code->stream(1)->name, "TEXCOORD");
    EXPECT_EQ(code->stream(1)->renderType, &RenderDataTypes::ST);
    EXPECT_STREQ(code->stream(2)->name, "TEXCOORD1");
    EXPECT_EQ(code->stream(2)->renderType, &RenderDataTypes::ST);
}

TEST_F(HlslTest, ResolvesDeclaredNamesToRegisters)
{
    PShaderProgramCode* code = codeOf(program("resolving", kDeclaring, VS30, 1));
    ID3DXConstantTable* table = nullptr;
    ASSERT_EQ(D3DXGetShaderConstantTable(reinterpret_cast<const DWORD*>(code->code()), code->codeSize(), &table), S_OK);
    // Element names are computed from the start of the array: "offsets[2]" is 7 + 2 = 9 and
    // "bones[2]" is 10 + 2 * 4 = 18. The last three names fail although the program has a default
    // sampler, so the fallback that serves "someTexture" does not hide a bad index, an unclosed
    // bracket or an unknown member.
    const struct {
        const char* name;
        PResult result;
        uint32_t registerIndex;
    } cases[] = {
        {"offsets[2]", P_OK, 9},         // the array's register plus 2
        {"bones[2]", P_OK, 18},          // plus 2 matrices of 4 registers
        {"diffuse", P_OK, 22},           // the constant "$diffuse"
        {"$diffuse", P_OK, 22},
        {"myColor", P_OK, 5},
        {"someTexture", P_OK, 0},        // no constant of its own: the default sampler
        {"offsets[3]", P_ERR_NOT_FOUND, 0},   // past the array
        {"offsets[1", P_ERR_NOT_FOUND, 0},
        {"missing.x", P_ERR_NOT_FOUND, 0},
    };
    for (const auto& c : cases) {
        D3DXCONSTANT_DESC description{};
        EXPECT_EQ(resolveConstant(table, c.name, &description), c.result) << c.name;
        // The register of a failing row is only a filler, as no description is promised for it.
        if (c.result == P_OK) {
            EXPECT_EQ(description.RegisterIndex, c.registerIndex) << c.name;
        }
    }
    D3DXCONSTANT_DESC description{};
    // A null name is told apart from a name that is not found.
    EXPECT_EQ(resolveConstant(table, nullptr, &description), P_ERR_NULL_POINTER);
    // Released here because the same pointer receives the next table below.
    table->Release();

    // Without a default sampler an unknown name resolves to nothing.
    const std::vector<DWORD> plain = assemble("ps_2_0\n// $constant tint c0 float4\nmov oC0, c0\n");
    // The size is passed in bytes, hence four for each DWORD.
    ASSERT_EQ(D3DXGetShaderConstantTable(plain.data(), static_cast<UINT>(plain.size() * 4), &table), S_OK);
    EXPECT_EQ(resolveConstant(table, "someTexture", &description), P_ERR_NOT_FOUND);
    table->Release();
}

TEST_F(HlslTest, TextThatDoesNotCompileIsNotHandled)
{
    // No HLSL compiler here: the record must not count as handled with nothing declared.
    PShaderProgramCode* hlsl = codeOf(textProgram(
        "hlslText", "float4x4 transform;\nfloat4 main(float4 p : POSITION) : POSITION { return mul(p, transform); }\n",
        VS30, 1, "HLSLSource"));
    ASSERT_NE(hlsl, nullptr);
    // Compiling the same record again must give the error again; a record marked as handled after
    // the first failure would return success with empty lists.
    EXPECT_EQ(PCoreD3DHLSLHandler::instance().compileProgram(hlsl), P_ERR_SYSTEM);
    EXPECT_EQ(hlsl->parameterCount(), 0u);
    EXPECT_EQ(hlsl->streamCount(), 0u);
    PResult result = P_OK;
    // The binding code passes on the compile error instead of making a binding without a shader,
    // and the record's list of bindings stays empty.
    EXPECT_EQ(createProgramBinding(ri, hlsl, &result), nullptr);
    EXPECT_EQ(result, P_ERR_SYSTEM);
    EXPECT_EQ(hlsl->firstBinding(), nullptr);

    // Text the compiler takes (shader assembly) is handled like byte code, entry and target from
    // the record.
    PShaderProgramCode* text = codeOf(textProgram(
        "assemblyText", "ps_2_0\n// $constant tint c0 float4\nmov oC0, c0\n", PS20, 2, "HLSLSource", "main"));
    ASSERT_NE(text, nullptr);
    // The parameter is there without a compileProgram call in this test, since the text was
    // already handled when the record was made.
    ASSERT_EQ(text->parameterCount(), 1u);
    EXPECT_STREQ(text->parameter(0)->name, "tint");
    PCoreD3DCgBinding* binding = createProgramBinding(ri, text, &result);
    ASSERT_NE(binding, nullptr) << result;
    EXPECT_TRUE(binding->hasShader());
    EXPECT_EQ(binding->registerBase(0), 0u);
}

TEST_F(HlslTest, BuiltInProgramsResolveTheirConstantsAndStreams)
{
    // The debug programs carry the constants the interface draws with.
    PShaderProgramCode* debug = ri->builtInCode(P_D3D_DEBUG_VERTEX);
    ASSERT_NE(debug, nullptr);
    // The interface looks these two indices up in the program's parameters; a negative one would
    // mean the constant was not found and must not be used as an index below.
    ASSERT_GE(ri->debugColourIndex(), 0);
    ASSERT_GE(ri->debugTransformIndex(), 0);
    EXPECT_EQ(debug->parameter(ri->debugColourIndex())->kind, P_INPUT_COLOR);
    EXPECT_EQ(debug->parameter(ri->debugTransformIndex())->format, P_TYPE_FLOAT4X4);
    PCoreD3DCgBinding* binding = getProgramBinding(ri, debug);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->registerEntry(ri->debugTransformIndex()), 0u);   // c0, four rows
    // The transform fills c0 to c3, so the colour is in the next register, c4.
    EXPECT_EQ(binding->registerBase(ri->debugColourIndex()), 4u);

    // The built-in groups' programs declare under the groups' own names: "texture" is the sampler
    // "$defaultTexture", "diffuse" the constant "$diffuse".
    PShaderGroup* textured = getDefaultShaderGroup(P_DEFAULT_TEXTURED);
    PShaderProgramCode* texturedPixel = findPreferredCode(textured->getPass(0)->fragmentProgram());
    ASSERT_NE(texturedPixel, nullptr);
    // Index 0 is asserted because the checks below address the parameter and its register by that
    // number.
    ASSERT_EQ(parameterIndex(texturedPixel, "texture"), 0);
    EXPECT_EQ(texturedPixel->parameter(0)->kind, P_INPUT_TEXTURE);
    binding = getProgramBinding(ri, texturedPixel);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->registerBase(0), 0u);

    PShaderGroup* untextured = getDefaultShaderGroup(P_DEFAULT_UNTEXTURED);
    PShaderProgramCode* diffusePixel = findPreferredCode(untextured->getPass(0)->fragmentProgram());
    ASSERT_NE(diffusePixel, nullptr);
    ASSERT_EQ(parameterIndex(diffusePixel, "diffuse"), 0);
    binding = getProgramBinding(ri, diffusePixel);
    ASSERT_NE(binding, nullptr);
    EXPECT_TRUE(binding->hasRegister(0));

    PShaderProgramCode* texturedVertex = findPreferredCode(textured->getPass(0)->vertexProgram());
    ASSERT_NE(texturedVertex, nullptr);
    ASSERT_EQ(texturedVertex->streamCount(), 2u);
    // The streams carry the group's names, not the usage names that declared programs get, yet the
    // binding must still lead them to the POSITION and TEXCOORD usages, as checked below.
    EXPECT_STREQ(texturedVertex->stream(0)->name, "ScreenVertex");
    EXPECT_STREQ(texturedVertex->stream(1)->name, "TexCoord");
    binding = getProgramBinding(ri, texturedVertex);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->inputEntry(0), static_cast<uint32_t>(D3DDECLUSAGE_POSITION));
    EXPECT_EQ(binding->inputEntry(1), static_cast<uint32_t>(D3DDECLUSAGE_TEXCOORD));
}

} // namespace
} // namespace shadertest
