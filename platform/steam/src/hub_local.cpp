/*
 * Joins clients of one process by direct calls: a link hands each message to the shared hub state,
 * whose core answers through route() into the receivers' inboxes within that same call, unless
 * faults hold a datagram back. One mutex covers the core, the inbox table, the fault settings and
 * the queue, so route() and deliverDue() run with it held and take no lock themselves. Held
 * datagrams move only when advance() shifts the manual clock.
 */
#include "hub_local.h"

#include <algorithm>

namespace SteamStandIn {

// ---- inbox ---------------------------------------------------------------------------------------

void HubInbox::push(std::vector<uint8>&& message)
{
    // Runs before the inbox lock is taken. In-process pushes come with the hub's mutex held, so a
    // taker that sent through its link here would lock that mutex twice.
    if (taker_ && taker_(message)) return;
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
}

bool HubInbox::empty()
{
    std::lock_guard lock(mutex_);
    return messages_.empty();
}

void HubInbox::markLost()
{
    std::lock_guard lock(mutex_);
    lost_ = true;
}

bool HubInbox::take(std::deque<std::vector<uint8>>& out)
{
    std::lock_guard lock(mutex_);
    // Whatever the caller left in out lands in messages_ and is dropped by the clear.
    out.swap(messages_);
    messages_.clear();
    const bool lost = lost_;
    lost_ = false;
    return lost;
}

void HubInbox::clear()
{
    std::lock_guard lock(mutex_);
    messages_.clear();
    lost_ = false;
}

// ---- in-process hub --------------------------------------------------------------------------------

LocalHub::State::State(uint64 seedValue, bool realClock)
    : seed(seedValue), core_([this](ConnId conn, std::vector<uint8>&& m) { route(conn, std::move(m)); }),
      realClock_(realClock), random_(seedValue)
{
}

uint64 LocalHub::State::now() const
{
    if (realClock_)
        return static_cast<uint64>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_).count());
    // Not recursive: code that already holds the mutex reads manualNow_ directly.
    std::lock_guard lock(mutex_);
    return manualNow_;
}

ConnId LocalHub::State::attach(std::shared_ptr<HubInbox> inbox)
{
    std::lock_guard lock(mutex_);
    const ConnId conn = nextConn_++;
    inboxes_[conn] = std::move(inbox);
    return conn;
}

void LocalHub::State::detach(ConnId conn)
{
    std::lock_guard lock(mutex_);
    // erase() finds nothing when fromClient() has already cut this connection off, so the core
    // hears of a departure once.
    if (inboxes_.erase(conn)) core_.disconnected(conn);
}

void LocalHub::State::fromClient(ConnId conn, std::vector<uint8>&& message)
{
    std::lock_guard lock(mutex_);
    if (!inboxes_.count(conn)) return;
    if (!core_.received(conn, message.data(), message.size())) {
        // A connection that broke the rules (or was refused) is cut off.
        inboxes_.erase(conn);
        core_.disconnected(conn);
    }
    core_.flush();
}

void LocalHub::State::route(ConnId conn, std::vector<uint8>&& message)
{
    auto it = inboxes_.find(conn);
    if (it == inboxes_.end()) return;
    const bool faulty = faults_.lossRate > 0 || faults_.delayMs > 0 || faults_.jitterMs > 0;
    if (message.empty() || message[0] != wire::kDatagram || !faulty) {
        it->second->push(std::move(message));
        return;
    }
    // The same draws in the same order for every datagram, so that a seed repeats a run.
    const double lossDraw = std::uniform_real_distribution<double>(0.0, 1.0)(random_);
    const uint64 jitter = faults_.jitterMs ? random_() % (faults_.jitterMs + 1ull) : 0;
    // Tested after the jitter draw, so a lost datagram uses up as many random numbers as a
    // delivered one.
    if (lossDraw < faults_.lossRate) return;
    // With the clock at 100, a delay of 50 and jitter up to 20, it falls due between 150 and 170.
    // Even with no delay it waits for the next advance().
    timed_.push_back({manualNow_ + faults_.delayMs + jitter, order_++, conn, std::move(message)});
    std::push_heap(timed_.begin(), timed_.end(), std::greater<>());
}

void LocalHub::State::deliverDue()
{
    while (!timed_.empty() && timed_.front().at <= manualNow_) {
        std::pop_heap(timed_.begin(), timed_.end(), std::greater<>());
        Timed t = std::move(timed_.back());
        timed_.pop_back();
        // The connection may have closed meanwhile; ids are not reused, so a late datagram cannot
        // reach a newcomer.
        auto it = inboxes_.find(t.conn);
        if (it != inboxes_.end()) it->second->push(std::move(t.message));
    }
}

void LocalHub::State::advance(uint64 ms)
{
    std::lock_guard lock(mutex_);
    manualNow_ += ms;
    deliverDue();
}

namespace {

class LocalLink final : public HubLink {
public:
    explicit LocalLink(std::shared_ptr<LocalHub::State> hub) : hub_(std::move(hub)) {}
    ~LocalLink() override { close(); }

    bool open(std::vector<uint8>&& hello, std::shared_ptr<HubInbox> inbox) override
    {
        if (conn_ != 0) return true;
        // Ids start at 1, which leaves 0 to mean closed.
        conn_ = hub_->attach(std::move(inbox));
        hub_->fromClient(conn_, std::move(hello));
        return true;
    }
    void close() override
    {
        if (conn_ != 0) hub_->detach(conn_);
        conn_ = 0;
    }
    bool isOpen() const override { return conn_ != 0; }
    void send(std::vector<uint8>&& message) override
    {
        if (conn_ != 0) hub_->fromClient(conn_, std::move(message));
    }
    uint64 nowMs() const override { return hub_->now(); }
    bool opensAtStart() const override { return true; }
    bool separatesRealms() const override { return false; }
    uint64 seed() const override { return hub_->seed; }

private:
    std::shared_ptr<LocalHub::State> hub_;
    ConnId conn_ = 0;
};

}  // namespace

std::unique_ptr<HubLink> LocalHub::State::makeLink(const std::shared_ptr<State>& self)
{
    return std::make_unique<LocalLink>(self);
}

std::unique_ptr<HubLink> makePrivateLink()
{
    // Only the link holds this hub, so both end together; its real clock runs without advance().
    auto hub = std::make_shared<LocalHub::State>(std::random_device()(), true);
    return hub->makeLink(hub);
}

LocalHub::LocalHub(uint64 seed) : state_(std::make_shared<State>(seed, false)) {}

LocalHub::~LocalHub() = default;

void LocalHub::setFaults(const NetworkFaults& faults)
{
    std::lock_guard lock(state_->mutex_);
    // Datagrams already queued keep their due times, so later ones may overtake them when delays
    // shrink.
    state_->faults_ = faults;
}

uint64 LocalHub::nowMs() const { return state_->now(); }

void LocalHub::advance(uint64 ms) { state_->advance(ms); }

}  // namespace SteamStandIn
