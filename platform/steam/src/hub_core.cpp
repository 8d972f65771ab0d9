#include "hub_core.h"

#include "isteammatchmaking.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace SteamStandIn {

using namespace wire;

namespace {

constexpr size_t kDefaultResults = 50;
static_assert(kDefaultResults <= kMaxLobbiesPerList);

// The value of a lobby key as a number; false when it is missing or not a number.
bool numberOf(const Snapshot& s, const std::string& key, long long& out)
{
    for (const auto& [k, v] : s.data) {
        if (k != key) continue;
        if (v.empty()) return false;
        char* end = nullptr;
        out = std::strtoll(v.c_str(), &end, 10);
        return *end == '\0';
    }
    return false;
}

std::string textOf(const Snapshot& s, const std::string& key)
{
    for (const auto& [k, v] : s.data)
        if (k == key) return v;
    return "";
}

// lobby value <comparison> filter value
template <class T>
bool compares(const T& lobbyValue, const T& filterValue, int32 comparison)
{
    switch (comparison) {
    case k_ELobbyComparisonEqualToOrLessThan: return lobbyValue <= filterValue;
    case k_ELobbyComparisonLessThan: return lobbyValue < filterValue;
    case k_ELobbyComparisonEqual: return lobbyValue == filterValue;
    case k_ELobbyComparisonGreaterThan: return lobbyValue > filterValue;
    case k_ELobbyComparisonEqualToOrGreaterThan: return lobbyValue >= filterValue;
    case k_ELobbyComparisonNotEqual: return lobbyValue != filterValue;
    default: return false;
    }
}

bool isMember(const Snapshot& s, uint64 user)
{
    return std::find(s.members.begin(), s.members.end(), user) != s.members.end();
}

}  // namespace

bool HubCore::received(ConnId conn, const uint8* data, size_t size)
{
    Reader in(data, size);
    const uint8 kind = in.u8();
    auto it = conns_.find(conn);
    if (kind == kHello) return it == conns_.end() && hello(conn, in);
    // Nothing but a hello before the hello.
    if (it == conns_.end() || !it->second.greeted) return false;
    const Conn from = it->second;
    switch (kind) {
    case kCreateLobby: createLobby(from, conn, in); break;
    case kJoinLobby: joinLobby(from, conn, in); break;
    case kLeaveLobby: {
        const uint64 lobby = in.u64();
        if (in.done() && findLobby(from, lobby)) leaveLobby(from.user, lobby, k_EChatMemberStateChangeLeft);
        break;
    }
    case kSetLobbyData: setLobbyData(from, in); break;
    case kSetLobbyJoinable: setLobbyJoinable(from, in); break;
    case kRequestLobbyList: requestLobbyList(from, conn, in); break;
    case kSendDatagram: passDatagram(from, conn, in); break;
    case kKeepAlive: break;
    default: return false;
    }
    return in.done();
}

bool HubCore::hello(ConnId conn, Reader& in)
{
    Conn c;
    const uint32 version = in.u32();
    c.user = in.u64();
    c.persona = in.str(kMaxPersonaBytes);
    c.realm = in.str(kMaxRealmBytes);
    if (!in.done()) return false;

    std::string refusal;
    const CSteamID id(c.user);
    if (version != kProtocolVersion) refusal = "another version of the hub";
    else if (!id.IsValid() || !id.BIndividualAccount()) refusal = "not a user id";
    else if (connOf(c.realm, c.user) != 0) refusal = "this user is already connected";
    Writer ack(kHelloAck);
    ack.u8(refusal.empty() ? 1 : 0);
    ack.str(refusal);
    send_(conn, std::move(ack.data()));
    if (!refusal.empty()) return false;

    c.greeted = true;
    conns_[conn] = c;
    // The newcomer learns who is here; the others learn of the newcomer.
    Writer directory(kDirectory);
    std::vector<const Conn*> here;
    for (const auto& [id2, other] : conns_)
        if (other.greeted && other.realm == c.realm) here.push_back(&other);
    directory.u16(static_cast<uint16>(here.size()));
    for (const Conn* other : here) {
        directory.u64(other->user);
        directory.str(other->persona);
        directory.u8(1);
    }
    send_(conn, std::move(directory.data()));
    sendDirectoryEntry(c, true);
    return true;
}

void HubCore::sendDirectoryEntry(const Conn& about, bool online)
{
    for (const auto& [conn, other] : conns_) {
        if (!other.greeted || other.realm != about.realm || other.user == about.user) continue;
        Writer w(kDirectory);
        w.u16(1);
        w.u64(about.user);
        w.str(about.persona);
        w.u8(online ? 1 : 0);
        send_(conn, std::move(w.data()));
    }
}

void HubCore::disconnected(ConnId conn)
{
    auto it = conns_.find(conn);
    if (it == conns_.end()) return;
    const Conn gone = it->second;
    conns_.erase(it);
    if (!gone.greeted) return;
    std::vector<uint64> left;
    for (const auto& [id, lobby] : lobbies_)
        if (lobby.realm == gone.realm && isMember(lobby.state, gone.user)) left.push_back(id);
    for (uint64 id : left) leaveLobby(gone.user, id, k_EChatMemberStateChangeDisconnected);
    for (auto& [id, c] : conns_)
        if (c.realm == gone.realm) c.peers.erase(gone.user);
    sendDirectoryEntry(gone, false);
}

ConnId HubCore::connOf(const std::string& realm, uint64 user) const
{
    for (const auto& [conn, c] : conns_)
        if (c.greeted && c.user == user && c.realm == realm) return conn;
    return 0;
}

size_t HubCore::membershipsOf(const Conn& user) const
{
    size_t n = 0;
    for (const auto& [id, lobby] : lobbies_) n += lobby.realm == user.realm && isMember(lobby.state, user.user);
    return n;
}

HubCore::Lobby* HubCore::findLobby(const Conn& from, uint64 id)
{
    auto it = lobbies_.find(id);
    return it == lobbies_.end() || it->second.realm != from.realm ? nullptr : &it->second;
}

bool HubCore::isGreeted(ConnId conn) const
{
    const auto it = conns_.find(conn);
    return it != conns_.end() && it->second.greeted;
}

uint64 HubCore::userOf(ConnId conn) const
{
    const auto it = conns_.find(conn);
    return it != conns_.end() && it->second.greeted ? it->second.user : 0;
}

bool HubCore::holdsLobbyOrSession(ConnId conn) const
{
    const auto it = conns_.find(conn);
    return it != conns_.end() && it->second.greeted && (!it->second.peers.empty() || membershipsOf(it->second) > 0);
}

void HubCore::flush()
{
    for (auto& [id, lobby] : lobbies_)
        if (lobby.pendingChangeBy != 0) broadcast(lobby, {});
}

void HubCore::broadcast(Lobby& lobby, std::vector<LobbyEvent> events)
{
    // The snapshot carries the data as it is now, so a pending change goes out with it.
    if (lobby.pendingChangeBy != 0) {
        events.push_back({kDataChanged, lobby.state.lobby, lobby.pendingChangeBy, 0});
        lobby.pendingChangeBy = 0;
    }
    for (uint64 member : lobby.state.members) {
        const ConnId conn = connOf(lobby.realm, member);
        if (conn == 0) continue;
        Writer w(kLobbyState);
        w.snapshot(lobby.state);
        w.u8(static_cast<uint8>(events.size()));
        for (const LobbyEvent& e : events) {
            w.u8(e.kind);
            w.u64(e.user);
            w.u64(e.actor);
            w.u32(e.change);
        }
        send_(conn, std::move(w.data()));
    }
}

void HubCore::createLobby(const Conn& from, ConnId conn, Reader& in)
{
    const uint64 call = in.u64();
    const uint8 type = in.u8();
    const int32 maxMembers = in.i32();
    if (!in.done()) return;
    Writer reply(kLobbyCreated);
    reply.u64(call);
    const bool invalid = type > k_ELobbyTypeInvisible || maxMembers < 1 || maxMembers > k_nMaxLobbyMembers;
    if (invalid || membershipsOf(from) >= kMaxLobbiesPerUser) {
        reply.u32(invalid ? k_EResultInvalidParam : k_EResultLimitExceeded);
        reply.u64(0);
        send_(conn, std::move(reply.data()));
        return;
    }
    const CSteamID id(++lobbyCounter_, k_EChatInstanceFlagLobby, k_EUniversePublic, k_EAccountTypeChat);
    Lobby& lobby = lobbies_[id.ConvertToUint64()];
    lobby.realm = from.realm;
    lobby.state.lobby = id.ConvertToUint64();
    lobby.state.owner = from.user;
    lobby.state.type = type;
    lobby.state.maxMembers = maxMembers;
    lobby.state.members = {from.user};
    broadcast(lobby, {});
    reply.u32(k_EResultOK);
    reply.u64(lobby.state.lobby);
    send_(conn, std::move(reply.data()));
}

void HubCore::joinLobby(const Conn& from, ConnId conn, Reader& in)
{
    const uint64 call = in.u64();
    const uint64 id = in.u64();
    if (!in.done()) return;
    Lobby* lobby = findLobby(from, id);
    uint32 response = k_EChatRoomEnterResponseSuccess;
    if (!lobby) response = k_EChatRoomEnterResponseDoesntExist;
    else if (isMember(lobby->state, from.user)) response = k_EChatRoomEnterResponseSuccess;
    else if (!lobby->state.joinable) response = k_EChatRoomEnterResponseNotAllowed;
    else if (static_cast<int32>(lobby->state.members.size()) >= lobby->state.maxMembers)
        response = k_EChatRoomEnterResponseFull;
    else if (membershipsOf(from) >= kMaxLobbiesPerUser)
        response = k_EChatRoomEnterResponseError;
    else {
        lobby->state.members.push_back(from.user);
        broadcast(*lobby, {{kMemberChanged, from.user, from.user, k_EChatMemberStateChangeEntered}});
    }
    Writer reply(kLobbyEntered);
    reply.u64(call);
    reply.u64(id);
    reply.u32(response);
    send_(conn, std::move(reply.data()));
}

void HubCore::leaveLobby(uint64 user, uint64 id, uint32 change)
{
    auto it = lobbies_.find(id);
    if (it == lobbies_.end() || !isMember(it->second.state, user)) return;
    Snapshot& s = it->second.state;
    std::erase(s.members, user);
    if (s.members.empty()) {
        lobbies_.erase(it);
        return;
    }
    std::vector<LobbyEvent> events = {{kMemberChanged, user, user, change}};
    if (s.owner == user) {
        // The longest-standing member takes over.
        s.owner = s.members.front();
        events.push_back({kDataChanged, s.lobby, s.owner, 0});
    }
    broadcast(it->second, events);
}

void HubCore::setLobbyData(const Conn& from, Reader& in)
{
    const uint64 id = in.u64();
    std::string key = in.str(kMaxKeyBytes);
    std::string value = in.str(kMaxValueBytes);
    if (!in.done() || key.empty()) return;
    Lobby* lobby = findLobby(from, id);
    if (!lobby || lobby->state.owner != from.user) return;
    auto& data = lobby->state.data;
    if (!lobbyDataFits(data, key, value)) return;
    auto it = std::lower_bound(data.begin(), data.end(), key,
                               [](const std::pair<std::string, std::string>& e, const std::string& k) { return e.first < k; });
    if (it != data.end() && it->first == key) {
        if (it->second == value) return;
        it->second = std::move(value);
    } else {
        data.insert(it, {std::move(key), std::move(value)});
    }
    lobby->pendingChangeBy = from.user;
}

void HubCore::setLobbyJoinable(const Conn& from, Reader& in)
{
    const uint64 id = in.u64();
    const bool joinable = in.u8() != 0;
    if (!in.done()) return;
    Lobby* lobby = findLobby(from, id);
    if (!lobby || lobby->state.owner != from.user || lobby->state.joinable == joinable) return;
    lobby->state.joinable = joinable;
    lobby->pendingChangeBy = from.user;
}

void HubCore::requestLobbyList(const Conn& from, ConnId conn, Reader& in)
{
    const uint64 call = in.u64();
    const size_t count = in.u16();
    if (count > kMaxFilters) return;
    std::vector<Filter> filters(count);
    for (Filter& f : filters) {
        f.kind = in.u8();
        f.key = in.str(kMaxKeyBytes);
        f.text = in.str(kMaxValueBytes);
        f.number = in.i32();
        f.comparison = in.i32();
    }
    const int32 wanted = in.i32();
    if (!in.done()) return;

    // Candidates: public, joinable lobbies of this realm with room, each with its distance from
    // the near-value filters (missing values come last).
    std::vector<std::pair<long double, const Lobby*>> found;
    for (const auto& [id, lobby] : lobbies_) {
        const Snapshot& s = lobby.state;
        if (lobby.realm != from.realm || s.type != k_ELobbyTypePublic || !s.joinable ||
            static_cast<int32>(s.members.size()) >= s.maxMembers)
            continue;
        bool match = true;
        long double distance = 0;
        for (const Filter& f : filters) {
            long long value = 0;
            if (f.kind == kStringFilter) {
                match = compares(textOf(s, f.key), f.text, f.comparison);
            } else if (f.kind == kNumberFilter) {
                match = numberOf(s, f.key, value) && compares<long long>(value, f.number, f.comparison);
            } else if (f.kind == kNearFilter) {
                distance += numberOf(s, f.key, value) ? std::abs(static_cast<long double>(value) - f.number)
                                                      : std::numeric_limits<double>::max();
            }
            if (!match) break;
        }
        if (match) found.emplace_back(distance, &lobby);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const size_t limit = wanted > 0 ? std::min<size_t>(static_cast<size_t>(wanted), kMaxLobbiesPerList) : kDefaultResults;
    if (found.size() > limit) found.resize(limit);

    Writer reply(kLobbyList);
    reply.u64(call);
    reply.u16(static_cast<uint16>(found.size()));
    for (const auto& [distance, lobby] : found) reply.snapshot(lobby->state);
    send_(conn, std::move(reply.data()));
}

void HubCore::passDatagram(const Conn& from, ConnId conn, Reader& in)
{
    const uint64 to = in.u64();
    std::vector<uint8> payload = in.bytes(kMaxDatagramBytes);
    if (!in.done()) return;
    const ConnId target = to == from.user ? 0 : connOf(from.realm, to);
    if (target == 0) {
        Writer w(kUndeliverable);
        w.u64(to);
        send_(conn, std::move(w.data()));
        return;
    }
    conns_[conn].peers.insert(to);
    conns_[target].peers.insert(from.user);
    Writer w(kDatagram);
    w.u64(from.user);   // the sender is the connection's user, whatever the datagram says
    w.bytes(payload.data(), payload.size());
    send_(target, std::move(w.data()));
}

}  // namespace SteamStandIn
