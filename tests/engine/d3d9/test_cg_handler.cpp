// The Cg code handler against the scriptable Cg double: profiles and compiler arguments, the streams
// and uniforms a program declares, its failures, and the binding made from its assembly.
#include "test_shader_fixture.h"

#include "engine/d3d9/PCoreD3DCgHandler.h"
#include "engine/materials/PShaderParameterKind.h"
#include "engine/renderdata/PRenderDataType.h"

namespace shadertest {
namespace {

// Feeds a scripted Cg double and checks what the handler makes of its answers. The fixture stores
// a script under a source text; a program record created with exactly that text then gets the
// scripted assembly and parameters, and text with no script counts as a compile error. Results are
// read in the order they arise: the compile request, the streams and uniforms on the code record,
// then the register entries of a binding made from it. The double keeps its scripts and last
// request in static state, so a request has to be read before the next compile. The classification
// test at the end calls its function directly and needs no fixture.
const char* const kVertexSource = "void main(in VertexIn IN, uniform float4x4 ModelViewProj) { /* scripted */ }";

// The defaults describe a referenced input of the program namespace at register 0, so a call
// spells out only what differs. Being positional, they make an output name its register, namespace
// and referenced flag first, as OUT.position does.
CgScriptedParameter parameter(const char* name, const char* semantic, CGtype type, CGenum variability,
                              unsigned long resource = 0, CGenum nameSpace = CG_PROGRAM, bool referenced = true,
                              CGenum direction = CG_IN)
{
    CgScriptedParameter p;
    p.name = name;
    p.semantic = semantic;
    p.type = type;
    p.direction = direction;
    p.variability = variability;
    p.nameSpace = nameSpace;
    p.resourceIndex = resource;
    p.referenced = referenced;
    return p;
}

class CgHandlerTest : public ShaderFixture {
protected:
    // The script has to be registered before a test creates its program record, because the record
    // is looked up in the double by its source text.
    void SetUp() override
    {
        ShaderFixture::SetUp();
        CgScriptedProgram scripted;
        // The input registers follow a different order from the parameter list below: v1 is
        // TEXCOORD0 and v2 is TEXCOORD1, while the list names the TEXCOORD1 input second. A mix-up
        // of stream order and register order therefore shows in the binding's input entries.
        scripted.compiled = "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_texcoord1 v2\ndcl_position o0\nmov o0, v0\n";
        // IN.normal carries a texture coordinate semantic on purpose: only its name can lead to
        // the Normal render type. The uniforms sit at distinct registers (4, 9, 1, 8), so an entry
        // taken from the wrong parameter is noticed.
        scripted.parameters = {
            parameter("IN.position", "POSITION", CG_FLOAT4, CG_VARYING),
            parameter("IN.normal", "TEXCOORD1", CG_FLOAT3, CG_VARYING),
            parameter("IN.uv0", "TEXCOORD0", CG_FLOAT2, CG_VARYING),
            parameter("ModelViewProj", "", CG_FLOAT4x4, CG_UNIFORM, 4),
            parameter("unused", "", CG_FLOAT4, CG_UNIFORM, 9, CG_PROGRAM, false),
            parameter("diffuseMap", "", CG_SAMPLER2D, CG_UNIFORM, 1),
            parameter("OUT.position", "POSITION", CG_FLOAT4, CG_VARYING, 0, CG_PROGRAM, true, CG_OUT),
            parameter("tint", "", CG_FLOAT4, CG_UNIFORM, 8, CG_GLOBAL),
        };
        CgTestDouble::setProgram(kVertexSource, scripted);
    }
};

TEST_F(CgHandlerTest, ProfilesAndCompilerArguments)
{
    PShaderProgram* program = textProgram("cgVertex", kVertexSource, CG_PROFILE_VS_3_0, 1, "CgSource");
    ASSERT_NE(codeOf(program), nullptr);
    CgCompileRequest request = CgTestDouble::lastRequest();
    EXPECT_EQ(request.profile, CG_PROFILE_VS_3_0);   // a known profile, whatever the device runs
    EXPECT_EQ(request.entry, "");
    const std::vector<std::string> arguments = {"-DtexDepth2Dproj_precise=tex2Dproj", "-DtexDepth2D_precise=tex2D",
                                                "-DtexDepth2Dproj=tex2Dproj", "-DtexDepth2D=tex2D"};
    // Comparing whole vectors fixes the order of the defines as well as their text.
    EXPECT_EQ(request.args, arguments);

    CGcontext context = cgCreateContext();
    // A profile of 0 leaves the choice to the program type: 1 takes the latest vertex profile, 2
    // the latest pixel profile. A nonzero profile such as PS_2_X is kept, and 1234 with type 3
    // ends as CG_PROFILE_UNKNOWN, though a program is still expected from it.
    const struct {
        uint32_t profile, profileType;
        CGprofile expected;
    } cases[] = {
        {0, 1, cgD3D9GetLatestVertexProfile()},
        {0, 2, cgD3D9GetLatestPixelProfile()},
        {1234, 3, CG_PROFILE_UNKNOWN},
        {CG_PROFILE_PS_2_X, 2, CG_PROFILE_PS_2_X},
    };
    // If the double answered unknown here, the first row would expect unknown too and would no
    // longer prove that a profile was chosen.
    ASSERT_NE(cgD3D9GetLatestVertexProfile(), CG_PROFILE_UNKNOWN);
    for (const auto& c : cases) {
        PShaderProgramCode code;
        // The length counts the terminating zero, so the stored code remains a C string.
        ASSERT_EQ(code.setCode(kVertexSource, static_cast<uint32_t>(std::strlen(kVertexSource) + 1),
                               findCodeType("CgSource"), c.profileType, c.profile),
                  P_OK);
        CGprogram made = nullptr;
        EXPECT_EQ(createCgProgram(&code, context, &made), P_OK);
        EXPECT_NE(made, nullptr);
        EXPECT_EQ(CgTestDouble::lastRequest().profile, c.expected) << c.profile;
    }
    // A record never given code is turned down with an error, and the output pointer keeps its
    // null.
    PShaderProgramCode empty;
    CGprogram none = nullptr;
    EXPECT_EQ(createCgProgram(&empty, context, &none), P_ERR_NULL_POINTER);
    EXPECT_EQ(none, nullptr);
    cgDestroyContext(context);
}

TEST_F(CgHandlerTest, DeclaresTheStreamsAndUniformsTheProgramUses)
{
    PShaderProgramCode* code = codeOf(textProgram("cgVertex", kVertexSource, CG_PROFILE_VS_3_0, 1, "CgSource"));
    ASSERT_NE(code, nullptr);
    ASSERT_EQ(code->streamCount(), 3u);
    // The stream keeps the full parameter name, prefix included; only the search for a render type
    // uses the part after the dot.
    EXPECT_STREQ(code->stream(0)->name, "IN.position");
    EXPECT_EQ(code->stream(0)->renderType, &RenderDataTypes::Vertex);
    EXPECT_EQ(code->stream(0)->dataType, static_cast<uint32_t>(P_TYPE_FLOAT4));
    // The name after the last dot before the semantic; then the semantic.
    EXPECT_EQ(code->stream(1)->renderType, &RenderDataTypes::Normal);
    EXPECT_EQ(code->stream(1)->dataType, static_cast<uint32_t>(P_TYPE_FLOAT3));
    EXPECT_EQ(code->stream(2)->renderType, &RenderDataTypes::ST);

    // The unreferenced uniform and the output are not counted; the global namespace comes last.
    ASSERT_EQ(code->parameterCount(), 3u);
    // Uniforms are found by name and not by a fixed position. A missing name gives -1, so the
    // indices are asserted before they are used.
    const int32_t mvp = parameterIndex(code, "ModelViewProj");
    const int32_t sampler = parameterIndex(code, "diffuseMap");
    const int32_t tint = parameterIndex(code, "tint");
    ASSERT_GE(mvp, 0);
    ASSERT_GE(sampler, 0);
    ASSERT_GE(tint, 0);
    EXPECT_EQ(code->parameter(mvp)->kind, P_INPUT_MODELVIEWPROJ);
    EXPECT_EQ(code->parameter(mvp)->format, P_TYPE_FLOAT4X4);
    EXPECT_EQ(code->parameter(sampler)->kind, P_INPUT_TEXTURE);
    // A sampler has no vector type of its own and is recorded as float4.
    EXPECT_EQ(code->parameter(sampler)->format, P_TYPE_FLOAT4);
    EXPECT_EQ(code->parameter(tint)->kind, P_INPUT_CONSTANT);
    EXPECT_EQ(parameterIndex(code, "unused"), -1);

    // The binding compiles again for the device and assembles the program's assembly.
    PResult result = P_OK;
    PCoreD3DCgBinding* binding = createProgramBinding(ri, code, &result);
    ASSERT_NE(binding, nullptr) << result;
    EXPECT_TRUE(binding->hasShader());
    EXPECT_NE(binding->cgProgram, nullptr);
    EXPECT_EQ(binding->registerEntry(mvp), 4u);   // four rows read as 0
    // The low bits hold the register and the bits from 30 up the row count: one row at register 8
    // gives 0x40000008. Four rows shifted by 30 fall out of 32 bits, which leaves the matrix entry
    // above at plain 4.
    EXPECT_EQ(binding->registerEntry(tint), 8u | 1u << 30);
    EXPECT_EQ(binding->registerBase(sampler), 1u);
    EXPECT_EQ(binding->inputEntry(0), static_cast<uint32_t>(D3DDECLUSAGE_POSITION));
    // Usage sits in the low bits and the usage index from bit 16, so TEXCOORD1 gives 5 | 0x10000 =
    // 0x10005. Entries go by stream index, not by input register.
    EXPECT_EQ(binding->inputEntry(1), static_cast<uint32_t>(D3DDECLUSAGE_TEXCOORD) | 1u << 16);
    EXPECT_EQ(binding->inputEntry(2), static_cast<uint32_t>(D3DDECLUSAGE_TEXCOORD));
}

TEST_F(CgHandlerTest, FailuresLeaveTheRecordUnexamined)
{
    // No compiler: unscripted source fails cleanly, and no binding can be made from it.
    PShaderProgramCode* unknown =
        codeOf(textProgram("cgUnknown", "float4 main() : COLOR { return 1; }", CG_PROFILE_PS_2_0, 2, "CgSource"));
    // The record exists even though its source does not compile; the failure shows only in the
    // calls below.
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(PCoreD3DCgHandler::instance().compileProgram(unknown), P_ERR_SYSTEM);
    EXPECT_EQ(unknown->parameterCount(), 0u);
    EXPECT_EQ(lastCgError(), CG_COMPILER_ERROR);
    PResult result = P_OK;
    EXPECT_EQ(createProgramBinding(ri, unknown, &result), nullptr);
    EXPECT_EQ(result, P_ERR_SYSTEM);

    // A varying input nothing names a render data type for.
    CgScriptedProgram untyped;
    untyped.compiled = "vs_2_0\ndcl_position v0\nmov oPos, v0\n";
    // Neither "mystery" nor BLEND7 leads to a render data type. The source itself compiles, hence
    // a different error from the one for unscripted text.
    untyped.parameters = {parameter("IN.position", "POSITION", CG_FLOAT4, CG_VARYING),
                          parameter("IN.mystery", "BLEND7", CG_FLOAT4, CG_VARYING)};
    CgTestDouble::setProgram("untyped", untyped);
    PShaderProgramCode* code = codeOf(textProgram("cgUntyped", "untyped", CG_PROFILE_VS_2_0, 1, "CgSource"));
    EXPECT_EQ(PCoreD3DCgHandler::instance().compileProgram(code), P_ERR_INSUFFICIENT_INFORMATION);

    // A uniform without name or semantic ends its namespace only.
    CgScriptedProgram nameless;
    nameless.compiled = "ps_2_0\nmov oC0, c0\n";
    nameless.parameters = {parameter("first", "", CG_FLOAT4, CG_UNIFORM), parameter("", "", CG_FLOAT4, CG_UNIFORM),
                           parameter("skipped", "", CG_FLOAT4, CG_UNIFORM),
                           parameter("global", "", CG_FLOAT4, CG_UNIFORM, 0, CG_GLOBAL)};
    CgTestDouble::setProgram("nameless", nameless);
    code = codeOf(textProgram("cgNameless", "nameless", CG_PROFILE_PS_2_0, 2, "CgSource"));
    // The count covers all four referenced uniforms, including the nameless one and the one after
    // it, which cannot be found by name. A counted entry is therefore not necessarily a described
    // one.
    ASSERT_EQ(code->parameterCount(), 4u);
    EXPECT_GE(parameterIndex(code, "first"), 0);
    EXPECT_GE(parameterIndex(code, "global"), 0);
    EXPECT_EQ(parameterIndex(code, "skipped"), -1);
}

TEST(CgClassifyTest, KindsAndFormatsOfUniforms)
{
    // Name or semantic can decide the kind: "m" is matched through PROJECTION, and the last row
    // has no name at all. Matrices other than 4x4 take the format of one row, so 1x2 becomes
    // float2 and 3x4 becomes float4.
    const struct {
        const char* name;
        const char* semantic;
        CGtype type;
        uint32_t format, kind;
    } cases[] = {
        {"ModelViewProj", "", CG_FLOAT4x4, P_TYPE_FLOAT4X4, P_INPUT_MODELVIEWPROJ},
        {"m", "PROJECTION", CG_FLOAT4x4, P_TYPE_FLOAT4X4, P_INPUT_PROJECTION},
        {"lightColour", "", CG_HALF3, P_TYPE_HALF3, P_INPUT_LIGHT_COLOR},
        {"scale", "", CG_FLOAT1x2, P_TYPE_FLOAT2, P_INPUT_CONSTANT},
        {"world", "", CG_FLOAT3x4, P_TYPE_FLOAT4, P_INPUT_CONSTANT},   // no alias table for Cg
        {"env", "", CG_SAMPLERCUBE, P_TYPE_FLOAT4, P_INPUT_TEXTURE},
        {nullptr, "EYEPOSITIONWS", CG_FLOAT4, P_TYPE_FLOAT4, P_INPUT_EYE_POSITION_WS},
    };
    for (const auto& c : cases) {
        // Both start at 99 so that an output the call leaves unwritten is not taken for an answer.
        uint32_t format = 99, kind = 99;
        EXPECT_EQ(classifyCgParameter(c.name, c.semantic, c.type, &format, &kind), P_OK);
        EXPECT_EQ(format, c.format) << (c.name ? c.name : c.semantic);
        EXPECT_EQ(kind, c.kind) << (c.name ? c.name : c.semantic);
    }
    uint32_t format = 0, kind = 0;
    // With a null name and an empty semantic there is nothing to classify by, which is an error
    // and not a plain constant.
    EXPECT_EQ(classifyCgParameter(nullptr, "", CG_FLOAT4, &format, &kind), P_ERR_NULL_POINTER);
}

} // namespace
} // namespace shadertest
