/*
 * Maps the local player and a teammate to two menu seats and keeps their network ids and choosing
 * order. assign fills the seats, and the lookups return -1 for an empty or out-of-range seat.
 */
#include "OnlineMatchSeats.h"

#include "MenuServices.h"
#include "foundation/Network/HNetwork.h"
#include "src/Network/NetworkService.h"
#include "src/UI/qel_behaviours/Behaviour.h"

NetworkService* connectedSession()
{
    if (::gameMode != 2 || !HNetwork::isConnected()) return nullptr;
    NetworkService* net = getNetworkService();
    return net && net->isActive() ? net : nullptr;
}

void OnlineMatchSeats::clear()
{
    for (int32_t& id : netIds) id = -1;
    order[0] = order[1] = -1;
    count = 0;
    local = -1;
}

bool OnlineMatchSeats::assign(bool twoVsTwo)
{
    clear();
    NetworkService* net = connectedSession();
    NetPlayer* me = net ? net->getLocalPlayer() : nullptr;
    if (!me) return false;
    NetPlayer* mate = twoVsTwo ? net->getTeammate(me) : nullptr;
    const int32_t gui = Behaviour::guiPlayer();
    // A GUI player outside the seats falls back to seat 0.
    local = gui >= 0 && gui < SEATS ? gui : 0;
    const int32_t other = local == 0 ? 1 : 0;
    // The team leader comes first in the order. With the local player in seat 0 and a leading
    // teammate, the order becomes 1, 0. Without a teammate the local player leads.
    NetPlayer* leader = me->isTeamLeader() || !mate ? me : mate;
    NetPlayer* partner = leader == me ? mate : me;
    for (NetPlayer* p : {leader, partner}) {
        if (!p) continue;
        const int32_t nav = p == me ? local : other;
        netIds[nav] = p->playerId;
        order[count++] = nav;
    }
    return true;
}

int32_t OnlineMatchSeats::netIdOf(int32_t nav) const { return nav >= 0 && nav < SEATS ? netIds[nav] : -1; }

int32_t OnlineMatchSeats::slotOf(int32_t nav) const
{
    NetworkService* net = connectedSession();
    // The slot is read from the live session each time, so it is -1 once the connection is gone.
    NetPlayer* p = net ? net->getPlayer(netIdOf(nav)) : nullptr;
    return p && p->slot >= 0 && p->slot <= 3 ? p->slot : -1;
}
