// The sample scripts of the data tree run through the machine, and damaged scripts never take the
// machine outside its bounds.
#include <fstream>
#include <random>
#include <sstream>

#include "ScriptTestSupport.h"

using namespace scripttest;

namespace {

std::string readSample(const std::string& name)
{
    std::ifstream in(std::string(TW_SOURCE_DIR) + "/tools/script_assembler/samples/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ScriptSamples : public ScriptTest {};

}  // namespace

TEST_F(ScriptSamples, PrologueMainRunsOnTheCommonScript)
{
    ASSERT_TRUE(loadCommon(assemble(readSample("common.tws"))));
    EXPECT_EQ(Script::getGlobalCount(), 80);
    EXPECT_EQ(Script::getGlobal(GLOBAL_HERO_ACTOR), -1);
    ASSERT_TRUE(loadLevel(assemble(readSample("prologue.tws"))));

    // Fake dialogue: its lines read, open for a few polls, then the box answers 1.
    static int openPolls = 0;
    openPolls = 3;
    setScriptCommand(24, [](ScriptProcess& p) {
        for (int i = 0; i < 5; ++i) p.pop();
        p.push(17);
        return true;
    });
    setScriptCommand(39, [](ScriptProcess& p) {   // no character is registered yet
        p.pop();
        p.push(-1);
        return true;
    });
    setScriptCommand(13, [](ScriptProcess& p) {   // the lines are read: phase 2
        p.push(2);
        return true;
    });
    setScriptCommand(12, [](ScriptProcess& p) {
        p.push(openPolls-- > 0 ? 1 : 0);
        return true;
    });
    setScriptCommand(19, [](ScriptProcess& p) {
        p.push(1);
        return true;
    });
    ASSERT_NE(Script::startProcessByName("main", false), nullptr);
    for (int i = 0; i < 200; ++i) Script::updateProcesses(1.0f / 30.0f);
    EXPECT_EQ(Script::getProcessCount(), 1);   // main idles on after its dialogue
    EXPECT_EQ(Script::getGlobal(GLOBAL_HERO_ACTOR), 17);
    EXPECT_EQ(Script::getGlobal(81), 1);   // the prologue's "answer"
    EXPECT_GE(Script::findFunction("mapInit"), 1);
}

TEST_F(ScriptSamples, SeededMutationsNeverBreakTheMachine)
{
    const std::vector<uint8_t> common = assemble(readSample("common.tws"));
    const std::vector<uint8_t> level = assemble(readSample("prologue.tws") +
                                                "function extra locals=2\npush 9\nstore_local 1\nloop:\npush_local 1\n"
                                                "push 1\nsub\nstore_local 1\npush_local 1\njump_if_true loop\n"
                                                "push_string \"x\"\ncall playSound\nskip_data 0 1 2 3 4 5\nreturn\nend\n");
    std::mt19937 random(42);
    // Damaged loops never wait: a small budget keeps their frames short.
    Script::setFrameInstructionBudget(20000);
    testing::internal::CaptureStdout();
    int loaded = 0;
    for (int round = 0; round < 1000; ++round) {
        std::vector<uint8_t> bytes = level;
        const int mutations = 1 + static_cast<int>(random() % 8);
        for (int m = 0; m < mutations && !bytes.empty(); ++m) {
            // Mostly the code (the file's tail): the machine must meet the damage, not only the loader.
            const size_t tail = bytes.size() / 6;
            const size_t at = tail + random() % (bytes.size() - tail);
            switch (random() % 10) {
            case 0: bytes.resize(at + 1); break;
            case 1: bytes.insert(bytes.begin() + static_cast<long>(at), static_cast<uint8_t>(random())); break;
            case 2: bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
            default: bytes[at] = static_cast<uint8_t>(random()); break;
            }
        }
        Script::killAllProcesses();
        Script::unloadAll();
        ASSERT_TRUE(loadCommon(common));
        if (!loadLevel(bytes)) continue;
        ++loaded;
        for (int32_t f = 0; f < Script::getFunctionCount(); ++f) Script::startProcess(f, (f & 1) != 0);
        for (int frame = 0; frame < 20; ++frame) Script::updateProcesses(1.0f / 30.0f);
    }
    testing::internal::GetCapturedStdout();
    Script::setFrameInstructionBudget(0);
    Script::killAllProcesses();
    EXPECT_EQ(Script::getProcessCount(), 0);
    // Most mutations keep the file's structure, so the machine itself meets the damage.
    EXPECT_GT(loaded, 300) << loaded;
}
