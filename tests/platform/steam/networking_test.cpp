// Peer-to-peer packets on the in-process hub: reliability under faults, who may deliver to whom,
// sessions ending and starting again.

#include "steam_test_support.h"

using namespace steamtest;
using SteamStandIn::Client;

namespace {

// Sends packets between clients on an in-process hub and compares what the receiver reads, both
// sender and bytes, with what was sent. Time is simulated: advancing the hub moves its clock and
// pumping lets the clients act on what has arrived, so most tests alternate the two before
// reading. A packet can be read only if its sender shares a lobby with the receiver or the
// receiver has accepted the session; until then it waits.
struct Received {
    CSteamID from;
    std::string data;
    // Comparing both fields lets one EXPECT_EQ on two vectors catch a wrong sender, changed bytes,
    // a loss, a duplicate and a swapped order.
    bool operator==(const Received&) const = default;
};

// True means that the packet was taken for sending, not that it arrived; a packet to an absent
// user or into a dead network is taken as well.
bool send(Client* from, Client* to, const std::string& data, EP2PSend type = k_EP2PSendReliable, int channel = 0)
{
    SteamStandIn::ScopedClient scope(from);
    return SteamNetworking()->SendP2PPacket(SteamStandIn::userIdOf(to), data.data(), static_cast<uint32>(data.size()),
                                            type, channel);
}

// Empties one channel and leaves the others alone. It neither advances the hub nor runs callbacks,
// so the caller does that first.
std::vector<Received> readAll(Client* c, int channel = 0)
{
    SteamStandIn::ScopedClient scope(c);
    std::vector<Received> out;
    uint32 size = 0;
    while (SteamNetworking()->IsP2PPacketAvailable(&size, channel)) {
        std::string data(size, '\0');
        uint32 read = 0;
        CSteamID from;
        // A buffer one byte short must be refused and must leave the packet in place: "one" fails
        // with 2 bytes and then reads whole with 3. A packet of one byte skips this, as the short
        // buffer would have no length at all.
        if (size > 1) {
            EXPECT_FALSE(SteamNetworking()->ReadP2PPacket(data.data(), size - 1, &read, &from, channel));
        }
        EXPECT_TRUE(SteamNetworking()->ReadP2PPacket(data.data(), size, &read, &from, channel));
        EXPECT_EQ(read, size);
        out.push_back({from, data});
    }
    return out;
}

// Gives the nil id when no result came and records no failure itself; the callers check the join
// that follows.
CSteamID createLobby(Client* c)
{
    SteamStandIn::ScopedClient scope(c);
    ResultRecorder<LobbyCreated_t> created;
    created.expect(SteamMatchmaking()->CreateLobby(k_ELobbyTypePublic, 4));
    SteamAPI_RunCallbacks();
    return created.results.empty() ? k_steamIDNil : CSteamID(created.results[0].m_ulSteamIDLobby);
}

bool joinLobby(Client* c, CSteamID lobby)
{
    SteamStandIn::ScopedClient scope(c);
    ResultRecorder<LobbyEnter_t> entered;
    entered.expect(SteamMatchmaking()->JoinLobby(lobby));
    SteamAPI_RunCallbacks();
    return !entered.results.empty() && entered.results[0].m_EChatRoomEnterResponse == k_EChatRoomEnterResponseSuccess;
}

// The text names run and index, so each packet of a direction is unique. payload(3, 9) is "run 3
// packet 9" and 26 dots, since 9 % 7 is 2 and 2 * 13 is 26.
std::string payload(int run, int index)
{
    // Sizes vary so that a packet taken for another shows.
    return "run " + std::to_string(run) + " packet " + std::to_string(index) + std::string(static_cast<size_t>(index % 7) * 13, '.');
}

}  // namespace

// Unlike the lobby fixture this one holds no hub, because the runs below need a fresh one for each
// seed.
class SteamPeerToPeer : public ClientTest {
protected:
    // One run: two lobby members send to each other through a faulty network; every reliable
    // packet must arrive once and in order. Returns, per packet, the simulated time it was read.
    std::vector<uint64> reliableRun(uint64 seed)
    {
        SteamStandIn::LocalHub hub(seed);
        // The first value is the rate of loss: 0.05 drops about one in twenty, where 1.0 drops
        // everything.
        hub.setFaults({0.05, 150, 100});
        SteamStandIn::ClientSettings sa = settingsFor(9001, "sender"), sb = settingsFor(9002, "receiver");
        Client* a = SteamStandIn::createClient(sa, hub);
        Client* b = SteamStandIn::createClient(sb, hub);
        for (Client* c : {a, b}) {
            SteamStandIn::ScopedClient scope(c);
            EXPECT_TRUE(SteamAPI_Init());
        }
        const CSteamID lobby = createLobby(a);
        EXPECT_TRUE(joinLobby(b, lobby));
        // The sender learns through its callbacks that the other has joined its lobby.
        pump(a);

        constexpr int kAtoB = 40, kBtoA = 12;
        std::vector<Received> expectB, expectA, gotB, gotA;
        std::vector<uint64> times;
        // A step is 10 ms of simulated time and the limit 30 seconds. The loop normally ends
        // earlier, once both sides have read enough.
        for (uint64 t = 0; t < 30000; t += 10) {
            // Bursts at the start, then a trickle while earlier ones are still in flight.
            if (t % 50 == 0 && expectB.size() < kAtoB) {
                // Eight packets every 50 ms make 40 by t = 200. The other direction sends one
                // every 100 ms, so its twelfth leaves at t = 1100. The negative seed keeps the
                // texts of the two directions apart.
                for (int i = 0; i < 8; ++i) {
                    const std::string data = payload(static_cast<int>(seed), static_cast<int>(expectB.size()));
                    EXPECT_TRUE(send(a, b, data));
                    expectB.push_back({SteamStandIn::userIdOf(a), data});
                }
            }
            if (t % 100 == 0 && expectA.size() < kBtoA) {
                const std::string data = payload(-static_cast<int>(seed), static_cast<int>(expectA.size()));
                EXPECT_TRUE(send(b, a, data));
                expectA.push_back({SteamStandIn::userIdOf(b), data});
            }
            hub.advance(10);
            pump({a, b});
            for (const Received& r : readAll(b)) {
                gotB.push_back(r);
                // One entry per packet, holding the time at the start of the step, so packets read
                // in the same step share a value.
                times.push_back(t);
            }
            for (const Received& r : readAll(a)) gotA.push_back(r);
            // At least, not exactly: a duplicate must not keep the loop running, and the
            // comparison at the end will show it.
            if (gotB.size() >= kAtoB && gotA.size() >= kBtoA) break;
        }
        // Nothing more arrives once both sides have every packet acknowledged and the network is
        // empty: no packet came twice.
        auto queued = [](Client* from, Client* to) {
            SteamStandIn::ScopedClient scope(from);
            // Zeroed first, so a session that does not exist counts as having nothing queued.
            P2PSessionState_t state{};
            SteamNetworking()->GetP2PSessionState(SteamStandIn::userIdOf(to), &state);
            return state.m_nPacketsQueuedForSend;
        };
        // Counts steps in a row with both queues empty. 30 of them are 300 ms, time for stray
        // copies to turn up, and a single packet still unacknowledged starts the count again.
        int quietSteps = 0;
        for (int i = 0; i < 3000 && quietSteps < 30; ++i) {
            hub.advance(10);
            pump({a, b});
            for (const Received& r : readAll(b)) gotB.push_back(r);
            for (const Received& r : readAll(a)) gotA.push_back(r);
            quietSteps = queued(a, b) == 0 && queued(b, a) == 0 ? quietSteps + 1 : 0;
        }
        EXPECT_EQ(quietSteps, 30) << "packets stayed unacknowledged";
        EXPECT_EQ(gotB, expectB) << "seed " << seed;
        EXPECT_EQ(gotA, expectA) << "seed " << seed;
        // EXPECT does not return early, so even a failed run gets here and destroys its clients
        // while the hub, a local of this function, still exists.
        SteamStandIn::destroyClient(a);
        SteamStandIn::destroyClient(b);
        return times;
    }
};

TEST_F(SteamPeerToPeer, ReliablePacketsArriveOnceAndInOrderThroughLossDelayAndReordering)
{
    for (uint64 seed = 1; seed <= 1000; ++seed) {
        reliableRun(seed);
        if (HasFailure()) break;   // one seed's story is enough
    }
}

TEST_F(SteamPeerToPeer, RunsOnTheInProcessHubRepeatExactly)
{
    const std::vector<uint64> first = reliableRun(77);
    EXPECT_EQ(reliableRun(77), first);
    // Another seed must give other times; otherwise the equality above would hold even if the
    // times never depended on the seed.
    EXPECT_NE(reliableRun(78), first);
}

TEST_F(SteamPeerToPeer, OnlyLobbyMembersAndAcceptedSessionsDeliver)
{
    SteamStandIn::LocalHub hub(3);
    Client* a = start(9101, "member", hub);
    Client* b = start(9102, "receiver", hub);
    Client* outsider = start(9103, "outsider", hub);
    Client* late = start(9104, "latecomer", hub);
    const CSteamID lobby = createLobby(b);
    ASSERT_TRUE(joinLobby(a, lobby));

    SteamStandIn::setCurrentClient(b);
    // Built before the first packet is sent, so that no request is missed.
    CallbackRecorder<P2PSessionRequest_t> requests;
    ASSERT_TRUE(send(outsider, b, "knock 1"));
    ASSERT_TRUE(send(outsider, b, "knock 2"));
    ASSERT_TRUE(send(late, b, "early words"));
    ASSERT_TRUE(send(a, b, "hello"));
    // Twenty steps of 50 ms are one simulated second, and no faults are set on this hub.
    for (int i = 0; i < 20; ++i) {
        hub.advance(50);
        pump({a, b, outsider, late});
    }
    EXPECT_EQ(readAll(b), (std::vector<Received>{{SteamStandIn::userIdOf(a), "hello"}}));
    std::vector<CSteamID> askers;
    for (const P2PSessionRequest_t& r : requests.records) askers.push_back(r.m_steamIDRemote);
    // The outsider sent two packets but asks once, and the askers come in the order of their first
    // packets. The lobby member raises a request too, though its packet is readable without an
    // answer.
    EXPECT_EQ(askers, (std::vector<CSteamID>{SteamStandIn::userIdOf(outsider), SteamStandIn::userIdOf(late),
                                             SteamStandIn::userIdOf(a)}));

    // Accepting the outsider lets its packets through, in order; joining the lobby does the same.
    {
        SteamStandIn::ScopedClient scope(b);
        EXPECT_TRUE(SteamNetworking()->AcceptP2PSessionWithUser(SteamStandIn::userIdOf(outsider)));
    }
    // Nothing was advanced or pumped since the acceptance: both packets had already arrived and
    // were only held back.
    EXPECT_EQ(readAll(b), (std::vector<Received>{{SteamStandIn::userIdOf(outsider), "knock 1"},
                                                 {SteamStandIn::userIdOf(outsider), "knock 2"}}));
    ASSERT_TRUE(joinLobby(late, lobby));
    // The receiver must first hear that the latecomer has joined; that is what releases the packet
    // sent earlier.
    pump(b);
    EXPECT_EQ(readAll(b), (std::vector<Received>{{SteamStandIn::userIdOf(late), "early words"}}));

    // Packets go only to whom they are sent.
    ASSERT_TRUE(send(a, late, "for the latecomer"));
    pump({late, b, outsider});
    // The receiver shares the lobby with both sender and addressee and still gets nothing.
    EXPECT_TRUE(readAll(b).empty());
    EXPECT_TRUE(readAll(outsider).empty());
    EXPECT_EQ(readAll(late), (std::vector<Received>{{SteamStandIn::userIdOf(a), "for the latecomer"}}));
}

TEST_F(SteamPeerToPeer, ClosedSessionRefusesStragglersAndStartsAfresh)
{
    SteamStandIn::LocalHub hub(5);
    Client* a = start(9201, "a", hub);
    Client* b = start(9202, "b", hub);
    const CSteamID idA = SteamStandIn::userIdOf(a);
    // Ten steps of 20 ms give a packet time to arrive and its acknowledgement time to return.
    auto settle = [&] {
        for (int i = 0; i < 10; ++i) {
            hub.advance(20);
            pump({a, b});
        }
    };
    {
        SteamStandIn::ScopedClient scope(b);
        // These two share no lobby, so acceptance is the only way in. It is given before any
        // packet was sent, and the first one can then be read directly.
        SteamNetworking()->AcceptP2PSessionWithUser(idA);
    }
    ASSERT_TRUE(send(a, b, "one"));
    settle();
    EXPECT_EQ(readAll(b), (std::vector<Received>{{idA, "one"}}));
    P2PSessionState_t state;
    {
        SteamStandIn::ScopedClient scope(a);
        ASSERT_TRUE(SteamNetworking()->GetP2PSessionState(SteamStandIn::userIdOf(b), &state));
        EXPECT_EQ(state.m_bConnectionActive, 1);
        EXPECT_EQ(state.m_nPacketsQueuedForSend, 0) << "acknowledged";
    }

    // Left unread on purpose, so that the closing below has something to discard.
    ASSERT_TRUE(send(a, b, "unread"));
    settle();
    {
        SteamStandIn::ScopedClient scope(b);
        EXPECT_TRUE(SteamNetworking()->CloseP2PSessionWithUser(idA));
        EXPECT_FALSE(SteamNetworking()->IsP2PPacketAvailable(nullptr)) << "unread packets go with the session";
        EXPECT_FALSE(SteamNetworking()->GetP2PSessionState(idA, &state));
    }
    ASSERT_TRUE(send(a, b, "straggler"));   // still on the old session: turned away
    // Settling also lets the sender find out that the old session is gone, so that its next packet
    // opens a new one.
    settle();
    EXPECT_TRUE(readAll(b).empty());

    SteamStandIn::setCurrentClient(b);
    // Built after the straggler was dealt with, so the one request counted below belongs to
    // "fresh".
    CallbackRecorder<P2PSessionRequest_t> requests;
    ASSERT_TRUE(send(a, b, "fresh"));
    settle();
    EXPECT_TRUE(readAll(b).empty()) << "a new session waits for acceptance";
    ASSERT_EQ(requests.records.size(), 1u);
    // Runs as the receiver, made current above; send gives that back when its scope ends. The
    // earlier acceptance ended with the closed session, so a new one is needed.
    SteamNetworking()->AcceptP2PSessionWithUser(idA);
    EXPECT_EQ(readAll(b), (std::vector<Received>{{idA, "fresh"}}));
}

TEST_F(SteamPeerToPeer, SendingRulesChannelsAndUnreliablePackets)
{
    SteamStandIn::LocalHub hub(9);
    Client* a = start(9301, "a", hub);
    Client* b = start(9302, "b", hub);
    const CSteamID lobby = createLobby(a);
    ASSERT_TRUE(joinLobby(b, lobby));
    pump(a);

    EXPECT_FALSE(send(a, a, "to myself"));
    EXPECT_FALSE(send(a, b, ""));
    // One byte above the limit for unreliable packets, the smallest size that has to be refused.
    EXPECT_FALSE(send(a, b, std::string(k_cubP2PUnreliableMax + 1, 'x'), k_EP2PSendUnreliable));
    ASSERT_TRUE(send(a, b, "side", k_EP2PSendReliable, 1));
    ASSERT_TRUE(send(a, b, "quick", k_EP2PSendUnreliable));
    pump(b);
    // "side" was sent first but waits on channel 1, so reading channel 0 must give "quick" alone.
    EXPECT_EQ(readAll(b, 0), (std::vector<Received>{{SteamStandIn::userIdOf(a), "quick"}}));
    EXPECT_EQ(readAll(b, 1), (std::vector<Received>{{SteamStandIn::userIdOf(a), "side"}}));

    // Someone who is not online: the session fails.
    SteamStandIn::setCurrentClient(a);
    CallbackRecorder<P2PSessionConnectFail_t> failures;
    const CSteamID absent(31337, k_EUniversePublic, k_EAccountTypeIndividual);
    // The call itself succeeds; that nobody is there is reported later, through the failure
    // callback.
    ASSERT_TRUE(SteamNetworking()->SendP2PPacket(absent, "x", 1, k_EP2PSendReliable));
    SteamAPI_RunCallbacks();
    ASSERT_EQ(failures.records.size(), 1u);
    EXPECT_EQ(failures.records[0].m_steamIDRemote, absent);
    EXPECT_EQ(failures.records[0].m_eP2PSessionError, k_EP2PSessionErrorNotRunningApp);
}

TEST_F(SteamPeerToPeer, PeerThatStopsAnsweringFailsTheSession)
{
    SteamStandIn::LocalHub hub(13);
    Client* a = start(9401, "a", hub);
    Client* b = start(9402, "b", hub);
    // Set after both clients have started, so the losses hit the packet and not the start.
    hub.setFaults({1.0, 0, 0});   // nothing gets through any more
    SteamStandIn::setCurrentClient(a);
    CallbackRecorder<P2PSessionConnectFail_t> failures;
    ASSERT_TRUE(send(a, b, "into the void"));
    // At most 300 steps of 100 ms, or 30 simulated seconds; the loop stops at the first failure.
    for (int i = 0; i < 300 && failures.records.empty(); ++i) {
        hub.advance(100);
        pump({a, b});
    }
    ASSERT_EQ(failures.records.size(), 1u);
    EXPECT_EQ(failures.records[0].m_eP2PSessionError, k_EP2PSessionErrorTimeout);
    // Guards against giving up too early: the session has to last until the hub's clock shows at
    // least 20 seconds.
    EXPECT_GE(hub.nowMs(), 20000u);
}

TEST_F(SteamPeerToPeer, SecondClientOfTheSameUserIsRefusedByTheHub)
{
    SteamStandIn::LocalHub hub(17);
    start(9501, "original", hub);
    // Starting the second client does not show the refusal yet; that comes with the callbacks.
    Client* copy = start(9501, "impostor", hub);
    SteamStandIn::ScopedClient scope(copy);
    SteamAPI_RunCallbacks();   // the hub's refusal arrives
    ResultRecorder<LobbyCreated_t> created;
    created.expect(SteamMatchmaking()->CreateLobby(k_ELobbyTypePublic, 2));
    SteamAPI_RunCallbacks();
    ASSERT_EQ(created.results.size(), 1u);
    // The call still gets its one result, flagged as an I/O failure, so a game waiting for it is
    // not left hanging.
    EXPECT_TRUE(created.ioFailures[0]);
    EXPECT_NE(created.results[0].m_eResult, k_EResultOK);
}
