// One of the four players of an online session. The host is always player 0; a player's id is
// also its controller index in online games. Slots 0 and 1 lead teams 0 and 1; slot 2 plays with
// slot 0, slot 3 with slot 1.
#pragma once

#include <cstdint>

class HNetNode;

constexpr int32_t NETPLAYERID_UNDEFINED = 4;
constexpr int32_t NETPLAYER_NAME_LEN = 64;   // wide characters, terminator included

class NetPlayer {
public:
    NetPlayer() { reset(); }

    // Peer null, name empty, platform value and both ids 0, player id 4, slot -1, not loaded.
    void reset();
    void clear();
    // The name comes as UTF-8 and is kept as wide text (cut to 63 characters).
    void set(const char* name, uint32_t platformValue, uint64_t userId, uint64_t peerId, int32_t playerId,
             int32_t slot, HNetNode* peer);
    void assign(const NetPlayer& other);
    // Copies the wide name with its terminator (NETPLAYER_NAME_LEN units at most).
    void copyName(char16_t* destination) const;
    // The low byte of each wide character, NUL-terminated (at least NETPLAYER_NAME_LEN bytes).
    void getNameAscii(char* destination) const;
    bool isLocalUser() const;
    // 0 for slots 0 and 2, 1 for slots 1 and 3, -1 otherwise.
    int32_t getTeam() const;
    bool isTeamLeader() const { return slot == 0 || slot == 1; }
    bool isOccupied() const { return name[0] != 0; }

    HNetNode* peer;
    char16_t name[NETPLAYER_NAME_LEN];
    uint32_t platformValue;
    uint64_t userId;
    uint64_t peerId;
    int32_t playerId;
    int32_t slot;
    uint8_t loaded;
};
