#include "ScriptCommands.h"

#include <cstring>
#include <array>
#include <utility>

#include "ScriptCommandTable.h"
#include "ScriptControlCommands.h"
#include "ScriptProcess.h"
#include "ScriptServices.h"

namespace {

// Stand-in for a command whose subsystem has not installed its handler: it keeps the stack as the
// real command would (arguments taken, 0 answered) and never blocks.
template <int N>
bool standIn(ScriptProcess& process)
{
    // The popped values are dropped; what matters is that the stack ends at the depth the script
    // was compiled for.
    for (int i = 0; i < kScriptCommandShapes[N].argCount; ++i) process.pop();
    if (kScriptCommandShapes[N].hasResult) process.push(0);
    return true;
}

// Expands the indices 0 to 152 into one standIn instantiation each. A handler receives just the
// process and not its command number, so the number has to be part of the function itself.
template <size_t... N>
constexpr std::array<ScriptCommandFn, sizeof...(N)> makeStandIns(std::index_sequence<N...>)
{
    return {&standIn<static_cast<int>(N)>...};
}

struct Handlers {
    ScriptCommandFn run;
    ScriptWaitFn poll;
};

// The commands and waits this module implements itself.
struct OwnHandler {
    // Used as an index into s_table without a range check, so it has to stay within 0 to 152.
    int32_t number;
    ScriptCommandFn run;
    ScriptWaitFn poll;
};

const OwnHandler kOwn[] = {
    {0, ScriptControl::spawnScript, nullptr},
    {1, ScriptControl::waitFrame, nullptr},
    {2, ScriptControl::waitTicks, ScriptControl::pollTicks},
    {3, ScriptControl::callByIndex, nullptr},
    {4, ScriptControl::getInputScheme, nullptr},
    {5, ScriptControl::playVideo, ScriptControl::pollVideo},
    {6, ScriptControl::yieldWait, ScriptControl::pollFirst},
    {7, ScriptControl::queryZero, nullptr},
    {11, ScriptControl::discard, nullptr},
    {93, ScriptControl::ignoreMusicStrings, nullptr},
    {94, ScriptControl::setMusicCue, nullptr},
    {95, ScriptControl::setMusicPair, nullptr},
    {96, ScriptControl::registerMapMusic, ScriptControl::pollFirst},
    {97, ScriptControl::playMusicCue, nullptr},
    {98, ScriptControl::resetMapMusic, ScriptControl::pollFirst},
    {99, ScriptControl::enterDefaultAmbience, nullptr},
    {100, ScriptControl::setMusicNameA, nullptr},
    {101, ScriptControl::setMusicNameB, nullptr},
    {102, ScriptControl::playSound, ScriptControl::pollSound},
    {103, ScriptControl::playUniqueSound, nullptr},
    {104, ScriptControl::discard, nullptr},
    {105, ScriptControl::discard, nullptr},
    {111, ScriptControl::discard, nullptr},
    {128, ScriptControl::offerSave, ScriptControl::pollSaveQuestion},
    {152, ScriptControl::tutorialEvent, ScriptControl::pollTutorial},
    // Waits of commands implemented with their subsystems (their handlers come from there).
    {9, nullptr, ScriptControl::pollDialogueCamera},
    {21, nullptr, ScriptControl::pollRewardGone},
    {22, nullptr, ScriptControl::pollRewardGone},
    {137, nullptr, ScriptControl::pollRewardGone},
    {138, nullptr, ScriptControl::pollRewardGone},
    {58, nullptr, ScriptControl::pollCamera},
    {59, nullptr, ScriptControl::pollCamera},
    {64, nullptr, ScriptControl::pollCamera},
    {65, nullptr, ScriptControl::pollCamera},
    {66, nullptr, ScriptControl::pollCamera},
    {60, nullptr, ScriptControl::pollFade},
    {61, nullptr, ScriptControl::pollFade},
    {67, nullptr, ScriptControl::pollFade},
    {83, nullptr, ScriptControl::pollMapTop},
    {123, nullptr, ScriptControl::pollUnitSelectionGone},
    {129, nullptr, ScriptControl::pollNever},
};

// Static storage, so a pointer from getScriptCommand stays valid; later installs and resets show
// through it.
ScriptCommandInfo s_table[SCRIPT_COMMAND_COUNT];
bool s_tableReady = false;

void fillTable()
{
    static const auto standIns = makeStandIns(std::make_index_sequence<SCRIPT_COMMAND_COUNT>{});
    for (int32_t i = 0; i < SCRIPT_COMMAND_COUNT; ++i)
        s_table[i] = ScriptCommandInfo{kScriptCommandShapes[i].name, kScriptCommandShapes[i].argCount, kScriptCommandShapes[i].hasResult,
                                       kScriptCommandShapes[i].blocking, standIns[i], nullptr};
    for (const OwnHandler& own : kOwn) {
        if (own.run) s_table[own.number].run = own.run;
        s_table[own.number].poll = own.poll;
    }
    s_tableReady = true;
}

ScriptCommandInfo* table()
{
    // Filling before the first access of any kind keeps a handler that is installed early from
    // being overwritten by a later first fill.
    if (!s_tableReady) fillTable();
    return s_table;
}

}  // namespace

const ScriptCommandInfo* getScriptCommand(int32_t number)
{
    if (number < 0 || number >= SCRIPT_COMMAND_COUNT) return nullptr;
    return &table()[number];
}

int32_t findScriptCommand(const char* name)
{
    return scriptCommandNumber(name);
}

void setScriptCommand(int32_t number, ScriptCommandFn run)
{
    // A null handler is ignored, which keeps run callable in each entry.
    if (number < 0 || number >= SCRIPT_COMMAND_COUNT || !run) return;
    table()[number].run = run;
}

void setScriptWait(int32_t number, ScriptWaitFn poll)
{
    // Unlike a handler, a null poll is accepted: it takes the command's wait away.
    if (number < 0 || number >= SCRIPT_COMMAND_COUNT) return;
    table()[number].poll = poll;
}

void resetScriptCommands()
{
    // Also discards the handlers and polls that subsystems installed, so they have to install them
    // again afterwards.
    fillTable();
}

// ---- services ----

namespace {
ScriptServices s_neutralServices;
ScriptServices* s_services = &s_neutralServices;
}  // namespace

ScriptServices& scriptServices()
{
    return *s_services;
}

void setScriptServices(ScriptServices* services)
{
    // Just the pointer is kept: the object has to outlive its use here, or be replaced by passing
    // null before it is destroyed.
    s_services = services ? services : &s_neutralServices;
}
