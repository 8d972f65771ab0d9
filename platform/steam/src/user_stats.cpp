#include "user_stats.h"

#include "client.h"
#include "files.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace SteamStandIn {

namespace {
const char kStatsMagic[] = "tarnwick-userstats";
}

// ---- statistics and achievements ---------------------------------------------------------------
//
// File format (text): "tarnwick-userstats 1", then one line per statistic "stat <name> <value>"
// and per unlocked achievement "achievement <id>". Names the definitions no longer know are kept.

std::string UserStatsImpl::statsPath() const
{
    const std::string folder = client_.userFolder();
    return folder.empty() ? "" : folder + "/userstats.txt";
}

bool UserStatsImpl::parseStats(const std::string& text, Stored& out)
{
    out = Stored();
    std::istringstream in(text);
    std::string magic;
    int version = 0;
    if (!(in >> magic >> version) || magic != kStatsMagic || version != 1) return false;
    std::string kind, name;
    while (in >> kind >> name) {
        if (kind == "stat") {
            int32 value = 0;
            if (!(in >> value)) return false;
            out.stats[name] = value;
        } else if (kind == "achievement") {
            out.achieved.insert(name);
        } else {
            return false;
        }
    }
    return in.eof();
}

std::string UserStatsImpl::formatStats(const Stored& stored)
{
    std::ostringstream out;
    out << kStatsMagic << " 1\n";
    for (const auto& [name, value] : stored.stats) out << "stat " << name << ' ' << value << '\n';
    for (const std::string& id : stored.achieved) out << "achievement " << id << '\n';
    return out.str();
}

bool UserStatsImpl::RequestCurrentStats()
{
    if (!client_.loggedOn()) return false;
    Stored loaded;
    bool ok = false;
    const std::string path = statsPath();
    if (!path.empty()) {
        std::string text;
        switch (files::readFile(path, text)) {
        case files::ReadStatus::Missing: ok = true; break;
        case files::ReadStatus::Ok: ok = parseStats(text, loaded); break;
        case files::ReadStatus::Failed: break;
        }
        // A damaged file is not read as "nothing unlocked": the statistics simply do not arrive,
        // so nothing can overwrite it.
        if (!ok) client_.warn("user statistics: cannot read " + path);
    }
    UserStatsReceived_t record{};
    record.m_nGameID = k_uAppIdTarnwick;
    record.m_eResult = ok ? k_EResultOK : k_EResultFail;
    record.m_steamIDUser = client_.userId();
    // The statistics count as arrived when the record is delivered, not when they were asked for.
    client_.callbacks().post(record, [this, ok, loaded] {
        std::lock_guard lock(mutex_);
        if (!ok || received_ || !client_.initialised()) return;
        current_ = loaded;
        achievedAtLastStore_ = loaded.achieved;
        received_ = true;
    });
    return true;
}

bool UserStatsImpl::GetStat(const char* pchName, int32* pData)
{
    std::lock_guard lock(mutex_);
    if (!received_ || !pData || !client_.definitions().hasStat(pchName)) return false;
    auto it = current_.stats.find(pchName);
    *pData = it == current_.stats.end() ? 0 : it->second;
    return true;
}

bool UserStatsImpl::SetStat(const char* pchName, int32 nData)
{
    std::lock_guard lock(mutex_);
    if (!received_ || !client_.definitions().hasStat(pchName)) return false;
    current_.stats[pchName] = nData;
    return true;
}

bool UserStatsImpl::GetAchievement(const char* pchName, bool* pbAchieved)
{
    std::lock_guard lock(mutex_);
    const AchievementDef* def = client_.definitions().findAchievement(pchName);
    if (!received_ || !def || !pbAchieved) return false;
    *pbAchieved = current_.achieved.count(def->id) != 0;
    return true;
}

bool UserStatsImpl::SetAchievement(const char* pchName)
{
    std::lock_guard lock(mutex_);
    const AchievementDef* def = client_.definitions().findAchievement(pchName);
    if (!received_ || !def) return false;
    current_.achieved.insert(def->id);
    return true;
}

bool UserStatsImpl::ClearAchievement(const char* pchName)
{
    std::lock_guard lock(mutex_);
    const AchievementDef* def = client_.definitions().findAchievement(pchName);
    if (!received_ || !def) return false;
    current_.achieved.erase(def->id);
    return true;
}

bool UserStatsImpl::StoreStats()
{
    std::lock_guard lock(mutex_);
    if (!received_ || !client_.loggedOn()) return false;
    const std::string text = formatStats(current_);
    const bool ok = client_.ensureUserFolder() && files::writeFileDurably(statsPath(), text.data(), text.size());

    UserStatsStored_t stored{};
    stored.m_nGameID = k_uAppIdTarnwick;
    stored.m_eResult = ok ? k_EResultOK : k_EResultFail;
    client_.callbacks().post(stored);
    if (!ok) return true;
    for (const std::string& id : current_.achieved) {
        if (achievedAtLastStore_.count(id)) continue;
        UserAchievementStored_t achieved{};
        achieved.m_nGameID = k_uAppIdTarnwick;
        std::snprintf(achieved.m_rgchAchievementName, sizeof achieved.m_rgchAchievementName, "%s", id.c_str());
        client_.callbacks().post(achieved);
    }
    achievedAtLastStore_ = current_.achieved;
    return true;
}

const char* UserStatsImpl::GetAchievementDisplayAttribute(const char* pchName, const char* pchKey)
{
    const AchievementDef* def = client_.definitions().findAchievement(pchName);
    if (!def || !pchKey) return "";
    if (std::strcmp(pchKey, "name") == 0) return def->displayName.c_str();
    if (std::strcmp(pchKey, "desc") == 0) return def->description.c_str();
    if (std::strcmp(pchKey, "hidden") == 0) return def->hidden ? "1" : "0";
    return "";
}

void UserStatsImpl::reset()
{
    std::lock_guard lock(mutex_);
    received_ = false;
    current_ = Stored();
    achievedAtLastStore_.clear();
    downloads_.clear();
}

// ---- leaderboards --------------------------------------------------------------------------------

const LeaderboardDef* UserStatsImpl::boardOf(SteamLeaderboard_t handle) const
{
    const auto& boards = client_.definitions().leaderboards;
    if (handle == 0 || handle > boards.size()) return nullptr;
    return &boards[handle - 1];
}

LeaderboardFile UserStatsImpl::fileOf(const LeaderboardDef& def) const
{
    return LeaderboardFile(client_.dataRoot() + "/leaderboards", def.name, def.ascending);
}

SteamAPICall_t UserStatsImpl::FindLeaderboard(const char* pchLeaderboardName)
{
    if (!client_.initialised() || !pchLeaderboardName) return k_uAPICallInvalid;
    const int index = client_.definitions().findLeaderboard(pchLeaderboardName);
    LeaderboardFindResult_t result{};
    result.m_hSteamLeaderboard = index < 0 ? 0 : static_cast<SteamLeaderboard_t>(index) + 1;
    result.m_bLeaderboardFound = index < 0 ? 0 : 1;
    return client_.callbacks().answer(result);
}

const char* UserStatsImpl::GetLeaderboardName(SteamLeaderboard_t hSteamLeaderboard)
{
    const LeaderboardDef* def = boardOf(hSteamLeaderboard);
    return def ? def->name.c_str() : "";
}

int UserStatsImpl::GetLeaderboardEntryCount(SteamLeaderboard_t hSteamLeaderboard)
{
    const LeaderboardDef* def = boardOf(hSteamLeaderboard);
    Board board;
    if (!client_.initialised() || !def || client_.dataRoot().empty() || !fileOf(*def).load(board)) return 0;
    return static_cast<int>(board.entries.size());
}

SteamAPICall_t UserStatsImpl::UploadLeaderboardScore(SteamLeaderboard_t hSteamLeaderboard,
                                                     ELeaderboardUploadScoreMethod eLeaderboardUploadScoreMethod,
                                                     int32 nScore, const int32* pScoreDetails, int cScoreDetailsCount)
{
    const LeaderboardDef* def = boardOf(hSteamLeaderboard);
    if (!client_.loggedOn() || !def || cScoreDetailsCount < 0 || cScoreDetailsCount > k_cLeaderboardDetailsMax)
        return k_uAPICallInvalid;
    UploadOutcome outcome;
    if (!client_.dataRoot().empty()) {
        client_.ensureUserFolder();   // so that other users of the machine learn the name of this row
        outcome = fileOf(*def).upload(client_.userId().ConvertToUint64(), eLeaderboardUploadScoreMethod, nScore,
                                      pScoreDetails, cScoreDetailsCount);
    }
    LeaderboardScoreUploaded_t result{};
    result.m_bSuccess = outcome.ok ? 1 : 0;
    result.m_hSteamLeaderboard = hSteamLeaderboard;
    result.m_nScore = nScore;
    result.m_bScoreChanged = outcome.changed ? 1 : 0;
    result.m_nGlobalRankNew = outcome.newRank;
    result.m_nGlobalRankPrevious = outcome.previousRank;
    return client_.callbacks().answer(result);
}

SteamAPICall_t UserStatsImpl::DownloadLeaderboardEntries(SteamLeaderboard_t hSteamLeaderboard,
                                                         ELeaderboardDataRequest eLeaderboardDataRequest,
                                                         int nRangeStart, int nRangeEnd)
{
    const LeaderboardDef* def = boardOf(hSteamLeaderboard);
    if (!client_.loggedOn() || !def) return k_uAPICallInvalid;
    Board board;
    const bool ok = !client_.dataRoot().empty() && fileOf(*def).load(board);
    const int count = static_cast<int>(board.entries.size());

    // Rows as ranks first..last (1-based, both included).
    int first = 1, last = 0;
    switch (eLeaderboardDataRequest) {
    case k_ELeaderboardDataRequestGlobal:
        first = std::max(nRangeStart, 1);
        last = std::min(nRangeEnd, count);
        break;
    case k_ELeaderboardDataRequestGlobalAroundUser: {
        const uint64 me = client_.userId().ConvertToUint64();
        for (int i = 0; i < count; ++i) {
            if (board.entries[static_cast<size_t>(i)].user != me) continue;
            const int64 rank = i + 1;
            first = static_cast<int>(std::max<int64>(rank + nRangeStart, 1));
            last = static_cast<int>(std::min<int64>(rank + nRangeEnd, count));
        }
        break;
    }
    case k_ELeaderboardDataRequestFriends:
        // Every user of this machine counts as a friend of every other.
        first = 1;
        last = count;
        break;
    }

    std::vector<std::pair<BoardEntry, int>> rows;
    for (int rank = first; ok && rank <= last; ++rank)
        rows.emplace_back(board.entries[static_cast<size_t>(rank - 1)], rank);

    LeaderboardScoresDownloaded_t result{};
    result.m_hSteamLeaderboard = hSteamLeaderboard;
    result.m_cEntryCount = static_cast<int>(rows.size());
    {
        std::lock_guard lock(mutex_);
        result.m_hSteamLeaderboardEntries = nextEntries_++;
        downloads_[result.m_hSteamLeaderboardEntries] = std::move(rows);
        while (downloads_.size() > kKeptDownloads) downloads_.erase(downloads_.begin());
    }
    return client_.callbacks().answer(result, !ok);
}

bool UserStatsImpl::GetDownloadedLeaderboardEntry(SteamLeaderboardEntries_t hSteamLeaderboardEntries, int index,
                                                  LeaderboardEntry_t* pLeaderboardEntry, int32* pDetails,
                                                  int cDetailsMax)
{
    std::lock_guard lock(mutex_);
    auto it = downloads_.find(hSteamLeaderboardEntries);
    if (it == downloads_.end() || index < 0 || static_cast<size_t>(index) >= it->second.size()) return false;
    const auto& [entry, rank] = it->second[static_cast<size_t>(index)];
    if (pLeaderboardEntry) {
        pLeaderboardEntry->m_steamIDUser = CSteamID(entry.user);
        pLeaderboardEntry->m_nGlobalRank = rank;
        pLeaderboardEntry->m_nScore = entry.score;
        pLeaderboardEntry->m_cDetails = static_cast<int32>(entry.details.size());
    }
    if (pDetails && cDetailsMax > 0) {
        const size_t n = std::min(entry.details.size(), static_cast<size_t>(cDetailsMax));
        std::copy_n(entry.details.begin(), n, pDetails);
    }
    return true;
}

}  // namespace SteamStandIn
