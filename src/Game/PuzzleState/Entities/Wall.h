// A one-cell wall segment: made from a horizontal line of core units, merged into the segment in
// front of it, its animation showing how damaged it is.
#pragma once

#include <cstdint>

#include "Entity.h"

class Wall : public Entity {
public:
    Wall() { combo = 0; }

    void setState(int32_t state) override;
    void takeDamage(int32_t damage) override;
    int32_t getSpriteId() override { return spriteIdOf(faction, type); }
    int32_t getTypeIndex() override { return faction * 3 + type; }
    int32_t getWidth() override { return 1; }
    int32_t getHeight() override { return 1; }
    int32_t getStrength() override;
    void onAttackHit(Player*, int32_t) override {}
    void attack(Entity*, int32_t) override {}
    void initKind(int32_t colour) override;
    void updateKind() override;

    void setStrength(int32_t n);
    int32_t getMaxStrength(int32_t wallType) const;
    void mergeInto(Wall* front);
    void setCombo() { combo = 1; }
    void release();
    static void releaseAll();
    static Wall* allocateWall();
    static int32_t poolUsed();
    static void initWallData();
    static int32_t spriteIdOf(int32_t faction, int32_t type);
    static int32_t effectSpriteId(int32_t faction);
    static void playFormationSound(int32_t faction);
    static void playComboSound(int32_t faction);

    Wall* mergeTarget = nullptr;
    uint8_t forming = 0;
    int8_t wallEffectValue = 0;
    uint8_t combo = 0;
};
