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

class HNetNode;
struct HNetMsg;
struct LobbySearchResult;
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

class NetworkService {
public:
    using MessageCallback = void (*)();

    NetworkService();
    virtual ~NetworkService();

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

    // ---- battle traffic and set-up ----
    void sendLoadComplete();
    void sendChecksum(uint32_t value);
    uint32_t getPlayerChecksum(const NetPlayer* player) const;
    uint32_t getLocalChecksum() const;
    void setOpponentTeamValue(uint32_t value);
    uint32_t getOwnTeamValue() const;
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

private:
    MultiPlayerActionQueue* m_actionQueue = nullptr;
    PacketMultiplayerSettings* m_settings = nullptr;
    PacketBattleData* m_battleData = nullptr;
    PacketMenuInput* m_menuInput = nullptr;
    PacketPlayerStats* m_playerStats = nullptr;
    NetPlayer m_players[MAX_PLAYERS];
    int32_t m_sessionState = SS_IDLE;
    int32_t m_leaveReason = LEAVE_OTHER;
    bool m_matchStarting = false;
};

// The application's session service, or null before it exists.
NetworkService* getNetworkService();
