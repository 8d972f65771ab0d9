// The battle's session questions on each machine of a two-player match, asked through the
// environment the program installs for the battle.

#include "SessionHarness.h"
#include "src/Network/NetworkBattleEnvironment.h"

#include <gtest/gtest.h>

using namespace sessiontest;

namespace {

class BattleLinkTest : public SessionHarness {
protected:
    NetworkBattleEnvironment env;
};

TEST_F(BattleLinkTest, EachMachineSeesItsOwnSideOfTheSession)
{
    // Nothing runs yet: the battle sees an offline game.
    EXPECT_FALSE(env.sessionActive());
    EXPECT_EQ(env.localPlayerTeam(), -1);
    EXPECT_TRUE(env.allPlayersLoaded());
    ASSERT_TRUE(buildSession(2));
    Machine& host = *machines[0];
    Machine& guest = *machines[1];
    for (int i = 0; i < 2; ++i) {
        as(*machines[i], [&] {
            EXPECT_TRUE(env.sessionActive());
            EXPECT_TRUE(env.isServer());   // the battle's name for "a session runs"
            EXPECT_TRUE(env.sessionInPlay());
            EXPECT_TRUE(env.networkConnected());
            EXPECT_FALSE(env.platformOnline());
            EXPECT_EQ(env.localPlayerTeam(), i);
            EXPECT_EQ(env.localPlayerSlot(), i);
            EXPECT_EQ(env.isLocalUserSlot(0), i == 0);
            EXPECT_EQ(env.isLocalUserSlot(1), i == 1);
            EXPECT_FALSE(env.isLocalUserSlot(2));
            EXPECT_EQ(env.isHost(), i == 0);
            // The menus' player 0 is the local user, under his session id.
            EXPECT_EQ(env.padForController(0), i);
            EXPECT_EQ(env.padForController(1), -1);
        });
    }
    // Leaving ends the session on this machine: the battle sees no session any more.
    as(guest, [&] { guest.service->leaveSession(); });
    as(guest, [&] {
        EXPECT_FALSE(env.sessionActive());
        EXPECT_EQ(env.localPlayerSlot(), -1);
        EXPECT_EQ(env.padForController(0), -1);
    });
    (void)host;
}

TEST_F(BattleLinkTest, ChecksumsLoadsAndAcknowledgementsCrossToTheOtherMachine)
{
    ASSERT_TRUE(buildSession(2));
    Machine& host = *machines[0];
    Machine& guest = *machines[1];
    // Loading: both must report before either sees everybody loaded.
    as(host, [&] { env.reportLoaded(); });
    run(4);
    EXPECT_FALSE(ask(host, [&] { return env.allPlayersLoaded(); }));
    as(guest, [&] { env.reportLoaded(); });
    run(4);
    EXPECT_TRUE(ask(host, [&] { return env.allPlayersLoaded(); }));
    EXPECT_TRUE(ask(guest, [&] { return env.allPlayersLoaded(); }));

    // Equal sums agree everywhere; one machine's different sum is a mismatch on both.
    as(host, [&] { env.sendBoardChecksum(1234); });
    as(guest, [&] { env.sendBoardChecksum(1234); });
    run(6);
    EXPECT_TRUE(ask(host, [&] { return env.allChecksumsMatch(1234); }));
    EXPECT_TRUE(ask(guest, [&] { return env.allChecksumsMatch(1234); }));
    as(guest, [&] { env.sendBoardChecksum(999); });
    run(6);
    EXPECT_FALSE(ask(host, [&] { return env.allChecksumsMatch(1234); }));
    EXPECT_FALSE(ask(guest, [&] { return env.allChecksumsMatch(999); }));

    // The host has carried out the guest's action 7: the guest learns its own team's acknowledgement.
    as(host, [&] { env.sendAcknowledge(1, 7); });
    run(4);
    EXPECT_EQ(ask(guest, [&] { return env.remoteAcknowledged(1); }), 7);
    as(guest, [&] { env.sendAcknowledge(0, 3); });
    run(4);
    EXPECT_EQ(ask(host, [&] { return env.remoteAcknowledged(0); }), 3);
}

TEST_F(BattleLinkTest, LostPeerReachesTheEventListeners)
{
    ASSERT_TRUE(buildSession(2));
    Machine& guest = *machines[1];
    as(guest, [&] { env.reportLostPeer(); });
    EXPECT_EQ(guest.listener.sessionLost, 1);
    as(guest, [&] { env.setTransportTimeout(120.0f); });
    EXPECT_EQ(ask(guest, [] { return HNetwork::getTimeout(); }), 120.0f);
}

}  // namespace
