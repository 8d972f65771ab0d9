/*
 * Keeps the battle set-up and the match settings as byte arrays already in wire layout: setters
 * write in place, getters unpack, and sending passes the array as it is. For battle data a client
 * sends its copy to the host, the host's recv merges the parts that sender may change and sends
 * the result to all, and a client's recv then takes it over, except for one team value in slots 0
 * and 1. Settings are taken from the host alone. Statistics are not stored here: a short request
 * is answered with the full record, and a received record goes to the session.
 */
#include "NetPackets.h"

#include <cstring>

#include "NetworkService.h"
#include "WireBytes.h"
#include "foundation/Services/PlayerLeaderboardStats.h"
#include "foundation/Util.h"
#include "src/Saves/Profile.h"

namespace {

constexpr uint32_t TEAM_BASE = 32;
constexpr uint32_t SEED_OFFSET = 48;
constexpr uint32_t MODE_OFFSET = 52;

// Checks a packed value against -1..14 and keeps its low 4 bits (-1 becomes 0xF).
uint8_t nibble(int32_t value, const char* expression)
{
    // 15 is excluded because its bits are the code for -1. If logAssert returns, the value is
    // still cut to 4 bits, so 15 would read back as -1 and 16 as 0.
    if (value < -1 || value > 14)
        logAssert(expression, __FILE__, "PacketBattleData::set", __LINE__, "value %d out of range", value);
    return (uint8_t)(value & 0xF);
}

uint8_t pack(int32_t low, const char* lowText, int32_t high, const char* highText)
{
    // The result of nibble is widened to int before the shift, so no high bits are lost. A low
    // value of 3 with a high value of -1 gives 0xF3.
    return (uint8_t)(nibble(low, lowText) | (nibble(high, highText) << 4));
}

}  // namespace

// ---- battle data ----

PacketBattleData::PacketBattleData(NetworkService& session) : HNetworkService(SERVICE_ID), m_session(session)
{
    // The whole array is sent, so bytes that no setter writes, such as the third and fourth of
    // each team record, need a defined value too.
    std::memset(m_data, 0, sizeof m_data);
    for (int32_t t = 0; t < 2; ++t) {
        // Faction 0 with core units 0, 1 and 2 packs to the bytes 0x00 and 0x21.
        setTeamData(t, 0, 0, 1, 2);
        // The team value starts at -1, which getTeamValue also returns for a bad team index.
        wire::put32(m_data + TEAM_BASE + 8 * t + 4, 0xFFFFFFFFu);
    }
    for (int32_t p = 0; p < 4; ++p) {
        // Zeroed bytes would read as unit 0 and artifact 0, so "none" has to be written out: 0xFF
        // makes both units -1, and the OR sets just the low nibble, artifact.
        m_data[8 * p + 4] = 0xFF;
        m_data[8 * p + 6] = (uint8_t)(m_data[8 * p + 6] | 0x0F);
    }
}

uint8_t* PacketBattleData::getPlayerRecord(int32_t player)
{
    return (player >= 0 && player < 4) ? m_data + 8 * player : nullptr;
}

uint8_t* PacketBattleData::getTeamRecord(int32_t team)
{
    return (team == 0 || team == 1) ? m_data + TEAM_BASE + 8 * team : nullptr;
}

void PacketBattleData::setPlayerData(int32_t player, int32_t artifact, int32_t artifact2, int32_t unit1,
                                     int32_t quantity1, int32_t unit2, int32_t quantity2, int32_t spell,
                                     int32_t microphone)
{
    // Writes bytes 4 to 7 only, so the checksum in bytes 0 to 3 survives a change of set-up.
    // Nothing is sent from here.
    uint8_t* r = getPlayerRecord(player);
    if (!r) return;
    if (microphone < 0 || microphone > 1)
        logAssert("_micConnected >= 0 && _micConnected <= 1", __FILE__, "PacketBattleData::t_playerData::set",
                  __LINE__, "%d", microphone);
    r[4] = pack(unit1, "_unit1 < 15 && _unit1 >= -1", unit2, "_unit2 < 15 && _unit2 >= -1");
    r[5] = pack(quantity1, "_unit1Qty < 15 && _unit1Qty >= -1", quantity2, "_unit2Qty < 15 && _unit2Qty >= -1");
    r[6] = pack(artifact, "_artifact < 15 && _artifact >= -1", artifact2, "_artifact2 < 15 && _artifact2 >= -1");
    // The microphone bit sits just above the spell nibble: spell 3 with microphone 1 gives 0x13.
    r[7] = (uint8_t)(nibble(spell, "_spell < 15 && _spell >= -1") | ((microphone & 1) << 4));
}

void PacketBattleData::setTeamData(int32_t team, int32_t faction, int32_t core1, int32_t core2, int32_t core3)
{
    uint8_t* r = getTeamRecord(team);
    if (!r) return;
    r[0] = pack(faction, "_faction < 15 && _faction >= -1", core1, "_core1 < 15 && _core1 >= -1");
    r[1] = pack(core2, "_core2 < 15 && _core2 >= -1", core3, "_core3 < 15 && _core3 >= -1");
}

// These getters return -1 both for a bad player index and for a stored "none", so a caller can't
// tell the two apart.
int32_t PacketBattleData::getUnit1(int32_t p) const { return (p >= 0 && p < 4) ? lowNibble(m_data[8 * p + 4]) : -1; }
int32_t PacketBattleData::getUnit2(int32_t p) const { return (p >= 0 && p < 4) ? highNibble(m_data[8 * p + 4]) : -1; }
int32_t PacketBattleData::getQuantity1(int32_t p) const { return (p >= 0 && p < 4) ? lowNibble(m_data[8 * p + 5]) : -1; }
int32_t PacketBattleData::getQuantity2(int32_t p) const { return (p >= 0 && p < 4) ? highNibble(m_data[8 * p + 5]) : -1; }
int32_t PacketBattleData::getArtifact(int32_t p) const { return (p >= 0 && p < 4) ? lowNibble(m_data[8 * p + 6]) : -1; }
int32_t PacketBattleData::getArtifact2(int32_t p) const { return (p >= 0 && p < 4) ? highNibble(m_data[8 * p + 6]) : -1; }
int32_t PacketBattleData::getSpell(int32_t p) const { return (p >= 0 && p < 4) ? lowNibble(m_data[8 * p + 7]) : -1; }

int32_t PacketBattleData::getFaction(int32_t t) const
{
    // A team of -1 is allowed and gives -1; applyPlayerRecord relies on this for a player without
    // a team.
    return (t == 0 || t == 1) ? lowNibble(m_data[TEAM_BASE + 8 * t]) : -1;
}

int32_t PacketBattleData::getCore(int32_t t, int32_t index) const
{
    if (t != 0 && t != 1) return -1;
    const uint8_t* r = m_data + TEAM_BASE + 8 * t;
    // The faction takes the first low nibble, so the cores are shifted by one: core 0 is the high
    // half of the first byte, cores 1 and 2 share the second.
    switch (index) {
    case 0: return highNibble(r[0]);
    case 1: return lowNibble(r[1]);
    case 2: return highNibble(r[1]);
    default: return -1;
    }
}

void PacketBattleData::setPlayerSetup(int32_t player, int32_t artifact, int32_t artifact2, int32_t faction,
                                      int32_t unit1, int32_t quantity1, int32_t unit2, int32_t quantity2, int32_t core1,
                                      int32_t core2, int32_t core3, int32_t spell, int32_t microphone, bool send)
{
    setPlayerData(player, artifact, artifact2, unit1, quantity1, unit2, quantity2, spell, microphone);
    NetPlayer* p = m_session.getPlayer(player);
    // The team comes from the session, not from the caller. For an unknown player or one without a
    // team, only the player record is written and the team data stays as it was.
    const int32_t team = p ? p->getTeam() : -1;
    if (team >= 0) setTeamData(team, faction, core1, core2, core3);
    if (send) sendMode(MODE_WHOLE);
}

void PacketBattleData::sendLocalProfile(int32_t player, int32_t slot, bool send)
{
    using Profile::getProfileStat;
    // The stat numbers must match those applyPlayerRecord writes, or a set-up would land in other
    // fields on the receiving side. The microphone is passed as 0, which clears its bit.
    setPlayerSetup(player, getProfileStat(slot, 4), getProfileStat(slot, 26), getProfileStat(slot, 0),
                   getProfileStat(slot, 14), getProfileStat(slot, 16), getProfileStat(slot, 17),
                   getProfileStat(slot, 19), getProfileStat(slot, 8), getProfileStat(slot, 10),
                   getProfileStat(slot, 12), getProfileStat(slot, 3), 0, send);
}

void PacketBattleData::applyPlayerRecord(int32_t slot, int32_t player)
{
    if (player < 0 || player > 3) return;
    NetPlayer* p = m_session.getPlayer(player);
    const int32_t team = p ? p->getTeam() : -1;
    const int32_t faction = getFaction(team);
    const int32_t spell = getSpell(player);
    // The hero's name and character are not in the packet. They are derived here from faction and
    // spell, then stored as stats 6 and 5.
    const int32_t code = Profile::makeHeroCode(faction, spell);
    Profile::setProfileStat(slot, 4, getArtifact(player));
    Profile::setProfileStat(slot, 26, getArtifact2(player));
    Profile::setProfileStat(slot, 0, faction);
    Profile::setProfileStat(slot, 14, getUnit1(player));
    Profile::setProfileStat(slot, 16, getQuantity1(player));
    Profile::setProfileStat(slot, 17, getUnit2(player));
    Profile::setProfileStat(slot, 19, getQuantity2(player));
    Profile::setProfileStat(slot, 6, Profile::heroNameTextId(code));
    Profile::setProfileStat(slot, 5, Profile::heroCharacterId(code));
    if (team >= 0) {
        // A core of -1 is skipped, so the profile slot keeps the core unit it already has.
        if (getCore(team, 0) >= 0) Profile::setProfileStat(slot, 8, getCore(team, 0));
        if (getCore(team, 1) >= 0) Profile::setProfileStat(slot, 10, getCore(team, 1));
        if (getCore(team, 2) >= 0) Profile::setProfileStat(slot, 12, getCore(team, 2));
    }
    Profile::setProfileStat(slot, 3, spell);
}

void PacketBattleData::resetForOnline()
{
    // Brings the profile slots and the packet to the same start: core units 0, 1 and 2, no units
    // and no first artifact. It is a local change, since nothing is sent.
    for (int32_t slot = 0; slot < 4; ++slot) {
        Profile::setProfileStat(slot, 8, 0);
        Profile::setProfileStat(slot, 10, 1);
        Profile::setProfileStat(slot, 12, 2);
        Profile::setProfileStat(slot, 14, -1);
        Profile::setProfileStat(slot, 17, -1);
        Profile::setProfileStat(slot, 4, -1);
    }
    // The faction is read back and written again because it shares a byte with core 0; a stored -1
    // survives the round trip.
    for (int32_t t = 0; t < 2; ++t) setTeamData(t, getFaction(t), 0, 1, 2);
    for (int32_t p = 0; p < 4; ++p) {
        m_data[8 * p + 4] = 0xFF;
        m_data[8 * p + 6] = (uint8_t)(m_data[8 * p + 6] | 0x0F);
    }
}

void PacketBattleData::setChecksum(int32_t player, int32_t value)
{
    uint8_t* r = getPlayerRecord(player);
    if (!r) return;
    // sendMode sends m_data itself, so the value has to be in the array for the send. On a client
    // that holds 0 and sets 77, getChecksum still returns 0 afterwards.
    const uint32_t before = wire::get32(r);
    wire::put32(r, (uint32_t)value);
    sendMode(MODE_PLAYER);
    // A client's own value counts only once the host's merged packet brings it back.
    if (!HNetwork::isServer()) wire::put32(r, before);
}

int32_t PacketBattleData::getChecksum(int32_t player) const
{
    // 0 is returned for a bad index and is also the initial checksum, so it doesn't prove that one
    // was received.
    return (player >= 0 && player < 4) ? (int32_t)wire::get32(m_data + 8 * player) : 0;
}

void PacketBattleData::setTeamValue(int32_t team, int32_t value)
{
    uint8_t* r = getTeamRecord(team);
    if (!r) return;
    // Unlike a checksum, the value stays in the local array after the send, on a client as well.
    wire::put32(r + 4, (uint32_t)value);
    sendMode(MODE_TEAM);
}

int32_t PacketBattleData::getTeamValue(int32_t team) const
{
    return (team == 0 || team == 1) ? (int32_t)wire::get32(m_data + TEAM_BASE + 8 * team + 4) : -1;
}

void PacketBattleData::setSeed(int32_t seed)
{
    if (!HNetwork::isServer()) return;
    wire::put32(m_data + SEED_OFFSET, (uint32_t)seed);
    sendMode(MODE_WHOLE);
}

int32_t PacketBattleData::getSeed() const { return (int32_t)wire::get32(m_data + SEED_OFFSET); }

void PacketBattleData::sendTo(HNetNode* peer)
{
    if (!peer) return;
    // The mode left by an earlier send is still in the array. After setTeamValue it would be
    // MODE_TEAM, and the peer would then ignore the player records.
    wire::put32(m_data + MODE_OFFSET, MODE_WHOLE);
    send(m_data, SIZE, peer);
}

void PacketBattleData::clearPlayer(int32_t player)
{
    uint8_t* r = getPlayerRecord(player);
    if (!r) return;
    // Clears the local record, checksum included; peers see it only with a later send.
    wire::put32(r, 0);
    r[4] = 0;
    r[5] = 0;
    r[6] = 0x0F;
    r[7] = 0;
}

void PacketBattleData::sendMode(int32_t mode)
{
    // The full 56 bytes go out in every mode; the mode only tells the receiver which parts to
    // take.
    wire::put32(m_data + MODE_OFFSET, (uint32_t)mode);
    if (HNetwork::isServer()) {
        // A null peer addresses everyone, while a client sends to the host's peer alone. Without a
        // known host peer the client's change stays local and no error is reported.
        send(m_data, SIZE, nullptr);
    } else if (NetPlayer* host = m_session.getHostPlayer()) {
        if (host->peer) send(m_data, SIZE, host->peer);
    }
}

int PacketBattleData::recv(const uint8_t* payload, uint32_t length, HNetNode* sender)
{
    // The exact length keeps all the fixed offsets below inside the payload.
    if (!payload || length != SIZE) return 0;
    NetPlayer* from = m_session.findPlayerByPeer(sender);
    // The local player is required because its slot is read further down.
    if (!from || !m_session.getLocalPlayer()) return 0;
    const int32_t id = from->playerId;
    // The id becomes a byte offset, 8 * id, so it must be checked before the copies.
    if (id < 0 || id > 3) return 0;
    const int32_t team = from->getTeam();
    const int32_t mode = (int32_t)wire::get32(payload + MODE_OFFSET);

    if (HNetwork::isServer()) {
        // Each client owns its own player record and its team's record; the merged packet goes to all.
        if (mode != MODE_TEAM) std::memcpy(m_data + 8 * id, payload + 8 * id, 8);
        if (team >= 0) {
            // For team 1 this is 40: bytes 40 and 41 hold faction and cores, 44 to 47 the team
            // value. The two bytes between them are not copied.
            const uint32_t t = TEAM_BASE + 8 * team;
            if (mode != MODE_PLAYER) {
                std::memcpy(m_data + t, payload + t, 2);
                std::memcpy(m_data + t + 4, payload + t + 4, 4);
            }
            // Whatever the mode, slot 1 also supplies team 0's value and slot 0 supplies team 1's.
            // The client branch leaves out the same pairs, so both places must change together.
            if (from->slot == 1) std::memcpy(m_data + TEAM_BASE + 4, payload + TEAM_BASE + 4, 4);
            if (from->slot == 0) std::memcpy(m_data + TEAM_BASE + 12, payload + TEAM_BASE + 12, 4);
        }
        // The merged packet is sent whole, even if the client sent only a part, and the sender
        // gets it back too. The host's own seed is sent with it, as the payload's seed is never
        // merged.
        sendMode(MODE_WHOLE);
        return 0;
    }

    if (id != 0) return 0;   // a client takes the battle data from the host only
    if (mode == MODE_TEAM) {
        for (int32_t t = 0; t < 2; ++t) std::memcpy(m_data + TEAM_BASE + 8 * t, payload + TEAM_BASE + 8 * t, 2);
    } else {
        // Takes all four 8-byte player records, the local player's included, so a local change the
        // host has not merged is replaced.
        std::memcpy(m_data, payload, 32);
        if (mode != MODE_PLAYER)
            for (int32_t t = 0; t < 2; ++t) std::memcpy(m_data + TEAM_BASE + 8 * t, payload + TEAM_BASE + 8 * t, 2);
    }
    const int32_t localSlot = m_session.getLocalPlayer()->slot;
    // Slot 1 keeps its own copy of team 0's value and slot 0 its copy of team 1's, so an older
    // packet can't overwrite what that client has just set. Clients in other slots take both.
    if (localSlot != 1) std::memcpy(m_data + TEAM_BASE + 4, payload + TEAM_BASE + 4, 4);
    if (localSlot != 0) std::memcpy(m_data + TEAM_BASE + 12, payload + TEAM_BASE + 12, 4);
    // The seed is taken in every mode, so a partial update carries it as well.
    std::memcpy(m_data + SEED_OFFSET, payload + SEED_OFFSET, 4);
    return 0;
}

// ---- match settings ----

PacketMultiplayerSettings::PacketMultiplayerSettings(NetworkService& session)
    : HNetworkService(SERVICE_ID), m_session(session)
{
    std::memset(m_data, 0, sizeof m_data);
    // set writes from byte 4 on, so this word and the zeros before it stay in place for each
    // packet sent.
    wire::put16(m_data + 2, 0xFFFF);
}

void PacketMultiplayerSettings::set(uint8_t turnClock, uint8_t heroLevel, uint8_t unitLevel, uint8_t options,
                                    uint32_t reserved)
{
    m_data[4] = turnClock;
    m_data[5] = heroLevel;
    m_data[6] = unitLevel;
    m_data[7] = options;
    wire::put32(m_data + 8, reserved);
    // The array is filled before the send, and it stays stored so that sendTo can repeat the same
    // settings to a single peer.
    send(m_data, SIZE, nullptr);
}

void PacketMultiplayerSettings::sendTo(HNetNode* peer)
{
    if (peer) send(m_data, SIZE, peer);
}

int PacketMultiplayerSettings::recv(const uint8_t* payload, uint32_t length, HNetNode* sender)
{
    // A packet of another length or from a peer other than the host is dropped, and the present
    // settings stay.
    if (payload && length == SIZE && m_session.isHostPeer(sender)) std::memcpy(m_data, payload, SIZE);
    return 0;
}

// ---- statistics ----

PacketPlayerStats::PacketPlayerStats(NetworkService& session) : HNetworkService(SERVICE_ID), m_session(session) {}

void PacketPlayerStats::sendStats(const PlayerLeaderboardStats& stats, HNetNode* peer)
{
    if (!peer) return;
    uint8_t blob[SIZE];
    stats.toBlob(blob);
    send(blob, SIZE, peer);
}

void PacketPlayerStats::requestStats(HNetNode* peer)
{
    if (!peer) return;
    uint8_t marker[4];
    wire::put32(marker, REQUEST_MARKER);
    // The request goes over the same service as the record; recv tells them apart by length, 4
    // against 56 bytes, and by the marker.
    send(marker, sizeof marker, peer);
}

int PacketPlayerStats::recv(const uint8_t* payload, uint32_t length, HNetNode* sender)
{
    if (!payload || !sender) return 0;
    if (length == 4 && wire::get32(payload) == REQUEST_MARKER) {
        // The local statistics are fetched anew for each request, and the reply needs only the
        // peer, not a player entry.
        PlayerLeaderboardStats own;
        m_session.hooks().getLocalStats(own);
        sendStats(own, sender);
        return 0;
    }
    if (length != SIZE) return 0;
    NetPlayer* from = m_session.findPlayerByPeer(sender);
    if (!from) return 0;
    PlayerLeaderboardStats stats;
    stats.fromBlob(payload);
    char name[NETPLAYER_NAME_LEN];
    // Name and id come from the session's entry for this peer, not from the payload. They are set
    // after fromBlob so that the record's own contents can't replace them.
    from->getNameAscii(name);
    stats.setOnlineID(name);
    // The 64-bit user id is split into low and high halves: 0x0000000500000007 is passed as 7 and
    // 5.
    stats.setUniqueID((uint32_t)from->userId, (uint32_t)(from->userId >> 32));
    m_session.storeRemoteStats(from->playerId, stats);
    return 0;
}
