// Special-battle targets: the type table, the pool, the life cycle and each type's turn action.
#include "Target.h"

#include "../BattleServices.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "../Players/Player.h"
#include "src/Game/PuzzleState/rules/StatusEffectKeys.h"
#include "src/Game/PuzzleState/rules/StatusEffects.h"
#include "Units.h"
#include "foundation/Util.h"
#include "src/Util/FixedPool.h"

namespace {

// sprite, layer, strength, width, height, parameter A, parameter B, flags added at set-up
struct TargetRow {
    // A sprite of -1 stands for no body sprite. paramA and paramB mean something different to each
    // type: actArcher reads them as its first and last column, actTimer reads paramA as a number
    // of turns.
    int32_t sprite, layer, strength, width, height, paramA, paramB;
    uint32_t flags;
};

// The row's position is the type number, so a row put in the middle would renumber every later
// type, and with it the type numbers tested throughout act(). The rows run from type 0 to type 70;
// type 17, for example, holds 0 and 1 as its column range, type 18 holds 2 and 5, type 19 holds 6
// and 7.
const TargetRow targetTable[Target::NUM_TYPES] = {
    {941, 2, 20, 2, 2, 0, 0, 0},          {275, 2, 1, 1, 1, 0, 0, 0x44000},
    {263, 2, 8, 2, 1, 0, 0, 0x800000},    {257, 2, 1, 1, 1, 0, 0, 0x4000},
    {256, 2, 1, 1, 1, 0, 0, 0x4000},      {258, 1, 99, 3, 1, 0, 0, 0xC000},
    {475, 2, 99, 6, 1, 0, 0, 0xC010},     {475, 2, 99, 4, 1, 0, 0, 0xC010},
    {800, 2, 1, 2, 2, 0, 0, 0x4000},      {475, 2, 10, 2, 5, 0, 0, 0xC010},
    {206, 1, 1, 2, 3, 0, 0, 0x4011},      {-1, 2, 99, 1, 1, 0, 0, 0xC010},
    {280, 4, 99, 1, 1, 0, 0, 0x4011},     {-1, 1, 99, 1, 1, 0, 0, 0xC010},
    {259, 1, 99, 2, 1, 0, 0, 0xC010},     {260, 1, 99, 2, 1, 0, 0, 0xC010},
    {475, 2, 50, 2, 5, 0, 0, 0xC010},     {281, 2, 15, 1, 1, 0, 1, 0x4014},
    {283, 2, 15, 1, 1, 2, 5, 0x4014},     {282, 2, 15, 1, 1, 6, 7, 0x4014},
    {269, 2, 99, 2, 1, 0, 0, 0xC010},     {268, 2, 99, 2, 1, 0, 0, 0xC010},
    {267, 2, 99, 2, 1, 0, 0, 0xC010},     {475, 2, 99, 2, 1, 0, 0, 0xC010},
    {271, 2, 99, 2, 2, 0, 0, 0x4011},     {-1, 2, 99, 1, 1, 0, 0, 0xC010},
    {272, 2, 5, 2, 1, 0, 0, 0x1804014},   {270, 2, 50, 2, 1, 0, 0, 0x1A84010},
    {266, 2, 50, 2, 1, 0, 0, 0xAC4010},   {-1, 2, 99, 1, 1, 0, 0, 0xC010},
    {356, 2, 99, 1, 1, 0, 0, 0x4011},     {531, 2, 99, 1, 1, 0, 0, 0x4011},
    {916, 2, 1, 1, 1, 0, 0, 0x44000},     {-1, 2, 99, 1, 1, 0, 0, 0xC010},
    {286, 2, 99, 4, 1, 0, 0, 0xC010},     {284, 2, 99, 1, 1, 0, 0, 0xC010},
    {284, 2, 99, 1, 1, 0, 0, 0xC010},     {131, 2, 99, 1, 1, 0, 0, 0x4011},
    {243, 2, 99, 1, 1, 0, 0, 0x4011},     {276, 2, 99, 1, 1, 0, 0, 0xC010},
    {254, 2, 99, 1, 1, 0, 0, 0xC010},     {-1, 2, 99, 1, 1, 0, 0, 0x4011},
    {125, 2, 1, 1, 2, 0, 0, 0x4000},      {279, 2, 25, 2, 2, 0, 0, 0x4010},
    {-1, 0, 99, 2, 1, 0, 0, 0x4011},      {475, 2, 999, 1, 1, 0, 0, 0x4010},
    {800, 2, 20, 2, 2, 0, 0, 0},          {475, 2, 1, 1, 1, 0, 0, 0x4008},
    {274, 2, 10, 1, 1, 0, 0, 0x4009},     {131, 2, 15, 8, 1, 0, 0, 0x4000},
    {281, 2, 0, 1, 1, 0, 0, 0x4014},      {-1, 2, 1, 1, 1, 0, 0, 0x4011},
    {-1, 2, 1, 1, 1, 0, 0, 0x4011},       {-1, 2, 0, 3, 1, 0, 0, 0x11},
    {-1, 2, 1, 1, 1, 0, 0, 0x4011},       {-1, 2, 1, 1, 1, 0, 0, 0xC010},
    {356, 4, 99, 2, 1, 0, 0, 0x6011},     {356, 4, 99, 2, 1, 0, 0, 0x6011},
    {-1, 2, 99, 1, 1, 0, 0, 0x4011},      {183, 2, 0, 1, 1, 0, 0, 0x4014},
    {184, 2, 0, 2, 2, 0, 0, 0x10},        {531, 2, 1, 1, 1, 3, 0, 0x4019},
    {463, 2, 1, 1, 1, 0, 0, 0x4011},      {-1, 2, 99, 1, 1, 0, 0, 0x4011},
    {265, 2, 99, 1, 1, 0, 0, 0xC010},     {897, 2, 1, 1, 1, 0, 0, 0x44000},
    {872, 2, 999, 2, 2, 0, 0, 0xC010},    {194, 3, 999, 2, 2, 0, 0, 0xC000},
    {193, 3, 999, 2, 2, 0, 0, 0xC000},    {204, 1, 0, 2, 1, 0, 0, 0x4010},
    {-1, 1, 0, 1, 1, 0, 0, 0x4011},
};

// The slots live here for the whole run; allocateFromPool hands them out and release() gives them
// back.
FixedPool<Target> targetPool;

// An unknown type yields null instead of reading past the table, and each getter below turns that
// null into its own default.
const TargetRow* row(int32_t type) { return (type >= 0 && type < Target::NUM_TYPES) ? &targetTable[type] : nullptr; }

// Uniform in [low, high): the battle generator, so both machines draw alike.
int32_t randomRange(int32_t low, int32_t high) {
    // An empty or reversed range returns low without drawing, so it does not advance the
    // generator. With low 6 and high 8 the result is 6 or 7.
    return high > low ? low + (int32_t)randomBelow((uint32_t)(high - low)) : low;
}

}  // namespace

// ---------------------------------------------------------------- table and pool

void Target::initTargetData() { targetPool.init(POOL_SIZE); }
int32_t Target::getDataSpriteId(int32_t t) { return row(t) ? row(t)->sprite : -1; }
// The defaults for an unknown type describe a plain one-cell target: no sprite, layer 2, strength
// 1, size 1 by 1, no parameters and no extra flags.
int32_t Target::getDataLayer(int32_t t) { return row(t) ? row(t)->layer : 2; }
int32_t Target::getDataStrength(int32_t t) { return row(t) ? row(t)->strength : 1; }
int32_t Target::getDataWidth(int32_t t) { return row(t) ? row(t)->width : 1; }
int32_t Target::getDataHeight(int32_t t) { return row(t) ? row(t)->height : 1; }
int32_t Target::getDataParamA(int32_t t) { return row(t) ? row(t)->paramA : 0; }
int32_t Target::getDataParamB(int32_t t) { return row(t) ? row(t)->paramB : 0; }
uint32_t Target::getDataFlags(int32_t t) { return row(t) ? row(t)->flags : 0; }

Entity* Target::allocateFromPool() {
    // The same set-up as in initTargetData is repeated on every allocation, so a target can be
    // taken even if that was not called first. It therefore has to leave a pool that is already in
    // use as it is.
    targetPool.init(POOL_SIZE);
    return targetPool.take();
}

void Target::releaseToPool(Entity* e) {
    // The kind is tested before the cast because static_cast does not check it; null and entities
    // of other kinds are ignored.
    if (e && e->kind == KIND_TARGET) static_cast<Target*>(e)->release();
}

void Target::releaseAllInPool() {
    while (targetPool.count() > 0) targetPool.at(targetPool.count() - 1)->release();
}

int32_t Target::poolUsed() { return targetPool.count(); }

// Sounds that belong to a type are stopped here because the target that would end them is going
// away. The slot goes back to the pool last: after that it may be handed out again, so nothing may
// touch the target afterwards.
void Target::release() {
    if (type == 69) battleView().stopSound("Orvix_SFX2/Battle/Kazmir/Spell3_PortalIdle");
    if (type == 67 || type == 68) battleView().stopSound("Orvix_SFX2/Battle/Orrath/Spell3_HandsSlideIn");
    teardown();
    active = 0;
    targetPool.release(this);
}

// Copies the fields that drive the turn cycle, so that a copy goes on from the same phase with the
// same parameters. Both kinds are checked first, as the casts would accept any entity.
void Target::copyTargetFields(const Entity& source, Entity& copy) {
    if (source.kind != KIND_TARGET || copy.kind != KIND_TARGET) return;
    const Target& s = static_cast<const Target&>(source);
    Target& c = static_cast<Target&>(copy);
    c.turnCounter = s.turnCounter;
    c.paramA = s.paramA;
    c.paramB = s.paramB;
    c.marker = s.marker;
}

// ---------------------------------------------------------------- life cycle

void Target::initKind(int32_t) {
    turnCounter = 0;
    paramA = getDataParamA(type);
    paramB = getDataParamB(type);
    // A type of -1 means that no shot is scheduled; updateKind tests exactly this value.
    pendingProjectileType = pendingProjectileStrength = pendingProjectileDelay = -1;
    marker = 0;
    // Flags are cleared before the common and the table flags go in, since a slot from the pool
    // may have served another target before.
    resetFlags();
    addFlags(EF_TAKEABLE);
    addFlags(getDataFlags(type));
    setSpriteLayer(getDataLayer(type));
    if (mainSprites[0]) battleView().setSpriteScale(mainSprites[0], 1.01f, 1.0f);
    // This has to follow the layer call above: for type 49 on side 0, state 0 moves the sprite one
    // layer below the table's, and a later setSpriteLayer would undo that.
    setState(0);
}

// State 0 is rest, 1 is leaving and 2 is moving to a new cell. Each change picks an animation or
// flags of its own, so a caller that wants a different motion or animation must set it after this
// call, as the turn actions do.
void Target::setState(int32_t s) {
    state = (int8_t)s;
    stateTimer = 0;
    switch (s) {
    case 0:
        setMotionMode(1);
        setAnimation(0);
        if (type == 25) {
            if (getCol() <= 0) setAnimation(7);
            else if (getCol() >= 6) setAnimation(8);
        }
        // The battle generator is left alone here, since only the choice among five animations
        // depends on the number.
        if (type == 48) setAnimation(cheapRandomStep() % 5);
        if (type == 49) {
            GameBoard* b = getBoard();
            setAnimation(b && b->columns == 9 ? 2 : 1);  // the wider board of two against two
            if (side == 0 && mainSprites[0]) setSpriteLayer(getDataLayer(type) - 1);
        }
        break;
    case 1:
        // An absorber is not flagged as leaving, and updateKind never deactivates one either, so
        // it stays on the board with its strength used up.
        if (!(effectiveFlags() & EF_ABSORBER)) addFlags(EF_LEAVING);
        addFlags(EF_FIXED);
        // Holds the target for a few frames at least: updateKind does not let it go while this
        // timer is above zero.
        stateTimer = 5;
        break;
    case 2:
        setMotionMode(5);
        setAnimation(3);
        break;
    default: break;
    }
}

void Target::updateKind() {
    // Both leaving and the end of a move wait for the exact target position, so a target that is
    // beaten in mid-move finishes the move first.
    bool onTarget = x == targetX && y == targetY;
    if (state == 1 && onTarget) {
        // Type 43 has a leaving animation of its own. The test on the animation number starts it
        // only once, and the new timer keeps the check below from passing in the same frame.
        if (type == 43 && getAnimation() != 2) {
            playAnimation(2, false);
            stateTimer = 2;
        }
        // A type drawn without a body sprite stays. One whose body sprite was never made (a
        // headless battle, a sprite missing from the table) has no animation to wait for: it
        // leaves after its frames, so the battle goes the same whether sprites are loaded or not.
        bool bodyDone = mainSprites[0] ? isAnimationDone() : getSpriteId() >= 0;
        if (stateTimer <= 0 && bodyDone && !(effectiveFlags() & EF_ABSORBER)) {
            if (type != 43) battleView().spawnFormationPopup(this);
            active = 0;
        }
    } else if (state == 2 && onTarget) {
        // A finished move returns to rest, which also replaces the walking animation by the
        // resting one.
        setState(0);
    }
    // The delay is lowered before it is tested, so a shot scheduled with 48 is fired by the 48th
    // update, and one scheduled with 0 by the next update.
    if (pendingProjectileDelay > 0) pendingProjectileDelay -= 1;
    if (pendingProjectileType != -1 && pendingProjectileDelay == 0) {
        Entity* p = spawnProjectile(pendingProjectileType, pendingProjectileStrength, 0, 0);
        (void)p;
        // Cleared even when the projectile could not be placed: a blocked shot is dropped, not
        // tried again on the next frame.
        pendingProjectileType = pendingProjectileDelay = -1;
    }
}

void Target::takeDamage(int32_t d) {
    idleFrames = 0;
    // A fragile target falls to any hit, whatever the damage, because the damage is raised to its
    // whole strength.
    if (hasFlags(EF_FRAGILE)) d = strength;
    // Damage of at least half the strength, rounded up, is raised to a kill. With strength 20 the
    // limit is 21 * 50 / 100 = 10, so 10 kills while 9 leaves 11; with strength 5 the limit is 3.
    if (hasFlags(EF_HALF_KILLS) && d >= (strength + 1) * 50 / 100) d = strength;
    effectTimer = 0;
    strength = (int16_t)(strength - d);
    // Strength is clamped to 0 so that overkill never shows as a negative value. A further hit on
    // a target that is already at 0 passes through here again and restarts the leaving timer.
    if (strength <= 0) {
        setState(1);
        strength = 0;
    }
}

// Places a projectile relative to the target's left column and the row just below its lower edge,
// so a row offset of 0 is the adjoining cell and a negative one lies within the target's own rows.
// Returns null if there is no board, if the entity cannot be created or if the cell refuses it.
Entity* Target::spawnProjectile(int32_t projectileType, int32_t n, int32_t columnOffset, int32_t rowOffset) {
    GameBoard* b = getBoard();
    if (!b) return nullptr;
    Entity* p = b->createEntity(KIND_PROJECTILE, projectileType, -1, true, 0);
    if (!p) return nullptr;
    if (!b->insertEntity(p, getCol() + columnOffset, getRow() + height + rowOffset, false)) {
        // An entity that found no cell has to be handed back, otherwise it would stay on the
        // board's books without a place.
        b->removeEntity(p);
        return nullptr;
    }
    p->strength = (int16_t)n;
    return p;
}

// Only one shot can be waiting: a second call replaces the first. The strength is taken now, so
// damage suffered during the delay does not weaken the shot.
void Target::scheduleProjectile(int32_t projectileType, int32_t n, int32_t delay) {
    pendingProjectileType = projectileType;
    pendingProjectileStrength = n;
    pendingProjectileDelay = delay;
}

// ---------------------------------------------------------------- turn actions

// The target leaves during its own act: the board's cursor steps back so that the next target
// is not skipped.
bool Target::leaveDuringAct() {
    active = 0;
    if (GameBoard* b = getBoard()) b->targetIndex -= 1;
    return false;
}

void Target::playIdleAndMark(bool mark) {
    turnCounter = 0;
    // The resting animation is left running if it already plays, so that it does not jump back to
    // its first frame each turn.
    if (getAnimation() != 0) setAnimation(0);
    if (!mark) return;
    // Only a mark that is already on the target is changed; none is created here.
    if (StatusEffect* e = StatusEffects::findOnEntity(this, EFFECT_TARGET_MARK, false)) e->value = 64;
}

bool Target::actWalk() {
    GameBoard* b = getBoard();
    int32_t c = getCol();
    // turnCounter holds the direction, 0 for right and 1 for left, and is turned at an edge before
    // the step is taken. On 8 columns a target of width 1 in column 7 switches to 1 and steps to
    // column 6.
    if (c == b->columns - width && turnCounter == 0) turnCounter = 1;
    else if (c == 0 && turnCounter == 1) turnCounter = 0;
    c += turnCounter == 0 ? 1 : -1;
    int32_t slot = b->getPlayerIndexOnBoard(player);
    int32_t r = b->findDropRow(width, height, c, slot, nullptr);
    // With no room in the next column the target stays put and keeps its direction, to try again
    // on its next act.
    if (r == -1) return false;
    int32_t oldRow = getRow();
    b->moveEntity(this, c, r);
    setState(2);
    // A step to a lower row uses a different motion. It must come after setState(2), which sets
    // the ordinary one.
    if (r > oldRow) setMotion(6, 6.0f);
    if (type == 1) setAnimation(turnCounter == 0 ? 4 : 3);
    else setAnimation(1);
    b->shiftAll(1);
    return false;
}

bool Target::actArcher() {
    GameBoard* b = getBoard();
    // The counter runs through a cycle: 0 looks for a new column, 1 and 2 aim, 3 shoots and
    // returns to 0. After a move the archer may also stay at 0 and simply move again.
    if (turnCounter == 0) {
        int32_t slot = b->getPlayerIndexOnBoard(player);
        // Each column of the range is tried once, from a random start: when none can take the
        // archer it stays where it is (drawing until one fits would never end).
        int32_t low = paramA, count = paramB + 1 - paramA;
        // The index wraps inside the range. For type 18 the range is columns 2 to 5, so count is
        // 4, and a start of 4 tries 4, 5, 2, 3.
        int32_t start = count > 0 ? randomRange(low, paramB + 1) : low;
        int32_t column = -1, landing = -1;
        for (int32_t i = 0; i < count && column < 0; ++i) {
            int32_t c = low + (start - low + i) % count;
            int32_t r = b->findDropRow(width, height, c, slot, nullptr);
            // Only columns open down to row 2 or further qualify, and the landing is then capped
            // at row 2, so an archer never goes deeper. The -1 for no room fails the same test.
            if (r >= 2) {
                column = c;
                landing = r > 2 ? 2 : r;
            }
        }
        if (column < 0) return false;
        int32_t oldRow = getRow();
        b->moveEntity(this, column, landing);
        setState(2);
        setAnimation(6);
        if (landing > oldRow) setMotion(6, 6.0f);
        // Aiming begins only from an odd column, and then half of the time. In an even column the
        // second test is not reached and no random number is drawn, so the order of the two tests
        // is part of the battle's random sequence.
        if ((column & 1) && (randomNext() & 1) == 0) turnCounter = 1;
    } else if (turnCounter == 3) {
        spawnProjectile(0, strength, 0, 1);
        setAnimation(8);
        // The label is hidden from the shot until aiming begins again, which removes the flag
        // below.
        addFlags(EF_NO_LABEL);
        turnCounter = 0;
    } else {
        setAnimation(7);
        removeFlags(EF_NO_LABEL);
        turnCounter += 1;
    }
    return false;
}

// Drops one unit per call and returns true until the third, so a full run takes three calls;
// turnCounter counts them. The search starts at a random column and wraps round, skipping columns
// 2 and 5 and those where row 1 or row 3 is taken.
bool Target::actUnitDrop() {
    GameBoard* b = getBoard();
    int32_t cols = b->columns;
    int32_t start = (int32_t)randomBelow((uint32_t)cols);
    for (int32_t i = 0; i < cols; ++i) {
        int32_t c = (start + i) % cols;
        if (c == 2 || c == 5) continue;
        if (!b->isBoardRegionEmpty(c, 1, 1, 1) || !b->isBoardRegionEmpty(c, 3, 1, 1)) continue;
        Entity* u = b->createEntity(KIND_UNIT, 2, 0, true, 0);
        if (u && b->insertEntity(u, c, 1, false)) {
            // Only the drawn position is shifted; the unit already holds its cell in row 1.
            u->y -= 72.0f;
            u->setMotionMode(1);
        } else if (u) {
            b->removeEntity(u);
        }
        b->shiftAll(1);
        b->updateTargetPositions();
        Entity* marker = b->getCell(c, 0);
        // The animation is not started again while it still runs from an earlier drop in the same
        // column.
        if (marker && marker->kind == KIND_TARGET && marker->type == 64 && marker->getAnimation() != 7)
            marker->playAnimationThen(7, 0, true);
        turnCounter += 1;
        if (turnCounter < 3) return true;
        turnCounter = 0;
        return false;
    }
    // No column was free: the run ends early and the next one starts counting from zero.
    turnCounter = 0;
    return false;
}

bool Target::actTimer() {
    turnCounter += 1;
    // With paramA 3, as for type 61, the target sits through three acts and leaves on the fourth.
    if (turnCounter > paramA) {
        battleView().spawnFormationPopup(this);
        return leaveDuringAct();
    }
    return false;
}

bool Target::act() {
    GameBoard* b = getBoard();
    // A target that is already leaving takes no more turns.
    if (!b || state == 1) return false;
    // This can be null, so the cases that strike the other board test it before use.
    GameBoard* opponentBoard = b->getOpponentBoard();
    int32_t slot = b->getPlayerIndexOnBoard(player);
    switch (type) {
    case 1:
    case 32:
    case 65: return actWalk();
    case 5: {
        // Type 5 carries the first targets of types 3 and 4 along, one column left and then one
        // column right on alternate acts. Either may be gone, hence the null test in the loop.
        Entity* companions[2] = {b->getEntityByIndex(KIND_TARGET, 3, 0, -1), b->getEntityByIndex(KIND_TARGET, 4, 0, -1)};
        int32_t dx = turnCounter == 0 ? -1 : 1;
        int32_t animation = turnCounter == 0 ? 3 : 4;
        turnCounter = turnCounter == 0 ? 1 : 0;
        b->moveEntity(this, getCol() + dx, getRow());
        setState(2);
        for (Entity* e : companions) {
            if (!e) continue;
            b->moveEntity(e, e->getCol() + dx, e->getRow());
            e->setState(2);
            // Set after setState(2), which would otherwise leave the default moving animation on
            // the companion in both directions.
            e->setAnimation(animation);
        }
        return false;
    }
    case 9:
    case 16: {
        // The two types share one pattern in different sizes. On one act type 9 places 2
        // projectiles and type 16 places 4, in the target's own lowest rows; on the next act as
        // many blasts go to the opponent's board.
        int32_t n = type == 9 ? 1 : 2;
        if (turnCounter == 0) {
            for (int32_t dc = 0; dc <= 1; ++dc)
                for (int32_t dr = -1; dr >= -n; --dr) spawnProjectile(38, type == 9 ? 2 : 6, dc, dr);
            turnCounter = 1;
        } else {
            // The blasts go off one after another, 16 apart; type 9 uses only the first two
            // entries.
            static const int32_t waits[4] = {30, 46, 62, 78};
            for (int32_t i = 0; i < 2 * n && opponentBoard; ++i) {
                int32_t c = (int32_t)randomBelow((uint32_t)b->columns);
                int32_t r = (int32_t)randomBelow((uint32_t)b->rows);
                opponentBoard->createBlastAt(1, c, r, type == 9 ? 5 : 12, waits[i], slot);
            }
            turnCounter = 0;
        }
        return false;
    }
    case 14: playIdleAndMark(true); return false;
    case 15: playIdleAndMark(false); return false;
    case 35:
    case 36:
        turnCounter = 0;
        // Restarts the resting animation even if it is running, which playIdleAndMark on its own
        // would not do.
        setAnimation(0);
        playIdleAndMark(true);
        return false;
    case 17:
    case 18:
    case 19: return actArcher();
    case 24: {
        int32_t c = getCol(), r = getRow();
        // The direction turns at every even column, so the target swings over three columns: from
        // 0 it goes 1, 2, 1, 0, and from 4 it goes 5, 6, 5, 4. In odd columns it keeps its
        // direction.
        if (c % 4 == 0) turnCounter = 0;
        else if (c % 4 == 2) turnCounter = 1;
        b->moveEntity(this, turnCounter == 0 ? c + 1 : c - 1, r);
        setState(2);
        // Runs after the move, so that the cell lookup finds type 24 at its new place. Targets of
        // type 25 right above it get the leaving flag and all others lose it.
        for (int32_t i = 0; Entity* t = b->getEntityByIndex(KIND_TARGET, 25, i, -1); ++i) {
            Entity* below = b->getCell(t->getCol(), t->getRow() + 1);
            if (below && below->kind == KIND_TARGET && below->type == 24) t->addFlags(EF_LEAVING);
            else t->removeFlags(EF_LEAVING);
        }
        return false;
    }
    case 26: {
        // The column shifts the cycle so that neighbours do not fire together. From counter 0, a
        // target in columns 0 to 2 aims on its third act and shoots on its fourth; one in columns
        // 3 to 5 does both an act earlier, and one in columns 6 to 8 aims at once.
        int32_t k = (getCol() / 3 + turnCounter) % 4;
        if (k == 2) {
            setAnimation(7);
            removeFlags(EF_NO_LABEL);
        } else if (k == 3) {
            playAnimationThen(8, 0, true);
            spawnProjectile(39, strength, 0, 1);
            addFlags(EF_NO_LABEL);
        } else {
            setAnimation(0);
        }
        turnCounter += 1;
        return false;
    }
    case 28: {
        if (turnCounter <= 0) {
            int32_t c = getCol() + ((randomNext() & 1) ? 1 : -1);
            // A step over an edge is turned into a step the other way. On 8 columns with width 2
            // the last position is 6; a step to 7 becomes 5, and a step from 0 to -1 becomes 1.
            if (c > b->columns - width) c = b->columns - width - 1;
            if (c < 0) c = 1;
            // Worked out after the edge correction and before the move, because getCol() changes
            // with the move.
            bool left = c < getCol();
            b->moveEntity(this, c, getRow());
            setState(2);
            setAnimation(left ? 3 : 4);
            turnCounter += 1;
        } else if (turnCounter == 1) {
            setAnimation(7);
            turnCounter = 2;
        } else if (turnCounter == 2) {
            playAnimationThen(9, 0, true);
            if (opponentBoard) opponentBoard->createBlastAt(4, getCol(), (int32_t)(randomNext() % 5), 20, 50, slot);
            turnCounter = 0;
        } else if (turnCounter == 3) {
            playAnimationThen(10, 0, true);
            if (opponentBoard) {
                opponentBoard->createBlastAt(4, getCol() - 1, (int32_t)(randomNext() % 5), 20, 50, slot);
                opponentBoard->createBlastAt(4, getCol() + 1, (int32_t)(randomNext() % 5), 20, 70, slot);
            }
            turnCounter = 0;
        }
        return false;
    }
    case 29: return actUnitDrop();
    case 43: {
        // Six acts make a cycle: four of advancing, one of aiming, one of shooting. Every three
        // columns shift it by two acts, so in column 0 the target aims on its fifth act, in column
        // 3 on its third and in column 6 on its first.
        int32_t m = (turnCounter + (getCol() / 3) * 2) % 6;
        if (m == 4) {
            setAnimation(7);
            removeFlags(EF_NO_LABEL);
        } else if (m == 5) {
            setAnimation(8);
            // The shot is delayed to fall within the animation just started; updateKind fires it
            // 48 frames later.
            scheduleProjectile(37, strength, 48);
            addFlags(EF_NO_LABEL);
        } else {
            setAnimation(0);
            // It advances one row per act until its lower edge reaches the last row, and from then
            // on only aims and shoots.
            if (getRow() < b->rows - height) {
                b->moveEntity(this, getCol(), getRow() + 1);
                speed = 3.0f;
            }
        }
        turnCounter += 1;
        return false;
    }
    case 45: {
        // The animation itself serves as the state here: while number 2 is showing the target does
        // not move, and the fourth act in it brings the target back and takes the leaving flag
        // off.
        if (getAnimation() == 2) {
            turnCounter += 1;
            if (turnCounter == 4) {
                setAnimation(7);
                removeFlags(EF_LEAVING);
                turnCounter = 0;
            }
        } else {
            setAnimation(0);
            int32_t c = getCol();
            // Only a target in the middle moves about. On 8 columns those in columns 2 to 5 go to
            // 3 or 4, while the two outer columns on each side keep their place.
            if (c >= 2 && c < b->columns - 2) c = randomRange(3, b->columns - 3);
            b->moveEntity(this, c, getRow());
            setState(2);
        }
        return false;
    }
    case 50:
        // Two acts at rest, a third to aim and a fourth to shoot, then over again.
        if (turnCounter < 2) {
            setAnimation(0);
            turnCounter += 1;
        } else if (turnCounter == 2) {
            setAnimation(7);
            turnCounter = 3;
        } else {
            setAnimation(8);
            spawnProjectile(0, strength, 0, 0);
            turnCounter = 0;
        }
        return false;
    case 51: {
        turnCounter += 1;
        bool odd = turnCounter & 1;
        // The four blasts land in columns 0, 2, 4 and 6 of row 3 with waits of 0, 15, 30 and 45.
        // Odd and even acts alternate between two kinds of blast.
        for (int32_t i = 0; i < 4 && opponentBoard; ++i)
            opponentBoard->createBlastAt(odd ? 9 : 8, i * 2, 3, odd ? 0 : 50, i * 15, slot);
        return false;
    }
    case 27: {
        // The first eight units are counted and, when none charges, all of them are removed.
        Entity* units[8] = {};
        int32_t n = 0;
        for (int32_t i = 0; i < b->entityCount && n < 8; ++i)
            if (b->entities[i] && b->entities[i]->active && b->entities[i]->kind == KIND_UNIT) units[n++] = b->entities[i];
        // A charging unit ends the act before anything is changed, so the same wave comes up again
        // next time.
        for (int32_t i = 0; i < n; ++i)
            if (units[i]->state == 2) return false;
        for (int32_t i = 0; i < n; ++i) {
            battleView().spawnFormationPopup(units[i]);
            units[i]->active = 0;
        }
        playAnimationThen(7, 0, true);
        // Each entry supplies the first four arguments of createFormationEntity, the third being
        // the column; a first value of -1 pads a wave that has only two formations.
        static const int32_t waves[4][3][4] = {
            {{3, 1, 0, 4}, {3, 1, 7, 4}, {6, 0, 3, 4}},
            {{4, 0, 2, 4}, {4, 0, 5, 4}, {-1, 0, 0, 0}},
            {{7, 0, 1, 4}, {6, 1, 5, 4}, {-1, 0, 0, 0}},
            {{3, 2, 1, 4}, {3, 2, 6, 4}, {-1, 0, 0, 0}},
        };
        // A counter outside the table falls back to the first wave rather than reading beyond it.
        int32_t wave = turnCounter >= 0 && turnCounter < 4 ? turnCounter : 0;
        bool playerFlag = player && player->id != 0;
        for (const auto& u : waves[wave]) {
            if (u[0] < 0) continue;
            if (Entity* e = b->createFormationEntity(u[0], u[1], u[2], u[3], playerFlag, 0))
                battleView().spawnEntityPopup(e, 261, 1.0f);
        }
        turnCounter = (turnCounter + 1) % 4;
        return false;
    }
    case 52: {
        if (!opponentBoard) return false;
        for (int32_t i = 0; i < opponentBoard->formationCount; ++i) {
            Entity* leader = opponentBoard->formations[i];
            // Leaders below 2 are passed over; at strength 1 the formula would give 75 / 100 = 0.
            // A leader of strength 2 gets 1, one of strength 10 gets 12 * 25 / 100 = 3.
            if (!leader || leader->strength < 2) continue;
            if (StatusEffect* e = StatusEffects::addToEntity(EFFECT_POISON, (leader->strength + 2) * 25 / 100, 1, 6, leader, true))
                StatusEffects::setDelay(e, 8 * i);
            // Effect 122 is added only where it is absent, so repeated acts do not pile it up.
            if (!StatusEffects::findOnEntity(leader, 122, false)) StatusEffects::addToEntity(122, 0, 255, 15, leader, true);
        }
        return false;
    }
    case 59:
    case 60: {
        // A blob that has fired but is still here, because others of its type in the front row had
        // not, leaves on its next act.
        if (turnCounter == 1) return leaveDuringAct();
        if (getRow() + height < b->rows) {
            battleView().playSound("Orvix_SFX/SpecialBattle/Ostrel/Blob_Move");
            b->moveEntity(this, getCol(), getRow() + 1);
            speed = 3.0f;
            turnCounter = 0;
        } else {
            spawnProjectile(type == 59 ? 43 : 44, strength, 0, 0);
            addFlags(0x2001);
            // Marks this blob as having fired, which the check on the whole front row reads just
            // below.
            turnCounter = 1;
        }
        // The blobs of a type leave together once every one in the front row has fired.
        bool allFired = true;
        // Blobs that have not reached the last row are neither counted nor removed. The count also
        // keeps an empty front row from passing as one where all have fired.
        int32_t frontCount = 0;
        for (int32_t i = 0; Entity* e = b->getEntityByIndex(KIND_TARGET, type, i, -1); ++i) {
            if (e->getRow() + e->height < b->rows) continue;
            ++frontCount;
            if (static_cast<Target*>(e)->turnCounter != 1) allFired = false;
        }
        if (allFired && frontCount > 0) {
            for (int32_t i = b->entityCount - 1; i >= 0; --i) {
                Entity* e = b->entities[i];
                if (!e || !e->active || e->kind != KIND_TARGET || e->type != type) continue;
                if (e->getRow() + e->height < b->rows) continue;
                e->active = 0;
                // The cursor goes back once for each target taken out, as in leaveDuringAct.
                b->targetIndex -= 1;
            }
        }
        return false;
    }
    case 63: {
        // Column and row of the cells to convert: two on the first act, one on the second, with -1
        // as padding. Later acts only advance the counter.
        static const int32_t cells[2][2][2] = {{{0, 2}, {6, 2}}, {{3, 2}, {-1, -1}}};
        if (turnCounter == 0 || turnCounter == 1) {
            for (const auto& c : cells[turnCounter]) {
                if (c[0] < 0) continue;
                Entity* e = b->convertToFormation(b->getCell(c[0], c[1]));
                if (e && e->kind == KIND_UNIT) {
                    Units* u = static_cast<Units*>(e);
                    // The new formation charges one turn sooner, but the count never drops below
                    // zero.
                    if (u->turnsToCharge > 0) u->turnsToCharge -= 1;
                }
            }
        }
        turnCounter += 1;
        return false;
    }
    case 41: {
        GameBoard* o = opponentBoard;
        Player* p = o ? o->getPlayer(0) : nullptr;
        if (!o) return false;
        // Counters 0 and 3 set up a wave behind a row of gates on the opponent's board; 1 and 4
        // wait for that wave to be over. At other values the act changes nothing.
        if (turnCounter == 0 || turnCounter == 3) {
            if (p) p->setHudFlags(2, true);
            for (int32_t c = 0; c < o->columns; ++c) {
                Entity* gate = o->createEntity(KIND_TARGET, 39, -1, true, 0);
                if (gate && !o->insertEntity(gate, c, BARRIER_ROW, false)) o->removeEntity(gate);
            }
            if (turnCounter == 0) {
                o->createFormationEntity(7, 1, 3, 2, true, 0);
                turnCounter = 1;
            } else {
                o->createFormationEntity(6, 1, 3, 3, true, 0);
                o->createFormationEntity(3, 0, 0, 2, true, 0);
                o->createFormationEntity(3, 0, 7, 2, true, 0);
                turnCounter = 4;
            }
        } else if (turnCounter == 1 || turnCounter == 4) {
            // The gates stay until no unit is left on that board. Only then are they sent away,
            // the restrictions lifted and reinforcements called.
            if (o->countEntitiesOfKind(KIND_UNIT, -1) > 0) return false;
            for (int32_t c = 0; c < o->columns; ++c)
                if (Entity* e = o->barrier[c]) e->setState(1);
            o->removeProperty(BP_ATTACKS_DIE | BP_NO_MOVES | BP_NO_REINFORCEMENTS, 0);
            o->callReinforcements(p ? p->getReinforcementCount() : 0, 100, 0);
            turnCounter += 1;
        }
        return false;
    }
    case 49: {
        int32_t cols = b->columns > 0 ? b->columns : 1;
        // Twice the wall's strength is shared among the columns, rounded down but at least 1 each.
        // With strength 15, both 8 and 9 columns give 3.
        int32_t piece = strength * 2 / cols;
        if (piece < 1) piece = 1;
        // Taken off the grid before the pieces are created, so that its own cells cannot be in
        // their way.
        b->removeFromGrid(this);
        for (int32_t i = 0; i < b->columns; ++i) {
            Entity* e = b->createEntity(KIND_TARGET, 37, -1, true, 0);
            if (!e) continue;
            if (!b->insertEntity(e, i, BARRIER_ROW, false)) {
                b->removeEntity(e);
                continue;
            }
            e->maxStrength = e->strength = (int16_t)piece;
            // Spreads the pieces in a scattered order without repeating a delay. On 8 columns the
            // factors are 0, 3, 6, 1, 4, 7, 2, 5, so the delays are 0, 36, 72, 12 and so on; on 9
            // columns they are also all different. Each shot follows its popup by 15.
            int32_t delay = (11 * i % cols) * 12;
            if (StatusEffect* pop = StatusEffects::addToEntity(EFFECT_POPUP, 129, 255, 6, e, true))
                StatusEffects::setDelay(pop, delay);
            if (StatusEffect* shot = StatusEffects::addToEntity(EFFECT_SMALL_SHOT, piece, 255, 6, e, true))
                StatusEffects::setDelay(shot, delay + 15);
        }
        if (StatusEffect* vanish = StatusEffects::addToEntity(EFFECT_VANISH, 0, 255, 6, this, true))
            StatusEffects::setDelay(vanish, 8);
        return false;
    }
    case 58: {
        bool playerFlag = player && player->id != 0;
        // Looks at no more than the first eight active units, the same limit as the removal below,
        // and reports whether one of them is in state 2.
        auto charging = [b]() {
            int32_t n = 0;
            for (int32_t i = 0; i < b->entityCount && n < 8; ++i) {
                Entity* e = b->entities[i];
                if (!e || !e->active || e->kind != KIND_UNIT) continue;
                ++n;
                if (e->state == 2) return true;
            }
            return false;
        };
        // This clearing comes before the phase is looked at, so on every act, whatever the
        // counter, uncharged units are removed unless at least one is charging.
        if (!charging()) {
            int32_t n = 0;
            for (int32_t i = 0; i < b->entityCount && n < 8; ++i) {
                Entity* e = b->entities[i];
                if (!e || !e->active || e->kind != KIND_UNIT) continue;
                ++n;
                battleView().spawnFormationPopup(e);
                e->active = 0;
            }
        }
        int32_t half = player ? percentOf(player->maxLife, 50) : 0;
        // The counter is the phase of the fight. Phases 0 to 3 bring two waves and wait for the
        // second; phase 4 waits for the player's life to fall to half, then clears the board; 5
        // and 6 bring the first wave again and wait for it.
        switch (turnCounter) {
        case 0:
        case 5:
            for (int32_t colour : {0, 2})
                if (Entity* e = b->createFormationEntity(6, colour, colour == 0 ? 0 : 6, 3, playerFlag, 0))
                    e->removeFlags(EF_CREATED_WHOLE);
            turnCounter += 1;
            return false;
        case 1: turnCounter = 2; return false;
        case 2:
            b->createFormationEntity(8, 1, 3, 2, playerFlag, 0);
            turnCounter += 1;
            return false;
        case 3:
        case 6:
            // The phase is held as long as a unit is still charging.
            if (charging()) return false;
            // In phase 3 the restrictions are lifted only if the player is above half life;
            // otherwise they stay, since phase 4 would set them again. Phase 6 lifts them in any
            // case.
            if ((player && player->life > half) || turnCounter == 6) b->removeProperty(BP_NO_MOVES | BP_NO_REINFORCEMENTS, 0);
            turnCounter += 1;
            return true;
        case 4: {
            if (player && player->life > half) return false;
            int32_t index = 0;
            for (int32_t i = 0; i < b->entityCount; ++i) {
                Entity* e = b->entities[i];
                if (!e || e == this || !e->active) continue;
                // The cells are freed at once, while the entities themselves vanish one after
                // another, each 2 later than the one before. The target itself is left out and
                // stays.
                b->removeFromGrid(e);
                e->addFlags(EF_REMOVED);
                if (StatusEffect* v = StatusEffects::addToEntity(EFFECT_VANISH, 0, 255, 6, e, true))
                    StatusEffects::setDelay(v, 2 * index);
                ++index;
            }
            b->setProperty(BP_NO_MOVES | BP_NO_REINFORCEMENTS, 0);
            // The wait grows with the number of entities, at 4 for each against the 2 between
            // vanishings, so it outlasts the last delay.
            if (player) StatusEffects::addToOwner(EFFECT_WAIT, 4 * b->entityCount, 255, 6, player, true);
            turnCounter += 1;
            return true;
        }
        default: return false;
        }
    }
    case 61: return actTimer();
    case 62:
        setAnimation(1);
        if (StatusEffect* e = StatusEffects::addToEntity(EFFECT_START_CHARGE, 255, 1, 6, this, true))
            StatusEffects::setDelay(e, 8);
        return false;
    case 70: return leaveDuringAct();
    default: return false;
    }
}
