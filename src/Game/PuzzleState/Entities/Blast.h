// An armed blast that strikes across the boards after a wait: 13 types, a pool of 64.
#pragma once

#include <cstdint>

#include "Entity.h"

class Blast : public Entity {
public:
    // Pool of this kind and its static data table (built with the kind's own rules).
    static Entity* allocateFromPool();
    static void releaseToPool(Entity* entity);
    static void releaseAllInPool();
    static int32_t poolUsed();
    static void initBlastData();
    static int32_t getDataSpriteId(int32_t type);
    static int32_t getDataWidth(int32_t type);
    static int32_t getDataHeight(int32_t type);
    void arm(int32_t waitFrames);
    int32_t waitCounter = 0;
};
