// The matchmaking interface of a client: what it knows of lobbies (those it is in, kept up to date
// by the hub, and those its last search found) and the calls it has waiting for the hub.
#pragma once

#include "isteammatchmaking.h"
#include "wire.h"

#include <array>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace SteamStandIn {

class Client;

class MatchmakingImpl final : public ISteamMatchmaking {
public:
    explicit MatchmakingImpl(Client& client) : client_(client) {}

    SteamAPICall_t CreateLobby(ELobbyType eLobbyType, int cMaxMembers) override;
    SteamAPICall_t JoinLobby(CSteamID steamIDLobby) override;
    void LeaveLobby(CSteamID steamIDLobby) override;
    bool SetLobbyData(CSteamID steamIDLobby, const char* pchKey, const char* pchValue) override;
    const char* GetLobbyData(CSteamID steamIDLobby, const char* pchKey) override;
    bool SetLobbyJoinable(CSteamID steamIDLobby, bool bLobbyJoinable) override;
    CSteamID GetLobbyOwner(CSteamID steamIDLobby) override;
    int GetNumLobbyMembers(CSteamID steamIDLobby) override;
    CSteamID GetLobbyMemberByIndex(CSteamID steamIDLobby, int iMember) override;
    void AddRequestLobbyListStringFilter(const char* pchKeyToMatch, const char* pchValueToMatch,
                                         ELobbyComparison eComparisonType) override;
    void AddRequestLobbyListNumericalFilter(const char* pchKeyToMatch, int nValueToMatch,
                                            ELobbyComparison eComparisonType) override;
    void AddRequestLobbyListNearValueFilter(const char* pchKeyToMatch, int nValueToBeCloseTo) override;
    void AddRequestLobbyListResultCountFilter(int cMaxResults) override;
    SteamAPICall_t RequestLobbyList() override;
    CSteamID GetLobbyByIndex(int iLobby) override;

    // A lobby message from the hub (inside the callback pump).
    void handle(uint8 kind, wire::Reader& in);
    // The hub is gone: the client is in no lobby, and waiting calls fail.
    void onHubLost();
    // The client stops.
    void reset();
    // True when the user is a member of a lobby this client is in.
    bool sharesLobbyWith(uint64 user) const;

private:
    struct View {
        wire::Snapshot state;
        bool member = false;   // this client is in the lobby
    };

    // Sends the request of a call, or answers it at once with a failure when the hub is out of reach.
    SteamAPICall_t issue(wire::Writer& request, SteamAPICall_t call, uint8 kind);
    void fail(SteamAPICall_t call, uint8 kind);
    const View* find(CSteamID lobby) const;
    void addFilter(wire::Filter&& filter);

    Client& client_;
    mutable std::mutex mutex_;
    std::map<uint64, View> lobbies_;
    std::set<uint64> left_;          // left here; the hub's late news of them is stale
    std::vector<uint64> found_;
    std::vector<wire::Filter> filters_;
    int32 resultCount_ = 0;
    std::map<SteamAPICall_t, uint8> waiting_;   // call -> the request's kind
    std::array<std::string, 32> handedOut_;     // texts GetLobbyData returned lately
    size_t nextHandedOut_ = 0;
};

}  // namespace SteamStandIn
