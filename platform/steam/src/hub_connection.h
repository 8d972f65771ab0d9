// A client's connection to its hub: says hello, hands what arrives to the matchmaking and
// networking interfaces inside the callback pump, and keeps the directory of users online.
//
// Peer-to-peer packets are acknowledged as they arrive, on the link's own thread where it has one,
// whether or not the game pumps callbacks just then: a game busy for a while (a long load) must
// not look to its peers like one that stopped answering.
#pragma once

#include "hub_link.h"
#include "wire.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace SteamStandIn {

class Client;

class HubConnection {
public:
    HubConnection(Client& client, std::unique_ptr<HubLink> link);
    ~HubConnection();

    // The client starts: in-process hubs are joined at once, the loopback hub on first use.
    void start();
    void stop();
    // Opens the link when needed; false when the hub cannot be reached (or refused this user).
    bool ensureOpen();
    // Sends a message; false when the link is not open.
    bool send(wire::Writer& message);
    uint64 nowMs() const { return link_->nowMs(); }
    uint64 seed() const { return link_->seed(); }

    // Inside the callback pump: handles what has arrived.
    void pump();

    // The persona name of a user the hub reports online.
    bool onlineName(uint64 user, std::string& name) const;

private:
    void lost(bool tellTheGame);
    // On the link's thread: handles a packet at once when nothing that came before it still waits
    // for the pump (they are handled in the order they came).
    bool takeAtOnce(const std::vector<uint8>& message);

    Client& client_;
    std::unique_ptr<HubLink> link_;
    std::shared_ptr<HubInbox> inbox_ = std::make_shared<HubInbox>();
    std::mutex handling_;   // held while arrived messages are handled, by the pump or the link's thread
    bool greeted_ = false;
    std::atomic<bool> refused_{false};
    bool wasLost_ = false;
    uint64 openedAt_ = 0;
    mutable std::mutex mutex_;   // guards the directory
    std::map<uint64, std::string> directory_;
};

}  // namespace SteamStandIn
