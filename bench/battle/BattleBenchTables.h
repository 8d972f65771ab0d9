// The battle tables the board and computer-opponent benchmarks run on: layouts, status effects and
// unit levels with the same plain stats for every faction, type and level.
#pragma once

#include <cstdint>

#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Game/PuzzleState/board/Layout.h"
#include "src/Game/PuzzleState/rules/StatusEffects.h"

inline void loadBattleBenchTables()
{
    Layout::initTables();
    StatusEffects::init();
    Units::loadLevelTables();
    for (int32_t f = 0; f < 5; ++f)
        for (int32_t t = 0; t < 9; ++t)
            for (int32_t lv = 0; lv < 5; ++lv) {
                Units::setLevelStat(f, t, lv, 0, 8);
                Units::setLevelStat(f, t, lv, 1, 4);
                Units::setLevelStat(f, t, lv, 2, 3);
            }
}
