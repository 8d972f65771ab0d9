/*
 * Moves packets between this machine and up to eight peers over Steam's peer-to-peer calls,
 * holding them in linked lists on each peer's record. Senders only append to a peer's out list.
 * update() flushes those lists, reads arrivals into the in lists and looks for silent peers;
 * dispatchIncoming() then hands arrivals to services or message handlers and reports dropped
 * peers. An answer queued during dispatch therefore normally leaves with the next update(). Peers,
 * services and handlers live in one HNetworkState, found through S(), so the right state must be
 * current before a call.
 */
#include "HNetwork.h"

#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/PPlatform.h"
#include "foundation/Services/SessionManager.h"
#include "foundation/Util.h"
#include "steam_api.h"

// One queued packet, held without its wire header. A packet is in one list at a time, because next
// is its only link, and that list owns it.
struct HNetPacket {
    uint16_t type = 0;
    uint16_t length = 0;
    uint8_t payload[HNETWORK_MAX_PAYLOAD];
    HNetPacket* next = nullptr;
    bool sent = false;
};

namespace {

constexpr float CLOSE_DELAY = 2.0f;
constexpr float HELLO_INTERVAL = 1.0f;
constexpr float KEEP_ALIVE_INTERVAL = 5.0f;
// Size of both dropQueue and closeRing. It equals HNETWORK_MAX_PEERS, so every record of a state
// fits in the drop queue once; raise the two together.
constexpr int32_t RING_SIZE = 8;

// Writes the low byte first whatever the machine's own byte order: 0x0105 becomes 05 01, which
// get16 turns back into 0x0105.
void put16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
uint16_t get16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Leaves head null, so freeing a list twice is harmless. The tail is optional because sentList
// keeps none.
void freeList(HNetPacket*& head, HNetPacket** tail)
{
    while (head) {
        HNetPacket* next = head->next;
        delete head;
        head = next;
    }
    if (tail) *tail = nullptr;
}

void append(HNetPacket*& head, HNetPacket*& tail, HNetPacket* packet)
{
    packet->next = nullptr;
    if (tail) tail->next = packet;
    else head = packet;
    tail = packet;
}

HNetPacket* popFront(HNetPacket*& head, HNetPacket*& tail)
{
    HNetPacket* packet = head;
    if (!packet) return nullptr;
    head = packet->next;
    // Without this the tail would still point at the packet just handed out, and the next append
    // would write into it after its deletion.
    if (!head) tail = nullptr;
    packet->next = nullptr;
    return packet;
}

// Frees whatever is still queued, unsent or undelivered, and returns the record to its unused
// state. Anything that must still go out has to be flushed before this call.
void resetNode(HNetNode* node)
{
    freeList(node->outHead, &node->outTail);
    freeList(node->inHead, &node->inTail);
    freeList(node->sentList, nullptr);
    node->userId = 0;
    node->active = false;
    node->lastReceived = 0;
    node->lastSent = 0;
    node->hasQueues = false;
}

// Kept outside HNetworkState, so replacing the clock changes it for all states in the process.
HNetwork::TimeSource g_timeSource = nullptr;

}  // namespace

int32_t HNetNode::outgoingCount() const
{
    int32_t n = 0;
    for (const HNetPacket* p = outHead; p; p = p->next) ++n;
    return n;
}

int32_t HNetNode::incomingCount() const
{
    int32_t n = 0;
    for (const HNetPacket* p = inHead; p; p = p->next) ++n;
    return n;
}

// Everything the transport knows of one machine.
class HNetworkState {
public:
    explicit HNetworkState(SessionManager* lobbyManager) : lobby(lobbyManager) {}
    ~HNetworkState()
    {
        // Services are not owned by the state and may outlive it. Clearing m_owner keeps their
        // destructors from walking a list that is gone.
        for (HNetworkService* service = services; service; service = service->m_next) service->m_owner = nullptr;
        for (HNetNode& node : nodes) resetNode(&node);
    }

    // The fallback is looked up at each call and not stored by the constructor, so building the
    // process state during static initialisation does not touch the session manager.
    SessionManager* lobbyManager() { return lobby ? lobby : &SessionManagerWin32::getInstance(); }
    // The lobby manager's result 0 is taken as yes.
    bool isLobbyMember(uint64_t user) { return lobbyManager()->isLobbyMember(user) == 0; }

    void onSessionRequest(P2PSessionRequest_t* request);
    void onConnectFail(P2PSessionConnectFail_t* failure);

    HNetNode nodes[HNETWORK_MAX_PEERS];
    // Points at the records in nodes, each exactly once after init(). The first peerCount entries
    // are in use and the rest are free. A record's address stays valid for the life of the state,
    // but the record may later stand for another user, so code that keeps a pointer should compare
    // userId too.
    HNetNode* peers[HNETWORK_MAX_PEERS] = {};
    int32_t peerCount = 0;
    bool initialised = false;
    bool connected = false;
    bool server = false;
    float timeout = 0;
    HNetwork::NetMsgHandler handlers[MAX_NMID] = {};
    HNetworkService* services = nullptr;
    HNetNode* dropQueue[RING_SIZE] = {};
    int32_t dropCount = 0;
    uint64_t closeRing[RING_SIZE] = {};
    int32_t closeCount = 0;
    float closeCountdown = 0;
    float helloClock = 0;
    float previousFrame = 0;
    bool haveFrame = false;
    float frameDelta = 0;
    HNetwork::PeerCallback peerAccepted = nullptr;
    HNetwork::PeerCallback peerDropped = nullptr;
    uint8_t transfer[HNETWORK_NETMSG_TRANSFER_SIZE] = {};

private:
    SessionManager* lobby;
    STEAM_CALLBACK(HNetworkState, onSessionRequestCb, P2PSessionRequest_t, m_requestCallback);
    STEAM_CALLBACK(HNetworkState, onConnectFailCb, P2PSessionConnectFail_t, m_failCallback);
};

namespace {

// A function-local static, so it is ready even when another static initialiser calls into the
// transport first. Null stands for the process's own state.
HNetworkState*& currentOverride()
{
    static HNetworkState* state = nullptr;
    return state;
}

HNetworkState& processState()
{
    static HNetworkState state(nullptr);
    return state;
}

HNetworkState& S()
{
    HNetworkState* s = currentOverride();
    return s ? *s : processState();
}

// Runs a platform callback with its own machine's state current.
class ScopedState {
public:
    explicit ScopedState(HNetworkState* state) : previous_(currentOverride())
    {
        // The process state is stored as null, the one form in which currentOverride() describes
        // it. The previous value is restored on leaving, so scopes can nest.
        currentOverride() = (state == &processState()) ? nullptr : state;
    }
    ~ScopedState() { currentOverride() = previous_; }

private:
    HNetworkState* previous_;
};

// The process's transport exists before the entry point, as the session service expects.
struct StaticInit {
    StaticInit() { HNetwork::init(); }
} g_staticInit;

// Copies the payload, so the caller's buffer is free again at once. Nothing is checked here:
// callers must keep length within HNETWORK_MAX_PAYLOAD (2044), which also keeps the 16-bit cast
// lossless.
HNetPacket* newPacket(uint16_t type, const void* payload, uint32_t length)
{
    HNetPacket* packet = new HNetPacket;
    packet->type = type;
    packet->length = (uint16_t)length;
    if (length) std::memcpy(packet->payload, payload, length);
    return packet;
}

void queueOut(HNetNode* peer, uint16_t type, const void* payload, uint32_t length)
{
    append(peer->outHead, peer->outTail, newPacket(type, payload, length));
}

// A record is queued once however often it fails, so a connect failure and a timeout of the same
// peer lead to one entry.
void addToDropQueue(HNetworkState& s, HNetNode* peer)
{
    for (int32_t i = 0; i < s.dropCount; ++i)
        if (s.dropQueue[i] == peer) return;
    if (s.dropCount >= RING_SIZE) {
        logAssert("_index < m_count", __FILE__, "Util::Queue<class HNetNode *>::at", __LINE__, "drop queue full");
        return;
    }
    s.dropQueue[s.dropCount++] = peer;
}

void removeFromDropQueue(HNetworkState& s, HNetNode* peer)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < s.dropCount; ++i)
        if (s.dropQueue[i] != peer) s.dropQueue[kept++] = s.dropQueue[i];
    s.dropCount = kept;
}

// Takes the first free entry of peers, or returns null when the table is full or init() has not
// run. It does not look for an existing record of the same user; onSessionRequest and
// receivePackets ask findPeer first.
HNetNode* takeRecord(HNetworkState& s, uint64_t userId)
{
    if (!s.initialised || s.peerCount >= HNETWORK_MAX_PEERS) return nullptr;
    HNetNode* node = s.peers[s.peerCount++];
    resetNode(node);
    node->userId = userId;
    node->hasQueues = true;
    node->active = true;
    return node;
}

// A lobby member that is not a peer yet becomes one; without anybody to tell, it is removed again.
void acceptNewPeer(HNetworkState& s, uint64_t userId)
{
    // When nobody listens, removePeer also notes the user for closing, so a platform session
    // accepted a moment ago is shut again after CLOSE_DELAY.
    HNetNode* node = takeRecord(s, userId);
    if (!node) return;
    if (s.peerAccepted) s.peerAccepted(node);
    else HNetwork::removePeer(node);
}

}  // namespace

void HNetworkState::onSessionRequestCb(P2PSessionRequest_t* request)
{
    // The handling below reaches static operations such as findPeer and removePeer, which work on
    // S(). Without the scope they would act on whichever machine happens to be current.
    ScopedState scope(this);
    onSessionRequest(request);
}

void HNetworkState::onConnectFailCb(P2PSessionConnectFail_t* failure)
{
    ScopedState scope(this);
    onConnectFail(failure);
}

void HNetworkState::onSessionRequest(P2PSessionRequest_t* request)
{
    const uint64_t user = request->m_steamIDRemote.ConvertToUint64();
    if (!isLobbyMember(user)) return;
    ISteamNetworking* net = SteamNetworking();
    if (!net) return;
    net->AcceptP2PSessionWithUser(request->m_steamIDRemote);
    P2PSessionState_t state{};
    net->GetP2PSessionState(request->m_steamIDRemote, &state);
    if (!HNetwork::findPeer(user) && peerCount < HNETWORK_MAX_PEERS) acceptNewPeer(*this, user);
    for (int32_t i = 0; i < peerCount; ++i)
        if (peers[i]->userId == user) peers[i]->active = true;
}

// Only queues the peer. The game hears of it from dispatchIncoming(), and only once the peer is
// inactive or has left the lobby.
void HNetworkState::onConnectFail(P2PSessionConnectFail_t* failure)
{
    const uint64_t user = failure->m_steamIDRemote.ConvertToUint64();
    for (int32_t i = 0; i < peerCount; ++i)
        if (peers[i]->userId == user) addToDropQueue(*this, peers[i]);
}

// ---- services ----

HNetworkService::~HNetworkService()
{
    // A service deleted while registered must not stay in the list.
    if (!m_owner) return;
    // Uses the owner and not S(), since another state may be current when the service is deleted.
    // link addresses the pointer leading to the current service, so the first entry needs no
    // special case.
    HNetworkService** link = &m_owner->services;
    while (*link) {
        if (*link == this) {
            *link = m_next;
            break;
        }
        link = &(*link)->m_next;
    }
}

void HNetworkService::send(const void* payload, uint32_t length, HNetNode* peer)
{
    if (length > HNETWORK_MAX_PAYLOAD) {
        logAssert("size <= (HNETWORKPACKET_MAX_LENGTH-4)", __FILE__, "HNetworkService::send", __LINE__,
                  "service %u payload of %u bytes refused", (unsigned)m_serviceId, (unsigned)length);
        return;
    }
    // An unusable peer falls through to the broadcast below; HNetwork::sendReliable differs and
    // queues nothing in that case.
    if (peer && peer->hasQueues && peer->active) {
        queueOut(peer, m_serviceId, payload, length);
        return;
    }
    HNetworkState& s = S();
    for (int32_t i = 0; i < s.peerCount; ++i)
        if (s.peers[i]->active && s.peers[i]->hasQueues) queueOut(s.peers[i], m_serviceId, payload, length);
}

// Adds the service at the front, so of two services with the same id the newer one is found first.
// A service must not be registered with two states at once, because m_next can hold only one list.
void HNetworkService::registerService(HNetworkService* service)
{
    if (!service) return;
    HNetworkState& s = S();
    for (HNetworkService* it = s.services; it; it = it->m_next)
        if (it == service) return;
    service->m_connected = false;
    service->m_next = s.services;
    service->m_owner = &s;
    s.services = service;
}

void HNetworkService::unregisterService(uint16_t serviceId)
{
    HNetworkService** link = &S().services;
    while (*link) {
        if ((*link)->m_serviceId == serviceId) {
            HNetworkService* found = *link;
            *link = found->m_next;
            found->m_next = nullptr;
            found->m_owner = nullptr;
            return;
        }
        link = &(*link)->m_next;
    }
}

// ---- module ----

bool HNetwork::init()
{
    // Later calls change nothing. Refilling peers while some are in use would undo the order that
    // removePeer has made by swapping.
    HNetworkState& s = S();
    if (s.initialised) return true;
    for (int32_t i = 0; i < HNETWORK_MAX_PEERS; ++i) s.peers[i] = &s.nodes[i];
    s.peerCount = 0;
    s.initialised = true;
    return true;
}

// Ends the match but keeps the state usable: the initialised flag, the registered services, the
// timeout and both peer callbacks survive. Net-message handlers do not and must be added again.
void HNetwork::shutdown()
{
    disconnectAll();
    HNetworkState& s = S();
    s.connected = false;
    s.server = false;
    std::memset(s.transfer, 0, sizeof s.transfer);
    std::memset(s.handlers, 0, sizeof s.handlers);
}

void HNetwork::setServer(bool server) { S().server = server; }
bool HNetwork::isServer() { return S().server; }
void HNetwork::setConnected(bool connected) { S().connected = connected; }
bool HNetwork::isConnected() { return S().connected; }
float HNetwork::getTimeout() { return S().timeout; }

void HNetwork::setTimeout(float seconds, bool reset)
{
    HNetworkState& s = S();
    s.timeout = seconds;
    if (!reset) return;
    // Zero means nothing received yet, so the next connected update() stamps the current time and
    // the peer gets a full new period.
    for (int32_t i = 0; i < s.peerCount; ++i)
        if (s.peers[i]->active) s.peers[i]->lastReceived = 0;
}

void HNetwork::setPeerAcceptedCallback(PeerCallback callback) { S().peerAccepted = callback; }
void HNetwork::setPeerDroppedCallback(PeerCallback callback) { S().peerDropped = callback; }

void HNetwork::addNetMsgHandler(int32_t id, NetMsgHandler handler)
{
    if (id < 0 || id >= MAX_NMID) {
        logAssert("msgId >= 0 && msgId < MAX_NMID", __FILE__, "HNetwork::addNetMsgHandler", __LINE__, "id %d", id);
        return;
    }
    // A later handler replaces the earlier one, and null removes it; messages without a handler
    // are dropped in deliver().
    S().handlers[id] = handler;
}

int32_t HNetwork::sendReliable(const HNetMsg* message, HNetNode* peer)
{
    HNetworkState& s = S();
    // The return value is the table's size even when the message is null or refused, so it does
    // not tell whether anything was queued.
    if (!message) return s.peerCount;
    if (message->m_length > HNETWORK_MAX_NETMSG_BODY || (message->m_length && !message->m_data)) {
        logAssert("pMsg->m_length <= sizeof(m_netMsgTransferData) - sizeof(unsigned int)", __FILE__,
                  "HNetwork::sendReliable", __LINE__, "message %u with a body of %u bytes refused",
                  (unsigned)message->id, (unsigned)message->m_length);
        return s.peerCount;
    }
    std::memset(s.transfer, 0, sizeof s.transfer);
    s.transfer[0] = (uint8_t)message->id;
    s.transfer[1] = (uint8_t)(message->id >> 8);
    s.transfer[2] = (uint8_t)(message->id >> 16);
    s.transfer[3] = (uint8_t)(message->id >> 24);
    if (message->m_length) std::memcpy(s.transfer + 4, message->m_data, message->m_length);
    const uint32_t size = message->m_length + 4;
    // The limit is 2048 / 2 - 4 = 1020 bytes. A body of 1016 gives exactly 1020 and passes
    // quietly, while 1017 is reported and still queued. The hard limit above is a body of 1196.
    if (size > HNETWORK_REPORTED_NETMSG_PAYLOAD)
        logAssert("size <= (HNETWORKPACKET_MAX_LENGTH/sizeof(u16)-4)", __FILE__, "HNetwork::sendReliable", __LINE__,
                  "message %u with a payload of %u bytes", (unsigned)message->id, (unsigned)size);
    if (peer) {
        if (peer->active && peer->hasQueues) queueOut(peer, HNET_TYPE_NETMSG, s.transfer, size);
    } else {
        for (int32_t i = 0; i < s.peerCount; ++i)
            if (s.peers[i]->active && s.peers[i]->hasQueues) queueOut(s.peers[i], HNET_TYPE_NETMSG, s.transfer, size);
    }
    return s.peerCount;
}

int32_t HNetwork::sendMessage(uint32_t id, const void* body, uint32_t length, HNetNode* peer)
{
    HNetMsg message;
    message.id = id;
    message.m_length = length;
    // A null body with a nonzero length is passed on as it is and refused by sendReliable.
    message.m_data = length ? body : nullptr;
    return sendReliable(&message, peer);
}

HNetNode* HNetwork::addPeerById(uint64_t userId) { return takeRecord(S(), userId); }

HNetNode* HNetwork::connectToPeer(uint64_t userId)
{
    HNetNode* node = addPeerById(userId);
    S().connected = node != nullptr;
    return node;
}

HNetNode* HNetwork::findPeer(uint64_t userId)
{
    HNetworkState& s = S();
    for (int32_t i = 0; i < s.peerCount; ++i)
        if (s.peers[i]->active && s.peers[i]->userId == userId) return s.peers[i];
    return nullptr;
}

void HNetwork::removePeer(HNetNode* peer)
{
    HNetworkState& s = S();
    int32_t index = -1;
    for (int32_t i = 0; i < s.peerCount; ++i)
        if (s.peers[i] == peer) index = i;
    if (index < 0) return;
    // Must come before resetNode, which would delete the packets still waiting and clear the user
    // id that closeRing needs.
    flushOutgoing(peer, now());
    if (s.closeCount < RING_SIZE) s.closeRing[s.closeCount++] = peer->userId;
    // Each removal restarts the delay, so all noted sessions close together, two seconds after the
    // latest removal.
    s.closeCountdown = CLOSE_DELAY;
    removeFromDropQueue(s, peer);
    resetNode(peer);
    // Swaps the record with the last used one, which keeps the used entries together without
    // losing any record. With three peers, removing index 0 moves the third to index 0 and parks
    // the removed record at index 2, where takeRecord picks it up next. Peer indexes can therefore
    // change here.
    s.peers[index] = s.peers[s.peerCount - 1];
    s.peers[s.peerCount - 1] = peer;
    --s.peerCount;
}

void HNetwork::queueDrop(HNetNode* peer)
{
    if (peer) addToDropQueue(S(), peer);
}

// Empties the out list in queue order. A hello for service 5 goes out as 05 01 00 00: type 0x0105,
// then length 0. Packets leave the queue even when the platform interface is missing, and stay on
// sentList until the next connected update() frees them.
void HNetwork::flushOutgoing(HNetNode* peer, float time)
{
    if (!peer || !peer->active) return;
    ISteamNetworking* net = SteamNetworking();
    uint8_t wire[HNETWORKPACKET_MAX_LENGTH];
    while (HNetPacket* packet = popFront(peer->outHead, peer->outTail)) {
        put16(wire, packet->type);
        put16(wire + 2, packet->length);
        std::memcpy(wire + 4, packet->payload, packet->length);
        // The platform's reliable channel is relied on: a failed send is not retried.
        if (net) net->SendP2PPacket(CSteamID(peer->userId), wire, packet->length + 4u, k_EP2PSendReliable, 0);
        peer->lastSent = time;
        packet->sent = true;
        packet->next = peer->sentList;
        peer->sentList = packet;
    }
}

void HNetwork::disconnectAll()
{
    HNetworkState& s = S();
    // Queued before the loop so that the flush below carries it to every active peer; resetNode
    // then frees the lists.
    sendMessage(57, nullptr, 0, nullptr);
    const float t = now();
    for (int32_t i = 0; i < s.peerCount; ++i) {
        if (!s.peers[i]->active) continue;
        flushOutgoing(s.peers[i], t);
        resetNode(s.peers[i]);
    }
    for (int32_t i = 0; i < s.peerCount; ++i) resetNode(s.peers[i]);
    s.peerCount = 0;
    std::memset(s.transfer, 0, sizeof s.transfer);
    std::memset(s.handlers, 0, sizeof s.handlers);
    // The queue holds pointers to records that have just been reset, so it has to be emptied with
    // them.
    s.dropCount = 0;
    s.connected = false;
}

namespace {

// Reads every waiting packet. Anything from another machine is checked before it is kept: the
// sender must be in the lobby, the packet must fit and its length field must match what was read.
void receivePackets(HNetworkState& s, float time)
{
    ISteamNetworking* net = SteamNetworking();
    if (!net) return;
    uint32_t size = 0;
    std::vector<uint8_t> buffer;
    while (net->IsP2PPacketAvailable(&size, 0)) {
        // At least one byte, so that data() gives a real address even for an empty packet. Such a
        // packet still has to be read to take it out of the platform's queue.
        buffer.resize(size ? size : 1);
        uint32_t read = 0;
        CSteamID sender;
        if (!net->ReadP2PPacket(buffer.data(), (uint32_t)buffer.size(), &read, &sender, 0)) break;
        const uint64_t user = sender.ConvertToUint64();
        if (!s.isLobbyMember(user)) continue;
        // Has to come before the next check: with fewer than 4 bytes there is no full header to
        // read, and the unsigned read - 4 would wrap to a huge number.
        if (read < 4 || read > HNETWORKPACKET_MAX_LENGTH) continue;
        const uint16_t length = get16(buffer.data() + 2);
        if ((uint32_t)length != read - 4) continue;
        HNetNode* peer = HNetwork::findPeer(user);
        if (peer) {
            append(peer->inHead, peer->inTail, newPacket(get16(buffer.data()), buffer.data() + 4, length));
            // Every accepted packet restarts the silence period, including a message that no
            // handler wants, which is why an empty keep-alive is enough.
            peer->lastReceived = time;
        } else if (s.peerCount < HNETWORK_MAX_PEERS) {
            acceptNewPeer(s, user);   // the introducing packet itself is not delivered
        }
    }
}

}  // namespace

void HNetwork::update()
{
    HNetworkState& s = S();
    const float time = now();
    s.frameDelta = s.haveFrame ? time - s.previousFrame : 0.0f;
    // A clock that steps back, for example after setTimeSource, counts as no time passed and so
    // cannot lengthen the close countdown.
    if (s.frameDelta < 0) s.frameDelta = 0;
    s.previousFrame = time;
    s.haveFrame = true;

    // The platform sessions of removed peers close a little later, so that their last packets leave.
    if (s.closeCountdown > 0) {
        s.closeCountdown -= s.frameDelta;
        if (s.closeCountdown <= 0) {
            s.closeCountdown = 0;
            if (ISteamNetworking* net = SteamNetworking())
                for (int32_t i = 0; i < s.closeCount; ++i) net->CloseP2PSessionWithUser(CSteamID(s.closeRing[i]));
            s.closeCount = 0;
        }
    }
    // Comes after the countdown, so sessions of removed peers are still closed once the transport
    // is disconnected.
    if (!s.connected) return;

    // Frees what the previous flushes sent, before this frame's flush fills the lists again.
    for (int32_t i = 0; i < s.peerCount; ++i)
        if (s.peers[i]->active) freeList(s.peers[i]->sentList, nullptr);

    for (HNetworkService* service = s.services; service; service = service->m_next) {
        if (service->m_connected) {
            service->update();
        } else if (s.server) {
            service->m_connected = true;
            // A client treats peers[0] as the server, so that has to be the first peer it adds.
            // helloClock is shared by the services, so one pass queues at most one hello, for the
            // first unconnected service in the list.
            service->onConnected();
        } else if (time - s.helloClock > HELLO_INTERVAL && s.peerCount > 0 && s.peers[0]->active) {
            s.helloClock = time;
            queueOut(s.peers[0], (uint16_t)(HNET_TYPE_HELLO + service->getServiceId()), nullptr, 0);
        }
    }

    // Runs after the services, so that whatever they queued in their update() leaves in the same
    // frame.
    for (int32_t i = 0; i < s.peerCount; ++i)
        if (s.peers[i]->active) flushOutgoing(s.peers[i], time);

    receivePackets(s, time);

    // A timeout of 0 turns the check off. A peer not heard from yet is stamped now, so its period
    // starts at this update and not at time zero.
    if (s.timeout != 0) {
        for (int32_t i = 0; i < s.peerCount; ++i) {
            HNetNode* peer = s.peers[i];
            if (!peer->active) continue;
            if (peer->lastReceived == 0) {
                peer->lastReceived = time;
            } else if (time - peer->lastReceived > s.timeout) {
                queueDrop(peer);
                return;
            }
        }
    }

    // The message is only queued here and normally leaves with the next update(), whose flush
    // renews lastSent.
    for (int32_t i = 0; i < s.peerCount; ++i)
        if (s.peers[i]->active && time - s.peers[i]->lastSent > KEEP_ALIVE_INTERVAL)
            sendMessage(0, nullptr, 0, s.peers[i]);
}

namespace {

HNetworkService* findService(HNetworkState& s, uint16_t id)
{
    for (HNetworkService* service = s.services; service; service = service->m_next)
        if (service->getServiceId() == id) return service;
    return nullptr;
}

// Payload pointers given to services and handlers point into the packet, which dispatchIncoming
// deletes afterwards, so receivers must copy what they want to keep.
void deliver(HNetworkState& s, HNetNode* peer, HNetPacket* packet)
{
    if (packet->type < 256) {
        if (HNetworkService* service = findService(s, packet->type))
            service->recv(packet->length ? packet->payload : nullptr, packet->length, peer);
    } else if (packet->type == HNET_TYPE_NETMSG) {
        if (packet->length < 4) return;
        const uint32_t id = get32(packet->payload);
        // The id comes from the wire and indexes handlers, so 128 and above must be dropped before
        // the lookup.
        if (id >= (uint32_t)MAX_NMID) return;
        HNetwork::NetMsgHandler handler = s.handlers[id];
        if (!handler) return;
        HNetMsg message;
        message.id = id;
        message.m_length = packet->length - 4u;
        message.m_data = message.m_length ? packet->payload + 4 : nullptr;
        handler(&message, peer);
    } else {
        // The low byte is the service id and the higher bits tell the kind: 0x0203 is service 3
        // with the answer bit. A hello for an unregistered service gets no answer.
        HNetworkService* service = findService(s, packet->type & 0xFF);
        if (!service) return;
        if (packet->type & HNET_TYPE_HELLO) {
            queueOut(peer, (uint16_t)(HNET_TYPE_ANSWER + service->getServiceId()), nullptr, 0);
        } else if (packet->type & HNET_TYPE_ANSWER) {
            service->m_connected = true;
            // Runs for each answer received, so it can be called again when two hellos were sent
            // before the first answer came back.
            service->onConnected();
        }
    }
}

}  // namespace

void HNetwork::dispatchIncoming()
{
    HNetworkState& s = S();
    for (int32_t i = 0; i < s.peerCount && s.connected; ++i) {
        HNetNode* peer = s.peers[i];
        while (s.connected && peer->active && peer->hasQueues) {
            // Taken off the list before delivery, so a handler that removes the peer, and so frees
            // its lists, does not free the packet still being read.
            HNetPacket* packet = popFront(peer->inHead, peer->inTail);
            if (!packet) break;
            const uint64_t user = peer->userId;
            deliver(s, peer, packet);
            delete packet;
            // A handler may have removed this peer (its record is reset or reused): stop with it.
            if (peer->userId != user) break;
        }
    }

    if (!s.peerDropped) return;
    // Fixed before the loop because entries may go back to the end: with A and B waiting and A
    // still in the lobby, the queue becomes B, A, and the pass ends after B. The dropCount test
    // covers a callback that calls removePeer, which also shortens the queue.
    const int32_t waiting = s.dropCount;
    for (int32_t n = 0; n < waiting && s.dropCount > 0; ++n) {
        HNetNode* peer = s.dropQueue[0];
        for (int32_t i = 1; i < s.dropCount; ++i) s.dropQueue[i - 1] = s.dropQueue[i];
        --s.dropCount;
        if (!peer->active || !s.isLobbyMember(peer->userId)) {
            // Only a report: the record stays in the table until someone calls removePeer.
            s.peerDropped(peer);
        } else {
            s.dropQueue[s.dropCount++] = peer;   // still in the lobby: ask again next frame
        }
    }
}

int32_t HNetwork::getPeerCount() { return S().peerCount; }
HNetNode* HNetwork::getPeer(int32_t index)
{
    HNetworkState& s = S();
    return (index >= 0 && index < s.peerCount) ? s.peers[index] : nullptr;
}

float HNetwork::now()
{
    return (float)(g_timeSource ? g_timeSource() : ZEMA::PTimer::getFrameTime());
}

void HNetwork::setTimeSource(TimeSource source) { g_timeSource = source; }

HNetworkState* HNetwork::createState(SessionManager* lobby)
{
    HNetworkState* state = new HNetworkState(lobby);
    // init() works on S(), so the new state has to be current for that call; the caller's state is
    // current again on return. The caller releases the result with destroyState.
    ScopedState scope(state);
    init();
    return state;
}

void HNetwork::destroyState(HNetworkState* state)
{
    if (!state || state == &processState()) return;
    // Otherwise S() would go on returning the deleted state. Packets still queued are freed
    // unsent, and the process's own state is never deleted here.
    if (currentOverride() == state) currentOverride() = nullptr;
    delete state;
}

void HNetwork::setCurrentState(HNetworkState* state) { currentOverride() = state; }
HNetworkState* HNetwork::currentState() { return &S(); }
