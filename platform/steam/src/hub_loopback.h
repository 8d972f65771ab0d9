// The loopback hub: processes of one machine meet through a hub listening on 127.0.0.1 only.
// Frames on the stream are a little-endian u32 length followed by one hub message.
#pragma once

#include "hub_link.h"

#include <atomic>
#include <memory>
#include <thread>

namespace SteamStandIn {

class LoopbackServer {
public:
    // Listens on 127.0.0.1:port and serves on a thread of its own; null when the port is taken.
    static std::unique_ptr<LoopbackServer> start(uint16 port);
    // Stops serving and closes every connection.
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

private:
    LoopbackServer(int listenFd, int wakeRead, int wakeWrite);
    void serve();

    int listenFd_;
    int wakeRead_;
    int wakeWrite_;
    std::thread thread_;
};

}  // namespace SteamStandIn
