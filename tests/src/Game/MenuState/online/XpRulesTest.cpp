// The online experience rules: the rules file, the gathering of a match's results, the win and loss
// amounts, the level curve and the unlock queries.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/DataDigest.h"
#include "foundation/Services/PlayerLeaderboardStats.h"
#include "src/Game/MenuState/online/MenuOnlineSummaryState.h"
#include "src/Game/MenuState/online/OnlineMatchmaking.h"
#include "src/Game/MenuState/online/XpRules.h"
#include "src/Saves/Profile.h"
#include "tests/fixtures/ScratchFolder.h"

namespace {

// The level is reached by adding level - 1 to a new record, so recordWith(5, 3) reads back as
// level 5 with a streak of 3. The tests below compare these levels directly.
PlayerLeaderboardStats recordWith(int32_t level, int32_t winStreak)
{
    PlayerLeaderboardStats s;
    s.setWinStreak(winStreak);
    s.addLevels(level - 1);
    return s;
}

// A match as the summary screen would see it: life of both teams, the session slots' records.
class FakeMatch final : public MatchResultSources {
public:
    // The return value tells whether there is a local team at all; the two life values are written
    // either way.
    bool localTeamLife(int32_t* life, int32_t* maxLife) const override
    {
        *life = teamLife;
        *maxLife = teamMaxLife;
        return hasLocal;
    }
    bool opponentTeamLife(int32_t* life) const override
    {
        *life = opponentLife;
        return true;
    }
    bool isTwoVsTwo() const override { return twoVsTwo; }
    int32_t localSessionSlot() const override { return slot; }
    // Without a session slot (-1) this still hands out record 0, so a caller that ignores the
    // missing slot would pick up real looking levels and streaks.
    // WithoutASessionPlayerOnlyLifeIsGathered depends on that.
    const PlayerLeaderboardStats& ownRecord() const override { return records[slot < 0 ? 0 : slot]; }
    const PlayerLeaderboardStats* recordOfSlot(int32_t s) const override
    {
        // Null stands for a slot outside 0 to 3 or one nobody sits in; the range test has to come
        // first because it guards the index into present.
        return (s >= 0 && s < 4 && present[s]) ? &records[s] : nullptr;
    }

    bool hasLocal = true;
    int32_t teamLife = 12;
    int32_t teamMaxLife = 20;
    int32_t opponentLife = 0;
    bool twoVsTwo = false;
    int32_t slot = 0;
    PlayerLeaderboardStats records[4];
    // Two players by default, in slots 0 and 1. A test for two against two has to switch the other
    // slots on as well as set twoVsTwo.
    bool present[4] = {true, true, false, false};
};

// Each test starts from the same match and changes only the part it is about. The rules object
// loads no file here, so the amounts come from the built-in default values.
class XpRulesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Profile::resetModuleForTests();
        // Profiles are kept in static module state that outlives a test, so equipment set for one
        // case would otherwise still count in the next.
        for (int32_t s = 0; s < 4; ++s) Profile::resetProfile(s);
        // The worked example: a one-against-one win with 12 of 20 life left, a streak of 3 before
        // the match, the streak artifact equipped, an opponent two levels above, no special unit.
        match.records[0] = recordWith(5, 3);
        match.records[1] = recordWith(7, 0);
        Profile::setProfileStat(0, 4, XpRules::STREAK_ARTIFACT);
    }

    XpRules rules;
    FakeMatch match;
};

TEST_F(XpRulesTest, WorkedExampleWinsSixHundredTwentyFiveAndLosesTwentyTwo)
{
    // The outcome has to be set before the results are gathered, because the empty-slot bonus is
    // decided during computeResults and depends on the win.
    rules.setLocalWon(true);
    rules.computeResults(match);
    const MatchResults& r = rules.results();
    EXPECT_EQ(r.localSlot, 0);
    EXPECT_EQ(r.winStreak, 3u);
    EXPECT_EQ(r.teamLevel, 5);
    EXPECT_EQ(r.opponentLevel, 7);
    EXPECT_EQ(r.streakArtifactFactor, 1.0f);
    EXPECT_EQ(r.emptySlotBonus, 1) << "won with both special slots empty";
    // The example has no empty-slot bonus in its sum: take that one out to compare with it.
    rules.results().emptySlotBonus = 0;

    // Base 220 + 10 x 12 life = 340. The streak of 3 gives 340 x 0.1 x (3 + 1) = 136 and the
    // artifact adds the same again. Two levels of difference give 340 x 0.02 x 2 = 13.6, cut to
    // 13. The sum is 340 + 136 + 136 + 13 = 625.
    EXPECT_EQ(rules.computeWinXp(), 625);
    const XpParts& p = rules.parts();
    EXPECT_EQ(p.baseXp, 340.0f);
    EXPECT_EQ(p.streakBonus, 136.0f);
    EXPECT_EQ(p.artifactStreakBonus, 136.0f);
    EXPECT_EQ(p.difficultyBonus, 13.0f);

    // A loss pays a tenth of the plain base, 220 x 0.1 = 22, with no life or streak share. The
    // difficulty share, 22 x 0.02 x 2 = 0.88, is cut to 0. The call also overwrites the parts left
    // by computeWinXp, so those must be read before it.
    EXPECT_EQ(rules.computeLossXp(), 22);
    EXPECT_EQ(rules.parts().baseXp, 22.0f);
    EXPECT_EQ(rules.parts().difficultyBonus, 0.0f);
}

TEST_F(XpRulesTest, BonusesOfStreakArtifactLifeAndEmptySlots)
{
    struct Case {
        const char* name;
        int32_t streak;
        bool artifact;
        int32_t life;
        bool won;
        int32_t expected;
    };
    // Base 220 + 10 x life (doubled at full life); opponent 2 levels above throughout.
    const Case cases[] = {
        {"a streak of 1 earns no streak bonus", 1, true, 12, false, 340 + 13},
        {"a streak of 2 earns base x rate x 3", 2, false, 12, false, 340 + 102 + 13},
        {"the artifact doubles only a streak bonus", 2, true, 12, false, 340 + 102 + 102 + 13},
        {"full life doubles the life experience", 0, false, 20, false, 620 + 24},
        {"winning with empty special slots", 0, false, 12, true, 340 + 13 + 34},
    };
    for (const Case& c : cases) {
        match.records[0] = recordWith(5, c.streak);
        match.teamLife = c.life;
        // The value 3 stands for equipment other than the streak artifact, replacing what SetUp
        // equipped.
        Profile::setProfileStat(0, 4, c.artifact ? XpRules::STREAK_ARTIFACT : 3);
        rules.setLocalWon(c.won);
        rules.computeResults(match);
        EXPECT_EQ(rules.computeWinXp(), c.expected) << c.name;
    }
}

// The level difference is taken between team sums and counts only when the opponents' sum is
// higher. The outcome is never set to won here, so no empty-slot bonus enters the amounts.
TEST_F(XpRulesTest, DifficultyCountsOnlyStrongerOpponentsAndBothOfThemInTwoAgainstTwo)
{
    match.records[0] = recordWith(5, 0);
    Profile::setProfileStat(0, 4, 3);
    match.records[1] = recordWith(3, 0);   // weaker: no bonus, never a negative one
    rules.computeResults(match);
    EXPECT_EQ(rules.computeWinXp(), 340);
    EXPECT_EQ(rules.computeLossXp(), 22);

    // Slot 2 with partner 0 against slots 1 and 3: levels 5 + 6 against 9 + 12.
    match.twoVsTwo = true;
    // Teams are split by even and odd slots. Playing from slot 2 shows that the partner and the
    // opponents are found relative to the local slot and not assumed to be slots 0 and 1.
    match.slot = 2;
    match.records[2] = recordWith(5, 0);
    match.records[0] = recordWith(6, 0);
    match.records[1] = recordWith(9, 0);
    match.records[3] = recordWith(12, 0);
    // Slots 2 and 3 are empty by default, and recordOfSlot would return null for them, leaving
    // their levels out of the sums.
    for (bool& p : match.present) p = true;
    Profile::setProfileStat(2, 4, 3);
    rules.computeResults(match);
    EXPECT_EQ(rules.results().teamLevel, 11);
    EXPECT_EQ(rules.results().opponentLevel, 21);
    // Base 330 + 120 = 450. In single precision 0.02 x 10 lands just below 0.2, so the bonus is
    // floor(89.99...) = 89. Loss: 33 + floor(0.02 x 10 x 330 x 0.1) = 33 + 6.
    EXPECT_EQ(rules.computeWinXp(), 450 + 89);
    EXPECT_EQ(rules.computeLossXp(), 39);
}

// Losses are the group's full size minus the units left: 10 - 7 = 3 medium units at 10 each and 3
// - 1 = 2 power units at 20 each. Equal levels keep the difficulty bonus out, and the filled slots
// earn no empty-slot bonus despite the win.
TEST_F(XpRulesTest, LostSpecialUnitsCostExperienceByTheirSize)
{
    Profile::setProfileStat(0, 4, 3);
    match.records[0] = recordWith(5, 0);
    match.records[1] = recordWith(5, 0);
    Profile::setProfileStat(0, 14, 4);   // medium group of 10, 7 left
    Profile::setProfileStat(0, 16, 7);
    Profile::setProfileStat(0, 17, 8);   // power group of 3, 1 left
    Profile::setProfileStat(0, 19, 1);
    rules.setLocalWon(true);
    rules.computeResults(match);
    EXPECT_EQ(rules.results().lostSpecialUnits[0], 3u);
    EXPECT_EQ(rules.results().lostSpecialUnits[1], 2u);
    EXPECT_EQ(rules.results().emptySlotBonus, 0);
    EXPECT_EQ(rules.computeWinXp(), 340 - 30 - 40);
}

TEST_F(XpRulesTest, WithoutASessionPlayerOnlyLifeIsGathered)
{
    // This first pass, with a session slot, leaves an empty-slot bonus of 1 behind. The second
    // pass is a loss, so a 1 found afterwards can only be the old value.
    rules.setLocalWon(true);
    rules.computeResults(match);
    ASSERT_EQ(rules.results().emptySlotBonus, 1);
    match.slot = -1;
    match.teamLife = 20;
    rules.setLocalWon(false);
    rules.computeResults(match);
    const MatchResults& r = rules.results();
    EXPECT_EQ(r.localSlot, -1);
    EXPECT_EQ(r.teamLife, 20);
    EXPECT_EQ(r.perfectLife, 1);
    // Record 0 still has a streak of 3 and profile 0 still has the artifact equipped, so the zeros
    // here and below show that neither is consulted without a session slot.
    EXPECT_EQ(r.winStreak, 0u);
    EXPECT_EQ(r.opponentLevel, 0);
    EXPECT_EQ(r.streakArtifactFactor, 0.0f);
    EXPECT_EQ(r.emptySlotBonus, 1) << "the previous bonus stays";
}

TEST_F(XpRulesTest, LevelCurveEdges)
{
    struct Case {
        int32_t level;
        uint32_t total;
        uint32_t gain;
        int32_t expected;
    };
    // Level 1 covers up to 410, level 2 up to 840, level 3 up to 1290, level 4 up to 1760.
    const Case cases[] = {
        {1, 400, 10, 0},  {1, 400, 11, 1}, {1, 0, 0, 0},       {1, 0, 840, 1},
        {1, 0, 841, 2},   {2, 500, 790, 1}, {3, 1000, 761, 2}, {5, 1760, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rules.levelsGained(c.level, c.total, c.gain), c.expected)
            << c.level << " " << c.total << " + " << c.gain;
    // Totals past 32 bits neither wrap nor pass the statistics' cap.
    EXPECT_EQ(rules.levelsGained(1, 0xFFFFFFFFu, 0xFFFFFFFFu), 998);
}

class XpRulesFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The rules path is relative, so entering the scratch folder decides which file is read;
        // previous receives the folder to return to in TearDown.
        folder = twtest::enterScratchFolder("xprules_", &previous);
        std::filesystem::create_directories("res/system");
        setDataDigestTestEnabled(false);
    }
    void TearDown() override
    {
        // The switch is global and has to be turned back on for the tests that run after this
        // fixture.
        setDataDigestTestEnabled(true);
        twtest::leaveScratchFolder(folder, previous);
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next load. Opening it again replaces the earlier content.
    static void write(const char* text) { std::ofstream("res/system/xp.xml") << text; }

    std::filesystem::path folder;
    std::filesystem::path previous;
    XpRules rules;
};

TEST_F(XpRulesFile, ReadsEveryValueAndTheUnlocksOnce)
{
    // Percentages are stored as fractions, 25 becoming 0.25. The break-streak and lost-rare-unit
    // entries are left out on purpose, to show that a missing element keeps its default while the
    // others change.
    write("<XPSystem><base1v1 xp='100'/><base2v2 xp='150'/><hp multiplier='3'/><perfectHP multiplier='4'/>"
          "<winStreak percent='25'/><difficulty percent='5'/><lose percent='50'/><emptySlotBonus percent='20'/>"
          "<lostMediumUnitPenality xp='7'/><lostPowerUnitPenality xp='9'/><xpLevel base='100' increment='0'/>"
          "<unlock artifact='4' lvl='3'/><unlock artifact='9'/><unlock artifact='2' lvl='6'/></XPSystem>");
    rules.loadXpRules(XP_RULES_PATH);
    ASSERT_TRUE(rules.isLoaded());
    const XpRuleValues& v = rules.values();
    EXPECT_EQ(v.baseXp1v1, 100u);
    EXPECT_EQ(v.baseXp2v2, 150u);
    EXPECT_EQ(v.hpMultiplier, 3u);
    EXPECT_EQ(v.perfectHpMultiplier, 4u);
    EXPECT_FLOAT_EQ(v.winStreakRate, 0.25f);
    EXPECT_FLOAT_EQ(v.difficultyRate, 0.05f);
    EXPECT_FLOAT_EQ(v.loseRate, 0.5f);
    EXPECT_FLOAT_EQ(v.emptySlotBonusRate, 0.2f);
    EXPECT_FLOAT_EQ(v.breakStreakRate, 0.1f) << "missing: the default stays";
    EXPECT_EQ(v.lostMediumUnitPenalty, 7u);
    EXPECT_EQ(v.lostPowerUnitPenalty, 9u);
    EXPECT_EQ(v.lostRareUnitPenalty, 30u);
    // With base 100 and no increment, level 1 ends at 100 and level 2 at 200, so 201 is already
    // level 3.
    EXPECT_EQ(rules.levelsGained(1, 0, 201), 2) << "100 per level";
    ASSERT_EQ(rules.unlocks().size(), 2u) << "an unlock without its level unlocks nothing";
    EXPECT_FALSE(rules.isArtifactUnlocked(4, 2));
    EXPECT_TRUE(rules.isArtifactUnlocked(4, 3));
    EXPECT_FALSE(rules.isArtifactUnlocked(9, 50));
    // The query matches the unlock's level and not its artifact number: the file has an artifact
    // 2, but it unlocks at level 6.
    EXPECT_FALSE(rules.hasUnlockAtLevel(2));
    EXPECT_TRUE(rules.hasUnlockAtLevel(3));

    write("<XPSystem><base1v1 xp='1'/></XPSystem>");
    rules.loadXpRules(XP_RULES_PATH);
    EXPECT_EQ(rules.values().baseXp1v1, 100u) << "read once per run";
}

// The battle scores an online match before the summary is entered: the online menu's preload
// has read the rules by then.
TEST_F(XpRulesFile, TheOnlineMenusPreloadReadsTheSummarysRules)
{
    write("<XPSystem><base1v1 xp='130'/><unlock artifact='4' lvl='3'/></XPSystem>");
    createOnlineSummaryState(nullptr);
    MenuOnlineSummaryState* summary = MenuOnlineSummaryState::instance();
    ASSERT_NE(summary, nullptr);
    // The instance must start unloaded, or the check after the preload would pass without the hook
    // doing anything.
    ASSERT_FALSE(summary->rules().isLoaded());
    OnlineMatchmaking flows;
    // The call goes through the interface type, and the rules it fills are the ones owned by the
    // registered summary state.
    OnlineMenuFlows& hook = flows;
    hook.reloadXpRules();
    EXPECT_TRUE(summary->rules().isLoaded());
    EXPECT_EQ(summary->rules().values().baseXp1v1, 130u);
    EXPECT_TRUE(summary->rules().hasUnlockAtLevel(3));
    // The summary instance is reachable globally, so it is dropped before the next test.
    forgetOnlineSummaryState(nullptr);
}

TEST_F(XpRulesFile, FailuresKeepTheDefaults)
{
    rules.loadXpRules(XP_RULES_PATH);
    EXPECT_FALSE(rules.isLoaded()) << "missing file: tried again later";
    write("<XPSystem><base1v1 xp='1'/>");
    // The root element is never closed. The base stays 220 although base1v1 was readable, so a
    // broken document changes no value at all.
    rules.loadXpRules(XP_RULES_PATH);
    EXPECT_FALSE(rules.isLoaded()) << "parse error: tried again later";
    EXPECT_EQ(rules.values().baseXp1v1, 220u);

    write("<Rules><base1v1 xp='1'/><unlock artifact='1' lvl='1'/></Rules>");
    // This third attempt reads the file only because the two failures left the rules unloaded.
    // From here on the object would ignore further loads.
    rules.loadXpRules(XP_RULES_PATH);
    EXPECT_TRUE(rules.isLoaded()) << "a wrong root counts as read";
    EXPECT_EQ(rules.values().baseXp1v1, 220u);
    EXPECT_TRUE(rules.unlocks().empty());
}

TEST_F(XpRulesFile, ShippedRulesMatchTheBuiltInDefaults)
{
    std::filesystem::copy_file(std::filesystem::path(TW_SOURCE_DIR) / "src/Game/MenuState/data/xp.xml",
                               "res/system/xp.xml", std::filesystem::copy_options::overwrite_existing);
    rules.loadXpRules(XP_RULES_PATH);
    ASSERT_TRUE(rules.isLoaded());
    // A default-constructed value set holds the built-in numbers. A change to these amounts in the
    // shipped file needs the same change there, or this test fails.
    const XpRuleValues d;
    const XpRuleValues& v = rules.values();
    EXPECT_EQ(v.baseXp1v1, d.baseXp1v1);
    EXPECT_EQ(v.baseXp2v2, d.baseXp2v2);
    EXPECT_EQ(v.levelBase, d.levelBase);
    EXPECT_EQ(v.levelIncrement, d.levelIncrement);
    EXPECT_FLOAT_EQ(v.winStreakRate, d.winStreakRate);
    EXPECT_FLOAT_EQ(v.difficultyRate, d.difficultyRate);
    // Unlocks have no built-in default, so they can only have come from the shipped file.
    EXPECT_FALSE(rules.unlocks().empty());
}

}  // namespace
