// Status effects: rules attached to a player, an entity or a board cell for a number of turns, kept
// in one fixed pool shared by both boards. What each key does is the key rules' business
// (StatusEffectKeys.h); this module keeps the records and decides when they are processed.
#pragma once

#include <cstdint>

// Defines one plain record and the free functions that add, look up, process, count down and
// remove such records. Which kind of target an effect has follows from the fields that are filled:
// owner, carrier, or column and row, with source as a further entity link. Callers add a record
// through one of the add functions, and the process functions then select by trigger, key, order
// or cell.
class Player;
class Entity;
class Sprite;
class BitmapText;

// The values are fixed by number and the underlying type is int32_t, the type of the trigger field
// and parameters. The enum is unscoped, so a trigger converts to them without a cast.
enum StatusEffectTrigger : int32_t {
    TRIGGER_ON_STEP = 0,
    TRIGGER_TURN_START = 1,
    TRIGGER_TURN_UPKEEP = 2,
    TRIGGER_TURN_END = 3,
    TRIGGER_TURN_HANDOVER = 4,
    TRIGGER_ON_DEATH = 5,
    TRIGGER_TIMED = 6,
    TRIGGER_ON_HURT = 7,
    TRIGGER_ON_DEATH_MARKED = 8,
    TRIGGER_ON_WALL = 9,
    TRIGGER_FLAGS = 10,
    TRIGGER_MANUAL = 11,
    TRIGGER_ON_DEFEAT = 12,
    TRIGGER_PASSIVE_BOBBING = 13,
    TRIGGER_PASSIVE_BLINKING = 14,
    TRIGGER_PASSIVE = 15
};

// A fresh record is attached to nothing: its pointers are null and its cell is -1, -1. Its trigger
// is already 0, though, which equals TRIGGER_ON_STEP, so zero can't be read as "no trigger". There
// is no destructor, so overwriting a record releases none of the sprites or text it points to.
struct StatusEffect {
    Player* owner = nullptr;
    Entity* carrier = nullptr;
    Entity* source = nullptr;
    int32_t column = -1;
    int32_t row = -1;
    int32_t key = 0;
    int32_t trigger = 0;
    int32_t turns = 0;
    int32_t value = 0;
    uint32_t flagBits = 0;
    // Empty braces make all three pointers null, so an unused icon place is null and not garbage.
    Sprite* icons[3] = {};
    BitmapText* turnsText = nullptr;
    int32_t order = -1;
    // Counted in frames, as setDelay takes it, and so independent of the turns count.
    int32_t delay = 0;
    uint8_t holdsBoard = 1;
    uint8_t persistent = 1;
    uint8_t echoOnExpire = 0;
    // Fade-in of the icons (0 at add, rising by 0.25 a frame).
    float iconAlpha = 0.0f;
};

namespace StatusEffects {
constexpr int32_t MAX_EFFECTS = 128;
// One below the capacity: at most 127 effects live at once.
constexpr int32_t ADD_LIMIT = 127;
constexpr int32_t PERMANENT = 255;

bool initPool(int32_t capacity);
bool init();
void removeAll();
int32_t count();
StatusEffect* at(int32_t index);

// The general form takes owner, carrier and cell together; the three after it each take one kind
// of target.
StatusEffect* add(int32_t key, int32_t value, int32_t turns, int32_t trigger, Player* owner,
                  Entity* carrier, int32_t column, int32_t row, bool stack);
StatusEffect* addToEntity(int32_t key, int32_t value, int32_t turns, int32_t trigger, Entity* entity, bool stack);
StatusEffect* addToOwner(int32_t key, int32_t value, int32_t turns, int32_t trigger, Player* player, bool stack);
StatusEffect* addToCell(int32_t key, int32_t value, int32_t turns, int32_t trigger, Player* player,
                        int32_t column, int32_t row, bool stack);
void setDelay(StatusEffect* effect, int32_t frames);

// The lookups take const targets but return a writable record, so a caller can change the effect
// it finds.
StatusEffect* find(const Player* owner, int32_t key, bool includeUntouchable);
StatusEffect* findOnEntity(const Entity* entity, int32_t key, bool includeUntouchable);
StatusEffect* findOnEntityFrom(const Entity* entity, const Entity* source, int32_t key, bool includeUntouchable);
bool has(const Player* owner, int32_t key, bool includeUntouchable);
bool hasOnEntity(const Entity* entity, int32_t key, bool includeUntouchable);
// Returns a mask of the same width as flagBits, so the two can be combined bit by bit.
uint32_t statusFlags(const Entity* entity);

void remove(StatusEffect* effect);
void removeFromEntity(const Entity* entity, int32_t key);
void removeFromOwner(const Player* player, int32_t key);
void removeFromSource(const Entity* entity, int32_t key);

void process(StatusEffect* effect, Entity* steppingEntity);
void processEntityTrigger(Entity* entity, int32_t trigger, int32_t order);
void processOwnerTrigger(Player* player, int32_t trigger, int32_t order);
void processEntityTriggerAll(Entity* entity, int32_t trigger);
void processOwnerTriggerAll(Player* player, int32_t trigger);
void processOwnerKey(Player* player, int32_t key);
void processCellsUnder(Entity* entity);
int32_t assignOrder(Player* player, int32_t trigger, int32_t first);
void tickTurns(Player* player);
void purgeExpired(Player* player);
bool hasPendingDelay(const Player* player);

void transferToFormation(Player* player, Entity* leader, int32_t formationType, int32_t column, int32_t row);
void transferToWall(Entity* unit, Entity* wall);
void spreadKey(Player* player, int32_t key);
void updateVisuals(Player* player);
int32_t turnsFont(int32_t key);
}
