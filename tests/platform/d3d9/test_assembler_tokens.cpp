// The assembler's output, token by token, for each operand form. Expected values are worked
// out by hand from the token layout (bit 31 marker, register type split over bits 28-30 and
// 11-12, write mask 16-19, swizzle 16-23, modifiers 20-27, relative flag 13).
#include <gtest/gtest.h>

#include "test_shader_util.h"

namespace {

struct TokenCase {
    const char* source;
    std::vector<DWORD> expected;   // tokens between the version token and the end token
};

const TokenCase kCases[] = {
    // plain registers, full mask and swizzle; sm2 instructions carry their length
    {"vs_2_0\nmov r0, c1", {0x02000001, 0x800F0000, 0xA0E40001}},
    // write mask .xz, swizzle .yzwx, negation
    {"vs_2_0\nmov r1.xz, -c2.yzwx", {0x02000001, 0x80050001, 0xA1390002}},
    // a one-letter swizzle replicates; _sat on the result (vertex programs from vs_3_0 on)
    {"vs_3_0\nmov_sat r0.w, v0.x", {0x02000001, 0x80180000, 0x90000000}},
    // relative addressing in sm2: flag on the source, then an a0 token replicating its component
    {"vs_2_0\nmov r0, c[a0.x + 4]", {0x03000001, 0x800F0000, 0xA0E42004, 0xB0000000}},
    {"vs_2_0\nmov r0, c4[a0.y]", {0x03000001, 0x800F0000, 0xA0E42004, 0xB0550000}},
    // a0 without a component carries .xyzw; a swizzle of several letters is kept as written
    {"vs_2_0\nmov r0, c0[a0]", {0x03000001, 0x800F0000, 0xA0E42000, 0xB0E40000}},
    {"vs_2_0\nmov r0, c0[a0.xyww]", {0x03000001, 0x800F0000, 0xA0E42000, 0xB0F40000}},
    // aL carries .xyzw as well
    {"vs_2_0\ndefi i0, 2, 0, 1, 0\nloop aL, i0\nmov r0, c[aL + 3]\nendloop",
     {0x05000030, 0xF00F0000, 2, 0, 1, 0, 0x0200001B, 0xF0E40800, 0xF0E40000, 0x03000001, 0x800F0000, 0xA0E42003,
      0xF0E40800, 0x0000001D}},
    // vs 1.1: a0.x is implied and has no token; sm1 instructions have no length
    {"vs_1_1\nmov r0, c[a0.x + 4]", {0x00000001, 0x800F0000, 0xA0E42004}},
    // vs 1.1 output registers
    {"vs_1_1\nm4x4 oPos, v0, c0", {0x00000014, 0xC00F0000, 0x90E40000, 0xA0E40000}},
    {"vs_1_1\nmov oD0, v1\nmov oT0.xy, v2", {0x00000001, 0xD00F0000, 0x90E40001, 0x00000001, 0xE0030000, 0x90E40002}},
    // declarations: usage and usage index, sampler texture type
    {"vs_2_0\ndcl_texcoord1 v2", {0x0200001F, 0x80010005, 0x900F0002}},
    {"ps_2_0\ndcl_2d s0", {0x0200001F, 0x90000000, 0xA00F0800}},
    {"ps_2_0\ndcl t0.xy", {0x0200001F, 0x80000000, 0xB0030000}},
    // definitions: float bits, integers, bools
    {"vs_2_0\ndef c3, 1.0, 0.5, -2, 0", {0x05000051, 0xA00F0003, 0x3F800000, 0x3F000000, 0xC0000000, 0x00000000}},
    {"vs_2_0\ndef c3, 1.0f, .5F, -2.f, 0", {0x05000051, 0xA00F0003, 0x3F800000, 0x3F000000, 0xC0000000, 0x00000000}},
    {"vs_2_0\ndefi i0, 3, 0, 1, 0", {0x05000030, 0xF00F0000, 3, 0, 1, 0}},
    {"vs_2_0\ndefb b1, true", {0x0200002F, 0xE00F0801, 1}},
    // texture loads: plain, projected (control 1), sampler register type 10
    {"ps_2_0\ntexld r0, t0, s0", {0x03000042, 0x800F0000, 0xB0E40000, 0xA0E40800}},
    {"ps_2_0\ntexldp r0, t0, s0", {0x03010042, 0x800F0000, 0xB0E40000, 0xA0E40800}},
    {"ps_2_0\nmov oC0, r0", {0x02000001, 0x800F0800, 0x80E40000}},
    {"ps_2_0\nmov_pp r0, v0", {0x02000001, 0x802F0000, 0x90E40000}},
    // ps 1.x: result scale, source modifiers, co-issue, tex/texld forms
    {"ps_1_1\nmul_x2 r0, t0_bx2, v0", {0x00000005, 0x810F0000, 0xB4E40000, 0x90E40000}},
    {"ps_1_1\nmov_d2 r0, v0", {0x00000001, 0x8F0F0000, 0x90E40000}},
    {"ps_1_1\nsub r0, r1, 1-r1", {0x00000003, 0x800F0000, 0x80E40001, 0x86E40001}},
    {"ps_1_1\nmov r0.rgb, v0\n+mov r0.a, t0", {0x00000001, 0x80070000, 0x90E40000, 0x40000001, 0x80080000, 0xB0E40000}},
    {"ps_1_1\ntex t0", {0x00000042, 0xB00F0000}},
    {"ps_1_4\ntexld r0, t0", {0x00000042, 0x800F0000, 0xB0E40000}},
    // sm3: _abs and its negation
    {"ps_3_0\nadd r0, r1_abs, -r2_abs", {0x03000002, 0x800F0000, 0x8BE40001, 0x8CE40002}},
    // predication: the predicate token follows the result
    {"ps_3_0\n(p0.x) mov r0, r1", {0x13000001, 0x800F0000, 0xB0001000, 0x80E40001}},
    {"ps_3_0\n(!p0.y) mov r0, r1", {0x13000001, 0x800F0000, 0xBD551000, 0x80E40001}},
    // relative outputs and inputs through aL (type 15: bits 28-30 = 7, bits 11-12 = 1)
    {"vs_3_0\ndefi i0, 2, 0, 1, 0\nloop aL, i0\nmov o[aL + 1], r0\nendloop",
     {0x05000030, 0xF00F0000, 2, 0, 1, 0, 0x0200001B, 0xF0E40800, 0xF0E40000, 0x03000001, 0xE00F2001, 0xF0E40800,
      0x80E40000, 0x0000001D}},
    // comparisons live in the control bits
    {"vs_2_x\nif_gt r0.x, c0.x\nendif", {0x02010029, 0x80000000, 0xA0000000, 0x0000002B}},
    // sincos in sm2 takes its two constant sources
    {"vs_2_0\nsincos r0.xy, r1.x, c0, c1", {0x04000025, 0x80030000, 0x80000001, 0xA0E40000, 0xA0E40001}},
    {"vs_2_0\nmova a0.x, r0.x", {0x0200002E, 0xB0010000, 0x80000000}},
};

TEST(ShaderAssemblerTokens, OperandFormsEncodeAsWorkedOut)
{
    for (const TokenCase& c : kCases) {
        SCOPED_TRACE(c.source);
        const shadertest::Assembled a = shadertest::assemble(c.source);
        ASSERT_TRUE(a.ok) << a.errors;
        ASSERT_GE(a.code.size(), 2u);
        EXPECT_EQ(a.code.back(), 0x0000FFFFu);
        const std::vector<DWORD> body(a.code.begin() + 1, a.code.end() - 1);
        EXPECT_EQ(body, c.expected);
    }
}

TEST(ShaderAssemblerTokens, VersionTokens)
{
    const std::pair<const char*, DWORD> versions[] = {
        {"vs_1_1", 0xFFFE0101}, {"vs_2_0", 0xFFFE0200}, {"vs_2_x", 0xFFFE0201}, {"vs_3_0", 0xFFFE0300},
        {"ps_1_1", 0xFFFF0101}, {"ps_1_4", 0xFFFF0104}, {"ps_2_0", 0xFFFF0200}, {"ps_2_x", 0xFFFF0201},
        {"ps_3_0", 0xFFFF0300}, {"vs.1.1", 0xFFFE0101},
    };
    for (const auto& [name, token] : versions) {
        const shadertest::Assembled a = shadertest::assemble(std::string(name) + "\n");
        ASSERT_TRUE(a.ok) << name << ": " << a.errors;
        EXPECT_EQ(a.code, (std::vector<DWORD>{token, 0x0000FFFF})) << name;
    }
}

TEST(ShaderAssemblerTokens, CommentsAndMacrosDoNotChangeTheCode)
{
    const shadertest::Assembled plain = shadertest::assemble("vs_2_0\nmul r0, v0, c4\n");
    ASSERT_TRUE(plain.ok) << plain.errors;

    const D3DXMACRO defines[] = {{"SCALE", "c4"}, {nullptr, nullptr}};
    const shadertest::Assembled macro = shadertest::assemble(
        "// leading comment\n  vs_2_0 ; version\n/* block\n comment */ mul r0, v0, SCALE // tail\n", defines);
    ASSERT_TRUE(macro.ok) << macro.errors;
    EXPECT_EQ(macro.code, plain.code);

    const shadertest::Assembled defined =
        shadertest::assemble("#define SRC v0\n#define SCALE c4\nvs_2_0\nmul r0, SRC, SCALE\n");
    ASSERT_TRUE(defined.ok) << defined.errors;
    EXPECT_EQ(defined.code, plain.code);

    // A definition continued on the next line with a backslash; #line changes no code.
    const shadertest::Assembled continued =
        shadertest::assemble("#define SRC \\\n   v0\n#line 7\nvs_2_0\nmul r0, \\\n SRC, c4\n");
    ASSERT_TRUE(continued.ok) << continued.errors;
    EXPECT_EQ(continued.code, plain.code);
}

class TextInclude : public ID3DXInclude {
public:
    std::string opened;
    int closes = 0;
    HRESULT Open(D3DXINCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID* data, UINT* bytes) override
    {
        opened = name;
        if (opened != "common.inc") return E_FAIL;
        *data = text_;
        *bytes = static_cast<UINT>(std::strlen(text_));
        return S_OK;
    }
    HRESULT Close(LPCVOID) override
    {
        ++closes;
        return S_OK;
    }

private:
    const char* text_ = "#define SCALE c4\nmov r1, c0\n";
};

TEST(ShaderAssemblerTokens, IncludeGoesThroughTheHandler)
{
    TextInclude include;
    const shadertest::Assembled a =
        shadertest::assemble("vs_2_0\n#include \"common.inc\"\nmul r0, v0, SCALE\n", nullptr, &include);
    ASSERT_TRUE(a.ok) << a.errors;
    EXPECT_EQ(include.opened, "common.inc");
    EXPECT_EQ(include.closes, 1);
    const std::vector<DWORD> expected = {0xFFFE0200, 0x02000001, 0x800F0001, 0xA0E40000,
                                         0x03000005, 0x800F0000, 0x90E40000, 0xA0E40004, 0x0000FFFF};
    EXPECT_EQ(a.code, expected);

    const shadertest::Assembled missing =
        shadertest::assemble("vs_2_0\n#include \"other.inc\"\n", nullptr, &include);
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.errors.find("other.inc"), std::string::npos) << missing.errors;
}

struct ErrorCase {
    const char* source;
    const char* message;   // part of the error text
    int line;
};

TEST(ShaderAssemblerTokens, MistakesAreReportedWithTheirLine)
{
    const ErrorCase cases[] = {
        {"mov r0, c0", "must start with its version", 1},
        {"vs_2_0\nfoo r0, r1", "unknown instruction", 2},
        {"vs_2_0\n\nmov r0.yx, c0", "bad write mask", 3},
        {"vs_2_0\nmov r0, q0", "unknown register", 2},
        {"vs_2_0\nadd r0, r1", "takes 3 operand", 2},
        {"ps_2_0\nmov r0, c[a0.x]", "no a0", 2},
        {"vs_2_0\nmov r0, c0.xq", "bad swizzle", 2},
        {"vs_2_0\ndp2add r0, r1, r2, r3", "does not exist in vs_2_0", 2},
        {"vs_2_0\nmov r0, r1_bx2", "ps 1.x only", 2},
        {"vs_2_0\nif b0\nmov r0, c0", "program structure", 3},
        {"vs_2_0\n// $constant m c0 matrix5\nmov r0, c0", "unknown constant type", 2},
        {"vs_2_0\n// $constant m c0 float4\n// $constant m c1 float4\n", "declared twice", 3},
        {"vs_2_0\n// $constant t s0 float4\n", "s# registers", 2},
        {"vs_2_0\n#include \"x.inc\"\n", "without an include handler", 2},
        {"vs_2_0\n/* open\nmov r0, c0\n", "comment not closed", 3},
        {"vs_2_0\n#define F(x) x\n", "parameters", 2},
        {"vs_2_0\nvs_2_0\n", "second version", 2},
        {"ps_1_1\nmov_x2 r0, v0\nmov_x2 r0, r0\nmov_sat r0.xyw, v0\n+mov_x2 r0, v0\n"
         "(p0) mov r0, v0\n", "\"p0\" does not exist in ps_1_1", 6},
        {"vs_2_0\n(p0) mov r0, v0\n", "\"p0\" does not exist in vs_2_0", 2},
        // register numbers the version does not have
        {"ps_1_3\nmov r5, v0\n", "\"r5\" does not exist in ps_1_3", 2},
        {"ps_1_3\ntex t5\n", "\"t5\" does not exist in ps_1_3", 2},
        {"ps_2_0\nmov oC4, r0\n", "\"oC4\" does not exist in ps_2_0", 2},
        {"vs_3_0\ndcl_position v17\n", "\"v17\" does not exist in vs_3_0", 2},
        {"vs_3_0\ndcl_position o13\n", "\"o13\" does not exist in vs_3_0", 2},
        {"ps_3_0\ndcl_2d s20\n", "\"s20\" does not exist in ps_3_0", 2},
        {"ps_2_0\nmov r0, c32\n", "\"c32\" does not exist in ps_2_0", 2},
        // relative addressing only where the version has it
        {"vs_2_0\ndefi i0, 2, 0, 1, 0\nloop aL, i0\nmov r0, v[aL]\nendloop\n", "takes no relative address", 4},
        {"vs_3_0\nmova a0.x, r0.x\nmov r0, r1[a0.x]\n", "takes no relative address", 3},
        {"vs_3_0\nmova a0.x, r0.x\nmov o[a0.x], r0\n", "takes no relative address", 3},
        // result modifiers only where the version has them
        {"vs_2_0\nmov_sat r0, v0\n", "_sat exists in vertex programs from vs_3_0 on", 2},
        {"vs_3_0\nmov_pp r0, v0\n", "_pp exists in pixel programs from ps_2_0 on", 2},
        {"ps_1_4\nmov_pp r0, r1\n", "_pp exists in pixel programs from ps_2_0 on", 2},
        // ps_3_0 inputs say what they hold
        {"ps_3_0\ndcl v0\n", "needs a usage", 2},
        // #line renumbers what follows, in the file it names
        {"vs_2_0\n#line 40 \"lit.vsh\"\nmov r0, q1\n", "lit.vsh(40): error", 40},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.source);
        const shadertest::Assembled a = shadertest::assemble(c.source);
        EXPECT_FALSE(a.ok);
        EXPECT_TRUE(a.code.empty());
        EXPECT_NE(a.errors.find(c.message), std::string::npos) << a.errors;
        EXPECT_NE(a.errors.find("(" + std::to_string(c.line) + "): error:"), std::string::npos) << a.errors;
    }
}

}  // namespace
