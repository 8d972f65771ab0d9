/*
 * Checks the board as a whole: how matched pieces become formations and walls, and how pieces are
 * inserted, removed, dropped, copied and summed. Recognition cases place pieces, call recognise()
 * and count what is left on the board; one case calls markFormations() and createFormations()
 * separately, in that order, to look at the marks in between. Units come from a fixed pool shared
 * by the boards, which is why the tests that drain it or build extra boards give their pieces back
 * at the end.
 */
#include <vector>

#include "BattleFixture.h"
#include "src/Game/PuzzleState/Entities/EntityPools.h"

namespace {
struct Piece {
    int32_t type, colour, column, row;
};
// A starting board and what recognise() must leave on it. A unit that was neither turned into a
// wall nor taken into a formation stays in state 0 and counts as idle.
struct RecognitionCase {
    const char* name;
    std::vector<Piece> pieces;
    int32_t walls;
    int32_t formations;
    int32_t idleUnits;
    int32_t leaderColumn;  // -1: no leader checked
    int32_t leaderRow;     // front-most row of the leader's own cells
};

// GoogleTest finds this through the argument's namespace and prints the case name on failure
// instead of the raw bytes of the struct.
void PrintTo(const RecognitionCase& c, std::ostream* os) { *os << c.name; }

class Recognition : public BattleBoardTest, public ::testing::WithParamInterface<RecognitionCase> {};

TEST_P(Recognition, TurnsMatchedWindowsIntoFormationsAndWalls) {
    const RecognitionCase& c = GetParam();
    std::vector<Units*> units;
    for (const Piece& p : c.pieces) {
        Units* u = place(p.type, p.colour, p.column, p.row);
        // A piece that does not fit would make the counts below meaningless, so the case stops
        // here.
        ASSERT_NE(u, nullptr);
        units.push_back(u);
    }
    recognise(rightBoard);
    EXPECT_EQ(rightBoard.countEntitiesOfKind(KIND_WALL, -1), c.walls);
    EXPECT_EQ(rightBoard.formationCount, c.formations);
    int32_t idle = 0;
    for (int32_t i = 0; i < rightBoard.entityCount; ++i)
        if (rightBoard.entities[i]->kind == KIND_UNIT && rightBoard.entities[i]->state == 0) ++idle;
    EXPECT_EQ(idle, c.idleUnits);
    if (c.leaderColumn >= 0) {
        ASSERT_GE(rightBoard.formationCount, 1);
        Units* leader = static_cast<Units*>(rightBoard.formations[0]);
        EXPECT_EQ(leader->state, 2);
        EXPECT_EQ(leader->getCol(), c.leaderColumn);
        // getRow() gives the back-most cell, so the front one is row + height - 1. Three cores in
        // rows 3 to 5 end as a leader with row 3 and height 3, and 3 + 3 - 1 = 5.
        EXPECT_EQ(leader->getRow() + leader->height - 1, c.leaderRow);
        // Only units that name this leader are held to state 4; a piece left idle, such as the
        // fourth core in FrontWindowFirst, is skipped.
        for (Units* u : units)
            if (u != leader && u->active && u->leader == leader) {
                EXPECT_EQ(u->state, 4);
            }
    }
}

// Rows grow toward the front (row 5 faces the other board); a unit's row is its back-most cell.
INSTANTIATE_TEST_SUITE_P(
    Board, Recognition,
    ::testing::Values(
        RecognitionCase{"ThreeCoresInAColumn", {{0, 0, 2, 3}, {0, 0, 2, 4}, {0, 0, 2, 5}}, 0, 1, 0, 2, 5},
        RecognitionCase{"FiveInARowMakeFiveWalls",
                        {{0, 1, 0, 5}, {0, 1, 1, 5}, {0, 1, 2, 5}, {0, 1, 3, 5}, {0, 1, 4, 5}}, 5, 0, 0, -1, 0},
        RecognitionCase{"SixInARowLeaveOneUnit",
                        {{0, 1, 0, 5}, {0, 1, 1, 5}, {0, 1, 2, 5}, {0, 1, 3, 5}, {0, 1, 4, 5}, {0, 1, 5, 5}},
                        5, 0, 1, -1, 0},
        RecognitionCase{"FourInARow", {{1, 2, 3, 5}, {1, 2, 4, 5}, {1, 2, 5, 5}, {1, 2, 6, 5}}, 4, 0, 0, -1, 0},
        RecognitionCase{"BackMostOfAnotherColour", {{0, 1, 2, 3}, {0, 0, 2, 4}, {0, 0, 2, 5}}, 0, 0, 3, -1, 0},
        RecognitionCase{"MixedColoursInARow", {{0, 0, 0, 5}, {0, 0, 1, 5}, {0, 1, 2, 5}}, 0, 0, 3, -1, 0},
        RecognitionCase{"MediumChampionTakesTheNearestTwo",
                        {{3, 0, 0, 4}, {0, 0, 0, 1}, {0, 0, 0, 2}, {0, 0, 0, 3}}, 0, 1, 1, 0, 5},
        RecognitionCase{"PowerChampionWithFourCores",
                        {{6, 2, 0, 4}, {0, 2, 0, 2}, {0, 2, 0, 3}, {0, 2, 1, 2}, {0, 2, 1, 3}}, 0, 1, 0, 0, 5},
        RecognitionCase{"FrontWindowFirst", {{0, 0, 4, 2}, {0, 0, 4, 3}, {0, 0, 4, 4}, {0, 0, 4, 5}}, 0, 1, 1, 4, 5},
        RecognitionCase{"TwoColumnsSideBySide",
                        {{0, 0, 0, 3}, {0, 0, 0, 4}, {0, 0, 0, 5}, {0, 1, 1, 3}, {0, 1, 1, 4}, {0, 1, 1, 5}}, 0, 2, 0,
                        -1, 0},
        RecognitionCase{"ChampionOfAnotherColour", {{3, 1, 0, 4}, {0, 0, 0, 2}, {0, 0, 0, 3}}, 0, 0, 3, -1, 0}),
    [](const ::testing::TestParamInfo<RecognitionCase>& info) { return std::string(info.param.name); });

TEST_F(BattleBoardTest, ThreeCoresBecomeATypeTwoLeaderThatCoversTheColumn) {
    Units* back = place(0, 0, 2, 3);
    Units* middle = place(0, 0, 2, 4);
    Units* front = place(0, 0, 2, 5);
    // Marking comes first and leaves the pieces to createFormations(); the mark of the window
    // stands at its back cell, here row 3, not at the front.
    rightBoard.markFormations();
    EXPECT_EQ(rightBoard.markGrid[GameBoard::cellIndex(2, 3)], 2);
    EXPECT_EQ(rightBoard.createFormations(), 1);
    EXPECT_EQ(front->state, 2);
    EXPECT_EQ(back->state, 4);
    EXPECT_EQ(middle->state, 4);
    EXPECT_EQ(front->height, 3);
    // The leader has grown to height 3 and taken over the cells of the two units behind it, so
    // looking up their cells no longer finds them.
    EXPECT_EQ(rightBoard.getCell(2, 3), front);
    EXPECT_EQ(rightBoard.getCell(2, 4), front);
}

// The return value is the slot taken, 0 or 1, and -1 when both slots are full or the player is
// null. getPlayer() takes that slot, not the player's id: slot 1 holds the player with id 3.
TEST_F(BattleBoardTest, SetPlayerRefusesAThirdPlayer) {
    Human extra;
    extra.id = 3;
    GameBoard board(1, 8, 6);
    Human a, b;
    a.id = 1;
    b.id = 3;
    EXPECT_EQ(board.setPlayer(&a), 0);
    EXPECT_EQ(board.setPlayer(&b), 1);
    EXPECT_EQ(board.setPlayer(&extra), -1);
    EXPECT_EQ(board.getPlayer(1), &b);
    EXPECT_EQ(board.setPlayer(nullptr), -1);
}

TEST_F(BattleBoardTest, InsertRefusesCellsOutsideTheBoard) {
    struct Case {
        int32_t type, column, row;
        bool fits;
    } cases[] = {
        {6, 7, 0, false},  // 2 wide at the last column
        {6, 6, 4, true},
        {3, 0, 5, false},  // 2 high at the front row
        {0, -1, 0, false},
        {0, 0, 6, false},
        {0, 7, 5, true},
    };
    for (const Case& c : cases) {
        Entity* e = rightBoard.createEntity(KIND_UNIT, c.type, 0, false, 0);
        ASSERT_NE(e, nullptr);
        Entity* placed = rightBoard.insertEntity(e, c.column, c.row, false);
        EXPECT_EQ(placed != nullptr, c.fits) << "type " << c.type << " at " << c.column << "," << c.row;
        // createEntity() has already listed the piece, so it must be removed even when the
        // insertion was refused.
        rightBoard.removeEntity(e);
    }
    // A refused insertion must not leave part of a footprint behind in the grid.
    for (Entity* cell : rightBoard.grid) EXPECT_EQ(cell, nullptr);
}

// The stranger is listed on leftBoard. If rightBoard returned it to the pool, leftBoard would keep
// a pointer to a piece that could be handed out again.
TEST_F(BattleBoardTest, RemovingAnUnlistedEntityChangesNothing) {
    place(0, 0, 0, 5);
    Entity* stranger = leftBoard.createEntity(KIND_UNIT, 0, 0, false, 0);
    int32_t before = rightBoard.entityCount;
    int32_t poolBefore = Units::poolUsed();
    rightBoard.removeEntity(stranger);
    EXPECT_EQ(rightBoard.entityCount, before);
    EXPECT_EQ(Units::poolUsed(), poolBefore);
    EXPECT_TRUE(stranger->active);
}

// Removal does not keep the order of the list. A loop that removes while counting upward has to
// look at the same index again, because the former last entry now sits there.
TEST_F(BattleBoardTest, RemovalMovesTheLastEntryIntoTheFreedIndex) {
    Units* u[5];
    for (int32_t i = 0; i < 5; ++i) u[i] = place(0, i % 3, i, 5);
    rightBoard.removeEntity(u[0]);
    EXPECT_EQ(rightBoard.entityCount, 4);
    EXPECT_EQ(rightBoard.entities[0], u[4]);
}

TEST_F(BattleBoardTest, DropRowsAndTaking) {
    // In an empty column a piece 2 high comes to rest on rows 4 and 5, so its back-most row is 4.
    // The next call fails because a piece 2 wide at column 7 would need a column 8.
    EXPECT_EQ(rightBoard.findDropRow(1, 2, 0, 0, nullptr), 4);
    EXPECT_EQ(rightBoard.findDropRow(2, 2, 7, 0, nullptr), -1);
    Units* front = place(0, 0, 3, 5);
    Units* behind = place(0, 1, 3, 4);
    EXPECT_EQ(rightBoard.findDropRow(1, 1, 3, 0, nullptr), 3);
    // Row 5 has another unit behind it, so it cannot be taken; the back-most unit in row 4 can,
    // until EF_FIXED pins it.
    EXPECT_FALSE(rightBoard.canTakeFrom(3, 5, 0));
    EXPECT_TRUE(rightBoard.canTakeFrom(3, 4, 0));
    behind->addFlags(EF_FIXED);
    EXPECT_FALSE(rightBoard.canTakeFrom(3, 4, 0));
    (void)front;
}

TEST_F(BattleBoardTest, DropRowKeepsRoomForAHeldUnit) {
    for (int32_t r = 2; r < 6; ++r) place(0, r % 3, 0, r);
    Units* held = place(3, 0, 5, 4);
    rightBoard.liftEntity(held);
    right.held = held;
    right.cursorColumn = 0;
    // The held medium unit needs rows 0..1 of column 0; a core dropped there would leave it no room.
    EXPECT_EQ(rightBoard.findDropRow(1, 1, 0, 0, nullptr), 1);
    Entity* core = rightBoard.createEntity(KIND_UNIT, 0, 0, false, 0);
    // The same query gave row 1 when no piece was named. With the core passed in, the room for the
    // held unit is kept and the drop is refused.
    EXPECT_EQ(rightBoard.findDropRow(1, 1, 0, 0, core), -1);
    right.held = nullptr;
}

TEST_F(BattleBoardTest, CopyKeepsTheChecksum) {
    place(0, 0, 0, 5);
    place(3, 1, 1, 4);
    place(6, 2, 2, 4);
    Units* flagged = place(1, 2, 4, 5);
    flagged->addFlags(EF_NO_LABEL);
    recognise(rightBoard);
    // Three equal cores in one column make a formation, so the copy also has to carry a leader and
    // its members.
    place(0, 0, 5, 3);
    place(0, 0, 5, 4);
    place(0, 0, 5, 5);
    recognise(rightBoard);
    GameBoard copy(1, 8, 6);
    copy.copyFrom(rightBoard);
    EXPECT_EQ(copy.computeChecksum(), rightBoard.computeChecksum());
    EXPECT_EQ(copy.formationCount, rightBoard.formationCount);
    for (int32_t c = 0; c < 8; ++c) EXPECT_EQ(copy.computeColumnChecksum(c), rightBoard.computeColumnChecksum(c));
    // The change is made to the source after copying. The sums must now differ, which shows that
    // the copy has units of its own and does not share them.
    flagged->addFlags(0x100000);
    EXPECT_NE(copy.computeChecksum(), rightBoard.computeChecksum());
    copy.clear();
}

TEST_F(BattleBoardTest, CopySkipsClonesThatThePoolCannotGive) {
    for (int32_t c = 0; c < 4; ++c) place(0, c % 3, c, 5);
    std::vector<Entity*> hoard;
    while (Entity* e = Entity::allocate(KIND_UNIT)) hoard.push_back(e);
    // Exactly two units go back into the drained pool, while the source board holds four. Two
    // clones therefore fail.
    for (int32_t i = 0; i < 2; ++i) {
        Entity::release(hoard.back());
        hoard.pop_back();
    }
    GameBoard copy(1, 8, 6);
    copy.copyFrom(rightBoard);
    EXPECT_EQ(copy.entityCount, 2);
    // Failed clones must leave no null entries, since code that walks the list up to entityCount
    // uses its pointers directly.
    for (int32_t i = 0; i < copy.entityCount; ++i) EXPECT_NE(copy.entities[i], nullptr);
    copy.clear();
    for (Entity* e : hoard) Entity::release(e);
}

// An entity adds 1 on top of its own sum, so a piece whose own checksum happened to be 0 would
// still change the total.
TEST_F(BattleBoardTest, EmptyBoardChecksumIsZeroAndOneEntityAddsOne) {
    EXPECT_EQ(rightBoard.computeChecksum(), 0);
    Units* u = place(0, 0, 1, 5);
    EXPECT_EQ(rightBoard.computeChecksum(), 1 + u->checksum());
}

TEST_F(BattleBoardTest, PoolsAndListsRefuseBeyondTheirCapacity) {
    std::vector<Entity*> taken;
    for (int32_t i = 0; i < 384; ++i) {
        Entity* e = Entity::allocate(KIND_UNIT);
        ASSERT_NE(e, nullptr) << i;
        taken.push_back(e);
    }
    // The pool holds 384 units, and asking for one more gives null instead of growing it.
    EXPECT_EQ(Entity::allocate(KIND_UNIT), nullptr);
    Entity* back = taken[10];
    Entity::release(back);
    // With one free unit in the pool, the next request must return that same one. It is in use
    // again and still listed in taken, so the loop below releases it once like the others.
    EXPECT_EQ(Entity::allocate(KIND_UNIT), back);
    for (Entity* e : taken) Entity::release(e);
    EXPECT_EQ(Units::poolUsed(), 0);
    EXPECT_EQ(Entity::allocate(42), nullptr);

    // The board has 16 x 12 = 192 cells, but its list ends at 191 entries, so the list is what
    // runs out and not the grid.
    GameBoard big(1, 16, 12);
    big.setPlayer(&right);
    for (int32_t i = 0; i < BOARD_ENTITY_LIMIT; ++i) ASSERT_NE(big.createEntity(KIND_WALL, 0, -1, false, 0), nullptr);
    EXPECT_EQ(big.createEntity(KIND_WALL, 0, -1, false, 0), nullptr);
    EXPECT_EQ(big.entityCount, 191);
    big.clear();
}
}  // namespace

namespace {
// A formation counts as a chain when the player's last moved unit is not part of it. The chain
// gives one move, and with effect 103 also life, here 200 + 13 = 213. A formation made directly by
// the moved unit gives neither.
TEST_F(BattleBoardTest, ChainFormationsRewardTheActingPlayer) {
    struct Case {
        bool direct;
        bool healEffect;
        int32_t moves, life, chains;
    } cases[] = {
        {false, false, 1, 200, 1},
        {true, false, 0, 200, 0},
        {false, true, 1, 213, 1},  // (250 x 5 / 100, rounded) x 100 / 100 = 13
    };
    for (const Case& c : cases) {
        // The player is shared by the cases and the rewards add up, so the fields are set anew for
        // each case.
        right.maxLife = 250;
        right.life = 200;
        right.movesLeft = 0;
        right.chainsThisTurn = 0;
        lastBoardActor[1] = right.id;
        Units* back = place(0, 0, 2, 3);
        place(0, 0, 2, 4);
        place(0, 0, 2, 5);
        right.lastMovedUnit = c.direct ? back : nullptr;
        if (c.healEffect) StatusEffects::addToOwner(103, 100, 255, TRIGGER_PASSIVE, &right, false);
        EXPECT_EQ(recognise(rightBoard), 1);
        EXPECT_EQ(right.movesLeft, c.moves);
        EXPECT_EQ(right.life, c.life);
        EXPECT_EQ(right.chainsThisTurn, c.chains);
        if (c.direct) {
            EXPECT_EQ(right.lastMovedUnit, nullptr) << "a direct window forgets the last moved unit";
        }
        rightBoard.clear();
        rightBoard.reset(1, 8, 6);
        rightBoard.setPlayer(&right);
        // Effects are kept in one shared list, not on the board, so clearing the board is not
        // enough to keep the heal effect from reaching later code.
        StatusEffects::removeAll();
    }
    // The last actor is shared state too and is put back, so that later tests do not find this
    // player there.
    lastBoardActor[1] = -1;
}

// Two of the three cores belong to right and the front one to partner. The majority decides whose
// leader it is, while the place stays at the front. The partner's front unit therefore becomes a
// member in state 4, unlike the front core of a column with one owner, which leads.
TEST_F(BattleBoardTest, AMixedColumnGetsALeaderOfThePlayerOwningMost) {
    Human partner;
    BattleProfileRecord r;
    partner.init(3, nullptr, &rightBoard, PLAYER_HUMAN, &r);
    ASSERT_EQ(rightBoard.getPlayer(1), &partner);
    Units* back = place(0, 0, 2, 3);
    Units* middle = place(0, 0, 2, 4);
    Units* front = place(0, 0, 2, 5);
    front->controller = &partner;
    EXPECT_EQ(recognise(rightBoard), 1);
    ASSERT_EQ(rightBoard.formationCount, 1);
    Entity* leader = rightBoard.formations[0];
    EXPECT_EQ(leader->controller, &right);
    EXPECT_EQ(leader->getRow() + leader->height - 1, 5) << "the leader stands at the front";
    EXPECT_EQ(front->state, 4);
    (void)back;
    (void)middle;
}
}  // namespace
