/*
 * Keeps the local player's counters and exchanges them with a leaderboard through one request at a
 * time. Starting a request stores a cache pointer and a state; pollRequests later reads the
 * answer, hands the cache back and returns to idle. The counting methods change the local record
 * before they try to upload it, so a count made while another request runs stays in the record and
 * goes out with a later upload. Until the first poll leaves REQUEST_INITIAL, requests start
 * nothing.
 */
#include "OnlineStatsRecords.h"

#include <cstring>

#include "Leaderboard.h"

OnlineStatsRecords::OnlineStatsRecords(LeaderboardSteam* leaderboard) : m_leaderboard(leaderboard) {}

OnlineStatsRecords::~OnlineStatsRecords() { releaseCache(); }

void OnlineStatsRecords::releaseCache()
{
    // The cache goes back to the leaderboard that gave it, so the leaderboard must still exist
    // when the destructor runs with a request open.
    if (m_cache && m_leaderboard) m_leaderboard->releaseCache(m_cache);
    m_cache = nullptr;
}

PlayerLeaderboardStats& OnlineStatsRecords::getEntry(int32_t selector, int32_t index)
{
    if (selector != SELECT_SESSION) return m_local;
    return (index >= 0 && index < SESSION_RECORD_COUNT) ? m_session[index] : m_session[0];
}

void OnlineStatsRecords::requestLocalStats(int32_t userIndex)
{
    // Noted even when the request itself is then ignored.
    m_userIndex = userIndex;
    if (!m_leaderboard || m_requestState != REQUEST_IDLE) return;
    m_tag = userIndex;
    m_cache = m_leaderboard->requestOwnEntry(&m_tag);
    if (m_cache) m_requestState = REQUEST_DOWNLOADING;
}

void OnlineStatsRecords::uploadLocalStats(int32_t, int32_t userIndex, int32_t tag)
{
    m_userIndex = userIndex;
    if (!m_leaderboard || !m_uploadAllowed || m_requestState != REQUEST_IDLE) return;
    releaseCache();
    m_tag = tag;
    m_cache = m_leaderboard->uploadScore(&m_tag, m_local);
    if (m_cache) m_requestState = REQUEST_UPLOADING;
}

void OnlineStatsRecords::countBattleStart(int32_t unused, int32_t userIndex)
{
    // Counted first, so that the uploaded record already carries the running mark.
    m_local.matchStarted(1);
    uploadLocalStats(unused, userIndex, 0);
    m_refreshAfterUpload = true;
}

void OnlineStatsRecords::countBattleEnd(int32_t unused, int32_t userIndex)
{
    m_local.matchFinished(1);
    uploadLocalStats(unused, userIndex, 0);
}

void OnlineStatsRecords::resetWinStreak(int32_t, int32_t) { m_local.setWinStreak(0); }

void OnlineStatsRecords::pollRequests()
{
    switch (m_requestState) {
    case REQUEST_DOWNLOADING:
        if (!m_cache) {
            m_requestState = REQUEST_IDLE;
            break;
        }
        // Not answered yet: the state stays and the next poll asks again.
        if (!m_cache->isReady()) break;
        if (!m_cache->hasFailed()) {
            const PlayerLeaderboardStats* own = m_cache->getEntryCount() > 0 ? m_cache->getEntry(0) : nullptr;
            if (own)
                m_downloaded.copyFrom(*own);
            else
                m_downloaded.reset();
            m_downloadedFlag = true;
        }
        // Runs after a failed download too, with what m_downloaded held before, so m_localReady is
        // set either way. The row was copied above because it belongs to the cache released next.
        mergeDownloadedStats();
        releaseCache();
        m_requestState = REQUEST_IDLE;
        break;
    case REQUEST_UPLOADING:
        if (!m_cache) {
            m_requestState = REQUEST_IDLE;
            break;
        }
        if (!m_cache->isReady()) break;
        if (!m_cache->hasFailed()) m_local.setRank(m_cache->getMyRank());
        if (m_refreshAfterUpload && m_cache->busyCode() == 0) {
            m_refreshAfterUpload = false;
            m_requestState = REQUEST_AFTER_UPLOAD;
            break;
        }
        releaseCache();
        m_refreshAfterUpload = false;
        m_requestState = REQUEST_IDLE;
        break;
    case REQUEST_INITIAL:
        m_requestState = REQUEST_IDLE;
        break;
    case REQUEST_AFTER_UPLOAD:
        if (m_cache && !m_cache->isReady()) break;
        releaseCache();
        m_requestState = REQUEST_IDLE;
        break;
    default:
        break;
    }
}

void OnlineStatsRecords::mergeDownloadedStats()
{
    // Two empty names also count as equal. Both sides hold running totals, so 10 local and 12
    // downloaded victories give 12, not 22.
    if (std::strcmp(m_local.getName(), m_downloaded.getName()) == 0) {
        m_local.mergeMax(m_local, m_downloaded);
    } else {
        // Another user's statistics, or none yet: the download stands as it is, except for the user
        // id this machine knows its user by.
        uint8_t blob[LEADERBOARD_STATS_BLOB_SIZE];
        m_downloaded.toBlob(blob);
        // The level is the record's third word; a row from the platform may carry any value.
        if (static_cast<uint32_t>(m_downloaded.getLevel()) > static_cast<uint32_t>(MAX_PLAYER_LEVEL)) {
            const uint32_t cap = MAX_PLAYER_LEVEL;
            // Word 2 starts at byte 8; 999 is written as E7 03 00 00.
            for (int i = 0; i < 4; ++i) blob[8 + i] = static_cast<uint8_t>(cap >> (8 * i));
        }
        m_local.fromBlob(blob);
        // The block carries no name. Without this line the next merge would compare against the
        // old name and replace the record again.
        m_local.setOnlineID(m_downloaded.getName());
    }
    // A battle begun and never closed ended the win streak.
    if (m_downloaded.hasFlags(PlayerLeaderboardStats::FLAG_MATCH_RUNNING)) {
        m_local.setWinStreak(0);
        m_local.clearFlags(PlayerLeaderboardStats::FLAG_MATCH_RUNNING);
    }
    m_localReady = true;
}
