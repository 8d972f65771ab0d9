// Every move of a battle travels as a BattleAction through an ActionQueue: players queue, the battle
// state carries out at most one action per team and frame, in sequence order.
#pragma once

#include <cstdint>

// One queued move. On the wire (and between machines) it is the fixed 20-byte little-endian record
// written by writeWire; the in-memory layout is not that record.
struct BattleAction {
    int32_t sequence = -1;
    int32_t argument = 0;
    int32_t check = 0;
    int16_t flags = 0;
    uint8_t code = 5;
    uint8_t team = 0;
    int8_t player = 0;
};

// Action flags.
enum : int16_t { ACTION_APPLIED_LOCALLY = 0x01, ACTION_NO_CONFIRM = 0x02, ACTION_REJECTED = 0x20 };
// The idle marker of the turn flow; never queued by a player.
constexpr uint8_t ACTION_NONE = 5;

constexpr int32_t BATTLE_ACTION_WIRE_SIZE = 20;
// Writes the 20-byte record; the three padding bytes are zero.
void writeWire(const BattleAction& action, uint8_t out[BATTLE_ACTION_WIRE_SIZE]);
// Reads a 20-byte record as received (padding ignored).
BattleAction readWire(const uint8_t in[BATTLE_ACTION_WIRE_SIZE]);

struct ActionPool {
    int32_t capacity = 1024;
    int32_t used = 0;
    BattleAction* storage = nullptr;
    BattleAction** order = nullptr;
    uint8_t initialised = 0;

    bool init();
    void destroy();
    BattleAction* take();
    void release(const BattleAction* action);
};

class ActionQueue {
public:
    static constexpr int32_t POOL_CAPACITY = 1024;

    ActionQueue();
    virtual ~ActionQueue();
    ActionQueue(const ActionQueue&) = delete;
    ActionQueue& operator=(const ActionQueue&) = delete;

    virtual BattleAction* enqueue(uint8_t code, int32_t argument, int32_t team, int8_t player,
                                  int32_t check, int16_t flags) = 0;
    virtual bool send(BattleAction* action) = 0;

    void reset();
    BattleAction* getOldestAction(int32_t team);
    BattleAction* findAction(int32_t team, int32_t sequence);
    void removeUpTo(int32_t team, int32_t sequence);
    int32_t getCount(int32_t team) const;
    bool hasAction(int32_t team, int32_t player, int32_t code) const;

    int32_t nextSequence[2] = {0, 0};
    ActionPool pools[2];
};

class SinglePlayerActionQueue : public ActionQueue {
public:
    BattleAction* enqueue(uint8_t code, int32_t argument, int32_t team, int8_t player,
                          int32_t check, int16_t flags) override;
    bool send(BattleAction*) override { return true; }
};
