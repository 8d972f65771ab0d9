// The hub under hostile clients: what one user can make the hub send, and what a connection can
// make the loopback hub hold or do, stay bounded. Small, bounded drives over 127.0.0.1.

#include "hub_test_wire.h"
#include "steam_test_support.h"

#include "src/hub_core.h"
#include "src/hub_link.h"
#include "src/hub_loopback.h"
#include "src/wire.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <memory>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace SteamStandIn;
using namespace SteamStandIn::wire;
using steamtest::freePort;
using namespace hubtest;

namespace {

// A hub core whose messages are kept per connection.
struct RecordedHub {
    std::map<ConnId, std::vector<std::vector<uint8>>> sent;
    HubCore core{[this](ConnId conn, std::vector<uint8>&& message) { sent[conn].push_back(std::move(message)); }};

    bool receive(ConnId conn, std::vector<uint8> message) { return core.received(conn, message.data(), message.size()); }

    uint64 createLobby(ConnId conn)
    {
        Writer w(kCreateLobby);
        w.u64(1);
        w.u8(k_ELobbyTypePublic);
        w.i32(4);
        EXPECT_TRUE(receive(conn, std::move(w.data())));
        const std::vector<uint8>& reply = sent[conn].back();
        Reader r(reply.data(), reply.size());
        EXPECT_EQ(r.u8(), kLobbyCreated);
        r.u64();
        EXPECT_EQ(r.u32(), static_cast<uint32>(k_EResultOK));
        return r.u64();
    }

    void setData(ConnId conn, uint64 lobby, const std::string& key, const std::string& value)
    {
        Writer w(kSetLobbyData);
        w.u64(lobby);
        w.str(key);
        w.str(value);
        EXPECT_TRUE(receive(conn, std::move(w.data())));
    }

    size_t countOf(ConnId conn, uint8 kind)
    {
        size_t n = 0;
        for (const auto& message : sent[conn]) n += !message.empty() && message[0] == kind;
        return n;
    }
};

TEST(HubCoreLimits, ALobbyListAlwaysFitsOneMessage)
{
    RecordedHub hub;
    // A few users fill more public lobbies than a list carries, each with every key it may set.
    const std::string value(kMaxValueBytes, 'v');
    const ConnId owners = (kMaxLobbiesPerList + kMaxLobbiesPerUser) / kMaxLobbiesPerUser;
    for (ConnId owner = 1; owner <= owners; ++owner) {
        ASSERT_TRUE(hub.receive(owner, hello(static_cast<uint32>(owner))));
        for (size_t l = 0; l < kMaxLobbiesPerUser; ++l) {
            const uint64 lobby = hub.createLobby(owner);
            for (size_t k = 0; k < kMaxLobbyKeys; ++k) hub.setData(owner, lobby, "key" + std::to_string(k), value);
        }
    }
    hub.core.flush();
    ASSERT_TRUE(hub.receive(100, hello(100)));
    Writer request(kRequestLobbyList);
    request.u64(7);
    request.u16(0);
    request.i32(1000);
    ASSERT_TRUE(hub.receive(100, std::move(request.data())));
    const std::vector<uint8>& reply = hub.sent[100].back();
    ASSERT_EQ(reply[0], kLobbyList);
    EXPECT_LE(reply.size(), kMaxMessageBytes);
    Reader r(reply.data() + 1, reply.size() - 1);
    EXPECT_EQ(r.u64(), 7u);
    const size_t lobbies = r.u16();
    EXPECT_EQ(lobbies, kMaxLobbiesPerList);
    for (size_t i = 0; i < lobbies; ++i) {
        Snapshot s;
        ASSERT_TRUE(r.snapshot(s));
        size_t bytes = 0;
        for (const auto& [k, v] : s.data) bytes += k.size() + v.size();
        EXPECT_LE(bytes, kMaxLobbyDataBytes);
    }
    EXPECT_TRUE(r.done());
}

TEST(HubCoreLimits, OneUserHoldsABoundedNumberOfLobbies)
{
    RecordedHub hub;
    ASSERT_TRUE(hub.receive(1, hello(1)));
    ASSERT_TRUE(hub.receive(2, hello(2)));
    for (size_t l = 0; l < kMaxLobbiesPerUser; ++l) hub.createLobby(1);
    Writer create(kCreateLobby);
    create.u64(9);
    create.u8(k_ELobbyTypePublic);
    create.i32(4);
    ASSERT_TRUE(hub.receive(1, std::move(create.data())));
    Reader refused(hub.sent[1].back().data(), hub.sent[1].back().size());
    EXPECT_EQ(refused.u8(), kLobbyCreated);
    EXPECT_EQ(refused.u64(), 9u);
    EXPECT_EQ(refused.u32(), static_cast<uint32>(k_EResultLimitExceeded));

    // Nor can a user join past the limit.
    const uint64 other = hub.createLobby(2);
    Writer join(kJoinLobby);
    join.u64(10);
    join.u64(other);
    ASSERT_TRUE(hub.receive(1, std::move(join.data())));
    Reader entered(hub.sent[1].back().data(), hub.sent[1].back().size());
    EXPECT_EQ(entered.u8(), kLobbyEntered);
    entered.u64();
    entered.u64();
    EXPECT_EQ(entered.u32(), static_cast<uint32>(k_EChatRoomEnterResponseError));
}

TEST(HubCoreLimits, ABurstOfLobbyUpdatesCostsOneBroadcast)
{
    RecordedHub hub;
    ASSERT_TRUE(hub.receive(1, hello(1)));
    ASSERT_TRUE(hub.receive(2, hello(2)));
    const uint64 lobby = hub.createLobby(1);
    Writer join(kJoinLobby);
    join.u64(2);
    join.u64(lobby);
    ASSERT_TRUE(hub.receive(2, std::move(join.data())));
    hub.sent.clear();
    for (int i = 0; i < 200; ++i) hub.setData(1, lobby, "score", std::to_string(i) + std::string(4000, 'x'));
    hub.core.flush();
    EXPECT_EQ(hub.countOf(2, kLobbyState), 1u);
    EXPECT_EQ(hub.countOf(1, kLobbyState), 1u);
    // ...and it carries the last value.
    const std::vector<uint8>& state = hub.sent[2].back();
    Reader r(state.data() + 1, state.size() - 1);
    Snapshot s;
    ASSERT_TRUE(r.snapshot(s));
    ASSERT_EQ(s.data.size(), 1u);
    EXPECT_EQ(s.data[0].second.substr(0, 3), "199");
    hub.core.flush();
    EXPECT_EQ(hub.countOf(2, kLobbyState), 1u) << "nothing changed since";
}

// ---- the loopback hub over real sockets ------------------------------------------------------

// Reads until the hub hangs up or `limitMs` pass: true for a hang-up. *bytes counts what came first.
bool hungUpWithin(int fd, int limitMs, size_t* bytes = nullptr)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    size_t total = 0;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        uint8 buffer[4096];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            if (bytes) *bytes = total;
            return true;
        }
        total += static_cast<size_t>(got);
    }
    if (bytes) *bytes = total;
    return false;
}

LoopbackServer::Limits shortLimits()
{
    LoopbackServer::Limits limits;
    // Short, yet with room for a loaded machine running sanitised tests side by side.
    limits.helloTimeoutMs = 1000;
    limits.idleTimeoutMs = 1500;
    limits.frameTimeoutMs = 500;
    limits.maxConnections = 3;
    return limits;
}

TEST(LoopbackHubLimits, SilentSlowAndIdleConnectionsAreCutOff)
{
    const uint16 port = freePort();
    auto server = LoopbackServer::start(port, shortLimits());
    ASSERT_TRUE(server);

    const int silent = connectTo(port);   // never says hello
    ASSERT_GE(silent, 0);
    EXPECT_TRUE(hungUpWithin(silent, 5000));
    ::close(silent);

    const int slow = connectTo(port);     // says hello, then starts a frame it never finishes
    ASSERT_GE(slow, 0);
    ASSERT_TRUE(sendBytes(slow, frame(hello(1))));
    EXPECT_EQ(readFrame(slow).at(0), kHelloAck);
    std::vector<uint8> partial = frame(std::vector<uint8>(1000, kKeepAlive));
    partial.resize(14);
    ASSERT_TRUE(sendBytes(slow, partial));
    EXPECT_TRUE(hungUpWithin(slow, 5000));
    ::close(slow);

    const int idle = connectTo(port);     // says hello, then nothing
    const int alive = connectTo(port);    // says hello, then keeps alive
    ASSERT_TRUE(sendBytes(idle, frame(hello(2))));
    ASSERT_TRUE(sendBytes(alive, frame(hello(3))));
    EXPECT_FALSE(readFrame(idle).empty());
    EXPECT_FALSE(readFrame(alive).empty());
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(sendBytes(alive, frame({kKeepAlive})));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(hungUpWithin(idle, 5000));
    EXPECT_FALSE(hungUpWithin(alive, 50));
    ::close(idle);
    ::close(alive);
}

// A client link that only listens still says it is there, so the idle time-out spares it.
TEST(LoopbackHubLimits, QuietClientLinksKeepAlive)
{
    const uint16 port = freePort();
    auto server = LoopbackServer::start(port, shortLimits());
    ASSERT_TRUE(server);
    auto inbox = std::make_shared<HubInbox>();
    std::unique_ptr<HubLink> link = makeLoopbackLink(port, 100);
    ASSERT_TRUE(link->open(hello(40), inbox));
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));   // well past the idle time-out
    std::deque<std::vector<uint8>> arrived;
    EXPECT_FALSE(inbox->take(arrived)) << "the hub hung up";
    ASSERT_FALSE(arrived.empty());
    EXPECT_EQ(arrived.front().at(0), kHelloAck);
    link->close();
}

// A user flooding another with datagrams loses datagrams; the other keeps its link.
TEST(LoopbackHubLimits, AFloodOfDatagramsDoesNotCutTheReceiverOff)
{
    const uint16 port = freePort();
    auto server = LoopbackServer::start(port);
    ASSERT_TRUE(server);
    const int victim = connectTo(port);
    const int flooder = connectTo(port);
    ASSERT_TRUE(sendBytes(victim, frame(hello(50))));
    ASSERT_EQ(readFrame(victim).at(0), kHelloAck);
    ASSERT_TRUE(sendBytes(flooder, frame(hello(51))));
    FrameReader fromHub(flooder);
    ASSERT_EQ(fromHub.next().at(0), kHelloAck);
    const std::vector<uint8> payload(512 * 1024, 0x5A);
    for (int i = 0; i < 48; ++i) {   // 24 MiB, three times what the hub queues for one reader
        Writer w(kSendDatagram);
        w.u64(userId(50));
        w.bytes(payload.data(), payload.size());
        ASSERT_TRUE(sendBytes(flooder, frame(w.data())));
    }
    // The hub has read the flood once it answers the flooder's next request.
    Writer ask(kSendDatagram);
    ask.u64(userId(99));
    ask.bytes(payload.data(), 1);
    ASSERT_TRUE(sendBytes(flooder, frame(ask.data())));
    std::vector<uint8> answer;
    do
        answer = fromHub.next();
    while (!answer.empty() && answer[0] != kUndeliverable);
    ASSERT_FALSE(answer.empty());
    size_t received = 0;
    EXPECT_FALSE(hungUpWithin(victim, 1000, &received));
    EXPECT_GT(received, payload.size());
    ::close(victim);
    ::close(flooder);
}

// Connections up to the cap cannot lock the players out: a newcomer takes the place of the
// longest-idle connection that holds no lobby or session; when every one holds something, of the
// longest-idle one.
TEST(LoopbackHubLimits, ANewPlayerTakesThePlaceOfTheIdlestConnectionThatHoldsNothing)
{
    const uint16 port = freePort();
    LoopbackServer::Limits limits = shortLimits();
    limits.idleTimeoutMs = 60000;
    limits.maxConnections = 4;
    auto server = LoopbackServer::start(port, limits);
    ASSERT_TRUE(server);
    auto greet = [port](uint32 account) {
        const int fd = connectTo(port);
        EXPECT_TRUE(sendBytes(fd, frame(hello(account))));
        EXPECT_EQ(readFrame(fd).at(0), kHelloAck);
        return fd;
    };
    auto createLobby = [](int fd) {
        Writer w(kCreateLobby);
        w.u64(1);
        w.u8(k_ELobbyTypePublic);
        w.i32(4);
        EXPECT_TRUE(sendBytes(fd, frame(w.data())));
        FrameReader replies(fd);
        std::vector<uint8> reply;
        do
            reply = replies.next();
        while (!reply.empty() && reply[0] != kLobbyCreated);
        EXPECT_FALSE(reply.empty());
    };
    const int idle = greet(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int host = greet(11);
    createLobby(host);
    const int peerA = greet(12);
    const int peerB = greet(13);
    Writer datagram(kSendDatagram);
    datagram.u64(userId(13));
    const uint8 payload = 1;
    datagram.bytes(&payload, 1);
    ASSERT_TRUE(sendBytes(peerA, frame(datagram.data())));
    FrameReader atB(peerB);
    std::vector<uint8> got;
    do
        got = atB.next();
    while (!got.empty() && got[0] != kDatagram);
    ASSERT_FALSE(got.empty());

    const int player = greet(20);   // the hub is full: the idle connection makes room
    EXPECT_TRUE(hungUpWithin(idle, 5000));
    createLobby(player);
    // Now every connection holds something: the newcomer is served in place of the longest-idle
    // one, the first lobby's host.
    const int extra = greet(21);
    EXPECT_TRUE(hungUpWithin(host, 5000));
    for (int fd : {peerA, peerB, player, extra}) EXPECT_FALSE(hungUpWithin(fd, 50)) << fd;
    for (int fd : {idle, host, peerA, peerB, player, extra}) ::close(fd);
}

// Resident memory of this process, in bytes.
size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// Rounds of connections that each start a frame of the largest size and stop halfway leave the hub
// holding none of it once they are cut off.
TEST(LoopbackHubLimits, HalfSentLargeFramesLeaveNoMemoryBehind)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory";
#endif
    const uint16 port = freePort();
    LoopbackServer::Limits limits = shortLimits();
    limits.maxConnections = 64;
    limits.idleTimeoutMs = 60000;
    auto server = LoopbackServer::start(port, limits);
    ASSERT_TRUE(server);
    // One buffer for every send: the test's own allocations stay put.
    std::vector<uint8> half(4 + kMaxMessageBytes / 2, kKeepAlive);
    const uint32 n = static_cast<uint32>(kMaxMessageBytes);
    for (int i = 0; i < 4; ++i) half[size_t(i)] = static_cast<uint8>(n >> (8 * i));
    std::vector<int> fds, stayers;
    fds.reserve(64);
    stayers.reserve(8);
    const size_t before = residentBytes();
    uint32 account = 100;
    for (int round = 0; round < 4; ++round) {
        fds.clear();
        // A player who stays on: what the hub keeps for him is made between the rounds' frames.
        stayers.push_back(connectTo(port));
        ASSERT_TRUE(sendBytes(stayers.back(), frame(hello(account++))));
        ASSERT_FALSE(readFrame(stayers.back()).empty());
        for (int i = 0; i < 48; ++i) {
            const int fd = connectTo(port);
            ASSERT_GE(fd, 0);
            ASSERT_TRUE(sendBytes(fd, frame(hello(account++))));
            ASSERT_FALSE(readFrame(fd).empty());
            ASSERT_TRUE(sendBytes(fd, half));
            fds.push_back(fd);
        }
        for (int fd : fds) {
            EXPECT_TRUE(hungUpWithin(fd, 10000));
            ::close(fd);
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const size_t kept = residentBytes() > before ? residentBytes() - before : 0;
    EXPECT_LT(kept, size_t(32) * 1024 * 1024) << "the hub kept " << kept / (1024 * 1024) << " MiB";
    for (int fd : stayers) ::close(fd);
}

// Highest descriptor number open now.
int highestDescriptor()
{
    int highest = 2;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) highest = std::max(highest, std::atoi(entry->d_name));
        ::closedir(dir);
    }
    return highest;
}

TEST(LoopbackHubLimits, RunningOutOfDescriptorsDoesNotSpin)
{
    const uint16 port = freePort();
    auto server = LoopbackServer::start(port);
    ASSERT_TRUE(server);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);

    // Every descriptor the process may have is taken; then a connection arrives.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(highestDescriptor() + 16);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> fillers;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    ASSERT_EQ(connectSocket(client, port), 0);

    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const uint64 before = server->wakeups();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const uint64 during = server->wakeups() - before;

    for (int fd : fillers) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    // A spinning hub wakes up hundreds of thousands of times here; a resting one a handful.
    EXPECT_LT(during, 100u);

    // Once descriptors are free again, the waiting client is served.
    ASSERT_TRUE(sendBytes(client, frame(hello(30))));
    const std::vector<uint8> ack = readFrame(client);
    ASSERT_FALSE(ack.empty());
    EXPECT_EQ(ack[0], kHelloAck);
    ::close(client);
}

}  // namespace
