/*
 * Answers the battle's session questions by passing them to the current NetworkService or to
 * HNetwork. The service is looked up on every call and not kept, so a change made through
 * setNetworkService takes effect at once. Without a service the answers let an offline battle go
 * on: teams and slots are -1, while the checksum and loading checks succeed. The only state held
 * here is the last agreed checksum, which keeps the log short.
 */
#include "src/Network/NetworkBattleEnvironment.h"

#include "foundation/Network/HNetwork.h"
#include "foundation/Services/SystemEventProcessor.h"
#include "src/Network/NetworkService.h"

#include <cstdio>

#include "windows.h"

namespace {
NetworkService* session() { return getNetworkService(); }
}  // namespace

bool NetworkBattleEnvironment::sessionActive() const { return session() && session()->isActive(); }
bool NetworkBattleEnvironment::sessionInPlay() const { return session() && session()->isConnectedToSession(); }
bool NetworkBattleEnvironment::networkConnected() const { return HNetwork::isConnected(); }
bool NetworkBattleEnvironment::platformOnline() const { return session() && session()->isOnlineAvailable(); }

int32_t NetworkBattleEnvironment::localPlayerTeam() const
{
    return session() ? session()->getLocalPlayerTeam() : -1;
}

int32_t NetworkBattleEnvironment::localPlayerSlot() const
{
    NetPlayer* me = session() ? session()->getLocalPlayer() : nullptr;
    return me ? me->slot : -1;
}

bool NetworkBattleEnvironment::isServer() const { return sessionActive(); }

bool NetworkBattleEnvironment::allChecksumsMatch(int32_t sum) const
{
    NetworkService* s = session();
    if (!s) return true;
    for (int32_t id = 0; id < MAX_PLAYERS; ++id) {
        NetPlayer* p = s->getPlayer(id);
        // getPlayer gives null for a free seat and isPlayerActive refuses null as well as lost
        // peers, so neither can hold up the agreement. The local player's own stored sum is
        // compared too.
        if (!s->isPlayerActive(p)) continue;
        if (s->getPlayerChecksum(p) != sum) return false;
    }
    // Each agreement once in the log: a road compares the two machines' lines.
    if (!agreedOnce || sum != lastAgreed) {
        char line[96];
        std::snprintf(line, sizeof line, "Online battle: every machine holds the board checksum %08x.\n", (unsigned)sum);
        OutputDebugStringA(line);
        lastAgreed = sum;
        // Needed besides lastAgreed, which starts at 0: a first agreed sum of 0 would otherwise
        // look already logged.
        agreedOnce = true;
    }
    return true;
}

void NetworkBattleEnvironment::sendBoardChecksum(int32_t sum)
{
    if (NetworkService* s = session()) s->sendChecksum(sum);
}

void NetworkBattleEnvironment::sendAcknowledge(int32_t /*team*/, int32_t sequence)
{
    // The only team whose actions this machine acknowledges is the other one.
    if (NetworkService* s = session()) s->setOpponentTeamValue(sequence);
}

int32_t NetworkBattleEnvironment::remoteAcknowledged(int32_t /*team*/) const
{
    // Reads the entry of the local team whatever team is asked for; -1 means no service, no local
    // team or no battle data yet.
    return session() ? session()->getOwnTeamValue() : -1;
}

bool NetworkBattleEnvironment::isLocalUserSlot(int32_t playerIndex) const
{
    NetPlayer* p = session() ? session()->findPlayerBySlot(playerIndex) : nullptr;
    return p && p->isLocalUser();
}

int32_t NetworkBattleEnvironment::padForController(int32_t controller) const
{
    NetworkService* s = session();
    if (controller != 0 || !s || !s->isActive()) return -1;
    const int32_t pad = s->getLocalPlayerPad();
    // Without a local player the pad is NETPLAYERID_UNDEFINED (4), which the upper bound turns
    // into -1.
    return pad >= 0 && pad < MAX_PLAYERS ? pad : -1;
}

void NetworkBattleEnvironment::reportLoaded()
{
    if (NetworkService* s = session()) s->sendLoadComplete();
}

// With no service there is nobody to wait for, so loading counts as finished.
bool NetworkBattleEnvironment::allPlayersLoaded() const { return !session() || session()->allPlayersLoaded(); }
float NetworkBattleEnvironment::sessionPlaySeconds() const { return session() ? session()->getElapsed() : 0.0f; }
bool NetworkBattleEnvironment::isHost() const { return session() && session()->isHost(); }
void NetworkBattleEnvironment::setTransportTimeout(float seconds) { HNetwork::setTimeout(seconds, true); }

void NetworkBattleEnvironment::reportLostPeer()
{
    if (NetworkService* s = session()) s->platformEvents().broadcastSessionLost(s->getHostPlayer());
}
