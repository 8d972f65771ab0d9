// Messages between clients and a hub. Every message is written field by field, little-endian;
// a reader refuses anything malformed or too large (the loopback hub reads other processes).
#pragma once

#include "isteammatchmaking.h"
#include "steam_types.h"

#include <string>
#include <utility>
#include <vector>

namespace SteamStandIn::wire {

constexpr uint32 kProtocolVersion = 1;
constexpr size_t kMaxMessageBytes = 2 * 1024 * 1024;
constexpr size_t kMaxPersonaBytes = 127;
constexpr size_t kMaxRealmBytes = 1024;
constexpr size_t kMaxKeyBytes = 255;
constexpr size_t kMaxValueBytes = 8192;
constexpr size_t kMaxLobbyKeys = 64;
constexpr size_t kMaxFilters = 32;
constexpr size_t kMaxDatagramBytes = 1024 * 1024 + 64;
// What one lobby's keys and values may hold together, and how many lobbies one list carries: a
// lobby list then always fits in one message, whatever the lobbies hold.
constexpr size_t kMaxLobbyDataBytes = 16 * 1024;
constexpr size_t kMaxLobbiesPerList = 50;
// Lobbies one user may be a member of at once: what one connection makes the hub keep.
constexpr size_t kMaxLobbiesPerUser = 16;
constexpr size_t kMaxSnapshotBytes = 8 + 8 + 1 + 4 + 1 + 2 + 8 * static_cast<size_t>(k_nMaxLobbyMembers) + 2 +
                                     4 * kMaxLobbyKeys + kMaxLobbyDataBytes;
static_assert(1 + 8 + 2 + kMaxLobbiesPerList * kMaxSnapshotBytes <= kMaxMessageBytes);

enum Kind : uint8 {
    // client to hub
    kHello = 1,            // u32 version, u64 user, str persona, str realm
    kCreateLobby = 2,      // u64 call, u8 type, i32 max members
    kJoinLobby = 3,        // u64 call, u64 lobby
    kLeaveLobby = 4,       // u64 lobby
    kSetLobbyData = 5,     // u64 lobby, str key, str value
    kSetLobbyJoinable = 6, // u64 lobby, u8 joinable
    kRequestLobbyList = 7, // u64 call, u16 n x filter, i32 result count (0: default)
    kSendDatagram = 8,     // u64 to, bytes payload
    kKeepAlive = 9,        // nothing: a quiet client is still there
    // hub to client
    kHelloAck = 101,       // u8 accepted, str reason
    kDirectory = 102,      // u16 n x {u64 user, str persona, u8 online}
    kLobbyCreated = 103,   // u64 call, u32 result, u64 lobby
    kLobbyEntered = 104,   // u64 call, u64 lobby, u32 response
    kLobbyState = 105,     // snapshot, u8 n x event
    kLobbyList = 106,      // u64 call, u16 n x snapshot
    kDatagram = 107,       // u64 from, bytes payload
    kUndeliverable = 108,  // u64 to
};

struct Snapshot {
    uint64 lobby = 0;
    uint64 owner = 0;
    uint8 type = 0;
    int32 maxMembers = 0;
    bool joinable = true;
    std::vector<uint64> members;   // in the order they joined
    std::vector<std::pair<std::string, std::string>> data;   // sorted by key
};

enum EventKind : uint8 { kMemberChanged = 1, kDataChanged = 2 };

struct LobbyEvent {
    uint8 kind = 0;
    uint64 user = 0;     // the member who changed (kMemberChanged) or whose data changed (the lobby itself)
    uint64 actor = 0;    // who made the change
    uint32 change = 0;   // EChatMemberStateChange bits
};

enum FilterKind : uint8 { kStringFilter = 1, kNumberFilter = 2, kNearFilter = 3 };

struct Filter {
    uint8 kind = 0;
    std::string key;
    std::string text;   // string filters
    int32 number = 0;   // number and near filters
    int32 comparison = 0;
};

// Whether lobby data with `key` set to `value` stays within the key count and kMaxLobbyDataBytes.
bool lobbyDataFits(const std::vector<std::pair<std::string, std::string>>& data, const std::string& key,
                   const std::string& value);

class Writer {
public:
    Writer() = default;   // a payload inside a message
    explicit Writer(Kind kind) { u8(kind); }
    void u8(uint8 v) { bytes_.push_back(v); }
    void u16(uint16 v);
    void u32(uint32 v);
    void u64(uint64 v);
    void i32(int32 v) { u32(static_cast<uint32>(v)); }
    void str(const std::string& s);   // u16 length, bytes
    void bytes(const void* data, size_t size);   // u32 length, bytes
    void snapshot(const Snapshot& s);
    std::vector<uint8>& data() { return bytes_; }

private:
    std::vector<uint8> bytes_;
};

class Reader {
public:
    Reader(const uint8* data, size_t size) : p_(data), n_(size) {}
    uint8 u8();
    uint16 u16();
    uint32 u32();
    uint64 u64();
    int32 i32() { return static_cast<int32>(u32()); }
    std::string str(size_t maxBytes);
    std::vector<uint8> bytes(size_t maxBytes);
    bool snapshot(Snapshot& s);
    // Every field read was there and nothing is left over.
    bool done() const { return ok_ && n_ == 0; }
    bool ok() const { return ok_; }

private:
    bool take(size_t count);
    const uint8* p_;
    size_t n_;
    bool ok_ = true;
};

}  // namespace SteamStandIn::wire
