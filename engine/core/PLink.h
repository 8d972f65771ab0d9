// Links between engine objects.
//
// An object refers to another through a typed pointer field (a "link"). The field is never
// assigned directly: every change goes through a link proxy over the field's address, so that
// the databases' dependency counts stay right and a reference read from a file ("#name" in the
// owner's database, "database#name" elsewhere) can wait as a link request until its target exists.
//
// Requests live in four trees keyed by the link field's address: pending (waiting for a target),
// in progress (taken by a loading thread), failed (no target found), registered (resolved links
// remembered while loading threads exist, so that writers can still give their text).
#pragma once

#include <cstdint>

#include "PObject.h"
#include "PRedBlackTree.h"
#include "PTypeRecord.h"
#include "TextBuffer.h"

namespace ZEMA {

class PDatabase;
class PLinkRequestBase;
class PCloneLinkRequestBase;

class PLinkProxyBase {
public:
    explicit PLinkProxyBase(void* field) : m_field(field) {}
    virtual ~PLinkProxyBase() = default;
    virtual void set(PObject* target) = 0;
    virtual PObject* get() const = 0;
    virtual const PTypeRecord* targetClass() const = 0;
    virtual PLinkRequestBase* createLinkRequest(PObject* owner, const char* text) const;
    virtual PCloneLinkRequestBase* createCloneLinkRequest(PObject* owner, PObject* target) const;

    void* field() const { return m_field; }

    // Readers: "" links nothing; "#name" links to that object of the owner's database at once when
    // it exists; anything else ("#name" not there yet, "database#name") waits as a pending
    // request. 1 for a null owner or text, 13 when no request can be made.
    static PResult setLinkReference(PObject* owner, const char* text, PLinkProxyBase& proxy);
    // Resolves "database#name", "#name" or "database" (its object "object") now: 1 for null
    // arguments, the failure of finding the database, 19 when it is not live, 5 when the object
    // is not there, 20 when it is of the wrong class. "" clears the link.
    static PResult setLinkPath(PObject* owner, const char* text, PLinkProxyBase& proxy, bool keepRequest);
    // Links directly (null clears); a reference still waiting for the link is dropped. 1 for a
    // null owner.
    static PResult setLinkTarget(PLinkProxyBase& proxy, PObject* owner, PObject* target);
    // Clears the link and drops its requests. 1 for a null owner.
    static PResult clearLink(PObject* owner, PLinkProxyBase& proxy);
    // The destination takes the source's target (and registered request); the source is cleared.
    static PResult moveLink(PLinkProxyBase& from, PLinkProxyBase& to);
    // The text of the link's request: 0 with the text, 5 when the request has none, 19 when the
    // link has no request.
    static PResult getLinkReference(const PLinkProxyBase& proxy, TextBuffer* text);

protected:
    void* m_field;
};

template <class T>
class PTypedLinkProxy : public PLinkProxyBase {
public:
    explicit PTypedLinkProxy(T* const* field) : PLinkProxyBase(const_cast<T**>(field)) {}
    PObject* get() const override { return *static_cast<T* const*>(m_field); }
    const PTypeRecord* targetClass() const override { return &T::s_typeRecord; }
    T* target() const { return *static_cast<T* const*>(m_field); }
};

template <class T>
class PLinkProxy : public PTypedLinkProxy<T> {
public:
    explicit PLinkProxy(T** field) : PTypedLinkProxy<T>(field) {}
    // The target's class has been checked by whoever resolved it.
    void set(PObject* target) override { *static_cast<T**>(this->m_field) = static_cast<T*>(target); }
    PLinkRequestBase* createLinkRequest(PObject* owner, const char* text) const override;
    PCloneLinkRequestBase* createCloneLinkRequest(PObject* owner, PObject* target) const override;
};

// Writers read links only: setting does nothing and no request is made.
template <class T>
class PConstLinkProxy : public PTypedLinkProxy<T> {
public:
    explicit PConstLinkProxy(T* const* field) : PTypedLinkProxy<T>(field) {}
    void set(PObject*) override {}
};

// ---- link requests ------------------------------------------------------------------------------

// A reference waiting for (or remembered with) its link. Keyed by the link field's address; the
// owner's text is a small-block copy. Requests come from the "PLinkRequests" pool.
class PLinkRequestBase : public PRedBlackTreeAddressNode {
public:
    PLinkRequestBase(void* field, PObject* owner, const char* text);
    virtual ~PLinkRequestBase();
    PLinkRequestBase(const PLinkRequestBase&) = delete;
    PLinkRequestBase& operator=(const PLinkRequestBase&) = delete;

    virtual PObject* currentTarget() const = 0;
    virtual PResult resolveWithObject(PObject* target) = 0;
    virtual PResult resolveByPath(bool keepRequest) = 0;
    virtual PResult resolveByName(PDatabase* database, const char* name, PObject** target) = 0;

    void* field() const { return const_cast<void*>(address); }
    PObject* owner() const { return m_owner; }
    const char* text() const { return m_text; }

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* request) noexcept;

private:
    PObject* m_owner;
    char* m_text;
};

template <class T>
class PLinkRequest final : public PLinkRequestBase {
public:
    PLinkRequest(T** field, PObject* owner, const char* text) : PLinkRequestBase(field, owner, text) {}
    PObject* currentTarget() const override { return *static_cast<T* const*>(address); }
    PResult resolveWithObject(PObject* target) override;
    PResult resolveByPath(bool keepRequest) override
    {
        PLinkProxy<T> proxy(static_cast<T**>(field()));
        return PLinkProxyBase::setLinkPath(owner(), text(), proxy, keepRequest);
    }
    PResult resolveByName(PDatabase* database, const char* name, PObject** target) override;
};

// A link the scene cloner resolves once it has cloned everything. From the "PCloneLinkRequests"
// pool; the cloner chains them through `next`.
class PCloneLinkRequestBase {
public:
    PCloneLinkRequestBase(PObject* owner, PObject* target) : m_owner(owner), m_target(target) {}
    virtual ~PCloneLinkRequestBase() = default;
    virtual PLinkProxyBase& proxy() = 0;
    PCloneLinkRequestBase(const PCloneLinkRequestBase&) = delete;
    PCloneLinkRequestBase& operator=(const PCloneLinkRequestBase&) = delete;

    PObject* owner() const { return m_owner; }
    PObject* target() const { return m_target; }

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* request) noexcept;

    PCloneLinkRequestBase* next = nullptr;

private:
    PObject* m_owner;
    PObject* m_target;
};

template <class T>
class PCloneLinkRequest final : public PCloneLinkRequestBase {
public:
    PCloneLinkRequest(T** field, PObject* owner, PObject* target) : PCloneLinkRequestBase(owner, target), m_proxy(field) {}
    PLinkProxyBase& proxy() override { return m_proxy; }

private:
    PLinkProxy<T> m_proxy;
};

// Size of every pooled request, whatever its linked type.
constexpr size_t P_LINK_REQUEST_SIZE = sizeof(PLinkRequest<PObject>);
constexpr size_t P_CLONE_LINK_REQUEST_SIZE = sizeof(PCloneLinkRequest<PObject>);

// Start-up and shut-down of the request pools ("PLinkRequests", "PCloneLinkRequests", 100 per
// block; made on first use otherwise) and of the request trees.
PResult createLinkRequestPools();
void destroyLinkRequestPools();
// Release the wholly free blocks of the pools; nothing when a pool does not exist.
void trimLinkRequestPool();
void trimCloneLinkRequestPool();
// Deletes every request of every tree (engine shut-down) and zeroes the load count.
void clearLinkRequestTrees();

// ---- link handlers and observers ------------------------------------------------------------

class PLinkHandler {
public:
    virtual ~PLinkHandler() = default;
    // Links `proxy` (a field of `object`, the clone being made) to `target`.
    virtual PResult handleLink(PObject* object, PObject* target, PLinkProxyBase& proxy) = 0;
    // Told about each clone made: 0.
    virtual PResult recordClone(PObject* source, PObject* clone);
    // Produces the clone of an object (the base clones it with this handler).
    virtual PObject* clone(PObject* object, PDatabase* database, PResult* result);

    // The engine's default handler: links clones to the very targets of their sources.
    static PLinkHandler* defaultResolver();
};

class PLinkHandlerLinkResolver : public PLinkHandler {
public:
    PResult handleLink(PObject* object, PObject* target, PLinkProxyBase& proxy) override;
};

// Told after every link change.
class PLinkObserver {
public:
    virtual void linkChanged(PObject* owner, PObject* newTarget, PObject* oldTarget) = 0;
    static void add(PLinkObserver* observer);
    static void remove(PLinkObserver* observer);
    static void notifyAll(PObject* owner, PObject* newTarget, PObject* oldTarget);

protected:
    ~PLinkObserver() = default;

private:
    PLinkObserver* m_next = nullptr;
};

// ---- template members -----------------------------------------------------------------------

PResult resolveRequestWithObject(PLinkRequestBase& request, PLinkProxyBase& proxy, PObject* target);
PResult resolveRequestByName(PLinkRequestBase& request, PLinkProxyBase& proxy, PDatabase* database,
                             const char* name, PObject** target);

template <class T>
PLinkRequestBase* PLinkProxy<T>::createLinkRequest(PObject* owner, const char* text) const
{
    static_assert(sizeof(PLinkRequest<T>) == P_LINK_REQUEST_SIZE);
    PLinkRequestBase* request = new PLinkRequest<T>(static_cast<T**>(this->m_field), owner, text);
    if (request && text && !request->text()) {   // the text could not be copied
        delete request;
        return nullptr;
    }
    return request;
}

template <class T>
PCloneLinkRequestBase* PLinkProxy<T>::createCloneLinkRequest(PObject* owner, PObject* target) const
{
    static_assert(sizeof(PCloneLinkRequest<T>) == P_CLONE_LINK_REQUEST_SIZE);
    return new PCloneLinkRequest<T>(static_cast<T**>(this->m_field), owner, target);
}

template <class T>
PResult PLinkRequest<T>::resolveWithObject(PObject* target)
{
    PLinkProxy<T> proxy(static_cast<T**>(field()));
    return resolveRequestWithObject(*this, proxy, target);
}

template <class T>
PResult PLinkRequest<T>::resolveByName(PDatabase* database, const char* name, PObject** target)
{
    PLinkProxy<T> proxy(static_cast<T**>(field()));
    return resolveRequestByName(*this, proxy, database, name, target);
}

} // namespace ZEMA
