// Shared inside the user-interface stand-in: SDL start-up, the window table and the screen
// override of the device's full-screen mode.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "windows.h"

namespace win32user {

// Starts SDL's video and event subsystems once, from any thread (the first caller's thread pumps
// events from then on). Falls back to the dummy video driver when no display can be opened, so
// the program still runs headless. False only when SDL cannot start at all.
bool ensureVideo();
// True on the thread that started SDL video: only that thread may pump SDL events.
bool isVideoThread();

// One lock for the window table, the message queue and the cursor and monitor state. Window
// procedures are never called while it is held.
std::recursive_mutex& userLock();

// Milliseconds since the first call; the time stamp of messages and the cursor animation clock.
DWORD tickCount();

// Full-screen override of a display: while a device holds a window full screen, the display
// reports the device's size (as after a display-mode change). {0, 0} when none.
struct DisplayOverride {
    int width = 0;
    int height = 0;
};
DisplayOverride displayOverride(int displayIndex);
void setDisplayOverride(int displayIndex, DisplayOverride value);
// Bounds of a display as this program sees it (the override applied); false for a bad index.
bool displayBounds(int displayIndex, SDL_Rect& bounds);

// The cursor animation: called by the pump and by SetCursor so animated cursors advance.
void animateCursor();

}  // namespace win32user
