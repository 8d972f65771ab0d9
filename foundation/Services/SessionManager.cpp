/*
 * Creates, joins, leaves and labels Steam lobbies, with at most one current lobby in m_lobby,
 * where 0 means none. createLobby and joinLobby leave the current lobby, start a Steam call and
 * set m_busy; their true result only means that the call was started. The outcome arrives later,
 * when Steam's callbacks run: onLobbyCreated or onLobbyEntered then sets m_enterResult and, on
 * success, the lobby id and its owner. The remaining methods work on that current lobby or record
 * who came and went.
 */
#include "SessionManager.h"

#include <cinttypes>
#include <cstdio>

SessionManagerWin32& SessionManagerWin32::getInstance()
{
    static SessionManagerWin32 instance;
    return instance;
}

SessionManagerWin32::SessionManagerWin32() = default;

SessionManagerWin32::~SessionManagerWin32()
{
    leaveLobby();
}

void SessionManagerWin32::leaveLobby()
{
    if (m_lobby != 0) {
        if (ISteamMatchmaking* mm = SteamMatchmaking()) mm->LeaveLobby(CSteamID(m_lobby));
    }
    m_lobby = 0;
    // Cleared even when there was no lobby: this gives up a join still under way, and
    // onLobbyEntered then leaves that lobby when the answer comes.
    m_busy = false;
}

bool SessionManagerWin32::createLobby(int32_t publicSlots, int32_t privateSlots, int32_t, int32_t)
{
    // Must come before m_lobby is overwritten, or the id needed to leave the old lobby would be
    // lost.
    leaveLobby();
    m_host = true;
    m_publicSlots = publicSlots;
    m_privateSlots = privateSlots;
    m_lobby = 0;
    m_locked = false;
    ISteamMatchmaking* mm = SteamMatchmaking();
    if (!mm) return false;
    // One public slot is enough to make the lobby public. Slots 4 and 0 give a public lobby for 4,
    // slots 0 and 2 a friends-only lobby for 2.
    const SteamAPICall_t call =
        mm->CreateLobby(publicSlots > 0 ? k_ELobbyTypePublic : k_ELobbyTypeFriendsOnly, publicSlots + privateSlots);
    if (call == k_uAPICallInvalid) return false;
    m_createdResult.Set(call, this, &SessionManagerWin32::onLobbyCreated);
    m_busy = true;
    return true;
}

void SessionManagerWin32::onLobbyCreated(LobbyCreated_t* result, bool ioFailure)
{
    // ioFailure is tested first because the result holds nothing usable when the call itself
    // failed.
    if (ioFailure || result->m_eResult != k_EResultOK) {
        m_lobby = 0;
        m_enterResult = ENTER_REFUSED;
    } else {
        m_lobby = result->m_ulSteamIDLobby;
        m_enterResult = ENTER_OK;
        ISteamMatchmaking* mm = SteamMatchmaking();
        ISteamFriends* friends = SteamFriends();
        if (mm) {
            // Bounded: the persona name is the platform's text, not ours.
            char name[256];
            // A persona name Ann gives "Ann's lobby"; longer text is cut to 255 bytes and still
            // terminated.
            std::snprintf(name, sizeof name, "%s's lobby", friends ? friends->GetPersonaName() : "");
            mm->SetLobbyData(CSteamID(m_lobby), "name", name);
            m_owner = mm->GetLobbyOwner(CSteamID(m_lobby)).ConvertToUint64();
        }
    }
    m_busy = false;
}

bool SessionManagerWin32::joinLobby(uint64_t lobby)
{
    leaveLobby();
    m_host = false;
    m_locked = false;
    ISteamMatchmaking* mm = SteamMatchmaking();
    if (!mm) return false;
    const SteamAPICall_t call = mm->JoinLobby(CSteamID(lobby));
    if (call == k_uAPICallInvalid) return false;
    m_enteredResult.Set(call, this, &SessionManagerWin32::onLobbyEntered);
    m_busy = true;
    return true;
}

// Sorts the answer by whether the join is still wanted, which m_busy tells. A wanted join stores
// the lobby or the reason for its refusal; one given up is undone by leaving the lobby again.
void SessionManagerWin32::onLobbyEntered(LobbyEnter_t* result, bool ioFailure)
{
    if (ioFailure) {
        m_enterResult = ENTER_GONE;
    } else if (m_busy) {
        if (result->m_EChatRoomEnterResponse == k_EChatRoomEnterResponseSuccess) {
            m_lobby = result->m_ulSteamIDLobby;
            m_enterResult = ENTER_OK;   // the result of this join, not of an earlier one
            m_busy = false;
            if (ISteamMatchmaking* mm = SteamMatchmaking())
                m_owner = mm->GetLobbyOwner(CSteamID(m_lobby)).ConvertToUint64();
            // Returns here because the lines at the end clear m_lobby, which only a failed join
            // needs.
            return;
        }
        switch (result->m_EChatRoomEnterResponse) {
        case k_EChatRoomEnterResponseFull: m_enterResult = ENTER_FULL; break;
        case k_EChatRoomEnterResponseDoesntExist: m_enterResult = ENTER_GONE; break;
        default: m_enterResult = ENTER_REFUSED; break;
        }
    } else {
        // The join was given up meanwhile: do not stay in a lobby nobody asked for.
        // A lobby made or joined since then stays the current one.
        if (ISteamMatchmaking* mm = SteamMatchmaking()) mm->LeaveLobby(CSteamID(result->m_ulSteamIDLobby));
        m_enterResult = ENTER_OK;
        if (m_lobby == result->m_ulSteamIDLobby) m_lobby = 0;
        return;
    }
    m_busy = false;
    m_lobby = 0;
}

bool SessionManagerWin32::refresh()
{
    return false;
}

bool SessionManagerWin32::onMemberJoined(uint32_t memberValue, bool)
{
    // Events are noted only while in a lobby, and a second join of the same member adds nothing.
    // The result is true in each case.
    if (m_lobby == 0) return true;
    for (const MemberEvent& e : m_memberEvents)
        if (e.joined && e.memberValue == memberValue) return true;
    m_memberEvents.push_back({true, memberValue});
    return true;
}

bool SessionManagerWin32::onMemberLeft(uint32_t memberValue, const char*)
{
    if (m_lobby == 0) return true;
    for (const MemberEvent& e : m_memberEvents) {
        if (e.joined && e.memberValue == memberValue) {
            m_memberEvents.push_back({false, memberValue});
            // The loop must end here, since push_back may invalidate its iterators. A departure is
            // noted only for a member whose join is in the list.
            break;
        }
    }
    return true;
}

// Only the host may lock. Members already inside stay; Steam merely refuses new ones. m_locked is
// set even when there is no lobby to tell.
void SessionManagerWin32::lockLobby()
{
    if (!m_host) return;
    if (ISteamMatchmaking* mm = SteamMatchmaking(); mm && m_lobby) mm->SetLobbyJoinable(CSteamID(m_lobby), false);
    m_locked = true;
}

void SessionManagerWin32::unlockLobby()
{
    if (!m_host) return;
    if (ISteamMatchmaking* mm = SteamMatchmaking(); mm && m_lobby) mm->SetLobbyJoinable(CSteamID(m_lobby), true);
    m_locked = false;
}

bool SessionManagerWin32::getPeerId(uint64_t userId, uint64_t* out) const
{
    // On this platform the peer id is the user id itself, so nothing is looked up.
    if (out) *out = userId;
    return true;
}

uint64_t SessionManagerWin32::getLocalPeerId() const
{
    ISteamUser* user = SteamUser();
    // 0 stands for no Steam user.
    return user ? user->GetSteamID().ConvertToUint64() : 0;
}

// Publishes the match settings as text under the lobby's keys. Steam accepts lobby data only from
// the lobby's owner, which is why the local id can be given as host_steam_id.
void SessionManagerWin32::setLobbyData(int32_t sizeFlag, int32_t s0, int32_t s1, int32_t s2, int32_t s3,
                                       int32_t averageLevel, int32_t flags)
{
    ISteamMatchmaking* mm = SteamMatchmaking();
    if (!mm || m_lobby == 0) return;
    const CSteamID lobby(m_lobby);
    char text[32];
    auto put = [&](const char* key, int32_t value) {
        std::snprintf(text, sizeof text, "%d", value);
        mm->SetLobbyData(lobby, key, text);
    };
    // A sizeFlag of 0 publishes 2 and 1 publishes 4; with another value the key is not written and
    // keeps what it had.
    if (sizeFlag == 0) put("size", 2);
    else if (sizeFlag == 1) put("size", 4);
    put("avg_level", averageLevel);
    put("flags", flags);
    put("ping", 1);
    mm->SetLobbyData(lobby, "game", LOBBY_GAME_NAME);
    put("slot_status_t1p1", s0);
    put("slot_status_t1p2", s1);
    put("slot_status_t2p1", s2);
    put("slot_status_t2p2", s3);
    // A 64-bit id has at most 20 digits, so it fits the 32-byte buffer.
    std::snprintf(text, sizeof text, "%" PRIu64, getLocalPeerId());
    mm->SetLobbyData(lobby, "host_steam_id", text);
}

// The result is not a truth value: 0 means present, 2 means not found. The host gets 0 without a
// lookup.
int32_t SessionManagerWin32::isOwnerMember() const
{
    return m_host ? 0 : isLobbyMember(m_owner);
}

int32_t SessionManagerWin32::isLobbyMember(uint64_t userId) const
{
    ISteamMatchmaking* mm = SteamMatchmaking();
    // Having no Steam interface or no lobby gives the same 2 as an absent member.
    if (!mm || m_lobby == 0) return 2;
    const CSteamID lobby(m_lobby);
    const int count = mm->GetNumLobbyMembers(lobby);
    for (int i = 0; i < count; ++i)
        if (mm->GetLobbyMemberByIndex(lobby, i).ConvertToUint64() == userId) return 0;
    return 2;
}

void SessionManagerWin32::onLobbyGameCreated(LobbyGameCreated_t*) {}
void SessionManagerWin32::onLobbyDataUpdate(LobbyDataUpdate_t*) {}
void SessionManagerWin32::onIpcFailure(IPCFailure_t*) {}
void SessionManagerWin32::onShutdown(SteamShutdown_t*) {}
