/*
 * Runs an online session as a state machine, from opening or finding a lobby through the transport
 * connection to the shared player table and back out. begin() resets the state, then update()
 * advances m_sessionState once per frame through steps common to both roles and then serverStep()
 * or clientStep(). Incoming messages enter at defaultNetMsgHandler() and carry the joining
 * handshake between those steps. The host owns m_players, whose index is the player id, and sends
 * it to the clients as a whole. Sessions usually end through abortSession(), which lets a later
 * update() do the clean-up and show the message.
 */
#include "NetworkService.h"

#include <cstdio>
#include <cstring>

#include "NetPackets.h"
#include "PacketMenuInput.h"
#include "WireBytes.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Network/HNetwork.h"
#include "foundation/Services/SessionManager.h"
#include "foundation/Services/SessionQueryManager.h"
#include "foundation/Services/SystemEventProcessor.h"
#include "foundation/Util.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Saves/Profile.h"
#include "windows.h"

namespace {

// Set only through setNetworkService(). While it is null, getNetworkService() falls back to a
// static service built on first use, so that function does not return null.
NetworkService* g_current = nullptr;

constexpr float JOIN_TIMEOUT = 30.0f;
constexpr float ATTACH_TIMEOUT = 40.0f;
constexpr float PEER_LOST_TIMEOUT = 10.0f;
constexpr float SERVER_TRANSPORT_TIMEOUT = 89.0f;
constexpr float CLIENT_TRANSPORT_TIMEOUT = 90.0f;
constexpr float LOBBY_DATA_INTERVAL = 10.0f;
constexpr float PRESENCE_INTERVAL = 0.75f;
constexpr float CHECKSUM_REPEAT = 0.5f;

const uint32_t kSessionHandlers[] = {NM_JOIN, NM_SESSION_INFO, NM_IDENTIFY, NM_LOADED, NM_VOICE,
                                     NM_JOIN_ANSWER, NM_ACCEPTED, NM_LEAVING, NM_REMOVED, NM_PRESENCE};

SystemUserInfoWin32& processUserInfo()
{
    static SystemUserInfoWin32 info;
    return info;
}

}  // namespace

NetworkService* getNetworkService()
{
    if (g_current) return g_current;
    static NetworkService service;
    return &service;
}

void setNetworkService(NetworkService* service) { g_current = service; }

// ---- hooks ----

PuzzleState* NetworkServiceHooks::battle() { return PuzzleState::instance(); }

bool NetworkServiceHooks::isBattleTopState()
{
    PuzzleState* state = battle();
    return state && state->isTopState();
}

void NetworkServiceHooks::requestBattleAbort()
{
    if (PuzzleState* state = battle()) state->endRequested = 1;
}

// ---- construction and platform ----

NetworkService::NetworkService() : NetworkService(NetworkServicePlatform{}) {}

NetworkService::NetworkService(const NetworkServicePlatform& platform) : m_platform(platform)
{
    for (NetPlayer& p : m_players) p.reset();
}

NetworkService::~NetworkService()
{
    // The services hold a reference to this object and sit in the transport's table, so they go
    // first. Clearing g_current then keeps getNetworkService() from handing out a destroyed
    // service.
    destroyServices();
    if (g_current == this) g_current = nullptr;
}

SessionManagerWin32& NetworkService::lobby()
{
    // A platform object given to the constructor wins over the process-wide one. It is not deleted
    // here, so its owner must keep it alive as long as this service.
    return m_platform.lobby ? *m_platform.lobby : SessionManagerWin32::getInstance();
}

SessionQueryManagerWin32& NetworkService::search()
{
    return m_platform.search ? *m_platform.search : SessionQueryManagerWin32::getInstance();
}

SystemEventProcessor& NetworkService::events()
{
    return m_platform.events ? *m_platform.events : SystemEventProcessorWin32::getInstance();
}

SystemUserInfo& NetworkService::user() { return m_platform.user ? *m_platform.user : processUserInfo(); }

bool NetworkService::isLoggedOn() { return user().isLoggedOn(); }

uint64_t NetworkService::localUserId()
{
    uint64_t id = 0;
    user().getUserId(&id);
    return id;
}

float NetworkService::now() const { return HNetwork::now(); }

bool NetworkService::isHostPeer(const HNetNode* sender) const
{
    // Client handlers act only on messages that pass this test. m_hostUserId stays 0 until
    // clientStep() reads the lobby owner's peer id, so nobody passes as host before that.
    return !m_server && sender && m_hostUserId != 0 && sender->userId == m_hostUserId;
}

// Each call restarts the state's clock, even when the state stays the same. A time-out of 0 means
// no limit. Clearing m_lostDecided allows one new decision the next time SS_PEER_LOST is entered.
void NetworkService::setState(int32_t state, float timeout)
{
    m_sessionState = state;
    m_stateTime = now();
    m_stateTimeout = timeout;
    m_lostDecided = false;
}

// ---- starting and ending ----

void NetworkService::begin(bool server, int32_t maxPlayers, bool friendsOnly)
{
    // A running session is left untouched; whoever wants a new one must leave first, as
    // joinLobbyById() does.
    if (m_active) return;
    m_server = server ? 1 : 0;
    m_maxPlayers = maxPlayers;
    // An open session of 4 has 1 private and 3 public seats; a friends-only one has 4 private and
    // none public.
    m_privateSlots = friendsOnly ? maxPlayers : 1;
    HNetwork::shutdown();
    HNetwork::setServer(server);
    m_timerStart = 0;
    m_battleStarted = 0;
    m_inBattle = 0;
    m_voiceEnabled = 0;
    m_muteAll = 0;
    m_joinById = 0;
    m_messagePending = 0;
    m_messageCallback = nullptr;
    m_messageText.clear();
    m_messageTextId = -1;
    m_leaveReason = LEAVE_OTHER;
    m_hostUserId = 0;
    for (VoiceEntry& v : m_voice) v = VoiceEntry();
    for (uint32_t& s : m_peerStatus) s = PEER_UNCONFIRMED;
    for (PlayerLeaderboardStats& s : m_remoteStats) s.reset();
    // Must be set before update(), which does nothing for the session while it is inactive. That
    // first update only moves SS_STARTING on to SS_OPENING.
    m_active = 1;
    setState(SS_STARTING);
    update();
}

void NetworkService::startSessionWith(int32_t maxPlayers, bool friendsOnly) { begin(true, maxPlayers, friendsOnly); }

void NetworkService::startLobbySearch(const LobbySearchRequest& request)
{
    if (m_active) return;
    m_searchSize = request.size;
    m_searchExtra = request.extra;
    begin(false, request.size, false);
}

void NetworkService::joinLobbyById(uint64_t lobbyId)
{
    leaveSession();
    begin(false, 0, false);
    // Set after begin(), which zeroes the flag. That is early enough, because the update inside
    // begin() stops at SS_OPENING and the lobby id is read only by the following one.
    m_joinById = 1;
    m_joinLobby = lobbyId;
}

void NetworkService::refreshLobbySearch(const LobbySearchRequest* request)
{
    // A new list can be asked for only when the last search has finished; in any other state the
    // call changes nothing.
    if (m_sessionState != SS_SEARCH_DONE) return;
    if (request) {
        m_searchSize = request->size;
        m_searchExtra = request->extra;
    }
    search().clear();
    search().requestLobbyList(m_searchSize, -1);
    setState(SS_SEARCHING);
}

void NetworkService::selectServer(int32_t index)
{
    const int32_t results = search().getResultCount();
    if (index < 0 || index >= results) {
        logAssert("iNumResults > iServerIndex", __FILE__, "NetworkService::selectServer", __LINE__, "%d of %d", index,
                  results);
        return;
    }
    // The lobby id has to be read before search().clear() below, which discards the results the
    // index refers to.
    lobby().joinLobby(search().getResult(index).lobbyId);
    setState(SS_ENTERING_LOBBY);
    search().clear();
    m_joinById = 0;
}

// Ends the session at once, in a fixed order: say goodbye, flush, delete the services, free the
// seats, leave the lobby. Freeing a seat also removes its transport peer, so a goodbye sent later
// would have nobody to go to.
void NetworkService::leaveSession()
{
    if (m_active) {
        if (m_server) {
            HNetwork::sendMessage(NM_LEAVING, nullptr, 0, nullptr);
        } else if (NetPlayer* host = getHostPlayer()) {
            // A client tells the host alone; the host frees the seat and sends the new table to
            // the others.
            if (host->peer) HNetwork::sendMessage(NM_LEAVING, nullptr, 0, host->peer);
        }
        const float t = now();
        for (NetPlayer& p : m_players)
            if (p.peer) HNetwork::flushOutgoing(p.peer, t);
        destroyServices();
        for (VoiceEntry& v : m_voice) v = VoiceEntry();
        for (NetPlayer& p : m_players)
            if (p.isOccupied()) removePlayer(&p);
        if (m_sessionState != SS_IDLE) {
            lobby().leaveLobby();
            search().clear();
        }
        // Catches a battle that still uses some other queue than the single-player one;
        // destroyServices() above has already dealt with m_actionQueue.
        if (PuzzleState* battle = m_hooks->battle())
            if (battle->getQueue() && battle->getQueue() != &PuzzleState::singlePlayerQueue()) battle->useSinglePlayerQueue();
        m_active = 0;
        m_battleStarted = 0;
        m_inBattle = 0;
        m_voiceEnabled = 0;
        m_muteAll = 0;
        m_sessionState = SS_IDLE;
        m_stateTimeout = 0;
    }
    // Also runs when no session is active, so peers left in the transport are dropped either way.
    HNetwork::disconnectAll();
}

// With an active session this only stores the message and enters SS_LEAVING; update() does the
// leaving and shows the message more than a second later. Without one, the message is shown
// immediately. An empty message ends the session silently.
void NetworkService::abortSession(const std::u16string& message, MessageCallback callback)
{
    if (m_active) {
        if (!message.empty()) {
            m_messageText = message;
            m_messageCallback = callback;
            m_messagePending = 1;
        }
        setState(SS_LEAVING);
        // Peers go now but the seats stay occupied until leaveSession(), so menus can still read
        // names in the meantime. That later call then finds no peer left to flush.
        for (NetPlayer& p : m_players) {
            if (!p.peer) continue;
            HNetwork::removePeer(p.peer);
            p.peer = nullptr;
        }
        return;
    }
    leaveSession();
    if (!message.empty()) m_hooks->showCriticalMessage(message, callback, 0);
}

void NetworkService::abortSessionWithText(int32_t textId, MessageCallback callback)
{
    m_messageTextId = textId;
    // A negative id gives an empty text, which is how callers passing -1 end a session without any
    // message.
    abortSession(textId >= 0 ? Locale::getString(0, textId) : std::u16string(), callback);
}

void NetworkService::endSessionWithText(int32_t textId, MessageCallback callback)
{
    abortSessionWithText(textId, callback);
}

// Works like abortSession() but keeps peers and seats: update() returns the state to
// SS_CONNECTED_TO_SESSION after the pause.
void NetworkService::returnToLobby(const std::u16string& message, MessageCallback callback)
{
    if (m_active) {
        if (!message.empty()) {
            m_messageText = message;
            m_messageCallback = callback;
            m_messagePending = 1;
        }
        setState(SS_RETURN_TO_LOBBY);
        return;
    }
    if (!message.empty()) m_hooks->showCriticalMessage(message, callback, 0);
}

void NetworkService::reopenLobby()
{
    m_battleStarted = 0;
    lobby().unlockLobby();
}

void NetworkService::kickPlayer(NetPlayer* player)
{
    // Only the host may remove somebody, never himself (player 0), and not during a running
    // battle.
    if (!m_server || !player || !player->isOccupied() || player->playerId == 0) return;
    if (m_inBattle && m_battleStarted) return;
    if (player->isLocalUser()) return;
    // Sent before removePlayer(), which removes the very peer this goes to.
    if (player->peer) HNetwork::sendMessage(NM_REMOVED, nullptr, 0, player->peer);
    // Saved because removePlayer() resets the record and its id becomes NETPLAYERID_UNDEFINED.
    const int32_t id = player->playerId;
    removePlayer(player);
    if (countPlayers() < m_maxPlayers) {
        sendPlayerStatus(id, 3);
        if (!m_hooks->isOnlineSummaryActive()) events().broadcastPlayerLeft(nullptr, 1);
    }
    sendSessionInfo();
}

void NetworkService::backToOnlineMenu()
{
    getNetworkService()->hooks().returnToOnlineMenu();
}

// ---- the frame step ----

void NetworkService::update()
{
    // With no session left, a battle still on top of an online menu is asked to end.
    if (!m_active) {
        if (m_hooks->isBattleTopState() && m_hooks->isOnlineMenuOnline()) m_hooks->requestBattleAbort();
        return;
    }
    const float t = now();
    // SS_PEER_LOST is exempt because peerLostStep() keeps its own limit. A time-out of 0 never
    // expires.
    if (m_sessionState != SS_IDLE && m_sessionState != SS_PEER_LOST && m_stateTimeout != 0 &&
        t - m_stateTime > m_stateTimeout) {
        endSessionWithText(TEXT_SESSION_TIMED_OUT, backToOnlineMenu);
        return;
    }

    switch (m_sessionState) {
    case SS_STARTING:
        setState(SS_OPENING);
        break;
    case SS_OPENING: {
        PlayerLeaderboardStats own;
        const int32_t level = m_hooks->getLocalStats(own) ? own.getLevel() : 1;
        if (m_server) {
            // The first argument is the number of public seats, so an open session of 4 passes 3
            // and 1.
            lobby().createLobby(m_maxPlayers - m_privateSlots, m_privateSlots, 0, level);
            setState(SS_ENTERING_LOBBY);
        } else if (m_joinById) {
            lobby().joinLobby(m_joinLobby);
            setState(SS_ENTERING_LOBBY);
        } else {
            search().requestLobbyList(m_searchSize, level);
            setState(SS_SEARCHING);
        }
        break;
    }
    case SS_CONNECTED_TO_SESSION:
        updateVoice();
        break;
    case SS_LEAVING:
    case SS_RETURN_TO_LOBBY:
        // Holds the change back for more than a second, and for as long as the leaderboard is
        // open.
        if (t - m_stateTime > 1.0f && !m_hooks->isLeaderboardActive()) {
            if (m_sessionState == SS_LEAVING) {
                leaveSession();
            } else {
                if (m_battleStarted) reopenLobby();
                m_hooks->requestBattleAbort();
                m_hooks->setHeroSelectLocalReady(false);
                setState(SS_CONNECTED_TO_SESSION);
            }
            // Shown after the session was left or brought back, so the callback meets the new
            // state. The flag is cleared first, so the message appears once.
            if (m_messagePending) {
                m_messagePending = 0;
                m_hooks->showCriticalMessage(m_messageText, m_messageCallback, 0);
            }
        }
        break;
    case SS_PEER_LOST:
        peerLostStep();
        break;
    default:
        break;
    }
    // leaveSession() may just have run in the switch above; the role steps below must not work on
    // an ended session.
    if (!m_active) return;

    if (!m_battleStarted) {
        // Before a battle the lobby's limit is put back whenever something changed it. During a
        // battle the value is left to initBattle() and setTransportTimeout().
        const float wanted = m_server ? SERVER_TRANSPORT_TIMEOUT : CLIENT_TRANSPORT_TIMEOUT;
        if (HNetwork::getTimeout() != wanted) HNetwork::setTimeout(wanted, true);
    }
    if (m_server) serverStep();
    else clientStep();
}

void NetworkService::serverStep()
{
    switch (m_sessionState) {
    case SS_ENTERING_LOBBY:
        if (lobby().isBusy()) return;
        if (!lobby().hasLobby()) {
            endSessionWithText(-1, nullptr);
            return;
        }
        lobby().onMemberJoined(lobby().getMemberValue(), true);
        setState(SS_IN_LOBBY);
        break;
    case SS_IN_LOBBY: {
        if (lobby().isBusy()) return;
        lobby().refresh();
        HNetwork::setConnected(true);
        HNetwork::setTimeout(SERVER_TRANSPORT_TIMEOUT, true);
        createServices();
        // The host takes seat 0, since getHostPlayer() looks for id 0. He has no peer, being this
        // machine, and no slot yet.
        addPlayer(user().getPersonaName(), lobby().getMemberValue(), localUserId(), lobby().getLobbyOwner(), nullptr,
                  -1, 0);
        // No real first value is -1 (it is 0 or 1), so the first writeLobbyData() always finds a
        // difference and writes.
        for (int32_t i = 0; i < 6; ++i) m_lobbyData[i] = -1;
        m_lobbyData[6] = 0;
        setState(SS_CONNECTED_TO_SESSION);
        break;
    }
    case SS_CONNECTED_TO_SESSION:
        // Called every frame; writeLobbyData() itself decides whether anything has to be sent.
        if (HNetwork::isConnected() && lobby().hasLobby()) writeLobbyData(false);
        else endSessionWithText(TEXT_SESSION_LOST, backToOnlineMenu);
        break;
    default:
        break;
    }
}

void NetworkService::clientStep()
{
    switch (m_sessionState) {
    case SS_SEARCHING: {
        const int32_t status = search().getStatus();
        // While the search runs the state stays. Any result other than STATUS_DONE clears the
        // search and ends the session without a message.
        if (status == SessionQueryManager::STATUS_SEARCHING || status == SessionQueryManager::STATUS_SEARCHING_TOO)
            return;
        if (status == SessionQueryManager::STATUS_DONE) {
            setState(SS_SEARCH_DONE);
            return;
        }
        search().clear();
        endSessionWithText(-1, nullptr);
        break;
    }
    case SS_ENTERING_LOBBY:
        if (lobby().isBusy()) return;
        if (lobby().hasLobby()) {
            lobby().onMemberJoined(lobby().getMemberValue(), false);
            setState(SS_IN_LOBBY);
            return;
        }
        // Records why the lobby could not be entered before leaveSession(), which does not touch
        // m_leaveReason.
        switch (lobby().getEnterResult()) {
        case SessionManager::ENTER_FULL: m_leaveReason = LEAVE_SESSION_FULL; break;
        case SessionManager::ENTER_GONE: m_leaveReason = LEAVE_LOBBY_GONE; break;
        default: m_leaveReason = LEAVE_OTHER; break;
        }
        leaveSession();
        break;
    case SS_IN_LOBBY:
        if (lobby().isBusy()) return;
        setState(SS_CONNECTING_TO_HOST, JOIN_TIMEOUT);
        lobby().isOwnerMember();
        break;
    case SS_CONNECTING_TO_HOST:
        // Here 0 means that the owner is in the lobby; any other result ends the attempt.
        if (lobby().isOwnerMember() == 0) {
            uint64_t peerId = 0;
            lobby().getPeerId(lobby().getLobbyOwner(), &peerId);
            // Must be known before the host's first message arrives, or isHostPeer() would refuse
            // NM_IDENTIFY and the handshake would not begin.
            m_hostUserId = peerId;
            HNetwork::setConnected(true);
            HNetwork::connectToPeer(peerId);
            HNetwork::setTimeout(CLIENT_TRANSPORT_TIMEOUT, true);
            createServices();
            // The host answers within the join time-out or the session ends with a message.
            setState(SS_JOINING, JOIN_TIMEOUT);
        } else {
            m_leaveReason = LEAVE_HOST_NOT_IN_LOBBY;
            leaveSession();
        }
        break;
    case SS_ESTABLISHING_PEER_CONNECTIONS:
        // Tried again each frame until nobody lacks a peer, for at most ATTACH_TIMEOUT (40
        // seconds), after which update() ends the session.
        if (!attachPeers(true)) {
            sendStatsToRemotePlayers();
            setState(SS_CONNECTED_TO_SESSION);
            // A scripted match of several machines lets the next one join once this one is in: the
            // host numbers the players in the order they join.
            char line[80];
            const NetPlayer* me = getLocalPlayer();
            std::snprintf(line, sizeof line, "Online session: joined as player %d of %d.\n", me ? me->playerId : -1,
                          m_maxPlayers);
            OutputDebugStringA(line);
        }
        break;
    case SS_CONNECTED_TO_SESSION:
        if (!HNetwork::isConnected()) leaveSession();
        else if (!m_battleStarted) attachPeers(false);
        break;
    default:
        break;
    }
}

// Gives a transport peer to each remote player who has none and returns true while somebody still
// lacks one. With addMissing a peer is created if none is found; without it only an existing peer
// is picked up, which is how players who join later are attached.
bool NetworkService::attachPeers(bool addMissing)
{
    bool missing = false;
    for (NetPlayer& p : m_players) {
        if (!p.isOccupied() || p.isLocalUser() || p.peer) continue;
        // As with isOwnerMember(), 0 means present. A player not yet seen in the lobby is left for
        // the next frame.
        if (lobby().isLobbyMember(p.peerId) != 0) {
            missing = true;
            continue;
        }
        HNetNode* node = HNetwork::findPeer(p.peerId);
        if (!node && addMissing) node = HNetwork::addPeerById(p.peerId);
        if (!node) {
            missing = true;
            continue;
        }
        p.peer = node;
        sendLocalStatsTo(node);
    }
    return missing;
}

// Creates only what does not exist yet, so a repeated call keeps the running services and their
// data, while handlers and callbacks are set again each time.
void NetworkService::createServices()
{
    if (!m_battleData) {
        m_battleData = new PacketBattleData(*this);
        HNetworkService::registerService(m_battleData);
    }
    if (!m_actionQueue) {
        m_actionQueue = new MultiPlayerActionQueue(*this);
        m_actionQueue->reset();
        HNetworkService::registerService(m_actionQueue);
    }
    if (!m_settings) {
        m_settings = new PacketMultiplayerSettings(*this);
        HNetworkService::registerService(m_settings);
    }
    if (!m_menuInput) {
        m_menuInput = new PacketMenuInput(*this);
        HNetworkService::registerService(m_menuInput);
    }
    PacketMenuInput::registerHandlers();
    if (!m_playerStats) {
        m_playerStats = new PacketPlayerStats(*this);
        HNetworkService::registerService(m_playerStats);
    }
    for (uint32_t id : kSessionHandlers) HNetwork::addNetMsgHandler((int32_t)id, defaultNetMsgHandler);
    HNetwork::setPeerAcceptedCallback(onPeerAccepted);
    // Also restores the callback that the NM_REMOVED handler takes away, so the next session hears
    // of dropped peers again.
    HNetwork::setPeerDroppedCallback(onPeerDropped);
}

namespace {
// Takes a session service off the transport's table and deletes it.
template <class Service> void dropService(Service*& service)
{
    // Taken off the transport's table before it is deleted, so the table never points to a dead
    // service. The member is passed by reference and ends up null, which lets createServices()
    // build it anew.
    if (!service) return;
    HNetworkService::unregisterService(Service::SERVICE_ID);
    delete service;
    service = nullptr;
}
} // namespace

void NetworkService::destroyServices()
{
    // The battle must let go of m_actionQueue before it is deleted, or it would go on reading a
    // freed queue.
    if (m_actionQueue)
        if (PuzzleState* battle = m_hooks->battle())
            if (battle->getQueue() == m_actionQueue) battle->useSinglePlayerQueue();
    dropService(m_actionQueue);
    dropService(m_battleData);
    dropService(m_settings);
    dropService(m_menuInput);
    dropService(m_playerStats);
}

// ---- lobby data ----

void NetworkService::computeLobbyData(int32_t values[7])
{
    values[0] = m_maxPlayers == 4 ? 1 : 0;
    for (int32_t s = 0; s < 4; ++s) {
        int32_t& status = values[1 + s];
        NetPlayer* p = findPlayerBySlot(s);
        // Status 1 is a slot beyond the size of the match, 0 a free one, 2 a taken one without a
        // valid hero choice, and 3 or more a chosen hero. In a two-player match slots 2 and 3
        // report 1; a hero code of 5 is written as 8.
        if (s >= m_maxPlayers) status = 1;
        else if (!p) status = 0;
        else if (p->getTeam() < 0 || !m_hooks->isHeroChoiceValid(p->playerId) || !m_battleData) status = 2;
        else status = 3 + Profile::makeHeroCode(m_battleData->getFaction(p->getTeam()), m_battleData->getSpell(p->playerId));
    }
    int32_t sum = 0, count = 0;
    for (const NetPlayer& p : m_players) {
        if (!p.isOccupied()) continue;
        sum += getPlayerLevel(&p);
        ++count;
    }
    // Whole-number average: levels 4 and 7 give 5. An empty table counts as level 1, which also
    // avoids dividing by zero.
    values[5] = count ? sum / count : 1;
    const uint8_t* settings = m_settings ? m_settings->data() : nullptr;
    // Bit 4 is always set, bit 1 tells of a turn clock and bit 0 of any of the three low option
    // bits. A match with both gives 0x13.
    values[6] = 0x10 | ((settings && settings[4]) ? 2 : 0) | ((settings && (settings[7] & 7)) ? 1 : 0);
}

void NetworkService::writeLobbyData(bool force)
{
    int32_t values[7];
    computeLobbyData(values);
    const float t = now();
    // A change is written at once and unchanged data again after more than 10 seconds; force skips
    // both tests.
    const bool changed = std::memcmp(values, m_lobbyData, sizeof values) != 0;
    if (!changed && !force && t - m_lobbyDataTime <= LOBBY_DATA_INTERVAL) return;
    lobby().setLobbyData(values[0], values[1], values[2], values[3], values[4], values[5], values[6]);
    std::memcpy(m_lobbyData, values, sizeof values);
    m_lobbyDataTime = t;
}

// ---- peers ----

void NetworkService::onPeerAccepted(HNetNode* peer)
{
    // The handshake starts here: the host sends NM_IDENTIFY, the client replies with NM_JOIN, the
    // host with NM_JOIN_ANSWER, the client with NM_ACCEPTED, and the host then sends
    // NM_SESSION_INFO.
    if (HNetwork::isServer()) HNetwork::sendMessage(NM_IDENTIFY, nullptr, 0, peer);
}

void NetworkService::onPeerDropped(HNetNode* peer) { getNetworkService()->peerDropped(peer); }

void NetworkService::peerDropped(HNetNode* peer)
{
    if (!m_active) {
        HNetwork::removePeer(peer);
        return;
    }
    // During a battle nobody is removed yet. The state changes to SS_PEER_LOST so that
    // peerLostStep() can first find out which players still answer.
    if (m_inBattle && m_battleStarted) {
        // A second loss during the wait must not restart the clock or allow a second decision.
        if (m_sessionState != SS_PEER_LOST) {
            if (NetPlayer* me = getLocalPlayer()) m_peerStatus[me->playerId] = PEER_CONFIRMED;
            setState(SS_PEER_LOST, PEER_LOST_TIMEOUT);
        }
        // PEER_LEFT is kept: a player who announced his leaving is not counted as lost when his
        // connection then ends.
        if (NetPlayer* p = findPlayerByPeer(peer))
            if (m_peerStatus[p->playerId] != PEER_LEFT) m_peerStatus[p->playerId] = PEER_LOST;
        return;
    }
    NetPlayer* player = findPlayerByPeer(peer);
    // In the lobby the host simply frees the seat and goes on. If he is not logged on, control
    // falls through to the end of the session.
    if (m_server && isLoggedOn()) {
        removePeerAndAnnounce(peer);
        writeLobbyData(true);
        return;
    }
    if (!m_server) {
        if (!player) {
            // Not anybody of the session: only the bare peer goes.
            HNetwork::removePeer(peer);
            return;
        }
        // Another client heard from within the time-out keeps his seat here; the host's next table
        // decides about it. Losing the host, or a player silent for longer, ends the session.
        if (player->playerId != 0 && now() - peer->lastReceived <= HNetwork::getTimeout()) return;
    }
    events().broadcastSessionLost(player);
    endSessionWithText(-1, nullptr);
}

void NetworkService::peerLostStep()
{
    bool waiting = false;
    for (const NetPlayer& p : m_players)
        if (p.isOccupied() && !p.isLocalUser() && m_peerStatus[p.playerId] == PEER_UNCONFIRMED) waiting = true;
    const float t = now();
    const float elapsed = t - m_stateTime;
    // Decides once, after more than 1 second if every remote player is accounted for, otherwise
    // after more than 10. With one player still unconfirmed at 4 seconds the wait goes on.
    if (!m_lostDecided && ((!waiting && elapsed > 1.0f) || elapsed > PEER_LOST_TIMEOUT)) {
        m_lostDecided = true;
        NetPlayer* lost = nullptr;
        for (NetPlayer& p : m_players)
            if (p.isOccupied() && m_peerStatus[p.playerId] == PEER_LOST) lost = &p;
        NetPlayer copy;
        // Listeners get a copy and not the table's own record, which removeLost() resets. With
        // several players lost, the one with the highest id is reported.
        if (lost) copy.assign(*lost);
        auto removeLost = [this]() {
            for (NetPlayer& p : m_players)
                if (p.isOccupied() && m_peerStatus[p.playerId] == PEER_LOST) removePlayer(&p);
        };
        if (m_server) {
            if (isLoggedOn()) events().broadcastPlayerLeft(lost ? &copy : nullptr, 2);
            else events().broadcastConnectionLost(0, 0);
            // Outside hero selection the state stays SS_PEER_LOST with the decision made, so later
            // frames only send presence messages.
            if (m_hooks->isHeroSelectActive()) setState(SS_CONNECTED_TO_SESSION);
            removeLost();
            return;
        }
        NetPlayer* host = getHostPlayer();
        // A client plays on only if the host has confirmed himself and the local user is still
        // logged on; otherwise the session ends below.
        if (host && m_peerStatus[0] == PEER_CONFIRMED && isLoggedOn()) {
            events().broadcastPlayerLeft(lost ? &copy : nullptr, 2);
            removeLost();
            return;
        }
        // Value 2 makes the receivers mark this player as PEER_LEFT. It is flushed at once because
        // endSessionWithText() removes the peers straight away.
        sendPresence(2, nullptr);
        for (NetPlayer& p : m_players)
            if (p.peer) HNetwork::flushOutgoing(p.peer, t);
        events().broadcastSessionLost(host);
        endSessionWithText(-1, nullptr);
        return;
    }
    // While the state lasts, a sign of life goes out at intervals of more than 0.75 seconds, so
    // one lost message does not make a player look gone.
    if (t - m_lastPing > PRESENCE_INTERVAL) {
        m_lastPing = t;
        sendPresence(0, nullptr);
    }
}

void NetworkService::sendPresence(uint32_t value, HNetNode* peer)
{
    uint8_t body[4];
    wire::put32(body, value);
    HNetwork::sendMessage(NM_PRESENCE, body, sizeof body, peer);
}

void NetworkService::sendPlayerStatus(int32_t playerId, int32_t code)
{
    uint8_t body[8];
    wire::put32(body, (uint32_t)playerId);
    wire::put32(body + 4, (uint32_t)code);
    HNetwork::sendMessage(NM_PLAYER_STATUS, body, sizeof body, nullptr);
}

// ---- player table ----

NetPlayer* NetworkService::getPlayer(int32_t playerId)
{
    // A free seat gives null just like an id out of range, so callers need a single test.
    if (playerId < 0 || playerId >= MAX_PLAYERS) return nullptr;
    return m_players[playerId].isOccupied() ? &m_players[playerId] : nullptr;
}

NetPlayer* NetworkService::getLocalPlayer()
{
    for (NetPlayer& p : m_players)
        if (p.isOccupied() && p.isLocalUser()) return &p;
    return nullptr;
}

int32_t NetworkService::getLocalPlayerPad() const
{
    NetPlayer* p = const_cast<NetworkService*>(this)->getLocalPlayer();
    return p ? p->playerId : NETPLAYERID_UNDEFINED;
}

int32_t NetworkService::getLocalPlayerTeam() const
{
    NetPlayer* p = const_cast<NetworkService*>(this)->getLocalPlayer();
    return p ? p->getTeam() : -1;
}

NetPlayer* NetworkService::getHostPlayer()
{
    for (NetPlayer& p : m_players)
        if (p.isOccupied() && p.playerId == 0) return &p;
    return nullptr;
}

NetPlayer* NetworkService::findPlayerBySlot(int32_t slot)
{
    // Several players may have no slot at the same time, so -1 cannot name one of them.
    if (slot == -1) return nullptr;
    for (NetPlayer& p : m_players)
        if (p.isOccupied() && p.slot == slot) return &p;
    return nullptr;
}

NetPlayer* NetworkService::getTeammate(const NetPlayer* player)
{
    if (!player) return nullptr;
    // Indexed by slot: the partner of slot 1 is slot 3, and the other way round.
    static const int32_t mate[4] = {2, 3, 0, 1};
    if (player->slot < 0 || player->slot > 3) return nullptr;
    return findPlayerBySlot(mate[player->slot]);
}

NetPlayer* NetworkService::findPlayerByPeer(const HNetNode* peer)
{
    if (!peer) return nullptr;
    for (NetPlayer& p : m_players)
        if (p.isOccupied() && p.peer == peer) return &p;
    return nullptr;
}

int32_t NetworkService::getPlayerIdByPeer(const HNetNode* peer) const
{
    NetPlayer* p = const_cast<NetworkService*>(this)->findPlayerByPeer(peer);
    return p ? p->playerId : NETPLAYERID_UNDEFINED;
}

int32_t NetworkService::countPlayers() const
{
    int32_t n = 0;
    for (const NetPlayer& p : m_players)
        if (p.isOccupied()) ++n;
    return n;
}

uint32_t NetworkService::getPeerStatus(int32_t playerId) const
{
    return (playerId >= 0 && playerId < MAX_PLAYERS) ? m_peerStatus[playerId] : PEER_UNCONFIRMED;
}

NetPlayer* NetworkService::addPlayer(const char* name, uint32_t platformValue, uint64_t userId, uint64_t peerId,
                                     HNetNode* peer, int32_t slot, int32_t requestedId)
{
    int32_t index = -1;
    // NETPLAYERID_UNDEFINED asks for the lowest free seat. A user who already has a seat gets that
    // record back unchanged, so joining twice does not use up two. A definite id is for the host's
    // own seat and for clients copying the host's table, and overwrites whatever is there.
    if (requestedId == NETPLAYERID_UNDEFINED) {
        for (NetPlayer& p : m_players)
            if (p.isOccupied() && p.userId == userId) return &p;
        for (int32_t i = 0; i < MAX_PLAYERS && index < 0; ++i)
            if (!m_players[i].isOccupied()) index = i;
        if (index < 0) return nullptr;
    } else if (requestedId >= 0 && requestedId < MAX_PLAYERS) {
        index = requestedId;
    } else {
        return nullptr;
    }
    m_players[index].set(name, platformValue, userId, peerId, index, slot, peer);
    // A name that decodes to nothing would leave the position looking free.
    if (!m_players[index].isOccupied()) m_players[index].name[0] = u'?';
    return &m_players[index];
}

void NetworkService::removePlayer(NetPlayer* player)
{
    if (!player) return;
    char name[NETPLAYER_NAME_LEN];
    // Name and platform value are read for the lobby before reset() wipes them.
    player->getNameAscii(name);
    lobby().onMemberLeft(player->platformValue, name);
    if (player->playerId >= 0 && player->playerId < MAX_PLAYERS) {
        if (m_battleData) m_battleData->clearPlayer(player->playerId);
        if (m_menuInput) m_menuInput->clearPlayerState(player->playerId);
    }
    // Saved because reset() clears the pointer. The peer goes last, when no seat refers to it any
    // more.
    HNetNode* peer = player->peer;
    player->reset();
    if (peer) HNetwork::removePeer(peer);
}

void NetworkService::sendSessionInfo()
{
    if (!m_server) {
        logAssert("isServer()", __FILE__, "NetworkService::sendSessionInfo", __LINE__, "not the host");
        return;
    }
    // Zeroed first, so a free seat goes out with an empty name, which is how handleSessionInfo()
    // recognises it.
    uint8_t body[SESSION_INFO_SIZE] = {};
    for (int32_t i = 0; i < MAX_PLAYERS; ++i) {
        uint8_t* e = body + SESSION_INFO_ENTRY_SIZE * i;
        const NetPlayer& p = m_players[i];
        wire::put32(e, p.platformValue);
        wire::put64(e + 4, p.userId);
        wire::put64(e + 12, p.peerId);
        wire::put32(e + 20, (uint32_t)p.slot);
        if (p.isOccupied()) p.getNameAscii(reinterpret_cast<char*>(e + 24));
    }
    const int32_t publicSlots = m_maxPlayers - m_privateSlots;
    // The seat counts follow the four entries of 24 bytes of fields and 64 of name: 4 times 88 is
    // 352.
    wire::put32(body + 352, (uint32_t)(publicSlots > 0 ? publicSlots : 0));
    wire::put32(body + 356, (uint32_t)(m_privateSlots > 0 ? m_privateSlots : 0));
    HNetwork::sendMessage(NM_SESSION_INFO, body, sizeof body, nullptr);
}

void NetworkService::sendLocalStatsTo(HNetNode* peer)
{
    if (!m_playerStats || !peer) return;
    PlayerLeaderboardStats own;
    // The result is ignored on purpose of the flow: without local statistics the freshly built
    // record is sent, and the peer's own are requested all the same.
    m_hooks->getLocalStats(own);
    m_playerStats->sendStats(own, peer);
    m_playerStats->requestStats(peer);
}

void NetworkService::sendStatsToRemotePlayers()
{
    for (NetPlayer& p : m_players)
        if (p.isOccupied() && !p.isLocalUser() && p.peer) sendLocalStatsTo(p.peer);
}

const PlayerLeaderboardStats& NetworkService::getRemoteStats(int32_t playerId) const
{
    // An id out of range gets an empty record, so the reference returned is valid for any
    // argument.
    static const PlayerLeaderboardStats none;
    return (playerId >= 0 && playerId < MAX_PLAYERS) ? m_remoteStats[playerId] : none;
}

void NetworkService::storeRemoteStats(int32_t playerId, const PlayerLeaderboardStats& stats)
{
    if (playerId >= 0 && playerId < MAX_PLAYERS) m_remoteStats[playerId].copyFrom(stats);
}

// ---- session messages ----

void NetworkService::defaultNetMsgHandler(const HNetMsg* message, HNetNode* sender)
{
    if (message && sender) getNetworkService()->handleMessage(message, sender);
}

void NetworkService::handleMessage(const HNetMsg* message, HNetNode* sender)
{
    const uint8_t* body = static_cast<const uint8_t*>(message->m_data);
    const uint32_t length = message->m_length;
    switch (message->id) {
    case NM_VOICE:
        break;   // no voice chat on this platform
    case NM_IDENTIFY: {
        if (m_server) {
            logAssert("!isServer()", __FILE__, "NetworkService::defaultNetMsgHandler", __LINE__, "identify on the host");
            return;
        }
        if (!isHostPeer(sender)) return;
        uint8_t record[JOIN_RECORD_SIZE] = {};
        const char* persona = user().getPersonaName();
        // At most 63 bytes are copied into the zeroed record, so byte 63 stays the terminator
        // however long the name is.
        std::strncpy(reinterpret_cast<char*>(record), persona ? persona : "", 63);
        wire::put32(record + 64, lobby().getMemberValue());
        wire::put64(record + 68, localUserId());
        wire::put64(record + 76, lobby().getLocalPeerId());
        wire::put32(record + 84, 0xFFFFFFFFu);
        record[88] = m_joinById;
        HNetwork::sendMessage(NM_JOIN, record, sizeof record, sender);
        break;
    }
    case NM_JOIN: {
        // The exact length is checked before the body is read, since the offsets below rely on it.
        if (!m_server || length != JOIN_RECORD_SIZE) return;
        char name[64];
        std::memcpy(name, body, 64);
        name[63] = 0;
        const uint32_t value = wire::get32(body + 64);
        const uint64_t userId = wire::get64(body + 68);
        const uint64_t peerId = wire::get64(body + 76);
        // Answer 0 means no free seat, 1 accepted and 2 refused. The client turns them into its
        // leave reason or goes on to the next step.
        uint32_t answer = 0;
        if (userId != sender->userId || peerId != sender->userId) {
            answer = 2;   // somebody speaking for another user
        } else if (countPlayers() < m_maxPlayers) {
            if (NetPlayer* p = addPlayer(name, value, userId, peerId, sender, -1, NETPLAYERID_UNDEFINED)) {
                // addPlayer() may have returned the seat this user already held, with an older
                // peer in it, so the peer is set again.
                p->peer = sender;
                lobby().onMemberJoined(value, false);
                answer = 1;
            }
        }
        uint8_t reply[4];
        wire::put32(reply, answer);
        HNetwork::sendMessage(NM_JOIN_ANSWER, reply, sizeof reply, sender);
        break;
    }
    case NM_JOIN_ANSWER: {
        if (m_server) {
            logAssert("!HNetwork::isServer()", __FILE__, "NetworkService::defaultNetMsgHandler", __LINE__, "join answer");
            return;
        }
        // Accepted only while this client waits for it, so a late or repeated answer cannot move
        // the state back.
        if (!isHostPeer(sender) || length != 4 || m_sessionState != SS_JOINING) return;
        const uint32_t answer = wire::get32(body);
        if (answer == 1) {
            HNetwork::sendMessage(NM_ACCEPTED, nullptr, 0, sender);
            setState(SS_WAITING_FOR_SESSION_INFO, JOIN_TIMEOUT);
        } else {
            m_leaveReason = answer == 2 ? LEAVE_REFUSED : LEAVE_SESSION_FULL;
            endSessionWithText(-1, nullptr);
        }
        break;
    }
    case NM_ACCEPTED:
        if (!m_server) {
            logAssert("HNetwork::isServer()", __FILE__, "NetworkService::defaultNetMsgHandler", __LINE__, "accepted");
            return;
        }
        // The sender must have received a seat through NM_JOIN; anybody else gets neither the
        // table nor the settings.
        if (!findPlayerByPeer(sender)) return;
        sendSessionInfo();
        if (m_settings) m_settings->sendTo(sender);
        if (m_playerStats) {
            PlayerLeaderboardStats own;
            m_hooks->getLocalStats(own);
            m_playerStats->sendStats(own, sender);
        }
        break;
    case NM_SESSION_INFO:
        if (m_server) {
            logAssert("!HNetwork::isServer()", __FILE__, "NetworkService::defaultNetMsgHandler", __LINE__, "info");
            return;
        }
        if (!isHostPeer(sender) || length != SESSION_INFO_SIZE) return;
        // The table is also taken after joining, because the host sends it again whenever somebody
        // joins or leaves.
        if (m_sessionState != SS_WAITING_FOR_SESSION_INFO && m_sessionState != SS_ESTABLISHING_PEER_CONNECTIONS &&
            m_sessionState != SS_CONNECTED_TO_SESSION && m_sessionState != SS_RETURN_TO_LOBBY)
            return;
        handleSessionInfo(body, sender);
        break;
    case NM_LOADED:
        if (NetPlayer* p = findPlayerByPeer(sender)) p->loaded = 1;
        break;
    case NM_LEAVING:
        if (!m_server) {
            if (!isHostPeer(sender)) return;
            events().broadcastSessionLost(getHostPlayer());
            endSessionWithText(-1, nullptr);
            return;
        }
        handleLeaving(sender);
        break;
    case NM_REMOVED:
        if (m_server || !isHostPeer(sender)) return;
        // The connection will drop after this message; without the callback, peerDropped() does
        // not report a lost session on top of the removal text.
        HNetwork::setPeerDroppedCallback(nullptr);
        endSessionWithText(TEXT_REMOVED_BY_HOST, backToOnlineMenu);
        break;
    case NM_PRESENCE: {
        if (length != 4) return;
        NetPlayer* p = findPlayerByPeer(sender);
        if (!p) return;
        const uint32_t value = wire::get32(body);
        if (value == 0) {
            const uint32_t before = m_peerStatus[p->playerId];
            m_peerStatus[p->playerId] = PEER_CONFIRMED;
            // Answered only when the sender was not yet confirmed. If each presence message were
            // answered, two machines would reply to one another without end.
            if (before != PEER_CONFIRMED) sendPresence(0, sender);
        } else if (value == 2) {
            m_peerStatus[p->playerId] = PEER_LEFT;
        }
        break;
    }
    default:
        break;
    }
}

void NetworkService::handleSessionInfo(const uint8_t* body, HNetNode* sender)
{
    // Added as 64-bit values because both numbers come from the network: 2147483647 plus 1 would
    // overflow 32 bits before the range check.
    const int64_t publicSlots = (int32_t)wire::get32(body + 352);
    const int64_t privateSlots = (int32_t)wire::get32(body + 356);
    const int64_t count = publicSlots + privateSlots;
    if (count < 2 || count > MAX_PLAYERS) {
        logAssert("mi_maxPlayers <= MAX_PLAYERS", __FILE__, "NetworkService::defaultNetMsgHandler", __LINE__,
                  "session of %lld players refused", (long long)count);
        return;
    }
    m_maxPlayers = (int32_t)count;
    m_privateSlots = (int32_t)privateSlots;
    for (int32_t i = 0; i < MAX_PLAYERS; ++i) {
        const uint8_t* e = body + SESSION_INFO_ENTRY_SIZE * i;
        char name[64];
        std::memcpy(name, e + 24, 64);
        name[63] = 0;
        const uint32_t value = wire::get32(e);
        const uint64_t userId = wire::get64(e + 4);
        const uint64_t peerId = wire::get64(e + 12);
        int32_t slot = (int32_t)wire::get32(e + 20);
        // Any slot outside 0 to 3 becomes -1, since slots are later used as array indexes.
        if (slot < -1 || slot > 3) slot = -1;
        NetPlayer& p = m_players[i];
        // The position in the message is the player id. An empty name means a free seat, and a
        // player still sitting there is removed.
        if (name[0] == 0) {
            if (p.isOccupied()) removePlayer(&p);
        } else if (!p.isOccupied()) {
            lobby().onMemberJoined(value, i == 0);
            // Only entry 0, the host, has a known peer: the sender. The others stay without one
            // until attachPeers() finds or adds theirs.
            addPlayer(name, value, userId, peerId, i == 0 ? sender : nullptr, slot, i);
        } else if (p.slot != slot) {
            p.slot = slot;
        }
    }
    // Only the first table moves the state on; later ones just update the seats.
    if (m_sessionState == SS_WAITING_FOR_SESSION_INFO) setState(SS_ESTABLISHING_PEER_CONNECTIONS, ATTACH_TIMEOUT);
}

void NetworkService::handleLeaving(HNetNode* sender)
{
    removePeerAndAnnounce(sender);
}

// The server forgets a peer (and its player, if it had one), tells the others that a seat came free
// and sends them the new table.
void NetworkService::removePeerAndAnnounce(HNetNode* peer)
{
    NetPlayer* player = findPlayerByPeer(peer);
    NetPlayer copy;
    int32_t id = NETPLAYERID_UNDEFINED;
    if (player) {
        // Copied because removePlayer() resets the record, while the listeners below still need to
        // know who left.
        copy.assign(*player);
        id = player->playerId;
        removePlayer(player);
    } else {
        // A peer that never got a seat is only dropped from the transport; the id announced below
        // then stays NETPLAYERID_UNDEFINED.
        HNetwork::removePeer(peer);
    }
    if (countPlayers() < m_maxPlayers) {
        sendPlayerStatus(id, 2);
        if (!m_hooks->isOnlineSummaryActive()) events().broadcastPlayerLeft(player ? &copy : nullptr, 2);
    }
    // Sent after the removal, so the table the others receive already shows the seat as free.
    sendSessionInfo();
}

// ---- the action queue's questions ----

int32_t NetworkService::localSlot()
{
    NetPlayer* p = getLocalPlayer();
    return p ? p->slot : -1;
}

HNetNode* NetworkService::peerOfSlot(int32_t slot)
{
    NetPlayer* p = findPlayerBySlot(slot);
    return p ? p->peer : nullptr;
}

int32_t NetworkService::slotOfPeer(const HNetNode* peer)
{
    NetPlayer* p = findPlayerByPeer(peer);
    // -1 covers both an unknown peer and a player without a slot, so the action queue cannot tell
    // the two apart by this answer.
    return p ? p->slot : -1;
}
