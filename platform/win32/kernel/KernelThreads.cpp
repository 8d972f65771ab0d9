// Threads over POSIX threads.
//
// Scheduling hints (ideal processor, priority, affinity) are recorded per thread and answered
// back, but not handed to Linux: Linux threads inherit their creator's affinity (Windows threads do
// not), so pinning the engine's main thread would pin every thread the process starts afterwards,
// including those of other libraries; and raising a priority needs privileges a game does not have.
// The monotonic clock needs no pinning to stay consistent across processors.
#include "kernel/KernelObject.h"
#include "kernel/KernelInternal.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>

namespace Win32Kernel {

namespace {

constexpr size_t MINIMUM_STACK_SIZE = 64 * 1024;

// Shared by CreateThread and GetCurrentThreadId, so threads made here and elsewhere draw from one
// sequence. It starts at 1 because 0 in t_threadId means that no id has been drawn yet.
std::atomic<DWORD> g_nextThreadId{1};

// Atomic members, since one thread may change the hints through a handle while another reads them;
// no mutex covers them.
struct ThreadHints {
    std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
    std::atomic<DWORD> idealProcessor{0};
    std::atomic<DWORD_PTR> affinity{0};   // 0: the process mask
};

class Thread;
thread_local DWORD t_threadId = 0;
thread_local Thread* t_currentThread = nullptr;     // set on threads made by CreateThread
thread_local ThreadHints t_foreignHints;            // hints of threads made elsewhere

class Thread final : public KernelObject {
public:
    // A suspended thread starts with a count of 1, which holds run() back until ResumeThread. The
    // id is drawn here, before the POSIX thread exists, so CreateThread can report it without
    // waiting for the thread to run.
    Thread(LPTHREAD_START_ROUTINE start, LPVOID parameter, bool suspended)
        : KernelObject(ObjectKind::Thread), m_start(start), m_parameter(parameter), m_suspendCount(suspended ? 1 : 0),
          m_id(g_nextThreadId.fetch_add(1, std::memory_order_relaxed))
    {
    }

    DWORD id() const { return m_id; }
    ThreadHints& hints() { return m_hints; }

    // Waiting does not use up the signal: m_finished stays true, so several threads can wait on
    // one thread and a wait after its end returns at once.
    DWORD wait(DWORD milliseconds) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        auto finished = [&] { return m_finished; };
        if (milliseconds == INFINITE)
            m_condition.wait(lock, finished);
        else if (!m_condition.wait_for(lock, std::chrono::milliseconds(milliseconds), finished))
            return WAIT_TIMEOUT;
        return WAIT_OBJECT_0;
    }

    // Returns the count before the call: 1 for a thread created suspended, 0 for one already
    // running, where nothing changes. The wake-up must reach all sleepers, because run() and the
    // callers of wait() share one condition variable.
    DWORD resume()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const DWORD previous = m_suspendCount;
        if (m_suspendCount > 0 && --m_suspendCount == 0)
            m_condition.notify_all();
        return previous;
    }

    DWORD exitCode()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_finished ? m_exitCode : STILL_ACTIVE;
    }

    // Entry point handed to pthread_create; `self` comes with a reference that this function gives
    // back at its end.
    static void* run(void* self)
    {
        Thread* thread = static_cast<Thread*>(self);
        // Both thread-locals are set before the start routine runs, so GetCurrentThreadId and the
        // pseudo-handle already answer for this object inside it.
        t_threadId = thread->m_id;
        t_currentThread = thread;
        {
            std::unique_lock<std::mutex> lock(thread->m_mutex);
            // A thread created suspended is a real POSIX thread parked here until resume() brings
            // the count to 0; otherwise the wait passes straight through.
            thread->m_condition.wait(lock, [&] { return thread->m_suspendCount == 0; });
        }
        // Called without the mutex, so other threads can wait on this one or ask for its exit code
        // while it works.
        const DWORD exitCode = thread->m_start(thread->m_parameter);
        {
            // The exit code and the flag change under one lock, so whoever sees m_finished also
            // sees the final code. The block ends before release(), which may delete the object
            // and must not do so with its mutex locked.
            std::lock_guard<std::mutex> lock(thread->m_mutex);
            thread->m_exitCode = exitCode;
            thread->m_finished = true;
            thread->m_condition.notify_all();
        }
        // Cleared before the reference goes, as the object may be gone afterwards; code that still
        // runs on this thread, such as thread-local destructors, then gets t_foreignHints.
        t_currentThread = nullptr;
        thread->release();   // the running thread's own reference
        return nullptr;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    LPTHREAD_START_ROUTINE m_start;
    LPVOID m_parameter;
    DWORD m_suspendCount;
    bool m_finished = false;
    DWORD m_exitCode = STILL_ACTIVE;
    const DWORD m_id;
    ThreadHints m_hints;
};

// The hints of the thread a handle names (a CreateThread object, or the calling thread for the
// pseudo-handle), with the thread held while they are in use. Null hints (with
// ERROR_INVALID_HANDLE) otherwise.
struct HeldHints {
    HeldObject<Thread> thread;
    ThreadHints* hints = nullptr;
};

// `hints` points into the thread object, so callers keep the whole HeldHints until they are done
// with the pointer.
HeldHints hintsOf(HANDLE handle)
{
    // No reference is needed for the calling thread: run() holds one while it runs, and
    // t_foreignHints lives as long as its thread.
    if (handle == currentThreadPseudoHandle())
        return {{}, t_currentThread ? &t_currentThread->hints() : &t_foreignHints};
    HeldHints held{HeldObject<Thread>(handle, ObjectKind::Thread), nullptr};
    if (held.thread)
        held.hints = &held.thread->hints();
    return held;
}

// Lets through just the named levels, which also keeps THREAD_PRIORITY_ERROR_RETURN from being
// recorded and then mistaken for a failure in GetThreadPriority.
bool isValidPriority(int priority)
{
    switch (priority) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
        return true;
    default:
        return false;
    }
}

} // namespace

size_t threadStackSize(SIZE_T requested)
{
    if (requested == 0)
        return 0;   // the system default
    size_t minimum = MINIMUM_STACK_SIZE;
#ifdef PTHREAD_STACK_MIN
    if (static_cast<size_t>(PTHREAD_STACK_MIN) > minimum)
        minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
#endif
    size_t size = requested < minimum ? minimum : requested;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, 100000 becomes 25 * 4096 = 102400.
    return (size + page - 1) / page * page;
}

} // namespace Win32Kernel

using namespace Win32Kernel;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId)
{
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Thread* thread = new (std::nothrow) Thread(start, parameter, (creationFlags & CREATE_SUSPENDED) != 0);
    if (!thread) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    thread->addRef();   // the running thread's reference; the handle holds the first one

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Detached because nothing joins the thread; WaitForSingleObject waits on the object's own
    // condition, and the system frees the thread's resources when it ends.
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    const size_t stack = threadStackSize(stackSize);
    if (stack != 0)
        pthread_attr_setstacksize(&attributes, stack);
    pthread_t posixThread;
    const int error = pthread_create(&posixThread, &attributes, &Thread::run, thread);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        // run() will not start, so its reference is dropped here along with the handle's. The
        // second release deletes the object, and its destructor takes the handle out of the table.
        thread->release();
        thread->release();
        SetLastError(error == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Reading the id is possible even if the thread has already finished, since the handle's
    // reference keeps the object alive.
    if (threadId)
        *threadId = thread->id();
    return thread->handle();
}

DWORD ResumeThread(HANDLE handle)
{
    HeldObject<Thread> thread(handle, ObjectKind::Thread);
    if (!thread)
        return static_cast<DWORD>(-1);
    return thread->resume();
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode)
{
    HeldObject<Thread> thread(handle, ObjectKind::Thread);
    if (!thread)
        return FALSE;
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *exitCode = thread->exitCode();
    return TRUE;
}

DWORD SetThreadIdealProcessor(HANDLE handle, DWORD processor)
{
    const HeldHints held = hintsOf(handle);
    ThreadHints* hints = held.hints;
    if (!hints)
        return static_cast<DWORD>(-1);
    // Processors count from 0, so with 4 of them 3 is the highest accepted. A refused value leaves
    // the recorded hint as it was.
    if (processor >= MAXIMUM_PROCESSORS || processor >= processorCount()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return static_cast<DWORD>(-1);
    }
    return hints->idealProcessor.exchange(processor);
}

BOOL SetThreadPriority(HANDLE handle, int priority)
{
    const HeldHints held = hintsOf(handle);
    ThreadHints* hints = held.hints;
    if (!hints)
        return FALSE;
    if (!isValidPriority(priority)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    hints->priority = priority;
    return TRUE;
}

int GetThreadPriority(HANDLE handle)
{
    const HeldHints held = hintsOf(handle);
    ThreadHints* hints = held.hints;
    return hints ? hints->priority.load() : THREAD_PRIORITY_ERROR_RETURN;
}

DWORD_PTR SetThreadAffinityMask(HANDLE handle, DWORD_PTR mask)
{
    const HeldHints held = hintsOf(handle);
    ThreadHints* hints = held.hints;
    if (!hints)
        return 0;
    const DWORD_PTR processMask = processAffinityMask();
    // The mask must name at least one processor and none outside the process: with 4 processors
    // the process mask is 15, so 16 is refused.
    if (mask == 0 || (mask & ~processMask) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const DWORD_PTR previous = hints->affinity.exchange(mask);
    // A stored 0 means no mask was set yet. With a process mask of 15, setting 3 and then 1
    // returns 15 and then 3; 0 is left to mean failure.
    return previous != 0 ? previous : processMask;
}

DWORD GetCurrentThreadId()
{
    // Threads made by CreateThread got their id in run(); others, the main thread among them, draw
    // one on their first call and keep it.
    if (t_threadId == 0)
        t_threadId = g_nextThreadId.fetch_add(1, std::memory_order_relaxed);
    return t_threadId;
}

HANDLE GetCurrentThread()
{
    return currentThreadPseudoHandle();
}
