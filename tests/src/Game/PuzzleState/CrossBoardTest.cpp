#include "BattleFixture.h"
#include "src/Game/PuzzleState/PuzzleState.h"

namespace {
// A running power attacker of the right board whose opposing row is `opposingRow`.
Units* runner(BattleBoardTest& t, GameBoard& board, int32_t column, int32_t opposingRow, int32_t strengthValue,
             int32_t type = 7) {
    Entity* e = board.createEntity(KIND_UNIT, type, 0, false, 0);  // type 7, launch mode 3: strikes on entering a cell
    Units* u = static_cast<Units*>(e);
    if (u->typeIndex == 7) {
        // Power unit 7 explodes where it ends; the common rules are tested on a plain power unit
        // that runs the same way.
        u->typeIndex = 6;
        u->launchMode = 3;
    }
    int32_t row = board.rows + 6 - u->height - opposingRow;
    u->x = board.getBoardX() + (float)(column * 95);
    u->y = board.getBoardY() + (float)((row + u->height - 1) * 72);
    u->state = 6;
    u->framesInCell = 0;
    u->strength = u->maxStrength = (int16_t)strengthValue;
    u->flags &= ~EF_FRAGILE;  // a running formation is no longer a fragile idle unit
    (void)t;
    return u;
}

Wall* wallAt(GameBoard& board, int32_t column, int32_t row, int32_t strengthValue) {
    Wall* w = static_cast<Wall*>(board.createEntity(KIND_WALL, 0, -1, false, 0));
    board.insertEntity(w, column, row, false);
    w->forming = 0;
    w->setStrength(strengthValue);
    return w;
}

TEST_F(BattleBoardTest, AttackersShareTheirStrengthOverWhatTheyMeet) {
    struct Case {
        int32_t attacker;
        bool blockerSecond;
        int32_t firstLeft, secondLeft;
        bool absorbed;
    } cases[] = {
        {4, false, 1, 1, true},    // 3 and 5 against 4: (3 x 4 + 4) / 8 = 2, the last receives all 4
        {10, false, 0, 0, false},  // enough for both: each takes its own defence
        {4, true, 0, 5, false},    // a blocker counts as defence 0 and takes nothing
    };
    for (const Case& c : cases) {
        Wall* first = wallAt(leftBoard, 2, 5, 3);
        Wall* second = wallAt(leftBoard, 3, 5, 5);
        if (c.blockerSecond) second->addFlags(EF_BLOCKER);
        Units* a = runner(*this, rightBoard, 2, 5, c.attacker);
        PuzzleState::resolveCrossings(&rightBoard, &leftBoard);
        EXPECT_EQ(first->strength, c.firstLeft) << c.attacker;
        EXPECT_EQ(second->strength, c.secondLeft) << c.attacker;
        EXPECT_EQ(a->hasFlags(EF_ABSORBED), c.absorbed) << c.attacker;
        leftBoard.clear();
        leftBoard.reset(0, 8, 6);
        leftBoard.setPlayer(&left);
        rightBoard.removeEntity(a);
    }
}

TEST_F(BattleBoardTest, AnAttackerPastTheFarEdgeStrikesThePlayerUnlessTheBoardStopsIt) {
    left.setLife(100);
    Units* a = runner(*this, rightBoard, 1, -1, 7);
    PuzzleState::resolveCrossings(&rightBoard, &leftBoard);
    EXPECT_EQ(left.getLife(), 93);
    rightBoard.removeEntity(a);

    leftBoard.setProperty(BP_ATTACKS_DIE, 0);
    Units* near = runner(*this, rightBoard, 1, -2, 7);
    Units* far = runner(*this, rightBoard, 4, -5, 7);
    PuzzleState::resolveCrossings(&rightBoard, &leftBoard);
    EXPECT_EQ(left.getLife(), 93);
    EXPECT_EQ(near->strength, 7);
    EXPECT_EQ(far->state, 1) << "more than 4 rows beyond, it is destroyed";
}

TEST_F(BattleBoardTest, ARunningFormationWithoutBodySpritesStillStrikes) {
    // Launch mode 0 waits for the body's wind-up and blow; with no body sprites (a headless
    // battle) there are none, and the attack used to run past the far edge for ever.
    left.setLife(100);
    Units* a = runner(*this, rightBoard, 1, -1, 6, 0);
    a->setState(6);
    ASSERT_EQ(a->launchMode, 0);
    a->framesInCell = 3;  // reached the edge mid-cell: passing it counts as a fresh cell
    PuzzleState::resolveCrossings(&rightBoard, &leftBoard);
    EXPECT_EQ(left.getLife(), 94);
    EXPECT_EQ(a->state, 1) << "a strike on the player spends the attack";
    rightBoard.removeEntity(a);

    Wall* w = wallAt(leftBoard, 2, 5, 4);
    a = runner(*this, rightBoard, 2, 5, 9, 0);
    a->setState(6);
    PuzzleState::resolveCrossings(&rightBoard, &leftBoard);
    EXPECT_EQ(w->strength, 0);
    EXPECT_EQ(a->strength, 5);
    a->setState(7);
    a->update();
    EXPECT_EQ(a->state, 6) << "with no blow to play out, the strike state runs on at once";
}

TEST_F(BattleBoardTest, OnlyTheLastRowOfATallPieceMeetsAnAttacker) {
    Units* medium = place(3, 0, 5, 3, &leftBoard);  // rows 3 and 4
    medium->strength = medium->maxStrength = 6;
    medium->removeFlags(EF_FRAGILE);
    Units* a = runner(*this, rightBoard, 4, 3, 2);
    PuzzleState::resolveCrossings(&rightBoard, &leftBoard);
    EXPECT_EQ(medium->strength, 6) << "row 3 is not its last row";
    rightBoard.removeEntity(a);
    a = runner(*this, rightBoard, 4, 4, 2);
    PuzzleState::resolveCrossings(&rightBoard, &leftBoard);
    EXPECT_EQ(medium->strength, 4);
}
}  // namespace
