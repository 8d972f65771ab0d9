// Handle records, threads, semaphores, events and waits over the Windows kernel.
#include "PPlatform.h"

#include <windows.h>

#include <new>

#include "PMemory.h"
#include "PlatformInternal.h"

namespace ZEMA {

namespace {

// One list per kind of handle, between a head and a tail sentinel; new records go at the front.
// A short spin lock keeps the list whole when threads create and destroy records at once.
struct HandleList {
    PHandleRecord head;
    PHandleRecord tail;
    volatile LONG lock;
};

HandleList g_threads = {};
HandleList g_semaphores = {};
HandleList g_events = {};

class ListLock {
public:
    explicit ListLock(HandleList& list) : m_list(list)
    {
        while (InterlockedCompareExchange(&list.lock, 1, 0) != 0)
            Sleep(0);
        if (!list.head.next) {
            list.head.next = &list.tail;
            list.tail.previous = &list.head;
        }
    }
    ~ListLock() { InterlockedExchange(&m_list.lock, 0); }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

private:
    HandleList& m_list;
};

PHandleRecord* addRecord(HandleList& list, HANDLE handle)
{
    PHandleRecord* record = static_cast<PHandleRecord*>(alignedMalloc16(sizeof(PHandleRecord)));
    if (!record)
        return nullptr;
    record->handle = handle;
    ListLock lock(list);
    record->previous = &list.head;
    record->next = list.head.next;
    list.head.next->previous = record;
    list.head.next = record;
    return record;
}

// Unlinks the record when the list holds it; false when it does not.
bool removeRecord(HandleList& list, PHandleRecord* record)
{
    ListLock lock(list);
    for (PHandleRecord* walk = list.head.next; walk != &list.tail; walk = walk->next) {
        if (walk == record) {
            record->previous->next = record->next;
            record->next->previous = record->previous;
            return true;
        }
    }
    return false;
}

// Lists a new handle in `destination`; without a record the handle is closed again (13).
PResult listHandle(HandleList& list, HANDLE handle, PHandleRecord** destination)
{
    *destination = addRecord(list, handle);
    if (*destination)
        return P_OK;
    CloseHandle(handle);
    return P_ERR_OUT_OF_MEMORY;
}

// The record is looked up before its handle is closed, so a stranger's record closes nothing.
PResult destroyListed(HandleList& list, PHandleRecord* record)
{
    if (!record)
        return P_ERR_NULL_POINTER;
    if (!removeRecord(list, record))
        return P_ERR_NOT_FOUND;
    CloseHandle(record->handle);
    alignedFree(record);
    return P_OK;
}

} // namespace

bool waitAndReset(PHandleRecord* event)
{
    return event && WaitForSingleObject(event->handle, INFINITE) == WAIT_OBJECT_0 && ResetEvent(event->handle);
}

// ---- threads --------------------------------------------------------------------------------

PResult PThread::create(const PThreadCreateInfo& info)
{
    if (!info.function)
        return P_ERR_NULL_POINTER;
    HANDLE thread = CreateThread(nullptr, info.stackSize, info.function, info.argument, CREATE_SUSPENDED, nullptr);
    if (!thread)
        return PPlatform::reportSystemError();
    const uint32_t processors = PPlatform::processorCount();
    SetThreadIdealProcessor(thread, info.threadIndex % (processors ? processors : 1));
    if (info.priority == P_THREAD_PRIORITY_ABOVE_NORMAL)
        SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL);
    else if (info.priority == P_THREAD_PRIORITY_BELOW_NORMAL)
        SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL);
    ResumeThread(thread);
    PHandleRecord* record = addRecord(g_threads, thread);
    if (info.destination)
        *info.destination = record;
    return record ? P_OK : P_ERR_OUT_OF_MEMORY;
}

PResult PThread::create(PHandleRecord** destination, uint32_t stackSize, uint32_t threadIndex,
                        PThreadFunction function, void* argument, uint32_t priority, const char* name)
{
    return create(PThreadCreateInfo{destination, stackSize, threadIndex, function, argument, priority, name});
}

PResult PThread::join(PHandleRecord* thread, uint32_t* exitCode)
{
    if (!thread)
        return P_ERR_NULL_POINTER;
    DWORD code = 0;
    if (WaitForSingleObject(thread->handle, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeThread(thread->handle, &code))
        return PPlatform::reportSystemError();
    if (exitCode)
        *exitCode = code;
    return P_OK;
}

// Nothing can reach the handle once its record is gone: it is closed rather than leaked.
PResult PThread::destroy(PHandleRecord* thread)
{
    return destroyListed(g_threads, thread);
}

void PThread::sleep(uint32_t milliseconds)
{
    Sleep(milliseconds);
}

// ---- semaphores -----------------------------------------------------------------------------

PResult PSemaphore::create(PHandleRecord** destination, int32_t initialCount, uint32_t maximumCount)
{
    if (!destination)
        return P_ERR_NULL_POINTER;
    if (maximumCount > MAXIMUM_COUNT)
        maximumCount = MAXIMUM_COUNT;
    HANDLE semaphore = CreateSemaphoreA(nullptr, initialCount, static_cast<LONG>(maximumCount), nullptr);
    if (!semaphore)
        return PPlatform::reportSystemError();
    return listHandle(g_semaphores, semaphore, destination);
}

PResult PSemaphore::release(PHandleRecord* semaphore, int32_t* previousCount)
{
    if (!semaphore)
        return P_ERR_NULL_POINTER;
    LONG previous = 0;
    if (!ReleaseSemaphore(semaphore->handle, 1, &previous))
        return PPlatform::reportSystemError();
    if (previousCount)
        *previousCount = previous;
    return P_OK;
}

PResult PSemaphore::destroy(PHandleRecord* semaphore)
{
    return destroyListed(g_semaphores, semaphore);
}

// ---- events and waits -----------------------------------------------------------------------

PResult PEvent::create(PHandleRecord** slot)
{
    if (!slot)
        return P_ERR_NULL_POINTER;
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!event)
        return PPlatform::reportSystemError();
    return listHandle(g_events, event, slot);
}

PResult PEvent::destroy(PHandleRecord* event)
{
    return destroyListed(g_events, event);
}

PResult PEvent::set(PHandleRecord* event)
{
    if (!event)
        return P_ERR_NULL_POINTER;
    return SetEvent(event->handle) ? P_OK : PPlatform::reportSystemError();
}

PResult PEvent::reset(PHandleRecord* event)
{
    if (!event)
        return P_ERR_NULL_POINTER;
    return ResetEvent(event->handle) ? P_OK : PPlatform::reportSystemError();
}

// A failed wait is reported like an abandoned one, never as success.
PResult PSync::wait(PHandleRecord* object)
{
    if (!object)
        return P_ERR_NULL_POINTER;
    return WaitForSingleObject(object->handle, INFINITE) == WAIT_OBJECT_0 ? P_OK : PPlatform::reportSystemError();
}

} // namespace ZEMA
