/*
 * Holds the pending moves of both teams and converts a move to and from its 20-byte wire record.
 * In a team's pool the first `used` pointers of `order` are the live actions; taking and releasing
 * only shift that boundary and swap pointers, so an action keeps its address while queued. The
 * pool is not sorted by sequence, so lookups scan the live part. Enqueue stamps the team's next
 * sequence number, and removeUpTo frees everything up to a given one.
 */
#include "src/Game/PuzzleState/board/ActionQueue.h"

#include <cstring>

#include "engine/core/PMemory.h"
#include "foundation/Util.h"

namespace {
// Shifting instead of copying memory gives the same bytes on a host of either byte order:
// 0x01020304 is written as 04 03 02 01.
void put32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}
uint32_t get32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
}  // namespace

void writeWire(const BattleAction& a, uint8_t out[BATTLE_ACTION_WIRE_SIZE]) {
    std::memset(out, 0, BATTLE_ACTION_WIRE_SIZE);
    put32(out + 0, (uint32_t)a.sequence);
    put32(out + 4, (uint32_t)a.argument);
    put32(out + 8, (uint32_t)a.check);
    out[12] = (uint8_t)((uint16_t)a.flags & 0xFF);
    out[13] = (uint8_t)((uint16_t)a.flags >> 8);
    out[14] = a.code;
    out[15] = a.team;
    out[16] = (uint8_t)a.player;
}

BattleAction readWire(const uint8_t in[BATTLE_ACTION_WIRE_SIZE]) {
    BattleAction a;
    a.sequence = (int32_t)get32(in + 0);
    a.argument = (int32_t)get32(in + 4);
    a.check = (int32_t)get32(in + 8);
    a.flags = (int16_t)(uint16_t)(in[12] | (in[13] << 8));
    a.code = in[14];
    a.team = in[15];
    a.player = (int8_t)in[16];
    return a;
}

bool ActionPool::init() {
    // A repeated call only reports whether the storage exists. destroy() leaves `initialised` set,
    // so a later init() returns false and allocates nothing.
    if (initialised) return storage != nullptr;
    initialised = 1;
    used = 0;
    storage = static_cast<BattleAction*>(ZEMA::alignedMalloc16(sizeof(BattleAction) * (size_t)capacity));
    order = static_cast<BattleAction**>(ZEMA::alignedMalloc16(sizeof(BattleAction*) * (size_t)capacity));
    if (!storage || !order) {
        destroy();
        initialised = 1;
        return false;
    }
    for (int32_t i = 0; i < capacity; ++i) {
        storage[i] = BattleAction();
        order[i] = &storage[i];
    }
    return true;
}

void ActionPool::destroy() {
    ZEMA::alignedFree(storage);
    ZEMA::alignedFree(order);
    storage = nullptr;
    order = nullptr;
    used = 0;
}

// Null when all `capacity` entries are live. The entry still has the values of its last use, so
// the caller must fill in each field, as enqueue does.
BattleAction* ActionPool::take() {
    if (!order || used > capacity - 1) return nullptr;
    return order[used++];
}

// Swaps the released pointer with the last live one: with A, B, C live, releasing A leaves C, B. A
// pointer that is not live is ignored.
void ActionPool::release(const BattleAction* action) {
    for (int32_t i = 0; i < used; ++i) {
        if (order[i] == action) {
            BattleAction* last = order[used - 1];
            order[used - 1] = order[i];
            order[i] = last;
            --used;
            return;
        }
    }
}

ActionQueue::ActionQueue() {
    pools[0].init();
    pools[1].init();
}

ActionQueue::~ActionQueue() {
    pools[0].destroy();
    pools[1].destroy();
}

void ActionQueue::reset() {
    pools[0].used = pools[1].used = 0;
    nextSequence[0] = nextSequence[1] = 0;
}

BattleAction* ActionQueue::getOldestAction(int32_t team) {
    if (team < 0 || team > 1) return nullptr;
    ActionPool& p = pools[team];
    BattleAction* oldest = nullptr;
    for (int32_t i = 0; i < p.used; ++i)
        if (!oldest || p.order[i]->sequence < oldest->sequence) oldest = p.order[i];
    return oldest;
}

BattleAction* ActionQueue::findAction(int32_t team, int32_t sequence) {
    if (team < 0 || team > 1) return nullptr;
    ActionPool& p = pools[team];
    for (int32_t i = 0; i < p.used; ++i)
        if (p.order[i]->sequence == sequence) return p.order[i];
    return nullptr;
}

void ActionQueue::removeUpTo(int32_t team, int32_t sequence) {
    if (team < 0 || team > 1) return;
    ActionPool& p = pools[team];
    for (int32_t i = 0; i < p.used;) {
        // release puts the last live entry at index i, so i must not advance after it or that
        // entry would be skipped.
        if (p.order[i]->sequence <= sequence) p.release(p.order[i]);
        else ++i;
    }
}

int32_t ActionQueue::getCount(int32_t team) const { return (team == 0 || team == 1) ? pools[team].used : 0; }

bool ActionQueue::hasAction(int32_t team, int32_t player, int32_t code) const {
    if (team < 0 || team > 1) return false;
    const ActionPool& p = pools[team];
    for (int32_t i = 0; i < p.used; ++i)
        if (p.order[i]->player == player && p.order[i]->code == code) return true;
    return false;
}

BattleAction* SinglePlayerActionQueue::enqueue(uint8_t code, int32_t argument, int32_t team, int8_t player,
                                               int32_t check, int16_t flags) {
    if (team < 0 || team > 1) {
        logAssert("team >= 0 && team < 2", __FILE__, "SinglePlayerActionQueue::enqueue", __LINE__,
                  "[SinglePlayerActionQueue::enqueue()] Player player_queue_id out of bounds.\n");
        return nullptr;
    }
    // If the next number is already queued, that action is returned unchanged and the new values
    // are not stored.
    if (BattleAction* existing = findAction(team, nextSequence[team])) return existing;
    BattleAction* a = pools[team].take();
    if (!a) return nullptr;
    a->sequence = nextSequence[team];
    a->argument = argument;
    a->check = check;
    a->flags = flags;
    a->code = code;
    a->team = (uint8_t)team;
    a->player = player;
    // Advances only once an entry was obtained, so a full pool leaves no gap in the sequence.
    nextSequence[team] += 1;
    return a;
}
