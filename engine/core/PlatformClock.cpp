// Platform start and stop, the engine clock, time stamps, identity strings and error reports.
#include "PPlatform.h"

#include <windows.h>

#include <atomic>
#include <cmath>
#include <cstdio>

namespace ZEMA {

namespace {

// Clock state. The clock may be read from any thread; the references change only when the
// millisecond clock has not moved past them.
struct ClockState {
    // Used as a divisor, so it starts at 1 rather than 0; a read before initialize() then divides
    // by one instead of by zero.
    std::atomic<int64_t> frequency{1};
    std::atomic<int64_t> lastCounter{1};
    std::atomic<double> referenceSeconds{0.0};
    std::atomic<double> referenceMilliseconds{0.0};
};

ClockState g_clock;
std::atomic<bool> g_followScript{false};
std::atomic<double> g_scriptSeconds{0.0};
std::atomic<bool> g_started{false};
// Zero means there is no mask to restore, which is also what SetThreadAffinityMask returns on
// failure.
DWORD_PTR g_savedAffinity = 0;

// Answers at least 1, so callers may divide by the count.
DWORD systemProcessorCount()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors ? info.dwNumberOfProcessors : 1;
}


int64_t queryCounter()
{
    LARGE_INTEGER counter;
    counter.QuadPart = 0;
    QueryPerformanceCounter(&counter);
    g_clock.lastCounter.store(counter.QuadPart, std::memory_order_relaxed);
    return counter.QuadPart;
}

} // namespace

PResult PPlatform::initialize()
{
    // The exchange lets only one caller do the setup; repeated calls return P_OK and are not
    // counted, so a single terminate() undoes them all.
    if (g_started.exchange(true))
        return P_OK;
    // Must be paired with timeEndPeriod using the same value, as terminate() does.
    timeBeginPeriod(1);
    Sleep(0);
    g_clock.referenceMilliseconds.store(static_cast<double>(timeGetTime()));
    g_savedAffinity = SetThreadAffinityMask(GetCurrentThread(), 1);
    g_clock.frequency.store(1);
    g_clock.lastCounter.store(1);
    LARGE_INTEGER frequency;
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0)
        g_clock.frequency.store(frequency.QuadPart);
    const int64_t counter = queryCounter();
    g_clock.referenceSeconds.store(static_cast<double>(counter) / static_cast<double>(g_clock.frequency.load()));
    return P_OK;
}

void PPlatform::terminate()
{
    if (!g_started.exchange(false))
        return;
    timeEndPeriod(1);
    // The mask goes back on the calling thread, so terminate() belongs on the thread that ran
    // initialize().
    if (g_savedAffinity)
        SetThreadAffinityMask(GetCurrentThread(), g_savedAffinity);
    g_savedAffinity = 0;
}

bool PPlatform::isInitialized()
{
    return g_started.load();
}

// The millisecond clock guards the performance counter: when the two disagree by more than a
// millisecond, the millisecond clock is believed. A millisecond clock that has not moved past its
// reference (the same millisecond, or a wrap) moves both references and answers 1/60 s.
double PTimer::getFrameTime()
{
    // Script time is returned as set, without reading either clock or moving the references.
    if (g_followScript.load()) return g_scriptSeconds.load();
    const DWORD milliseconds = timeGetTime();
    const double now = static_cast<double>(queryCounter()) / static_cast<double>(g_clock.frequency.load());
    const double referenceMilliseconds = g_clock.referenceMilliseconds.load();
    if (referenceMilliseconds >= static_cast<double>(milliseconds)) {
        g_clock.referenceMilliseconds.store(static_cast<double>(milliseconds));
        g_clock.referenceSeconds.store(now);
        return 0.01666666753590107;
    }
    // Ordinary reads leave the references alone, so the answer is the time since them, not since
    // the last call: with a reference of 1000 ms, reads at 1016 and 1032 give about 0.016 and
    // 0.032.
    const double fromCounter = now - g_clock.referenceSeconds.load();
    const double fromMilliseconds = (static_cast<double>(milliseconds) - referenceMilliseconds) / 1000.0;
    // With 0.016 s from milliseconds, a counter reading of 0.0163 is returned as it is, but one of
    // 0.030 is dropped for 0.016.
    if (std::fabs(fromMilliseconds - fromCounter) <= 0.0010000000474974513)
        return fromCounter;
    return fromMilliseconds;
}

void PTimer::followScript(bool follow) { g_followScript.store(follow); }
bool PTimer::followsScript() { return g_followScript.load(); }
void PTimer::setScriptTime(double seconds) { g_scriptSeconds.store(seconds); }
double PTimer::scriptTime() { return g_scriptSeconds.load(); }

uint64_t PTimer::readCounter()
{
    return static_cast<uint64_t>(queryCounter());
}

void PPlatform::formatTimeStamp(char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return;
    SYSTEMTIME time;
    GetLocalTime(&time);
    // Day comes before month. %02d sets only a minimum width, so the year prints in full; 23 bytes
    // hold the text and its terminator, and a smaller buffer gets a cut but terminated string.
    std::snprintf(buffer, size, "%02d:%02d:%02d on %02d/%02d/%02d", time.wHour, time.wMinute, time.wSecond, time.wDay,
                  time.wMonth, time.wYear);
}

bool PPlatform::getUserName(char* buffer, uint32_t* size)
{
    // The size goes in as capacity and comes back as whatever Windows stored, even on failure.
    DWORD length = size ? *size : 0;
    const BOOL ok = GetUserNameA(buffer, size ? &length : nullptr);
    if (size)
        *size = length;
    return ok != FALSE;
}

bool PPlatform::getMachineName(char* buffer, uint32_t* size)
{
    DWORD length = size ? *size : 0;
    const BOOL ok = GetComputerNameExA(ComputerNameDnsFullyQualified, buffer, size ? &length : nullptr);
    if (size)
        *size = length;
    return ok != FALSE;
}

// Returns P_ERR_SYSTEM whatever the Windows error was, so callers can return its result directly.
PResult PPlatform::reportSystemError()
{
    char text[512];
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(),
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof(text), nullptr);
    return P_ERR_SYSTEM;
}

uint32_t PPlatform::processorCount()
{
    // Queried once, on first use; C++ makes this initialisation thread-safe.
    static const DWORD count = systemProcessorCount();
    return count;
}

} // namespace ZEMA
