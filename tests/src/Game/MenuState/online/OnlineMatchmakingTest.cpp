// The versus menu's online pages on several machines of the in-process hub: a quick match that
// finds nothing hosts, the next player's quick match joins it; a hosted lobby found in the list and
// joined; an invitation's lobby handed to the menu joins the inviting player's lobby; a refused
// join shows the host's reason.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "src/Game/MenuState/common/MenuServices.h"
#include "src/Game/MenuState/online/OnlineMatchmaking.h"
#include "tests/src/Network/SessionHarness.h"

using namespace sessiontest;

namespace {

// Installed as the menu's sound player from SetUp to TearDown, so the flows can ask for sounds
// without an audio system.
int32_t noSound(const char*) { return 0; }

// Gives each machine of the hub its own menu screen and its own online flows, matched by index:
// machines[i], screens[i] and flows[i] belong together. The pointer given to setOnlineFlows is
// shared by all screens, so it has to be switched whenever another machine takes its turn.
class OnlineMatchmakingTest : public SessionHarness {
protected:
    void SetUp() override
    {
        SessionHarness::SetUp();
        setMenuSoundPlayer(&noSound);
        // Run for one machine at a time. The machine is found by address to get its index, and its
        // flows are made current before its page is updated. A negative page means no page is
        // open, so only the prompt is updated then. Each call advances the page by 0.05 s.
        perFrame = [this](Machine& m) {
            for (size_t i = 0; i < machines.size(); ++i)
                if (machines[i].get() == &m) {
                    MenuOnlineState::setOnlineFlows(flows[i].get());
                    MenuOnlineState& s = *screens[i];
                    if (s.getPage() >= 0) flows[i]->updatePage(s, s.getPage(), 0.05f);
                    flows[i]->updatePrompt(s);
                }
        };
    }
    void TearDown() override
    {
        // The frame callback captures this fixture and indexes screens, so it goes first; the
        // shared flows pointer is cleared before the objects it could point to are destroyed.
        perFrame = nullptr;
        MenuOnlineState::setOnlineFlows(nullptr);
        setMenuSoundPlayer(nullptr);
        screens.clear();
        SessionHarness::TearDown();
        // gameMode is global and a join changes it, so it is put back for the next test.
        gameMode = 0;
    }
    // Tests must add machines through this method, not through addMachine alone, or the three
    // lists lose their common index. The returned reference stays valid when more players are
    // added, because the list holds pointers to the machines.
    Machine& player(uint64 account, const std::string& name)
    {
        Machine& m = addMachine(account, name);
        screens.push_back(std::make_unique<MenuOnlineState>());
        flows.push_back(std::make_unique<OnlineMatchmaking>());
        flows.back()->setUser(&m.user);
        return m;
    }
    // A call of the flows as machine i (its platform client, transport and session current).
    template <class F>
    void on(size_t i, F body)
    {
        as(*machines[i], [&] {
            MenuOnlineState::setOnlineFlows(flows[i].get());
            body(*flows[i], *screens[i]);
        });
    }
    MenuOnlineState& screen(size_t i) { return *screens[i]; }

    std::vector<std::unique_ptr<MenuOnlineState>> screens;
    std::vector<std::unique_ptr<OnlineMatchmaking>> flows;
};

TEST_F(OnlineMatchmakingTest, QuickMatchWithNothingFoundHostsAndTheNextQuickMatchJoinsIt)
{
    Machine& first = player(500, "First");
    Machine& second = player(501, "Second");
    // While connected the menu reads the artifact setting from the session, as the program wires it.
    MenuOnlineState::services().sessionConnected = [] { return HNetwork::isConnected(); };
    // Looks the service up at each call, so the answer belongs to whichever machine is current,
    // and is null when there is no service.
    MenuOnlineState::services().matchSettings = []() -> const uint8_t* {
        return getNetworkService() ? getNetworkService()->getMatchSettings() : nullptr;
    };
    on(0, [](OnlineMatchmaking& f, MenuOnlineState& s) {
        s.setMatchType(0);   // any size: hosts one against one
        s.setArtifactsEnabled(1);
        f.startOnline(s, MenuOnlineState::PAGE_QUICK);
    });
    // startOnline only begins the work: the connecting page shows at once, and the search and the
    // hosting happen over the frames that runUntil plays.
    EXPECT_EQ(screen(0).getPage(), MenuOnlineState::PAGE_CONNECTING);
    EXPECT_TRUE(flows[0]->isConnectingShown(screen(0)));
    ASSERT_TRUE(runUntil([&] { return screen(0).isStartRequested(); }));
    EXPECT_EQ(screen(0).getPage(), MenuOnlineState::PAGE_HOST_WAITING);
    // Match type 0 has been replaced by 2, the size really hosted, which agrees with the session's
    // maximum of two players.
    EXPECT_EQ(screen(0).getMatchType(), 2);
    EXPECT_TRUE(first.service->isHost());
    EXPECT_EQ(first.service->getMaxPlayers(), 2);
    ASSERT_NE(first.service->getMatchSettings(), nullptr);
    EXPECT_EQ(first.service->getMatchSettings()[5], 10);   // hero level 10, unit level 5
    EXPECT_EQ(first.service->getMatchSettings()[6], 5);
    EXPECT_EQ(first.service->getMatchSettings()[7], 1);   // the host's artifact choice

    on(1, [](OnlineMatchmaking& f, MenuOnlineState& s) {
        s.setMatchType(2);
        f.startOnline(s, MenuOnlineState::PAGE_QUICK);
    });
    ASSERT_TRUE(runUntil([&] { return screen(1).isStartRequested(); }));
    // A joining player is still on the connecting page when the start is requested, while the host
    // has moved on to its waiting page.
    EXPECT_EQ(screen(1).getPage(), MenuOnlineState::PAGE_CONNECTING);
    EXPECT_TRUE(second.service->isConnectedToSession());
    EXPECT_FALSE(second.service->isHost());
    EXPECT_EQ(screen(1).getMatchType(), 2);
    EXPECT_EQ(gameMode, 2);
    // The guest's start request does not prove that the host has counted him yet, so this waits
    // for the host's side.
    ASSERT_TRUE(runUntil([&] { return first.service->countPlayers() == 2; }));
    EXPECT_EQ(second.service->countPlayers(), 2);
    // The second player never set an artifact choice himself. The answer comes through the
    // matchSettings hook from the host's byte 7, and ask makes the guest's session the one that is
    // read.
    EXPECT_TRUE(ask(second, [&] { return screen(1).areArtifactsEnabled(); }));
    // TearDown leaves these two hooks alone, so the test that set them clears them.
    MenuOnlineState::services().sessionConnected = nullptr;
    MenuOnlineState::services().matchSettings = nullptr;
}

TEST_F(OnlineMatchmakingTest, HostedLobbyIsListedAndJoinedFromTheList)
{
    player(500, "Host");
    Machine& guest = player(501, "Guest");
    on(0, [](OnlineMatchmaking& f, MenuOnlineState& s) {
        s.setMatchType(2);
        f.startOnline(s, MenuOnlineState::PAGE_HOST_SETTINGS);
    });
    ASSERT_TRUE(runUntil([&] { return screen(0).isStartRequested(); }));

    on(1, [](OnlineMatchmaking& f, MenuOnlineState& s) { f.searchLobbies(s); });
    EXPECT_EQ(screen(1).getPage(), MenuOnlineState::PAGE_SEARCHING);
    // The page alone is not enough: the selection checked next is only settled once the list is no
    // longer pending.
    ASSERT_TRUE(runUntil([&] { return screen(1).getPage() == MenuOnlineState::PAGE_LOBBY && !screen(1).lobbyListPending; }));
    EXPECT_EQ(screen(1).selectedLobby, 0);
    // Stepping past the only row does nothing; the filters need a finished search and clear the list.
    on(1, [](OnlineMatchmaking& f, MenuOnlineState& s) { f.nextLobby(s); });
    EXPECT_EQ(screen(1).selectedLobby, 0);
    // One step right goes from -1 to 2, the type the host chose, so the filtered search still
    // finds his lobby. The selection is -1 until that search has filled the list again, hence the
    // wait before joining.
    on(1, [](OnlineMatchmaking& f, MenuOnlineState& s) { f.filterRight(s); });
    EXPECT_EQ(screen(1).getMatchType(), 2);
    EXPECT_EQ(screen(1).selectedLobby, -1);
    ASSERT_TRUE(runUntil([&] { return !screen(1).lobbyListPending; }));
    on(1, [](OnlineMatchmaking& f, MenuOnlineState& s) { f.joinLobby(s); });
    EXPECT_EQ(screen(1).getPage(), MenuOnlineState::PAGE_CONNECTING);
    ASSERT_TRUE(runUntil([&] { return screen(1).isStartRequested(); }));
    EXPECT_TRUE(guest.service->isConnectedToSession());
}

TEST_F(OnlineMatchmakingTest, FilterOrdersCycleOppositeWays)
{
    player(500, "Only");
    on(0, [](OnlineMatchmaking& f, MenuOnlineState& s) { f.searchLobbies(s); });
    ASSERT_TRUE(runUntil([&] { return screen(0).getPage() == MenuOnlineState::PAGE_LOBBY; }));
    std::vector<int32_t> left, right;
    for (int i = 0; i < 3; ++i) {
        // Every filter step needs a finished search and starts from the type the last step left,
        // so the wait is repeated in each round.
        ASSERT_TRUE(runUntil([&] { return machines[0]->service->getState() == SS_SEARCH_DONE; }));
        on(0, [&](OnlineMatchmaking& f, MenuOnlineState& s) { f.filterLeft(s); });
        left.push_back(screen(0).getMatchType());
    }
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(runUntil([&] { return machines[0]->service->getState() == SS_SEARCH_DONE; }));
        on(0, [&](OnlineMatchmaking& f, MenuOnlineState& s) { f.filterRight(s); });
        right.push_back(screen(0).getMatchType());
    }
    // Both orders start from -1 and are back there after three steps: left goes 4, 2, -1 and right
    // goes 2, 4, -1.
    EXPECT_EQ(left, (std::vector<int32_t>{4, 2, -1}));
    EXPECT_EQ(right, (std::vector<int32_t>{2, 4, -1}));
}

TEST_F(OnlineMatchmakingTest, InvitationJoinsTheInvitingPlayersLobby)
{
    Machine& host = player(500, "Host");
    Machine& friendly = player(501, "Friend");
    on(0, [](OnlineMatchmaking& f, MenuOnlineState& s) {
        s.setMatchType(2);
        s.inviteOnly = 1;   // friends only: no search finds it
        f.startOnline(s, MenuOnlineState::PAGE_HOST_SETTINGS);
    });
    ASSERT_TRUE(runUntil([&] { return screen(0).isStartRequested(); }));
    // Read only after the start request, when the host's lobby exists.
    const uint64_t lobby = host.lobby->getCurrentLobby();

    // The platform event listener hands the accepted invitation's lobby to the versus menu.
    const uint64_t handed = lobby;
    (void)friendly.client;
    screen(1).setInvitationJoin(true, handed, false);
    on(1, [](OnlineMatchmaking& f, MenuOnlineState& s) { f.checkInvitation(s); });
    EXPECT_EQ(screen(1).getPage(), MenuOnlineState::PAGE_INVITE_JOIN);
    ASSERT_TRUE(runUntil([&] { return screen(1).isStartRequested(); }));
    EXPECT_TRUE(friendly.service->isConnectedToSession());
    // The invitation is used up by the join.
    EXPECT_EQ(screen(1).invitePending, 0);
}

TEST_F(OnlineMatchmakingTest, LeaveReasonsGiveTheirMessages)
{
    struct Case {
        int32_t reason, text;
    } cases[] = {{LEAVE_SESSION_FULL, 647}, {LEAVE_LOBBY_GONE, 645}, {LEAVE_REFUSED, 714},
                 {LEAVE_HOST_NOT_IN_LOBBY, 645}, {LEAVE_OTHER, 692}, {99, 692}};
    for (const Case& c : cases) EXPECT_EQ(OnlineMatchmaking::leaveReasonText(c.reason), c.text) << c.reason;

    // A full one-against-one lobby refuses a third player: his menu shows 647 and the failure page.
    player(500, "Host");
    player(501, "Second");
    player(502, "Third");
    on(0, [](OnlineMatchmaking& f, MenuOnlineState& s) {
        s.setMatchType(2);
        f.startOnline(s, MenuOnlineState::PAGE_HOST_SETTINGS);
    });
    ASSERT_TRUE(runUntil([&] { return screen(0).isStartRequested(); }));
    const uint64_t lobby = machines[0]->lobby->getCurrentLobby();
    // The joins run one after the other, so the outcome is fixed: the host and the second player
    // fill both places before the third one asks.
    for (size_t i : {size_t(1), size_t(2)}) {
        screen(i).setInvitationJoin(true, lobby, false);
        on(i, [](OnlineMatchmaking& f, MenuOnlineState& s) { f.checkInvitation(s); });
        // Either outcome ends the wait, since the third player never gets a start request.
        ASSERT_TRUE(runUntil([&] {
            return screen(i).isStartRequested() || screen(i).getPage() == MenuOnlineState::PAGE_FAILED;
        }));
    }
    EXPECT_TRUE(screen(1).isStartRequested());
    EXPECT_EQ(screen(2).getPage(), MenuOnlineState::PAGE_FAILED);
    EXPECT_EQ(screen(2).pendingPrompt.textId, 647);
}

}  // namespace
