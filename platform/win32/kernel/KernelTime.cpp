// Sleeps, the performance counter, the multimedia millisecond clock and the local time.
// Both clocks count from process start on the monotonic clock; tests may replace them.
#include "windows.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

namespace {

using SteadyClock = std::chrono::steady_clock;

// The function-local static fixes the start at the first call, so a clock read from another file's
// static initialisation still gets a valid origin.
SteadyClock::time_point processStart()
{
    static const SteadyClock::time_point start = SteadyClock::now();
    return start;
}

// Taken during static initialisation, so both clocks count from (about) process start.
[[maybe_unused]] const SteadyClock::time_point g_startedAt = processStart();

constexpr LONGLONG COUNTER_FREQUENCY = 1000000000;   // the counter ticks in nanoseconds

// The atomic flags let the usual, unhooked path skip the mutex. The functions and the frequency
// are read and written with the mutex held.
struct Hooks {
    std::mutex mutex;
    std::atomic<bool> clockHooked{false};
    std::atomic<bool> localTimeHooked{false};
    std::function<DWORD()> milliseconds;
    std::function<LONGLONG()> counter;
    LONGLONG frequency = COUNTER_FREQUENCY;
    std::function<SYSTEMTIME()> localTime;
};

// Made on first use, so the clocks work even when called before this file's own statics are set
// up.
Hooks& hooks()
{
    static Hooks instance;
    return instance;
}

LONGLONG nanosecondsSinceStart()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - processStart()).count();
}

} // namespace

void Sleep(DWORD milliseconds)
{
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    if (milliseconds == INFINITE) {
        // An infinite sleep does not return; it is built from day-long sleeps, as the INFINITE
        // value itself would otherwise be taken as a finite number of milliseconds.
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count)
{
    if (!count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Hooks& h = hooks();
    if (h.clockHooked.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(h.mutex);
        // Tested again under the lock: the source may have been cleared since the flag was read,
        // or just the millisecond source may be set. Either way the real clock answers. The source
        // runs with the mutex held, so it must not call the hooked clock functions itself.
        if (h.counter) {
            count->QuadPart = h.counter();
            return TRUE;
        }
    }
    count->QuadPart = nanosecondsSinceStart();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (!frequency) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Hooks& h = hooks();
    if (h.clockHooked.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(h.mutex);
        // Needs no further test: the setter replaces a frequency of 0 or less by the default, and
        // clearing restores it.
        frequency->QuadPart = h.frequency;
        return TRUE;
    }
    frequency->QuadPart = COUNTER_FREQUENCY;
    return TRUE;
}

// The scheduler's own resolution is finer than a millisecond: raising it changes nothing here.
MMRESULT timeBeginPeriod(UINT period)
{
    return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT period)
{
    return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR;
}

DWORD timeGetTime()
{
    Hooks& h = hooks();
    if (h.clockHooked.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(h.mutex);
        if (h.milliseconds)
            return h.milliseconds();
    }
    // 2500000000 ns give 2500. The cast keeps the low 32 bits, so the value wraps to 0 after about
    // 49.7 days; callers should compare times by unsigned subtraction.
    return static_cast<DWORD>(static_cast<ULONGLONG>(nanosecondsSinceStart() / 1000000));
}

void GetLocalTime(LPSYSTEMTIME time)
{
    if (!time)
        return;
    Hooks& h = hooks();
    // The sources are tried in order: the test hook, the pinned time, then the system clock.
    if (h.localTimeHooked.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(h.mutex);
        if (h.localTime) {
            *time = h.localTime();
            return;
        }
    }
    // A pinned local time ("YYYY-MM-DD hh:mm:ss" in TARNWICK_LOCAL_TIME) makes whatever the program
    // derives from the clock, such as its start-up random seed, repeat from run to run: scripted
    // playback runs compare their frames with stored pictures.
    static const struct Pinned {
        // Stays false when the variable is missing or unusable, and the system clock is used. The
        // variable is read once, when this point is first reached, so later changes to it have no
        // effect.
        bool set = false;
        SYSTEMTIME time{};
        Pinned()
        {
            const char* text = std::getenv("TARNWICK_LOCAL_TIME");
            int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
            // All six numbers must be read; a date without a time yields 3 and is ignored.
            if (!text || std::sscanf(text, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &sec) != 6) return;
            if (y < 1601 || y > 30827 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 ||
                mi > 59 || sec < 0 || sec > 59)
                return;
            time.wYear = static_cast<WORD>(y);
            time.wMonth = static_cast<WORD>(mo);
            time.wDay = static_cast<WORD>(d);
            time.wHour = static_cast<WORD>(h);
            time.wMinute = static_cast<WORD>(mi);
            time.wSecond = static_cast<WORD>(sec);
            // Set last, after the checks and the copies, so a rejected text does not count as
            // pinned.
            set = true;
        }
    } pinned;
    if (pinned.set) {
        *time = pinned.time;
        return;
    }
    struct timespec now;
    // One reading supplies both the seconds and the milliseconds, so the two cannot fall on
    // different sides of a second's change.
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    // tm_year counts from 1900 and tm_mon from 0, so 100 and 0 become the year 2000 and month 1.
    time->wYear = static_cast<WORD>(local.tm_year + 1900);
    time->wMonth = static_cast<WORD>(local.tm_mon + 1);
    time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    time->wDay = static_cast<WORD>(local.tm_mday);
    time->wHour = static_cast<WORD>(local.tm_hour);
    time->wMinute = static_cast<WORD>(local.tm_min);
    time->wSecond = static_cast<WORD>(local.tm_sec);
    time->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

namespace Win32TestHooks {

// Either function may be empty, in which case that clock keeps its real source. The flag is raised
// last, once the sources are in place.
void setClockSource(std::function<DWORD()> milliseconds, std::function<LONGLONG()> counter, LONGLONG frequency)
{
    Hooks& h = hooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.milliseconds = std::move(milliseconds);
    h.counter = std::move(counter);
    h.frequency = frequency > 0 ? frequency : COUNTER_FREQUENCY;
    h.clockHooked.store(true, std::memory_order_release);
}

void clearClockSource()
{
    Hooks& h = hooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    // Lowered first, so new readers skip the mutex; one that had already seen the flag waits for
    // the lock and then finds the functions empty.
    h.clockHooked.store(false, std::memory_order_release);
    h.milliseconds = nullptr;
    h.counter = nullptr;
    h.frequency = COUNTER_FREQUENCY;
}

// Takes precedence over a pinned time until cleared. The function is called under the mutex, so it
// must not call GetLocalTime.
void setLocalTimeSource(std::function<SYSTEMTIME()> localTime)
{
    Hooks& h = hooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.localTime = std::move(localTime);
    h.localTimeHooked.store(true, std::memory_order_release);
}

// Afterwards GetLocalTime goes back to the pinned time, if there is one, or to the system clock.
void clearLocalTimeSource()
{
    Hooks& h = hooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.localTimeHooked.store(false, std::memory_order_release);
    h.localTime = nullptr;
}

} // namespace Win32TestHooks
