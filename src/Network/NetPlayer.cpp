/*
 * Fills, empties, copies and reads the record of one session seat. The first character of the name
 * decides whether the seat counts as occupied, so a reset record reads as free and a filled one
 * needs a non-empty name.
 */
#include "NetPlayer.h"

#include <cstring>
#include <string>

#include "foundation/Presentation/BitmapText.h"
#include "steam_api.h"

void NetPlayer::reset()
{
    peer = nullptr;
    std::memset(name, 0, sizeof name);
    platformValue = 0;
    userId = 0;
    peerId = 0;
    playerId = NETPLAYERID_UNDEFINED;
    slot = -1;
    loaded = 0;
}

void NetPlayer::clear()
{
    userId = 0;
    peerId = 0;
    reset();
}

void NetPlayer::set(const char* text, uint32_t value, uint64_t user, uint64_t peerUser, int32_t id, int32_t newSlot,
                    HNetNode* node)
{
    // Clears loaded and the tail of name, neither of which is written below, so nothing of an
    // earlier player survives in the seat.
    reset();
    const std::u16string wide = Utf8::toWide(text ? text : "");
    // Leaves room for the terminator: a name of 70 units keeps units 0 to 62, and the zero lands
    // at index 63.
    const size_t n = wide.size() < (size_t)(NETPLAYER_NAME_LEN - 1) ? wide.size() : (size_t)(NETPLAYER_NAME_LEN - 1);
    for (size_t i = 0; i < n; ++i) name[i] = wide[i];
    name[n] = 0;
    platformValue = value;
    userId = user;
    peerId = peerUser;
    playerId = id;
    slot = newSlot;
    peer = node;
}

void NetPlayer::assign(const NetPlayer& other)
{
    peer = other.peer;
    std::memcpy(name, other.name, sizeof name);
    platformValue = other.platformValue;
    userId = other.userId;
    peerId = other.peerId;
    playerId = other.playerId;
    slot = other.slot;
    loaded = other.loaded;
}

void NetPlayer::copyName(char16_t* destination) const
{
    if (!destination) return;
    int32_t i = 0;
    for (; i < NETPLAYER_NAME_LEN - 1 && name[i]; ++i) destination[i] = name[i];
    destination[i] = 0;
}

void NetPlayer::getNameAscii(char* destination) const
{
    if (!destination) return;
    int32_t i = 0;
    for (; i < NETPLAYER_NAME_LEN - 1 && name[i]; ++i) destination[i] = (char)(name[i] & 0xFF);
    destination[i] = 0;
}

bool NetPlayer::isLocalUser() const
{
    ISteamUser* user = SteamUser();
    // A record with userId 0 never matches, so a free seat is not taken for the local user.
    return user && userId != 0 && user->GetSteamID().ConvertToUint64() == userId;
}

int32_t NetPlayer::getTeam() const
{
    if (slot == 0 || slot == 2) return 0;
    if (slot == 1 || slot == 3) return 1;
    return -1;
}
