/*
 * Places units and walls on a headless board and checks how the board's rules move, group, fuse,
 * launch and refill them. Many tests call a single rule directly, while others step update and
 * watch in which frame a rule runs. Row 0 is the back and the highest row the front, so gravity
 * raises a piece's row. Cells change at once and the drawn position follows later, which is why
 * most checks read the grid. The random generator, the battle flag byte and the camera offsets are
 * shared beyond the fixture, so a test seeds or restores what it uses.
 */
#include <cstring>

#include "BattleFixture.h"
#include "src/Game/PuzzleState/rules/Combat.h"
#include "src/Game/PuzzleState/board/Layout.h"
#include "foundation/Util.h"

namespace {
// A wall ready for the rules at once, since its forming counter is cleared. The insertion is not
// checked, so the cells named must be free.
Wall* wallAt(GameBoard& board, int32_t column, int32_t row) {
    Wall* w = static_cast<Wall*>(board.createEntity(KIND_WALL, 0, -1, false, 0));
    board.insertEntity(w, column, row, false);
    w->forming = 0;
    return w;
}

// A unit made a charging formation in place (state 2, done forming) and listed as a formation.
Units* charging(GameBoard& board, Units* u) {
    u->state = 2;
    u->stateTimer = -100;
    board.formations[board.formationCount++] = u;
    return u;
}

// Scans from the back, so a piece several rows tall reports its back-most row, the one it was
// placed by. The answer is -1 when it is not in that column.
int32_t rowOf(const GameBoard& b, const Entity* e, int32_t column) {
    for (int32_t r = 0; r < b.rows; ++r)
        if (b.getCell(column, r) == e) return r;
    return -1;
}

TEST_F(BattleBoardTest, GravityPullsToTheFrontAndLeavesFixedPiecesInPlace) {
    Units* loose = place(0, 0, 1, 0);
    Units* fixed = place(1, 1, 2, 1);
    fixed->flags |= EF_FIXED;
    rightBoard.compactColumns(rightBoard.rows, rightBoard.rows);
    // Compaction changes only the grid; this step turns the new cells into the positions the
    // pieces slide to. Rows are 72 apart, so row 5 lies 360 below the board's origin.
    rightBoard.updateTargetPositions();
    EXPECT_EQ(rowOf(rightBoard, loose, 1), 5);
    EXPECT_EQ(loose->targetY, rightBoard.getBoardY() + 5 * 72.0f);
    EXPECT_EQ(rowOf(rightBoard, fixed, 2), 1);

    // A limited distance moves at most that far.
    Units* far = place(0, 1, 4, 0);
    // The second argument limits the fall: from row 0 the unit stops at row 2 although the rows up
    // to 5 are free.
    rightBoard.compactColumns(rightBoard.rows, 2);
    EXPECT_EQ(rowOf(rightBoard, far, 4), 2);
}

TEST_F(BattleBoardTest, ShiftingSidewaysStopsAtOccupiedCells) {
    Units* a = place(0, 0, 0, 5);
    Units* b = place(1, 1, 3, 5);
    Units* c = place(2, 2, 6, 5);
    // Direction 3 is to the right and 2 to the left. Each piece is asked to go two columns, from
    // 0, 3 and 6 to 2, 5 and 8, but column 7 is the last.
    rightBoard.shiftEntities(3, 2);
    EXPECT_EQ(rightBoard.getCell(7, 5), c) << "the last column stops it after one";
    EXPECT_EQ(rightBoard.getCell(5, 5), b);
    EXPECT_EQ(rightBoard.getCell(2, 5), a);
    // Without a distance limit the pieces close up against the edge and each other, keeping their
    // order.
    rightBoard.shiftAll(2);
    EXPECT_EQ(rightBoard.getCell(0, 5), a);
    EXPECT_EQ(rightBoard.getCell(1, 5), b);
    EXPECT_EQ(rightBoard.getCell(2, 5), c);
}

TEST_F(BattleBoardTest, WallsEndInFrontOfTheUnitsOfTheirColumn) {
    Wall* w = wallAt(rightBoard, 0, 3);
    Units* a = place(0, 0, 0, 4);
    Units* b = place(1, 1, 0, 5);
    rightBoard.compactBehindWalls();
    rightBoard.compactColumns(rightBoard.rows, rightBoard.rows);
    // The wall passes both units, which each drop back one row and keep their order: 3, 4, 5
    // becomes wall 5, a 3, b 4.
    EXPECT_EQ(rowOf(rightBoard, w, 0), 5);
    EXPECT_EQ(rowOf(rightBoard, a, 0), 3);
    EXPECT_EQ(rowOf(rightBoard, b, 0), 4);
}

TEST_F(BattleBoardTest, ChargingFormationsMoveInFrontOfPlainUnitsButStayBehindWalls) {
    // Column 1: plain units in front of a charging unit.
    Units* plainA = place(0, 0, 1, 4);
    Units* plainB = place(1, 1, 1, 5);
    Units* f = charging(rightBoard, place(2, 2, 1, 3));
    // Column 3: a wall in front, a plain unit, then the charging unit.
    Wall* w = wallAt(rightBoard, 3, 5);
    Units* plainC = place(0, 0, 3, 4);
    Units* g = charging(rightBoard, place(1, 1, 3, 3));
    // The order of a settled frame: charging units forward, then walls to the front, then gravity.
    rightBoard.settleAllFormations();
    rightBoard.compactBehindWalls();
    rightBoard.compactColumns(rightBoard.rows, rightBoard.rows);
    EXPECT_EQ(rowOf(rightBoard, f, 1), 5);
    EXPECT_EQ(rowOf(rightBoard, plainA, 1), 3);
    EXPECT_EQ(rowOf(rightBoard, plainB, 1), 4);
    EXPECT_EQ(rowOf(rightBoard, w, 3), 5);
    // The wall keeps the front row, so the charging unit can only pass the plain one, from row 3
    // to row 4.
    EXPECT_EQ(rowOf(rightBoard, g, 3), 4);
    EXPECT_EQ(rowOf(rightBoard, plainC, 3), 3);
}

// Recognition runs in settled frames 1 and 2, compaction in 3 and 4: the wall behind two units
// is still behind them after two steps and in front of them after the third.
TEST_F(BattleBoardTest, TheRulesRunInTheirSettledFrames) {
    Wall* w = wallAt(rightBoard, 0, 3);
    Units* a = place(0, 0, 0, 4);
    Units* b = place(1, 1, 0, 5);
    rightBoard.update(0, 0.017f);
    rightBoard.update(0, 0.017f);
    EXPECT_EQ(rightBoard.settledFrames, 2);
    EXPECT_EQ(rowOf(rightBoard, w, 0), 3);
    rightBoard.update(0, 0.017f);
    EXPECT_EQ(rowOf(rightBoard, w, 0), 5);
    EXPECT_EQ(rowOf(rightBoard, a, 0), 3);
    EXPECT_EQ(rowOf(rightBoard, b, 0), 4);
    // The grid already shows the new cells while the drawn position lags behind. That difference
    // makes the next step count the board as moving and start the settled frames again from 0.
    EXPECT_NE(a->targetY, a->y) << "the pieces slide to their new cells";
    rightBoard.update(0, 0.017f);
    EXPECT_EQ(rightBoard.settledFrames, 0) << "moving pieces make the board unsettled";
}

TEST_F(BattleBoardTest, AHeldUnitLocksTheColumnsUnderIt) {
    // The held unit belongs to the board but stands in no cell; only the player's pointer and
    // cursor column tell where it hovers.
    Units* held = static_cast<Units*>(rightBoard.createEntity(KIND_UNIT, 0, 0, false, 0));
    right.held = held;
    right.cursorColumn = 3;
    Units* under = place(1, 1, 3, 0);
    Units* beside = place(1, 1, 4, 0);
    // The lock has to come before compaction, or the unit in column 3 would fall while the piece
    // is held over it.
    rightBoard.lockHeldColumns();
    rightBoard.compactColumns(rightBoard.rows, rightBoard.rows);
    EXPECT_EQ(rowOf(rightBoard, under, 3), 0);
    EXPECT_EQ(rowOf(rightBoard, beside, 4), 5);
    // The player lets go before the entity is removed, so that no pointer to a released entity
    // stays behind.
    right.held = nullptr;
    rightBoard.removeEntity(held);
}

TEST_F(BattleBoardTest, PhaseFiveChargesOneFormationEveryEightFrames) {
    Units* f[4];
    for (int32_t i = 0; i < 4; ++i) {
        f[i] = charging(rightBoard, place(0, 0, i, 5));
        f[i]->turnsToCharge = 3;
        f[i]->turnsCharged = 0;
    }
    rightBoard.setPhase(5);
    int32_t chargedAt[4] = {-1, -1, -1, -1};
    int32_t firstSettled = -1;
    for (int32_t frame = 0; frame < 40; ++frame) {
        // Read before the update, so that a charge is recorded under the frame in which it
        // happened and not the one after.
        int32_t phaseFrame = rightBoard.phaseFrames;
        rightBoard.update(5, 0.017f);
        for (int32_t i = 0; i < 4; ++i)
            if (chargedAt[i] < 0 && f[i]->turnsCharged == 1) chargedAt[i] = phaseFrame;
        if (firstSettled < 0 && rightBoard.isIdle()) firstSettled = phaseFrame;
    }
    EXPECT_EQ(chargedAt[0], 0);
    EXPECT_EQ(chargedAt[1], 8);
    EXPECT_EQ(chargedAt[2], 16);
    EXPECT_EQ(chargedAt[3], 24);
    // The last formation charges in frame 24 and has its eight frames too, so the board is idle
    // from 4 x 8 = 32.
    EXPECT_EQ(firstSettled, 32);
}

TEST_F(BattleBoardTest, PlayersMayActFromTheSixthSettledFrame) {
    place(0, 0, 0, 5);
    for (int32_t f = 1; f <= 6; ++f) {
        rightBoard.update(2, 0.017f);
        EXPECT_EQ(rightBoard.isIdleFor(6), f >= 6) << f;
    }
    rightBoard.settleDelay = 3;
    rightBoard.update(2, 0.017f);
    EXPECT_FALSE(rightBoard.isIdle()) << "a settle delay holds the board";
}

TEST_F(BattleBoardTest, KillAllUnitsLetsThemDieInPairs) {
    Units* u[4];
    for (int32_t i = 0; i < 4; ++i) u[i] = place(i % 3, i % 3, i, 5);
    Wall* w = wallAt(rightBoard, 5, 5);
    rightBoard.killAllUnits();
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(u[i]->state, 1);
        // Two units share each delay: the four get 1, 1, 2 and 2, so the pairs die one after the
        // other.
        EXPECT_EQ(u[i]->stateTimer, i / 2 + 1);
        EXPECT_TRUE(u[i]->hasFlags(EF_REMOVED));
    }
    EXPECT_NE(w->state, 1);
    EXPECT_EQ(rightBoard.settledFrames, 0);
}

// ---------------------------------------------------------------- groups and fusion

TEST_F(BattleBoardTest, GroupsJoinOneColourWithTheSameChargeLeft) {
    Units* a = charging(rightBoard, place(0, 0, 0, 5));
    Units* b = charging(rightBoard, place(0, 0, 1, 5));
    Units* c = charging(rightBoard, place(0, 0, 2, 5));
    // What counts is the charge left, not the charge made: a and b have 3 - 1 = 2 turns to go, c
    // has 3 - 2 = 1 and stays alone. A formation alone gets no group record, and a link count
    // includes the formation itself.
    a->turnsToCharge = b->turnsToCharge = c->turnsToCharge = 3;
    a->turnsCharged = b->turnsCharged = 1;
    c->turnsCharged = 2;
    rightBoard.rebuildFormationGroups();
    EXPECT_EQ(rightBoard.groupCount, 1);
    ASSERT_NE(rightBoard.findFormationGroup(a), nullptr);
    EXPECT_EQ(rightBoard.findFormationGroup(a), rightBoard.findFormationGroup(b));
    EXPECT_EQ(rightBoard.findFormationGroup(c), nullptr);
    EXPECT_EQ(a->getLinkCount(), 2);
}

// A group record holds eight leaders and a board ten records: more equal formations make a
// further group, more groups than records stay ungrouped, and nothing is written past either.
TEST_F(BattleBoardTest, GroupsBeyondTheRecordsAreCappedNotOverrun) {
    GameBoard big{1, 16, 12};
    Player p;
    p.init(5, nullptr, &big, PLAYER_AI, &record);
    Units* same[12];
    for (int32_t i = 0; i < 12; ++i) {
        same[i] = charging(big, place(0, 0, i, 11, &big));
        same[i]->turnsToCharge = 2;
    }
    big.rebuildFormationGroups();
    ASSERT_EQ(big.groupCount, 2);
    // The twelve equal formations fill one record with eight leaders and put the other four into a
    // second one.
    EXPECT_EQ(big.groups[0]->count, 8);
    EXPECT_EQ(big.groups[1]->count, 4);
    EXPECT_EQ(same[11]->getLinkCount(), 4);

    for (int32_t i = 0; i < 12; ++i) big.removeEntity(same[i]);
    // The list is emptied by hand, so that the second half starts without the twelve formations
    // just removed.
    big.formationCount = 0;
    for (int32_t i = 0; i < 24; ++i) {
        // The first sixteen units fill the front row and the other eight stand in the row behind
        // it.
        Units* u = charging(big, place(0, 0, i % 16, 11 - i / 16, &big));
        u->turnsToCharge = (uint8_t)(1 + i / 2);  // twelve pairs, each with its own charge left
    }
    big.rebuildFormationGroups();
    EXPECT_EQ(big.groupCount, BOARD_GROUPS);
    // Entry 22 belongs to the twelfth pair, which finds no record left, so it counts only itself.
    EXPECT_EQ(big.formations[22]->getLinkCount(), 1);
    big.clear();
}

TEST_F(BattleBoardTest, AFormationFusesOnlyIntoAnEqualOneInFrontOfIt) {
    Units* back = charging(rightBoard, place(3, 0, 2, 2));
    Units* front = charging(rightBoard, place(3, 0, 2, 4));
    Units* other = charging(rightBoard, place(4, 0, 3, 4));
    // Asking for the target changes nothing; fuseFormations below starts the fusion. The two equal
    // units stand directly behind each other, and the third differs in type and stands in another
    // column.
    EXPECT_EQ(rightBoard.findFusionTarget(back), front);
    EXPECT_EQ(rightBoard.findFusionTarget(front), nullptr) << "never into one behind it";
    EXPECT_EQ(rightBoard.findFusionTarget(other), nullptr);
    rightBoard.fuseFormations();
    EXPECT_EQ(back->state, 3) << "it starts to fuse";
    EXPECT_EQ(back->leader, front);
}

TEST_F(BattleBoardTest, OneColoursGroupsStrikeFirstInTheAttackPhase) {
    int32_t colours[5] = {0, 1, 0, 1, 2};
    Units* f[5];
    for (int32_t i = 0; i < 5; ++i) {
        f[i] = charging(rightBoard, place(0, colours[i], i, 5));
        f[i]->turnsToCharge = f[i]->turnsCharged = 2;
    }
    // Not 0, so that the reset by the launch can be seen, and still too low for a single formation
    // to strike.
    rightBoard.settledFrames = 1;
    rightBoard.attackColour = -1;
    rightBoard.launchChargedFormations();
    // With no colour chosen yet (-1), the launch settles on 0, the first colour with two full
    // charges. Colour 1 has a pair as well but must wait its turn.
    EXPECT_EQ(rightBoard.attackColour, 0);
    EXPECT_EQ(f[0]->state, 5);
    EXPECT_EQ(f[2]->state, 5);
    EXPECT_EQ(f[1]->state, 2) << "the other colour waits";
    EXPECT_EQ(f[4]->state, 2) << "a single strikes only on a settled board";
    EXPECT_EQ(rightBoard.settledFrames, 0);
}

TEST_F(BattleBoardTest, WholeFormationsAreMadeSplitAndRefused) {
    Units* core = place(0, 0, 1, 0);
    Entity* made = rightBoard.createFormationEntity(1, 2, 1, 0, false, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->state, 2);
    EXPECT_EQ(made->height, Layout::getFormationHeight(2));
    EXPECT_TRUE(made->hasFlags(EF_CREATED_WHOLE));
    EXPECT_EQ(rightBoard.formationCount, 1);
    (void)core;  // the unit in its footprint is gone
    EXPECT_EQ(rightBoard.countEntitiesOfKind(KIND_UNIT, -1), 1);

    // The formation falls apart into three idle units in rows 0 to 2, and the one returned is the
    // front-most.
    Entity* last = rightBoard.splitFormation(made, true);
    ASSERT_NE(last, nullptr);
    for (int32_t r = 0; r < 3; ++r) {
        Entity* e = rightBoard.getCell(1, r);
        ASSERT_NE(e, nullptr) << r;
        EXPECT_EQ(e->state, 0);
        EXPECT_EQ(e->type, 1);
    }
    EXPECT_EQ(last, rightBoard.getCell(1, 2));

    int32_t kept = rightBoard.formationCount;
    // Only the count is raised to make the list look full; the entries behind it are not real, so
    // it must be put back before anything walks the list. A refused creation leaves no entity
    // behind.
    rightBoard.formationCount = BOARD_FORMATION_LIMIT;
    int32_t entitiesBefore = rightBoard.entityCount;
    EXPECT_EQ(rightBoard.createFormationEntity(0, 0, 5, 0, false, 0), nullptr);
    EXPECT_EQ(rightBoard.entityCount, entitiesBefore);
    rightBoard.formationCount = kept;
}

TEST_F(BattleBoardTest, AThrownEntityFliesAtTheOpposingBoardWithItsStrength) {
    Units* power = place(6, 0, 2, 4);
    power->strength = 13;
    Entity* p = rightBoard.launchProjectile(power);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind, KIND_PROJECTILE);
    EXPECT_EQ(p->type, 52);
    // The projectile belongs to the board it flies at, and the unit thrown is used up.
    EXPECT_EQ(p->getBoard(), &leftBoard);
    EXPECT_EQ(p->width, 2);
    EXPECT_EQ(p->strength, 13);
    EXPECT_EQ(p->state, 2) << "it starts flying";
    EXPECT_EQ(power->active, 0);

    Units* medium = place(3, 1, 5, 4);
    Entity* converted = rightBoard.convertToFormation(medium);
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(converted->state, 2);
    EXPECT_EQ(converted->type, 3);
    EXPECT_EQ(rightBoard.getCell(5, 5), converted);
    EXPECT_EQ(rightBoard.convertToFormation(place(0, 0, 7, 5)), nullptr) << "a core unit is not converted";
}

// ---------------------------------------------------------------- reinforcements

bool completesAPattern(GameBoard& b) {
    // Only asks whether a pattern is there and creates nothing. The scan grid has to be rebuilt
    // from the present units first, and old marks cleared, or the answer would describe an earlier
    // board.
    b.buildScanGrid(3);
    b.clearMarkGrid();
    for (int32_t t : {5, 0, 1, 2})
        if (b.matchFormationPattern(b.scanGrid, t, 0xFF) > 0) return true;
    return false;
}

TEST_F(BattleBoardTest, SeededFillsNeverCompleteAPattern) {
    int32_t placed = 0;
    for (uint32_t seed = 0; seed < 1000; ++seed) {
        // Seeding each round makes a failure repeatable from the seed in its message.
        seedRandom(seed);
        for (int32_t n = 0; n < 10; ++n) {
            int32_t colour = (int32_t)(randomNext() % 3u);
            if (rightBoard.fillEntity(KIND_UNIT, colour, colour, 0)) ++placed;
            ASSERT_FALSE(completesAPattern(rightBoard)) << "seed " << seed;
        }
        while (rightBoard.entityCount > 0) rightBoard.removeEntity(rightBoard.entities[0]);
    }
    // Guards against passing by refusing everything: more than half of the 10000 tries must have
    // placed a unit.
    EXPECT_GT(placed, 5000);
}

TEST_F(BattleBoardTest, WhenEveryColumnWouldCompleteAPatternTheUnitIsNotPlaced) {
    GameBoard narrow{1, 1, 6};
    Player p;
    p.init(6, nullptr, &narrow, PLAYER_AI, &record);
    Units* a = static_cast<Units*>(narrow.createEntity(KIND_UNIT, 0, 0, false, 0));
    Units* b = static_cast<Units*>(narrow.createEntity(KIND_UNIT, 0, 0, false, 0));
    narrow.insertEntity(a, 0, 5, false);
    narrow.insertEntity(b, 0, 4, false);
    // With a single column there is nowhere else to go, and a third unit of colour 0 would
    // complete three in a line. The refused unit must not stay in the entity list either, while
    // another colour still fits.
    EXPECT_EQ(narrow.fillEntity(KIND_UNIT, 0, 0, 0), nullptr);
    EXPECT_EQ(narrow.entityCount, 2);
    EXPECT_NE(narrow.fillEntity(KIND_UNIT, 1, 1, 0), nullptr);
    narrow.clear();
}

// Puts a second player on the right board and gives both the same army, so that reinforcements can
// be drawn from two slots.
class Reinforcements : public BattleBoardTest {
protected:
    void SetUp() override {
        BattleBoardTest::SetUp();
        partner.init(2, nullptr, &rightBoard, PLAYER_HUMAN, &record);
        for (Player* p : {static_cast<Player*>(&right), static_cast<Player*>(&partner)}) armWith(*p, 0);
    }
    void TearDown() override {
        rightBoard.clear();
        BattleBoardTest::TearDown();
    }
    static void armWith(Player& p, int32_t type) {
        for (int32_t c = 0; c < 3; ++c) {
            p.army[c].type = (uint8_t)type;
            p.army[c].colour = (uint8_t)c;
            p.army[c].count = 50;
        }
    }
    Human partner;
};

TEST_F(Reinforcements, SlotsAlternateByTheRemainingCount) {
    seedRandom(3);
    // Slot -1 lets the board choose between the players, while the other tests name slot 0. Both
    // armies are equal, so three units split 2 to 1, with the odd one from slot 1.
    rightBoard.callReinforcements(3, 100, -1);
    EXPECT_EQ(rightBoard.countEntitiesOfKind(KIND_UNIT, 1), 2);
    EXPECT_EQ(rightBoard.countEntitiesOfKind(KIND_UNIT, 0), 1);
    EXPECT_EQ(rightBoard.reinforcementCuePending, 1);
    for (int32_t i = 0; i < rightBoard.entityCount; ++i) {
        Entity* e = rightBoard.entities[i];
        // 108 is the board's y origin and 144 two rows. The column height includes the new unit
        // itself: alone it starts at -36 or further back, as the second in its column at -180. The
        // half pixel allows for rounding.
        EXPECT_LE(e->y, 108.0f - 144.0f * (float)rightBoard.getColumnHeight(e->getCol()) + 0.5f)
            << "a reinforcement starts further back the fuller its column";
    }
}

TEST_F(Reinforcements, DisabledReinforcementsChangeNothing) {
    rightBoard.setProperty(BP_NO_REINFORCEMENTS, 0);
    RandomState before = getRandomState();
    rightBoard.callReinforcements(4, 100, 0);
    EXPECT_EQ(rightBoard.entityCount, 0);
    EXPECT_EQ(rightBoard.reinforcementCuePending, 0);
    // The generator must not advance either, so the call has to turn back before it draws a
    // number.
    EXPECT_EQ(getRandomState().index, before.index);
}

TEST_F(Reinforcements, BigUnitsAreCappedByTheCellsTheyWouldTake) {
    place(6, 0, 0, 4);  // one power unit (two columns) and one medium unit of slot 0
    place(3, 1, 2, 4);
    armWith(right, 6);
    int32_t before = rightBoard.entityCount;
    // The standing units take 3 columns of two rows, 6 cells. Another power unit adds 4 and is
    // refused; a medium unit adds 2 and reaches the limit exactly, which is allowed.
    rightBoard.callReinforcements(1, 100, 0);
    EXPECT_EQ(rightBoard.entityCount, before) << "2 x (1 + 2) + 4 = 10 exceeds 8";
    armWith(right, 3);
    rightBoard.callReinforcements(1, 100, 0);
    EXPECT_EQ(rightBoard.entityCount, before + 1) << "2 x 3 + 2 = 8 fits";
}

TEST_F(Reinforcements, TheDemonstrationLayoutAlwaysGivesTheDemonstrationBoard) {
    rightBoard.layout = 108;
    // One unit is asked for, but this layout overrides the request: a wall for every column, 26
    // units, the battle flag byte set and the opponent's life raised to 999.
    rightBoard.callReinforcements(1, 100, 0);
    EXPECT_EQ(rightBoard.countWalls(-1), rightBoard.columns);
    EXPECT_EQ(rightBoard.countEntitiesOfKind(KIND_UNIT, -1), 26);
    EXPECT_EQ(getBattleFlagByte(), 1);
    EXPECT_EQ(left.getLife(), 999);
    // The flag byte outlives the fixture and TearDown leaves it alone; at 1 it would force
    // one-turn charges on later tests.
    setBattleFlagByte(255);
}
}  // namespace

TEST_F(BattleBoardTest, TheBoardIsBusyUntilSettledAndEndsPhaseNineOnceItsTargetsHaveActed) {
    place(0, 0, 0, 5);
    EXPECT_FALSE(rightBoard.isBusy()) << "a board that has not run yet";
    rightBoard.settleDelay = 2;
    rightBoard.update(2, 0.017f);
    EXPECT_TRUE(rightBoard.isBusy());
    // The delay of 2 uses up two updates, and the third is the first to leave the board free.
    rightBoard.update(2, 0.017f);
    EXPECT_TRUE(rightBoard.isBusy());
    rightBoard.update(2, 0.017f);
    EXPECT_FALSE(rightBoard.isBusy());
    rightBoard.setPhase(9);
    EXPECT_FALSE(rightBoard.hasFinishedPhaseWork());
    for (int32_t f = 0; f < 10 && !rightBoard.hasFinishedPhaseWork(); ++f) rightBoard.updateInPhase(0.017f);
    EXPECT_TRUE(rightBoard.hasFinishedPhaseWork()) << "no target is left to act";
}

// The x origin is the middle of column 0, half a column right of the board's left edge.
TEST_F(BattleBoardTest, TheBoardOriginCarriesTheCameraOffset) {
    // Columns are 95 wide and rows 72 high: 8 x 95 / 2 = 380 and 6 x 72 = 432. Half a column is
    // cut to 47, as half of nine columns, 427.5, is cut to 427.
    EXPECT_FLOAT_EQ(rightBoard.getLeftEdgeX(), 960.0f - 380.0f);
    EXPECT_FLOAT_EQ(rightBoard.getBoardX(), 960.0f - 380.0f + 47.0f);
    EXPECT_FLOAT_EQ(rightBoard.getBoardY(), 540.0f - 432.0f);
    EXPECT_FLOAT_EQ(GameBoard(0, 9, 6).getLeftEdgeX(), 960.0f - 427.0f) << "half the width in whole pixels";
    battleAreaOffsetX = 30.0f;
    battleAreaOffsetY = -20.0f;
    EXPECT_FLOAT_EQ(rightBoard.getBoardX(), 657.0f);
    EXPECT_FLOAT_EQ(rightBoard.getLeftEdgeX(), 610.0f);
    EXPECT_FLOAT_EQ(rightBoard.getBoardY(), 88.0f);
    // The offsets are globals that TearDown does not reset, so they would shift the boards of
    // later tests.
    battleAreaOffsetX = battleAreaOffsetY = 0.0f;
}
