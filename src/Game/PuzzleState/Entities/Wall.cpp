/*
 * Runs wall segments from a fixed pool through forming, standing, merging and removal. A new wall
 * plays animation 10 while setStrength merely stores its value; when updateKind sees that
 * animation finish, setStrength begins choosing the type and damage picture. Strength of zero or
 * less moves the wall to state 1, which takes it off the grid, and updateKind clears active once
 * the timer has run out. A merge hands the strength over at once, but the front wall returns to
 * state 0 only when the rear one arrives.
 */
#include "Wall.h"

#include <cstdio>

#include "../BattleServices.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "../Players/Player.h"
#include "src/Util/FixedPool.h"

namespace {
FixedPool<Wall> wallPool;
const int32_t wallSprites[5] = {454, 389, 243, 356, 564};
const char* const factionFolders[5] = {"Corvale", "Kazmir", "Thessil", "Velg", "Orrath"};

// The player's base wall strength.
int32_t baseWallStrength(const Player* p) { return p ? p->wallStrength : 0; }
}  // namespace

Wall* Wall::allocateWall() {
    wallPool.init(256);
    return wallPool.take();
}
int32_t Wall::poolUsed() { return wallPool.count(); }
void Wall::initWallData() { wallPool.init(256); }

// The slot goes back to the pool last, because from then on it may be handed out again.
void Wall::release() {
    teardown();
    mergeTarget = nullptr;
    active = 0;
    wallPool.release(this);
}

// Relies on release() lowering the pool's count; otherwise the loop would not end.
void Wall::releaseAll() {
    while (wallPool.count() > 0) wallPool.at(wallPool.count() - 1)->release();
}

// The type does not change the sprite, it only has to be non-negative; type shows through the
// animation number instead.
int32_t Wall::spriteIdOf(int32_t f, int32_t t) {
    if (t < 0 || f < 0 || f > 4) return -1;
    return wallSprites[f];
}

int32_t Wall::effectSpriteId(int32_t f) {
    static const int32_t ids[5] = {455, 390, 244, 357, 565};
    return (f >= 0 && f <= 4) ? ids[f] : -1;
}

void Wall::playFormationSound(int32_t f) {
    if (f < 0 || f > 4) return;
    char path[96];
    std::snprintf(path, sizeof path, "Orvix_SFX/Battle/%s/Wall_Formation", factionFolders[f]);
    battleView().playSound(path);
}

void Wall::playComboSound(int32_t f) {
    if (f < 0 || f > 4) return;
    char path[96];
    std::snprintf(path, sizeof path, "Orvix_SFX/Battle/%s/Wall_Formation_Combo", factionFolders[f]);
    battleView().playSound(path);
}

// With a base strength of 20 the limits are 20 for type 0, 40 for type 1 and 1 for type 2.
int32_t Wall::getMaxStrength(int32_t wallType) const {
    int32_t w = baseWallStrength(player);
    if (wallType == 1) return 2 * w;
    if (wallType == 2) return 1;
    return w;
}

int32_t Wall::getStrength() { return getMaxStrength(type); }

void Wall::initKind(int32_t) {
    mergeTarget = nullptr;
    // Must be set before setState(0), which calls setStrength and would otherwise pick a damage
    // picture straight away. The wall's strength must already be positive too, since zero would
    // start its removal.
    forming = 1;
    wallEffectValue = player ? (int8_t)player->wallBonus : 0;
    labelShown = 0;
    setState(0);
    playAnimation(10, true);
    setMotionMode(1);
    setHealthBarVisible(false);
    flags = 0;
    flags |= EF_DELETABLE;
    // Has to follow the flag reset above, which would wipe the EF_FIXED and EF_LEAVING that state
    // 4 sets.
    if (type == 2) setState(4);
}

void Wall::setState(int32_t s) {
    state = (int8_t)s;
    stateTimer = 0;
    switch (s) {
    case 0:
        flags |= EF_DELETABLE;
        setMotionMode(1);
        setStrength(strength);
        break;
    case 1:
        addFlags(EF_LEAVING);
        setAnimation(0);
        stateTimer = 5;
        if (GameBoard* b = getBoard()) b->removeFromGrid(this);
        break;
    case 4:
        flags = 0;
        flags |= EF_FIXED | EF_LEAVING;
        setMotionMode(0);
        break;
    default:
        break;
    }
}

void Wall::setStrength(int32_t n) {
    strength = (int16_t)n;
    if (n <= 0) {
        setState(1);
        strength = 0;
        return;
    }
    if (forming) return;
    int32_t w = baseWallStrength(player);
    bool wasType2 = type == 2;
    int32_t t = n > w ? 1 : 0;
    if (!wasType2) type = (int8_t)t;
    // Type 1 measures its damage from the base upwards. With w = 20, n = 35 gives t = 1, q = 15,
    // step 3 and animation 8; n = 12 gives t = 0, step 2 and animation 2.
    int32_t b = t == 1 ? w : 0;
    int32_t range = w;
    int32_t q = n - b;
    int32_t step;
    if (q < range / 4) step = 0;
    else if (q < range * 2 / 4) step = 1;
    else if (q < range * 3 / 4) step = 2;
    else if (q < range) step = 3;
    else step = 4;
    setAnimation(t * 5 + step);
}

void Wall::takeDamage(int32_t d) {
    idleFrames = 0;
    if (hasFlags(EF_FRAGILE)) d = strength;
    // The threshold is half the strength rounded up: at strength 9 a hit of 5 destroys the wall,
    // at strength 8 a hit of 4.
    if (hasFlags(EF_HALF_KILLS) && d >= ((strength + 1) * 50) / 100) d = strength;
    setStrength(strength - d);
}

void Wall::mergeInto(Wall* front) {
    if (!front) return;
    // setStrength leaves type 2 as it is, so the front wall must drop it here to be able to become
    // type 0 or 1 after the merge.
    if (front->type == 2) front->type = 0;
    setState(2);
    mergeTarget = front;
    front->setState(3);
    front->strength = (int16_t)(front->strength + strength);
}

void Wall::updateKind() {
    BattlePresentation& v = battleView();
    if (forming && (!mainSprites[0] || v.isSpriteAnimationDone(mainSprites[0]))) {
        forming = 0;
        setStrength(strength);
    }
    if (mainSprites[0] && v.getSpriteAnimation(mainSprites[0]) == 10 + animationBase &&
        v.isSpriteAnimationDone(mainSprites[0]))
        setStrength(strength);
    if (state == 1 && stateTimer <= 0) {
        v.spawnFormationPopup(this);
        active = 0;
    }
    if (state == 2 && mergeTarget) {
        targetX = mergeTarget->targetX;
        targetY = mergeTarget->targetY;
        if (targetY - y < 72.0f) {
            speed = 6.0f;
            setSpriteAlpha(0.98039216f);
            setSpriteLayer(0);
        }
        // Arrival is an exact comparison, so the movement has to end on the target position
        // itself, not near it.
        if (x == targetX && y == targetY) {
            mergeTarget->setState(0);
            mergeTarget->setStrength(mergeTarget->strength);
            v.spawnFormationPopup(this);
            if (combo) {
                playComboSound(faction);
                combo = 0;
            }
            active = 0;
        }
    }
}
