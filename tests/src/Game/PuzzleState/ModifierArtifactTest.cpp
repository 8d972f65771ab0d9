/*
 * Checks how battle modifiers are stored, combined and applied to players and units, which
 * modifiers and keys an artifact leaves behind, and how collected artifacts are recorded. The
 * modifier tests add records for one side to a shared pool, then apply them to the player or place
 * units, and read the resulting fields. The artifact table turns expected and actual records into
 * text and compares the sorted lists. The collection test needs no board: it puts a fake
 * environment in place of the profile and must take it out again before it ends.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "BattleFixture.h"
#include "src/Game/PuzzleState/rules/BattleModifiers.h"
#include "src/Game/PuzzleState/BattleServices.h"

namespace {

// The modifier pool is static and outlives a test, so it is emptied on both sides of a test; a
// leftover record would change counts and unit values in the next one.
class ModifierTest : public BattleBoardTest {
protected:
    void SetUp() override {
        BattleBoardTest::SetUp();
        BattleModifiers::removeAll();
    }
    void TearDown() override {
        // Records keep a pointer to their owner, so they go before the base fixture tears down its
        // players.
        BattleModifiers::removeAll();
        BattleBoardTest::TearDown();
    }
};

TEST(ModifierCombine, ModesAddPercentSetAndUnknown) {
    struct Case { int32_t old, value, mode, result; };
    // Mode 0 adds, 1 takes a percentage, 2 sets, and an unknown mode such as 7 keeps the old
    // value. The percentage adds 50 before dividing by 100: 37 at 150 gives 5600 / 100 = 56, while
    // -10 at 50 gives -450 / 100, cut towards zero to -4. An addition past the largest int32 wraps
    // to the smallest.
    const Case cases[] = {
        {100, 25, 0, 125}, {100, 125, 1, 125}, {37, 150, 1, 56}, {-10, 50, 1, -4},
        {80, 10, 2, 10},   {80, 10, 7, 80},    {2147483647, 1, 0, -2147483647 - 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BattleModifiers::combine(c.old, c.value, c.mode), c.result) << c.old << " " << c.value << " " << c.mode;
}

TEST_F(ModifierTest, PoolHoldsSixtyFourRecords) {
    // Identical records are not merged: the same call fills a new slot in each round.
    for (int32_t i = 0; i < BattleModifiers::MAX_MODIFIERS; ++i)
        ASSERT_NE(BattleModifiers::add(&right, 9, 3, 1, 0), nullptr);
    // The 65th record is refused with null, and the count below shows that the refusal leaves the
    // pool as it was.
    EXPECT_EQ(BattleModifiers::add(&right, 9, 3, 1, 0), nullptr);
    EXPECT_EQ(BattleModifiers::count(), 64);
    BattleModifiers::removeAll();
    EXPECT_NE(BattleModifiers::add(&right, 9, 3, 1, 0), nullptr);
}

TEST_F(ModifierTest, PlayerModifiersApplyOnceAndOnlyToTheirOwner) {
    right.life = 80;
    right.maxLife = 100;
    left.life = left.maxLife = 100;
    // Unit type 9 addresses the player itself; 0 to 8 are real unit types. Doubling the maximum
    // life also scales the current life, so 80 of 100 becomes 160 of 200.
    BattleModifiers::add(&right, 9, 0, 200, 1);
    BattleModifiers::add(&right, 9, 11, 1, 0);
    BattleModifiers::add(&right, 2, 14, 50, 2);  // unit-level: nothing on the player
    // A record without an owner must not reach a player, so the army size saved below has to stay
    // the same.
    BattleModifiers::add(nullptr, 9, 3, 5, 0);
    int32_t army = right.armySize;
    BattleModifiers::applyPlayerModifiers(&right);
    EXPECT_EQ(right.maxLife, 200);
    EXPECT_EQ(right.life, 160);
    EXPECT_EQ(right.spellBarMax, 200);
    EXPECT_EQ(right.firstTurnMoves, 4);
    EXPECT_EQ(right.armySize, army);
    // Applying has to be repeatable: if the 200 percent counted again, the maximum life would be
    // 400 and the first turn would have 5 moves.
    BattleModifiers::applyPlayerModifiers(&right);
    EXPECT_EQ(right.maxLife, 200) << "a second pass changes nothing";
    EXPECT_EQ(right.firstTurnMoves, 4);
    EXPECT_EQ(left.maxLife, 100);
}

TEST_F(ModifierTest, UnitModifiersReachEveryNewUnitOfTheirType) {
    BattleModifiers::add(&right, 3, 20, 10, 2);
    BattleModifiers::add(&right, 3, 14, 150, 1);
    BattleModifiers::add(&right, 3, 15, -1, 0);
    BattleModifiers::add(&right, 4, 13, 99, 2);
    // The second unit shows that the first did not change the shared table values. Were the
    // percentage applied to an already modified value, it would have 12 x 150 percent = 18 attack.
    for (int32_t n = 0; n < 2; ++n) {
        Units* u = place(3, 0, n, 0);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->startPercent, 10);
        EXPECT_EQ(u->attackValue, 12) << "8 x 150 percent, each unit once from its table value";
        EXPECT_EQ(u->turnsToCharge, 2);
        EXPECT_EQ(u->maxStrength, 4);
    }
    // Type 4 takes only its own record: maximum strength 99, but the plain attack of 8 that type 3
    // had raised to 12.
    Units* other = place(4, 0, 3, 0);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->maxStrength, 99);
    EXPECT_EQ(other->attackValue, 8);
    // The same unit type on the opponent's board keeps its start value of 50, because the records
    // belong to the right player.
    Units* enemy = place(3, 0, 0, 0, &leftBoard);
    ASSERT_NE(enemy, nullptr);
    EXPECT_EQ(enemy->startPercent, 50);
}

// What one artifact is expected to leave: a modifier (unit type, kind, value, mode) or a key
// (key, value, turns, trigger), on the player itself or on its opponent.
struct Expect {
    char what;
    bool onOpponent;
    int32_t a, b, c, d;
};
struct ArtifactCase {
    int32_t faction, index;
    // An empty list is a real expectation: the artifact must leave neither a modifier nor a key.
    std::vector<Expect> effects;
};

// Expected and actual effects both pass through this text form, so they can be sorted and a
// failure is readable. The modifier 7, 15, -1, 0 on the player itself becomes "M own 7,15,-1,0".
std::string describe(char what, bool opp, int32_t a, int32_t b, int32_t c, int32_t d) {
    return std::string(1, what) + (opp ? " opp " : " own ") + std::to_string(a) + "," + std::to_string(b) + "," +
           std::to_string(c) + "," + std::to_string(d);
}

// Gives one modifier for each of the nine unit types, 0 to 8; type 9 is left out because it stands
// for the player.
std::vector<Expect> allTypes(bool opp, int32_t kind, int32_t value, int32_t mode) {
    std::vector<Expect> v;
    for (int32_t t = 0; t < 9; ++t) v.push_back({'M', opp, t, kind, value, mode});
    return v;
}

// The first list is taken by value, so it can be extended and returned without touching the
// caller's.
std::vector<Expect> join(std::vector<Expect> a, const std::vector<Expect>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One against one: the side's maximum life is 102.
const std::vector<ArtifactCase>& artifactCases() {
    static const std::vector<ArtifactCase> cases = {
        {0, 0, {{'K', false, 26, 0, 255, 10}}},
        {0, 1, {{'M', false, 7, 15, -1, 0}}},
        {0, 2, {{'K', false, 116, 0, 255, 10}}},
        {0, 3, {{'M', false, 1, 17, 1, 2}}},
        {0, 4, {{'M', false, 6, 17, 100, 2}}},
        {0, 5, {{'M', false, 9, 4, 50, 0}}},
        {0, 6, {{'K', false, 25, 25, 255, 7}}},
        {0, 7, {{'M', false, 9, 8, 200, 1}}},
        {0, 8, {{'K', false, 32, 26, 255, 1}}},
        {0, 9, {{'M', false, 3, 20, 100, 2}}},
        {1, 0, {{'M', false, 9, 10, 1, 0}}},
        {1, 1, {{'M', false, 3, 14, 125, 1}, {'K', false, 80, 0, 255, 10}}},
        {1, 2, {{'M', false, 7, 15, -1, 0}}},
        {1, 3, {{'M', false, 9, 11, 1, 0}, {'M', false, 9, 12, 1, 0}}},
        {1, 4, {{'K', false, 52, 0, 255, 10}}},
        {1, 5, join({{'K', true, 120, 0, 255, 10}}, allTypes(true, 20, 10, 2))},
        {1, 6, {{'K', false, 103, 50, 255, 15}}},
        {1, 7, {{'K', false, 35, 0, 255, 10}}},
        {1, 8, {{'K', false, 32, 5, 255, 1}, {'K', false, 81, 0, 255, 10}}},
        {1, 9, {{'M', false, 6, 17, 100, 2}}},
        {2, 0, {{'M', false, 9, 0, 125, 1}}},
        {2, 1, {{'M', false, 7, 17, 1, 0}}},
        {2, 2, {{'M', false, 4, 17, 6, 2}}},
        {2, 3, {{'K', false, 44, 1, 255, 15}}},
        {2, 4, {{'M', false, 9, 4, 50, 0}}},
        {2, 5, {{'K', false, 104, 0, 255, 10}}},
        {2, 6, {{'M', false, 6, 17, 200, 1}}},
        {2, 7, {{'K', false, 118, 0, 255, 10}, {'M', false, 9, 10, 200, 1}}},
        {2, 8, {{'K', false, 32, 0, 255, 1}, {'K', false, 85, 2, 255, 15}}},
        {2, 9, {{'K', false, 86, 5, 255, 15}}},
        {3, 0, {{'K', false, 19, 0, 255, 10}}},
        {3, 1, {{'K', false, 119, 0, 255, 10}, {'M', false, 9, 10, 200, 1}}},
        {3, 2, {{'M', true, 9, 9, 50, 1}}},
        {3, 3, {{'M', false, 3, 14, 125, 1}}},
        {3, 4, {{'M', false, 6, 17, 200, 1}}},
        {3, 5, {{'K', false, 21, 0, 255, 10}}},
        {3, 6, {{'K', true, 10, 2, 255, 2}}},
        {3, 7, join({{'M', false, 9, 0, 25, 1}, {'M', false, 9, 8, 25, 1}, {'K', false, 115, 0, 255, 10}},
                    allTypes(false, 14, 175, 1))},
        {3, 8, {{'K', false, 32, 0, 255, 1}, {'K', false, 89, 0, 255, 10}}},
        {3, 9, {{'M', false, 1, 16, 200, 1}}},
        {4, 0, {{'K', false, 30, 0, 255, 10}}},
        {4, 1, {{'K', false, 31, 0, 255, 10}}},
        {4, 2, {{'K', false, 91, 0, 255, 10}}},
        {4, 3, {{'M', false, 9, 2, 100, 1}}},
        {4, 4, {{'K', false, 92, 0, 255, 10}}},
        {4, 5, {{'M', false, 7, 17, 100, 2}}},
        {4, 6, {{'M', false, 9, 5, 150, 1}, {'M', false, 9, 6, 150, 1}, {'M', false, 9, 7, 150, 1}}},
        {4, 7, {{'K', false, 27, 0, 255, 10}}},
        {4, 8, {{'K', false, 32, 5, 255, 1}, {'K', false, 95, 100, 255, 15}}},
        {4, 9, {{'K', false, 96, 0, 255, 10}}},
        {2, 10, {}},  // a human player: no HUD change
        {0, 11, {{'K', false, 99, 0, 255, 10}}},
        {3, 12, {{'K', true, 100, 0, 255, 10}}},
        {4, 13, {{'K', false, 98, 0, 255, 10}}},
    };
    return cases;
}

TEST_F(ModifierTest, EachArtifactProducesItsModifiersAndKeys) {
    // Five factions with ten artifacts each, and four further rows with indices 10 to 13. A lost
    // row stops the test here instead of passing unseen.
    ASSERT_EQ(artifactCases().size(), 54u);
    for (const ArtifactCase& c : artifactCases()) {
        SCOPED_TRACE(std::to_string(c.faction) + "/" + std::to_string(c.index));
        // Both stores are emptied for each row, or the effects of the previous artifact would show
        // up in the actual list.
        BattleModifiers::removeAll();
        StatusEffects::removeAll();
        // Some values are shares of the maximum life: for artifact 2/8, (102 * 2 + 50) / 100 = 2,
        // the value in its row.
        right.maxLife = 102;
        Artifacts::applyBattleEffect(c.faction, c.index, &right);
        std::vector<std::string> expected, actual;
        for (const Expect& e : c.effects) expected.push_back(describe(e.what, e.onOpponent, e.a, e.b, e.c, e.d));
        for (int32_t i = 0; i < BattleModifiers::count(); ++i) {
            BattleModifier* m = BattleModifiers::at(i);
            // The artifact is used by the right player, so a record owned by the left one counts
            // as the opponent's.
            actual.push_back(describe('M', m->owner == &left, m->unitType, m->kind, m->value, m->mode));
        }
        for (int32_t i = 0; i < StatusEffects::count(); ++i) {
            StatusEffect* s = StatusEffects::at(i);
            actual.push_back(describe('K', s->owner == &left, s->key, s->value, s->turns, s->trigger));
        }
        // Sorting makes the order of creation irrelevant, while an extra, missing or doubled
        // effect still fails.
        std::sort(expected.begin(), expected.end());
        std::sort(actual.begin(), actual.end());
        EXPECT_EQ(actual, expected);
    }
}

TEST_F(ModifierTest, MarkedArtifactsGiveTheWeakerEffectTheSecondTime) {
    Artifacts::applyBattleEffect(3, 1, &right);
    Artifacts::applyBattleEffect(3, 1, &right);
    // The second use adds a record of its own instead of changing the first, and its value is 150
    // instead of 200.
    ASSERT_EQ(BattleModifiers::count(), 2);
    EXPECT_EQ(BattleModifiers::at(0)->value, 200);
    EXPECT_EQ(BattleModifiers::at(1)->value, 150);
    right.maxLife = 20;
    StatusEffects::removeAll();
    Artifacts::applyBattleEffect(2, 8, &right);
    StatusEffect* regen = StatusEffects::find(&right, 85, false);
    ASSERT_NE(regen, nullptr);
    EXPECT_EQ(regen->value, 1) << "(40 + 50) / 100 is raised to 1";
}

TEST_F(ModifierTest, OutOfRangeArtifactsDoNothing) {
    // Valid factions are 0 to 4, and the case table above ends at index 13, so these pairs lie
    // just outside or further off on both sides.
    for (auto [f, i] : {std::pair{5, 0}, std::pair{0, 15}, std::pair{-1, 3}, std::pair{2, 14}, std::pair{0, -1}})
        Artifacts::applyBattleEffect(f, i, &right);
    EXPECT_EQ(BattleModifiers::count(), 0);
    EXPECT_EQ(StatusEffects::count(), 0);
}

// The profile values the collection reads, kept in the test.
class FakeProfiles : public BattleEnvironment {
public:
    int32_t gameMode() const override { return mode; }
    int32_t getAdventureStat(int32_t stat) const override { return stat == 13 ? collected : stat == 0 ? campaign : 0; }
    // Writes to other stats are dropped, so the campaign stays 2 throughout the test.
    void setAdventureStat(int32_t stat, int32_t value) override { if (stat == 13) collected = value; }
    // The index is not checked here: a faction outside 0 to 4 has to be turned away before the
    // environment is asked.
    uint16_t getCollectedArtifacts(int32_t f) const override { return masks[f]; }
    void setCollectedArtifacts(int32_t f, uint16_t m) override { masks[f] = m; }
    void unlockAchievement(int32_t, int32_t a) override { award = a; }
    int32_t mode = 0, collected = 0, campaign = 2, award = -1;
    // 0x3FF has bits 0 to 9 set, which is a faction's full set of ten.
    uint16_t masks[5] = {0x3FF, 0x3FF, 0x3FF, 0x3FF, 0x3FF};
};

TEST(ArtifactCollection, BitsMasksAndTheAward) {
    FakeProfiles env;
    setBattleEnvironment(&env);
    // Only faction 0 starts empty, so its tenth artifact completes the whole collection.
    env.masks[0] = 0;
    // Nine artifacts set bits 0 to 8, which is 0x1FF, one short of the award.
    for (int32_t i = 0; i < 9; ++i) Artifacts::collect(0, i);
    EXPECT_EQ(env.award, -1);
    EXPECT_EQ(env.masks[0], 0x1FF) << "campaign 2 is the Corvale campaign";
    // A faction of 5 and an index of 15 are both ignored, so the collected bits stay 0x1FF.
    Artifacts::collect(5, 9);
    Artifacts::collect(0, 15);
    EXPECT_EQ(env.collected, 0x1FF);
    Artifacts::collect(0, 9);
    EXPECT_EQ(env.award, 5);
    EXPECT_TRUE(Artifacts::isCollected(0, 4));
    EXPECT_TRUE(Artifacts::anyCollected());
    EXPECT_FALSE(Artifacts::isCollected(5, 0));
    EXPECT_FALSE(Artifacts::isCollected(0, 15));
    // Bit 10 is 0x400, the first one above the ten ordinary artifacts; in mode 1 it is refused
    // although it is set, while bit 0 still counts.
    EXPECT_TRUE(Artifacts::isInMask(0x400, 10));
    env.mode = 1;
    EXPECT_FALSE(Artifacts::isInMask(0x400, 10)) << "local multiplayer has no shared artifacts";
    EXPECT_TRUE(Artifacts::isInMask(0x1, 0));
    // The environment is global and points at a local object, so it must be reset before that
    // object goes. The checks above are EXPECTs, which do not return early, so this line is
    // reached.
    setBattleEnvironment(nullptr);
}

}  // namespace
