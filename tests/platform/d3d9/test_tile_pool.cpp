// The tile threads' pool: every index of a job taken exactly once, by no more threads than the
// caller asked for and by the same thread for the same participant from job to job, and a
// launched job finished before anything that follows it.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "raster/raster.h"
#include "raster/tile_pool.h"

namespace {

using d3d9sw::raster::TilePool;

class TilePoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        before = d3d9sw::raster::threadCount();
        d3d9sw::raster::setThreadCount(6);
    }
    void TearDown() override { d3d9sw::raster::setThreadCount(before); }

    unsigned before = 1;
};

TEST_F(TilePoolTest, RunTakesEveryIndexOnceOnAtMostTheHelpersAskedFor)
{
    struct Case {
        unsigned count, helpers, mostParticipants;
    };
    // helpers beyond the pool's threads, or beyond what the indices can keep busy, are not woken
    const Case cases[] = {{200, 0, 1}, {200, 2, 3}, {200, 100, 6}, {3, 100, 3}, {1, 5, 1}};
    for (const Case& c : cases) {
        std::vector<std::atomic<int>> taken(c.count);
        std::mutex lock;
        std::set<unsigned> participants;
        TilePool::instance().run(
            c.count,
            [&](unsigned index, unsigned participant) {
                taken[index].fetch_add(1);
                std::lock_guard<std::mutex> guard(lock);
                participants.insert(participant);
            },
            c.helpers);
        for (unsigned i = 0; i < c.count; ++i) EXPECT_EQ(taken[i].load(), 1) << "index " << i << " of " << c.count;
        EXPECT_LE(participants.size(), c.mostParticipants) << c.count << " indices, " << c.helpers << " helpers";
        for (unsigned p : participants) EXPECT_LT(p, 6u);
    }
}

// A job on h helpers goes to the pool's threads 1 to h, whichever of them wakes first: the
// participant numbers stay below h + 1 and each stays with one thread, so that a band of tiles
// is drawn by the same thread frame after frame.
TEST_F(TilePoolTest, EachParticipantIsTheSameThreadFromJobToJob)
{
    std::mutex lock;
    std::map<unsigned, std::set<std::thread::id>> threadsOf;
    for (int job = 0; job < 40; ++job) {
        const unsigned helpers = job % 2 ? 2 : 4;
        TilePool::instance().run(
            300,
            [&](unsigned, unsigned participant) {
                EXPECT_LE(participant, helpers);
                std::lock_guard<std::mutex> guard(lock);
                threadsOf[participant].insert(std::this_thread::get_id());
            },
            helpers);
    }
    ASSERT_EQ(threadsOf[0].size(), 1u);
    EXPECT_EQ(*threadsOf[0].begin(), std::this_thread::get_id());
    for (const auto& [participant, threads] : threadsOf) EXPECT_EQ(threads.size(), 1u) << "participant " << participant;
}

TEST_F(TilePoolTest, LaunchedJobIsDoneBeforeTheNextAndHelpedByItsLauncher)
{
    TilePool& pool = TilePool::instance();
    for (int round = 0; round < 50; ++round) {
        std::vector<std::atomic<int>> first(64), second(64);
        std::atomic<bool> launcherTook{false};
        pool.launch(
            64,
            [&](unsigned index, unsigned participant) {
                first[index].fetch_add(1);
                if (participant == 0) launcherTook = true;
            },
            round % 3 + 1);
        if (round % 2) {
            pool.wait(true);
            EXPECT_TRUE(pool.idle());
        }
        // A run right after a launch starts only once the launched job is done.
        pool.run(64, [&](unsigned index, unsigned) {
            for (unsigned i = 0; i < 64; ++i) EXPECT_EQ(first[i].load(), 1);
            second[index].fetch_add(1);
        });
        for (unsigned i = 0; i < 64; ++i) EXPECT_EQ(second[i].load(), 1);
        if (round % 2 == 0) {
            EXPECT_FALSE(launcherTook.load()) << "only a waiting launcher takes part";
        }
    }
}

}  // namespace
