// The leaderboard service over the platform's board "XP": find, upload with the six statistics,
// downloads with their ranges, the row details, paging, busy and exhausted caches.

#include "foundation/Services/Leaderboard.h"
#include "tests/platform/steam/steam_test_support.h"

#include <string>
#include <vector>

using namespace steamtest;
using SteamStandIn::Client;
using SteamStandIn::ScopedClient;

namespace {

// Holds copies, because onLeaderboardRow gets the details by reference and the test reads them
// after the call has returned.
struct Row {
    LeaderboardDetails details;
    int32_t rank;
    uint64_t user;
};

struct RowRecorder final : LeaderboardRowListener {
    std::vector<Row> rows;
    void onLeaderboardRow(const LeaderboardDetails& d, int32_t rank, uint32_t low, uint32_t high) override
    {
        // The cast to 64 bits has to come before the shift, since shifting a 32-bit value by 32 is
        // undefined. The shift binds tighter than the |, so high 1 and low 5 give 0x100000005.
        rows.push_back({d, rank, static_cast<uint64_t>(high) << 32 | low});
    }
};

// Builds a record from the three values the tests vary; the other slots are fixed, so expectations
// such as DEFEATS 2 or an extra word of 6 come from here.
PlayerLeaderboardStats record(int32_t score, int32_t level, int32_t victories)
{
    PlayerLeaderboardStats s;
    // The slots are positional: level is 0, victories 1, defeats 2, the current and longest win
    // streak 4 and 5, the extra word 8 and the score 9. record(300, 5, 3) therefore stores 5 in
    // slot 0, 3 in slot 1 and 300 in slot 9.
    const LeaderboardDetails d = {{level, victories, 2, 0x30, 3, 4, 9, 7, 6, score, 0}};
    s.setStats(&d, 0, 0, 0);
    return s;
}

// Three users share one board. The Steam interfaces act for whichever client is current, so a test
// has to pick the user before it makes a request or reads a statistic.
class LeaderboardTest : public ClientTest {
protected:
    LeaderboardTest()
    {
        // The found board is static state that outlives a LeaderboardSteam object. Unless it is
        // forgotten here and in the destructor, isFound() at the start of a test would depend on
        // the tests run before it.
        LeaderboardSteam::forgetLeaderboard();
        for (int i = 0; i < 3; ++i) {
            users.push_back(start(4000 + i, names[i]));
            SteamUserStats()->RequestCurrentStats();
            SteamAPI_RunCallbacks();
        }
        // Tests begin as Alpha, whichever client the loop left current.
        setCurrent(0);
    }
    ~LeaderboardTest() override { LeaderboardSteam::forgetLeaderboard(); }

    void setCurrent(int i) { SteamStandIn::setCurrentClient(users[static_cast<size_t>(i)]); }
    uint64_t idOf(int i) { return SteamStandIn::userIdOf(users[static_cast<size_t>(i)]).ConvertToUint64(); }
    // Reads the statistic of the current client. The start value -1 is none of the expected
    // values, so a GetStat that writes nothing fails the comparison.
    static int32_t stat(const char* name)
    {
        int32 value = -1;
        SteamUserStats()->GetStat(name, &value);
        return value;
    }
    // User i uploads a record, the platform answers.
    LeaderboardCacheSteam* upload(LeaderboardSteam& board, int i, const PlayerLeaderboardStats& s)
    {
        setCurrent(i);
        LeaderboardCacheSteam* cache = board.uploadScore(nullptr, s);
        EXPECT_NE(cache, nullptr);
        if (!cache) return nullptr;
        // Before the callbacks run the upload is still under way, and busyCode() reports that as
        // 2.
        EXPECT_EQ(cache->busyCode(), 2);
        SteamAPI_RunCallbacks();
        EXPECT_TRUE(cache->isReady());
        return cache;
    }
    // Carries a request to its answer. A null cache means the request was not accepted; a cache
    // that is ready before the callbacks ran would be showing old contents.
    LeaderboardCacheSteam* ready(LeaderboardCacheSteam* cache)
    {
        EXPECT_NE(cache, nullptr);
        if (!cache) return nullptr;
        EXPECT_FALSE(cache->isReady());
        SteamAPI_RunCallbacks();
        EXPECT_TRUE(cache->isReady());
        return cache;
    }
    // Keeps the entry order, so comparing the result checks the ranking and the number of rows
    // together.
    std::vector<uint64_t> usersIn(const LeaderboardCacheSteam* cache)
    {
        std::vector<uint64_t> ids;
        for (int32_t i = 0; i < cache->getEntryCount(); ++i) ids.push_back(cache->getEntry(i)->getUserId());
        return ids;
    }

    const char* names[3] = {"Alpha", "Bravo", "Charlie"};
    std::vector<Client*> users;
};

TEST_F(LeaderboardTest, UploadThenDownloadReturnsTheMappedDetails)
{
    LeaderboardSteam board;
    EXPECT_FALSE(LeaderboardSteam::isFound());
    // The constructor only asks for the board; the handle exists once the callbacks have delivered
    // the answer.
    SteamAPI_RunCallbacks();
    ASSERT_TRUE(LeaderboardSteam::isFound());
    ASSERT_NE(LeaderboardSteam::leaderboardHandle(), 0u);

    const PlayerLeaderboardStats alpha = record(300, 5, 3);
    LeaderboardCacheSteam* cache = upload(board, 0, alpha);
    EXPECT_EQ(cache->getMyRank(), 1);
    EXPECT_EQ(cache->getEntryRank(0), 1);   // before any download: my rank
    // The six statistics follow every upload.
    EXPECT_EQ(stat("VICTORIES"), 3);
    EXPECT_EQ(stat("DEFEATS"), 2);
    EXPECT_EQ(stat("DISCONNECTS"), 2);
    EXPECT_EQ(stat("WINSTREAKCUR"), 3);
    EXPECT_EQ(stat("WINSTREAKLONG"), 4);
    EXPECT_EQ(stat("LVL"), 5);
    board.releaseCache(cache);
    // The board owns its caches, so the pointer stays usable after the release and can be asked
    // for its state.
    EXPECT_TRUE(cache->isIdle());
    board.releaseCache(cache = upload(board, 1, record(500, 8, 6)));
    board.releaseCache(cache = upload(board, 2, record(100, 2, 1)));

    setCurrent(0);
    const int32_t tag = 42;
    cache = ready(board.requestGlobalRange(&tag, 1, 10));
    // Higher scores come first: Bravo 500, Alpha 300, Charlie 100.
    EXPECT_EQ(usersIn(cache), (std::vector<uint64_t>{idOf(1), idOf(0), idOf(2)}));
    RowRecorder rows;
    // Entries are addressed by index from 0 while ranks count from 1, so index 1 is Alpha at rank
    // 2.
    ASSERT_TRUE(cache->getEntryDetails(1, &rows));
    ASSERT_EQ(rows.rows.size(), 1u);
    const Row& row = rows.rows[0];
    EXPECT_EQ(row.rank, 2);
    EXPECT_EQ(row.user, idOf(0));
    LeaderboardDetails expected;
    alpha.getDetails(&expected, nullptr);
    expected.values[8] = 0;   // the extra word is not shown
    for (int i = 0; i < LEADERBOARD_DETAIL_COUNT; ++i) EXPECT_EQ(row.details.values[i], expected.values[i]) << i;
    // The row remembers what was downloaded, and the platform names the user.
    EXPECT_EQ(cache->getEntry(1)->getDownloadedScore(), 300);
    // The entry keeps the downloaded 6 although the listener was handed 0 in that slot.
    EXPECT_EQ(cache->getEntry(1)->getExtraWord(), 6);
    EXPECT_STREQ(cache->getEntry(1)->getName(), "Alpha");

    EXPECT_TRUE(cache->getEntryDetailsByName("Charlie", &rows));
    EXPECT_EQ(rows.rows.back().rank, 3);
    EXPECT_FALSE(cache->getEntryDetailsByName("Nobody", &rows));
    // Three entries have the indexes 0 to 2, so 3 is the first one refused.
    EXPECT_FALSE(cache->getEntryDetails(3, &rows));
    // The user id is passed as its low and high half. This call returns an index, 2 for Charlie,
    // whereas getUserRank returns a rank, 1 for Bravo at index 0.
    EXPECT_EQ(cache->findEntryByUserId(static_cast<uint32_t>(idOf(2)), static_cast<uint32_t>(idOf(2) >> 32)), 2);
    EXPECT_EQ(cache->getUserRank(static_cast<uint32_t>(idOf(1)), static_cast<uint32_t>(idOf(1) >> 32)), 1);
    EXPECT_EQ(cache->findEntryByUserId(1, 2), -1);
    EXPECT_EQ(cache->findIndexByRank(3), 2);
    EXPECT_EQ(cache->findIndexByRank(1), 0);
    // The platform's order stands.
    cache->sort();
    EXPECT_EQ(usersIn(cache), (std::vector<uint64_t>{idOf(1), idOf(0), idOf(2)}));
    board.releaseCache(cache);
    // Releasing also drops the downloaded rows.
    EXPECT_EQ(cache->getEntryCount(), 0);
    cache->sort();   // an empty cache sorts at once
}

TEST_F(LeaderboardTest, RangesPagingAndAroundTheUser)
{
    LeaderboardSteam board;
    SteamAPI_RunCallbacks();
    board.releaseCache(upload(board, 0, record(300, 5, 3)));
    board.releaseCache(upload(board, 1, record(500, 8, 6)));
    board.releaseCache(upload(board, 2, record(100, 2, 1)));
    setCurrent(0);

    // Start 1 and count 1 asks for ranks 1 to 2.
    LeaderboardCacheSteam* cache = ready(board.requestGlobalRange(nullptr, 1, 1));
    EXPECT_EQ(usersIn(cache), (std::vector<uint64_t>{idOf(1), idOf(0)}));
    // The next page starts after the last rank held (rank 3 of the board's 3).
    EXPECT_EQ(cache->nextPage(1), 0);
    ready(cache);
    EXPECT_EQ(usersIn(cache), (std::vector<uint64_t>{idOf(2)}));
    // The first rank held is 3, so one step back starts at 2 and covers ranks 2 to 3.
    EXPECT_EQ(cache->previousPage(1), 0);
    // A second request while one runs is refused and the first goes on.
    EXPECT_EQ(cache->requestFriendEntries(nullptr), 2);
    ready(cache);
    EXPECT_EQ(usersIn(cache), (std::vector<uint64_t>{idOf(0), idOf(2)}));   // ranks 2 to 3
    board.releaseCache(cache);

    cache = ready(board.requestFriendEntries(nullptr));
    EXPECT_EQ(cache->getEntryCount(), 3);
    EXPECT_EQ(cache->nextPage(10), 4);   // pages only turn on global downloads
    EXPECT_EQ(cache->previousPage(10), 4);
    board.releaseCache(cache);

    // The lists start at the user: Bravo at rank 1, above Alpha, is in none of them. Counts 0 and
    // 1 both give Alpha alone. A negative count is not treated as zero, since -5 returns the same
    // rows as 250.
    struct { int32_t count; std::vector<uint64_t> users; } around[] = {
        {0, {idOf(0)}}, {1, {idOf(0)}}, {250, {idOf(0), idOf(2)}}, {-5, {idOf(0), idOf(2)}}};
    for (const auto& a : around) {
        SCOPED_TRACE(a.count);
        cache = ready(board.requestAroundUser(nullptr, a.count));
        EXPECT_EQ(usersIn(cache), a.users);
        board.releaseCache(cache);
    }
    cache = ready(board.requestOwnEntry(nullptr));
    EXPECT_EQ(usersIn(cache), (std::vector<uint64_t>{idOf(0)}));
    board.releaseCache(cache);
}

TEST_F(LeaderboardTest, AnUploadThatKeepsTheScoreKeepsMyRankButStoresTheStatistics)
{
    LeaderboardSteam board;
    SteamAPI_RunCallbacks();
    board.releaseCache(upload(board, 1, record(500, 8, 6)));
    LeaderboardCacheSteam* cache = upload(board, 0, record(300, 5, 3));
    EXPECT_EQ(cache->getMyRank(), 2);
    board.releaseCache(cache);
    board.releaseCache(upload(board, 2, record(900, 2, 1)));   // Alpha is third now

    // The same cache serves again; its rank is Charlie's 1 from the last changed score.
    setCurrent(0);
    // Capturing has to start before the upload, because the message is written while the upload
    // and its callbacks run.
    testing::internal::CaptureStderr();
    // The score stays 300 and only the victories go from 3 to 11, so the upload changes no ranking
    // but still has statistics to store.
    cache = upload(board, 0, record(300, 5, 11));
    const std::string debug = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cache->getMyRank(), 1);
    EXPECT_EQ(stat("VICTORIES"), 11);
    EXPECT_NE(debug.find("StoreStats - success"), std::string::npos);
    board.releaseCache(cache);
}

TEST_F(LeaderboardTest, WithoutTheBoardDownloadsFailAndUploadsWait)
{
    LeaderboardSteam board;   // the find is asked for, not yet answered
    // A download needs the board's handle, which is not there yet, so no cache is handed out.
    EXPECT_EQ(board.requestGlobalRange(nullptr, 1, 10), nullptr);
    LeaderboardCacheSteam* cache = board.uploadScore(nullptr, record(10, 1, 1));
    ASSERT_NE(cache, nullptr);
    // This answers the find, but the waiting upload is not taken up again by it; the cache stays
    // in its uploading state.
    SteamAPI_RunCallbacks();
    EXPECT_TRUE(LeaderboardSteam::isFound());
    // Uploading until released.
    EXPECT_EQ(cache->getState(), LeaderboardCacheSteam::STATE_UPLOADING);
    EXPECT_FALSE(cache->isIdle());
    board.releaseCache(cache);
    EXPECT_TRUE(cache->isIdle());
}

TEST_F(LeaderboardTest, FiveCachesAtMost)
{
    LeaderboardSteam board;
    SteamAPI_RunCallbacks();
    std::vector<LeaderboardCacheSteam*> taken;
    // No callbacks run inside the loop, so each request keeps its cache busy and the next one
    // needs another.
    for (int i = 0; i < LEADERBOARD_CACHE_COUNT; ++i) taken.push_back(board.requestFriendEntries(nullptr));
    for (LeaderboardCacheSteam* c : taken) EXPECT_NE(c, nullptr);
    EXPECT_EQ(board.requestFriendEntries(nullptr), nullptr);
    EXPECT_EQ(board.takeIdleCache(), nullptr);
    board.releaseCache(taken[3]);
    // The released cache is the only idle one, so it has to be the one returned.
    EXPECT_EQ(board.takeIdleCache(), taken[3]);
    LeaderboardCacheSteam stranger;
    board.releaseCache(&stranger);   // not one of the five: ignored
    // Requests still running get their answers while the board and its caches exist.
    SteamAPI_RunCallbacks();
}

}  // namespace
