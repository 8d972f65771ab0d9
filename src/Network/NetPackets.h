// The game's packet services of a session (the battle set-up, the match settings, the players'
// statistics). Each is an HNetworkService created by the session service with the others and
// deleted when the session ends. Everything received is another machine's: lengths are exact,
// and a packet from a peer without a player changes nothing.
#pragma once

#include <cstdint>

#include "foundation/Network/HNetwork.h"

class NetworkService;
class PlayerLeaderboardStats;

// Packed 4-bit values: 0xF stands for -1 (none).
// Every player's battle set-up, both teams' faction and core units, the players' checksums, the
// teams' values and the battle's random seed: 56 bytes, little-endian.
//   0 + 8p  i32 checksum of player p (by player id)
//   4 + 8p  unit1 | unit2 << 4      5 + 8p  quantity1 | quantity2 << 4
//   6 + 8p  artifact | artifact2 << 4   7 + 8p  spell | microphone << 4
//   32 + 8t faction | core1 << 4    33 + 8t core2 | core3 << 4    36 + 8t i32 team value
//   48      i32 seed                52      i32 send mode (0 whole, 1 team part, 2 player part)
class PacketBattleData final : public HNetworkService {
public:
    static constexpr uint16_t SERVICE_ID = 11;
    static constexpr uint32_t SIZE = 56;
    enum SendMode : int32_t { MODE_WHOLE = 0, MODE_TEAM = 1, MODE_PLAYER = 2 };

    explicit PacketBattleData(NetworkService& session);

    static int32_t lowNibble(uint8_t value) { return (value & 0xF) == 0xF ? -1 : (value & 0xF); }
    static int32_t highNibble(uint8_t value) { return value >= 0xF0 ? -1 : (value >> 4); }

    uint8_t* getPlayerRecord(int32_t player);   // null outside 0..3
    uint8_t* getTeamRecord(int32_t team);       // null outside 0..1
    void setPlayerData(int32_t player, int32_t artifact, int32_t artifact2, int32_t unit1, int32_t quantity1,
                       int32_t unit2, int32_t quantity2, int32_t spell, int32_t microphone);
    void setTeamData(int32_t team, int32_t faction, int32_t core1, int32_t core2, int32_t core3);
    // Player fields (-1 for none) and team fields.
    int32_t getUnit1(int32_t player) const;
    int32_t getUnit2(int32_t player) const;
    int32_t getQuantity1(int32_t player) const;
    int32_t getQuantity2(int32_t player) const;
    int32_t getArtifact(int32_t player) const;
    int32_t getArtifact2(int32_t player) const;
    int32_t getSpell(int32_t player) const;
    int32_t getFaction(int32_t team) const;
    int32_t getCore(int32_t team, int32_t index) const;   // index 0..2

    // Sets a player's record and its team's (by the player's slot); with send, sends the whole
    // packet: the host to all, a client to the host.
    void setPlayerSetup(int32_t player, int32_t artifact, int32_t artifact2, int32_t faction, int32_t unit1,
                        int32_t quantity1, int32_t unit2, int32_t quantity2, int32_t core1, int32_t core2,
                        int32_t core3, int32_t spell, int32_t microphone, bool send);
    // The same from a battle profile slot.
    void sendLocalProfile(int32_t player, int32_t profileSlot, bool send);
    // Writes a player's set-up into a battle profile slot.
    void applyPlayerRecord(int32_t profileSlot, int32_t player);
    void resetForOnline();
    void setChecksum(int32_t player, int32_t value);
    int32_t getChecksum(int32_t player) const;
    void setTeamValue(int32_t team, int32_t value);
    int32_t getTeamValue(int32_t team) const;
    // Host only: stores the seed and sends the whole packet to all.
    void setSeed(int32_t seed);
    int32_t getSeed() const;
    void sendTo(HNetNode* peer);
    void clearPlayer(int32_t player);
    const uint8_t* data() const { return m_data; }

    int recv(const uint8_t* payload, uint32_t length, HNetNode* sender) override;

private:
    void sendMode(int32_t mode);
    NetworkService& m_session;
    uint8_t m_data[SIZE];
};

// The match settings the host chose: 12 bytes; a client takes them from the host only.
//   0 u16 0, 2 u16 0xFFFF, 4 turn clock, 5 hero level setting (level + 1), 6 unit level,
//   7 option bits (bit 0 artifacts allowed), 8 u32 the sender's reserved word.
class PacketMultiplayerSettings final : public HNetworkService {
public:
    static constexpr uint16_t SERVICE_ID = 16;
    static constexpr uint32_t SIZE = 12;

    explicit PacketMultiplayerSettings(NetworkService& session);
    // Stores and sends to all.
    void set(uint8_t turnClock, uint8_t heroLevel, uint8_t unitLevel, uint8_t options, uint32_t reserved);
    void sendTo(HNetNode* peer);
    const uint8_t* data() const { return m_data; }

    int recv(const uint8_t* payload, uint32_t length, HNetNode* sender) override;

private:
    NetworkService& m_session;
    uint8_t m_data[SIZE];
};

// The players' leaderboard statistics: a 56-byte record, or the 4-byte request marker.
class PacketPlayerStats final : public HNetworkService {
public:
    static constexpr uint16_t SERVICE_ID = 21;
    static constexpr uint32_t SIZE = 56;
    static constexpr uint32_t REQUEST_MARKER = 0x1290875A;

    explicit PacketPlayerStats(NetworkService& session);
    void sendStats(const PlayerLeaderboardStats& stats, HNetNode* peer);
    void requestStats(HNetNode* peer);

    int recv(const uint8_t* payload, uint32_t length, HNetNode* sender) override;

private:
    NetworkService& m_session;
};
