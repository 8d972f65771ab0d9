// The battle's questions about the online session, answered by the application's session service
// and the transport. The program's battle environment derives from this one; everything outside the
// session keeps the battle's headless answers here.
#pragma once

#include "src/Game/PuzzleState/BattleServices.h"

class NetworkBattleEnvironment : public BattleEnvironment {
public:
    bool sessionActive() const override;
    // The match is established (session state 11).
    bool sessionInPlay() const override;
    bool networkConnected() const override;
    bool platformOnline() const override;
    int32_t localPlayerTeam() const override;
    int32_t localPlayerSlot() const override;
    // The session-active flag: the battle's "server" questions mean "a session runs".
    bool isServer() const override;
    // Every present session player reports the sum this machine computes.
    bool allChecksumsMatch(int32_t sum) const override;
    void sendBoardChecksum(int32_t sum) override;
    // The last action of the other team carried out here; the last of ours the other team carried out.
    void sendAcknowledge(int32_t team, int32_t sequence) override;
    int32_t remoteAcknowledged(int32_t team) const override;
    bool isLocalUserSlot(int32_t playerIndex) const override;
    // Online the menus' player 0 is the local user, whose controller is his session player id.
    int32_t padForController(int32_t controller) const override;
    void reportLoaded() override;
    bool allPlayersLoaded() const override;
    float sessionPlaySeconds() const override;
    bool isHost() const override;
    void setTransportTimeout(float seconds) override;
    // The lost-peer notice goes to the platform event listeners (the host's record, or null).
    void reportLostPeer() override;

private:
    mutable int32_t lastAgreed = 0;
    mutable bool agreedOnce = false;
};
