// Special-battle targets: 71 types, a pool of 256. Obstacles, platforms, towers, summoners, timers
// and markers; each type may act once per turn in the board's target phase.
#pragma once

#include <cstdint>

#include "Entity.h"

class Target : public Entity {
public:
    static constexpr int32_t NUM_TYPES = 71;
    static constexpr int32_t POOL_SIZE = 256;

    void setState(int32_t state) override;
    void takeDamage(int32_t damage) override;
    int32_t getSpriteId() override { return getDataSpriteId(typeIndex); }
    int32_t getTypeIndex() override { return type; }
    int32_t getWidth() override { return getDataWidth(type); }
    int32_t getHeight() override { return getDataHeight(type); }
    int32_t getStrength() override { return getDataStrength(type); }
    void onAttackHit(Player*, int32_t) override {}
    void attack(Entity*, int32_t) override {}
    void initKind(int32_t colour) override;
    void updateKind() override;
    void copyKindFields(const Entity& source) override { copyTargetFields(source, *this); }

    // The type's turn action; true when the same target acts again at once.
    bool act();
    Entity* spawnProjectile(int32_t projectileType, int32_t strength, int32_t columnOffset, int32_t rowOffset);
    void scheduleProjectile(int32_t projectileType, int32_t strength, int32_t delay);
    void release();

    // Pool of this kind and its static data table (built with the kind's own rules).
    static Entity* allocateFromPool();
    static void releaseToPool(Entity* entity);
    static void releaseAllInPool();
    static int32_t poolUsed();
    static void initTargetData();
    static int32_t getDataSpriteId(int32_t type);
    static int32_t getDataLayer(int32_t type);
    static int32_t getDataStrength(int32_t type);
    static int32_t getDataWidth(int32_t type);
    static int32_t getDataHeight(int32_t type);
    static int32_t getDataParamA(int32_t type);
    static int32_t getDataParamB(int32_t type);
    static uint32_t getDataFlags(int32_t type);
    static void copyTargetFields(const Entity& source, Entity& copy);

    int32_t turnCounter = 0;
    int32_t paramA = 0;
    int32_t paramB = 0;
    int32_t pendingProjectileType = -1;
    int32_t pendingProjectileStrength = -1;
    int32_t pendingProjectileDelay = -1;
    // Puzzle targets remember being hit (1) for the objectives that count or order the hits.
    int32_t marker = 0;

private:
    bool leaveDuringAct();
    bool actWalk();
    bool actArcher();
    bool actUnitDrop();
    bool actTimer();
    void playIdleAndMark(bool mark);
};
