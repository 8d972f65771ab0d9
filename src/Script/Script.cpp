/*
 * Loads compiled scripts into fixed tables and manages the processes that run their functions. The
 * common script fills the front of the external, global and function tables, and one level script
 * sits directly behind it, so the common counts are also the level's base indices and the common
 * script has to be loaded first. A load reads the whole script into a ScriptPart, and only then
 * frees the old entries, installs the new ones and sets the counts. Processes come from a fixed
 * pool: starting one takes a slot, updateProcesses runs them each frame, and endProcess returns
 * the slot.
 */
#include "Script.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ScriptProcess.h"
#include "ScriptServices.h"
#include "foundation/FileAccess.h"
#include "foundation/HIOStream.h"
#include "foundation/IEngine.h"
#include "engine/scene/PStream.h"
#include "foundation/Util.h"
#include "src/Util/DataReader.h"
#include "src/Util/FixedPool.h"

namespace {

// Copying this struct copies only the pointer. Whoever hands an entry over must blank its own
// copy, as installPart does, or the bytes would be freed twice.
struct ExternalName {
    uint16_t length = 0;
    uint8_t* bytes = nullptr;   // exactly `length` bytes, unterminated
};

ExternalName s_externals[SCRIPT_MAX_EXTERNALS];
int32_t s_globals[SCRIPT_MAX_GLOBALS];
ScriptFunction s_functions[SCRIPT_MAX_FUNCTIONS];

int32_t s_commonExternalCount = 0;
// Both the number of common globals and the index of the level's first global.
int32_t commonGlobalIndex = 0;
int32_t commonFunctionIndex = 0;
int32_t s_levelExternalCount = 0;
// Counts the level's globals alone; getGlobalCount adds the common ones.
int32_t num_global_vars = 0;
int32_t num_functions = 0;
bool s_levelLoaded = false;

Script::FatalHandler s_fatalHandler = nullptr;

FixedPool<ScriptProcess> s_processes(SCRIPT_PROCESS_COUNT);

int32_t s_frameBudget = Script::SCRIPT_DEFAULT_FRAME_BUDGET;

int32_t s_extraEnemies[SCRIPT_MAX_EXTRA_ENEMIES];
int32_t s_extraEnemyCount = 0;

// An installed handler may return, so callers still have to leave with false after this call.
void reportFatal(const char* format, int32_t count)
{
    char message[128];
    std::snprintf(message, sizeof message, format, count);
    if (s_fatalHandler)
        s_fatalHandler(message);
    else
        fatalCheck(false, "%s", message);
}

// Blanks the entry after freeing it, so releasing it a second time does nothing. releaseFunction
// works the same way.
void releaseExternal(ExternalName& name)
{
    delete[] name.bytes;
    name = ExternalName{};
}

void releaseFunction(ScriptFunction& function)
{
    delete[] function.name;
    delete[] function.code;
    delete[] function.decoded;
    function = ScriptFunction{};
}

// Decodes at each byte offset, not just where instructions begin, so that execution can continue
// at any offset without decoding again. The index into decoded is therefore the byte offset in the
// code.
void decodeFunction(ScriptFunction& f)
{
    f.decoded = new ScriptDecoded[f.codeSize ? f.codeSize : 1u];
    for (uint32_t at = 0; at < f.codeSize; ++at) {
        const uint8_t instruction = f.code[at];
        const uint32_t sizeCode = instruction >> SCRIPT_OPERAND_SHIFT;
        // Size codes 0, 1 and 2 give the operand's length directly, and 3 means four bytes. An
        // instruction at offset 10 with size code 3 has its next one at 15.
        const uint32_t bytes = sizeCode == 3 ? 4 : sizeCode;
        ScriptDecoded& d = f.decoded[at];
        d.next = at + 1 + bytes;
        d.operand = 0;
        // The operand would run past the end of the code, so the entry is marked before any
        // operand byte is read. With 12 bytes of code, a two-byte operand at offset 10 gives next
        // 13 and ends up here.
        if (d.next > f.codeSize) {
            d.opcode = SCRIPT_UNDECODABLE;
            continue;
        }
        d.opcode = instruction & SCRIPT_OPCODE_MASK;
        uint32_t value = 0;
        // The lowest byte comes first: 0x34 followed by 0x12 gives 0x1234.
        for (uint32_t i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(f.code[at + 1 + i]) << (8 * i);
        // Short operands are sign-extended, so the single byte 0xFF becomes -1.
        if (bytes == 1) d.operand = static_cast<int8_t>(value);
        else if (bytes == 2) d.operand = static_cast<int16_t>(value);
        else d.operand = static_cast<int32_t>(value);
    }
}

// A part read completely before anything in the tables changes, so that a damaged file or a count
// over its limit leaves the loaded scripts as they were.
struct ScriptPart {
    std::vector<ExternalName> externals;
    std::vector<int32_t> globals;
    std::vector<ScriptFunction> functions;

    // Frees whatever the part still owns: everything read so far after a failed read, and nothing
    // after installPart, which leaves blank entries. A ScriptPart must not be copied, since both
    // copies would free the same buffers.
    ~ScriptPart()
    {
        for (ExternalName& e : externals) releaseExternal(e);
        for (ScriptFunction& f : functions) releaseFunction(f);
    }
};

// Reads one compiled script; the limits count the entries already loaded in front of it.
bool readPart(HIOStream& stream, ScriptPart& part, int32_t externalBase, int32_t globalBase,
              int32_t functionBase)
{
    // The stream holds the external names, the starting values of the globals, all function names
    // and then all function bodies, each group led by its count except the bodies, which share the
    // count of the names.
    DataReader in(stream);
    uint16_t count = 0;

    if (!in.u16(count)) return false;
    // A sum equal to the limit is refused too, so at least one slot of the table stays free. The
    // globals and functions below follow the same rule.
    if (externalBase + count >= SCRIPT_MAX_EXTERNALS) {
        reportFatal("ERROR: number of external functions %d exceeds the maximum!\n", externalBase + count);
        return false;
    }
    part.externals.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t length = 0;
        // The length is checked against the stream before the buffer is allocated, so a damaged
        // length ends the load here.
        if (!in.u16(length) || !in.holds(length, 1)) return in.fail();
        ExternalName name;
        name.length = length;
        name.bytes = new uint8_t[length ? length : 1];
        // The part takes ownership before the bytes are read, so its destructor frees the buffer
        // however the load ends.
        part.externals.push_back(name);
        in.bytes(name.bytes, length);
    }

    if (!in.u16(count)) return false;
    if (globalBase + count >= SCRIPT_MAX_GLOBALS) {
        reportFatal("ERROR: number of global variables %d exceeds the maximum!\n", globalBase + count);
        return false;
    }
    if (!in.holds(count, 4)) return in.fail();
    part.globals.resize(count);
    // The single reads go unchecked because the test above has already covered all count values of
    // four bytes.
    for (uint16_t i = 0; i < count; ++i) in.s32(part.globals[i]);

    if (!in.u16(count)) return false;
    if (functionBase + count >= SCRIPT_MAX_FUNCTIONS) {
        reportFatal("ERROR: number of script functions %d exceeds the maximum!\n", functionBase + count);
        return false;
    }
    part.functions.resize(count);
    for (ScriptFunction& f : part.functions) {
        uint16_t word = 0;
        if (!in.u16(word)) return false;
        // Only the low byte is the length; the high byte carries nothing.
        const uint8_t length = static_cast<uint8_t>(word & 0xFF);
        if (!in.holds(length, 1)) return in.fail();
        f.nameLength = length;
        // One byte more than the length, for the terminator; nameLength does not count it.
        f.name = new char[length + 1u];
        in.bytes(f.name, length);
        f.name[length] = 0;
    }
    // Bodies come in the same order as the names, so this second pass matches them by position. If
    // it stops halfway, the remaining functions have null code pointers, which releaseFunction
    // accepts.
    for (ScriptFunction& f : part.functions) {
        if (!in.u16(f.codeSize) || !in.u16(f.argCount) || !in.u16(f.localCount)) return false;
        if (!in.holds(f.codeSize, 1)) return in.fail();
        f.code = new uint8_t[f.codeSize ? f.codeSize : 1];
        in.bytes(f.code, f.codeSize);
        decodeFunction(f);
    }
    return true;
}

// Moves a read part into the tables behind the given bases.
void installPart(ScriptPart& part, int32_t externalBase, int32_t globalBase, int32_t functionBase)
{
    // Target slots are overwritten without being freed, so the callers release old entries first.
    // Blanking the source hands over ownership, while the vectors keep their sizes, from which the
    // callers then take the new counts.
    for (size_t i = 0; i < part.externals.size(); ++i) {
        s_externals[externalBase + i] = part.externals[i];
        part.externals[i] = ExternalName{};
    }
    for (size_t i = 0; i < part.globals.size(); ++i) s_globals[globalBase + i] = part.globals[i];
    for (size_t i = 0; i < part.functions.size(); ++i) {
        s_functions[functionBase + i] = part.functions[i];
        part.functions[i] = ScriptFunction{};
    }
}

// Finds the level's entries through the current counts, so it has to run before any of them
// change.
void releaseLevelEntries()
{
    for (int32_t i = 0; i < s_levelExternalCount; ++i) releaseExternal(s_externals[s_commonExternalCount + i]);
    for (int32_t i = 0; i < num_functions; ++i) releaseFunction(s_functions[commonFunctionIndex + i]);
    s_levelExternalCount = 0;
    num_functions = 0;
}

HIOStream* openScriptFile(const char* path)
{
    return openHIOStream(path, byteOrderLittle);
}

}  // namespace

namespace Script {

void setFatalHandler(FatalHandler handler)
{
    s_fatalHandler = handler;
}

// Reads with all bases at zero, so the limits are checked as if the tables were empty. A failed
// read returns before unloadAll and keeps the loaded scripts.
bool loadCommon(HIOStream& stream)
{
    ScriptPart part;
    if (!readPart(stream, part, 0, 0, 0)) return false;
    // A second common load replaces everything loaded so far.
    unloadAll();
    installPart(part, 0, 0, 0);
    s_commonExternalCount = static_cast<int32_t>(part.externals.size());
    commonGlobalIndex = static_cast<int32_t>(part.globals.size());
    commonFunctionIndex = static_cast<int32_t>(part.functions.size());
    s_levelExternalCount = 0;
    num_global_vars = 0;
    num_functions = 0;
    return true;
}

bool loadLevel(HIOStream& stream)
{
    ScriptPart part;
    if (!readPart(stream, part, s_commonExternalCount, commonGlobalIndex, commonFunctionIndex)) return false;
    // The old level is released only after the new one has been read, and before installPart
    // overwrites its slots.
    if (s_levelLoaded || num_functions || s_levelExternalCount) releaseLevelEntries();
    installPart(part, s_commonExternalCount, commonGlobalIndex, commonFunctionIndex);
    s_levelExternalCount = static_cast<int32_t>(part.externals.size());
    num_global_vars = static_cast<int32_t>(part.globals.size());
    num_functions = static_cast<int32_t>(part.functions.size());
    s_levelLoaded = true;
    return true;
}

bool loadCommonFile(const char* path)
{
    std::unique_ptr<HIOStream> stream(openScriptFile(path));
    return stream && loadCommon(*stream);
}

bool loadLevelFile(const char* path)
{
    std::unique_ptr<HIOStream> stream(openScriptFile(path));
    return stream && loadLevel(*stream);
}

// Frees the level's externals and functions. Its globals keep their values and are still counted
// by getGlobalCount, so isLevelLoaded has to be asked whether they belong to a loaded level.
void unloadLevel()
{
    s_levelLoaded = false;
    releaseLevelEntries();
}

// The campaign number is the position in the table; numbers outside 0 to 5 give null.
const char* campaignScriptPath(int32_t campaign)
{
    static const char* const paths[] = {
        "res/system/script.Prologue_1", "res/system/script.Thessil_1", "res/system/script.Corvale_1",
        "res/system/script.Velg_1",     "res/system/script.Kazmir_1",  "res/system/script.Orrath_1",
    };
    return campaign >= 0 && campaign < 6 ? paths[campaign] : nullptr;
}

bool campaignScriptExists(int32_t campaign)
{
    const char* path = campaignScriptPath(campaign);
    if (!path) return false;
    if (IEngine::fileExists(path)) return true;
    // The disk is asked the way a load asks it (names match whatever their case).
    ZEMA::PStream* stream = IEngine::openFileStream(path);
    if (!stream) return false;
    stream->close();
    delete stream;
    return true;
}

// Unloads first, so a missing or damaged script leaves no level loaded, whereas loadLevel alone
// would keep the old one. The campaign number is stored in profile stat 0 in either case.
void loadCampaignScript(int32_t campaign)
{
    unloadLevel();
    if (const char* path = campaignScriptPath(campaign)) loadLevelFile(path);
    scriptServices().setAdventureProfileStat(0, campaign);
}

bool isLevelLoaded()
{
    return s_levelLoaded;
}

void unloadAll()
{
    // The level must go first, since its entries are found through the common counts that are
    // zeroed below.
    unloadLevel();
    for (int32_t i = 0; i < s_commonExternalCount; ++i) releaseExternal(s_externals[i]);
    for (int32_t i = 0; i < commonFunctionIndex; ++i) releaseFunction(s_functions[i]);
    s_commonExternalCount = 0;
    commonGlobalIndex = 0;
    commonFunctionIndex = 0;
    num_global_vars = 0;
}

int32_t getExternalCount() { return s_commonExternalCount + s_levelExternalCount; }
int32_t getFunctionCount() { return commonFunctionIndex + num_functions; }
int32_t getGlobalCount() { return commonGlobalIndex + num_global_vars; }
int32_t getCommonFunctionCount() { return commonFunctionIndex; }
int32_t getCommonGlobalIndex() { return commonGlobalIndex; }

// The pointer leads into the table itself, so what it shows changes when scripts are loaded or
// unloaded.
const ScriptFunction* getFunction(int32_t index)
{
    return index >= 0 && index < getFunctionCount() ? &s_functions[index] : nullptr;
}

const char* getFunctionName(int32_t index)
{
    const ScriptFunction* f = getFunction(index);
    return f && f->name ? f->name : "";
}

int32_t findFunction(const char* name)
{
    if (!name) return -1;
    const size_t length = std::strlen(name);
    for (int32_t i = 0; i < getFunctionCount(); ++i) {
        const ScriptFunction& f = s_functions[i];
        // The first match wins, and common functions are searched before the level's, so a level
        // function with the name of a common one is not found here. Comparing the lengths first
        // keeps memcmp within both names.
        if (f.name && f.nameLength == length && std::memcmp(f.name, name, length) == 0) return i;
    }
    return -1;
}

// An index past the loaded globals is logged, but the table is still read as long as the index
// lies within it; outside the table the result is 0. setGlobal treats its index the same way and
// drops writes outside the table.
int32_t getGlobal(int32_t globalIndex)
{
    if (globalIndex < 0 || globalIndex >= getGlobalCount())
        logAssert("global_idx < commonGlobalIndex + num_global_vars", __FILE__, "Script::getGlobal", __LINE__,
                  "Global index %d out of bounds", globalIndex);
    return globalIndex >= 0 && globalIndex < SCRIPT_MAX_GLOBALS ? s_globals[globalIndex] : 0;
}

void setGlobal(int32_t globalIndex, int32_t value)
{
    if (globalIndex < 0 || globalIndex >= getGlobalCount())
        logAssert("global_idx < commonGlobalIndex + num_global_vars", __FILE__, "Script::setGlobal", __LINE__,
                  "Global index %d out of bounds", globalIndex);
    if (globalIndex >= 0 && globalIndex < SCRIPT_MAX_GLOBALS) s_globals[globalIndex] = value;
}

// ---- processes ----

ScriptProcess* spawnProcess(int32_t function, bool restoresMapHud)
{
    const ScriptFunction* f = getFunction(function);
    if (!f) {
        logAssert("function in range", __FILE__, "Script::spawnProcess", __LINE__,
                  "Function index %d out of bounds", function);
        return nullptr;
    }
    if (f->argCount != 0) {
        // Its frame would begin below the stack.
        logAssert("argCount == 0", __FILE__, "Script::spawnProcess", __LINE__,
                  "Function %d takes arguments and cannot start a process", function);
        return nullptr;
    }
    ScriptProcess* process = s_processes.take();
    if (!process) {
        logAssert("process pool not full", __FILE__, "Script::spawnProcess", __LINE__,
                  "No free script process for function %d", function);
        return nullptr;
    }
    // Clears what the slot's previous process may have left before the new one starts.
    process->reset();
    process->start(function, restoresMapHud);
    return process;
}

ScriptProcess* startProcess(int32_t function, bool restoresMapHud)
{
    if (function < 0 || function >= getFunctionCount()) {
        logAssert("function < commonFunctionIndex + num_functions", __FILE__, "Script::startProcess", __LINE__,
                  "Function index %d out of bounds", function);
        return nullptr;
    }
    return spawnProcess(function, restoresMapHud);
}

// An unknown name gives null without a log entry, unlike an index that is out of range.
ScriptProcess* startProcessByName(const char* name, bool restoresMapHud)
{
    const int32_t function = findFunction(name);
    return function < 0 ? nullptr : startProcess(function, restoresMapHud);
}

// A paused process is not run, but it is still ended once its running flag is off. If A ends among
// A, B and C, C moves to position 0, B runs next, and C waits for the following frame.
void updateProcesses(float frameTime)
{
    for (int32_t i = 0; i < s_processes.count(); ++i) {
        ScriptProcess* process = s_processes.at(i);
        if (!process->paused) process->run(frameTime);
        // Ending moves the last process in use into position i; it runs next frame.
        if (!process->running) endProcess(process);
    }
}

void setFrameInstructionBudget(int32_t instructions)
{
    // Zero or a negative number brings back the default budget.
    s_frameBudget = instructions > 0 ? instructions : SCRIPT_DEFAULT_FRAME_BUDGET;
}

int32_t getFrameInstructionBudget()
{
    return s_frameBudget;
}

void endProcess(ScriptProcess* process)
{
    if (!process) return;
    // The service is told before the reset, while the process still holds its fields.
    if (process->restoresMapHud) scriptServices().onTriggeredScriptEnded(*process);
    process->reset();
    s_processes.release(process);
}

void killAllProcesses()
{
    while (s_processes.count() > 0) endProcess(s_processes.at(0));
}

bool isOwnerRunning(int32_t function)
{
    for (int32_t i = 0; i < s_processes.count(); ++i) {
        const ScriptProcess* p = s_processes.at(i);
        if (p->running && p->startFunction == function) return true;
    }
    return false;
}

// Also finds a process that has stopped running but has not been ended yet, which isOwnerRunning
// leaves out.
bool findProcessByOwner(int32_t function)
{
    for (int32_t i = 0; i < s_processes.count(); ++i)
        if (s_processes.at(i)->startFunction == function) return true;
    return false;
}

int32_t getProcessCount() { return s_processes.count(); }
ScriptProcess* getProcess(int32_t position) { return s_processes.at(position); }

// ---- extra enemies ----

bool addExtraEnemy(int32_t enemyProfile)
{
    // A full list refuses the new entry and stays as it is.
    if (s_extraEnemyCount >= SCRIPT_MAX_EXTRA_ENEMIES) return false;
    s_extraEnemies[s_extraEnemyCount++] = enemyProfile;
    return true;
}

int32_t getExtraEnemyCount() { return s_extraEnemyCount; }

int32_t getExtraEnemy(int32_t position)
{
    return position >= 0 && position < s_extraEnemyCount ? s_extraEnemies[position] : -1;
}

// Resetting the count is enough: the old values stay in the array, but getExtraEnemy answers -1
// for positions at or beyond the count.
void clearExtraEnemies() { s_extraEnemyCount = 0; }

}  // namespace Script
