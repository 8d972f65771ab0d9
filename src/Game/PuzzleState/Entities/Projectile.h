// A flying projectile: 53 types, a pool of 64, strength split over parts.
#pragma once

#include <cstdint>

#include "Entity.h"

class Projectile : public Entity {
public:
    // Pool of this kind and its static data table (built with the kind's own rules).
    static Entity* allocateFromPool();
    static void releaseToPool(Entity* entity);
    static void releaseAllInPool();
    static int32_t poolUsed();
    static void initProjectileData();
    // Sprite of a projectile type for a side (-1 none), its width in cells, its parts count.
    static int32_t getDataValue(int32_t type, int32_t side);
    static int32_t getDataWidth(int32_t type);
    static int32_t getPartsCount(int32_t type);
    static bool hasImpactEffect(int32_t type);
    // Frames the projectile waits before it may strike; cell counting holds while above 0.
    int32_t triggerTimer = 0;
    Entity* source = nullptr;
    // Whether it strikes now (starts its impact effect the first time).
    bool canStrike();
};
