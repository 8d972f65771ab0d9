// The script commands' way into the running program: fades, the state stack, sounds and music, the
// game camera, the adventure profile and the map state. Installed at start-up, together with the
// common script, which the start-up loader's game-module step reads.
#pragma once

#include <cstdint>

void installProgramScriptServices();
// The save-slot screen a chapter's end opens (the menus install it; the map library cannot see them).
void setSaveSlotMenuOpener(void (*open)(int32_t mode));
