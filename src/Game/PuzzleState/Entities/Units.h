// The army unit: five factions of nine types (core 1x1, medium 1x2, power 2x2), with per-level
// stats from the level files and a fixed per-type table.
#pragma once

#include <cstdint>

#include "Entity.h"

namespace Wend {
// Valid factions are 0 to 4. formationEffectSpriteId tests that range with its own literal 4, so
// changing this constant does not widen that test.
constexpr int32_t NUM_FACTIONS = 5;
}

// A unit has three base classes, so a Chargable or Projectable pointer to it need not hold the
// same address as the Entity pointer; convert between them with C++ casts. Many helpers are static
// so that size, sprite or text can be worked out from plain numbers, with no unit at hand.
class Units : public Entity, public Chargable, public Projectable {
public:
    // The numeric order matters: isCore, isMedium and isPower test the ranges 0..2, 3..5 and 6..8,
    // and nameTextId adds the value to a base. A type inserted in the middle would shift both the
    // sizes and the names.
    enum : int32_t {
        TYPE_CORE_A = 0, TYPE_CORE_B, TYPE_CORE_C, TYPE_MEDIUM_A, TYPE_MEDIUM_B, TYPE_MEDIUM_C,
        TYPE_POWER_A, TYPE_POWER_B, TYPE_POWER_C, NUM_TYPES
    };

    Units();

    void setState(int32_t state) override;
    void takeDamage(int32_t damage) override;
    int32_t getSpriteId() override;
    int32_t getTypeIndex() override;
    int32_t getWidth() override;
    int32_t getHeight() override;
    // Answers with the inherited maxStrength, not with the strength field; read the field when the
    // current amount is wanted.
    int32_t getStrength() override { return maxStrength; }
    void onAttackHit(Player* target, int32_t damage) override;
    void attack(Entity* target, int32_t share) override;
    void initKind(int32_t colour) override;
    void updateKind() override;
    void copyKindFields(const Entity& source) override;
    int32_t getColour() const override { return colour; }
    bool hasFinishedAnimation(int32_t animation) override;
    void playAnimation(int32_t animation, bool force) override;

    void release();
    static void releaseAll();
    static Units* allocateUnit();
    static int32_t poolUsed();
    static void copyUnitFields(const Units& source, Units& copy);
    // Reads the five level files (missing or short files leave zeros) and creates the pool.
    static void loadLevelTables();
    // Level-table byte for tests and tools: faction 0..4, type 0..8, level 0..4, stat 0..4.
    static uint8_t levelStat(int32_t faction, int32_t type, int32_t level, int32_t stat);
    static void setLevelStat(int32_t faction, int32_t type, int32_t level, int32_t stat, uint8_t value);

    // ---- type and data helpers ----
    static int32_t sizeClassOf(int32_t type);
    // The three size tests do not overlap, and a type outside 0..8, such as -1, fails them all.
    static bool isCore(int32_t type) { return type >= 0 && type <= 2; }
    static bool isMedium(int32_t type) { return type >= 3 && type <= 5; }
    static bool isPower(int32_t type) { return type >= 6 && type <= 8; }
    // The last medium type and the last power type.
    static bool isSpecialVariant(int32_t type) { return type == 5 || type == 8; }
    // A type outside 0..8 is not rejected here or in heightOfType: it comes out as 1x1. Type 4
    // gives 1x2 and type 7 gives 2x2.
    static int32_t widthOfType(int32_t type) { return isPower(type) ? 2 : 1; }
    static int32_t heightOfType(int32_t type) { return (isMedium(type) || isPower(type)) ? 2 : 1; }
    // Takes a size class (0, 1 or 2), not a type. Passing power type 6 here would give width 1.
    static int32_t widthOfSizeClass(int32_t sizeClass) { return sizeClass == 2 ? 2 : 1; }
    static int32_t heightOfSizeClass(int32_t sizeClass) { return (sizeClass == 1 || sizeClass == 2) ? 2 : 1; }
    static int32_t typeIndexOf(int32_t faction, int32_t type);
    static int32_t spriteId(int32_t faction, int32_t type, int32_t colour, int32_t side);
    static int32_t projectileTypeOf(int32_t faction, int32_t type);
    static int32_t projectileSpriteOf(int32_t faction, int32_t type, int32_t side);
    static int32_t effectSpriteOf(int32_t faction, int32_t type);
    // Each faction takes nine consecutive ids: faction 2, type 4 gives 164 + 18 + 4 = 186. Nothing
    // is range-checked, so type 9 would land on the next faction's first name.
    static int32_t nameTextId(int32_t faction, int32_t type) { return 164 + faction * 9 + type; }
    static int32_t colourSlot(int32_t n, int32_t faction);
    static int32_t chargeSpriteId(int32_t faction, int32_t sizeClass);
    // The valid factions share one sprite; the parameter only decides between it and -1.
    static int32_t formationEffectSpriteId(int32_t faction) { return (faction >= 0 && faction <= 4) ? 249 : -1; }
    static int32_t getTypeValue(int32_t type);
    static int32_t getUnitLevel(int32_t type);
    static int32_t getUnitExp(int32_t faction, int32_t type);
    static int32_t getUnitStat(int32_t faction, int32_t type, int32_t stat, int32_t level);
    static int32_t getLevelForPlayer(int32_t type, Player* player);
    static int32_t typeFromName(const char* name);
    static int32_t levelFromName(const char* name);
    static int32_t launchModeOf(int32_t typeIndex);
    static int32_t hitEffectOf(int32_t typeIndex);

    // ---- behaviour ----
    void returnToReserve();
    void startFusion(Units* newLeader);
    void completeFusion(Units* newLeader);
    bool canStrike(bool flag);
    void launchAttack();
    int32_t getLinkedStrength();
    void setStrength(int32_t n);
    void createChargeSprites();
    void placeChargeSprites();
    void destroyChargeSprites();

    // ---- unit fields ----
    int8_t sizeClass = -1;
    int8_t variant = -1;
    int8_t colour = 0;
    int8_t level = 0;
    int8_t launchMode = 0;
    int8_t fusions = 0;
    uint8_t mixedFusion = 0;
    int16_t runSpeed = 12;
    // Sixteen bits wide, while setStrength and getUnitStat work in 32 bits; a value above 32767
    // would not survive being stored here.
    int16_t baseStrength = 0;
    int16_t attackValue = 0;
    Units* leader = nullptr;
    int16_t wallPercent = 100;
    int16_t fusionPercent = 0;
    int16_t linkPercent = 0;
    uint8_t refundOnRemoval = 0;
    int16_t abilityAmount = 0;
    int16_t abilityPercent = 0;
    int32_t launchStrength = 0;
    int32_t launchDelay = 0;
    int32_t launchCountdown = -1;
    int32_t projectileType = -1;
    Sprite* chargeSprites[3] = {};
};

// The unit index whose unlock completes a faction (5 or 8), -1 for another faction.
int32_t factionUnitCount(int32_t faction);
bool isAnyUnitUnlocked();
bool isUnitUnlocked(int32_t n);
void unlockUnit(int32_t n);
