#include "GuiLock.h"

#include "engine/core/PPlatform.h"

ZEMA::PMutex& guiMutex()
{
    // Zero-initialised static storage: ready before any constructor runs.
    static ZEMA::PMutex mutex;
    return mutex;
}

GuiLock::GuiLock()
{
    guiMutex().lock();
}

GuiLock::~GuiLock()
{
    guiMutex().unlock();
}

bool guiLockHeld()
{
    return guiMutex().isOwnedByCurrentThread();
}
