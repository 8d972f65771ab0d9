// Life cycle of the client, callbacks and call results.

#include "steam_test_support.h"

#include <cstring>
#include <string>

using namespace steamtest;
using SteamStandIn::Client;

namespace {

// The game starts the client from a static object, before main; so does this one.
struct StartedBeforeMain {
    bool started = false;
    CSteamID user;
    int lobbyInvitations = 0;
    StartedBeforeMain()
    {
        started = SteamAPI_Init();
        if (started) user = SteamUser()->GetSteamID();
    }
    STEAM_CALLBACK(StartedBeforeMain, onInvitation, GameLobbyJoinRequested_t, invitation);
};
void StartedBeforeMain::onInvitation(GameLobbyJoinRequested_t*) { ++lobbyInvitations; }

StartedBeforeMain g_startedBeforeMain;

}  // namespace

TEST(SteamLifeCycle, StartsDuringStaticInitialisationAndPumpsLater)
{
    ASSERT_TRUE(g_startedBeforeMain.started);
    EXPECT_TRUE(g_startedBeforeMain.user.IsValid());
    EXPECT_TRUE(g_startedBeforeMain.user.BIndividualAccount());

    GameLobbyJoinRequested_t invitation{};
    SteamStandIn::postCallback(SteamStandIn::currentClient(), invitation);
    EXPECT_EQ(g_startedBeforeMain.lobbyInvitations, 0);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(g_startedBeforeMain.lobbyInvitations, 1);
}

class SteamCallbacks : public ClientTest {};

TEST_F(SteamCallbacks, CallbackArrivesInsideRunCallbacksOnlyAndOnlyOnItsClient)
{
    Client* a = start(1001, "alpha");
    CallbackRecorder<GameLobbyJoinRequested_t> onA;
    Client* b = start(1002, "beta");
    CallbackRecorder<GameLobbyJoinRequested_t> onB;

    GameLobbyJoinRequested_t sent{};
    sent.m_steamIDLobby = CSteamID(77, k_EChatInstanceFlagLobby, k_EUniversePublic, k_EAccountTypeChat);
    sent.m_steamIDFriend = SteamStandIn::userIdOf(b);
    SteamStandIn::postCallback(a, sent);
    EXPECT_TRUE(onA.records.empty()) << "delivered before the pump ran";

    pump(b);
    EXPECT_TRUE(onA.records.empty()) << "another client's pump delivered it";
    EXPECT_TRUE(onB.records.empty());

    pump(a);
    ASSERT_EQ(onA.records.size(), 1u);
    EXPECT_EQ(onA.records[0].m_steamIDLobby, sent.m_steamIDLobby);
    EXPECT_EQ(onA.records[0].m_steamIDFriend, sent.m_steamIDFriend);
    EXPECT_TRUE(onB.records.empty());

    pump(a);
    EXPECT_EQ(onA.records.size(), 1u) << "delivered twice";
}

TEST_F(SteamCallbacks, UnregisteredCallbackGetsNothing)
{
    Client* a = start(1001, "alpha");
    CallbackRecorder<SteamServersDisconnected_t> recorder;
    SteamServersDisconnected_t record{k_EResultNoConnection};
    SteamStandIn::postCallback(a, record);
    recorder.callback.Unregister();
    EXPECT_FALSE(recorder.callback.IsRegistered());
    pump(a);
    EXPECT_TRUE(recorder.records.empty());
}

// A handler that removes the next one mid-delivery must not reach it.
struct SelfRemovingPair {
    CCallback<SelfRemovingPair, SteamShutdown_t> first{this, &SelfRemovingPair::onFirst};
    CCallback<SelfRemovingPair, SteamShutdown_t>* second = nullptr;
    int secondCalls = 0;
    void onFirst(SteamShutdown_t*) { delete second; second = nullptr; }
    void onSecond(SteamShutdown_t*) { ++secondCalls; }
};

TEST_F(SteamCallbacks, HandlerMayUnregisterAnotherDuringDelivery)
{
    Client* a = start(1001, "alpha");
    SelfRemovingPair pair;
    pair.second = new CCallback<SelfRemovingPair, SteamShutdown_t>(&pair, &SelfRemovingPair::onSecond);
    SteamStandIn::postCallback(a, SteamShutdown_t{});
    pump(a);
    EXPECT_EQ(pair.second, nullptr);
    EXPECT_EQ(pair.secondCalls, 0);
}

TEST_F(SteamCallbacks, CallResultReachesOnlyItsOwnHandler)
{
    Client* a = start(1001, "alpha");
    ResultRecorder<LeaderboardFindResult_t> found, missing, cancelled;
    CallbackRecorder<LeaderboardFindResult_t> asCallback;

    found.expect(SteamUserStats()->FindLeaderboard("XP"));
    missing.expect(SteamUserStats()->FindLeaderboard("NO_SUCH_BOARD"));
    cancelled.expect(SteamUserStats()->FindLeaderboard("XP"));
    cancelled.callResult.Cancel();
    EXPECT_TRUE(found.results.empty());

    pump(a);
    ASSERT_EQ(found.results.size(), 1u);
    EXPECT_EQ(found.results[0].m_bLeaderboardFound, 1);
    EXPECT_NE(found.results[0].m_hSteamLeaderboard, 0u);
    EXPECT_FALSE(found.ioFailures[0]);
    ASSERT_EQ(missing.results.size(), 1u);
    EXPECT_EQ(missing.results[0].m_bLeaderboardFound, 0);
    EXPECT_TRUE(cancelled.results.empty());
    EXPECT_TRUE(asCallback.records.empty()) << "a call result went to a callback";
    EXPECT_FALSE(found.callResult.IsActive());
}

// The game asks again from inside the handler, with the same call-result object.
struct Retrier {
    CCallResult<Retrier, LeaderboardFindResult_t> callResult;
    int answers = 0;
    void onFound(LeaderboardFindResult_t*, bool)
    {
        if (++answers < 3) callResult.Set(SteamUserStats()->FindLeaderboard("XP"), this, &Retrier::onFound);
    }
};

TEST_F(SteamCallbacks, HandlerMayIssueTheNextCallWithTheSameObject)
{
    Client* a = start(1001, "alpha");
    Retrier retrier;
    retrier.callResult.Set(SteamUserStats()->FindLeaderboard("XP"), &retrier, &Retrier::onFound);
    for (int i = 0; i < 5; ++i) pump(a);
    EXPECT_EQ(retrier.answers, 3);
    EXPECT_FALSE(retrier.callResult.IsActive());
}

TEST_F(SteamCallbacks, ShutdownDropsPendingRecordsAndClearsTheInterfaces)
{
    Client* a = start(1001, "alpha");
    CallbackRecorder<SteamShutdown_t> recorder;
    SteamStandIn::postCallback(a, SteamShutdown_t{});
    SteamAPI_Shutdown();
    EXPECT_EQ(SteamUser(), nullptr);
    EXPECT_EQ(SteamRemoteStorage(), nullptr);
    EXPECT_EQ(SteamUserStats(), nullptr);

    ASSERT_TRUE(SteamAPI_Init());
    ASSERT_NE(SteamUser(), nullptr);
    SteamAPI_RunCallbacks();
    EXPECT_TRUE(recorder.records.empty());
    EXPECT_TRUE(recorder.callback.IsRegistered()) << "registrations outlive a restart";
}

TEST_F(SteamCallbacks, DestroyedClientLeavesItsCallbacksUnregistered)
{
    SteamStandIn::Client* temp = SteamStandIn::createClient(settingsFor(1005, "gone"));
    SteamStandIn::setCurrentClient(temp);
    ASSERT_TRUE(SteamAPI_Init());
    auto* recorder = new CallbackRecorder<SteamShutdown_t>;
    SteamStandIn::destroyClient(temp);
    EXPECT_FALSE(recorder->callback.IsRegistered());
    delete recorder;   // must not reach the destroyed client
}

namespace {
std::vector<std::string> g_warnings;
void collectWarning(int, const char* text) { g_warnings.emplace_back(text); }
}  // namespace

TEST_F(SteamCallbacks, WarningHookOverlayAndNotificationPosition)
{
    Client* a = start(1001, "alpha");
    g_warnings.clear();
    SteamUtils()->SetWarningMessageHook(collectWarning);
    EXPECT_FALSE(SteamRemoteStorage()->FileWrite("../escape", "x", 1));
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_NE(g_warnings[0].find("../escape"), std::string::npos);

    EXPECT_EQ(SteamStandIn::overlayNotificationPosition(a), -1);
    SteamUtils()->SetOverlayNotificationPosition(k_EPositionTopRight);
    EXPECT_EQ(SteamStandIn::overlayNotificationPosition(a), 1);

    CallbackRecorder<GameOverlayActivated_t> overlay;
    EXPECT_FALSE(SteamUtils()->IsOverlayEnabled());
    SteamFriends()->ActivateGameOverlay("Friends");
    SteamFriends()->ActivateGameOverlayToUser("steamid", CSteamID(uint64{76561197960265729ull}));
    SteamAPI_RunCallbacks();
    EXPECT_TRUE(overlay.records.empty()) << "the overlay never shows here";
    EXPECT_EQ(SteamStandIn::overlayRequests(a),
              (std::vector<std::string>{"Friends", "steamid:76561197960265729"}));
    EXPECT_EQ(SteamUtils()->GetAppID(), k_uAppIdTarnwick);
}
