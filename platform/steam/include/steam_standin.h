// Control of the platform stand-in itself: its settings, several clients in one process, and what
// tests observe and inject. Game code does not need this header; it uses steam_api.h.
//
// Every SteamAPI_* call and SteamX() accessor works on the current client. Unless a test makes
// its own, the current client is the process's default client, created on first use from the
// environment (settingsFromEnvironment), so that it works during static initialisation.
#pragma once

#include "steam_api.h"

#include <string>
#include <vector>

namespace SteamStandIn {

struct ClientSettings {
    uint64 userId = 0;            // 0: derived from the persona name; below 2^32: the account number
    std::string persona;          // "": the login name
    std::string language;         // "": "english"
    bool loggedOn = true;
    bool banned = false;          // the platform's ban on online play
    bool overlayEnabled = false;  // the overlay never shows here; this only answers IsOverlayEnabled
    std::string dataHome;         // "": $XDG_DATA_HOME, else ~/.local/share
    std::string definitionsFile;  // achievements, statistics and leaderboards; "": built in
};

// Reads TARNWICK_STEAM_USER_ID, TARNWICK_STEAM_PERSONA, TARNWICK_STEAM_LANGUAGE,
// TARNWICK_STEAM_LOGGED_ON, TARNWICK_STEAM_BANNED, TARNWICK_STEAM_OVERLAY and
// TARNWICK_STEAM_DEFINITIONS (see platform/steam/README.md).
ClientSettings settingsFromEnvironment();

class Client;

// A new client, not initialised (SteamAPI_Init initialises the current client).
Client* createClient(const ClientSettings& settings);
// Destroys a client made by createClient; its registered callbacks are left unregistered.
void destroyClient(Client* client);

Client* currentClient();
void setCurrentClient(Client* client);

// Makes a client current for a scope.
class ScopedClient {
public:
    explicit ScopedClient(Client* client) : previous_(currentClient()) { setCurrentClient(client); }
    ~ScopedClient() { setCurrentClient(previous_); }
    ScopedClient(const ScopedClient&) = delete;
    ScopedClient& operator=(const ScopedClient&) = delete;

private:
    Client* previous_;
};

// The user id an initialised client runs as.
CSteamID userIdOf(Client* client);

// Overlay pages the game asked for, oldest first: "Friends", "steamid:<64-bit id>" ...
std::vector<std::string> overlayRequests(Client* client);
// The last overlay notification position set, -1 when never set.
int overlayNotificationPosition(Client* client);

// Queues a callback record as if the platform had sent it (delivered at the next RunCallbacks).
void postCallback(Client* client, int callbackId, const void* record, size_t size);
template <class R>
void postCallback(Client* client, const R& record)
{
    postCallback(client, R::k_iCallback, &record, sizeof record);
}
void setLoggedOn(Client* client, bool loggedOn);

// Test switch for durable writes (remote storage, statistics, leaderboards): the next write stops
// at the end of step 1 to 7 as if the process had died there; 0 turns it off.
constexpr int kDurableWriteSteps = 7;
void setWriteCrashStep(int step);

}  // namespace SteamStandIn
