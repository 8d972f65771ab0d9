// Sessions between simulated machines: joining, the shared player table, time-outs, leaving, and
// a peer lost during a battle.

#include "SessionHarness.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace sessiontest;

namespace {

// Adds nothing to the harness but a suite name. Calls that act for a machine go through as() or
// ask(), since its client, transport, service and generator must be current. Plain getters are
// read directly. What one machine sends reaches another only as frames run, so checks on the
// receiving side follow run or runUntil.
class SessionTest : public SessionHarness {};

TEST_F(SessionTest, TwoMachinesShareOnePlayerTable)
{
    // An assertion, not an expectation: if building fails early, machines may hold fewer entries
    // than the code below indexes.
    ASSERT_TRUE(buildSession(2));
    Machine& host = *machines[0];
    Machine& guest = *machines[1];
    EXPECT_TRUE(host.service->isHost());
    EXPECT_FALSE(guest.service->isHost());
    EXPECT_EQ(table(host), table(guest));
    // The pad depends on which platform client is current, so it is read through ask; a direct
    // call here would run with no client set.
    EXPECT_EQ(ask(host, [&] { return host.service->getLocalPlayerPad(); }), 0);
    EXPECT_EQ(ask(guest, [&] { return guest.service->getLocalPlayerPad(); }), 1);
    EXPECT_EQ(guest.service->getPlayer(0)->userId, host.id);
    EXPECT_EQ(guest.service->getMaxPlayers(), 2);
    // Each side has the other's statistics record.
    EXPECT_EQ(host.service->getRemoteStats(1).getUserId(), guest.id);
    EXPECT_EQ(guest.service->getRemoteStats(0).getUserId(), host.id);
}

TEST_F(SessionTest, FourMachinesShareOnePlayerTableAndAttachToEachOther)
{
    ASSERT_TRUE(buildSession(4));
    for (auto& m : machines) {
        EXPECT_TRUE(m->service->isConnectedToSession());
        // Machine 0 is the reference: if each table equals the host's, all four agree with one
        // another.
        EXPECT_EQ(table(*m), table(*machines[0]));
    }
    for (int i = 0; i < 4; ++i) {
        Machine& m = *machines[i];
        EXPECT_EQ(ask(m, [&] { return m.service->getLocalPlayerPad(); }), i);
    }
    // Teams and leaders from the slots.
    Machine& third = *machines[2];
    // The third machine holds slot 2, which shares team 0 with slot 0. The host is therefore both
    // its leader and its teammate.
    as(third, [&] {
        EXPECT_EQ(third.service->getLocalPlayerTeam(), 0);
        EXPECT_EQ(third.service->getLocalTeamLeader()->playerId, 0);
        EXPECT_EQ(third.service->getTeammate(third.service->getLocalPlayer())->playerId, 0);
    });
}

TEST_F(SessionTest, FullSessionRefusesAnotherPlayer)
{
    ASSERT_TRUE(buildSession(2));
    // Account 600 lies outside the range buildSession hands out from 500 up, so the latecomer is a
    // distinct user.
    Machine& late = addMachine(600, "Late");
    as(late, [&] { late.service->joinLobbyById(machines[0]->lobby->getCurrentLobby()); });
    ASSERT_TRUE(runUntil([&] { return !late.service->isActive(); }));
    // The platform lobby was full (two members): the client says so.
    EXPECT_EQ(late.service->getLeaveReason(), LEAVE_SESSION_FULL);
    EXPECT_EQ(machines[0]->service->countPlayers(), 2);
}

TEST_F(SessionTest, SilentHostTimesOutTheJoinWithItsMessage)
{
    Machine& host = addMachine(500, "Host");
    Machine& guest = addMachine(501, "Guest");
    as(host, [&] { host.service->startSessionWith(2, false); });
    ASSERT_TRUE(runUntil([&] { return host.service->isConnectedToSession(); }));
    // Stopped after its lobby exists, so the guest can still find the lobby and get as far as
    // SS_JOINING, but no frame of the host handles the join.
    host.running = false;   // the host's machine stops answering
    as(guest, [&] { guest.service->joinLobbyById(host.lobby->getCurrentLobby()); });
    ASSERT_TRUE(runUntil([&] { return guest.service->getState() == SS_JOINING; }));
    // One-second steps bracket the limit: after 29 seconds the guest is still joining, after 31 it
    // has given up. A changed time-out needs both counts adjusted.
    run(29, 1.0);
    EXPECT_EQ(guest.service->getState(), SS_JOINING);
    run(2, 1.0);
    EXPECT_EQ(guest.service->getMessageTextId(), TEXT_SESSION_TIMED_OUT);
    EXPECT_EQ(guest.service->getState(), SS_LEAVING);
    // Leaving is a state of its own that needs further frames before the service is idle.
    run(2, 1.0);
    EXPECT_EQ(guest.service->getState(), SS_IDLE);
    EXPECT_FALSE(guest.service->isActive());
}

TEST_F(SessionTest, BeginningTwiceDoesNothing)
{
    Machine& host = addMachine(500, "Host");
    as(host, [&] { host.service->startSessionWith(2, false); });
    ASSERT_TRUE(runUntil([&] { return host.service->isConnectedToSession(); }));
    // Asks for four players so that a restart would show: the maximum must stay at the 2 of the
    // first call.
    as(host, [&] { host.service->startSessionWith(4, false); });
    EXPECT_EQ(host.service->getMaxPlayers(), 2);
    EXPECT_TRUE(host.service->isConnectedToSession());
}

TEST_F(SessionTest, ClientThatLeavesIsRemovedEverywhere)
{
    ASSERT_TRUE(buildSession(4));
    Machine& host = *machines[0];
    Machine& leaver = *machines[3];
    as(leaver, [&] { leaver.service->leaveSession(); });
    // From here the leaver gets no frames, so the others have to learn of it from what
    // leaveSession already did.
    leaver.running = false;
    ASSERT_TRUE(runUntil([&] {
        for (int i = 0; i < 3; ++i)
            if (machines[i]->service->countPlayers() != 3) return false;
        return true;
    }));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(table(*machines[i]), table(host));
    // The whole list is compared, so a second report of the same departure would fail as well: one
    // entry, player id 3 with reason 2.
    EXPECT_EQ(host.listener.left, (std::vector<std::pair<int32_t, int32_t>>{{3, 2}}));
    // The others hear it from the host's player status.
    EXPECT_EQ(machines[1]->listener.left.size(), 1u);
}

TEST_F(SessionTest, HostLeavingEndsTheClientsSession)
{
    ASSERT_TRUE(buildSession(2));
    Machine& host = *machines[0];
    Machine& guest = *machines[1];
    as(host, [&] { host.service->leaveSession(); });
    host.running = false;
    ASSERT_TRUE(runUntil([&] { return !guest.service->isActive(); }));
    // Exactly one notice, although the client may notice the loss in several ways.
    EXPECT_EQ(guest.listener.sessionLost, 1);
    EXPECT_EQ(guest.service->countPlayers(), 0);
}

TEST_F(SessionTest, ReturnToLobbyComesBackToTheSessionAndShowsItsMessage)
{
    ASSERT_TRUE(buildSession(2));
    Machine& host = *machines[0];
    for (auto& m : machines) as(*m, [&] { m->service->initBattle(); });
    as(host, [&] { host.service->returnToLobby(u"match over", nullptr); });
    EXPECT_EQ(host.service->getState(), SS_RETURN_TO_LOBBY);
    EXPECT_TRUE(host.service->hasPendingMessage());
    // Ten frames are half a second, too early for the return to end; the fifteen below bring the
    // total to 1.25 seconds.
    run(10);
    EXPECT_EQ(host.service->getState(), SS_RETURN_TO_LOBBY);
    run(15);
    EXPECT_TRUE(host.service->isConnectedToSession());
    EXPECT_FALSE(host.service->isSessionStarted());   // the lobby was reopened
    EXPECT_EQ(host.hooks.shown, (std::vector<std::u16string>{u"match over"}));
    EXPECT_EQ(host.service->countPlayers(), 2);
}

// The battle set-up installs the default battle tracks (whatever the campaign left registered) and
// one of them plays before the battle is entered; drawing it leaves the battle's generator where the
// host's seed put it, so that both machines' boards stay alike.
TEST_F(SessionTest, BattleSetUpPlaysADefaultBattleTrackWithoutTheBattlesGenerator)
{
    ASSERT_TRUE(buildSession(2));
    // The director is not among the things activate switches, so both machines use the same one.
    // The campaign track is there to be displaced by the first machine's set-up.
    MusicDirector::reset();
    MusicDirector::addBattleTrack("CampaignOnly");
    for (auto& m : machines) {
        as(*m, [&] { m->service->initBattle(); });
        const std::vector<std::string> defaults{"Battle1", "Battle2", "Battle3", "Battle3B",
                                                "Battle4", "Battle4B", "Battle5", "Battle6"};
        // The list is indexed by slot without a bounds check, so it needs at least
        // BATTLE_TRACK_COUNT names, in slot order.
        for (int slot = 0; slot < MusicDirector::BATTLE_TRACK_COUNT; ++slot)
            EXPECT_EQ(MusicDirector::battleTrack(slot), defaults[slot]);
        // The cue was recorded inside the startBattle hook, so this shows music was already chosen
        // by then. Which track is drawn is random, hence the search through the list.
        EXPECT_NE(std::find(defaults.begin(), defaults.end(), m->hooks.cueAtBattleStart), defaults.end())
            << "the music as the battle begins: " << m->hooks.cueAtBattleStart;
        // deactivate saves the generator state but leaves the global one as it stands, so this
        // draws the number that would follow initBattle. Reseeding with the battle's seed must
        // give the same number as its first draw; a draw taken by the music would have moved the
        // sequence on. The machine's saved state is not touched by either draw.
        const uint32_t next = randomNext();
        seedRandom(static_cast<uint32_t>(m->service->getBattleData()->getSeed()));
        EXPECT_EQ(next, randomNext());
    }
}

TEST_F(SessionTest, KickRefusedForTheHostAndDuringTheBattle)
{
    ASSERT_TRUE(buildSession(2));
    Machine& host = *machines[0];
    Machine& guest = *machines[1];
    as(host, [&] { host.service->kickPlayer(host.service->getPlayer(0)); });
    EXPECT_EQ(host.service->countPlayers(), 2);
    as(host, [&] { host.service->initBattle(); });
    as(host, [&] { host.service->kickPlayer(host.service->getPlayer(1)); });
    EXPECT_EQ(host.service->countPlayers(), 2);
    // With the battle flag cleared the same call succeeds, which shows the flag was what held it
    // back.
    as(host, [&] {
        host.service->clearInBattle();
        host.service->kickPlayer(host.service->getPlayer(1));
    });
    // No frame has run since the kick: the host's own table changes at once, while the guest needs
    // frames to hear of it.
    EXPECT_EQ(host.service->countPlayers(), 1);
    ASSERT_TRUE(runUntil([&] { return guest.service->getMessageTextId() == TEXT_REMOVED_BY_HOST; }));
}

TEST_F(SessionTest, PeerLostInTheBattleIsFoundOutAndRemoved)
{
    ASSERT_TRUE(buildSession(2));
    Machine& host = *machines[0];
    Machine& guest = *machines[1];
    for (auto& m : machines) as(*m, [&] { m->service->initBattle(); });
    // The guest's machine dies: it leaves the lobby and says nothing more.
    guest.running = false;
    // Goes straight to the lobby manager, past the service, so the guest's session code never runs
    // its own leave. as() works on a stopped machine because running is checked only in frame().
    as(guest, [&] { guest.lobby->leaveLobby(); });
    ASSERT_TRUE(runUntil([&] { return host.service->getState() == SS_PEER_LOST; }, 400, 0.5));
    EXPECT_EQ(host.service->getPeerStatus(1), PEER_LOST);
    EXPECT_EQ(host.service->getPeerStatus(0), PEER_CONFIRMED);
    // The host decides after a second: the player left.
    run(30, 0.05);
    EXPECT_EQ(host.listener.left, (std::vector<std::pair<int32_t, int32_t>>{{1, 2}}));
    EXPECT_EQ(host.service->getPlayer(1), nullptr);
    // The lost-peer state is not ended by the generic time-out.
    run(40, 0.5);
    // Twenty more seconds have passed on the test's clock; the session goes on with the host alone
    // and no message is set.
    EXPECT_TRUE(host.service->isActive());
    EXPECT_EQ(host.service->getMessageTextId(), -1);
}

TEST_F(SessionTest, ChecksumRepeatsWithinHalfASecondAreNotSent)
{
    ASSERT_TRUE(buildSession(2));
    Machine& host = *machines[0];
    Machine& guest = *machines[1];
    for (auto& m : machines) as(*m, [&] { m->service->initBattle(); });
    as(guest, [&] { guest.service->sendChecksum(77); });
    run(4);
    EXPECT_EQ(host.service->getPlayerChecksum(host.service->getPlayer(1)), 77);
    EXPECT_EQ(ask(guest, [&] { return guest.service->getLocalChecksum(); }), 77);   // back through the host's merged packet
    // The host's own record is changed behind the client's back; the same value within half a
    // second is not sent again, a later one is.
    as(host, [&] { host.service->getBattleData()->getPlayerRecord(1)[0] = 0; });
    // Four frames of 0.05 put this 0.2 seconds after the first send, inside the half second. The
    // zeroed byte stays zero if nothing is sent.
    as(guest, [&] { guest.service->sendChecksum(77); });
    run(4, 0.05);
    EXPECT_EQ(host.service->getPlayerChecksum(host.service->getPlayer(1)), 0);
    // Adds 0.8 seconds, making 1.2 since the first send, so the unchanged value 77 goes out again
    // and restores the host's record.
    run(4, 0.2);
    as(guest, [&] { guest.service->sendChecksum(77); });
    run(4);
    EXPECT_EQ(host.service->getPlayerChecksum(host.service->getPlayer(1)), 77);
}

TEST_F(SessionTest, OnlineIsNotAvailableOnThisPlatform)
{
    // No session is started: the answer does not depend on one.
    Machine& m = addMachine(500, "Host");
    EXPECT_FALSE(m.service->isOnlineAvailable());
}

}  // namespace
