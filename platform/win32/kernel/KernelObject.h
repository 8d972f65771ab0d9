// Kernel objects behind HANDLEs. Every waitable or closable thing the stand-in hands out (threads,
// events, semaphores, and whatever other parts of the stand-in add: files, named mutexes) derives
// from KernelObject, so CloseHandle and WaitForSingleObject serve them all.
#pragma once

#include <atomic>
#include <cstdint>

#include "windows.h"

namespace Win32Kernel {

enum class ObjectKind : uint32_t { Thread = 1, Event, Semaphore, Mutex, File, Other };

class KernelObject {
public:
    explicit KernelObject(ObjectKind kind);
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;

    ObjectKind kind() const { return m_kind; }
    HANDLE handle() { return static_cast<HANDLE>(this); }

    // The object behind an open handle with a reference the caller gives back (release()), or null
    // (with ERROR_INVALID_HANDLE set) when the handle is null, INVALID_HANDLE_VALUE, a pseudo-handle,
    // closed or never ours. Handles are looked up in the table of open handles, never read through,
    // so a stale or made-up value is harmless; the reference keeps the object alive while another
    // thread closes the handle.
    static KernelObject* acquire(HANDLE handle);
    // Closes one handle: its reference is dropped. False (ERROR_INVALID_HANDLE) when the handle is
    // not open, so a second close cannot drop a reference some other holder owns.
    static bool closeHandle(HANDLE handle);

    // One more handle to the object (CreateMutexA hands out the same object twice): one more
    // reference and one more CloseHandle before the handle stops being open.
    void addHandle();

    // Blocks up to `milliseconds` (INFINITE: no limit) until the object is signalled and takes the
    // signal where the kind consumes it. WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_ABANDONED or WAIT_FAILED;
    // the default is an object that cannot be waited on.
    virtual DWORD wait(DWORD milliseconds);

    // A handle holds one reference; a running thread holds one on its own object. The object is
    // deleted with its last reference.
    void addRef() { m_references.fetch_add(1, std::memory_order_relaxed); }
    void release();

protected:
    virtual ~KernelObject();

private:
    ObjectKind m_kind;
    std::atomic<int32_t> m_references{1};
};

// The object of one kind behind a handle, held for the length of a call. Empty (ERROR_INVALID_HANDLE
// set) for a handle that is not open or names an object of another kind.
template <typename T>
class HeldObject {
public:
    HeldObject() = default;
    HeldObject(HANDLE handle, ObjectKind kind) : m_object(KernelObject::acquire(handle))
    {
        if (m_object && m_object->kind() != kind) {
            m_object->release();
            m_object = nullptr;
            SetLastError(ERROR_INVALID_HANDLE);
        }
    }
    HeldObject(HeldObject&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
    HeldObject(const HeldObject&) = delete;
    HeldObject& operator=(const HeldObject&) = delete;
    HeldObject& operator=(HeldObject&&) = delete;
    ~HeldObject()
    {
        if (m_object)
            m_object->release();
    }

    T* get() const { return static_cast<T*>(m_object); }
    T* operator->() const { return get(); }
    explicit operator bool() const { return m_object != nullptr; }

private:
    KernelObject* m_object = nullptr;
};

// The pseudo-handle that GetCurrentThread returns.
inline HANDLE currentThreadPseudoHandle() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)); }


} // namespace Win32Kernel
