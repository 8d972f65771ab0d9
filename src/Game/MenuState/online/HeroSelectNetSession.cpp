/*
 * Gives hero selection its view of the online session by forwarding each call to the network
 * service, its menu input packet or its battle data. These are looked up anew on every call and
 * nothing is cached here, so the class also works with no session: reads then return defaults and
 * sends do nothing. Settings are translated between HeroSelectSettings and the packet's generic
 * fields in settings and sendSettings, which must stay mirror images.
 */
#include "src/Game/MenuState/online/HeroSelectNetSession.h"

#include "foundation/Network/HNetwork.h"
#include "foundation/Services/SystemEventProcessor.h"
#include "src/Network/NetPackets.h"
#include "src/Network/NetworkService.h"
#include "src/Network/PacketMenuInput.h"

namespace {
NetworkService* service() { return getNetworkService(); }
// A non-null result also means that service() is not null, which hasSettings relies on.
PacketMenuInput* menuInput() { return service() ? service()->getMenuInput() : nullptr; }
bool validController(int32_t c) { return c >= 0 && c < MAX_PLAYERS; }
}  // namespace

// On false, out is left untouched, so callers must test the result before reading it.
bool HeroSelectNetSession::getPlayer(int32_t index, HeroSelectNetPlayer& out)
{
    NetPlayer* p = service() ? service()->getPlayer(index) : nullptr;
    if (!p) return false;
    out.controller = p->playerId;
    out.slot = p->slot;
    out.local = p->isLocalUser();
    out.voiceStatus = (int32_t)service()->getVoiceStatus(p);
    out.voiceFlag = service()->hasVoiceState(p);
    return true;
}

void HeroSelectNetSession::setPlayerSlot(int32_t index, int32_t slot)
{
    if (NetPlayer* p = service() ? service()->getPlayer(index) : nullptr) p->slot = slot;
}

int32_t HeroSelectNetSession::holderOfSlot(int32_t slot)
{
    // Slots run from 0 to 3. Anything else, an empty slot or a missing service gives -1.
    if (slot < 0 || slot > 3 || !service()) return -1;
    NetPlayer* p = service()->findPlayerBySlot(slot);
    return p ? p->playerId : -1;
}

// Without a service the answer is 2 players.
int32_t HeroSelectNetSession::maxPlayers() { return service() ? service()->getMaxPlayers() : 2; }
bool HeroSelectNetSession::isServer() { return HNetwork::isServer(); }
bool HeroSelectNetSession::isConnected() { return HNetwork::isConnected(); }

int32_t HeroSelectNetSession::localController()
{
    return service() ? service()->getLocalPlayerPad() : NETPLAYERID_UNDEFINED;
}

void HeroSelectNetSession::sendSessionInfo()
{
    if (service()) service()->sendSessionInfo();
}

void HeroSelectNetSession::requestSlot(int32_t controller, int32_t slot)
{
    if (PacketMenuInput* m = menuInput()) m->sendRoleChangeRequest(controller, slot);
}

bool HeroSelectNetSession::readyByte(int32_t player)
{
    PacketMenuInput* m = menuInput();
    return m && m->getReadyFlag(player, 0);
}

void HeroSelectNetSession::setReadyStatus(int32_t player, bool ready)
{
    if (PacketMenuInput* m = menuInput()) m->setReadyStatus(player, 0, ready);
}

// Tells only that the player is present. settings() can still return defaults, when the stored
// entry belongs to another id.
bool HeroSelectNetSession::hasSettings(int32_t controller)
{
    return menuInput() && service()->getPlayer(controller) != nullptr;
}

HeroSelectSettings HeroSelectNetSession::settings(int32_t controller)
{
    HeroSelectSettings out;
    PacketMenuInput* m = menuInput();
    // The id is checked before the lookup; one outside 0 to MAX_PLAYERS - 1 gets default settings.
    if (!m || !validController(controller)) return out;
    const PacketMenuInput::PlayerSettings& e = m->getPlayerSettings(controller);
    if (e.playerId != controller) return out;   // nothing stored for this player yet
    out.hero = e.value1;
    out.panel = e.value2;
    out.positioned = e.bytes[0];
    out.heroLocked = e.bytes[1];
    out.lockRequest = e.bytes[2];
    out.decision = e.bytes[3];
    out.unlockMask = (uint32_t)e.value3;
    return out;
}

void HeroSelectNetSession::sendSettings(int32_t controller, const HeroSelectSettings& r, int32_t target)
{
    PacketMenuInput* m = menuInput();
    if (!m) return;
    // The order of these four bytes is the one settings() reads back; changing it on one side
    // would swap the flags' meanings.
    const uint8_t bytes[4] = {r.positioned, r.heroLocked, r.lockRequest, r.decision};
    m->setPlayerSettings(controller, r.hero, r.panel, bytes, (int32_t)r.unlockMask, target);
}

void HeroSelectNetSession::resendLocalSettings()
{
    PacketMenuInput* m = menuInput();
    if (!m) return;
    // Goes through all ids, whether or not a player holds them.
    for (int32_t id = 0; id < MAX_PLAYERS; ++id) m->sendOwnSettingsTo(id);
}

void HeroSelectNetSession::clearDecision(int32_t controller)
{
    // Stored only: the next record the player sends carries it.
    if (PacketMenuInput* m = menuInput()) m->clearSettingsFlag(controller);
}

void HeroSelectNetSession::sendVoiceState()
{
    // No voice chat on this platform: the local talking state is always off.
    if (PacketMenuInput* m = menuInput()) m->sendSelection(localController(), 0);
}

// Sent at once, so that every machine's battle data holds the hero before the battle is set up.
void HeroSelectNetSession::sendProfile(int32_t player, int32_t slot)
{
    // Without a service or its battle data nothing is sent, and the caller is not told.
    if (PacketBattleData* data = service() ? service()->getBattleData() : nullptr) data->sendLocalProfile(player, slot, true);
}

void HeroSelectNetSession::openInviteOverlay()
{
    SystemUserInfoWin32 user;
    user.showInviteOverlay();
}
