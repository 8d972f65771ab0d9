// Bosses of the special battles: 7 types, a pool of 8.
#pragma once

#include <cstdint>

#include "Entity.h"

class Boss : public Entity {
public:
    // Pool of this kind and its static data table (built with the kind's own rules).
    static Entity* allocateFromPool();
    static void releaseToPool(Entity* entity);
    static void releaseAllInPool();
    static int32_t poolUsed();
    static void initBossData();
    static int32_t getDataSpriteId(int32_t type);
    static int32_t getDataWidth(int32_t type);
    static int32_t getDataHeight(int32_t type);
};
