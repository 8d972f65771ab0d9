// A flying projectile: 53 types, a pool of 64, strength split over parts.
#pragma once

#include <cstdint>

#include "Entity.h"

class Projectile : public Entity {
public:
    // Pool of this kind and its static data table.
    static Entity* allocateFromPool();
    static void releaseToPool(Entity* entity);
    static void releaseAllInPool();
    static int32_t poolUsed();
    static void initProjectileData();
    // Sprite of a projectile type for a side (-1 none), its width in cells, its parts count.
    static int32_t getDataValue(int32_t type, int32_t side);
    static int32_t getDataWidth(int32_t type);
    static int32_t getPartsCount(int32_t type);
    static int32_t getTriggerSprite(int32_t type);
    static int32_t getTriggerPause(int32_t type);
    static int32_t getDataSpeed(int32_t type);
    static int32_t getDataHitType(int32_t type);
    // Types with a trigger sprite pause in every cell they enter before they strike.
    static bool hasImpactEffect(int32_t type) { return getTriggerSprite(type) >= 0; }

    void setState(int32_t state) override;
    void takeDamage(int32_t damage) override;
    int32_t getSpriteId() override;
    int32_t getTypeIndex() override { return type; }
    int32_t getWidth() override { return getDataWidth(type); }
    int32_t getHeight() override { return height; }
    int32_t getStrength() override { return source ? source->strength : 1; }
    void onAttackHit(Player* target, int32_t damage) override;
    void attack(Entity* target, int32_t share) override;
    void initKind(int32_t colour) override;
    void updateKind() override;
    void copyKindFields(const Entity& source) override;
    bool holdsCellCounter() const override { return triggerTimer > 0; }

    // Takes strength, level, ability values and mark from the launcher; the parts of a multi-part
    // attack share the launch strength, the last one carrying the remainder.
    void bindToSource(Entity* launcher);
    // Whether it may strike this frame (starts its trigger pause the first time in a cell).
    bool checkTrigger();
    bool canStrike() { return checkTrigger(); }

    // Frames left of the trigger pause, 0 when none runs.
    int32_t triggerTimer = 0;
    Entity* source = nullptr;
    uint8_t partsCount = 1;
    // Flight speed in pixels per frame (the table's; the base's `speed` is the current motion's).
    int16_t flightSpeed = 15;
    int8_t level = 1;
    int16_t abilityAmount = 0;
    int16_t abilityPercent = 0;
};
