// Two machines of an online match at the battle intro, over the in-process hub: each asks the host
// for the intro phase until the host's packet locks it, the other machine's army reaches the battle
// profiles, and both set the battle up from the host's seed. Also the core units a team record
// gives the unit screen.
#include <gtest/gtest.h>

#include "src/Game/MenuState/MenuServices.h"
#include "src/Game/MenuState/MenuUnitSelect.h"
#include "src/Game/MenuState/OnlineMatchSeats.h"
#include "src/Saves/Profile.h"
#include "tests/src/Network/SessionHarness.h"

using namespace sessiontest;

namespace {

class OnlineIntroTest : public SessionHarness {
protected:
    void SetUp() override
    {
        SessionHarness::SetUp();
        Profile::resetModuleForTests();
        gameMode = 2;
    }
    void TearDown() override
    {
        perFrame = nullptr;
        gameMode = 0;
        SessionHarness::TearDown();
    }
};

TEST_F(OnlineIntroTest, EachMachineWaitsForTheOtherThenBothBuildTheBattleFromTheSameData)
{
    ASSERT_TRUE(buildSession(2));
    Machine& host = *machines[0];
    Machine& guest = *machines[1];
    as(host, [&] {
        host.service->applyMatchSettings(0, 10, 5, 1);
        host.service->getBattleData()->setSeed(12345);
    });
    // The guest's army as its unit and artifact screens left it: faction 3, specials 4 (6) and 7 (3).
    as(guest, [&] { guest.service->getBattleData()->setPlayerSetup(1, -1, -1, 3, 4, 6, 7, 3, 0, 1, 2, 1, 0, true); });

    OnlineIntroSync sync[2];
    uint8_t ready[2][4] = {};
    bool locked[2] = {};
    bool guestArrived = false;
    perFrame = [&](Machine& m) {
        const int i = &m == &host ? 0 : 1;
        if (i == 1 && !guestArrived) return;
        locked[i] = sync[i].step(*m.service, g_now, ready[i]);
    };

    // The host alone on the intro: its own flag only, and no lock.
    run(20);
    EXPECT_TRUE(ready[0][0]);
    EXPECT_FALSE(ready[0][1]);
    EXPECT_FALSE(locked[0]);

    // The guest comes: its request reaches the host, whose packet locks the phase on both machines.
    guestArrived = true;
    ASSERT_TRUE(runUntil([&] { return locked[0] && locked[1]; }, 100));
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(ready[i][0]) << i;
        EXPECT_TRUE(ready[i][1]) << i;
    }
    EXPECT_EQ(ask(host, [&] { return host.service->getBattleData()->getUnit1(1); }), 4);
    EXPECT_EQ(Profile::getProfileStat(1, 0), 3);
    EXPECT_EQ(Profile::getProfileStat(1, 14), 4);
    EXPECT_EQ(Profile::getProfileStat(1, 17), 7);

    // Both set the battle up: one seed, so the same draws, and the phase is clear for the next match.
    uint32_t draws[2] = {};
    for (int i = 0; i < 2; ++i) {
        Machine& m = *machines[(size_t)i];
        as(m, [&] {
            OnlineIntroSync::startBattle(*m.service);
            draws[i] = randomNext();
        });
        EXPECT_TRUE(m.service->isSessionStarted()) << i;
        EXPECT_FALSE(m.service->getMenuInput()->getLockFlag(i, 3)) << i;
    }
    EXPECT_EQ(ask(guest, [&] { return guest.service->getBattleData()->getSeed(); }), 12345);
    EXPECT_EQ(draws[0], draws[1]);
}

TEST(OnlineUnitSelect, CoreUnitsOfATeamRecord)
{
    struct Case {
        uint8_t record[2];
        int32_t cores[3];
    };
    const Case cases[] = {
        {{0xF0, 0x21}, {-1, 1, 2}},   // a half of 15 is no unit
        {{0x03, 0x21}, {0, 1, 2}},    // the low half of the first byte is the faction
        {{0x23, 0xFF}, {2, -1, -1}},
    };
    for (const Case& c : cases) {
        int32_t cores[3] = {9, 9, 9};
        MenuUnitSelect::coreUnitsOfTeamRecord(c.record, cores);
        EXPECT_EQ(cores[0], c.cores[0]) << int(c.record[0]);
        EXPECT_EQ(cores[1], c.cores[1]) << int(c.record[0]);
        EXPECT_EQ(cores[2], c.cores[2]) << int(c.record[0]);
    }
}

}  // namespace
