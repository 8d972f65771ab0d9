// The loopback hub: separate processes of one machine meet on 127.0.0.1.

#include "steam_test_support.h"

#include "src/hub_loopback.h"
#include "src/wire.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

using namespace steamtest;
using SteamStandIn::Client;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kPatience = std::chrono::seconds(15);
constexpr unsigned kBusySeconds = 4;

// Pumps the client until `done` holds; false when the patience runs out.
bool pumpUntil(Client* c, const std::function<bool()>& done)
{
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
        {
            SteamStandIn::ScopedClient scope(c);
            SteamAPI_RunCallbacks();
        }
        if (done()) return true;
        ::usleep(2000);
    }
    return false;
}

struct Packet {
    CSteamID from;
    std::string data;
};

bool readOne(Packet& out)
{
    uint32 size = 0;
    if (!SteamNetworking()->IsP2PPacketAvailable(&size)) return false;
    out.data.assign(size, '\0');
    uint32 read = 0;
    return SteamNetworking()->ReadP2PPacket(out.data.data(), size, &read, &out.from);
}

SteamStandIn::ClientSettings onLoopback(SteamStandIn::ClientSettings s, uint16 port, const std::string& realm)
{
    s.hub = SteamStandIn::HubKind::Loopback;
    s.hubPort = port;
    s.hubRealm = realm;
    return s;
}

// The other process: opens a lobby, echoes every packet back until "bye". Its exit code says how
// it went (0 fine).
int hostProcess(const SteamStandIn::ClientSettings& settings, const std::string& token)
{
    Client* c = SteamStandIn::createClient(settings);
    SteamStandIn::setCurrentClient(c);
    if (!SteamAPI_Init()) return 10;
    ResultRecorder<LobbyCreated_t> created;
    created.expect(SteamMatchmaking()->CreateLobby(k_ELobbyTypePublic, 2));
    if (!pumpUntil(c, [&] { return !created.results.empty(); }) || created.results[0].m_eResult != k_EResultOK)
        return 11;
    const CSteamID lobby(created.results[0].m_ulSteamIDLobby);
    if (!SteamMatchmaking()->SetLobbyData(lobby, "probe", token.c_str())) return 12;
    bool bye = false;
    const bool finished = pumpUntil(c, [&] {
        Packet p;
        while (!bye && readOne(p)) {
            if (p.data == "bye") bye = true;
            else if (p.data == "busy") ::sleep(kBusySeconds);   // no pumping meanwhile, as in a long load
            else SteamNetworking()->SendP2PPacket(p.from, p.data.data(), static_cast<uint32>(p.data.size()), k_EP2PSendReliable);
        }
        return bye;
    });
    return finished ? 0 : 13;
}

// The guest's side of a meeting with hostProcess: finds its lobby, joins it; the host's user id.
CSteamID joinHostLobby(Client* guest, const std::string& token)
{
    // Search until the other process's lobby shows up.
    CSteamID lobby;
    const bool found = pumpUntil(guest, [&] {
        SteamMatchmaking()->AddRequestLobbyListStringFilter("probe", token.c_str(), k_ELobbyComparisonEqual);
        ResultRecorder<LobbyMatchList_t> list;
        list.expect(SteamMatchmaking()->RequestLobbyList());
        const auto until = Clock::now() + std::chrono::seconds(2);
        while (list.results.empty() && Clock::now() < until) {
            SteamAPI_RunCallbacks();
            ::usleep(1000);
        }
        if (list.results.empty() || list.results[0].m_nLobbiesMatching == 0) {
            ::usleep(20000);
            return false;
        }
        lobby = SteamMatchmaking()->GetLobbyByIndex(0);
        return true;
    });
    EXPECT_TRUE(found);
    if (!found) return CSteamID();

    ResultRecorder<LobbyEnter_t> entered;
    entered.expect(SteamMatchmaking()->JoinLobby(lobby));
    EXPECT_TRUE(pumpUntil(guest, [&] { return !entered.results.empty(); }));
    if (entered.results.empty() ||
        entered.results[0].m_EChatRoomEnterResponse != static_cast<uint32>(k_EChatRoomEnterResponseSuccess))
        return CSteamID();
    return SteamMatchmaking()->GetLobbyOwner(lobby);
}

// Says goodbye to hostProcess and waits for it to end well.
void sayByeAndWait(Client* guest, const CSteamID& hostId, pid_t host)
{
    EXPECT_TRUE(SteamNetworking()->SendP2PPacket(hostId, "bye", 3, k_EP2PSendReliable));
    int status = -1;
    const bool exited = pumpUntil(guest, [&] { return ::waitpid(host, &status, WNOHANG) == host; });
    if (!exited) {
        ::kill(host, SIGKILL);
        ::waitpid(host, &status, 0);
    }
    EXPECT_TRUE(exited) << "the other process did not finish";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << status;
}

int32 packetsUnacknowledged(const CSteamID& user)
{
    P2PSessionState_t state{};
    SteamNetworking()->GetP2PSessionState(user, &state);
    return state.m_nPacketsQueuedForSend;
}

}  // namespace

class SteamLoopback : public ClientTest {
protected:
    // Starts hostProcess in a child process and a guest here that joins its lobby.
    void meetHost()
    {
        const uint16 port = freePort();
        const std::string token = "probe-" + std::to_string(::getpid());
        const SteamStandIn::ClientSettings hostSettings = onLoopback(settingsFor(8002, "host"), port, dataHome());
        host = ::fork();
        ASSERT_GE(host, 0);
        if (host == 0) ::_exit(hostProcess(hostSettings, token));
        guest = start(onLoopback(settingsFor(8001, "guest"), port, dataHome()));
        hostId = joinHostLobby(guest, token);
        ASSERT_TRUE(hostId.IsValid());
    }

    pid_t host = -1;
    Client* guest = nullptr;
    CSteamID hostId;
};

TEST_F(SteamLoopback, EachDataFolderHasItsOwnHub)
{
    SteamStandIn::ClientSettings a = settingsFor(1, "a"), b = settingsFor(1, "a");
    b.dataHome = dataHome() + "/elsewhere";
    EXPECT_EQ(SteamStandIn::loopbackHubRealm(a), dataHome() + "/tarnwick");
    const uint16 portA = SteamStandIn::loopbackHubPort(a);
    EXPECT_GE(portA, 47810);
    EXPECT_LT(portA, 48810);
    EXPECT_EQ(SteamStandIn::loopbackHubPort(settingsFor(2, "b")), portA) << "same folder, same hub";
    b.hubRealm = "shared";
    a.hubRealm = "shared";
    EXPECT_EQ(SteamStandIn::loopbackHubPort(a), SteamStandIn::loopbackHubPort(b));
    a.hubPort = 50001;
    EXPECT_EQ(SteamStandIn::loopbackHubPort(a), 50001);
}

TEST_F(SteamLoopback, TwoProcessesFindEachOtherAndExchangePackets)
{
    ASSERT_NO_FATAL_FAILURE(meetHost());
    EXPECT_EQ(hostId.GetAccountID(), 8002u);
    EXPECT_STREQ(SteamFriends()->GetFriendPersonaName(hostId), "host");

    constexpr int kPackets = 30;
    for (int i = 0; i < kPackets; ++i) {
        const std::string data = "message " + std::to_string(i) + std::string(static_cast<size_t>(i) * 37, '#');
        ASSERT_TRUE(SteamNetworking()->SendP2PPacket(hostId, data.data(), static_cast<uint32>(data.size()),
                                                     k_EP2PSendReliable));
    }
    std::vector<std::string> echoes;
    EXPECT_TRUE(pumpUntil(guest, [&] {
        Packet p;
        while (readOne(p)) {
            EXPECT_EQ(p.from, hostId);
            echoes.push_back(p.data);
        }
        return echoes.size() >= kPackets;
    }));
    ASSERT_EQ(echoes.size(), static_cast<size_t>(kPackets));
    for (int i = 0; i < kPackets; ++i)
        EXPECT_EQ(echoes[static_cast<size_t>(i)], "message " + std::to_string(i) + std::string(static_cast<size_t>(i) * 37, '#'));
    sayByeAndWait(guest, hostId, host);
}

// A peer whose game does not pump callbacks for a while (a long load) still acknowledges what
// reaches it, so that the sender does not give the session up; the packets are read, in order,
// once the game pumps again.
TEST_F(SteamLoopback, APeerBusyWithoutPumpingStillAcknowledgesPackets)
{
    ASSERT_NO_FATAL_FAILURE(meetHost());
    ASSERT_TRUE(SteamNetworking()->SendP2PPacket(hostId, "busy", 4, k_EP2PSendReliable));
    ASSERT_TRUE(pumpUntil(guest, [&] { return packetsUnacknowledged(hostId) == 0; }));
    // The host has read "busy" and pumps no more for a few seconds.
    const auto sent = Clock::now();
    ASSERT_TRUE(SteamNetworking()->SendP2PPacket(hostId, "during", 6, k_EP2PSendReliable));
    ASSERT_TRUE(SteamNetworking()->SendP2PPacket(hostId, "after", 5, k_EP2PSendReliable));
    EXPECT_TRUE(pumpUntil(guest, [&] { return packetsUnacknowledged(hostId) == 0; }));
    EXPECT_LT(Clock::now() - sent, std::chrono::seconds(kBusySeconds) / 2) << "acknowledged only once the host pumped";

    std::vector<std::string> echoes;
    EXPECT_TRUE(pumpUntil(guest, [&] {
        Packet p;
        while (readOne(p)) echoes.push_back(p.data);
        return echoes.size() >= 2;
    }));
    EXPECT_EQ(echoes, (std::vector<std::string>{"during", "after"}));
    sayByeAndWait(guest, hostId, host);
}

namespace {

int connectRaw(uint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval patience{15, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void sendFrame(int fd, std::vector<uint8>& message)
{
    std::vector<uint8> frame;
    const uint32 n = static_cast<uint32>(message.size());
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<uint8>(n >> (8 * i)));
    frame.insert(frame.end(), message.begin(), message.end());
    ASSERT_EQ(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
}

// Reads frames until the hub hangs up; the kinds of the messages read.
std::vector<uint8> kindsUntilHangUp(int fd)
{
    std::vector<uint8> kinds, bytes;
    uint8 buffer[4096];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    for (size_t at = 0; bytes.size() - at > 4;) {
        const uint32 n = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32>(bytes[at + 3]) << 24;
        kinds.push_back(bytes[at + 4]);
        at += 4 + n;
    }
    return kinds;
}

}  // namespace

// The hub takes a connection for one user only: nothing before the hello, and no second
// connection for a user who is already there.
TEST_F(SteamLoopback, HubHoldsEachConnectionToOneUser)
{
    const uint16 port = freePort();
    std::unique_ptr<SteamStandIn::LoopbackServer> server = SteamStandIn::LoopbackServer::start(port);
    ASSERT_TRUE(server);
    EXPECT_FALSE(SteamStandIn::LoopbackServer::start(port)) << "the port is taken";

    Client* real = start(onLoopback(settingsFor(8101, "real"), port, "realm"));
    ResultRecorder<LobbyCreated_t> created;
    created.expect(SteamMatchmaking()->CreateLobby(k_ELobbyTypePublic, 2));   // connects
    ASSERT_TRUE(pumpUntil(real, [&] { return !created.results.empty(); }));

    const int early = connectRaw(port);
    ASSERT_GE(early, 0);
    SteamStandIn::wire::Writer datagram(SteamStandIn::wire::kSendDatagram);
    datagram.u64(SteamStandIn::userIdOf(real).ConvertToUint64());
    datagram.bytes("x", 1);
    sendFrame(early, datagram.data());
    EXPECT_EQ(kindsUntilHangUp(early), std::vector<uint8>{}) << "a datagram before any hello";
    ::close(early);

    const int copy = connectRaw(port);
    ASSERT_GE(copy, 0);
    SteamStandIn::wire::Writer hello(SteamStandIn::wire::kHello);
    hello.u32(SteamStandIn::wire::kProtocolVersion);
    hello.u64(SteamStandIn::userIdOf(real).ConvertToUint64());
    hello.str("impostor");
    hello.str("realm");
    sendFrame(copy, hello.data());
    EXPECT_EQ(kindsUntilHangUp(copy), std::vector<uint8>{SteamStandIn::wire::kHelloAck}) << "refused, then cut off";
    ::close(copy);
}
