// Waits and the control, video and sound commands.
#include "ScriptTestSupport.h"

using namespace scripttest;

namespace {

class ScriptWaits : public ScriptTest {
protected:
    // Loads "main" with the body (which may use globals 0..3) and starts it.
    ScriptProcess* start(const std::string& body, int locals = 0)
    {
        Script::killAllProcesses();
        Script::unloadAll();
        EXPECT_TRUE(loadCommon(assemble(globals(80) + "function main locals=" + std::to_string(locals) + "\n" + body +
                                        "\nreturn\nend\n")));
        return Script::startProcessByName("main", false);
    }
};

}  // namespace

TEST_F(ScriptWaits, TimedWaitCountsAccumulatedFrameTime)
{
    start("push 30\ncall waitTicks\npush 1\nstore_global 0");
    int framesRun = 0;
    while (Script::getGlobal(0) == 0 && framesRun < 100) {
        frames(1);
        ++framesRun;
    }
    // One frame starts the wait; 30 ticks of 0.033333338 s need at least 60 frames of 1/60 s
    // (one more when the float sum of the frame times falls just short).
    EXPECT_GE(framesRun, 61);
    EXPECT_LE(framesRun, 62);

    // Zero ticks: the process stops for this frame and goes on at its first poll.
    ScriptProcess* p = start("push 0\ncall waitTicks\npush 1\nstore_global 0");
    Script::setGlobal(0, 0);
    frames(1);
    EXPECT_TRUE(p->waiting);
    EXPECT_EQ(Script::getGlobal(0), 0);
    frames(1);
    EXPECT_EQ(Script::getGlobal(0), 1);
}

TEST_F(ScriptWaits, CommandThatCanBlockWaitsOnlyAfterWaitNext)
{
    services.musicStateValue = 12;
    start("push_string \"a\"\ncall playSound\npush 1\nstore_global 0\n"
          "wait_next\npush_string \"b\"\ncall playSound\npush 2\nstore_global 0");
    frames(1);
    // The first sound went on at once; the second waits while the music director is in state 12.
    EXPECT_EQ(services.sounds.size(), 2u);
    EXPECT_EQ(Script::getGlobal(0), 1);
    frames(3);
    EXPECT_EQ(Script::getGlobal(0), 1);
    services.musicStateValue = 0;
    frames(1);
    EXPECT_EQ(Script::getGlobal(0), 2);
}

TEST_F(ScriptWaits, WaitNextStaysUntilACommandThatCanBlock)
{
    services.musicStateValue = 12;
    ScriptProcess* p = start("wait_next\ncall queryZero\ndrop\npush 1\nstore_global 0\n"
                             "push_string \"s\"\ncall playSound\npush 2\nstore_global 0");
    frames(1);
    EXPECT_EQ(Script::getGlobal(0), 1);
    EXPECT_TRUE(p->waiting);
    EXPECT_EQ(p->waitCommand, 102);
    services.musicStateValue = 0;
    frames(1);
    EXPECT_EQ(Script::getGlobal(0), 2);
}

TEST_F(ScriptWaits, DefaultAmbienceLeavesTheWaitForTheNextCommandThatCanBlock)
{
    services.musicStateValue = 12;
    ScriptProcess* p = start("call enterDefaultAmbience\npush 1\nstore_global 0\n"
                             "push_string \"s\"\ncall playSound\npush 2\nstore_global 0");
    frames(1);
    ASSERT_EQ(services.ambiences.size(), 1u);
    EXPECT_EQ(services.ambiences[0], "Default");
    EXPECT_EQ(Script::getGlobal(0), 0);
    // Wait 99 has no poll: the process goes on next frame with the wait still requested.
    frames(1);
    EXPECT_EQ(Script::getGlobal(0), 1);
    EXPECT_EQ(p->waitCommand, 102);
    services.musicStateValue = 0;
    frames(1);
    EXPECT_EQ(Script::getGlobal(0), 2);
}

TEST_F(ScriptWaits, VideoWaitEndsWhenPlaybackStopsOrNeverStarted)
{
    services.videoOpens = true;
    start("push_string \"intro\"\ncall playVideo\npush 1\nstore_global 0");
    frames(3);
    EXPECT_EQ(services.videos, std::vector<std::string>{"intro"});
    EXPECT_EQ(Script::getGlobal(0), 0);
    services.videoPlaying = false;
    frames(1);
    EXPECT_EQ(Script::getGlobal(0), 1);

    services.videoOpens = false;
    start("push_string \"missing\"\ncall playVideo\npush 1\nstore_global 0");
    Script::setGlobal(0, 0);
    frames(1);
    EXPECT_EQ(Script::getGlobal(0), 0);
    frames(1);
    EXPECT_EQ(Script::getGlobal(0), 1);
}

TEST_F(ScriptWaits, SaveQuestion)
{
    // Without a signed-in user there is no question; the wait ends once saving is idle.
    services.saveBusy = true;
    services.rewardTop = true;
    start("push 0\ncall offerSave\npush 1\nstore_global 0");
    frames(3);
    EXPECT_EQ(services.promptShows, 0);
    EXPECT_EQ(Script::getGlobal(0), 0);
    services.saveBusy = false;
    frames(1);
    EXPECT_EQ(Script::getGlobal(0), 1);
    EXPECT_EQ(services.pops, 1);

    // Signed in, screen covered: fade back first, then ask every frame until answered; yes opens
    // the save-slot screen in mode 2.
    services = FakeServices{};
    services.signedIn = true;
    services.fadeCovered = true;
    services.fadeClear = false;
    start("push 0\ncall offerSave\npush 1\nstore_global 0");
    Script::setGlobal(0, 0);
    frames(2);
    EXPECT_EQ(services.fadesFromColour, 1);
    services.fadeClear = true;
    frames(3);
    EXPECT_EQ(services.promptShows, 3);
    services.promptAnswered = true;
    services.promptYes = true;
    services.slotMenuOpen = true;   // the player is choosing a slot
    frames(1);
    EXPECT_EQ(services.slotMenus, std::vector<int32_t>{2});
    EXPECT_EQ(services.promptDismissed, 1);
    frames(3);
    EXPECT_EQ(Script::getGlobal(0), 0) << "the script waits until the save-slot screen is left";
    services.slotMenuOpen = false;
    frames(1);
    EXPECT_EQ(Script::getGlobal(0), 1);
}

TEST_F(ScriptWaits, MusicAndTutorialCommands)
{
    services.tutorialActive = true;
    start("push_string \"theme\"\npush 48\npush 1\npush 0\ncall registerMapMusic\n"
          "push_string \"other\"\npush 12\npush 0\npush 0\ncall registerMapMusic\n"
          "push 7\ncall tutorialEvent\npush 1\nstore_global 0\n"
          "call getInputScheme\nstore_global 1");
    Script::setGlobal(GLOBAL_CURRENT_MAP, 48);
    frames(1);
    frames(1);
    // The current map's music starts; each registration stops the process for one frame.
    EXPECT_EQ(services.registered, (std::vector<std::string>{"theme@48+", "other@12"}));
    frames(1);
    EXPECT_EQ(services.tutorialEvents, std::vector<int32_t>{7});
    EXPECT_EQ(Script::getGlobal(0), 0);
    services.tutorialActive = false;
    services.inputKind = 4;
    frames(1);
    EXPECT_EQ(Script::getGlobal(0), 1);
    EXPECT_EQ(Script::getGlobal(1), 0);
}

TEST_F(ScriptWaits, RegistryNamesEveryCommandAndTakesInstalledWaits)
{
    for (int32_t n = 0; n < SCRIPT_COMMAND_COUNT; ++n) {
        const ScriptCommandInfo* info = getScriptCommand(n);
        ASSERT_NE(info, nullptr);
        ASSERT_NE(info->run, nullptr);
        EXPECT_EQ(findScriptCommand(info->name), n) << info->name;
    }
    EXPECT_EQ(getScriptCommand(153), nullptr);
    EXPECT_EQ(getScriptCommand(-1), nullptr);

    // A subsystem installs its blocking command and its poll.
    static int released = 0;
    setScriptCommand(27, [](ScriptProcess& p) {
        const int32_t node = p.pop();
        const int32_t actor = p.pop();
        return blockIfWaitRequested(p, 27, actor + node);
    });
    setScriptWait(27, [](ScriptProcess&, float) { return released ? ScriptWaitResult::Done : ScriptWaitResult::Pending; });
    start("wait_next\npush 3\npush 4\ncall moveActor\npush 1\nstore_global 0");
    frames(2);
    EXPECT_EQ(Script::getGlobal(0), 0);
    EXPECT_EQ(Script::getProcess(0)->waitArgument, 7);
    released = 1;
    frames(1);
    EXPECT_EQ(Script::getGlobal(0), 1);
}

TEST_F(ScriptWaits, ShellWaitsOfOtherSubsystemsCommands)
{
    struct Case {
        int32_t command;
        bool FakeServices::*condition;
        bool blockingValue;
    } cases[] = {
        {9, &FakeServices::cameraMoving, true},
        {21, &FakeServices::rewardOnStack, true},
        {138, &FakeServices::rewardOnStack, true},
        {58, &FakeServices::cameraMoving, true},
        {66, &FakeServices::cameraMoving, true},
        {60, &FakeServices::fadeClear, false},
        {83, &FakeServices::mapTop, false},
        {123, &FakeServices::unitSelectionTop, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        services = FakeServices{};
        services.*c.condition = c.blockingValue;
        // A stand-in of the subsystem's command that always blocks on its own number.
        static int32_t number = 0;
        number = c.command;
        setScriptCommand(c.command, [](ScriptProcess& p) { return blockOn(p, number, 0); });
        start("call " + std::to_string(c.command) + "\npush 1\nstore_global 0");
        Script::setGlobal(0, 0);
        frames(3);
        EXPECT_EQ(Script::getGlobal(0), 0);
        services.*c.condition = !c.blockingValue;
        frames(1);
        EXPECT_EQ(Script::getGlobal(0), 1);
        resetScriptCommands();
    }
    EXPECT_EQ(services.dialoguePushes, 0);

    // The dialogue wait pushes the dialogue state once the camera has stopped.
    services = FakeServices{};
    setScriptCommand(9, [](ScriptProcess& p) { return blockOn(p, 9, 0); });
    start("call openDialogue\npush 1\nstore_global 0");
    frames(2);
    EXPECT_EQ(services.dialoguePushes, 1);
}
