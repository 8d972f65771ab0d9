// The recursive mutex and the reader/writer lock.
//
// Both wake their waiters through one manual-reset event: a waiter counts itself in (or sees the
// lock taken), makes sure the event exists, checks the lock once more and only then sleeps; the
// releaser frees the lock and then sets the event when someone may be waiting. Woken waiters reset
// the event and compete again. Uncontended lock and unlock never touch the event.
#include "PPlatform.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

#include "PMemory.h"
#include "PlatformInternal.h"

namespace ZEMA {

namespace {

inline LONG load(const volatile LONG* value)
{
    return __atomic_load_n(value, __ATOMIC_SEQ_CST);
}

inline PHandleRecord* loadEvent(PHandleRecord* const* slot)
{
    return __atomic_load_n(slot, __ATOMIC_SEQ_CST);
}

// The thread id is asked for on every lock and unlock: keep a copy next to the caller.
thread_local LONG t_threadId __attribute__((tls_model("initial-exec"))) = 0;

inline LONG currentThread()
{
    if (__builtin_expect(t_threadId == 0, 0))
        t_threadId = static_cast<LONG>(GetCurrentThreadId());
    return t_threadId;
}

// When the event is missing or its wait fails, a lock still must not be handed out unowned:
// the waiter falls back to polling.
void waitForWakeUp(PHandleRecord* event, const char* what)
{
    if (!waitAndReset(event)) {
        reportLockFallback(what);
        Sleep(1);
    }
}

} // namespace

PHandleRecord* ensureEventIn(PHandleRecord** slot)
{
    PHandleRecord* event = loadEvent(slot);
    if (event)
        return event;
    PHandleRecord* created = nullptr;
    if (PEvent::create(&created) != P_OK)
        return nullptr;
    PHandleRecord* expected = nullptr;
    if (__atomic_compare_exchange_n(slot, &expected, created, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
        return created;
    PEvent::destroy(created);   // another thread installed one first
    return expected;
}

PResult releaseEventIn(PHandleRecord** slot)
{
    PHandleRecord* event = __atomic_exchange_n(slot, nullptr, __ATOMIC_SEQ_CST);
    return event ? PEvent::destroy(event) : P_OK;
}

void reportLockFallback(const char* what)
{
    static std::atomic<bool> reported{false};
    PPlatform::reportSystemError();
    if (!reported.exchange(true))
        std::fprintf(stderr, "engine: the wake-up event of a %s failed; waiting threads poll instead\n", what);
}

// ---- PMutex ---------------------------------------------------------------------------------

PResult PMutex::initialize()
{
    return ensureEventIn(&m_event) ? P_OK : P_ERR_SYSTEM;
}

PResult PMutex::release()
{
    return releaseEventIn(&m_event);
}

PMutex* PMutex::create()
{
    void* block = alignedMalloc16(sizeof(PMutex));
    if (!block)
        return nullptr;
    PMutex* mutex = new (block) PMutex();
    if (mutex->initialize() != P_OK) {
        mutex->~PMutex();
        alignedFree(block);
        return nullptr;
    }
    return mutex;
}

void PMutex::destroy(PMutex* mutex)
{
    if (!mutex)
        return;
    mutex->release();
    mutex->~PMutex();
    alignedFree(mutex);
}

PResult PMutex::lock()
{
    const LONG self = currentThread();
    if (load(&m_owner) == self) {
        ++m_recursion;
        return P_OK;
    }
    if (InterlockedCompareExchange(&m_owner, self, 0) == 0) {
        m_recursion = 1;
        return P_OK;
    }
    return lockContended(self);
}

PResult PMutex::lockContended(int32_t self)
{
    InterlockedIncrement(&m_waiters);
    PHandleRecord* event = ensureEventIn(&m_event);
    while (InterlockedCompareExchange(&m_owner, self, 0) != 0)
        waitForWakeUp(event, "mutex");
    m_recursion = 1;
    InterlockedDecrement(&m_waiters);
    return P_OK;
}

PResult PMutex::unlock()
{
    if (load(&m_owner) != currentThread())
        return P_OK;
    if (--m_recursion > 0)
        return P_OK;
    InterlockedExchange(&m_owner, 0);
    if (load(&m_waiters) > 0) {
        PHandleRecord* event = loadEvent(&m_event);
        if (event && !SetEvent(event->handle))
            return PPlatform::reportSystemError();
    }
    return P_OK;
}

bool PMutex::isOwnedByCurrentThread() const
{
    return load(&m_owner) == currentThread();
}

uint32_t PMutex::ownerThreadId() const
{
    return static_cast<uint32_t>(load(&m_owner));
}

// ---- PReadWriteLock -------------------------------------------------------------------------

namespace {
constexpr LONG WRITER_STATE = static_cast<LONG>(PReadWriteLock::WRITER);
}

PResult PReadWriteLock::initialize()
{
    return ensureEventIn(&m_event) ? P_OK : P_ERR_SYSTEM;
}

PResult PReadWriteLock::release()
{
    return releaseEventIn(&m_event);
}

// Readers and writers share one event and every waiter resets it, so a waiter that checked the
// state just before another waiter reset the event can miss the change it waits for (the lock may
// already be free for it). The wait is therefore bounded: a missed wake-up costs a millisecond,
// never a deadlock.
void PReadWriteLock::waitForChange()
{
    PHandleRecord* event = ensureEventIn(&m_event);
    if (!event) {
        reportLockFallback("reader/writer lock");
        Sleep(1);
        return;
    }
    const DWORD result = WaitForSingleObject(event->handle, 1);
    if (result == WAIT_OBJECT_0)
        ResetEvent(event->handle);
    else if (result != WAIT_TIMEOUT) {
        reportLockFallback("reader/writer lock");
        Sleep(1);
    }
}

PResult PReadWriteLock::lockRead(uint32_t readerBit)
{
    const LONG bit = static_cast<LONG>(readerBit & ~WRITER);
    for (;;) {
        const LONG state = load(&m_state);
        if (state == WRITER_STATE) {
            ensureEventIn(&m_event);
            if (load(&m_state) == WRITER_STATE)
                waitForChange();
            continue;
        }
        if (InterlockedCompareExchange(&m_state, state | bit, state) == state)
            return P_OK;
    }
}

PResult PReadWriteLock::unlockRead(uint32_t readerBit)
{
    const LONG bit = static_cast<LONG>(readerBit & ~WRITER);
    for (;;) {
        const LONG state = load(&m_state);
        if (state == WRITER_STATE || !(state & bit))
            return P_OK;   // not held with this bit
        const LONG cleared = state & ~bit;
        if (InterlockedCompareExchange(&m_state, cleared, state) == state) {
            if (cleared == 0) {
                PHandleRecord* event = loadEvent(&m_event);
                if (event && !SetEvent(event->handle))
                    return PPlatform::reportSystemError();
            }
            return P_OK;
        }
    }
}

PResult PReadWriteLock::lockWrite()
{
    const LONG self = currentThread();
    if (load(&m_writer) == self) {
        ++m_writerCount;
        return P_OK;
    }
    for (;;) {
        if (InterlockedCompareExchange(&m_state, WRITER_STATE, 0) == 0) {
            InterlockedExchange(&m_writer, self);
            m_writerCount = 1;
            return P_OK;
        }
        ensureEventIn(&m_event);
        if (load(&m_state) != 0)
            waitForChange();
    }
}

PResult PReadWriteLock::unlockWrite()
{
    if (load(&m_writer) != currentThread())
        return P_OK;
    if (--m_writerCount > 0)
        return P_OK;
    InterlockedExchange(&m_writer, 0);
    while (InterlockedCompareExchange(&m_state, 0, WRITER_STATE) != WRITER_STATE)
        Sleep(0);
    PHandleRecord* event = loadEvent(&m_event);
    if (event && !SetEvent(event->handle))
        return PPlatform::reportSystemError();
    return P_OK;
}

uint32_t PReadWriteLock::readers() const
{
    return static_cast<uint32_t>(load(&m_state)) & ~WRITER;
}

} // namespace ZEMA
