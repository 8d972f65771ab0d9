// Bosses of the special battles: 7 types, a pool of 8. A boss follows a script of 32 commands and
// attacks through the boss parts it spawns around itself.
#pragma once

#include <cstdint>

#include "Entity.h"

class BossPart;

class Boss : public Entity {
public:
    static constexpr int32_t NUM_TYPES = 7;
    static constexpr int32_t MAX_PARTS = 8;
    static constexpr int32_t SCRIPT_LENGTH = 32;
    static constexpr int32_t POOL_SIZE = 8;
    enum : int32_t { OP_NONE = 0, OP_MOVE = 1, OP_FAST_MOVE = 2, OP_ATTACK = 3, OP_BRANCH = 4 };

    void setState(int32_t state) override;
    void takeDamage(int32_t damage) override;
    int32_t getSpriteId() override { return getDataSpriteId(typeIndex); }
    int32_t getTypeIndex() override { return type; }
    int32_t getWidth() override { return getDataWidth(type); }
    int32_t getHeight() override { return getDataHeight(type); }
    int32_t getStrength() override;
    void onAttackHit(Player*, int32_t) override {}
    void attack(Entity*, int32_t) override {}
    void initKind(int32_t colour) override;
    void updateKind() override;

    bool runScriptStep();
    bool releaseChargedParts();
    void chargeParts();
    bool moveTo(int32_t column, int32_t row, int32_t newState);
    bool startAttack(int32_t variant);
    BossPart* addPart(int32_t partType, int32_t columnOffset, int32_t rowOffset, int32_t strength,
                      int32_t turnsToCharge, bool chains);
    void deactivateParts();
    void compactParts();
    void spawnMoveMarkers(int32_t count);
    void removeMoveMarkers();
    int32_t getMoveMarkerColumn();
    int32_t getMoveMarkerRow();
    void retreat();
    void refreshSprites();
    void release();
    bool motionDone() const;

    // Pool of this kind and its static data table (built with the kind's own rules).
    static Entity* allocateFromPool();
    static void releaseToPool(Entity* entity);
    static void releaseAllInPool();
    static int32_t poolUsed();
    static void initBossData();
    static int32_t getDataSpriteId(int32_t type);
    static int32_t getDataBodySpriteCount(int32_t type);
    static int32_t getDataWidth(int32_t type);
    static int32_t getDataHeight(int32_t type);
    // Table slots: -1 outside the table (a bad type or slot from a layout is reported, never read).
    static int32_t getBossPart(int32_t type, int32_t slot);
    static int32_t getBossEffect(int32_t type, int32_t slot);
    // One script command (op, a, b, c) of a type; all zero outside the table.
    static void getScriptCommand(int32_t type, int32_t position, int32_t out[4]);

    BossPart* parts[MAX_PARTS] = {};
    int8_t partCount = 0;
    int8_t branchCounter = 0;
    int8_t scriptPosition = 0;
};
