// The pool of battle modifiers and the rules that apply them to players and new units.
#include "src/Game/PuzzleState/rules/BattleModifiers.h"

#include "src/Game/PuzzleState/BattleServices.h"

#include "src/Game/PuzzleState/Entities/Entity.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Game/PuzzleState/Players/Player.h"

namespace BattleModifiers {
namespace {

// Fixed pool: taking appends, giving back empties it (records never outlive the battle).
struct Pool {
    // After initPool, items[i] points at records[i] and stays there, so a pointer that add()
    // returned keeps its contents until removeAll() lets a later add() reuse the record.
    BattleModifier records[MAX_MODIFIERS];
    BattleModifier* items[MAX_MODIFIERS] = {};
    int32_t capacity = 0;
    int32_t used = 0;
    bool initialised = false;
};
Pool pool;

// The pool exists before the start-up loader runs, so that tools and tests can add at once.
struct StaticInit {
    // The pool is defined above this object in the same file, so it is constructed before init()
    // writes to it.
    StaticInit() { init(); }
} staticInit;

int16_t combine16(int32_t old, const BattleModifier* m) { return (int16_t)combine(old, m->value, m->mode); }

}  // namespace

// The first call fixes the capacity. StaticInit has already asked for MAX_MODIFIERS, so a later
// initPool(10) returns true and changes nothing.
bool initPool(int32_t capacity) {
    if (pool.initialised) return true;
    if (capacity < 0) capacity = 0;
    if (capacity > MAX_MODIFIERS) capacity = MAX_MODIFIERS;
    pool.capacity = capacity;
    for (int32_t i = 0; i < capacity; ++i) pool.items[i] = &pool.records[i];
    pool.used = 0;
    pool.initialised = true;
    return true;
}

bool init() { return initPool(MAX_MODIFIERS); }

// Returns nullptr once the pool is full, so callers must check. An unknown mode is stored as it is
// and has no effect later, because combine() then returns the old value.
BattleModifier* add(Player* owner, int32_t unitType, int32_t kind, int32_t value, int32_t mode) {
    if (pool.used >= pool.capacity) return nullptr;
    BattleModifier* m = pool.items[pool.used++];
    m->owner = owner;
    m->unitType = unitType;
    m->kind = kind;
    m->value = value;
    m->mode = mode;
    // Records are reused after removeAll(), so a flag left from earlier use would make
    // applyToPlayer() skip the new modifier.
    m->applied = 0;
    return m;
}

int32_t combine(int32_t old, int32_t value, int32_t mode) {
    // Battle arithmetic wraps in 32 bits; the percent rounds half up and truncates towards zero.
    switch (mode) {
    case MODE_ADD: return (int32_t)((uint32_t)old + (uint32_t)value);
    case MODE_PERCENT: return percentOf(old, value);
    case MODE_SET: return value;
    default: return old;
    }
}

// Works once per modifier: the flag is set before the switch, so a second applyPlayerModifiers()
// applies just the modifiers added since the first.
void applyToPlayer(BattleModifier* m, Player* p) {
    if (!m || !p || m->applied) return;
    m->applied = 1;
    auto c = [m](int32_t old) { return combine(old, m->value, m->mode); };
    switch (m->kind) {
    case 0:
        // MODE_ADD with 50 turns 80 life out of 100 into 130 out of 150; the spell bar's maximum
        // then follows the new maximum life.
        p->maxLife = c(p->maxLife);
        p->life = c(p->life);
        p->spellBarMax = p->maxLife;
        break;
    // Computed from the maximum, not from the current life, so a kind 0 modifier added earlier
    // changes the outcome.
    case 1: p->life = c(p->maxLife); break;
    case 2: p->spellBar = c(p->spellBarMax); break;
    case 3: p->armySize = c(p->armySize); break;
    case 4: p->fusionPercent = c(p->fusionPercent); break;
    case 5: p->linkPercentCore = c(p->linkPercentCore); break;
    case 6: p->linkPercentMedium = c(p->linkPercentMedium); break;
    case 7: p->linkPercentPower = c(p->linkPercentPower); break;
    case 8: p->spellGainPercent = c(p->spellGainPercent); break;
    case 9: p->wallStrength = c(p->wallStrength); break;
    case 10: p->wallBonus = c(p->wallBonus); break;
    case 11: p->firstTurnMoves = c(p->firstTurnMoves); break;
    case 12: p->movesPerTurn = c(p->movesPerTurn); break;
    default: break;
    }
}

// Nothing is marked as applied here, because one modifier serves many units. Calling it twice on
// the same unit applies the change twice.
void applyToUnit(BattleModifier* m, Units* u) {
    if (!m || !u || u->kind != KIND_UNIT) return;
    switch (m->kind) {
    case 13: u->baseStrength = combine16(u->baseStrength, m); break;
    case 14: u->attackValue = combine16(u->attackValue, m); break;
    case 15: u->turnsToCharge = (uint8_t)combine(u->turnsToCharge, m->value, m->mode); break;
    case 16: u->abilityAmount = combine16(u->abilityAmount, m); break;
    case 17: u->abilityPercent = combine16(u->abilityPercent, m); break;
    case 18: u->fusionPercent = combine16(u->fusionPercent, m); break;
    case 19: u->wallPercent = combine16(u->wallPercent, m); break;
    case 20: u->startPercent = combine16(u->startPercent, m); break;
    default: break;
    }
}

// Modifiers stack in the order they were added: set 50 then add 10 gives 60, while add 10 then set
// 50 gives 50.
void applyUnitModifiers(Player* player, Units* unit) {
    if (!player || !unit) return;
    for (int32_t i = 0; i < pool.used; ++i) {
        BattleModifier* m = pool.items[i];
        if (m->owner != player) continue;
        if (unit->kind == KIND_UNIT && m->unitType != unit->type) continue;
        applyToUnit(m, unit);
    }
}

void applyPlayerModifiers(Player* player) {
    if (!player) return;
    for (int32_t i = 0; i < pool.used; ++i)
        if (pool.items[i]->owner == player) applyToPlayer(pool.items[i], player);
}

void removeAll() { pool.used = 0; }
void clear() { removeAll(); }
int32_t count() { return pool.used; }
BattleModifier* at(int32_t index) { return (index >= 0 && index < pool.used) ? pool.items[index] : nullptr; }

}  // namespace BattleModifiers
