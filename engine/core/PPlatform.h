// The engine's platform layer: threads, the recursive mutex, the reader/writer lock, events,
// semaphores, waits, the engine clock, time stamps and identity strings.
//
// Every operation returns an engine result code: 1 for a null object, 9 when the operating system
// reports a failure (its error text is fetched first), 13 when a handle record cannot be allocated,
// 19 when a handle record is not one of the layer's own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "PResult.h"

namespace ZEMA {

// A thread, semaphore or event: one record in the layer's list of its kind.
struct PHandleRecord {
    PHandleRecord* next;
    PHandleRecord* previous;
    void* handle;          // the operating system's handle
};

// Recursive mutex. Zero-initialised, so a static PMutex is ready before any constructor runs; its
// wake-up event is created by initialize(), or by the first lock() that has to wait.
// Taking a free mutex and releasing it without waiters never touches the event.
class PMutex {
public:
    PResult initialize();                 // creates the event unless there is one
    PResult release();                    // closes the event (0 when there was none)
    static PMutex* create();              // a new mutex with its event, or null
    static void destroy(PMutex* mutex);   // null is ignored

    // Returns only once the calling thread owns the mutex (result 0). Should the wake-up event be
    // missing or fail, the failure is reported on the standard error and lock keeps trying at 1 ms
    // intervals: it never returns without ownership.
    PResult lock();
    // Releases one level of ownership; a thread that does not own the mutex changes nothing.
    // 9 when waking the waiters fails, else 0.
    PResult unlock();

    bool isOwnedByCurrentThread() const;
    uint32_t ownerThreadId() const;       // 0 when free

private:
    PResult lockContended(int32_t self);
    PHandleRecord* ensureEvent();

    PHandleRecord* m_event = nullptr;
    volatile int32_t m_owner = 0;         // owner thread id, 0 = free
    int32_t m_recursion = 0;              // touched by the owner only
    volatile int32_t m_waiters = 0;       // threads inside lock() that found the mutex taken
};

// Reader/writer lock. Readers name themselves by a unique bit (1, 2, 4 ... 0x40000000); read locks
// do not nest. The writer may lock again recursively; a writer must not ask for a read lock.
class PReadWriteLock {
public:
    static constexpr uint32_t WRITER = 0x80000000u;

    PResult initialize();
    PResult lockRead(uint32_t readerBit);
    PResult unlockRead(uint32_t readerBit);
    PResult lockWrite();
    PResult unlockWrite();
    uint32_t readers() const;             // the state word without the writer bit
    PResult release();                    // closes the event

private:
    void waitForChange();

    volatile int32_t m_state = 0;
    PHandleRecord* m_event = nullptr;
    int32_t m_writerCount = 0;            // touched by the writer only
    volatile int32_t m_writer = 0;        // writer thread id, 0 = none
};

typedef uint32_t (*PThreadFunction)(void* argument);

enum PThreadPriority : uint32_t {
    P_THREAD_PRIORITY_ABOVE_NORMAL = 0,
    P_THREAD_PRIORITY_NORMAL = 1,
    P_THREAD_PRIORITY_BELOW_NORMAL = 2
};

struct PThreadCreateInfo {
    PHandleRecord** destination;   // receives the thread's record (null when it cannot be allocated)
    uint32_t stackSize;            // 0 = the default
    uint32_t threadIndex;          // ideal processor = index modulo the processor count
    PThreadFunction function;
    void* argument;
    uint32_t priority;             // PThreadPriority
    const char* name;              // for diagnostics only
};

class PThread {
public:
    // 0, 9 when the thread cannot be created, 13 when its record cannot be allocated (the thread
    // runs all the same).
    static PResult create(const PThreadCreateInfo& info);
    static PResult create(PHandleRecord** destination, uint32_t stackSize, uint32_t threadIndex,
                          PThreadFunction function, void* argument, uint32_t priority, const char* name);
    // Waits without limit for the thread's end and stores its exit code (exitCode may be null).
    static PResult join(PHandleRecord* thread, uint32_t* exitCode);
    // Unlists and frees the record and closes the thread's handle; 19 when it is not listed.
    static PResult destroy(PHandleRecord* thread);
    static void sleep(uint32_t milliseconds);
};

class PSemaphore {
public:
    static constexpr uint32_t MAXIMUM_COUNT = 0x7fffffffu;
    // A maximum of 0x80000000 or more is clamped to MAXIMUM_COUNT.
    static PResult create(PHandleRecord** destination, int32_t initialCount, uint32_t maximumCount);
    static PResult release(PHandleRecord* semaphore, int32_t* previousCount);   // one count
    static PResult destroy(PHandleRecord* semaphore);
};

// Manual-reset event: set wakes every waiter and stays set until reset.
class PEvent {
public:
    static PResult create(PHandleRecord** slot);     // not signalled
    static PResult destroy(PHandleRecord* event);
    static PResult set(PHandleRecord* event);
    static PResult reset(PHandleRecord* event);
};

class PSync {
public:
    // Waits without limit on an event or semaphore; 9 when the wait fails.
    static PResult wait(PHandleRecord* object);
};

class PTimer {
public:
    // Seconds since the clock's reference; callers subtract readings. See PlatformClock.cpp.
    static double getFrameTime();
    static uint64_t readCounter();       // the raw performance counter

    // Scripted playback runs on the script's clock, not the machine's: while it is followed,
    // getFrameTime() (and the framework's timer) answer the seconds the script has played, so every
    // fade, countdown and timer moves by the script's frames however fast the machine draws them.
    static void followScript(bool follow);
    static bool followsScript();
    static void setScriptTime(double seconds);
    static double scriptTime();
};

class PPlatform {
public:
    // Timer resolution, the calling thread's processor, the clock's reference. A second call while
    // started changes nothing.
    static PResult initialize();
    static void terminate();
    static bool isInitialized();
    // The local time as "hh:mm:ss on dd/mm/yyyy" (truncated to the buffer).
    static void formatTimeStamp(char* buffer, size_t size);
    // The logged-on user's name and the machine's fully qualified name; size in: the buffer's size,
    // out: as the system reports it. Return the system call's success.
    static bool getUserName(char* buffer, uint32_t* size);
    static bool getMachineName(char* buffer, uint32_t* size);
    // Fetches the system's text for the last error and discards it; returns 9.
    static PResult reportSystemError();
    static uint32_t processorCount();
};

} // namespace ZEMA

// Unlocks a held engine mutex once: when release() is called, else when the guard goes away.
class ScopedLock {
public:
    explicit ScopedLock(ZEMA::PMutex& mutex) : m_mutex(&mutex) { mutex.lock(); }
    ~ScopedLock() { release(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;
    void release()
    {
        if (m_mutex) {
            m_mutex->unlock();
            m_mutex = nullptr;
        }
    }

private:
    ZEMA::PMutex* m_mutex;
};
