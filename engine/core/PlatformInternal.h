// Helpers shared by the platform layer's sources.
#pragma once

#include "PPlatform.h"

namespace ZEMA {

// Waits without limit on an event and resets it; false when there is no event or either step fails.
bool waitAndReset(PHandleRecord* event);

// Installs a new event in `slot` unless one is there; the event in the slot (null when none could
// be created).
PHandleRecord* ensureEventIn(PHandleRecord** slot);

// Closes the event in `slot`, if any, and clears the slot.
PResult releaseEventIn(PHandleRecord** slot);

// Reports a lock's failing wake-up event once per process on the standard error.
void reportLockFallback(const char* what);

} // namespace ZEMA
