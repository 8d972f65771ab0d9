// The transport between the machines of an online match, over the platform's peer-to-peer packets:
// every packet goes to one platform user, reliably and in order, on channel 0, and only members of
// the lobby the lobby manager is in may become peers.
//
// Two ways of talking:
//  - services (HNetworkService, ids 0..255) exchange raw packets of their own layout;
//  - net messages (ids 0..127) are small reliable messages, each handed to the one handler
//    registered for its id.
// A client greets every service of the server once a second until the server answers; only then
// does the service count as connected on the client. On the server a service is connected at once.
//
// Packet on the wire (little-endian): u16 type, u16 payload length, payload. Type 0..255 is a
// service packet, 0x100 + id a hello, 0x200 + id its answer, 0x400 a net message whose payload is
// a u32 message id followed by the body. Everything received comes from another machine: a packet
// is delivered only when its length field matches the bytes read and it fits HNETWORKPACKET_MAX_LENGTH.
//
// The transport is one module of static operations working on the current HNetworkState. The
// program has one state; tests that run several machines in one process give each its own state
// and make it current together with the machine's platform client. Main thread only.
#pragma once

#include <cstdint>

class SessionManager;
class HNetworkState;

constexpr uint32_t HNETWORKPACKET_MAX_LENGTH = 2048;                 // a whole packet
constexpr uint32_t HNETWORK_MAX_PAYLOAD = HNETWORKPACKET_MAX_LENGTH - 4;
constexpr uint32_t HNETWORK_NETMSG_TRANSFER_SIZE = 1200;             // message id and body
constexpr uint32_t HNETWORK_MAX_NETMSG_BODY = HNETWORK_NETMSG_TRANSFER_SIZE - 4;
// Net-message payloads (id and body) above this size are still sent, with a report.
constexpr uint32_t HNETWORK_REPORTED_NETMSG_PAYLOAD = HNETWORKPACKET_MAX_LENGTH / 2 - 4;
constexpr int32_t MAX_NMID = 128;
constexpr int32_t HNETWORK_MAX_PEERS = 8;

enum : uint16_t {
    HNET_TYPE_HELLO = 0x100,
    HNET_TYPE_ANSWER = 0x200,
    HNET_TYPE_NETMSG = 0x400,
};

// A net message as a sender describes it and as a handler receives it; m_data is null when the
// body is empty.
struct HNetMsg {
    uint32_t id = 0;
    uint32_t m_length = 0;
    const void* m_data = nullptr;
};

struct HNetPacket;

// One remote machine.
class HNetNode {
public:
    uint64_t userId = 0;
    bool active = false;
    float lastReceived = 0;   // frame time of the last packet received; 0 = none yet
    float lastSent = 0;       // frame time of the last flush

    // Packets waiting; for tests and the session service's checks.
    int32_t outgoingCount() const;
    int32_t incomingCount() const;

    // The transport's own bookkeeping.
    HNetPacket* outHead = nullptr;
    HNetPacket* outTail = nullptr;
    HNetPacket* inHead = nullptr;
    HNetPacket* inTail = nullptr;
    HNetPacket* sentList = nullptr;
    bool hasQueues = false;
};

// Base of every game packet service.
class HNetworkService {
public:
    explicit HNetworkService(uint16_t serviceId) : m_serviceId(serviceId) {}
    virtual ~HNetworkService();
    // A packet of this service from a peer; the payload is `length` bytes (null when 0).
    virtual int recv(const uint8_t* payload, uint32_t length, HNetNode* sender) = 0;
    virtual void onConnected() {}
    // Once a frame while connected.
    virtual void update() {}

    // Queues one packet to the peer, or to every active peer when null (or not usable). A payload
    // over HNETWORK_MAX_PAYLOAD is reported and not sent.
    void send(const void* payload, uint32_t length, HNetNode* peer);

    static void registerService(HNetworkService* service);
    static void unregisterService(uint16_t serviceId);

    uint16_t getServiceId() const { return m_serviceId; }
    bool isConnected() const { return m_connected; }

    bool m_connected = false;
    HNetworkService* m_next = nullptr;
    HNetworkState* m_owner = nullptr;   // the transport it is registered with

private:
    uint16_t m_serviceId;
};

class HNetwork {
public:
    using NetMsgHandler = void (*)(const HNetMsg* message, HNetNode* sender);
    using PeerCallback = void (*)(HNetNode* peer);
    using TimeSource = double (*)();

    static bool init();
    static void shutdown();
    static void setServer(bool server);
    static bool isServer();
    static void setConnected(bool connected);
    static bool isConnected();
    static void setTimeout(float seconds, bool reset);
    static float getTimeout();
    static void setPeerAcceptedCallback(PeerCallback callback);
    static void setPeerDroppedCallback(PeerCallback callback);
    static void addNetMsgHandler(int32_t id, NetMsgHandler handler);
    // Queues the message to the peer, or to every active peer when null. Returns the number of peers
    // in the table. A body over HNETWORK_MAX_NETMSG_BODY is reported and nothing is sent.
    static int32_t sendReliable(const HNetMsg* message, HNetNode* peer);
    // Shorthand: a message with a body of `length` bytes.
    static int32_t sendMessage(uint32_t id, const void* body, uint32_t length, HNetNode* peer);

    static HNetNode* addPeerById(uint64_t userId);
    static HNetNode* connectToPeer(uint64_t userId);
    static HNetNode* findPeer(uint64_t userId);
    static void removePeer(HNetNode* peer);
    static void queueDrop(HNetNode* peer);
    static void flushOutgoing(HNetNode* peer, float now);
    static void disconnectAll();
    static void update();
    static void dispatchIncoming();

    static int32_t getPeerCount();
    static HNetNode* getPeer(int32_t index);
    // The frame time the transport and the session service measure everything with, in seconds.
    static float now();
    // Replaces the clock (tests); null restores the engine's frame timer.
    static void setTimeSource(TimeSource source);

    // ---- several machines in one process (tests) ----
    // A new transport state whose lobby questions go to `lobby`; its platform callbacks register
    // with the platform client current now.
    static HNetworkState* createState(SessionManager* lobby);
    static void destroyState(HNetworkState* state);
    // Null returns to the process's own state.
    static void setCurrentState(HNetworkState* state);
    static HNetworkState* currentState();
};
