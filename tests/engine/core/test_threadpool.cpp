/*
 * Runs small recording jobs through a queued thread pool and checks who ran them, how often and
 * when. Jobs are added to the list being filled, start() hands that list to the workers and turns
 * filling to the other one, and waitForJob() returns once the batch is done. A job stores the
 * scratch pointer it was given, from which the tests work out its worker. The jobs belong to the
 * tests and must outlive any batch that may still run them. The pool's threads have to be started
 * before a batch is.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/core/PEngine.h"
#include "engine/core/PThreadPool.h"

using namespace ZEMA;

namespace {

// Scratch bytes per worker. workerOf() divides by it, so pools whose jobs are passed there must be
// set up with this same size.
constexpr uint32_t SCRATCH = 64;

// Records which worker ran it (from the scratch pointer it was given) and how often.
class RecordingJob : public PThreadPoolJob {
public:
    void run(void* scratch, uint32_t scratchBytes) override
    {
        this->scratch = scratch;
        bytes = scratchBytes;
        // Relaxed order is enough for counting. The plain fields beside it rely on the pool's own
        // synchronization, so tests read them after a wait.
        runs.fetch_add(1, std::memory_order_relaxed);
        // Each live thread has its own copy of this variable, so its address identifies the
        // thread.
        thread_local int marker;
        where = &marker;
    }
    void* scratch = nullptr;
    uint32_t bytes = 0;
    std::atomic<int> runs{0};
    const void* where = nullptr;
};

int64_t workerOf(const PThreadPoolQueued& pool, const RecordingJob& job)
{
    // The workers' scratch areas lie end to end in one block: an offset of 128 bytes divided by 64
    // means worker 2.
    return (static_cast<uint8_t*>(job.scratch) - static_cast<uint8_t*>(pool.scratchBlock())) / SCRATCH;
}

} // namespace

class ThreadPoolDistribution : public ::testing::TestWithParam<uint32_t> {};

TEST_P(ThreadPoolDistribution, WorkerIRunsJobsIPlusKN)
{
    const uint32_t n = GetParam();
    PThreadPoolQueued pool(n, 16);
    ASSERT_EQ(pool.startThreads(SCRATCH, PThreadPoolQueued::DEFAULT_STACK_SIZE), P_OK);
    ASSERT_EQ(pool.threadCount(), n);

    std::vector<RecordingJob> jobs(10);
    for (auto& job : jobs)
        ASSERT_EQ(pool.addJob(&job), P_OK);
    pool.start();
    // Waiting for one job covers its whole batch, so the results of all ten can be read below.
    pool.waitForJob(&jobs[3]);
    for (uint32_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(jobs[i].runs.load(), 1) << "job " << i;
        EXPECT_EQ(workerOf(pool, jobs[i]), i % n) << "job " << i;
        EXPECT_EQ(jobs[i].bytes, SCRATCH);
    }
}

// Ten jobs do not divide evenly among four workers: workers 0 and 1 get three, workers 2 and 3 get
// two.
INSTANTIATE_TEST_SUITE_P(Workers, ThreadPoolDistribution, ::testing::Values(1u, 2u, 4u));

TEST(ThreadPool, ListsAlternateAndOneWaitCoversTheBatch)
{
    PThreadPoolQueued pool(2, 8);
    ASSERT_EQ(pool.startThreads(SCRATCH, 0), P_OK);
    RecordingJob a[3], b[2];
    for (auto& job : a)
        pool.addJob(&job);
    EXPECT_EQ(a[0].listIndex(), 0u);
    pool.start();
    EXPECT_EQ(pool.fillingList(), 1u);
    // The next batch fills while the first runs.
    for (auto& job : b)
        pool.addJob(&job);
    EXPECT_EQ(b[1].listIndex(), 1u);
    pool.waitForJob(&a[2]);
    pool.waitForJob(&a[0]);   // the batch is done: returns at once
    for (auto& job : a)
        EXPECT_EQ(job.runs.load(), 1);
    // These jobs were added but not started, so waiting for the first batch must not run them.
    EXPECT_EQ(b[0].runs.load(), 0);
    pool.start();
    pool.waitForJob(&b[0]);
    for (auto& job : b)
        EXPECT_EQ(job.runs.load(), 1);
    EXPECT_EQ(pool.fillingList(), 0u);

    // Starting an empty list neither wakes anyone nor switches lists.
    pool.start();
    EXPECT_EQ(pool.fillingList(), 0u);
    // The list of this job has been handed back for filling, yet waiting on its finished job must
    // still return.
    pool.waitForJob(&a[0]);
}

TEST(ThreadPool, FullListRefusesTheJob)
{
    PThreadPoolQueued pool(2, 4);
    ASSERT_EQ(pool.startThreads(SCRATCH, 0), P_OK);
    RecordingJob jobs[5];
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(pool.addJob(&jobs[i]), P_OK);
    // The fifth job exceeds the capacity of 4. It is refused without being queued, and the four
    // before it still run.
    EXPECT_EQ(pool.addJob(&jobs[4]), P_ERR_RESOURCE);
    pool.start();
    pool.waitForJob(&jobs[0]);
    EXPECT_EQ(jobs[3].runs.load(), 1);
    EXPECT_EQ(jobs[4].runs.load(), 0);
}

TEST(ThreadPool, WithoutWorkersBatchesRunOnTheCallingThread)
{
    PThreadPoolQueued pool(0, 4);
    ASSERT_EQ(pool.startThreads(SCRATCH, 0), P_OK);
    RecordingJob here, jobs[3];
    // Called directly to note the address of this thread's own marker, for comparison with the
    // jobs below.
    here.run(nullptr, 0);
    for (auto& job : jobs)
        pool.addJob(&job);
    pool.start();
    // Checked before any wait: with no workers, start() itself must have run the whole batch.
    for (auto& job : jobs) {
        EXPECT_EQ(job.runs.load(), 1);
        EXPECT_EQ(job.where, here.where);
    }
    pool.waitForJob(&jobs[0]);
}

// The destructor finishes the started batch, never runs the batch still being filled, and joins
// its workers before their semaphores and scratch go away (checked under the thread sanitizer).
TEST(ThreadPool, DestructionWithJobsPendingStopsCleanly)
{
    // Taken as a baseline because other pools, such as the shared one, may already exist.
    const uint32_t live = PThreadPoolBase::liveCount();
    // Declared outside the pool's scope, since its destructor may still be running the started
    // jobs.
    std::vector<RecordingJob> started(9), pending(5);
    {
        PThreadPoolQueued pool(4, 16);
        ASSERT_EQ(pool.startThreads(SCRATCH, 0), P_OK);
        EXPECT_EQ(PThreadPoolBase::liveCount(), live + 1);
        for (auto& job : started)
            pool.addJob(&job);
        pool.start();
        for (auto& job : pending)
            pool.addJob(&job);
    }
    EXPECT_EQ(PThreadPoolBase::liveCount(), live);
    for (auto& job : started)
        EXPECT_EQ(job.runs.load(), 1);
    for (auto& job : pending)
        EXPECT_EQ(job.runs.load(), 0);

    // An idle pool, and one whose threads never started, go away as well.
    { PThreadPoolQueued idle(3, 4); idle.startThreads(SCRATCH, 0); }
    { PThreadPoolQueued unstarted(3, 4); }
    EXPECT_EQ(PThreadPoolBase::liveCount(), live);
}

TEST(ThreadPool, SharedPoolFollowsTheWorkerCount)
{
    const uint32_t saved = getWorkerThreadCount();
    setWorkerThreadCount(0);
    const uint32_t live = PThreadPoolBase::liveCount();
    // With zero workers there is no shared pool, and asking for it must not create one.
    EXPECT_EQ(PThreadPoolQueued::getShared(), nullptr);
    EXPECT_EQ(PThreadPoolBase::liveCount(), live);

    // The limits are set before the first request that can create the pool, so that it is built
    // with them.
    PThreadPoolQueued::setLimits(SCRATCH, PThreadPoolQueued::DEFAULT_STACK_SIZE,
                                 PThreadPoolQueued::DEFAULT_LIST_CAPACITY);
    setWorkerThreadCount(3);
    PThreadPoolQueued* shared = PThreadPoolQueued::getShared();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(PThreadPoolQueued::getShared(), shared);
    EXPECT_EQ(shared->threadCount(), 3u);
    EXPECT_EQ(shared->listCapacity(), PThreadPoolQueued::DEFAULT_LIST_CAPACITY);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(shared->scratchBlock()) % 128, 0u);

    RecordingJob jobs[7];
    for (auto& job : jobs)
        shared->addJob(&job);
    shared->start();
    shared->waitForJob(&jobs[6]);
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(workerOf(*shared, jobs[i]), i % 3);
    // The count is global, so it is put back for later tests.
    setWorkerThreadCount(saved);
}
