// One player's statistics record: reset, counters, disconnects, merge and the 56-byte block.

#include "foundation/Services/PlayerLeaderboardStats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Covers the rules of a single record: what reset leaves behind, how disconnects come from the
// match counters, where the level stops, and that the two win streaks are set independently.
TEST(PlayerLeaderboardStats, ResetCountersAndDisconnects)
{
    PlayerLeaderboardStats s;
    s.addVictories(3);
    s.setOnlineID("Someone");
    s.reset();
    LeaderboardDetails d;
    // The id starts at 1 so that the 0 below proves getDetails wrote it.
    uint64_t id = 1;
    s.getDetails(&d, &id);
    // A fresh record stands at level 1; the other details are 0.
    EXPECT_EQ(d.values[0], 1);
    for (int i = 1; i < LEADERBOARD_DETAIL_COUNT; ++i) EXPECT_EQ(d.values[i], 0) << i;
    EXPECT_EQ(id, 0u);
    EXPECT_STREQ(s.getName(), "");
    EXPECT_FALSE(s.isOnline());

    // Disconnects are started minus finished, or 0 when finished is not smaller: 5 and 3 give 2,
    // while 3 and 5 give 0. In the last row -1 compares as 4294967295, so the difference is taken
    // and reads as -1 again.
    struct { int started, finished, disconnects; } cases[] = {{5, 3, 2}, {3, 5, 0}, {4, 4, 0}, {-1, 0, -1}};
    for (const auto& c : cases) {
        PlayerLeaderboardStats r;
        r.matchStarted(c.started);
        EXPECT_TRUE(r.hasFlags(PlayerLeaderboardStats::FLAG_MATCH_RUNNING));
        r.matchFinished(c.finished);
        EXPECT_FALSE(r.hasFlags(PlayerLeaderboardStats::FLAG_MATCH_RUNNING));
        // Unsigned: -1 started matches count as very many.
        EXPECT_EQ(r.getDisconnects(), c.disconnects) << c.started << " " << c.finished;
    }

    // Reset left level 1, so 1 + 994 = 995 is still below the cap, while ten more go over it.
    s.addLevels(994);
    EXPECT_EQ(s.getLevel(), 995);
    s.addLevels(10);
    EXPECT_EQ(s.getLevel(), MAX_PLAYER_LEVEL);
    s.addLevels(-2000);   // a sum that reads as huge unsigned is capped too
    EXPECT_EQ(s.getLevel(), MAX_PLAYER_LEVEL);

    s.addWinStreak(2);
    s.setLongestWinStreak(5);
    // Ending the current streak must not touch the longest one.
    s.setWinStreak(0);
    EXPECT_EQ(s.getWinStreak(), 0);
    EXPECT_EQ(s.getLongestWinStreak(), 5);
}

// Most values merge to the larger, but the flags are joined bit by bit, and name and user id stay
// those of the target.
TEST(PlayerLeaderboardStats, MergeTakesTheLargerOfEachUnsigned)
{
    PlayerLeaderboardStats a, b, m;
    a.matchStarted(1);   // flags 1
    a.clearFlags(0);
    b.setStats(nullptr, 9, 1, 2);
    // The details begin with level, victories, defeats and flags; the score is the tenth value.
    // Neither record is larger throughout, so copying one of them whole would fail.
    LeaderboardDetails da = {{1, 10, 2, 1, 3, 8, 20, 19, 6, 500, 0}};
    LeaderboardDetails db = {{1200, 4, 7, 2, 5, 6, 15, 15, 3, 700, 0}};
    a.setStats(&da, 4, 1, 0);
    b.setStats(&db, -1, 2, 0);
    m.setOnlineID("Kept");
    m.mergeMax(a, b);
    EXPECT_EQ(m.getRank(), -1);        // unsigned: -1 is the larger
    EXPECT_EQ(m.getScore(), 700);
    EXPECT_EQ(m.getLevel(), MAX_PLAYER_LEVEL);
    EXPECT_EQ(m.getVictories(), 10);
    EXPECT_EQ(m.getDefeats(), 7);
    EXPECT_EQ(m.getWinStreak(), 5);
    EXPECT_EQ(m.getLongestWinStreak(), 8);
    EXPECT_EQ(m.getMatchesStarted(), 20);
    EXPECT_EQ(m.getMatchesFinished(), 19);
    // 1 | 2 = 3; taking the larger would give 2.
    EXPECT_EQ(m.getFlags(), 3u);
    EXPECT_EQ(m.getExtraWord(), 2);
    EXPECT_STREQ(m.getName(), "Kept");
    EXPECT_EQ(m.getUserId(), 0u);

    // Merging into one of its own sources.
    a.mergeMax(a, b);
    EXPECT_EQ(a.getVictories(), 10);
    EXPECT_EQ(a.getDefeats(), 7);
}

TEST(PlayerLeaderboardStats, TheBlobCarriesRankScoreAndTheTwelveValues)
{
    PlayerLeaderboardStats s;
    LeaderboardDetails d = {{12, 34, 5, INT32_MIN + 1, 6, 7, 8, 9, -10, 4321, 11}};
    s.setStats(&d, 77, 0xAABBCCDD, 0x11223344);
    s.setOnlineID("Sender");
    uint8_t blob[LEADERBOARD_STATS_BLOB_SIZE];
    s.toBlob(blob);
    // Little-endian, rank first, then score, then level.
    EXPECT_EQ(blob[0], 77);
    // 4321 is 0x10E1, so byte 4 holds 0xE1 and byte 5 holds 0x10.
    EXPECT_EQ(blob[4], 4321 & 0xff);
    EXPECT_EQ(blob[5], 4321 >> 8);
    EXPECT_EQ(blob[8], 12);
    // The flags are the fourth detail, after rank, score and three others, so they fill bytes 20
    // to 23. The value INT32_MIN + 1 sets the top bit and shows that it survives.
    EXPECT_EQ(blob[23], 0x80);   // flags' high byte
    PlayerLeaderboardStats r;
    r.fromBlob(blob);
    uint8_t again[LEADERBOARD_STATS_BLOB_SIZE];
    r.toBlob(again);
    // Writing the read record out again compares all 56 bytes at once, including fields without a
    // check of their own.
    EXPECT_EQ(std::memcmp(blob, again, sizeof blob), 0);
    EXPECT_EQ(r.getDownloadedScore(), 4321);
    EXPECT_EQ(r.getDownloadedDisconnects(), 11);
    // Name, user id and online state are not part of the block, so the receiver has to set them
    // separately; copyFrom below does carry name and id.
    EXPECT_STREQ(r.getName(), "");
    EXPECT_EQ(r.getUserId(), 0u);
    EXPECT_FALSE(r.isOnline());
    r.fromBlob(nullptr);
    r.toBlob(nullptr);

    PlayerLeaderboardStats c;
    c.copyFrom(s);
    EXPECT_STREQ(c.getName(), "Sender");
    EXPECT_EQ(c.getUserIdWords()[0], 0xAABBCCDDu);
    EXPECT_EQ(c.getUserIdWords()[1], 0x11223344u);
    // Word 0 is the low half of the id and word 1 the high half.
    EXPECT_EQ(c.getUserId(), 0x11223344AABBCCDDull);
}

TEST(PlayerLeaderboardStats, ANameThatDoesNotFitIsReportedAndCut)
{
    PlayerLeaderboardStats s;
    // 63 characters are the longest name that fits whole.
    const std::string fits(63, 'a');
    s.setOnlineID(fits.c_str());
    EXPECT_EQ(std::string(s.getName()), fits);
    // The report goes to standard output, so the capture must begin before the call with the long
    // name.
    testing::internal::CaptureStdout();
    s.setOnlineID(std::string(500, 'b').c_str());
    const std::string report = testing::internal::GetCapturedStdout();
    EXPECT_NE(report.find("strlen(id) < MAX_ONLINE_ID_LEN"), std::string::npos);
    EXPECT_EQ(std::string(s.getName()), std::string(63, 'b'));
    // A null name is ignored and the previous one stays.
    s.setOnlineID(nullptr);
    EXPECT_EQ(std::string(s.getName()), std::string(63, 'b'));
}

}  // namespace
