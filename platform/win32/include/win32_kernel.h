// Windows kernel and multimedia-timer calls as the engine uses them: threads, events, semaphores,
// waits, interlocked operations, sleeps, errors, the performance counter, the millisecond clock,
// system information, user and machine names, local time.
// Our own Linux stand-in over POSIX; handles are pointers to our kernel objects
// (platform/win32/kernel/KernelObject.h).
#pragma once

#include <cstdarg>
#include <functional>

#include "win32_types.h"

typedef size_t SIZE_T;
typedef LONG* LPLONG;
typedef UINT MMRESULT;
typedef HANDLE HLOCAL;

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// ---- threads ---------------------------------------------------------------------------------

typedef DWORD (WINAPI* LPTHREAD_START_ROUTINE)(LPVOID parameter);

#define CREATE_SUSPENDED                  0x00000004u
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000u
#define STILL_ACTIVE                      259u
#define MAXIMUM_PROCESSORS                64u

#define THREAD_PRIORITY_IDLE          (-15)
#define THREAD_PRIORITY_LOWEST        (-2)
#define THREAD_PRIORITY_BELOW_NORMAL  (-1)
#define THREAD_PRIORITY_NORMAL        0
#define THREAD_PRIORITY_ABOVE_NORMAL  1
#define THREAD_PRIORITY_HIGHEST       2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN  0x7fffffff

HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId);
DWORD ResumeThread(HANDLE thread);                          // previous suspend count, (DWORD)-1 on failure
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);    // STILL_ACTIVE while running
DWORD SetThreadIdealProcessor(HANDLE thread, DWORD processor); // previous ideal processor, (DWORD)-1 on failure
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
DWORD_PTR SetThreadAffinityMask(HANDLE thread, DWORD_PTR mask); // previous mask, 0 on failure
DWORD GetCurrentThreadId();                                 // never 0, never reused
HANDLE GetCurrentThread();                                  // pseudo-handle of the calling thread

// ---- waits, events, semaphores, handles --------------------------------------------------------

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount, LPCSTR name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount);
BOOL CloseHandle(HANDLE object);

#define ERROR_TOO_MANY_POSTS 298u

// ---- interlocked operations (sequentially consistent, on 32-bit values) ------------------------

inline LONG InterlockedCompareExchange(volatile LONG* destination, LONG exchange, LONG comparand)
{
    __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;   // the value found, whether or not it was replaced
}
inline LONG InterlockedIncrement(volatile LONG* addend) { return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(volatile LONG* addend) { return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(volatile LONG* target, LONG value) { return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchangeAdd(volatile LONG* addend, LONG value) { return __atomic_fetch_add(addend, value, __ATOMIC_SEQ_CST); }
inline void* InterlockedCompareExchangePointer(void* volatile* destination, void* exchange, void* comparand)
{
    __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

// ---- time -------------------------------------------------------------------------------------

void Sleep(DWORD milliseconds);                             // 0 yields the processor
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

#define TIMERR_NOERROR 0u
#define TIMERR_NOCANDO 97u
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);
DWORD timeGetTime();                                        // milliseconds since process start, wraps

typedef struct _SYSTEMTIME {
    WORD wYear;
    WORD wMonth;       // 1 to 12
    WORD wDayOfWeek;   // 0 = Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;

void GetLocalTime(LPSYSTEMTIME time);

// ---- errors -----------------------------------------------------------------------------------

DWORD GetLastError();
void SetLastError(DWORD error);

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100u
#define FORMAT_MESSAGE_IGNORE_INSERTS  0x00000200u
#define FORMAT_MESSAGE_FROM_STRING     0x00000400u
#define FORMAT_MESSAGE_FROM_SYSTEM     0x00001000u
#define LANG_NEUTRAL    0x00
#define SUBLANG_DEFAULT 0x01
#define MAKELANGID(primary, sub) ((static_cast<WORD>(sub) << 10) | static_cast<WORD>(primary))

// Only FORMAT_MESSAGE_FROM_SYSTEM is served (inserts are never expanded). With
// FORMAT_MESSAGE_ALLOCATE_BUFFER, `buffer` is really an LPSTR* that receives a block for LocalFree.
// Returns the number of characters written without the terminator, 0 on failure.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                     DWORD size, va_list* arguments);
HLOCAL LocalFree(HLOCAL memory);

// ---- system information and identity -----------------------------------------------------------

#define PROCESSOR_ARCHITECTURE_AMD64 9

typedef struct _SYSTEM_INFO {
    union {
        DWORD dwOemId;
        struct {
            WORD wProcessorArchitecture;
            WORD wReserved;
        };
    };
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
} SYSTEM_INFO, *LPSYSTEM_INFO;

void GetSystemInfo(LPSYSTEM_INFO info);

#define UNLEN 256

typedef enum _COMPUTER_NAME_FORMAT {
    ComputerNameNetBIOS,
    ComputerNameDnsHostname,
    ComputerNameDnsDomain,
    ComputerNameDnsFullyQualified,
    ComputerNamePhysicalNetBIOS,
    ComputerNamePhysicalDnsHostname,
    ComputerNamePhysicalDnsDomain,
    ComputerNamePhysicalDnsFullyQualified,
    ComputerNameMax
} COMPUTER_NAME_FORMAT;

// size in: the buffer's size in characters; out: the characters written including the terminator
// (or the size needed, with ERROR_INSUFFICIENT_BUFFER).
BOOL GetUserNameA(LPSTR buffer, LPDWORD size);
// size in: the buffer's size in characters; out: the characters written without the terminator
// (or the size needed including it, with ERROR_MORE_DATA). Never asks a name server.
BOOL GetComputerNameExA(COMPUTER_NAME_FORMAT format, LPSTR buffer, LPDWORD size);

// ---- test hooks -------------------------------------------------------------------------------

// Tests replace the clocks and the local time to check time rules deterministically.
namespace Win32TestHooks {
// timeGetTime answers milliseconds(); QueryPerformanceCounter answers counter() and
// QueryPerformanceFrequency answers `frequency`.
void setClockSource(std::function<DWORD()> milliseconds, std::function<LONGLONG()> counter, LONGLONG frequency);
void clearClockSource();
void setLocalTimeSource(std::function<SYSTEMTIME()> localTime);
void clearLocalTimeSource();
} // namespace Win32TestHooks
