// The action queue of an online battle, and at the same time the packet service 13 that carries
// the actions. Each team's actions are numbered by one machine only: the one whose local player
// leads the team (slot 0 for team 0, slot 1 for team 1). It numbers, keeps and sends each new
// action to all; anybody else sends it an unnumbered request (sequence -1) and waits for the
// numbered copy. Every machine then carries out each team's actions in sequence order.
//
// Everything received is another machine's: a packet must be 20 bytes with team 0 or 1, a
// numbered action is taken only from the machine that owns the team's slot, and a request only
// from a member of that team.
#pragma once

#include <cstdint>
#include <functional>

#include "src/Game/PuzzleState/board/ActionQueue.h"
#include "foundation/Network/HNetwork.h"

// What the queue asks of the session: slots of the local player and of the peers.
class ActionQueueSession {
public:
    virtual ~ActionQueueSession() = default;
    // The local player's slot, -1 without one.
    virtual int32_t localSlot() = 0;
    // The transport peer of the player in a slot, null without one.
    virtual HNetNode* peerOfSlot(int32_t slot) = 0;
    // The slot of the player reached through a peer, -1 without one.
    virtual int32_t slotOfPeer(const HNetNode* peer) = 0;
};

class MultiPlayerActionQueue final : public ActionQueue, public HNetworkService {
public:
    static constexpr uint16_t SERVICE_ID = 13;
    // Whether the battle's player in a slot allows an action; the default asks the battle state's
    // player (no battle or no player: not allowed).
    using Validator = std::function<bool(int32_t slot, const BattleAction& action)>;

    explicit MultiPlayerActionQueue(ActionQueueSession& session);

    BattleAction* enqueue(uint8_t code, int32_t argument, int32_t team, int8_t player, int32_t check,
                          int16_t flags) override;
    bool send(BattleAction* action) override;
    int recv(const uint8_t* payload, uint32_t length, HNetNode* sender) override;

    void setValidator(Validator validator) { m_validator = std::move(validator); }

private:
    bool isValid(int32_t slot, const BattleAction& action) const;

    ActionQueueSession& m_session;
    Validator m_validator;
};
