// Several machines of an online match in one process: each has its own platform client on the
// in-process hub, lobby manager, lobby search, event listeners, transport state, session service
// and random generator, all made current together for its frame. The clock is the test's.
#pragma once

#include "foundation/IEngine.h"
#include "foundation/Managers/MusicDirector.h"
#include "foundation/Network/HNetwork.h"
#include "foundation/Services/SessionManager.h"
#include "foundation/Services/SessionQueryManager.h"
#include "foundation/Services/SystemEventProcessor.h"
#include "foundation/Util.h"
#include "src/Network/NetPackets.h"
#include "src/Network/NetworkService.h"
#include "src/Network/PacketMenuInput.h"
#include "tests/platform/steam/steam_test_support.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sessiontest {

inline double g_now = 0;
inline double testClock() { return g_now; }

struct Listener final : SystemEventListener {
    std::vector<std::pair<int32_t, int32_t>> left;   // player id (-1 none), reason
    int32_t sessionLost = 0;
    void onSessionLost(NetPlayer*) override { ++sessionLost; }
    void onPlayerLeft(NetPlayer* p, int32_t reason) override { left.push_back({p ? p->playerId : -1, reason}); }
};

// No battle state and no menus: the session alone.
struct Hooks final : NetworkServiceHooks {
    PuzzleState* battle() override { return nullptr; }
    bool isHeroSelectActive() override { return heroSelect; }
    int32_t chooseBattleScenery(int32_t faction, int32_t matchType) override
    {
        return scenery ? scenery(faction, matchType) : -1;
    }
    void showCriticalMessage(const std::u16string& message, MessageCallback, int32_t) override
    {
        shown.push_back(message);
    }
    // The music as the battle state is entered.
    void startBattle() override { cueAtBattleStart = MusicDirector::currentCue(); }
    bool heroSelect = false;
    std::string cueAtBattleStart;
    std::function<int32_t(int32_t, int32_t)> scenery;
    std::vector<std::u16string> shown;
};

struct Machine {
    SteamStandIn::Client* client = nullptr;
    std::unique_ptr<SessionManagerWin32> lobby;
    std::unique_ptr<SessionQueryManagerWin32> search;
    std::unique_ptr<SystemEventProcessorWin32> events;
    SystemUserInfoWin32 user;
    Listener listener;
    Hooks hooks;
    HNetworkState* transport = nullptr;
    std::unique_ptr<NetworkService> service;
    RandomState random{};
    uint64_t id = 0;
    bool running = true;   // a machine that is not running gets no frames
};

class SessionHarness : public steamtest::ClientTest {
protected:
    void SetUp() override
    {
        g_now = 1000;
        HNetwork::setTimeSource(testClock);
        seedRandom(1);
        baseRandom = getRandomState();
    }

    void TearDown() override
    {
        for (auto& m : machines) {
            activate(*m);
            m->service->leaveSession();
            m->service.reset();
            HNetwork::shutdown();
            deactivate(*m);
            HNetwork::destroyState(m->transport);
            m->events->removeListener(&m->listener);
            m->events.reset();
            m->search.reset();
            m->lobby.reset();
        }
        machines.clear();
        setNetworkService(nullptr);
        HNetwork::setCurrentState(nullptr);
        HNetwork::setTimeSource(nullptr);
    }

    Machine& addMachine(uint64 account, const std::string& name)
    {
        auto m = std::make_unique<Machine>();
        m->client = start(account, name, hub);
        m->lobby = std::make_unique<SessionManagerWin32>();
        m->search = std::make_unique<SessionQueryManagerWin32>();
        m->events = std::make_unique<SystemEventProcessorWin32>();
        m->events->addListener(&m->listener);
        m->transport = HNetwork::createState(m->lobby.get());
        NetworkServicePlatform platform;
        platform.lobby = m->lobby.get();
        platform.search = m->search.get();
        platform.events = m->events.get();
        platform.user = &m->user;
        m->service = std::make_unique<NetworkService>(platform);
        m->service->setHooks(&m->hooks);
        m->random = baseRandom;
        m->id = SteamStandIn::userIdOf(m->client).ConvertToUint64();
        machines.push_back(std::move(m));
        return *machines.back();
    }

    void activate(Machine& m)
    {
        SteamStandIn::setCurrentClient(m.client);
        HNetwork::setCurrentState(m.transport);
        setNetworkService(m.service.get());
        setRandomState(m.random);
    }
    void deactivate(Machine& m)
    {
        m.random = getRandomState();
        setNetworkService(nullptr);
        HNetwork::setCurrentState(nullptr);
        SteamStandIn::setCurrentClient(nullptr);
    }
    template <class F>
    void as(Machine& m, F body)
    {
        activate(m);
        body();
        deactivate(m);
    }

    // A value read as the machine (the local player is whoever its platform client is).
    template <class F>
    auto ask(Machine& m, F body) -> decltype(body())
    {
        activate(m);
        auto value = body();
        deactivate(m);
        return value;
    }

    // One frame of every running machine, in the main loop's order.
    void frame(double step = 0.05)
    {
        g_now += step;
        hub.advance((uint64)(step * 1000 + 0.5));
        for (auto& m : machines) {
            if (!m->running) continue;
            as(*m, [&] {
                SteamAPI_RunCallbacks();
                if (throughFrameStep) {
                    IEngine::hooks().updateNetworkTransport();
                    IEngine::hooks().updateNetworkSession();
                } else {
                    HNetwork::update();
                    HNetwork::dispatchIncoming();
                    m->service->update();
                }
                if (perFrame) perFrame(*m);
            });
        }
    }
    bool runUntil(const std::function<bool()>& done, int maxFrames = 2000, double step = 0.05)
    {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            frame(step);
        }
        return done();
    }
    void run(int n, double step = 0.05)
    {
        for (int i = 0; i < n; ++i) frame(step);
    }

    // A session of n machines: the host and n - 1 clients, the first found by the lobby search and
    // the others by lobby id; slot i for machine i.
    bool buildSession(int n)
    {
        Machine& host = addMachine(500, "Host");
        for (int i = 1; i < n; ++i) addMachine(500 + (uint64)i, "Guest" + std::to_string(i));
        as(host, [&] { host.service->startSessionWith(n, false); });
        if (!runUntil([&] { return host.service->isConnectedToSession(); })) return false;
        for (int i = 1; i < n; ++i) {
            Machine& m = *machines[i];
            if (i == 1) {
                as(m, [&] { m.service->startLobbySearch({n, 0}); });
                if (!runUntil([&] { return m.service->getState() == SS_SEARCH_DONE; })) return false;
                if (m.service->getLobbyResultCount() != 1) return false;
                as(m, [&] { m.service->selectServer(0); });
            } else {
                as(m, [&] { m.service->joinLobbyById(host.lobby->getCurrentLobby()); });
            }
            if (!runUntil([&] { return m.service->isConnectedToSession(); })) return false;
        }
        // Every machine has every player and a peer for each remote one.
        if (!runUntil([&] {
                for (auto& m : machines) {
                    if (m->service->countPlayers() != n) return false;
                    for (int p = 0; p < n; ++p) {
                        NetPlayer* player = m->service->getPlayer(p);
                        if (!player) return false;
                        bool local = false;
                        as(*m, [&] { local = player->isLocalUser(); });
                        if (!local && !player->peer) return false;
                    }
                }
                return true;
            }))
            return false;
        // Slots: the host takes 0 itself, the clients ask for theirs.
        as(host, [&] {
            host.service->getPlayer(0)->slot = 0;
            host.service->sendSessionInfo();
        });
        for (int i = 1; i < n; ++i) {
            Machine& m = *machines[i];
            as(m, [&] { m.service->getMenuInput()->sendRoleChangeRequest(m.service->getLocalPlayerPad(), i); });
        }
        return runUntil([&] {
            for (auto& m : machines)
                for (int p = 0; p < n; ++p) {
                    NetPlayer* player = m->service->getPlayer(p);
                    if (!player || player->slot < 0) return false;
                }
            return true;
        });
    }

    // A machine's view of the table: name, user, player id and slot of each position.
    static std::string table(Machine& m)
    {
        std::string out;
        for (int p = 0; p < MAX_PLAYERS; ++p) {
            NetPlayer* player = m.service->getPlayer(p);
            if (!player) {
                out += "-;";
                continue;
            }
            char name[NETPLAYER_NAME_LEN];
            player->getNameAscii(name);
            out += std::string(name) + "/" + std::to_string(player->userId) + "/" + std::to_string(player->playerId) +
                   "/" + std::to_string(player->slot) + ";";
        }
        return out;
    }

    SteamStandIn::LocalHub hub;
    std::vector<std::unique_ptr<Machine>> machines;
    std::function<void(Machine&)> perFrame;
    // Frames run through the steps the network library installs into the application's frame.
    bool throughFrameStep = false;
    RandomState baseRandom{};
};

}  // namespace sessiontest
