// The script commands' way into the running program: fades, the state stack, sounds and music, the
// game camera, the adventure profile and the map state. Installed at start-up, together with the
// common script, which the start-up loader's game-module step reads.
#pragma once

void installProgramScriptServices();
