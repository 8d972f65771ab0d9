#include "hub_loopback.h"

#include "hub_core.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <algorithm>
#include <fcntl.h>
#include <malloc.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <set>
#include <string>
#include <sys/socket.h>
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

// The processes at the far end of loopback connections, by the connections' descriptors: the
// connection's socket in the system's TCP table, then the process holding that socket. A peer that
// cannot be told (its table line or process out of sight) is left out.
std::map<int, long> peerProcesses(const std::vector<int>& fds)
{
    // Each connection's far end (the client's address and port) and near end, as the table spells them.
    std::map<std::pair<std::string, std::string>, int> wanted;
    for (int fd : fds) {
        sockaddr_in far{}, near{};
        socklen_t farLength = sizeof far, nearLength = sizeof near;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&far), &farLength) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&near), &nearLength) != 0)
            continue;
        auto spell = [](const sockaddr_in& a) {
            char text[32];
            std::snprintf(text, sizeof text, "%08X:%04X", a.sin_addr.s_addr, ntohs(a.sin_port));
            return std::string(text);
        };
        wanted[{spell(far), spell(near)}] = fd;
    }
    std::map<unsigned long, int> byInode;
    if (FILE* table = std::fopen("/proc/net/tcp", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, table)) {
            char local[64], remote[64];
            unsigned long inode = 0;
            if (std::sscanf(line, " %*d: %63s %63s %*x %*x:%*x %*x:%*x %*x %*u %*d %lu", local, remote, &inode) != 3) continue;
            auto it = wanted.find({local, remote});
            if (it != wanted.end() && inode != 0) byInode[inode] = it->second;
        }
        std::fclose(table);
    }
    std::map<int, long> owners;
    if (byInode.empty()) return owners;
    DIR* processes = ::opendir("/proc");
    if (!processes) return owners;
    while (const dirent* process = ::readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(process->d_name, &end, 10);
        if (pid <= 0 || *end) continue;
        const std::string folder = std::string("/proc/") + process->d_name + "/fd";
        DIR* descriptors = ::opendir(folder.c_str());
        if (!descriptors) continue;
        while (const dirent* d = ::readdir(descriptors)) {
            char target[64];
            const std::string link = folder + "/" + d->d_name;
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            if (n <= 8) continue;
            target[n] = 0;
            unsigned long inode = 0;
            if (std::sscanf(target, "socket:[%lu]", &inode) != 1) continue;
            auto it = byInode.find(inode);
            if (it != byInode.end()) owners[it->second] = pid;
        }
        ::closedir(descriptors);
    }
    ::closedir(processes);
    return owners;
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
            short events = c.closing ? 0 : POLLIN;
            if (!c.out.empty()) events |= POLLOUT;
            polled.push_back({c.fd, events, 0});
            order.push_back(id);
            wakeAt = std::min(wakeAt, deadlineOf(id, c));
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
                // Any local process can open connections up to the cap: a new player is still
                // served, in place of the longest-idle connection that holds no lobby or session;
                // when every one holds something, in place of the longest-idle connection of the
                // process holding the most, so that no one process can keep the others out. Only
                // connections of distinct processes, each holding something, fill the hub.
                if (local && conns.size() >= limits_.maxConnections) {
                    auto idlest = conns.end();
                    for (auto it = conns.begin(); it != conns.end(); ++it)
                        if (!core.holdsLobbyOrSession(it->first) &&
                            (idlest == conns.end() || it->second.lastHeard < idlest->second.lastHeard))
                            idlest = it;
                    if (idlest == conns.end()) {
                        std::vector<int> fds;
                        for (const auto& [id, c] : conns) fds.push_back(c.fd);
                        const std::map<int, long> owners = peerProcesses(fds);
                        std::map<long, size_t> held;
                        for (const auto& [fd, pid] : owners) ++held[pid];
                        long heaviest = 0;
                        size_t most = 1;
                        for (const auto& [pid, count] : held)
                            if (count > most) {
                                heaviest = pid;
                                most = count;
                            }
                        if (most > 1)
                            for (auto it = conns.begin(); it != conns.end(); ++it) {
                                auto owner = owners.find(it->second.fd);
                                if (owner != owners.end() && owner->second == heaviest &&
                                    (idlest == conns.end() || it->second.lastHeard < idlest->second.lastHeard))
                                    idlest = it;
                            }
                    }
                    if (idlest != conns.end()) {
                        const ConnId id = idlest->first;
                        release(idlest->second.in);
                        release(idlest->second.out);
                        ::close(idlest->second.fd);
                        conns.erase(idlest);
                        core.disconnected(id);
                    }
                }
                if (local && conns.size() < limits_.maxConnections)
                    conns[nextConn++] = Conn{fd, now, now, now, {}, {}};
                else
                    ::close(fd);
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
                size_t at = 0;
                while (!c.dead && !c.closing && c.in.size() - at >= 4) {
                    const uint32 n = static_cast<uint32>(c.in[at]) | static_cast<uint32>(c.in[at + 1]) << 8 |
                                     static_cast<uint32>(c.in[at + 2]) << 16 | static_cast<uint32>(c.in[at + 3]) << 24;
                    if (n == 0 || n > wire::kMaxMessageBytes) {
                        c.dead = true;
                        break;
                    }
                    if (c.in.size() - at - 4 < n) break;
                    if (!core.received(order[i], c.in.data() + at + 4, n)) c.closing = true;
                    at += 4 + n;
                }
                c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(at));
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
        for (auto& [id, c] : conns)
            if (!c.dead && now >= deadlineOf(id, c)) c.dead = true;
        // Hang-ups last: a user's departure reaches the others through the connections still up.
        for (auto it = conns.begin(); it != conns.end();) {
            if (!it->second.dead) {
                ++it;
                continue;
            }
            const ConnId id = it->first;
            release(it->second.in);
            release(it->second.out);
            ::close(it->second.fd);
            it = conns.erase(it);
            core.disconnected(id);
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
