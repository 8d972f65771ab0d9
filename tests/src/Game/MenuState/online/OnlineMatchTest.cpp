// Two machines of an online match at the battle intro, over the in-process hub: each asks the host
// for the intro phase until the host's packet locks it, the other machine's army reaches the battle
// profiles, and both set the battle up from the host's seed. Two teammates of a two-against-two
// match at two machines following each other on the unit screen. Also the core units a team record
// gives the unit screen.
#include <gtest/gtest.h>

#include "src/Game/MenuState/common/MenuServices.h"
#include "src/Game/MenuState/versus/MenuUnitSelect.h"
#include "src/Game/MenuState/online/OnlineMatchSeats.h"
#include "src/Saves/Profile.h"
#include "src/UI/qel_behaviours/QELInventoryPanel.h"
#include "src/UI/qel_behaviours/UnitSelectBehaviour.h"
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

// One machine's unit screen without its windows: the navigations over empty cells, the model with
// the team's two players (the leader first), board slots by session id.
struct HeadlessUnitScreen : UnitSelectHost {
    HeadlessUnitScreen(int32_t leader, int32_t mate)
    {
        for (int32_t i = 0; i < 9; ++i) grid.addItem(nullptr);
        grid.configure(3, 3, true);
        for (int32_t i = 0; i < 3; ++i) core.addItem(nullptr);
        core.configure(1, 3, true);
        for (QELInventoryPanel* panel : {&specialA, &specialB}) {
            for (int32_t i = 0; i < 2; ++i) panel->addItem(nullptr);
            panel->configure(1, 2, true);
        }
        model.setHost(this);
        model.setUnitList(&grid);
        model.setCorePanel(&core);
        model.setSpecialPanelA(&specialA);
        model.setSpecialPanelB(&specialB);
        grid.setFocusIndex(0, leader);
        grid.setFocusIndex(6, mate);
        model.addPlayer(leader);
        model.addPlayer(mate);
        model.start();
    }
    ~HeadlessUnitScreen() override { model.reset(); }
    int32_t gameMode() const override { return 2; }
    int32_t profileSlotOf(int32_t player) const override { return slots[player & 3]; }
    void leaveBackwards() override {}
    void leaveForwards() override {}

    int32_t slots[4] = {-1, -1, -1, -1};
    NavigateBehaviour grid;
    QELInventoryPanel core, specialA, specialB;
    UnitSelectBehaviour model;
    UnitTeamSync sync;
};

TEST_F(OnlineIntroTest, TeammatesAtTwoMachinesFollowEachOtherOnTheUnitScreen)
{
    ASSERT_TRUE(buildSession(4));
    Machine& leader = *machines[0];   // slot 0, team 1's leader
    Machine& mate = *machines[2];     // slot 2, his teammate
    const int32_t leaderId = ask(leader, [&] { return leader.service->getLocalPlayer()->playerId; });
    const int32_t mateId = ask(mate, [&] { return mate.service->getLocalPlayer()->playerId; });
    ASSERT_EQ(ask(mate, [&] { return mate.service->getPlayer(leaderId)->slot; }), 0);
    ASSERT_EQ(ask(leader, [&] { return leader.service->getPlayer(mateId)->slot; }), 2);
    HeadlessUnitScreen atLeader(leaderId, mateId), atMate(leaderId, mateId);
    for (HeadlessUnitScreen* screen : {&atLeader, &atMate}) {
        screen->slots[leaderId & 3] = 0;
        screen->slots[mateId & 3] = 2;
    }
    perFrame = [&](Machine& m) {
        if (&m == &leader) atLeader.sync.step(*m.service, atLeader.model, leaderId, 0, mateId, 2);
        if (&m == &mate) atMate.sync.step(*m.service, atMate.model, mateId, 2, leaderId, 0);
    };

    // The leader opens a core slot on the fifth cell; his teammate's machine follows, and the
    // other way round for the teammate's cursor.
    atLeader.grid.setFocusIndex(4, leaderId);
    atLeader.model.setState(leaderId, 1);
    atMate.grid.setFocusIndex(7, mateId);
    ASSERT_TRUE(runUntil([&] { return atMate.model.record(leaderId).state == 1; }, 100));
    EXPECT_EQ(atMate.grid.getFocusIndex(leaderId), 4);
    ASSERT_TRUE(runUntil([&] { return atLeader.grid.getFocusIndex(mateId) == 7; }, 100));
    EXPECT_EQ(atLeader.model.record(mateId).state, 0);

    // He fills the first core slot: the team's core unit reaches his teammate's profile through the
    // session, not only through his own machine.
    Profile::setProfileStat(2, 8, 0);
    as(leader, [&] {
        atLeader.model.assignUnit(leaderId, 0, 2);
        leader.service->getBattleData()->sendLocalProfile(leaderId, 0, true);
    });
    atLeader.model.setState(leaderId, 0);
    ASSERT_TRUE(runUntil([&] { return Profile::getProfileStat(2, 8) == 2; }, 100));
    ASSERT_TRUE(runUntil([&] { return atMate.model.record(leaderId).state == 0; }, 100));
    EXPECT_EQ(Profile::getProfileStat(0, 8), 2);
}

TEST_F(OnlineIntroTest, EachMachineChoosesTheUnitsOfItsOwnPlayersFaction)
{
    ASSERT_TRUE(buildSession(4));
    for (int32_t slot = 0; slot < 4; ++slot) Profile::setProfileStat(slot, 0, 4 - slot);
    MenuUnitSelect screen;
    for (auto& m : machines) {
        const int32_t slot = ask(*m, [&] { return m->service->getLocalPlayer()->slot; });
        EXPECT_EQ(ask(*m, [&] { return screen.getChoosingFaction(); }), 4 - slot) << "slot " << slot;
    }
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
