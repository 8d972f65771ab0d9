// Kernel objects, handles, waits, events and semaphores.
#include "kernel/KernelObject.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Win32Kernel {

namespace {

// All live objects hang in one list, so an object whose handle was never closed stays reachable
// (leak checkers then report nothing for a deliberately kept handle).
std::mutex g_liveMutex;
KernelObject* g_liveHead = nullptr;

// Waits on `condition` until `ready()` or until the limit passes. Returns whether ready() holds.
template <typename Ready>
bool waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, DWORD milliseconds,
               Ready ready)
{
    if (milliseconds == INFINITE) {
        condition.wait(lock, ready);
        return true;
    }
    return condition.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
}

class Event final : public KernelObject {
public:
    Event(bool manualReset, bool signalled)
        : KernelObject(ObjectKind::Event), m_manualReset(manualReset), m_signalled(signalled) {}

    DWORD wait(DWORD milliseconds) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Every thread waiting when a manual-reset event is set is released, even when another
        // thread resets the event before it runs again: the generation records the set.
        const uint64_t generation = m_generation;
        const bool released = waitUntil(m_condition, lock, milliseconds,
                                        [&] { return m_signalled || (m_manualReset && m_generation != generation); });
        if (!released)
            return WAIT_TIMEOUT;
        if (!m_manualReset)
            m_signalled = false;
        return WAIT_OBJECT_0;
    }

    void set()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_manualReset) {
            m_signalled = true;
            ++m_generation;
            m_condition.notify_all();
        } else if (!m_signalled) {
            m_signalled = true;
            m_condition.notify_one();
        }
    }

    void reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled = false;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    const bool m_manualReset;
    bool m_signalled;
    uint64_t m_generation = 0;
};

class Semaphore final : public KernelObject {
public:
    Semaphore(LONG count, LONG maximum) : KernelObject(ObjectKind::Semaphore), m_count(count), m_maximum(maximum) {}

    DWORD wait(DWORD milliseconds) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!waitUntil(m_condition, lock, milliseconds, [&] { return m_count > 0; }))
            return WAIT_TIMEOUT;
        --m_count;
        return WAIT_OBJECT_0;
    }

    BOOL release(LONG count, LPLONG previous)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (count <= 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (count > m_maximum - m_count) {
            SetLastError(ERROR_TOO_MANY_POSTS);
            return FALSE;
        }
        if (previous)
            *previous = m_count;
        m_count += count;
        if (count == 1)
            m_condition.notify_one();
        else
            m_condition.notify_all();
        return TRUE;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    LONG m_count;
    const LONG m_maximum;
};

template <typename T>
T* objectOfKind(HANDLE handle, ObjectKind kind)
{
    KernelObject* object = KernelObject::fromHandle(handle);
    if (!object)
        return nullptr;
    if (object->kind() != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return static_cast<T*>(object);
}

HANDLE createEvent(BOOL manualReset, BOOL initialState)
{
    Event* event = new (std::nothrow) Event(manualReset != FALSE, initialState != FALSE);
    if (!event) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return event->handle();
}

} // namespace

KernelObject::KernelObject(ObjectKind kind) : m_magic(LIVE_MAGIC), m_kind(kind)
{
    std::lock_guard<std::mutex> lock(g_liveMutex);
    m_nextLive = g_liveHead;
    if (g_liveHead)
        g_liveHead->m_previousLive = this;
    g_liveHead = this;
}

KernelObject::~KernelObject()
{
    m_magic.store(0, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(g_liveMutex);
    if (m_previousLive)
        m_previousLive->m_nextLive = m_nextLive;
    else
        g_liveHead = m_nextLive;
    if (m_nextLive)
        m_nextLive->m_previousLive = m_previousLive;
}

KernelObject* KernelObject::fromHandle(HANDLE handle)
{
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    // null, INVALID_HANDLE_VALUE, the pseudo-handles and misaligned values are never objects
    if (value < 4096 || value > UINTPTR_MAX - 4096 || value % alignof(KernelObject) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    KernelObject* object = static_cast<KernelObject*>(handle);
    if (object->m_magic.load(std::memory_order_relaxed) != LIVE_MAGIC) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return object;
}

DWORD KernelObject::wait(DWORD)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

void KernelObject::release()
{
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

} // namespace Win32Kernel

using namespace Win32Kernel;

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    KernelObject* object = KernelObject::fromHandle(handle);
    if (!object)
        return WAIT_FAILED;
    object->addRef();   // keeps the object alive while this thread sleeps in it
    const DWORD result = object->wait(milliseconds);
    object->release();
    return result;
}

BOOL CloseHandle(HANDLE handle)
{
    if (handle == currentThreadPseudoHandle())
        return TRUE;
    KernelObject* object = KernelObject::fromHandle(handle);
    if (!object)
        return FALSE;
    object->release();
    return TRUE;
}

// Object names are not shared between calls: every create makes a new object.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR)
{
    return createEvent(manualReset, initialState);
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR)
{
    return createEvent(manualReset, initialState);
}

BOOL SetEvent(HANDLE handle)
{
    Event* event = objectOfKind<Event>(handle, ObjectKind::Event);
    if (!event)
        return FALSE;
    event->set();
    return TRUE;
}

BOOL ResetEvent(HANDLE handle)
{
    Event* event = objectOfKind<Event>(handle, ObjectKind::Event);
    if (!event)
        return FALSE;
    event->reset();
    return TRUE;
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCSTR)
{
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Semaphore* semaphore = new (std::nothrow) Semaphore(initialCount, maximumCount);
    if (!semaphore) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return semaphore->handle();
}

BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LPLONG previousCount)
{
    Semaphore* semaphore = objectOfKind<Semaphore>(handle, ObjectKind::Semaphore);
    if (!semaphore)
        return FALSE;
    return semaphore->release(releaseCount, previousCount);
}
