#include <benchmark/benchmark.h>

#include "foundation/Util.h"
#include "src/Game/PuzzleState/ActionQueue.h"
#include "src/Game/PuzzleState/Entities/Entity.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Game/PuzzleState/GameBoard.h"
#include "src/Game/PuzzleState/Layout.h"
#include "src/Game/PuzzleState/Players/Player.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Game/PuzzleState/StatusEffects.h"
#include "bench/battle/BattleBenchTables.h"

namespace {
// Two full 8 x 6 boards (the back row left free so that every column offers a move) and a
// computer opponent at the hardest difficulty.
struct FullBoards {
    BattleProfileRecord record;
    GameBoard leftBoard{0, 8, 6};
    GameBoard rightBoard{1, 8, 6};
    AI left{3, 2};
    Human right;

    FullBoards() {
        loadBattleBenchTables();
        record.bytes[0] = 100;
        left.init(0, nullptr, &leftBoard, PLAYER_AI, &record);
        right.init(1, nullptr, &rightBoard, PLAYER_HUMAN, &record);
        left.setOpponent(&right, 0);
        right.setOpponent(&left, 0);
        left.movesLeft = 3;
        left.turnTimeLeft = 1000.0f;
        left.armySize = 40;
        fill(leftBoard, 1);
        fill(rightBoard, 0);
        leftBoard.settledFrames = rightBoard.settledFrames = 100;
    }
    static void fill(GameBoard& b, int32_t top) {
        for (int32_t c = 0; c < b.columns; ++c)
            for (int32_t r = top; r < b.rows; ++r) {
                int32_t colour = (c + 2 * r) % 3;
                Entity* e = b.createEntity(KIND_UNIT, colour, colour, false, 0);
                b.insertEntity(e, c, r, false);
            }
    }
    ~FullBoards() {
        left.shutdown();
        leftBoard.clear();
        rightBoard.clear();
        StatusEffects::removeAll();
        Entity::releaseAll();
    }
};

void BM_EvaluateBoard(benchmark::State& state) {
    FullBoards f;
    f.left.searchStep(0, 0);
    for (auto _ : state) benchmark::DoNotOptimize(f.left.evaluateBoard(f.left.trialBoard));
    state.counters["evaluations/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EvaluateBoard);

// One move's whole search: every stage and step the think state would spread over frames.
void BM_ChooseMoveFullBoard(benchmark::State& state) {
    FullBoards f;
    uint32_t evaluations = 0;
    for (auto _ : state) {
        f.left.retry = 0;
        f.left.retryTurn = f.left.turnCount;
        uint32_t before = f.left.evaluations;
        int32_t stage = 0, step = 0, result = 0, guard = 0;
        while (result != AI::SEARCH_DONE && ++guard < 200) {
            result = f.left.searchStep(stage, step);
            if (result == AI::SEARCH_CONTINUE) ++step;
            else if (result == AI::SEARCH_NEXT_STAGE) ++stage, step = 0;
            else if (result == AI::SEARCH_RETRY) stage = step = 0;
        }
        evaluations += f.left.evaluations - before;
    }
    state.counters["evaluations/move"] = (double)evaluations / (double)state.iterations();
}
BENCHMARK(BM_ChooseMoveFullBoard)->Unit(benchmark::kMillisecond);

// A whole battle between two computer players, headless and without drawing.
void BM_ComputerBattle(benchmark::State& state) {
    loadBattleBenchTables();
    BattleProfileRecord r;
    uint16_t word = (20 << 10) | 40;
    r.bytes[0] = (uint8_t)word;
    r.bytes[1] = (uint8_t)(word >> 8);
    r.bytes[7] = 0x10;
    r.bytes[8] = 0x20;
    int32_t frames = 0;
    for (auto _ : state) {
        seedRandom(1337);
        SinglePlayerActionQueue queue;
        queue.reset();
        PuzzleState battle;
        battle.setupBattle1vs1(PLAYER_AI, PLAYER_AI, &queue, -1);
        battle.setProfileRecord(0, r);
        battle.setProfileRecord(1, r);
        battle.preload();
        battle.enter();
        for (frames = 0; frames < 60000; ++frames) {
            battle.update(0.017f);
            int32_t s = battle.getTurnState();
            if (s == TS_VICTORY || s == TS_DEFEAT || s == TS_NETWORK_TIMEOUT || battle.getEndResult() != 0) break;
        }
        battle.exit();
        Entity::releaseAll();
        StatusEffects::removeAll();
    }
    state.counters["frames"] = frames;
}
BENCHMARK(BM_ComputerBattle)->Unit(benchmark::kMillisecond)->Iterations(3);
}  // namespace

BENCHMARK_MAIN();
