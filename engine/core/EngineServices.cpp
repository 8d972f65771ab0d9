#include "EngineServices.h"

#include "PDatabase.h"
#include "PLinkInternal.h"
#include "PObject.h"

namespace {

// One bit per attached guard, shared by the whole process.
ZEMA::PMutex g_listenerMaskMutex;
uint32_t g_listenerMask = 0;

uint32_t takeListenerBit()
{
    ScopedLock guard(g_listenerMaskMutex);
    const uint32_t free = ~g_listenerMask & ZEMA::PDatabase::ALL_READER_BITS;
    const uint32_t bit = free & (~free + 1);
    g_listenerMask |= bit;
    return bit;
}

void returnListenerBit(uint32_t bit)
{
    ScopedLock guard(g_listenerMaskMutex);
    g_listenerMask &= ~bit;
}

// The guard's bit is set on the database itself, then every database it reaches takes it. Once
// that is done the guard is settled, and whatever became reachable meanwhile is taken too; from
// then on whoever adds a link takes the bit along.
void attachGuard(ZEMA::PDatabase* database, uint32_t bit)
{
    for (int pass = 0; pass < 2; ++pass) {
        ZEMA::LinkInternal::DatabaseList reach;
        {
            ScopedLock links(ZEMA::LinkInternal::linkListMutex());
            if (pass == 0)
                database->addGuardBit(bit);
            else
                database->settleGuardBit(bit);
            ZEMA::LinkInternal::collectLinked(database, reach);
        }
        for (uint32_t i = 0; i < reach.size(); ++i)
            reach[i]->reconcileGuardBits(bit);
    }
}

void detachGuard(ZEMA::PDatabase* database, uint32_t bit)
{
    ZEMA::LinkInternal::DatabaseList reach;
    {
        ScopedLock links(ZEMA::LinkInternal::linkListMutex());
        database->removeGuardBit(bit);
        ZEMA::LinkInternal::collectLinked(database, reach);
    }
    for (uint32_t i = 0; i < reach.size(); ++i)
        reach[i]->reconcileGuardBits();
}

} // namespace

void DatabaseListener::attach(DatabaseListener& guard, uint32_t identity, bool waitForLoad)
{
    detach(guard);
    guard.bit = takeListenerBit();
    if (!guard.bit)
        return;
    // The pin keeps the database's memory while the guard holds it.
    ZEMA::PDatabase* database = ZEMA::PDatabase::findAndPin(identity);
    if (!database)
        return;
    if (waitForLoad)
        database->waitUntilLoaded();
    attachGuard(database, guard.bit);
    guard.database = database;
}

void DatabaseListener::detach(DatabaseListener& guard)
{
    if (ZEMA::PDatabase* database = guard.database) {
        detachGuard(database, guard.bit);
        guard.database = nullptr;
        database->unpin();
    }
    if (guard.bit) {
        returnListenerBit(guard.bit);
        guard.bit = 0;
    }
}

ZEMA::PObject* castToNode(ZEMA::PObject* object)
{
    if (!object)
        return nullptr;
    // Looked up on every call: the node class registers itself, possibly after this file's users.
    const ZEMA::PTypeRecord* node = ZEMA::findClassByName("NODE");
    return node && object->isA(node) ? object : nullptr;
}
