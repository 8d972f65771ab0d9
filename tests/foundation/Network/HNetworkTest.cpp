// The transport between two machines of one process: each has its own platform client, lobby
// manager and transport state, all made current together for its frame.

#include "foundation/Network/HNetwork.h"
#include "foundation/Services/SessionManager.h"
#include "tests/platform/steam/steam_test_support.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace steamtest;
using SteamStandIn::Client;
using SteamStandIn::ScopedClient;

namespace {

// Drives the transport of two or three simulated machines and checks connecting, packet checks,
// size limits, time-outs and closing sessions. A machine's client and transport state are current
// only while `as` runs a body for it, and a frame runs platform callbacks, then the transport's
// update, then the dispatch of what arrived. Time stands still until a test moves g_now, mostly
// together with the hub's own clock. Handlers write to global lists that are emptied before each
// test, and raw sends bypass the sender's transport to deliver bytes of any shape.
double g_now = 0;
double testClock() { return g_now; }

struct Delivery {
    int32_t id;
    uint32_t length;
    bool nullBody;
};
std::vector<Delivery> g_messages;
void recordMessage(const HNetMsg* m, HNetNode*)
{
    // Copies the fields it needs and keeps no pointer to the message. Whether the body was null is
    // noted apart from the length.
    g_messages.push_back({(int32_t)m->id, m->m_length, m->m_data == nullptr});
}

std::vector<uint64_t> g_dropped;
void recordDrop(HNetNode* peer)
{
    // The id is noted before the removal, so it is never read from a node that has been removed.
    g_dropped.push_back(peer->userId);
    HNetwork::removePeer(peer);
}
// Accepts a new peer by doing nothing, so the peer simply stays.
void keepPeer(HNetNode*) {}

class RecordingService final : public HNetworkService {
public:
    explicit RecordingService(uint16_t id) : HNetworkService(id) {}
    int recv(const uint8_t* payload, uint32_t length, HNetNode*) override
    {
        // Stores exactly `length` bytes, zero bytes included. A null payload becomes an empty
        // literal, because a string must not be built from a null pointer.
        received.emplace_back(payload ? reinterpret_cast<const char*>(payload) : "", length);
        return 0;
    }
    void onConnected() override { ++connections; }
    std::vector<std::string> received;
    int connections = 0;
};

// Builds a header of type and payload length, each 16 bits with the low byte first, followed by
// the payload. The delta falsifies only the length field: "abc" with 5 claims 8 bytes while 3
// follow.
std::string packet(uint16_t type, const std::string& payload, int lengthFieldDelta = 0)
{
    std::string p(4, '\0');
    const uint16_t length = (uint16_t)(payload.size() + lengthFieldDelta);
    p[0] = (char)(type & 0xFF);
    p[1] = (char)(type >> 8);
    p[2] = (char)(length & 0xFF);
    p[3] = (char)(length >> 8);
    return p + payload;
}

std::string netMessage(uint32_t id, const std::string& body)
{
    std::string payload(4, '\0');
    // The message id takes the first four payload bytes, lowest byte first, so a body of 4 bytes
    // makes a payload of 8.
    for (int i = 0; i < 4; ++i) payload[i] = (char)(id >> (8 * i));
    return packet(HNET_TYPE_NETMSG, payload + body);
}

class TransportTest : public ClientTest {
protected:
    // A machine with a null client was never started, and TearDown passes over it; that is the
    // outsider's state in the tests that do not use it.
    struct Machine {
        Client* client = nullptr;
        std::unique_ptr<SessionManagerWin32> lobby;
        HNetworkState* transport = nullptr;
        uint64_t id = 0;
    };

    void SetUp() override
    {
        g_now = 100;
        g_messages.clear();
        g_dropped.clear();
        // The test clock is in place before any transport state is created, so no state starts on
        // real time.
        HNetwork::setTimeSource(testClock);
        host = machine(201, "host");
        guest = machine(202, "guest");
        {
            ScopedClient scope(host.client);
            ASSERT_TRUE(host.lobby->createLobby(1, 1));
            // The lobby is asserted only after the callbacks have run, since a create or join
            // request is completed through them.
            SteamAPI_RunCallbacks();
            ASSERT_TRUE(host.lobby->hasLobby());
        }
        {
            ScopedClient scope(guest.client);
            ASSERT_TRUE(guest.lobby->joinLobby(host.lobby->getCurrentLobby()));
            SteamAPI_RunCallbacks();
            ASSERT_TRUE(guest.lobby->hasLobby());
        }
        // The host runs once more, so that it can take in the guest's arrival before the test body
        // starts.
        pump(host.client);
    }
    void TearDown() override
    {
        for (Machine* m : {&host, &guest, &outsider}) {
            if (!m->client) continue;
            ScopedClient scope(m->client);
            // Shutdown works on the current state, so the state is made current first and let go
            // again before it is destroyed. The lobby manager goes last, because the state was
            // created with a pointer to it.
            HNetwork::setCurrentState(m->transport);
            HNetwork::shutdown();
            HNetwork::setCurrentState(nullptr);
            HNetwork::destroyState(m->transport);
            m->lobby.reset();
        }
        HNetwork::setTimeSource(nullptr);
    }

    Machine machine(uint64 account, const std::string& name)
    {
        Machine m;
        m.client = start(account, name, hub);
        m.lobby = std::make_unique<SessionManagerWin32>();
        m.transport = HNetwork::createState(m.lobby.get());
        m.id = SteamStandIn::userIdOf(m.client).ConvertToUint64();
        return m;
    }
    // Runs `body` as the machine: its client and transport current.
    template <class F>
    void as(Machine& m, F body)
    {
        // A failed ASSERT inside the body leaves only the lambda, so the lines after it still run
        // and the test carries on.
        ScopedClient scope(m.client);
        HNetwork::setCurrentState(m.transport);
        body();
        HNetwork::setCurrentState(nullptr);
    }
    void frame(Machine& m)
    {
        as(m, [] {
            SteamAPI_RunCallbacks();
            HNetwork::update();
            HNetwork::dispatchIncoming();
        });
    }
    void frames(int n, double step = 0.1)
    {
        // Both clocks move by the same step, 0.1 s being 100 ms for the hub. The host runs before
        // the guest, so what the guest sends in one round reaches the host in the next at the
        // earliest.
        for (int i = 0; i < n; ++i) {
            g_now += step;
            hub.advance((uint64)(step * 1000));
            frame(host);
            frame(guest);
        }
    }
    void sendRaw(Machine& from, Machine& to, const std::string& bytes)
    {
        ScopedClient scope(from.client);
        SteamNetworking()->SendP2PPacket(CSteamID(to.id), bytes.data(), (uint32)bytes.size(), k_EP2PSendReliable, 0);
    }
    // The guest as a connected client of the host, each knowing the other as a peer.
    void connect()
    {
        // Only the host declares itself connected. The guest merely opens its peer, so its
        // services have to wait for the exchange with the host.
        as(host, [] {
            HNetwork::setServer(true);
            HNetwork::setConnected(true);
            HNetwork::setPeerAcceptedCallback(keepPeer);
        });
        as(guest, [&] {
            HNetwork::setServer(false);
            ASSERT_NE(HNetwork::connectToPeer(host.id), nullptr);
            HNetwork::setPeerAcceptedCallback(keepPeer);
        });
    }

    SteamStandIn::LocalHub hub;
    Machine host, guest, outsider;
};

TEST_F(TransportTest, HelloConnectsClientServicesAndPacketsReachTheirService)
{
    connect();
    RecordingService hostService(11), hostOther(16), guestService(11), guestOther(16);
    as(host, [&] {
        HNetworkService::registerService(&hostService);
        HNetworkService::registerService(&hostOther);
    });
    as(guest, [&] {
        HNetworkService::registerService(&guestService);
        HNetworkService::registerService(&guestOther);
    });
    frames(1);
    EXPECT_TRUE(hostService.isConnected());   // the server's services are connected at once
    EXPECT_FALSE(guestService.isConnected());
    // Forty frames of 0.1 s give the two sides four seconds to greet each other.
    frames(40);
    EXPECT_TRUE(guestService.isConnected());
    EXPECT_TRUE(guestOther.isConnected());
    // Many frames have passed since the connection, yet the service may be told of it only once.
    EXPECT_EQ(guestService.connections, 1);
    as(host, [&] { ASSERT_EQ(HNetwork::getPeerCount(), 1); });

    // The length 5 includes the terminating zero, so the check below also shows that zero bytes
    // survive the trip.
    as(guest, [&] { guestService.send("ping", 5, nullptr); });
    frames(3);
    EXPECT_EQ(hostService.received, (std::vector<std::string>{std::string("ping", 5)}));
    // The services are locals of this test, while the states live until TearDown; unregistering
    // keeps the states from holding pointers to dead objects.
    as(host, [] {
        HNetworkService::unregisterService(11);
        HNetworkService::unregisterService(16);
    });
    as(guest, [] {
        HNetworkService::unregisterService(11);
        HNetworkService::unregisterService(16);
    });
}

// Bytes from another machine are kept only when they are whole and honest about their length.
TEST_F(TransportTest, ReceivedPacketsAreCheckedBeforeTheyAreKept)
{
    connect();
    RecordingService service(11);
    as(host, [&] {
        HNetworkService::registerService(&service);
        HNetwork::addNetMsgHandler(5, recordMessage);
        HNetwork::addNetMsgHandler(127, recordMessage);
    });
    // The first packet of a lobby member introduces it as a peer.
    sendRaw(guest, host, packet(11, "intro"));
    frames(2);
    as(host, [&] { EXPECT_NE(HNetwork::findPeer(guest.id), nullptr); });

    struct Case {
        const char* what;
        std::string bytes;
        bool delivered;
    };
    // With the 4-byte header this makes 2048 bytes, the largest packet accepted; one more byte and
    // it is dropped.
    const std::string big(2044, 'x');
    const Case cases[] = {
        {"largest whole packet", packet(11, big), true},
        {"one byte over the packet size", packet(11, big + "y"), false},
        {"far too large", packet(11, std::string(5000, 'z')), false},
        {"length field says more than was sent", packet(11, "abc", 5), false},
        {"length field says less than was sent", packet(11, "abcdef", -2), false},
        {"shorter than a header", std::string("\x0b\x00", 2), false},
        {"empty service packet", packet(11, ""), true},
    };
    for (const Case& c : cases) {
        service.received.clear();
        sendRaw(guest, host, c.bytes);
        frames(2);
        EXPECT_EQ(service.received.size(), c.delivered ? 1u : 0u) << c.what;
    }

    sendRaw(guest, host, netMessage(5, ""));
    sendRaw(guest, host, netMessage(127, "body"));
    // No handler is registered for 128, so this adds no record, and neither does the next packet,
    // whose 3 bytes cannot hold a 4-byte id.
    sendRaw(guest, host, netMessage(128, "body"));
    sendRaw(guest, host, packet(HNET_TYPE_NETMSG, "abc"));   // no room for a message id
    frames(2);
    ASSERT_EQ(g_messages.size(), 2u);
    EXPECT_EQ(g_messages[0].id, 5);
    EXPECT_EQ(g_messages[0].length, 0u);
    // A message without a body reaches its handler with a null pointer, so handlers must look at
    // the length before reading.
    EXPECT_TRUE(g_messages[0].nullBody);
    EXPECT_EQ(g_messages[1].id, 127);
    EXPECT_EQ(g_messages[1].length, 4u);
    as(host, [] { HNetworkService::unregisterService(11); });
}

TEST_F(TransportTest, OutsidersOfTheLobbyAreNeverHeard)
{
    // Has a client and a transport of its own but never joins the lobby, which is the only reason
    // for the host to ignore it.
    outsider = machine(203, "outsider");
    connect();
    as(host, [] { HNetwork::addNetMsgHandler(5, recordMessage); });
    for (int i = 0; i < 3; ++i) sendRaw(outsider, host, netMessage(5, ""));
    // Steps the clocks by hand, because frames() runs only the host and the guest.
    for (int i = 0; i < 5; ++i) {
        g_now += 0.1;
        hub.advance(100);
        frame(host);
        frame(outsider);
    }
    EXPECT_TRUE(g_messages.empty());
    as(host, [&] { EXPECT_EQ(HNetwork::findPeer(outsider.id), nullptr); });
}

TEST_F(TransportTest, OversizeSendsAreRefusedWithoutQueueing)
{
    connect();
    RecordingService service(11);
    as(guest, [&] {
        HNetNode* peer = HNetwork::findPeer(host.id);
        ASSERT_NE(peer, nullptr);
        std::vector<uint8_t> big(HNETWORK_MAX_PAYLOAD + 1, 7);
        service.send(big.data(), (uint32_t)big.size(), peer);
        // No frame runs in this test, so nothing empties the queue and the count shows directly
        // which sends were accepted.
        EXPECT_EQ(peer->outgoingCount(), 0);
        service.send(big.data(), HNETWORK_MAX_PAYLOAD, peer);
        EXPECT_EQ(peer->outgoingCount(), 1);
        // A net message has a body limit of its own, as its id also takes room in the payload.
        std::vector<uint8_t> body(HNETWORK_MAX_NETMSG_BODY + 1, 3);
        HNetwork::sendMessage(9, body.data(), (uint32_t)body.size(), peer);
        EXPECT_EQ(peer->outgoingCount(), 1);
        HNetwork::sendMessage(9, body.data(), HNETWORK_MAX_NETMSG_BODY, peer);
        EXPECT_EQ(peer->outgoingCount(), 2);
    });
}

// A net message whose payload passes half a packet is reported, and still sent whole.
TEST_F(TransportTest, ALargeNetMessageIsReportedAndStillSent)
{
    connect();
    as(guest, [&] {
        HNetNode* peer = HNetwork::findPeer(host.id);
        ASSERT_NE(peer, nullptr);
        std::vector<uint8_t> body(HNETWORK_REPORTED_NETMSG_PAYLOAD - 4 + 1, 5);
        // Sends one body at the limit and one a byte over it. With the 4-byte id, 1016 bytes make
        // 1020 and stay silent, while 1017 make 1021 and are reported.
        for (uint32_t length : {(uint32_t)body.size() - 1, (uint32_t)body.size()}) {
            testing::internal::CaptureStdout();
            HNetwork::sendMessage(9, body.data(), length, peer);
            const std::string report = testing::internal::GetCapturedStdout();
            const bool reported = report.find("size <= (HNETWORKPACKET_MAX_LENGTH/sizeof(u16)-4)") != std::string::npos;
            EXPECT_EQ(reported, length + 4 > 1020) << length;
        }
        EXPECT_EQ(peer->outgoingCount(), 2);
    });
}

TEST_F(TransportTest, SilentPeerIsDroppedOnlyOnceItLeftTheLobby)
{
    connect();
    as(host, [] {
        HNetwork::setPeerDroppedCallback(recordDrop);
        HNetwork::setTimeout(30.0f, true);
    });
    sendRaw(guest, host, packet(11, "intro"));
    frames(2);
    // The guest falls silent; past the time-out it waits in the drop queue while still a member.
    for (int i = 0; i < 40; ++i) {
        // Forty steps of one second pass the 30-second limit, and only the host runs, so nothing
        // new comes from the guest.
        g_now += 1.0;
        hub.advance(1000);
        frame(host);
    }
    EXPECT_TRUE(g_dropped.empty());
    as(guest, [&] { guest.lobby->leaveLobby(); });
    // One frame is enough, since the time-out has long passed and only the membership was holding
    // the drop back.
    frame(host);
    EXPECT_EQ(g_dropped, (std::vector<uint64_t>{guest.id}));
    as(host, [] { EXPECT_EQ(HNetwork::getPeerCount(), 0); });
}

TEST_F(TransportTest, ZeroTimeoutNeverDrops)
{
    connect();
    as(host, [] {
        HNetwork::setPeerDroppedCallback(recordDrop);
        HNetwork::setTimeout(0.0f, true);
    });
    sendRaw(guest, host, packet(11, "intro"));
    frames(2);
    as(guest, [&] { guest.lobby->leaveLobby(); });
    // The peer has left the lobby and 500 seconds go by, so both conditions for a drop would be
    // met if 0 did not switch the time-out off.
    for (int i = 0; i < 50; ++i) {
        g_now += 10.0;
        frame(host);
    }
    EXPECT_TRUE(g_dropped.empty());
}

// The platform session of a removed peer closes two seconds later, also when the frames add up
// to exactly two seconds.
TEST_F(TransportTest, RemovedPeerSessionClosesWhenTheCountdownReachesZero)
{
    connect();
    auto sessionKnown = [&] {
        bool known = false;
        // Only the yes or no of the call matters here, so no session details are asked for.
        as(guest, [&] { known = SteamNetworking()->GetP2PSessionState(CSteamID(host.id), nullptr); });
        return known;
    };
    as(guest, [] { HNetwork::sendMessage(5, "x", 1, nullptr); });
    frames(3);
    ASSERT_TRUE(sessionKnown());
    // Jumps to a whole number, so that adding 1.0 twice gives exactly two seconds. The frame that
    // follows absorbs the jump before the removal starts the countdown.
    g_now = 1000;
    frame(guest);
    as(guest, [&] { HNetwork::removePeer(HNetwork::findPeer(host.id)); });
    g_now += 1.0;
    frame(guest);
    EXPECT_TRUE(sessionKnown());
    g_now += 1.0;
    frame(guest);
    EXPECT_FALSE(sessionKnown());
}

TEST_F(TransportTest, KeepAliveGoesToQuietPeers)
{
    connect();
    as(host, [] { HNetwork::addNetMsgHandler(0, recordMessage); });
    sendRaw(guest, host, packet(11, "intro"));
    frames(2);
    // Seven seconds in which the test sends nothing, so the message with id 0 that arrives must
    // come from the guest's transport itself.
    for (int i = 0; i < 70; ++i) frames(1);
    ASSERT_FALSE(g_messages.empty());
    EXPECT_EQ(g_messages[0].id, 0);
}

}  // namespace
