#include <benchmark/benchmark.h>

#include "foundation/Util.h"
#include "src/Game/PuzzleState/board/ActionQueue.h"
#include "src/Game/PuzzleState/Entities/Entity.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "src/Game/PuzzleState/board/Layout.h"
#include "src/Game/PuzzleState/Players/Player.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Game/PuzzleState/rules/StatusEffects.h"
#include "bench/battle/BattleBenchTables.h"
#include "tests/fixtures/ComputerBattle.h"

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

// Whole seeded battles between computer players, headless and without drawing: the soak test's
// battles (even seeds one against one, odd seeds two against two), counted in battles per second.
// Time-outs and battles past the turn cap are counted too: both should stay 0.
void BM_SeededComputerBattles(benchmark::State& state) {
    const bool twoVsTwo = state.range(0) != 0;
    uint32_t seed = twoVsTwo ? 1u : 0u;
    int64_t battles = 0, timeouts = 0, capped = 0, frames = 0;
    for (auto _ : state) {
        ComputerBattleResult r = runComputerBattle(seed, twoVsTwo);
        seed += 2;
        battles += 1;
        frames += r.frames;
        timeouts += r.timedOut ? 1 : 0;
        capped += r.capped ? 1 : 0;
    }
    state.counters["battles/s"] = benchmark::Counter((double)battles, benchmark::Counter::kIsRate);
    state.counters["frames/battle"] = (double)frames / (double)(battles > 0 ? battles : 1);
    state.counters["timeouts"] = (double)timeouts;
    state.counters["capped"] = (double)capped;
}
BENCHMARK(BM_SeededComputerBattles)->ArgName("twoVsTwo")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(40);
}  // namespace

BENCHMARK_MAIN();
