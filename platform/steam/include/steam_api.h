// The game-platform client as this program uses it: life cycle, callbacks and call results, and
// the interfaces. Our own stand-in: it serves the calls from local back ends (a per-user folder for
// files and statistics, a shared leaderboard file, and hubs for lobbies and peer-to-peer packets);
// platform/steam/README.md describes its settings.
#pragma once

#include "steam_types.h"
#include "steam_callback.h"
#include "isteamuser.h"
#include "isteamfriends.h"
#include "isteamutils.h"
#include "isteamapps.h"
#include "isteamremotestorage.h"
#include "isteamuserstats.h"
#include "isteammatchmaking.h"
#include "isteamnetworking.h"

// Starts the client; true on success. Works before main (from a static object's constructor).
bool SteamAPI_Init();
// Stops the client; the interfaces are null afterwards until the next SteamAPI_Init.
void SteamAPI_Shutdown();
// Delivers the callbacks and call results that have arrived, on the calling thread.
void SteamAPI_RunCallbacks();

// The interfaces of the started client; null while it is not started.
ISteamUser* SteamUser();
ISteamFriends* SteamFriends();
ISteamUtils* SteamUtils();
ISteamApps* SteamApps();
ISteamRemoteStorage* SteamRemoteStorage();
ISteamUserStats* SteamUserStats();
ISteamMatchmaking* SteamMatchmaking();
ISteamNetworking* SteamNetworking();
