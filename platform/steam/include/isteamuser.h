// The user interface of the game-platform client: the local user's id and logged-on state, and
// the notifications about the connection to the platform's servers.
#pragma once

#include "steam_types.h"

class ISteamUser {
public:
    virtual bool BLoggedOn() = 0;
    virtual CSteamID GetSteamID() = 0;

protected:
    ~ISteamUser() = default;
};

struct SteamServersConnected_t {
    enum { k_iCallback = 101 };
};

struct SteamServerConnectFailure_t {
    enum { k_iCallback = 102 };
    EResult m_eResult;
    bool m_bStillRetrying;
};

struct SteamServersDisconnected_t {
    enum { k_iCallback = 103 };
    EResult m_eResult;
};

struct IPCFailure_t {
    enum { k_iCallback = 117 };
    enum EFailureType { k_EFailureFlushedCallbackQueue = 0, k_EFailurePipeFail = 1 };
    uint8 m_eFailureType;
};
