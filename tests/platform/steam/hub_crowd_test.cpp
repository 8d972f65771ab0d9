// A full loopback hub must still let newcomers meet, whoever holds its seats: lobby holders whose
// processes the hub cannot see, one lobby owner in each of many processes, and a client that
// reconnects as soon as it is pushed out. The hub runs in a process of its own, as it does for
// players; every crowd stays on 127.0.0.1, bounded in count and time.

#include "hub_test_wire.h"
#include "steam_test_support.h"

#include "src/hub_loopback.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <thread>

using namespace hubtest;
using steamtest::freePort;

namespace {

constexpr size_t kSeats = 64;
constexpr int kPairs = 8;

LoopbackServer::Limits crowdLimits()
{
    LoopbackServer::Limits limits;
    limits.maxConnections = kSeats;
    limits.idleTimeoutMs = 60000;
    limits.newcomerGraceMs = 1000;
    limits.returnWaitMs = 5000;
    return limits;
}

// Blocks until the pipe's other end is closed (its owner is done with us or gone).
void waitForClose(int fd)
{
    char byte;
    while (::read(fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

// A child process that runs `body` and ends when the parent closes the pipe or ends itself.
class Child {
public:
    template <typename Body>
    explicit Child(Body body)
    {
        int stop[2];
        if (::pipe(stop) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(stop[1]);
            body(stop[0]);
            ::_exit(0);
        }
        ::close(stop[0]);
        stop_ = stop[1];
    }
    ~Child()
    {
        if (stop_ >= 0) ::close(stop_);
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int stop_ = -1;
};

// The hub in its own process; with `asNobody` (when we may) it runs as another user, who cannot
// look into this process.
std::unique_ptr<Child> startHub(uint16 port, bool asNobody)
{
    auto hub = std::make_unique<Child>([port, asNobody](int stop) {
        if (asNobody && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        auto server = LoopbackServer::start(port, crowdLimits());
        if (!server) ::_exit(2);
        waitForClose(stop);
    });
    for (int i = 0; i < 500; ++i) {
        const int fd = connectTo(port);
        if (fd >= 0) {
            ::close(fd);
            return hub;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
}

// The next message of one of these kinds, or empty (a hang-up or nothing in time).
std::vector<uint8> awaitKind(FrameReader& reader, uint8 kind)
{
    for (std::vector<uint8> m = reader.next(); !m.empty(); m = reader.next())
        if (m[0] == kind) return m;
    return {};
}

// A greeted connection (-1 when the hub would not seat it).
int greeted(uint16 port, uint32 account)
{
    const int fd = connectTo(port);
    if (fd < 0) return -1;
    FrameReader reader(fd);
    const std::vector<uint8> ack = sendBytes(fd, frame(hello(account))) ? awaitKind(reader, kHelloAck) : std::vector<uint8>{};
    if (ack.size() < 2 || ack[1] != 1) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The lobby a greeted connection creates (0 when it could not).
uint64 createLobby(int fd)
{
    Writer w(kCreateLobby);
    w.u64(1);
    w.u8(k_ELobbyTypePublic);
    w.i32(4);
    if (!sendBytes(fd, frame(w.data()))) return 0;
    FrameReader reader(fd);
    const std::vector<uint8> reply = awaitKind(reader, kLobbyCreated);
    if (reply.empty()) return 0;
    Reader r(reply.data(), reply.size());
    r.u8();
    r.u64();
    return r.u32() == static_cast<uint32>(k_EResultOK) ? r.u64() : 0;
}

// Two newcomers meet: one hosts a lobby, the other joins it, and a datagram passes between them.
// Their connections stay open in `held` (they keep their seats while later pairs meet).
bool meet(uint16 port, uint32 hostAccount, uint32 guestAccount, std::vector<int>& held)
{
    const int host = greeted(port, hostAccount);
    if (host < 0) return false;
    held.push_back(host);
    const uint64 lobby = createLobby(host);
    if (lobby == 0) return false;
    const int guest = greeted(port, guestAccount);
    if (guest < 0) return false;
    held.push_back(guest);
    Writer join(kJoinLobby);
    join.u64(2);
    join.u64(lobby);
    FrameReader atGuest(guest);
    if (!sendBytes(guest, frame(join.data()))) return false;
    const std::vector<uint8> entered = awaitKind(atGuest, kLobbyEntered);
    if (entered.empty()) return false;
    Reader r(entered.data(), entered.size());
    r.u8();
    r.u64();
    r.u64();
    if (r.u32() != static_cast<uint32>(k_EChatRoomEnterResponseSuccess)) return false;
    Writer datagram(kSendDatagram);
    datagram.u64(userId(guestAccount));
    const uint8 payload = 7;
    datagram.bytes(&payload, 1);
    if (!sendBytes(host, frame(datagram.data()))) return false;
    return !awaitKind(atGuest, kDatagram).empty();
}

// Eight pairs of newcomers try to meet, one after another, once the crowd's seats are past their grace.
int meetings(uint16 port)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(crowdLimits().newcomerGraceMs + 200));
    std::vector<int> held;
    int met = 0;
    for (int pair = 0; pair < kPairs; ++pair) met += meet(port, 900 + 2 * pair, 901 + 2 * pair, held);
    for (int fd : held) ::close(fd);
    return met;
}

}  // namespace

// Every seat is held by a lobby owner the hub cannot tell apart: all of them in one process that,
// running as another user, it cannot look into.
TEST(LoopbackHubCrowds, NewcomersMeetWhenLobbyHoldersHideTheirProcess)
{
    const uint16 port = freePort();
    auto hub = startHub(port, true);
    ASSERT_TRUE(hub);
    std::vector<int> holders;
    for (uint32 i = 0; i < kSeats; ++i) {
        const int fd = greeted(port, 100 + i);
        ASSERT_GE(fd, 0) << i;
        ASSERT_NE(createLobby(fd), 0u) << i;
        holders.push_back(fd);
    }
    EXPECT_EQ(meetings(port), kPairs);
    for (int fd : holders) ::close(fd);
}

// Every seat is held by a lobby owner of its own process.
TEST(LoopbackHubCrowds, NewcomersMeetWhenEachSeatIsALobbyOwnersProcess)
{
    const uint16 port = freePort();
    auto hub = startHub(port, false);
    ASSERT_TRUE(hub);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    std::vector<std::unique_ptr<Child>> owners;
    for (uint32 i = 0; i < kSeats; ++i)
        owners.push_back(std::make_unique<Child>([port, i, &ready](int stop) {
            ::close(ready[0]);
            const int fd = greeted(port, 300 + i);
            const char ok = fd >= 0 && createLobby(fd) != 0 ? 1 : 0;
            if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
            waitForClose(stop);
        }));
    ::close(ready[1]);
    int seated = 0;
    for (size_t i = 0; i < kSeats; ++i) {
        char ok = 0;
        if (::read(ready[0], &ok, 1) != 1) break;
        seated += ok;
    }
    ::close(ready[0]);
    EXPECT_EQ(seated, static_cast<int>(kSeats));
    if (seated == static_cast<int>(kSeats)) {
        EXPECT_EQ(meetings(port), kPairs);
    }
    // Each owner holds copies of the stop pipes of those started before it: the last goes first.
    while (!owners.empty()) owners.pop_back();
}

// One process holds every seat, keeps each busy, and reconnects as the same user the moment the hub
// pushes one of them out.
TEST(LoopbackHubCrowds, NewcomersMeetWhileAClientReconnectsAsSoonAsItIsPushedOut)
{
    const uint16 port = freePort();
    auto hub = startHub(port, false);
    ASSERT_TRUE(hub);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    Child storm([port, &ready](int stop) {
        ::close(ready[0]);
        std::vector<int> seats(kSeats, -1);
        for (uint32 i = 0; i < kSeats; ++i) seats[i] = greeted(port, 500 + i);
        const char ok = std::count(seats.begin(), seats.end(), -1) == 0 ? 1 : 0;
        if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
        const std::vector<uint8> keepAlive = frame(Writer(kKeepAlive).data());
        for (;;) {
            pollfd quit{stop, POLLIN, 0};
            if (::poll(&quit, 1, 20) != 0) break;
            for (uint32 i = 0; i < kSeats; ++i) {
                pollfd seat{seats[i], POLLIN, 0};
                uint8 buffer[4096];
                bool lost = seats[i] < 0;
                if (!lost && ::poll(&seat, 1, 0) > 0) lost = ::recv(seats[i], buffer, sizeof buffer, MSG_DONTWAIT) <= 0;
                if (!lost) lost = !sendBytes(seats[i], keepAlive);
                if (lost) {
                    if (seats[i] >= 0) ::close(seats[i]);
                    // Back at once, as the same user; the hello is answered whenever the hub will.
                    seats[i] = connectTo(port);
                    if (seats[i] >= 0) sendBytes(seats[i], frame(hello(500 + i)));
                }
            }
        }
    });
    ::close(ready[1]);
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(meetings(port), kPairs);
}
