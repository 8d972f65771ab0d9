#include "PlaceholderState.h"

#include "foundation/IEngine.h"
#include "windows.h"

void PlaceholderState::enter()
{
    OutputDebugStringA("Placeholder state: the boot states are not built yet; the window shows an empty frame.\n");
    // What the boot sequence does once it has run.
    if (engine) {
        engine->installStateHooks();
        engine->markStarted();
    }
}
