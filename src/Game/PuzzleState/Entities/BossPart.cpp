// Boss parts: the type table, the pool, charging and release, and what a destroyed part does to
// its boss.
#include "BossPart.h"

#include "../BattleServices.h"
#include "src/Game/PuzzleState/rules/Combat.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "src/Game/PuzzleState/rules/StatusEffects.h"
#include "Boss.h"
#include "Units.h"
#include "src/Util/FixedPool.h"

namespace {

constexpr int32_t KEY_BOSS_MARK = 110;

// Strength and turns either fixed or read from a unit's level entry (faction, unit type, level).
struct PartRow {
    int32_t projectile, releaseDelay;
    int32_t fixedStrength, fixedTurns;  // -1: from the unit entry below
    int32_t faction, unitType, level;
    int32_t width, height;
};

// Indexed by part type. Type 0 fires projectile 40 after a delay of 58 and reads both stats from
// the level entry (2, 8, 1), while type 11 has a fixed strength of 20 and 1 turn. Types 14 and 15
// mix the two: strength comes from the entry, turns are fixed at 1.
const PartRow partTable[BossPart::NUM_TYPES] = {
    {40, 58, -1, -1, 2, 8, 1, 1, 1}, {40, 58, -1, -1, 2, 8, 2, 1, 1}, {41, 35, -1, -1, 2, 8, 3, 2, 1},
    {-1, 0, -1, -1, 2, 8, 4, 2, 1},  {40, 58, -1, -1, 1, 8, 1, 1, 1}, {40, 58, -1, -1, 1, 8, 2, 1, 1},
    {41, 35, -1, -1, 1, 8, 3, 2, 1}, {-1, 0, -1, -1, 1, 8, 4, 2, 1},  {-1, 0, 1, 1, 0, 0, 0, 3, 1},
    {-1, 0, 1, 1, 0, 0, 0, 3, 1},    {42, 0, -1, -1, 0, 5, 4, 3, 1},  {-1, 0, 20, 1, 0, 0, 0, 1, 1},
    {-1, 0, 20, 1, 0, 0, 0, 1, 1},   {-1, 0, -1, -1, 0, 5, 1, 1, 1},  {-1, 70, -1, 1, 3, 5, 1, 2, 1},
    {-1, 70, -1, 1, 3, 5, 1, 2, 1},  {46, 30, -1, -1, 3, 5, 2, 2, 1}, {47, 60, -1, -1, 3, 5, 3, 2, 1},
    {-1, 10, -1, -1, 4, 5, 2, 2, 1}, {-1, 10, -1, -1, 4, 5, 3, 2, 1}, {-1, 10, -1, -1, 4, 5, 4, 2, 1},
    {48, 12, -1, -1, 4, 5, 1, 2, 1}, {49, 12, -1, -1, 4, 5, 1, 2, 1}, {21, 12, -1, -1, 4, 5, 1, 2, 1},
    {-1, 0, 1, 1, 0, 0, 0, 2, 1},    {-1, 0, 1, 1, 0, 0, 0, 2, 1},    {-1, 0, 1, 1, 0, 0, 0, 2, 1},
    {51, 10, -1, -1, 4, 5, 2, 2, 1},
};

FixedPool<BossPart> partPool;

const PartRow* row(int32_t t) { return (t >= 0 && t < BossPart::NUM_TYPES) ? &partTable[t] : nullptr; }

}  // namespace

void BossPart::initBossPartData() { partPool.init(POOL_SIZE); }
// Being -1 for any type, this makes Entity::init skip createMainSprites for a part, though the
// part still gets a strength bar.
int32_t BossPart::getDataSpriteId(int32_t) { return -1; }
int32_t BossPart::getDataWidth(int32_t t) { return row(t) ? row(t)->width : 1; }
int32_t BossPart::getDataHeight(int32_t t) { return row(t) ? row(t)->height : 1; }
int32_t BossPart::getDataProjectileType(int32_t t) { return row(t) ? row(t)->projectile : -1; }
int32_t BossPart::getDataReleaseDelay(int32_t t) { return row(t) ? row(t)->releaseDelay : 0; }

int32_t BossPart::getDataStrength(int32_t t) {
    const PartRow* r = row(t);
    if (!r) return 1;
    return r->fixedStrength >= 0 ? r->fixedStrength : Units::levelStat(r->faction, r->unitType, r->level, 0);
}

int32_t BossPart::getDataTurns(int32_t t) {
    const PartRow* r = row(t);
    if (!r) return 1;
    return r->fixedTurns >= 0 ? r->fixedTurns : Units::levelStat(r->faction, r->unitType, r->level, 2);
}

Entity* BossPart::allocateFromPool() {
    partPool.init(POOL_SIZE);
    return partPool.take();
}

void BossPart::releaseToPool(Entity* e) {
    if (e && e->kind == KIND_BOSS_PART) static_cast<BossPart*>(e)->release();
}

// The loop ends because release() takes the part out of the pool and so lowers count().
void BossPart::releaseAllInPool() {
    while (partPool.count() > 0) partPool.at(partPool.count() - 1)->release();
}

int32_t BossPart::poolUsed() { return partPool.count(); }

void BossPart::release() {
    teardown();
    active = 0;
    boss = nullptr;
    partPool.release(this);
}

// Turns, start percent and maximum strength must be in place before setState(2), which derives the
// starting strength from them: with a maximum of 20, type 11 is set up to begin at 10. resetFlags
// comes after that, so EF_FIXED is the one own flag left.
void BossPart::initKind(int32_t) {
    boss = nullptr;
    chains = 0;
    columnOffset = rowOffset = 0;
    turnsToCharge = (uint8_t)getDataTurns(type);
    turnsCharged = 0;
    startPercent = 50;
    maxStrength = (int16_t)getDataStrength(type);
    setState(2);
    resetFlags();
    addFlags(EF_FIXED);
}

void BossPart::setState(int32_t s) {
    state = (int8_t)s;
    stateTimer = 0;
    switch (s) {
    case 1: onDestroyed(); break;
    case 2:
        setMotionMode(4);
        Combat::startCharge(this);
        strength = (int16_t)percentOf(maxStrength, startPercent);
        turnsCharged = 0;
        break;
    // Type 0 starts at 58. Entity::update lowers the timer after updateKind, so the launch comes
    // on the update that finds it at 0, the 59th.
    case 3: stateTimer = getDataReleaseDelay(type); break;
    default: break;
    }
}

void BossPart::updateKind() {
    switch (state) {
    case 1:
        if (stateTimer <= 0) {
            battleView().spawnFormationPopup(this);
            // In state 1, going inactive lets Entity::update run onDeath in the same pass. The
            // launch below also clears active, but state 3 does not meet that test.
            active = 0;
        }
        break;
    case 2: updateTurnsDisplay(this); break;
    case 3:
        if (stateTimer == 0) {
            Combat::launch(this);
            active = 0;
        }
        break;
    default: break;
    }
}

void BossPart::takeDamage(int32_t d) {
    idleFrames = 0;
    if (hasFlags(EF_FRAGILE)) d = strength;
    // Half is rounded up: at strength 7 the limit is 8 * 50 / 100 = 4, and at strength 8 it is 450
    // / 100 = 4, so 4 damage destroys either.
    if (hasFlags(EF_HALF_KILLS) && d >= (strength + 1) * 50 / 100) d = strength;
    // Negative damage heals. It lowers chargeDamage, though not below 0, and can lift maxStrength:
    // 18 of 20 healed by 5 becomes 23 of 23.
    int32_t damage = chargeDamage + d;
    chargeDamage = (int16_t)(damage < 0 ? 0 : damage);
    int32_t n = strength - d;
    if (n > maxStrength) maxStrength = (int16_t)n;
    strength = (int16_t)n;
    if (strength <= 0) {
        setState(1);
        strength = 0;
    }
}

void BossPart::onDestroyed() {
    if (!boss) return;
    switch (type) {
    case 0:
    case 4:
        // Boss state 5 falls in two steps in either order: losing type 0 gives 4 and then losing
        // type 1 gives 0, while type 1 first gives 3 and then type 0 gives 0.
        if (boss->state == 5) boss->setState(4);
        else if (boss->state == 3) boss->setState(0);
        break;
    case 1:
    case 5:
        if (boss->state == 5) boss->setState(3);
        else if (boss->state == 4) boss->setState(0);
        break;
    case 2: case 6: case 8: case 9: case 10: case 13: boss->setState(0); break;
    case 17:
        if (StatusEffect* e = StatusEffects::findOnEntity(boss, KEY_BOSS_MARK, false)) StatusEffects::remove(e);
        break;
    default: break;
    }
    // Tested after the switch, so a boss that was just set to 0 counts too.
    if ((boss->type == 0 || boss->type == 1) && boss->state == 0) {
        battleView().stopSound("Orvix_SFX/SpecialBattle/Pyvenn/Charge_Small");
        battleView().stopSound("Orvix_SFX/SpecialBattle/Pyvenn/Charge_Power");
    }
}
