// Entity pools by kind and the operations that dispatch on the kind.
#pragma once

#include <cstdint>

class Entity;

constexpr int32_t UNIT_POOL_SIZE = 384;
constexpr int32_t WALL_POOL_SIZE = 256;
constexpr int32_t PROJECTILE_POOL_SIZE = 64;
constexpr int32_t BLAST_POOL_SIZE = 64;
constexpr int32_t TARGET_POOL_SIZE = 256;
constexpr int32_t BOSS_POOL_SIZE = 8;
constexpr int32_t BOSS_PART_POOL_SIZE = 32;

namespace EntityPools {
// Number of entities of a kind handed out (0 for a kind without a pool).
int32_t usedCount(int32_t kind);
}

// Battle resource list: the sprites a battle asks to have loaded (ids 0..959 only).
void requestBattleResource(int32_t id);
// The ids requested since the last clear (the battle state loads them during its preload).
int32_t battleResourceCount();
int32_t battleResourceAt(int32_t index);
void clearBattleResources();
