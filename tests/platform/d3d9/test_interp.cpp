// The shader interpreter run directly: programs assembled from text, inputs placed in lanes,
// results read from the output registers.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "raster/sampler.h"
#include "raster/shader_vm.h"
#include "test_shader_util.h"

using namespace d3d9sw::raster;

namespace {

using Vec = std::array<float, 4>;

// Pairs one translated program with a register file and the constants it reads. A test calls load
// first, then input or inputLane, sets constants, calls run, and reads registers with out. run
// dereferences code, so the tests stop with ASSERT_TRUE when load fails.
class Interp {
public:
    // Assembles and translates; false (with the reason) when either fails.
    ::testing::AssertionResult load(const std::string& text)
    {
        // Two stages can fail for different reasons: the assembler rejects the text, or the
        // translator rejects valid shader code. Each hands back its own message, which ASSERT_TRUE
        // then prints.
        shadertest::Assembled a = shadertest::assemble(text);
        if (!a.ok) return ::testing::AssertionFailure() << a.errors;
        std::string why;
        code = translateShader(a.code.data(), a.code.size(), &why);
        // A null result is how translateShader reports failure; why then holds the reason.
        if (!code) return ::testing::AssertionFailure() << why;
        return ::testing::AssertionSuccess();
    }

    // Gives every lane the same value, so reading any single lane afterwards is enough unless the
    // program or the test makes lanes differ.
    void input(int slot, Vec v)
    {
        for (int l = 0; l < kLanes; ++l) inputLane(slot, l, v);
    }
    void inputLane(int slot, int lane, Vec v)
    {
        // Registers are stored by component first and lane second, so one register's x values for
        // all lanes lie together. The slot counts through one register file; callers add a base
        // such as kSlotInput or kSlotTemp to the register number.
        for (int c = 0; c < 4; ++c) machine->reg[slot].c[c][lane] = v[static_cast<size_t>(c)];
    }

    // straight: through the program's decoded form (Machine::runStraight).
    uint32_t run(bool straight = false)
    {
        ShaderEnvironment env;
        // Values the program defines itself (def, defi, defb) are written into the arrays first,
        // so they win over what the test stored there. This must come before loadConstants, or the
        // machine would start from the old values. The arrays keep the defined values after the
        // run.
        applyDefinitions(*code, constants.data(), static_cast<unsigned>(constants.size()), ints.data(), bools.data());
        env.constants = constants.data();
        env.constantCount = static_cast<unsigned>(constants.size());
        env.intConstants = ints.data();
        env.boolConstants = bools.data();
        env.samplers = samplers.data();
        env.samplerCount = static_cast<unsigned>(samplers.size());
        machine->loadConstants(*code, env);
        // Both forms start from the same environment and the same loaded constants. The result is
        // a mask of lanes discarded by texkill, with bit n for lane n.
        return straight ? machine->runStraight(*code, env) : machine->run(*code, env);
    }

    // Lane 0 is the default because input fills all lanes alike; tests with values per lane name
    // the lane they want.
    Vec out(int slot, int lane = 0) const
    {
        Vec v{};
        for (int c = 0; c < 4; ++c) v[static_cast<size_t>(c)] = machine->reg[slot].c[c][lane];
        return v;
    }

    std::shared_ptr<const ShaderCode> code;
    std::unique_ptr<Machine> machine = std::make_unique<Machine>();
    // All 256 constants start at zero, and several tests rely on it: they leave c0 unset and use
    // it as the zero from which a sum starts.
    std::vector<std::array<float, 4>> constants = std::vector<std::array<float, 4>>(256, std::array<float, 4>{});
    std::array<std::array<int, 4>, 16> ints{};
    std::array<int, 16> bools{};
    // No test here fills these views, so a texld in a program that is run reads an unbound
    // sampler.
    std::array<SamplerView, 16> samplers{};
};

::testing::AssertionResult close(const Vec& got, const Vec& want, float tolerance = 1e-5f)
{
    for (size_t c = 0; c < 4; ++c) {
        // The tolerance is absolute for expected values up to 1 in size and relative above that.
        // With 1e-5, an expected 0.25 may be off by 0.00001 and an expected 100 by 0.001.
        const float scale = std::max(1.0f, std::fabs(want[c]));
        // A NaN result fails, because every comparison with NaN is false.
        const bool same = (std::isinf(want[c]) && got[c] == want[c]) || std::fabs(got[c] - want[c]) <= tolerance * scale;
        if (!same)
            return ::testing::AssertionFailure() << "component " << c << ": got " << got[c] << " want " << want[c]
                                                 << " (" << got[0] << ", " << got[1] << ", " << got[2] << ", " << got[3] << ")";
    }
    return ::testing::AssertionSuccess();
}

// A vertex program whose o1 is the result: inputs v0..v2 (texcoord 0..2), constants c0..c7.
std::string vertexProgram(const std::string& body)
{
    // The position is written here so that a body only has to produce o1. The body is appended
    // last and must end each instruction with a newline.
    return "vs_3_0\ndcl_position o0\ndcl_texcoord0 o1\ndcl_texcoord0 v0\ndcl_texcoord1 v1\ndcl_texcoord2 v2\n"
           "mov o0, v0\n" + body;
}
// In a 3.0 vertex program the o registers are numbered straight from kSlotOutput, so o1 is one
// slot after it.
constexpr int kResult = kSlotOutput + 1;

struct ArithmeticCase {
    const char* body;
    Vec expected;
};

}  // namespace

// Inputs: v0 = (1, 2, 3, 4), v1 = (-0.5, 0.25, 2, -3), v2 = (0.5, 0.5, 0.5, 0.5);
// c0 = (2, 3, 4, 5), c1..c4 = rows of a matrix.
TEST(Interpreter, Arithmetic)
{
    const float pi = 3.14159265f;
    // Some rows worked through: mad gives x = 1 * 2 + 0.5 = 2.5; mul with .wzyx gives (4 * 2, 3 *
    // 3, 2 * 4, 1 * 5) = (8, 9, 8, 5); crs gives x = 2 * 4 - 3 * 3 = -1; dst gives (1, 2 * 3, 3,
    // 5); lrp with weight 0.5 gives x halfway between 1 and 2. Rows that write only some
    // components of o1 fill the others with a second mov, so that all four can be compared.
    const ArithmeticCase cases[] = {
        {"add o1, v0, v1\n", {0.5f, 2.25f, 5, 1}},
        {"sub o1, v0, c0\n", {-1, -1, -1, -1}},
        {"mul o1, v0.wzyx, c0\n", {8, 9, 8, 5}},
        {"mad o1, v0, c0, -v1\n", {2.5f, 5.75f, 10, 23}},
        {"mov o1, v0\nmov o1.yw, c0.x\n", {1, 2, 3, 2}},
        {"dp3 o1, v0, c0\n", {20, 20, 20, 20}},
        {"dp4 o1, v0, c0\n", {40, 40, 40, 40}},
        {"rcp o1, c0.y\n", {1.0f / 3, 1.0f / 3, 1.0f / 3, 1.0f / 3}},
        {"rsq o1, v1.z\n", {0.70710678f, 0.70710678f, 0.70710678f, 0.70710678f}},
        {"rcp o1.x, v2.x\nrsq o1.yzw, c0.z\n", {2, 0.5f, 0.5f, 0.5f}},
        {"exp o1, v1.z\n", {4, 4, 4, 4}},
        {"log o1, c0.z\n", {2, 2, 2, 2}},
        {"pow o1, v1.z, c0.y\n", {8, 8, 8, 8}},
        {"pow o1, v1.w, v1.z\n", {9, 9, 9, 9}},   // |base|
        {"min o1, v0, v1\n", {-0.5f, 0.25f, 2, -3}},
        {"max o1, v0, v1\n", {1, 2, 3, 4}},
        {"slt o1, v1, v2\n", {1, 1, 0, 1}},
        {"sge o1, v1, v2\n", {0, 0, 1, 0}},
        {"frc o1, v1\n", {0.5f, 0.25f, 0, 0}},
        {"abs o1, v1\n", {0.5f, 0.25f, 2, 3}},
        {"mov o1, v1_abs\n", {0.5f, 0.25f, 2, 3}},
        {"mov o1, -v1_abs\n", {-0.5f, -0.25f, -2, -3}},
        {"sgn o1, v1, r0, r1\n", {-1, 1, 1, -1}},
        {"nrm r0, c0\nmov o1, r0\n", {2 / 5.385164807f, 3 / 5.385164807f, 4 / 5.385164807f, 5 / 5.385164807f}},
        {"crs r0.xyz, v0, c0\nmov r0.w, c0.x\nmov o1, r0\n", {-1, 2, -1, 2}},
        {"lit o1, c5\n", {1, 1, 0.0625f, 1}},
        {"lit o1, -c5\n", {1, 0, 0, 1}},
        {"dst o1, v0, c0\n", {1, 6, 3, 5}},
        {"lrp o1, v2, v0, c0\n", {1.5f, 2.5f, 3.5f, 4.5f}},
        {"mov r0, c0\nmov_sat o1, r0\n", {1, 1, 1, 1}},
        {"mov_sat o1, v1\n", {0, 0.25f, 1, 0}},
        {"m4x4 o1, v0, c1\n", {1, 2, 3, 10}},
        {"m3x3 o1.xyz, v0, c1\nmov o1.w, c0.x\n", {1, 2, 3, 2}},
        {"m4x3 o1.xyz, v0, c1\nmov o1.w, c0.x\n", {1, 2, 3, 2}},
        {"m3x2 o1.xy, v0, c1\nmov o1.zw, c0\n", {1, 2, 4, 5}},
        {"sincos o1.xy, c6.x\nmov o1.zw, c0\n", {0, 1, 4, 5}},
        {"sincos o1.x, c6.y\nmov o1.yzw, c0\n", {-1, 3, 4, 5}},
        {"def c7, 9, 8, 7, 6\nmov o1, c7\n", {9, 8, 7, 6}},
        {"mova a0.x, v1.z\nmov o1, c[a0.x + 1]\n", {0, 0, 1, 0}},   // c3
        {"mova a0.y, v1.z\nmov o1, c[a0.y + 2]\n", {1, 1, 1, 1}},   // c4
        {"mova a0.x, v1.x\nmov o1, c[a0.x + 8]\n", {100, 100, 100, 100}},   // -0.5 rounds to 0: c8
    };
    for (const ArithmeticCase& c : cases) {
        // A fresh object for each case keeps registers and defined constants of one program from
        // reaching the next.
        Interp in;
        ASSERT_TRUE(in.load(vertexProgram(c.body))) << c.body;
        in.input(kSlotInput + 0, {1, 2, 3, 4});
        in.input(kSlotInput + 1, {-0.5f, 0.25f, 2, -3});
        in.input(kSlotInput + 2, {0.5f, 0.5f, 0.5f, 0.5f});
        in.constants[0] = {2, 3, 4, 5};
        // c1..c4: rows of a matrix: m4x4 of (1, 2, 3, 4) is (1, 2, 3, 10)
        in.constants[1] = {1, 0, 0, 0};
        in.constants[2] = {0, 1, 0, 0};
        in.constants[3] = {0, 0, 1, 0};
        // A row of ones makes the fourth component of m4x4 the sum 1 + 2 + 3 + 4 = 10. The same
        // register is the target of c[a0.y + 2] with a0.y = 2.
        in.constants[4] = {1, 1, 1, 1};
        // For lit, x and y are the two light terms and w is the power: z = 0.5 ^ 4 = 0.0625.
        // Negated, x is -1, so both lit terms become 0.
        in.constants[5] = {1, 0.5f, 0, 4};
        // sincos puts the cosine in x and the sine in y: pi / 2 gives (0, 1), and pi gives -1 in
        // x.
        in.constants[6] = {pi / 2, pi, 0, 0};
        in.constants[7] = {100, 100, 100, 100};   // def overrides this
        in.constants[8] = {100, 100, 100, 100};
        in.run();
        EXPECT_TRUE(close(in.out(kResult), c.expected, 1e-5f)) << c.body;
    }
}

TEST(Interpreter, LegacyVertexOutputsAndPartialPrecisionOps)
{
    // vs 1.1: exp/log partial forms fill four components; moves to a0 round down.
    Interp in;
    // Version 1.1 loads the address register with a plain mov, where the later models in these
    // tests use mova.
    ASSERT_TRUE(in.load("vs_1_1\ndcl_position v0\nexpp r0, v0.w\nlogp r1, v0.z\nmov oT0, r0\nmov oT1, r1\n"
                        "mov a0.x, v0.y\nmov oT2, c[a0.x]\nmov oPos, v0\nmov oD0, c0\n"));
    in.input(kSlotInput + 0, {0, 1.75f, 8, 2.5f});
    in.constants[0] = {0.25f, 0.5f, 0.75f, 1};
    in.constants[1] = {7, 7, 7, 7};
    // c2 is where rounding to nearest would land: 1.75 would become 2 and the result would be 9
    // instead of 7.
    in.constants[2] = {9, 9, 9, 9};
    in.run();
    // expp of 2.5 gives 2 ^ floor(2.5) = 4 in x, the fraction 0.5 in y, the full power in z and 1
    // in w. The named outputs of this older model are found at fixed offsets (kOutTexcoord0,
    // kOutColor0, kOutPosition) from kSlotOutput.
    EXPECT_TRUE(close(in.out(kSlotOutput + kOutTexcoord0), {4, 0.5f, std::exp2(2.5f), 1}));
    // logp splits 8 into 1 * 2 ^ 3: the exponent 3 in x, the mantissa 1 in y, the full logarithm 3
    // in z and 1 in w.
    EXPECT_TRUE(close(in.out(kSlotOutput + kOutTexcoord0 + 1), {3, 1, 3, 1}));
    EXPECT_TRUE(close(in.out(kSlotOutput + kOutTexcoord0 + 2), {7, 7, 7, 7}));   // floor(1.75) = 1
    EXPECT_TRUE(close(in.out(kSlotOutput + kOutColor0), {0.25f, 0.5f, 0.75f, 1}));
    EXPECT_TRUE(close(in.out(kSlotOutput + kOutPosition), {0, 1.75f, 8, 2.5f}));
}

TEST(Interpreter, LoopsRepeatsAndBranches)
{
    struct FlowCase {
        const char* body;
        Vec expected;
    };
    // An integer constant holds count, start and step, and rep uses only the count. The first case
    // visits aL = 1, 3, 5 and sums 1 + 10 + 100 = 111. In the break case the sum is tested after
    // each addition: 1 and 2 do not exceed v1.z = 2, 3 does, so the result is 3. In the predicate
    // case v0 > 2 holds for z and w only, so x and y take the negated constant.
    const FlowCase cases[] = {
        // loop aL from 1, step 2, 3 times: sums c1, c3, c5
        {"defi i0, 3, 1, 2, 0\nmov r0, c0\nloop aL, i0\nadd r0, r0, c[aL]\nendloop\nmov o1, r0\n", {111, 0, 0, 0}},
        {"defi i1, 4, 0, 0, 0\nmov r0, c0\nrep i1\nadd r0, r0, v0\nendrep\nmov o1, r0\n", {4, 8, 12, 16}},
        {"defb b0, true\nif b0\nmov o1, v0\nelse\nmov o1, c0\nendif\n", {1, 2, 3, 4}},
        {"defb b0, false\nif b0\nmov o1, v0\nelse\nmov o1, -v0\nendif\n", {-1, -2, -3, -4}},
        {"if_lt v0.x, v0.y\nmov o1, c1\nelse\nmov o1, c3\nendif\n", {1, 0, 0, 0}},
        // break out of a long repeat once the sum passes 2
        {"defi i0, 100, 0, 0, 0\nmov r0, c0\nrep i0\nadd r0, r0, c1\nbreak_gt r0.x, v1.z\nendrep\nmov o1, r0\n", {3, 0, 0, 0}},
        {"setp_gt p0, v0, v1.z\n(p0) mov r0, c5\n(!p0) mov r0, -c5\nmov o1, r0\n", {-1, -1, 100000, 100000}},
        {"call l1\nmov o1, r1\nret\nlabel l1\nmov r1, v1\nadd r1, r1, c1\nret\n", {0.5f, 0.25f, 2, -3}},
        {"defb b3, false\nmov r1, c0\ncallnz l2, b3\nmov o1, r1\nret\nlabel l2\nmov r1, v0\nret\n", {0, 0, 0, 0}},
        {"defb b3, true\nmov r1, c0\ncallnz l2, b3\nmov o1, r1\nret\nlabel l2\nmov r1, v0\nret\n", {1, 2, 3, 4}},
        {"defb b3, false\nmov r1, c0\ncallnz l2, !b3\nmov o1, r1\nret\nlabel l2\nmov r1, v0\nret\n", {1, 2, 3, 4}},
    };
    for (const FlowCase& c : cases) {
        Interp in;
        ASSERT_TRUE(in.load(vertexProgram(c.body))) << c.body;
        in.input(kSlotInput + 0, {1, 2, 3, 4});
        in.input(kSlotInput + 1, {-0.5f, 0.25f, 2, -3});
        // Integer division gives 1 to c1 and c2, 10 to c3 and c4, 100 to c5 and c6, and 1000 to
        // c7. Each digit of a loop's sum then tells which constants were added and how often.
        for (int i = 1; i < 8; ++i) in.constants[static_cast<size_t>(i)] = {std::pow(10.0f, static_cast<float>((i - 1) / 2)), 0, 0, 0};
        in.constants[1] = {1, 0, 0, 0};
        in.constants[3] = {10, 0, 0, 0};
        in.constants[5] = {100, 0, 0, 0};
        // The predicate case needs a nonzero value in all four components of c5, so this must
        // follow the assignment above, which leaves three of them zero.
        if (std::string(c.body).find("setp") != std::string::npos) in.constants[5] = {1, 1, 100000, 100000};
        in.run();
        EXPECT_TRUE(close(in.out(kResult), c.expected)) << c.body;
    }
}

TEST(Interpreter, LanesTakeTheirOwnBranchesAndBreaks)
{
    // Each lane counts how many times it goes round before its own limit (v0.x = lane number).
    Interp in;
    // Each round adds 1 to x only, and the test comes before the addition, so lane 0 leaves at
    // once and lane 3 after three rounds. The repeat count of 20 must not be below the highest
    // lane number, or that lane would stop at 20 rather than at its own limit.
    ASSERT_TRUE(in.load(vertexProgram("defi i0, 20, 0, 0, 0\ndef c1, 1, 0, 0, 0\nmov r0, c0\n"
                                      "rep i0\nbreak_ge r0.x, v0.x\nadd r0, r0, c1\nendrep\n"
                                      "if_lt v0.x, c2.x\nmov r0.y, c2.y\nelse\nmov r0.y, c2.z\nendif\nmov o1, r0\n")));
    for (int l = 0; l < kLanes; ++l) in.inputLane(kSlotInput + 0, l, {static_cast<float>(l), 0, 0, 0});
    // x is the limit the lanes are compared with: lane 4 takes the first branch and gets 111, lane
    // 5 takes the other and gets 222.
    in.constants[2] = {5, 111, 222, 0};
    in.run();
    // x must equal the lane number. A lane that has left the loop must keep its count while the
    // others go round, and both sides of the branch must write only their own lanes.
    for (int l = 0; l < kLanes; ++l)
        EXPECT_TRUE(close(in.out(kResult, l), {static_cast<float>(l), l < 5 ? 111.0f : 222.0f, 0, 0})) << "lane " << l;
}

TEST(Interpreter, PixelProgramKillsDerivativesAndLegacyModels)
{
    // ps 3.0: texkill discards the lanes with a negative component; dsx/dsy differ across quads.
    Interp ps;
    ASSERT_TRUE(ps.load("ps_3_0\ndcl_texcoord0 v0\ntexkill v0\ndsx r0, v0\ndsy r1, v0\nmov oC0, r0\nmov oC1, r1\n"
                        "dp2add oC2, v0, v0, c0.x\ncmp oC3, v0.z, c1, c2\n"));
    for (int l = 0; l < kLanes; ++l) {
        // lanes are a 4 x 4 block in reading order
        const float x = static_cast<float>(l % 2), y = static_cast<float>((l / 4) % 2);
        // Across a quad x steps by 3 and y by 5, so the two derivatives cannot be mistaken for
        // each other. Lane 6 alone has a negative z, which both kills it and turns the cmp below.
        ps.inputLane(kSlotInput, l, {x * 3, y * 5, l == 6 ? -1.0f : 1.0f, 1});
    }
    ps.constants[0] = {0.5f, 0, 0, 0};
    ps.constants[1] = {1, 1, 1, 1};
    ps.constants[2] = {2, 2, 2, 2};
    const uint32_t killed = ps.run();
    EXPECT_EQ(killed, 1u << 6);
    // Lane 0 forms its quad with lanes 1, 4 and 5; dsx is lane 1 minus lane 0, which is 3 in x.
    EXPECT_TRUE(close(ps.out(kSlotColorOut + 0, 0), {3, 0, 0, 0}));
    // Lane 3 is in the quad of lanes 2, 3, 6 and 7. Its dsy is taken down its own column, lane 7
    // minus lane 3, hence the 0 in z; the column of lanes 2 and 6 would give -2.
    EXPECT_TRUE(close(ps.out(kSlotColorOut + 1, 3), {0, 5, 0, 0}));
    // Lane 5 has x = 3 and y = 5, so dp2add gives 9 + 25 + 0.5 = 34.5 in every component.
    EXPECT_TRUE(close(ps.out(kSlotColorOut + 2, 5), {34.5f, 34.5f, 34.5f, 34.5f}));
    // The killed lane still runs to the end and has its outputs written; only the returned mask
    // marks it. Its z is negative, so cmp picks c2.
    EXPECT_TRUE(close(ps.out(kSlotColorOut + 3, 6), {2, 2, 2, 2}));
    EXPECT_TRUE(close(ps.out(kSlotColorOut + 3, 5), {1, 1, 1, 1}));

    // ps 1.4: source modifiers and result shifts; the colour is r0.
    Interp legacy;
    ASSERT_TRUE(legacy.load("ps_1_4\ntexcrd r1.xyz, t0\nmov_x2 r0, c0_bx2\nadd r0.rgb, r0, 1-c1\n"
                            "mul_d2 r0.a, r1.x, c1_bias\ncnd r2, c2, c1, c0\nmov r3, r2\n"));
    legacy.input(kSlotTexcoord + 0, {0.5f, 0, 0, 1});
    legacy.constants[0] = {0.75f, 0.5f, 0.25f, 1};
    legacy.constants[1] = {0.25f, 0.25f, 0.25f, 1};
    // cnd compares each component with 0.5, so these values alternate between picking c1 (0.6) and
    // c0 (0.4).
    legacy.constants[2] = {0.6f, 0.4f, 0.6f, 0.4f};
    legacy.run();
    // (2 * 0.75 - 1) * 2 = 1, (2 * 0.5 - 1) * 2 = 0, ... then + 0.75
    EXPECT_TRUE(close(legacy.out(kSlotTemp + 0), {1.75f, 0.75f, -0.25f, 0.5f * 0.5f * 0.5f}));
    // Component by component this is c1.x, c0.y, c1.z and c0.w.
    EXPECT_TRUE(close(legacy.out(kSlotTemp + 2), {0.25f, 0.5f, 0.25f, 1}));
}

TEST(Interpreter, RefusesWhatItCannotRun)
{
    shadertest::Assembled a = shadertest::assemble("ps_1_1\ntex t0\ntexbem t1, t0\nmov r0, t1\n");
    // The assembler must accept the program first, so that the null below can only be the
    // translator's refusal.
    ASSERT_TRUE(a.ok) << a.errors;
    std::string why;
    EXPECT_EQ(translateShader(a.code.data(), a.code.size(), &why), nullptr);
    // The reason must name the instruction, so a failed load tells which one was not supported.
    EXPECT_NE(why.find("texbem"), std::string::npos) << why;
}

TEST(Interpreter, RecognisesTheTextureTimesFactorShape)
{
    struct ShapeCase {
        const char* text;
        bool fast;
        FastProgram::Factor factor;
        bool textured;
    };
    // The factor is what the texel is multiplied by, on either side of the mul, and None means the
    // texel goes out unchanged. Without a texture the factor alone is the colour. Intermediate
    // registers and the shader version may differ without changing the shape.
    const ShapeCase cases[] = {
        {"ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0\n", true, FastProgram::None, true},
        {"ps_2_0\ndcl v0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, v0\nmov oC0, r0\n", true, FastProgram::Input, true},
        {"ps_2_0\ndcl t0\ndcl_2d s0\ntexld r1, t0, s0\nmul r2, c3, r1\nmov oC0, r2\n", true, FastProgram::Constant, true},
        {"ps_3_0\ndcl_texcoord0 v0\ndcl_color v1\ndcl_2d s0\ntexld r0, v0, s0\nmul oC0, r0, v1\n", true, FastProgram::Input, true},
        {"ps_2_0\ndcl v0\nmov oC0, v0\n", true, FastProgram::Input, false},
        {"ps_2_0\nmov oC0, c0\n", true, FastProgram::Constant, false},
        // anything more, or anything partial, goes through the interpreter
        {"ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nadd r0, r0, c0\nmov oC0, r0\n", false, FastProgram::None, false},
        {"ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0.bgra\n", false, FastProgram::None, false},
        {"ps_2_0\ndcl t0\ndcl_2d s0\ntexldp r0, t0, s0\nmov oC0, r0\n", false, FastProgram::None, false},
        {"ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmov_sat oC0, r0\n", false, FastProgram::None, false},
        {"ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0\nmov oC1, r0\n", false, FastProgram::None, false},
    };
    for (const ShapeCase& c : cases) {
        Interp in;
        ASSERT_TRUE(in.load(c.text)) << c.text;
        EXPECT_EQ(in.code->fast.valid, c.fast) << c.text;
        // In the rows that are not recognised, factor and textured are only placeholders and are
        // not compared.
        if (!c.fast) continue;
        EXPECT_EQ(in.code->fast.factor, c.factor) << c.text;
        // A negative coordSlot marks a program that samples no texture.
        EXPECT_EQ(in.code->fast.coordSlot >= 0, c.textured) << c.text;
    }
}

TEST(Interpreter, HostileCountersAndIndexesStayInBounds)
{
    // A loop counter stepping past the int range wraps; registers it names that do not exist
    // read as zero; a runaway loop nest ends.
    Interp in;
    // The counter starts at 2147483000; adding 1000000 passes the largest int and wraps to
    // -2146484296, and the third round is at -2145484296. None of the three names a constant, so
    // each adds zero and r0 keeps c0.
    ASSERT_TRUE(in.load(vertexProgram("defi i0, 3, 2147483000, 1000000, 0\nmov r0, c0\nloop aL, i0\n"
                                      "add r0, r0, c[aL]\nendloop\nmova a0.x, c1.x\nadd r0, r0, c[a0.x + 8]\nmov o1, r0\n")));
    in.constants[0] = {1, 2, 3, 4};
    // As an address this stays far below zero after the + 8, so the last read adds zero as well.
    in.constants[1] = {-1.0e9f, 0, 0, 0};
    in.run();
    EXPECT_TRUE(close(in.out(kResult), {1, 2, 3, 4}));

    Interp nest;
    ASSERT_TRUE(nest.load(vertexProgram("defi i0, 255, 0, 1, 0\nmov r0, c0\nrep i0\nrep i0\nrep i0\nadd r0, r0, c1\n"
                                        "endrep\nendrep\nendrep\nmov o1, r0\n")));
    // Adding 1 in the innermost body makes r0.x count the rounds actually run.
    nest.constants[1] = {1, 0, 0, 0};
    nest.run();   // stops after its step budget instead of 16 million rounds
    // All rounds would give 255 * 255 * 255 = 16581375. That is below 2 ^ 24, so a float counts to
    // it exactly, and a loop nest that ran to its end would fail this strict comparison.
    EXPECT_LT(nest.out(kResult)[0], 255.0f * 255.0f * 255.0f);
}

// Straight-line pixel programs in their decoded form against the interpreter: the same registers
// in two machines, every one compared bit for bit afterwards.
TEST(Interpreter, DecodedPixelProgramsMatchTheInterpreterBitForBit)
{
    // Results may stay in temporaries, since the whole register file is compared and not just oC0.
    // Each program here must have a decoded form, so one with flow control, predicates or 1.x
    // rules does not belong in this list.
    const char* const programs[] = {
        // arithmetic with swizzles, masks, modifiers and saturation
        "ps_3_0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\n"
        "add r0, v0, -v1.yzwx\nmul r1.xz, r0.w, v1\nmad_sat r2, r0, v1.x, -r1\nsub r3.yw, v0_abs, r2.xxzz\n"
        "min r4, r0, r3\nmax r5.xy, r4.zwxy, v1\nmov oC0, r5\n",
        // selections, on exact zeros
        "ps_3_0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\ncmp r2, v0, v1, -v1\nmov oC0, r2\n",
        "ps_2_0\ndcl t0\ndcl t1\ndcl t2\nlrp r1, t0, t1, t2\nmov oC0, r1\n",
        // scalar operations write every component named, from the replicated one
        "ps_3_0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\n"
        "rcp r0.xy, v0.z\nrsq r0.zw, v0.x\nexp r1.x, v0.y\nlog r1.yzw, v0.w\npow r2, v0.x, v1.y\nmov oC0, r0\n",
        // negated zeros: 1 / sqrt(|-0|) is +infinity, 1 / -0 is -infinity
        "ps_3_0\ndcl_texcoord0 v0\nrsq r0, -v0.x\nrcp r1, -v0.y\nnrm r2.xyz, -v0\nmov oC0, r0\n",
        // dot products, normalise, cross product, fraction, absolute
        "ps_3_0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\n"
        "dp3 r0.x, v0, v1\ndp4 r0.yw, v0, -v1\ndp2add r0.z, v0, v1, v1.w\nnrm r1.xyz, v0\ncrs r2.xyz, v0, v1\n"
        "frc r3, v1\nabs r4, v0\nmov oC0, r0\n",
        // results written back over a source
        "ps_3_0\ndcl_texcoord0 v0\nmov r0, v0\nmov r0.xy, r0.yx\nmad r0, r0, r0.wzyx, r0.x\nmov oC0, r0\n",
        // constants from def and from the application
        "ps_2_0\ndef c5, 0.5, -2, 4, 0.125\ndcl t0\nmad r0, t0, c5, c7\nmul r0, r0, c7.w\nmov oC0, r0\n",
        // derivatives across the 2 x 2 quads
        "ps_3_0\ndcl_texcoord0 v0\ndsx r0, v0\ndsy r1.xw, v0.yxzw\nmov oC0, r0\n",
        // texkill on some components, and a read of an unbound sampler
        "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ntexkill v0\ntexld r0, v0, s0\nmov oC0, r0\n",
        "ps_2_0\ndcl t0\ntexkill t0\nmov oC0, t0\n",
    };
    // The fixed seed repeats the same values on each run with the same library. The generator runs
    // on from program to program, so adding or moving one changes the inputs of those after it.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    for (const char* text : programs) {
        SCOPED_TRACE(text);
        Interp interpreted, straight;
        ASSERT_TRUE(interpreted.load(text));
        ASSERT_TRUE(straight.load(text));
        // Without this check an empty decoded form would leave nothing meaningful to compare.
        ASSERT_FALSE(straight.code->straight.empty()) << "no decoded form";
        for (Interp* in : {&interpreted, &straight})
            std::memset(static_cast<void*>(in->machine->reg), 0, sizeof in->machine->reg);
        // The loop fills every slot from the first temporary up to the last texture coordinate, so
        // it depends on the order in which the slots are numbered. The clearing above must come
        // first, as slots outside this range are compared too.
        for (int slot = kSlotTemp; slot < kSlotTexcoord + kTexcoordCount; ++slot)
            for (int l = 0; l < kLanes; ++l) {
                Vec v;
                // a few exact zeros and halves, where comparisons turn
                for (float& x : v) x = (l % 7 == 0) ? 0.0f : (l % 5 == 0) ? 0.5f : value(random);
                interpreted.inputLane(slot, l, v);
                straight.inputLane(slot, l, v);
            }
        // Only c7 is set by the test; c5 of the program that uses both comes from its def, applied
        // inside run.
        interpreted.constants[7] = straight.constants[7] = {0.25f, -1.5f, 2.0f, 0.75f};
        // The returned kill masks must agree as well. The two calls may happen in either order,
        // since each works on its own machine.
        EXPECT_EQ(straight.run(true), interpreted.run());
        // Comparing bytes tells -0 from +0 and accepts a NaN only when its bits match; a
        // comparison of floats would do neither.
        for (int slot = 0; slot < kSlotCount; ++slot)
            EXPECT_EQ(std::memcmp(&straight.machine->reg[slot], &interpreted.machine->reg[slot], sizeof(LaneVec)), 0)
                << "register slot " << slot;
    }
}

// These programs must still translate: load succeeds, and an empty straight list is the sign that
// only the interpreter can run them.
TEST(Interpreter, ProgramsTheDecodedFormDoesNotCoverKeepTheInterpreter)
{
    const char* const programs[] = {
        "ps_3_0\ndefb b0, true\ndcl_texcoord0 v0\nif b0\nmov r0, v0\nendif\nmov oC0, r0\n",   // flow control
        "ps_3_0\ndcl_texcoord0 v0\nsetp_gt p0, v0, v0.y\n(p0) mov r0, v0\nmov oC0, r0\n",    // predicates
        "ps_1_1\ntex t0\nmov r0, t0\n",                                                       // 1.x rules
    };
    for (const char* text : programs) {
        Interp in;
        ASSERT_TRUE(in.load(text)) << text;
        EXPECT_TRUE(in.code->straight.empty()) << text;
    }
}
