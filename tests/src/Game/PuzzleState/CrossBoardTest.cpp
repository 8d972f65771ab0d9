#include "BattleFixture.h"
#include "src/Game/PuzzleState/Entities/Projectile.h"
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

// Projectiles with a trigger pause stop in every cell they enter and strike on the pause's last
// frame; past the far edge with nothing in the way they strike the player the same way (once,
// every pass over the edge restarted the pause and they hung there for good).
TEST_F(BattleBoardTest, ATriggerProjectilePastTheFarEdgeStrikesThePlayerAfterItsPause) {
    for (int32_t type : {4, 18, 24}) {
        left.setLife(100);
        auto* p = static_cast<Projectile*>(rightBoard.createEntity(KIND_PROJECTILE, type, 0, false, 0));
        ASSERT_NE(p, nullptr);
        rightBoard.insertEntity(p, 3, 0, false);
        const int32_t row = rightBoard.rows + leftBoard.rows - p->height + 1;  // opposing row -1
        p->y = rightBoard.getBoardY() + (float)((row + p->height - 1) * CELL_HEIGHT);
        p->framesInCell = 0;
        p->strength = p->maxStrength = 5;
        ASSERT_EQ(p->getDistanceToEnemy(), -1);
        int32_t frames = 0;
        for (; frames < 100 && left.getLife() == 100; ++frames) {
            PuzzleState::resolveCrossings(&rightBoard, &leftBoard);
            if (left.getLife() == 100) p->update();
        }
        EXPECT_LT(left.getLife(), 100) << "type " << type;
        EXPECT_EQ(frames, Projectile::getTriggerPause(type)) << "type " << type << ": it strikes on the pause's last frame";
        rightBoard.clear();
        rightBoard.reset(1, 8, 6);
        rightBoard.setPlayer(&right);
    }
}

// Launch modes 1, 2 and 5 wait for the body's throw animations; a headless battle has no body
// sprites, and the formation used to stay in its launch state for good.
TEST_F(BattleBoardTest, AFormationWithoutBodySpritesFiresItsProjectilesAndLeaves) {
    struct Case {
        int32_t faction, type, mode, projectiles, endState;
    } cases[] = {
        {0, 2, 1, 1, 1},  // one projectile, then the formation vanishes
        {1, 3, 5, 4, 1},  // the wind-up first, then a four-part attack, one part a frame
        {2, 6, 2, 1, 8},  // ends as a fixed block
    };
    for (const Case& c : cases) {
        right.faction = c.faction;
        Units* u = place(c.type, 0, 2, 4);
        ASSERT_NE(u, nullptr);
        ASSERT_EQ(u->launchMode, c.mode);
        u->setState(5);
        for (int32_t frame = 0; frame < 20 && u->active && u->state == 5; ++frame) u->update();
        EXPECT_EQ(u->launchCount, c.projectiles) << "mode " << c.mode;
        if (c.endState == 8) EXPECT_EQ(u->state, 8) << "mode " << c.mode;
        else EXPECT_EQ(u->active, 0) << "mode " << c.mode;
        rightBoard.clear();
        rightBoard.reset(1, 8, 6);
        rightBoard.setPlayer(&right);
        StatusEffects::removeAll();
        Entity::releaseAll();
    }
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
