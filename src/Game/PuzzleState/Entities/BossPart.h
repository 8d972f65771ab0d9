// Boss parts: 28 types, a pool of 32. A part charges like a formation and, once its boss releases
// it, launches its attack after a fixed delay.
#pragma once

#include <cstdint>

#include "Entity.h"

class Boss;

class BossPart : public Entity, public Chargable, public Projectable {
public:
    static constexpr int32_t NUM_TYPES = 28;
    static constexpr int32_t POOL_SIZE = 32;

    void setState(int32_t state) override;
    void takeDamage(int32_t damage) override;
    int32_t getSpriteId() override { return getDataSpriteId(typeIndex); }
    int32_t getTypeIndex() override { return type; }
    int32_t getWidth() override { return getDataWidth(type); }
    int32_t getHeight() override { return getDataHeight(type); }
    int32_t getStrength() override { return maxStrength; }
    void onAttackHit(Player*, int32_t) override {}
    void attack(Entity*, int32_t) override {}
    void initKind(int32_t colour) override;
    void updateKind() override;

    void onDestroyed();
    void release();

    // Pool of this kind and its static data table (built with the kind's own rules).
    static Entity* allocateFromPool();
    static void releaseToPool(Entity* entity);
    static void releaseAllInPool();
    static int32_t poolUsed();
    static void initBossPartData();
    static int32_t getDataSpriteId(int32_t type);
    static int32_t getDataWidth(int32_t type);
    static int32_t getDataHeight(int32_t type);
    static int32_t getDataProjectileType(int32_t type);
    static int32_t getDataReleaseDelay(int32_t type);
    static int32_t getDataStrength(int32_t type);
    static int32_t getDataTurns(int32_t type);

    Boss* boss = nullptr;
    uint8_t chains = 0;
    int32_t columnOffset = 0;
    int32_t rowOffset = 0;
};
