// The applications interface of the game-platform client: ownership, ban state and language.
#pragma once

#include "steam_types.h"

class ISteamApps {
public:
    virtual bool BIsSubscribed() = 0;
    // True when the platform has banned the account from online play.
    virtual bool BIsVACBanned() = 0;
    // "english", "french", "italian", "german", "spanish", "polish", "czech", "russian" ...
    virtual const char* GetCurrentGameLanguage() = 0;

protected:
    ~ISteamApps() = default;
};
