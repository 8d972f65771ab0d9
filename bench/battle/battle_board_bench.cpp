#include <benchmark/benchmark.h>

#include "foundation/Util.h"
#include "bench/battle/BattleBenchTables.h"
#include "src/Game/PuzzleState/Entities/Entity.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "src/Game/PuzzleState/board/Layout.h"
#include "src/Game/PuzzleState/Players/Player.h"
#include "src/Game/PuzzleState/rules/StatusEffects.h"

namespace {
// Two boards of 8 x 6 with their players; the right one full of idle units whose colours never
// line up three in a row or column, so the rules run without changing the board.
struct Battle {
    BattleProfileRecord record;
    GameBoard leftBoard{0, 8, 6};
    GameBoard rightBoard{1, 8, 6};
    AI left;
    Human right;

    Battle() {
        loadBattleBenchTables();
        record.bytes[0] = 100;
        left.init(0, nullptr, &leftBoard, PLAYER_AI, &record);
        right.init(1, nullptr, &rightBoard, PLAYER_HUMAN, &record);
        left.setOpponent(&right, 0);
        right.setOpponent(&left, 0);
        for (int32_t c = 0; c < rightBoard.columns; ++c)
            for (int32_t r = 0; r < rightBoard.rows; ++r) {
                int32_t colour = (c + 2 * r) % 3;
                Entity* e = rightBoard.createEntity(KIND_UNIT, colour, colour, false, 0);
                rightBoard.insertEntity(e, c, r, false);
            }
    }
    ~Battle() {
        leftBoard.clear();
        rightBoard.clear();
        StatusEffects::removeAll();
        Entity::releaseAll();
    }
};

// One board step, cycling through the settled frames so that recognition (1, 2), fusion and
// compaction (3, 4) and the plain step all take their share.
void BM_BoardUpdateFullBoard(benchmark::State& state) {
    Battle battle;
    int32_t n = 0;
    for (auto _ : state) {
        battle.rightBoard.settledFrames = n++ % 5;
        battle.rightBoard.update(0, 0.017f);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BoardUpdateFullBoard);

// The computer opponent's unit of search: copy a board, then let it settle (six steps).
void BM_CopyAndSettle(benchmark::State& state) {
    Battle battle;
    GameBoard scratch{1, 8, 6};
    scratch.setPlayer(&battle.right);
    for (auto _ : state) {
        scratch.copyFrom(battle.rightBoard);
        for (int32_t i = 0; i < 6; ++i) scratch.update(0, 0.017f);
        benchmark::DoNotOptimize(scratch.settledFrames);
    }
    scratch.clear();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CopyAndSettle);
}  // namespace

BENCHMARK_MAIN();
