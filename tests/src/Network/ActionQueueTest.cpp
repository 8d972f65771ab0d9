// The networked action queue between simulated machines: one numbering per team, requests
// answered by the team's owner, rejected requests kept in the sequence, and a seeded battle's
// queues played to the end with equal checksums on every machine.

#include "SessionHarness.h"
#include "src/Game/PuzzleState/board/MultiPlayerActionQueue.h"

#include <gtest/gtest.h>

#include <random>

using namespace sessiontest;

namespace {

constexpr uint8_t REFUSED_CODE = 99;

struct Entry {
    int32_t sequence, argument, check, flags, code, team, player;
    bool operator==(const Entry&) const = default;
};

std::vector<Entry> queueOf(Machine& m, int32_t team)
{
    std::vector<Entry> out;
    MultiPlayerActionQueue* q = m.service->getActionQueue();
    for (int32_t seq = 0; seq < ActionQueue::POOL_CAPACITY; ++seq) {
        BattleAction* a = q->findAction(team, seq);
        if (!a) continue;
        out.push_back({a->sequence, a->argument, a->check, a->flags, a->code, a->team, a->player});
    }
    return out;
}

class NetActionQueueTest : public SessionHarness {
protected:
    void allowAllBut(uint8_t refused)
    {
        for (auto& m : machines)
            m->service->getActionQueue()->setValidator(
                [refused](int32_t, const BattleAction& a) { return a.code != refused; });
    }
    // Whether every machine's queue holds that many actions of team 0 (and of team 1 when given).
    bool everyMachineHolds(int32_t team0, int32_t team1 = -1)
    {
        for (auto& m : machines) {
            MultiPlayerActionQueue* q = m->service->getActionQueue();
            if (q->getCount(0) != team0 || (team1 >= 0 && q->getCount(1) != team1)) return false;
        }
        return true;
    }
    BattleAction* enqueue(Machine& m, uint8_t code, int32_t argument)
    {
        return ask(m, [&] {
            const int32_t slot = m.service->localSlot();
            return m.service->getActionQueue()->enqueue(code, argument, slot & 1, (int8_t)slot, argument * 3, 0);
        });
    }
};

TEST_F(NetActionQueueTest, EachTeamIsNumberedOnceAndEveryMachineAgrees)
{
    ASSERT_TRUE(buildSession(4));
    allowAllBut(REFUSED_CODE);
    Machine& owner0 = *machines[0];
    Machine& member0 = *machines[2];

    // The owner's own actions are numbered at once; a member's only come back from the owner.
    ASSERT_NE(enqueue(owner0, 10, 1), nullptr);
    EXPECT_EQ(owner0.service->getActionQueue()->getCount(0), 1);
    EXPECT_EQ(enqueue(member0, 12, 2), nullptr);
    EXPECT_EQ(member0.service->getActionQueue()->getCount(0), 0);
    EXPECT_EQ(enqueue(member0, REFUSED_CODE, 3), nullptr);
    for (int i = 0; i < 3; ++i) {
        enqueue(*machines[1], 11, 10 + i);
        enqueue(*machines[3], 13, 20 + i);
        enqueue(owner0, 10, 30 + i);
    }
    ASSERT_TRUE(runUntil([&] { return everyMachineHolds(6, 6); }));
    for (int32_t team = 0; team < 2; ++team) {
        const std::vector<Entry> reference = queueOf(owner0, team);
        for (int32_t seq = 0; seq < (int32_t)reference.size(); ++seq) EXPECT_EQ(reference[seq].sequence, seq);
        for (auto& m : machines) EXPECT_EQ(queueOf(*m, team), reference) << "team " << team;
    }
    // The refused request kept its place in the numbering, flagged on every machine.
    int refused = 0;
    for (const Entry& e : queueOf(*machines[3], 0)) {
        if (e.code == REFUSED_CODE) {
            ++refused;
            EXPECT_EQ(e.flags & ACTION_REJECTED, ACTION_REJECTED);
            EXPECT_EQ(e.player, 2);
        } else {
            EXPECT_EQ(e.flags & ACTION_REJECTED, 0);
        }
    }
    EXPECT_EQ(refused, 1);

    // A numbered action that arrives twice is kept once; a queued next number is handed back.
    as(*machines[1], [&] {
        MultiPlayerActionQueue* q = machines[1]->service->getActionQueue();
        q->send(q->findAction(1, 0));
    });
    run(5);
    for (auto& m : machines) EXPECT_EQ(m->service->getActionQueue()->getCount(1), 6);
}

// A member asks while the owner's first action, come back numbered, still waits in the member's
// queue (the other team has not acknowledged it): the request goes to the owner all the same. (It
// was taken for that action and never sent, and the member's end of turn never came.)
TEST_F(NetActionQueueTest, AMembersRequestGoesOutWhileTheOwnersFirstActionWaitsInItsQueue)
{
    ASSERT_TRUE(buildSession(4));
    allowAllBut(REFUSED_CODE);
    Machine& owner0 = *machines[0];
    Machine& member0 = *machines[2];
    ASSERT_NE(enqueue(owner0, 17, 0), nullptr);
    ASSERT_TRUE(runUntil([&] { return member0.service->getActionQueue()->getCount(0) == 1; }));
    EXPECT_EQ(enqueue(member0, 17, 0), nullptr) << "a member's request is numbered by the owner only";
    ASSERT_TRUE(runUntil([&] { return everyMachineHolds(2); }));
    for (auto& m : machines) {
        const std::vector<Entry> team0 = queueOf(*m, 0);
        ASSERT_EQ(team0.size(), 2u);
        EXPECT_EQ(team0[0].player, 0);
        EXPECT_EQ(team0[1].player, 2);
        EXPECT_EQ(team0[1].sequence, 1);
    }
}

// The owner numbers a request with its own fields; one that names a player the sending machine
// does not seat (the team's owner, or the other team's player) is dropped, not renamed.
TEST_F(NetActionQueueTest, ARequestIsQueuedAsItCameOnlyForThePlayerItsMachineSeats)
{
    ASSERT_TRUE(buildSession(4));
    allowAllBut(REFUSED_CODE);
    Machine& member0 = *machines[2];
    for (int8_t named : {(int8_t)0, (int8_t)1, (int8_t)-1, (int8_t)2}) {
        ask(member0, [&] { return member0.service->getActionQueue()->enqueue(12, 40 + named, 0, named, 77, 2); });
    }
    ASSERT_TRUE(runUntil([&] {
        for (auto& m : machines)
            if (m->service->getActionQueue()->getCount(0) == 0) return false;
        return true;
    }));
    run(5);
    const std::vector<Entry> expected = {{0, 42, 77, 2, 12, 0, 2}};
    for (auto& m : machines) EXPECT_EQ(queueOf(*m, 0), expected);
}

// The owner tests a request against the player it names, not against its own player: in a
// two-against-two battle the owner may have ended its turn (no moves left) before its teammate
// ends his own with moves to spare, and that end of turn must not be refused.
struct EndTurnCase {
    const char* name;
    int32_t movesOfSlot[4];
    int32_t argument;
    bool rejected;
};

void PrintTo(const EndTurnCase& c, std::ostream* os) { *os << c.name; }

class RequestTestedByNamedPlayer : public NetActionQueueTest, public ::testing::WithParamInterface<EndTurnCase> {};

TEST_P(RequestTestedByNamedPlayer, AMemberEndsHisTurnWhateverTheOwnerHasLeft)
{
    constexpr uint8_t END_TURN = 10;
    const EndTurnCase c = GetParam();
    ASSERT_TRUE(buildSession(4));
    for (auto& m : machines)
        m->service->getActionQueue()->setValidator([c](int32_t slot, const BattleAction& a) {
            if (slot < 0 || slot > 3) return false;
            return a.code != END_TURN || (a.argument >= 0 && a.argument <= c.movesOfSlot[slot]);
        });
    Machine& member0 = *machines[2];
    ask(member0, [&] { return member0.service->getActionQueue()->enqueue(END_TURN, c.argument, 0, 2, 0, 2); });
    ASSERT_TRUE(runUntil([&] {
        for (auto& m : machines)
            if (m->service->getActionQueue()->getCount(0) == 0) return false;
        return true;
    }));
    const int32_t flags = 2 | (c.rejected ? ACTION_REJECTED : 0);
    const std::vector<Entry> expected = {{0, c.argument, 0, flags, END_TURN, 0, 2}};
    for (auto& m : machines) EXPECT_EQ(queueOf(*m, 0), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestTestedByNamedPlayer,
    ::testing::Values(EndTurnCase{"OwnerEndedFirstMemberHasMoves", {0, 5, 3, 5}, 3, false},
                      EndTurnCase{"OwnerEndedFirstMemberHasNone", {0, 5, 0, 5}, 0, false},
                      EndTurnCase{"OwnerFullMemberAsksMoreThanHeHas", {5, 5, 2, 5}, 3, true},
                      EndTurnCase{"BothStillFull", {5, 5, 5, 5}, 5, false}),
    [](const ::testing::TestParamInfo<EndTurnCase>& info) { return std::string(info.param.name); });

// Each machine carries out both teams' actions alternately in sequence order, drawing from the
// shared generator as it goes, removes them as the battle does, then reports its checksum through
// the battle data.
class SeededBattleTest : public NetActionQueueTest, public ::testing::WithParamInterface<int> {
protected:
    struct Sim {
        int32_t executed[2] = {0, 0};
        int32_t turn = 0;
        int32_t issued = 0;
        uint32_t checksum = 17;
        bool reported = false;
        std::mt19937 local;
    };

    void step(Machine& m, Sim& sim, int32_t actionsPerPlayer, int32_t perTeam[2])
    {
        NetworkService& s = *m.service;
        MultiPlayerActionQueue* q = s.getActionQueue();
        const int32_t slot = s.localSlot();
        if (sim.issued < actionsPerPlayer && sim.local() % 3 == 0) {
            q->enqueue((uint8_t)(1 + sim.local() % 8), (int32_t)(sim.local() % 6), slot & 1, (int8_t)slot, 0, 0);
            ++sim.issued;
        }
        for (;;) {
            const int32_t team = sim.turn % 2;
            if (sim.executed[team] >= perTeam[team]) {
                if (sim.executed[1 - team] >= perTeam[1 - team]) break;
                sim.turn++;
                continue;
            }
            BattleAction* a = q->findAction(team, sim.executed[team]);
            if (!a) break;
            sim.checksum = sim.checksum * 2654435761u + a->code * 31u + (uint32_t)a->argument * 7u +
                           (uint32_t)(uint16_t)a->flags + (uint32_t)a->player * 131u + randomBelow(1000);
            // Carried-out actions leave the queue, as in the battle.
            q->removeUpTo(team, sim.executed[team]);
            sim.executed[team]++;
            sim.turn++;
        }
        if (!sim.reported && sim.executed[0] == perTeam[0] && sim.executed[1] == perTeam[1]) {
            s.sendChecksum((int32_t)sim.checksum);
            sim.reported = true;
        }
    }
};

TEST_P(SeededBattleTest, QueuesPlayedToTheEndGiveEqualChecksums)
{
    const int n = GetParam();
    ASSERT_TRUE(buildSession(n));
    allowAllBut(REFUSED_CODE);
    Machine& host = *machines[0];
    as(host, [&] {
        host.service->applyMatchSettings(0, 3, 1, 1);
        host.service->getBattleData()->setSeed(4242);
    });
    run(5);
    // The menus drew differently on each machine before the battle, and the scenery choice draws
    // as many times as it likes: every machine still picks the same scenery and starts alike.
    std::vector<uint32_t> sceneries;
    for (size_t i = 0; i < machines.size(); ++i) {
        Machine& m = *machines[i];
        m.hooks.scenery = [&sceneries, i](int32_t, int32_t) {
            sceneries.push_back(randomNext());
            for (size_t k = 0; k < i; ++k) randomNext();
            return -1;
        };
        as(m, [&] {
            for (size_t k = 0; k < 3 * i; ++k) randomNext();
        });
    }
    for (auto& m : machines) {
        EXPECT_EQ(m->service->getBattleData()->getSeed(), 4242);
        as(*m, [&] { m->service->initBattle(); });
        EXPECT_TRUE(m->service->isSessionStarted());
    }
    for (uint32_t s : sceneries) EXPECT_EQ(s, sceneries[0]);

    constexpr int32_t actionsPerPlayer = 25;
    int32_t perTeam[2] = {actionsPerPlayer * (n / 2), actionsPerPlayer * (n / 2)};
    std::vector<Sim> sims(machines.size());
    for (size_t i = 0; i < sims.size(); ++i) sims[i].local.seed((uint32_t)(i * 7919 + 1));
    perFrame = [&](Machine& m) {
        for (size_t i = 0; i < machines.size(); ++i)
            if (machines[i].get() == &m) step(m, sims[i], actionsPerPlayer, perTeam);
    };
    EXPECT_TRUE(runUntil([&] {
        for (auto& m : machines)
            for (int p = 0; p < n; ++p)
                if (m->service->getBattleData()->getChecksum(p) != (int32_t)sims[0].checksum) return false;
        for (const Sim& s : sims)
            if (!s.reported) return false;
        return true;
    }));
    perFrame = nullptr;
    for (const Sim& s : sims) EXPECT_EQ(s.checksum, sims[0].checksum);
    for (auto& m : machines) {
        EXPECT_EQ(ask(*m, [&] { return m->service->getLocalChecksum(); }), (int32_t)sims[0].checksum);
        EXPECT_EQ(m->random.index, machines[0]->random.index);
    }
}

INSTANTIATE_TEST_SUITE_P(Players, SeededBattleTest, ::testing::Values(2, 4));

}  // namespace
