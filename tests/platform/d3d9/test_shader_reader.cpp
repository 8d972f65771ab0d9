// The byte-code reader: the structured form of assembled programs, and refusal of malformed code.
#include <gtest/gtest.h>

#include "d3d9_shader_bytecode.h"
#include "shader/shader_program.h"
#include "test_shader_util.h"

using d3d9sw::ShaderInstruction;
using d3d9sw::ShaderProgram;

namespace {

// A refused program is recorded as a non-fatal failure with the reader's reason, and p is returned
// all the same. Callers therefore assert the instruction count before they index into it.
ShaderProgram parse(const std::vector<DWORD>& code)
{
    ShaderProgram p;
    std::string why;
    EXPECT_TRUE(d3d9sw::parseShaderProgram(code.data(), code.size(), p, &why)) << why;
    return p;
}

TEST(ShaderReader, StructuredFormOfAVertexProgram)
{
    const shadertest::Assembled a = shadertest::assemble(
        "vs_3_0\n"
        "dcl_position v0\n"
        "dcl_texcoord2 o3.xy\n"
        "def c10, 0.5, -1, 2, 0\n"
        "mova a0.y, v0.x\n"
        "mad_sat o3.xy, -v0.wzyx, c[a0.y + 7], c10.z\n"
        "texldl r1, v0, s2\n");
    ASSERT_TRUE(a.ok) << a.errors;
    const ShaderProgram p = parse(a.code);
    EXPECT_EQ(p.kind, d3d9sw::ShaderKind::Vertex);
    EXPECT_EQ(p.version(), 0x0300u);
    EXPECT_EQ(p.tokenCount, a.code.size());
    // Two dcl, def, mova, mad and texldl make six; the version and end tokens are not
    // instructions, though tokenCount includes them. The assert also guards the fixed indices used
    // below.
    ASSERT_EQ(p.instructions.size(), 6u);

    const ShaderInstruction& dclIn = p.instructions[0];
    EXPECT_EQ(dclIn.opcode, D3DSIO_DCL);
    EXPECT_EQ(dclIn.dst.type, D3DSPR_INPUT);
    EXPECT_EQ(dclIn.declaration.usage, D3DDECLUSAGE_POSITION);
    const ShaderInstruction& dclOut = p.instructions[1];
    EXPECT_EQ(dclOut.dst.type, D3DSPR_OUTPUT);
    EXPECT_EQ(dclOut.dst.index, 3u);
    EXPECT_EQ(dclOut.dst.writeMask, 0x3);
    EXPECT_EQ(dclOut.declaration.usage, D3DDECLUSAGE_TEXCOORD);
    EXPECT_EQ(dclOut.declaration.usageIndex, 2);

    const ShaderInstruction& def = p.instructions[2];
    EXPECT_EQ(def.opcode, D3DSIO_DEF);
    EXPECT_EQ(def.dst.index, 10u);
    EXPECT_FLOAT_EQ(def.defFloat(0), 0.5f);
    EXPECT_FLOAT_EQ(def.defFloat(1), -1.0f);
    EXPECT_FLOAT_EQ(def.defFloat(2), 2.0f);

    const ShaderInstruction& mad = p.instructions[4];
    EXPECT_EQ(mad.opcode, D3DSIO_MAD);
    EXPECT_TRUE(mad.dst.saturate);
    EXPECT_EQ(mad.srcCount, 3);
    EXPECT_EQ(mad.src[0].modifier, D3DSPSM_NEG);
    // component(i) gives the source component read for result component i, with 0 to 3 standing
    // for x to w. With .wzyx, x reads w (3) and w reads x (0).
    EXPECT_EQ(mad.src[0].component(0), 3);
    EXPECT_EQ(mad.src[0].component(3), 0);
    EXPECT_EQ(mad.src[1].type, D3DSPR_CONST);
    // The constant part of c[a0.y + 7] stays in index, while the register added at run time is
    // described by relative, whose component 1 is y.
    EXPECT_EQ(mad.src[1].index, 7u);
    EXPECT_TRUE(mad.src[1].relative.enabled);
    EXPECT_EQ(mad.src[1].relative.type, D3DSPR_ADDR);
    EXPECT_EQ(mad.src[1].relative.component, 1);
    // Two bits per component: z is 2, binary 10, and four of them give 10101010, which is 0xAA.
    EXPECT_EQ(mad.src[2].swizzle, 0xAA);   // .z replicated

    const ShaderInstruction& tex = p.instructions[5];
    EXPECT_EQ(tex.opcode, D3DSIO_TEXLDL);
    EXPECT_EQ(tex.src[1].type, D3DSPR_SAMPLER);
    EXPECT_EQ(tex.src[1].index, 2u);
}

TEST(ShaderReader, PixelDeclarationsAndTextureControls)
{
    const shadertest::Assembled a = shadertest::assemble(
        "ps_2_0\ndcl t1.xy\ndcl_cube s3\ntexldb r0, t1, s3\nmul_pp oC0, r0, c0\n");
    ASSERT_TRUE(a.ok) << a.errors;
    const ShaderProgram p = parse(a.code);
    ASSERT_EQ(p.instructions.size(), 4u);
    EXPECT_EQ(p.instructions[1].declaration.textureType, D3DSTT_CUBE);
    EXPECT_EQ(p.instructions[2].opcode, D3DSIO_TEX);
    // texldb has no opcode of its own: it is D3DSIO_TEX with a control value. The SDK constant
    // sits at its bit position in the token, whereas control holds the field shifted down, hence
    // the shift by 16.
    EXPECT_EQ(p.instructions[2].control, D3DSI_TEXLD_BIAS >> 16);
    EXPECT_TRUE(p.instructions[3].dst.partialPrecision);
    EXPECT_EQ(p.instructions[3].dst.type, D3DSPR_COLOROUT);
}

TEST(ShaderReader, Ps1ScaleCoissueAndImpliedRelativeAddress)
{
    const shadertest::Assembled ps = shadertest::assemble("ps_1_3\ntex t0\nmul_d4 r0.rgb, t0, v0\n+mov r0.a, v0\n");
    ASSERT_TRUE(ps.ok) << ps.errors;
    const ShaderProgram p = parse(ps.code);
    ASSERT_EQ(p.instructions.size(), 3u);
    EXPECT_EQ(p.instructions[0].dstCount, 1);
    EXPECT_EQ(p.instructions[0].srcCount, 0);
    // The shift is a signed power of two: _d4 divides by 4, which is 2 to the power -2.
    EXPECT_EQ(p.instructions[1].dst.shift, -2);
    EXPECT_TRUE(p.instructions[2].coissue);

    const shadertest::Assembled vs = shadertest::assemble("vs_1_1\ndcl_position v0\nmov a0.x, v0.x\nmov r0, c[a0.x + 3]\n");
    ASSERT_TRUE(vs.ok) << vs.errors;
    const ShaderProgram v = parse(vs.code);
    ASSERT_EQ(v.instructions.size(), 3u);
    // Shader model 1 code only flags a relative address and carries no token for the register, so
    // the reader has to fill in the address register itself. The offset 3 still comes from the
    // parameter.
    EXPECT_TRUE(v.instructions[2].src[0].relative.enabled);
    EXPECT_EQ(v.instructions[2].src[0].relative.type, D3DSPR_ADDR);
    EXPECT_EQ(v.instructions[2].src[0].index, 3u);
}

TEST(ShaderReader, FlowControlTargetsArePaired)
{
    const shadertest::Assembled a = shadertest::assemble(
        "vs_3_0\n"
        "defi i0, 4, 0, 1, 0\n"     // 0
        "defb b0, true\n"           // 1
        "rep i0\n"                  // 2
        "  if b0\n"                 // 3
        "    break\n"               // 4
        "  else\n"                  // 5
        "    call l1\n"             // 6
        "  endif\n"                 // 7
        "endrep\n"                  // 8
        "ret\n"                     // 9
        "label l1\n"                // 10
        "  setp_lt p0, r0, c0\n"    // 11
        "  (p0.x) add r0, r0, c1\n" // 12
        "ret\n");                   // 13
    ASSERT_TRUE(a.ok) << a.errors;
    const ShaderProgram p = parse(a.code);
    // Targets are indices into instructions, the same numbers as in the margin of the source
    // above, where labels and returns count too.
    ASSERT_EQ(p.instructions.size(), 14u);
    EXPECT_EQ(p.instructions[2].target, 8u);    // rep -> endrep
    EXPECT_EQ(p.instructions[8].target, 2u);    // endrep -> rep
    EXPECT_EQ(p.instructions[3].target, 5u);    // if -> else
    EXPECT_EQ(p.instructions[5].target, 7u);    // else -> endif
    // The break sits inside the if, yet leaves the enclosing rep: its target is the endrep at 8,
    // not the endif at 7.
    EXPECT_EQ(p.instructions[4].target, 8u);    // break -> end of the loop
    EXPECT_EQ(p.instructions[6].target, 10u);   // call -> label
    EXPECT_EQ(p.instructions[11].control, static_cast<uint32_t>(D3DSPC_LT));
    EXPECT_TRUE(p.instructions[12].predicated);
    EXPECT_EQ(p.instructions[12].predicate.type, D3DSPR_PREDICATE);
}

// A small valid vs_2_0 program: version, comment, mov r0 c1, end.
std::vector<DWORD> validProgram()
{
    // 0x0001FFFE is a comment whose upper half gives one token of payload, 0x12345678. In
    // 0x02000001 the length field says that two parameter tokens follow the mov. That makes seven
    // tokens in all.
    return {0xFFFE0200, 0x0001FFFE, 0x12345678, 0x02000001, 0x800F0000, 0xA0E40001, 0x0000FFFF};
}

TEST(ShaderReader, HighConstantsReadAsOneRegisterFile)
{
    // mov r0, c2049: register type CONST2 (bits 28-30 = 3, bits 11-12 = 1), number 1
    const std::vector<DWORD> code = {0xFFFE0200, 0x02000001, 0x800F0000, 0xB0E40801, 0x0000FFFF};
    const ShaderProgram p = parse(code);
    ASSERT_EQ(p.instructions.size(), 1u);
    EXPECT_EQ(p.instructions[0].src[0].type, D3DSPR_CONST);
    // The type bits combine to 3 + 1 * 8 = 11, CONST2, a bank that begins at c2048. The reader
    // folds it into D3DSPR_CONST with index 2048 + 1, so users of the program see one constant
    // type.
    EXPECT_EQ(p.instructions[0].src[0].index, 2049u);
}

TEST(ShaderReader, MalformedCodeIsRefused)
{
    struct Case {
        const char* what;
        std::vector<DWORD> code;
    };
    const std::vector<DWORD> good = validProgram();
    // Lengths are checked both ways: 0x05000001 claims five parameters where three tokens remain,
    // and 0x01000001 gives mov only one of its two. Model 1 tokens carry no length, so there the
    // opcode decides how many parameters are needed, and the add runs into the end token. Usage
    // 0x0E is 14, one above the highest value, 13.
    std::vector<Case> cases = {
        {"empty", {}},
        {"not a version token", {0x12345678, 0x0000FFFF}},
        {"unsupported model", {0xFFFE0400, 0x0000FFFF}},
        {"no end token", {0xFFFE0200, 0x02000001, 0x800F0000, 0xA0E40001}},
        {"length past the end", {0xFFFE0200, 0x05000001, 0x800F0000, 0xA0E40001, 0x0000FFFF}},
        {"length shorter than the parameters", {0xFFFE0200, 0x01000001, 0x800F0000, 0xA0E40001, 0x0000FFFF}},
        {"comment past the end", {0xFFFE0200, 0x0009FFFE, 0x0000FFFF}},
        {"parameter without marker", {0xFFFE0200, 0x02000001, 0x000F0000, 0xA0E40001, 0x0000FFFF}},
        {"sm1 instruction cut short", {0xFFFE0101, 0x00000002, 0x800F0000, 0x0000FFFF}},
        {"unknown opcode", {0xFFFE0200, 0x00000077, 0x0000FFFF}},
        {"pixel opcode in a vertex program", {0xFFFE0200, 0x02000058, 0x800F0000, 0x80E40000, 0x0000FFFF}},
        {"relative token of the wrong register",
         {0xFFFE0200, 0x03000001, 0x800F0000, 0xA0E42004, 0x80000000, 0x0000FFFF}},
        {"endif without if", {0xFFFE0200, 0x0000002B, 0x0000FFFF}},
        {"loop never closed", {0xFFFE0200, 0x01000026, 0xF0E40000, 0x0000FFFF}},
        {"break outside a loop", {0xFFFE0201, 0x0000002C, 0x0000FFFF}},
        {"call of a missing label", {0xFFFE0200, 0x01000019, 0xA0E41000, 0x0000FFFF}},
        {"sampler without texture type", {0xFFFF0200, 0x0200001F, 0x80000000, 0xA00F0800, 0x0000FFFF}},
        {"dcl usage out of range", {0xFFFE0200, 0x0200001F, 0x8000000E, 0x900F0000, 0x0000FFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShaderProgram p;
        std::string why;
        EXPECT_FALSE(d3d9sw::parseShaderProgram(c.code.data(), c.code.size(), p, &why));
        EXPECT_FALSE(why.empty());
        // Tried for both kinds, so that a zero can't come merely from asking for the wrong one.
        EXPECT_EQ(d3d9sw::validateShaderBytecode(c.code.data(), c.code.size(), false), 0u);
        EXPECT_EQ(d3d9sw::validateShaderBytecode(c.code.data(), c.code.size(), true), 0u);
    }
    // every truncation of a valid program is refused: the end token is never found in bounds
    for (size_t n = 0; n < good.size(); ++n) {
        // n runs from 0, an empty program, to 6, where only the end token is missing.
        const std::vector<DWORD> cut(good.begin(), good.begin() + static_cast<long>(n));
        EXPECT_EQ(d3d9sw::validateShaderBytecode(cut.data(), cut.size(), false), 0u) << n << " tokens";
    }
}

TEST(ShaderReader, ValidatorCountsTokensAndChecksTheKind)
{
    std::vector<DWORD> code = validProgram();
    const size_t tokens = code.size();
    code.push_back(0xDEADBEEF);   // whatever follows the end token is not the program's
    // The result is the length up to and including the end token: 7 here, although 8 tokens were
    // passed.
    EXPECT_EQ(d3d9sw::validateShaderBytecode(code.data(), code.size(), false), tokens);
    // The last argument asks for a pixel program, and this is a vertex program.
    EXPECT_EQ(d3d9sw::validateShaderBytecode(code.data(), code.size(), true), 0u);
    EXPECT_EQ(d3d9sw::validateShaderBytecode(nullptr, 10, false), 0u);
}

}  // namespace
