// The loopback hub: processes of one machine meet through a hub listening on 127.0.0.1 only.
// Frames on the stream are a little-endian u32 length followed by one hub message.
#pragma once

#include "hub_link.h"

#include <atomic>
#include <memory>
#include <thread>

namespace SteamStandIn {

// A quiet client says it is still there this often; the hub's idle time-out is well above it.
constexpr uint32 kKeepAliveMs = 15000;

class LoopbackServer {
public:
    // What the hub grants each connection, so that what it holds is bounded by these and not by
    // what the other side sends. The defaults serve games; tests shorten them.
    struct Limits {
        uint32 helloTimeoutMs = 5000;        // from connecting to an accepted hello
        uint32 idleTimeoutMs = 4 * kKeepAliveMs;   // without a byte from the client
        uint32 frameTimeoutMs = 10000;       // from a frame's first byte to its last
        size_t maxConnections = 64;          // seats: connections that said hello (see serve)
        size_t maxUngreeted = 16;            // connections not yet greeted, waiting apart from the seats
        uint32 newcomerGraceMs = 10000;      // a new seat is the last to be given up for a newcomer
        uint32 returnWaitMs = 10000;         // a user pushed out waits this long before pushing back
        size_t maxPendingOutput = 8 * 1024 * 1024;   // a slow reader falls no further behind
        uint32 acceptBackoffMs = 100;        // pause after accept fails for want of descriptors
    };

    // Listens on 127.0.0.1:port and serves on a thread of its own; null when the port is taken.
    static std::unique_ptr<LoopbackServer> start(uint16 port);
    static std::unique_ptr<LoopbackServer> start(uint16 port, const Limits& limits);
    // Stops serving and closes every connection.
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // How often the serving loop has woken up: a hub with nothing it can do sleeps.
    uint64 wakeups() const { return wakeups_.load(std::memory_order_relaxed); }

private:
    LoopbackServer(int listenFd, int wakeRead, int wakeWrite, const Limits& limits);
    void serve();

    int listenFd_;
    int wakeRead_;
    int wakeWrite_;
    const Limits limits_;
    std::atomic<uint64> wakeups_{0};
    std::thread thread_;
};

}  // namespace SteamStandIn
