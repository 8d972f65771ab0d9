#pragma once

// CEGUI keeps no locks of its own, yet screens load schemes, layouts and binding files on the
// "StatePreload" thread while the main thread injects input and draws. The rule is one recursive
// lock: any thread holds it for the whole of each call sequence into CEGUI (a layout load, an
// injection, a render pass, a window walk). Nothing that waits on another thread may run while it
// is held.

#include <cstdint>

namespace ZEMA { class PMutex; }

ZEMA::PMutex& guiMutex();

// Holds the GUI lock for its lifetime. Recursive: a holder may take it again.
class GuiLock {
public:
    GuiLock();
    ~GuiLock();
    GuiLock(const GuiLock&) = delete;
    GuiLock& operator=(const GuiLock&) = delete;
};

// True when the calling thread holds the GUI lock (for assertions in code that must be called
// with it held).
bool guiLockHeld();
