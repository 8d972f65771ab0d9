// Raw hub connections for the hub's tests: framing, hello and a patient frame reader.
#pragma once

#include "src/wire.h"
#include "steam_types.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace hubtest {

using namespace SteamStandIn;
using namespace SteamStandIn::wire;

inline uint64 userId(uint32 account)
{
    return CSteamID(account, k_EUniversePublic, k_EAccountTypeIndividual).ConvertToUint64();
}

inline std::vector<uint8> hello(uint32 account)
{
    Writer w(kHello);
    w.u32(kProtocolVersion);
    w.u64(userId(account));
    w.str("player" + std::to_string(account));
    w.str("realm");
    return std::move(w.data());
}

inline int connectSocket(int fd, uint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
}

inline int connectTo(uint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connectSocket(fd, port) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool sendBytes(int fd, const std::vector<uint8>& bytes)
{
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

inline std::vector<uint8> frame(const std::vector<uint8>& message)
{
    std::vector<uint8> out;
    const uint32 n = static_cast<uint32>(message.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8>(n >> (8 * i)));
    out.insert(out.end(), message.begin(), message.end());
    return out;
}

// Frames from a connection, in order (bytes past one frame wait for the next).
class FrameReader {
public:
    explicit FrameReader(int fd) : fd_(fd) {}

    // The next message, with patience; empty on a hang-up or time-out.
    std::vector<uint8> next()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            if (bytes_.size() >= 4) {
                const uint32 n = bytes_[0] | bytes_[1] << 8 | bytes_[2] << 16 | static_cast<uint32>(bytes_[3]) << 24;
                if (bytes_.size() >= 4 + n) {
                    std::vector<uint8> message(bytes_.begin() + 4, bytes_.begin() + 4 + n);
                    bytes_.erase(bytes_.begin(), bytes_.begin() + 4 + n);
                    return message;
                }
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            uint8 buffer[4096];
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            bytes_.insert(bytes_.end(), buffer, buffer + got);
        }
        return {};
    }

private:
    int fd_;
    std::vector<uint8> bytes_;
};

// The first message of a connection (what follows it is not kept).
inline std::vector<uint8> readFrame(int fd)
{
    return FrameReader(fd).next();
}

}  // namespace hubtest
