// The peer-to-peer interface of a client. Packets travel as datagrams through the hub, which may
// lose, delay and reorder them (the in-process hub's faults); reliable packets get sequence
// numbers, acknowledgements (cumulative plus a 64-packet bitmap) and retransmission with an
// adaptive time-out, so that each arrives once and in order.
//
// Datagram payloads (little-endian):
//   1 reliable:   u32 session, u32 sequence, i32 channel, u32 length, bytes
//   2 unreliable: i32 channel, u32 length, bytes
//   3 ack:        u32 session, u32 next expected sequence, u64 bitmap of the 64 after it
//   4 reset:      u32 session (the receiver no longer knows it; the sender starts afresh)
// A session is one sender's numbering towards one receiver; it starts at sequence 0.
#pragma once

#include "isteamnetworking.h"
#include "wire.h"

#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <vector>

namespace SteamStandIn {

class Client;

class NetworkingImpl final : public ISteamNetworking {
public:
    explicit NetworkingImpl(Client& client) : client_(client) {}

    bool SendP2PPacket(CSteamID steamIDRemote, const void* pubData, uint32 cubData, EP2PSend eP2PSendType,
                       int nChannel = 0) override;
    bool IsP2PPacketAvailable(uint32* pcubMsgSize, int nChannel = 0) override;
    bool ReadP2PPacket(void* pubDest, uint32 cubDest, uint32* pcubMsgSize, CSteamID* psteamIDRemote,
                       int nChannel = 0) override;
    bool AcceptP2PSessionWithUser(CSteamID steamIDRemote) override;
    bool CloseP2PSessionWithUser(CSteamID steamIDRemote) override;
    bool GetP2PSessionState(CSteamID steamIDRemote, P2PSessionState_t* pConnectionState) override;

    // The client starts: seeds the session numbers.
    void start(uint64 seed);
    // A datagram or an undeliverable notice from the hub (inside the callback pump).
    void handle(uint8 kind, wire::Reader& in);
    // After the hub's news: acknowledgements, retransmissions, held packets now allowed through.
    void tick();
    // Sends the acknowledgements due (the tick does too).
    void acknowledge();
    void onHubLost();
    void reset();

private:
    static constexpr uint32 kWindow = 64;              // packets in flight; the ack bitmap covers them
    static constexpr uint64 kInitialRtoMs = 300;
    static constexpr uint64 kMinRtoMs = 40;
    static constexpr uint64 kMaxRtoMs = 3000;
    static constexpr uint64 kGiveUpMs = 20000;         // unanswered this long: the session failed
    static constexpr uint32 kReceiveAhead = 256;       // later packets are not kept
    static constexpr size_t kMaxHeld = 1024;
    static constexpr size_t kMaxBufferedBytes = 8 * 1024 * 1024;   // early and held, per sender
    static constexpr size_t kMaxWaiting = 8192;
    static constexpr size_t kDeadSessions = 16;

    struct Packet {
        uint64 from = 0;
        int32 channel = 0;
        std::vector<uint8> bytes;
    };
    struct Outgoing {
        uint32 sequence = 0;
        int32 channel = 0;
        std::vector<uint8> bytes;
        uint64 firstSent = 0;
        uint64 lastSent = 0;
        bool sent = false;
        bool resent = false;
    };
    struct Remote {
        // sending
        uint32 sendSession = 0;   // 0: none yet
        uint32 nextSequence = 0;
        std::map<uint32, Outgoing> unacked;
        std::deque<Outgoing> waiting;   // beyond the window
        uint64 rto = kInitialRtoMs;
        double srtt = 0, rttvar = 0;
        bool measured = false;
        // receiving
        uint32 receiveSession = 0;
        uint32 expected = 0;
        std::map<uint32, Packet> early;   // arrived before their turn
        std::deque<uint32> deadSessions;  // ended sessions whose stragglers are refused
        bool ackDue = false;
        bool accepted = false;            // AcceptP2PSessionWithUser
        bool requested = false;           // P2PSessionRequest_t posted
        std::deque<Packet> held;          // in order, waiting for a lobby or an acceptance
        size_t buffered = 0;              // bytes in early and held
    };

    Remote& remote(uint64 user);
    void sendDatagram(uint64 to, wire::Writer& payload);
    void transmit(uint64 to, Remote& r, Outgoing& o, uint64 now);
    void fillWindow(uint64 to, Remote& r, uint64 now);
    void dropSending(Remote& r);
    void acknowledge(uint64 user, Remote& r);
    void receiveReliable(uint64 from, Remote& r, uint32 session, uint32 sequence, Packet&& p);
    void accept(uint64 from, Remote& r, Packet&& p);
    void releaseHeld(Remote& r);
    void onAck(uint64 from, Remote& r, uint32 session, uint32 next, uint64 bitmap, uint64 now);
    uint32 newSession();

    Client& client_;
    std::mutex mutex_;
    std::map<uint64, Remote> remotes_;
    std::map<int32, std::deque<Packet>> inbox_;   // by channel, readable
    std::mt19937 random_;
};

}  // namespace SteamStandIn
