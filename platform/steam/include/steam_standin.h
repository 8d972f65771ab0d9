// Control of the platform stand-in itself: its settings, several clients in one process, and what
// tests observe and inject. Game code does not need this header; it uses steam_api.h.
//
// Every SteamAPI_* call and SteamX() accessor works on the current client. Unless a test makes
// its own, the current client is the process's default client, created on first use from the
// environment (settingsFromEnvironment), so that it works during static initialisation.
#pragma once

#include "steam_api.h"

#include <memory>
#include <string>
#include <vector>

namespace SteamStandIn {

// Where a client meets other users for lobbies and peer-to-peer packets.
enum class HubKind {
    Private,   // nowhere: it is alone (lobbies work, nobody else finds them)
    Loopback,  // the loopback hub on 127.0.0.1, shared by the processes of this machine
};


struct ClientSettings {
    uint64 userId = 0;            // 0: derived from the persona name; below 2^32: the account number
    std::string persona;          // "": the login name
    std::string language;         // "": "english"
    bool loggedOn = true;
    bool banned = false;          // the platform's ban on online play
    bool overlayEnabled = false;  // IsOverlayEnabled; the overlay's achievements page opens only when set
    std::string dataHome;         // "": $XDG_DATA_HOME, else ~/.local/share
    std::string definitionsFile;  // achievements, statistics and leaderboards; "": built in
    HubKind hub = HubKind::Private;
    uint16 hubPort = 0;           // 0: loopbackHubPort (one hub per realm)
    std::string hubRealm;         // clients meet only within one realm; "": the data folder
    uint64 remoteQuotaBytes = 0;  // room of the user's remote store; 0: 100 MiB
};

// Reads TARNWICK_STEAM_USER_ID, TARNWICK_STEAM_PERSONA, TARNWICK_STEAM_LANGUAGE,
// TARNWICK_STEAM_LOGGED_ON, TARNWICK_STEAM_BANNED, TARNWICK_STEAM_OVERLAY,
// TARNWICK_STEAM_DEFINITIONS, TARNWICK_STEAM_HUB (loopback, the default, or off),
// TARNWICK_STEAM_HUB_PORT, TARNWICK_STEAM_HUB_REALM and TARNWICK_STEAM_REMOTE_QUOTA (see
// platform/steam/README.md).
ClientSettings settingsFromEnvironment();

// The realm of the loopback hub: hubRealm, else <data folder>/tarnwick.
std::string loopbackHubRealm(const ClientSettings& settings);
// The loopback hub's port on 127.0.0.1: hubPort, else 47810 plus a number from 0 to 999 drawn from
// the realm, so that processes with different data folders (tests side by side) use different hubs.
uint16 loopbackHubPort(const ClientSettings& settings);

// Faults of the in-process hub's network, below the reliable layer of peer-to-peer packets.
struct NetworkFaults {
    double lossRate = 0;   // share of datagrams dropped
    uint32 delayMs = 0;    // every datagram takes this long
    uint32 jitterMs = 0;   // plus up to this much more, drawn anew each time (so they overtake)
};

// A hub for several clients in one process (tests). Its clock moves only through advance(), and
// its faults are drawn from a generator seeded here, so a run repeats exactly. Each client keeps
// its own callback pump: run SteamAPI_RunCallbacks with each client current.
class LocalHub {
public:
    explicit LocalHub(uint64 seed = 1);
    ~LocalHub();
    LocalHub(const LocalHub&) = delete;
    LocalHub& operator=(const LocalHub&) = delete;

    void setFaults(const NetworkFaults& faults);
    uint64 nowMs() const;
    // Moves the clock on; datagrams whose time has come reach their clients (at their next pump).
    void advance(uint64 ms);

    struct State;
    const std::shared_ptr<State>& state() const { return state_; }

private:
    std::shared_ptr<State> state_;
};

class Client;

// A new client, not initialised (SteamAPI_Init initialises the current client).
Client* createClient(const ClientSettings& settings);
// A new client that meets others on an in-process hub (its hub settings are not used).
Client* createClient(const ClientSettings& settings, LocalHub& hub);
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
// Whether the client's overlay is open, and the texts of its page: the title, "N of M unlocked",
// then for each achievement "<name> | <description> | Locked" or "... | Unlocked".
bool overlayOpen(Client* client);
std::vector<std::string> overlayTexts(Client* client);

// Queues a callback record as if the platform had sent it (delivered at the next RunCallbacks).
void postCallback(Client* client, int callbackId, const void* record, size_t size);
template <class R>
void postCallback(Client* client, const R& record)
{
    postCallback(client, R::k_iCallback, &record, sizeof record);
}
void setLoggedOn(Client* client, bool loggedOn);
// The user accepts an invitation to a lobby from a friend, in the overlay (which has no such page here):
// the client gets GameLobbyJoinRequested_t.
void acceptLobbyInvitation(Client* client, CSteamID lobby, CSteamID fromFriend);

// Test switch for durable writes (remote storage, statistics, leaderboards): the next write stops
// at the end of step 1 to 7 as if the process had died there; 0 turns it off.
constexpr int kDurableWriteSteps = 7;
void setWriteCrashStep(int step);

}  // namespace SteamStandIn
