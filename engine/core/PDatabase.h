// Databases: named containers of engine objects, referred to by a numeric identity.
//
// A database is reached through lockDatabase (identity -> pointer, write-locked and recursive per
// thread), so a database deleted meanwhile gives null instead of a dangling pointer. It indexes its
// objects by name (a red-black tree) and by class (the class chain of its class table), and keeps,
// for links that cross databases, the count of references into it and the lists of databases it
// links to and is linked from. A database that others still link to cannot be deleted.
//
// Database guards (EngineServices.h) read-lock a database and everything it links to, directly
// or through others, with one reader bit per guard; the bits follow links as they are added and
// removed.
#pragma once

#include <atomic>
#include <cstdint>

#include "PContainers.h"
#include "PPlatform.h"
#include "PRedBlackTree.h"
#include "PTypeRecord.h"

namespace ZEMA {

class PObject;
class PLinkProxyBase;

namespace Attr {
extern int32_t ZEMADATABASE_creator, ZEMADATABASE_creationMachine, ZEMADATABASE_creationDate,
    ZEMADATABASE_scale, ZEMADATABASE_up;
}

// Told about every object added to or removed from the database it is registered with.
class PDatabaseObjectListener {
public:
    virtual void objectAdded(PObject* object) = 0;
    virtual void objectRemoved(PObject* object) = 0;

    PDatabase* listenedDatabase() const { return m_database; }

protected:
    ~PDatabaseObjectListener() = default;

private:
    friend class PDatabase;
    PDatabaseObjectListener* m_nextListener = nullptr;
    PDatabase* m_database = nullptr;   // cleared when the database goes away
};

// Visitor of PDatabase::forEachObject; false ends the walk of the current database.
class PObjectVisitor {
public:
    virtual ~PObjectVisitor() = default;
    virtual bool visit(PObject* object) = 0;
};

// Callback of the dependency walks; false stops the walk.
using PDatabaseCallback = bool (*)(PDatabase* database, void* data);

// Loads a database that no live one answers to (the file layer sets it): the identity of the
// loaded database, or a failure code (10 when nothing opens).
using PDatabaseFileLoader = PResult (*)(uint32_t* identity, const char* name, PDatabase* context);

class PDatabase : public PBase {
    ZEMA_DECLARE_TYPE()
public:
    static constexpr uint32_t TEXT_SIZE = 256;
    static constexpr uint32_t ALL_READER_BITS = 0x7fffffffu;
    static constexpr const char* INTERNAL_DATABASE_NAME = "ZEMAInternalDatabase";

    // ---- registry ---------------------------------------------------------------------------
    // The identity of a new database, or of the live one whose name is the base part of `name`
    // (text after the last '/' or '\\' and before the first '#') with result 18; 0 on failure
    // (1 for a null name, 13 without memory). result may be null.
    static uint32_t create(const char* name, const char* directory, PResult* result);
    // "ZEMAInternalDatabase", created (and marked loaded) on the first call.
    static uint32_t getInternalDatabase();
    // The live database or null. The pointer is safe only while something keeps the database
    // (its lock, a guard, a link into it).
    static PDatabase* findLiveDatabase(uint32_t identity);
    // The database write-locked (recursive per thread), after waiting for its load when asked;
    // null when it does not exist (any more).
    static PDatabase* lockDatabase(uint32_t identity, bool waitForLoad);
    // Releases one level of the calling thread's write lock.
    static void unlockDatabase(PDatabase* database);
    // 19 when not live; 7 while other databases link to it; else it leaves the registry, its
    // pending link requests are dropped and, once no thread holds it, it is deleted: 0. A write
    // lock the calling thread holds on it is released first; a guard it holds on it would wait
    // for itself.
    static PResult deleteDatabase(uint32_t identity);
    // Deletes the first database (by identity) that is not kept, not linked to and not the
    // internal one; false when there is none.
    static bool deleteUnusedDatabase();
    // The live identity following `identity`, or 0.
    static uint32_t findNextDatabase(uint32_t identity);
    // Every object of every live database (identity order, then name order), under the registry's
    // write lock: the visitor must not create or delete databases.
    static void forEachObject(PObjectVisitor& visitor);
    static void releaseAllLinkRequests();
    // Identity of the live database whose name is the base part of `name` (cut at the first '#',
    // after the last '/' or '\\'); when there is none: loaded through the file loader when asked
    // (10 without a loader), else 19. 1 for null arguments.
    static PResult findDatabaseByName(uint32_t* identity, const char* name, PDatabase* context, bool load);
    static void setFileLoader(PDatabaseFileLoader loader);
    // Engine shut-down: waits for the loading threads, deletes every database and clears the
    // link machinery.
    static void terminateRegistry();
    static uint32_t liveDatabaseCount();

    // ---- dependency walks -------------------------------------------------------------------
    // The database (or the live one of that identity) and every database reachable from it through
    // outgoing (forEachLinkedDatabase) or incoming (forEachLinkingDatabase) links, breadth-first;
    // the callback runs outside the link-list mutex, so it may block on a database lock. 5 with
    // neither database nor identity, 19 when the start is not live.
    static PResult forEachLinkedDatabase(PDatabase* database, uint32_t identity, PDatabaseCallback callback,
                                         void* data, bool waitForLoad);
    static PResult forEachLinkingDatabase(PDatabase* database, uint32_t identity, PDatabaseCallback callback,
                                          void* data, bool waitForLoad);

    // ---- objects (the caller holds the database's lock) ----------------------------------------
    // Not yet added: 1 for a null name or class, 7 when the class has no create function, 18 when
    // the name is taken, 13 when the object cannot be made.
    PObject* createObject(const PTypeRecord* type, const char* name, PResult* result);
    // createObject, then addObject (the object is deleted when adding fails).
    PObject* createNewObject(const PTypeRecord* type, const char* name, PResult* result);
    // 5 without a name; 0 when already in the name tree; 18 when the name is taken (the object
    // stays in the class chain); else linked into the class chain and the name tree.
    PResult addObject(PObject* object);
    void removeObject(PObject* object);
    PObject* findObject(const char* name) const;
    bool hasObject(const char* name) const;
    uint32_t objectCount() const { return m_nameTree.count(); }
    // Objects in name order.
    PObject* firstObjectByName() const;
    PObject* nextObjectByName(const PObject* object) const;
    // Objects of a class and its subclasses, in class-chain order (type null: every object).
    PObject* firstObjectOfClass(const PTypeRecord* type) const;
    PObject* nextObjectOfClass(const PTypeRecord* type, const PObject* object) const;

    // Copies `source` and appends a suffix ('A' + hex digit, from the least significant nibble of
    // a global counter) until no object has the name; attempts -1 is without limit. 1 for null
    // arguments, 17 when size cannot hold the name plus 8 characters, 14 when attempts run out.
    PResult makeUniqueName(char* destination, uint32_t size, const char* source, int32_t attempts) const;

    PResult pregrowObjectPool(const PTypeRecord* type, uint32_t count);
    PResult registerUpdateNode(PObject* node);
    PResult unregisterUpdateNode(PObject* node);
    PObject* firstUpdateNode() const;
    PObject* nextUpdateNode(const PObject* node) const;

    void addObjectListener(PDatabaseObjectListener* listener);
    void removeObjectListener(PDatabaseObjectListener* listener);

    // ---- loading ------------------------------------------------------------------------------
    void waitUntilLoaded();
    void markLoaded();
    bool isLoaded() const { return m_loaded.load(); }

    // ---- links ----------------------------------------------------------------------------------
    // Sets a link and keeps the cross-database dependencies. 13 when a dependency record cannot be
    // made (the link is set all the same).
    static PResult linkProxy(PObject* owner, PLinkProxyBase& proxy, PObject* target);
    // Links to the object of that name in `database` (5 when there is none, 20 when it is not of
    // the link's class); without a name to the object named "object", if any.
    static PResult resolveLink(PDatabase* database, const char* name, PObject* owner, PLinkProxyBase& proxy,
                               PObject** target);
    static void incrementPendingLinks(PDatabase* database);
    // 17 when the count is 0 already; at 0 the resolve pass runs and its result is returned.
    static PResult decrementPendingLinks(PDatabase* database);
    uint32_t pendingLinkCount() const { return m_pendingLinks.load(); }
    // onLinksResolved on every object of every database that links to this one (itself included)
    // once nothing reachable from it waits for links; the failure recorded last, or 0.
    PResult runResolvePass();

    // ---- properties -------------------------------------------------------------------------
    uint32_t identity() const { return m_registryNode.id; }
    const char* name() const { return m_name; }
    const char* directory() const { return m_directory; }
    const char* creator() const { return m_creator; }
    const char* creationMachine() const { return m_creationMachine; }
    const char* creationDate() const { return m_creationDate; }
    char* creatorText() { return m_creator; }
    char* creationMachineText() { return m_creationMachine; }
    char* creationDateText() { return m_creationDate; }
    float scale[3] = {1.0f, 1.0f, 1.0f};
    float up[3] = {0.0f, 1.0f, 0.0f};
    uint32_t incomingLinkCount() const;
    // Reference count of the dependency on / from another database (0 when none).
    uint32_t outgoingReferences(uint32_t identity) const;
    uint32_t incomingReferences(uint32_t identity) const;
    bool isKept() const { return m_keep.load(); }
    void setKept(bool keep) { m_keep.store(keep); }
    uint32_t guardBits() const;
    PReadWriteLock& lock() { return m_lock; }
    PClassTable* classTable() const { return m_classTable; }

    // ---- internals shared with the link and guard code ----------------------------------------
    // Makes the guard bits on this database's lock match the guards that reach it: bits no guard
    // wants go; bits of settled guards (and `ownBit`, the caller's own guard) are taken.
    void reconcileGuardBits(uint32_t ownBit = 0);
    void pin() { m_pins.fetch_add(1); }
    void unpin() { m_pins.fetch_sub(1); }
    // Guard bits of this database itself (under the link-list mutex).
    void addGuardBit(uint32_t bit);
    void removeGuardBit(uint32_t bit);
    // A guard is settled once it holds everything it reaches; from then on others take its bit
    // where new links lead.
    void settleGuardBit(uint32_t bit);
    static PDatabase* findAndPin(uint32_t identity);

    ~PDatabase() override;

private:
    struct RegistryNode : PRedBlackTreeIdNode {
        PDatabase* database;
    };
    struct UpdateRecord {
        PListLink link;
        PObject* node;
    };
    friend struct RegistryAccess;
    friend struct DependencyAccess;

    PDatabase(uint32_t identity, const char* name, const char* directory);
    bool isWriterThread() const { return m_writerMarker.isOwnedByCurrentThread(); }
    static PResult addDependency(PDatabase* from, PDatabase* to);
    static void removeDependency(PDatabase* from, PDatabase* to);
    static void finishDeletion(PDatabase* database);
    void dropLinkRequests();
    PObject* objectFromClassLink(const PListLink* link) const;

    RegistryNode m_registryNode;
    const char* m_directory = nullptr;
    PReadWriteLock m_lock;
    PMutex m_writerMarker;                 // held by the writer, once per level: tells who writes
    int32_t m_writeDepth = 0;              // touched by the writer only
    PDatabaseObjectListener* m_listeners = nullptr;
    PListLink m_updateList;
    PClassTable* m_classTable = nullptr;
    PRedBlackTree m_nameTree;
    char m_creator[TEXT_SIZE] = {};
    char m_creationMachine[TEXT_SIZE] = {};
    char m_creationDate[TEXT_SIZE] = {};
    char* m_name = nullptr;
    uint32_t m_incomingCount = 0;          // these three under the link-list mutex
    PIdentityRecord* m_incoming = nullptr;
    PIdentityRecord* m_outgoing = nullptr;
    PHandleRecord* m_loadedEvent = nullptr;
    std::atomic<bool> m_loaded{false};
    std::atomic<uint32_t> m_pendingLinks{0};
    std::atomic<bool> m_keep{true};
    uint32_t m_guardBits = 0;              // under the link-list mutex
    uint32_t m_settledGuardBits = 0;       // under the link-list mutex
    std::atomic<int32_t> m_pins{0};        // threads about to use the pointer
    std::atomic<bool> m_dead{false};       // set once deletion holds the lock
    std::atomic<bool> m_reconcileOnUnlock{false};
};

// Holds a database's write lock for a scope.
class PDatabaseLock {
public:
    PDatabaseLock(uint32_t identity, bool waitForLoad) : m_database(PDatabase::lockDatabase(identity, waitForLoad)) {}
    ~PDatabaseLock() { release(); }
    PDatabaseLock(const PDatabaseLock&) = delete;
    PDatabaseLock& operator=(const PDatabaseLock&) = delete;
    PDatabase* get() const { return m_database; }
    explicit operator bool() const { return m_database != nullptr; }
    PDatabase* operator->() const { return m_database; }
    void release()
    {
        if (m_database) {
            PDatabase::unlockDatabase(m_database);
            m_database = nullptr;
        }
    }

private:
    PDatabase* m_database;
};

// The shared copy of a directory text (each distinct text stored once); null for null.
const char* internDirectory(const char* text);

} // namespace ZEMA
