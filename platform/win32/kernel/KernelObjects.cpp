// Kernel objects, handles, waits, events and semaphores.
#include "kernel/KernelObject.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unordered_map>

namespace Win32Kernel {

namespace {

// Every object with an open handle, and how many handles are open on it. The table also keeps an
// object whose handle was never closed reachable, so leak checkers say nothing of a handle kept on
// purpose. It is made on first use and never destroyed: handles are used before main and after it.
std::mutex g_handleMutex;

std::unordered_map<const KernelObject*, uint32_t>& openHandles()
{
    static auto* table = new std::unordered_map<const KernelObject*, uint32_t>();
    return *table;
}

// The table entry of an open handle, or null (ERROR_INVALID_HANDLE). Call with g_handleMutex held.
uint32_t* findOpenHandle(HANDLE handle)
{
    auto& table = openHandles();
    const auto found = table.find(static_cast<const KernelObject*>(handle));
    if (found == table.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return &found->second;
}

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

KernelObject::KernelObject(ObjectKind kind) : m_kind(kind)
{
    // The creator's reference is the first handle's.
    std::lock_guard<std::mutex> lock(g_handleMutex);
    openHandles()[this] = 1;
}

KernelObject::~KernelObject()
{
    // Normally gone already (the last handle was closed); an object dropped without a close leaves.
    std::lock_guard<std::mutex> lock(g_handleMutex);
    openHandles().erase(this);
}

KernelObject* KernelObject::acquire(HANDLE handle)
{
    std::lock_guard<std::mutex> lock(g_handleMutex);
    if (!findOpenHandle(handle))
        return nullptr;
    // An open handle holds a reference, so the object cannot be on its way out here.
    KernelObject* object = static_cast<KernelObject*>(handle);
    object->addRef();
    return object;
}

bool KernelObject::closeHandle(HANDLE handle)
{
    KernelObject* object = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_handleMutex);
        uint32_t* open = findOpenHandle(handle);
        if (!open)
            return false;
        object = static_cast<KernelObject*>(handle);
        if (--*open == 0)
            openHandles().erase(object);
    }
    object->release();
    return true;
}

void KernelObject::addHandle()
{
    std::lock_guard<std::mutex> lock(g_handleMutex);
    addRef();
    ++openHandles()[this];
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
    // The reference keeps the object alive while this thread sleeps in it, even if the handle is
    // closed meanwhile.
    KernelObject* object = KernelObject::acquire(handle);
    if (!object)
        return WAIT_FAILED;
    const DWORD result = object->wait(milliseconds);
    object->release();
    return result;
}

BOOL CloseHandle(HANDLE handle)
{
    if (handle == currentThreadPseudoHandle())
        return TRUE;
    return KernelObject::closeHandle(handle) ? TRUE : FALSE;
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
    HeldObject<Event> event(handle, ObjectKind::Event);
    if (!event)
        return FALSE;
    event->set();
    return TRUE;
}

BOOL ResetEvent(HANDLE handle)
{
    HeldObject<Event> event(handle, ObjectKind::Event);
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
    HeldObject<Semaphore> semaphore(handle, ObjectKind::Semaphore);
    if (!semaphore)
        return FALSE;
    return semaphore->release(releaseCount, previousCount);
}
