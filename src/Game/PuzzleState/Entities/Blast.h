// An armed blast that strikes across the boards after a wait: 13 types, a pool of 64.
#pragma once

#include <cstdint>

#include "Entity.h"

class Blast : public Entity {
public:
    // Pool of this kind and its static data table.
    static Entity* allocateFromPool();
    static void releaseToPool(Entity* entity);
    static void releaseAllInPool();
    static int32_t poolUsed();
    static void initBlastData();
    static int32_t getDataSpriteId(int32_t type);
    static int32_t getDataWidth(int32_t type);
    static int32_t getDataHeight(int32_t type);
    static int32_t getDataWait(int32_t type);

    void setState(int32_t state) override;
    void takeDamage(int32_t damage) override;
    int32_t getSpriteId() override { return getDataSpriteId(type); }
    int32_t getTypeIndex() override { return type; }
    int32_t getWidth() override { return getDataWidth(type); }
    int32_t getHeight() override { return getDataHeight(type); }
    int32_t getStrength() override { return 1; }
    void onAttackHit(Player* target, int32_t damage) override;
    void attack(Entity* target, int32_t share) override;
    void initKind(int32_t colour) override;
    void updateKind() override;

    // Hidden for the given frames, then shown, then exploding.
    void arm(int32_t waitFrames);
    // Kept for callers that read the wait: mirrors the state timer while armed.
    int32_t waitCounter = 0;
};
