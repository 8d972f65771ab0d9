// Dependencies between databases and the guard bits that follow them.
//
// When an object of database A links to an object of database B, B counts the reference and A
// and B list each other. A database guard (EngineServices.h) puts its reader bit on the guarded
// database and on everything reachable from it along those lists. Rather than pushing bits along
// links as they change, every change recomputes, for each database it may affect, the bits that
// belong on that database's lock: its own guards' bits and those of every database that reaches it
// (walking the incoming lists). Bits no guard wants are dropped under the link-list mutex, so a
// guard's bit never goes while the guard holds; missing bits are taken outside every mutex,
// because a read lock waits while a writer holds the database, and each thread re-checks after it
// acted, so concurrent changes settle on the state the last one saw.
#include <cstring>

#include "PDatabase.h"
#include "PLink.h"
#include "PLinkInternal.h"
#include "PObject.h"

namespace ZEMA {

using LinkInternal::DatabaseList;

// ---- database lists and walks -------------------------------------------------------------------

namespace LinkInternal {

bool DatabaseList::contains(const PDatabase* database) const
{
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_items[i] == database)
            return true;
    return false;
}

bool DatabaseList::add(PDatabase* database)
{
    if (!database || contains(database))
        return true;
    if (m_count == m_capacity) {
        const uint32_t capacity = m_capacity ? m_capacity * 2 : 8;
        auto* items = static_cast<PDatabase**>(alignedMalloc16(sizeof(PDatabase*) * capacity));
        if (!items)
            return false;
        if (m_items)
            std::memcpy(items, m_items, sizeof(PDatabase*) * m_count);
        alignedFree(m_items);
        m_items = items;
        m_capacity = capacity;
    }
    database->pin();
    m_items[m_count++] = database;
    return true;
}

void DatabaseList::clear()
{
    for (uint32_t i = 0; i < m_count; ++i)
        m_items[i]->unpin();
    alignedFree(m_items);
    m_items = nullptr;
    m_count = 0;
    m_capacity = 0;
}

} // namespace LinkInternal

namespace {
enum class Direction { Outgoing, Incoming };
} // namespace

struct DependencyAccess {
    static PIdentityRecord* outgoing(PDatabase* d) { return d->m_outgoing; }
    static PIdentityRecord* incoming(PDatabase* d) { return d->m_incoming; }
    static uint32_t ownGuardBits(PDatabase* d) { return d->m_guardBits; }
    static uint32_t settledGuardBits(PDatabase* d) { return d->m_settledGuardBits; }
};

namespace {

PIdentityRecord* listOf(PDatabase* database, Direction direction)
{
    return direction == Direction::Outgoing ? DependencyAccess::outgoing(database)
                                            : DependencyAccess::incoming(database);
}

// Under the link-list mutex. The start database is taken by pointer (it may be on its way out of
// the registry); the others must be live.
void collect(PDatabase* start, DatabaseList& list, Direction direction)
{
    LinkInternal::RegistryReader reader;
    list.add(start);
    for (uint32_t i = 0; i < list.size(); ++i)
        for (PIdentityRecord* record = listOf(list[i], direction); record; record = record->next)
            list.add(LinkInternal::lookupLive(record->identity));
}

// Under the link-list mutex: the bits of the guards that reach the database, all of them and
// those of settled guards.
void wantedGuardBits(PDatabase* database, uint32_t* all, uint32_t* settled)
{
    DatabaseList reaching;
    collect(database, reaching, Direction::Incoming);
    *all = *settled = 0;
    for (uint32_t i = 0; i < reaching.size(); ++i) {
        *all |= DependencyAccess::ownGuardBits(reaching[i]);
        *settled |= DependencyAccess::settledGuardBits(reaching[i]);
    }
    *all &= PDatabase::ALL_READER_BITS;
    *settled &= *all;
}

void reconcileAll(DatabaseList& list)
{
    for (uint32_t i = 0; i < list.size(); ++i)
        list[i]->reconcileGuardBits();
    list.clear();
}

} // namespace

void LinkInternal::collectLinked(PDatabase* start, DatabaseList& list)
{
    collect(start, list, Direction::Outgoing);
}

void LinkInternal::collectLinking(PDatabase* start, DatabaseList& list)
{
    collect(start, list, Direction::Incoming);
}

// ---- guard bits ---------------------------------------------------------------------------------

void PDatabase::reconcileGuardBits(uint32_t ownBit)
{
    for (;;) {
        uint32_t missing;
        {
            // Bits are dropped under the mutex, where whether a guard wants them cannot change
            // (unlocking never waits); taking one may wait, so that happens outside, and a bit
            // taken on a stale view is dropped again on the next round. Only a settled guard's bit
            // is taken on its behalf: a guard still attaching may itself be waiting on this lock.
            ScopedLock links(LinkInternal::linkListMutex());
            uint32_t all;
            uint32_t settled;
            wantedGuardBits(this, &all, &settled);
            // While a writer holds the lock no reader bit is set, so `held` is then 0.
            const uint32_t held = m_lock.readers() & ALL_READER_BITS;
            for (uint32_t bits = held & ~all; bits; bits &= bits - 1)
                m_lock.unlockRead(bits & (~bits + 1));
            missing = (settled | (all & ownBit)) & ~held;
        }
        if (!missing)
            return;
        if (isWriterThread()) {
            // Reading would wait for this very thread: done when it lets go (unlockDatabase).
            m_reconcileOnUnlock.store(true);
            return;
        }
        for (uint32_t bits = missing; bits; bits &= bits - 1)
            m_lock.lockRead(bits & (~bits + 1));
    }
}

void PDatabase::addGuardBit(uint32_t bit)
{
    m_guardBits |= bit;
}

void PDatabase::removeGuardBit(uint32_t bit)
{
    m_guardBits &= ~bit;
    m_settledGuardBits &= ~bit;
}

void PDatabase::settleGuardBit(uint32_t bit)
{
    m_settledGuardBits |= bit & m_guardBits;
}

uint32_t PDatabase::guardBits() const
{
    ScopedLock links(LinkInternal::linkListMutex());
    return m_guardBits;
}

uint32_t PDatabase::incomingLinkCount() const
{
    ScopedLock links(LinkInternal::linkListMutex());
    return m_incomingCount;
}

uint32_t PDatabase::outgoingReferences(uint32_t identity) const
{
    ScopedLock links(LinkInternal::linkListMutex());
    const PIdentityRecord* record = findIdentityRecord(m_outgoing, identity);
    return record ? record->referenceCount : 0;
}

uint32_t PDatabase::incomingReferences(uint32_t identity) const
{
    ScopedLock links(LinkInternal::linkListMutex());
    const PIdentityRecord* record = findIdentityRecord(m_incoming, identity);
    return record ? record->referenceCount : 0;
}

// ---- dependencies -------------------------------------------------------------------------------

PResult PDatabase::addDependency(PDatabase* from, PDatabase* to)
{
    DatabaseList affected;
    {
        ScopedLock links(LinkInternal::linkListMutex());
        if (addIdentityReference(&to->m_incoming, from->identity(), nullptr) != P_OK)
            return P_ERR_OUT_OF_MEMORY;
        bool present = false;
        if (addIdentityReference(&from->m_outgoing, to->identity(), &present) != P_OK) {
            removeIdentityReference(&to->m_incoming, from->identity(), nullptr);
            return P_ERR_OUT_OF_MEMORY;
        }
        ++to->m_incomingCount;
        if (!present)
            LinkInternal::collectLinked(to, affected);
    }
    reconcileAll(affected);
    return P_OK;
}

void PDatabase::removeDependency(PDatabase* from, PDatabase* to)
{
    DatabaseList affected;
    {
        ScopedLock links(LinkInternal::linkListMutex());
        bool removed = false;
        if (removeIdentityReference(&to->m_incoming, from->identity(), &removed) == P_OK && to->m_incomingCount)
            --to->m_incomingCount;
        removeIdentityReference(&from->m_outgoing, to->identity(), nullptr);
        if (removed)
            LinkInternal::collectLinked(to, affected);
    }
    reconcileAll(affected);
}

PResult PDatabase::linkProxy(PObject* owner, PLinkProxyBase& proxy, PObject* target)
{
    PObject* old = proxy.get();
    if (target == old)
        return P_OK;
    PDatabase* home = owner ? owner->getDatabase() : nullptr;
    const bool bookkeeping =
        home && !(old && target && old->getDatabase() == target->getDatabase());
    if (bookkeeping && old && old->getDatabase() != home)
        removeDependency(home, old->getDatabase());
    proxy.set(target);
    if (bookkeeping && target && target->getDatabase() != home) {
        const PResult result = addDependency(home, target->getDatabase());
        if (result != P_OK)
            return result;
    }
    PLinkObserver::notifyAll(owner, target, old);
    return P_OK;
}

PResult PDatabase::resolveLink(PDatabase* database, const char* name, PObject* owner, PLinkProxyBase& proxy,
                               PObject** target)
{
    if (!database || !owner)
        return P_ERR_NULL_POINTER;
    PObject* found = database->findObject(name ? name : "object");
    if (name && !found)
        return P_ERR_INVALID_ARGUMENT;
    // A name from a file must not make a link point at an object of another class.
    if (found && proxy.targetClass() && !found->isA(proxy.targetClass()))
        return P_ERR_WRONG_TYPE;
    const PResult result = linkProxy(owner, proxy, found);
    if (target)
        *target = found;
    return result;
}

// ---- walks ----------------------------------------------------------------------------------------

namespace {

PResult walk(PDatabase* database, uint32_t identity, PDatabaseCallback callback, void* data, bool waitForLoad,
             Direction direction)
{
    if (!database && !identity)
        return P_ERR_INVALID_ARGUMENT;
    PDatabase* start = PDatabase::findAndPin(database ? database->identity() : identity);
    if (!start || (database && start != database)) {
        if (start)
            start->unpin();
        return P_ERR_NOT_FOUND;
    }
    if (waitForLoad)
        start->waitUntilLoaded();
    DatabaseList list;
    {
        ScopedLock links(LinkInternal::linkListMutex());
        collect(start, list, direction);
    }
    for (uint32_t i = 0; i < list.size(); ++i)
        if (callback && !callback(list[i], data))
            break;
    list.clear();
    start->unpin();
    return P_OK;
}

} // namespace

PResult PDatabase::forEachLinkedDatabase(PDatabase* database, uint32_t identity, PDatabaseCallback callback,
                                         void* data, bool waitForLoad)
{
    return walk(database, identity, callback, data, waitForLoad, Direction::Outgoing);
}

PResult PDatabase::forEachLinkingDatabase(PDatabase* database, uint32_t identity, PDatabaseCallback callback,
                                          void* data, bool waitForLoad)
{
    return walk(database, identity, callback, data, waitForLoad, Direction::Incoming);
}

// ---- pending links and the resolve pass ------------------------------------------------------

void PDatabase::incrementPendingLinks(PDatabase* database)
{
    if (!database)
        return;
    ScopedLock guard(LinkInternal::pendingCountMutex());
    database->m_pendingLinks.fetch_add(1);
}

PResult PDatabase::decrementPendingLinks(PDatabase* database)
{
    if (!database)
        return P_ERR_NULL_POINTER;
    {
        ScopedLock guard(LinkInternal::pendingCountMutex());
        const uint32_t count = database->m_pendingLinks.load();
        if (count == 0)
            return P_ERR_INSUFFICIENT_DATA;
        database->m_pendingLinks.store(count - 1);
        if (count != 1)
            return P_OK;
    }
    // A database on its way out resolves nothing any more.
    PDatabase* live = findAndPin(database->identity());
    if (!live)
        return P_OK;
    const PResult result = live == database ? database->runResolvePass() : P_OK;
    live->unpin();
    return result;
}

namespace {

bool anyPending(PDatabase* start)
{
    DatabaseList reach;
    {
        ScopedLock links(LinkInternal::linkListMutex());
        LinkInternal::collectLinked(start, reach);
    }
    for (uint32_t i = 0; i < reach.size(); ++i)
        if (reach[i]->pendingLinkCount() != 0)
            return true;
    return false;
}

} // namespace

PResult PDatabase::runResolvePass()
{
    if (anyPending(this))
        return P_OK;
    DatabaseList linking;
    {
        ScopedLock links(LinkInternal::linkListMutex());
        LinkInternal::collectLinking(this, linking);
    }
    PResult recorded = P_OK;
    for (uint32_t i = 0; i < linking.size(); ++i) {
        PDatabase* database = linking[i];
        if (database != this && anyPending(database))
            continue;
        for (PObject* object = database->firstObjectOfClass(nullptr); object;
             object = database->nextObjectOfClass(nullptr, object)) {
            const PResult result = object->onLinksResolved();
            if (result != P_OK) {
                recorded = result;
                break;
            }
        }
    }
    return recorded;
}

} // namespace ZEMA
