// The hub: where clients meet. It keeps who is online, the lobbies with their members and data,
// runs lobby searches and passes datagrams between users. The in-process hub and the loopback hub
// both drive one of these; it is single-threaded (its owner serialises the calls).
//
// A connection speaks for the one user it said hello as, and for no other: the hub stamps every
// datagram it passes on with that user, and refuses a second connection for a user already here.
#pragma once

#include "wire.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace SteamStandIn {

typedef uint64 ConnId;

class HubCore {
public:
    using Sender = std::function<void(ConnId, std::vector<uint8>&&)>;

    explicit HubCore(Sender sender) : send_(std::move(sender)) {}

    // Handles one message from a connection; false when it broke the protocol (the owner then
    // closes the connection, and must still call disconnected).
    bool received(ConnId conn, const uint8* data, size_t size);
    // The connection is gone: its user leaves every lobby and goes offline.
    void disconnected(ConnId conn);
    // Sends the data changes made since the last flush, one message per lobby member however many
    // changes there were: what a burst of updates costs the hub stays bounded. The owner calls it
    // after each batch of received messages.
    void flush();
    // The connection said hello and was accepted.
    bool isGreeted(ConnId conn) const;
    // Its user is in a lobby, or has passed datagrams with a user who is still connected (the hub
    // does not see peer-to-peer sessions end, so an exchange counts until either side leaves).
    bool holdsLobbyOrSession(ConnId conn) const;
    // The user the connection said hello as (0 before its hello).
    uint64 userOf(ConnId conn) const;

private:
    struct Conn {
        bool greeted = false;
        uint64 user = 0;
        std::string persona;
        std::string realm;
        std::set<uint64> peers;   // users it has passed datagrams with
    };
    struct Lobby {
        std::string realm;
        wire::Snapshot state;
        uint64 pendingChangeBy = 0;   // who changed the data since the last flush (0: nobody)
    };

    bool hello(ConnId conn, wire::Reader& in);
    void createLobby(const Conn& from, ConnId conn, wire::Reader& in);
    void joinLobby(const Conn& from, ConnId conn, wire::Reader& in);
    void leaveLobby(uint64 user, uint64 lobby, uint32 change);
    void setLobbyData(const Conn& from, wire::Reader& in);
    void setLobbyJoinable(const Conn& from, wire::Reader& in);
    void requestLobbyList(const Conn& from, ConnId conn, wire::Reader& in);
    void passDatagram(const Conn& from, ConnId conn, wire::Reader& in);

    // Sends the lobby's state with the events (and a pending data change) to every member.
    void broadcast(Lobby& lobby, std::vector<wire::LobbyEvent> events);
    void sendDirectoryEntry(const Conn& about, bool online);
    Lobby* findLobby(const Conn& from, uint64 id);
    size_t membershipsOf(const Conn& user) const;
    ConnId connOf(const std::string& realm, uint64 user) const;

    Sender send_;
    std::map<ConnId, Conn> conns_;
    std::map<uint64, Lobby> lobbies_;
    uint32 lobbyCounter_ = 0;
};

}  // namespace SteamStandIn
