/*
 * Searches for lobbies and keeps the answer for polling. requestLobbyList drops the old results,
 * sets the filters and starts an asynchronous platform call; onLobbyList later turns the returned
 * lobbies' published data into records and sets the final status. Callers watch getStatus until it
 * leaves the searching state, then read the records by index.
 */
#include "SessionQueryManager.h"

#include <cstdlib>
#include <cstring>

#include "SessionManager.h"

SessionQueryManagerWin32& SessionQueryManagerWin32::getInstance()
{
    static SessionQueryManagerWin32 instance;
    return instance;
}

// The reference points into m_results, so it must not be held across clear or a new search. With 3
// results, indices 0 to 2 give records, while -1 and 3 give the shared empty one.
const LobbySearchResult& SessionQueryManagerWin32::getResult(int32_t index) const
{
    static const LobbySearchResult none{};
    return index >= 0 && index < getResultCount() ? m_results[static_cast<size_t>(index)] : none;
}

void SessionQueryManagerWin32::clear()
{
    m_status = STATUS_IDLE;
    m_searching = false;
    m_results.clear();
}

void SessionQueryManagerWin32::requestLobbyList(int32_t size, int32_t level)
{
    if (m_searching) return;
    clear();
    ISteamMatchmaking* mm = SteamMatchmaking();
    if (!mm) return;
    // Filters apply only to the next RequestLobbyList, so they are added before it is issued and
    // afresh for each search.
    mm->AddRequestLobbyListStringFilter("game", LOBBY_GAME_NAME, k_ELobbyComparisonEqual);
    if (size != -1) mm->AddRequestLobbyListNumericalFilter("size", size, k_ELobbyComparisonEqual);
    // This orders lobbies by closeness to the level; by itself it excludes none, unlike the
    // equality filters above.
    if (level != -1) mm->AddRequestLobbyListNearValueFilter("avg_level", level);
    mm->AddRequestLobbyListResultCountFilter(MAX_LOBBY_RESULTS);
    m_listResult.Set(mm->RequestLobbyList(), this, &SessionQueryManagerWin32::onLobbyList);
    m_searching = true;
    m_status = STATUS_SEARCHING;
}

void SessionQueryManagerWin32::onLobbyList(LobbyMatchList_t* result, bool ioFailure)
{
    m_searching = false;
    ISteamMatchmaking* mm = SteamMatchmaking();
    if (ioFailure || !mm) {
        m_status = STATUS_FAILED;
        return;
    }
    // The filter asks for at most 20; a platform that sends more does not get them in.
    const uint32_t count = result->m_nLobbiesMatching < static_cast<uint32_t>(MAX_LOBBY_RESULTS)
                               ? result->m_nLobbiesMatching
                               : static_cast<uint32_t>(MAX_LOBBY_RESULTS);
    for (uint32_t i = 0; i < count; ++i) {
        const CSteamID lobby = mm->GetLobbyByIndex(static_cast<int>(i));
        // A key the host has not set reads as empty text, which atoi turns into 0, so a missing
        // number and a published 0 look alike.
        auto number = [&](const char* key) { return static_cast<int32_t>(std::atoi(mm->GetLobbyData(lobby, key))); };
        LobbySearchResult record{};
        // Another machine wrote the name: copied with its length bounded, never formatted.
        const char* name = mm->GetLobbyData(lobby, "name");
        if (name && *name) {
            std::strncpy(record.name, name, sizeof record.name - 1);
            record.name[sizeof record.name - 1] = 0;
        }
        record.hostUserId = std::strtoull(mm->GetLobbyData(lobby, "host_steam_id"), nullptr, 10);
        record.size = number("size");
        record.members = mm->GetNumLobbyMembers(lobby);
        record.averageLevel = number("avg_level");
        record.flags = number("flags");
        record.ping = number("ping");
        record.statusT1P1 = number("slot_status_t1p1");
        record.statusT1P2 = number("slot_status_t1p2");
        record.statusT2P1 = number("slot_status_t2p1");
        record.statusT2P2 = number("slot_status_t2p2");
        record.lobbyId = lobby.ConvertToUint64();
        m_results.push_back(record);
    }
    m_status = STATUS_DONE;
}
