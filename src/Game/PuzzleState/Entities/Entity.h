// Everything that stands or moves on a battle board: the shared entity record, its charging and
// launching parts, and its strength bar. Entities come from fixed pools (EntityPools.h) and are
// borrowed by the boards; they are never created or freed during play.
#pragma once

#include <cstdint>

#include "engine/core/PMemory.h"

class Player;
class GameBoard;
class Sprite;
class BitmapText;

enum EntityKind : int32_t {
    KIND_UNIT = 0, KIND_WALL = 1, KIND_PROJECTILE = 2, KIND_BLAST = 3, KIND_TARGET = 4,
    KIND_BOSS = 5, KIND_BOSS_PART = 6, NUM_ENTITY_KINDS = 7
};

// Entity flag bits.
enum : uint32_t {
    EF_LEAVING = 0x1, EF_TAKEABLE = 0x2, EF_FRAGILE = 0x4, EF_DELETABLE = 0x8, EF_FIXED = 0x10,
    EF_REMOVED = 0x20, EF_NO_GROUP = 0x40, EF_CREATED_WHOLE = 0x80, EF_NO_LABEL = 0x100,
    EF_CHARGE_PAUSED = 0x200, EF_NO_RECOGNITION = 0x400, EF_NO_FUSION = 0x800,
    EF_NO_CHARGE_GAIN = 0x1000, EF_INVISIBLE = 0x2000, EF_BAR_HIDDEN = 0x4000, EF_BLOCKER = 0x8000,
    EF_MET_BLOCKER = 0x10000, EF_ABSORBED = 0x20000, EF_CLEARS_TAKEABLE = 0x40000,
    EF_VITAL = 0x80000, EF_HALF_KILLS = 0x100000, EF_LIFE_LINK = 0x200000,
    EF_UNTOUCHABLE = 0x400000, EF_ABSORBER = 0x800000, EF_BOSS = 0x1000000,
    EF_DISCARDED = 0x2000000, EF_ANY_COLOUR_FUSION = 0x4000000, EF_IGNORE_REST = 0x8000000,
    EF_PASS_IDLE = 0x10000000, EF_COLUMN_LOCK = 0x20000000, EF_TURNS_HIDDEN = 0x40000000,
    EF_BAR_SPRITES_HIDDEN = 0x80000000u
};

// One cell of the board grid in pixels.
constexpr int32_t CELL_WIDTH = 95;
constexpr int32_t CELL_HEIGHT = 72;

// The strength bar of one entity (three sprites and two numbers).
struct EntityHealthBar : public ZEMA::PMemoryBase {
    Sprite* background = nullptr;
    Sprite* fill = nullptr;
    Sprite* foreground = nullptr;
    BitmapText* strengthText = nullptr;
    BitmapText* turnsText = nullptr;
    int32_t turnsFont = -1;
    int32_t sizeClass = 1;

    ~EntityHealthBar() { clear(); }
    void create();
    void clear();
    void setSize(int32_t width);
    void setTurnsFont(int32_t font);
    void setValue(int32_t n);
    void setTurns(int32_t n);
    void setVisible(bool visible);
    void setSpritesVisible(bool visible);
    void setFillAnimation(int32_t animation);
    int32_t getTurnsTextX() const;
    int32_t getTurnsTextY() const;
    void layout(float x, float y, float ratio);
};

// Strength and turns text scales of the battle HUD (1.6 / 1.4 in a short window, else 1.0).
extern float battleStrengthTextScale;
extern float battleTurnsTextScale;
// The battle state's running clock value and frame counter (the highlight pulses read them).
extern float battleClockValue;
extern int32_t battleFrameCounter;
// The battle state's mirror height: side-1 boards are drawn as (this - y).
extern float battleMirrorHeight;
// The battle area the boards are centred in and the camera offset added to their origin.
extern float battleAreaWidth;
extern float battleAreaHeight;
extern float battleAreaOffsetX;
extern float battleAreaOffsetY;

class Entity : public ZEMA::PMemoryBase {
public:
    Entity();
    // Not virtual: entities are only ever destroyed by their own pool.
    ~Entity();
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    // ---- the nine per-kind operations ----
    virtual void setState(int32_t state) = 0;
    virtual void takeDamage(int32_t damage) = 0;
    virtual int32_t getSpriteId() = 0;
    virtual int32_t getTypeIndex() = 0;
    virtual int32_t getWidth() = 0;
    virtual int32_t getHeight() = 0;
    virtual int32_t getStrength() = 0;
    virtual void onAttackHit(Player* target, int32_t damage) = 0;
    virtual void attack(Entity* target, int32_t share) = 0;

    // ---- kind hooks used by the shared life cycle ----
    // The kind's own part of init (after the base fields), of update, and of clone.
    virtual void initKind(int32_t colour) = 0;
    virtual void updateKind() {}
    virtual void copyKindFields(const Entity& /*source*/) {}
    virtual int32_t getColour() const { return -1; }
    // A projectile still waiting on its trigger keeps its frames-in-cell at zero.
    virtual bool holdsCellCounter() const { return false; }
    virtual bool hasFinishedAnimation(int32_t animation);
    virtual void playAnimation(int32_t animation, bool force);

    // ---- pools and kind dispatch ----
    // Null when the kind's pool is exhausted or the kind is outside 0..6.
    static Entity* allocate(int32_t kind);
    static int32_t release(Entity* entity);
    static void releaseAll();
    static int32_t getKindSpriteId(int32_t faction, int32_t kind, int32_t type, int32_t colour, int32_t side);
    static int32_t getKindWidth(int32_t kind, int32_t type);
    static int32_t getKindHeight(int32_t kind, int32_t type);
    static void initAllEntityData();
    static void requestResources(int32_t faction, int32_t kind, int32_t type, int32_t colour, int32_t side);

    // ---- life cycle ----
    void init(Player* player, int32_t kind, int32_t type, int32_t colour, bool withSprites);
    void teardown();
    Entity* clone();
    void update();
    void onCellChanged();
    void onDeath();

    // ---- flags ----
    bool hasFlags(uint32_t mask) const;
    uint32_t effectiveFlags() const;
    void addFlags(uint32_t mask);
    void removeFlags(uint32_t mask);
    void resetFlags() { flags = 0; }

    // ---- motion and timers ----
    void setMotion(int32_t mode, float newSpeed) { motionMode = (int8_t)mode; speed = newSpeed; }
    void setMotionMode(int32_t mode);
    void addEffectTimer(int32_t frames) { effectTimer += frames; }
    void clearEffectTimer() { effectTimer = 0; }

    // ---- geometry ----
    GameBoard* getBoard() const;
    int32_t getCol() const;
    int32_t getRow() const;
    float getX(int32_t edge) const;
    float getCenterX() const;
    float getY(int32_t edge) const;
    float getBottomY() const { return getY(4); }
    int32_t getDistanceToEnemy() const;
    bool isChargingUnit() const { return kind == KIND_UNIT && state == 2; }
    int32_t getEffectiveStrength() const;
    int32_t getLevel() const;
    // Formations in the entity's formation group, 1 without a group.
    int32_t getLinkCount() const;
    int32_t checksum() const;

    // ---- sprites, bar and label (all of them do nothing without sprites) ----
    void createMainSprites(int32_t spriteId, float x, float y, int32_t layer);
    // How much larger than drawn an entity's figure shows on its footprint (1 for all but units).
    static float figureScale(int32_t kind, int32_t width, int32_t height);
    void createShadowSprites(float x, float y, int32_t spriteId = -1);
    void destroyMainSprites();
    void destroyShadowSprites();
    void setSpritePosition(float x, float y);
    void setSpriteAlpha(float alpha);
    void setSpriteLayer(int32_t layer);
    void setSpritesVisible(bool visible);
    void setSpriteIndex(int32_t base);
    void setAnimation(int32_t animation) { playAnimation(animation, false); }
    void playAnimationThen(int32_t animation, int32_t next, bool force);
    int32_t getAnimation() const;
    bool isAnimationDone() const;
    void setHighlightMode(int32_t mode);
    void updateSprites();
    void updateHealthBar();
    void createHealthBar();
    void setHealthBarVisible(bool visible);
    void setHealthBarTurns(int32_t n);
    void setTurnsFont(int32_t font);
    void createStrengthLabel();
    void showStrengthLabel(bool visible);
    void updateStrengthLabel();
    void destroyLabelIcon();

    // ---- fields (order and widths as the battle rules and the checksum expect) ----
    uint8_t active = 0;
    uint8_t deathHandled = 0;
    int8_t kind = -1;
    int8_t type = -1;
    int16_t typeIndex = -1;
    int8_t faction = 0;
    int8_t side = 0;
    float x = 0, y = 0, targetX = 0, targetY = 0;
    float speed = 12.0f;
    uint8_t width = 1;
    uint8_t height = 1;
    int8_t state = 0;
    int8_t motionMode = 0;
    int32_t framesInCell = 0;
    int32_t animationFrames = 0;
    int32_t stateTimer = 0;
    uint32_t flags = 0;
    int32_t highlightMode = 0;
    int32_t effectTimer = 0;
    int32_t idleFrames = 0;
    int16_t maxStrength = 0;
    int16_t strength = 0;
    int16_t chargeDamage = 0;
    Player* player = nullptr;
    Player* controller = nullptr;
    int32_t spriteCount = 1;
    Sprite* mainSprites[6] = {};
    Sprite* shadowSprites[6] = {};
    EntityHealthBar* healthBar = nullptr;
    int32_t animationBase = 0;
    int32_t barOffsetY = 0;
    int32_t labelOffsetY = 0;
    float shadowOffsetX = 0;
    float shadowOffsetY = 0;
    int8_t previousState = 0;
    int8_t lastAnimation = -1;
    int8_t queuedAnimation = -1;
    int8_t hitEffect = -1;
    uint8_t hasShadows = 0;
    uint8_t effectMark = 0;
    Sprite* labelIcon = nullptr;
    BitmapText* labelText = nullptr;
    uint8_t labelShown = 0;

protected:
    bool withSprites_ = false;
};

// The hit-effect sprites of the attack types 0..3 (505 shows nothing).
int32_t hitEffectSpriteId(int32_t type);

// Charging part of a unit formation or boss part.
struct Chargable {
    uint8_t turnsToCharge = 0;
    uint8_t turnsCharged = 0;
    int16_t startPercent = 50;

    void chargeTurn(Entity* owner);
    void updateTurnsDisplay(Entity* owner) const;
    int32_t turnsLeft() const { return (int32_t)turnsToCharge - (int32_t)turnsCharged; }
};

// Launching part of a unit or boss part that fires projectiles.
struct Projectable {
    Entity* lastProjectile = nullptr;
    int8_t launchCount = 0;

    Entity* launchProjectile(Entity* owner, int32_t projectileType, int32_t columnOffset,
                             int32_t rowOffset, int32_t extraWidth);
};
