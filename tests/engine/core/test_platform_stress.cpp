// Eight threads at once on the recursive mutex, the reader/writer lock and the small-block pool.
// Each keeps its invariants: no lost counts, never two owners, never one block handed out twice.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "engine/core/PMemory.h"
#include "engine/core/PPlatform.h"

using namespace ZEMA;

namespace {

// The thread index is also used as a bit number in the reader/writer test, so this may not go
// above 32 there.
constexpr int THREADS = 8;

// Runs `body(index)` on eight engine threads and waits for all of them.
template <typename Body>
void runOnThreads(Body& body)
{
    // One argument block for each thread. They live on this function's stack, so the threads must
    // be joined before it returns.
    struct Start {
        Body* body;
        int index;
    } starts[THREADS];
    PHandleRecord* threads[THREADS] = {};
    for (int i = 0; i < THREADS; ++i) {
        starts[i] = Start{&body, i};
        ASSERT_EQ(PThread::create(&threads[i], 0, static_cast<uint32_t>(i),
                                  [](void* argument) -> uint32_t {
                                      // The thread function takes a plain pointer and cannot
                                      // capture, so the shared body and this thread's index arrive
                                      // through Start.
                                      Start* start = static_cast<Start*>(argument);
                                      (*start->body)(start->index);
                                      return 0;
                                  },
                                  &starts[i], P_THREAD_PRIORITY_NORMAL, "stress"),
                  P_OK);
    }
    // All threads share one body object, held by the caller. After this loop none of them touches
    // it, so the caller can read plain variables without a lock.
    for (PHandleRecord* thread : threads) {
        EXPECT_EQ(PThread::join(thread, nullptr), P_OK);
        EXPECT_EQ(PThread::destroy(thread), P_OK);
    }
}

} // namespace

TEST(PlatformStress, RecursiveMutexNeverHasTwoOwners)
{
    constexpr int ROUNDS = 3000;
    PMutex mutex;
    ASSERT_EQ(mutex.initialize(), P_OK);
    long counter = 0;   // guarded by the mutex only
    std::atomic<int> inside{0};
    std::atomic<int> violations{0};
    auto body = [&](int) {
        for (int round = 0; round < ROUNDS; ++round) {
            // Locked twice in each round so that contention also meets a nested owner, not just a
            // single lock.
            mutex.lock();
            mutex.lock();
            // exchange() returns the old value: anything but 0 means another thread is between its
            // own exchange and store.
            if (inside.exchange(1) != 0 || !mutex.isOwnedByCurrentThread())
                ++violations;
            // A plain increment on purpose: two owners at once could lose an update, and the total
            // would fall short of 8 * 3000 = 24000.
            ++counter;
            // Must come before the unlocks; otherwise the next owner could find the 1 left by this
            // one and count a false violation.
            inside.store(0);
            mutex.unlock();
            mutex.unlock();
        }
    };
    runOnThreads(body);
    EXPECT_EQ(violations.load(), 0);
    EXPECT_EQ(counter, long(THREADS) * ROUNDS);
    EXPECT_EQ(mutex.ownerThreadId(), 0u);
    mutex.release();
}

TEST(PlatformStress, ReaderWriterLockExcludesWritersFromEveryone)
{
    constexpr int ROUNDS = 2000;
    PReadWriteLock lock;
    ASSERT_EQ(lock.initialize(), P_OK);
    long written = 0;   // written under the write lock, read under read locks
    std::atomic<int> readers{0};
    std::atomic<int> writers{0};
    std::atomic<int> violations{0};
    auto body = [&](int index) {
        // Each thread has its own bit, 1 for index 0 up to 128 for index 7, because read locks do
        // not nest and a shared bit would be cleared by the first unlock.
        const uint32_t bit = 1u << index;
        for (int round = 0; round < ROUNDS; ++round) {
            // A quarter of the rounds write. Adding the index staggers the threads: in round 0
            // threads 0 and 4 write while the other six read.
            if ((round + index) % 4 == 0) {
                lock.lockWrite();
                lock.lockWrite();   // writers may nest
                // fetch_add() returns the count before this writer, so it must be 0, and no reader
                // may be inside.
                if (writers.fetch_add(1) != 0 || readers.load() != 0)
                    ++violations;
                ++written;
                writers.fetch_sub(1);
                lock.unlockWrite();
                lock.unlockWrite();
            } else {
                lock.lockRead(bit);
                // Counted after the lock is taken and uncounted before it is given up, so the
                // count never includes a thread outside its read lock.
                readers.fetch_add(1);
                if (writers.load() != 0 || !(lock.readers() & bit))
                    ++violations;
                // The volatile copy keeps the read of `written` from being optimised away, so
                // readers really touch the data that writers change.
                volatile long seen = written;
                (void)seen;
                readers.fetch_sub(1);
                lock.unlockRead(bit);
            }
        }
    };
    runOnThreads(body);
    EXPECT_EQ(violations.load(), 0);
    // ROUNDS is a multiple of 4, so each thread writes exactly 500 times whatever its index: 8 *
    // 500 = 4000.
    EXPECT_EQ(written, long(THREADS) * ROUNDS / 4);
    EXPECT_EQ(lock.readers(), 0u);
    lock.release();
}

TEST(PlatformStress, SmallBlockPoolNeverHandsOutABlockTwice)
{
    constexpr int ROUNDS = 4000;
    constexpr int LIVE = 64;
    std::atomic<int> violations{0};
    auto body = [&](int index) {
        uint8_t* live[LIVE] = {};
        size_t sizes[LIVE] = {};
        // Each thread has a fixed seed of its own, so its sequence of slots and sizes is the same
        // in every run and only the interleaving changes.
        uint32_t random = 0x9e3779b9u * uint32_t(index + 1);
        for (int round = 0; round < ROUNDS; ++round) {
            random = random * 1664525u + 1013904223u;
            // The top six bits give 0 to 63, one value for each of the 64 slots.
            const int slot = int(random >> 26) % LIVE;
            if (live[slot]) {
                // the block still holds this thread's pattern: nobody else was given it
                for (size_t i = 0; i < sizes[slot]; ++i)
                    if (live[slot][i] != uint8_t(index + slot))
                        ++violations;
                // The whole pattern is checked before the free, since afterwards the block may
                // belong to another thread.
                PSmallBlockPool::free(live[slot]);
                live[slot] = nullptr;
            } else {
                // Gives sizes from 1 to 1100 bytes.
                sizes[slot] = 1 + (random >> 8) % 1100;   // mostly pooled, some bypass the pool
                live[slot] = static_cast<uint8_t*>(PSmallBlockPool::allocate(sizes[slot]));
                // A failed allocation counts as a violation; the slot stays null and is simply
                // tried again when it next comes up.
                if (!live[slot]) {
                    ++violations;
                    continue;
                }
                // The fill byte depends on thread and slot: thread 2 fills slot 10 with 12 and
                // expects 12 there when it frees the block.
                std::memset(live[slot], index + slot, sizes[slot]);
            }
        }
        // Slots that are empty at the end are passed on as null, so free() has to accept null.
        for (uint8_t* block : live)
            PSmallBlockPool::free(block);
    };
    runOnThreads(body);
    EXPECT_EQ(violations.load(), 0);
    // Read after every thread has been joined, so the pool is at rest when its state is checked.
    EXPECT_TRUE(PSmallBlockPool::stats().consistent);
}
