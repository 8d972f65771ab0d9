// Internals shared by the database, link and guard code. Not for use outside engine/core.
//
// Lock order: a request-tree mutex (pending, in progress, failed, registered), then the link-list
// mutex, then the registry lock; the pending-count mutex is taken alone. No thread blocks on a
// database lock while it holds any of these.
#pragma once

#include <cstdint>

#include "PPlatform.h"
#include "PRedBlackTree.h"

namespace ZEMA {

class PDatabase;
class PLinkRequestBase;

namespace LinkInternal {

// Guards every database's incoming and outgoing lists, incoming count and guard bits.
PMutex& linkListMutex();
PMutex& pendingCountMutex();

// A registry reader bit held for a scope (read lock on the registry).
class RegistryReader {
public:
    RegistryReader();
    ~RegistryReader();
    RegistryReader(const RegistryReader&) = delete;
    RegistryReader& operator=(const RegistryReader&) = delete;

private:
    uint32_t m_bit;
};

// The live database of that identity; the caller holds a RegistryReader (or the link-list mutex,
// under which no database leaves the registry).
PDatabase* lookupLive(uint32_t identity);

// A growable list of databases, each pinned while in the list.
class DatabaseList {
public:
    DatabaseList() = default;
    ~DatabaseList() { clear(); }
    DatabaseList(const DatabaseList&) = delete;
    DatabaseList& operator=(const DatabaseList&) = delete;

    bool contains(const PDatabase* database) const;
    // Pins and appends the database unless listed; false without memory.
    bool add(PDatabase* database);
    uint32_t size() const { return m_count; }
    PDatabase* operator[](uint32_t index) const { return m_items[index]; }
    void clear();   // unpins

private:
    PDatabase** m_items = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};

// Under the link-list mutex: the start and every live database reachable from it through outgoing
// (or incoming) lists, breadth-first, pinned.
void collectLinked(PDatabase* start, DatabaseList& list);
void collectLinking(PDatabase* start, DatabaseList& list);

// The request trees.
struct RequestTree {
    PRedBlackTree tree;
    PMutex mutex;
};
RequestTree& pendingTree();
RequestTree& inProgressTree();
RequestTree& failedTree();
RequestTree& registeredTree();

// Removes and deletes every request whose owner belongs to the database (any tree but the in-
// progress one, whose requests a loading thread holds), taking back the load count of pending ones.
void dropRequestsOf(const PDatabase* database);
// True while a request of the database is in progress.
bool hasRequestInProgress(const PDatabase* database);

} // namespace LinkInternal
} // namespace ZEMA
