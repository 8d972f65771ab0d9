/*
 * Runs whole battles frame by frame, with a computer as player 0 and a human as player 1, and
 * checks the order of the turn states, the action queue, the players' rules and the calls made to
 * the environment and presentation. Input enters through queueAction, as raw records in the
 * queue's pools or straight through executeAction; boards are compared by checksum. The random
 * generator, the environment and the presentation are shared by the process, so each test seeds or
 * installs what it needs and takes its own objects out again. Most loops carry a frame limit, so a
 * stuck battle fails instead of hanging.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/Entities/Entity.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "src/Game/PuzzleState/board/Layout.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Game/PuzzleState/rules/StatusEffects.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "foundation/Util.h"

namespace {
// A little over a sixtieth of a second. Frame counts in the tests are numbers of update calls with
// this step.
constexpr float FRAME = 0.017f;

// Builds a one-against-one battle that has been entered but not yet updated. Tests advance it with
// frame() and read the states passed in `walk`.
class TurnFlow : public ::testing::Test {
protected:
    void SetUp() override {
        Layout::initTables();
        StatusEffects::init();
        Units::loadLevelTables();
        // A fixed seed makes the random draws of a test the same in each run, provided its calls
        // come in the same order.
        seedRandom(1234);
        BattleProfileRecord r;
        // The low ten bits hold the life and the bits above them the army size: 6 * 1024 + 100 =
        // 6244 = 0x1864, stored low byte first as 0x64 and 0x18.
        uint16_t word = (6 << 10) | 100;  // army size 6, life 100
        r.bytes[0] = (uint8_t)word;
        r.bytes[1] = (uint8_t)(word >> 8);
        // In these bytes the high nibble is a unit type and the low nibble its level, so the army
        // has types 0, 1 and 2 at level 0.
        r.bytes[6] = 0x00;
        r.bytes[7] = 0x10;
        r.bytes[8] = 0x20;
        queue.reset();
        // The battle gets the address of the queue, which therefore has to outlive it. The records
        // follow before preload, and enter comes last.
        battle.setupBattle1vs1(PLAYER_AI, PLAYER_HUMAN, &queue, -1);
        battle.setProfileRecord(0, r);
        battle.setProfileRecord(1, r);
        battle.preload();
        battle.enter();
    }
    void TearDown() override { battle.exit(); }

    // Runs frames until the state differs from `from` (or the limit), recording every state entered.
    void runUntilLeaves(int32_t limit = 2000) {
        int32_t from = battle.getTurnState();
        for (int32_t i = 0; i < limit && battle.getTurnState() == from; ++i) frame();
    }
    void frame() {
        battle.update(FRAME);
        // A state is noted after the update and only when it differs from the last one noted, so a
        // long stay gives one entry.
        if (walk.empty() || walk.back() != battle.getTurnState()) walk.push_back(battle.getTurnState());
    }
    // The first unit the player may take on its own board, as a cell argument.
    int32_t takeableCell(Player* p) {
        GameBoard* b = p->getBoard();
        for (int32_t c = 0; c < b->columns; ++c) {
            int32_t r = b->findRowInColumn(c, b->getPlayerIndexOnBoard(p));
            // Only units one cell wide are accepted. The cell number is column * columns + row:
            // with 8 columns, column 3 and row 5 give 29. Without such a unit the result is -1,
            // which callers check.
            if (r >= 0 && b->getCell(c, r)->width == 1) return c * b->columns + r;
        }
        return -1;
    }

    // Members are destroyed in reverse order, so the queue goes after the battle that points to
    // it.
    SinglePlayerActionQueue queue;
    PuzzleState battle;
    std::vector<int32_t> walk;
};

TEST_F(TurnFlow, OneAgainstOneWalksTheOpeningAndATurnAndEndsInVictory) {
    ASSERT_NE(battle.getPlayer(0), nullptr);
    ASSERT_NE(battle.getPlayer(1), nullptr);
    EXPECT_EQ(battle.getBoard(0)->countEntitiesOfKind(KIND_UNIT, -1) +
                  battle.getBoard(0)->countEntitiesOfKind(KIND_WALL, -1) > 0,
              true);
    for (int32_t i = 0; i < 4000 && battle.getTurnState() != TS_TURN; ++i) frame();
    ASSERT_EQ(battle.getTurnState(), TS_TURN);
    EXPECT_EQ(battle.getActiveSide(), 1);
    Player* human = battle.getPlayer(1);
    EXPECT_EQ(human->getMovesLeft(), 2) << "the side that moves first has one move fewer";

    // Scripted moves: pick a unit, drop it one column over, end the turn.
    for (int32_t i = 0; i < 30; ++i) frame();
    // The cell is looked up after the board has had 30 frames to settle, directly before the move
    // is queued.
    int32_t cell = takeableCell(human);
    ASSERT_GE(cell, 0);
    int32_t columns = human->getBoard()->columns;
    int32_t column = cell / columns;
    // The drop goes one column to the left, or to the right from column 0, so the target stays on
    // the board.
    int32_t target = column == 0 ? 1 : column - 1;
    // Code 0 picks a unit up by cell number and code 1 drops it by column number. They are queued
    // together and carried out in this order.
    human->queueAction(0, cell, ACTION_NO_CONFIRM, true);
    human->queueAction(1, target, ACTION_NO_CONFIRM, true);
    // The first wait also ends on a drop, since pick-up and drop may both be over before `held` is
    // seen. The second wait then runs until the drop itself.
    for (int32_t i = 0; i < 400 && human->held == nullptr && human->lastDropped == nullptr; ++i) frame();
    for (int32_t i = 0; i < 400 && human->lastDropped == nullptr; ++i) frame();
    EXPECT_NE(human->lastDropped, nullptr);
    // Code 10 ends the turn, and its argument is the number of unused moves to bank.
    human->queueAction(10, human->getMovesLeft(), ACTION_NO_CONFIRM, true);
    // TS_HANDOVER occurs before both sides' turns, so the active side has to be checked too.
    for (int32_t i = 0; i < 4000 && !(battle.getTurnState() == TS_HANDOVER && battle.getActiveSide() == 0); ++i) frame();
    ASSERT_EQ(battle.getTurnState(), TS_HANDOVER);

    // The opposing board reports its defeat: the next outcome check decides the battle.
    battle.getPlayer(0)->setLife(0);
    for (int32_t i = 0; i < 4000 && battle.getTurnState() != TS_VICTORY; ++i) frame();

    // Only the beginning of the walk is compared. It runs through the opening (28, 29, 30, 13),
    // the hand-over 12, the turn-start phases, the turn 0 and its settling 11, up to the next
    // hand-over.
    const std::vector<int32_t> expected = {28, 29, 30, 13, 12, 3, 4, 7, 5, 6, 1, 9, 0, 11, 12};
    ASSERT_GE(walk.size(), expected.size());
    EXPECT_EQ(std::vector<int32_t>(walk.begin(), walk.begin() + (long)expected.size()), expected);
    EXPECT_EQ(walk.back(), TS_VICTORY);
    EXPECT_EQ(battle.getTurnState(), TS_VICTORY);

    // The victory state is reached first; the end result becomes 1 some frames later.
    for (int32_t i = 0; i < 2000 && battle.getEndResult() != 1; ++i) frame();
    EXPECT_EQ(battle.getEndResult(), 1);
}

TEST_F(TurnFlow, RemoteActionsWaitForGapsAndDropDuplicates) {
    for (int32_t i = 0; i < 4000 && battle.getTurnState() != TS_TURN; ++i) frame();
    for (int32_t i = 0; i < 60; ++i) frame();
    Player* remote = battle.getPlayer(0);
    // Puts an action into side 0's pool as if it had arrived from another machine. The test picks
    // the sequence number, which queueAction would otherwise assign.
    auto store = [&](int32_t sequence, int32_t column) {
        BattleAction* a = queue.pools[0].take();
        ASSERT_NE(a, nullptr);
        *a = BattleAction();
        a->sequence = sequence;
        a->code = 6;
        a->argument = column;
        a->team = 0;
        a->player = 0;
    };
    store(0, 3);
    for (int32_t i = 0; i < 5; ++i) frame();
    EXPECT_EQ(remote->cursorColumn, 3);
    store(2, 5);  // a gap: 1 has not arrived
    for (int32_t i = 0; i < 5; ++i) frame();
    EXPECT_EQ(remote->cursorColumn, 3);
    // The early action stays in the queue instead of being lost, which lets it run once number 1
    // has come.
    EXPECT_EQ(queue.getCount(0), 1);
    store(1, 4);
    // One frame carries out just one action: the cursor stands on 4 before the held action moves
    // it to 5.
    frame();
    EXPECT_EQ(remote->cursorColumn, 4);
    for (int32_t i = 0; i < 5; ++i) frame();
    EXPECT_EQ(remote->cursorColumn, 5);
    store(1, 1);  // an old duplicate is acknowledged and dropped, never carried out
    for (int32_t i = 0; i < 5; ++i) frame();
    EXPECT_EQ(remote->cursorColumn, 5);
    EXPECT_EQ(queue.getCount(0), 0);
}

// Feeds up to 3000 half-random actions through the wire format into a running battle. Nothing is
// expected of a single action except that a refused one leaves both boards alone.
TEST_F(TurnFlow, FuzzedWireActionsNeverCrashTheBattle) {
    std::mt19937 rng(99);
    for (int32_t i = 0; i < 4000 && battle.getTurnState() != TS_TURN; ++i) frame();
    int32_t next = 0;
    int32_t refused = 0;
    for (int32_t n = 0; n < 3000; ++n) {
        uint8_t wire[BATTLE_ACTION_WIRE_SIZE];
        for (uint8_t& b : wire) b = (uint8_t)rng();
        BattleAction a = readWire(wire);
        // Purely random bytes would mostly fail on the sequence number. Three in four actions get
        // the next number, half a code below 24 and half an argument from -10 to 69, so many get
        // as far as the later checks.
        if (rng() % 4 != 0) a.sequence = next++;
        if (rng() % 2) a.code = (uint8_t)(rng() % 24);
        if (rng() % 2) a.argument = (int32_t)(rng() % 80) - 10;
        if (a.code == 15) a.code = 6;  // a leave would end the run early
        BattleAction* slot = queue.pools[0].take();
        // take() gives null when no slot is free; the frame then runs without a new action.
        if (slot) *slot = a;
        int32_t refusedBefore = battle.refusedActions;
        // The sum is taken just before the frame, so a refusal is compared with the boards it met.
        int32_t sumBefore = battle.getBoard(0)->computeChecksum() + battle.getBoard(1)->computeChecksum();
        frame();
        if (battle.refusedActions > refusedBefore) {
            ++refused;
            EXPECT_EQ(battle.getBoard(0)->computeChecksum() + battle.getBoard(1)->computeChecksum(), sumBefore)
                << "a refused action changed a board";
        }
        // The run ends once the battle is decided. TS_SPELL is excepted because a spell cast
        // during play must not end it.
        if (battle.getTurnState() >= TS_VICTORY && battle.getTurnState() != TS_SPELL) break;
    }
    // Without a single refusal the checksum comparison would never have run.
    EXPECT_GT(refused, 0);
}

TEST_F(TurnFlow, MalformedActionsLeaveTheBoardUnchanged) {
    for (int32_t i = 0; i < 4000 && battle.getTurnState() != TS_TURN; ++i) frame();
    for (int32_t i = 0; i < 120; ++i) frame();
    // A player built by hand on the battle's second board. Its actions are called directly, so the
    // queue and its sequence numbers play no part.
    NetworkPlayer remote;
    GameBoard* board = battle.getBoard(1);
    remote.board = board;
    remote.kind = PLAYER_NETWORK;
    remote.id = 1;
    int32_t cell = takeableCell(battle.getPlayer(1));
    ASSERT_GE(cell, 0);
    // No frame runs between this checksum and the cases, so a difference can only come from an
    // action.
    int32_t before = board->computeChecksum();
    const int32_t columns = board->columns;
    // For codes 0 and 2 the argument is a cell, for 1 and 22 a column. With 8 columns, 7 * 8 + 6 =
    // 62 is column 7, row 6, one past the last row, and 8 * 8 + 2 = 66 lies in column 8, one past
    // the last column.
    struct Case {
        uint8_t code;
        int32_t argument;
        int16_t flags;
    } cases[] = {
        {0, -1, 0}, {0, columns * columns + 2, 0}, {0, 7, 0} /* row 7 of 6 */, {0, -columns, 0},
        {1, -1, 0}, {1, columns, 0}, {1, 1 << 30, 0}, {22, -5, 0}, {22, columns, 0},
        {2, -7, 0}, {9, cell, 0}, {16, cell, 0}, {200, cell, 0}, {0, cell, ACTION_REJECTED},
        // Deletes of cells off the board: once clamped onto the last column's cells.
        {2, 1000000, 0}, {2, 1000000 + columns - 1, 0}, {2, columns * columns + 5, 0}, {2, 7 * columns + 6, 0},
    };
    for (const Case& c : cases) {
        BattleAction a;
        a.code = c.code;
        a.argument = c.argument;
        a.flags = c.flags;
        a.team = 1;
        a.player = 1;
        remote.executeAction(a);
        EXPECT_EQ(board->computeChecksum(), before) << (int)c.code << " " << c.argument;
        EXPECT_EQ(remote.held, nullptr) << (int)c.code << " " << c.argument;
    }
    // validateAction gives its verdict without carrying anything out. Its third argument is the
    // sender's checksum of the column concerned.
    EXPECT_FALSE(remote.validateAction(0, -3, 0));
    EXPECT_FALSE(remote.validateAction(1, columns, 0));
    EXPECT_FALSE(remote.validateAction(99, 0, 0));
    // An empty column's checksum is 0, and so is that of a column far off the board.
    EXPECT_FALSE(remote.validateAction(2, 1000000, 0));
    EXPECT_FALSE(remote.validateAction(2, 1000000 + 5, board->computeColumnChecksum(1000000 / columns)));
    // The same code passes with a real cell and the matching checksum, so the refusals above come
    // from the cell's place.
    EXPECT_TRUE(remote.validateAction(2, cell, board->computeColumnChecksum(cell / columns)));
    EXPECT_TRUE(remote.validateAction(1, 2, board->computeColumnChecksum(2)));
    // A checksum that is off by one means that the two machines see different columns, and the
    // move is refused.
    EXPECT_FALSE(remote.validateAction(1, 2, board->computeColumnChecksum(2) + 1));
    // The board belongs to the battle, so the hand-made player lets go of it before being
    // destroyed.
    remote.board = nullptr;
}

TEST_F(TurnFlow, ActionsNamingAPlayerOfTheOtherTeamAreRefused) {
    for (int32_t i = 0; i < 4000 && battle.getTurnState() != TS_TURN; ++i) frame();
    for (int32_t i = 0; i < 60; ++i) frame();
    int32_t refusedBefore = battle.refusedActions;
    Player* human = battle.getPlayer(1);
    int32_t cursor = human->cursorColumn;
    // Team 0's order naming player 1 (side 1), and a player index outside the battle.
    for (int8_t who : {(int8_t)1, (int8_t)7, (int8_t)-2}) {
        BattleAction* a = queue.pools[0].take();
        *a = BattleAction();
        // The next number in line rules out a gap or a duplicate, which leaves the player index as
        // the reason for a refusal.
        a->sequence = battle.lastExecuted[0] + 1;
        a->code = 6;
        // Three columns on, wrapping at 8, differs from the present column, so a move that was
        // carried out would show.
        a->argument = (cursor + 3) % 8;
        a->team = 0;
        a->player = who;
        for (int32_t i = 0; i < 5; ++i) frame();
    }
    // Each of the three is counted as refused, which also shows that none was still waiting in the
    // queue.
    EXPECT_EQ(battle.refusedActions, refusedBefore + 3);
    EXPECT_EQ(human->cursorColumn, cursor);
}

TEST(PlayerRules, LifePoolTakesFromTheLeadFirstAndHealsThePartnerFirst) {
    GameBoard board(0, 8, 6);
    Human a, b;
    BattleProfileRecord r;
    // Players 0 and 2 share one board and so one pool of life; `a` is the lead and `b` the
    // partner.
    a.init(0, nullptr, &board, PLAYER_HUMAN, &r);
    b.init(2, nullptr, &board, PLAYER_HUMAN, &r);
    a.maxLife = b.maxLife = 100;
    a.life = 20;
    b.life = 50;
    // A positive change is damage: 20 comes from the lead, the remaining 10 from the partner (50
    // to 40), and excessDamage records those 10.
    a.changeLife(30);
    EXPECT_EQ(a.life, 0);
    EXPECT_EQ(b.life, 40);
    EXPECT_EQ(a.excessDamage, 10);
    a.life = 10;
    b.life = 95;
    // A negative change heals: 5 of the 15 fill the partner from 95 to 100, and the other 10 raise
    // the lead from 10 to 20.
    a.changeLife(-15);
    EXPECT_EQ(b.life, 100);
    EXPECT_EQ(a.life, 20);
    // Locals are destroyed in reverse order, so the players go before the board. Clearing it here
    // empties it while they still exist.
    board.clear();
}

TEST(PlayerRules, ArmyFromTheProfileRecord) {
    GameBoard board(1, 8, 6);
    AI ai;
    BattleProfileRecord r;
    // The bytes form 0x2C64: the low ten bits give 0x64 = 100 life, and 0x2C64 >> 10 = 11 is the
    // army size.
    r.bytes[0] = 0x64;
    r.bytes[1] = 0x2C;
    r.bytes[6] = 0x12;
    r.bytes[7] = 0xF3;  // a core code whose type no core slot holds
    r.bytes[8] = 0x07;  // core type 0 with a level nibble beyond the level tables
    r.bytes[9] = 0x6B;  // power type 6, level nibble 11
    r.bytes[10] = 0x20; // not an elite code
    r.bytes[11] = 0x45;
    ai.init(1, nullptr, &board, PLAYER_AI, &r);
    EXPECT_EQ(ai.getMaxLife(), 100);
    EXPECT_EQ(ai.armySize, 11);
    EXPECT_EQ(ai.army[0].count, 9);
    EXPECT_EQ(ai.army[0].type, 1);
    EXPECT_EQ(ai.army[0].level, 2);
    // A code that fits no slot of its kind leaves the slot empty, which type 255 marks; slot 4 is
    // empty for the same reason.
    EXPECT_EQ(ai.army[1].type, 255);
    // 0x6B splits into type 6 and level 11.
    EXPECT_EQ(ai.army[3].type, 6);
    EXPECT_EQ(ai.army[3].count, 4);
    EXPECT_EQ(ai.army[3].weight, 10);
    EXPECT_EQ(ai.army[4].type, 255);
    // The slots keep the whole level nibble; a unit reads its level table no higher than 4.
    EXPECT_EQ(ai.army[2].level, 7);
    EXPECT_EQ(ai.army[3].level, 11);
    Entity* power = board.createEntity(KIND_UNIT, 6, 0, false, board.getPlayerIndexOnBoard(&ai));
    ASSERT_NE(power, nullptr);
    // The unit is made from the slot with level 11 and comes out at 4, so the limit is applied on
    // creation and not in the record.
    EXPECT_EQ(static_cast<Units*>(power)->level, 4);
    board.clear();
}

TEST(PlayerRules, SpellGainAndTurnEndBonus) {
    GameBoard board(1, 8, 6);
    Human h;
    BattleProfileRecord r;
    r.bytes[0] = 100;
    h.init(1, nullptr, &board, PLAYER_HUMAN, &r);
    h.spellGainPercent = 40;
    // 40 percent of one point is less than one, yet the bar rises by 1: a small gain is not
    // rounded away.
    h.addSpellPoints(1);
    EXPECT_EQ(h.spellBar, 1);
    h.spellBar = 0;
    h.spellGainPercent = 100;
    h.movesLeft = 2;
    BattleAction end;
    // The action is built by hand and executed directly, since this player was given no queue.
    end.code = 10;
    end.argument = 2;
    end.flags = ACTION_NO_CONFIRM;
    h.executeAction(end);
    // Each unused move is worth 3, so two bring 6 at the full gain of 100 percent. The moves
    // themselves go to savedMoves.
    EXPECT_EQ(h.spellBar, 6);
    EXPECT_EQ(h.getMovesLeft(), 0);
    EXPECT_EQ(h.savedMoves, 2);
    board.clear();
}

TEST(PlayerRules, TurnClockQueuesSecondsAndTheEndOfTurn) {
    GameBoard board(1, 8, 6);
    SinglePlayerActionQueue q;
    Human h;
    BattleProfileRecord r;
    h.init(1, &q, &board, PLAYER_HUMAN, &r);
    // No frame updates this board, so its settled count is given by hand.
    board.settledFrames = 10;
    h.turnTimeLimit = 3.0f;
    h.beginTurn();
    // At 0.05 seconds a step the 3 seconds take about 60 calls; 400 is only a stop for a clock
    // that does not run down.
    for (int32_t i = 0; i < 400 && h.turnTimeLeft > 0.0f; ++i) h.updateTurnClock(0.05f);
    std::vector<int32_t> codes, args;
    while (BattleAction* a = q.getOldestAction(1)) {
        codes.push_back(a->code);
        args.push_back(a->argument);
        // getOldestAction leaves the action in the queue. Removing it up to its own number is what
        // moves the loop on to the next one.
        q.removeUpTo(1, a->sequence);
    }
    // Three code 14 actions count down 2, 1, 0. Then the expired clock queues 6, 10 and 22 in this
    // order, 10 being the end of the turn.
    const std::vector<int32_t> expectedCodes = {14, 14, 14, 6, 10, 22};
    EXPECT_EQ(codes, expectedCodes);
    EXPECT_EQ(args[0], 2);
    EXPECT_EQ(args[1], 1);
    EXPECT_EQ(args[2], 0);
    board.clear();
}
}  // namespace

namespace {
// An online session on an offline platform, recording what the battle asks of it.
class RecordingSession : public BattleEnvironment {
public:
    int32_t gameMode() const override { return 2; }
    bool sessionActive() const override { return true; }
    bool sessionInPlay() const override { return true; }
    bool networkConnected() const override { return true; }
    // The platform answers "offline" while the session and the network answer "online", the mix
    // that both endings below have to handle.
    bool platformOnline() const override { return false; }
    int32_t localPlayerTeam() const override { return 1; }
    void unlockAchievement(int32_t, int32_t achievement) override { achievements.push_back(achievement); }
    void startBattleMusic(const char* cue) override { music = cue; }
    void leaveBattle(int32_t result) override { left = result; }
    std::vector<int32_t> achievements;
    std::string music;
    // Zero also means that the battle has not been left yet: runToHandOver waits for leaveBattle
    // to store another value.
    int32_t left = 0;
};

class OnlineEnd : public TurnFlow {
protected:
    void SetUp() override {
        // The session is installed before the battle is set up, so the opening runs online too,
        // and it is removed only after the battle has been exited.
        setBattleEnvironment(&session);
        TurnFlow::SetUp();
        for (int32_t i = 0; i < 4000 && battle.getTurnState() != TS_TURN; ++i) frame();
    }
    void TearDown() override {
        TurnFlow::TearDown();
        setBattleEnvironment(nullptr);
    }
    void runToHandOver() {
        for (int32_t i = 0; i < 2000 && session.left == 0; ++i) frame();
    }
    RecordingSession session;
};

TEST_F(OnlineEnd, TheLocalPlayersOwnQuitIsALossEvenWithThePlatformOffline) {
    ASSERT_EQ(battle.getTurnState(), TS_TURN);
    battle.quitBattle();
    runToHandOver();
    // A win and a loss both hand over result 1 here, so the music and achievement 7 are what tells
    // them apart.
    EXPECT_EQ(session.left, 1);
    EXPECT_EQ(session.music, "Defeat");
    EXPECT_TRUE(std::find(session.achievements.begin(), session.achievements.end(), 7) == session.achievements.end());
}

TEST_F(OnlineEnd, ARemoteLeaveCountsAsAWinWhenThePlatformIsOffline) {
    ASSERT_EQ(battle.getTurnState(), TS_TURN);
    BattleAction* leave = queue.pools[0].take();
    *leave = BattleAction();
    leave->sequence = battle.lastExecuted[0] + 1;
    // Code 15 from team 0 is the other side leaving. It takes the next sequence number, so it is
    // carried out without waiting for another action.
    leave->code = 15;
    leave->team = 0;
    leave->player = 0;
    runToHandOver();
    EXPECT_EQ(session.left, 1);
    EXPECT_EQ(session.music, "Victory");
    EXPECT_TRUE(std::find(session.achievements.begin(), session.achievements.end(), 7) != session.achievements.end());
}

// Two runs from one seed and one script of actions give the same boards frame by frame.
std::vector<int32_t> scriptedRun(uint32_t seed, RandomState& after) {
    Layout::initTables();
    StatusEffects::init();
    // Seeding comes before the setup, so every draw the battle makes falls under the seed.
    seedRandom(seed);
    SinglePlayerActionQueue q;
    PuzzleState battle;
    BattleProfileRecord r;
    uint16_t word = (9 << 10) | 100;
    r.bytes[0] = (uint8_t)word;
    r.bytes[1] = (uint8_t)(word >> 8);
    r.bytes[6] = 0x00;
    r.bytes[7] = 0x10;
    r.bytes[8] = 0x20;
    r.bytes[9] = 0x30;
    r.bytes[11] = 0x50;
    battle.setupBattle1vs1(PLAYER_AI, PLAYER_HUMAN, &q, -1);
    battle.setProfileRecord(0, r);
    battle.setProfileRecord(1, r);
    battle.preload();
    battle.enter();
    std::vector<int32_t> sums;
    Player* human = battle.getPlayer(1);
    for (int32_t f = 0; f < 1500; ++f) {
        // The script goes by frame numbers and not by turn states, so two runs get the same input
        // at the same moments.
        if (f == 700) human->queueAction(3, 0, ACTION_NO_CONFIRM, true);
        if (f == 900) human->queueAction(10, human->getMovesLeft(), ACTION_NO_CONFIRM, true);
        battle.update(FRAME);
        sums.push_back(battle.getBoard(0)->computeChecksum() + battle.getBoard(1)->computeChecksum());
    }
    // The generator is read before exit, so the state belongs to the last frame played.
    after = getRandomState();
    battle.exit();
    return sums;
}

TEST(TurnFlowDeterminism, SameSeedSameBoards) {
    RandomState first, second;
    std::vector<int32_t> a = scriptedRun(77, first);
    std::vector<int32_t> b = scriptedRun(77, second);
    EXPECT_EQ(a, b);
    // Equal boards could still hide a different number of draws. The same index and table show
    // that both runs left the generator at the same point.
    EXPECT_EQ(first.index, second.index);
    EXPECT_EQ(std::memcmp(first.mt, second.mt, sizeof first.mt), 0);
    RandomState third;
    // Another seed must give other boards, or the comparison above would hold for a battle that
    // ignores its seed.
    EXPECT_NE(scriptedRun(78, third), a) << "the reinforcements follow the seed";
}
}  // namespace

namespace {
TEST_F(TurnFlow, TheTurnComesBackAfterTheComputersTurn) {
    for (int32_t i = 0; i < 4000 && battle.getTurnState() != TS_TURN; ++i) frame();
    Player* human = battle.getPlayer(1);
    for (int32_t i = 0; i < 30; ++i) frame();
    human->queueAction(10, human->getMovesLeft(), ACTION_NO_CONFIRM, true);
    // The active side is part of the condition, since TS_TURN is also the state of the turn that
    // is just ending.
    for (int32_t i = 0; i < 6000 && !(battle.getTurnState() == TS_TURN && battle.getActiveSide() == 0); ++i) frame();
    ASSERT_EQ(battle.getActiveSide(), 0);
    for (int32_t i = 0; i < 6000 && !(battle.getTurnState() == TS_TURN && battle.getActiveSide() == 1); ++i) frame();
    EXPECT_EQ(battle.getTurnState(), TS_TURN);
    EXPECT_EQ(battle.getActiveSide(), 1);
    // The human's first turn had 2 moves as the side that began; from the second turn it gets the
    // full 3.
    EXPECT_EQ(human->getMovesLeft(), 3);
    EXPECT_EQ(human->turnCount, 2);
}

// The turn-start phases wait for six idle frames and act on the next. A player-level effect (each
// record's artifact 0 gives its player one) takes part in the ordered passes of phases 3 and 4,
// which hold the board for three frames per pass: those phases then last three frames longer.
class TurnStartPhases : public TurnFlow, public ::testing::WithParamInterface<bool> {};

TEST_P(TurnStartPhases, LastSevenFramesAndThreeMoreWithAPlayerLevelEffect) {
    const bool withEffect = GetParam();
    // Counts the effects that belong to the player itself: they have no carrier, and their
    // negative column means that they lie on no cell.
    auto playerLevelEffects = [](const Player* p) {
        int32_t n = 0;
        for (int32_t i = 0; i < StatusEffects::count(); ++i)
            if (const StatusEffect* e = StatusEffects::at(i); e->owner == p && !e->carrier && e->column < 0) ++n;
        return n;
    };
    auto framesIn = [this](int32_t state) {
        // First runs to the state, then counts the updates it takes to leave it. The phases
        // therefore have to be asked for in the order the battle passes them.
        for (int32_t i = 0; i < 4000 && battle.getTurnState() != state; ++i) frame();
        int32_t frames = 0;
        while (battle.getTurnState() == state && frames < 100) frame(), ++frames;
        return frames;
    };
    if (!withEffect)
        for (int32_t i = 0; i < 2; ++i) StatusEffects::removeFromOwner(battle.getPlayer(i), -1);
    for (int32_t i = 0; i < 2; ++i) ASSERT_EQ(playerLevelEffects(battle.getPlayer(i)) > 0, withEffect);
    const int32_t expected = withEffect ? 10 : 7;
    EXPECT_EQ(framesIn(TS_PHASE_3), expected);
    EXPECT_EQ(framesIn(TS_PHASE_4), expected);
    EXPECT_EQ(framesIn(TS_PHASE_7), 7) << "no ordered pass";
}

// Bool() runs the test twice, once without and once with the effects.
INSTANTIATE_TEST_SUITE_P(PlayerLevelEffect, TurnStartPhases, ::testing::Bool());

// A question that the player answers "yes" as soon as it is asked.
class YesToEveryQuestion : public BattleEnvironment {
public:
    void showQuestion(int32_t text, int32_t, int32_t, int32_t) override { asked.push_back(text); }
    // The answer is 0 until the first question and stays 1 from then on, so a later question would
    // be answered at once as well.
    int32_t promptAnswer() const override { return asked.empty() ? 0 : 1; }
    std::vector<int32_t> asked;
};

// The end-of-turn key reaches the battle during the hand-over too (the new side's moves are already
// there): a "yes" then took the battle straight to the turn, past the charging and the launches.
TEST_F(TurnFlow, AnEndTurnAskedOutsideTheTurnIsNotQuestionedAndSkipsNoPhase) {
    YesToEveryQuestion env;
    setBattleEnvironment(&env);
    for (int32_t i = 0; i < 4000 && battle.getTurnState() != TS_TURN; ++i) frame();
    Player* human = battle.getPlayer(1);
    for (int32_t i = 0; i < 30; ++i) frame();
    // Ending the turn with moves left asks question 376. The prepared "yes" then hands the turn to
    // the computer.
    battle.requestEndTurn(1, 0);
    EXPECT_EQ(env.asked, std::vector<int32_t>{376}) << "asked during the turn";
    for (int32_t i = 0; i < 6000 && !(battle.getTurnState() == TS_TURN && battle.getActiveSide() == 0); ++i) frame();
    ASSERT_EQ(battle.getActiveSide(), 0);
    for (int32_t i = 0; i < 6000 && !(battle.getTurnState() == TS_HANDOVER && battle.getActiveSide() == 1); ++i) frame();
    ASSERT_EQ(battle.getTurnState(), TS_HANDOVER);
    // The new side has its 3 moves already in the hand-over, so the number of moves can't show
    // whether its turn has begun.
    ASSERT_EQ(human->getMovesLeft(), 3);
    // Cleared in the middle of the hand-over: the next frame notes TS_HANDOVER again as the first
    // entry.
    walk.clear();
    for (int32_t state : {TS_HANDOVER, TS_PHASE_3, TS_PHASE_5}) {
        for (int32_t i = 0; i < 2000 && battle.getTurnState() != state; ++i) frame();
        ASSERT_EQ(battle.getTurnState(), state);
        battle.requestEndTurn(1, 0);
        EXPECT_EQ(battle.getTurnState(), state);
        // A "yes" that had been accepted would take effect in an update, so one frame runs after
        // each request.
        frame();
    }
    for (int32_t i = 0; i < 6000 && battle.getTurnState() != TS_TURN; ++i) frame();
    // Still the one question from the real turn: the three requests in between asked nothing.
    EXPECT_EQ(env.asked.size(), 1u);
    EXPECT_EQ(human->getMovesLeft(), 3);
    const std::vector<int32_t> expected = {TS_HANDOVER, TS_PHASE_3, TS_PHASE_4, TS_PHASE_7, TS_PHASE_5, TS_PHASE_6,
                                           TS_SYNC, TS_PHASE_9, TS_TURN};
    EXPECT_EQ(walk, expected);
    setBattleEnvironment(nullptr);
}
}  // namespace

namespace {
// The banner and HUD calls the turn flow makes; the banner stays up for a fixed number of updates.
class BannerAndHud : public BattlePresentation {
public:
    void enableBanner(bool on, int32_t textId, int32_t font, int32_t item) override {
        // Switching off cuts the banner short at once and is not recorded as a new one.
        if (!on) {
            framesLeft = 0;
            return;
        }
        banners.push_back({textId, font, item});
        // The banner lasts 20 calls of updateBanner, so it disappears only if the battle keeps
        // updating it.
        framesLeft = 20;
    }
    void updateBanner(float) override {
        if (framesLeft > 0) framesLeft -= 1;
    }
    bool bannerActive() const override { return framesLeft > 0; }
    void setupHud(Player* p) override { hudSetUp.push_back(p->id); }
    void updateLauncher(Player*, float) override { launcherUpdates += 1; }
    void destroyHud(Player* p) override { hudDestroyed.push_back(p->id); }
    struct Banner {
        int32_t text, font, item;
    };
    std::vector<Banner> banners;
    int32_t framesLeft = 0;
    int32_t launcherUpdates = 0;
    std::vector<int32_t> hudSetUp, hudDestroyed;
};

class TurnFlowPresentation : public TurnFlow {
protected:
    void SetUp() override {
        // The view has to be in place before the battle's preload, where the HUD calls it records
        // are made.
        setBattlePresentation(&view);
        TurnFlow::SetUp();
    }
    void TearDown() override {
        TurnFlow::TearDown();
        setBattlePresentation(nullptr);
    }
    BannerAndHud view;
};

TEST_F(TurnFlowPresentation, TheHandOverWaitsForTheTurnBannerAndTheHudFollowsTheBattle) {
    EXPECT_EQ(view.hudSetUp, (std::vector<int32_t>{0, 1})) << "every player lays out its HUD in the preload";
    for (int32_t i = 0; i < 3000 && battle.getTurnState() != TS_HANDOVER; ++i) frame();
    ASSERT_EQ(battle.getTurnState(), TS_HANDOVER);
    ASSERT_EQ(view.banners.size(), 1u);
    // Against the computer: 325 in font 5 for the local side, 326 in font 4 for the opponent's.
    bool opponentsTurn = battle.getActivePlayer() == battle.getOpponentLead();
    EXPECT_EQ(view.banners[0].text, opponentsTurn ? 326 : 325);
    EXPECT_EQ(view.banners[0].font, opponentsTurn ? 4 : 5);
    EXPECT_EQ(view.banners[0].item, -1);
    int32_t frames = 0;
    while (battle.getTurnState() == TS_HANDOVER && frames < 200) frame(), ++frames;
    EXPECT_FALSE(view.bannerActive());
    EXPECT_GE(frames, 20) << "the next phase waits until the banner has swept";
    // The count has run since the battle began, so two calls a frame over the 20 banner frames are
    // a lower bound.
    EXPECT_GT(view.launcherUpdates, 2 * 20) << "both players' launchers follow every tick";
    // The battle is left here so that the HUD calls can be read. TearDown calls exit once more, so
    // a second exit has to do no harm.
    battle.exit();
    EXPECT_EQ(view.hudDestroyed, (std::vector<int32_t>{0, 1}));
}

// A battle left while its banner sweeps (a lesson that ends its battle, the application unloading)
// takes the banner with it: nothing of it stays over the screen that follows.
TEST_F(TurnFlowPresentation, LeavingTheBattleSwitchesItsBannerOff) {
    for (int32_t i = 0; i < 3000 && battle.getTurnState() != TS_HANDOVER; ++i) frame();
    ASSERT_TRUE(view.bannerActive());
    battle.exit();
    EXPECT_FALSE(view.bannerActive());
}

// The pause key as the program reads it (held for one frame when pressed) and the pause menus opened.
class PauseKey : public BattleEnvironment {
public:
    int32_t pauseRequest(bool& onlineLayout) const override {
        // The layout flag is written on every call, pressed or not, because the caller reads it
        // back through the reference.
        onlineLayout = false;
        // -1 says that no pause is asked for.
        return pressed ? 0 : -1;
    }
    void openPauseMenu(int32_t, bool) override { opened += 1; }
    bool pressed = false;
    int32_t opened = 0;
};

// Escape while the turn banner sweeps is let go: no pause opens, and the battle takes the player's
// moves once the turn is there. Escape in the turn opens the pause, the battle waits under it, and
// closing it gives the battle back its input.
TEST_F(TurnFlowPresentation, ThePauseKeyDuringTheTurnBannerLeavesTheBattleAnswering) {
    PauseKey key;
    setBattleEnvironment(&key);
    // Holds the key for exactly one update, the way a real press is reported.
    auto press = [&] {
        key.pressed = true;
        frame();
        key.pressed = false;
    };
    // Returns whether both the state and the side were reached, since the loop also ends when its
    // limit runs out.
    auto runUntil = [&](int32_t state, int32_t side) {
        for (int32_t i = 0; i < 6000 && !(battle.getTurnState() == state && battle.getActiveSide() == side); ++i)
            frame();
        return battle.getTurnState() == state && battle.getActiveSide() == side;
    };
    Player* human = battle.getPlayer(1);
    ASSERT_TRUE(runUntil(TS_HANDOVER, 1));
    ASSERT_TRUE(view.bannerActive());
    int32_t presses = 0;
    // Presses on every frame of the banner, so no single moment of its sweep can let a pause
    // through.
    for (; presses < 200 && view.bannerActive(); ++presses) press();
    EXPECT_GT(presses, 2);
    EXPECT_EQ(key.opened, 0) << "no pause while the banner sweeps";
    ASSERT_TRUE(runUntil(TS_TURN, 1));
    EXPECT_EQ(key.opened, 0);
    const int32_t turns = human->turnCount;

    press();
    ASSERT_EQ(key.opened, 1) << "the pause opens in the turn";
    // The fake menu only counts, so the test itself tells the battle that it is no longer on top.
    battle.setTopState(false);  // the pause menu over the battle
    for (int32_t i = 0; i < 200; ++i) frame();
    EXPECT_EQ(battle.getTurnState(), TS_TURN) << "the battle waits under the pause";
    EXPECT_EQ(battle.getActiveSide(), 1);
    // The battle is put back on top first, then told that the pause has closed, and gets a frame
    // before new input is queued.
    battle.setTopState(true);
    battle.onPauseClosed();
    frame();
    human->queueAction(10, human->getMovesLeft(), ACTION_NO_CONFIRM, true);
    ASSERT_TRUE(runUntil(TS_TURN, 0)) << "the player's end of the turn is carried out after the pause";
    ASSERT_TRUE(runUntil(TS_TURN, 1));
    // One whole round has passed, so exactly one more turn was counted and none was lost to the
    // pause.
    EXPECT_EQ(human->turnCount, turns + 1);
    // The key is a local object, so it is taken out before the test returns; the fixture exits the
    // battle only after that.
    setBattleEnvironment(nullptr);
}
}  // namespace

namespace {
// Script globals, the adventure statistic of the feature bits and an acknowledgement the test
// controls; an online session when asked.
class ReviewEnvironment : public BattleEnvironment {
public:
    int32_t gameMode() const override { return online ? 2 : 0; }
    bool sessionActive() const override { return online; }
    bool sessionInPlay() const override { return online; }
    bool networkConnected() const override { return online; }
    int32_t localPlayerTeam() const override { return 1; }
    int32_t remoteAcknowledged(int32_t) const override { return acknowledged; }
    void setScriptGlobal(int32_t index, int32_t value) override { globals[index] = value; }
    // Only statistic 31 is backed by a field; other statistics read 0, and writes to them are
    // dropped.
    int32_t getAdventureStat(int32_t stat) const override { return stat == 31 ? featureBits : 0; }
    void setAdventureStat(int32_t stat, int32_t value) override {
        if (stat == 31) featureBits = value;
    }
    // Off at first, so the fixture reaches the turn as an offline battle and a test can switch to
    // online afterwards.
    bool online = false;
    int32_t acknowledged = -1;
    std::map<int32_t, int32_t> globals;
    int32_t featureBits = 0;
};

class TurnFlowReview : public TurnFlow {
protected:
    void SetUp() override {
        setBattleEnvironment(&env);
        TurnFlow::SetUp();
        for (int32_t i = 0; i < 4000 && battle.getTurnState() != TS_TURN; ++i) frame();
        // Sixty frames let the board come to rest, so a test starts in the middle of a quiet turn.
        for (int32_t i = 0; i < 60; ++i) frame();
    }
    void TearDown() override {
        TurnFlow::TearDown();
        setBattleEnvironment(nullptr);
    }
    ReviewEnvironment env;
};

TEST_F(TurnFlowReview, SettlingCountsTheIdleFramesBeforeTheFramesTick) {
    ASSERT_EQ(battle.getTurnState(), TS_TURN);
    battle.setState(TS_TURN_FINISHED);
    int32_t frames = 0;
    while (battle.getTurnState() == TS_TURN_FINISHED && frames < 100) frame(), ++frames;
    EXPECT_EQ(battle.getTurnState(), TS_HANDOVER);
    // Six idle frames and the one that acts make 7. Counting after the tick would shift this
    // number.
    EXPECT_EQ(frames, 7) << "six idle frames are counted before the frame that acts on them";
}

TEST_F(TurnFlowReview, LeavingTheBattleResetsTheBattleGlobals) {
    // Four globals return to 0 and number 70 to -1. Comparing whole maps also catches a write to
    // some other global.
    const std::map<int32_t, int32_t> reset = {{58, 0}, {67, 0}, {68, 0}, {69, 0}, {70, -1}};
    for (void (PuzzleState::*leave)() : {&PuzzleState::endBattleNow, &PuzzleState::quitBattle}) {
        env.globals.clear();
        // The first way of leaving has already moved the battle on, so the turn is put back before
        // the second is tried.
        battle.turnState = battle.nextTurnState = TS_TURN;
        (battle.*leave)();
        EXPECT_EQ(env.globals, reset);
    }
}

TEST_F(TurnFlowReview, AnAcknowledgedLocalActionLeavesTheQueueOnAFrameWithoutLocalAction) {
    env.online = true;
    Player* human = battle.getPlayer(1);
    const int32_t executed = battle.lastExecuted[1];
    human->queueAction(6, (human->cursorColumn + 1) % 8, ACTION_NO_CONFIRM, true);
    // The action is carried out locally without waiting for the other machine; only its place in
    // the queue depends on the acknowledgement.
    for (int32_t i = 0; i < 5; ++i) frame();
    ASSERT_EQ(battle.lastExecuted[1], executed + 1);
    EXPECT_EQ(queue.getCount(1), 1) << "kept until the other machine acknowledges it";
    env.acknowledged = battle.lastExecuted[1];
    // Nothing new is queued for this frame, so the clean-up can't depend on another local action.
    frame();
    EXPECT_EQ(queue.getCount(1), 0) << "it would be sent again at the resend time";
}

// Player 1 on a side-1 board with life 100 and the whole spell gain.
void seatOnBoard(Player& p, GameBoard& board, int32_t kind) {
    // Static, so the address given to init stays valid after this function returns.
    static BattleProfileRecord record;
    record.bytes[0] = 100;
    p.init(1, nullptr, &board, kind, &record);
    p.spellGainPercent = 100;
}

// A peer's end of turn may bank only the moves its player has: the argument is checked before
// anything runs, and the spell bar's arithmetic stays within range whatever it is given.
TEST(PlayerRules, AnEndTurnClaimingMoreMovesThanLeftIsRefusedWithoutChange) {
    GameBoard board(1, 8, 6);
    NetworkPlayer p;
    seatOnBoard(p, board, PLAYER_NETWORK);
    p.movesLeft = 2;
    // With 2 moves left, 3 is the smallest false claim and -1 a negative one. 0x7FFFFFF0 is so
    // large that multiplying it for the spell bar would overflow.
    for (int32_t argument : {0x7FFFFFF0, 1000, 3, -1}) {
        BattleAction sent;
        sent.sequence = 4;
        sent.code = 10;
        sent.argument = argument;
        sent.team = 1;
        sent.player = 1;
        uint8_t wire[BATTLE_ACTION_WIRE_SIZE];
        // Going through the wire format and back shows that the argument arrives unchanged and is
        // judged as received.
        writeWire(sent, wire);
        const BattleAction received = readWire(wire);
        EXPECT_FALSE(p.validateAction(received.code, received.argument, received.check)) << argument;
        p.executeAction(received);
        EXPECT_EQ(p.spellBar, 0) << argument;
        EXPECT_EQ(p.movesLeft, 2) << argument;
    }
    // Every action went through both validateAction and executeAction, yet the count is 4: only
    // the attempt to execute is counted.
    EXPECT_EQ(p.refusedActions, 4);
    BattleAction fair;
    fair.code = 10;
    fair.argument = 2;
    EXPECT_TRUE(p.validateAction(10, 2, 0));
    p.executeAction(fair);
    EXPECT_EQ(p.spellBar, 6) << "two unused moves give 6 %";
    p.spellBar = 0;
    // The gain is held at the top of the bar and the equally large loss at 0, so neither wraps
    // round.
    p.addSpellPercent(0x7FFFFFF0);
    EXPECT_EQ(p.spellBar, p.spellBarMax);
    p.addSpellPoints(-0x7FFFFFF0);
    EXPECT_EQ(p.spellBar, 0);
    board.clear();
}

class SpellBarView : public BattlePresentation {
public:
    // Only element 4, the spell button, can be shown; any other element is reported as hidden.
    bool isHudElementShown(const Player*, int32_t element) const override { return element == 4 && shown; }
    void spawnHudElementPopup(Player*, int32_t element, int32_t spriteId) override {
        popups.push_back({element, spriteId});
    }
    void playSound(const char* cue) override { sounds.push_back(cue); }
    bool shown = true;
    std::vector<std::pair<int32_t, int32_t>> popups;
    std::vector<std::string> sounds;
};

TEST(PlayerRules, AFilledSpellBarShowsItsPopupOverTheSpellButtonUnlessItIsHidden) {
    for (bool shown : {true, false}) {
        SpellBarView view;
        view.shown = shown;
        setBattlePresentation(&view);
        GameBoard board(1, 8, 6);
        Human h;
        seatOnBoard(h, board, PLAYER_HUMAN);
        // Five below the top, so a gain of 10 fills the bar and the surplus is cut off.
        h.spellBar = h.spellBarMax - 5;
        h.addSpellPoints(10);
        EXPECT_EQ(h.spellBar, h.spellBarMax);
        using Popups = std::vector<std::pair<int32_t, int32_t>>;
        const Popups expected = shown ? Popups{{4, 422}} : Popups{};
        EXPECT_EQ(view.popups, expected) << shown;
        EXPECT_EQ(view.sounds.size(), shown ? 1u : 0u) << shown;
        // A bar that is already full gains nothing, so neither a second popup nor a second sound
        // follows.
        h.addSpellPoints(10);
        EXPECT_EQ(view.popups.size(), shown ? 1u : 0u) << "only when the bar fills";
        setBattlePresentation(nullptr);
        board.clear();
    }
}

TEST(BattleFeatureBits, TheSixteenBitsOfAdventureStatistic31) {
    ReviewEnvironment env;
    // 0x8001 has bits 0 and 15 set, the two ends of the range. Setting bit 10 adds 0x0400, which
    // makes 0x8401.
    env.featureBits = 0x8001;
    setBattleEnvironment(&env);
    EXPECT_TRUE(isBattleFeatureBitSet(0));
    EXPECT_TRUE(isBattleFeatureBitSet(15));
    EXPECT_FALSE(isBattleFeatureBitSet(10));
    setBattleFeatureBit(10);
    EXPECT_EQ(env.featureBits, 0x8401);
    // Numbers outside 0 to 15 are ignored, so the stored bits stay as they were.
    for (int32_t outside : {16, -1, 31}) {
        setBattleFeatureBit(outside);
        EXPECT_EQ(env.featureBits, 0x8401) << outside;
    }
    // -1 has every bit of the integer set, so a "no" for bit 16 can only come from the range
    // check.
    env.featureBits = -1;
    EXPECT_FALSE(isBattleFeatureBitSet(16));
    EXPECT_FALSE(isBattleFeatureBitSet(-1));
    clearBattleFeatureBits();
    EXPECT_EQ(env.featureBits, 0);
    setBattleEnvironment(nullptr);
}
}  // namespace
