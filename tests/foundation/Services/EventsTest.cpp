// Platform events reaching the listeners, the overlay flag, and the local user's information.

#include "foundation/Services/SystemEventProcessor.h"
#include "tests/platform/steam/steam_test_support.h"

#include <string>
#include <vector>

using namespace steamtest;

namespace {

// Several listeners write into one log, each with its tag, so a test sees both what arrived and in
// which order across listeners. The log is borrowed and must outlive the listener.
struct RecordingListener final : SystemEventListener {
    std::string tag;
    std::vector<std::string>* log;
    RecordingListener(std::string t, std::vector<std::string>* l) : tag(std::move(t)), log(l) {}
    void onPadActivated(int32_t pad) override { log->push_back(tag + " pad " + std::to_string(pad)); }
    void onEvent4(int32_t v) override { log->push_back(tag + " 4:" + std::to_string(v)); }
    void onEvent12(int32_t v) override { log->push_back(tag + " 12:" + std::to_string(v)); }
    void onConnectionLost(int32_t user, int32_t reason) override
    {
        log->push_back(tag + " lost " + std::to_string(user) + " " + std::to_string(reason));
    }
    void onConnected(int32_t user) override { log->push_back(tag + " connected " + std::to_string(user)); }
};

// The client is started before the test body runs, so a processor built there already finds a
// logged-on user.
class EventsTest : public ClientTest {
protected:
    EventsTest() { client = start(2002, "Watcher"); }
    SteamStandIn::Client* client;
    std::vector<std::string> log;
};

TEST_F(EventsTest, ListenersAreKeptOnceAndHearBroadcastsInOrder)
{
    SystemEventProcessorWin32 processor;
    RecordingListener a("a", &log), b("b", &log);
    processor.addListener(&a);
    processor.addListener(&b);
    // Adding the same listener again has no effect; a second entry would show as an extra "a" line
    // in every broadcast.
    processor.addListener(&a);
    EXPECT_EQ(processor.listenerCount(), 2u);

    EXPECT_TRUE(processor.broadcast3(2));
    EXPECT_TRUE(processor.broadcast4(7));
    processor.broadcast12(9);
    // Each broadcast reaches all listeners, in the order they were added, before the next one
    // starts.
    EXPECT_EQ(log, (std::vector<std::string>{"a pad 2", "b pad 2", "a 4:7", "b 4:7", "a 12:9", "b 12:9"}));

    processor.removeListener(&a);
    log.clear();
    processor.broadcast3(0);
    EXPECT_EQ(log, (std::vector<std::string>{"b pad 0"}));
}

TEST_F(EventsTest, PlatformNotificationsReachEveryListener)
{
    SystemEventProcessorWin32 processor;
    RecordingListener a("a", &log), b("b", &log);
    processor.addListener(&a);
    processor.addListener(&b);

    // Posted callbacks wait until pump delivers them, so the log is compared only once, after all
    // five.
    SteamStandIn::postCallback(client, SteamServersDisconnected_t{k_EResultNoConnection});
    SteamStandIn::postCallback(client, SteamServerConnectFailure_t{k_EResultTimeout, false});
    SteamStandIn::postCallback(client, SteamServersConnected_t{});
    SteamStandIn::postCallback(client, IPCFailure_t{IPCFailure_t::k_EFailurePipeFail});
    SteamStandIn::postCallback(client, SteamShutdown_t{});
    pump(client);
    // A lost connection and a failed attempt to connect both arrive as user 0 with reason 5,
    // whatever result code the platform gave. The IPC failure and the shutdown add no line, so
    // five callbacks and two listeners make six entries.
    EXPECT_EQ(log, (std::vector<std::string>{"a lost 0 5", "b lost 0 5", "a lost 0 5", "b lost 0 5", "a connected 0",
                                             "b connected 0"}));

    EXPECT_FALSE(processor.isOverlayActive());
    // The flag follows the value in the callback, 1 for open and 0 for closed, and changes only
    // when the pump has run.
    SteamStandIn::postCallback(client, GameOverlayActivated_t{1});
    pump(client);
    EXPECT_TRUE(processor.isOverlayActive());
    SteamStandIn::postCallback(client, GameOverlayActivated_t{0});
    pump(client);
    EXPECT_FALSE(processor.isOverlayActive());
}

TEST_F(EventsTest, UserInformationAndOverlayPages)
{
    SystemEventProcessorWin32 processor;
    SystemUserInfoWin32* user = processor.getUserInfo(0);
    EXPECT_TRUE(user->isLoggedOn());
    EXPECT_TRUE(user->mayPlayOnline());
    EXPECT_STREQ(user->getPersonaName(), "Watcher");
    uint64_t id = 0;
    user->getUserId(&id);
    EXPECT_EQ(id, SteamStandIn::userIdOf(client).ConvertToUint64());

    EXPECT_TRUE(user->showFriendsOverlay());
    EXPECT_TRUE(user->showInviteOverlay());
    EXPECT_TRUE(processor.showUserOverlay(id));
    // The recorded requests keep the order of the three calls above; the user page carries the id
    // as a decimal number.
    EXPECT_EQ(SteamStandIn::overlayRequests(client),
              (std::vector<std::string>{"Friends", "LobbyInvite", "steamid:" + std::to_string(id)}));

    // Pads start out mapped to themselves, so after the swap 0 leads to 3 and 3 to 0.
    processor.swapPadIndices(0, 3);
    EXPECT_EQ(processor.padIndex(0), 3);
    EXPECT_EQ(processor.padIndex(3), 0);

    // No pump is needed here: the logon state is asked from the platform at each call and not kept
    // from an earlier event.
    SteamStandIn::setLoggedOn(client, false);
    EXPECT_FALSE(user->isLoggedOn());

    auto banned = settingsFor(2003, "Banned");
    banned.banned = true;
    // The processor was built under the first client, yet it answers for the banned user once that
    // client has been started.
    start(banned);
    EXPECT_FALSE(processor.getUserInfo(0)->mayPlayOnline());
}

TEST_F(EventsTest, ACloudFileIsReadableOnlyWhenItReadsBackWhole)
{
    SystemUserInfoWin32 user;
    // Only the file with content counts as readable. The empty one exists but has nothing to read
    // back, GAME.SAV was never written, and a null name is refused.
    SteamRemoteStorage()->FileWrite("SYSTEM.SAV", "abc", 3);
    SteamRemoteStorage()->FileWrite("EMPTY.SAV", "", 0);
    EXPECT_TRUE(user.canReadCloudFile("SYSTEM.SAV"));
    EXPECT_FALSE(user.canReadCloudFile("EMPTY.SAV"));
    EXPECT_FALSE(user.canReadCloudFile("GAME.SAV"));
    EXPECT_FALSE(user.canReadCloudFile(nullptr));
}

}  // namespace
