// The script commands that reach the running program, run by real script processes: the chapter's
// save question over the real prompt popup, videos through the state machine's player, the music
// director's map entries, track pools and name settings, the adventure tutorial's hold, and the
// campaign's profile steps.
#include <string>

#include "tests/src/Game/MenuState/PopupFixture.h"
#include "tests/src/Game/MenuState/ScriptGlobalsFixture.h"
#include "foundation/Managers/MusicDirector.h"
#include "src/Game/MapState/MapScriptCommands.h"
#include "src/Game/MapState/ProgramScriptServices.h"
#include "src/Game/MenuState/adventure/ScriptScreenLinks.h"
#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Game/PuzzleState/TutorialMgr.h"
#include "src/Game/MapState/dialogue/DialogueCommands.h"
#include "src/Saves/Profile.h"
#include "src/Saves/SaveData.h"
#include "src/Script/Script.h"
#include "src/Script/ScriptCommands.h"
#include "src/Script/ScriptServices.h"

namespace popuptest {
namespace {

// Each test writes a few script instructions as text, which run() wraps into a "main" process and
// starts; the commands then act on the real prompt, state machine, music director, profile and
// save blocks. The script pushes its arguments and calls a command by number, and global 0 turns 1
// once the body is through. A test can therefore tell a command that holds its script from one
// that returns at once. Commands and services are installed before any script runs, and processes
// are killed before those are taken away.
constexpr float FRAME = 0.016f;
// The current map that run() gives the script; other map numbers in the tests stand for a map the
// player is not on.
constexpr int32_t MAP = 48;

// The mode the slot menu was last opened with, or -1 while it has not been opened.
int32_t g_slotMode = -1;

// Most of what this sets up is global to the program, so whatever SetUp installs or resets,
// TearDown has to undo for the next test.
class ScriptLinksTest : public PopupTest {
public:
    void SetUp() override
    {
        PopupTest::SetUp();
        BgEffect::setCoverFactory([]() -> BgEffectCover* { return new QuietCover; });
        ASSERT_TRUE(BgEffect::init());
        Profile::resetModuleForTests();
        MusicDirector::reset();
        // Clears the command table before the map and dialogue commands are entered in it.
        resetScriptCommands();
        installMapScriptCommands();
        installDialogueCommands(nullptr);
        setDialogueCommandServices(&campaign);
        resetSaveData();
        installProgramScriptServices();
        createScriptScreenLinks(nullptr);
        g_slotMode = -1;
        setSaveSlotMenuOpener([](int32_t mode) { g_slotMode = mode; });
    }
    void TearDown() override
    {
        // Processes go first: one still waiting on a command would otherwise outlive the services
        // it asks.
        Script::killAllProcesses();
        resetScriptCommands();
        setDialogueCommandServices(nullptr);
        resetSaveData();
        setSaveSlotMenuOpener(nullptr);
        forgetScriptScreenLinks(nullptr);
        setScriptServices(nullptr);
        MusicDirector::setMapContext(nullptr);
        MusicDirector::reset();
        Profile::resetModuleForTests();
        BgEffect::shutdown();
        BgEffect::setCoverFactory(nullptr);
        PopupTest::TearDown();
    }

    // Loads a common part of 90 globals whose "main" runs the body and then sets global 0 to 1,
    // starts it, and runs one script step.
    void run(const std::string& body)
    {
        // Lets a test call run() several times: the old process and its script are dropped before
        // the new text is loaded.
        Script::killAllProcesses();
        Script::unloadAll();
        loadCommonScript(withScriptGlobals("function main\n" + body + "\npush 1\nstore_global g0\nreturn\nend\n"));
        // An ASSERT inside a called helper only leaves that helper, so a failed load has to be
        // caught here before the script is started.
        ASSERT_FALSE(HasFatalFailure());
        Script::setGlobal(GLOBAL_CURRENT_MAP, MAP);
        ASSERT_NE(Script::startProcessByName("main", false), nullptr);
        step();
    }
    // Effects, then scripts, then the state stack, so a screen a script asks for can react within
    // the same step.
    void step(int frames = 1)
    {
        for (int i = 0; i < frames; ++i) {
            BgEffect::update(FRAME);
            Script::updateProcesses(FRAME);
            frame();
        }
    }
    // True once "main" has passed its whole body; false while a command still holds it.
    bool finished() { return Script::getGlobal(0) == 1; }

    ProgramCampaignCommandServices campaign;
};

// ---- the chapter's save question ----

TEST_F(ScriptLinksTest, SaveQuestionAsksOnTheSharedPopupAndOnlyAYesOpensTheSlotsToSave)
{
    // The no comes second, so the slot mode has to be put back to -1 or the 2 from the yes would
    // remain.
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        g_slotMode = -1;
        run("push 0\ncall 128");
        // The prompt may take some steps to appear; the limit turns a question that never comes
        // into a failure.
        for (int i = 0; i < 100 && !GameStateMachine::isTop(&prompt); ++i) step();
        ASSERT_TRUE(GameStateMachine::isTop(&prompt)) << "the question is up " << BgEffect::isClear() << BgEffect::isCovered();
        EXPECT_TRUE(prompt.isQuestion());
        step(2);
        EXPECT_FALSE(finished()) << "the script waits for the answer";
        if (!yes) keyPress("Right");
        keyPress("MenuOkContinue");
        step(3);
        // A yes opens the slots in mode 2; a no must leave the opener uncalled.
        EXPECT_EQ(g_slotMode, yes ? 2 : -1);
        EXPECT_FALSE(prompt.isOpen()) << "dismissed";
        EXPECT_TRUE(finished());
    }
}

TEST_F(ScriptLinksTest, SaveQuestionWithoutThePopupDoesNotHoldTheScript)
{
    // With the links gone there is nobody to ask, so the command must let the script go on rather
    // than wait for an answer that cannot come.
    forgetScriptScreenLinks(nullptr);
    run("push 0\ncall 128");
    step(2);
    EXPECT_TRUE(finished());
    EXPECT_EQ(g_slotMode, -1);
}

// ---- videos ----

class FakeVideoPlayer : public StateVideoPlayer {
public:
    // Notes the name before deciding, so a test can also see a failed attempt. Only "intro.bik"
    // opens.
    bool open(const char* name) override
    {
        opened = name;
        return opened == "intro.bik";
    }
    void playList(const std::vector<std::string>&, uint8_t) override {}
    void update(float) override {}
    void draw(ZEMA::PRenderInterface*) override {}
    // Playback never ends by itself here; the test ends it by clearing the state machine's video
    // flag.
    void close() override {}
    std::string opened;
};

TEST_F(ScriptLinksTest, AVideoHoldsItsScriptUntilItEndsAndAMissingOneDoesNot)
{
    FakeVideoPlayer player;
    GameStateMachine::setVideoPlayer(&player);
    run("push_string \"missing.bik\"\ncall 5");
    step();
    EXPECT_EQ(player.opened, "missing.bik");
    EXPECT_TRUE(finished()) << "a video that does not open ends the wait at once";

    // A name from the script file that would lead out of the cutscene folder is not opened.
    for (const char* name : {"../../userconfig.cfg", "..\\\\save.bik", "/etc/intro.bik", "c:intro.bik", ".."}) {
        SCOPED_TRACE(name);
        // Emptied so that an empty name afterwards proves the player was not even asked.
        player.opened.clear();
        run(std::string("push_string \"") + name + "\"\ncall 5");
        step();
        EXPECT_EQ(player.opened, "");
        EXPECT_TRUE(finished());
    }

    run("push_string \"intro.bik\"\ncall 5");
    step(3);
    EXPECT_EQ(player.opened, "intro.bik");
    EXPECT_TRUE(GameStateMachine::isVideoPlaying());
    EXPECT_FALSE(finished());
    GameStateMachine::clearVideoFlag();   // the player closed it
    step();
    EXPECT_TRUE(finished());
    // The player is a local, so the state machine must let go of it before it is destroyed.
    GameStateMachine::setVideoPlayer(nullptr);
}

// ---- music ----

TEST_F(ScriptLinksTest, MapMusicIsRegisteredStartedOnTheCurrentMapAndResetByItsMap)
{
    const std::string before = MusicDirector::currentCue();
    // Arguments in push order: cue, map, battle flag, own-music flag. Map 47 is not the current
    // one, so the entry is stored and the cue stays as it was.
    run("push_string \"Theme\"\npush 47\npush 1\npush 0\ncall 96");
    step();
    const MusicMapEntry* other = MusicDirector::findEntry(47);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->music, "Theme");
    EXPECT_EQ(MusicDirector::currentCue(), before) << "another map's music waits for that map";

    run("push_string \"Theme\"\npush 48\npush 0\npush 1\ncall 96");
    step();
    const MusicMapEntry* here = MusicDirector::findEntry(MAP);
    ASSERT_NE(here, nullptr);
    EXPECT_EQ(here->battleFlag, 0);
    EXPECT_EQ(here->ownMusicFlag, 1);
    EXPECT_EQ(MusicDirector::currentCue(), "Theme");
    EXPECT_EQ(MusicDirector::getState(), MusicDirector::STATE_MAP_MUSIC);
    EXPECT_TRUE(finished());

    run("push 48\ncall 98");
    step();
    // The entry survives the reset with an empty name, which is why it can still be looked up.
    EXPECT_EQ(MusicDirector::findEntry(MAP)->music, "");
    EXPECT_EQ(MusicDirector::currentCue(), "Default") << "the current map falls back on the default ambience";
    EXPECT_TRUE(finished());
}

TEST_F(ScriptLinksTest, TrackPoolsAndTheTwoNameSettingsReachTheDirector)
{
    // Command 95 takes the map track, then the battle track. Command 101 takes a name and a map
    // number as the raw bits of a float.
    run("push_string \"Wander\"\npush_string \"Clash\"\ncall 95\n"
        "push_string \"Boss\"\npush 0xBF800000\ncall 101");   // -1.0: any map
    EXPECT_EQ(MusicDirector::mapTrack(0), "Wander");
    EXPECT_EQ(MusicDirector::battleTrack(0), "Clash");
    MusicDirector::playBattleTrack();
    EXPECT_EQ(MusicDirector::currentCue(), "Boss") << "the forced track beats the pool";

    // A value that is no number applies to any map rather than to an undefined one.
    for (const char* bits : {"0xBF800000", "0x7FC00000"}) {   // -1.0, NaN
        SCOPED_TRACE(bits);
        // Drops the entry of the round before, so the NaN round cannot pass on what -1.0 left
        // behind.
        MusicDirector::reset();
        run(std::string("push_string \"Arrival\"\npush ") + bits + "\ncall 100");
        // The name is kept until a map loads, and only then becomes the current map's entry and
        // starts.
        MusicDirector::onMapLoaded();
        ASSERT_NE(MusicDirector::findEntry(MAP), nullptr);
        EXPECT_EQ(MusicDirector::findEntry(MAP)->music, "Arrival");
        EXPECT_EQ(MusicDirector::currentCue(), "Arrival");
    }
}

// ---- the adventure tutorial ----

struct CampaignOneEnvironment : BattleEnvironment {
    int32_t currentCampaign() const override { return 1; }
};

TEST_F(ScriptLinksTest, TutorialEventHoldsTheScriptWhileTheTutorialIsPending)
{
    // Declared outside the inner block, so it outlives the battle that is built and destroyed
    // while it is installed.
    CampaignOneEnvironment environment;
    setBattleEnvironment(&environment);
    {
        PuzzleState battle;
        TutorialMgr* tutorial = battle.getTutorial();
        ASSERT_NE(tutorial, nullptr);
        run("push 12\ncall 152");
        EXPECT_EQ(tutorial->pendingMapTutorial, 12);
        EXPECT_TRUE(scriptServices().isTutorialActive());
        step(3);
        EXPECT_FALSE(finished());
        // Ends the tutorial by hand through both fields; the script is released on the following
        // step.
        tutorial->pendingMapTutorial = TutorialMgr::STOPPED;
        tutorial->mapStep = -1;
        step();
        EXPECT_TRUE(finished());

        // An event the tutorials do not know starts nothing and holds nothing.
        run("push 40\ncall 152");
        step();
        EXPECT_TRUE(finished());
    }
    setBattleEnvironment(nullptr);
}

// ---- profile steps ----

TEST_F(ScriptLinksTest, UnitUnlockQueriesReadTheAdventureProfilesBits)
{
    // 0x0009 is binary 1001, so bits 0 and 3 are set.
    Profile::setAdventureProfileStat(12, 0x0009);   // unit types 0 and 3
    // Each answer goes to its own global from g1 on, as g0 is the finish mark. Type 1 is locked,
    // and -1 and 400 lie outside the types; all three must answer 0.
    run("push 0\ncall 141\nstore_global g1\npush 3\ncall 141\nstore_global g2\n"
        "push 1\ncall 141\nstore_global g3\npush -1\ncall 141\nstore_global g4\npush 400\ncall 141\nstore_global g5");
    ASSERT_TRUE(finished());
    const int32_t expected[] = {1, 1, 0, 0, 0};
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(Script::getGlobal(1 + i), expected[i]) << "global " << 1 + i;
}

// ---- rewards, unit slots and the chapter's end ----

TEST_F(ScriptLinksTest, RewardsUnlockTheUnitFillAnEmptyCoreAndRecordTheArtifact)
{
    // Stat 8 starts at 1 so that the 2 expected later shows the reward replaced it.
    Profile::setProfileStat(1, 8, 1);   // the hero's first core unit: a core type
    run("push 2\npush 0\npush 0\ncall 137\npush 2\npush 5\ncall 138");
    step();
    ASSERT_TRUE(finished());
    // Tests the bit of unit 2 alone, 1 << 2 = 4, whatever else the mask holds.
    EXPECT_NE(Profile::getAdventureProfileStat(12) & (1 << 2), 0) << "unit 2 unlocked";
    for (int32_t stat : {8, 10, 12}) EXPECT_EQ(Profile::getProfileStat(1, stat), 2) << "stat " << stat;
    EXPECT_NE(Profile::getAdventureProfileStat(13) & (1 << 5), 0) << "artifact 5 found";
    EXPECT_NE(SaveData::getGlobalInfoValue(0, 2) & (1 << 5), 0) << "and remembered for faction 2";
}

TEST_F(ScriptLinksTest, UnitSlotsAreWrittenToAndReadFromBattleProfileOne)
{
    // Pushes the stat, then the value; command 142 reads the same stat back into g1.
    run("push 14\npush 3\ncall 143\npush 14\ncall 142\nstore_global g1");
    ASSERT_TRUE(finished());
    EXPECT_EQ(Profile::getProfileStat(1, 14), 3);
    EXPECT_EQ(Script::getGlobal(1), 3);
}

TEST_F(ScriptLinksTest, ChapterEndSavesTheCampaignAndPreparesTheNextOnesBlock)
{
    Profile::setAdventureProfileStat(0, 0);
    Profile::setAdventureProfileStat(14, 321);   // the prologue hero's experience
    // The running campaign, the next one and its chapter: 0, 1 and 4.
    run("push 0\npush 1\npush 4\ncall 136");
    ASSERT_TRUE(finished());
    const uint8_t* prologue = SaveData::block(0);
    const uint8_t* next = SaveData::block(1);
    ASSERT_NE(prologue, nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next[SaveLayout::ADVENTURE], 1) << "the next block names its campaign";
    EXPECT_EQ(next[SaveLayout::GLOBAL_59], 4) << "and its chapter";
    // Compares 18 bytes starting 6 into the adventure part, past the campaign number, which must
    // differ between the two blocks.
    EXPECT_EQ(std::memcmp(prologue + SaveLayout::ADVENTURE + 6, next + SaveLayout::ADVENTURE + 6, 18), 0)
        << "the prologue's hero goes on into the first campaign";

    // Without a next campaign only the running one is saved.
    Profile::setAdventureProfileStat(0, 2);
    // -1 means no next campaign. The saved block then holds the current map, 48, where the
    // prepared one above held the chapter.
    run("push 2\npush -1\npush -1\ncall 136");
    ASSERT_TRUE(finished());
    EXPECT_EQ(SaveData::block(2)[SaveLayout::GLOBAL_59], MAP);
    EXPECT_EQ(SaveData::block(3)[SaveLayout::ADVENTURE], 0) << "no other block touched";
}

}  // namespace
}  // namespace popuptest
