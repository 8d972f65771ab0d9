// Small services the engine shares with the application: database guards, the node cast and the
// empty diagnostic hook. (ScopedLock, the scope guard of an engine mutex, is in PPlatform.h.)
#pragma once

#include <cstdint>

#include "PPlatform.h"

namespace ZEMA {
class PDatabase;
class PObject;
} // namespace ZEMA

// A database guard: while attached it holds a reader bit of its own on the database and on every
// database that one links to, directly or through others (also on databases linked later), so no
// writer can change them. Up to 31 guards can be attached at once.
struct DatabaseListener {
    ZEMA::PDatabase* database = nullptr;   // null when the database was not live
    uint32_t bit = 0;                      // 0 when none

    // Takes the lowest free guard bit and read-locks the database (after waiting for its load when
    // asked) and everything it links to. `database` stays null when the database is not live or
    // no bit is free. A database whose write lock the calling thread holds is read-locked only
    // once that thread releases it.
    static void attach(DatabaseListener& guard, uint32_t identity, bool waitForLoad);
    // Releases everything attach took; harmless on a guard that holds nothing, or twice.
    static void detach(DatabaseListener& guard);
};

// A database guard released when it goes out of scope.
class ListenerSlotGuard : public DatabaseListener {
public:
    ListenerSlotGuard() = default;
    ListenerSlotGuard(uint32_t identity, bool waitForLoad) { attach(*this, identity, waitForLoad); }
    ~ListenerSlotGuard() { release(); }
    ListenerSlotGuard(const ListenerSlotGuard&) = delete;
    ListenerSlotGuard& operator=(const ListenerSlotGuard&) = delete;
    void release() { detach(*this); }
};

// The object when it is a "NODE" or derived from it, else null (also while no NODE class is
// registered). Node code static_casts the result to its own class.
ZEMA::PObject* castToNode(ZEMA::PObject* object);

// Stands where a diagnostic hook is called; does nothing.
template <typename... Arguments>
inline void emptyFunction(Arguments&&...)
{
}
