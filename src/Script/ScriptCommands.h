// The registry of the 153 built-in script commands, bound by number: each entry names the command,
// the words it takes from the stack (last argument on top), whether it leaves a result, how it may
// make its process wait, the handler that runs it and the poll that ends its wait.
//
// The control, video and sound commands are handled here, and so are the waits whose end condition
// only asks the application shell (camera, fade, state stack). The dialogue, map, camera, battle
// and campaign commands are implemented with their subsystems, which install their handlers (and
// the polls of actor, party and popup waits) with setScriptCommand / setScriptWait; until one does,
// its entry runs a stand-in that takes the command's arguments, leaves 0 where the command answers
// a value and never blocks.
#pragma once

#include <cstdint>

#include "ScriptCommandTable.h"

class ScriptProcess;

// A command's handler; false stops the process for this frame (blocking commands set the wait first).
using ScriptCommandFn = bool (*)(ScriptProcess& process);

enum class ScriptWaitResult {
    Pending,   // keep waiting: the process stops for this frame
    Done,      // the wait ends and the process goes on in the same step
    Stop,      // the poll did its own work; the process stops for this frame
};
using ScriptWaitFn = ScriptWaitResult (*)(ScriptProcess& process, float frameTime);

struct ScriptCommandInfo {
    const char* name;
    uint8_t argCount;        // words taken from the stack; a string argument is one word (its index)
    bool hasResult;          // leaves one word
    ScriptBlocking blocking;
    ScriptCommandFn run;     // never null
    ScriptWaitFn poll;       // null: the command has no wait of its own
};

// The entry of a command number, null outside 0..152.
const ScriptCommandInfo* getScriptCommand(int32_t number);
// Command number of a name, -1 when no command has it.
int32_t findScriptCommand(const char* name);
// Installed by the subsystem that implements a command (or by a test's fake).
void setScriptCommand(int32_t number, ScriptCommandFn run);
void setScriptWait(int32_t number, ScriptWaitFn poll);
// Puts every entry back to the handlers this module starts with.
void resetScriptCommands();

// The shared blocking step of commands that can block: after OP_WAIT_NEXT, records the wait and
// answers false; otherwise answers true (the process goes on).
bool blockIfWaitRequested(ScriptProcess& process, int32_t command, int32_t argument);
// The same for commands that always block.
bool blockOn(ScriptProcess& process, int32_t command, int32_t argument);
