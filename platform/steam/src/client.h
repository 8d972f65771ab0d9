// One platform client: who it runs as, its callback pump and its interfaces. Several can live in
// one process (tests); the SteamAPI_* calls and SteamX() accessors work on the current one.
#pragma once

#include "definitions.h"
#include "dispatcher.h"
#include "hub_connection.h"
#include "matchmaking.h"
#include "networking.h"
#include "overlay.h"
#include "remote_storage.h"
#include "settings.h"
#include "user_interfaces.h"
#include "user_stats.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace SteamStandIn {

class Client {
public:
    // The link leads to the hub where this client meets other users.
    Client(const ClientSettings& settings, std::unique_ptr<HubLink> link);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Starts the client (again, after a shutdown); false when its settings are unusable.
    bool init();
    void shutdown();
    bool initialised() const { return initialised_.load(std::memory_order_acquire); }
    void runCallbacks();

    CallbackDispatcher& callbacks() { return callbacks_; }
    const ClientSettings& settings() const { return settings_; }
    const AppDefinitions& definitions() const { return definitions_; }

    // Valid while initialised.
    CSteamID userId() const { return identity_.id; }
    const std::string& persona() const { return identity_.persona; }
    const std::string& language() const { return identity_.language; }
    bool loggedOn() const { return initialised() && loggedOn_.load(); }
    void setLoggedOn(bool on) { loggedOn_.store(on); }

    // <data home>/tarnwick, or "" without a data folder.
    std::string dataRoot() const;
    // <data root>/<user id>, or "".
    std::string userFolder() const;
    // Creates the user's folder and leaves the persona name there for the other users of the
    // machine; false when it cannot be created.
    bool ensureUserFolder();
    // The persona name another user of this machine left in their folder, "" when none.
    std::string recordedPersonaOf(CSteamID user) const;

    // Passes a warning to the hook set through the utilities, or to the standard error.
    void warn(const std::string& text);
    // A copy of the text that lives as long as the client, for calls that return const char*.
    const char* intern(const std::string& text);

    void recordOverlay(const std::string& page);
    std::vector<std::string> overlayRequests() const;
    std::atomic<int> notificationPosition{-1};
    std::atomic<SteamAPIWarningMessageHook_t> warningHook{nullptr};

    UserImpl user{*this};
    FriendsImpl friends{*this};
    UtilsImpl utils{*this};
    AppsImpl apps{*this};
    RemoteStorageImpl remoteStorage{*this};
    UserStatsImpl userStats{*this};
    MatchmakingImpl matchmaking{*this};
    NetworkingImpl networking{*this};
    HubConnection hub;
    Overlay overlay{*this};

private:
    ClientSettings settings_;
    Identity identity_;
    AppDefinitions definitions_;
    std::atomic<bool> initialised_{false};
    std::atomic<bool> loggedOn_{false};
    CallbackDispatcher callbacks_{this};

    mutable std::mutex mutex_;   // guards what follows
    bool personaRecorded_ = false;
    std::set<std::string> interned_;
    std::vector<std::string> overlayRequests_;
};

}  // namespace SteamStandIn
