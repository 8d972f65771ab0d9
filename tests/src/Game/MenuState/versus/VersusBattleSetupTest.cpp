// Versus set-ups and the battle scenery: what each set-up hands the battle state, and which
// sceneries a faction can draw.

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "foundation/Managers/MusicDirector.h"
#include "foundation/Util.h"
#include "src/Game/MenuState/versus/VersusBattleSetup.h"
#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Saves/Profile.h"

namespace {

// Each case draws 300 times from one seeded run of numbers and gathers the ids in a set. Comparing
// the whole set catches both a row that never comes up and an id that does not belong. With seven
// rows, missing one in 300 draws is practically impossible, and the fixed seed makes the outcome
// repeatable.
TEST(BattleScenery, EachFactionDrawsEveryRowOfItsListAndNothingElse)
{
    struct Case {
        int32_t faction;
        int32_t matchType;
        std::set<int32_t> rows;
    };
    // The two team match types expect 202 and 203 in place of the faction's own list, as faction 3
    // shows by appearing both ways. Faction 9 has no list and falls back to 190 alone.
    const Case cases[] = {
        {0, MATCH_ONE_VS_ONE, {223, 222, 218, 217, 216}},
        {1, MATCH_ONE_VS_ONE, {215, 213, 211, 209}},
        {2, MATCH_ONE_VS_COMPUTER, {190, 189, 186, 184, 180, 188, 187}},
        {3, MATCH_ONE_VS_ONE, {201, 199, 198, 193, 191}},
        {4, 0, {228, 226, 225}},
        {3, MATCH_TWO_VS_TWO, {202, 203}},
        {0, MATCH_COOP_VS_COMPUTER, {202, 203}},
        {9, MATCH_ONE_VS_ONE, {190}},
    };
    seedRandom(77);
    for (const Case& c : cases) {
        std::set<int32_t> seen;
        for (int32_t i = 0; i < 300; ++i) {
            const int32_t id = pickBattleScenery(c.faction, c.matchType);
            seen.insert(id);
            // The size picks out the faction lists, whose sceneries must each have an ambience.
            // The team pair 202 and 203 has none, so it must stay out of this check.
            if (c.rows.size() > 2) {
                EXPECT_STRNE(getSceneryAmbience(id), "") << id;
            }
        }
        EXPECT_EQ(seen, c.rows) << "faction " << c.faction << ", match type " << c.matchType;
    }
}

TEST(BattleScenery, DrawsExactlyOneNumberWhateverTheFaction)
{
    // The number that follows the pick must be the second one of seed 5. A pick that drew nothing
    // would leave the first, and one that drew twice would leave the third. Faction -1 has no list
    // and must still use up its one draw, or later draws would shift with the faction.
    for (int32_t faction : {0, 2, 4, -1}) {
        seedRandom(5);
        pickBattleScenery(faction, MATCH_ONE_VS_ONE);
        const uint32_t next = randomNext();
        seedRandom(5);
        randomNext();
        EXPECT_EQ(randomNext(), next) << faction;
    }
    seedRandom(5);
    const uint32_t draw = randomNext();
    seedRandom(5);
    // Here the order of the rows counts, not just their presence: the draw modulo 7 is the index,
    // so a draw of 9 gives row 2, scenery 186.
    const int32_t thessil[] = {190, 189, 186, 184, 180, 188, 187};
    EXPECT_EQ(pickBattleScenery(2, MATCH_ONE_VS_ONE), thessil[draw % 7]);
}

TEST(BattleScenery, AmbienceOfKnownAndUnknownSceneries)
{
    EXPECT_STREQ(getSceneryAmbience(190), "Orvix_SFX/Environments/Prologue/prologue");
    EXPECT_STREQ(getSceneryAmbience(198), "Orvix_SFX/Environments/Velg/velg_area3");
    EXPECT_STREQ(getSceneryAmbience(228), "Orvix_SFX/Environments/Orrath/ORRATH_area1");
    // An id without ambience answers an empty string, not null: EXPECT_STREQ treats null and "" as
    // different.
    for (int32_t id : {202, 203, 0, -1, 229}) EXPECT_STREQ(getSceneryAmbience(id), "") << id;
}

// The battle asks for its end music on every frame of the banner: only the first ask starts it.
TEST(BattleMusic, TheEndMusicStartsOnceHoweverOftenItIsAsked)
{
    MusicDirector::init();
    changeBattleMusic("Victory");
    EXPECT_EQ(MusicDirector::currentCue(), "Victory");
    EXPECT_EQ(MusicDirector::getState(), MusicDirector::STATE_VICTORY);
    const float started = MusicDirector::getTimer();
    // Time has to pass before the cue is asked for again. Otherwise a restarted timer would equal
    // the running one and the check below could not tell them apart.
    MusicDirector::update(0.5f);
    const float running = MusicDirector::getTimer();
    ASSERT_LT(running, started);
    for (int i = 0; i < 3; ++i) changeBattleMusic("Victory");
    EXPECT_EQ(MusicDirector::getTimer(), running) << "asked again, the music started over";
    changeBattleMusic("Defeat");
    EXPECT_EQ(MusicDirector::currentCue(), "Defeat");
    changeBattleMusic("Battle1");
    EXPECT_EQ(MusicDirector::currentCue(), "Defeat") << "only the end cues";
    MusicDirector::init();
}

// The battle reads the profile slots through its environment, as in the game.
class ProfileEnvironment final : public BattleEnvironment {
public:
    // Copies a whole record, so out must have room for PROFILE_RECORD_SIZE bytes. Without a record
    // it returns false and leaves out untouched.
    bool getBattleProfileRecord(int32_t slot, uint8_t* out) const override
    {
        const uint8_t* record = Profile::getProfileRecord(static_cast<uint32_t>(slot));
        if (!record) return false;
        std::memcpy(out, record, Profile::PROFILE_RECORD_SIZE);
        return true;
    }
};

// Members are built before SetUp and destroyed after TearDown, so env is alive for as long as it
// is registered as the battle environment.
class VersusSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        Profile::resetModuleForTests();
        // Each slot gets its own faction, so a battle that took the wrong slot's record shows up
        // in the byte comparison. The artifact stats start at values other than -1 so that
        // clearing them is visible.
        for (int32_t slot = 0; slot < 4; ++slot) {
            Profile::resetProfile(slot);
            Profile::setProfileStat(slot, 0, slot);      // factions 0 to 3
            Profile::setProfileStat(slot, 4, 5);         // artifacts equipped
            Profile::setProfileStat(slot, 26, 6);
        }
        setBattleEnvironment(&env);
        settings.team1[0] = 0;
        settings.team2[0] = 1;
        settings.team1[1] = 2;
        settings.team2[1] = 7;   // not a slot: the check makes it -1
        settings.turnSeconds = 60;
        // Leaves a stale action in the shared queue, so that the first case proves the set-up
        // empties it.
        PuzzleState::singlePlayerQueue().enqueue(1, 0, 0, 0, 0, 0);
    }
    void TearDown() override { setBattleEnvironment(nullptr); }

    ProfileEnvironment env;
    VersusSettings settings;
    PuzzleState battle;
};

TEST_F(VersusSetup, EachMatchTypeHandsTheBattleItsPlayers)
{
    struct Case {
        int32_t matchType;
        bool artifacts;
        int32_t kinds[4];
        // Places alternate between the teams: team1[0], team2[0], team1[1], team2[1]. Two against
        // two therefore expects 0, 1, 2 and then -1 for the rejected 7. A computer place also has
        // controller -1.
        int32_t controllers[4];
        bool twoVsTwo;
        std::set<int32_t> sceneries;   // of the scenery faction
        bool artifactsKept;
    };
    const std::set<int32_t> corvale = {223, 222, 218, 217, 216}, kazmir = {215, 213, 211, 209};
    // One against one expects the list of faction 0, slot 0's faction; against the computer it is
    // faction 1's, that of the human's slot 1. Artifacts survive against the computer even with
    // the setting off.
    const Case cases[] = {
        {MATCH_ONE_VS_ONE, false, {0, 0, -1, -1}, {0, 1, -1, -1}, false, corvale, false},
        {MATCH_ONE_VS_ONE, true, {0, 0, -1, -1}, {0, 1, -1, -1}, false, corvale, true},
        {MATCH_ONE_VS_COMPUTER, false, {1, 0, -1, -1}, {-1, 1, -1, -1}, false, kazmir, true},
        {MATCH_TWO_VS_TWO, false, {0, 0, 0, 0}, {0, 1, 2, -1}, true, {202, 203}, false},
        {MATCH_COOP_VS_COMPUTER, false, {1, 0, 1, 0}, {-1, 1, -1, -1}, true, {202, 203}, true},
    };
    for (const Case& c : cases) {
        settings.matchType = c.matchType;
        settings.artifactsEnabled = c.artifacts;
        // A set-up may have written -1 over these stats in the profiles themselves, so they are
        // restored for each case. Without this the second case could not find the 5 and 6 it
        // expects to be kept.
        for (int32_t slot = 0; slot < 4; ++slot) {
            Profile::setProfileStat(slot, 4, 5);
            Profile::setProfileStat(slot, 26, 6);
        }
        setupVersusBattle(settings, battle);
        SCOPED_TRACE(c.matchType);
        for (int32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(battle.kinds[i], c.kinds[i]) << i;
            EXPECT_EQ(battle.controllers[i], c.controllers[i]) << i;
        }
        EXPECT_EQ(battle.isTwoVsTwo(), c.twoVsTwo);
        EXPECT_EQ(battle.playerCount, c.twoVsTwo ? 4 : 2);
        EXPECT_EQ(battle.getQueue(), &PuzzleState::singlePlayerQueue());
        EXPECT_EQ(PuzzleState::singlePlayerQueue().getCount(0), 0) << "the queue starts empty";
        EXPECT_EQ(battle.returnState, 0);
        EXPECT_EQ(battle.turnClock, 60.0f);
        EXPECT_EQ(c.sceneries.count(battle.defaultBackdrop), 1u) << battle.defaultBackdrop;
        EXPECT_EQ(Profile::getProfileStat(0, 20), 3);
        EXPECT_EQ(Profile::getProfileStat(1, 20), 3);
        // Slot 3 belongs to neither team, yet it is checked too: clearing covers all four
        // profiles, not just those playing.
        for (int32_t slot = 0; slot < 4; ++slot) {
            EXPECT_EQ(Profile::getProfileStat(slot, 4), c.artifactsKept ? 5 : -1) << slot;
            EXPECT_EQ(Profile::getProfileStat(slot, 26), c.artifactsKept ? 6 : -1) << slot;
        }
        // The battle took the profiles as written, artifacts cleared included.
        for (int32_t slot = 0; slot < 4; ++slot)
            EXPECT_EQ(std::memcmp(battle.profiles[slot].bytes, Profile::getProfileRecord(slot), 14), 0) << slot;
    }
}

}  // namespace
