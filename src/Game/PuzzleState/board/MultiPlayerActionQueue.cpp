#include "src/Game/PuzzleState/board/MultiPlayerActionQueue.h"

#include <cstdio>

#include "src/Game/PuzzleState/PuzzleState.h"

MultiPlayerActionQueue::MultiPlayerActionQueue(ActionQueueSession& session)
    : HNetworkService(SERVICE_ID), m_session(session)
{
}

bool MultiPlayerActionQueue::isValid(int32_t slot, const BattleAction& action) const
{
    if (m_validator) return m_validator(slot, action);
    PuzzleState* battle = PuzzleState::instance();
    Player* player = battle ? battle->getPlayer(slot) : nullptr;
    return player && player->validateAction(action.code, action.argument, action.check);
}

BattleAction* MultiPlayerActionQueue::enqueue(uint8_t code, int32_t argument, int32_t team, int8_t player,
                                              int32_t check, int16_t flags)
{
    if (team < 0 || team > 1) {
        std::printf("[MultiPlayerActionQueue::enqueue()] team_id out of bounds.\n");
        return nullptr;
    }
    const int32_t owner = teamSlotCode(team, true);
    if (m_session.localSlot() == owner) {
        if (BattleAction* existing = findAction(team, nextSequence[team])) return existing;
        BattleAction* action = pools[team].take();
        if (!action) return nullptr;
        action->sequence = nextSequence[team];
        action->argument = argument;
        action->check = check;
        action->flags = flags;
        action->code = code;
        action->team = (uint8_t)team;
        action->player = player;
        if (!send(action)) {
            pools[team].release(action);
            return nullptr;
        }
        nextSequence[team] += 1;
        return action;
    }

    // Only the owner numbers the team's actions: ask it and wait for the numbered copy. (This
    // machine's own count of the team's numbers never moves, so the owner's actions already here
    // say nothing about this request.)
    BattleAction request;
    request.sequence = -1;
    request.argument = argument;
    request.check = check;
    request.flags = flags;
    request.code = code;
    request.team = (uint8_t)team;
    request.player = player;
    if (HNetNode* peer = m_session.peerOfSlot(owner)) {
        uint8_t wire[BATTLE_ACTION_WIRE_SIZE];
        writeWire(request, wire);
        HNetworkService::send(wire, BATTLE_ACTION_WIRE_SIZE, peer);
    }
    return nullptr;
}

bool MultiPlayerActionQueue::send(BattleAction* action)
{
    if (!action) return false;
    uint8_t wire[BATTLE_ACTION_WIRE_SIZE];
    writeWire(*action, wire);
    HNetworkService::send(wire, BATTLE_ACTION_WIRE_SIZE, nullptr);
    return true;
}

int MultiPlayerActionQueue::recv(const uint8_t* payload, uint32_t length, HNetNode* sender)
{
    if (!payload || length != (uint32_t)BATTLE_ACTION_WIRE_SIZE) return 0;
    BattleAction action = readWire(payload);
    if (action.team > 1) return 0;
    const int32_t team = action.team;
    if (pools[team].used >= pools[team].capacity) return 0;

    const int32_t owner = teamSlotCode(team, true);
    const int32_t senderSlot = m_session.slotOfPeer(sender);
    if (action.sequence < 0) {
        // A request: only the owner numbers it, as it came, for a player of the team. A machine
        // asks only for the player it seats: a request naming anybody else's is dropped.
        if (m_session.localSlot() != owner) return 0;
        if (senderSlot < 0 || action.player < 0 || (action.player & 1) != team) return 0;
        if (m_session.peerOfSlot(action.player) != sender) return 0;
        // The player who acts is the one tested: the owner's own player may already have ended
        // its turn (no moves left), and the teammate's end of turn would then be refused.
        int16_t flags = action.flags;
        if (!isValid(action.player, action)) flags = (int16_t)(flags | ACTION_REJECTED);
        enqueue(action.code, action.argument, team, action.player, action.check, flags);
        return 0;
    }
    // A numbered action counts only when it comes from the team's owner.
    if (senderSlot != owner) return 0;
    if (findAction(team, action.sequence)) return 0;
    if (BattleAction* record = pools[team].take()) *record = action;
    return 0;
}
