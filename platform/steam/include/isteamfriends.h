// The friends interface of the game-platform client: persona names and states, the overlay, and
// the overlay's notifications (overlay shown, game-server change, lobby invitation accepted).
#pragma once

#include "steam_types.h"

class ISteamFriends {
public:
    // The local user's persona name.
    virtual const char* GetPersonaName() = 0;
    // Another user's persona name; "" when the user is unknown to the platform.
    virtual const char* GetFriendPersonaName(CSteamID steamIDFriend) = 0;
    virtual EPersonaState GetFriendPersonaState(CSteamID steamIDFriend) = 0;
    // Opens the overlay on a page ("Friends", "LobbyInvite", "Achievements" ...).
    virtual void ActivateGameOverlay(const char* pchDialog) = 0;
    // Opens the overlay on a page about a user ("steamid" ...).
    virtual void ActivateGameOverlayToUser(const char* pchDialog, CSteamID steamID) = 0;

protected:
    ~ISteamFriends() = default;
};

struct GameOverlayActivated_t {
    enum { k_iCallback = 331 };
    uint8 m_bActive;
};

struct GameServerChangeRequested_t {
    enum { k_iCallback = 332 };
    char m_rgchServer[64];
    char m_rgchPassword[64];
};

// The user accepted an invitation to a lobby (or asked to join a friend's lobby).
struct GameLobbyJoinRequested_t {
    enum { k_iCallback = 333 };
    CSteamID m_steamIDLobby;
    CSteamID m_steamIDFriend;
};
