#include "hub_loopback.h"

#include "hub_core.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <algorithm>
#include <fcntl.h>
#include <malloc.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <tuple>
#include <unistd.h>

namespace SteamStandIn {

namespace {

sockaddr_in loopbackAddress(uint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

int connectTo(uint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const sockaddr_in a = loopbackAddress(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void appendFrame(std::vector<uint8>& out, const std::vector<uint8>& message)
{
    const uint32 n = static_cast<uint32>(message.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8>(n >> (8 * i)));
    out.insert(out.end(), message.begin(), message.end());
}

bool sendAll(int fd, const uint8* p, size_t n)
{
    while (n > 0) {
        const ssize_t sent = ::send(fd, p, n, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += sent;
        n -= static_cast<size_t>(sent);
    }
    return true;
}

bool receiveAll(int fd, uint8* p, size_t n)
{
    while (n > 0) {
        const ssize_t got = ::recv(fd, p, n, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

// ---- server --------------------------------------------------------------------------------------

std::unique_ptr<LoopbackServer> LoopbackServer::start(uint16 port)
{
    return start(port, Limits{});
}

std::unique_ptr<LoopbackServer> LoopbackServer::start(uint16 port, const Limits& limits)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return nullptr;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in a = loopbackAddress(port);
    int wake[2];
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
        ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<LoopbackServer>(new LoopbackServer(fd, wake[0], wake[1], limits));
}

LoopbackServer::LoopbackServer(int listenFd, int wakeRead, int wakeWrite, const Limits& limits)
    : listenFd_(listenFd), wakeRead_(wakeRead), wakeWrite_(wakeWrite), limits_(limits),
      thread_(&LoopbackServer::serve, this)
{
}

LoopbackServer::~LoopbackServer()
{
    const char stop = 1;
    while (::write(wakeWrite_, &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    ::close(listenFd_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

void LoopbackServer::serve()
{
    using Clock = std::chrono::steady_clock;
    using Ms = std::chrono::milliseconds;
    struct Conn {
        int fd;
        Clock::time_point opened;
        Clock::time_point lastHeard;
        Clock::time_point frameStarted;   // of the unfinished frame `in` holds
        std::vector<uint8> in;
        std::vector<uint8> out;
        bool closing = false;   // broke the rules: say what is queued, then hang up
        bool dead = false;
        // A user pushed out who says hello again while the hub is full: its hello is held, unread
        // past, until a seat is free or its wait is over.
        bool waiting = false;
        Clock::time_point waitUntil{};
    };
    std::map<ConnId, Conn> conns;
    ConnId nextConn = 1;
    const size_t maxPendingOutput = limits_.maxPendingOutput;
    HubCore core([&conns, maxPendingOutput](ConnId id, std::vector<uint8>&& message) {
        auto it = conns.find(id);
        if (it == conns.end() || it->second.dead) return;
        // Datagrams may be lost (the sessions above them resend): one user flooding another drops
        // its own datagrams, not the other's link.
        if (!message.empty() && message[0] == wire::kDatagram && it->second.out.size() > maxPendingOutput / 2) return;
        if (it->second.out.size() > maxPendingOutput) {
            it->second.dead = true;
            return;
        }
        appendFrame(it->second.out, message);
    });

    // The earliest moment a connection runs out of time (its deadline), and whether it has.
    auto deadlineOf = [this, &core](ConnId id, const Conn& c) {
        if (c.waiting) return c.waitUntil + Ms(limits_.helloTimeoutMs);
        Clock::time_point deadline = c.lastHeard + Ms(limits_.idleTimeoutMs);
        if (!core.isGreeted(id)) deadline = std::min(deadline, c.opened + Ms(limits_.helloTimeoutMs));
        if (!c.in.empty()) deadline = std::min(deadline, c.frameStarted + Ms(limits_.frameTimeoutMs));
        return deadline;
    };

    // A frame may be megabytes long: a buffer that held one is given back once it is done with, and
    // so is the memory the allocator keeps after it (else rounds of large frames, finished or cut off,
    // leave the process holding their peak for good).
    constexpr size_t kKeptBuffer = 64 * 1024, kLargeBuffer = 1024 * 1024;
    bool trimMemory = false;
    auto release = [&trimMemory](std::vector<uint8>& buffer) {
        if (buffer.capacity() >= kLargeBuffer) trimMemory = true;
        std::vector<uint8>().swap(buffer);
    };

    // Seats go to connections that said hello. Nothing the hub can see of a connection's process is
    // trusted or needed: when every seat is taken, a newcomer's accepted hello pushes out the seat
    // ranked lowest: one past its newcomer grace before one within it, one holding no lobby or
    // session before one that holds some, then the one quiet the longest. A user pushed out who
    // comes back while the hub is still full waits before it may push anyone, so a client that
    // reconnects at once cannot take the seats of the players who just came in.
    std::map<uint64, Clock::time_point> pushedOut;   // user -> when
    auto seatsTaken = [&conns, &core] {
        size_t n = 0;
        for (const auto& [id, c] : conns) n += !c.dead && core.isGreeted(id);
        return n;
    };
    auto hangUp = [&](std::map<ConnId, Conn>::iterator it) {
        const ConnId id = it->first;
        release(it->second.in);
        release(it->second.out);
        ::close(it->second.fd);
        conns.erase(it);
        core.disconnected(id);
    };
    auto pushOutFor = [&](ConnId newcomer, Clock::time_point now) {
        auto lowest = conns.end();
        auto rank = [&](const std::pair<const ConnId, Conn>& entry) {
            return std::make_tuple(now < entry.second.opened + Ms(limits_.newcomerGraceMs),
                                   core.holdsLobbyOrSession(entry.first), entry.second.lastHeard);
        };
        for (auto it = conns.begin(); it != conns.end(); ++it)
            if (it->first != newcomer && !it->second.dead && core.isGreeted(it->first) &&
                (lowest == conns.end() || rank(*it) < rank(*lowest)))
                lowest = it;
        if (lowest == conns.end()) return;
        for (auto it = pushedOut.begin(); it != pushedOut.end();)
            it = now >= it->second + Ms(limits_.returnWaitMs) ? pushedOut.erase(it) : std::next(it);
        pushedOut[core.userOf(lowest->first)] = now;
        hangUp(lowest);
    };
    // The user a hello frame speaks for (0 when it is no hello).
    auto helloUser = [](const uint8* data, size_t size) -> uint64 {
        if (size < 1 + 4 + 8 || data[0] != wire::kHello) return 0;
        uint64 user = 0;
        for (int i = 0; i < 8; ++i) user |= static_cast<uint64>(data[5 + i]) << (8 * i);
        return user;
    };
    // Hands a connection's whole frames to the hub, holding a returning user's hello back while the
    // hub is full.
    auto takeFrames = [&](ConnId id, Conn& c, Clock::time_point now) {
        size_t at = 0;
        while (!c.dead && !c.closing && c.in.size() - at >= 4) {
            const uint32 n = static_cast<uint32>(c.in[at]) | static_cast<uint32>(c.in[at + 1]) << 8 |
                             static_cast<uint32>(c.in[at + 2]) << 16 | static_cast<uint32>(c.in[at + 3]) << 24;
            if (n == 0 || n > wire::kMaxMessageBytes) {
                c.dead = true;
                break;
            }
            if (c.in.size() - at - 4 < n) break;
            const uint8* message = c.in.data() + at + 4;
            const bool greeted = core.isGreeted(id);
            if (!greeted && seatsTaken() >= limits_.maxConnections) {
                auto out = pushedOut.find(helloUser(message, n));
                if (out != pushedOut.end() && now < out->second + Ms(limits_.returnWaitMs)) {
                    c.waiting = true;
                    c.waitUntil = out->second + Ms(limits_.returnWaitMs);
                    break;
                }
            }
            if (!core.received(id, message, n)) c.closing = true;
            at += 4 + n;
            if (!greeted && core.isGreeted(id) && seatsTaken() > limits_.maxConnections) pushOutFor(id, now);
        }
        c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(at));
        return at;
    };

    Clock::time_point acceptPausedUntil{};
    std::vector<pollfd> polled;
    std::vector<ConnId> order;
    for (;;) {
        wakeups_.fetch_add(1, std::memory_order_relaxed);
        Clock::time_point now = Clock::now();
        const bool acceptPaused = now < acceptPausedUntil;
        Clock::time_point wakeAt = Clock::time_point::max();
        if (acceptPaused) wakeAt = acceptPausedUntil;
        polled.assign({{wakeRead_, POLLIN, 0}, {listenFd_, static_cast<short>(acceptPaused ? 0 : POLLIN), 0}});
        order.clear();
        for (auto& [id, c] : conns) {
            short events = c.closing || c.waiting ? 0 : POLLIN;
            if (!c.out.empty()) events |= POLLOUT;
            polled.push_back({c.fd, events, 0});
            order.push_back(id);
            wakeAt = std::min(wakeAt, c.waiting ? c.waitUntil : deadlineOf(id, c));
        }
        int timeout = -1;
        if (wakeAt != Clock::time_point::max())
            timeout = static_cast<int>(std::clamp<int64_t>(
                std::chrono::ceil<Ms>(wakeAt - now).count(), 0, 60 * 60 * 1000));
        if (::poll(polled.data(), polled.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (polled[0].revents) break;   // asked to stop
        now = Clock::now();
        if (polled[1].revents & POLLIN) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                const bool local = peer.sin_family == AF_INET && peer.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
                // Connections that have not said hello wait apart, a few at most: the oldest of them
                // gives way, so a burst of silent connections cannot keep a player's hello out.
                if (local) {
                    size_t ungreeted = 0;
                    auto oldest = conns.end();
                    for (auto it = conns.begin(); it != conns.end(); ++it)
                        if (!core.isGreeted(it->first)) {
                            ++ungreeted;
                            if (oldest == conns.end() || it->second.opened < oldest->second.opened) oldest = it;
                        }
                    if (ungreeted >= limits_.maxUngreeted && oldest != conns.end()) hangUp(oldest);
                    conns[nextConn++] = Conn{fd, now, now, now, {}, {}};
                } else {
                    ::close(fd);
                }
            } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The waiting connection stays queued and the socket readable: polling it again at
                // once would spin. Serve the others and try again a little later.
                acceptPausedUntil = now + Ms(limits_.acceptBackoffMs);
            }
        }
        for (size_t i = 0; i < order.size(); ++i) {
            auto it = conns.find(order[i]);
            if (it == conns.end()) continue;
            Conn& c = it->second;
            const short revents = polled[i + 2].revents;
            if (revents & POLLIN) {
                uint8 buffer[65536];
                const ssize_t got = ::recv(c.fd, buffer, sizeof buffer, 0);
                if (got <= 0 && !(got < 0 && (errno == EINTR || errno == EAGAIN))) c.dead = true;
                const bool wasEmpty = c.in.empty();
                if (got > 0) {
                    c.lastHeard = now;
                    c.in.insert(c.in.end(), buffer, buffer + got);
                }
                const size_t at = takeFrames(order[i], c, now);
                if (c.in.empty() && c.in.capacity() > kKeptBuffer) {
                    release(c.in);
                } else if (c.in.size() >= 4) {
                    // The unfinished frame's length is known: room for exactly that frame.
                    const size_t whole = 4 + (static_cast<size_t>(c.in[0]) | static_cast<size_t>(c.in[1]) << 8 |
                                              static_cast<size_t>(c.in[2]) << 16 | static_cast<size_t>(c.in[3]) << 24);
                    if (whole <= 4 + wire::kMaxMessageBytes) c.in.reserve(whole);
                }
                // A connection holds one unfinished frame at most, and only for so long.
                if (!c.in.empty() && (wasEmpty || at > 0)) c.frameStarted = now;
            } else if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
                c.dead = true;
            }
            if (!c.dead && (revents & POLLOUT) && !c.out.empty()) {
                const ssize_t sent = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
                if (sent > 0) c.out.erase(c.out.begin(), c.out.begin() + sent);
                if (c.out.empty() && c.out.capacity() > kKeptBuffer) release(c.out);
                else if (sent < 0 && errno != EAGAIN && errno != EINTR) c.dead = true;
            }
            if (c.closing && c.out.empty()) c.dead = true;
        }
        // A burst of lobby updates goes out as one change per lobby.
        core.flush();
        // A held hello goes on once a seat is free or its wait is over.
        for (auto& [id, c] : conns)
            if (c.waiting && !c.dead && (now >= c.waitUntil || seatsTaken() < limits_.maxConnections)) {
                c.waiting = false;
                takeFrames(id, c, now);
            }
        for (auto& [id, c] : conns)
            if (!c.dead && now >= deadlineOf(id, c)) c.dead = true;
        // Hang-ups last: a user's departure reaches the others through the connections still up.
        for (auto it = conns.begin(); it != conns.end();) {
            if (!it->second.dead) {
                ++it;
                continue;
            }
            hangUp(it++);
        }
        if (trimMemory) {
            ::malloc_trim(0);
            trimMemory = false;
        }
    }
    for (auto& [id, c] : conns) ::close(c.fd);
}

// ---- client link -----------------------------------------------------------------------------------

namespace {

class LoopbackLink final : public HubLink {
public:
    LoopbackLink(uint16 port, uint32 keepAliveMs) : port_(port), keepAliveMs_(keepAliveMs), seed_(std::random_device()()) {}
    ~LoopbackLink() override { close(); }

    bool open(std::vector<uint8>&& hello, std::shared_ptr<HubInbox> inbox) override
    {
        if (fd_ >= 0) return true;
        // Failing to reach the hub must not stall every frame: try again a second later.
        const uint64 now = nowMs();
        if (now < nextAttempt_) return false;
        nextAttempt_ = now + 1000;
        int fd = connectTo(port_);
        for (int attempt = 0; fd < 0 && attempt < 40; ++attempt) {
            // The first client of the machine starts the hub; when two race, one wins the port.
            if (errno == ECONNREFUSED && !hosted_) hosted_ = LoopbackServer::start(port_);
            if (!hosted_) ::usleep(5000);
            fd = connectTo(port_);
        }
        if (fd < 0) return false;
        fd_ = fd;
        lastSent_.store(nowMs(), std::memory_order_relaxed);   // the hello goes first
        reader_ = std::thread([this, fd, inbox] {
            for (;;) {
                // The hub hangs up on a client it has not heard from for a while: one that has
                // sent nothing lately says it is still there.
                const uint64 quiet = nowMs() - lastSent_.load(std::memory_order_relaxed);
                if (quiet >= keepAliveMs_) {
                    send(std::move(wire::Writer(wire::kKeepAlive).data()));
                    continue;
                }
                pollfd waiting{fd, POLLIN, 0};
                const int ready = ::poll(&waiting, 1, static_cast<int>(keepAliveMs_ - quiet));
                if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
                uint8 header[4];
                if (!receiveAll(fd, header, 4)) break;
                const uint32 n = static_cast<uint32>(header[0]) | static_cast<uint32>(header[1]) << 8 |
                                 static_cast<uint32>(header[2]) << 16 | static_cast<uint32>(header[3]) << 24;
                if (n == 0 || n > wire::kMaxMessageBytes) break;
                std::vector<uint8> message(n);
                if (!receiveAll(fd, message.data(), n)) break;
                inbox->push(std::move(message));
            }
            inbox->markLost();
        });
        send(std::move(hello));
        return true;
    }

    void close() override
    {
        if (fd_ < 0) return;
        ::shutdown(fd_, SHUT_RDWR);
        reader_.join();
        ::close(fd_);
        fd_ = -1;
        hosted_.reset();
    }

    bool isOpen() const override { return fd_ >= 0; }

    void send(std::vector<uint8>&& message) override
    {
        std::lock_guard lock(sendMutex_);
        if (fd_ < 0) return;
        std::vector<uint8> frame;
        frame.reserve(message.size() + 4);
        appendFrame(frame, message);
        sendAll(fd_, frame.data(), frame.size());   // a broken stream shows up in the reader
        lastSent_.store(nowMs(), std::memory_order_relaxed);
    }

    uint64 nowMs() const override
    {
        return static_cast<uint64>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_).count());
    }
    bool opensAtStart() const override { return false; }
    bool separatesRealms() const override { return true; }
    uint64 seed() const override { return seed_; }
    bool readsOnItsOwnThread() const override { return true; }

private:
    const uint16 port_;
    const uint32 keepAliveMs_;
    const uint64 seed_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    int fd_ = -1;
    std::thread reader_;
    std::unique_ptr<LoopbackServer> hosted_;
    std::mutex sendMutex_;
    std::atomic<uint64> lastSent_{0};   // nowMs() of the last message to the hub
    uint64 nextAttempt_ = 0;
};

}  // namespace

std::unique_ptr<HubLink> makeLoopbackLink(uint16 port, uint32 keepAliveMs)
{
    return std::make_unique<LoopbackLink>(port, keepAliveMs ? keepAliveMs : kKeepAliveMs);
}

}  // namespace SteamStandIn
