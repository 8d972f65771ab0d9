// Lobbies between users of the in-process hub: creation with its data keys, join, leave, lock,
// membership, and the filtered search with its bounds.

#include "foundation/Services/SessionManager.h"
#include "foundation/Services/SessionQueryManager.h"
#include "tests/platform/steam/steam_test_support.h"

#include <cstring>
#include <memory>
#include <string>

using namespace steamtest;
using SteamStandIn::Client;
using SteamStandIn::ScopedClient;

namespace {

// The managers talk to Steam through the current client, so code that acts for a user first puts
// that user's client in a ScopedClient. Mixing them up would make one user act with another's
// identity.
class LobbyTest : public ClientTest {
protected:
    // A user with its own lobby manager and search, made while the user is current.
    struct User {
        Client* client;
        // Held by pointer, so moving a User into the vector, or growing the vector, leaves the
        // manager and the search at their addresses.
        std::unique_ptr<SessionManagerWin32> manager;
        std::unique_ptr<SessionQueryManagerWin32> search;
    };
    // Clients started here get the fixture's hub, which is how they come to see one another's
    // lobbies.
    User user(uint64 account, const std::string& persona)
    {
        User u;
        u.client = start(account, persona, hub);
        u.manager = std::make_unique<SessionManagerWin32>();
        u.search = std::make_unique<SessionQueryManagerWin32>();
        return u;
    }
    // A host with a lobby and its data written, as the session service does.
    void host(User& u, int32_t publicSlots, int32_t privateSlots, int32_t sizeFlag)
    {
        // A failed ASSERT leaves only this helper, not the calling test, so later failures in a
        // test may stem from here.
        ScopedClient scope(u.client);
        ASSERT_TRUE(u.manager->createLobby(publicSlots, privateSlots, 0, 1));
        // Creation is asynchronous: the manager is busy and has no usable lobby until the
        // callbacks run, and the lobby data can be written only after that.
        EXPECT_TRUE(u.manager->isBusy());
        SteamAPI_RunCallbacks();
        ASSERT_TRUE(u.manager->hasLobby());
        EXPECT_FALSE(u.manager->isBusy());
        // Sets the two statuses of the first side to 4 and 2, then the second side's, the average
        // level 7 and the flags 0x13. A sizeFlag of 0 gives the second side 1 and 1, any other
        // value gives 0 and 0.
        u.manager->setLobbyData(sizeFlag, 4, 2, sizeFlag ? 0 : 1, sizeFlag ? 0 : 1, 7, 0x13);
    }
    // Runs one search from start to finish as user u. A size or level of -1 leaves that filter
    // out.
    void search(User& u, int32_t size, int32_t level)
    {
        ScopedClient scope(u.client);
        u.search->requestLobbyList(size, level);
        EXPECT_EQ(u.search->getStatus(), SessionQueryManager::STATUS_SEARCHING);
        SteamAPI_RunCallbacks();
        EXPECT_EQ(u.search->getStatus(), SessionQueryManager::STATUS_DONE);
    }
    // Destroys the managers before the clients go.
    void TearDown() override { users.clear(); }

    // Declared ahead of users, so it is destroyed after them.
    SteamStandIn::LocalHub hub;
    std::vector<User> users;
};

TEST_F(LobbyTest, CreateThenFindWithFiltersAndJoin)
{
    users.push_back(user(10, "Host"));
    users.push_back(user(11, "Guest"));
    // Both users are added before references are taken; another push_back could move the elements
    // and leave h and g dangling.
    User& h = users[0];
    User& g = users[1];
    host(h, 1, 1, 0);
    EXPECT_TRUE(h.manager->isHost());
    EXPECT_EQ(h.manager->getPublicSlots(), 1);
    EXPECT_EQ(h.manager->getPrivateSlots(), 1);
    const uint64_t hostId = SteamStandIn::userIdOf(h.client).ConvertToUint64();
    EXPECT_EQ(h.manager->getLobbyOwner(), hostId);

    // One public and one private slot make a lobby of size 2, so this filter matches it.
    search(g, 2, 5);
    ASSERT_EQ(g.search->getResultCount(), 1);
    const LobbySearchResult& r = g.search->getResult(0);
    EXPECT_STREQ(r.name, "Host's lobby");
    EXPECT_EQ(r.size, 2);
    EXPECT_EQ(r.members, 1);
    EXPECT_EQ(r.averageLevel, 7);
    EXPECT_EQ(r.flags, 0x13);
    EXPECT_EQ(r.ping, 1);
    EXPECT_EQ(r.statusT1P1, 4);
    EXPECT_EQ(r.statusT1P2, 2);
    EXPECT_EQ(r.statusT2P1, 1);
    EXPECT_EQ(r.statusT2P2, 1);
    // The searcher learns the host without joining.
    EXPECT_EQ(r.hostUserId, hostId);
    EXPECT_EQ(r.lobbyId, h.manager->getCurrentLobby());

    // The only lobby has size 2, so size 4 finds nothing; dropping the filter below finds it
    // again, which shows that the filter excluded it.
    search(g, 4, -1);
    EXPECT_EQ(g.search->getResultCount(), 0);
    EXPECT_EQ(g.search->getResult(0).lobbyId, 0u);   // past the results: an empty record
    search(g, -1, -1);
    EXPECT_EQ(g.search->getResultCount(), 1);

    {
        ScopedClient scope(g.client);
        // The result is a code, not a truth value: 0 means member and 2 means not a member, so
        // testing it as a bool would read it backwards.
        EXPECT_EQ(g.manager->isLobbyMember(hostId), 2);   // in no lobby: nobody is a member
        ASSERT_TRUE(g.manager->joinLobby(r.lobbyId));
        SteamAPI_RunCallbacks();
        EXPECT_TRUE(g.manager->hasLobby());
        EXPECT_FALSE(g.manager->isHost());
        EXPECT_EQ(g.manager->getLobbyOwner(), hostId);
        EXPECT_EQ(g.manager->isLobbyMember(hostId), 0);
        EXPECT_EQ(g.manager->isOwnerMember(), 0);
        EXPECT_EQ(g.manager->isLobbyMember(12345), 2);
        uint64_t peer = 0;
        EXPECT_TRUE(g.manager->getPeerId(hostId, &peer));
        EXPECT_EQ(peer, hostId);
    }
    // The join ran with the guest as current client. The host's client is pumped before the host's
    // own view of the members is checked.
    pump(h.client);
    {
        ScopedClient scope(h.client);
        EXPECT_EQ(h.manager->isLobbyMember(SteamStandIn::userIdOf(g.client).ConvertToUint64()), 0);
    }
    {
        ScopedClient scope(g.client);
        g.manager->leaveLobby();
        EXPECT_FALSE(g.manager->hasLobby());
        EXPECT_EQ(g.manager->isLobbyMember(hostId), 2);
    }
}

TEST_F(LobbyTest, OnlyThisGamesLobbiesAreFoundAndAtMostTwenty)
{
    // Twenty-three hosts are three more than the search may return. They take the indexes 0 to 22,
    // Stranger is 23 and Seeker 24.
    for (uint64 i = 0; i < 23; ++i) users.push_back(user(100 + i, "Host" + std::to_string(i)));
    users.push_back(user(200, "Stranger"));
    users.push_back(user(300, "Seeker"));
    for (size_t i = 0; i < 23; ++i) host(users[i], 2, 0, 0);
    {
        // A lobby of another game: same keys, other "game".
        ScopedClient scope(users[23].client);
        // Goes to the platform directly, because the manager's lobbies would not carry another
        // game's key.
        ResultRecorder<LobbyCreated_t> created;
        created.expect(SteamMatchmaking()->CreateLobby(k_ELobbyTypePublic, 2));
        SteamAPI_RunCallbacks();
        ASSERT_EQ(created.results.size(), 1u);
        const CSteamID lobby(created.results[0].m_ulSteamIDLobby);
        SteamMatchmaking()->SetLobbyData(lobby, "game", "othergame");
        // The size equals that of the hosts' lobbies and the search sets no filter on it, so only
        // the "game" key sets this lobby apart.
        SteamMatchmaking()->SetLobbyData(lobby, "size", "2");
    }
    User& seeker = users.back();
    search(seeker, -1, -1);
    EXPECT_EQ(seeker.search->getResultCount(), MAX_LOBBY_RESULTS);
    // rfind with position 0 can match only at the very start, so this is a prefix test. The other
    // game's lobby was given no name and would fail it.
    for (int32_t i = 0; i < seeker.search->getResultCount(); ++i)
        EXPECT_EQ(std::string(seeker.search->getResult(i).name).rfind("Host", 0), 0u);
}

TEST_F(LobbyTest, ALongLobbyNameFromAnotherMachineIsCutNeverOverflowing)
{
    users.push_back(user(20, "Host"));
    users.push_back(user(21, "Guest"));
    host(users[0], 2, 0, 0);
    // The longest value the platform carries, written by the other machine in place of its name.
    const std::string longName(k_cubChatMetadataMax, 'N');
    {
        // Done as the host, since Steam lets only a lobby's owner change its data, and after
        // host() wrote the normal name, which this replaces.
        ScopedClient scope(users[0].client);
        ASSERT_TRUE(SteamMatchmaking()->SetLobbyData(CSteamID(users[0].manager->getCurrentLobby()), "name",
                                                     longName.c_str()));
    }
    search(users[1], 2, -1);
    ASSERT_EQ(users[1].search->getResultCount(), 1);
    const LobbySearchResult& r = users[1].search->getResult(0);
    // One byte of the array is left for the terminating zero.
    EXPECT_EQ(std::strlen(r.name), LOBBY_NAME_SIZE - 1);
    EXPECT_EQ(std::string(r.name), longName.substr(0, LOBBY_NAME_SIZE - 1));
    EXPECT_EQ(r.size, 2);   // the fields behind the name are intact
    EXPECT_EQ(r.averageLevel, 7);
}

TEST_F(LobbyTest, ASecondSearchWhileOneRunsIsIgnored)
{
    users.push_back(user(30, "Host"));
    users.push_back(user(31, "Guest"));
    host(users[0], 2, 0, 0);
    ScopedClient scope(users[1].client);
    users[1].search->requestLobbyList(4, -1);
    users[1].search->requestLobbyList(2, -1);   // ignored: the size 4 search stands
    SteamAPI_RunCallbacks();
    EXPECT_EQ(users[1].search->getStatus(), SessionQueryManager::STATUS_DONE);
    // The lobby has size 2. Had the second request replaced the first, there would be one result;
    // none shows that the size 4 filter was the one used.
    EXPECT_EQ(users[1].search->getResultCount(), 0);
    users[1].search->clear();
    EXPECT_EQ(users[1].search->getStatus(), SessionQueryManager::STATUS_IDLE);
}

TEST_F(LobbyTest, LockedFullAndGoneLobbiesRefuseWithTheirResult)
{
    users.push_back(user(40, "Host"));
    users.push_back(user(41, "Second"));
    users.push_back(user(42, "Third"));
    host(users[0], 1, 1, 0);
    // Kept aside because the id is still needed after the host has left and its manager has no
    // lobby any more.
    const uint64_t lobby = users[0].manager->getCurrentLobby();
    // joinLobby returns true even for a lobby that will refuse, because it only reports that the
    // request was sent. The outcome arrives with the callbacks and is read from getEnterResult().
    auto join = [&](User& u) {
        ScopedClient scope(u.client);
        EXPECT_TRUE(u.manager->joinLobby(lobby));
        SteamAPI_RunCallbacks();
        return u.manager->getEnterResult();
    };
    {
        ScopedClient scope(users[0].client);
        users[0].manager->lockLobby();
        EXPECT_TRUE(users[0].manager->isLocked());
    }
    EXPECT_EQ(join(users[1]), SessionManager::ENTER_REFUSED);
    EXPECT_FALSE(users[1].manager->hasLobby());
    {
        ScopedClient scope(users[0].client);
        users[0].manager->unlockLobby();
    }
    EXPECT_EQ(join(users[1]), SessionManager::ENTER_OK);
    EXPECT_TRUE(users[1].manager->hasLobby());
    // The lobby has 1 + 1 slots, taken by Host and Second, so Third is one too many.
    EXPECT_EQ(join(users[2]), SessionManager::ENTER_FULL);
    {
        ScopedClient scope(users[0].client);
        users[0].manager->leaveLobby();
    }
    {
        ScopedClient scope(users[1].client);
        // The lobby ends when its last member leaves, so both have to go before the join can find
        // it gone.
        users[1].manager->leaveLobby();
    }
    EXPECT_EQ(join(users[2]), SessionManager::ENTER_GONE);
}

TEST_F(LobbyTest, AnAnswerToAGivenUpJoinLeavesThatLobbyAtOnce)
{
    users.push_back(user(50, "Host"));
    users.push_back(user(51, "Guest"));
    host(users[0], 2, 0, 0);
    const uint64_t lobby = users[0].manager->getCurrentLobby();
    {
        ScopedClient scope(users[1].client);
        ASSERT_TRUE(users[1].manager->joinLobby(lobby));
        users[1].manager->leaveLobby();   // given up before the answer
        SteamAPI_RunCallbacks();
        EXPECT_FALSE(users[1].manager->hasLobby());
        // The platform did let the guest in, so the result is OK although the manager holds no
        // lobby; the two have to be read separately.
        EXPECT_EQ(users[1].manager->getEnterResult(), SessionManager::ENTER_OK);
    }
    pump(users[0].client);
    ScopedClient scope(users[0].client);
    // Only the host is counted, so the guest's membership was ended on the platform too and not
    // just forgotten by its manager.
    EXPECT_EQ(SteamMatchmaking()->GetNumLobbyMembers(CSteamID(lobby)), 1);
}

TEST_F(LobbyTest, MemberEventsAreRecordedOncePerMember)
{
    users.push_back(user(60, "Host"));
    SessionManagerWin32& m = *users[0].manager;
    // True is returned even when nothing is recorded, so the return value does not tell whether an
    // event was added.
    EXPECT_TRUE(m.onMemberJoined(5, false));   // no lobby: nothing recorded
    EXPECT_TRUE(m.memberEvents().empty());
    host(users[0], 2, 0, 0);
    m.onMemberJoined(5, false);
    m.onMemberJoined(5, false);
    m.onMemberLeft(6, "nobody");
    m.onMemberLeft(5, "five");
    // Four calls leave two events, a join followed by a leave: the repeated join of member 5 adds
    // nothing, and only one of the two leaves counts.
    ASSERT_EQ(m.memberEvents().size(), 2u);
    EXPECT_TRUE(m.memberEvents()[0].joined);
    EXPECT_FALSE(m.memberEvents()[1].joined);
}

}  // namespace
