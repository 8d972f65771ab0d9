// Platform events and the local user's information.
//
// The platform client's notifications (server connection, overlay, shutdown...) arrive inside its
// callback pump on the main thread; SystemEventProcessor turns them into calls on the registered
// SystemEventListener objects. The session service and the battle call the session operations of
// the listeners directly. SystemUserInfo answers who the local user is and what the user may do.
#pragma once

#include <cstdint>
#include <vector>

#include "steam_api.h"

class NetPlayer;

// What the game hears of the platform and of the online session. Every operation does nothing
// unless a listener overrides it; some are raised by nothing on this platform and are kept so that
// listeners of other platforms line up.
class SystemEventListener {
public:
    virtual ~SystemEventListener() = default;

    virtual void onEvent1() {}
    virtual void onEvent2() {}
    // A pad asks to become active (SystemEventProcessor::broadcast3).
    virtual void onPadActivated(int32_t /*pad*/) {}
    virtual void onEvent4(int32_t /*value*/) {}
    // The connection to the platform's servers is gone or could not be made (reason 5), or the
    // session service lost its connection (reason 0).
    virtual void onConnectionLost(int32_t /*user*/, int32_t /*reason*/) {}
    virtual void onConnected(int32_t /*user*/) {}
    virtual void onEvent7() {}
    virtual void onEvent8() {}
    virtual void onEvent9() {}
    virtual void onEvent10() {}
    virtual void onEvent11() {}
    virtual void onEvent12(int32_t /*value*/) {}
    virtual void onEvent13() {}
    // The host or the whole session is gone; the host's record or null.
    virtual void onSessionLost(NetPlayer* /*host*/) {}
    // A player left (2), was removed by the host without a player record (1), or the reason the
    // host gave.
    virtual void onPlayerLeft(NetPlayer* /*player*/, int32_t /*reason*/) {}
};

// The local user as the platform knows it.
class SystemUserInfo {
public:
    virtual ~SystemUserInfo() = default;
    virtual bool isLoggedOn() = 0;
    virtual bool mayPlayOnline() = 0;
    // The persona name in UTF-8; "" without a platform client.
    virtual const char* getPersonaName() = 0;
    virtual void getUserId(uint64_t* out) = 0;
    virtual void unlockAchievement(int32_t index) = 0;
    virtual bool showFriendsOverlay() = 0;
    virtual bool showInviteOverlay(int32_t user) = 0;
    virtual bool showInviteOverlay() = 0;
    virtual bool canReadCloudFile(const char* fileName) = 0;
};

class SystemUserInfoWin32 final : public SystemUserInfo {
public:
    bool isLoggedOn() override;
    bool mayPlayOnline() override;
    const char* getPersonaName() override;
    void getUserId(uint64_t* out) override;
    // Queued on the achievements service's worker.
    void unlockAchievement(int32_t index) override;
    bool showFriendsOverlay() override;
    bool showInviteOverlay(int32_t user) override;
    bool showInviteOverlay() override;
    // True only when the whole file can be read back: it exists, is not empty, and one read
    // returns exactly its size.
    bool canReadCloudFile(const char* fileName) override;
};

class SystemEventProcessor {
public:
    virtual ~SystemEventProcessor() = default;

    // A listener is kept once, in the order of registration. Listeners must not register or
    // unregister themselves while a broadcast runs.
    void addListener(SystemEventListener* listener);
    void removeListener(SystemEventListener* listener);
    size_t listenerCount() const { return m_listeners.size(); }

    // The pad broadcast: onPadActivated of every listener.
    bool broadcast3(int32_t pad);
    bool broadcast4(int32_t value);
    void broadcast12(int32_t value);
    // The session service's reports (it calls the listeners directly on other platforms too).
    void broadcastConnectionLost(int32_t user, int32_t reason);
    void broadcastSessionLost(NetPlayer* host);
    void broadcastPlayerLeft(NetPlayer* player, int32_t reason);

    bool isOverlayActive() const { return m_overlayActive; }

protected:
    void broadcastConnected(int32_t user);
    void setOverlayActive(bool active) { m_overlayActive = active; }

private:
    std::vector<SystemEventListener*> m_listeners;
    bool m_overlayActive = false;
};

class SystemEventProcessorWin32 final : public SystemEventProcessor {
public:
    // The process's processor, made on first use (its callbacks go to the client current then).
    static SystemEventProcessorWin32& getInstance();

    // A processor of its own registers with the current client (tests make one per client).
    SystemEventProcessorWin32();
    ~SystemEventProcessorWin32() override;

    // The per-frame step: the platform's notifications come through its callback pump instead.
    void update() {}
    // Swaps two entries of the application's player-to-controller table.
    void swapPadIndices(int32_t a, int32_t b);
    SystemUserInfoWin32* getUserInfo(int32_t index = 0);
    bool showUserOverlay(uint64_t userId);
    // No platform here offers the other online service: always false.
    bool isOnlineAvailable() const { return false; }

    // The application's player-to-controller table (four entries, identity at start).
    int32_t padIndex(int32_t player) const;

private:
    STEAM_CALLBACK(SystemEventProcessorWin32, onOverlayActivated, GameOverlayActivated_t, m_overlayCallback);
    STEAM_CALLBACK(SystemEventProcessorWin32, onServerChangeRequested, GameServerChangeRequested_t, m_serverChangeCallback);
    STEAM_CALLBACK(SystemEventProcessorWin32, onServersConnected, SteamServersConnected_t, m_connectedCallback);
    STEAM_CALLBACK(SystemEventProcessorWin32, onServersDisconnected, SteamServersDisconnected_t, m_disconnectedCallback);
    STEAM_CALLBACK(SystemEventProcessorWin32, onServerConnectFailure, SteamServerConnectFailure_t, m_connectFailureCallback);
    STEAM_CALLBACK(SystemEventProcessorWin32, onIpcFailure, IPCFailure_t, m_ipcFailureCallback);
    STEAM_CALLBACK(SystemEventProcessorWin32, onShutdown, SteamShutdown_t, m_shutdownCallback);

    SystemUserInfoWin32 m_userInfo;
    int32_t m_padIndices[4] = {0, 1, 2, 3};
};
