// The matchmaking interface of the game-platform client: lobbies, their data and the lobby search.
#pragma once

#include "steam_types.h"

enum ELobbyType {
    k_ELobbyTypePrivate = 0,      // joined by id or invitation only
    k_ELobbyTypeFriendsOnly = 1,  // not found by searches
    k_ELobbyTypePublic = 2,       // found by searches
    k_ELobbyTypeInvisible = 3,
};

// How a lobby's value compares with a search filter's value (the lobby's value on the left).
enum ELobbyComparison {
    k_ELobbyComparisonEqualToOrLessThan = -2,
    k_ELobbyComparisonLessThan = -1,
    k_ELobbyComparisonEqual = 0,
    k_ELobbyComparisonGreaterThan = 1,
    k_ELobbyComparisonEqualToOrGreaterThan = 2,
    k_ELobbyComparisonNotEqual = 3,
};

enum EChatRoomEnterResponse {
    k_EChatRoomEnterResponseSuccess = 1,
    k_EChatRoomEnterResponseDoesntExist = 2,
    k_EChatRoomEnterResponseNotAllowed = 3,   // e.g. the owner made the lobby not joinable
    k_EChatRoomEnterResponseFull = 4,
    k_EChatRoomEnterResponseError = 5,
};

enum EChatMemberStateChange {
    k_EChatMemberStateChangeEntered = 0x0001,
    k_EChatMemberStateChangeLeft = 0x0002,
    k_EChatMemberStateChangeDisconnected = 0x0004,
};

const int k_nMaxLobbyMembers = 250;
const int k_nMaxLobbyKeyLength = 255;
const int k_cubChatMetadataMax = 8192;   // longest lobby data value

class ISteamMatchmaking {
public:
    // Call result LobbyCreated_t; the creator is the owner and first member.
    virtual SteamAPICall_t CreateLobby(ELobbyType eLobbyType, int cMaxMembers) = 0;
    // Call result LobbyEnter_t.
    virtual SteamAPICall_t JoinLobby(CSteamID steamIDLobby) = 0;
    virtual void LeaveLobby(CSteamID steamIDLobby) = 0;
    // Owner only; the members get LobbyDataUpdate_t.
    virtual bool SetLobbyData(CSteamID steamIDLobby, const char* pchKey, const char* pchValue) = 0;
    // "" when the key is missing or the lobby unknown. The text stays valid for a while only:
    // copy it.
    virtual const char* GetLobbyData(CSteamID steamIDLobby, const char* pchKey) = 0;
    // Owner only.
    virtual bool SetLobbyJoinable(CSteamID steamIDLobby, bool bLobbyJoinable) = 0;
    virtual CSteamID GetLobbyOwner(CSteamID steamIDLobby) = 0;
    // Members of a lobby one is in, or of a lobby found by the last search.
    virtual int GetNumLobbyMembers(CSteamID steamIDLobby) = 0;
    // Only for a lobby one is in.
    virtual CSteamID GetLobbyMemberByIndex(CSteamID steamIDLobby, int iMember) = 0;

    // Filters of the next RequestLobbyList (they are used up by it).
    virtual void AddRequestLobbyListStringFilter(const char* pchKeyToMatch, const char* pchValueToMatch,
                                                 ELobbyComparison eComparisonType) = 0;
    virtual void AddRequestLobbyListNumericalFilter(const char* pchKeyToMatch, int nValueToMatch,
                                                    ELobbyComparison eComparisonType) = 0;
    // Orders the results by how near the value is (lobbies without it come last).
    virtual void AddRequestLobbyListNearValueFilter(const char* pchKeyToMatch, int nValueToBeCloseTo) = 0;
    virtual void AddRequestLobbyListResultCountFilter(int cMaxResults) = 0;
    // Call result LobbyMatchList_t: public, joinable lobbies with room, at most 50.
    virtual SteamAPICall_t RequestLobbyList() = 0;
    virtual CSteamID GetLobbyByIndex(int iLobby) = 0;

protected:
    ~ISteamMatchmaking() = default;
};

struct LobbyEnter_t {
    enum { k_iCallback = 504 };
    uint64 m_ulSteamIDLobby;
    uint32 m_rgfChatPermissions;
    bool m_bLocked;
    uint32 m_EChatRoomEnterResponse;
};

// A lobby's data changed (m_ulSteamIDMember is the lobby) or a member's.
struct LobbyDataUpdate_t {
    enum { k_iCallback = 505 };
    uint64 m_ulSteamIDLobby;
    uint64 m_ulSteamIDMember;
    uint8 m_bSuccess;
};

// A member entered or left.
struct LobbyChatUpdate_t {
    enum { k_iCallback = 506 };
    uint64 m_ulSteamIDLobby;
    uint64 m_ulSteamIDUserChanged;
    uint64 m_ulSteamIDMakingChange;
    uint32 m_rgfChatMemberStateChange;
};

struct LobbyGameCreated_t {
    enum { k_iCallback = 509 };
    uint64 m_ulSteamIDLobby;
    uint64 m_ulSteamIDGameServer;
    uint32 m_unIP;
    uint16 m_usPort;
};

struct LobbyMatchList_t {
    enum { k_iCallback = 510 };
    uint32 m_nLobbiesMatching;
};

struct LobbyCreated_t {
    enum { k_iCallback = 513 };
    EResult m_eResult;
    uint64 m_ulSteamIDLobby;
};
