// The engine's platform layer: clock, time stamp, threads, semaphores, events, mutex, reader/writer lock.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>

#include "engine/core/PPlatform.h"

using namespace ZEMA;

namespace {

// A millisecond clock and a performance counter (1 MHz) that only the test moves.
class InjectedClock : public ::testing::Test {
protected:
    // Terminating first lets the test's own initialize() take its references from the injected
    // clock, because initialize() on a platform that is already up leaves the old references in
    // place.
    void SetUp() override
    {
        PPlatform::terminate();
        // Both lambdas capture this fixture, so they must be removed before it is destroyed. The
        // last argument is the counter's frequency: at 1000000 ticks a second, one tick is one
        // microsecond.
        Win32TestHooks::setClockSource([this] { return m_milliseconds.load(); },
                                       [this] { return m_counter.load(); }, 1000000);
    }
    void TearDown() override
    {
        // The hooks go last, so the platform is shut down before the sources it was initialised
        // with are taken away.
        PPlatform::terminate();
        Win32TestHooks::clearClockSource();
    }
    // The units differ: set(5000, 5000000) puts both clocks at the same moment, and set(5004,
    // 5004900) puts the counter 0.9 ms ahead.
    void set(DWORD milliseconds, LONGLONG microseconds)
    {
        m_milliseconds = milliseconds;
        m_counter = microseconds;
    }

    // Atomic because the platform reads these through the hooks, and a read from another thread
    // must still be well defined.
    std::atomic<DWORD> m_milliseconds{0};
    std::atomic<LONGLONG> m_counter{0};
};

} // namespace

// After the first reading the references stay at 5000 ms and 5000400 us, so later results are
// measured from there and not from the previous reading: 5002400 - 5000400 = 2000 us, then 5004900
// - 5000400 = 4500 us.
TEST_F(InjectedClock, FirstReadingInTheStartingMillisecondIsOneSixtieth)
{
    set(5000, 5000000);
    ASSERT_EQ(PPlatform::initialize(), P_OK);
    set(5000, 5000400);   // the same millisecond: references move, 1/60 s
    // This is 1/60 rounded to single precision and widened to double, so it can be compared
    // exactly; the double 1.0 / 60 would not match.
    EXPECT_EQ(PTimer::getFrameTime(), 0.01666666753590107);
    set(5002, 5002400);   // two milliseconds later by both clocks: the counter's value
    EXPECT_NEAR(PTimer::getFrameTime(), 0.002, 1e-9);
    set(5004, 5004900);   // 4.5 ms by the counter, 4 ms by the clock: within 1 ms, counter wins
    EXPECT_NEAR(PTimer::getFrameTime(), 0.0045, 1e-9);
}

TEST_F(InjectedClock, MillisecondClockWinsWhenTheTwoDisagree)
{
    set(1000, 1000000);
    // initialize() itself takes the references here, 1000 ms and 1000000 us. The next reading
    // falls in a later millisecond, so it is a real difference and not 1/60 s.
    ASSERT_EQ(PPlatform::initialize(), P_OK);
    set(1010, 1050000);   // counter says 50 ms, clock 10 ms
    EXPECT_NEAR(PTimer::getFrameTime(), 0.010, 1e-9);
    set(1020, 1020000);   // both agree again: 20 ms from the unchanged references
    EXPECT_NEAR(PTimer::getFrameTime(), 0.020, 1e-9);
    // readCounter() gives the raw counter value, not a difference from the reference.
    EXPECT_EQ(PTimer::readCounter(), 1020000u);
    set(900, 1100000);    // the clock wrapped behind its reference: re-base, 1/60 s
    EXPECT_EQ(PTimer::getFrameTime(), 0.01666666753590107);
    set(905, 1105000);
    // Measured from the references taken by the reading before: 905 - 900 = 5 ms, and 1105000 -
    // 1100000 = 5000 us agrees.
    EXPECT_NEAR(PTimer::getFrameTime(), 0.005, 1e-9);
}

TEST_F(InjectedClock, SecondInitializeChangesNothing)
{
    set(2000, 2000000);
    ASSERT_EQ(PPlatform::initialize(), P_OK);
    set(2100, 2100000);
    ASSERT_EQ(PPlatform::initialize(), P_OK);   // must not take new references
    EXPECT_TRUE(PPlatform::isInitialized());
    // 2100 - 2000 = 100 ms from the first initialize(). Had the second call moved the references,
    // this reading would fall in its starting millisecond and give 1/60 s.
    EXPECT_NEAR(PTimer::getFrameTime(), 0.1, 1e-9);
}

TEST(PlatformTimeStamp, FormatsLocalTime)
{
    // Replaces the local time with a fixed one whose hour, minute and second are single digits, so
    // the zero padding shows in the result.
    Win32TestHooks::setLocalTimeSource([] {
        SYSTEMTIME time = {};
        time.wYear = 2011;
        time.wMonth = 10;
        time.wDay = 14;
        time.wHour = 9;
        time.wMinute = 5;
        time.wSecond = 3;
        return time;
    });
    char buffer[64];
    PPlatform::formatTimeStamp(buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "09:05:03 on 14/10/2011");
    // Six bytes hold five characters and the terminator, so the text is cut after "09:05" and is
    // still a valid string.
    char small[6];
    PPlatform::formatTimeStamp(small, sizeof(small));
    EXPECT_STREQ(small, "09:05");
    Win32TestHooks::clearLocalTimeSource();
}

TEST(PlatformIdentity, UserAndMachineNames)
{
    char name[256];
    // The size goes in as the buffer's capacity and comes back as a length, so it must be set
    // again before the next call.
    uint32_t size = sizeof(name);
    ASSERT_TRUE(PPlatform::getUserName(name, &size));
    // The two calls count differently: the user name's size includes the terminator, the machine
    // name's below does not.
    EXPECT_EQ(size, std::strlen(name) + 1);
    size = sizeof(name);
    ASSERT_TRUE(PPlatform::getMachineName(name, &size));
    EXPECT_EQ(size, std::strlen(name));
    EXPECT_GT(size, 0u);
    uint32_t tooSmall = 1;
    EXPECT_FALSE(PPlatform::getMachineName(name, &tooSmall));
    EXPECT_GT(tooSmall, 1u);   // the size needed
    EXPECT_EQ(PPlatform::reportSystemError(), P_ERR_SYSTEM);
}

namespace {

// Thread function whose argument is an integer carried in the pointer, not an address. The result
// becomes the thread's exit code, so 41 in gives 42 out.
uint32_t addOne(void* argument)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument)) + 1;
}

} // namespace

TEST(PlatformThread, CreateJoinDestroy)
{
    PHandleRecord* thread = nullptr;
    ASSERT_EQ(PThread::create(&thread, 10240, 7, &addOne, reinterpret_cast<void*>(uintptr_t(41)),
                              P_THREAD_PRIORITY_BELOW_NORMAL, "VorneEngineWorkerThread"),
              P_OK);
    ASSERT_NE(thread, nullptr);
    uint32_t exitCode = 0;
    // Join comes before destroy, since the exit code is asked for through the handle that destroy
    // gives up.
    EXPECT_EQ(PThread::join(thread, &exitCode), P_OK);
    EXPECT_EQ(exitCode, 42u);
    EXPECT_EQ(PThread::destroy(thread), P_OK);
    // The pointer is stale by now, and the call must report it as unknown and not close the handle
    // a second time.
    EXPECT_EQ(PThread::destroy(thread), P_ERR_NOT_FOUND);

    // A record that create() never made gets the same answer as one already destroyed.
    PHandleRecord stranger = {nullptr, nullptr, nullptr};
    EXPECT_EQ(PThread::destroy(&stranger), P_ERR_NOT_FOUND);
    EXPECT_EQ(PThread::destroy(nullptr), P_ERR_NULL_POINTER);
    EXPECT_EQ(PThread::join(nullptr, &exitCode), P_ERR_NULL_POINTER);
    // The form of create() that takes a filled-in structure refuses a null thread function even
    // though the place for the handle is valid.
    EXPECT_EQ(PThread::create(PThreadCreateInfo{&thread, 0, 0, nullptr, nullptr, 1, "none"}), P_ERR_NULL_POINTER);
}

TEST(PlatformSemaphore, MaximumIsClampedAndCountsAreKept)
{
    PHandleRecord* semaphore = nullptr;
    // The requested maximum does not fit the signed 32-bit count that Win32 semaphores use, so
    // create() has to lower it to 0x7fffffff instead of failing.
    ASSERT_EQ(PSemaphore::create(&semaphore, 0, 0xFFFFFFFFu), P_OK);
    int32_t previous = -1;
    // `previous` receives the count from before the release: 0 for the first call, 1 for the
    // second.
    EXPECT_EQ(PSemaphore::release(semaphore, &previous), P_OK);
    EXPECT_EQ(previous, 0);
    EXPECT_EQ(PSemaphore::release(semaphore, &previous), P_OK);
    EXPECT_EQ(previous, 1);
    // These two waits take back the two releases. The count must be 0 again, or adding 0x7fffffff
    // in one step below would pass the maximum and fail.
    EXPECT_EQ(PSync::wait(semaphore), P_OK);
    EXPECT_EQ(PSync::wait(semaphore), P_OK);
    // the clamped maximum 0x7fffffff is reachable and not exceeded
    EXPECT_EQ(ReleaseSemaphore(semaphore->handle, 0x7fffffff, &previous), TRUE);
    EXPECT_EQ(PSemaphore::release(semaphore, nullptr), P_ERR_SYSTEM);
    EXPECT_EQ(PSemaphore::destroy(semaphore), P_OK);
    EXPECT_EQ(PSemaphore::destroy(semaphore), P_ERR_NOT_FOUND);

    PHandleRecord* small = nullptr;
    ASSERT_EQ(PSemaphore::create(&small, 1, 1), P_OK);
    EXPECT_EQ(PSemaphore::release(small, nullptr), P_ERR_SYSTEM);   // already at its maximum
    EXPECT_EQ(PSemaphore::destroy(small), P_OK);
    EXPECT_EQ(PSemaphore::release(nullptr, nullptr), P_ERR_NULL_POINTER);
}

TEST(PlatformEvent, SetResetWait)
{
    PHandleRecord* event = nullptr;
    ASSERT_EQ(PEvent::create(&event), P_OK);
    // A timeout of 0 polls the state without blocking; PSync::wait() would hang here.
    EXPECT_EQ(WaitForSingleObject(event->handle, 0), WAIT_TIMEOUT);   // created not signalled
    EXPECT_EQ(PEvent::set(event), P_OK);
    EXPECT_EQ(PSync::wait(event), P_OK);
    EXPECT_EQ(PSync::wait(event), P_OK);                              // manual reset: stays set
    EXPECT_EQ(PEvent::reset(event), P_OK);
    EXPECT_EQ(WaitForSingleObject(event->handle, 0), WAIT_TIMEOUT);

    // a waiting thread is released by a set from another thread
    struct Shared {
        PHandleRecord* event;
        std::atomic<int> woke{0};
    } shared{event};
    PHandleRecord* waiter = nullptr;
    ASSERT_EQ(PThread::create(&waiter, 0, 0,
                              [](void* argument) -> uint32_t {
                                  Shared* s = static_cast<Shared*>(argument);
                                  // The wait's result travels out as the exit code, so the 0
                                  // expected after the join also shows that the wait succeeded.
                                  const PResult result = PSync::wait(s->event);
                                  s->woke = 1;
                                  return static_cast<uint32_t>(result);
                              },
                              &shared, P_THREAD_PRIORITY_NORMAL, "waiter"),
              P_OK);
    // The waiter may not have reached its wait yet. The event is manual reset and stays set, so
    // either order lets it through.
    EXPECT_EQ(PEvent::set(event), P_OK);
    // Starts at a value the thread does not return on success, so a join that failed to write the
    // code would be noticed.
    uint32_t exitCode = 99;
    EXPECT_EQ(PThread::join(waiter, &exitCode), P_OK);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(shared.woke.load(), 1);
    EXPECT_EQ(PThread::destroy(waiter), P_OK);

    // The event may go only after the waiter has been joined, since that thread uses it.
    EXPECT_EQ(PEvent::destroy(event), P_OK);
    EXPECT_EQ(PEvent::destroy(event), P_ERR_NOT_FOUND);
    EXPECT_EQ(PEvent::set(nullptr), P_ERR_NULL_POINTER);
    EXPECT_EQ(PEvent::reset(nullptr), P_ERR_NULL_POINTER);
    EXPECT_EQ(PSync::wait(nullptr), P_ERR_NULL_POINTER);
    EXPECT_EQ(PEvent::create(nullptr), P_ERR_NULL_POINTER);
}

TEST(PlatformMutex, RecursiveLockAndForeignUnlock)
{
    PMutex* mutex = PMutex::create();
    ASSERT_NE(mutex, nullptr);
    // The same thread locks twice without blocking, and each lock has to be matched by one unlock
    // below.
    EXPECT_EQ(mutex->lock(), P_OK);
    EXPECT_EQ(mutex->lock(), P_OK);
    EXPECT_TRUE(mutex->isOwnedByCurrentThread());
    EXPECT_EQ(mutex->ownerThreadId(), GetCurrentThreadId());

    // another thread's unlock changes nothing
    PHandleRecord* stranger = nullptr;
    ASSERT_EQ(PThread::create(&stranger, 0, 0,
                              [](void* argument) -> uint32_t {
                                  static_cast<PMutex*>(argument)->unlock();
                                  return 0;
                              },
                              mutex, P_THREAD_PRIORITY_NORMAL, "stranger"),
              P_OK);
    // Joining first guarantees that the foreign unlock has already run when the owner is checked.
    PThread::join(stranger, nullptr);
    PThread::destroy(stranger);
    EXPECT_EQ(mutex->ownerThreadId(), GetCurrentThreadId());

    // The first unlock only lowers the depth from 2 to 1, so ownership stays; the second one
    // clears the owner id to 0.
    EXPECT_EQ(mutex->unlock(), P_OK);
    EXPECT_TRUE(mutex->isOwnedByCurrentThread());
    EXPECT_EQ(mutex->unlock(), P_OK);
    EXPECT_EQ(mutex->ownerThreadId(), 0u);
    PMutex::destroy(mutex);
    PMutex::destroy(nullptr);
}

// A zero-initialised mutex that nobody initialised still excludes: a waiter makes the event.
TEST(PlatformMutex, UninitialisedMutexStillBlocksWaiters)
{
    // Static storage is what makes the object zero-initialised. It also lets the thread function
    // name the mutex without a capture, which it needs to convert to a plain function pointer.
    static PMutex mutex;
    struct Shared {
        std::atomic<int> inside{0};
        std::atomic<int> entered{0};
    } shared;
    mutex.lock();
    PHandleRecord* waiter = nullptr;
    ASSERT_EQ(PThread::create(&waiter, 0, 0,
                              [](void* argument) -> uint32_t {
                                  Shared* s = static_cast<Shared*>(argument);
                                  mutex.lock();
                                  s->entered = 1;
                                  const int inside = s->inside.load();
                                  mutex.unlock();
                                  return static_cast<uint32_t>(inside);
                              },
                              &shared, P_THREAD_PRIORITY_NORMAL, "waiter"),
              P_OK);
    shared.inside = 1;
    // Waits on the thread itself: a timeout means it is still running after 20 ms and so has not
    // got past its lock.
    EXPECT_EQ(WaitForSingleObject(waiter->handle, 20), WAIT_TIMEOUT);   // it cannot get in
    EXPECT_EQ(shared.entered.load(), 0);
    // Cleared before the unlock, so a waiter that gets in properly reads 0, while one that got in
    // during the hold could read 1 and return it.
    shared.inside = 0;
    mutex.unlock();
    uint32_t sawInside = 1;
    PThread::join(waiter, &sawInside);
    EXPECT_EQ(sawInside, 0u);
    PThread::destroy(waiter);
    // This mutex did not come from create(), so it is cleaned up in place with release() and not
    // with destroy().
    mutex.release();
}

TEST(PlatformReadWriteLock, ReadersWriterAndRecursion)
{
    PReadWriteLock lock;
    ASSERT_EQ(lock.initialize(), P_OK);
    // The argument is a bit that names the reader and readers() returns the bits held: 1 | 4 = 5.
    lock.lockRead(1);
    lock.lockRead(4);
    lock.lockRead(4);   // read locks do not nest
    EXPECT_EQ(lock.readers(), 5u);
    // One unlock clears bit 4 although it was locked twice, leaving 1. Readers that overlap
    // therefore need different bits.
    lock.unlockRead(4);
    EXPECT_EQ(lock.readers(), 1u);
    lock.unlockRead(1);
    EXPECT_EQ(lock.readers(), 0u);

    // Write locks do nest: two locks need two unlocks, and a writer does not appear in readers().
    lock.lockWrite();
    lock.lockWrite();
    EXPECT_EQ(lock.readers(), 0u);
    lock.unlockWrite();
    // still written: a reader on another thread must wait
    PHandleRecord* reader = nullptr;
    ASSERT_EQ(PThread::create(&reader, 0, 0,
                              [](void* argument) -> uint32_t {
                                  PReadWriteLock* l = static_cast<PReadWriteLock*>(argument);
                                  l->lockRead(2);
                                  const uint32_t seen = l->readers();
                                  l->unlockRead(2);
                                  return seen;
                              },
                              &lock, P_THREAD_PRIORITY_NORMAL, "reader"),
              P_OK);
    EXPECT_EQ(WaitForSingleObject(reader->handle, 20), WAIT_TIMEOUT);
    // The second unlock ends the write and lets the reader in. It is then alone and sees just its
    // own bit, 2.
    lock.unlockWrite();
    uint32_t seen = 0;
    PThread::join(reader, &seen);
    EXPECT_EQ(seen, 2u);
    PThread::destroy(reader);
    EXPECT_EQ(lock.release(), P_OK);
}
