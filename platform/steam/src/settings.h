// Who a client runs as and where its data lives, worked out from its settings.
#pragma once

#include "steam_standin.h"

#include <string>

namespace SteamStandIn {

struct Identity {
    CSteamID id;
    std::string persona;
    std::string language;
    std::string dataHome;   // "" when no data folder can be found
};

// Fills the defaults (login name, derived id, "english", the XDG data folder); false with a
// reason when the settings name an id that is not an individual user's.
bool resolveIdentity(const ClientSettings& settings, Identity& out, std::string& error);

// The individual user id the stand-in derives from a name (the same name gives the same id).
CSteamID userIdForName(const std::string& name);

uint32 stableHash(const std::string& text);

}  // namespace SteamStandIn
