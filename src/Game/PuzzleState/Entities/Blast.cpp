/*
 * Drives a timed strike through a run of states: hidden (2), shown and waiting (0), exploding (3),
 * then inactive. arm starts the run and updateKind moves it on whenever the timer runs out, while
 * setState loads the timer of the state being entered. Strikes go out through Combat, and damage
 * dealt to a player is credited to the blast's owner. The objects come from one shared pool and
 * must be torn down before they return to it.
 */
#include "Blast.h"

#include "../BattleServices.h"
#include "src/Game/PuzzleState/rules/Combat.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "../Players/Player.h"
#include "../PuzzleState.h"
#include "EntityPools.h"
#include "src/Util/FixedPool.h"

namespace {
struct BlastRow {
    int16_t sprite;
    int8_t width, height, wait;
};
constexpr int32_t NUM_BLAST_TYPES = 13;
const BlastRow blastTable[NUM_BLAST_TYPES] = {
    {127, 2, 2, 0}, {399, 1, 1, 0}, {512, 1, 1, 0},  {523, 1, 1, 0}, {264, 2, 2, 10}, {399, 1, 1, 0}, {505, 1, 1, 0},
    {399, 2, 2, 0}, {399, 2, 2, 0}, {206, 2, 2, 0},  {505, 2, 2, 0}, {505, 2, 1, 0},  {505, 1, 1, 0},
};
const BlastRow* rowOf(int32_t type) { return (type >= 0 && type < NUM_BLAST_TYPES) ? &blastTable[type] : nullptr; }

FixedPool<Blast>& pool() {
    static FixedPool<Blast> p(BLAST_POOL_SIZE);
    return p;
}
}  // namespace

Entity* Blast::allocateFromPool() { return pool().take(); }
void Blast::releaseToPool(Entity* e) {
    if (!e) return;
    e->teardown();
    e->active = 0;
    pool().release(static_cast<Blast*>(e));
}
void Blast::releaseAllInPool() {
    while (pool().count() > 0) releaseToPool(pool().at(pool().count() - 1));
}
int32_t Blast::poolUsed() { return pool().count(); }
// Calling pool() is enough: its function-local static is built on first use, so this only moves
// that cost to load time.
void Blast::initBlastData() { pool(); }
int32_t Blast::getDataSpriteId(int32_t type) { const BlastRow* r = rowOf(type); return r ? r->sprite : -1; }
int32_t Blast::getDataWidth(int32_t type) { const BlastRow* r = rowOf(type); return r ? r->width : 1; }
int32_t Blast::getDataHeight(int32_t type) { const BlastRow* r = rowOf(type); return r ? r->height : 1; }
int32_t Blast::getDataWait(int32_t type) { const BlastRow* r = rowOf(type); return r ? r->wait : 0; }

void Blast::initKind(int32_t) {
    setState(0);
    flags = 0;
    flags |= EF_FIXED;
}

void Blast::arm(int32_t frames) {
    // setState clears stateTimer, so the frame count has to be stored after it; the other way
    // round the blast would show at once.
    setState(2);
    stateTimer = frames;
    waitCounter = frames;
}

void Blast::setState(int32_t s) {
    previousState = state;
    state = (int8_t)s;
    stateTimer = 0;
    switch (s) {
    case 2:
        flags |= EF_INVISIBLE;
        break;
    case 0:
        playAnimation(0, true);
        setMotionMode(0);
        stateTimer = getDataWait(type);
        flags &= ~EF_INVISIBLE;
        break;
    case 3: {
        stateTimer = 2;
        int32_t shake = 15;
        if (type == 0) {
            battleView().spawnEntityPopup(this, 126, 1.0f);
            shake = 30;
        } else if (type == 4) {
            battleView().spawnEntityPopup(this, 854, 1.0f);
            shake = 30;
        }
        // Strength gates only the camera shake; the rumble below runs either way, for 30 / 60 =
        // 0.5 or 15 / 60 = 0.25.
        if (strength >= 1) battleView().startCameraShake(shake);
        if (PuzzleState* battle = PuzzleState::instance())
            battle->rumbleHumanPlayers(0.0f, (float)shake / 60.0f, 100, 100);
        break;
    }
    case 1:
        flags |= EF_LEAVING;
        stateTimer = 0;
        break;
    default:
        break;
    }
}

void Blast::updateKind() {
    switch (state) {
    case 2:
        if (stateTimer <= 0) setState(0);
        break;
    case 0:
        if (stateTimer <= 0) setState(3);
        break;
    case 3:
        // The strike comes on the frame the timer reaches 0; only after it may the blast go, even
        // where no sprite plays the explosion.
        if (stateTimer <= 0 && hasFinishedAnimation(0)) active = 0;
        break;
    case 1:
        if (stateTimer <= 0) active = 0;
        break;
    default:
        break;
    }
    // The base lowers the timer after this step; the battle flow reads the value it will have.
    waitCounter = state == 3 ? stateTimer - 1 : -1;
}

// Damage never lowers a blast's strength; a hit only restarts its idle count.
void Blast::takeDamage(int32_t) { idleFrames = 0; }

void Blast::onAttackHit(Player* target, int32_t damage) {
    int32_t dealt = Combat::hitPlayer(this, target, damage);
    if (player) player->damageDealt += dealt;
}

void Blast::attack(Entity* target, int32_t share) { Combat::attackTarget(this, target, share); }
