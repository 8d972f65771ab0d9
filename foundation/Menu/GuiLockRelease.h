// Lets the GUI lock go for a scope, however deeply the calling thread holds it, and takes it back
// to the same depth afterwards. Sprite, text and font loads run inside one: a texture upload from
// a preload thread waits for the main thread, which may be waiting for the GUI lock.
#pragma once

#include "engine/core/PPlatform.h"
#include "foundation/GuiLock.h"

class GuiLockRelease {
public:
    GuiLockRelease()
    {
        while (guiLockHeld()) {
            guiMutex().unlock();
            ++m_levels;
        }
    }
    ~GuiLockRelease()
    {
        for (int m = 0; m < m_levels; ++m) guiMutex().lock();
    }
    GuiLockRelease(const GuiLockRelease&) = delete;
    GuiLockRelease& operator=(const GuiLockRelease&) = delete;

private:
    int m_levels = 0;
};
