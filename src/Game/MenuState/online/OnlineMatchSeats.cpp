/*
 * Connects the set-up screens and the battle intro to the network session for the players of one
 * match. Seats are worked out from the session's player ids, and the board slot is looked up in
 * the session on demand. The intro and unit-screen helpers are stepped once a frame: each puts the
 * local state into the menu-input packet, then reads what the other machines have sent and copies
 * it into profiles or the screen's model. Both remember what they last sent or took over, so reset
 * them before a new match.
 */
#include "src/Game/MenuState/online/OnlineMatchSeats.h"

#include <algorithm>

#include "src/Game/MenuState/common/MenuServices.h"
#include "foundation/Network/HNetwork.h"
#include "foundation/Presentation/BitmapText.h"
#include "src/Network/NetPackets.h"
#include "src/Network/NetworkService.h"
#include "src/Network/PacketMenuInput.h"
#include "src/Saves/Profile.h"
#include "src/UI/qel_behaviours/UnitSelectBehaviour.h"

namespace {
// The menu-input stage of the battle intro.
constexpr int32_t INTRO_STAGE = 3;
}  // namespace

NetworkService* connectedSession()
{
    // The mode and the transport are tested before the service is asked; callers read null as "not
    // online".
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
    // Cleared first, so that a false return leaves no seat from an earlier match.
    clear();
    NetworkService* net = connectedSession();
    NetPlayer* me = net ? net->getLocalPlayer() : nullptr;
    if (!me || me->playerId < 0 || me->playerId >= SEATS) return false;
    NetPlayer* mate = twoVsTwo ? net->getTeammate(me) : nullptr;
    // Without a mate the local player leads whatever his own flag says. Example: the local player
    // has id 2 and is no leader, his mate has id 0; order becomes {0, 2}, count 2 and local 2.
    NetPlayer* leader = me->isTeamLeader() || !mate ? me : mate;
    NetPlayer* partner = leader == me ? mate : me;
    for (NetPlayer* p : {leader, partner}) {
        // Skips the missing partner of a one-against-one match, and any id that would index
        // outside netIds.
        if (!p || p->playerId < 0 || p->playerId >= SEATS) continue;
        netIds[p->playerId] = p->playerId;
        order[count++] = p->playerId;
    }
    local = me->playerId;
    return true;
}

int32_t OnlineMatchSeats::netIdOf(int32_t nav) const { return nav >= 0 && nav < SEATS ? netIds[nav] : -1; }

int32_t OnlineMatchSeats::slotOf(int32_t nav) const
{
    NetworkService* net = connectedSession();
    // Asked of the session at each call, so a changed slot is seen at once and a lost connection
    // gives -1.
    NetPlayer* p = net ? net->getPlayer(netIdOf(nav)) : nullptr;
    return p && p->slot >= 0 && p->slot <= 3 ? p->slot : -1;
}

void OnlineIntroSync::applyReceivedArmies(NetworkService& net)
{
    PacketBattleData* data = net.getBattleData();
    if (!data) return;
    for (int32_t id = 0; id < 4; ++id) {
        NetPlayer* p = net.getPlayer(id);
        // The loop runs over session ids, while the record is filed under the board slot; the two
        // numbers can differ, so both are passed.
        if (p && p->isOccupied() && p->slot >= 0 && p->slot <= 3) data->applyPlayerRecord(p->slot, id);
    }
}

bool OnlineIntroSync::step(NetworkService& net, double now, uint8_t ready[4])
{
    PacketMenuInput* input = net.getMenuInput();
    const int32_t me = net.getLocalPlayerPad();
    // On this return the ready array is left unwritten, so the caller should have initialised it.
    if (!input || me < 0 || me > 3) return false;
    // Example: a request sent at 10.0 is repeated in the first frame after 10.5.
    if (now - lastSend > RESEND_SECONDS) {
        input->setReadyStatus(me, INTRO_STAGE, true);
        lastSend = now;
    }
    applyReceivedArmies(net);
    for (int32_t id = 0; id < 4; ++id) ready[id] = input->getReadyFlag(id, INTRO_STAGE) ? 1 : 0;
    return input->getLockFlag(me, INTRO_STAGE);
}

void OnlineIntroSync::startBattle(NetworkService& net)
{
    if (PacketMenuInput* input = net.getMenuInput()) input->clearFlags();
    net.initBattle();
}

void setTextAlpha(BitmapText* text, float alpha)
{
    if (text) text->setAlpha(alpha);
}

void pulseTextAlpha(BitmapText* text, float& step)
{
    if (!text) return;
    const float alpha = text->getAlpha();
    // The direction lives in the caller's step and turns only at the ends: at alpha 1.0 it becomes
    // -0.01, giving 0.99 and then 0.98, until 0 is reached.
    if (alpha <= 0.0f) step = 0.01f;
    else if (alpha >= 1.0f) step = -0.01f;
    text->setAlpha(alpha + step);
}

void UnitTeamSync::reset()
{
    std::fill(std::begin(seen), std::end(seen), 0);
    std::fill(std::begin(coresSeen), std::end(coresSeen), -1);
}

void UnitTeamSync::step(NetworkService& net, UnitSelectBehaviour& model, int32_t localId, int32_t localSlot,
                        int32_t mateId, int32_t mateSlot)
{
    PacketMenuInput* input = net.getMenuInput();
    PacketBattleData* data = net.getBattleData();
    if (!input || !data) return;
    int32_t values[4];
    uint8_t flags[4];
    model.describePlayer(localId, values, flags);
    input->setRecord60(localId, values, flags);

    const PacketMenuInput::Record60& heard = input->getRecord60(mateId);
    NetPlayer* mate = net.getPlayer(mateId);
    if (mate && !std::equal(heard.values, heard.values + 4, seen)) {
        // Noted before the comparison below, so one change is handed to the model once.
        std::copy(heard.values, heard.values + 4, seen);
        // A changed army tells a slot chosen from a slot choice backed out of.
        bool changed = false;
        if (mateSlot >= 0) {
            const int32_t team = mate->getTeam();
            const int32_t sent[5] = {data->getCore(team, 0), data->getCore(team, 1), data->getCore(team, 2),
                                     data->getUnit1(mateId), data->getUnit2(mateId)};
            const int32_t stats[5] = {8, 10, 12, 14, 17};
            for (int32_t k = 0; k < 5; ++k) {
                // An empty place is EMPTY_TYPE in the profile but -1 in the session, so it is
                // converted first: empty against -1 is no change, empty against unit 4 is one.
                const int32_t held = Profile::getProfileStat(mateSlot, stats[k]);
                changed = changed || sent[k] != (held == UnitSelectBehaviour::EMPTY_TYPE ? -1 : held);
            }
        }
        model.followTeammate(mateId, heard.values, changed);
    }

    NetPlayer* local = net.getPlayer(localId);
    // Leaves coresSeen as it was, so the cores are still taken over once the local player has a
    // slot.
    if (!local || localSlot < 0) return;
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t core = data->getCore(local->getTeam(), k);
        if (core == coresSeen[k]) continue;
        // A core that went back to -1 is noted but not assigned; choosing the same unit again then
        // counts as a change.
        coresSeen[k] = core;
        if (core >= 0) model.assignUnit(localId, k, core);
    }
}
