/*
 * Sends the local player's record to the Steam leaderboard and fetches ranked rows from it,
 * asynchronously. The service looks the board up and keeps its handle in a process-wide variable,
 * which the caches read when they issue a call. A request takes an idle cache, moves it to a busy
 * state and returns; a Steam callback later stores the result and makes the cache ready to read.
 * The cache stays taken until releaseCache clears it. Downloads are refused while the handle is 0,
 * so the lookup's answer has to arrive first.
 */
#include "Leaderboard.h"

#include <cstdio>
#include <cstring>

#include "windows.h"

namespace {

// The board is found once per process; every service and cache shares it.
uint64_t g_leaderboardHandle = 0;
bool g_leaderboardFound = false;

// 1 .. 100; a negative count reads as large.
int32_t clampCount(int32_t count)
{
    // The cast sends negatives to the upper bound: -1 becomes 4294967295 and gives 100, while 0
    // gives 1.
    const uint32_t c = static_cast<uint32_t>(count);
    if (c < 1) return 1;
    if (c > static_cast<uint32_t>(LEADERBOARD_MAX_ENTRIES)) return LEADERBOARD_MAX_ENTRIES;
    return static_cast<int32_t>(c);
}

void zeroRecord(PlayerLeaderboardStats& record)
{
    static const uint8_t zeros[LEADERBOARD_STATS_BLOB_SIZE] = {};
    record.reset();
    record.fromBlob(zeros);
}

}  // namespace

// ---- the cache base ------------------------------------------------------------------------------

void LeaderboardCache::sort()
{
    // Fewer than two rows are in order already (and an empty cache would never end the passes).
    if (m_count < 2) return;
    // Five rows are compared at gaps 3, 2 and 1; passes at gap 1 then repeat until one makes no
    // swap.
    int32_t gap = m_count;
    bool changed;
    do {
        gap = (gap + 1) / 2;
        changed = false;
        for (int32_t i = 0; i < m_count - gap; ++i) {
            // compare must be a strict order: if it were true for equal rows, they would be
            // swapped on every pass and the loop would not end.
            if (compare(i + gap, i)) {
                swap(i + gap, i);
                changed = true;
            }
        }
    } while (gap != 1 || changed);
}

// Needs ranks that ascend with the index, compared as unsigned. The result lies in 0 .. m_count,
// so a caller must check it before using it as a row: with ranks 11, 12, 13 a search for 20 probes
// indices 1 and 2, then the bounds meet at 3.
int32_t LeaderboardCache::findIndexByRank(int32_t rank) const
{
    if (m_count <= 0) return 0;
    int32_t lo = 0;
    int32_t hi = m_count;
    for (;;) {
        const int32_t mid = (lo + hi) / 2;
        const int32_t r = getEntryRank(mid);
        if (r == rank) return mid;
        if (static_cast<uint32_t>(r) < static_cast<uint32_t>(rank))
            lo = mid + 1;
        else
            hi = mid - 1;
        if (lo == hi) return hi;
        if (lo > hi) return mid;
    }
}

// ---- the platform's cache ------------------------------------------------------------------------

LeaderboardCacheSteam::LeaderboardCacheSteam()
{
    clear();
}

// The call result members unregister themselves when destroyed, so a pending Steam answer does not
// reach a deleted cache.
LeaderboardCacheSteam::~LeaderboardCacheSteam() = default;

// A ready cache does not count as busy, so its holder can turn the page without releasing it
// first.
int32_t LeaderboardCacheSteam::busyCode() const
{
    return m_state == STATE_UPLOADING || m_state == STATE_DOWNLOADING || m_state == STATE_DOWNLOADING_AROUND ? 2 : 0;
}

// Does not cancel a Steam call in flight. The result handlers therefore check the state before
// setting it to ready, and a late answer leaves a cleared cache idle.
void LeaderboardCacheSteam::clear()
{
    m_state = STATE_IDLE;
    m_count = 0;
    for (PlayerLeaderboardStats& e : m_entries) zeroRecord(e);
}

int32_t LeaderboardCacheSteam::uploadScore(const int32_t*, const PlayerLeaderboardStats& stats)
{
    if (busyCode()) return 2;
    // Kept as a copy because onScoreUploaded reads these values later, after this call has
    // returned.
    m_upload.copyFrom(stats);
    ISteamUserStats* userStats = SteamUserStats();
    if (g_leaderboardHandle != 0 && userStats) {
        // This order is the format stored with the score. onScoresDownloaded picks the values out
        // by index (disconnects at 5, flags at 9), so both places must change together.
        const int32_t details[LEADERBOARD_UPLOAD_DETAILS] = {
            m_upload.getLevel(),          m_upload.getVictories(),       m_upload.getDefeats(),
            m_upload.getWinStreak(),      m_upload.getLongestWinStreak(), m_upload.getDisconnects(),
            m_upload.getMatchesStarted(), m_upload.getMatchesFinished(), m_upload.getExtraWord(),
            static_cast<int32_t>(m_upload.getFlags())};
        // Force update replaces the stored score even when the new one is lower.
        const SteamAPICall_t call = userStats->UploadLeaderboardScore(
            g_leaderboardHandle, k_ELeaderboardUploadScoreMethodForceUpdate, m_upload.getScore(), details,
            LEADERBOARD_UPLOAD_DETAILS);
        m_uploadResult.Set(call, this, &LeaderboardCacheSteam::onScoreUploaded);
    }
    // Without a board the cache stays uploading until it is released.
    m_state = STATE_UPLOADING;
    return 0;
}

void LeaderboardCacheSteam::onScoreUploaded(LeaderboardScoreUploaded_t* result, bool)
{
    // With an unchanged score the rank from an earlier upload stays.
    if (result->m_bScoreChanged) m_myRank = result->m_nGlobalRankNew;
    if (ISteamUserStats* userStats = SteamUserStats()) {
        // SetStat changes the values locally; StoreStats sends them, and its answer arrives in
        // onUserStatsStored.
        userStats->SetStat("VICTORIES", m_upload.getVictories());
        userStats->SetStat("DEFEATS", m_upload.getDefeats());
        userStats->SetStat("DISCONNECTS", m_upload.getDisconnects());
        userStats->SetStat("WINSTREAKCUR", m_upload.getWinStreak());
        userStats->SetStat("WINSTREAKLONG", m_upload.getLongestWinStreak());
        userStats->SetStat("LVL", m_upload.getLevel());
        userStats->StoreStats();
    }
    if (m_state == STATE_UPLOADING) m_state = STATE_READY;
}

// Shared start of the downloads. The state and flags change after the checks, so a refused request
// leaves the rows and the state as they were.
int32_t LeaderboardCacheSteam::download(int32_t request, int32_t start, int32_t end, int32_t state)
{
    if (busyCode()) return 2;
    ISteamUserStats* userStats = SteamUserStats();
    if (g_leaderboardHandle == 0 || !userStats) return 1;
    const SteamAPICall_t call = userStats->DownloadLeaderboardEntries(
        g_leaderboardHandle, static_cast<ELeaderboardDataRequest>(request), start, end);
    m_downloadResult.Set(call, this, &LeaderboardCacheSteam::onScoresDownloaded);
    // From here on getEntryRank answers from the rows instead of from the rank of the last upload.
    m_hasDownloaded = 1;
    m_state = state;
    return 0;
}

int32_t LeaderboardCacheSteam::requestGlobalRange(const int32_t* tag, int32_t start, int32_t count)
{
    const int32_t answer = download(k_ELeaderboardDataRequestGlobal, start, start + count, STATE_DOWNLOADING);
    if (answer == 0) {
        m_globalMode = 1;
        // Page turns pass null and so keep the tag of the request before them.
        if (tag) m_tag = *tag;
    }
    return answer;
}

int32_t LeaderboardCacheSteam::requestFriendEntries(const int32_t*)
{
    // Steam ignores the range for friend requests; the limit of 100 rows is enforced in
    // onScoresDownloaded.
    const int32_t answer = download(k_ELeaderboardDataRequestFriends, 0, LEADERBOARD_MAX_ENTRIES, STATE_DOWNLOADING);
    if (answer == 0) m_globalMode = 0;
    return answer;
}

// The range is relative to the player's own row at offset 0: a count of 10 asks for offsets 0 to
// 9, the player and the nine rows below.
int32_t LeaderboardCacheSteam::requestAroundUser(const int32_t*, int32_t count)
{
    const int32_t c = clampCount(count);
    const int32_t answer = download(k_ELeaderboardDataRequestGlobalAroundUser, 0, c - 1, STATE_DOWNLOADING_AROUND);
    // These rows carry global ranks, so page turns can continue from them.
    if (answer == 0) m_globalMode = 1;
    return answer;
}

int32_t LeaderboardCacheSteam::previousPage(int32_t count)
{
    if (!m_globalMode) return 4;
    const int32_t c = clampCount(count);
    const int32_t r = getEntryRank(0);
    // With a first held rank of 51 and a count of 10 the page starts at 41; with rank 5 it starts
    // at 1.
    const int32_t start = c > r ? 1 : r - c;
    return requestGlobalRange(nullptr, start, c);
}

int32_t LeaderboardCacheSteam::nextPage(int32_t count)
{
    if (!m_globalMode) return 4;
    // The page after the last rank held, kept full at the end of the board: the board's own entry
    // count, not the cache's (a cache never holds more than one page, so that would always restart
    // at rank 1).
    ISteamUserStats* userStats = SteamUserStats();
    const int32_t n = userStats && g_leaderboardHandle ? userStats->GetLeaderboardEntryCount(g_leaderboardHandle) : m_count;
    const int32_t r = getEntryRank(m_count - 1);
    const int32_t c = clampCount(count);
    // On a board of 1000 with a count of 10, a last rank of 20 gives start 21, while 995 is held
    // back to 990 and gives 991. A board of 7 starts at 1.
    const int32_t start = n <= c ? 1 : (r < n - c ? r : n - c) + 1;
    return requestGlobalRange(nullptr, start, c);
}

void LeaderboardCacheSteam::onScoresDownloaded(LeaderboardScoresDownloaded_t* result, bool)
{
    // Clears the whole array, so a shorter result leaves no rows of the previous page behind.
    for (PlayerLeaderboardStats& e : m_entries) zeroRecord(e);
    int32_t k = result->m_cEntryCount;
    if (k > LEADERBOARD_MAX_ENTRIES) k = LEADERBOARD_MAX_ENTRIES;
    if (k < 0) k = 0;
    ISteamUserStats* userStats = SteamUserStats();
    for (int32_t i = 0; i < k && userStats; ++i) {
        LeaderboardEntry_t entry{};
        // Zeroed for each row, so details a row was stored without read as 0.
        int32_t d[LEADERBOARD_UPLOAD_DETAILS] = {};
        userStats->GetDownloadedLeaderboardEntry(result->m_hSteamLeaderboardEntries, i, &entry, d,
                                                 LEADERBOARD_UPLOAD_DETAILS);
        // Reorders the uploaded details into the record's layout: flags move from 9 to slot 3,
        // disconnects from 5 to slot 10, and the score takes slot 9.
        const LeaderboardDetails details = {{d[0], d[1], d[2], d[9], d[3], d[4], d[6], d[7], d[8], entry.m_nScore, d[5]}};
        const uint64_t user = entry.m_steamIDUser.ConvertToUint64();
        PlayerLeaderboardStats fresh;
        fresh.setStats(&details, entry.m_nGlobalRank, static_cast<uint32_t>(user), static_cast<uint32_t>(user >> 32));
        m_entries[i].copyFrom(fresh);
    }
    m_count = k;
    if (m_state == STATE_DOWNLOADING || m_state == STATE_DOWNLOADING_AROUND) m_state = STATE_READY;
}

void LeaderboardCacheSteam::onUserStatsStored(UserStatsStored_t* record)
{
    ISteamUtils* utils = SteamUtils();
    // Results for another app's stats are ignored.
    if (!utils || record->m_nGameID != static_cast<uint64_t>(utils->GetAppID())) return;
    char text[64];
    if (record->m_eResult == k_EResultOK)
        std::snprintf(text, sizeof text, "StoreStats - success\n");
    else if (record->m_eResult == k_EResultInvalidParam)
        std::snprintf(text, sizeof text, "StoreStats - some failed to validate\n");
    else
        std::snprintf(text, sizeof text, "StoreStats - failed, %d\n", static_cast<int>(record->m_eResult));
    OutputDebugStringA(text);
}

int32_t LeaderboardCacheSteam::findEntryByUserId(uint32_t idLow, uint32_t idHigh) const
{
    if (!isReady() || !m_hasDownloaded || !SteamFriends()) return -1;
    for (int32_t i = 0; i < m_count; ++i) {
        const uint32_t* words = m_entries[i].getUserIdWords();
        if (words[0] == idLow && words[1] == idHigh) return i;
    }
    return -1;
}

// Before the first download the index is ignored and the answer is the rank from the last upload.
int32_t LeaderboardCacheSteam::getEntryRank(int32_t index) const
{
    if (!isReady()) return 0;
    if (!m_hasDownloaded) return m_myRank;
    return index >= 0 && index < m_count ? m_entries[index].getRank() : 0;
}

// An id not found becomes index -1 and so rank 0, except in a cache that has only uploaded, which
// gives the uploaded rank for any id.
int32_t LeaderboardCacheSteam::getUserRank(uint32_t idLow, uint32_t idHigh) const
{
    return getEntryRank(findEntryByUserId(idLow, idHigh));
}

// Checks the count but not the state, so the previous rows remain readable while a new page loads.
// The pointer refers to the cache's own row, which the next result or clear overwrites.
const PlayerLeaderboardStats* LeaderboardCacheSteam::getEntry(int32_t index) const
{
    return index >= 0 && index < m_count ? &m_entries[index] : nullptr;
}

void LeaderboardCacheSteam::rowDetails(const PlayerLeaderboardStats& entry, LeaderboardRowListener* listener) const
{
    LeaderboardDetails details;
    entry.getDetails(&details, nullptr);
    // Listeners get 0 here; onScoresDownloaded puts the extra word in this slot.
    details.values[8] = 0;
    const uint32_t* words = entry.getUserIdWords();
    if (listener) listener->onLeaderboardRow(details, entry.getRank(), words[0], words[1]);
}

bool LeaderboardCacheSteam::getEntryDetails(int32_t index, LeaderboardRowListener* listener) const
{
    if (!isReady() || index < 0 || index >= m_count) return false;
    rowDetails(m_entries[index], listener);
    return true;
}

bool LeaderboardCacheSteam::getEntryDetailsByName(const char* name, LeaderboardRowListener* listener) const
{
    if (!isReady() || !name) return false;
    // Names must match exactly, case included; among duplicates the lowest index wins.
    for (int32_t i = 0; i < m_count; ++i) {
        if (std::strcmp(m_entries[i].getName(), name) == 0) {
            rowDetails(m_entries[i], listener);
            return true;
        }
    }
    return false;
}

// ---- the service -----------------------------------------------------------------------------------

Leaderboard::~Leaderboard() = default;

LeaderboardSteam::LeaderboardSteam()
{
    for (LeaderboardCache*& cache : m_caches) cache = new LeaderboardCacheSteam();
    g_leaderboardFound = false;
    if (g_leaderboardHandle == 0) findLeaderboard();
}

// Caches handed out to callers are deleted here, so their pointers must not outlive the service.
LeaderboardSteam::~LeaderboardSteam()
{
    for (LeaderboardCache*& cache : m_caches) {
        delete cache;
        cache = nullptr;
    }
}

uint64_t LeaderboardSteam::leaderboardHandle() { return g_leaderboardHandle; }

bool LeaderboardSteam::isFound() { return g_leaderboardFound; }

void LeaderboardSteam::forgetLeaderboard()
{
    g_leaderboardHandle = 0;
    g_leaderboardFound = false;
}

void LeaderboardSteam::findLeaderboard()
{
    if (ISteamUserStats* userStats = SteamUserStats())
        m_findResult.Set(userStats->FindLeaderboard(LEADERBOARD_NAME), this, &LeaderboardSteam::onLeaderboardFound);
}

void LeaderboardSteam::retryFind()
{
    if (!g_leaderboardFound && g_leaderboardHandle == 0) findLeaderboard();
}

void LeaderboardSteam::onLeaderboardFound(LeaderboardFindResult_t* result, bool ioFailure)
{
    // A failed lookup ends here without a retry. The retry below applies when Steam reports a
    // board but its name could not be confirmed; once the handle is set it does nothing.
    if (ioFailure || !result->m_bLeaderboardFound) return;
    ISteamUserStats* userStats = SteamUserStats();
    const char* name = userStats ? userStats->GetLeaderboardName(result->m_hSteamLeaderboard) : nullptr;
    if (name && std::strcmp(name, LEADERBOARD_NAME) == 0) g_leaderboardHandle = result->m_hSteamLeaderboard;
    if (g_leaderboardHandle != 0) g_leaderboardFound = true;
    retryFind();
}

// Does not reserve the cache: it stays idle until a request starts on it, so two calls in a row
// return the same one.
LeaderboardCacheSteam* LeaderboardSteam::takeIdleCache()
{
    for (LeaderboardCache* cache : m_caches)
        if (cache && cache->isIdle()) return static_cast<LeaderboardCacheSteam*>(cache);
    return nullptr;
}

// Matches by pointer against the service's own caches; null or a foreign pointer is ignored.
void LeaderboardSteam::releaseCache(LeaderboardCache* cache)
{
    for (LeaderboardCache* own : m_caches)
        if (own && own == cache) own->clear();
}

// An idle cache cannot answer busy, so a refusal here is a download without a known board; the
// cache goes back to the pool.
template <class Request>
LeaderboardCacheSteam* LeaderboardSteam::start(Request request)
{
    LeaderboardCacheSteam* cache = takeIdleCache();
    if (!cache) return nullptr;
    if (request(cache) != 0) {
        releaseCache(cache);
        return nullptr;
    }
    return cache;
}

LeaderboardCacheSteam* LeaderboardSteam::uploadScore(const int32_t* tag, const PlayerLeaderboardStats& stats)
{
    return start([&](LeaderboardCacheSteam* c) { return c->uploadScore(tag, stats); });
}

LeaderboardCacheSteam* LeaderboardSteam::requestGlobalRange(const int32_t* tag, int32_t first, int32_t count)
{
    return start([&](LeaderboardCacheSteam* c) { return c->requestGlobalRange(tag, first, count); });
}

LeaderboardCacheSteam* LeaderboardSteam::requestFriendEntries(const int32_t* tag)
{
    return start([&](LeaderboardCacheSteam* c) { return c->requestFriendEntries(tag); });
}

LeaderboardCacheSteam* LeaderboardSteam::requestAroundUser(const int32_t* tag, int32_t count)
{
    return start([&](LeaderboardCacheSteam* c) { return c->requestAroundUser(tag, count); });
}

LeaderboardCacheSteam* LeaderboardSteam::requestOwnEntry(const int32_t* tag)
{
    // A count of 1 gives the range 0 to 0, the player's row alone.
    return requestAroundUser(tag, 1);
}
