// The match lobby: create (public or friends-only) or join one, leave it, lock it, answer
// membership questions for the transport and the session service, and publish the lobby data by
// which other players' searches find and describe it.
//
// Lobby data keys written by the host (decimal text unless said):
//   "name"             "<persona>'s lobby", written once when the lobby is made
//   "size"             2 or 4 players
//   "avg_level"        the players' average level
//   "flags"            bit 1 turn clock set, bit 0 match options set, bit 4 always
//   "ping"             1
//   "game"             "tarnwick": searches accept only these lobbies
//   "slot_status_t1p1", "slot_status_t1p2", "slot_status_t2p1", "slot_status_t2p2"
//                      slots 0..3: 0 free, 1 closed, 2 taken without a valid choice, 3 + item code
//   "host_steam_id"    the host's 64-bit user id
#pragma once

#include <cstdint>
#include <vector>

#include "steam_api.h"

// The value every search asks for and every host writes under "game".
constexpr const char* LOBBY_GAME_NAME = "tarnwick";

class SessionManager {
public:
    // Result of the last lobby creation or join.
    enum EnterResult : int32_t {
        ENTER_OK = 0,            // or the join was given up
        ENTER_FULL = 1,
        ENTER_GONE = 2,          // the lobby no longer exists, or the platform call failed
        ENTER_REFUSED = 3,
    };

    virtual ~SessionManager() = default;
    virtual void leaveLobby() = 0;
    // Returns whether a platform call was issued; the two further values are for other platforms.
    virtual bool createLobby(int32_t publicSlots, int32_t privateSlots, int32_t unused1 = 0, int32_t unused2 = 0) = 0;
    virtual bool refresh() = 0;
    virtual bool isIdle() const = 0;
    virtual bool hasLobby() const = 0;
    virtual bool onMemberJoined(uint32_t memberValue, bool hostMark) = 0;
    virtual bool onMemberLeft(uint32_t memberValue, const char* name) = 0;
    virtual void lockLobby() = 0;
    virtual void unlockLobby() = 0;
    virtual int32_t getPublicSlots() const = 0;
    virtual int32_t getPrivateSlots() const = 0;
    virtual uint64_t getLobbyOwner() const = 0;
    virtual bool getPeerId(uint64_t userId, uint64_t* out) const = 0;
    virtual bool isHost() const = 0;
    virtual bool isLocked() const = 0;
    virtual bool isBusy() const = 0;
    virtual uint32_t getMemberValue() const = 0;
    virtual uint64_t getLocalPeerId() const = 0;
    // sizeFlag 0 writes "size" 2, 1 writes 4, any other nothing.
    virtual void setLobbyData(int32_t sizeFlag, int32_t s0, int32_t s1, int32_t s2, int32_t s3, int32_t averageLevel,
                              int32_t flags) = 0;
    // Per-index value of the lobby; always true here.
    virtual bool getSessionManagerValue(int32_t /*index*/) const { return true; }
    // 0 for the host; otherwise whether the owner is a member (isLobbyMember).
    virtual int32_t isOwnerMember() const = 0;
    // 0 when the user is a member of the current lobby, 2 otherwise (also without a lobby).
    virtual int32_t isLobbyMember(uint64_t userId) const = 0;
};

class SessionManagerWin32 final : public SessionManager {
public:
    struct MemberEvent {
        bool joined;
        uint32_t memberValue;
    };

    // The process's manager, made on first use.
    static SessionManagerWin32& getInstance();

    // A manager of its own registers with the current client (tests make one per client).
    SessionManagerWin32();
    ~SessionManagerWin32() override;

    void leaveLobby() override;
    bool createLobby(int32_t publicSlots, int32_t privateSlots, int32_t unused1 = 0, int32_t unused2 = 0) override;
    // Returns whether a platform call was issued.
    bool joinLobby(uint64_t lobby);
    bool refresh() override;
    bool isIdle() const override { return !m_busy; }
    bool hasLobby() const override { return m_lobby != 0; }
    bool onMemberJoined(uint32_t memberValue, bool hostMark) override;
    bool onMemberLeft(uint32_t memberValue, const char* name) override;
    void lockLobby() override;
    void unlockLobby() override;
    int32_t getPublicSlots() const override { return m_publicSlots; }
    int32_t getPrivateSlots() const override { return m_privateSlots; }
    uint64_t getLobbyOwner() const override { return m_owner; }
    bool getPeerId(uint64_t userId, uint64_t* out) const override;
    bool isHost() const override { return m_host; }
    bool isLocked() const override { return m_locked; }
    bool isBusy() const override { return m_busy; }
    uint32_t getMemberValue() const override { return 0; }
    uint64_t getLocalPeerId() const override;
    void setLobbyData(int32_t sizeFlag, int32_t s0, int32_t s1, int32_t s2, int32_t s3, int32_t averageLevel,
                      int32_t flags) override;
    int32_t isOwnerMember() const override;
    int32_t isLobbyMember(uint64_t userId) const override;

    int32_t getEnterResult() const { return m_enterResult; }
    uint64_t getCurrentLobby() const { return m_lobby; }
    const std::vector<MemberEvent>& memberEvents() const { return m_memberEvents; }

private:
    void onLobbyCreated(LobbyCreated_t* result, bool ioFailure);
    void onLobbyEntered(LobbyEnter_t* result, bool ioFailure);
    STEAM_CALLBACK(SessionManagerWin32, onLobbyGameCreated, LobbyGameCreated_t, m_gameCreatedCallback);
    STEAM_CALLBACK(SessionManagerWin32, onLobbyDataUpdate, LobbyDataUpdate_t, m_dataUpdateCallback);
    STEAM_CALLBACK(SessionManagerWin32, onIpcFailure, IPCFailure_t, m_ipcFailureCallback);
    STEAM_CALLBACK(SessionManagerWin32, onShutdown, SteamShutdown_t, m_shutdownCallback);

    CCallResult<SessionManagerWin32, LobbyCreated_t> m_createdResult;
    CCallResult<SessionManagerWin32, LobbyEnter_t> m_enteredResult;
    int32_t m_enterResult = ENTER_OK;
    uint64_t m_lobby = 0;
    int32_t m_publicSlots = 0;
    int32_t m_privateSlots = 0;
    bool m_host = false;
    bool m_busy = false;
    bool m_locked = false;
    uint64_t m_owner = 0;
    std::vector<MemberEvent> m_memberEvents;
};
