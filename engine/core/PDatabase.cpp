// Databases: the registry of live databases, locking, object indexes and deletion.
//
// Deleting a database safely: it first leaves the registry (under the link-list mutex and the
// registry's write lock, so no new lookup finds it), then waits for its write lock (every guard
// and writer gone), marks itself dead and waits until no thread that found it earlier still uses
// the pointer (the pin count); only then is it destroyed. A thread that found it before it left
// the registry and then takes its lock sees the dead mark and gets null.
#include "PDatabase.h"

#include <cstring>
#include <new>

#include "PLink.h"
#include "PLinkInternal.h"
#include "PLinkService.h"
#include "PObject.h"

namespace ZEMA {

namespace Attr {
int32_t ZEMADATABASE_creator, ZEMADATABASE_creationMachine, ZEMADATABASE_creationDate, ZEMADATABASE_scale,
    ZEMADATABASE_up;
}

namespace {

// Pairs each attribute name with the variable for it and its value type; ZEMA_DEFINE_TYPE at the
// end of the file hands the table to the type record.
const PAttributeDefinition s_databaseAttributes[] = {
    {"creator", &Attr::ZEMADATABASE_creator, P_ATTR_STRING},
    {"creationMachine", &Attr::ZEMADATABASE_creationMachine, P_ATTR_STRING},
    {"creationDate", &Attr::ZEMADATABASE_creationDate, P_ATTR_STRING},
    {"scale", &Attr::ZEMADATABASE_scale, P_ATTR_FLOAT3},
    {"up", &Attr::ZEMADATABASE_up, P_ATTR_FLOAT3},
};

// The registry. Zero-initialised statics: usable before any constructor runs.
PRedBlackTree g_registry;
// Where the link-list mutex is needed as well, that mutex is taken first, as in deleteDatabase;
// the opposite order could deadlock.
PReadWriteLock g_registryLock;
PMutex g_readerBitMutex;
// One bit per RegistryReader alive at the moment, changed only under g_readerBitMutex.
uint32_t g_readerBits = 0;
PMutex g_identityMutex;
// Starts at 1, so that 0 can mean "no database" in results and searches.
uint32_t g_nextIdentity = 1;
// Rises in create and falls in finishDeletion, after the database has left the tree, so it can
// briefly exceed the number of registered databases.
std::atomic<uint32_t> g_liveCount{0};
PMutex g_internalMutex;
// 0 while there is no internal database; the destructor of that database sets it back to 0.
std::atomic<uint32_t> g_internalIdentity{0};
PMutex g_linkListMutex;
PMutex g_pendingCountMutex;
std::atomic<PDatabaseFileLoader> g_fileLoader{nullptr};

// Makes unique names: persists across calls and databases.
std::atomic<uint32_t> g_uniqueNameCounter{0};

// Interned directories: each text once, kept until the registry shuts down.
struct InternedText {
    InternedText* next;
    char* text;
};
PMutex g_internMutex;
InternedText* g_interned = nullptr;

// The part of a database name that names it: after the last separator, before the first '#'.
void basePart(const char* name, const char** start, size_t* length)
{
    const char* hash = std::strchr(name, '#');
    const char* end = hash ? hash : name + std::strlen(name);
    const char* begin = name;
    // The scan stops at the '#', so separators behind it do not count: "maps/town.x#a/b" gives
    // "town.x" with length 6. The extension stays, and a name ending in a separator gives length
    // 0.
    for (const char* c = name; c < end; ++c)
        if (*c == '/' || *c == '\\')
            begin = c + 1;
    *start = begin;
    *length = size_t(end - begin);
}

// The base part is not null-terminated at its end, so the lengths are compared first; "town"
// therefore does not match "town2".
bool nameMatches(const PDatabase* database, const char* base, size_t length)
{
    const char* name = database->name();
    return name && std::strlen(name) == length && std::memcmp(name, base, length) == 0;
}

// Under any registry lock.
PDatabase* findByBaseName(const char* base, size_t length)
{
    // The tree is ordered by identity, not by name, so the search is linear and the lowest
    // matching identity wins.
    for (PRedBlackTreeNode* n = g_registry.first(); n; n = g_registry.next(n)) {
        PDatabase* database = LinkInternal::lookupLive(static_cast<PRedBlackTreeIdNode*>(n)->id);
        if (database && nameMatches(database, base, length))
            return database;
    }
    return nullptr;
}

// An identity is spent even when the database made with it is thrown away, so there may be gaps
// between live identities.
uint32_t takeIdentity()
{
    ScopedLock guard(g_identityMutex);
    return g_nextIdentity++;
}

} // namespace

// ---- internals shared with the link code ------------------------------------------------------

namespace LinkInternal {

PMutex& linkListMutex() { return g_linkListMutex; }
PMutex& pendingCountMutex() { return g_pendingCountMutex; }

// Reserves a reader bit that no other RegistryReader is using, then takes the registry's read lock
// under that bit; the destructor gives both back.
RegistryReader::RegistryReader()
{
    for (;;) {
        {
            ScopedLock guard(g_readerBitMutex);
            const uint32_t free = ~g_readerBits & PDatabase::ALL_READER_BITS;
            if (free) {
                // Isolates the lowest free bit: with the bits 0101 in use, free ends in 1010 and
                // m_bit becomes 0010.
                m_bit = free & (~free + 1);
                g_readerBits |= m_bit;
                break;
            }
        }
        // The bit mutex is already released here; a reader that is finishing needs it to give its
        // bit back.
        PThread::sleep(0);   // 31 lookups at once: wait for one to end
    }
    // Taken outside the bit mutex: waiting for a writer while holding that mutex would keep
    // finished readers from returning their bits.
    g_registryLock.lockRead(m_bit);
}

RegistryReader::~RegistryReader()
{
    // The lock goes before the bit; in the other order a new reader could get the same bit while
    // it still marks this one in the lock.
    g_registryLock.unlockRead(m_bit);
    ScopedLock guard(g_readerBitMutex);
    g_readerBits &= ~m_bit;
}

} // namespace LinkInternal

// Reaches the private RegistryNode as a friend of PDatabase. A null node gives null, so results of
// find and first can be passed on unchecked.
struct RegistryAccess {
    static PDatabase* fromNode(PRedBlackTreeNode* node)
    {
        return node ? static_cast<PDatabase::RegistryNode*>(node)->database : nullptr;
    }
};

// Takes no lock itself: the caller has to keep the registry from changing during the call and the
// database alive afterwards.
PDatabase* LinkInternal::lookupLive(uint32_t identity)
{
    return RegistryAccess::fromNode(g_registry.find(identity));
}

// ---- construction -----------------------------------------------------------------------------

PDatabase::PDatabase(uint32_t identity, const char* name, const char* directory)
{
    // The node is part of the database, so registering needs no allocation; it carries the tree
    // key and the way back to the object.
    m_registryNode.id = identity;
    m_registryNode.database = this;
    initList(&m_updateList);
    const size_t length = std::strlen(name);
    m_name = static_cast<char*>(PSmallBlockPool::allocate(length + 1));
    // A constructor cannot return a failure: a name, directory or class table that could not be
    // made stays null, and create checks all three.
    if (m_name)
        std::memcpy(m_name, name, length + 1);
    m_directory = internDirectory(directory);
    uint32_t size = TEXT_SIZE;
    if (!PPlatform::getUserName(m_creator, &size))
        m_creator[0] = '\0';
    // The size goes in by address and may have been changed by the call above, so it is set again.
    size = TEXT_SIZE;
    if (!PPlatform::getMachineName(m_creationMachine, &size))
        m_creationMachine[0] = '\0';
    // Ends both texts whatever the platform calls wrote into the buffers.
    m_creator[TEXT_SIZE - 1] = m_creationMachine[TEXT_SIZE - 1] = '\0';
    PPlatform::formatTimeStamp(m_creationDate, TEXT_SIZE);
    PEvent::create(&m_loadedEvent);
    m_lock.initialize();
    m_classTable = createClassTable();
}

uint32_t PDatabase::create(const char* name, const char* directory, PResult* result)
{
    PResult ignored;
    PResult& code = result ? *result : ignored;
    if (!name) {
        code = P_ERR_NULL_POINTER;
        return 0;
    }
    const char* base;
    size_t length;
    basePart(name, &base, &length);

    // Held from the name search to the insertion, so two threads creating the same name cannot
    // both miss it and register two databases.
    g_registryLock.lockWrite();
    // A nonzero return does not prove that the database is new; only the result code tells the two
    // cases apart.
    if (PDatabase* existing = findByBaseName(base, length)) {
        const uint32_t identity = existing->identity();
        g_registryLock.unlockWrite();
        code = P_ERR_NAME_EXISTS;
        return identity;
    }
    PDatabase* database = new (std::nothrow) PDatabase(takeIdentity(), name, directory);
    // A null directory is a valid argument; it counts as a failure only when a text was given and
    // could not be interned.
    if (!database || !database->m_name || !database->m_classTable || (directory && !database->m_directory)) {
        g_registryLock.unlockWrite();
        // Deleted after the unlock because the destructor takes the link-list mutex, which has to
        // come before the registry lock. The database was never inserted, so neither the tree nor
        // the live count needs correcting.
        delete database;
        code = P_ERR_OUT_OF_MEMORY;
        return 0;
    }
    g_registry.insert(&database->m_registryNode);
    g_liveCount.fetch_add(1);
    g_registryLock.unlockWrite();
    code = P_OK;
    return database->identity();
}

uint32_t PDatabase::getInternalDatabase()
{
    // The usual path takes no mutex. The identity is published only after markLoaded was tried, so
    // whoever reads it here need not expect a load still to come.
    const uint32_t known = g_internalIdentity.load();
    if (known)
        return known;
    ScopedLock guard(g_internalMutex);
    // Checked again under the mutex, since another thread may have made the database while this
    // one waited.
    if (!g_internalIdentity.load()) {
        PResult result;
        const uint32_t identity = create(INTERNAL_DATABASE_NAME, nullptr, &result);
        if (identity) {
            // Must not wait for the load: this thread is the one that marks the database loaded,
            // two lines further on.
            if (PDatabase* database = lockDatabase(identity, false)) {
                database->markLoaded();
                unlockDatabase(database);
            }
            // Also stored when create found a live database of that name. After a failure it stays
            // 0, and the next call tries again.
            g_internalIdentity.store(identity);
        }
    }
    return g_internalIdentity.load();
}

// ---- lookups and locking ----------------------------------------------------------------------

PDatabase* PDatabase::findLiveDatabase(uint32_t identity)
{
    LinkInternal::RegistryReader reader;
    return LinkInternal::lookupLive(identity);
}

PDatabase* PDatabase::findAndPin(uint32_t identity)
{
    LinkInternal::RegistryReader reader;
    PDatabase* database = LinkInternal::lookupLive(identity);
    // Pinned while the registry is still read-locked. Leaving the registry needs the write lock,
    // so a deletion either comes first and the lookup gives null, or comes later and sees the pin.
    if (database)
        database->pin();
    return database;
}

uint32_t PDatabase::liveDatabaseCount()
{
    return g_liveCount.load();
}

// Pins the database, waits for its load if asked, takes the write lock and only then looks at the
// dead mark. The pin bridges the time between lookup and lock, during which nothing else keeps the
// pointer valid.
PDatabase* PDatabase::lockDatabase(uint32_t identity, bool waitForLoad)
{
    PDatabase* database = findAndPin(identity);
    if (!database)
        return nullptr;
    // Only the pin is held during the wait, not the lock, so the loading thread can still
    // write-lock the database and finish.
    if (waitForLoad)
        database->waitUntilLoaded();
    database->m_lock.lockWrite();
    // Always taken inside the write lock and released before it, so its owner is the current
    // writer; isWriterThread relies on that.
    database->m_writerMarker.lock();
    if (database->m_dead.load()) {
        database->m_writerMarker.unlock();
        database->m_lock.unlockWrite();
        // The unpin comes last: once the count reaches 0 the deleting thread may destroy the
        // database, so nothing may touch it afterwards.
        database->unpin();
        return nullptr;
    }
    ++database->m_writeDepth;
    // The write lock now protects the pointer in place of the pin, because finishDeletion has to
    // get that lock before it can go on.
    database->unpin();
    return database;
}

void PDatabase::unlockDatabase(PDatabase* database)
{
    // A call from a thread that does not hold the write lock is ignored, so m_writeDepth is
    // touched by the writer alone.
    if (!database || !database->isWriterThread())
        return;
    // Two lockDatabase calls give depth 2: the first unlock ends here at 1 with one level of lock
    // and marker returned, the second reaches 0 and goes on to the guard bits.
    if (--database->m_writeDepth > 0) {
        database->m_writerMarker.unlock();
        database->m_lock.unlockWrite();
        return;
    }
    // Guard bits that could not be taken while this thread wrote are taken now.
    const bool reconcile = database->m_reconcileOnUnlock.exchange(false);
    // From the unlock on, another thread may delete the database; the pin keeps it in memory until
    // the bits are reconciled.
    if (reconcile)
        database->pin();
    database->m_writerMarker.unlock();
    database->m_lock.unlockWrite();
    if (reconcile) {
        database->reconcileGuardBits();
        database->unpin();
    }
}

void PDatabase::waitUntilLoaded()
{
    if (m_loaded.load() || !m_loadedEvent)
        return;
    PSync::wait(m_loadedEvent);
}

// The event stays open until the database goes away: a waiter may still be inside its wait.
void PDatabase::markLoaded()
{
    // The flag is set before the event, so a woken thread finds isLoaded true and later callers
    // skip the wait altogether.
    m_loaded.store(true);
    if (m_loadedEvent)
        PEvent::set(m_loadedEvent);
}

uint32_t PDatabase::findNextDatabase(uint32_t identity)
{
    LinkInternal::RegistryReader reader;
    uint32_t best = 0;
    for (PRedBlackTreeNode* n = g_registry.first(); n; n = g_registry.next(n)) {
        const uint32_t id = static_cast<PRedBlackTreeIdNode*>(n)->id;
        // The given identity need not be live. With 2, 5 and 9 registered, both 2 and 3 lead to 5,
        // 9 gives 0, and starting from 0 visits them all.
        if (id > identity) {
            best = id;
            break;
        }
    }
    return best;
}

PResult PDatabase::findDatabaseByName(uint32_t* identity, const char* name, PDatabase* context, bool load)
{
    if (!identity || !name)
        return P_ERR_NULL_POINTER;
    const char* base;
    size_t length;
    basePart(name, &base, &length);
    {
        // The reader ends with this block, before the loader runs: a loader that calls create
        // needs the registry's write lock and would wait for its own thread otherwise.
        LinkInternal::RegistryReader reader;
        if (PDatabase* database = findByBaseName(base, length)) {
            *identity = database->identity();
            return P_OK;
        }
    }
    if (!load)
        return P_ERR_NOT_FOUND;
    // Read once into a local, so a setFileLoader call on another thread cannot change the pointer
    // between the test and the call.
    PDatabaseFileLoader loader = g_fileLoader.load();
    return loader ? loader(identity, name, context) : P_ERR_FILE_NOT_FOUND;
}

void PDatabase::setFileLoader(PDatabaseFileLoader loader)
{
    g_fileLoader.store(loader);
}

// ---- deletion ---------------------------------------------------------------------------------

void PDatabase::dropLinkRequests()
{
    LinkInternal::dropRequestsOf(this);
}

// The database has left the registry: wait until nobody uses it, then destroy it.
void PDatabase::finishDeletion(PDatabase* database)
{
    // Second half of every deletion. The caller has taken the database out of the registry and
    // released the registry lock and link-list mutex, since this function waits for other threads
    // and the destructor takes that mutex itself.
    g_liveCount.fetch_sub(1);
    database->dropLinkRequests();
    // Gives back every level this thread holds. With one left, pinned threads waiting in
    // lockDatabase would never get the lock, never unpin, and the loop below would not end.
    while (database->isWriterThread())
        unlockDatabase(database);
    database->m_lock.lockWrite();
    database->m_dead.store(true);
    // Released at once: the pinned threads need the lock to see the dead mark and let go of their
    // pins.
    database->m_lock.unlockWrite();
    while (database->m_pins.load() > 0 || LinkInternal::hasRequestInProgress(database))
        PThread::sleep(1);
    // A loading thread may have parked a request of it in the failed tree meanwhile.
    database->dropLinkRequests();
    delete database;
}

PResult PDatabase::deleteDatabase(uint32_t identity)
{
    PDatabase* database;
    {
        // Held across the check and the removal, so the incoming count cannot change between the
        // two.
        ScopedLock links(g_linkListMutex);
        g_registryLock.lockWrite();
        database = LinkInternal::lookupLive(identity);
        // The refusal is kept in a variable instead of being returned on the spot, because the
        // registry lock has no scope object here and must be released by hand.
        PResult refusal = P_OK;
        if (!database)
            refusal = P_ERR_NOT_FOUND;
        else if (database->m_incomingCount != 0)
            refusal = P_ERR_INSUFFICIENT_INFORMATION;
        else
            g_registry.remove(&database->m_registryNode);
        g_registryLock.unlockWrite();
        if (refusal != P_OK)
            return refusal;
    }
    finishDeletion(database);
    return P_OK;
}

bool PDatabase::deleteUnusedDatabase()
{
    PDatabase* database = nullptr;
    {
        ScopedLock links(g_linkListMutex);
        g_registryLock.lockWrite();
        const uint32_t internal = g_internalIdentity.load();
        for (PRedBlackTreeNode* n = g_registry.first(); n; n = g_registry.next(n)) {
            PDatabase* candidate = RegistryAccess::fromNode(n);
            // m_keep starts as true, so a new database is passed over until setKept(false) is
            // called on it.
            if (!candidate->m_keep.load() && candidate->m_incomingCount == 0 && candidate->identity() != internal) {
                database = candidate;
                break;
            }
        }
        if (database)
            g_registry.remove(&database->m_registryNode);
        g_registryLock.unlockWrite();
    }
    if (!database)
        return false;
    finishDeletion(database);
    return true;
}

void PDatabase::forEachObject(PObjectVisitor& visitor)
{
    g_registryLock.lockWrite();
    for (PRedBlackTreeNode* n = g_registry.first(); n; n = g_registry.next(n)) {
        PDatabase* database = RegistryAccess::fromNode(n);
        for (PObject* object = database->firstObjectByName(); object;) {
            // The successor is fetched before the visit, so a visitor may remove the object it is
            // given, but not the one after it.
            PObject* next = database->nextObjectByName(object);
            // Leaves the inner loop only; the walk goes on with the next database.
            if (!visitor.visit(object))
                break;
            object = next;
        }
    }
    g_registryLock.unlockWrite();
}

void PDatabase::releaseAllLinkRequests()
{
    // Releasing may run resolve passes, which look databases up: no registry lock is held here.
    LinkInternal::DatabaseList databases;
    {
        LinkInternal::RegistryReader reader;
        for (PRedBlackTreeNode* n = g_registry.first(); n; n = g_registry.next(n))
            databases.add(RegistryAccess::fromNode(n));
    }
    // Follows the class chain instead of the name tree, which also reaches objects that addObject
    // chained but could not enter by name.
    for (uint32_t i = 0; i < databases.size(); ++i)
        for (PObject* object = databases[i]->firstObjectOfClass(nullptr); object;
             object = databases[i]->nextObjectOfClass(nullptr, object))
            object->releaseLinkRequests();
}

void PDatabase::terminateRegistry()
{
    // Comes first, so that no loading thread works on the databases while they are deleted below.
    PLoadQueue::stopLoadingThreads();
    {
        LinkInternal::RegistryReader reader;
        for (PRedBlackTreeNode* n = g_registry.first(); n; n = g_registry.next(n))
            RegistryAccess::fromNode(n)->m_keep.store(false);
    }
    // Each deletion can free others: if A links to B, B is refused until A is gone and its
    // references are taken off B's count. The internal database is skipped here and goes in the
    // loop further down.
    while (deleteUnusedDatabase()) {
    }
    releaseAllLinkRequests();
    // What is left links in circles that no release broke: delete it regardless.
    for (;;) {
        PDatabase* database;
        {
            ScopedLock links(g_linkListMutex);
            g_registryLock.lockWrite();
            database = RegistryAccess::fromNode(g_registry.first());
            if (database) {
                g_registry.remove(&database->m_registryNode);
                // The databases linking here may still be alive. With the count at 0, their
                // destructors subtract nothing more from it.
                database->m_incomingCount = 0;
                freeIdentityList(&database->m_incoming);
            }
            g_registryLock.unlockWrite();
        }
        if (!database)
            break;
        finishDeletion(database);
    }
    clearLinkRequestTrees();
    {
        ScopedLock guard(g_internMutex);
        // Comes after the last database, because the m_directory pointers lead into these texts.
        while (InternedText* record = g_interned) {
            g_interned = record->next;
            PSmallBlockPool::free(record->text);
            alignedFree(record);
        }
    }
    g_registryLock.release();
}

// Takes the database apart in order: links, guard bits, names, objects, class table, then the
// rest. The objects have to go while the name tree and class table still exist, since those are
// the only ways to find them.
PDatabase::~PDatabase()
{
    // Objects let go of their links first, so the dependency records below are the leftovers of
    // links that no class released.
    for (PObject* object = firstObjectOfClass(nullptr); object; object = nextObjectOfClass(nullptr, object))
        object->releaseLinkRequests();
    LinkInternal::DatabaseList affected;
    {
        ScopedLock links(g_linkListMutex);
        for (PIdentityRecord* record = m_outgoing; record; record = record->next) {
            PDatabase* target = LinkInternal::lookupLive(record->identity);
            // A target that has already left the registry needs no correction.
            if (!target)
                continue;
            const uint32_t references = record->referenceCount;
            // Never takes off more than is there: 3 references against a count of 2 subtract 2 and
            // leave 0, where a plain subtraction would wrap around.
            target->m_incomingCount -= references < target->m_incomingCount ? references : target->m_incomingCount;
            bool removed = false;
            // Repeats until the target's record for this database is gone or a call fails, because
            // the record can stand for several references.
            while (!removed && removeIdentityReference(&target->m_incoming, identity(), &removed) == P_OK) {
            }
            LinkInternal::collectLinked(target, affected);
        }
        freeIdentityList(&m_outgoing);
        freeIdentityList(&m_incoming);
        m_incomingCount = 0;
    }
    // Runs after the link-list mutex is released, on the databases collected while it was held.
    for (uint32_t i = 0; i < affected.size(); ++i)
        affected[i]->reconcileGuardBits();
    affected.clear();

    // Names go back in batches; the objects keep the shared constant meanwhile.
    PBlockArray names;
    names.initialize(16);
    for (PRedBlackTreeNode* n = m_nameTree.first(); n; n = m_nameTree.next(n)) {
        auto* node = static_cast<PObject::NameNode*>(n);
        // The shared constant belongs to no object and must not be freed with the names.
        if (node->name != PObject::OBJECT_BEING_LOADED)
            names.push(const_cast<char*>(node->name));
        // The node keeps its old hash and place in the tree, so the loop below can still walk and
        // empty it, but lookups by name no longer work.
        node->name = PObject::OBJECT_BEING_LOADED;
    }
    names.destroy();

    // Owned objects are deleted by their owners.
    while (PRedBlackTreeNode* n = m_nameTree.first()) {
        PObject* object = static_cast<PObject::NameNode*>(n)->object;
        // Every pass has to take the first node out or the loop would not end. An owned object
        // only leaves the tree; it stays in the class chain, where the next loop finds it if its
        // owner did not delete it.
        if (object->getOwner())
            m_nameTree.remove(n);
        else
            delete object;
    }
    // Owned objects whose owner did not delete them.
    while (PObject* object = firstObjectOfClass(nullptr)) {
        object->setOwner(nullptr);
        delete object;
    }
    destroyClassTable(m_classTable);
    m_classTable = nullptr;

    uint32_t self = identity();
    // Clears the global only if this is the internal database, so getInternalDatabase can make
    // another. A local copy is needed because a failed exchange overwrites its first argument.
    g_internalIdentity.compare_exchange_strong(self, 0);
    PSmallBlockPool::free(m_name);
    m_name = nullptr;
    if (m_loadedEvent)
        PEvent::destroy(m_loadedEvent);
    m_loadedEvent = nullptr;
    PSmallBlockPool::releaseEmptyChunks();
    PObject::trimUserDataPool();
    // Listeners are not owned, so they are only detached. The next pointer is read before it is
    // cleared, and a detached listener can be registered elsewhere.
    for (PDatabaseObjectListener* listener = m_listeners; listener;) {
        PDatabaseObjectListener* next = listener->m_nextListener;
        listener->m_database = nullptr;
        listener->m_nextListener = nullptr;
        listener = next;
    }
    m_listeners = nullptr;
    // The records belong to the database; the nodes they point to are not touched.
    while (!isListEmpty(&m_updateList)) {
        PListLink* record = m_updateList.next;
        unlinkRecord(record);
        alignedFree(record);
    }
    m_writerMarker.release();
    m_lock.release();
}

// ---- objects ----------------------------------------------------------------------------------

PObject* PDatabase::createObject(const PTypeRecord* type, const char* name, PResult* result)
{
    PResult ignored;
    PResult& code = result ? *result : ignored;
    if (!name || !type) {
        code = P_ERR_NULL_POINTER;
        return nullptr;
    }
    if (!type->create) {
        code = P_ERR_INSUFFICIENT_INFORMATION;
        return nullptr;
    }
    // A taken name would leave the object nameless: say so rather than report a lack of memory.
    if (name != PObject::OBJECT_BEING_LOADED && hasObject(name)) {
        code = P_ERR_NAME_EXISTS;
        return nullptr;
    }
    PPool* pool = getClassPool(m_classTable, type, true);
    PObject* object = type->create(pool, this, name);
    // An object that could not store its name counts as a failure too. Deleting null does nothing,
    // so both cases share this path.
    if (!object || !object->getName()) {
        delete object;
        code = P_ERR_OUT_OF_MEMORY;
        return nullptr;
    }
    code = P_OK;
    return object;
}

PObject* PDatabase::createNewObject(const PTypeRecord* type, const char* name, PResult* result)
{
    PResult ignored;
    PResult& code = result ? *result : ignored;
    PObject* object = createObject(type, name, &code);
    if (!object)
        return nullptr;
    code = addObject(object);
    if (code != P_OK) {
        delete object;
        return nullptr;
    }
    return object;
}

PResult PDatabase::addObject(PObject* object)
{
    if (!object)
        return P_ERR_NULL_POINTER;
    if (!object->getName() || object->getDatabase() != this)
        return P_ERR_INVALID_ARGUMENT;
    // Adding an object twice is harmless: the second call succeeds without telling the listeners
    // again.
    if (object->isInNameTree())
        return P_OK;
    PObject::ClassLink& link = object->classLink();
    // A link that points to itself is in no list. After a failed name insertion the object is
    // still chained, so a later attempt skips this step.
    if (link.next == &link) {
        // Inserted directly behind the class's own entry, so the newest object of a class comes
        // first in the chain.
        if (PClassTableEntry* entry = findClassTableEntry(m_classTable, object->getClass()))
            linkAfter(&entry->link, &link);
        else   // a class outside the class order: at the end of the chain
            linkBefore(&m_classTable->entries[m_classTable->classCount].link, &link);
    }
    PObject::NameNode& node = object->nameNode();
    // Computed here from the name as it is now; findObject hashes the text it looks for in the
    // same way.
    node.hash = hashName(node.name);
    const PResult result = m_nameTree.insert(&node);
    if (result != P_OK) {
        node.linkToSelf();
        return result;
    }
    // Listeners are told last, when both indexes contain the object. A listener must not
    // unregister itself during the call, because the walk reads its next pointer afterwards.
    for (PDatabaseObjectListener* listener = m_listeners; listener; listener = listener->m_nextListener)
        listener->objectAdded(object);
    return P_OK;
}

void PDatabase::removeObject(PObject* object)
{
    if (!object)
        return;
    // An object can be in the class chain without being in the name tree, so the two are undone
    // separately and the listeners hear of it once if either applied.
    bool wasListed = false;
    PObject::ClassLink& link = object->classLink();
    if (link.next != &link) {
        unlinkRecord(&link);
        wasListed = true;
    }
    if (object->isInNameTree()) {
        m_nameTree.remove(&object->nameNode());
        wasListed = true;
    }
    if (wasListed)
        for (PDatabaseObjectListener* listener = m_listeners; listener; listener = listener->m_nextListener)
            listener->objectRemoved(object);
}

PObject* PDatabase::findObject(const char* name) const
{
    if (!name)
        return nullptr;
    PRedBlackTreeNameNode* node = m_nameTree.find(hashName(name), name);
    return node ? static_cast<PObject::NameNode*>(node)->object : nullptr;
}

bool PDatabase::hasObject(const char* name) const
{
    return findObject(name) != nullptr;
}

PObject* PDatabase::firstObjectByName() const
{
    PRedBlackTreeNode* node = m_nameTree.first();
    return node ? static_cast<PObject::NameNode*>(node)->object : nullptr;
}

PObject* PDatabase::nextObjectByName(const PObject* object) const
{
    if (!object)
        return nullptr;
    // The object must be in the name tree. The cast is there only because nameNode is not const;
    // nothing is changed.
    PRedBlackTreeNode* node = m_nameTree.next(&const_cast<PObject*>(object)->nameNode());
    return node ? static_cast<PObject::NameNode*>(node)->object : nullptr;
}

PObject* PDatabase::objectFromClassLink(const PListLink* link) const
{
    return link ? static_cast<const PObject::ClassLink*>(link)->object : nullptr;
}

PObject* PDatabase::firstObjectOfClass(const PTypeRecord* type) const
{
    if (!m_classTable)
        return nullptr;
    // Class entries and objects share one chain, so starting at the first entry's link covers the
    // objects of every class.
    if (!type)
        return objectFromClassLink(nextTableObject(m_classTable, &m_classTable->entries[0].link));
    const PClassTableEntry* entry = findClassTableEntry(m_classTable, type);
    // The lookup can return the entry of another class, hence the comparison; addObject, by
    // contrast, accepts whatever entry it gets.
    if (!entry || entry->descriptor != type)
        return nullptr;
    return objectFromClassLink(nextClassObject(m_classTable, entry, &entry->link));
}

PObject* PDatabase::nextObjectOfClass(const PTypeRecord* type, const PObject* object) const
{
    if (!m_classTable || !object)
        return nullptr;
    const PListLink* link = &const_cast<PObject*>(object)->classLink();
    if (!type)
        return objectFromClassLink(nextTableObject(m_classTable, link));
    const PClassTableEntry* entry = findClassTableEntry(m_classTable, type);
    if (!entry || entry->descriptor != type)
        return nullptr;
    return objectFromClassLink(nextClassObject(m_classTable, entry, link));
}

PResult PDatabase::makeUniqueName(char* destination, uint32_t size, const char* source, int32_t attempts) const
{
    if (!destination || !source)
        return P_ERR_NULL_POINTER;
    const size_t length = std::strlen(source);
    // A 32-bit counter has at most 8 hex digits, each giving one letter, and the terminator needs
    // one more: "door" requires a size of at least 13.
    if (size == 0 || size_t(size) - 1 < length + 8)
        return P_ERR_INSUFFICIENT_DATA;
    std::memcpy(destination, source, length + 1);
    if (!hasObject(destination))
        return P_OK;
    // The plain name has been tried already and does not count, so with attempts 0 a taken name
    // fails straight away.
    for (int32_t tried = 0; attempts < 0 || tried < attempts; ++tried) {
        uint32_t counter = g_uniqueNameCounter.load();
        char* suffix = destination + length;
        // Counter 0x1A3 yields the digits 3, 10 and 1, hence "DKB", and "door" becomes "doorDKB".
        // Counter 0 adds nothing, so that round only repeats the plain name.
        for (uint32_t value = counter; value; value >>= 4)
            *suffix++ = static_cast<char>('A' + (value & 0xF));
        *suffix = '\0';
        if (!hasObject(destination))
            return P_OK;
        // Fails only if another thread has moved the counter on, which serves as well: the next
        // round reads the new value. A suffix that turns out free leaves the counter as it is.
        g_uniqueNameCounter.compare_exchange_strong(counter, counter + 1);
    }
    // Cuts the last suffix off again, so after a failure the buffer holds the plain source name.
    destination[length] = '\0';
    return P_ERR_RESOURCE;
}

PResult PDatabase::pregrowObjectPool(const PTypeRecord* type, uint32_t count)
{
    if (!type || !type->create)
        return P_OK;
    PPool* pool = getClassPool(m_classTable, type, true);
    // No pool is an error only for a class that should have one, with an instance size and the
    // pool flag set; otherwise there is nothing to grow.
    if (!pool)
        return type->instanceSize && isObjectPoolFlagSet() ? P_ERR_OUT_OF_MEMORY : P_OK;
    return count == 0 || pool->grow(count) ? P_OK : P_ERR_OUT_OF_MEMORY;
}

PResult PDatabase::registerUpdateNode(PObject* node)
{
    // The class is looked up by name on each call; while no ROOTNODE class is registered, every
    // node is refused.
    const PTypeRecord* root = findClassByName("ROOTNODE");
    if (!node || !root || !node->isA(root))
        return P_ERR_INVALID_ARGUMENT;
    auto* record = static_cast<UpdateRecord*>(alignedMalloc16(sizeof(UpdateRecord)));
    if (!record)
        return P_ERR_OUT_OF_MEMORY;
    record->node = node;
    // Inserting before the list head appends, so the nodes are visited in the order they were
    // registered.
    linkBefore(&m_updateList, &record->link);
    return P_OK;
}

PResult PDatabase::unregisterUpdateNode(PObject* node)
{
    const PTypeRecord* root = findClassByName("ROOTNODE");
    if (!node || !root || !node->isA(root))
        return P_ERR_INVALID_ARGUMENT;
    for (PListLink* link = m_updateList.next; link != &m_updateList; link = link->next) {
        // The cast from link to record relies on link being the first member of UpdateRecord.
        auto* record = reinterpret_cast<UpdateRecord*>(link);
        if (record->node == node) {
            unlinkRecord(link);
            alignedFree(record);
            return P_OK;
        }
    }
    return P_ERR_INVALID_ARGUMENT;
}

PObject* PDatabase::firstUpdateNode() const
{
    const PListLink* link = m_updateList.next;
    return link == &m_updateList ? nullptr : reinterpret_cast<const UpdateRecord*>(link)->node;
}

PObject* PDatabase::nextUpdateNode(const PObject* node) const
{
    for (const PListLink* link = m_updateList.next; link != &m_updateList; link = link->next)
        if (reinterpret_cast<const UpdateRecord*>(link)->node == node)
            return link->next == &m_updateList ? nullptr : reinterpret_cast<const UpdateRecord*>(link->next)->node;
    return nullptr;
}

void PDatabase::addObjectListener(PDatabaseObjectListener* listener)
{
    // A listener has a single next pointer and can therefore be in one list only; while registered
    // anywhere, further calls are ignored.
    if (!listener || listener->m_database)
        return;
    listener->m_database = this;
    listener->m_nextListener = m_listeners;
    m_listeners = listener;
}

void PDatabase::removeObjectListener(PDatabaseObjectListener* listener)
{
    // Walks the pointers that lead to each listener, so the head and later entries are unlinked
    // the same way. A listener not in this list is left unchanged.
    for (PDatabaseObjectListener** link = &m_listeners; *link; link = &(*link)->m_nextListener) {
        if (*link == listener) {
            *link = listener->m_nextListener;
            listener->m_nextListener = nullptr;
            listener->m_database = nullptr;
            return;
        }
    }
}

// ---- interned directories ---------------------------------------------------------------------

const char* internDirectory(const char* text)
{
    if (!text)
        return nullptr;
    // Held from the search to the insertion, so two threads cannot store the same text twice and
    // equal directories share one pointer.
    ScopedLock guard(g_internMutex);
    for (InternedText* record = g_interned; record; record = record->next)
        if (std::strcmp(record->text, text) == 0)
            return record->text;
    auto* record = static_cast<InternedText*>(alignedMalloc16(sizeof(InternedText)));
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(PSmallBlockPool::allocate(length + 1));
    // One allocation may succeed without the other, so both are given back and the list stays as
    // it was.
    if (!record || !copy) {
        alignedFree(record);
        PSmallBlockPool::free(copy);
        return nullptr;
    }
    std::memcpy(copy, text, length + 1);
    record->text = copy;
    record->next = g_interned;
    g_interned = record;
    return copy;
}

} // namespace ZEMA

ZEMA_DEFINE_TYPE(ZEMA::PDatabase, "ZEMADATABASE", nullptr, ZEMA::PBase, ZEMA::s_databaseAttributes);
