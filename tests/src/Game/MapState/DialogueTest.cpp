// The dialogue screen (queue, phases, advance and skip, yes/no box), its choice and number boxes,
// and the script commands that drive it.
#include "../../Script/ScriptTestSupport.h"
#include "MapTestSupport.h"
#include "src/Game/MapState/CampaignObjectives.h"
#include "src/Game/MapState/dialogue/DialogueCommands.h"
#include "src/Game/MapState/dialogue/DialogueState.h"
#include "src/Game/MapState/MapState.h"
#include "src/Game/MapState/dialogue/MultipleChoiceBox.h"
#include "src/Game/MapState/dialogue/Portrait.h"

#include <set>

using namespace maptest;

namespace {

// Inputs pressed in the coming frame; strings from their ids; a recorded stack.
struct FakeDialogueServices : DialogueServices {
    std::set<std::string> pressed;
    std::vector<std::string> sounds;
    bool battleOnStack = false;
    int pops = 0, battleSkips = 0, hudFades = 0, hudRestores = 0;
    void playSound(const char* path) override { sounds.emplace_back(path); }
    bool isPressed(const char* action) override { return pressed.count(action) != 0; }
    bool isBattleOnStack() override { return battleOnStack; }
    void popDialogue() override { ++pops; }
    void battleDialogueSkipped() override { ++battleSkips; }
    std::string getString(int32_t group, int32_t id) override
    {
        return "g" + std::to_string(group) + "#" + std::to_string(id);
    }
    void fadeOutHud() override { ++hudFades; }
    void restoreHud() override { ++hudRestores; }
};

class Dialogue : public scripttest::ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        setMapPresentation(&presentation);
        setDialogueServices(&fake);
        releaseAllDialoguePortraits();
        Portrait::resetTable();
        HIOStream stream = streamOver(testPortraitTable());
        ASSERT_TRUE(Portrait::loadTable(stream));
        setBoxResult(1);
        setDialogueContext(0);
        installDialogueCommands(&dialogue);
    }
    void TearDown() override
    {
        dialogue.exit();
        installDialogueCommands(nullptr);
        releaseAllDialoguePortraits();
        Portrait::resetTable();
        setDialogueServices(nullptr);
        setMapPresentation(nullptr);
        ScriptTest::TearDown();
    }

    // One frame with the given actions pressed.
    void frame(std::initializer_list<const char*> actions = {}, float dt = 1.0f / 60.0f)
    {
        fake.pressed.clear();
        for (const char* a : actions) fake.pressed.insert(a);
        dialogue.update(dt);
        fake.pressed.clear();
    }
    void runScript(const std::string& body)
    {
        Script::killAllProcesses();
        Script::unloadAll();
        loadSource(scripttest::globals(80) + "function main locals=0\n" + body + "\nreturn\nend\n");
        Script::startProcessByName("main", false);
        frames(1);
    }

    FakePresentation presentation;
    FakeDialogueServices fake;
    DialogueState dialogue;
};

}  // namespace

TEST_F(Dialogue, EnteringWithNothingToShowPopsAtOnce)
{
    dialogue.enter();
    EXPECT_EQ(fake.pops, 1);
}

TEST_F(Dialogue, LinesPrintAdvanceAndEndInPhaseTwo)
{
    setDialogueContext(7);
    dialogue.addSpeakerText(true, -1, 10, -1);
    dialogue.addSpeakerText(true, -1, 11, -1);
    dialogue.enter();
    EXPECT_EQ(dialogue.lineText(), "g7#10");
    EXPECT_EQ(dialogue.queuedCount(), 1);
    frame();   // sprites loaded
    // The first press completes the print-out, the next one shows the next line.
    frame({"MenuOkContinue"});
    EXPECT_TRUE(dialogue.isPrintComplete());
    EXPECT_EQ(dialogue.lineText(), "g7#10");
    frame({"MenuOkContinue"});
    EXPECT_EQ(dialogue.lineText(), "g7#11");
    EXPECT_FALSE(dialogue.isPrintComplete());
    // The print-out finishes by itself at 0.02 s per character.
    frame({}, 0.2f);
    EXPECT_TRUE(dialogue.isPrintComplete());
    frame({"MenuOkContinue"});   // waiting-for-portrait phase settles first
    frame({"MenuOkContinue"});
    EXPECT_EQ(dialogue.getPhase(), DIALOGUE_NOTHING_QUEUED);
    EXPECT_EQ(fake.pops, 0);
    // A line added now is shown at once.
    dialogue.addTextInContext(12);
    EXPECT_EQ(dialogue.lineText(), "g7#12");
    EXPECT_EQ(dialogue.queuedCount(), 0);
}

TEST_F(Dialogue, NothingQueuedClosesOverABattleOrForATutorial)
{
    for (int kind = 0; kind < 2; ++kind) {
        DialogueState d;
        if (kind == 0) d.setOverBattle(true);
        else d.setTutorial(true);
        d.addTextInContext(1);
        d.enter();
        d.update(0.1f);
        d.advance();
        d.advance();
        EXPECT_EQ(d.getPhase(), DIALOGUE_CLOSING) << kind;
        EXPECT_FALSE(d.isTutorial());
        d.exit();
    }
}

// Hint pages shown over the map end their mode as they close, so the map's next talk waits for its
// script; over a battle the mode stays until the battle leaves.
TEST_F(Dialogue, HintPagesOverTheMapEndTheirModeWhenTheyClose)
{
    for (bool battle : {false, true}) {
        fake.battleOnStack = battle;
        DialogueState d;
        d.setOverBattle(true);
        d.addTextInContext(1);
        d.enter();
        d.update(0.1f);
        d.advance();
        d.advance();
        ASSERT_EQ(d.getPhase(), DIALOGUE_CLOSING) << battle;
        d.exit();
        EXPECT_EQ(d.isOverBattle(), battle);
    }
}

TEST_F(Dialogue, SkipRequestsAndBattleSkip)
{
    dialogue.addTextInContext(1);
    dialogue.enter();
    frame();
    frame({"Start"});
    EXPECT_EQ(dialogue.getPhase(), DIALOGUE_SKIP_REQUESTED);
    dialogue.exit();

    fake.battleOnStack = true;
    dialogue.setOverBattle(true);
    dialogue.addTextInContext(1);
    dialogue.enter();
    EXPECT_EQ(dialogue.verticalOffset(), 300.0f);
    frame();
    frame({"MenuCancelBack"});
    EXPECT_EQ(fake.battleSkips, 1);
    EXPECT_EQ(fake.pops, 1);   // no portrait to slide out: gone in the same frame
}

TEST_F(Dialogue, FullQueueIsFatal)
{
    for (int i = 0; i < DIALOGUE_QUEUE_CAPACITY; ++i) dialogue.addTextInContext(i);
    EXPECT_EQ(dialogue.queuedCount(), DIALOGUE_QUEUE_CAPACITY);
    EXPECT_DEATH(dialogue.addTextInContext(99), "No more room for new text");
}

TEST_F(Dialogue, ScriptQuestionAnsweredThroughTheBoxResult)
{
    struct Case {
        std::vector<std::vector<const char*>> inputs;
        int32_t result;
        int32_t click = -1;   // a click on an option after the inputs
    };
    const Case cases[] = {
        {{{"MenuCancelBack"}}, -1},
        {{{"Right"}, {"MenuOkContinue"}}, 0},
        {{{"MenuOkContinue"}}, 1},
        {{{"Right"}, {"Left"}, {"MenuOkContinue"}}, 1},
        // A click answers what it names, whichever option the keys had selected.
        {{{"Right"}}, 1, 0},
        {{}, -1, 1},
    };
    for (const Case& c : cases) {
        setBoxResult(5);
        // askQuestion(kind 0, text 40, default labels, group 3)
        runScript("push 0\npush 40\npush -1\npush -1\npush 3\ncall askQuestion");
        EXPECT_EQ(getBoxResult(), 1);
        dialogue.enter();
        EXPECT_EQ(dialogue.lineText(), "g3#40");
        EXPECT_EQ(dialogue.optionText(0), "g0#145");
        EXPECT_EQ(dialogue.optionText(1), "g0#146");
        frame();
        for (const auto& in : c.inputs) {
            fake.pressed.clear();
            for (const char* a : in) fake.pressed.insert(a);
            dialogue.update(1.0f / 60.0f);
        }
        // Clicks are read at the start of a frame, keys at its end: a click closes and pops at once.
        if (c.click >= 0) dialogue.clickOption(c.click);
        if (c.click < 0) {
            EXPECT_EQ(dialogue.getPhase(), DIALOGUE_CLOSING);
            EXPECT_FALSE(dialogue.isBoxOpen());
        }
        frame();
        EXPECT_FALSE(dialogue.isBoxOpen());
        EXPECT_EQ(fake.pops, 1);
        runScript("call getBoxResult\nstore_global 0");
        EXPECT_EQ(Script::getGlobal(0), c.result);
        // Skip inputs are ignored after a question.
        dialogue.requestSkip();
        EXPECT_EQ(dialogue.getPhase(), DIALOGUE_CLOSING);
        dialogue.exit();
        fake.pops = 0;
    }
}

TEST_F(Dialogue, AQuestionAskedWhileTheDialogueShowsGetsItsOptions)
{
    dialogue.addTextInContext(1);
    dialogue.enter();
    frame();
    frame({}, 1.0f);   // printed out
    frame({"MenuOkContinue"});
    ASSERT_EQ(dialogue.getPhase(), DIALOGUE_NOTHING_QUEUED);
    // askQuestion(kind 0, text 40, labels 150 and 151, group 3) once the lines are read.
    runScript("push 0\npush 40\npush 150\npush 151\npush 3\ncall askQuestion");
    EXPECT_EQ(dialogue.lineText(), "g3#40");
    EXPECT_EQ(dialogue.optionText(0), "g0#150");
    EXPECT_EQ(dialogue.optionText(1), "g0#151");
    EXPECT_EQ(dialogue.hintText(), "g0#544") << "the question's hint";
    frame({"Right"});
    frame({"MenuOkContinue"});
    EXPECT_EQ(getBoxResult(), 0);
}

TEST_F(Dialogue, PortraitsSlideInAndOutOnTheFrameClock)
{
    // Left speaker 3 named 20, then speaker 4 on the same side named 21.
    dialogue.addSpeakerText(true, 3, 1, 20);
    dialogue.addSpeakerText(true, 4, 2, 21);
    dialogue.enter();
    DialoguePortrait* first = dialogue.side(0).getPortrait();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->state, PORTRAIT_LOADING);
    EXPECT_EQ(dialogue.nameText(), "g0#20");
    int n = 0;
    while (first->state != PORTRAIT_SHOWN && n++ < 300) frame();
    EXPECT_EQ(first->state, PORTRAIT_SHOWN);
    EXPECT_GT(n, 1);
    frame({"MenuOkContinue"});   // completes the print-out
    frame({"MenuOkContinue"});
    // The name plate changes at once; the old portrait slides out and the new one follows.
    EXPECT_EQ(dialogue.nameText(), "g0#21");
    EXPECT_EQ(first->state, PORTRAIT_SLIDING_OUT);
    n = 0;
    while ((!dialogue.side(0).getPortrait() || dialogue.side(0).getNumber() != 4) && n++ < 300) frame();
    EXPECT_EQ(dialogue.side(0).getNumber(), 4);
    EXPECT_TRUE(dialogue.noPortrait());
    DialoguePortrait* second = dialogue.side(0).getPortrait();
    while (second->state != PORTRAIT_SHOWN && n++ < 600) frame();
    EXPECT_EQ(second->state, PORTRAIT_SHOWN);
    EXPECT_EQ(FakePresentation::of(second->sprite)->tableIndex, 604);
    // Lines all queued before entering close without sliding out; a line with a portrait added
    // while shown makes the close slide it out first.
    dialogue.addSpeakerText(true, 4, 3, 21);
    EXPECT_FALSE(dialogue.noPortrait());
    dialogue.close();
    frame();
    EXPECT_EQ(fake.pops, 0);
    EXPECT_EQ(second->state, PORTRAIT_SLIDING_OUT);
    n = 0;
    while (fake.pops == 0 && n++ < 300) frame();
    EXPECT_EQ(fake.pops, 1);
    EXPECT_GE(n, 1);   // at least one more frame of slide
}

TEST(ChoiceBox, ScrollsThreeRowsAndStopsAtTen)
{
    FakeDialogueServices s;
    MultipleChoiceBox box;
    for (int i = 0; i < 11; ++i) box.addChoice(0, 100 + i);
    EXPECT_EQ(box.count(), 10);

    MultipleChoiceBox four;
    for (int i = 0; i < 4; ++i) four.addChoice(0, i);
    EXPECT_TRUE(four.lowerArrowShown());
    s.pressed = {"Down"};
    for (int i = 0; i < 3; ++i) four.handleInput(s);
    EXPECT_EQ(four.selected(), 3);
    EXPECT_EQ(four.firstVisible(), 1);
    EXPECT_FALSE(four.lowerArrowShown());
    EXPECT_EQ(four.rowFont(2), 10);
    four.handleInput(s);
    EXPECT_EQ(four.selected(), 3);
    s.pressed = {"Up"};
    for (int i = 0; i < 3; ++i) four.handleInput(s);
    EXPECT_EQ(four.selected(), 0);
    EXPECT_EQ(four.firstVisible(), 0);
    s.pressed = {"MenuOkContinue"};
    EXPECT_EQ(four.handleInput(s), BoxAnswer::Accept);
    s.pressed = {"MenuCancelBackAlt"};
    EXPECT_EQ(four.handleInput(s), BoxAnswer::Cancel);
    // Hovering a row past the choices changes nothing; pressing on the selected row accepts.
    MultipleChoiceBox two;
    two.addChoice(0, 1);
    two.addChoice(0, 2);
    two.hoverRow(2);
    EXPECT_EQ(two.selected(), 0);
    two.hoverRow(1);
    two.pressRow(1);
    s.pressed.clear();
    EXPECT_EQ(two.handleInput(s), BoxAnswer::Accept);
    EXPECT_EQ(two.selected(), 1);
}

TEST(NumberBoxDigits, WrapsEachDigitAlone)
{
    FakeDialogueServices s;
    NumberBox box;
    box.open(5, 99);
    EXPECT_EQ(box.digits(), 2);
    EXPECT_EQ(box.value(), 0);   // the start argument has no effect
    // The navigation starts on its first item, the highest digit: "Up" and "Down" change it first.
    EXPECT_EQ(box.selectedDigit(), 1);
    s.pressed = {"Down"};
    box.handleInput(s);
    EXPECT_EQ(box.value(), 90);
    s.pressed = {"Right"};
    box.handleInput(s);
    EXPECT_EQ(box.selectedDigit(), 0);
    s.pressed = {"Down"};
    box.handleInput(s);
    EXPECT_EQ(box.value(), 99);
    s.pressed = {"Up"};
    box.handleInput(s);
    EXPECT_EQ(box.value(), 90);   // 9 wraps to 0, not 100
    s.pressed = {"Right"};
    box.handleInput(s);
    EXPECT_EQ(box.selectedDigit(), 0);   // the units digit is the last
    NumberBox big;
    big.open(0, 250);
    EXPECT_EQ(big.digits(), 3);
    EXPECT_EQ(big.selectedDigit(), 2);
    s.pressed = {"Down"};
    big.handleInput(s);
    EXPECT_EQ(big.value(), 900);   // not limited to the maximum
    EXPECT_EQ(big.digitAt(2), 9);
    s.pressed = {"Left"};
    big.handleInput(s);
    EXPECT_EQ(big.selectedDigit(), 2);   // nothing left of the highest digit
}

TEST(AspectOffsets, KnownRatiosShiftOthersDoNot)
{
    EXPECT_EQ(aspectOffsets(4.0f / 3.0f).rowX, 245.0f);
    EXPECT_EQ(aspectOffsets(1.5f).lowerArrowY, 80.0f);
    EXPECT_EQ(aspectOffsets(1.25f).digitStepX, -20.0f);
    EXPECT_EQ(aspectOffsets(16.0f / 9.0f).rowX, 0.0f);
    EXPECT_EQ(aspectOffsets(2.0f).digitX, 0.0f);
}

TEST_F(Dialogue, ChoiceAndNumberBoxesThroughScripts)
{
    // askQuestion kind 1 with three choices; the third is chosen.
    runScript("push 1\npush 40\npush -1\npush -1\npush 3\ncall askQuestion\n"
              "push 50\npush 2\ncall addChoice\npush 51\npush 2\ncall addChoice\npush 52\npush 2\ncall addChoice");
    ASSERT_NE(dialogue.choiceBox(), nullptr);
    EXPECT_EQ(dialogue.choiceBox()->count(), 3);
    dialogue.enter();
    frame();
    frame({"Down"});
    frame({"Down"});
    frame({"MenuOkContinue"});
    runScript("call getBoxResult\nstore_global 0");
    EXPECT_EQ(Script::getGlobal(0), 2);
    dialogue.exit();

    runScript("push 2\npush 40\npush -1\npush -1\npush 3\ncall askQuestion\npush 0\npush 500\ncall openNumberBox");
    dialogue.enter();
    frame();
    frame({"Up"});
    frame({"Right"});
    frame({"Up"});
    frame({"MenuOkContinue"});
    runScript("call getBoxResult\nstore_global 0");
    EXPECT_EQ(Script::getGlobal(0), 110);
}

TEST_F(Dialogue, SayLineUnpacksTheWordAndSubstitutesSpeakers)
{
    struct Substitutions : DialogueCommandServices {
        bool force34 = false;
        bool forcesDialogue34() override { return force34; }
    } subs;
    setDialogueCommandServices(&subs);
    setDialogueContext(9);
    // left bit 31, text 77, portrait 255 (none), name 255 (none)
    const uint32_t w = (1u << 31) | (77u << 16) | (255u << 8) | 255u;
    runScript("push " + std::to_string(static_cast<int32_t>(w)) + "\ncall sayLine");
    subs.force34 = true;
    runScript("push " + std::to_string((5u << 16) | (27u << 8) | 12u) + "\ncall sayLine");
    dialogue.enter();
    EXPECT_EQ(dialogue.currentEntry().portrait, -1);
    EXPECT_EQ(dialogue.currentEntry().textId, 77);
    EXPECT_EQ(dialogue.currentEntry().textGroup, 9);
    EXPECT_EQ(dialogue.currentEntry().rightSide, 0);
    EXPECT_EQ(dialogue.currentEntry().nameId, -1);
    frame();
    frame({"MenuOkContinue"});
    frame({"MenuOkContinue"});
    EXPECT_EQ(dialogue.currentEntry().portrait, 34);
    EXPECT_EQ(dialogue.currentEntry().rightSide, 1);
    EXPECT_EQ(dialogue.currentEntry().nameId, 12);
    EXPECT_EQ(substituteSpeaker(30), 30);
    setDialogueCommandServices(nullptr);
}

TEST_F(Dialogue, ObjectivesOutsideTheTableAreIgnored)
{
    struct Popups : DialogueCommandServices {
        std::vector<int32_t> pushed;
        bool onStack = false;
        void pushReward(int32_t kind, int32_t a, int32_t, int32_t) override { pushed.push_back(kind * 1000 + a); }
        bool isRewardOnStack() override { return onStack; }
    } popups;
    setDialogueCommandServices(&popups);
    CampaignObjectives::reset();
    runScript("push 2\nstore_global 50\npush 0\npush 255\ncall setObjective\npush 21\npush 255\ncall setObjective\n"
              "push 20\npush 7\ncall setObjective\npush 0\ncall getObjective\nstore_global 1\n"
              "push 21\ncall getObjective\nstore_global 2\npush 20\ncall getObjective\nstore_global 3");
    EXPECT_EQ(Script::getGlobal(1), 0);
    EXPECT_EQ(Script::getGlobal(2), 0);
    EXPECT_EQ(Script::getGlobal(3), 7);
    EXPECT_EQ(CampaignObjectives::doneCount(), 0);
    EXPECT_TRUE(popups.pushed.empty());
    // The second done objective equals global 50 + campaign 0: the all-objectives popup.
    runScript("push 2\nstore_global 50\npush 1\npush 255\ncall setObjective\npush 2\npush 255\ncall setObjective");
    EXPECT_EQ(popups.pushed, std::vector<int32_t>{10730});
    // A reward popup already up is not pushed again; the command still waits for it to leave.
    popups.pushed.clear();
    popups.onStack = true;
    runScript("push 263\ncall showMessagePopup");
    EXPECT_TRUE(popups.pushed.empty());
    setDialogueCommandServices(nullptr);
    CampaignObjectives::reset();
}

TEST_F(Dialogue, QuestChoicesOfferTheOpenQuests)
{
    struct Campaign : DialogueCommandServices {
        int32_t currentCampaign() override { return 1; }
    } campaign;
    setDialogueCommandServices(&campaign);
    CampaignObjectives::reset();
    MapState::choiceEntries().releaseAll();

    // No open quest: text 262 and 0.
    runScript("call showQuestChoices\nstore_global 0");
    EXPECT_EQ(Script::getGlobal(0), 0);
    dialogue.enter();
    EXPECT_EQ(dialogue.currentEntry().textId, 262);
    dialogue.exit();

    // Two quests: a choice box of their texts, a script reading the chosen key back.
    runScript("push 5\npush 40\npush -1\npush 11\ncall addQuest\npush 6\npush 41\npush -1\npush 12\ncall addQuest\n"
              "call showQuestChoices\nstore_global 0\ncall getQuestCount\nstore_global 1");
    EXPECT_EQ(Script::getGlobal(0), 1);
    EXPECT_EQ(Script::getGlobal(1), 2);
    ASSERT_NE(dialogue.choiceBox(), nullptr);
    EXPECT_EQ(dialogue.choiceBox()->count(), 2);
    EXPECT_EQ(dialogue.choiceBox()->id(1), 41);
    EXPECT_EQ(dialogue.boxKind(), DIALOGUE_BOX_CHOICE);
    dialogue.exit();

    // Campaign 1's five numbered quests (objectives 8..12) done: text 658 and 0.
    for (int q = 8; q <= 12; ++q) CampaignObjectives::set(q, 255);
    runScript("call showQuestChoices\nstore_global 0");
    EXPECT_EQ(Script::getGlobal(0), 0);
    dialogue.enter();
    EXPECT_EQ(dialogue.currentEntry().textId, 658);

    MapState::choiceEntries().releaseAll();
    CampaignObjectives::reset();
    setDialogueCommandServices(nullptr);
}

namespace {

struct RewardServices : DialogueCommandServices {
    std::vector<std::vector<int32_t>> pushed, saves, stats;
    std::vector<std::string> sounds;
    std::vector<int32_t> popupBits, units;
    int32_t stat8[2] = {0, 0};
    int32_t currentCampaign() override { return 2; }
    void pushReward(int32_t kind, int32_t a, int32_t b, int32_t c) override { pushed.push_back({kind, a, b, c}); }
    void playSound(const char* path) override { sounds.emplace_back(path); }
    void unlockUnit(int32_t unit) override { units.push_back(unit); }
    int32_t battleProfileStat(int32_t profile, int32_t) override { return stat8[profile]; }
    void setBattleProfileStat(int32_t profile, int32_t stat, int32_t value) override { stats.push_back({profile, stat, value}); }
    void setPopupBit(int32_t kind) override { popupBits.push_back(kind); }
    void saveAndAdvanceCampaign(int32_t c, int32_t n, int32_t ch) override { saves.push_back({c, n, ch}); }
};

}  // namespace

TEST_F(Dialogue, UnitRewardsByMode)
{
    RewardServices r;
    setDialogueCommandServices(&r);
    // Mode 0: the unit goes into the army's stats, no popup, no wait.
    runScript("push 4\npush 0\npush 9\ncall rewardUnit\npush 1\nstore_global 0");
    EXPECT_EQ(Script::getGlobal(0), 1);
    EXPECT_TRUE(r.pushed.empty());
    EXPECT_EQ(r.stats, (std::vector<std::vector<int32_t>>{{0, 8, 4}, {0, 10, 4}, {0, 12, 4}}));
    // Modes 1 and 2: kind 0 or 6 (6 whenever profile 1's stat 8 is negative), and a wait.
    services.rewardOnStack = true;
    runScript("push 4\npush 1\npush 9\ncall rewardUnit\npush 1\nstore_global 0");
    EXPECT_EQ(Script::getGlobal(0), 0);
    EXPECT_EQ(r.pushed.back(), (std::vector<int32_t>{0, 4, 9, 0}));
    services.rewardOnStack = false;
    frames(1);
    EXPECT_EQ(Script::getGlobal(0), 1);
    r.stat8[1] = -1;
    runScript("push 5\npush 1\npush 9\ncall rewardUnit");
    EXPECT_EQ(r.pushed.back()[0], 6);
    EXPECT_EQ(r.sounds.back(), "Orvix_SFX/Adventure/Common/ReceiveArtifact");
    setDialogueCommandServices(nullptr);
}

TEST_F(Dialogue, CampaignPopupSequence)
{
    RewardServices r;
    setDialogueCommandServices(&r);
    services.signedIn = true;
    services.fadeClear = false;
    runScript("push 2\ncall showCampaignPopups\npush 1\nstore_global 0");
    EXPECT_TRUE(r.pushed.empty());   // waits for the fade
    services.fadeClear = true;
    services.rewardTop = true;
    frames(1);
    EXPECT_EQ(r.popupBits, std::vector<int32_t>{2});
    EXPECT_EQ(r.saves, (std::vector<std::vector<int32_t>>{{2, 2, 155}}));
    EXPECT_EQ(r.pushed, (std::vector<std::vector<int32_t>>{{10, 352, 0, 0}}));
    frames(3);
    EXPECT_EQ(services.promptShows, 0);   // the popup is still on top
    services.rewardTop = false;
    services.promptAnswered = true;
    services.promptYes = true;
    frames(3);
    EXPECT_EQ(services.slotMenus, std::vector<int32_t>{2});
    EXPECT_EQ(Script::getGlobal(0), 1);
    setDialogueCommandServices(nullptr);
}

TEST_F(Dialogue, CampaignAchievementsFromSavedBlocksAndLiveData)
{
    struct Saves : DialogueCommandServices {
        int8_t blocks[6][OBJECTIVE_COUNT] = {};
        int32_t mainQuest[6] = {1, 1, 0, 1, 1, 1};
        int32_t live = 0;
        std::vector<int32_t> awards;
        int32_t currentCampaign() override { return 2; }
        bool savedCampaign(int32_t c, int32_t* m, int8_t* o) override
        {
            *m = mainQuest[c];
            std::memcpy(o, blocks[c], OBJECTIVE_COUNT);
            return true;
        }
        int32_t liveMainQuest() override { return live; }
        void award(int32_t a) override { awards.push_back(a); }
    } saves;
    auto done = [&](int c, std::initializer_list<int> bytes) {
        for (int b : bytes) saves.blocks[c][b] = -1;
    };
    // Key objectives and the quest-screen quests (campaign 1 faction 2: objectives 8..12, bytes 7..11;
    // campaign 3 faction 3: bytes 0..4; campaign 4 faction 1: bytes 0..4) done in the saved blocks.
    done(1, {1, 2, 4, 5, 7, 8, 9, 10, 11});
    done(3, {14, 15, 0, 1, 2, 3, 4});
    done(4, {7, 8, 0, 1, 2, 3, 4});
    // Campaign 2 (faction 0: objectives 10..14) is the current one: only its live table holds.
    setDialogueCommandServices(&saves);
    CampaignObjectives::reset();
    for (int q : {1, 2, 8, 15, 10, 11, 12, 13}) CampaignObjectives::set(q, 255);
    // Main-quest counts of 1 (globals 44..49); the current campaign's saved progress is 0.
    std::string setGlobals;
    for (int g = 44; g < 50; ++g) setGlobals += "push 1\nstore_global " + std::to_string(g) + "\n";
    runScript(setGlobals + "push 14\npush 255\ncall setObjective");
    // Live progress 0 keeps achievement 0 back; 3 and 4 unlock.
    EXPECT_EQ(saves.awards, (std::vector<int32_t>{3, 4}));
    saves.awards.clear();
    saves.live = 1;
    runScript(setGlobals + "push 14\npush 255\ncall setObjective");
    EXPECT_EQ(saves.awards, (std::vector<int32_t>{0, 3, 4}));
    // One key objective of campaign 3 undone: no achievement 3.
    saves.blocks[3][15] = 0;
    saves.awards.clear();
    runScript(setGlobals + "push 14\npush 255\ncall setObjective");
    EXPECT_EQ(saves.awards, (std::vector<int32_t>{0, 4}));
    CampaignObjectives::reset();
    setDialogueCommandServices(nullptr);
}
