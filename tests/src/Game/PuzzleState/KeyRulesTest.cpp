/*
 * Runs the rules behind status effect keys. A test attaches an effect to a unit or a player, calls
 * StatusEffects::process() and then reads life, strength, the grid and the shared effect list.
 * Rules that wait depend on the effect's turns field, which tests write directly or lower with
 * tickTurns(). Whether an effect is used up or stays is checked by counting its key in the list,
 * and several tests look the effect up again with find() before processing it a second time.
 */
#include <map>
#include <string>
#include <vector>

#include "BattleFixture.h"
#include "src/Game/PuzzleState/rules/StatusEffectKeys.h"

namespace {

class KeyRulesTest : public BattleBoardTest {
protected:
    Units* unit(int32_t column, int32_t row, int32_t strength, GameBoard* board = nullptr) {
        Units* u = place(0, 0, column, row, board);
        // Current and largest strength are set alike, so the unit starts undamaged. A refused
        // placement is passed on as null.
        if (u) u->maxStrength = u->strength = (int16_t)strength;
        return u;
    }
    // The list is shared, so this counts the effects of both players and of their units together.
    int32_t countKey(int32_t key) const {
        int32_t n = 0;
        for (int32_t i = 0; i < StatusEffects::count(); ++i)
            if (StatusEffects::at(i)->key == key) ++n;
        return n;
    }
    std::vector<Entity*> blastsOn(const GameBoard& b) const {
        std::vector<Entity*> out;
        for (int32_t i = 0; i < b.entityCount; ++i)
            if (b.entities[i]->kind == KIND_BLAST) out.push_back(b.entities[i]);
        return out;
    }
};

TEST_F(KeyRulesTest, ActiveKeysHaveRulesAndPassiveKeysDoNot) {
    // A key that is in neither list, such as 2, is left open by this test.
    const int32_t active[] = {0,  1,  3,  4,  5,  6,  7,  9,   10,  11,  12,  13,  17,  20,  32,  36,  37,  38,
                              39, 42, 46, 47, 49, 50, 53, 55,  56,  57,  58,  59,  60,  62,  63,  64,  65,  66,
                              69, 73, 74, 75, 76, 78, 79, 81,  87,  89,  90,  97,  101, 102, 105, 107, 108, 109,
                              112, 113, 117, 121, 124, 125, 127, 128, 130, 131};
    for (int32_t key : active) {
        EXPECT_TRUE(StatusEffectKeys::hasRule(key)) << key;
        ASSERT_NE(StatusEffectKeys::ruleName(key), nullptr) << key;
        // Searching backwards from position 0 can only match at the start, which makes this a test
        // for the prefix.
        EXPECT_EQ(std::string(StatusEffectKeys::ruleName(key)).rfind("EFFECT_", 0), 0u) << key;
    }
    const int32_t passive[] = {19, 21, 24, 25, 26, 27, 30, 31, 35, 44, 51, 52, 70, 71, 72, 77, 80, 85, 86, 91, 92,
                               95, 96, 98, 99, 100, 103, 104, 106, 110, 114, 115, 116, 118, 119, 120, 122};
    for (int32_t key : passive) {
        EXPECT_FALSE(StatusEffectKeys::hasRule(key)) << key;
        // A passive key runs no rule and lets the purge follow.
        StatusEffect e;
        e.key = key;
        EXPECT_TRUE(StatusEffectKeys::runRule(&e, nullptr, nullptr)) << key;
    }
}

// The blast's strength depends on the carrier's, 10 giving 3 and 6 giving 2, and even a carrier of
// strength 1 makes a blast of 1.
TEST_F(KeyRulesTest, TimeBombWaitsThenBlastsItsCellAndTheFourBeside) {
    struct Case {
        int32_t strength, blastStrength;
    } cases[] = {{1, 1}, {10, 3}, {2, 1}, {6, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strength);
        // Blasts of the previous case would be counted again, so the fixture is rebuilt. Tearing
        // down first keeps the calls paired with those GoogleTest makes before and after the test.
        TearDown();
        SetUp();
        Units* u = unit(3, 2, c.strength);
        StatusEffect* e = StatusEffects::addToEntity(EFFECT_TIME_BOMB, 0, 3, TRIGGER_TURN_UPKEEP, u, true);
        StatusEffects::process(e, nullptr);
        EXPECT_TRUE(blastsOn(leftBoard).empty()) << "three turns left: nothing yet";
        // Writing 1 stands for the last turn and saves ticking the effect down.
        e->turns = 1;
        StatusEffects::process(e, nullptr);
        std::vector<Entity*> blasts = blastsOn(leftBoard);
        // The carrier stands at column 3, row 2, away from the edges, so its own cell and all four
        // neighbours exist on the opposing board.
        ASSERT_EQ(blasts.size(), 5u);
        for (Entity* b : blasts) EXPECT_EQ(b->strength, c.blastStrength);
        EXPECT_EQ(countKey(EFFECT_TIME_BOMB), 0);
    }
}

TEST_F(KeyRulesTest, SecondLifeWaitsForTheSideToFallThenHealsByItsCount) {
    StatusEffect* e = StatusEffects::addToOwner(EFFECT_SECOND_LIFE, 5, StatusEffects::PERMANENT, TRIGGER_TURN_START,
                                                &right, true);
    right.life = 40;
    StatusEffects::process(e, nullptr);
    EXPECT_EQ(right.life, 40);
    EXPECT_EQ(countKey(EFFECT_SECOND_LIFE), 1);
    // The effect did nothing at 40 life and stayed in the list. At 0 it gives back its value, 5,
    // and is used up.
    right.life = 0;
    StatusEffects::process(StatusEffects::find(&right, EFFECT_SECOND_LIFE, true), nullptr);
    EXPECT_EQ(right.life, 5);
    EXPECT_EQ(countKey(EFFECT_SECOND_LIFE), 0);
}

TEST_F(KeyRulesTest, LifeDrainMovesLifeFromTheOpponentToTheOwner) {
    struct Case {
        int32_t v, strength, moved;
    } cases[] = {{250, 4, 25}, {100, 40, 40}, {5, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        // Both lives are reset because the cases change them. What the opponent loses the owner
        // gains, so the total stays 150.
        right.life = 50;
        left.life = 100;
        Units* u = unit(0, 5, c.strength);
        StatusEffect* e = StatusEffects::addToEntity(EFFECT_LIFE_DRAIN, c.v, 1, TRIGGER_TIMED, u, true);
        StatusEffects::process(e, nullptr);
        EXPECT_EQ(left.life, 100 - c.moved);
        EXPECT_EQ(right.life, 50 + c.moved);
        EXPECT_EQ(countKey(EFFECT_LIFE_DRAIN), 0);
        rightBoard.removeEntity(u);
    }
}

TEST_F(KeyRulesTest, CataclysmCollapsesBothBoardsOutwardFromItsRow) {
    Units* carrier = nullptr;
    // One unit in each row of both boards lets every row report its delay, and gives each pair of
    // board and row a single entry in the map below.
    for (int32_t r = 0; r < 6; ++r) {
        Units* u = unit(0, r, 5);
        if (r == 2) carrier = u;
        unit(0, r, 5, &leftBoard);
    }
    StatusEffect* e = StatusEffects::addToEntity(EFFECT_CATACLYSM, 0, 9, TRIGGER_TURN_UPKEEP, carrier, true);
    StatusEffects::process(e, nullptr);
    EXPECT_EQ(countKey(EFFECT_COLLAPSE), 0) << "not before eight turn ticks";
    e->turns = 1;
    StatusEffects::process(e, nullptr);
    std::map<std::pair<int32_t, int32_t>, int32_t> delays;  // (board side, row) -> delay
    for (int32_t i = 0; i < StatusEffects::count(); ++i) {
        StatusEffect* fx = StatusEffects::at(i);
        if (fx->key != EFFECT_COLLAPSE) continue;
        delays[{fx->carrier->getBoard() == &rightBoard ? 0 : 1, fx->carrier->getRow()}] = fx->delay;
    }
    // Own rows 2, 1, 0 going back and 3, 4, 5 going forward; then the opposing rows 5 down to 0.
    std::map<std::pair<int32_t, int32_t>, int32_t> expected = {
        {{0, 2}, 41}, {{0, 1}, 49}, {{0, 0}, 57}, {{0, 3}, 41}, {{0, 4}, 49}, {{0, 5}, 57},
        {{1, 5}, 65}, {{1, 4}, 73}, {{1, 3}, 81}, {{1, 2}, 89}, {{1, 1}, 97}, {{1, 0}, 105}};
    // Delays start at 41 and grow by 8 per row. Rows 2 and 3 both start at 41 because the collapse
    // runs both ways from the carrier's row. The opposing board follows after the last own row, 57
    // + 8 = 65, and ends at 65 + 5 x 8 = 105.
    EXPECT_EQ(delays, expected);
    EXPECT_EQ(countKey(EFFECT_CATACLYSM), 0);
}

TEST_F(KeyRulesTest, TeleportRepeatsWithValueZeroOnceWithOneAndWaitsForRoom) {
    struct Case {
        int32_t value;
        bool fullBoard;
        bool moves, stays;
    } cases[] = {{0, false, true, true}, {1, false, true, false}, {1, true, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " full " << c.fullBoard);
        TearDown();
        SetUp();
        Units* u = unit(0, 5, 4);
        if (c.fullBoard)
            for (int32_t col = 0; col < 8; ++col)
                for (int32_t r = 0; r < 6; ++r)
                    if (!rightBoard.getCell(col, r)) unit(col, r, 1);
        StatusEffect* e = StatusEffects::addToEntity(EFFECT_TELEPORT, c.value, StatusEffects::PERMANENT,
                                                     TRIGGER_TURN_UPKEEP, u, true);
        StatusEffects::process(e, nullptr);
        // The piece glides to its new cell; the grid holds it there at once.
        int32_t cells = 0;
        for (int32_t col = 0; col < 8; ++col)
            for (int32_t r = 0; r < 6; ++r)
                if (rightBoard.getCell(col, r) == u) ++cells;
        // Exactly one cell means that the old cell was emptied when the new one was filled.
        EXPECT_EQ(cells, 1);
        EXPECT_EQ(rightBoard.getCell(0, 5) != u, c.moves);
        EXPECT_EQ(countKey(EFFECT_TELEPORT), c.stays ? 1 : 0);
    }
}

TEST_F(KeyRulesTest, AbsorbGivesOneForSmallSharesElseTheShareUpToItsCap) {
    struct Case {
        int32_t v, maxStrength, abilityPercent, gain;
    } cases[] = {{1, 10, 0, 1}, {1, 10, 90, 1}, {5, 10, 30, 3}, {2, 10, 50, 2}, {0, 10, 50, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        Units* u = unit(0, 5, c.maxStrength);
        u->abilityPercent = (int16_t)c.abilityPercent;
        StatusEffect* e = StatusEffects::addToEntity(EFFECT_ABSORB, c.v, 1, TRIGGER_TIMED, u, true);
        StatusEffects::process(e, nullptr);
        EXPECT_EQ(u->strength, c.maxStrength + c.gain);
        EXPECT_EQ(u->maxStrength, c.maxStrength + c.gain);
        // An effect points to its carrier, so the effects go before the unit does.
        StatusEffects::removeAll();
        rightBoard.removeEntity(u);
    }
}

TEST_F(KeyRulesTest, FeastWithNothingToEatStaysWithoutAPurge) {
    StatusEffect* feast = StatusEffects::addToOwner(EFFECT_FEAST, 0, StatusEffects::PERMANENT, TRIGGER_TURN_END,
                                                    &right, true);
    // An expired effect of the owner shows whether the purge ran.
    StatusEffect* spent = StatusEffects::addToOwner(EFFECT_WAIT + 200, 0, 1, TRIGGER_TURN_START, &right, false);
    spent->turns = 0;
    // The result false marks the early exit that skips the purge, the opposite of the true that
    // passive keys return.
    EXPECT_FALSE(StatusEffectKeys::runRule(feast, nullptr, nullptr));
    StatusEffects::process(feast, nullptr);
    EXPECT_EQ(countKey(EFFECT_FEAST), 1);
    EXPECT_EQ(countKey(EFFECT_WAIT + 200), 1) << "no purge after an early exit";
    unit(2, 5, 3, &leftBoard);  // something on the board, but nothing to eat
    StatusEffects::process(StatusEffects::find(&right, EFFECT_FEAST, true), nullptr);
    EXPECT_EQ(countKey(EFFECT_FEAST), 1);
    EXPECT_EQ(countKey(EFFECT_WAIT + 200), 1);
}

TEST_F(KeyRulesTest, DoomWaitsOneTickThenDestroysItsCarrier) {
    Units* u = unit(1, 5, 6);
    StatusEffect* e = StatusEffects::addToEntity(EFFECT_DOOM, 0, 2, TRIGGER_TURN_UPKEEP, u, true);
    StatusEffects::process(e, nullptr);
    EXPECT_EQ(u->strength, 6);
    // The tick lowers the effect from two turns to one, which is the point where the rule acts
    // instead of waiting.
    StatusEffects::tickTurns(&right);
    StatusEffects::process(StatusEffects::findOnEntity(u, EFFECT_DOOM, true), nullptr);
    EXPECT_LE(u->strength, 0);
    EXPECT_EQ(countKey(EFFECT_DOOM), 0);
}

}  // namespace
