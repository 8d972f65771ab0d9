// The computer opponent: its tables, the bounded retry of its search, and whole battles between
// two computer players that must end and must replay identically.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "BattleFixture.h"
#include "foundation/Util.h"
#include "src/Game/PuzzleState/board/ActionQueue.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Game/PuzzleState/TutorialMgr.h"

namespace {

// Levels and styles run from 1 to 3. The last two rows go out of range on both sides, with level 7
// and style 0, then level -1 and style 9, and must match the row for 2 and 2.
TEST(AITables, DifficultyAndStyleOutOfRangeActAsTheMiddle) {
    struct Case {
        int32_t level, style;
        int32_t difficulty, multiplier, bias, wallTarget, wallAllowance, wallBonus;
    } cases[] = {
        {1, 1, 50, 0, -100, 12, 16, 8},
        {2, 2, 75, 2, 0, 8, 12, 7},
        {3, 3, 100, 4, 100, 4, 8, 6},
        {7, 0, 75, 2, 0, 8, 12, 7},
        {-1, 9, 75, 2, 0, 8, 12, 7},
    };
    for (const Case& c : cases) {
        AI ai(c.level, c.style);
        EXPECT_EQ(ai.difficulty, c.difficulty) << c.level;
        // All six multipliers follow the level together: 0, 2 or 4 for levels 1, 2 and 3.
        for (int32_t m : {ai.strikeGroupMultiplier, ai.clearingMultiplier, ai.linkMultiplier, ai.specialMultiplier,
                          ai.mediumColourMultiplier, ai.powerColourMultiplier})
            EXPECT_EQ(m, c.multiplier) << c.level;
        EXPECT_EQ(ai.styleBias, c.bias) << c.style;
        EXPECT_EQ(ai.wallTarget, c.wallTarget) << c.style;
        EXPECT_EQ(ai.wallAllowance, c.wallAllowance) << c.style;
        EXPECT_EQ(ai.wallBonusWeight, c.wallBonus) << c.style;
        // The tie-break seed starts at the same constant whatever the level and style, which keeps
        // a computer player's choices repeatable.
        EXPECT_EQ(ai.tieBreakSeed, 1337u);
        EXPECT_EQ(ai.state, AI::STATE_CHOOSE);
    }
}

class AIBoardTest : public BattleBoardTest {};

TEST_F(AIBoardTest, SimulationBoardsMatchTheRealBoard) {
    ASSERT_NE(left.trialBoard, nullptr);
    ASSERT_NE(left.referenceBoard, nullptr);
    EXPECT_EQ(left.trialBoard->columns, leftBoard.columns);
    EXPECT_EQ(left.trialBoard->rows, leftBoard.rows);
    EXPECT_EQ(left.trialBoard->side, leftBoard.side);
    // The trial board must recognise the real player object, not a copy of it, as its player 0.
    EXPECT_EQ(left.trialBoard->getPlayerIndexOnBoard(&left), 0);
}

TEST_F(AIBoardTest, RetryRunsOncePerTurnThenTheSearchReinforces) {
    // Nothing beats the baseline, almost no army is left and an idle unit stands on the board:
    // the search asks for a retry, but only once in the same turn.
    for (int32_t i = 0; i < 10; ++i) place(0, i % 3, i % 8, 5 - i / 8, &leftBoard);
    left.armySize = 10;
    left.baselineScore = left.bestScore = 500;
    EXPECT_EQ(left.searchStep(3, 0), AI::SEARCH_RETRY);
    // Puts the best score level with the baseline again, so the second call meets the same lack of
    // improvement as the first. Only the memory of the earlier retry can make its answer differ.
    left.bestScore = left.baselineScore;
    EXPECT_EQ(left.searchStep(3, 0), AI::SEARCH_NEXT_STAGE) << "a second retry on an unchanged board";
    // With the retry used up, the search settles for a reinforcement call, and no pick-up may
    // remain beside it.
    EXPECT_EQ(left.bestReinforce, 1);
    EXPECT_EQ(left.bestPickUp, -1);
    // A new turn allows one retry again.
    left.turnCount += 1;
    EXPECT_EQ(left.searchStep(3, 0), AI::SEARCH_RETRY);
}

// Thinking must not draw from the shared generator, because that would change the random events of
// the battle according to how long the computer thinks.
TEST_F(AIBoardTest, ThinkingLeavesTheSharedGeneratorAlone) {
    for (int32_t c = 0; c < 6; ++c) place(c % 3, c % 3, c, 5, &leftBoard);
    for (int32_t c = 0; c < 6; ++c) place(c % 3, (c + 1) % 3, c, 5, &rightBoard);
    seedRandom(77);
    // Keeps the first number of seed 77 and then seeds again. One draw during the 40 updates would
    // make the final comparison see a later number.
    uint32_t expected = randomNext();
    seedRandom(77);
    left.movesLeft = 3;
    left.turnTimeLeft = 1000.0f;
    left.state = AI::STATE_THINK;
    for (int32_t i = 0; i < 40; ++i) {
        // The boards are not updated in this loop, so the counter is set before every update to
        // present a board at rest.
        leftBoard.settledFrames = 10;
        left.update(0.017f);
    }
    // Guards against an empty pass: a player that never evaluated a board would leave the
    // generator alone as well.
    EXPECT_GT(left.evaluations, 0u);
    EXPECT_EQ(randomNext(), expected);
}

TEST_F(AIBoardTest, ATutorialDrivingBothSidesDecidesTheComputerMoves) {
    Layout::Record side0;
    Layout::Record side1;
    for (uint8_t& m : side0.moves) m = 255;
    for (uint8_t& m : side1.moves) m = 255;
    side0.moves[0] = side1.moves[0] = 100;
    const int32_t codes[] = {0, 1, 2, 3, 4, 10};
    // The arguments pair up with the codes above. The deletion packs its cell as column times 8
    // plus row: 2 * 8 + 4 is 20, which comes back as column 2 (20 / 8) and row 4 (20 % 8).
    const int32_t arguments[] = {5, 2, 2 * 8 + 4, 0, 0, 0};
    // The script starts at entry 1, which is why the calls below count from 1 to 6.
    for (int32_t i = 0; i < 6; ++i) side0.moves[1 + i] = (uint8_t)codes[i], side0.arguments[1 + i] = (uint8_t)arguments[i];
    TutorialMgr tutorial;
    tutorial.setupForRecords(&side0, &side1);
    ASSERT_EQ(TutorialMgr::current(), &tutorial);
    left.playScriptedMove(1);
    EXPECT_EQ(left.decisionPickUp, 5);
    left.playScriptedMove(2);
    EXPECT_EQ(left.decisionDrop, 2);
    // The same player runs every step, so the drop must also clear the pick-up of 5 left by the
    // step before.
    EXPECT_EQ(left.decisionPickUp, -1);
    left.playScriptedMove(3);
    EXPECT_EQ(left.decisionDeleteColumn, 2);
    EXPECT_EQ(left.decisionDeleteRow, 4);
    left.playScriptedMove(4);
    EXPECT_EQ(left.decisionReinforce, 1);
    left.playScriptedMove(5);
    EXPECT_EQ(left.decisionSpell, 1);
    left.playScriptedMove(6);
    EXPECT_EQ(left.chosenCode, 10);
    // The current tutorial points at this local object, so it is withdrawn before the object goes
    // out of scope.
    TutorialMgr::setCurrent(nullptr);
}

TEST_F(AIBoardTest, ChoosingSetsTheActionAndItsDelay) {
    // A reinforcement call with a full army becomes an end of turn; a drop waits twice as long.
    Units* piece = place(0, 0, 0, 5, &leftBoard);
    ASSERT_NE(piece, nullptr);
    struct Case {
        int32_t reinforce, drop, armySize;
        bool holding;
        int32_t code, delay;
    } cases[] = {
        {1, -1, 0, false, 10, 16},
        {-1, 2, 10, true, 1, 32},
    };
    for (const Case& c : cases) {
        // The rows share one player: the decision of the previous row is wiped and the state taken
        // back from STATE_EXECUTE, so that a single update chooses afresh.
        left.resetDecision();
        left.state = AI::STATE_CHOOSE;
        left.decisionReinforce = c.reinforce;
        left.decisionDrop = c.drop;
        left.armySize = c.armySize;
        left.held = c.holding ? piece : nullptr;
        left.lastDropped = nullptr;
        left.movesLeft = 3;
        left.turnTimeLeft = 1000.0f;
        leftBoard.settledFrames = 10;
        left.update(0.017f);
        EXPECT_EQ(left.state, AI::STATE_EXECUTE) << c.code;
        EXPECT_EQ(left.chosenCode, c.code);
        EXPECT_EQ(left.delay, c.delay);
    }
    // The held piece also stands on leftBoard, so the hand is emptied before the fixture is torn
    // down.
    left.held = nullptr;
}

TEST_F(AIBoardTest, ScoresWrapInsteadOfOverflowing) {
    // Huge strengths push the products past 32 bits; the evaluation must stay defined and equal
    // on repeated runs.
    for (int32_t c = 0; c < 8; ++c) {
        // c - c % 2 gives columns 0, 0, 2, 2, 4, 4, 6, 6, so each even column is asked for twice;
        // a placement that returns null is skipped.
        Units* u = place(6, 0, c - c % 2, 4, &leftBoard);
        // One product is 900,000,000, which still fits a signed 32-bit integer, but three of them
        // added together, or one times 4, do not.
        if (u) u->strength = 30000, u->attackValue = 30000;
    }
    int32_t a = left.evaluateBoard(&leftBoard);
    int32_t b = left.evaluateBoard(&leftBoard);
    EXPECT_EQ(a, b);
}

TEST_F(AIBoardTest, TheSeededSpellColumnStandsUntilAColumnStrikesHarder) {
    // Faction 1's second spell covers two columns; with nothing charging on the opposing board no
    // column beats the seeded one.
    left.faction = 1;
    left.heroSpellSlot = 2;
    // With the seed at 0 and the frame counter at 5, the seed becomes 5 and names column 5, so the
    // expected column can be worked out by hand.
    left.tieBreakSeed = 0;
    left.frameCounter = 5;
    EXPECT_EQ(left.chooseSpellColumn(0), 5);
    EXPECT_EQ(left.tieBreakSeed, 5u);
}

// A single-player queue that keeps a log of everything the players queue.
class LoggingQueue : public SinglePlayerActionQueue {
public:
    // Logs the call before passing it on, so a call the queue refuses is in the log too. Each call
    // adds exactly three numbers, and readers of the log rely on that step.
    BattleAction* enqueue(uint8_t code, int32_t argument, int32_t team, int8_t player, int32_t check,
                          int16_t flags) override {
        log.push_back((int32_t)code);
        log.push_back(argument);
        // Packs team and player into one number: team 1 with player 3 gives 19.
        log.push_back(team * 16 + player);
        return SinglePlayerActionQueue::enqueue(code, argument, team, player, check, flags);
    }
    std::vector<int32_t> log;
};

struct BattleRecord {
    std::vector<int32_t> actions;
    std::vector<int32_t> checksums;
    int32_t frames = 0;
    int32_t finalState = -1;
    int32_t turns = 0;
    int32_t drops = 0;
};

// The environment can set another cap. The default of 60000 frames at 0.017 seconds is about 1020
// seconds of battle. Text that is not a number gives 0 through atoi, and then no frame is played.
int32_t frameCap() {
    const char* v = getenv("AI_BATTLE_FRAME_CAP");
    return v ? atoi(v) : 60000;
}
const int32_t FRAME_CAP = frameCap();

// Plays one whole battle and returns what a replay must reproduce. Tables are rebuilt and the
// generator is seeded before the battle exists, so two runs in one process start alike.
BattleRecord runComputerBattle(uint32_t seed) {
    Layout::initTables();
    StatusEffects::init();
    Units::loadLevelTables();
    // Overwrites the loaded stats with flat values, so the course of the battle does not hang on
    // the level data. This has to follow loadLevelTables.
    for (int32_t f = 0; f < 5; ++f)
        for (int32_t t = 0; t < 9; ++t)
            for (int32_t lv = 0; lv < 5; ++lv) {
                Units::setLevelStat(f, t, lv, 0, 8);  // attack value
                Units::setLevelStat(f, t, lv, 1, 4);  // strength
                Units::setLevelStat(f, t, lv, 2, 3);  // charge turns
            }
    seedRandom(seed);
    BattleProfileRecord r;
    // The life sits in the low 10 bits and the army size above them: 20 * 1024 + 40 is 20520, or
    // 0x5028, stored low byte first as 0x28, 0x50.
    uint16_t word = (20 << 10) | 40;  // army size 20, life 40
    r.bytes[0] = (uint8_t)word;
    r.bytes[1] = (uint8_t)(word >> 8);
    r.bytes[6] = 0x00;
    r.bytes[7] = 0x10;
    r.bytes[8] = 0x20;
    // Declared outside the battle's block because the battle is given its address and must not
    // outlive it.
    LoggingQueue queue;
    queue.reset();
    BattleRecord out;
    {
        PuzzleState battle;
        battle.setupBattle1vs1(PLAYER_AI, PLAYER_AI, &queue, -1);
        // The records go in after the set-up and before preload and enter, so the battle starts
        // with this army and life.
        battle.setProfileRecord(0, r);
        battle.setProfileRecord(1, r);
        battle.preload();
        battle.enter();
        int32_t lastState = -1;
        for (; out.frames < FRAME_CAP; ++out.frames) {
            battle.update(0.017f);
            int32_t s = battle.getTurnState();
            // Counts a turn only on entering TS_TURN; the state lasts many frames. Both boards are
            // fingerprinted at that moment, so a divergence shows even if the actions agree.
            if (s == TS_TURN && lastState != TS_TURN) {
                out.turns += 1;
                out.checksums.push_back(battle.getBoard(0)->computeChecksum());
                out.checksums.push_back(battle.getBoard(1)->computeChecksum());
            }
            lastState = s;
            // Leaving here skips the loop's increment, so frames stays below FRAME_CAP whenever
            // the battle ended, even on the last permitted frame.
            if (s == TS_VICTORY || s == TS_DEFEAT || s == TS_NETWORK_TIMEOUT || battle.getEndResult() != 0) break;
        }
        out.finalState = battle.getTurnState();
        // Steps over whole entries to look at codes only; otherwise an argument of 1 would count
        // as a drop.
        for (size_t i = 0; i < queue.log.size(); i += 3)
            if (queue.log[i] == 1) out.drops += 1;
        battle.exit();
    }
    out.actions = queue.log;
    // Entities and status effects are shared by the whole process, so they are released once the
    // battle is gone and before another run begins.
    Entity::releaseAll();
    StatusEffects::removeAll();
    return out;
}

TEST(AIBattle, TwoComputerPlayersReplayIdenticallyAndFinish) {
    BattleRecord first = runComputerBattle(1337);
    EXPECT_GT(first.turns, 2);
    EXPECT_GT(first.drops, 2) << "the computer players never moved a piece";
    BattleRecord second = runComputerBattle(1337);
    EXPECT_EQ(second.frames, first.frames);
    EXPECT_EQ(second.actions, first.actions);
    EXPECT_EQ(second.checksums, first.checksums);
    EXPECT_EQ(second.finalState, first.finalState);
    // The offline battle reaches the time-out state only when a board never comes to rest.
    EXPECT_NE(first.finalState, TS_NETWORK_TIMEOUT) << "a board never came to rest (turn " << first.turns << ")";
    // Stops here when the cap was reached, since the final state then says nothing about a winner.
    // The check after it also rejects a battle that left the loop through its end result without
    // reaching victory or defeat.
    ASSERT_LT(first.frames, FRAME_CAP) << "the battle did not end; turns played: " << first.turns;
    EXPECT_TRUE(first.finalState == TS_VICTORY || first.finalState == TS_DEFEAT) << first.finalState;
}

}  // namespace
