// The utilities interface of the game-platform client.
#pragma once

#include "steam_types.h"

class ISteamUtils {
public:
    virtual AppId_t GetAppID() = 0;
    virtual bool IsOverlayEnabled() = 0;
    virtual void SetOverlayNotificationPosition(ENotificationPosition eNotificationPosition) = 0;
    // The hook receives the client's warnings; without one they go to the standard error.
    virtual void SetWarningMessageHook(SteamAPIWarningMessageHook_t pFunction) = 0;

protected:
    ~ISteamUtils() = default;
};

struct SteamShutdown_t {
    enum { k_iCallback = 704 };
};
