// The user-statistics interface of a client: statistics and achievements in
// <data home>/tarnwick/<user id>/userstats.txt, leaderboards in shared files.
#pragma once

#include "definitions.h"
#include "leaderboard_file.h"
#include "steam_api.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace SteamStandIn {

class Client;

class UserStatsImpl final : public ISteamUserStats {
public:
    explicit UserStatsImpl(Client& client) : client_(client) {}

    bool RequestCurrentStats() override;
    bool GetStat(const char* pchName, int32* pData) override;
    bool SetStat(const char* pchName, int32 nData) override;
    bool GetAchievement(const char* pchName, bool* pbAchieved) override;
    bool SetAchievement(const char* pchName) override;
    bool ClearAchievement(const char* pchName) override;
    bool StoreStats() override;
    const char* GetAchievementDisplayAttribute(const char* pchName, const char* pchKey) override;

    SteamAPICall_t FindLeaderboard(const char* pchLeaderboardName) override;
    const char* GetLeaderboardName(SteamLeaderboard_t hSteamLeaderboard) override;
    int GetLeaderboardEntryCount(SteamLeaderboard_t hSteamLeaderboard) override;
    SteamAPICall_t UploadLeaderboardScore(SteamLeaderboard_t hSteamLeaderboard,
                                          ELeaderboardUploadScoreMethod eLeaderboardUploadScoreMethod, int32 nScore,
                                          const int32* pScoreDetails, int cScoreDetailsCount) override;
    SteamAPICall_t DownloadLeaderboardEntries(SteamLeaderboard_t hSteamLeaderboard,
                                              ELeaderboardDataRequest eLeaderboardDataRequest, int nRangeStart,
                                              int nRangeEnd) override;
    bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntries_t hSteamLeaderboardEntries, int index,
                                       LeaderboardEntry_t* pLeaderboardEntry, int32* pDetails,
                                       int cDetailsMax) override;

    // Forgets everything held in memory (the client stops).
    void reset();

private:
    struct Stored {
        std::map<std::string, int32> stats;
        std::set<std::string> achieved;   // by achievement id
    };

    std::string statsPath() const;
    static bool parseStats(const std::string& text, Stored& out);
    static std::string formatStats(const Stored& stored);
    // The board of a handle, null when the handle is not one of ours.
    const LeaderboardDef* boardOf(SteamLeaderboard_t handle) const;
    LeaderboardFile fileOf(const LeaderboardDef& def) const;

    Client& client_;
    std::mutex mutex_;
    bool received_ = false;
    Stored current_;
    std::set<std::string> achievedAtLastStore_;

    // Downloaded rows, kept for GetDownloadedLeaderboardEntry; the oldest sets are dropped.
    static constexpr size_t kKeptDownloads = 64;
    std::map<SteamLeaderboardEntries_t, std::vector<std::pair<BoardEntry, int>>> downloads_;
    SteamLeaderboardEntries_t nextEntries_ = 1;
};

}  // namespace SteamStandIn
