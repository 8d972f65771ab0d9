// The hero-select model of two machines of one online match, kept in step through the session's
// menu-input packet: fixed places one against one, a lock granted by the host, readiness, the
// start on both machines, and a player who leaves.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "foundation/Locale/ILocale.h"
#include "src/Game/MenuState/online/HeroSelectNetSession.h"
#include "src/Game/MenuState/versus/MenuHeroSelectState.h"
#include "src/Saves/Profile.h"
#include "src/UI/qel_behaviours/QELHeroPanel.h"
#include "tests/src/Game/MenuState/versus/HeroSelectStubs.h"
#include "tests/src/Network/SessionHarness.h"

using namespace sessiontest;

namespace {

int32_t noSound(const char*) { return 0; }

class OnlineHost : public StubOnlineHost {
public:
    void setTeamInTurn(int32_t t) override { teamInTurn = t; }
    void setTeams(const int32_t* a, int32_t n1, const int32_t* b, int32_t n2) override
    {
        team1.assign(a, a + n1);
        team2.assign(b, b + n2);
    }
    void startMatch() override { ++started; }
    HeroSelectSession* session() override { return &net; }

    HeroSelectNetSession net;
    int32_t teamInTurn = -1, started = 0;
    std::vector<int32_t> team1, team2;
};

struct Screen {
    OnlineHost host;
    HeroSelectBehaviour model;
    std::array<QELHeroPanel, 2> panels;
};

class HeroSelectOnlineTest : public SessionHarness {
protected:
    void SetUp() override
    {
        SessionHarness::SetUp();
        HeroSelectBehaviour::setClock(&testClock);
        QELHeroPanel::setClock(&testClock);
        Behaviour::setSoundPlayer(&noSound);
        Profile::resetModuleForTests();
    }
    void TearDown() override
    {
        for (auto& s : screens) {
            s->model.clear();
            for (QELHeroPanel& p : s->panels) p.clear();
        }
        perFrame = nullptr;
        HeroSelectBehaviour::setClock(nullptr);
        QELHeroPanel::setClock(nullptr);
        Behaviour::setSoundPlayer(nullptr);
        SessionHarness::TearDown();
    }
    // Both machines open the one-against-one screen; every frame runs each machine's model.
    void openScreens()
    {
        for (auto& m : machines) {
            auto s = std::make_unique<Screen>();
            s->model.setHost(&s->host);
            for (int32_t k = 0; k < 2; ++k) {
                s->panels[k].setBehaviour(&s->model);
                s->panels[k].setPanelIndex(k);
                s->model.addPanel(&s->panels[k]);
            }
            s->model.configure(2, 1, true);
            as(*m, [&] {
                s->model.addPlayer(1, 0xFFFF, false);
                s->model.addPlayer(0, 0xFFFF, false);
            });
            screens.push_back(std::move(s));
        }
        perFrame = [this](Machine& m) {
            for (size_t i = 0; i < machines.size(); ++i)
                if (machines[i].get() == &m) screens[i]->model.update(0.05f);
        };
    }
    HeroSelectBehaviour& model(int i) { return screens[(size_t)i]->model; }

    std::vector<std::unique_ptr<Screen>> screens;
};

TEST_F(HeroSelectOnlineTest, TwoMachinesTakeFixedPlacesLockReadyAndStartTogether)
{
    ASSERT_TRUE(buildSession(2));
    openScreens();
    run(6);
    // One against one the host (controller 0) plays the bottom board, the guest the top, on both.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(model(i).record(0).focus, 1) << i;
        EXPECT_EQ(model(i).record(1).focus, 0) << i;
        EXPECT_EQ(model(i).record(0).state, 3) << i;
        EXPECT_EQ(model(i).record(1).state, 3) << i;
    }

    // The guest asks for a lock; the host decides, and both machines see the locked hero.
    as(*machines[1], [&] {
        model(1).record(1).hero = 5;
        model(1).requestHeroLock(1);
    });
    EXPECT_FALSE(model(1).record(1).heroLocked);
    run(10);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(model(i).record(1).heroLocked) << i;
        EXPECT_EQ(model(i).record(1).hero, 5) << i;
        EXPECT_FALSE(model(i).record(1).lockPending) << i;
    }
    as(*machines[0], [&] {
        model(0).record(0).hero = 2;
        model(0).requestHeroLock(0);
    });
    run(10);
    EXPECT_TRUE(model(1).record(0).heroLocked);
    EXPECT_EQ(model(1).record(0).hero, 2);

    // Ready travels as the ready byte; the countdown then starts the match on both machines.
    as(*machines[0], [&] { model(0).setReady(0); });
    as(*machines[1], [&] { model(1).setReady(1); });
    EXPECT_FALSE(model(0).record(0).ready);   // only once the packet holds it
    ASSERT_TRUE(runUntil([&] { return screens[0]->host.started > 0 && screens[1]->host.started > 0; }, 200));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(screens[(size_t)i]->host.team1, std::vector<int32_t>{1}) << i;
        EXPECT_EQ(screens[(size_t)i]->host.team2, std::vector<int32_t>{0}) << i;
        EXPECT_EQ(screens[(size_t)i]->host.teamInTurn, i == 0 ? 1 : 0) << i;
    }
}

TEST_F(HeroSelectOnlineTest, ReadyWithdrawnSendsThePlayerBackAndALeavingPlayerIsCleared)
{
    ASSERT_TRUE(buildSession(2));
    openScreens();
    run(6);
    as(*machines[1], [&] {
        model(1).record(1).hero = 8;
        model(1).requestHeroLock(1);
    });
    run(10);
    as(*machines[1], [&] { model(1).setReady(1); });
    run(6);
    EXPECT_EQ(model(0).record(1).state, 4);
    as(*machines[1], [&] { model(1).withdrawReady(1); });
    run(6);
    EXPECT_EQ(model(0).record(1).state, 3);
    EXPECT_FALSE(model(0).record(1).ready);

    // The guest goes: the host's screen forgets his record.
    as(*machines[1], [&] { machines[1]->service->leaveSession(); });
    machines[1]->running = false;
    ASSERT_TRUE(runUntil([&] { return machines[0]->service->countPlayers() == 1; }));
    run(1);
    EXPECT_EQ(model(0).record(1).state, 0);
    EXPECT_EQ(model(0).record(1).focus, -1);
}

TEST_F(HeroSelectOnlineTest, HostAloneOnTheScreenSeesTheGuestArrive)
{
    Machine& host = addMachine(500, "Host");
    Machine& guest = addMachine(501, "Guest");
    as(host, [&] { host.service->startSessionWith(2, false); });
    ASSERT_TRUE(runUntil([&] { return host.service->isConnectedToSession(); }));
    openScreens();
    run(6);
    EXPECT_EQ(model(0).record(0).state, 3);
    EXPECT_EQ(model(0).record(1).state, 0);   // nobody there yet
    // The screen names the players online by their platform names, and the place nobody has yet
    // by the waiting text.
    MenuHeroSelectState screen;
    as(host, [&] {
        EXPECT_EQ(screen.getPlayerDisplayName(0), L"Host");
        const std::u16string waiting = Locale::getString(0, 496);
        EXPECT_EQ(screen.getPlayerDisplayName(1), std::wstring(waiting.begin(), waiting.end()));
    });
    as(guest, [&] { guest.service->joinLobbyById(host.lobby->getCurrentLobby()); });
    ASSERT_TRUE(runUntil([&] { return guest.service->isConnectedToSession() && host.service->countPlayers() == 2; }));
    run(6);
    as(host, [&] { EXPECT_EQ(screen.getPlayerDisplayName(1), L"Guest"); });
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(model(i).record(1).state, 3) << i;
        EXPECT_EQ(model(i).record(1).focus, 0) << i;
        EXPECT_TRUE(model(i).record(1).positioned) << i;
    }
}

}  // namespace
