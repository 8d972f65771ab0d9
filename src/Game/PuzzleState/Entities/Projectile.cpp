/*
 * Runs projectiles from launch to impact, driven by a table with one row per type. A record is set
 * up from its row, then bound to its launcher, which gives it a share of the launcher's strength.
 * State 0 waits, state 2 flies or grows, state 3 holds a pose, and state 1 ends it: the next
 * updateKind() clears active. Damage taken is passed back to the launcher while that is active,
 * and a hit on a player goes through Combat and is then credited to the owner.
 */
#include "Projectile.h"

#include "../BattleServices.h"
#include "src/Game/PuzzleState/rules/Combat.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "../Players/Player.h"
#include "EntityPools.h"
#include "Units.h"
#include "src/Util/FixedPool.h"

namespace {
// The sprites are for side 0 and side 1, with -1 for none. parts is the number of projectiles that
// share one launcher's strength; 0 marks a type that grows row by row and does not fly. pause is
// counted in updates and is used only with a triggerSprite.
struct ProjectileRow {
    int16_t sprite0, sprite1;
    int8_t width;
    int8_t speed;
    int8_t hitType;
    int16_t triggerSprite;
    int8_t pause;
    int8_t parts;
};

constexpr int32_t NUM_PROJECTILE_TYPES = 53;
// A row's position is its type number, and code here and in the resource requests uses those
// numbers directly, so rows must not be reordered. The count has to match too: with too few rows
// the rest would be zero-filled and still pass rowOf().
const ProjectileRow projectileTable[NUM_PROJECTILE_TYPES] = {
    {226, 226, 1, 15, 1, -1, 0, 1},   {441, 441, 1, 15, 4, -1, 0, 1},   {464, 464, 2, 15, 4, -1, 0, 1},
    {369, 369, 2, 15, 4, -1, 0, 0},   {-1, -1, 2, 15, 3, 436, 4, 1},    {437, 437, 2, 15, 3, -1, 0, 1},
    {369, 369, 1, 15, 5, -1, 0, 4},   {369, 369, 1, 15, 5, -1, 0, 5},   {-1, -1, 2, 9, -1, 399, 4, 1},
    {375, 375, 2, 30, 5, -1, 4, 1},   {373, 373, 1, 15, 5, -1, 4, 1},   {226, 226, 1, 15, 1, -1, 0, 1},
    {222, 222, 1, 12, 4, -1, 0, 1},   {230, 230, 1, 20, 1, -1, 0, 1},   {-1, -1, 2, 15, 4, 220, 16, 1},
    {236, 236, 2, 15, 6, -1, 0, 1},   {-1, -1, 2, 9, -1, 362, 8, 1},    {-1, -1, 2, 15, -1, 351, 16, 1},
    {-1, -1, 2, 15, -1, 336, 30, 1},  {569, 569, 1, 12, 4, -1, 0, 1},   {553, 553, 1, 20, 5, -1, 0, 1},
    {-1, -1, 1, 20, 4, -1, 0, 1},     {560, 560, 1, 9, 4, -1, 0, 1},    {541, 541, 2, 15, 3, -1, 0, 1},
    {-1, -1, 2, 15, 0, 536, 4, 1},    {-1, -1, 2, 30, 5, -1, 0, 1},     {369, 369, 1, 15, 5, -1, 0, 1},
    {132, 132, 1, 30, 1, -1, 0, 1},   {132, 132, 1, 30, 1, -1, 0, 1},   {132, 132, 1, 30, 1, -1, 0, 1},
    {130, 130, 1, 15, 6, -1, 0, 1},   {124, 124, 1, 15, 4, -1, 0, 1},   {441, 441, 1, 20, 4, -1, 0, 1},
    {177, 177, 2, 15, 6, -1, 0, 1},   {369, 369, 2, 12, 4, -1, 0, 1},   {204, 204, 2, 12, 4, -1, 0, 1},
    {205, 205, 2, 30, 5, -1, 0, 1},   {255, 255, 2, 12, 4, -1, 0, 1},   {459, 459, 1, 15, 1, -1, 0, 1},
    {369, 369, 2, 12, 5, -1, 0, 1},   {202, 202, 1, 30, 5, -1, 0, 1},   {203, 203, 2, 30, 5, -1, 0, 1},
    {-1, -1, 3, 20, 6, -1, 0, 1},     {178, 178, 1, 9, 6, -1, 0, 1},    {179, 179, 2, 9, 6, -1, 0, 1},
    {236, 236, 2, 9, 6, -1, 0, 1},    {-1, -1, 2, 20, 6, -1, 0, 1},     {171, 171, 1, 12, 6, -1, 0, 1},
    {369, 369, 2, 12, 4, -1, 0, 1},   {560, 560, 2, 12, 4, -1, 0, 1},   {369, 369, 2, 12, 6, -1, 0, 1},
    {-1, -1, 4, 15, 4, -1, 0, 1},     {226, 226, 1, 15, 0, -1, 0, 1},
};

const ProjectileRow* rowOf(int32_t type) {
    return (type >= 0 && type < NUM_PROJECTILE_TYPES) ? &projectileTable[type] : nullptr;
}

// The pool is made before the program's entry point and lives until exit.
FixedPool<Projectile>& pool() {
    static FixedPool<Projectile> p(PROJECTILE_POOL_SIZE);
    return p;
}

// Moves toward the target by a share of the gap, at least one pixel, snapping once within one.
float approachValue(float value, float target, float share, float least) {
    float gap = target - value;
    if (gap <= least && gap >= -least) return target;
    // The cast drops the fraction: a gap of 100 at share 0.75 moves 75, while a gap of 1.2 gives 0
    // and is raised to the least step of 1.
    float step = (float)(int32_t)(gap * share);
    if (step < least && step > -least) step = gap > 0 ? least : -least;
    return value + step;
}

int32_t bodyAnimation(int32_t side, int32_t sideZero, int32_t sideOne) { return side == 0 ? sideZero : sideOne; }
}  // namespace

Entity* Projectile::allocateFromPool() { return pool().take(); }
void Projectile::releaseToPool(Entity* e) {
    if (!e) return;
    Projectile* p = static_cast<Projectile*>(e);
    GameBoard* board = p->getBoard();
    // Several type 47 projectiles share one sound, so it is stopped only when no other one with
    // strength left is on the board. The check reads the record's owner and board, and so comes
    // before teardown().
    if (p->type == 47 && p->player) {
        bool another = false;
        for (int32_t i = 0; board && i < board->entityCount; ++i) {
            Entity* o = board->entities[i];
            if (o && o != p && o->kind == KIND_PROJECTILE && o->type == 47 && o->strength > 0) another = true;
        }
        if (!another) battleView().stopSound("Orvix_SFX2/Battle/Velg/Spell3_Projectile");
    } else if (p->type == 33) {
        battleView().stopSound("Orvix_SFX2/Battle/Velg/Spell3_CocoonForm");
    }
    p->teardown();
    // A reused record must not pass damage on to its former launcher.
    p->source = nullptr;
    p->active = 0;
    pool().release(p);
}
// Goes through releaseToPool() for each record, so sounds are stopped and teardown runs. Each pass
// has to lower the count, or the loop would not end.
void Projectile::releaseAllInPool() {
    while (pool().count() > 0) releaseToPool(pool().at(pool().count() - 1));
}
int32_t Projectile::poolUsed() { return pool().count(); }
void Projectile::initProjectileData() { pool(); }

int32_t Projectile::getDataValue(int32_t type, int32_t side) {
    const ProjectileRow* r = rowOf(type);
    if (!r) return -1;
    return side == 1 ? r->sprite1 : r->sprite0;
}
// An unknown type is one cell wide, so size calculations still work; the other lookups answer -1
// instead.
int32_t Projectile::getDataWidth(int32_t type) { const ProjectileRow* r = rowOf(type); return r ? r->width : 1; }
int32_t Projectile::getPartsCount(int32_t type) { const ProjectileRow* r = rowOf(type); return r ? r->parts : -1; }
int32_t Projectile::getTriggerSprite(int32_t type) { const ProjectileRow* r = rowOf(type); return r ? r->triggerSprite : -1; }
int32_t Projectile::getTriggerPause(int32_t type) { const ProjectileRow* r = rowOf(type); return r ? r->pause : -1; }
int32_t Projectile::getDataSpeed(int32_t type) { const ProjectileRow* r = rowOf(type); return r ? r->speed : -1; }
int32_t Projectile::getDataHitType(int32_t type) { const ProjectileRow* r = rowOf(type); return r ? r->hitType : -1; }

int32_t Projectile::getSpriteId() { return getDataValue(type, side); }

// Needs type to be set already, since the row is read from it. An unknown type becomes a single
// projectile with speed 15 and no hit type. Clearing flags also removes EF_LEAVING from an earlier
// use.
void Projectile::initKind(int32_t) {
    source = nullptr;
    const ProjectileRow* r = rowOf(type);
    partsCount = r ? (uint8_t)r->parts : 1;
    flightSpeed = r ? r->speed : 15;
    hitEffect = r ? r->hitType : -1;
    abilityAmount = abilityPercent = 0;
    height = 0;
    level = 1;
    triggerTimer = 0;
    flags = 0;
    setState(0);
    setMotionMode(0);
}

// The cast is unchecked, so s has to be a projectile. Without a source, damage to the copy reaches
// no launcher and its hits are not counted by colour.
void Projectile::copyKindFields(const Entity& s) {
    const Projectile& o = static_cast<const Projectile&>(s);
    triggerTimer = o.triggerTimer;
    partsCount = o.partsCount;
    flightSpeed = o.flightSpeed;
    level = o.level;
    abilityAmount = o.abilityAmount;
    abilityPercent = o.abilityPercent;
    effectMark = o.effectMark;
    // The source lives on the original board; a copy has none of its own.
    source = nullptr;
}

void Projectile::bindToSource(Entity* launcher) {
    if (!launcher) return;
    source = launcher;
    strength = maxStrength = launcher->strength;
    Units* unit = launcher->kind == KIND_UNIT ? static_cast<Units*>(launcher) : nullptr;
    level = unit ? unit->level : 1;
    abilityAmount = unit ? unit->abilityAmount : 0;
    abilityPercent = unit ? unit->abilityPercent : 0;
    effectMark = launcher->effectMark;
    int32_t parts = partsCount;
    int32_t total = unit ? unit->launchStrength : launcher->strength;
    // Only a launch in several parts divides the unit's launchStrength; a single projectile
    // carries the launcher's present strength. With 0 parts the full strength set above stays.
    if (parts <= 1) total = launcher->strength;
    if (parts < 1) return;
    // The launcher may already count this projectile (it is its last one).
    int32_t launched = unit ? unit->launchCount - (unit->lastProjectile == this ? 1 : 0) : 0;
    int32_t left = unit ? parts - launched : parts;
    // Rounds the share to the nearest whole number, using 8 fraction bits with 128 as one half.
    // The last part takes the remainder so that the sum is right: 10 in 4 parts gives 3, 3, 3 and
    // 1.
    int32_t d = (int32_t)(((uint32_t)total * 256u / (uint32_t)parts + 128u) >> 8);
    if (total < 0) d = ((total * 256) / parts + 128) >> 8;
    int32_t mine = left > 1 ? d : total - d * (parts - 1);
    strength = maxStrength = (int16_t)mine;
}

void Projectile::takeDamage(int32_t d) {
    idleFrames = 0;
    if (hasFlags(EF_FRAGILE)) d = strength;
    else if (hasFlags(EF_HALF_KILLS) && d >= ((strength + 1) * 50) / 100) d = strength;
    // Passed on after the flags have raised d, so the launcher loses the raised amount as well.
    if (source && source->active) source->takeDamage(d);
    int32_t r = strength - d;
    // Negative damage heals and may lift the maximum: -5 on 10 of 10 gives 15 of 15.
    if (r > maxStrength) maxStrength = (int16_t)r;
    strength = (int16_t)r;
    if (r <= 0) {
        setState(1);
        strength = 0;
    }
}

// Entering the same state again still resets stateTimer and repeats the entry steps.
void Projectile::setState(int32_t s) {
    previousState = state;
    state = (int8_t)s;
    stateTimer = 0;
    switch (s) {
    case 0:
        setHealthBarVisible(false);
        break;
    case 1:
        flags |= EF_LEAVING;
        break;
    case 2:
        // A type with 0 parts stays in place with height 0, and updateKind() extends it. Others
        // are sent off at flightSpeed.
        if (partsCount == 0) {
            setMotionMode(0);
            setAnimation(bodyAnimation(side, 10, 0));
            height = 0;
        } else {
            setMotion(1, (float)flightSpeed);
            setAnimation(bodyAnimation(side, 2, 0));
            targetY = 2160.0f;
            height = 1;
        }
        break;
    case 3: {
        setMotionMode(0);
        // The pose follows the height reached, held within 10 to 29: height 4 gives 14 and height
        // 25 gives 29.
        int32_t a = height + 10;
        setAnimation(a < 10 ? 10 : a > 29 ? 29 : a);
        break;
    }
    default:
        break;
    }
}

void Projectile::updateKind() {
    if (side == 1) barOffsetY = -72;
    GameBoard* board = getBoard();
    switch (state) {
    case 0:
        if ((type == 28 || type == 29) && player && player->held && board) {
            // Types 28 and 29 keep to the left and right of the held unit. At a board edge they
            // move to the far side of their partner: cursor 0 puts type 28 in column 2, and cursor
            // 7 of 8 columns puts type 29 in column 5.
            int32_t c = player->cursorColumn + (type == 28 ? -1 : 1);
            if (type == 28 && c < 0) c = 2;
            if (type == 29 && c > board->columns - 1) c = board->columns - 3;
            float tx = approachValue(x, board->getColumnX(c), 0.75f, 1.0f);
            float ty = board->getBoardY() + (float)((player->held->getRow() - 2) * CELL_HEIGHT);
            x = targetX = tx;
            y = targetY = ty;
            if (side == 1) barOffsetY = -108;
        }
        break;
    case 1:
        active = 0;
        break;
    case 2:
        if (partsCount == 0) {
            // Each finished animation adds one row: y and targetY move down together by a cell,
            // and the next animation is picked from the new height. Side 0 counts from 10, side 1
            // from 0 and stops at 19.
            if (hasFinishedAnimation(getAnimation())) {
                height = (uint8_t)(height + 1);
                y += (float)CELL_HEIGHT;
                targetY += (float)CELL_HEIGHT;
                int32_t a = side == 0 ? height + 10 : height;
                if (side == 1) a = a < 1 ? 0 : a > 18 ? 19 : a;
                setAnimation(a);
            }
        } else if (hasFinishedAnimation(bodyAnimation(side, 2, 0)) && getAnimation() == bodyAnimation(side, 2, 0)) {
            // Changes from the launch animation to the flight one. The getAnimation() test is
            // needed because hasFinishedAnimation() also answers true when there is no sprite to
            // wait for.
            setAnimation(bodyAnimation(side, 3, 1));
        }
        break;
    default:
        break;
    }
    if (triggerTimer > 0) {
        triggerTimer -= 1;
        if (triggerTimer == 0) setMotion(1, (float)flightSpeed);
    }
}

// Tells the caller when the projectile may go. Types without a trigger sprite may go at once. Type
// 4 shows its popup, stops and waits with a timer of 4; the answer turns true when updateKind()
// has counted down to 1, and the next update starts the motion.
bool Projectile::checkTrigger() {
    if (triggerTimer > 0) return triggerTimer == 1;
    int32_t sprite = getTriggerSprite(type);
    if (sprite < 0) return true;
    battleView().spawnTriggerPopup(this, sprite);
    triggerTimer = getTriggerPause(type);
    setMotionMode(0);
    return triggerTimer == 1;
}

void Projectile::onAttackHit(Player* target, int32_t damage) {
    // A flying projectile is used up on the spot. One with 0 parts goes to state 1 and takes its
    // launcher along, unless that is a unit with launchMode 2.
    if (partsCount >= 1) {
        active = 0;
    } else {
        setState(1);
        if (source && !(source->kind == KIND_UNIT && static_cast<Units*>(source)->launchMode == 2)) source->setState(1);
    }
    int32_t dealt = Combat::hitPlayer(this, target, damage);
    if (player) player->damageDealt += dealt;
    if (source && source->kind == KIND_UNIT && player && target) {
        int32_t c = static_cast<Units*>(source)->colour;
        // Colours outside 0..2 are counted as 0, which keeps the index inside hitsByColour.
        c = (c >= 0 && c <= 2) ? c : 0;
        player->hitsByColour[c] += 1;
        GameBoard* tb = target->getBoard();
        // Hits are counted whether or not the board has the property, so earlier ones of the same
        // colour count too. The property is removed as it fires, so it works once.
        if (tb && tb->hasProperty(BP_THIRD_HIT_KILLS, 0) && player->hitsByColour[c] >= 3) {
            tb->removeProperty(BP_THIRD_HIT_KILLS, 0);
            target->setLife(0);
        }
    }
}

void Projectile::attack(Entity* target, int32_t share) { Combat::attackTarget(this, target, share); }
