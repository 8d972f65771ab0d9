// The packets of a running session: the ready and lock flags of the set-up screens with their
// authority, the battle data's merge on the host, and bodies the host itself gets wrong.

#include "SessionHarness.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace sessiontest;

namespace {

struct FlagListener final : MenuInputListener {
    int changes = 0;
    void onReadyFlagsChanged() override { ++changes; }
};

class SessionPacketsTest : public SessionHarness {
protected:
    PacketMenuInput& menu(int i) { return *machines[i]->service->getMenuInput(); }
};

TEST_F(SessionPacketsTest, TeamStageIsDecidedByTheLeaderAndLocksWhenTheTeamIsReady)
{
    ASSERT_TRUE(buildSession(4));
    FlagListener heard;
    menu(2).setListener(&heard);
    // A member's own change goes out as a request and shows only when the leader's packet comes.
    as(*machines[2], [&] { menu(2).setReadyStatus(2, 1, true); });
    EXPECT_FALSE(menu(2).getReadyFlag(2, 1));
    run(4);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(menu(i).getReadyFlag(2, 1)) << i;   // everybody sees it
    EXPECT_GT(heard.changes, 0);
    EXPECT_FALSE(menu(0).getLockFlag(2, 1));
    // The leader is ready too: the team's stage locks, and later changes are ignored.
    as(*machines[0], [&] { menu(0).setReadyStatus(0, 1, true); });
    run(4);
    EXPECT_TRUE(menu(2).getLockFlag(0, 1));
    EXPECT_TRUE(menu(2).getLockFlag(2, 1));
    EXPECT_FALSE(menu(0).getLockFlag(1, 1));
    as(*machines[2], [&] { menu(2).setReadyStatus(2, 1, false); });
    run(4);
    EXPECT_TRUE(menu(0).getReadyFlag(2, 1));
    menu(2).setListener(nullptr);
}

TEST_F(SessionPacketsTest, HostDecidedStageTravelsAsARequestAndNeverLocksShortOfPlayers)
{
    Machine& host = addMachine(500, "Host");
    Machine& guest = addMachine(501, "Guest");
    as(host, [&] { host.service->startSessionWith(4, false); });
    ASSERT_TRUE(runUntil([&] { return host.service->isConnectedToSession(); }));
    as(guest, [&] { guest.service->joinLobbyById(host.lobby->getCurrentLobby()); });
    ASSERT_TRUE(runUntil([&] { return guest.service->isConnectedToSession(); }));
    as(guest, [&] { guest.service->getMenuInput()->setReadyStatus(1, 0, true); });
    EXPECT_FALSE(guest.service->getMenuInput()->getReadyFlag(1, 0));
    as(host, [&] { host.service->getMenuInput()->setReadyStatus(0, 0, true); });
    run(4);
    for (auto* m : {&host, &guest}) {
        EXPECT_TRUE(m->service->getMenuInput()->getReadyFlag(0, 0));
        EXPECT_TRUE(m->service->getMenuInput()->getReadyFlag(1, 0));
        EXPECT_FALSE(m->service->getMenuInput()->getLockFlag(0, 0));   // two of four players
    }
}

TEST_F(SessionPacketsTest, RoleRequestForAHeldSlotChangesNothing)
{
    ASSERT_TRUE(buildSession(4));
    Machine& asker = *machines[3];
    as(asker, [&] { menu(3).sendRoleChangeRequest(3, 1); });
    run(4);
    for (auto& m : machines) EXPECT_EQ(m->service->getPlayer(3)->slot, 3);
    // Giving a slot up is the player's own affair: every table shows it, and a later request for
    // the free slot is granted.
    as(asker, [&] { menu(3).sendRoleChangeRequest(3, -1); });
    run(4);
    for (auto& m : machines) EXPECT_EQ(m->service->getPlayer(3)->slot, -1);
    as(asker, [&] { menu(3).sendRoleChangeRequest(3, 3); });
    run(4);
    for (auto& m : machines) EXPECT_EQ(m->service->getPlayer(3)->slot, 3);
}

// The host's table with a player count outside 2..4 is refused whole; names are cut at 63 bytes.
TEST_F(SessionPacketsTest, SessionInformationWithImpossibleCountsIsRefused)
{
    ASSERT_TRUE(buildSession(2));
    Machine& host = *machines[0];
    Machine& guest = *machines[1];
    const std::string before = table(guest);
    auto sendInfo = [&](uint32_t publicSlots, uint32_t privateSlots) {
        as(host, [&] {
            uint8_t body[SESSION_INFO_SIZE] = {};
            for (int i = 0; i < 4; ++i) {
                uint8_t* e = body + SESSION_INFO_ENTRY_SIZE * i;
                const NetPlayer* p = host.service->getPlayer(i);
                if (!p) continue;
                std::memcpy(e + 4, &p->userId, 8);
                std::memcpy(e + 12, &p->peerId, 8);
                std::memcpy(e + 20, &p->slot, 4);
                std::memset(e + 24, 'N', 64);   // no terminator
            }
            std::memcpy(body + 352, &publicSlots, 4);
            std::memcpy(body + 356, &privateSlots, 4);
            HNetwork::sendMessage(NM_SESSION_INFO, body, sizeof body, nullptr);
        });
        run(3);
    };
    sendInfo(3, 3);
    sendInfo(0x7FFFFFFF, 1);
    EXPECT_EQ(guest.service->getMaxPlayers(), 2);
    EXPECT_EQ(table(guest), before);
    // A player position emptied by the host and filled again takes the cut name.
    as(host, [&] {
        uint8_t body[SESSION_INFO_SIZE] = {};
        const NetPlayer* p = host.service->getPlayer(0);
        std::memcpy(body + 4, &p->userId, 8);
        std::memcpy(body + 12, &p->peerId, 8);
        std::memcpy(body + 20, &p->slot, 4);
        std::memcpy(body + 24, "Host", 4);
        uint32_t one = 1;
        std::memcpy(body + 352, &one, 4);
        std::memcpy(body + 356, &one, 4);
        HNetwork::sendMessage(NM_SESSION_INFO, body, sizeof body, nullptr);
    });
    run(3);
    EXPECT_EQ(guest.service->countPlayers(), 1);
    sendInfo(1, 1);
    char name[NETPLAYER_NAME_LEN];
    ASSERT_NE(guest.service->getPlayer(1), nullptr);
    guest.service->getPlayer(1)->getNameAscii(name);
    EXPECT_EQ(std::string(name), std::string(63, 'N'));
}

// A client without a slot sends its set-up: the host takes its player record only, never a team
// record at a negative team (which would land on player 3's record).
TEST_F(SessionPacketsTest, BattleDataFromAPlayerWithoutATeamKeepsOtherRecords)
{
    ASSERT_TRUE(buildSession(2));
    Machine& host = *machines[0];
    Machine& guest = *machines[1];
    as(host, [&] {
        host.service->getPlayer(1)->slot = -1;
        host.service->getBattleData()->setPlayerData(3, 4, 5, 6, 7, 8, 9, 10, 1);
    });
    const std::string record3(reinterpret_cast<const char*>(host.service->getBattleData()->getPlayerRecord(3)), 8);
    as(guest, [&] {
        guest.service->getBattleData()->setPlayerSetup(1, 2, -1, 3, 1, 2, 4, 3, 0, 1, 2, 5, 0, true);
    });
    run(4);
    PacketBattleData& data = *host.service->getBattleData();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.getPlayerRecord(3)), 8), record3);
    EXPECT_EQ(data.getArtifact(1), 2);
    EXPECT_EQ(data.getArtifact2(1), -1);   // none survives the trip
    EXPECT_EQ(data.getSpell(1), 5);
    // The merged packet comes back to the guest, -1 still none.
    EXPECT_EQ(guest.service->getBattleData()->getArtifact2(1), -1);
    EXPECT_EQ(guest.service->getBattleData()->getUnit2(1), 4);
}

}  // namespace

// The host grants a lock with the decision byte set and clears it on its next frame; when both
// records reach the guest between two of its frames, the guest must still see the answer until it
// has taken it, or it asks again for ever.
TEST_F(SessionPacketsTest, ALockAnswerClearedBeforeTheGuestsNextFrameIsKeptUntilTaken)
{
    ASSERT_TRUE(buildSession(2));
    const int32_t guest = ask(*machines[1], [&] { return getNetworkService()->getLocalPlayer()->playerId; });
    ASSERT_NE(guest, ask(*machines[0], [&] { return getNetworkService()->getLocalPlayer()->playerId; }));
    struct Case {
        uint8_t answered[4];   // positioned, hero locked, lock request, decision
        uint8_t cleared[4];
        uint8_t seen;          // the decision byte the guest holds afterwards
    };
    const Case cases[] = {
        {{1, 1, 0, 1}, {1, 1, 0, 0}, 1},   // granted, then cleared: kept
        {{1, 0, 0, 1}, {1, 0, 0, 0}, 1},   // refused, then cleared: kept
        {{1, 1, 0, 1}, {1, 0, 0, 0}, 0},   // a later record that unlocks is no mere clearing
    };
    for (const Case& c : cases) {
        as(*machines[0], [&] {
            menu(0).setPlayerSettings(guest, 3, 1, c.answered, 0, guest);
            menu(0).setPlayerSettings(guest, 3, 1, c.cleared, 0, guest);
        });
        run(4);
        EXPECT_EQ(c.seen, menu(1).getPlayerSettings(guest).bytes[3]);
        EXPECT_EQ(c.cleared[1], menu(1).getPlayerSettings(guest).bytes[1]);
        // Taken: the guest's next record carries no decision.
        as(*machines[1], [&] { menu(1).clearSettingsFlag(guest); });
        EXPECT_EQ(0, menu(1).getPlayerSettings(guest).bytes[3]);
    }
}
