// The in-process hub's shared state: clients of one process meet here, on the test's clock, with
// seeded faults on the datagrams between them.
#pragma once

#include "hub_core.h"
#include "hub_link.h"
#include "steam_standin.h"

#include <chrono>
#include <random>

namespace SteamStandIn {

struct LocalHub::State {
    State(uint64 seed, bool realClock);

    uint64 now() const;
    ConnId attach(std::shared_ptr<HubInbox> inbox);
    void detach(ConnId conn);
    void fromClient(ConnId conn, std::vector<uint8>&& message);
    void advance(uint64 ms);
    std::unique_ptr<HubLink> makeLink(const std::shared_ptr<State>& self);

    const uint64 seed;

private:
    struct Timed {
        uint64 at;
        uint64 order;   // sends with the same time keep their order
        ConnId conn;
        std::vector<uint8> message;
        bool operator>(const Timed& o) const { return at != o.at ? at > o.at : order > o.order; }
    };

    // What the hub sends to a connection: datagrams pass the fault injector, the rest goes at once.
    void route(ConnId conn, std::vector<uint8>&& message);
    void deliverDue();

    friend class LocalHub;
    mutable std::mutex mutex_;
    HubCore core_;
    std::map<ConnId, std::shared_ptr<HubInbox>> inboxes_;
    ConnId nextConn_ = 1;
    const bool realClock_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    uint64 manualNow_ = 0;
    std::mt19937_64 random_;
    NetworkFaults faults_;
    std::vector<Timed> timed_;   // a min-heap on (at, order)
    uint64 order_ = 0;
};

}  // namespace SteamStandIn
