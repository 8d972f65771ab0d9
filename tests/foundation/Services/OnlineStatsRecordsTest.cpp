// The local player's online statistics records against the leaderboard stand-in: counting battles,
// uploading, downloading the own entry and merging it into the local record.

#include "foundation/Services/Leaderboard.h"
#include "foundation/Services/OnlineStatsRecords.h"
#include "tests/platform/steam/steam_test_support.h"

using namespace steamtest;

namespace {

// The constructor leaves one user with statistics loaded and a board already found, so requests
// can go out at once. Tests that need no board build their records without one.
class OnlineStatsRecordsTest : public ClientTest {
protected:
    OnlineStatsRecordsTest()
    {
        LeaderboardSteam::forgetLeaderboard();
        start(5000, "Alpha");
        SteamUserStats()->RequestCurrentStats();
        SteamAPI_RunCallbacks();
        board = new LeaderboardSteam();
        // Answers the find begun by the LeaderboardSteam constructor; without it the first upload
        // would stay waiting.
        SteamAPI_RunCallbacks();
    }
    ~OnlineStatsRecordsTest() override
    {
        // The records hold this pointer, so they have to be gone first; they are locals of the
        // test body and end before the fixture does.
        delete board;
        LeaderboardSteam::forgetLeaderboard();
    }

    // The platform answers, then the records see it on the next frames.
    static void settle(OnlineStatsRecords& records)
    {
        SteamAPI_RunCallbacks();
        // The state advances by one step per poll. An upload needs two after its answer, to
        // REQUEST_AFTER_UPLOAD and then to REQUEST_IDLE, so three leave one to spare.
        for (int i = 0; i < 3; ++i) records.pollRequests();
    }
    // Another machine of the same user stores a row with these details.
    void storeRow(const LeaderboardDetails& details)
    {
        PlayerLeaderboardStats row;
        row.setStats(&details, 0, 0, 0);
        // Bypasses the records under test, so they learn of the row only through a later download.
        LeaderboardCacheSteam* cache = board->uploadScore(nullptr, row);
        ASSERT_NE(cache, nullptr);
        SteamAPI_RunCallbacks();
        board->releaseCache(cache);
    }

    LeaderboardSteam* board = nullptr;
};

TEST_F(OnlineStatsRecordsTest, EntriesAndRequestsBeforeAndWithoutALeaderboard)
{
    OnlineStatsRecords records(board);
    EXPECT_EQ(records.getRequestState(), OnlineStatsRecords::REQUEST_INITIAL);
    records.requestLocalStats(0);
    EXPECT_EQ(records.getRequestState(), OnlineStatsRecords::REQUEST_INITIAL) << "only from idle";
    // The first poll leads from the initial state to idle. Requests are ignored before that, so
    // the other tests poll once before they ask for anything.
    records.pollRequests();
    EXPECT_EQ(records.getRequestState(), OnlineStatsRecords::REQUEST_IDLE);

    // A first index of 0 or 1 leads to the local record here, whatever the second one is. For 2
    // the second index selects among separate records, and one out of range, such as 9 or -1,
    // falls back to 0.
    EXPECT_EQ(&records.getEntry(0, 3), &records.localRecord());
    EXPECT_EQ(&records.getEntry(1, 0), &records.localRecord());
    EXPECT_NE(&records.getEntry(2, 1), &records.getEntry(2, 0));
    EXPECT_EQ(&records.getEntry(2, 9), &records.getEntry(2, 0));
    EXPECT_EQ(&records.getEntry(2, -1), &records.getEntry(2, 0));

    OnlineStatsRecords offline;
    offline.pollRequests();
    offline.requestLocalStats(0);
    offline.countBattleStart(0, 0);
    // Without a board neither call starts a request, so the state never leaves idle.
    EXPECT_EQ(offline.getRequestState(), OnlineStatsRecords::REQUEST_IDLE);
    EXPECT_EQ(offline.localRecord().getMatchesStarted(), 1) << "counted even when nothing uploads";
}

TEST_F(OnlineStatsRecordsTest, ABattleNeverClosedShowsADisconnectAndEndsTheStreak)
{
    {
        OnlineStatsRecords records(board);
        records.pollRequests();
        // Gives the record something to keep and something to lose: after the unfinished battle
        // the 2 victories remain and the streak of 3 is gone.
        records.getEntry(0, 0).addVictories(2);
        records.getEntry(0, 0).setWinStreak(3);
        records.countBattleStart(0, 0);
        // Uploads and downloads are reported separately: a running upload clears isUploadIdle()
        // but leaves isIdle() true, while a download request makes isIdle() false.
        EXPECT_FALSE(records.isUploadIdle());
        EXPECT_TRUE(records.isIdle());
        SteamAPI_RunCallbacks();
        records.pollRequests();
        EXPECT_EQ(records.getRequestState(), OnlineStatsRecords::REQUEST_AFTER_UPLOAD);
        records.pollRequests();
        EXPECT_EQ(records.getRequestState(), OnlineStatsRecords::REQUEST_IDLE);
        EXPECT_EQ(records.localRecord().getRank(), 1) << "the rank the upload returned";
        // The connection is lost here: the battle is never closed.
    }
    OnlineStatsRecords next(board);
    next.pollRequests();
    // These records start empty, so the values checked below come from the row uploaded at the
    // battle's start. That row has one match started, none finished and the running mark set,
    // which is turned into one disconnect and a streak of 0.
    next.requestLocalStats(0);
    EXPECT_FALSE(next.isIdle());
    settle(next);
    EXPECT_TRUE(next.isIdle());
    EXPECT_TRUE(next.hasDownloaded());
    EXPECT_TRUE(next.isLocalReady());
    const PlayerLeaderboardStats& local = next.localRecord();
    EXPECT_STREQ(local.getName(), "Alpha");
    EXPECT_EQ(local.getVictories(), 2);
    EXPECT_EQ(local.getDisconnects(), 1);
    EXPECT_EQ(local.getWinStreak(), 0);
    EXPECT_FALSE(local.hasFlags(PlayerLeaderboardStats::FLAG_MATCH_RUNNING));

    // Closing a battle counts it and clears the mark.
    next.countBattleStart(0, 0);
    // The start's upload has to finish first, because a request made while another runs is ignored
    // and the end would not reach the board.
    settle(next);
    next.countBattleEnd(0, 0);
    settle(next);
    // The lost battle and this one make 2 started, but only this one finished.
    EXPECT_EQ(next.localRecord().getMatchesStarted(), 2);
    EXPECT_EQ(next.localRecord().getMatchesFinished(), 1);
    EXPECT_FALSE(next.localRecord().hasFlags(PlayerLeaderboardStats::FLAG_MATCH_RUNNING));
}

TEST_F(OnlineStatsRecordsTest, DownloadsMergeByName)
{
    OnlineStatsRecords records(board);
    records.pollRequests();
    // Nothing stored yet: a reset entry (level 1) that still merges.
    records.requestLocalStats(0);
    settle(records);
    EXPECT_TRUE(records.hasDownloaded());
    EXPECT_TRUE(records.isLocalReady());
    EXPECT_EQ(records.downloadedRecord().getLevel(), 1);
    EXPECT_EQ(records.localRecord().getLevel(), 1);

    // Another machine stored more; the local record, under another name, takes it as it stands,
    // a level past the cap included (capped).
    storeRow({{1500, 5, 1, 0, 2, 6, 3, 3, 0, 700, 0}});
    records.getEntry(0, 0).addDefeats(9);
    records.requestLocalStats(0);
    settle(records);
    // A reference to the live record, so the checks after the second download see the new values
    // without fetching it again.
    const PlayerLeaderboardStats& local = records.localRecord();
    EXPECT_STREQ(local.getName(), "Alpha");
    EXPECT_EQ(local.getLevel(), 999);
    EXPECT_EQ(local.getVictories(), 5);
    EXPECT_EQ(local.getDefeats(), 1) << "taken over, not merged";
    EXPECT_EQ(local.getLongestWinStreak(), 6);

    // Same name now: each count keeps the larger value.
    records.getEntry(0, 0).addDefeats(3);
    records.getEntry(0, 0).setWinStreak(1);
    storeRow({{1200, 8, 2, 0, 4, 6, 3, 3, 0, 900, 0}});
    records.requestLocalStats(0);
    settle(records);
    EXPECT_EQ(local.getLevel(), 999);
    EXPECT_EQ(local.getVictories(), 8);
    EXPECT_EQ(local.getDefeats(), 4);
    EXPECT_EQ(local.getWinStreak(), 4);
}

TEST_F(OnlineStatsRecordsTest, ASecondRequestWhileOneRunsIsIgnored)
{
    OnlineStatsRecords records(board);
    records.pollRequests();
    records.uploadLocalStats(0, 1, 0);
    ASSERT_EQ(records.getRequestState(), OnlineStatsRecords::REQUEST_UPLOADING);
    records.requestLocalStats(2);
    EXPECT_EQ(records.getRequestState(), OnlineStatsRecords::REQUEST_UPLOADING);
    // The user index is taken over even though the request itself is ignored.
    EXPECT_EQ(records.getUserIndex(), 2);
    settle(records);
    EXPECT_TRUE(records.isUploadIdle());
    // The ignored request is not kept for later: once the upload is done, no download has
    // followed.
    EXPECT_FALSE(records.hasDownloaded());
}

}  // namespace
