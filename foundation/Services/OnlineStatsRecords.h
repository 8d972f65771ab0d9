// The local player's online statistics as this machine keeps them: the local record (counted here
// and uploaded to the leaderboard), the user's own entry as last downloaded, and one record per
// session player slot. A download of the own entry is merged into the local record, so statistics
// kept on another machine, or lost by a crash before an upload, are never counted down.
//
// The leaderboard state owns one and polls it every frame, shown or not; the online menus, the
// online summary, the battle and the system-event listener count and upload through it. One
// request runs at a time: requests made while another runs are ignored. Main thread only.
#pragma once

#include <cstdint>

#include "PlayerLeaderboardStats.h"

class LeaderboardCacheSteam;
class LeaderboardSteam;

constexpr int32_t SESSION_RECORD_COUNT = 4;

class OnlineStatsRecords {
public:
    enum RequestState : int32_t {
        REQUEST_IDLE = 0,
        REQUEST_DOWNLOADING = 1,       // the user's own entry
        REQUEST_UPLOADING = 2,         // the local record
        REQUEST_INITIAL = 3,           // until the first poll
        REQUEST_AFTER_UPLOAD = 4,      // an upload that asked for a refresh: its cache is kept a frame
    };
    // Selector of getEntry that names the session records.
    static constexpr int32_t SELECT_SESSION = 2;

    // Without a leaderboard every request is ignored.
    explicit OnlineStatsRecords(LeaderboardSteam* leaderboard = nullptr);
    ~OnlineStatsRecords();
    OnlineStatsRecords(const OnlineStatsRecords&) = delete;
    OnlineStatsRecords& operator=(const OnlineStatsRecords&) = delete;

    void setLeaderboard(LeaderboardSteam* leaderboard) { m_leaderboard = leaderboard; }

    // The local record for any selector but 2; for 2 the session record of slot 0 to 3 (slot 0's
    // for an index outside that range).
    PlayerLeaderboardStats& getEntry(int32_t selector, int32_t index);

    // Asks for the user's own leaderboard entry.
    void requestLocalStats(int32_t userIndex);
    // Uploads the local record; `tag` goes with the request to the leaderboard.
    void uploadLocalStats(int32_t unused, int32_t userIndex, int32_t tag);
    // An online battle begins: counted, marked as running and uploaded at once, so that a battle
    // never closed (a lost connection, a crash) shows as a disconnect.
    void countBattleStart(int32_t unused, int32_t userIndex);
    // The battle closed: counted, the running mark cleared, uploaded.
    void countBattleEnd(int32_t unused, int32_t userIndex);
    // The current win streak ends; nothing is uploaded.
    void resetWinStreak(int32_t unusedA = 0, int32_t unusedB = 0);

    // Once a frame: finishes the running request when the leaderboard has answered.
    void pollRequests();
    // Brings the downloaded entry into the local record.
    void mergeDownloadedStats();

    bool isUploadIdle() const { return m_requestState != REQUEST_UPLOADING; }
    bool isIdle() const { return m_requestState != REQUEST_DOWNLOADING; }
    int32_t getRequestState() const { return m_requestState; }
    const PlayerLeaderboardStats& localRecord() const { return m_local; }
    const PlayerLeaderboardStats& downloadedRecord() const { return m_downloaded; }
    bool hasDownloaded() const { return m_downloadedFlag; }
    bool isLocalReady() const { return m_localReady; }
    int32_t getUserIndex() const { return m_userIndex; }

private:
    void releaseCache();

    LeaderboardSteam* m_leaderboard;
    LeaderboardCacheSteam* m_cache = nullptr;
    PlayerLeaderboardStats m_downloaded;
    PlayerLeaderboardStats m_local;
    PlayerLeaderboardStats m_session[SESSION_RECORD_COUNT];
    int32_t m_requestState = REQUEST_INITIAL;
    int32_t m_userIndex = 0;
    int32_t m_tag = 0;
    bool m_refreshAfterUpload = false;
    bool m_downloadedFlag = false;
    bool m_localReady = false;
    bool m_uploadAllowed = true;
};
