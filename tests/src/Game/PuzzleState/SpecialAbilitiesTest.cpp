/*
 * Triggers special abilities by launching projectiles, attacking, removing units, running charge
 * turns or creating walls, then reads the outcome back from the board cells, the players' life and
 * strength values, and the StatusEffects list. That list is static and shared by both sides, so a
 * test that loops over cases calls TearDown and SetUp itself to start the next case without
 * leftovers. Player settings such as faction and wall bonus are set before the piece is created or
 * the hook is called, because that is the moment they are read.
 */
#include <set>

#include "BattleFixture.h"
#include "src/Game/PuzzleState/rules/Combat.h"
#include "src/Game/PuzzleState/Entities/Projectile.h"
#include "src/Game/PuzzleState/rules/SpecialAbilities.h"
#include "src/Game/PuzzleState/rules/StatusEffectKeys.h"

namespace {

class AbilityTest : public BattleBoardTest {
protected:
    Entity* wallAt(int32_t c, int32_t r, GameBoard& b) { return b.createWallAt(0, c, r, 100, 0); }
    // The insertion result is not checked, so callers learn only whether the entity could be
    // created; a null return means there is nothing to launch.
    Entity* projectile(int32_t type, int32_t column, int32_t row) {
        Entity* p = rightBoard.createEntity(KIND_PROJECTILE, type, -1, true, 0);
        if (p) rightBoard.insertEntity(p, column, row, false);
        return p;
    }
    int32_t countKey(int32_t key) const {
        int32_t n = 0;
        for (int32_t i = 0; i < StatusEffects::count(); ++i)
            if (StatusEffects::at(i)->key == key) ++n;
        return n;
    }
};

TEST_F(AbilityTest, EveryHookPointHasItsTable) {
    // One entry per hook point, in hook order. The entries add up to the 167 checked below, so
    // moving a row from one table to another keeps the total but still fails the per-point check.
    const int32_t expected[] = {33, 4, 9, 34, 22, 8, 7, 27, 23};
    int32_t total = 0;
    for (int32_t point = 0; point < 9; ++point) {
        EXPECT_EQ(SpecialAbilities::rowCount(point), expected[point]) << point;
        total += SpecialAbilities::rowCount(point);
    }
    // Index 9 is one past the last hook point and has to answer an empty table.
    EXPECT_EQ(SpecialAbilities::rowCount(9), 0);
    EXPECT_EQ(total, 167);
}

TEST_F(AbilityTest, NewWallsGetTheirFactionsEffects) {
    struct Case {
        int32_t faction;
        int32_t key;  // expected on the new wall, -1 none
        int32_t value;
    } cases[] = {{0, -1, 0}, {1, EFFECT_CHARGE_SIGIL, 25}, {2, EFFECT_WALL_REGENERATION, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faction);
        // The framework has already run SetUp before the body and runs TearDown after it, so this
        // order keeps the two calls paired while giving each faction a fresh board.
        TearDown();
        SetUp();
        right.faction = c.faction;
        right.wallBonus = 0;
        Entity* w = wallAt(2, 5, rightBoard);
        ASSERT_NE(w, nullptr);
        // The count covers the whole list, so it also catches an extra effect landing on another
        // carrier, which the lookup on the wall would miss.
        EXPECT_EQ(StatusEffects::count(), c.key < 0 ? 0 : 1);
        if (c.key >= 0) {
            StatusEffect* fx = StatusEffects::findOnEntity(w, c.key, true);
            ASSERT_NE(fx, nullptr);
            EXPECT_EQ(fx->value, c.value);
        }
    }
}

TEST_F(AbilityTest, TakeableAuraMarksNewWallsForItsSlot) {
    // The aura sits on the player, not on a piece, and must exist before the wall does: the wall
    // is marked while it is being created, with the owner's index on the board as the value.
    StatusEffects::addToOwner(EFFECT_TAKEABLE_AURA, 0, StatusEffects::PERMANENT, TRIGGER_FLAGS, &right, true);
    Entity* w = wallAt(0, 5, rightBoard);
    StatusEffect* fx = StatusEffects::findOnEntity(w, EFFECT_TAKEABLE, true);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->value, rightBoard.getPlayerIndexOnBoard(&right));
}

TEST_F(AbilityTest, Faction4WallsShareTheirBonus) {
    right.faction = 4;
    right.wallBonus = 2;
    Entity* a = wallAt(0, 5, rightBoard);
    // The shared strength is limited by the wall's own maximum, so the expectations below take the
    // smaller of 4 (two walls x bonus 2) and this cap. The first wall is checked again because it
    // has to grow when the second arrives.
    int32_t cap = static_cast<Wall*>(a)->getMaxStrength(1);
    EXPECT_EQ(a->strength, 2);  // one wall x bonus 2
    Entity* b = wallAt(1, 5, rightBoard);
    EXPECT_EQ(b->strength, 4 < cap ? 4 : cap);
    EXPECT_EQ(a->strength, 4 < cap ? 4 : cap);
}

TEST_F(AbilityTest, CocoonAlwaysSowsFifteenSeedsNearTheEdgeToo) {
    // Launched mid-board the fixed pattern makes 14 of them, at an edge fewer and the seeded
    // columns the rest.
    for (int32_t column : {3, 0, 7}) {
        SCOPED_TRACE(column);
        TearDown();
        SetUp();
        Entity* p = projectile(33, column, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(SpecialAbilities::onLaunch(p), 0);
        EXPECT_EQ(p->active, 0);
        // Stacked placements on one cell share a record: count distinct cells and total turns.
        std::set<int32_t> cells;
        int32_t placements = 0;
        for (int32_t i = 0; i < StatusEffects::count(); ++i) {
            StatusEffect* fx = StatusEffects::at(i);
            if (fx->key != EFFECT_SEED) continue;
            EXPECT_EQ(fx->row, 0);
            EXPECT_GE(fx->column, 0);
            EXPECT_LT(fx->column, rightBoard.columns);
            cells.insert(fx->column);
            // Each placement adds 5 to the value of the record on its cell, so a column hit three
            // times holds 15 and counts as 3. Counting records instead would miss the stacked
            // ones.
            placements += fx->value / 5;
        }
        EXPECT_EQ(placements, 15);
    }
}

TEST_F(AbilityTest, SeededColumnsStayOnTheBoardForAnySeed) {
    // Seeds from a negative checksum arrive as large unsigned numbers; the product wraps.
    const uint32_t seeds[] = {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFF0u, 0xFFFFFFFFu};
    for (uint32_t start : seeds) {
        uint32_t seed = start;
        // The seed is passed by reference and advanced by the call, so the twenty draws form a
        // chain from each start value.
        for (int32_t i = 0; i < 20; ++i) {
            int32_t c = SpecialAbilities::nextSeededColumn(seed, 8);
            ASSERT_GE(c, 0) << start;
            ASSERT_LT(c, 8) << start;
        }
    }
    uint32_t seed = 100;
    // Worked through: 1300 % 567 is 166, the seed becomes 100 + 166 = 266, and 266 % 8 gives
    // column 2.
    EXPECT_EQ(SpecialAbilities::nextSeededColumn(seed, 8), (int32_t)((100u + 1300u % 567u) % 8u));
    EXPECT_EQ(seed, 100u + 1300u % 567u);
    // A board with no columns answers 0 instead of taking a remainder by zero.
    EXPECT_EQ(SpecialAbilities::nextSeededColumn(seed, 0), 0);
}

TEST_F(AbilityTest, FreezeShotWithoutAmountFreezesForFourTurns) {
    Units* u = place(0, 0, 2, 5);
    Entity* p = projectile(22, 2, 0);
    ASSERT_NE(p, nullptr);
    // An amount of 0 selects the fallback of four turns. The attack amount itself must come back
    // unchanged, here 2.
    static_cast<Projectile*>(p)->abilityAmount = 0;
    int32_t amount = 2;
    bool keeps = false;
    EXPECT_EQ(SpecialAbilities::onAttack(p, u, amount, keeps), 2);
    StatusEffect* fx = StatusEffects::findOnEntity(u, EFFECT_FREEZE, true);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->turns, 4);
    EXPECT_TRUE(u->hasFlags(EF_INVISIBLE));
}

TEST_F(AbilityTest, Faction3UnitsLeaveWallsUnlessRemovedByTheirPlayer) {
    for (bool removedByPlayer : {false, true}) {
        SCOPED_TRACE(removedByPlayer);
        TearDown();
        SetUp();
        right.faction = 3;
        Units* u = place(3, 0, 4, 4);  // medium: two cells
        ASSERT_NE(u, nullptr);
        // The flag has to be set before onEntityRemoved runs, since that call decides whether
        // walls are left. The unit covers rows 4 and 5 of column 4, hence two walls or none.
        if (removedByPlayer) u->addFlags(EF_REMOVED);
        Combat::onEntityRemoved(u);
        int32_t walls = 0;
        for (int32_t r = 4; r <= 5; ++r)
            if (Entity* e = rightBoard.getCell(4, r); e && e->kind == KIND_WALL) ++walls;
        EXPECT_EQ(walls, removedByPlayer ? 0 : 2);
    }
}

TEST_F(AbilityTest, UnitFourHealsItsSideEachChargeTurn) {
    right.faction = 0;
    Units* u = place(4, 0, 0, 4);  // type index 4
    ASSERT_NE(u, nullptr);
    right.life = 60;
    Combat::onChargeTurn(u, 7);
    EXPECT_EQ(right.life, 67);
    // With this effect on its owner the same charge turn stops healing: right stays at 60 + 7 = 67
    // and left drops from 100 to 93.
    StatusEffects::addToOwner(EFFECT_BOSS_BANE, 0, StatusEffects::PERMANENT, TRIGGER_FLAGS, &right, true);
    left.life = 100;
    Combat::onChargeTurn(u, 7);
    EXPECT_EQ(right.life, 67);
    EXPECT_EQ(left.life, 93) << "with the bane and no boss the other side pays";
}

TEST_F(AbilityTest, PortalSpellIsRefusedOverATakenBarrierCell) {
    right.cursorColumn = 2;
    Entity* p = projectile(35, 2, 0);
    ASSERT_NE(p, nullptr);
    Units* blocker = static_cast<Units*>(rightBoard.createEntity(KIND_UNIT, 0, 0, false, 0));
    ASSERT_NE(rightBoard.insertEntity(blocker, 2, BARRIER_ROW, false), nullptr);
    // A refusal answers -1 and leaves the projectile active, so the same projectile can be
    // launched again below once the cell is free.
    EXPECT_EQ(SpecialAbilities::onLaunch(p), -1);
    EXPECT_EQ(p->active, 1);
    // Only the grid cell is emptied here, and that is enough for the portal to be accepted.
    rightBoard.removeFromGrid(blocker);
    EXPECT_EQ(SpecialAbilities::onLaunch(p), 0);
    EXPECT_EQ(p->active, 0);
}

TEST_F(AbilityTest, PushedTargetsMoveBackOrFallOff) {
    struct Case {
        // An amount of 25 moves a target three rows back, from row 3 to row 0, but from row 1
        // there is no room and it falls off; an amount of 5 moves it one row, from 4 to 3.
        int32_t row, amount;
        int32_t newRow;  // -1: pushed off and dying
    } cases[] = {{3, 25, 0}, {1, 25, -1}, {4, 5, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        TearDown();
        SetUp();
        Entity* t = rightBoard.createEntity(KIND_TARGET, 43, -1, false, 0);
        ASSERT_NE(t, nullptr) << "the target pool gives a target";
        ASSERT_NE(rightBoard.insertEntity(t, 2, c.row, false), nullptr);
        Units* attacker = place(0, 0, 5, 5, &leftBoard);
        attacker->maxStrength = attacker->strength = 40;
        int32_t amount = c.amount;
        // The hook hands the attack amount back unchanged; the price of the push shows in the
        // attacker's strength instead.
        EXPECT_EQ(SpecialAbilities::onTargetAttacked(t, attacker, amount), c.amount);
        EXPECT_LT(attacker->strength, 40) << "the attacker pays for the push";
        if (c.newRow >= 0) {
            EXPECT_EQ(rightBoard.getCell(2, c.newRow), t);
            EXPECT_NE(t->state, 1);
        } else {
            EXPECT_EQ(t->state, 1);
        }
    }
}

// Dropping a held spell runs its launch ability, which may refuse: the portal needs free barrier
// cells, and the player keeps a refused spell in hand.
TEST_F(BattleBoardTest, ADroppedSpellLaunchesOrStaysInHandWhenRefused) {
    Entity* portal = rightBoard.createEntity(KIND_PROJECTILE, 35, -1, false, 0);
    ASSERT_NE(portal, nullptr);
    right.held = portal;
    right.cursorColumn = 2;
    Entity* blocker = rightBoard.createEntity(KIND_TARGET, 62, -1, false, 0);
    ASSERT_NE(blocker, nullptr);
    ASSERT_TRUE(rightBoard.insertEntity(blocker, 2, BARRIER_ROW, false));
    // The drop goes through the player rather than the hook, so this checks that a refusal reaches
    // the hand: the spell stays held and no portal target of type 69 appears.
    right.dropHeldUnit(2, -1);
    EXPECT_EQ(right.held, portal) << "the barrier cell is taken: the launch is refused";
    EXPECT_EQ(rightBoard.countEntities(KIND_TARGET, 69, -1), 0);

    rightBoard.removeEntity(blocker);
    right.dropHeldUnit(2, -1);
    EXPECT_EQ(right.held, nullptr);
    EXPECT_EQ(rightBoard.countEntities(KIND_TARGET, 69, -1), 1) << "the portal stands in the barrier row";
    EXPECT_EQ(portal->active, 0);
}

}  // namespace
