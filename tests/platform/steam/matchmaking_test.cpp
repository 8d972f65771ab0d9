// Lobbies on the in-process hub: create, search, join, data, leave, refusals, invitations.

#include "steam_test_support.h"

#include <functional>

using namespace steamtest;
using SteamStandIn::Client;

namespace {

// Drives lobby clients through one in-process hub and checks what each of them sees. The helpers
// enter the scope of the client they are given and make their Steam calls there; those that wait
// for a call result also run that client's callbacks. The lobby id that creation returns is the
// handle for the other steps. A client learns what others did only through its own callbacks, so
// the tests pump it before checking its view.
CSteamID createLobby(Client* c, ELobbyType type, int maxMembers)
{
    SteamStandIn::ScopedClient scope(c);
    ResultRecorder<LobbyCreated_t> created;
    // The recorder has to be tied to the call before the callbacks run, because the result is
    // handed out during that run.
    created.expect(SteamMatchmaking()->CreateLobby(type, maxMembers));
    SteamAPI_RunCallbacks();
    EXPECT_EQ(created.results.size(), 1u);
    // An EXPECT records its failure and carries on, so the empty case must return before
    // results[0] is read.
    if (created.results.empty()) return k_steamIDNil;
    EXPECT_EQ(created.results[0].m_eResult, k_EResultOK);
    EXPECT_FALSE(created.ioFailures[0]);
    return CSteamID(created.results[0].m_ulSteamIDLobby);
}

// Hands back the raw response code instead of expecting success, so that the same helper serves
// the refusals. With no result it returns 0, which equals none of the response codes the tests
// compare with. Even a refusal must name the lobby that was asked for.
uint32 joinLobby(Client* c, CSteamID lobby)
{
    SteamStandIn::ScopedClient scope(c);
    ResultRecorder<LobbyEnter_t> entered;
    entered.expect(SteamMatchmaking()->JoinLobby(lobby));
    SteamAPI_RunCallbacks();
    EXPECT_EQ(entered.results.size(), 1u);
    if (entered.results.empty()) return 0;
    EXPECT_EQ(CSteamID(entered.results[0].m_ulSteamIDLobby), lobby);
    return entered.results[0].m_EChatRoomEnterResponse;
}

// Returns the ids in the order the search lists them; callers compare that order too, so sorting
// here would hide errors in the ranking. The filters run inside the client's scope, on that
// client's matchmaking interface.
std::vector<CSteamID> search(Client* c, const std::function<void(ISteamMatchmaking*)>& filters)
{
    SteamStandIn::ScopedClient scope(c);
    // Filters apply to the next request, so they have to be added before RequestLobbyList.
    filters(SteamMatchmaking());
    ResultRecorder<LobbyMatchList_t> list;
    list.expect(SteamMatchmaking()->RequestLobbyList());
    SteamAPI_RunCallbacks();
    std::vector<CSteamID> found;
    // ASSERT_EQ cannot be used in a function that returns a value, hence the recorded failure and
    // the early return.
    if (list.results.size() != 1) {
        ADD_FAILURE() << "no search result";
        return found;
    }
    for (uint32 i = 0; i < list.results[0].m_nLobbiesMatching; ++i) found.push_back(SteamMatchmaking()->GetLobbyByIndex(static_cast<int>(i)));
    // One past the end must give the nil id: after three matches, index 3 is asked for.
    EXPECT_EQ(SteamMatchmaking()->GetLobbyByIndex(static_cast<int>(found.size())), k_steamIDNil);
    return found;
}

// Lists members in index order, which the tests expect to be the order of joining. It runs no
// callbacks, so it shows what the client knows so far. Use it for members or for lobbies the
// client knows nothing of: after a mere search the count can be 1 while index 0 gives the nil id.
std::vector<CSteamID> membersSeenBy(Client* c, CSteamID lobby)
{
    SteamStandIn::ScopedClient scope(c);
    std::vector<CSteamID> members;
    for (int i = 0; i < SteamMatchmaking()->GetNumLobbyMembers(lobby); ++i)
        members.push_back(SteamMatchmaking()->GetLobbyMemberByIndex(lobby, i));
    return members;
}

// Reads the client's present view without running callbacks. A key that was never set reads as an
// empty string, so the result alone does not tell a missing key from an empty value.
std::string dataSeenBy(Client* c, CSteamID lobby, const char* key)
{
    SteamStandIn::ScopedClient scope(c);
    return SteamMatchmaking()->GetLobbyData(lobby, key);
}

// The result says whether the write was accepted, which is how the tests tell the owner from other
// members. Other clients see the value only once their callbacks have run.
bool setData(Client* c, CSteamID lobby, const char* key, const char* value)
{
    SteamStandIn::ScopedClient scope(c);
    return SteamMatchmaking()->SetLobbyData(lobby, key, value);
}

}  // namespace

// The hub is a fixture member, and a fixture is built anew for each test, so no lobby or user
// carries over from one test to the next.
class SteamLobbies : public ClientTest {
protected:
    SteamStandIn::LocalHub hub_{11};
};

TEST_F(SteamLobbies, TwoClientsCreateFindJoinShareDataAndLeave)
{
    Client* host = start(7001, "host", hub_);
    Client* guest = start(7002, "guest", hub_);
    const CSteamID idHost = SteamStandIn::userIdOf(host), idGuest = SteamStandIn::userIdOf(guest);

    const CSteamID lobby = createLobby(host, k_ELobbyTypePublic, 2);
    EXPECT_TRUE(lobby.IsValid());
    EXPECT_TRUE(lobby.IsLobby());
    // The creator is a member from the start, without a join of its own.
    EXPECT_EQ(membersSeenBy(host, lobby), std::vector<CSteamID>{idHost});
    ASSERT_TRUE(setData(host, lobby, "game", "tarnwick"));
    ASSERT_TRUE(setData(host, lobby, "name", "host's lobby"));
    EXPECT_EQ(dataSeenBy(host, lobby, "name"), "host's lobby") << "the owner sees its own data at once";
    EXPECT_EQ(dataSeenBy(host, lobby, "missing"), "");

    // The guest has never heard of the lobby, so the id must come from the search. One of the two
    // places is still free, which keeps the lobby listed.
    const std::vector<CSteamID> found = search(guest, [](ISteamMatchmaking* mm) {
        mm->AddRequestLobbyListStringFilter("game", "tarnwick", k_ELobbyComparisonEqual);
    });
    ASSERT_EQ(found, std::vector<CSteamID>{lobby});
    {
        SteamStandIn::ScopedClient scope(guest);
        // What a search tells before joining.
        EXPECT_EQ(SteamMatchmaking()->GetLobbyData(lobby, "name"), std::string("host's lobby"));
        EXPECT_EQ(SteamMatchmaking()->GetNumLobbyMembers(lobby), 1);
        EXPECT_EQ(SteamMatchmaking()->GetLobbyOwner(lobby), idHost);
        // A searcher learns the data, the number of members and the owner, but not who the members
        // are.
        EXPECT_EQ(SteamMatchmaking()->GetLobbyMemberByIndex(lobby, 0), k_steamIDNil) << "not a member yet";
        EXPECT_FALSE(SteamMatchmaking()->SetLobbyData(lobby, "name", "taken over"));
    }

    // Made current before the recorder is built and before the guest joins, so the count starts at
    // zero: one record after the join, two after the guest has left.
    SteamStandIn::setCurrentClient(host);
    CallbackRecorder<LobbyChatUpdate_t> hostSees;   // registered with the current client
    EXPECT_EQ(joinLobby(guest, lobby), static_cast<uint32>(k_EChatRoomEnterResponseSuccess));
    pump(host);
    ASSERT_EQ(hostSees.records.size(), 1u);
    EXPECT_EQ(hostSees.records[0].m_ulSteamIDLobby, lobby.ConvertToUint64());
    EXPECT_EQ(hostSees.records[0].m_ulSteamIDUserChanged, idGuest.ConvertToUint64());
    EXPECT_EQ(hostSees.records[0].m_rgfChatMemberStateChange, static_cast<uint32>(k_EChatMemberStateChangeEntered));
    EXPECT_EQ(membersSeenBy(host, lobby), (std::vector<CSteamID>{idHost, idGuest}));
    EXPECT_EQ(membersSeenBy(guest, lobby), (std::vector<CSteamID>{idHost, idGuest}));

    // Data flows from the owner to the members, each change announced.
    SteamStandIn::setCurrentClient(guest);
    // Built after the join, so only later changes count. The host's accepted write makes the
    // single record expected below; the guest's refused write adds none.
    CallbackRecorder<LobbyDataUpdate_t> guestData;
    ASSERT_TRUE(setData(host, lobby, "slot_status_t1p1", "3"));
    EXPECT_FALSE(setData(guest, lobby, "slot_status_t1p1", "9")) << "only the owner writes the lobby's data";
    pump(guest);
    ASSERT_EQ(guestData.records.size(), 1u);
    EXPECT_EQ(guestData.records[0].m_ulSteamIDLobby, lobby.ConvertToUint64());
    // A member id equal to the lobby id marks a change to the lobby's own data, not to one
    // member's data.
    EXPECT_EQ(guestData.records[0].m_ulSteamIDMember, lobby.ConvertToUint64());
    EXPECT_EQ(dataSeenBy(guest, lobby, "slot_status_t1p1"), "3");

    {
        SteamStandIn::ScopedClient scope(guest);
        SteamMatchmaking()->LeaveLobby(lobby);
        // The leaver's own view empties at once, with no callbacks run; the host needs a pump to
        // hear of it.
        EXPECT_EQ(SteamMatchmaking()->GetNumLobbyMembers(lobby), 0);
    }
    pump(host);
    ASSERT_EQ(hostSees.records.size(), 2u);
    EXPECT_EQ(hostSees.records[1].m_rgfChatMemberStateChange, static_cast<uint32>(k_EChatMemberStateChangeLeft));
    EXPECT_EQ(membersSeenBy(host, lobby), std::vector<CSteamID>{idHost});
}

TEST_F(SteamLobbies, FourClientsSearchWithEachFilterKind)
{
    Client* a = start(7101, "a", hub_);
    Client* b = start(7102, "b", hub_);
    Client* c = start(7103, "c", hub_);
    Client* d = start(7104, "d", hub_);
    // Creates a lobby with four places, so that none made here fills up, and sets its data as the
    // owner. A null level leaves avg_level unset, which the near-value search needs.
    auto make = [](Client* owner, ELobbyType type, const char* game, const char* size, const char* level) {
        const CSteamID lobby = createLobby(owner, type, 4);
        setData(owner, lobby, "game", game);
        setData(owner, lobby, "size", size);
        if (level) setData(owner, lobby, "avg_level", level);
        return lobby;
    };
    // Creation order matters: where no near-value filter ranks the matches, the searches below
    // expect them in this order.
    const CSteamID duel = make(a, k_ELobbyTypePublic, "tarnwick", "2", "5");
    const CSteamID team = make(b, k_ELobbyTypePublic, "tarnwick", "4", "20");
    const CSteamID other = make(c, k_ELobbyTypePublic, "othergame", "2", "5");
    const CSteamID friends = make(c, k_ELobbyTypeFriendsOnly, "tarnwick", "2", "5");
    const CSteamID nolevel = make(a, k_ELobbyTypePublic, "tarnwick", "2", nullptr);
    // Apart from its lock this lobby would match. Its level 6 would even put it between team and
    // duel in the search near 17, so a leak would show.
    const CSteamID locked = make(b, k_ELobbyTypePublic, "tarnwick", "2", "6");
    {
        SteamStandIn::ScopedClient scope(b);
        ASSERT_TRUE(SteamMatchmaking()->SetLobbyJoinable(locked, false));
    }
    (void)other;
    (void)friends;

    auto game = [](ISteamMatchmaking* mm) { mm->AddRequestLobbyListStringFilter("game", "tarnwick", k_ELobbyComparisonEqual); };
    // Friends-only, locked and other games' lobbies are never found.
    EXPECT_EQ(search(d, game), (std::vector<CSteamID>{duel, team, nolevel}));
    EXPECT_EQ(search(d, [&](ISteamMatchmaking* mm) {
                  game(mm);
                  // The data is text but is compared as a number: "2" matches for duel and
                  // nolevel, while team's "4" drops out.
                  mm->AddRequestLobbyListNumericalFilter("size", 2, k_ELobbyComparisonEqual);
              }),
              (std::vector<CSteamID>{duel, nolevel}));
    EXPECT_EQ(search(d, [&](ISteamMatchmaking* mm) {
                  game(mm);
                  mm->AddRequestLobbyListNumericalFilter("size", 3, k_ELobbyComparisonGreaterThan);
              }),
              std::vector<CSteamID>{team});
    // Nearest level first; a lobby without a level comes last.
    EXPECT_EQ(search(d, [&](ISteamMatchmaking* mm) {
                  game(mm);
                  // The distances to 17 are 3 for team (20) and 12 for duel (5), so team leads
                  // although duel was created first.
                  mm->AddRequestLobbyListNearValueFilter("avg_level", 17);
              }),
              (std::vector<CSteamID>{team, duel, nolevel}));
    EXPECT_EQ(search(d, [&](ISteamMatchmaking* mm) {
                  game(mm);
                  mm->AddRequestLobbyListNearValueFilter("avg_level", 1);
                  // The distances to 1 are 4 for duel and 19 for team; a limit of one result keeps
                  // the nearest.
                  mm->AddRequestLobbyListResultCountFilter(1);
              }),
              std::vector<CSteamID>{duel});
    // Filters serve one search only.
    EXPECT_EQ(search(d, [](ISteamMatchmaking*) {}).size(), 4u);

    // A full lobby is no longer found.
    const CSteamID pair = make(d, k_ELobbyTypePublic, "pairs", "2", "1");
    {
        SteamStandIn::ScopedClient scope(d);
        // The owner was the only member, so leaving empties the lobby. It had free places and
        // matching data, so only its end can keep it out of the next search.
        SteamMatchmaking()->LeaveLobby(pair);
    }
    const CSteamID small = createLobby(a, k_ELobbyTypePublic, 2);
    setData(a, small, "game", "pairs");
    auto pairs = [](ISteamMatchmaking* mm) { mm->AddRequestLobbyListStringFilter("game", "pairs", k_ELobbyComparisonEqual); };
    EXPECT_EQ(search(c, pairs), std::vector<CSteamID>{small}) << "an empty lobby is gone";
    // This takes the second of two places; the same search that has just found the lobby must now
    // come back empty.
    EXPECT_EQ(joinLobby(b, small), static_cast<uint32>(k_EChatRoomEnterResponseSuccess));
    EXPECT_EQ(search(c, pairs), std::vector<CSteamID>{});
}

TEST_F(SteamLobbies, RefusalsAndOwnership)
{
    Client* clients[5];
    for (int i = 0; i < 5; ++i) clients[i] = start(7201 + static_cast<uint64>(i), "player", hub_);
    const CSteamID lobby = createLobby(clients[0], k_ELobbyTypePublic, 4);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(joinLobby(clients[i], lobby), static_cast<uint32>(k_EChatRoomEnterResponseSuccess)) << i;
    EXPECT_EQ(joinLobby(clients[4], lobby), static_cast<uint32>(k_EChatRoomEnterResponseFull)) << "the fifth";
    EXPECT_EQ(membersSeenBy(clients[4], lobby).size(), 0u);
    // Each client knew only the members present when it joined. The first to join has to run its
    // callbacks to hear of the two after it.
    pump({clients[0], clients[1], clients[2], clients[3]});
    EXPECT_EQ(membersSeenBy(clients[1], lobby).size(), 4u);

    // A well-formed lobby id that nobody created, so the refusal is about existence and not about
    // the form of the id.
    const CSteamID nowhere(424242, k_EChatInstanceFlagLobby, k_EUniversePublic, k_EAccountTypeChat);
    EXPECT_EQ(joinLobby(clients[4], nowhere), static_cast<uint32>(k_EChatRoomEnterResponseDoesntExist));

    // The owner leaves: the longest-standing member takes over and may lock the lobby.
    {
        SteamStandIn::ScopedClient scope(clients[0]);
        SteamMatchmaking()->LeaveLobby(lobby);
    }
    pump({clients[1], clients[2], clients[3]});
    {
        // A member other than the new owner is asked, which shows that the change of owner reached
        // the rest.
        SteamStandIn::ScopedClient scope(clients[2]);
        EXPECT_EQ(SteamMatchmaking()->GetLobbyOwner(lobby), SteamStandIn::userIdOf(clients[1]));
    }
    {
        SteamStandIn::ScopedClient scope(clients[1]);
        EXPECT_TRUE(SteamMatchmaking()->SetLobbyJoinable(lobby, false));
    }
    // Three members hold four places here, so the lock is the reason for the refusal, not a lack
    // of room.
    EXPECT_EQ(joinLobby(clients[4], lobby), static_cast<uint32>(k_EChatRoomEnterResponseNotAllowed));
    {
        SteamStandIn::ScopedClient scope(clients[1]);
        EXPECT_TRUE(SteamMatchmaking()->SetLobbyJoinable(lobby, true));
    }
    EXPECT_EQ(joinLobby(clients[4], lobby), static_cast<uint32>(k_EChatRoomEnterResponseSuccess));

    // A client that stops is taken out of its lobbies.
    {
        SteamStandIn::ScopedClient scope(clients[4]);
        // No LeaveLobby comes first. The lobby had four members again, so three must remain.
        SteamAPI_Shutdown();
    }
    pump(clients[1]);
    EXPECT_EQ(membersSeenBy(clients[1], lobby).size(), 3u);
}

TEST_F(SteamLobbies, LateNewsOfALeftLobbyIsIgnored)
{
    Client* host = start(7301, "host", hub_);
    Client* guest = start(7302, "guest", hub_);
    const CSteamID lobby = createLobby(host, k_ELobbyTypePublic, 4);
    ASSERT_EQ(joinLobby(guest, lobby), static_cast<uint32>(k_EChatRoomEnterResponseSuccess));
    setData(host, lobby, "round", "1");   // news on its way to the guest
    {
        SteamStandIn::ScopedClient scope(guest);
        // Leaving before the pump is the point of this test: the update is still undelivered when
        // the guest stops being a member.
        SteamMatchmaking()->LeaveLobby(lobby);
    }
    // Now the update arrives. Neither members nor data of the lobby may come back with it.
    pump(guest);
    EXPECT_EQ(membersSeenBy(guest, lobby).size(), 0u);
    EXPECT_EQ(dataSeenBy(guest, lobby, "round"), "");
}

TEST_F(SteamLobbies, InvitationToAFriendsOnlyLobby)
{
    Client* host = start(7401, "host", hub_);
    Client* invited = start(7402, "invited", hub_);
    const CSteamID lobby = createLobby(host, k_ELobbyTypeFriendsOnly, 4);
    {
        SteamStandIn::ScopedClient scope(host);
        SteamFriends()->ActivateGameOverlay("LobbyInvite");
    }
    EXPECT_EQ(SteamStandIn::overlayRequests(host), std::vector<std::string>{"LobbyInvite"});
    // No filter is set, so the lobby's type alone keeps it out of the result.
    EXPECT_TRUE(search(invited, [](ISteamMatchmaking*) {}).empty());

    // Stays current to the end of the test: the recorder, the callback run and the friend queries
    // below all belong to the invited client.
    SteamStandIn::setCurrentClient(invited);
    CallbackRecorder<GameLobbyJoinRequested_t> requests;
    SteamStandIn::acceptLobbyInvitation(invited, lobby, SteamStandIn::userIdOf(host));
    SteamAPI_RunCallbacks();
    ASSERT_EQ(requests.records.size(), 1u);
    EXPECT_EQ(requests.records[0].m_steamIDLobby, lobby);
    EXPECT_EQ(requests.records[0].m_steamIDFriend, SteamStandIn::userIdOf(host));
    // Accepting only hands the game the lobby and the friend; joining is a step of its own. The id
    // is enough to enter a lobby that searches do not show.
    EXPECT_EQ(joinLobby(invited, requests.records[0].m_steamIDLobby),
              static_cast<uint32>(k_EChatRoomEnterResponseSuccess));
    // Users on the hub know each other.
    EXPECT_STREQ(SteamFriends()->GetFriendPersonaName(SteamStandIn::userIdOf(host)), "host");
    EXPECT_EQ(SteamFriends()->GetFriendPersonaState(SteamStandIn::userIdOf(host)), k_EPersonaStateOnline);
}
