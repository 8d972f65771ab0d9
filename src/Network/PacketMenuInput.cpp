/*
 * Keeps this machine's copy of the set-up state shared by up to four players, a 40-byte block of
 * ready and lock flags plus per-player records, and exchanges it with the other machines. A local
 * flag change enters through setReadyStatus: the deciding machine writes the flag, checks for
 * locking and sends the block, while another machine sends a request to the decider. Requests and
 * records arrive through netMsgHandler and handle, whole blocks through recv, and the sender's
 * identity is checked before its flags or records are stored. The listener hears of a change after
 * the store. Once a flag is locked, setReadyStatus and incoming requests leave it alone until the
 * lock is cleared.
 */
#include "PacketMenuInput.h"

#include <cstring>

#include "NetPackets.h"
#include "NetworkService.h"
#include "WireBytes.h"
#include "foundation/Services/SystemEventProcessor.h"
#include "foundation/Util.h"

namespace {

// Wire sizes, kept apart from the struct sizes because the put and get helpers write field by
// field. Settings are five 4-byte groups (20), a record is an id, four values and a last 4-byte
// group (24).
constexpr uint32_t SETTINGS_SIZE = 20;
constexpr uint32_t RECORD_SIZE = 24;
constexpr uint32_t PLAYER_BYTE_SIZE = 8;
constexpr uint32_t PLAYER_STATUS_SIZE = 8;

// Ids that registerHandlers routes to netMsgHandler. A new incoming message needs an entry here as
// well as a branch in handle or readyMessage.
const uint32_t kHandlers[] = {MI_ROLE_REQUEST, MI_PLAYER_STATUS, MI_REQUEST_STATE, MI_STAGE0_ON, MI_STAGE0_OFF,
                              MI_STAGE1_ON, MI_STAGE1_OFF, MI_STAGE2_ON, MI_STAGE2_OFF, MI_TOGGLE_0, MI_TOGGLE_1,
                              MI_TOGGLE_2, MI_TOGGLE_3, MI_TOGGLE_4, MI_STAGE3_OFF, MI_STAGE3_ON, MI_STAGE4_OFF,
                              MI_STAGE4_ON, MI_PLAYER_SETTINGS, MI_RECORD_60, MI_RECORD_61, MI_PLAYER_BYTE,
                              MI_REQUEST_SETTINGS};

// Flags are grouped by stage, then by player: stage 2, player 3 has its ready flag at 4 * 2 + 3 =
// 11 and its lock flag 20 bytes further, at 31. Neither index is checked here.
int32_t readyIndex(int32_t stage, int32_t player) { return 4 * stage + player; }
int32_t lockIndex(int32_t stage, int32_t player) { return 20 + 4 * stage + player; }
bool validPlayer(int32_t p) { return p >= 0 && p < 4; }
bool validStage(int32_t g) { return g >= 0 && g < PacketMenuInput::STAGES; }

// The caller supplies at least SETTINGS_SIZE bytes. The offsets must match getSettings on the
// receiving machine, so change both together.
void putSettings(uint8_t* out, const PacketMenuInput::PlayerSettings& s)
{
    wire::put32(out, (uint32_t)s.playerId);
    wire::put32(out + 4, (uint32_t)s.value1);
    wire::put32(out + 8, (uint32_t)s.value2);
    std::memcpy(out + 12, s.bytes, 4);
    wire::put32(out + 16, (uint32_t)s.value3);
}

// Reads a fixed 20 bytes without checking, so the length has to be tested first, and the player id
// comes back exactly as received.
PacketMenuInput::PlayerSettings getSettings(const uint8_t* in)
{
    PacketMenuInput::PlayerSettings s{};
    s.playerId = (int32_t)wire::get32(in);
    s.value1 = (int32_t)wire::get32(in + 4);
    s.value2 = (int32_t)wire::get32(in + 8);
    std::memcpy(s.bytes, in + 12, 4);
    s.value3 = (int32_t)wire::get32(in + 16);
    return s;
}

void putRecord60(uint8_t* out, const PacketMenuInput::Record60& r)
{
    wire::put32(out, (uint32_t)r.playerId);
    for (int i = 0; i < 4; ++i) wire::put32(out + 4 + 4 * i, (uint32_t)r.values[i]);
    std::memcpy(out + 20, r.bytes, 4);
}

PacketMenuInput::Record60 readRecord60(const uint8_t* in)
{
    PacketMenuInput::Record60 r{};
    r.playerId = (int32_t)wire::get32(in);
    for (int i = 0; i < 4; ++i) r.values[i] = (int32_t)wire::get32(in + 4 + 4 * i);
    std::memcpy(r.bytes, in + 20, 4);
    return r;
}

void putRecord61(uint8_t* out, const PacketMenuInput::Record61& r)
{
    // Only byte 20 of the last group is written below. Without this clear, bytes 21 to 23 would go
    // out with whatever the caller's uninitialised buffer held.
    std::memset(out, 0, RECORD_SIZE);
    wire::put32(out, (uint32_t)r.playerId);
    for (int i = 0; i < 4; ++i) wire::put32(out + 4 + 4 * i, (uint32_t)r.values[i]);
    out[20] = r.byte;
}

PacketMenuInput::Record61 readRecord61(const uint8_t* in)
{
    PacketMenuInput::Record61 r{};
    r.playerId = (int32_t)wire::get32(in);
    for (int i = 0; i < 4; ++i) r.values[i] = (int32_t)wire::get32(in + 4 + 4 * i);
    // Bytes 21 to 23 are padding and are ignored.
    r.byte = in[20];
    return r;
}

// The default record is not all zero: value2 starts at -1. Comparing a record with a zeroed struct
// therefore does not tell whether it was reset.
PacketMenuInput::PlayerSettings resetSettings(int32_t player)
{
    PacketMenuInput::PlayerSettings s{};
    s.playerId = player;
    s.value2 = -1;
    return s;
}

// Stage and new value of a ready message: value 1 on, 0 off, -1 toggle.
bool readyMessage(uint32_t id, int32_t& stage, int32_t& value)
{
    // The ids are listed one by one because their numbers follow no single pattern: OFF comes
    // before ON for stages 0, 1, 3 and 4, but ON (47) comes before OFF (48) for stage 2. For an id
    // that is no ready message the outputs stay untouched.
    switch (id) {
    case MI_TOGGLE_0: stage = 0; value = -1; return true;
    case MI_STAGE0_OFF: stage = 0; value = 0; return true;
    case MI_STAGE0_ON: stage = 0; value = 1; return true;
    case MI_TOGGLE_1: stage = 1; value = -1; return true;
    case MI_STAGE1_OFF: stage = 1; value = 0; return true;
    case MI_STAGE1_ON: stage = 1; value = 1; return true;
    case MI_TOGGLE_2: stage = 2; value = -1; return true;
    case MI_STAGE2_ON: stage = 2; value = 1; return true;
    case MI_STAGE2_OFF: stage = 2; value = 0; return true;
    case MI_TOGGLE_3: stage = 3; value = -1; return true;
    case MI_STAGE3_OFF: stage = 3; value = 0; return true;
    case MI_STAGE3_ON: stage = 3; value = 1; return true;
    case MI_TOGGLE_4: stage = 4; value = -1; return true;
    case MI_STAGE4_OFF: stage = 4; value = 0; return true;
    case MI_STAGE4_ON: stage = 4; value = 1; return true;
    default: return false;
    }
}

}  // namespace

PacketMenuInput::PacketMenuInput(NetworkService& session) : HNetworkService(SERVICE_ID), m_session(session)
{
    // These records must be set up here, since resetState does not touch them. Each carries its
    // own index as player id from the start.
    for (int32_t p = 0; p < 4; ++p) {
        m_record60[p] = Record60{};
        m_record60[p].playerId = p;
        m_record61[p] = Record61{};
        m_record61[p].playerId = p;
    }
    resetState();
}

PacketMenuInput::~PacketMenuInput() = default;

void PacketMenuInput::registerHandlers()
{
    for (uint32_t id : kHandlers) HNetwork::addNetMsgHandler((int32_t)id, netMsgHandler);
}

// Static entry point for the transport. It looks up the current instance for every message, so a
// message that arrives while the service has no menu input object is dropped.
void PacketMenuInput::netMsgHandler(const HNetMsg* message, HNetNode* sender)
{
    PacketMenuInput* self = getNetworkService()->getMenuInput();
    if (self && message && sender) self->handle(message, sender);
}

// Clears flags, player bytes and settings on this machine without sending anything. The records of
// messages 60 and 61 and the last selection remembered by sendSelection survive.
void PacketMenuInput::resetState()
{
    std::memset(m_payload, 0, sizeof m_payload);
    std::memset(m_playerBytes, 0, sizeof m_playerBytes);
    for (int32_t p = 0; p < 4; ++p) m_settings[p] = resetSettings(p);
}

// An invalid player or stage reads as not ready rather than reaching outside the block.
bool PacketMenuInput::getReadyFlag(int32_t player, int32_t stage) const
{
    return validPlayer(player) && validStage(stage) && m_payload[readyIndex(stage, player)] != 0;
}

bool PacketMenuInput::getLockFlag(int32_t player, int32_t stage) const
{
    return validPlayer(player) && validStage(stage) && m_payload[lockIndex(stage, player)] != 0;
}

bool PacketMenuInput::allReady(int32_t stage, int32_t team) const
{
    NetworkService& s = m_session;
    // A session with free places is not ready, even when everyone present is. With a maximum of 4
    // and three ready players the result is false.
    if (s.countPlayers() < s.getMaxPlayers()) return false;
    for (int32_t p = 0; p < 4; ++p) {
        NetPlayer* player = s.getPlayer(p);
        // Player ids may have gaps, so empty entries are skipped; the count above has already
        // settled whether enough players are present.
        if (!player) continue;
        if (team >= 0 && player->getTeam() != team) continue;
        if (!getReadyFlag(p, stage)) return false;
    }
    return true;
}

// Sets the locks once the last missing player became ready. Callers write the ready flag first and
// send the block afterwards, so one packet carries both the flag and the locks it caused.
void PacketMenuInput::lockCheck(int32_t stage, int32_t player)
{
    if (stage != 1 && stage != 2) {
        // Outside stages 1 and 2 everybody has to be ready, and all four lock flags are set, those
        // of unoccupied player ids included.
        if (allReady(stage, -1))
            for (int32_t p = 0; p < 4; ++p) m_payload[lockIndex(stage, p)] = 1;
        return;
    }
    NetPlayer* record = m_session.getPlayer(player);
    const int32_t team = record ? record->getTeam() : -1;
    // A player without a team must stop here, because allReady takes a negative team to mean
    // everybody and would test the wrong group.
    if (team < 0 || !allReady(stage, team)) return;
    for (int32_t p = 0; p < 4; ++p) {
        NetPlayer* other = m_session.getPlayer(p);
        if (other && other->getTeam() == team) m_payload[lockIndex(stage, p)] = 1;
    }
}

void PacketMenuInput::broadcastPayload(HNetNode* peer) { send(m_payload, SIZE, peer); }

void PacketMenuInput::notifyFlags()
{
    if (m_listener) m_listener->onReadyFlagsChanged();
}

void PacketMenuInput::setReadyStatus(int32_t player, int32_t stage, bool value)
{
    if (player == NETPLAYERID_UNDEFINED || !validPlayer(player) || !validStage(stage)) {
        logAssert("_player != NETPLAYERID_UNDEFINED", __FILE__, "PacketMenuInput::setReadyStatus", __LINE__,
                  "player %d stage %d", player, stage);
        return;
    }
    // A locked flag cannot be changed in either direction, and setting the value it already has
    // sends nothing.
    if (getLockFlag(player, stage) || getReadyFlag(player, stage) == value) return;
    // Stages 1 and 2 depend on whether the given player leads its team, the other stages on
    // whether this machine is the host.
    bool authority;
    if (stage == 1 || stage == 2) {
        NetPlayer* record = m_session.getPlayer(player);
        authority = record && record->isTeamLeader();
    } else {
        authority = HNetwork::isServer();
    }
    // Without authority the local flag stays as it is. It changes when the decider's block comes
    // back through recv, so a caller must not expect getReadyFlag to show the new value at once.
    if (!authority) {
        sendReadyRequest(player, stage, value);
        return;
    }
    m_payload[readyIndex(stage, player)] = value ? 1 : 0;
    // Clearing a flag cannot complete a group, so only a set flag can lead to locks.
    if (value) lockCheck(stage, player);
    broadcastPayload();
    notifyFlags();
}

// Sends an explicit ON or OFF id and not a toggle, so a repeated request does not flip the flag
// back. For example stage 1 with value false becomes MI_STAGE1_OFF with the player id as its
// 4-byte body.
void PacketMenuInput::sendReadyRequest(int32_t player, int32_t stage, bool value)
{
    HNetNode* target = nullptr;
    if (stage == 1 || stage == 2) {
        NetPlayer* record = m_session.getPlayer(player);
        // A leader decides these stages itself in setReadyStatus and has nobody to ask, so
        // reaching this point with one is reported as a caller error.
        if (!record || record->isTeamLeader()) {
            logAssert("!pPlayer->isTeamLeader()", __FILE__, "PacketMenuInput::sendReadyRequest", __LINE__, "player %d",
                      player);
            return;
        }
        NetPlayer* mate = m_session.getTeammate(record);
        target = mate ? mate->peer : nullptr;
    } else {
        NetPlayer* host = m_session.getHostPlayer();
        target = host ? host->peer : nullptr;
    }
    uint32_t id;
    switch (stage) {
    case 0: id = value ? MI_STAGE0_ON : MI_STAGE0_OFF; break;
    case 1: id = value ? MI_STAGE1_ON : MI_STAGE1_OFF; break;
    case 2: id = value ? MI_STAGE2_ON : MI_STAGE2_OFF; break;
    case 3: id = value ? MI_STAGE3_ON : MI_STAGE3_OFF; break;
    case 4: id = value ? MI_STAGE4_ON : MI_STAGE4_OFF; break;
    default:
        logAssert("false", __FILE__, "PacketMenuInput::sendReadyRequest", __LINE__, "stage %d", stage);
        return;
    }
    // When the decider is absent or has no peer the request is dropped without a report, and the
    // flag keeps its old value.
    if (!target) return;
    uint8_t body[4];
    wire::put32(body, (uint32_t)player);
    HNetwork::sendMessage(id, body, sizeof body, target);
}

// Clears the player's ready and lock flags in all five stages and the last three settings bytes.
// The first byte and the three values stay, and nothing is sent.
void PacketMenuInput::clearPlayer(int32_t player)
{
    if (!validPlayer(player)) return;
    for (int32_t g = 0; g < STAGES; ++g) {
        m_payload[readyIndex(g, player)] = 0;
        m_payload[lockIndex(g, player)] = 0;
    }
    std::memset(m_settings[player].bytes + 1, 0, 3);
}

// Unlike clearPlayer this leaves the lock flags alone, but returns the whole settings record to
// its defaults and clears the player byte. The id is read before the reset so that it carries
// over.
void PacketMenuInput::clearPlayerState(int32_t player)
{
    if (!validPlayer(player)) return;
    for (int32_t g = 0; g < STAGES; ++g) m_payload[readyIndex(g, player)] = 0;
    const int32_t id = m_settings[player].playerId;
    m_settings[player] = resetSettings(id);
    m_playerBytes[player] = 0;
}

// The lock flags are the second half of the block, bytes 20 to 39; the ready flags in the first
// half stay.
void PacketMenuInput::clearLocks() { std::memset(m_payload + 20, 0, 20); }

void PacketMenuInput::clearFlags()
{
    std::memset(m_payload, 0, sizeof m_payload);
    for (PlayerSettings& s : m_settings) std::memset(s.bytes + 1, 0, 3);
}

// Called once this machine has taken the host's answer. Until then handle may keep this byte set
// against a later record that clears it.
void PacketMenuInput::clearSettingsFlag(int32_t player)
{
    if (validPlayer(player)) m_settings[player].bytes[3] = 0;
}

void PacketMenuInput::setPlayerSettings(int32_t player, int32_t value1, int32_t value2, const uint8_t bytes[4],
                                        int32_t value3, int32_t target)
{
    if (!validPlayer(player) || !bytes) return;
    PlayerSettings s{};
    s.playerId = player;
    s.value1 = value1;
    s.value2 = value2;
    std::memcpy(s.bytes, bytes, 4);
    s.value3 = value3;
    // An unchanged record is not sent, whatever the target, so this cannot bring a newly joined
    // player up to date; sendOwnSettingsTo sends without comparing.
    if (s == m_settings[player]) return;
    m_settings[player] = s;
    uint8_t body[SETTINGS_SIZE];
    putSettings(body, s);
    // The undefined player id stands for everyone and becomes a null target. With a single target
    // the record is still stored here, but the other players are not told.
    if (target == NETPLAYERID_UNDEFINED) {
        HNetwork::sendMessage(MI_PLAYER_SETTINGS, body, sizeof body, nullptr);
    } else if (NetPlayer* to = m_session.getPlayer(target)) {
        if (to->peer) HNetwork::sendMessage(MI_PLAYER_SETTINGS, body, sizeof body, to->peer);
    }
}

const PacketMenuInput::PlayerSettings& PacketMenuInput::getPlayerSettings(int32_t player) const
{
    // An invalid player yields player 0's record, so the reference refers to a real element but
    // does not show that the id was wrong.
    return m_settings[validPlayer(player) ? player : 0];
}

void PacketMenuInput::sendOwnSettingsTo(int32_t player)
{
    NetPlayer* me = m_session.getLocalPlayer();
    NetPlayer* to = m_session.getPlayer(player);
    if (!me || !to || !to->peer) return;
    uint8_t body[SETTINGS_SIZE];
    putSettings(body, m_settings[me->playerId]);
    HNetwork::sendMessage(MI_PLAYER_SETTINGS, body, sizeof body, to->peer);
}

// Stores without sending or telling the listener; setRecord60 adds the sending.
void PacketMenuInput::storeRecord60(int32_t player, const int32_t values[4], const uint8_t bytes[4])
{
    if (!validPlayer(player) || !values || !bytes) return;
    Record60 r{};
    r.playerId = player;
    std::memcpy(r.values, values, sizeof r.values);
    std::memcpy(r.bytes, bytes, 4);
    m_record60[player] = r;
}

void PacketMenuInput::setRecord60(int32_t player, const int32_t values[4], const uint8_t bytes[4])
{
    if (!validPlayer(player) || !values || !bytes) return;
    // This has to be a copy: storeRecord60 overwrites the element, and a reference would then
    // compare equal to itself and suppress every send.
    const Record60 before = m_record60[player];
    storeRecord60(player, values, bytes);
    if (before == m_record60[player]) return;
    uint8_t body[RECORD_SIZE];
    putRecord60(body, m_record60[player]);
    HNetwork::sendMessage(MI_RECORD_60, body, sizeof body, nullptr);
}

const PacketMenuInput::Record60& PacketMenuInput::getRecord60(int32_t player) const
{
    return m_record60[validPlayer(player) ? player : 0];
}

void PacketMenuInput::sendPlayerSettings(int32_t player, const int32_t values[4], uint8_t byte, bool force)
{
    if (!validPlayer(player) || !values) return;
    Record61 r{};
    r.playerId = player;
    std::memcpy(r.values, values, sizeof r.values);
    r.byte = byte;
    // Without force a record equal to the stored one is not sent again; force sends it even so.
    if (!force && r == m_record61[player]) return;
    m_record61[player] = r;
    uint8_t body[RECORD_SIZE];
    putRecord61(body, r);
    HNetwork::sendMessage(MI_RECORD_61, body, sizeof body, nullptr);
}

const PacketMenuInput::Record61& PacketMenuInput::getRecord61(int32_t player) const
{
    return m_record61[validPlayer(player) ? player : 0];
}

void PacketMenuInput::sendSelection(int32_t player, uint8_t value)
{
    // Compares with the last selection sent from here, not with m_playerBytes, which received
    // messages and clearPlayerState also change.
    if (player == m_ownBytePlayer && value == m_ownByteValue) return;
    m_ownBytePlayer = player;
    m_ownByteValue = value;
    if (validPlayer(player)) m_playerBytes[player] = value;
    uint8_t body[PLAYER_BYTE_SIZE] = {};
    wire::put32(body, (uint32_t)player);
    body[4] = value;
    HNetwork::sendMessage(MI_PLAYER_BYTE, body, sizeof body, nullptr);
}

uint8_t PacketMenuInput::getPlayerByte(int32_t player) const { return validPlayer(player) ? m_playerBytes[player] : 0; }

// Only for clients; the change shows when the host answers with its flags and session information.
// Nothing is stored locally.
void PacketMenuInput::sendRoleChangeRequest(int32_t player, int32_t slot)
{
    if (HNetwork::isServer()) {
        logAssert("!HNetwork::isServer()", __FILE__, "PacketMenuInput::sendRoleChangeRequest", __LINE__, "on the host");
        return;
    }
    NetPlayer* host = m_session.getHostPlayer();
    if (!host || !host->peer) return;
    uint8_t body[4];
    // The low byte holds the slot and the rest the player id: player 2 with slot 1 gives 0x201,
    // and player 2 with a negative slot, meaning none, gives 0x2FF.
    wire::put32(body, ((uint32_t)player << 8) | (uint32_t)(slot < 0 ? 255 : (slot & 0xFF)));
    HNetwork::sendMessage(MI_ROLE_REQUEST, body, sizeof body, host->peer);
}

void PacketMenuInput::requestMenuState()
{
    if (HNetwork::isServer()) return;
    NetPlayer* host = m_session.getHostPlayer();
    if (host && host->peer) HNetwork::sendMessage(MI_REQUEST_STATE, nullptr, 0, host->peer);
}

void PacketMenuInput::requestPlayerSettings()
{
    // The null target addresses all players, and each machine that takes the request in handle
    // replies with its own settings to the requester alone.
    if (!HNetwork::isServer()) HNetwork::sendMessage(MI_REQUEST_SETTINGS, nullptr, 0, nullptr);
}

// Takes one player's two flags for one stage from a received block, reducing any nonzero byte to
// 1. The indices are not checked, so callers pass a valid stage and player.
void PacketMenuInput::takeFlag(const uint8_t* packet, int32_t stage, int32_t player)
{
    const int32_t r = readyIndex(stage, player), l = lockIndex(stage, player);
    // If the flag is locked both here and in the packet, the local ready value stands: locked and
    // ready here, a packet with lock 1 and ready 0 leaves it ready. The lock is written last
    // because this test needs its old value.
    if (!(m_payload[l] && packet[l])) m_payload[r] = packet[r] ? 1 : 0;
    m_payload[l] = packet[l] ? 1 : 0;
}

// Accepts a whole block but copies only the flags its sender may decide, so a sender cannot alter
// another team's stages. It returns 0 on every path.
int PacketMenuInput::recv(const uint8_t* packet, uint32_t length, HNetNode* sender)
{
    if (!packet || length != SIZE) return 0;
    NetPlayer* from = m_session.findPlayerByPeer(sender);
    if (!from) return 0;
    // Player id 0 is the host. The test for not being the server keeps the host from accepting
    // host decisions from a peer.
    const bool fromHost = from->playerId == 0 && !HNetwork::isServer();
    if (fromHost) {
        for (int32_t p = 0; p < 4; ++p) {
            takeFlag(packet, 0, p);
            takeFlag(packet, 3, p);
        }
    }
    // A host that leads no team is done here, with its stages already stored. A host that is also
    // a team leader goes on, and its team stages are taken as well.
    if (!from->isTeamLeader()) {
        if (!fromHost)
            logAssert("bSourceIsHost || bSourceIsTeamLead", __FILE__, "PacketMenuInput::recv", __LINE__, "player %d",
                      from->playerId);
        notifyFlags();
        return 0;
    }
    // The team stages cover the leader and its teammate only; without a teammate the leader's own
    // flags are still taken.
    takeFlag(packet, 1, from->playerId);
    takeFlag(packet, 2, from->playerId);
    if (NetPlayer* mate = m_session.getTeammate(from)) {
        takeFlag(packet, 1, mate->playerId);
        takeFlag(packet, 2, mate->playerId);
    }
    notifyFlags();
    return 0;
}

void PacketMenuInput::handle(const HNetMsg* message, HNetNode* sender)
{
    const uint8_t* body = static_cast<const uint8_t*>(message->m_data);
    const uint32_t length = message->m_length;
    NetPlayer* from = m_session.findPlayerByPeer(sender);
    const bool server = HNetwork::isServer();
    // The host relays other players' records; anybody else speaks only for itself.
    const bool fromHost = !server && from && from->playerId == 0;
    // True for the sender's own records, and on a client for anyone's records when the host sends
    // them. An unknown sender speaks for nobody.
    auto speaksFor = [&](int32_t player) { return from && (from->playerId == player || fromHost); };

    int32_t stage = 0, change = 0;
    if (readyMessage(message->id, stage, change)) {
        if (length != 4 || !from) return;
        const int32_t player = (int32_t)wire::get32(body);
        // A request must name the sender itself; the host's right to relay does not apply to ready
        // messages.
        if (!validPlayer(player) || player != from->playerId) return;
        NetPlayer* me = m_session.getLocalPlayer();
        if (stage == 1 || stage == 2) {
            // Decided by the team leader, for its teammate only.
            if (!me || !me->isTeamLeader() || m_session.getTeammate(me) != from) return;
        } else if (!server) {
            return;
        }
        if (getLockFlag(player, stage)) return;
        // A toggle is resolved against the decider's own flag: stored 1 becomes 0, stored 0
        // becomes 1. Explicit messages carry 1 or 0 in change.
        const bool value = change < 0 ? !getReadyFlag(player, stage) : change == 1;
        m_payload[readyIndex(stage, player)] = value ? 1 : 0;
        if (value) lockCheck(stage, player);
        broadcastPayload();
        notifyFlags();
        return;
    }

    switch (message->id) {
    case MI_REQUEST_STATE: {
        if (!server) {
            logAssert("HNetwork::isServer()", __FILE__, "PacketMenuInput::netMsgHandler", __LINE__, "state request");
            return;
        }
        // The flag block goes to the requester alone, while the player bytes below have a null
        // target and so go to everyone.
        broadcastPayload(sender);
        if (PacketBattleData* data = m_session.getBattleData()) data->sendTo(sender);
        uint8_t out[PLAYER_BYTE_SIZE] = {};
        for (int32_t p = 0; p < 4; ++p) {
            // This machine's own selection is sent separately after the loop from its remembered
            // value. Before any selection m_ownBytePlayer is 4, so the loop covers all four
            // players, and the last message names player 4, which receivers reject as invalid.
            if (p == m_ownBytePlayer) continue;
            wire::put32(out, (uint32_t)p);
            out[4] = m_playerBytes[p];
            HNetwork::sendMessage(MI_PLAYER_BYTE, out, sizeof out, nullptr);
        }
        wire::put32(out, (uint32_t)m_ownBytePlayer);
        out[4] = m_ownByteValue;
        HNetwork::sendMessage(MI_PLAYER_BYTE, out, sizeof out, nullptr);
        break;
    }
    case MI_ROLE_REQUEST: {
        if (!server) return;
        if (!body || length != 4) {
            logAssert("msg->m_data", __FILE__, "PacketMenuInput::netMsgHandler", __LINE__, "role request");
            return;
        }
        const uint32_t word = wire::get32(body);
        const int32_t player = (int32_t)(word >> 8);
        const int32_t slot = (int32_t)(word & 0xFF);
        // Matching the sender's id also rejects out-of-range ids, so a player can move only
        // itself.
        if (!from || player != from->playerId) return;
        // Slots 0 to 3 and 255 (none) pass; 4 to 254 are refused without an answer.
        if (slot != 255 && slot > 3) return;
        // Once stage 0 is locked for the player, its slot is fixed.
        if (getLockFlag(player, 0)) return;
        // A taken slot leaves flags and slots unchanged. The session information is still sent,
        // but MI_ROLE_DONE is not.
        if (slot != 255 && m_session.findPlayerBySlot(slot)) {
            m_session.sendSessionInfo();
            return;
        }
        // A slot change withdraws the player's stage 0 readiness, so it has to confirm again with
        // the new slot.
        m_payload[readyIndex(0, player)] = 0;
        broadcastPayload();
        from->slot = slot == 255 ? -1 : slot;
        m_session.sendSessionInfo();
        HNetwork::sendMessage(MI_ROLE_DONE, nullptr, 0, sender);
        notifyFlags();
        break;
    }
    case MI_PLAYER_SETTINGS: {
        if (!body || length != SETTINGS_SIZE) return;
        PlayerSettings s = getSettings(body);
        if (!validPlayer(s.playerId) || !speaksFor(s.playerId)) return;
        // The host answers this machine's lock request with the decision byte set and clears it on
        // its next frame. When both records arrive before this machine's next frame the answer
        // would be lost and the request asked again and again: an answer keeps its decision byte
        // until this machine has taken it (clearSettingsFlag).
        const PlayerSettings& kept = m_settings[s.playerId];
        const NetPlayer* self = m_session.getLocalPlayer();
        // Applies to this machine's own record only. With stored bytes 1 to 3 of 1, 0, 1 and
        // incoming 1, 0, 0, the last byte is put back to 1. If incoming byte 1 differs or byte 2
        // is set, the record is taken as it came. The test must precede the store, because kept
        // refers to the element about to be overwritten.
        if (self && self->playerId == s.playerId && kept.bytes[3] && !s.bytes[3] && !s.bytes[2] &&
            s.bytes[1] == kept.bytes[1])
            s.bytes[3] = 1;
        m_settings[s.playerId] = s;
        if (m_listener) m_listener->onPlayerRecord(MI_PLAYER_SETTINGS, s.playerId);
        break;
    }
    case MI_RECORD_60: {
        if (!body || length != RECORD_SIZE) return;
        const Record60 r = readRecord60(body);
        if (!validPlayer(r.playerId) || !speaksFor(r.playerId)) return;
        m_record60[r.playerId] = r;
        if (m_listener) m_listener->onPlayerRecord(MI_RECORD_60, r.playerId);
        break;
    }
    case MI_RECORD_61: {
        if (!body || length != RECORD_SIZE) return;
        const Record61 r = readRecord61(body);
        if (!validPlayer(r.playerId) || !speaksFor(r.playerId)) return;
        m_record61[r.playerId] = r;
        if (m_listener) m_listener->onPlayerRecord(MI_RECORD_61, r.playerId);
        break;
    }
    case MI_PLAYER_BYTE: {
        if (!body || length != PLAYER_BYTE_SIZE) return;
        const int32_t player = (int32_t)wire::get32(body);
        if (!validPlayer(player) || !speaksFor(player)) return;
        m_playerBytes[player] = body[4];
        if (m_listener) m_listener->onPlayerByte(player);
        break;
    }
    case MI_PLAYER_STATUS: {
        if (!fromHost) return;
        if (m_session.hooks().isOnlineSummaryActive()) return;
        int32_t player = NETPLAYERID_UNDEFINED, code = 0;
        // A body of at least 8 bytes gives player and code, one of 4 to 7 bytes gives the player
        // with code 0, and a shorter one leaves the player undefined.
        if (body && length >= PLAYER_STATUS_SIZE) {
            player = (int32_t)wire::get32(body);
            code = (int32_t)wire::get32(body + 4);
        } else if (body && length >= 4) {
            player = (int32_t)wire::get32(body);
        }
        m_session.platformEvents().broadcastPlayerLeft(m_session.getPlayer(player), code);
        break;
    }
    case MI_REQUEST_SETTINGS: {
        // Any machine with a local player answers, not just the host, and sends its own record to
        // the requester only.
        NetPlayer* me = m_session.getLocalPlayer();
        if (!me) return;
        uint8_t out[SETTINGS_SIZE];
        putSettings(out, m_settings[me->playerId]);
        HNetwork::sendMessage(MI_PLAYER_SETTINGS, out, sizeof out, sender);
        break;
    }
    default:
        break;
    }
}
