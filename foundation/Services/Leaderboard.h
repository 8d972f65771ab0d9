// The online leaderboard "XP" and the six platform statistics per player.
//
// LeaderboardSteam finds the board once per process and owns five caches; each cache carries out
// one request at a time (upload the local player's record, or download up to 100 rows) and keeps
// the result until its user releases it. Results arrive inside the platform's callback pump on the
// main thread.
//
//   LeaderboardCache* cache = board.requestGlobalRange(&tag, 1, 10);   // null: none idle / no board
//   ... each frame: if (cache->isReady()) { cache->getEntryDetails(i, &listener); board.releaseCache(cache); }
#pragma once

#include <cstdint>

#include "PlayerLeaderboardStats.h"
#include "steam_api.h"

constexpr const char* LEADERBOARD_NAME = "XP";
constexpr int32_t LEADERBOARD_CACHE_COUNT = 5;
constexpr int32_t LEADERBOARD_MAX_ENTRIES = 100;
constexpr int32_t LEADERBOARD_UPLOAD_DETAILS = 10;

// Receives the rows read out of a cache.
class LeaderboardRowListener {
public:
    virtual ~LeaderboardRowListener() = default;
    virtual void onLeaderboardRow(const LeaderboardDetails& details, int32_t rank, uint32_t idLow, uint32_t idHigh) = 0;
};

class LeaderboardCache {
public:
    virtual ~LeaderboardCache() = default;

    virtual bool compare(int32_t i, int32_t j) = 0;
    virtual void swap(int32_t i, int32_t j) = 0;
    // Each request answers 0 when started, 2 while the cache is busy, 1 when no board is known
    // (downloads), 4 for a page turn outside a global download.
    virtual int32_t uploadScore(const int32_t* tag, const PlayerLeaderboardStats& stats) = 0;
    virtual int32_t requestGlobalRange(const int32_t* tag, int32_t start, int32_t count) = 0;
    virtual int32_t requestFriendEntries(const int32_t* tag) = 0;
    virtual int32_t requestAroundUser(const int32_t* tag, int32_t count) = 0;
    virtual int32_t previousPage(int32_t count) = 0;
    virtual int32_t nextPage(int32_t count) = 0;
    virtual int32_t busyCode() const = 0;
    virtual void clear() = 0;
    // Comb sort over compare and swap.
    virtual void sort();
    virtual int32_t findEntryByUserId(uint32_t idLow, uint32_t idHigh) const = 0;
    virtual int32_t getEntryRank(int32_t index) const = 0;
    virtual int32_t getUserRank(uint32_t idLow, uint32_t idHigh) const = 0;
    virtual int32_t getMyRank() const = 0;
    virtual bool getEntryDetails(int32_t index, LeaderboardRowListener* listener) const = 0;
    virtual bool getEntryDetailsByName(const char* name, LeaderboardRowListener* listener) const = 0;
    virtual int32_t getEntryCount() const = 0;
    virtual bool isReady() const = 0;
    virtual bool hasFailed() const = 0;
    virtual bool isIdle() const = 0;

    // An index at or near a rank (binary search over getEntryRank); it does not tell whether the
    // rank is present. 0 for an empty cache.
    int32_t findIndexByRank(int32_t rank) const;

protected:
    int32_t m_count = 0;
};

class LeaderboardCacheSteam final : public LeaderboardCache {
public:
    enum State : int32_t { STATE_IDLE = 0, STATE_UPLOADING = 2, STATE_DOWNLOADING = 3, STATE_DOWNLOADING_AROUND = 4,
                           STATE_READY = 5 };

    LeaderboardCacheSteam();
    ~LeaderboardCacheSteam() override;

    bool compare(int32_t, int32_t) override { return false; }
    void swap(int32_t, int32_t) override {}
    int32_t uploadScore(const int32_t* tag, const PlayerLeaderboardStats& stats) override;
    int32_t requestGlobalRange(const int32_t* tag, int32_t start, int32_t count) override;
    int32_t requestFriendEntries(const int32_t* tag) override;
    int32_t requestAroundUser(const int32_t* tag, int32_t count) override;
    int32_t previousPage(int32_t count) override;
    int32_t nextPage(int32_t count) override;
    int32_t busyCode() const override;
    void clear() override;
    int32_t findEntryByUserId(uint32_t idLow, uint32_t idHigh) const override;
    int32_t getEntryRank(int32_t index) const override;
    int32_t getUserRank(uint32_t idLow, uint32_t idHigh) const override;
    int32_t getMyRank() const override { return m_myRank; }
    bool getEntryDetails(int32_t index, LeaderboardRowListener* listener) const override;
    bool getEntryDetailsByName(const char* name, LeaderboardRowListener* listener) const override;
    int32_t getEntryCount() const override { return m_count; }
    bool isReady() const override { return m_state == STATE_READY; }
    bool hasFailed() const override { return false; }
    bool isIdle() const override { return m_state == STATE_IDLE; }

    int32_t getState() const { return m_state; }
    // The row itself, null outside the entries held.
    const PlayerLeaderboardStats* getEntry(int32_t index) const;

private:
    int32_t download(int32_t request, int32_t start, int32_t end, int32_t state);
    void rowDetails(const PlayerLeaderboardStats& entry, LeaderboardRowListener* listener) const;
    void onScoreUploaded(LeaderboardScoreUploaded_t* result, bool ioFailure);
    void onScoresDownloaded(LeaderboardScoresDownloaded_t* result, bool ioFailure);
    STEAM_CALLBACK(LeaderboardCacheSteam, onUserStatsStored, UserStatsStored_t, m_statsStoredCallback);

    int32_t m_state = STATE_IDLE;
    uint8_t m_globalMode = 0;
    uint8_t m_hasDownloaded = 0;
    int32_t m_tag = 0;
    PlayerLeaderboardStats m_upload;
    PlayerLeaderboardStats m_entries[LEADERBOARD_MAX_ENTRIES];
    int32_t m_myRank = 0;
    CCallResult<LeaderboardCacheSteam, LeaderboardScoreUploaded_t> m_uploadResult;
    CCallResult<LeaderboardCacheSteam, LeaderboardScoresDownloaded_t> m_downloadResult;
};

class Leaderboard {
public:
    virtual ~Leaderboard();

protected:
    Leaderboard() = default;
    LeaderboardCache* m_caches[LEADERBOARD_CACHE_COUNT] = {};
};

class LeaderboardSteam final : public Leaderboard {
public:
    // Makes the five caches and, unless the board is known, asks the platform for it.
    LeaderboardSteam();
    ~LeaderboardSteam() override;

    LeaderboardCacheSteam* takeIdleCache();
    void releaseCache(LeaderboardCache* cache);
    // Each returns the cache carrying the request, the caller's until released; null when no cache
    // is idle or the request could not start.
    LeaderboardCacheSteam* uploadScore(const int32_t* tag, const PlayerLeaderboardStats& stats);
    LeaderboardCacheSteam* requestGlobalRange(const int32_t* tag, int32_t start, int32_t count);
    LeaderboardCacheSteam* requestFriendEntries(const int32_t* tag);
    LeaderboardCacheSteam* requestAroundUser(const int32_t* tag, int32_t count);
    LeaderboardCacheSteam* requestOwnEntry(const int32_t* tag);

    // The process's board handle, 0 until found.
    static uint64_t leaderboardHandle();
    static bool isFound();
    // Forgets the process's board (tests start from scratch).
    static void forgetLeaderboard();

private:
    void findLeaderboard();
    void retryFind();
    void onLeaderboardFound(LeaderboardFindResult_t* result, bool ioFailure);
    template <class Request>
    LeaderboardCacheSteam* start(Request request);

    CCallResult<LeaderboardSteam, LeaderboardFindResult_t> m_findResult;
};
