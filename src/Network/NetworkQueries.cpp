// The session's side that the menus, the battle and the event listener use while a session runs:
// queries, battle traffic, the networked battle's set-up, the match settings and the voice
// bookkeeping (there is no voice chat on this platform).
#include "NetworkService.h"

#include "NetPackets.h"
#include "PacketMenuInput.h"
#include "foundation/Managers/MusicDirector.h"
#include "foundation/Network/HNetwork.h"
#include "foundation/Services/SessionManager.h"
#include "foundation/Services/SessionQueryManager.h"
#include "foundation/Services/SystemEventProcessor.h"
#include "foundation/Util.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Saves/Profile.h"

namespace {

// State given for a player who is not talking, and for a null player or an id out of range.
constexpr uint32_t VOICE_NONE = 3;

// Units a player brings of an army's special unit type.
int32_t unitQuantity(int32_t type)
{
    // Types outside 3 to 8 bring no units. applyMatchSettings uses this to derive the quantity
    // stats from the type stats.
    switch (type) {
    case 3: case 4: return 6;
    case 6: case 7: return 3;
    case 5: case 8: return 2;
    default: return 0;
    }
}

}  // namespace

bool NetworkService::isActive() const { return m_active != 0; }
bool NetworkService::isHost() const { return m_server != 0; }
bool NetworkService::isConnectedToSession() const { return m_sessionState == SS_CONNECTED_TO_SESSION; }

bool NetworkService::isBusy() const
{
    const int32_t s = m_sessionState;
    // State 11, the established session, is left out, as are 3 and 4; the remaining numbers are
    // the steps during which the session is still on its way somewhere.
    return s == 1 || s == 2 || (s >= 5 && s <= 10) || s == 12;
}

bool NetworkService::isInLobbySearch() const
{
    const int32_t s = m_sessionState;
    // These states count as searching by themselves; in the others the search object's own status
    // decides. The cast is needed because search() is not a const method.
    if (s == 1 || s == 2 || s == 12) return true;
    const int32_t status = const_cast<NetworkService*>(this)->search().getStatus();
    return status == SessionQueryManager::STATUS_SEARCHING || status == SessionQueryManager::STATUS_SEARCHING_TOO;
}

bool NetworkService::isOnlineAvailable() const { return false; }
bool NetworkService::isSessionStarted() const { return m_battleStarted != 0; }
bool NetworkService::hasPendingMessage() const { return m_messagePending != 0; }
// Null until createServices has run and again after destroyServices, so callers must test the
// pointer.
const uint8_t* NetworkService::getMatchSettings() const { return m_settings ? m_settings->data() : nullptr; }

int32_t NetworkService::getLobbyResultCount() const
{
    return const_cast<NetworkService*>(this)->search().getResultCount();
}

const LobbySearchResult* NetworkService::getLobbyResult(int32_t index) const
{
    return &const_cast<NetworkService*>(this)->search().getResult(index);
}

bool NetworkService::areServicesReady() const
{
    // Only the three services a battle depends on are asked; menu input and player statistics do
    // not hold readiness back.
    return m_battleData && m_actionQueue && m_settings && m_battleData->isConnected() && m_actionQueue->isConnected() &&
           m_settings->isConnected();
}

bool NetworkService::allPlayersLoaded() const
{
    // Free seats are skipped, so a session of two needs two flags. With no occupied seat at all
    // the answer is true.
    for (const NetPlayer& p : m_players)
        if (p.isOccupied() && !p.loaded) return false;
    return true;
}

void NetworkService::clearLoadedFlags()
{
    for (NetPlayer& p : m_players) p.loaded = 0;
}

bool NetworkService::hasLobby() { return lobby().hasLobby(); }
int32_t NetworkService::getLobbySearchStatus() { return search().getStatus(); }
uint64_t NetworkService::getCurrentLobby() { return lobby().getCurrentLobby(); }

void NetworkService::resetTimer() { m_timerStart = now(); }
// begin() sets m_timerStart to 0, so until resetTimer() or initBattle() runs this returns the
// whole transport clock and not a play time.
float NetworkService::getElapsed() const { return (float)(now() - m_timerStart); }

bool NetworkService::isPlayerActive(const NetPlayer* player) const
{
    // The id range must be tested before m_peerStatus is indexed with it. Only PEER_LOST makes an
    // occupied seat inactive: players not yet confirmed, or who announced that they left, still
    // count.
    return player && player->isOccupied() && player->playerId >= 0 && player->playerId < MAX_PLAYERS &&
           m_peerStatus[player->playerId] != PEER_LOST;
}

bool NetworkService::isHostReachable() const
{
    NetworkService* self = const_cast<NetworkService*>(this);
    // Player id 0 is the host, hence index 0 of the status table. The host must have a seat, must
    // not be lost, and the local user must be logged on.
    return self->getHostPlayer() && m_peerStatus[0] != PEER_LOST && self->isLoggedOn();
}

uint8_t NetworkService::getSessionFlag() const { return m_sessionFlag; }
void NetworkService::setSessionFlag(uint8_t flag) { m_sessionFlag = flag; }
void NetworkService::setInBattle() { m_inBattle = 1; }
void NetworkService::clearInBattle() { m_inBattle = 0; }

int32_t NetworkService::getPlayerLevel(const NetPlayer* player) const
{
    if (!player || !player->isOccupied()) return -1;
    if (player->isLocalUser()) {
        PlayerLeaderboardStats own;
        // Level 1 stands in when the hooks have no statistics for the local user. Remote levels
        // come from what storeRemoteStats kept, and a free seat gives -1.
        return m_hooks->getLocalStats(own) ? own.getLevel() : 1;
    }
    return getRemoteStats(player->playerId).getLevel();
}

bool NetworkService::getPlayerNameBySlot(int32_t slot, char* destination) const
{
    NetPlayer* p = const_cast<NetworkService*>(this)->findPlayerBySlot(slot);
    if (!p) return false;
    p->getNameAscii(destination);
    return true;
}

NetPlayer* NetworkService::getLocalTeamLeader()
{
    NetPlayer* me = getLocalPlayer();
    if (!me) return nullptr;
    // Maps both members of a team to its leading slot: from slot 3 the player in slot 1 is
    // returned, and from slot 0 the local player himself. The result is null while the leading
    // slot is empty.
    if (me->slot == 0 || me->slot == 2) return findPlayerBySlot(0);
    if (me->slot == 1 || me->slot == 3) return findPlayerBySlot(1);
    return nullptr;
}

// ---- battle traffic ----

void NetworkService::sendLoadComplete()
{
    NetPlayer* me = getLocalPlayer();
    if (!me) {
        logAssert("pMe", __FILE__, "NetworkService::sendLoadComplete", __LINE__, "no local player");
        return;
    }
    // Set by hand because the NM_LOADED handler marks only the peer a message came from, while
    // allPlayersLoaded() checks the local seat as well.
    me->loaded = 1;
    HNetwork::sendMessage(NM_LOADED, nullptr, 0, nullptr);
}

void NetworkService::sendChecksum(int32_t value)
{
    const float t = now();
    // A changed sum goes out at once and an unchanged one at most every half second: the same sum
    // at 10.0 and 10.3 is stored once, and at 10.5 it is stored again.
    if (value == m_checksumValue && t - m_checksumTime < 0.5f) return;
    NetPlayer* me = getLocalPlayer();
    if (!me || !m_battleData) return;
    m_battleData->setChecksum(me->playerId, value);
    // Remembered only after the sum was handed over. If the local player or the battle data was
    // absent above, the next call tries again without waiting.
    m_checksumTime = t;
    m_checksumValue = value;
}

int32_t NetworkService::getPlayerChecksum(const NetPlayer* player) const
{
    // 0 stands for "no player or no battle data", so it cannot be told from a real sum of 0.
    return (player && m_battleData) ? m_battleData->getChecksum(player->playerId) : 0;
}

int32_t NetworkService::getLocalChecksum() const
{
    return getPlayerChecksum(const_cast<NetworkService*>(this)->getLocalPlayer());
}

void NetworkService::setOpponentTeamValue(int32_t value)
{
    const int32_t team = getLocalPlayerTeam();
    if (team < 0 || !m_battleData) return;
    // Written to the other team's entry: a player of team 0 writes entry 1. getOwnTeamValue()
    // reads the entry of the reader's own team, so each side finds there what the other has
    // acknowledged.
    m_battleData->setTeamValue(1 - team, value);
}

int32_t NetworkService::getOwnTeamValue() const
{
    const int32_t team = getLocalPlayerTeam();
    return (team >= 0 && m_battleData) ? m_battleData->getTeamValue(team) : -1;
}

// ---- the networked battle ----

void NetworkService::initBattle()
{
    // Forgets confirmations and losses from before this battle, so that peerLostStep() judges by
    // what arrives from now on.
    for (uint32_t& s : m_peerStatus) s = PEER_UNCONFIRMED;
    PuzzleState* battle = m_hooks->battle();
    // Seeded before the scenery choice so that every machine draws the same scenery.
    const uint32_t seed = (uint32_t)(m_battleData ? m_battleData->getSeed() : 0);
    seedRandom(seed);

    NetPlayer* host = getHostPlayer();
    // Faction 2 is used for the scenery when the host, his team or the battle data is not known.
    int32_t faction = 2;
    if (host && m_battleData && host->getTeam() >= 0) faction = m_battleData->getFaction(host->getTeam());
    const int32_t backdrop = m_hooks->chooseBattleScenery(faction, countPlayers() < 3 ? 2 : 4);
    if (battle && backdrop >= 0) battle->setBattleBackground(backdrop, -1);

    NetPlayer* me = getLocalPlayer();
    if (!me) logAssert("pNetPlayer != NULL", __FILE__, "NetworkService::initBattle", __LINE__, "no local player");
    // Set-up goes on without a local player: slot and team become -1, and then no side below is
    // marked as locally controlled.
    const int32_t slot = me ? me->slot : -1;
    const int32_t team = me ? me->getTeam() : -1;

    static const uint8_t noSettings[PacketMultiplayerSettings::SIZE] = {};
    // Byte 4 is the turn clock, byte 5 the hero level counted from 1, byte 6 the unit level, and
    // bit 0 of byte 7 allows artifacts. A hero byte of 10 thus gives heroLevel 9. Without a
    // settings service the zeros mean turn clock 0 and no artifacts.
    const uint8_t* settings = m_settings ? m_settings->data() : noSettings;
    if (battle) battle->setTurnClock((float)settings[4]);
    HNetwork::setTimeout(m_server ? 89.0f : 90.0f, true);

    if (m_battleData) {
        const int32_t heroLevel = (int32_t)settings[5] - 1;
        const int32_t unitLevel = settings[6];
        const bool artifacts = (settings[7] & 1) != 0;
        for (const NetPlayer& p : m_players) {
            // A player without a slot has no team, and the faction and core look-ups below need a
            // team of 0 or 1.
            if (!p.isOccupied() || p.slot < 0 || p.slot > 3) continue;
            const int32_t id = p.playerId;
            const int32_t t = p.getTeam();
            const int32_t f = m_battleData->getFaction(t);
            int32_t core[3];
            for (int32_t i = 0; i < 3; ++i) core[i] = m_battleData->getCore(t, i) < 0 ? 0 : m_battleData->getCore(t, i);
            const int32_t spell = m_battleData->getSpell(id);
            const int32_t code = Profile::makeHeroCode(f, spell);
            // Three different indexes meet here: profiles are filed by slot, faction and cores by
            // team, and spell, artifacts and units by player id. Mixing them up gives a player
            // another one's army.
            Profile::setProfile(p.slot, f, heroLevel, Profile::getHeroProfileStat(f, 0, heroLevel), spell,
                                artifacts ? m_battleData->getArtifact(id) : -1,
                                artifacts ? m_battleData->getArtifact2(id) : -1, Profile::heroCharacterId(code),
                                Profile::getHeroProfileStat(f, 1, heroLevel), core[0], unitLevel, core[1], unitLevel,
                                core[2], unitLevel, m_battleData->getUnit1(id), unitLevel,
                                m_battleData->getQuantity1(id), m_battleData->getUnit2(id), unitLevel,
                                m_battleData->getQuantity2(id), 0, 0, 255, 255, 0, Profile::heroNameTextId(code), 1);
        }
    }

    // Every machine starts the battle from the host's seed, whatever the menus drew before.
    seedRandom(seed);
    if (battle) {
        if (countPlayers() < 3) {
            // Kind 0 is the local player and 3 a side played elsewhere: on team 1 the call gets 3
            // and 0. Both sides share m_actionQueue, which is why destroyServices() takes the
            // battle off that queue before deleting it.
            battle->setupBattle1vs1(team == 0 ? 0 : 3, team == 1 ? 0 : 3, m_actionQueue, 0);
        } else {
            int32_t kinds[4] = {3, 3, 3, 3};
            int32_t controllers[4] = {-1, -1, -1, -1};
            if (slot >= 0 && slot < 4) {
                // For a local slot of 2 this gives kinds 3, 3, 0, 3 and controllers -1, -1, 0, -1.
                kinds[slot] = 0;
                controllers[slot] = 0;
            }
            battle->setupBattle2vs2(kinds, controllers, m_actionQueue, 0);
        }
    }
    // The battle music: the default tracks, one of them drawn from the music's own generator (never
    // the battle's, which every machine must draw alike).
    MusicDirector::registerDefaultBattleTracks();
    MusicDirector::playBattleTrack();
    m_hooks->startBattle();

    // Together with m_inBattle this makes peerDropped() collect presence answers before deciding,
    // and makes kickPlayer() refuse. It also stops update() from restoring the transport time-out
    // of the lobby.
    m_battleStarted = 1;
    m_messagePending = 0;
    m_timerStart = now();
    lobby().lockLobby();
    m_inBattle = 1;
    // Without this the first sum of a battle could be held back for matching the last one sent in
    // the battle before.
    m_checksumValue = 0;
    m_checksumTime = 0;
}

void NetworkService::applyMatchSettings(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    // The top bit of d is not stored, but the test for 0 below sees the whole byte: 0x80 is stored
    // as 0 and still leaves stat 4 alone.
    if (m_settings) m_settings->set(a, b, c, (uint8_t)(d & 0x7F), 0);
    NetPlayer* me = getLocalPlayer();
    if (!me || me->slot < 0 || me->slot > 3) return;
    const int32_t profile = me->slot;
    // Stats 16 and 19 follow from the unit types in stats 14 and 17: type 6 in stat 14 puts 3 into
    // stat 16.
    Profile::setProfileStat(profile, 16, unitQuantity(Profile::getProfileStat(profile, 14)));
    Profile::setProfileStat(profile, 19, unitQuantity(Profile::getProfileStat(profile, 17)));
    if (d == 0) Profile::setProfileStat(profile, 4, -1);
    // Comes last so that the profile sent out already holds the stats changed above.
    if (m_battleData) m_battleData->sendLocalProfile(me->playerId, profile, true);
}

// ---- voice ----

void NetworkService::updateVoice()
{
    for (int32_t i = 0; i < MAX_PLAYERS; ++i) {
        const NetPlayer& p = m_players[i];
        uint8_t talking = 0;
        // The byte each player reports through the menu input serves as the talking sign. It is
        // ignored for the local user and once the battle has started, so every entry then falls
        // back to VOICE_NONE.
        if (p.isOccupied() && !p.isLocalUser() && !m_battleStarted && m_menuInput)
            talking = m_menuInput->getPlayerByte(i) != 0;
        m_voice[i].talking = talking;
        m_voice[i].state = talking ? 1 : VOICE_NONE;
    }
}

uint32_t NetworkService::getVoiceStatus(const NetPlayer* player) const
{
    if (!player || player->playerId < 0 || player->playerId >= MAX_PLAYERS) return VOICE_NONE;
    const VoiceEntry& v = m_voice[player->playerId];
    return v.talking ? v.state : VOICE_NONE;
}

bool NetworkService::isPlayerTalking(const NetPlayer* player) const
{
    return player && player->playerId >= 0 && player->playerId < MAX_PLAYERS && m_voice[player->playerId].talking;
}

bool NetworkService::hasVoiceState(const NetPlayer* player) const
{
    // Tells only whether the player has an entry in m_voice, not whether he is talking.
    return player && player->playerId >= 0 && player->playerId < MAX_PLAYERS;
}

bool NetworkService::isVoiceEnabled() const { return m_voiceEnabled != 0; }
void NetworkService::setVoiceEnabled(bool enabled) { m_voiceEnabled = enabled ? 1 : 0; }
void NetworkService::setMuteAll(bool mute)
{
    m_muteAll = mute ? 1 : 0;
    if (!mute) setVoiceEnabled(m_voiceEnabled != 0);
}

void NetworkService::markMatchStarting() { m_matchStarting = true; }
void NetworkService::clearMatchStarting() { m_matchStarting = false; }
bool NetworkService::isMatchStarting() const { return m_matchStarting; }
