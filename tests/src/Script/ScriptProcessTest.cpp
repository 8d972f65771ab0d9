// The script machine: instructions, calls, the process pool and its frame driver, and the bounds
// that end a faulty process while the others go on.
#include <climits>

#include "ScriptTestSupport.h"

using namespace scripttest;

namespace {

class ScriptVm : public ScriptTest {
protected:
    // Runs `body` as function "main" (with the locals given) for one frame; answers global 0.
    int32_t evaluate(const std::string& body, int locals = 0)
    {
        Script::unloadAll();
        EXPECT_TRUE(loadCommon(assemble(globals(4) + "function main locals=" + std::to_string(locals) + "\n" + body +
                                        "\nstore_global 0\nreturn\nend\n")));
        ScriptProcess* p = Script::startProcessByName("main", false);
        EXPECT_NE(p, nullptr);
        frames(1);
        EXPECT_EQ(Script::getProcessCount(), 0);
        return Script::getGlobal(0);
    }
};

}  // namespace

TEST_F(ScriptVm, ArithmeticAndTests)
{
    struct Case {
        const char* code;
        int32_t expected;
    } cases[] = {
        {"push 7\npush 3\nsub", 4},
        {"push 2147483647\npush 1\nadd", INT32_MIN},
        {"push 65536\npush 65536\nmul", 0},
        {"push -7\npush 2\ndiv", -3},
        {"push -7\npush 2\nmod", -1},
        {"push 7\npush -2\nmod", 1},
        {"push -2147483648\nneg", INT32_MIN},
        {"push 0\nnot", 1},
        {"push 5\nnot", 0},
        {"push 0\nle_zero", 1},
        {"push 1\nle_zero", 0},
        {"push 0\nge_zero", 1},
        {"push -1\nlt_zero", 1},
        {"push 0\ngt_zero", 0},
        // 5 < 9 compiled as a subtraction and a sign test
        {"push 5\npush 9\nsub\nlt_zero", 1},
        // the 4-byte operand and the sign extension of 1- and 2-byte operands
        {"push.4 -2", -2},
        {"op 6 1 255", -1},
        {"op 6 2 -300", -300},
        // left side true: the right side's value is the result
        {"push 1\nand_then f\npush 9\nf:", 9},
        {"push 0\nand_then f\npush 9\nf:", 0},
        {"push 4\nor_else t\npush 9\nt:", 4},
        {"push 0\nor_else t\npush 9\nt:", 9},
        {"push 1\njump_if_false x\npush 10\njump y\nx:\npush 20\ny:", 10},
        {"push 0\njump_if_true x\npush 10\njump y\nx:\npush 20\ny:", 10},
        // unknown opcodes and command numbers do nothing
        {"op 20 0\nop 9 2 500\npush 3", 3},
        // a data block walked item by item: 0 and 1 begin 3-byte items
        {"skip_data 1 2 3 4\npush 6", 6},
        {"push 1\nstore_local 1\npush 2\nstore_local 0\npush_local 1", 1},
        // a 1-byte jump of -1 lands on its own operand byte 0xFF: a data block of the next 4-byte
        // length (2), which skips "push 7"
        {"op 54 1 -1\nbyte 2 0 0 0\npush 7\npush 5", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(evaluate(c.code, 2), c.expected);
    }
}

TEST_F(ScriptVm, FunctionsTakeArgumentsAndReturnValues)
{
    loadSource(globals(2) +
               "function main locals=1\n"
               "push 6\npush 4\ncall_function sum\nstore_global 0\n"
               "push 2\npush 30\npush sum\ncall callByIndex\nstore_global 1\n"
               "return\nend\n"
               "function sum args=2 locals=1\n"
               "push_local 0\npush_local 1\nadd\nstore_local 2\npush 99\npush_local 2\nreturn_value\nend\n");
    Script::startProcessByName("main", false);
    frames(1);
    EXPECT_EQ(Script::getGlobal(0), 10);
    EXPECT_EQ(Script::getGlobal(1), 32);
}

TEST_F(ScriptVm, FaultsEndOnlyTheFaultyProcess)
{
    struct Case {
        const char* name;
        const char* body;
    } cases[] = {
        {"stack overflow", "loop:\npush 1\njump loop"},
        {"stack underflow", "drop"},
        {"call depth", "call_function main"},
        {"frame index", "push_local 3"},
        {"negative frame index", "push 1\nstore_local -1"},
        {"jump outside", "jump.2 far\nfar:\nop 54 2 1000"},
        {"division by zero", "push 1\npush 0\ndiv"},
        {"remainder by zero", "push 1\npush 0\nmod"},
        {"smallest integer by -1", "push -2147483648\npush -1\ndiv"},
        {"remainder of smallest integer by -1", "push -2147483648\npush -1\nmod"},
        {"operand past the end", "byte 198"},
        {"string past the end", "byte 122 10 65"},
        {"data past the end", "byte 127 9"},
        {"run past the end", "op 54 1 1"},
        {"function index", "call_function 77"},
        {"arguments taken from the caller's locals", "push 2\ncall callByIndex"},
        {"command arguments missing", "call waitTicks"},
        // A loop that asks for a process that cannot start: one report, not one per pass.
        {"spawned function index", "loop:\npush 77\ncall spawnScript\njump loop"},
        {"spawned function taking arguments", "loop:\npush needsArgs\ncall spawnScript\njump loop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script::killAllProcesses();
        Script::unloadAll();
        ASSERT_TRUE(loadCommon(assemble(globals(2) + "function main locals=1\n" + c.body + "\nreturn\nend\n" +
                                        "function other\npush 1\nstore_global 1\ncall waitFrame\npush 2\nstore_global 1\nreturn\nend\n" +
                                        "function needsArgs args=1 locals=0\nreturn\nend\n")));
        Script::setGlobal(1, 0);
        ASSERT_NE(Script::startProcessByName("other", false), nullptr);
        ASSERT_NE(Script::startProcessByName("main", false), nullptr);
        testing::internal::CaptureStdout();
        frames(1);
        const std::string report = testing::internal::GetCapturedStdout();
        EXPECT_NE(report.find("ASSERTION"), std::string::npos) << report;
        EXPECT_EQ(report.find("ASSERTION"), report.rfind("ASSERTION")) << "reported once";
        // The faulty process is gone; the other one ran its frame and goes on.
        EXPECT_EQ(Script::getProcessCount(), 1);
        EXPECT_EQ(Script::getGlobal(1), 1);
        frames(1);
        EXPECT_EQ(Script::getGlobal(1), 2);
        EXPECT_EQ(Script::getProcessCount(), 0);
    }
}

TEST_F(ScriptVm, StartRefusalsAreReported)
{
    loadSource("function main\nloop:\ncall waitFrame\njump loop\nend\nfunction takesArgs args=1\nreturn\nend\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(Script::startProcess(5, false), nullptr);
    EXPECT_EQ(Script::startProcess(-1, false), nullptr);
    EXPECT_EQ(Script::startProcessByName("takesArgs", false), nullptr);
    EXPECT_EQ(Script::startProcessByName("missing", false), nullptr);
    for (int i = 0; i < SCRIPT_PROCESS_COUNT; ++i) EXPECT_NE(Script::startProcess(0, false), nullptr);
    EXPECT_EQ(Script::startProcess(0, false), nullptr);
    const std::string report = testing::internal::GetCapturedStdout();
    EXPECT_NE(report.find("Function index 5 out of bounds"), std::string::npos);
    EXPECT_NE(report.find("No free script process"), std::string::npos);
    EXPECT_EQ(Script::getProcessCount(), SCRIPT_PROCESS_COUNT);
}

TEST_F(ScriptVm, EndingProcessLetsTheLastTakeItsPlaceUntilNextFrame)
{
    // "first" ends at once; "runner" counts its frames in global 0; "late" counts in global 1.
    loadSource(globals(2) + "function first\nreturn\nend\n"
                            "function runner\nloop:\npush_global 0\npush 1\nadd\nstore_global 0\ncall waitFrame\njump loop\nend\n"
                            "function late\nloop:\npush_global 1\npush 1\nadd\nstore_global 1\ncall waitFrame\njump loop\nend\n");
    Script::startProcessByName("first", true);
    Script::startProcessByName("runner", false);
    ScriptProcess* late = Script::startProcessByName("late", false);
    frames(1);
    // "late" moved into the first position when "first" ended, and did not run this frame.
    EXPECT_EQ(Script::getProcess(0), late);
    EXPECT_EQ(Script::getGlobal(0), 1);
    EXPECT_EQ(Script::getGlobal(1), 0);
    EXPECT_EQ(services.triggeredEnds, 1);
    frames(1);
    EXPECT_EQ(Script::getGlobal(0), 2);
    EXPECT_EQ(Script::getGlobal(1), 1);

    const int32_t runner = Script::findFunction("runner");
    EXPECT_TRUE(Script::isOwnerRunning(runner));
    late->paused = true;
    frames(1);
    EXPECT_EQ(Script::getGlobal(1), 1);
    Script::killAllProcesses();
    EXPECT_EQ(Script::getProcessCount(), 0);
    EXPECT_FALSE(Script::findProcessByOwner(runner));
}

TEST_F(ScriptVm, SpawnedProcessRunsBesideItsCaller)
{
    loadSource(globals(2) + "function main\npush child\ncall spawnScript\npush 1\nstore_global 0\nreturn\nend\n"
                            "function child\npush 2\nstore_global 1\nreturn\nend\n");
    Script::startProcessByName("main", false);
    frames(1);
    // The caller ended first, so the child took its place and starts on the next frame.
    EXPECT_EQ(Script::getGlobal(0), 1);
    EXPECT_EQ(Script::getGlobal(1), 0);
    EXPECT_EQ(Script::getProcessCount(), 1);
    frames(1);
    EXPECT_EQ(Script::getGlobal(1), 2);
    EXPECT_EQ(Script::getProcessCount(), 0);
}

TEST_F(ScriptVm, StringsAreIndicesIntoTheProcessTable)
{
    std::string seen;
    loadSource(globals(1) + "function main\npush_string \"first\"\npush_string \"Orvix_SFX/UI/Menu_Back\"\n"
                            "call playSound\ndrop\npush_string \"again\"\ncall playUniqueSound\npush 7\ncall playSound\nreturn\nend\n");
    Script::startProcessByName("main", false);
    frames(1);
    // playSound cleared the table: the next string counts from 0 again; index 7 is empty.
    ASSERT_EQ(services.sounds.size(), 2u);
    EXPECT_EQ(services.sounds[0], "Orvix_SFX/UI/Menu_Back");
    EXPECT_EQ(services.sounds[1], "");
    ASSERT_EQ(services.uniqueSounds.size(), 1u);
    EXPECT_EQ(services.uniqueSounds[0], "again");
}

TEST_F(ScriptVm, CommandsOfOtherSubsystemsKeepTheStackUntilInstalled)
{
    loadSource(globals(1) + "function main\npush 1\npush 48\npush 2\npush 0\npush 0\ncall addCharacter\nstore_global 0\nreturn\nend\n");
    Script::setGlobal(0, 5);
    Script::startProcessByName("main", false);
    frames(1);
    EXPECT_EQ(Script::getGlobal(0), 0);
    EXPECT_EQ(Script::getProcessCount(), 0);

    setScriptCommand(24, [](ScriptProcess& p) {
        int32_t sum = 0;
        for (int i = 0; i < 5; ++i) sum += p.pop();
        p.push(sum);
        return true;
    });
    Script::startProcessByName("main", false);
    frames(1);
    EXPECT_EQ(Script::getGlobal(0), 51);
}

TEST_F(ScriptVm, LoopWithoutWaitsYieldsWhenItsFrameBudgetIsSpent)
{
    loadSource(globals(1) + "function main\nloop:\npush_global 0\npush 1\nadd\nstore_global 0\njump loop\nend\n");
    Script::setFrameInstructionBudget(1000);
    Script::startProcessByName("main", false);
    frames(1);
    const int32_t afterOne = Script::getGlobal(0);
    EXPECT_GT(afterOne, 100);
    EXPECT_LE(afterOne, 200);
    frames(1);
    EXPECT_GT(Script::getGlobal(0), afterOne);
    EXPECT_EQ(Script::getProcessCount(), 1);
    Script::setFrameInstructionBudget(0);
    EXPECT_EQ(Script::getFrameInstructionBudget(), Script::SCRIPT_DEFAULT_FRAME_BUDGET);
}
