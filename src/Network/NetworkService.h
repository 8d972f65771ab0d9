// The online session: one match from the first lobby call to its end. It creates or finds the lobby
// (SessionManagerWin32, SessionQueryManagerWin32), brings up the transport to the host, runs the
// join handshake, keeps the four session players, owns the game packet services and the networked
// action queue, publishes the lobby data, prepares the networked battle, notices lost peers and
// ends or restarts the session. The machine that creates the lobby is the host (server).
//
// One instance, owned by the application object, reached through getNetworkService; update runs
// once a frame while the game has started. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "NetPlayer.h"
#include "foundation/Services/PlayerLeaderboardStats.h"
#include "src/Game/PuzzleState/board/MultiPlayerActionQueue.h"

class HNetNode;
struct HNetMsg;
struct LobbySearchResult;
class PuzzleState;
class SessionManagerWin32;
class SessionQueryManagerWin32;
class SystemEventProcessor;
class SystemUserInfo;
class MultiPlayerActionQueue;
class PacketMultiplayerSettings;
class PacketBattleData;
class PacketMenuInput;
class PacketPlayerStats;

constexpr int32_t MAX_PLAYERS = 4;

enum SessionState : int32_t {
    SS_IDLE = 0,
    SS_STARTING = 1,
    SS_OPENING = 2,
    SS_SEARCHING = 3,
    SS_SEARCH_DONE = 4,
    SS_ENTERING_LOBBY = 5,
    SS_IN_LOBBY = 6,
    SS_CONNECTING_TO_HOST = 7,
    SS_JOINING = 8,
    SS_WAITING_FOR_SESSION_INFO = 9,
    SS_ESTABLISHING_PEER_CONNECTIONS = 10,
    SS_CONNECTED_TO_SESSION = 11,
    SS_LEAVING = 12,
    SS_PEER_LOST = 13,
    SS_RETURN_TO_LOBBY = 14,
};

// Why a client left before its session ran (read by the online menu).
enum SessionLeaveReason : int32_t {
    LEAVE_SESSION_FULL = 0,
    LEAVE_LOBBY_GONE = 1,
    LEAVE_REFUSED = 2,
    LEAVE_HOST_NOT_IN_LOBBY = 3,
    LEAVE_OTHER = 4,
};

struct LobbySearchRequest {
    int32_t size;    // 2, 4, or -1 for any
    int32_t extra;
};

// Session message ids (net messages of the transport).
enum SessionMessage : uint32_t {
    NM_KEEP_ALIVE = 0,
    NM_VOICE = 1,
    NM_IDENTIFY = 33,      // host -> new peer: identify yourself
    NM_JOIN = 34,          // client -> host: join record, 92 bytes
    NM_SESSION_INFO = 35,  // host -> all: the player table, 360 bytes
    NM_LOADED = 36,        // my battle is loaded
    NM_PLAYER_STATUS = 56, // host -> all: a player left or was removed (menu-input service)
    NM_LEAVING = 57,       // I am leaving
    NM_JOIN_ANSWER = 58,   // host -> client: u32 1 accepted, 0 full, 2 refused
    NM_ACCEPTED = 59,      // client -> host: send me the session
    NM_REMOVED = 62,       // host -> one client: you have been removed
    NM_PRESENCE = 64,      // u32 0: are you there (and its answer); 2: I am leaving the battle
};
constexpr uint32_t JOIN_RECORD_SIZE = 92;
constexpr uint32_t SESSION_INFO_SIZE = 360;
constexpr uint32_t SESSION_INFO_ENTRY_SIZE = 88;

// Localized texts (group 0) of the session's end messages.
enum SessionText : int32_t {
    TEXT_SESSION_TIMED_OUT = 692,
    TEXT_SESSION_LOST = 645,
    TEXT_REMOVED_BY_HOST = 714,
};

// Peer statuses during a battle, by player id.
enum PeerStatus : uint32_t { PEER_UNCONFIRMED = 0, PEER_CONFIRMED = 1, PEER_LOST = 3, PEER_LEFT = 4 };

// What the session asks of the rest of the game: the menus, the battle state, the statistics. The
// application installs its own; the defaults answer as if no menu were open and keep nothing.
class NetworkServiceHooks {
public:
    using MessageCallback = void (*)();
    virtual ~NetworkServiceHooks() = default;
    virtual bool isOnlineSummaryActive() { return false; }
    virtual bool isHeroSelectActive() { return false; }
    // Whether the hero-select screen holds a valid choice of the player (lobby slot status 3+).
    virtual bool isHeroChoiceValid(int32_t /*playerId*/) { return false; }
    virtual void setHeroSelectLocalReady(bool /*ready*/) {}
    virtual bool isLeaderboardActive() { return false; }
    // The critical-message popup (dismissed and opened again with the message).
    virtual void showCriticalMessage(const std::u16string& /*message*/, MessageCallback /*callback*/,
                                     int32_t /*controller*/) {}
    // The back-to-online-menu callback of the session's end messages.
    virtual void returnToOnlineMenu() {}
    // The online menu's mode is online play (a battle left without a session is aborted then).
    virtual bool isOnlineMenuOnline() { return false; }
    // The battle state, null when none exists; the default is the one battle state.
    virtual PuzzleState* battle();
    virtual bool isBattleTopState();
    virtual void requestBattleAbort();
    // The versus scenery of a faction and a match type (2 one against one, 4 two against two); it may
    // draw from the shared generator, which is seeded alike on every machine then. -1 leaves the
    // battle's own scenery.
    virtual int32_t chooseBattleScenery(int32_t /*faction*/, int32_t /*matchType*/) { return -1; }
    // The change to the battle state, once the battle is set up and its music started.
    virtual void startBattle() {}
    // The local player's statistics (the leaderboard's own entry); false without one.
    virtual bool getLocalStats(PlayerLeaderboardStats& /*out*/) { return false; }
};

// Where the session service finds the platform services. The program's service uses the process's
// own; tests give every simulated machine its own.
struct NetworkServicePlatform {
    SessionManagerWin32* lobby = nullptr;
    SessionQueryManagerWin32* search = nullptr;
    SystemEventProcessor* events = nullptr;
    SystemUserInfo* user = nullptr;
};

class NetworkService : public ActionQueueSession {
public:
    using MessageCallback = void (*)();

    NetworkService();
    explicit NetworkService(const NetworkServicePlatform& platform);
    virtual ~NetworkService();

    void setHooks(NetworkServiceHooks* hooks) { m_hooks = hooks ? hooks : &m_defaultHooks; }
    NetworkServiceHooks& hooks() { return *m_hooks; }

    virtual void update();

    // ---- starting and ending (online menus, the system-event listener) ----
    // Each begin does nothing while a session is active.
    void startSessionWith(int32_t maxPlayers, bool friendsOnly);
    void startLobbySearch(const LobbySearchRequest& request);
    void joinLobbyById(uint64_t lobby);
    void refreshLobbySearch(const LobbySearchRequest* request);
    void selectServer(int32_t resultIndex);
    void leaveSession();
    // The message is shown once the session has ended (at once when none is active).
    void abortSession(const std::u16string& message, MessageCallback callback);
    // A text id of localized string group 0; negative: no text.
    void abortSessionWithText(int32_t textId, MessageCallback callback);
    void returnToLobby(const std::u16string& message, MessageCallback callback);
    void reopenLobby();
    void kickPlayer(NetPlayer* player);

    // ---- queries ----
    bool isActive() const;                 // a session runs
    bool isHost() const;                   // this machine hosts
    bool isConnectedToSession() const;     // state 11
    bool isBusy() const;
    bool isInLobbySearch() const;
    bool isOnlineAvailable() const;
    bool isSessionStarted() const;         // the battle has been set up
    bool hasPendingMessage() const;
    const uint8_t* getMatchSettings() const;
    int32_t getLobbyResultCount() const;
    const LobbySearchResult* getLobbyResult(int32_t index) const;
    bool areServicesReady() const;
    bool allPlayersLoaded() const;
    void clearLoadedFlags();
    void resetTimer();
    float getElapsed() const;
    bool isPlayerActive(const NetPlayer* player) const;
    bool isHostReachable() const;
    uint8_t getSessionFlag() const;
    void setSessionFlag(uint8_t flag);
    void setInBattle();
    void clearInBattle();
    int32_t getPlayerLevel(const NetPlayer* player) const;
    bool getPlayerNameBySlot(int32_t slot, char* destination) const;
    NetPlayer* getLocalTeamLeader();
    int32_t getState() const { return m_sessionState; }
    int32_t getLeaveReason() const { return m_leaveReason; }
    // The lobby manager holds a lobby; the lobby search's status (0 idle, 1 searching, 3 failed, 4 done).
    bool hasLobby();
    int32_t getLobbySearchStatus();
    uint64_t getCurrentLobby();

    // ---- player table ----
    NetPlayer* getPlayer(int32_t playerId);
    NetPlayer* getLocalPlayer();
    int32_t getLocalPlayerPad() const;
    int32_t getLocalPlayerTeam() const;
    NetPlayer* getHostPlayer();
    NetPlayer* findPlayerBySlot(int32_t slot);
    NetPlayer* getTeammate(const NetPlayer* player);
    NetPlayer* findPlayerByPeer(const HNetNode* peer);
    int32_t getPlayerIdByPeer(const HNetNode* peer) const;
    int32_t countPlayers() const;
    void sendSessionInfo();
    void sendStatsToRemotePlayers();
    static void defaultNetMsgHandler(const HNetMsg* message, HNetNode* sender);
    NetPlayer* addPlayer(const char* name, uint32_t platformValue, uint64_t userId, uint64_t peerId, HNetNode* peer,
                         int32_t slot, int32_t requestedId);
    void removePlayer(NetPlayer* player);
    uint32_t getPeerStatus(int32_t playerId) const;
    int32_t getMaxPlayers() const { return m_maxPlayers; }
    // The localized text id of the last end or return message (-1 none), for the menus' checks.
    int32_t getMessageTextId() const { return m_messageTextId; }
    // Another machine's statistics, by player id (reset records until they arrive).
    const PlayerLeaderboardStats& getRemoteStats(int32_t playerId) const;
    void storeRemoteStats(int32_t playerId, const PlayerLeaderboardStats& stats);
    // On a client: whether a peer is the host's (host-only messages are taken only from it).
    bool isHostPeer(const HNetNode* peer) const;
    // The listeners that hear of players who left and sessions that were lost.
    SystemEventProcessor& platformEvents() { return events(); }

    // ---- the packet services (null outside a session) ----
    MultiPlayerActionQueue* getActionQueue() const { return m_actionQueue; }
    PacketMultiplayerSettings* getSettingsService() const { return m_settings; }
    PacketBattleData* getBattleData() const { return m_battleData; }
    PacketMenuInput* getMenuInput() const { return m_menuInput; }
    PacketPlayerStats* getStatsService() const { return m_playerStats; }

    // ---- the action queue's questions ----
    int32_t localSlot() override;
    HNetNode* peerOfSlot(int32_t slot) override;
    int32_t slotOfPeer(const HNetNode* peer) override;

    // ---- battle traffic and set-up ----
    void sendLoadComplete();
    void sendChecksum(int32_t value);
    int32_t getPlayerChecksum(const NetPlayer* player) const;
    int32_t getLocalChecksum() const;
    void setOpponentTeamValue(int32_t value);
    int32_t getOwnTeamValue() const;
    void initBattle();
    void applyMatchSettings(uint8_t a, uint8_t b, uint8_t c, uint8_t d);

    // ---- voice (no voice chat on this platform) ----
    bool isVoiceEnabled() const;
    void setVoiceEnabled(bool enabled);
    void setMuteAll(bool mute);
    bool isPlayerTalking(const NetPlayer* player) const;
    uint32_t getVoiceStatus(const NetPlayer* player) const;
    // The player has a voice entry (an id 0..3).
    bool hasVoiceState(const NetPlayer* player) const;

    // ---- the hero-select screen's match-starting flag ----
    void markMatchStarting();
    void clearMatchStarting();
    bool isMatchStarting() const;

    // The transport's peer callbacks.
    static void onPeerAccepted(HNetNode* peer);
    static void onPeerDropped(HNetNode* peer);
    // The back-to-online-menu callback of the end messages.
    static void backToOnlineMenu();

private:
    struct VoiceEntry {
        uint32_t state = 3;
        uint8_t talking = 0;
    };

    void begin(bool server, int32_t maxPlayers, bool friendsOnly);
    void setState(int32_t state, float timeout = 0.0f);
    void endSessionWithText(int32_t textId, MessageCallback callback);
    void serverStep();
    void clientStep();
    void peerLostStep();
    bool attachPeers(bool addMissing);
    void createServices();
    void destroyServices();
    void computeLobbyData(int32_t values[7]);
    void writeLobbyData(bool force);
    void updateVoice();
    void handleMessage(const HNetMsg* message, HNetNode* sender);
    void handleSessionInfo(const uint8_t* body, HNetNode* sender);
    void handleLeaving(HNetNode* sender);
    void removePeerAndAnnounce(HNetNode* peer);
    void peerDropped(HNetNode* peer);
    void sendPresence(uint32_t value, HNetNode* peer);
    void sendPlayerStatus(int32_t playerId, int32_t code);
    void sendLocalStatsTo(HNetNode* peer);
    bool isLoggedOn();
    uint64_t localUserId();
    SessionManagerWin32& lobby();
    SessionQueryManagerWin32& search();
    SystemEventProcessor& events();
    SystemUserInfo& user();
    float now() const;

    NetworkServicePlatform m_platform;
    NetworkServiceHooks m_defaultHooks;
    NetworkServiceHooks* m_hooks = &m_defaultHooks;
    MultiPlayerActionQueue* m_actionQueue = nullptr;
    PacketMultiplayerSettings* m_settings = nullptr;
    PacketBattleData* m_battleData = nullptr;
    PacketMenuInput* m_menuInput = nullptr;
    PacketPlayerStats* m_playerStats = nullptr;
    NetPlayer m_players[MAX_PLAYERS];
    VoiceEntry m_voice[MAX_PLAYERS];
    uint32_t m_peerStatus[MAX_PLAYERS] = {};
    PlayerLeaderboardStats m_remoteStats[MAX_PLAYERS];
    uint8_t m_messagePending = 0;
    MessageCallback m_messageCallback = nullptr;
    std::u16string m_messageText;
    int32_t m_messageTextId = -1;
    int32_t m_sessionState = SS_IDLE;
    double m_timerStart = 0;
    float m_stateTime = 0;
    float m_stateTimeout = 0;
    float m_lastPing = 0;
    int32_t m_maxPlayers = 0;
    int32_t m_privateSlots = 0;
    uint8_t m_server = 0;
    uint8_t m_battleStarted = 0;
    uint8_t m_inBattle = 0;
    uint8_t m_active = 0;
    uint8_t m_sessionFlag = 0;
    uint8_t m_voiceEnabled = 0;
    uint8_t m_muteAll = 0;
    int32_t m_leaveReason = LEAVE_OTHER;
    int32_t m_searchSize = 0;
    int32_t m_searchExtra = 0;
    uint8_t m_joinById = 0;
    uint64_t m_joinLobby = 0;
    float m_checksumTime = 0;
    int32_t m_checksumValue = 0;
    int32_t m_lobbyData[7] = {-1, -1, -1, -1, -1, -1, 0};
    float m_lobbyDataTime = 0;
    uint64_t m_hostUserId = 0;      // the host's peer on a client: host-only messages come from it
    bool m_lostDecided = false;     // state 13 has reported its decision
    bool m_matchStarting = false;
};

// The application's session service: the one made current with setNetworkService, else the
// process's own (made on first use).
NetworkService* getNetworkService();
// Tests that run several machines in one process make each machine's service current in turn.
void setNetworkService(NetworkService* service);
