// The battle summary's count-up on a scripted clock and its closing hand-over.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "tests/src/Game/MenuState/ScriptGlobalsFixture.h"
#include "src/Game/MenuState/campaign/CampaignLevelling.h"
#include "src/Game/MenuState/campaign/MenuSummaryStateRules.h"
#include "src/Game/MenuState/campaign/SummaryCountUp.h"
#include "src/Saves/Profile.h"
#include "src/Script/Script.h"

namespace {

// One tick a frame (a 1/60 s frame rounds just below the tick, so it would tick every other frame).
constexpr float kFrame = SummaryCountUp::kTick;

// Stands in for the game around the count-up: sounds, popups, fades and leaves are recorded for
// the tests to inspect, and nothing is played or drawn.
struct RecordingHost : SummaryHost {
    std::vector<std::string> sounds;
    std::vector<SummaryPopupRecord> popups;
    bool covered = false;
    int32_t leaves = 0, fadesOut = 0;
    // The "!" suffix marks sounds asked for as unique, so count() has to be given the suffix to
    // find them.
    void playSound(const char* event, bool unique) override { sounds.push_back(std::string(event) + (unique ? "!" : "")); }
    void showPopup(const SummaryPopupRecord& popup) override { popups.push_back(popup); }
    bool fadeCovers() override { return covered; }
    // The fade covers the screen at once, so a wait on fadeCovers() ends at its next check.
    void fadeToBlack(float) override { ++fadesOut; covered = true; }
    void leave() override { ++leaves; }
    int32_t unitThreshold(int32_t, int32_t level) override { return 100 * (level + 1); }
    int32_t count(const std::string& s) const { return static_cast<int32_t>(std::count(sounds.begin(), sounds.end(), s)); }
};

// Hero at level 1 (shown) with 50/100 going to 20 xp of level 2 (0-based 1), threshold 200; one core
// unit 10/40 going to level 0 with 30; one elite losing two of five units.
struct Battle {
    // The shown hero level counts from 1 and the target's from 0, so shown 1 against target 1
    // means one level to gain. Life goes from 30 to 36, army from 5 to 6, and wall stays at 10.
    SummaryHeroShown hero{1, 50, 100, 30, 10, 5};
    // Boxes 0 to 2 show the core units and 3 and 4 the elites, so elites[0] belongs to boxes[3].
    std::array<SummaryUnitShown, 5> boxes{};
    SummaryHeroTarget heroTarget{20, 200, 36, 10, 6, 1};
    std::array<SummaryCoreTarget, 3> cores{};
    std::array<SummaryEliteTarget, 2> elites{};
    Battle()
    {
        // Shown level 1 is the same level as the target's 0, so this unit only gains experience
        // and its bar stays at 40.
        boxes[0].level = 1, boxes[0].xp = 10, boxes[0].maxXp = 40, boxes[0].atk = 4, boxes[0].abs = 2;
        cores[0] = {0, 30, 40, 4, 2, 1};
        boxes[3].level = 1, boxes[3].xp = 0, boxes[3].maxXp = 360, boxes[3].atk = 8, boxes[3].abs = 3, boxes[3].qty = 5;
        elites[0] = {0, 0, 360, 8, 3, 3, 5, 0, 3};
    }
    void start(SummaryCountUp& c) const { c.start(hero, boxes, heroTarget, cores, elites); }
};

// The limit turns a count-up that never reaches the step into a failure instead of an endless
// loop. A fatal assertion in a helper ends only the helper, so the calling test still runs on
// after it.
void runUntil(SummaryCountUp& c, int32_t step, int32_t limit = 2000)
{
    for (int32_t i = 0; i < limit && c.step() != step; ++i) c.animate(kFrame);
    ASSERT_EQ(c.step(), step);
}

TEST(SummaryCountUp, HeroCountsOnTicksAndLevelsUp)
{
    RecordingHost host;
    SummaryCountUp c(host);
    Battle().start(c);
    // A frame shorter than a tick does nothing; the ticks carry only the latest frame's time.
    c.animate(0.005f);
    EXPECT_EQ(c.step(), 0);
    struct Expect {
        int32_t frame, step, level, xp, maxXp, life;
    };
    // 100 xp fill in 1.25 s: 1.3333 a tick; from 50 the bar is full after 38 ticks.
    const Expect table[] = {
        {1, 1, 1, 50, 100, 30},    // the 0.005 + tick frame moves step 0 to 1
        {2, 2, 1, 50, 100, 30},    // the count starts: sound, step 2
        {3, 2, 1, 51, 100, 30},    //
        {39, 2, 1, 99, 100, 30},   //
        {40, 3, 2, 0, 200, 30},    // level up: "HeroMaxXP" shows the final threshold
        {41, 3, 2, 0, 200, 32},    // life climbs 150 a second: 2.5 a tick, truncated
        {43, 4, 2, 0, 200, 36},    //
    };
    // Counts the full frames after the short one. It is carried from row to row, so the table must
    // stay in ascending frame order.
    int32_t frame = 0;
    for (const Expect& e : table) {
        while (frame < e.frame) {
            c.animate(kFrame);
            ++frame;
        }
        // Frame 3 is the first counting tick: 50 + 1.33 shows as 51. Frame 39 is the 37th: 50 +
        // 49.33 shows as 99, and the next one fills the bar. Life then goes 32.5, 35 and 37.5, the
        // last held at the target of 36.
        EXPECT_EQ(c.step(), e.step) << e.frame;
        EXPECT_EQ(c.hero().level, e.level) << e.frame;
        EXPECT_EQ(c.hero().xp, e.xp) << e.frame;
        EXPECT_EQ(c.hero().maxXp, e.maxXp) << e.frame;
        EXPECT_EQ(c.hero().life, e.life) << e.frame;
    }
    ASSERT_FALSE(host.popups.empty());
    EXPECT_EQ(host.popups.front().kind, SummaryPopup::HeroLevel);
    EXPECT_EQ(host.popups.front().value, 1);
    EXPECT_EQ(host.count("Orvix_SFX/UI/StatCountUp!"), 1);
    // The hero then goes back to step 1 for the rest of the experience and on to the core boxes.
    runUntil(c, 6);
    EXPECT_EQ(c.hero().xp, 20);
    EXPECT_EQ(c.hero().wall, 10);
    EXPECT_EQ(c.hero().army, 6);
    EXPECT_EQ(c.heroLevelUps(), 1);
    // Only cores[0] is filled in, so the second core box stays hidden.
    EXPECT_TRUE(c.box(0).visible);
    EXPECT_FALSE(c.box(1).visible);
}

TEST(SummaryCountUp, FramesGatherIntoTicksThatUseOnlyTheLatestFrame)
{
    RecordingHost host;
    SummaryCountUp c(host);
    Battle().start(c);
    // Two ticks bring the hero to step 2, where the count is set up but has not yet moved the
    // experience.
    c.animate(kFrame);
    c.animate(kFrame);
    ASSERT_EQ(c.step(), 2);
    c.animate(1.0f / 60.0f);  // rounds just below a tick: nothing moves
    EXPECT_EQ(c.hero().xp, 50);
    c.animate(0.375f);  // 100 / 1.25 a second for this frame's 0.375 s only
    // 80 a second times 0.375 s is 30, so 50 becomes 80. Adding the 1/60 s left over from the
    // frame before would give 81.
    EXPECT_EQ(c.hero().xp, 80);
}

// Follows one battle from the hero through the core boxes, the player's first confirmation, the
// elite boxes and the second confirmation to the fade and the leave.
TEST(SummaryCountUp, WholeWalkToLeaveWithPopupsAndSlides)
{
    RecordingHost host;
    SummaryCountUp c(host);
    Battle().start(c);
    runUntil(c, 7);
    // Offset 0 is a box in its place; 830 is a box that has slid away.
    EXPECT_EQ(c.box(0).offset, 0.0f);
    EXPECT_EQ(c.box(1).offset, 0.0f);  // an empty box takes its place at once
    runUntil(c, 11);
    EXPECT_EQ(c.box(0).xp, 30);
    EXPECT_EQ(c.box(0).level, 1);
    EXPECT_EQ(c.box(0).maxXp, 40);
    for (int32_t i = 0; i < 100; ++i) c.animate(kFrame);
    EXPECT_EQ(c.step(), 11);  // waits for the player
    // A confirmation at a waiting step only moves on to the next step. It must not switch on
    // skipping, or the elite counts that follow would be rushed through.
    c.skipStep();
    EXPECT_EQ(c.step(), 12);
    EXPECT_FALSE(c.skipping());
    runUntil(c, 13);
    // The core box has to be out of the way by the time the elite box is in place.
    EXPECT_EQ(c.box(0).offset, 830.0f);
    EXPECT_EQ(c.box(3).offset, 0.0f);
    runUntil(c, 18);
    EXPECT_EQ(c.box(3).qty, 3);
    // Each EliteQty popup overwrites the flag, so the last one recorded decides the result.
    bool qtyPopup = false;
    for (const SummaryPopupRecord& p : host.popups)
        if (p.kind == SummaryPopup::EliteQty) qtyPopup = p.animation == 5 && p.box == 3;
    EXPECT_TRUE(qtyPopup);
    c.skipStep();
    EXPECT_EQ(c.step(), 19);
    // The bound keeps a closing slide that never ends from hanging the test.
    for (int32_t i = 0; i < 300 && !c.leaving(); ++i) c.animate(kFrame);
    ASSERT_TRUE(c.leaving());
    EXPECT_EQ(host.fadesOut, 1);
    EXPECT_EQ(c.box(3).offset, 830.0f);
    // One more frame after leaving() turns true, the host must have been told to leave exactly
    // once.
    c.animate(kFrame);
    EXPECT_EQ(host.leaves, 1);
}

TEST(SummaryCountUp, SkippingFinishesCountsAtOnceWithoutSounds)
{
    RecordingHost host;
    SummaryCountUp c(host);
    Battle battle;
    battle.elites[0] = SummaryEliteTarget{};  // no elites: continue at step 11 goes to the closing slide
    battle.start(c);
    c.animate(kFrame);
    // The second argument switches skipping on, and it stays on for the later frames that do not
    // pass it.
    c.animate(kFrame, true);
    EXPECT_TRUE(c.skipping());
    EXPECT_EQ(c.box(0).offset, 0.0f);  // core boxes snap in
    // Cleared so that the sound counts below cover only what happens while skipping.
    host.sounds.clear();
    // Forty frames of 0.001 s add up to less than three ticks, far too few for the normal count,
    // so step 11 is reached only if skipping does not wait for ticks.
    for (int32_t i = 0; i < 40 && c.step() != 11; ++i) c.animate(0.001f);  // the tick limit is ignored
    ASSERT_EQ(c.step(), 11);
    EXPECT_EQ(c.hero().level, 2);
    EXPECT_EQ(c.hero().xp, 20);
    EXPECT_EQ(c.hero().life, 36);
    EXPECT_EQ(host.count("Orvix_SFX/UI/LevelUp"), 0);
    EXPECT_EQ(c.pendingPopups(), 0u);
    // With elites present the same call leads to step 12; here it goes straight to 19.
    c.skipStep();
    EXPECT_EQ(c.step(), 19);
    EXPECT_EQ(host.count("Orvix_SFX/UI/Menu_Select_Minor"), 1);
}

TEST(SummaryCountUp, UnitAtLastLevelShowsFullBarAndNoLevelUp)
{
    RecordingHost host;
    SummaryCountUp c(host);
    Battle battle;
    // Shown level 5 is the target's 4, and 900 of 900 fills the bar before any counting. A full
    // bar alone must not be taken for a level-up.
    battle.boxes[0].level = 5, battle.boxes[0].xp = 900, battle.boxes[0].maxXp = 900;
    battle.cores[0] = {4, 900, 900, 4, 2, 1};
    battle.start(c);
    runUntil(c, 11);
    EXPECT_EQ(c.box(0).level, 5);
    EXPECT_EQ(c.box(0).fill, 1.0f);
    for (const SummaryPopupRecord& p : host.popups) EXPECT_NE(p.kind, SummaryPopup::UnitLevel);
}

// ---- the closing hand-over ----

struct LeaveHost : SummaryLeaveHost {
    // The defaults describe a victory on the map with rewards and no further battle, so each test
    // changes only what its case is about. The counters record which calls leaveSummary made.
    int32_t life = 10;
    std::vector<int32_t> extra;
    std::vector<int32_t> chained;
    bool map = true, onStack = false, returnFlag = false;
    int32_t encounter = 7, returns = 0, musicRestarts = 0, pushes = 0, clears = 0;
    SummaryRewards rewards{30, 0, 2};
    int32_t lastBattleLife() override { return life; }
    // Handed out by reference because leaveSummary itself removes entries from the list.
    std::vector<int32_t>& extraEnemies() override { return extra; }
    void startChainedBattle(int32_t id) override { chained.push_back(id); }
    bool returnIsMap() override { return map; }
    void replaceWithReturnState() override { ++returns; }
    int32_t pendingEncounterId() override { return encounter; }
    void restartMapMusicAndClearEncounter() override { ++musicRestarts; }
    SummaryRewards battleRewards() override { return rewards; }
    bool rewardPopupOnStack() override { return onStack; }
    void pushRewardPopup(const SummaryRewards&) override { ++pushes; }
    bool battleReturnFlag() override { return returnFlag; }
    void clearReturnState() override { ++clears; }
};

class SummaryLeave : public ::testing::Test {
protected:
    void SetUp() override
    {
        loadCommonScriptGlobals();
        Script::setGlobal(74, 1);
        Script::setGlobal(75, -1);
        // -5 marks the three reward globals as untouched, which lets a test tell a written 0 from
        // no write at all.
        for (int32_t g = 67; g <= 69; ++g) Script::setGlobal(g, -5);
    }
};

TEST_F(SummaryLeave, VictoryOnTheMapHandsOutRewards)
{
    LeaveHost host;
    EXPECT_EQ(leaveSummary(host), SummaryLeaveResult::ReturnedWithRewards);
    EXPECT_EQ(Script::getGlobal(67), 30);
    EXPECT_EQ(Script::getGlobal(68), 0);
    EXPECT_EQ(Script::getGlobal(69), 2);
    EXPECT_EQ(host.pushes, 1);
    EXPECT_EQ(host.returns, 1);
    EXPECT_EQ(host.clears, 1);
    // A popup already on the stack is not pushed a second time.
    host.onStack = true;
    leaveSummary(host);
    EXPECT_EQ(host.pushes, 1);
}

// Defeat and a return elsewhere than the map skip everything but the return. On the map, global 74
// at 0 or global 75 equal to the pending encounter, 7 here, restarts the music and writes no
// rewards. Otherwise the globals are written, and without any reward the music restarts only if
// the return flag is set.
TEST_F(SummaryLeave, CasesWithoutRewards)
{
    struct Case {
        const char* name;
        int32_t life, global74, global75;
        bool map, returnFlag;
        SummaryRewards rewards;
        int32_t musicRestarts;
        bool globalsWritten;
    };
    const Case cases[] = {
        {"defeat", 0, 1, -1, true, false, {30, 0, 2}, 0, false},
        {"not the map", 10, 1, -1, false, false, {30, 0, 2}, 0, false},
        {"global 74 off", 10, 0, -1, true, false, {30, 0, 2}, 1, false},
        {"guarded encounter", 10, 1, 7, true, false, {30, 0, 2}, 1, false},
        {"other encounter guarded", 10, 1, 8, true, false, {0, 0, 0}, 0, true},
        {"no reward, return flag", 10, 1, -1, true, true, {0, 0, 0}, 1, true},
    };
    for (const Case& k : cases) {
        // The fixture runs SetUp once for the whole test, so it is called again here to put the -5
        // marks back for each case.
        SetUp();
        Script::setGlobal(74, k.global74);
        Script::setGlobal(75, k.global75);
        LeaveHost host;
        host.life = k.life;
        host.map = k.map;
        host.returnFlag = k.returnFlag;
        host.rewards = k.rewards;
        EXPECT_EQ(leaveSummary(host), SummaryLeaveResult::Returned) << k.name;
        EXPECT_EQ(host.pushes, 0) << k.name;
        EXPECT_EQ(host.musicRestarts, k.musicRestarts) << k.name;
        // The cases that do write have all-zero rewards, so 0 is the written value.
        EXPECT_EQ(Script::getGlobal(67), k.globalsWritten ? 0 : -5) << k.name;
        EXPECT_EQ(host.returns, 1) << k.name;
    }
}

TEST_F(SummaryLeave, ChainedBattlesTakeTheListInOrderAndADefeatDropsIt)
{
    LeaveHost host;
    host.extra = {4, 5, 6};
    // Each call takes the front entry and starts that battle without returning; the fourth call
    // finds the list empty and goes on to the normal return with rewards.
    for (int32_t expected : {4, 5, 6}) {
        EXPECT_EQ(leaveSummary(host), SummaryLeaveResult::ChainedBattle);
        EXPECT_EQ(host.chained.back(), expected);
    }
    EXPECT_EQ(host.returns, 0);
    EXPECT_EQ(leaveSummary(host), SummaryLeaveResult::ReturnedWithRewards);

    LeaveHost lost;
    // The defeat has to be checked before the list: the remaining battles are thrown away and none
    // is started.
    lost.life = 0;
    lost.extra = {4, 5};
    EXPECT_EQ(leaveSummary(lost), SummaryLeaveResult::Returned);
    EXPECT_TRUE(lost.extra.empty());
    EXPECT_TRUE(lost.chained.empty());
}

// The layout's rewards are used only with a first argument other than -1 and a true flag; either
// one failing is enough to take the profile's.
TEST(SummaryRewardsChoice, LayoutUnlessTheProfileAsks)
{
    const SummaryRewards layout{1, 2, 3}, profile{7, 8, 9};
    EXPECT_EQ(chooseSummaryRewards(0, true, layout, profile).gold, 1);
    EXPECT_EQ(chooseSummaryRewards(-1, true, layout, profile).gold, 7);
    EXPECT_EQ(chooseSummaryRewards(0, false, layout, profile).gold, 7);
}

TEST(SummaryTargetsFromProfile, SharedCoreTypeOnceAndFallenElitesDropped)
{
    Profile::resetModuleForTests();
    Profile::resetProfile(1);
    // Core slots 8, 10 and 12 hold types 1, 1 and 2, so type 1 is listed once and type 2 moves up
    // to index 1. The elite of type 3 in stat 14 has 0 units in stat 16; the one of type 4 in stat
    // 17 has 2 in stat 19.
    const std::pair<int32_t, int32_t> stats[] = {{8, 1}, {10, 1}, {12, 2}, {14, 3}, {16, 0}, {17, 4}, {19, 2}};
    for (auto [stat, value] : stats) Profile::setProfileStat(1, stat, value);
    const SummaryTargets t = computeSummaryTargets(5, 6);
    EXPECT_EQ(t.coreCount, 2);
    EXPECT_EQ(t.cores[0].type, 1);
    EXPECT_EQ(t.cores[1].type, 2);
    EXPECT_FALSE(t.cores[2].inUse());
    EXPECT_EQ(t.elites[0].type, 3);
    EXPECT_EQ(t.elites[0].reserve, 5);
    EXPECT_EQ(t.elites[1].reserve, 6);
    // Each box fills its bar toward the next level of its size class.
    EXPECT_EQ(t.cores[0].threshold, unitLevelXpThreshold(1, t.cores[0].level));
    EXPECT_EQ(t.elites[0].threshold, unitLevelXpThreshold(3, t.elites[0].level));
    // Together with the next line this rules out thresholds that agree merely because both are 0
    // or both come from the same size class.
    EXPECT_GT(t.cores[0].threshold, 0);
    EXPECT_NE(t.cores[0].threshold, t.elites[0].threshold);
    // The elite with no units left is still shown, then leaves the army.
    dropFallenElites();
    // Only the elite without units has its type set to -1; the other keeps its slot.
    EXPECT_EQ(Profile::getProfileStat(1, 14), -1);
    EXPECT_EQ(Profile::getProfileStat(1, 17), 4);
}

}  // namespace
