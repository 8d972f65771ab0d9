// Boss parts: 28 types, a pool of 32.
#pragma once

#include <cstdint>

#include "Entity.h"

class BossPart : public Entity {
public:
    // Pool of this kind and its static data table (built with the kind's own rules).
    static Entity* allocateFromPool();
    static void releaseToPool(Entity* entity);
    static void releaseAllInPool();
    static int32_t poolUsed();
    static void initBossPartData();
    static int32_t getDataSpriteId(int32_t type);
    static int32_t getDataWidth(int32_t type);
    static int32_t getDataHeight(int32_t type);
};
