#include "hub_connection.h"

#include "client.h"

namespace SteamStandIn {

namespace {
// A hub that has not answered the hello by then is taken for lost.
constexpr uint64 kHelloTimeoutMs = 5000;
}

HubConnection::HubConnection(Client& client, std::unique_ptr<HubLink> link) : client_(client), link_(std::move(link))
{
    if (link_->readsOnItsOwnThread())
        inbox_->setTaker([this](const std::vector<uint8>& message) { return takeAtOnce(message); });
}

bool HubConnection::takeAtOnce(const std::vector<uint8>& message)
{
    if (message.empty() || message[0] != wire::kDatagram) return false;
    std::unique_lock lock(handling_, std::try_to_lock);
    if (!lock.owns_lock() || !inbox_->empty()) return false;
    wire::Reader in(message.data(), message.size());
    const uint8 kind = in.u8();
    client_.networking.handle(kind, in);
    client_.networking.acknowledge();
    return true;
}

HubConnection::~HubConnection() { link_->close(); }

void HubConnection::start()
{
    refused_ = false;
    wasLost_ = false;
    if (link_->opensAtStart()) ensureOpen();
}

void HubConnection::stop()
{
    link_->close();
    inbox_->clear();
    greeted_ = false;
    std::lock_guard lock(mutex_);
    directory_.clear();
}

bool HubConnection::ensureOpen()
{
    if (link_->isOpen()) return true;
    if (refused_ || !client_.initialised()) return false;
    wire::Writer hello(wire::kHello);
    hello.u32(wire::kProtocolVersion);
    hello.u64(client_.userId().ConvertToUint64());
    hello.str(client_.persona());
    const std::string realm = link_->separatesRealms() ? loopbackHubRealm(client_.settings()) : "";
    hello.str(realm.substr(0, wire::kMaxRealmBytes));
    if (!link_->open(std::move(hello.data()), inbox_)) return false;
    greeted_ = false;
    openedAt_ = link_->nowMs();
    return true;
}

bool HubConnection::send(wire::Writer& message)
{
    if (!link_->isOpen() || refused_) return false;
    link_->send(std::move(message.data()));
    return true;
}

void HubConnection::lost(bool tellTheGame)
{
    link_->close();
    greeted_ = false;
    {
        std::lock_guard lock(mutex_);
        directory_.clear();
    }
    client_.matchmaking.onHubLost();
    client_.networking.onHubLost();
    if (tellTheGame) {
        wasLost_ = true;
        SteamServersDisconnected_t record{k_EResultNoConnection};
        client_.callbacks().post(record);
    }
}

void HubConnection::pump()
{
    std::lock_guard handling(handling_);
    std::deque<std::vector<uint8>> messages;
    const bool linkLost = inbox_->take(messages);
    for (const std::vector<uint8>& message : messages) {
        wire::Reader in(message.data(), message.size());
        const uint8 kind = in.u8();
        switch (kind) {
        case wire::kHelloAck: {
            const bool accepted = in.u8() != 0;
            const std::string reason = in.str(1024);
            if (accepted) {
                greeted_ = true;
                if (wasLost_) {
                    wasLost_ = false;
                    client_.callbacks().post(SteamServersConnected_t{});
                }
            } else {
                // Another process already runs as this user: lobbies and packets stay out of reach.
                client_.warn("the hub refused this user: " + reason);
                refused_ = true;
                lost(false);
            }
            break;
        }
        case wire::kDirectory: {
            const size_t n = in.u16();
            std::lock_guard lock(mutex_);
            for (size_t i = 0; i < n && in.ok(); ++i) {
                const uint64 user = in.u64();
                std::string persona = in.str(wire::kMaxPersonaBytes);
                if (in.u8() != 0) directory_[user] = std::move(persona);
                else directory_.erase(user);
            }
            break;
        }
        case wire::kDatagram:
        case wire::kUndeliverable: client_.networking.handle(kind, in); break;
        default: client_.matchmaking.handle(kind, in); break;
        }
    }
    if (linkLost) lost(true);
    else if (link_->isOpen() && !greeted_ && !refused_ && link_->nowMs() > openedAt_ + kHelloTimeoutMs) lost(true);
}

bool HubConnection::onlineName(uint64 user, std::string& name) const
{
    std::lock_guard lock(mutex_);
    auto it = directory_.find(user);
    if (it == directory_.end()) return false;
    name = it->second;
    return true;
}

}  // namespace SteamStandIn
