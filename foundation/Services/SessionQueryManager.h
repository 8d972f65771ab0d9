// The lobby search: lobbies of this game, optionally of one match size and near a level, at most
// MAX_LOBBY_RESULTS of them, described by the lobby data their hosts publish (SessionManager.h).
#pragma once

#include <cstdint>
#include <vector>

#include "steam_api.h"

constexpr int32_t MAX_LOBBY_RESULTS = 20;
constexpr size_t LOBBY_NAME_SIZE = 256;

struct LobbySearchResult {
    char name[LOBBY_NAME_SIZE];   // "name" as the host wrote it, cut to fit; "" when it has none
    int32_t statusT1P1;
    int32_t statusT1P2;
    int32_t statusT2P1;
    int32_t spare;
    int32_t statusT2P2;
    uint64_t hostUserId;
    int32_t size;
    int32_t members;
    int32_t averageLevel;
    int32_t ping;
    int32_t flags;
    uint64_t lobbyId;
};

class SessionQueryManager {
public:
    enum Status : int32_t {
        STATUS_IDLE = 0,
        STATUS_SEARCHING = 1,
        STATUS_SEARCHING_TOO = 2,   // callers treat it as searching
        STATUS_FAILED = 3,
        STATUS_DONE = 4,
    };

    virtual ~SessionQueryManager() = default;
    virtual void clear() = 0;
    virtual int32_t getStatus() const = 0;
    // size -1: any size; level -1: no level preference. Ignored while a search runs.
    virtual void requestLobbyList(int32_t size, int32_t level) = 0;
    virtual int32_t getResultCount() const = 0;
    // The record at an index below getResultCount; an empty record for any other index.
    virtual const LobbySearchResult& getResult(int32_t index) const = 0;
};

class SessionQueryManagerWin32 final : public SessionQueryManager {
public:
    // The process's search, made on first use.
    static SessionQueryManagerWin32& getInstance();

    SessionQueryManagerWin32() = default;
    ~SessionQueryManagerWin32() override = default;

    void clear() override;
    int32_t getStatus() const override { return m_status; }
    void requestLobbyList(int32_t size, int32_t level) override;
    int32_t getResultCount() const override { return static_cast<int32_t>(m_results.size()); }
    const LobbySearchResult& getResult(int32_t index) const override;
    bool isSearching() const { return m_searching; }

private:
    void onLobbyList(LobbyMatchList_t* result, bool ioFailure);

    int32_t m_status = STATUS_IDLE;
    bool m_searching = false;
    std::vector<LobbySearchResult> m_results;
    CCallResult<SessionQueryManagerWin32, LobbyMatchList_t> m_listResult;
};
