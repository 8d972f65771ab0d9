// The network library's frame steps, as the application's frame runs them.
#include <gtest/gtest.h>

#include "SessionHarness.h"
#include "src/Network/NetworkModules.h"

using namespace sessiontest;

namespace {

// Runs simulated machines through the frame hooks that installNetworkModules puts into IEngine,
// and counts what each frame reaches. The counting session tallies an update and then passes it
// on, so it still behaves as a full session, while the counting packet service only tallies. The
// fixture keeps a copy of the global hooks before installing and puts it back when the test ends.
struct CountingSession final : NetworkService {
    using NetworkService::NetworkService;
    void update() override
    {
        ++updates;
        NetworkService::update();
    }
    int updates = 0;
};

struct CountingPackets final : HNetworkService {
    CountingPackets() : HNetworkService(120) {}
    int recv(const uint8_t*, uint32_t, HNetNode*) override { return 0; }
    void onConnected() override { ++connects; }
    void update() override { ++updates; }
    int connects = 0;
    int updates = 0;
};

class FrameStepTest : public SessionHarness {
protected:
    void SetUp() override
    {
        SessionHarness::SetUp();
        saved = IEngine::hooks();
        installNetworkModules(nullptr);
        throughFrameStep = true;
    }
    void TearDown() override
    {
        // The harness comes down while the installed hooks are still in place; the saved ones
        // return last, so later tests find the globals as they were.
        SessionHarness::TearDown();
        IEngine::hooks() = saved;
    }
    IEngine::Hooks saved;
};

}  // namespace

TEST_F(FrameStepTest, EachFrameRunsTheTransportThenTheSessionOnce)
{
    Machine& host = addMachine(500, "Host");
    NetworkServicePlatform platform;
    platform.lobby = host.lobby.get();
    platform.search = host.search.get();
    platform.events = host.events.get();
    platform.user = &host.user;
    auto session = std::make_unique<CountingSession>(platform);
    // Ownership moves to host.service below, so this raw pointer is good only while the host keeps
    // that session.
    CountingSession* counting = session.get();
    counting->setHooks(&host.hooks);
    host.service = std::move(session);

    CountingPackets packets;
    as(host, [&] {
        HNetwork::setServer(true);
        HNetwork::setConnected(true);
        HNetworkService::registerService(&packets);
    });
    run(2);
    // A server's packet service is connected by the first transport update and updated by the next.
    EXPECT_EQ(packets.connects, 1);
    EXPECT_EQ(packets.updates, 1);
    EXPECT_EQ(counting->updates, 2);
    // packets lives on this stack frame, so it is unregistered before it goes out of scope.
    as(host, [&] { HNetworkService::unregisterService(packets.getServiceId()); });
}

TEST_F(FrameStepTest, TwoMachinesFormASessionOnTheInstalledFrameStepsAlone)
{
    ASSERT_TRUE(buildSession(2));
    for (auto& m : machines) EXPECT_TRUE(m->service->isConnectedToSession());
}

TEST(NetworkModulesTest, InstallGivesTheHooksToTheApplicationsSession)
{
    IEngine::Hooks saved = IEngine::hooks();
    NetworkService service;
    setNetworkService(&service);
    sessiontest::Hooks hooks;
    hooks.scenery = [](int32_t faction, int32_t matchType) { return faction * 10 + matchType; };
    installNetworkModules(&hooks);
    // Faction 3 and match type 4 give 3 * 10 + 4 = 34, so the answer came from the lambda above.
    EXPECT_EQ(service.hooks().chooseBattleScenery(3, 4), 34);
    setNetworkService(nullptr);
    IEngine::hooks() = saved;
}
