// The user-statistics interface of the game-platform client: the user's integer statistics and
// achievements, and the leaderboards.
//
// Statistics and achievements can be read and changed only once the user's statistics have
// arrived (RequestCurrentStats, then the UserStatsReceived_t callback inside SteamAPI_RunCallbacks);
// StoreStats makes the changes permanent. The calls are safe from any thread.
#pragma once

#include "steam_types.h"

typedef uint64 SteamLeaderboard_t;
typedef uint64 SteamLeaderboardEntries_t;

const int k_cLeaderboardDetailsMax = 64;

enum ELeaderboardDataRequest {
    k_ELeaderboardDataRequestGlobal = 0,
    k_ELeaderboardDataRequestGlobalAroundUser = 1,
    k_ELeaderboardDataRequestFriends = 2,
};

enum ELeaderboardUploadScoreMethod {
    k_ELeaderboardUploadScoreMethodNone = 0,
    k_ELeaderboardUploadScoreMethodKeepBest = 1,
    k_ELeaderboardUploadScoreMethodForceUpdate = 2,
};

struct LeaderboardEntry_t {
    CSteamID m_steamIDUser;
    int32 m_nGlobalRank;   // 1 is the top of the board
    int32 m_nScore;
    int32 m_cDetails;      // detail values stored with the entry
};

class ISteamUserStats {
public:
    // Asks for the user's statistics; false when the user is not logged on.
    virtual bool RequestCurrentStats() = 0;
    virtual bool GetStat(const char* pchName, int32* pData) = 0;
    virtual bool SetStat(const char* pchName, int32 nData) = 0;
    virtual bool GetAchievement(const char* pchName, bool* pbAchieved) = 0;
    virtual bool SetAchievement(const char* pchName) = 0;
    virtual bool ClearAchievement(const char* pchName) = 0;
    // Stores statistics and achievements; UserStatsStored_t (and UserAchievementStored_t for each
    // newly unlocked achievement) follow.
    virtual bool StoreStats() = 0;
    // "name", "desc" or "hidden" of an achievement; "" when unknown.
    virtual const char* GetAchievementDisplayAttribute(const char* pchName, const char* pchKey) = 0;

    // Call result LeaderboardFindResult_t.
    virtual SteamAPICall_t FindLeaderboard(const char* pchLeaderboardName) = 0;
    virtual const char* GetLeaderboardName(SteamLeaderboard_t hSteamLeaderboard) = 0;
    virtual int GetLeaderboardEntryCount(SteamLeaderboard_t hSteamLeaderboard) = 0;
    // Call result LeaderboardScoreUploaded_t; at most k_cLeaderboardDetailsMax details.
    virtual SteamAPICall_t UploadLeaderboardScore(SteamLeaderboard_t hSteamLeaderboard,
                                                  ELeaderboardUploadScoreMethod eLeaderboardUploadScoreMethod,
                                                  int32 nScore, const int32* pScoreDetails, int cScoreDetailsCount) = 0;
    // Call result LeaderboardScoresDownloaded_t. Global: ranks nRangeStart to nRangeEnd (both
    // included); around the user: offsets from the user's rank (0, 0 is the user's own row);
    // friends: the user's friends and the user, the range is not used.
    virtual SteamAPICall_t DownloadLeaderboardEntries(SteamLeaderboard_t hSteamLeaderboard,
                                                      ELeaderboardDataRequest eLeaderboardDataRequest,
                                                      int nRangeStart, int nRangeEnd) = 0;
    virtual bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntries_t hSteamLeaderboardEntries, int index,
                                               LeaderboardEntry_t* pLeaderboardEntry, int32* pDetails,
                                               int cDetailsMax) = 0;

protected:
    ~ISteamUserStats() = default;
};

struct UserStatsReceived_t {
    enum { k_iCallback = 1101 };
    uint64 m_nGameID;
    EResult m_eResult;
    CSteamID m_steamIDUser;
};

struct UserStatsStored_t {
    enum { k_iCallback = 1102 };
    uint64 m_nGameID;
    EResult m_eResult;
};

struct UserAchievementStored_t {
    enum { k_iCallback = 1103 };
    uint64 m_nGameID;
    bool m_bGroupAchievement;
    char m_rgchAchievementName[128];
    uint32 m_nCurProgress;
    uint32 m_nMaxProgress;
};

struct LeaderboardFindResult_t {
    enum { k_iCallback = 1104 };
    SteamLeaderboard_t m_hSteamLeaderboard;   // 0 when not found
    uint8 m_bLeaderboardFound;
};

struct LeaderboardScoresDownloaded_t {
    enum { k_iCallback = 1105 };
    SteamLeaderboard_t m_hSteamLeaderboard;
    SteamLeaderboardEntries_t m_hSteamLeaderboardEntries;
    int m_cEntryCount;
};

struct LeaderboardScoreUploaded_t {
    enum { k_iCallback = 1106 };
    uint8 m_bSuccess;
    SteamLeaderboard_t m_hSteamLeaderboard;
    int32 m_nScore;
    uint8 m_bScoreChanged;
    int m_nGlobalRankNew;
    int m_nGlobalRankPrevious;   // 0 when the user had no entry
};
