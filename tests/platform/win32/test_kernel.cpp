// The Windows kernel stand-in: threads, waits, events, semaphores, interlocked calls, clocks, system calls.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "windows.h"

namespace {

// Creates threads, events and semaphores through the Win32 calls and checks the answers together
// with the error codes behind them. Thread tests hand probeThread a ThreadProbe that lives on the
// test's own stack: the thread stores its stack size and a flag there, then blocks on the gate
// event, if there is one, until the test sets it. Error codes are read directly after the failing
// call, since GetLastError keeps just the latest one. The handle tests feed in null, closed and
// forged values, and the clock test installs fixed clock functions and removes them again.
struct ThreadProbe {
    std::atomic<int> ran{0};
    // Null lets the thread run straight to its end; otherwise this event keeps it alive while the
    // test inspects it.
    HANDLE gate = nullptr;
    // Stays 0 if the thread's attributes cannot be read, and the test's lower bound then fails.
    size_t stackSize = 0;
};

DWORD WINAPI probeThread(LPVOID argument)
{
    ThreadProbe* probe = static_cast<ThreadProbe*>(argument);
    pthread_attr_t attributes;
    // Reads the attributes of the running thread, so the size is the one in effect and not the one
    // requested. The call may allocate inside attributes, which is why the destroy below belongs
    // to the success branch.
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &probe->stackSize);
        pthread_attr_destroy(&attributes);
    }
    // Stored after the stack size and before the gate, so a test can tell that the thread started
    // while it is still blocked.
    probe->ran = 1;
    if (probe->gate)
        WaitForSingleObject(probe->gate, INFINITE);
    // Comes back as the thread's exit code; it must differ from STILL_ACTIVE (259), which means
    // that the thread has not ended.
    return 7;
}

} // namespace

TEST(KernelThread, SuspendedThreadStartsOnResumeAndReportsItsExitCode)
{
    ThreadProbe probe;
    // Manual reset and initially unset: the thread stops at the gate until the test opens it.
    probe.gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 10240, &probeThread, &probe, CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    // A suspended thread is not finished, so its handle is unsignalled and the wait runs out after
    // 10 ms.
    EXPECT_EQ(WaitForSingleObject(thread, 10), WAIT_TIMEOUT);
    EXPECT_EQ(probe.ran.load(), 0);   // suspended: nothing ran
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);

    // The call answers with the previous ideal processor; all bits set is its failure value.
    EXPECT_NE(SetThreadIdealProcessor(thread, 0), static_cast<DWORD>(-1));
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL));
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_BELOW_NORMAL);
    // 5 is not one of the thread priority levels of an ordinary process, so it is refused.
    EXPECT_FALSE(SetThreadPriority(thread, 5));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // ResumeThread returns the suspend count from before the call: 1 for the suspended thread,
    // then 0 because it already runs. The gate is still closed here, so the thread cannot have
    // ended between the two calls.
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(ResumeThread(thread), 0u);
    // Must come before the endless wait below: the thread is blocked on the gate, and waiting for
    // it first would hang the test.
    SetEvent(probe.gate);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(probe.ran.load(), 1);
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    // a 10 KiB request is raised to a usable stack
    EXPECT_GE(probe.stackSize, 64u * 1024u);
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_TRUE(CloseHandle(probe.gate));
}

TEST(KernelThread, IdsAreUniqueAndHintsAnswerBack)
{
    // Collects the main thread's id and those of four threads that run one after another. A set
    // drops duplicates, so a reused id would leave fewer than five entries.
    std::set<DWORD> ids;
    ids.insert(GetCurrentThreadId());
    for (int i = 0; i < 4; ++i) {
        DWORD id = 0;
        // The thread returns its own view of its id as the exit code, which is compared with the
        // id CreateThread reported to the creator.
        HANDLE thread = CreateThread(nullptr, 0, [](LPVOID) -> DWORD { return GetCurrentThreadId(); }, nullptr, 0, &id);
        ASSERT_NE(thread, nullptr);
        // Without this wait the exit code could still read STILL_ACTIVE.
        WaitForSingleObject(thread, INFINITE);
        DWORD seenInside = 0;
        GetExitCodeThread(thread, &seenInside);
        EXPECT_EQ(seenInside, id);
        ids.insert(id);
        CloseHandle(thread);
    }
    EXPECT_EQ(ids.size(), 5u);
    EXPECT_EQ(ids.count(0), 0u);

    SYSTEM_INFO info;
    GetSystemInfo(&info);
    ASSERT_GE(info.dwNumberOfProcessors, 1u);
    const DWORD_PTR all = info.dwActiveProcessorMask;
    // Each successful call returns the mask it replaces: the first gives the full mask, the second
    // gives 1 and restores the full mask. A mask of 0 names no processor and fails with 0.
    EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), 1), all);
    EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), all), 1u);
    EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), 0), 0u);
    EXPECT_EQ(SetThreadIdealProcessor(GetCurrentThread(), MAXIMUM_PROCESSORS), static_cast<DWORD>(-1));
}

TEST(KernelEvent, ManualResetReleasesEveryWaiterAutoResetOne)
{
    // The second argument selects the kind: TRUE stays set until ResetEvent, FALSE is reset by the
    // first wait that succeeds.
    HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE automatic = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(manual && automatic);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(automatic));
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);   // consumed by the first wait

    // Lives on this test's stack, so each waiter has to be joined before the test returns.
    struct Shared {
        HANDLE event;
        std::atomic<int> released{0};
    } shared{manual};
    HANDLE waiters[3];
    for (HANDLE& waiter : waiters) {
        waiter = CreateThread(nullptr, 0,
                              [](LPVOID argument) -> DWORD {
                                  Shared* s = static_cast<Shared*>(argument);
                                  const DWORD result = WaitForSingleObject(s->event, INFINITE);
                                  ++s->released;
                                  return result;
                              },
                              &shared, 0, nullptr);
        ASSERT_NE(waiter, nullptr);
    }
    // Some waiters may not have reached their wait yet. That does not matter, because a
    // manual-reset event stays set and lets latecomers through as well.
    EXPECT_TRUE(SetEvent(manual));
    for (HANDLE waiter : waiters) {
        EXPECT_EQ(WaitForSingleObject(waiter, INFINITE), WAIT_OBJECT_0);
        // WAIT_OBJECT_0 is 0, so starting at 1 shows that the call really wrote the code.
        DWORD code = 1;
        GetExitCodeThread(waiter, &code);
        EXPECT_EQ(code, WAIT_OBJECT_0);
        CloseHandle(waiter);
    }
    EXPECT_EQ(shared.released.load(), 3);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);   // still set
    EXPECT_TRUE(ResetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    CloseHandle(manual);
    CloseHandle(automatic);
}

TEST(KernelSemaphore, CountsAndLimits)
{
    // An initial count of 2 above a maximum of 1 is refused with a null handle.
    EXPECT_EQ(CreateSemaphoreA(nullptr, 2, 1, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Starts at 1 of 3. The first wait takes it to 0 and the second finds nothing and times out
    // after 5 ms.
    HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 3, nullptr);
    ASSERT_NE(semaphore, nullptr);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 5), WAIT_TIMEOUT);
    LONG previous = -1;
    // Raises the count from 0 to its maximum of 3 and reports the 0 it had before.
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 3, &previous));
    EXPECT_EQ(previous, 0);
    // 3 + 1 would pass the maximum. The release is refused as a whole, and the three waits below
    // show that the count was not lowered by it.
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    // A release has to add at least one.
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_FALSE(SetEvent(semaphore));   // wrong kind of object
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(CloseHandle(semaphore));
}

TEST(KernelHandles, InvalidHandlesFailCleanly)
{
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(nullptr));
    EXPECT_EQ(ResumeThread(nullptr), static_cast<DWORD>(-1));
    // A readable address that is no object: it must be refused although looking at its memory
    // would not crash.
    int notAnObject[16] = {};
    EXPECT_FALSE(SetEvent(notAnObject));
    EXPECT_TRUE(CloseHandle(GetCurrentThread()));   // closing the pseudo-handle is harmless
}

// Handles are looked up, never read through: a closed handle, a value that merely looks like an
// object from the inside and a second close all fail without touching memory.
TEST(KernelHandles, ClosedAndForgedHandlesAreRefused)
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    ASSERT_TRUE(CloseHandle(event));
    // Clears the code left by earlier calls, so the check below sees what the failed SetEvent
    // stored.
    SetLastError(0);
    EXPECT_FALSE(SetEvent(event));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
    EXPECT_FALSE(CloseHandle(event));

    // Every word of this block holds what an older check took for the mark of a live object.
    alignas(64) uint32_t forged[64];
    for (uint32_t& word : forged)
        word = 0x4b4f424au;
    SetLastError(0);
    // Offsets of 8 and 16 bytes into the block are tried, so the refusal does not hang on one
    // particular layout.
    EXPECT_EQ(WaitForSingleObject(forged + 2, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEvent(forged + 4));
    EXPECT_FALSE(CloseHandle(forged + 4));
}

// A call in progress holds the object: closing the handle on another thread meanwhile frees
// nothing under it (the sanitised runs watch this), and later calls fail cleanly.
TEST(KernelHandles, CloseWhileAnotherThreadUsesTheHandle)
{
    // Repeated because the close falls at a different point of the other thread's loop each time.
    for (int round = 0; round < 100; ++round) {
        HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        ASSERT_NE(event, nullptr);
        std::atomic<bool> started{false};
        std::thread user([&] {
            started = true;
            // A timeout keeps the loop going; it ends when SetEvent or the wait reports the closed
            // handle. If neither ever failed, the join below would hang.
            while (SetEvent(event) && WaitForSingleObject(event, 0) != WAIT_FAILED) {
            }
        });
        // Closing before the thread runs would test nothing but a handle that is already closed.
        while (!started)
            std::this_thread::yield();
        EXPECT_TRUE(CloseHandle(event));
        // The thread uses event and started by reference, so it must end before they go out of
        // scope.
        user.join();
        EXPECT_FALSE(SetEvent(event));
    }
}

TEST(KernelHandles, SecondCloseOfARunningThreadFails)
{
    ThreadProbe probe;
    probe.gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, probeThread, &probe, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(CloseHandle(thread));
    // The running thread still holds the object; that reference is not the handle's to drop.
    EXPECT_FALSE(CloseHandle(thread));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(SetEvent(probe.gate));
    while (probe.ran.load() == 0)
        Sleep(1);
    EXPECT_TRUE(CloseHandle(probe.gate));
}

TEST(KernelInterlocked, ReturnValuesFollowTheWindowsContract)
{
    volatile LONG value = 5;
    // The arguments are target, new value, comparand. The value is 5, the comparand 4, so the 9 is
    // not stored.
    EXPECT_EQ(InterlockedCompareExchange(&value, 9, 4), 5);   // no match: unchanged, old value back
    EXPECT_EQ(value, 5);
    EXPECT_EQ(InterlockedCompareExchange(&value, 9, 5), 5);
    EXPECT_EQ(value, 9);
    // Increment and decrement return the new value, while the exchange calls return the old one:
    // -3 + 4 stores 1 but answers -3.
    EXPECT_EQ(InterlockedIncrement(&value), 10);
    EXPECT_EQ(InterlockedDecrement(&value), 9);
    EXPECT_EQ(InterlockedExchange(&value, -3), 9);
    EXPECT_EQ(InterlockedExchangeAdd(&value, 4), -3);
    EXPECT_EQ(value, 1);
}

TEST(KernelClock, CountersAdvanceAndHooksReplaceThem)
{
    LARGE_INTEGER frequency, first, second;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_GT(frequency.QuadPart, 0);
    QueryPerformanceCounter(&first);
    Sleep(2);
    QueryPerformanceCounter(&second);
    EXPECT_GT(second.QuadPart, first.QuadPart);
    // Periods are in milliseconds, and each begin needs an end with the same value; 0 is out of
    // range.
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);

    // Supplies the millisecond clock, the performance counter and its frequency, in that order.
    // 0xfffffffe lies two ticks before the 32-bit clock wraps to 0.
    Win32TestHooks::setClockSource([] { return DWORD(0xfffffffe); }, [] { return LONGLONG(123); }, 1000);
    EXPECT_EQ(timeGetTime(), 0xfffffffeu);
    QueryPerformanceCounter(&first);
    QueryPerformanceFrequency(&frequency);
    EXPECT_EQ(first.QuadPart, 123);
    EXPECT_EQ(frequency.QuadPart, 1000);
    // The replacement would otherwise stay in force for code that runs after this test.
    Win32TestHooks::clearClockSource();
    EXPECT_LT(timeGetTime(), 0xfffffffeu);

    SYSTEMTIME now;
    GetLocalTime(&now);
    EXPECT_GE(now.wYear, 2020);
    EXPECT_GE(now.wMonth, 1);
    EXPECT_LE(now.wMonth, 12);
}

TEST(KernelSystem, NamesErrorsAndSystemInformation)
{
    char buffer[UNLEN + 1];
    // Goes in as the buffer's capacity and comes out as a length, so it has to be set again before
    // each call.
    DWORD size = sizeof(buffer);
    ASSERT_TRUE(GetUserNameA(buffer, &size));
    EXPECT_EQ(size, std::strlen(buffer) + 1);   // counts the terminator
    // Room for the terminator alone. The failed call replaces it with the size needed, the same
    // number the successful call gave.
    DWORD tiny = 1;
    EXPECT_FALSE(GetUserNameA(buffer, &tiny));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(tiny, size);

    size = sizeof(buffer);
    ASSERT_TRUE(GetComputerNameExA(ComputerNameDnsFullyQualified, buffer, &size));
    EXPECT_EQ(size, std::strlen(buffer));       // without the terminator
    const std::string fullName = buffer;
    size = sizeof(buffer);
    ASSERT_TRUE(GetComputerNameExA(ComputerNameDnsHostname, buffer, &size));
    // The host name must be the leading part of the full name: the first size characters are
    // compared with the whole buffer.
    EXPECT_EQ(fullName.compare(0, size, buffer), 0);
    // A null buffer of size 0 asks for the space needed. That count includes the terminator,
    // unlike the length reported on success.
    DWORD needed = 0;
    EXPECT_FALSE(GetComputerNameExA(ComputerNameDnsFullyQualified, nullptr, &needed));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(needed, fullName.size() + 1);

    char message[256];
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        ERROR_ACCESS_DENIED, 0, message, sizeof(message), nullptr);
    EXPECT_STREQ(message, "Access is denied.\r\n");
    EXPECT_EQ(length, std::strlen(message));
    // With the allocate flag the buffer argument is the address of a pointer that the call fills
    // in, hence the cast. The caller owns the text and releases it with LocalFree.
    LPSTR allocated = nullptr;
    EXPECT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, 123456, 0,
                             reinterpret_cast<LPSTR>(&allocated), 0, nullptr),
              0u);
    ASSERT_NE(allocated, nullptr);
    EXPECT_STREQ(allocated, "Unknown error 123456.\r\n");
    LocalFree(allocated);
    SetLastError(42);
    EXPECT_EQ(GetLastError(), 42u);

    SYSTEM_INFO info;
    GetSystemInfo(&info);
    EXPECT_GE(info.dwNumberOfProcessors, 1u);
    EXPECT_GT(info.dwPageSize, 0u);
    EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
}
