// Campaign experience: thresholds, the battle's reward, levelling of the hero and the unit types,
// elite reserves and the mastery achievement.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BoardData.h"
#include "ScriptAssembler.h"
#include "tests/src/Game/MenuState/ScriptGlobalsFixture.h"
#include "engine/core/PMemory.h"
#include "foundation/HIOStream.h"
#include "foundation/DataDigest.h"
#include "foundation/Services/SystemEventProcessor.h"
#include "src/Game/MenuState/campaign/CampaignLevelling.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Game/PuzzleState/board/Layout.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Saves/Profile.h"
#include "src/Script/Script.h"
#include "tests/fixtures/ScratchFolder.h"

namespace {

// The tests fill profile slots 0 and 1 with an army, set the battle's life and the experience
// global, then call the levelling functions and read the results back from the same shared
// profiles. computeBattleXp works from the opponent's profile and leaves its result in
// GLOBAL_BATTLE_XP; updateLevel takes its gain from that global, so a test can also set it
// directly. Profiles, layout, script globals and battleResultLife are all global state, which is
// why the fixture sets them again before each test.
constexpr int32_t OPPONENT = 0;
constexpr int32_t PLAYER = 1;

// Both threshold functions answer -1 for a level or type outside their tables. The hero's table
// ends one level later than it rises: levels 8 and 9 both give 2800, so a hero at the top level
// still has a full bar to show.
TEST(LevelThresholds, HeroAndUnitTypes)
{
    const std::pair<int32_t, int32_t> hero[] = {{-1, -1}, {0, 100}, {4, 1200}, {8, 2800}, {9, 2800}, {10, -1}};
    for (auto [level, expected] : hero) EXPECT_EQ(levelXpThreshold(level), expected) << level;

    struct Case {
        int32_t type, level, expected;
    };
    // The rows after type 8 probe each edge separately: type 9 and type -1 with a valid level,
    // then levels 5 and -1 with a valid type. Unit levels therefore run from 0 to 4.
    const Case units[] = {{0, 0, 40},   {2, 4, 2000},  {3, 0, 360}, {5, 3, 2680}, {6, 1, 1400}, {8, 4, 2920},
                          {9, 0, -1},   {-1, 0, -1},   {0, 5, -1},  {0, -1, -1}};
    for (const Case& c : units) EXPECT_EQ(unitLevelXpThreshold(c.type, c.level), c.expected) << c.type << "/" << c.level;
}

class CampaignProfile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The script globals have to be loaded before GLOBAL_BATTLE_XP is set further down.
        loadCommonScriptGlobals();
        Profile::resetModuleForTests();
        for (int32_t slot = 0; slot < 4; ++slot) Profile::resetProfile(slot);
        // A layout left loaded could supply its own experience in place of the reward computed
        // from the army.
        Layout::reset();
        // Any life above 0 counts as a won battle; 0 would make the reward 0 and keep the elite
        // stock from being updated.
        battleResultLife = 20;
        Script::setGlobal(GLOBAL_BATTLE_XP, 0);
        // Opponent's faction 0 unit data: first stat byte of a few types and levels.
        Units::setLevelStat(0, 0, 1, 0, 20);
        Units::setLevelStat(0, 1, 0, 0, 15);
        Units::setLevelStat(0, 3, 2, 0, 40);
        Units::setLevelStat(0, 8, 1, 0, 90);
    }
    // battleResultLife is a global that outlives the fixture, so it goes back to -1 for the tests
    // that follow.
    void TearDown() override { battleResultLife = -1; }

    // Each elite slot is three consecutive profile stats, type, level and count: 14 to 16 for slot
    // 0 and 17 to 19 for slot 1. A type of -1 means the slot is empty.
    static void setElite(int32_t slot, int32_t which, int32_t type, int32_t level, int32_t count)
    {
        Profile::setProfileStat(slot, which == 0 ? 14 : 17, type);
        Profile::setProfileStat(slot, which == 0 ? 15 : 18, level);
        Profile::setProfileStat(slot, which == 0 ? 16 : 19, count);
    }
    // Core slots are pairs of type and level starting at stat 8, so slot 2 uses stats 12 and 13.
    // Unlike the elites, they have no count.
    static void setCore(int32_t slot, int32_t which, int32_t type, int32_t level)
    {
        Profile::setProfileStat(slot, 8 + 2 * which, type);
        Profile::setProfileStat(slot, 9 + 2 * which, level);
    }
};

TEST_F(CampaignProfile, BattleRewardFromTheOpponentsArmy)
{
    struct Elite {
        int32_t type, level, count;
    };
    struct Case {
        const char* name;
        int32_t life;
        Elite elites[2];
        int32_t expected;
    };
    // Cores 20 + 15 and hero level 2 throughout: reward = ((units) x 2 + 90) x 1.2.
    const Case cases[] = {
        {"a defeat is worth nothing", 0, {{3, 2, 1}, {-1, 0, 0}}, 0},
        {"cores only", 20, {{-1, 0, 0}, {-1, 0, 0}}, (35 * 2 + 90) * 12 / 10},
        {"one elite counts half its stat", 20, {{3, 2, 1}, {-1, 0, 0}}, (55 * 2 + 90) * 12 / 10},
        {"a full group counts twice that", 20, {{3, 2, 10}, {-1, 0, 0}}, (75 * 2 + 90) * 12 / 10},
        {"a group of three power units", 20, {{3, 2, 10}, {8, 1, 3}}, (165 * 2 + 90) * 12 / 10},
        {"an elite slot without units", 20, {{3, 2, 0}, {8, 1, 0}}, (35 * 2 + 90) * 12 / 10},
    };
    // The profile is reset for each case so that no elite of the previous one is counted. In the
    // fifth case the cores give 20 + 15, the full group of type 3 its whole 40 and the three type
    // 8 units their whole 90: 165, hence (330 + 90) x 1.2 = 504.
    for (const Case& c : cases) {
        Profile::resetProfile(OPPONENT);
        Profile::setProfileStat(OPPONENT, 0, 0);
        Profile::setProfileStat(OPPONENT, 1, 2);
        setCore(OPPONENT, 0, 0, 1);
        setCore(OPPONENT, 1, 1, 0);
        for (int32_t k = 0; k < 2; ++k) setElite(OPPONENT, k, c.elites[k].type, c.elites[k].level, c.elites[k].count);
        battleResultLife = c.life;
        EXPECT_EQ(computeBattleXp(), c.expected) << c.name;
        EXPECT_EQ(Script::getGlobal(GLOBAL_BATTLE_XP), c.expected) << c.name;
    }
}

// Stat 22 of the opponent decides the source of the reward: 0 marks a named enemy and takes the
// 450 written in the layout, -1 falls back to the army formula.
TEST_F(CampaignProfile, ALayoutsOwnExperienceServesNamedEnemiesOnly)
{
    std::filesystem::path previous;
    const std::filesystem::path folder = twtest::enterScratchFolder("levelling_", &previous);
    // The board file is generated here, so the digest test is off while it is loaded and is
    // switched on again at the end, since the setting is global.
    setDataDigestTestEnabled(false);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(BoardData::compileLayouts("layout 3\nscript 1 0 0 450\n", bytes, error)) << error;
    std::filesystem::create_directories("res/system");
    ASSERT_TRUE(BoardData::writeBinary("res/system/board.dat", bytes));
    ASSERT_TRUE(Layout::load(0, 3));

    Profile::setProfileStat(OPPONENT, 1, 2);
    Profile::setProfileStat(OPPONENT, 22, 0);
    EXPECT_EQ(computeBattleXp(), 450);
    Profile::setProfileStat(OPPONENT, 22, -1);   // an ordinary enemy: its army counts
    // The reset opponent has no units that count, which leaves only the hero's part: 90 x 1.2 =
    // 108.
    EXPECT_EQ(computeBattleXp(), 90 * 12 / 10);

    Layout::reset();
    setDataDigestTestEnabled(true);
    twtest::leaveScratchFolder(folder, previous);
}

// Each level reached subtracts its threshold and the remainder is tried against the next: 800
// experience pays 100, 220 and 480 and ends at level 3 with 0. At level 9 the experience is pinned
// to 2800 whatever was left over.
TEST_F(CampaignProfile, HeroLevelsWhileTheExperienceCoversTheThreshold)
{
    struct Case {
        const char* name;
        int32_t level, experience, gain;
        int32_t expectedLevel, expectedExperience;
        bool rose;
    };
    const Case cases[] = {
        {"no reward changes nothing", 0, 50, 0, 0, 50, false},
        {"below the threshold", 0, 50, 49, 0, 99, false},
        {"one level, the rest kept", 0, 50, 100, 1, 50, true},
        {"several levels at once", 0, 0, 100 + 220 + 480, 3, 0, true},
        {"reaching level 9 keeps 2800", 8, 2700, 200, 9, 2800, true},
        {"level 9 gains nothing", 9, 2800, 500, 9, 2800, false},
    };
    // Static storage lets the lambda below count without a capture.
    static int32_t refreshes;
    for (const Case& c : cases) {
        Profile::setProfileStat(PLAYER, 1, c.level);
        Profile::setAdventureProfileStat(14, c.experience);
        Script::setGlobal(GLOBAL_BATTLE_XP, c.gain);
        refreshes = 0;
        EXPECT_EQ(updateLevel([] { ++refreshes; }), c.rose) << c.name;
        EXPECT_EQ(Profile::getProfileStat(PLAYER, 1), c.expectedLevel) << c.name;
        EXPECT_EQ(Profile::getAdventureProfileStat(14), c.expectedExperience) << c.name;
        // The refresh function runs once for any gain other than 0, even when no level was
        // reached, and not once per level.
        EXPECT_EQ(refreshes, c.gain != 0 ? 1 : 0) << c.name;
    }
}

// Experience is kept per unit type in the adventure profile, as a level stat followed by an
// experience stat, while each army slot holds a copy of the level. A type is paid once however
// many slots hold it, and the new level is then written to all of them.
TEST_F(CampaignProfile, EachUnitTypeLevelsOnceAndEverySlotOfItFollows)
{
    // Core type 0 in two slots, type 1 in the third; elite A type 5 and elite B type 8 share
    // their levelling pair; type 6 is not in the army.
    setCore(PLAYER, 0, 0, 0);
    setCore(PLAYER, 1, 0, 0);
    setCore(PLAYER, 2, 1, 0);
    setElite(PLAYER, 0, 5, 0, 2);
    setElite(PLAYER, 1, 8, 0, 1);
    Profile::setAdventureProfileStat(16, 30);     // type 0: level 0, 30 experience
    Profile::setAdventureProfileStat(26, 2900);   // type 6: level 3
    Profile::setAdventureProfileStat(25, 3);
    // Were type 0 paid once per slot, it would receive 720 instead of 360 and the remainder of 50
    // below would not come out.
    Script::setGlobal(GLOBAL_BATTLE_XP, 360);
    updateLevel();

    // Type 0: 390 covers 40 then 300: level 2 with 50 left, in both of its slots.
    EXPECT_EQ(Profile::getAdventureProfileStat(15), 2);
    EXPECT_EQ(Profile::getAdventureProfileStat(16), 50);
    EXPECT_EQ(Profile::getProfileStat(PLAYER, 9), 2);
    EXPECT_EQ(Profile::getProfileStat(PLAYER, 11), 2);
    // Type 1: 360 covers 40 and 300.
    EXPECT_EQ(Profile::getAdventureProfileStat(17), 2);
    EXPECT_EQ(Profile::getAdventureProfileStat(18), 20);
    EXPECT_EQ(Profile::getProfileStat(PLAYER, 13), 2);
    // Type 5 reaches level 1 with 0 left; type 8 then adds 360 to the same pair.
    EXPECT_EQ(Profile::getAdventureProfileStat(29), 1);
    EXPECT_EQ(Profile::getAdventureProfileStat(30), 360);
    EXPECT_EQ(Profile::getProfileStat(PLAYER, 15), 1);
    // Not in the army: untouched.
    EXPECT_EQ(Profile::getAdventureProfileStat(25), 3);
    EXPECT_EQ(Profile::getAdventureProfileStat(26), 2900);

    // A unit type at level 4 shows its level-4 threshold as its experience.
    setElite(PLAYER, 0, 6, 3, 5);
    // Emptying the second elite slot keeps type 8 from taking part in this second round.
    setElite(PLAYER, 1, -1, 0, 0);
    Script::setGlobal(GLOBAL_BATTLE_XP, 100);
    updateLevel();
    EXPECT_EQ(Profile::getAdventureProfileStat(25), 4);
    // 2900 + 100 covers the level 3 threshold, but level 4 is the last one, so the remainder is
    // replaced by that level's 2920.
    EXPECT_EQ(Profile::getAdventureProfileStat(26), 2920);
    EXPECT_EQ(Profile::getProfileStat(PLAYER, 15), 4);
}

// The stock of a type is the adventure stat with the type's own number, here stat 4 for type 4.
// The reserve is the stock minus the units in the slot, 9 - 6 = 3. A victory writes the slot's
// count over the stock, so it becomes 6 and the reserve 0.
TEST_F(CampaignProfile, VictoriesReturnEliteSurvivorsToTheStock)
{
    setElite(PLAYER, 0, 4, 0, 6);
    setElite(PLAYER, 1, -1, 0, 0);
    Profile::setAdventureProfileStat(4, 9);
    Script::setGlobal(GLOBAL_BATTLE_XP, 10);

    battleResultLife = 0;   // a script may grant experience after a defeat: the stock stays
    updateLevel();
    EXPECT_EQ(Profile::getAdventureProfileStat(4), 9);
    EXPECT_EQ(computeEliteReserves().eliteA, 3);

    battleResultLife = 5;
    updateLevel();
    EXPECT_EQ(Profile::getAdventureProfileStat(4), 6);
    EXPECT_EQ(computeEliteReserves().eliteA, 0);
    EXPECT_EQ(computeEliteReserves().eliteB, 0) << "no elite B";

    // More units in the army than in the stock never makes a negative reserve.
    setElite(PLAYER, 1, 8, 0, 3);
    Profile::setAdventureProfileStat(8, 1);
    // 1 in stock minus 3 in the slot would be -2; the reserve stops at 0.
    EXPECT_EQ(computeEliteReserves().eliteB, 0);
}

TEST_F(CampaignProfile, AnEliteTypeOutOfRangeTouchesNoStockAndNoLevel)
{
    // Elite nibbles 12 and 9 (no unit type) as a save file or peer could carry them.
    uint8_t record[Profile::PROFILE_RECORD_SIZE];
    std::memcpy(record, Profile::getProfileRecord(PLAYER), sizeof record);
    record[9] = 0xC1;
    record[10] = 0x92;
    record[11] = 0x55;
    // The whole record is installed as raw bytes, the way loaded data would arrive, instead of
    // stat by stat.
    Profile::setProfile(PLAYER, record);
    uint8_t adventure[Profile::ADVENTURE_PROFILE_SIZE];
    std::memcpy(adventure, Profile::getAdventureProfile(), sizeof adventure);

    // 3000 exceeds every unit threshold tested above, so a level wrongly written for a bad type
    // would show in the byte comparison.
    Script::setGlobal(GLOBAL_BATTLE_XP, 3000);
    updateLevel();
    const EliteReserves reserves = computeEliteReserves();
    EXPECT_EQ(reserves.eliteA, 0);
    EXPECT_EQ(reserves.eliteB, 0);
    // Of the adventure profile only the hero's experience (bytes 22 and 23) moved.
    const uint8_t* after = Profile::getAdventureProfile();
    for (int32_t i = 0; i < Profile::ADVENTURE_PROFILE_SIZE; ++i) {
        if (i == 22 || i == 23) continue;
        EXPECT_EQ(after[i], adventure[i]) << "byte " << i;
    }
}

// Stands in for the platform's user and keeps the index of each achievement unlocked, in order, so
// that a test can see both which one was requested and how often.
class RecordingUser final : public SystemUserInfo {
public:
    bool isLoggedOn() override { return true; }
    bool mayPlayOnline() override { return true; }
    const char* getPersonaName() override { return ""; }
    void getUserId(uint64_t* out) override { *out = 0; }
    void unlockAchievement(int32_t index) override { unlocked.push_back(index); }
    bool showFriendsOverlay() override { return false; }
    bool showInviteOverlay(int32_t) override { return false; }
    bool showInviteOverlay() override { return false; }
    bool canReadCloudFile(const char*) override { return false; }
    std::vector<int32_t> unlocked;
};

TEST_F(CampaignProfile, MasteryNeedsTheTopHeroLevelAndEveryUnitTypeAtFour)
{
    RecordingUser user;
    Profile::setProfileStat(PLAYER, 1, 9);
    // The odd stats 15 to 29 are eight levels for nine unit types, because types 5 and 8 share the
    // last pair.
    for (int32_t stat = 15; stat <= 29; stat += 2) Profile::setAdventureProfileStat(stat, 4);
    // One condition is broken at a time: first a single type at level 3 under a level 9 hero, then
    // a level 8 hero with all types at 4. Neither may unlock anything.
    Profile::setAdventureProfileStat(27, 3);
    EXPECT_FALSE(checkCampaignMastery(&user));
    Profile::setAdventureProfileStat(27, 4);
    Profile::setProfileStat(PLAYER, 1, 8);
    EXPECT_FALSE(checkCampaignMastery(&user));
    EXPECT_TRUE(user.unlocked.empty());

    Profile::setProfileStat(PLAYER, 1, 9);
    EXPECT_TRUE(checkCampaignMastery(&user));
    // The comparison with a one-element list also proves that the two failed checks and the
    // successful one made a single request between them.
    EXPECT_EQ(user.unlocked, std::vector<int32_t>{1});
    EXPECT_TRUE(checkCampaignMastery(nullptr)) << "no user: nothing to unlock through";
}

}  // namespace
