#include "networking.h"

#include "client.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace SteamStandIn {

using namespace wire;

namespace {
enum : uint8 { kReliable = 1, kUnreliable = 2, kAck = 3, kReset = 4 };
}

void NetworkingImpl::start(uint64 seed)
{
    std::lock_guard lock(mutex_);
    random_.seed(static_cast<std::mt19937::result_type>(seed ^ (client_.userId().ConvertToUint64() * 0x9E3779B97F4A7C15ull)));
}

uint32 NetworkingImpl::newSession()
{
    uint32 session = 0;
    while (session == 0) session = random_();
    return session;
}

NetworkingImpl::Remote& NetworkingImpl::remote(uint64 user) { return remotes_[user]; }

void NetworkingImpl::sendDatagram(uint64 to, Writer& payload)
{
    Writer w(kSendDatagram);
    w.u64(to);
    w.bytes(payload.data().data(), payload.data().size());
    client_.hub.send(w);
}

void NetworkingImpl::transmit(uint64 to, Remote& r, Outgoing& o, uint64 now)
{
    Writer p;
    p.u8(kReliable);
    p.u32(r.sendSession);
    p.u32(o.sequence);
    p.i32(o.channel);
    p.bytes(o.bytes.data(), o.bytes.size());
    if (!o.sent) {
        o.sent = true;
        o.firstSent = now;
    }
    o.lastSent = now;
    sendDatagram(to, p);
}

void NetworkingImpl::fillWindow(uint64 to, Remote& r, uint64 now)
{
    while (!r.waiting.empty()) {
        const uint32 lowest = r.unacked.empty() ? r.waiting.front().sequence : r.unacked.begin()->first;
        if (r.waiting.front().sequence - lowest >= kWindow) break;
        Outgoing o = std::move(r.waiting.front());
        r.waiting.pop_front();
        transmit(to, r, o, now);
        r.unacked.emplace(o.sequence, std::move(o));
    }
}

void NetworkingImpl::dropSending(Remote& r)
{
    r.sendSession = 0;
    r.nextSequence = 0;
    r.unacked.clear();
    r.waiting.clear();
    r.rto = kInitialRtoMs;
    r.measured = false;
}

bool NetworkingImpl::SendP2PPacket(CSteamID steamIDRemote, const void* pubData, uint32 cubData, EP2PSend eP2PSendType,
                                   int nChannel)
{
    const bool reliable = eP2PSendType == k_EP2PSendReliable || eP2PSendType == k_EP2PSendReliableWithBuffering;
    if (!client_.loggedOn() || !pubData || cubData == 0 || !steamIDRemote.IsValid() ||
        !steamIDRemote.BIndividualAccount() || steamIDRemote == client_.userId())
        return false;
    if (cubData > (reliable ? k_cubP2PReliableMax : k_cubP2PUnreliableMax)) return false;
    if (!client_.hub.ensureOpen()) return false;
    const uint64 to = steamIDRemote.ConvertToUint64();
    const uint8* bytes = static_cast<const uint8*>(pubData);
    std::lock_guard lock(mutex_);
    if (!reliable) {
        Writer p;
        p.u8(kUnreliable);
        p.i32(nChannel);
        p.bytes(bytes, cubData);
        sendDatagram(to, p);
        return true;
    }
    Remote& r = remote(to);
    if (r.waiting.size() >= kMaxWaiting) return false;
    if (r.sendSession == 0) r.sendSession = newSession();
    Outgoing o;
    o.sequence = r.nextSequence++;
    o.channel = nChannel;
    o.bytes.assign(bytes, bytes + cubData);
    r.waiting.push_back(std::move(o));
    fillWindow(to, r, client_.hub.nowMs());
    return true;
}

bool NetworkingImpl::IsP2PPacketAvailable(uint32* pcubMsgSize, int nChannel)
{
    std::lock_guard lock(mutex_);
    auto it = inbox_.find(nChannel);
    if (it == inbox_.end() || it->second.empty()) return false;
    if (pcubMsgSize) *pcubMsgSize = static_cast<uint32>(it->second.front().bytes.size());
    return true;
}

bool NetworkingImpl::ReadP2PPacket(void* pubDest, uint32 cubDest, uint32* pcubMsgSize, CSteamID* psteamIDRemote,
                                   int nChannel)
{
    std::lock_guard lock(mutex_);
    auto it = inbox_.find(nChannel);
    if (it == inbox_.end() || it->second.empty()) return false;
    const Packet& p = it->second.front();
    if (!pubDest || cubDest < p.bytes.size()) return false;
    std::memcpy(pubDest, p.bytes.data(), p.bytes.size());
    if (pcubMsgSize) *pcubMsgSize = static_cast<uint32>(p.bytes.size());
    if (psteamIDRemote) *psteamIDRemote = CSteamID(p.from);
    it->second.pop_front();
    return true;
}

bool NetworkingImpl::AcceptP2PSessionWithUser(CSteamID steamIDRemote)
{
    if (!client_.initialised() || !steamIDRemote.IsValid()) return false;
    std::lock_guard lock(mutex_);
    Remote& r = remote(steamIDRemote.ConvertToUint64());
    r.accepted = true;
    releaseHeld(r);
    return true;
}

bool NetworkingImpl::CloseP2PSessionWithUser(CSteamID steamIDRemote)
{
    const uint64 user = steamIDRemote.ConvertToUint64();
    std::lock_guard lock(mutex_);
    auto it = remotes_.find(user);
    if (it == remotes_.end()) return false;
    Remote& r = it->second;
    // Whatever still comes on the old session is turned away; a new session starts afresh.
    if (r.receiveSession != 0) r.deadSessions.push_back(r.receiveSession);
    while (r.deadSessions.size() > kDeadSessions) r.deadSessions.pop_front();
    dropSending(r);
    r.receiveSession = 0;
    r.expected = 0;
    r.early.clear();
    r.ackDue = false;
    r.accepted = false;
    r.requested = false;
    r.held.clear();
    r.buffered = 0;
    for (auto& [channel, packets] : inbox_)
        std::erase_if(packets, [user](const Packet& p) { return p.from == user; });
    return true;
}

bool NetworkingImpl::GetP2PSessionState(CSteamID steamIDRemote, P2PSessionState_t* pConnectionState)
{
    std::lock_guard lock(mutex_);
    auto it = remotes_.find(steamIDRemote.ConvertToUint64());
    const bool known = it != remotes_.end() && (it->second.sendSession != 0 || it->second.receiveSession != 0);
    if (!pConnectionState) return known;
    *pConnectionState = P2PSessionState_t{};
    if (!known) return false;
    const Remote& r = it->second;
    pConnectionState->m_bConnectionActive = 1;
    int64 bytes = 0;
    for (const auto& [seq, o] : r.unacked) bytes += static_cast<int64>(o.bytes.size());
    for (const Outgoing& o : r.waiting) bytes += static_cast<int64>(o.bytes.size());
    pConnectionState->m_nBytesQueuedForSend = static_cast<int32>(std::min<int64>(bytes, INT32_MAX));
    pConnectionState->m_nPacketsQueuedForSend = static_cast<int32>(r.unacked.size() + r.waiting.size());
    pConnectionState->m_nRemoteIP = 0x7F000001;
    return true;
}

void NetworkingImpl::releaseHeld(Remote& r)
{
    while (!r.held.empty()) {
        Packet p = std::move(r.held.front());
        r.held.pop_front();
        r.buffered -= p.bytes.size();
        inbox_[p.channel].push_back(std::move(p));
    }
}

void NetworkingImpl::accept(uint64 from, Remote& r, Packet&& p)
{
    if (!r.accepted && !r.requested) {
        r.requested = true;
        P2PSessionRequest_t request{CSteamID(from)};
        client_.callbacks().post(request);
    }
    if (r.accepted || client_.matchmaking.sharesLobbyWith(from)) {
        releaseHeld(r);
        inbox_[p.channel].push_back(std::move(p));
    } else if (r.held.size() < kMaxHeld && r.buffered + p.bytes.size() <= kMaxBufferedBytes) {
        // Beyond these bounds a stranger's packets are dropped: nobody asked for them.
        r.buffered += p.bytes.size();
        r.held.push_back(std::move(p));
    }
}

void NetworkingImpl::receiveReliable(uint64 from, Remote& r, uint32 session, uint32 sequence, Packet&& p)
{
    if (session == 0) return;
    if (std::find(r.deadSessions.begin(), r.deadSessions.end(), session) != r.deadSessions.end()) {
        Writer reset;
        reset.u8(kReset);
        reset.u32(session);
        sendDatagram(from, reset);
        return;
    }
    if (session != r.receiveSession) {
        // The sender started anew (its first packets may come in any order).
        if (r.receiveSession != 0) r.deadSessions.push_back(r.receiveSession);
        while (r.deadSessions.size() > kDeadSessions) r.deadSessions.pop_front();
        r.receiveSession = session;
        r.expected = 0;
        for (const auto& [seq, early] : r.early) r.buffered -= early.bytes.size();
        r.early.clear();
    }
    r.ackDue = true;
    if (sequence - r.expected >= kReceiveAhead) return;   // a duplicate (below) or far too early
    // Without room it is not kept (nor acknowledged): the sender sends it again later.
    if (r.early.count(sequence) || r.buffered + p.bytes.size() > kMaxBufferedBytes) return;
    r.buffered += p.bytes.size();
    r.early.emplace(sequence, std::move(p));
    for (auto it = r.early.find(r.expected); it != r.early.end(); it = r.early.find(r.expected)) {
        Packet next = std::move(it->second);
        r.early.erase(it);
        r.buffered -= next.bytes.size();
        ++r.expected;
        accept(from, r, std::move(next));
    }
}

void NetworkingImpl::onAck(uint64 from, Remote& r, uint32 session, uint32 next, uint64 bitmap, uint64 now)
{
    if (session != r.sendSession || r.sendSession == 0) return;
    bool progress = false;
    auto sample = [&](const Outgoing& o) {
        progress = true;
        if (o.resent) return;   // an answer to which transmission? (Karn)
        const double rtt = static_cast<double>(now - o.lastSent);
        if (!r.measured) {
            r.srtt = rtt;
            r.rttvar = rtt / 2;
            r.measured = true;
        } else {
            r.rttvar = 0.75 * r.rttvar + 0.25 * std::fabs(r.srtt - rtt);
            r.srtt = 0.875 * r.srtt + 0.125 * rtt;
        }
    };
    while (!r.unacked.empty() && r.unacked.begin()->first - next >= 0x80000000u) {   // below `next`
        sample(r.unacked.begin()->second);
        r.unacked.erase(r.unacked.begin());
    }
    for (uint32 i = 0; i < 64; ++i) {
        if (!(bitmap >> i & 1)) continue;
        auto it = r.unacked.find(next + 1 + i);
        if (it == r.unacked.end()) continue;
        sample(it->second);
        r.unacked.erase(it);
    }
    if (progress && r.measured)
        r.rto = std::clamp<uint64>(static_cast<uint64>(r.srtt + 4 * r.rttvar), kMinRtoMs, kMaxRtoMs);
    fillWindow(from, r, now);
}

void NetworkingImpl::handle(uint8 kind, Reader& in)
{
    const uint64 user = in.u64();
    if (kind == kUndeliverable) {
        if (!in.done()) return;
        std::lock_guard lock(mutex_);
        auto it = remotes_.find(user);
        if (it == remotes_.end() || it->second.sendSession == 0) return;
        dropSending(it->second);
        P2PSessionConnectFail_t fail{CSteamID(user), k_EP2PSessionErrorNotRunningApp};
        client_.callbacks().post(fail);
        return;
    }
    const std::vector<uint8> payload = in.bytes(kMaxDatagramBytes);
    if (!in.done() || payload.empty()) return;
    Reader p(payload.data(), payload.size());
    const uint8 type = p.u8();
    std::lock_guard lock(mutex_);
    Remote& r = remote(user);
    switch (type) {
    case kReliable: {
        const uint32 session = p.u32();
        const uint32 sequence = p.u32();
        Packet packet{user, p.i32(), p.bytes(k_cubP2PReliableMax)};
        if (p.done() && !packet.bytes.empty()) receiveReliable(user, r, session, sequence, std::move(packet));
        break;
    }
    case kUnreliable: {
        Packet packet{user, p.i32(), p.bytes(k_cubP2PUnreliableMax)};
        if (p.done() && !packet.bytes.empty()) accept(user, r, std::move(packet));
        break;
    }
    case kAck: {
        const uint32 session = p.u32();
        const uint32 next = p.u32();
        const uint64 bitmap = p.u64();
        if (p.done()) onAck(user, r, session, next, bitmap, client_.hub.nowMs());
        break;
    }
    case kReset: {
        const uint32 session = p.u32();
        if (p.done() && session == r.sendSession) dropSending(r);
        break;
    }
    default: break;
    }
}

void NetworkingImpl::acknowledge(uint64 user, Remote& r)
{
    if (!r.ackDue) return;
    r.ackDue = false;
    uint64 bitmap = 0;
    for (const auto& [seq, packet] : r.early) {
        const uint32 offset = seq - r.expected - 1;
        if (offset < 64) bitmap |= 1ull << offset;
    }
    Writer ack;
    ack.u8(kAck);
    ack.u32(r.receiveSession);
    ack.u32(r.expected);
    ack.u64(bitmap);
    sendDatagram(user, ack);
}

void NetworkingImpl::acknowledge()
{
    std::lock_guard lock(mutex_);
    for (auto& [user, r] : remotes_) acknowledge(user, r);
}

void NetworkingImpl::tick()
{
    const uint64 now = client_.hub.nowMs();
    std::lock_guard lock(mutex_);
    for (auto& [user, r] : remotes_) {
        acknowledge(user, r);
        if (!r.unacked.empty() && now - r.unacked.begin()->second.firstSent > kGiveUpMs) {
            dropSending(r);
            P2PSessionConnectFail_t fail{CSteamID(user), k_EP2PSessionErrorTimeout};
            client_.callbacks().post(fail);
            continue;
        }
        bool resent = false;
        for (auto& [seq, o] : r.unacked) {
            if (now - o.lastSent < r.rto) continue;
            o.resent = true;
            transmit(user, r, o, now);
            resent = true;
        }
        if (resent) r.rto = std::min(r.rto * 2, kMaxRtoMs);   // back off while nothing comes back
        if (!r.held.empty() && (r.accepted || client_.matchmaking.sharesLobbyWith(user))) releaseHeld(r);
    }
}

void NetworkingImpl::onHubLost()
{
    std::lock_guard lock(mutex_);
    remotes_.clear();
}

void NetworkingImpl::reset()
{
    std::lock_guard lock(mutex_);
    remotes_.clear();
    inbox_.clear();
}

}  // namespace SteamStandIn
