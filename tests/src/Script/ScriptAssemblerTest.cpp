// The script tools: disassembly assembles back to the same bytes, and the assembler refuses what a
// compiled script cannot hold.
#include "ScriptTestSupport.h"

using namespace scripttest;

// Compares bytes rather than text, so the disassembler may spell a script differently from its
// source as long as it assembles to the same result.
TEST(ScriptAssembler, DisassemblyRoundTrips)
{
    const char* sources[] = {
        "extern ext\nglobal a 5\nfunction main locals=2\nloop:\npush 1000\npush.4 7\nadd\nstore_local 1\n"
        "push_local 1\njump_if_true.1 loop\njump.4 loop\npush_string \"say \\\"hi\\\"\\x01\"\ncall playSound\n"
        "call 104\ncall_function helper\nskip_data 0 1 2\nop 40 1 5\nwait_next\nreturn\nend\n"
        "function helper args=1\npush_local 0\nreturn_value\nbyte 198 1\nend\n",
        ".base functions=3 globals=80\nfunction level\npush level\ncall_function 0\nreturn\nend\n",
    };
    // A leading '.' marks the source with a .base line. Its 3 functions and 80 globals are handed
    // to the disassembler as arguments and must match that line; the other source gets 0 and 0.
    for (const char* source : sources) {
        const std::vector<uint8_t> bytes = assemble(source);
        std::string text, error;
        ASSERT_TRUE(disassembleScript(bytes, text, error, source[0] == '.' ? 3 : 0, source[0] == '.' ? 80 : 0)) << error;
        const ScriptAssembly again = assembleScript(text);
        ASSERT_TRUE(again.ok) << again.error << "\n" << text;
        EXPECT_EQ(again.bytes, bytes) << text;
    }
}

TEST(ScriptAssembler, RefusesWhatTheFormatCannotHold)
{
    // Builds count declarations with distinct names: many("global", 2) gives "global n0 0" and
    // "global n1 0". Functions also need a body and an end.
    auto many = [](const char* kind, int count) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += std::string(kind) == "function" ? "function f" + std::to_string(i) + "\nreturn\nend\n"
                                                   : std::string(kind) + " n" + std::to_string(i) + (kind[0] == 'g' ? " 0\n" : "\n");
        return out;
    };
    // Base counts add to the script's own: 100 + 60 externals reach the refused 160, and 149 + 1
    // functions reach 150. The error is matched as a substring.
    struct Case {
        std::string source;
        const char* error;
    } cases[] = {
        {many("extern", 160), "external functions 160"},
        {".base externals=100\n" + many("extern", 60), "external functions 160"},
        {many("global", 256), "global variables 256"},
        {".base functions=149\n" + many("function", 1), "script functions 150"},
        {"function f\njump nowhere\nend\n", "unknown label"},
        {"function f\ncall noSuchCommand\nend\n", "unknown command"},
        {"function f\npush.1 300\nend\n", "does not fit"},
        {"function f\npush 1\n", "has no end"},
        {"push 1\n", "outside a function"},
    };
    for (const Case& c : cases) {
        const ScriptAssembly result = assembleScript(c.source);
        EXPECT_FALSE(result.ok) << c.error;
        EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    }
    // One below each refused count, all in a single script, so the three limits hold independently
    // of each other.
    EXPECT_TRUE(assembleScript(many("extern", 159) + many("global", 255) + many("function", 149)).ok);
}
