// Statistics, achievements and the shared leaderboard.

#include "steam_test_support.h"

#include <array>
#include <fstream>
#include <sys/wait.h>

using namespace steamtest;
using SteamStandIn::Client;

namespace {

// Asks for the user's statistics and pumps until they have arrived; the received record.
UserStatsReceived_t receiveStats(Client* c)
{
    SteamStandIn::ScopedClient scope(c);
    CallbackRecorder<UserStatsReceived_t> received;
    EXPECT_TRUE(SteamUserStats()->RequestCurrentStats());
    SteamAPI_RunCallbacks();
    EXPECT_EQ(received.records.size(), 1u);
    return received.records.empty() ? UserStatsReceived_t{} : received.records[0];
}

bool achieved(const char* name)
{
    bool value = false;
    EXPECT_TRUE(SteamUserStats()->GetAchievement(name, &value)) << name;
    return value;
}

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

class SteamUserStatsTest : public ClientTest {};

TEST_F(SteamUserStatsTest, AchievementsWaitForTheStatisticsThenPersist)
{
    Client* c = start(4001, "achiever");
    ISteamUserStats* us = SteamUserStats();
    bool value = true;
    EXPECT_FALSE(us->SetAchievement("ACHIEVEMENT_HERO_OF_VELLMARK")) << "unlocked before the statistics arrived";
    EXPECT_FALSE(us->GetAchievement("HERO_OF_VELLMARK", &value));
    EXPECT_FALSE(us->StoreStats());

    CallbackRecorder<UserStatsReceived_t> received;
    ASSERT_TRUE(us->RequestCurrentStats());
    EXPECT_FALSE(us->SetAchievement("ACHIEVEMENT_HERO_OF_VELLMARK")) << "asked for, but not arrived yet";
    SteamAPI_RunCallbacks();
    ASSERT_EQ(received.records.size(), 1u);
    EXPECT_EQ(received.records[0].m_nGameID, uint64{k_uAppIdTarnwick});
    EXPECT_EQ(received.records[0].m_eResult, k_EResultOK);
    EXPECT_EQ(received.records[0].m_steamIDUser, SteamStandIn::userIdOf(c));

    EXPECT_FALSE(achieved("HERO_OF_VELLMARK"));
    // The game unlocks by the "ACHIEVEMENT_" name and reads back by the short name.
    ASSERT_TRUE(us->SetAchievement("ACHIEVEMENT_HERO_OF_VELLMARK"));
    ASSERT_TRUE(us->SetAchievement("OVERKILL"));
    EXPECT_TRUE(achieved("HERO_OF_VELLMARK"));
    EXPECT_FALSE(us->SetAchievement("NO_SUCH_ACHIEVEMENT"));

    CallbackRecorder<UserStatsStored_t> stored;
    CallbackRecorder<UserAchievementStored_t> achievementStored;
    ASSERT_TRUE(us->StoreStats());
    SteamAPI_RunCallbacks();
    ASSERT_EQ(stored.records.size(), 1u);
    EXPECT_EQ(stored.records[0].m_eResult, k_EResultOK);
    EXPECT_EQ(stored.records[0].m_nGameID, uint64{k_uAppIdTarnwick});
    ASSERT_EQ(achievementStored.records.size(), 2u);
    EXPECT_STREQ(achievementStored.records[0].m_rgchAchievementName, "HERO_OF_VELLMARK");
    EXPECT_STREQ(achievementStored.records[1].m_rgchAchievementName, "OVERKILL");

    // A new process of the same user reads them back, once its statistics have arrived again.
    restart(c);
    EXPECT_FALSE(SteamUserStats()->GetAchievement("HERO_OF_VELLMARK", &value));
    receiveStats(c);
    EXPECT_TRUE(achieved("HERO_OF_VELLMARK"));
    EXPECT_TRUE(achieved("ACHIEVEMENT_OVERKILL"));
    EXPECT_FALSE(achieved("YOUNG_HERO"));

    ASSERT_TRUE(SteamUserStats()->ClearAchievement("ACHIEVEMENT_OVERKILL"));
    ASSERT_TRUE(SteamUserStats()->StoreStats());
    restart(c);
    receiveStats(c);
    EXPECT_FALSE(achieved("OVERKILL"));
    EXPECT_TRUE(achieved("HERO_OF_VELLMARK"));

    // Another user of the machine has none of them.
    Client* other = start(4002, "newcomer");
    receiveStats(other);
    EXPECT_FALSE(achieved("HERO_OF_VELLMARK"));
}

TEST_F(SteamUserStatsTest, IntegerStatisticsPersist)
{
    Client* c = start(4001, "counter");
    int32 value = -1;
    EXPECT_FALSE(SteamUserStats()->SetStat("VICTORIES", 3));
    receiveStats(c);
    ASSERT_TRUE(SteamUserStats()->GetStat("LVL", &value));
    EXPECT_EQ(value, 0);
    ASSERT_TRUE(SteamUserStats()->SetStat("VICTORIES", 3));
    ASSERT_TRUE(SteamUserStats()->SetStat("LVL", -12));
    EXPECT_FALSE(SteamUserStats()->SetStat("UNDEFINED_STAT", 1));
    ASSERT_TRUE(SteamUserStats()->StoreStats());
    restart(c);
    receiveStats(c);
    ASSERT_TRUE(SteamUserStats()->GetStat("VICTORIES", &value));
    EXPECT_EQ(value, 3);
    ASSERT_TRUE(SteamUserStats()->GetStat("LVL", &value));
    EXPECT_EQ(value, -12);
}

TEST_F(SteamUserStatsTest, DamagedStatisticsAreNeitherReadNorOverwritten)
{
    Client* c = start(4001, "unlucky");
    receiveStats(c);
    ASSERT_TRUE(SteamUserStats()->SetAchievement("OVERKILL"));
    ASSERT_TRUE(SteamUserStats()->StoreStats());
    const std::string path =
        dataHome() + "/tarnwick/" + std::to_string(SteamStandIn::userIdOf(c).ConvertToUint64()) + "/userstats.txt";
    writeText(path, "tarnwick-userstats 1\nachievement OVERKILL\nstat LVL notanumber\n");

    restart(c);
    SteamStandIn::ScopedClient scope(c);
    CallbackRecorder<UserStatsReceived_t> received;
    ASSERT_TRUE(SteamUserStats()->RequestCurrentStats());
    SteamAPI_RunCallbacks();
    ASSERT_EQ(received.records.size(), 1u);
    EXPECT_EQ(received.records[0].m_eResult, k_EResultFail);
    EXPECT_FALSE(SteamUserStats()->SetAchievement("YOUNG_HERO"));
    EXPECT_FALSE(SteamUserStats()->StoreStats());
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              "tarnwick-userstats 1\nachievement OVERKILL\nstat LVL notanumber\n");
}

TEST_F(SteamUserStatsTest, DisplayTextsComeFromTheDefinitions)
{
    start(4001, "reader");
    EXPECT_STREQ(SteamUserStats()->GetAchievementDisplayAttribute("HERO_OF_VELLMARK", "name"), "Hero of Vellmark");
    EXPECT_STREQ(SteamUserStats()->GetAchievementDisplayAttribute("HERO_OF_VELLMARK", "colour"), "");
    EXPECT_STREQ(SteamUserStats()->GetAchievementDisplayAttribute("UNKNOWN", "name"), "");

    const std::string file = dataHome() + "/defs.txt";
    writeText(file,
              "# test definitions\n"
              "[achievement FIRST_STEP]\n"
              "alias = ACHIEVEMENT_FIRST_STEP\n"
              "name = First Step\n"
              "desc = Walk once across the map.\n"
              "hidden = 1\n"
              "[stat STEPS]\n"
              "[leaderboard FASTEST]\n"
              "sort = ascending\n");
    SteamStandIn::ClientSettings s = settingsFor(4002, "custom");
    s.definitionsFile = file;
    Client* c = start(s);
    EXPECT_STREQ(SteamUserStats()->GetAchievementDisplayAttribute("FIRST_STEP", "name"), "First Step");
    EXPECT_STREQ(SteamUserStats()->GetAchievementDisplayAttribute("ACHIEVEMENT_FIRST_STEP", "desc"),
                 "Walk once across the map.");
    EXPECT_STREQ(SteamUserStats()->GetAchievementDisplayAttribute("FIRST_STEP", "hidden"), "1");
    EXPECT_STREQ(SteamUserStats()->GetAchievementDisplayAttribute("HERO_OF_VELLMARK", "name"), "");
    receiveStats(c);
    EXPECT_TRUE(SteamUserStats()->SetStat("STEPS", 9));
    EXPECT_FALSE(SteamUserStats()->SetStat("VICTORIES", 9));
}

TEST_F(SteamUserStatsTest, BadDefinitionsFileStopsTheStart)
{
    const char* bad[] = {
        "name = outside any section\n",
        "[achievement]\n",
        "[achievement ../../etc]\n",
        "[trophy GOLD]\n",
        "[achievement A]\n[stat A]\n",
        "[achievement A]\ncolour = red\n",
        "[leaderboard L]\nsort = sideways\n",
        "[achievement A\n",
    };
    for (const char* text : bad) {
        const std::string file = dataHome() + "/bad.txt";
        writeText(file, text);
        SteamStandIn::ClientSettings s = settingsFor(4003, "broken");
        s.definitionsFile = file;
        Client* c = SteamStandIn::createClient(s);
        SteamStandIn::ScopedClient scope(c);
        EXPECT_FALSE(SteamAPI_Init()) << text;
        SteamStandIn::destroyClient(c);
    }
    SteamStandIn::ClientSettings missing = settingsFor(4003, "broken");
    missing.definitionsFile = dataHome() + "/absent.txt";
    Client* c = SteamStandIn::createClient(missing);
    SteamStandIn::ScopedClient scope(c);
    EXPECT_FALSE(SteamAPI_Init());
    SteamStandIn::destroyClient(c);
}

// ---- leaderboard ---------------------------------------------------------------------------------

namespace {

SteamLeaderboard_t findBoard(Client* c, const char* name)
{
    SteamStandIn::ScopedClient scope(c);
    ResultRecorder<LeaderboardFindResult_t> find;
    find.expect(SteamUserStats()->FindLeaderboard(name));
    SteamAPI_RunCallbacks();
    EXPECT_EQ(find.results.size(), 1u);
    return find.results.empty() ? 0 : find.results[0].m_hSteamLeaderboard;
}

LeaderboardScoreUploaded_t upload(Client* c, SteamLeaderboard_t board, ELeaderboardUploadScoreMethod method,
                                  int32 score, const std::array<int32, 10>& details)
{
    SteamStandIn::ScopedClient scope(c);
    ResultRecorder<LeaderboardScoreUploaded_t> up;
    up.expect(SteamUserStats()->UploadLeaderboardScore(board, method, score, details.data(), 10));
    SteamAPI_RunCallbacks();
    EXPECT_EQ(up.results.size(), 1u);
    return up.results.empty() ? LeaderboardScoreUploaded_t{} : up.results[0];
}

struct Row {
    uint64 user;
    int rank;
    int32 score;
    std::array<int32, 10> details;
    bool operator==(const Row&) const = default;
};

std::vector<Row> download(Client* c, SteamLeaderboard_t board, ELeaderboardDataRequest kind, int start, int end)
{
    SteamStandIn::ScopedClient scope(c);
    ResultRecorder<LeaderboardScoresDownloaded_t> down;
    down.expect(SteamUserStats()->DownloadLeaderboardEntries(board, kind, start, end));
    SteamAPI_RunCallbacks();
    std::vector<Row> rows;
    if (down.results.size() != 1) {
        ADD_FAILURE() << "no download result";
        return rows;
    }
    for (int i = 0; i < down.results[0].m_cEntryCount; ++i) {
        LeaderboardEntry_t entry;
        Row row{};
        EXPECT_TRUE(SteamUserStats()->GetDownloadedLeaderboardEntry(down.results[0].m_hSteamLeaderboardEntries, i,
                                                                    &entry, row.details.data(), 10));
        EXPECT_EQ(entry.m_cDetails, 10);
        row.user = entry.m_steamIDUser.ConvertToUint64();
        row.rank = entry.m_nGlobalRank;
        row.score = entry.m_nScore;
        rows.push_back(row);
    }
    return rows;
}

std::array<int32, 10> detailsFrom(int32 first)
{
    std::array<int32, 10> d;
    for (int i = 0; i < 10; ++i) d[static_cast<size_t>(i)] = first + i;
    return d;
}

}  // namespace

TEST_F(SteamUserStatsTest, TwoUsersShareTheLeaderboard)
{
    Client* a = start(5001, "alpha");
    Client* b = start(5002, "beta");
    const uint64 idA = SteamStandIn::userIdOf(a).ConvertToUint64();
    const uint64 idB = SteamStandIn::userIdOf(b).ConvertToUint64();
    const SteamLeaderboard_t boardA = findBoard(a, "XP");
    const SteamLeaderboard_t boardB = findBoard(b, "XP");
    ASSERT_NE(boardA, 0u);
    {
        SteamStandIn::ScopedClient scope(a);
        EXPECT_STREQ(SteamUserStats()->GetLeaderboardName(boardA), "XP");
    }

    const auto upA = upload(a, boardA, k_ELeaderboardUploadScoreMethodForceUpdate, 500, detailsFrom(1));
    EXPECT_EQ(upA.m_bSuccess, 1);
    EXPECT_EQ(upA.m_bScoreChanged, 1);
    EXPECT_EQ(upA.m_nGlobalRankNew, 1);
    EXPECT_EQ(upA.m_nGlobalRankPrevious, 0);
    const auto upB = upload(b, boardB, k_ELeaderboardUploadScoreMethodForceUpdate, 800, detailsFrom(-20));
    EXPECT_EQ(upB.m_nGlobalRankNew, 1);

    const Row rowA{idA, 2, 500, detailsFrom(1)};
    const Row rowB{idB, 1, 800, detailsFrom(-20)};
    for (Client* c : {a, b}) {
        const SteamLeaderboard_t board = c == a ? boardA : boardB;
        EXPECT_EQ(download(c, board, k_ELeaderboardDataRequestGlobal, 1, 11), (std::vector<Row>{rowB, rowA}));
        EXPECT_EQ(download(c, board, k_ELeaderboardDataRequestGlobal, 2, 2), std::vector<Row>{rowA});
        EXPECT_EQ(download(c, board, k_ELeaderboardDataRequestGlobal, 3, 10), std::vector<Row>{});
        EXPECT_EQ(download(c, board, k_ELeaderboardDataRequestFriends, 0, 100), (std::vector<Row>{rowB, rowA}));
    }
    EXPECT_EQ(download(a, boardA, k_ELeaderboardDataRequestGlobalAroundUser, 0, 0), std::vector<Row>{rowA});
    EXPECT_EQ(download(b, boardB, k_ELeaderboardDataRequestGlobalAroundUser, 0, 0), std::vector<Row>{rowB});
    EXPECT_EQ(download(a, boardA, k_ELeaderboardDataRequestGlobalAroundUser, -1, 5), (std::vector<Row>{rowB, rowA}));
    EXPECT_EQ(download(b, boardB, k_ELeaderboardDataRequestGlobalAroundUser, 0, 99), (std::vector<Row>{rowB, rowA}));

    // The same score again changes nothing but the details; a worse one kept as best changes nothing.
    const auto again = upload(a, boardA, k_ELeaderboardUploadScoreMethodForceUpdate, 500, detailsFrom(100));
    EXPECT_EQ(again.m_bScoreChanged, 0);
    EXPECT_EQ(again.m_nGlobalRankNew, 2);
    EXPECT_EQ(again.m_nGlobalRankPrevious, 2);
    const auto worse = upload(b, boardB, k_ELeaderboardUploadScoreMethodKeepBest, 10, detailsFrom(0));
    EXPECT_EQ(worse.m_bScoreChanged, 0);
    EXPECT_EQ(download(a, boardA, k_ELeaderboardDataRequestGlobal, 1, 2),
              (std::vector<Row>{rowB, Row{idA, 2, 500, detailsFrom(100)}}));
    const auto overtaking = upload(a, boardA, k_ELeaderboardUploadScoreMethodForceUpdate, 900, detailsFrom(7));
    EXPECT_EQ(overtaking.m_nGlobalRankNew, 1);
    EXPECT_EQ(overtaking.m_nGlobalRankPrevious, 2);

    SteamStandIn::ScopedClient scope(a);
    EXPECT_EQ(SteamUserStats()->GetLeaderboardEntryCount(boardA), 2);
    // A name from the board's rows is known to the others on the machine.
    EXPECT_STREQ(SteamFriends()->GetFriendPersonaName(CSteamID(idB)), "beta");
}

TEST_F(SteamUserStatsTest, ProcessesUploadingAtOnceLoseNothing)
{
    constexpr int kProcesses = 4;
    constexpr int kUploads = 15;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            Client* c = SteamStandIn::createClient(settingsFor(6000 + static_cast<uint64>(p), "racer"));
            SteamStandIn::setCurrentClient(c);
            bool ok = SteamAPI_Init();
            const SteamLeaderboard_t board = ok ? findBoard(c, "XP") : 0;
            for (int i = 1; ok && i <= kUploads; ++i)
                ok = upload(c, board, k_ELeaderboardUploadScoreMethodForceUpdate, p * 1000 + i, detailsFrom(i))
                         .m_bSuccess == 1;
            ::_exit(ok ? 0 : 1);
        }
        ASSERT_GT(pid, 0);
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Client* reader = start(6100, "reader");
    const std::vector<Row> rows = download(reader, findBoard(reader, "XP"), k_ELeaderboardDataRequestGlobal, 1, 100);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kProcesses));
    for (int p = 0; p < kProcesses; ++p) {
        const Row& row = rows[static_cast<size_t>(kProcesses - 1 - p)];
        EXPECT_EQ(row.score, p * 1000 + kUploads);
        EXPECT_EQ(row.details, detailsFrom(kUploads));
        EXPECT_EQ(CSteamID(row.user).GetAccountID(), 6000u + static_cast<uint32>(p));
    }
}
