// A client's link to a hub: messages go out through send(); what the hub sends back waits in the
// client's inbox until the client's callback pump takes it (so it is handled on the pump's thread),
// unless the inbox's taker handles it at once on the link's own thread (see HubInbox::setTaker).
#pragma once

#include "steam_types.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace SteamStandIn {

class HubInbox {
public:
    // Offered each message before it is queued, on the thread that pushes it; true: it was handled
    // there and is not queued. Set before the link opens.
    using Taker = std::function<bool(const std::vector<uint8>&)>;
    void setTaker(Taker taker) { taker_ = std::move(taker); }
    void push(std::vector<uint8>&& message);
    bool empty();
    void markLost();
    // Moves out what has arrived; true once after the link was lost.
    bool take(std::deque<std::vector<uint8>>& out);
    void clear();

private:
    std::mutex mutex_;
    std::deque<std::vector<uint8>> messages_;
    bool lost_ = false;
    Taker taker_;
};

class HubLink {
public:
    virtual ~HubLink() = default;
    // Opens the link and sends the hello; false when the hub cannot be reached now.
    virtual bool open(std::vector<uint8>&& hello, std::shared_ptr<HubInbox> inbox) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual void send(std::vector<uint8>&& message) = 0;
    // The clock of this link's world, in milliseconds (the in-process hub's is the test's).
    virtual uint64 nowMs() const = 0;
    // In-process links open when the client starts; the loopback link on first use.
    virtual bool opensAtStart() const = 0;
    // The loopback hub keeps realms apart (processes with different data folders, such as tests
    // running side by side, do not meet); an in-process hub has one world.
    virtual bool separatesRealms() const = 0;
    // Varies the session numbers a client picks (fixed for an in-process hub, so runs repeat).
    virtual uint64 seed() const = 0;
    // The loopback link reads on a thread of its own, which may hand packets on at once; an
    // in-process hub's clients see them at their next pump only (so a test's run repeats).
    virtual bool readsOnItsOwnThread() const { return false; }
};

// A link to a hub of the client's own, where it is alone.
std::unique_ptr<HubLink> makePrivateLink();
// A link to the loopback hub on 127.0.0.1:port, started in this process when none runs. A link
// that has sent nothing for `keepAliveMs` says it is still there (0: kKeepAliveMs).
std::unique_ptr<HubLink> makeLoopbackLink(uint16 port, uint32 keepAliveMs = 0);

}  // namespace SteamStandIn
