// Link requests: setting links by reference, path or target, clearing and moving them, and the
// four request trees.
#include <cstring>

#include "EngineServices.h"
#include "PDatabase.h"
#include "PLink.h"
#include "PLinkInternal.h"
#include "PLinkService.h"

namespace ZEMA {

namespace {

// An object too large for its pool's block size gets no memory at all: the operator new of its
// class then returns null, and nothing falls back to the heap.
PSharedPool g_requestPool("PLinkRequests", P_LINK_REQUEST_SIZE, 100);
PSharedPool g_cloneRequestPool("PCloneLinkRequests", P_CLONE_LINK_REQUEST_SIZE, 100);

// All four trees are keyed by the address of the link field, so a tree holds at most one request
// per field. A deferred reference starts in pending, while registered holds requests for links
// that are already set.
LinkInternal::RequestTree g_pending;
LinkInternal::RequestTree g_inProgress;
LinkInternal::RequestTree g_failed;
LinkInternal::RequestTree g_registered;

PMutex g_observerMutex;
PLinkObserver* g_observers = nullptr;

bool loadingThreadsExist()
{
    return PLoadQueue::loadingThreadCount() != 0;
}

PLinkRequestBase* findIn(LinkInternal::RequestTree& tree, const void* field)
{
    return static_cast<PLinkRequestBase*>(tree.tree.find(field));
}

// Enters the request, replacing one the tree holds for the same field (that one is deleted).
// Returns whether a request was replaced. The caller holds the tree's mutex.
bool insertReplacing(LinkInternal::RequestTree& tree, PLinkRequestBase* request)
{
    // The old request must leave before the new one enters, because both carry the same key. The
    // result lets setLinkReference count a field once, however often its reference is replaced.
    PLinkRequestBase* existing = findIn(tree, request->field());
    if (existing) {
        tree.tree.remove(existing);
        delete existing;
    }
    tree.tree.insert(request);
    return existing != nullptr;
}

// Registers a request for a resolved link so that writers and moves find it later.
PResult registerRequest(const PLinkProxyBase& proxy, PObject* owner, const char* text)
{
    // Null means either an exhausted pool or a proxy class that doesn't override
    // createLinkRequest. Both are reported as out of memory.
    PLinkRequestBase* request = proxy.createLinkRequest(owner, text);
    if (!request)
        return P_ERR_OUT_OF_MEMORY;
    ScopedLock guard(g_registered.mutex);
    insertReplacing(g_registered, request);
    return P_OK;
}

void deleteAll(LinkInternal::RequestTree& tree)
{
    // Taking the root each time avoids stepping through a tree that removal has just rebalanced.
    // Pending link counts of the owners' databases are not touched.
    ScopedLock guard(tree.mutex);
    while (PRedBlackTreeNode* node = tree.tree.root()) {
        tree.tree.remove(node);
        delete static_cast<PLinkRequestBase*>(node);
    }
}

void dropFrom(LinkInternal::RequestTree& tree, const PDatabase* database, bool takeBackCounts)
{
    // Requests without an owner stay. Each restart follows a removal, so the loop ends, and the
    // nodes it passes again are ones it already chose to keep. The database's pending link count
    // isn't lowered, so no resolve pass starts from here.
    ScopedLock guard(tree.mutex);
    for (PRedBlackTreeNode* node = tree.tree.first(); node;) {
        PRedBlackTreeNode* next = tree.tree.next(node);
        auto* request = static_cast<PLinkRequestBase*>(node);
        if (request->owner() && request->owner()->getDatabase() == database) {
            tree.tree.remove(node);
            if (takeBackCounts)
                PLoadQueue::takeBackLoadCount();
            delete request;
            // Removal rebalances the tree: start over from the smallest key.
            next = tree.tree.first();
        }
        node = next;
    }
}

// Removes the request that still waits for the field's target (pending, or failed), giving back
// its counts. False while a loading thread is resolving it: try again once it is done.
bool dropWaitingRequest(const void* field)
{
    PLinkRequestBase* request = nullptr;
    {
        // The three mutexes are held together so the search sees all three trees at one moment.
        // They are taken in the order getLinkReference uses, since a different order could
        // deadlock.
        ScopedLock pending(g_pending.mutex);
        ScopedLock inProgress(g_inProgress.mutex);
        ScopedLock failed(g_failed.mutex);
        if ((request = findIn(g_pending, field))) {
            g_pending.tree.remove(request);
            // A pending request still has the load count that setLinkReference released for it, so
            // that count goes with it. A failed one has only its pending link count left to
            // return.
            PLoadQueue::takeBackLoadCount();
        } else if ((request = findIn(g_failed, field))) {
            g_failed.tree.remove(request);   // failed requests still count as pending links
        } else if (findIn(g_inProgress, field)) {
            return false;
        }
    }
    // This waits until the tree mutexes are released, because lowering the count from 1 to 0 can
    // run a resolve pass, whose onLinksResolved calls may set links and need those mutexes. From 3
    // to 2 it only counts. The request is deleted last because its owner names the database.
    if (request) {
        PDatabase::decrementPendingLinks(request->owner()->getDatabase());
        delete request;
    }
    return true;
}

// A link set or cleared directly outranks a reference still waiting for it.
void dropWaitingRequestSoon(const void* field)
{
    // The loop ends only when the field's request has left the in-progress tree, so the thread
    // resolving that request must not call this, nor may a caller hold one of the tree mutexes.
    while (!dropWaitingRequest(field))
        PThread::sleep(1);
}

} // namespace

// ---- pools and trees ------------------------------------------------------------------------------

PResult createLinkRequestPools()
{
    return g_requestPool.get() && g_cloneRequestPool.get() ? P_OK : P_ERR_OUT_OF_MEMORY;
}

void destroyLinkRequestPools()
{
    // Run clearLinkRequestTrees first: deleting a request hands its block back to these pools.
    g_requestPool.destroy();
    g_cloneRequestPool.destroy();
}

void trimLinkRequestPool()
{
    g_requestPool.trim();
}

void trimCloneLinkRequestPool()
{
    g_cloneRequestPool.trim();
}

void clearLinkRequestTrees()
{
    deleteAll(g_pending);
    deleteAll(g_inProgress);
    deleteAll(g_failed);
    deleteAll(g_registered);
    // Requests deleted from pending above had load counts outstanding, so these are taken back
    // until none is left.
    while (PLoadQueue::takeBackLoadCount()) {
    }
}

namespace LinkInternal {

RequestTree& pendingTree() { return g_pending; }
RequestTree& inProgressTree() { return g_inProgress; }
RequestTree& failedTree() { return g_failed; }
RequestTree& registeredTree() { return g_registered; }

void dropRequestsOf(const PDatabase* database)
{
    // Only pending requests have a load count outstanding, hence the single true.
    dropFrom(g_pending, database, true);
    dropFrom(g_failed, database, false);
    dropFrom(g_registered, database, false);
}

bool hasRequestInProgress(const PDatabase* database)
{
    // The answer holds only for the moment the mutex is held, as a request may enter or leave the
    // tree right afterwards.
    ScopedLock guard(g_inProgress.mutex);
    for (PRedBlackTreeNode* node = g_inProgress.tree.first(); node; node = g_inProgress.tree.next(node)) {
        const auto* request = static_cast<PLinkRequestBase*>(node);
        if (request->owner() && request->owner()->getDatabase() == database)
            return true;
    }
    return false;
}

} // namespace LinkInternal

// ---- requests -------------------------------------------------------------------------------------

PLinkRequestBase::PLinkRequestBase(void* field, PObject* owner, const char* text)
    : m_owner(owner), m_text(nullptr)
{
    // The field address is the tree key. It may change only while the request is in no tree, as
    // moveLink does it.
    address = field;
    if (text) {
        const size_t length = std::strlen(text);
        // The extra byte is for the terminator: "#body" has 5 characters and takes 6 bytes. If the
        // allocation fails, the request exists without text, and getLinkReference treats it like
        // one made from a target.
        m_text = static_cast<char*>(PSmallBlockPool::allocate(length + 1));
        if (m_text)
            std::memcpy(m_text, text, length + 1);
    }
}

PLinkRequestBase::~PLinkRequestBase()
{
    PSmallBlockPool::free(m_text);
}

void* PLinkRequestBase::operator new(size_t size) noexcept
{
    // As this operator is noexcept, a null result makes the new expression yield null without
    // running the constructor, which is what lets callers test for it.
    return size <= P_LINK_REQUEST_SIZE ? g_requestPool.allocate() : nullptr;
}

void PLinkRequestBase::operator delete(void* request) noexcept
{
    g_requestPool.free(request);
}

void* PCloneLinkRequestBase::operator new(size_t size) noexcept
{
    return size <= P_CLONE_LINK_REQUEST_SIZE ? g_cloneRequestPool.allocate() : nullptr;
}

void PCloneLinkRequestBase::operator delete(void* request) noexcept
{
    g_cloneRequestPool.free(request);
}

PResult resolveRequestWithObject(PLinkRequestBase& request, PLinkProxyBase& proxy, PObject* target)
{
    // linkProxy doesn't check classes, so it has to happen here. A null target passes and clears
    // the link, and a proxy without a target class takes any object.
    if (target && proxy.targetClass() && !target->isA(proxy.targetClass()))
        return P_ERR_WRONG_TYPE;
    return PDatabase::linkProxy(request.owner(), proxy, target);
}

PResult resolveRequestByName(PLinkRequestBase& request, PLinkProxyBase& proxy, PDatabase* database,
                             const char* name, PObject** target)
{
    return PDatabase::resolveLink(database, name, request.owner(), proxy, target);
}

PLinkRequestBase* PLinkProxyBase::createLinkRequest(PObject*, const char*) const
{
    return nullptr;
}

PCloneLinkRequestBase* PLinkProxyBase::createCloneLinkRequest(PObject*, PObject*) const
{
    return nullptr;
}

// ---- setting and clearing links -----------------------------------------------------------------

PResult PLinkProxyBase::setLinkReference(PObject* owner, const char* text, PLinkProxyBase& proxy)
{
    if (!owner || !text)
        return P_ERR_NULL_POINTER;
    // Empty text leaves the link as it is, whereas setLinkPath clears it.
    if (!*text)
        return P_OK;
    PDatabase* database = owner->getDatabase();
    // A reference into the owner's own database is tried at once: "#body" looks up "body". If no
    // such object exists yet, resolveLink returns P_ERR_INVALID_ARGUMENT and the reference is
    // queued below like any other.
    if (text[0] == '#') {
        const PResult result = PDatabase::resolveLink(database, text + 1, owner, proxy, nullptr);
        if (result == P_OK)
            return loadingThreadsExist() ? registerRequest(proxy, owner, text) : P_OK;
        if (result != P_ERR_INVALID_ARGUMENT)   // there, but not what the link can point at
            return result;
    }
    PLinkRequestBase* request = proxy.createLinkRequest(owner, text);
    if (!request)
        return P_ERR_OUT_OF_MEMORY;
    ScopedLock guard(g_pending.mutex);
    // A second reference for the same link replaces the first, which already counts.
    if (!insertReplacing(g_pending, request)) {
        // Counting happens under the pending mutex, so dropWaitingRequest can't find the request
        // and give back counts that were not yet added.
        PDatabase::incrementPendingLinks(database);
        PLoadQueue::releaseLoadCount();
    }
    return P_OK;
}

PResult PLinkProxyBase::setLinkPath(PObject* owner, const char* text, PLinkProxyBase& proxy, bool keepRequest)
{
    if (!owner || !text)
        return P_ERR_NULL_POINTER;
    if (!*text) {
        setLinkTarget(proxy, owner, nullptr);
        return P_OK;
    }
    // "#body" means object "body" in the owner's database, and "file#body" the same name in
    // database "file". Plain "file" passes a null name, for which resolveLink looks up "object".
    const char* hash = std::strchr(text, '#');
    uint32_t identity = 0;
    if (hash == text) {
        identity = owner->getDatabase()->identity();
    } else {
        // The lookup reads only the part before '#'.
        const PResult found = PDatabase::findDatabaseByName(&identity, text, owner->getDatabase(), true);
        if (found != P_OK)
            return found;
    }
    ListenerSlotGuard guard(identity, false);
    if (!guard.database)
        return P_ERR_NOT_FOUND;
    PObject* target = nullptr;
    const PResult resolved = PDatabase::resolveLink(guard.database, hash ? hash + 1 : nullptr, owner, proxy, &target);
    // Apart from a wrong class, every failure to resolve reaches the caller as
    // P_ERR_INVALID_ARGUMENT.
    if (resolved != P_OK)
        return resolved == P_ERR_WRONG_TYPE ? resolved : P_ERR_INVALID_ARGUMENT;
    if (target && keepRequest && loadingThreadsExist())
        return registerRequest(proxy, owner, text);
    return P_OK;
}

PResult PLinkProxyBase::setLinkTarget(PLinkProxyBase& proxy, PObject* owner, PObject* target)
{
    if (!owner)
        return P_ERR_NULL_POINTER;
    // A reference still waiting would otherwise be resolved later and overwrite the target set
    // here.
    dropWaitingRequestSoon(proxy.field());
    if (loadingThreadsExist()) {
        ScopedLock guard(g_registered.mutex);
        PLinkRequestBase* request = findIn(g_registered, proxy.field());
        if (!target) {
            if (request) {
                g_registered.tree.remove(request);
                delete request;
            }
        } else if (!request) {
            // A request made from a target has no text, so getLinkReference finds it but returns
            // P_ERR_INVALID_ARGUMENT.
            request = proxy.createLinkRequest(owner, nullptr);
            if (!request)
                return P_ERR_OUT_OF_MEMORY;
            g_registered.tree.insert(request);
        }
    }
    // The registered mutex is released by now, because linkProxy may change dependencies and then
    // wait for a database lock.
    return PDatabase::linkProxy(owner, proxy, target);
}

PResult PLinkProxyBase::clearLink(PObject* owner, PLinkProxyBase& proxy)
{
    if (!owner)
        return P_ERR_NULL_POINTER;
    // Waiting first: a loading thread that is resolving the reference may still set the link.
    dropWaitingRequestSoon(proxy.field());
    if (!proxy.get())
        return P_OK;
    // The result can be ignored: with a null target linkProxy adds no dependency, its only step
    // that can fail.
    PDatabase::linkProxy(owner, proxy, nullptr);
    if (!loadingThreadsExist())
        return P_OK;
    ScopedLock guard(g_registered.mutex);
    PLinkRequestBase* request = findIn(g_registered, proxy.field());
    // The link is already cleared at this point. A link set while no loading thread existed may
    // have no request to find.
    if (!request)
        return P_ERR_NOT_FOUND;
    g_registered.tree.remove(request);
    delete request;
    return P_OK;
}

PResult PLinkProxyBase::moveLink(PLinkProxyBase& from, PLinkProxyBase& to)
{
    PObject* target = from.get();
    if (target && loadingThreadsExist()) {
        ScopedLock guard(g_registered.mutex);
        PLinkRequestBase* request = findIn(g_registered, from.field());
        // Nothing has been moved yet, so both links keep their targets on this return.
        if (!request)
            return P_ERR_NOT_FOUND;
        g_registered.tree.remove(request);
        // The tree is ordered by this address, so the request has to be out of it while the key
        // changes. Any request already registered for the destination field is replaced.
        request->address = to.field();
        insertReplacing(g_registered, request);
    }
    // The targets are set directly, without dependency counting or observers. That keeps the
    // counts right only if both fields belong to the same database and the destination holds no
    // link into another one.
    to.set(target);
    from.set(nullptr);
    return P_OK;
}

PResult PLinkProxyBase::getLinkReference(const PLinkProxyBase& proxy, TextBuffer* text)
{
    if (!text)
        return P_ERR_NULL_POINTER;
    ScopedLock pending(g_pending.mutex);
    ScopedLock inProgress(g_inProgress.mutex);
    ScopedLock failed(g_failed.mutex);
    // All four mutexes stay held until the text is copied, since another thread could delete the
    // request. Waiting requests are searched before registered ones, so a reference not yet
    // resolved wins over the link set earlier.
    ScopedLock registered(g_registered.mutex);
    PLinkRequestBase* request = findIn(g_pending, proxy.field());
    if (!request)
        request = findIn(g_failed, proxy.field());
    if (!request)
        request = findIn(g_inProgress, proxy.field());
    if (!request)
        request = findIn(g_registered, proxy.field());
    if (!request)
        return P_ERR_NOT_FOUND;
    if (!request->text())
        return P_ERR_INVALID_ARGUMENT;
    *text = TextBuffer(request->text());
    return text->text() ? P_OK : P_ERR_OUT_OF_MEMORY;
}

// ---- handlers and observers -------------------------------------------------------------------

PResult PLinkHandler::recordClone(PObject*, PObject*)
{
    return P_OK;
}

PObject* PLinkHandler::clone(PObject* object, PDatabase* database, PResult* result)
{
    if (!object) {
        if (result)
            *result = P_ERR_NULL_POINTER;
        return nullptr;
    }
    return object->cloneWithHandler(database, this, result);
}

PLinkHandler* PLinkHandler::defaultResolver()
{
    // One resolver is shared by all callers and lives until the program ends, so callers must not
    // delete it.
    static PLinkHandlerLinkResolver resolver;
    return &resolver;
}

PResult PLinkHandlerLinkResolver::handleLink(PObject* object, PObject* target, PLinkProxyBase& proxy)
{
    return PLinkProxyBase::setLinkTarget(proxy, object, target);
}

void PLinkObserver::add(PLinkObserver* observer)
{
    if (!observer)
        return;
    ScopedLock guard(g_observerMutex);
    // The list link is inside the observer, so an observer may be listed only once: adding the
    // head again would make it point to itself and notifyAll would never end. The newest observer
    // is notified first.
    observer->m_next = g_observers;
    g_observers = observer;
}

void PLinkObserver::remove(PLinkObserver* observer)
{
    ScopedLock guard(g_observerMutex);
    // Walking the links rather than the observers lets the head be removed like any other entry.
    // An observer that isn't listed changes nothing.
    for (PLinkObserver** link = &g_observers; *link; link = &(*link)->m_next) {
        if (*link == observer) {
            *link = observer->m_next;
            observer->m_next = nullptr;
            return;
        }
    }
}

void PLinkObserver::notifyAll(PObject* owner, PObject* newTarget, PObject* oldTarget)
{
    // The mutex is held during the callbacks, so a remove from another thread returns only after
    // the running round, and that observer gets no further calls.
    ScopedLock guard(g_observerMutex);
    for (PLinkObserver* observer = g_observers; observer; observer = observer->m_next)
        observer->linkChanged(owner, newTarget, oldTarget);
}

} // namespace ZEMA
