#include "matchmaking.h"

#include "client.h"

#include <algorithm>
#include <cstring>

namespace SteamStandIn {

using namespace wire;

namespace {

bool contains(const std::vector<uint64>& v, uint64 x) { return std::find(v.begin(), v.end(), x) != v.end(); }

bool validText(const char* text, size_t maxBytes) { return text && std::strlen(text) <= maxBytes; }

}  // namespace

SteamAPICall_t MatchmakingImpl::issue(Writer& request, SteamAPICall_t call, uint8 kind)
{
    if (client_.hub.ensureOpen() && client_.hub.send(request)) {
        std::lock_guard lock(mutex_);
        waiting_[call] = kind;
    } else {
        fail(call, kind);
    }
    return call;
}

void MatchmakingImpl::fail(SteamAPICall_t call, uint8 kind)
{
    switch (kind) {
    case kCreateLobby: {
        LobbyCreated_t r{};
        r.m_eResult = k_EResultNoConnection;
        client_.callbacks().complete(call, r.k_iCallback, &r, sizeof r, true);
        break;
    }
    case kJoinLobby: {
        LobbyEnter_t r{};
        r.m_EChatRoomEnterResponse = k_EChatRoomEnterResponseError;
        client_.callbacks().complete(call, r.k_iCallback, &r, sizeof r, true);
        break;
    }
    default: {
        LobbyMatchList_t r{};
        client_.callbacks().complete(call, r.k_iCallback, &r, sizeof r, true);
        break;
    }
    }
}

SteamAPICall_t MatchmakingImpl::CreateLobby(ELobbyType eLobbyType, int cMaxMembers)
{
    if (!client_.loggedOn()) return k_uAPICallInvalid;
    const SteamAPICall_t call = CallbackDispatcher::newCall();
    Writer w(kCreateLobby);
    w.u64(call);
    w.u8(static_cast<uint8>(eLobbyType));
    w.i32(cMaxMembers);
    return issue(w, call, kCreateLobby);
}

SteamAPICall_t MatchmakingImpl::JoinLobby(CSteamID steamIDLobby)
{
    if (!client_.loggedOn()) return k_uAPICallInvalid;
    const SteamAPICall_t call = CallbackDispatcher::newCall();
    {
        std::lock_guard lock(mutex_);
        left_.erase(steamIDLobby.ConvertToUint64());
    }
    Writer w(kJoinLobby);
    w.u64(call);
    w.u64(steamIDLobby.ConvertToUint64());
    return issue(w, call, kJoinLobby);
}

void MatchmakingImpl::LeaveLobby(CSteamID steamIDLobby)
{
    const uint64 id = steamIDLobby.ConvertToUint64();
    {
        std::lock_guard lock(mutex_);
        auto it = lobbies_.find(id);
        if (it == lobbies_.end() || !it->second.member) return;
        lobbies_.erase(it);
        left_.insert(id);
    }
    Writer w(kLeaveLobby);
    w.u64(id);
    client_.hub.send(w);
}

const MatchmakingImpl::View* MatchmakingImpl::find(CSteamID lobby) const
{
    auto it = lobbies_.find(lobby.ConvertToUint64());
    return it == lobbies_.end() ? nullptr : &it->second;
}

bool MatchmakingImpl::SetLobbyData(CSteamID steamIDLobby, const char* pchKey, const char* pchValue)
{
    if (!validText(pchKey, kMaxKeyBytes) || !*pchKey || !validText(pchValue, kMaxValueBytes)) return false;
    {
        std::lock_guard lock(mutex_);
        auto it = lobbies_.find(steamIDLobby.ConvertToUint64());
        if (it == lobbies_.end() || !it->second.member || it->second.state.owner != client_.userId().ConvertToUint64())
            return false;
        // The owner sees its own change at once; the members hear of it through the hub.
        auto& data = it->second.state.data;
        auto entry = std::find_if(data.begin(), data.end(), [pchKey](const auto& e) { return e.first == pchKey; });
        // The hub keeps no more than this either.
        if (!lobbyDataFits(data, pchKey, pchValue)) return false;
        if (entry != data.end()) entry->second = pchValue;
        else data.emplace_back(pchKey, pchValue);
    }
    Writer w(kSetLobbyData);
    w.u64(steamIDLobby.ConvertToUint64());
    w.str(pchKey);
    w.str(pchValue);
    return client_.hub.send(w);
}

const char* MatchmakingImpl::GetLobbyData(CSteamID steamIDLobby, const char* pchKey)
{
    if (!pchKey) return "";
    std::lock_guard lock(mutex_);
    const View* view = find(steamIDLobby);
    if (!view) return "";
    for (const auto& [key, value] : view->state.data) {
        if (key != pchKey) continue;
        std::string& slot = handedOut_[nextHandedOut_++ % handedOut_.size()];
        slot = value;
        return slot.c_str();
    }
    return "";
}

bool MatchmakingImpl::SetLobbyJoinable(CSteamID steamIDLobby, bool bLobbyJoinable)
{
    {
        std::lock_guard lock(mutex_);
        auto it = lobbies_.find(steamIDLobby.ConvertToUint64());
        if (it == lobbies_.end() || !it->second.member || it->second.state.owner != client_.userId().ConvertToUint64())
            return false;
        it->second.state.joinable = bLobbyJoinable;
    }
    Writer w(kSetLobbyJoinable);
    w.u64(steamIDLobby.ConvertToUint64());
    w.u8(bLobbyJoinable ? 1 : 0);
    return client_.hub.send(w);
}

CSteamID MatchmakingImpl::GetLobbyOwner(CSteamID steamIDLobby)
{
    std::lock_guard lock(mutex_);
    const View* view = find(steamIDLobby);
    return view ? CSteamID(view->state.owner) : k_steamIDNil;
}

int MatchmakingImpl::GetNumLobbyMembers(CSteamID steamIDLobby)
{
    std::lock_guard lock(mutex_);
    const View* view = find(steamIDLobby);
    return view ? static_cast<int>(view->state.members.size()) : 0;
}

CSteamID MatchmakingImpl::GetLobbyMemberByIndex(CSteamID steamIDLobby, int iMember)
{
    std::lock_guard lock(mutex_);
    const View* view = find(steamIDLobby);
    if (!view || !view->member || iMember < 0 || static_cast<size_t>(iMember) >= view->state.members.size())
        return k_steamIDNil;
    return CSteamID(view->state.members[static_cast<size_t>(iMember)]);
}

void MatchmakingImpl::addFilter(Filter&& filter)
{
    if (filter.key.empty() || filter.key.size() > kMaxKeyBytes) return;
    std::lock_guard lock(mutex_);
    if (filters_.size() < kMaxFilters) filters_.push_back(std::move(filter));
}

void MatchmakingImpl::AddRequestLobbyListStringFilter(const char* pchKeyToMatch, const char* pchValueToMatch,
                                                      ELobbyComparison eComparisonType)
{
    if (!pchKeyToMatch || !validText(pchValueToMatch, kMaxValueBytes)) return;
    addFilter({kStringFilter, pchKeyToMatch, pchValueToMatch, 0, eComparisonType});
}

void MatchmakingImpl::AddRequestLobbyListNumericalFilter(const char* pchKeyToMatch, int nValueToMatch,
                                                         ELobbyComparison eComparisonType)
{
    if (pchKeyToMatch) addFilter({kNumberFilter, pchKeyToMatch, "", nValueToMatch, eComparisonType});
}

void MatchmakingImpl::AddRequestLobbyListNearValueFilter(const char* pchKeyToMatch, int nValueToBeCloseTo)
{
    if (pchKeyToMatch) addFilter({kNearFilter, pchKeyToMatch, "", nValueToBeCloseTo, 0});
}

void MatchmakingImpl::AddRequestLobbyListResultCountFilter(int cMaxResults)
{
    std::lock_guard lock(mutex_);
    resultCount_ = cMaxResults;
}

SteamAPICall_t MatchmakingImpl::RequestLobbyList()
{
    if (!client_.loggedOn()) return k_uAPICallInvalid;
    const SteamAPICall_t call = CallbackDispatcher::newCall();
    Writer w(kRequestLobbyList);
    w.u64(call);
    {
        // The filters serve this one search.
        std::lock_guard lock(mutex_);
        w.u16(static_cast<uint16>(filters_.size()));
        for (const Filter& f : filters_) {
            w.u8(f.kind);
            w.str(f.key);
            w.str(f.text);
            w.i32(f.number);
            w.i32(f.comparison);
        }
        w.i32(resultCount_);
        filters_.clear();
        resultCount_ = 0;
    }
    return issue(w, call, kRequestLobbyList);
}

CSteamID MatchmakingImpl::GetLobbyByIndex(int iLobby)
{
    std::lock_guard lock(mutex_);
    if (iLobby < 0 || static_cast<size_t>(iLobby) >= found_.size()) return k_steamIDNil;
    return CSteamID(found_[static_cast<size_t>(iLobby)]);
}

bool MatchmakingImpl::sharesLobbyWith(uint64 user) const
{
    std::lock_guard lock(mutex_);
    for (const auto& [id, view] : lobbies_)
        if (view.member && contains(view.state.members, user)) return true;
    return false;
}

void MatchmakingImpl::handle(uint8 kind, Reader& in)
{
    const uint64 self = client_.userId().ConvertToUint64();
    std::unique_lock lock(mutex_);
    switch (kind) {
    case kLobbyCreated: {
        const SteamAPICall_t call = in.u64();
        const uint32 result = in.u32();
        const uint64 lobby = in.u64();
        if (!in.done() || !waiting_.erase(call)) return;
        lock.unlock();
        LobbyCreated_t r{};
        r.m_eResult = static_cast<EResult>(result);
        r.m_ulSteamIDLobby = lobby;
        client_.callbacks().complete(call, r.k_iCallback, &r, sizeof r, false);
        if (result == k_EResultOK) {
            LobbyEnter_t entered{};
            entered.m_ulSteamIDLobby = lobby;
            entered.m_EChatRoomEnterResponse = k_EChatRoomEnterResponseSuccess;
            client_.callbacks().post(entered);
        }
        return;
    }
    case kLobbyEntered: {
        const SteamAPICall_t call = in.u64();
        const uint64 lobby = in.u64();
        const uint32 response = in.u32();
        if (!in.done() || !waiting_.erase(call)) return;
        auto it = lobbies_.find(lobby);
        const bool locked = it != lobbies_.end() && !it->second.state.joinable;
        lock.unlock();
        LobbyEnter_t r{};
        r.m_ulSteamIDLobby = lobby;
        r.m_bLocked = locked;
        r.m_EChatRoomEnterResponse = response;
        client_.callbacks().complete(call, r.k_iCallback, &r, sizeof r, false);
        return;
    }
    case kLobbyState: {
        Snapshot s;
        if (!in.snapshot(s)) return;
        const size_t n = in.u8();
        std::vector<LobbyEvent> events(n);
        for (LobbyEvent& e : events) {
            e.kind = in.u8();
            e.user = in.u64();
            e.actor = in.u64();
            e.change = in.u32();
        }
        if (!in.done() || left_.count(s.lobby)) return;
        const uint64 lobby = s.lobby;
        View& view = lobbies_[lobby];
        view.member = contains(s.members, self);
        view.state = std::move(s);
        if (!view.member) lobbies_.erase(lobby);
        lock.unlock();
        for (const LobbyEvent& e : events) {
            if (e.kind == kMemberChanged) {
                LobbyChatUpdate_t r{lobby, e.user, e.actor, e.change};
                client_.callbacks().post(r);
            } else if (e.kind == kDataChanged) {
                LobbyDataUpdate_t r{lobby, e.user, 1};
                client_.callbacks().post(r);
            }
        }
        return;
    }
    case kLobbyList: {
        const SteamAPICall_t call = in.u64();
        const size_t n = in.u16();
        std::vector<Snapshot> found(n);
        for (Snapshot& s : found)
            if (!in.snapshot(s)) return;
        if (!in.done() || !waiting_.erase(call)) return;
        found_.clear();
        std::erase_if(lobbies_, [](const auto& e) { return !e.second.member; });   // the last search's
        for (Snapshot& s : found) {
            found_.push_back(s.lobby);
            View& view = lobbies_[s.lobby];
            view.member = contains(s.members, self) && !left_.count(s.lobby);
            view.state = std::move(s);
        }
        lock.unlock();
        LobbyMatchList_t r{static_cast<uint32>(n)};
        client_.callbacks().complete(call, r.k_iCallback, &r, sizeof r, false);
        return;
    }
    default: return;
    }
}

void MatchmakingImpl::onHubLost()
{
    std::map<SteamAPICall_t, uint8> waiting;
    {
        std::lock_guard lock(mutex_);
        waiting.swap(waiting_);
        lobbies_.clear();
        found_.clear();
        left_.clear();
    }
    for (const auto& [call, kind] : waiting) fail(call, kind);
}

void MatchmakingImpl::reset()
{
    std::lock_guard lock(mutex_);
    waiting_.clear();
    lobbies_.clear();
    found_.clear();
    left_.clear();
    filters_.clear();
    resultCount_ = 0;
}

}  // namespace SteamStandIn
