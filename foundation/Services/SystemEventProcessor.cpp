/*
 * Passes platform notifications on to registered listeners and answers questions about the local
 * user. The platform's callback pump enters the on... handlers; connection changes go out through
 * the broadcast methods to the listeners in order of registration, while the overlay state is only
 * stored for isOverlayActive to report. The user queries ask the platform interfaces afresh on
 * each call and have a fallback when there is no client, and achievement unlocks are handed to the
 * queue of SystemAwards.
 */
#include "SystemEventProcessor.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "SystemAwards.h"

// ---- listeners ---------------------------------------------------------------------------------

void SystemEventProcessor::addListener(SystemEventListener* listener)
{
    if (!listener) return;
    // A second entry would make the listener hear each broadcast twice.
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end()) return;
    // The pointer is borrowed and never deleted here, so a listener has to be removed before it is
    // destroyed.
    m_listeners.push_back(listener);
}

void SystemEventProcessor::removeListener(SystemEventListener* listener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

bool SystemEventProcessor::broadcast3(int32_t pad)
{
    // The loop walks m_listeners itself, so adding or removing a listener from inside a handler
    // can invalidate its iterators. The same holds for the broadcasts below.
    for (SystemEventListener* l : m_listeners) l->onPadActivated(pad);
    return true;
}

bool SystemEventProcessor::broadcast4(int32_t value)
{
    for (SystemEventListener* l : m_listeners) l->onEvent4(value);
    return true;
}

void SystemEventProcessor::broadcast12(int32_t value)
{
    for (SystemEventListener* l : m_listeners) l->onEvent12(value);
}

void SystemEventProcessor::broadcastConnectionLost(int32_t user, int32_t reason)
{
    for (SystemEventListener* l : m_listeners) l->onConnectionLost(user, reason);
}

void SystemEventProcessor::broadcastConnected(int32_t user)
{
    for (SystemEventListener* l : m_listeners) l->onConnected(user);
}

void SystemEventProcessor::broadcastSessionLost(NetPlayer* host)
{
    for (SystemEventListener* l : m_listeners) l->onSessionLost(host);
}

void SystemEventProcessor::broadcastPlayerLeft(NetPlayer* player, int32_t reason)
{
    for (SystemEventListener* l : m_listeners) l->onPlayerLeft(player, reason);
}

// ---- the platform's processor ------------------------------------------------------------------

SystemEventProcessorWin32& SystemEventProcessorWin32::getInstance()
{
    static SystemEventProcessorWin32 instance;
    return instance;
}

SystemEventProcessorWin32::SystemEventProcessorWin32() = default;

// The callback members unregister themselves as they go.
SystemEventProcessorWin32::~SystemEventProcessorWin32() = default;

// Exchanges the contents of two positions, not two controller numbers, and does nothing if either
// position is outside 0..3. From {0, 1, 2, 3}, swapping 0 and 2 gives {2, 1, 0, 3}; swapping 0 and
// 1 next gives {1, 2, 0, 3}, so padIndex(0) is then 1.
void SystemEventProcessorWin32::swapPadIndices(int32_t a, int32_t b)
{
    if (a < 0 || a > 3 || b < 0 || b > 3) return;
    std::swap(m_padIndices[a], m_padIndices[b]);
}

int32_t SystemEventProcessorWin32::padIndex(int32_t player) const
{
    return player >= 0 && player < 4 ? m_padIndices[player] : -1;
}

// There is one local user, so the index is ignored; the returned object belongs to the processor.
SystemUserInfoWin32* SystemEventProcessorWin32::getUserInfo(int32_t)
{
    return &m_userInfo;
}

bool SystemEventProcessorWin32::showUserOverlay(uint64_t userId)
{
    if (ISteamFriends* friends = SteamFriends()) friends->ActivateGameOverlayToUser("steamid", CSteamID(userId));
    return true;
}

void SystemEventProcessorWin32::onOverlayActivated(GameOverlayActivated_t* record)
{
    setOverlayActive(record->m_bActive != 0);
}

void SystemEventProcessorWin32::onServerChangeRequested(GameServerChangeRequested_t*) {}

void SystemEventProcessorWin32::onServersConnected(SteamServersConnected_t*)
{
    broadcastConnected(0);
}

void SystemEventProcessorWin32::onServersDisconnected(SteamServersDisconnected_t*)
{
    // A dropped connection and a failed attempt to connect are both reported as user 0, reason 5,
    // so listeners cannot tell them apart.
    broadcastConnectionLost(0, 5);
}

void SystemEventProcessorWin32::onServerConnectFailure(SteamServerConnectFailure_t*)
{
    broadcastConnectionLost(0, 5);
}

void SystemEventProcessorWin32::onIpcFailure(IPCFailure_t*) {}

void SystemEventProcessorWin32::onShutdown(SteamShutdown_t*) {}

// ---- the local user ----------------------------------------------------------------------------

bool SystemUserInfoWin32::isLoggedOn()
{
    ISteamUser* user = SteamUser();
    return user && user->BLoggedOn();
}

bool SystemUserInfoWin32::mayPlayOnline()
{
    ISteamApps* apps = SteamApps();
    // Only a ban reported by the platform gives false; without the interface the answer is true.
    return !(apps && apps->BIsVACBanned());
}

const char* SystemUserInfoWin32::getPersonaName()
{
    ISteamFriends* friends = SteamFriends();
    return friends ? friends->GetPersonaName() : "";
}

// Writes 0 when there is no client, so callers can test for that value; a null pointer is ignored.
void SystemUserInfoWin32::getUserId(uint64_t* out)
{
    if (!out) return;
    ISteamUser* user = SteamUser();
    *out = user ? user->GetSteamID().ConvertToUint64() : 0;
}

// The first use of the service constructs it and starts its worker. The call returns once the
// request is queued, before the platform has been asked.
void SystemUserInfoWin32::unlockAchievement(int32_t index)
{
    SystemAwards::getInstance().queueUnlock(this, index);
}

static bool openOverlay(const char* page)
{
    if (ISteamFriends* friends = SteamFriends()) friends->ActivateGameOverlay(page);
    return true;
}

bool SystemUserInfoWin32::showFriendsOverlay() { return openOverlay("Friends"); }

bool SystemUserInfoWin32::showInviteOverlay(int32_t) { return openOverlay("LobbyInvite"); }

bool SystemUserInfoWin32::showInviteOverlay() { return openOverlay("LobbyInvite"); }

// Reads the whole file into a temporary buffer and blocks until done, so the cost grows with the
// file's size.
bool SystemUserInfoWin32::canReadCloudFile(const char* fileName)
{
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    if (!storage || !fileName || !storage->FileExists(fileName)) return false;
    const int32 size = storage->GetFileSize(fileName);
    // This has to precede the cast to size_t, which would turn a negative size into a huge
    // allocation.
    if (size <= 0) return false;
    std::vector<unsigned char> buffer(static_cast<size_t>(size));
    // A short read counts as failure: 90 bytes out of 100 gives false.
    return storage->FileRead(fileName, buffer.data(), size) == size;
}
