// The campaign-script module: the compiled script tables (external names, globals, functions),
// the script globals the game exchanges campaign state through, the pool of running processes and
// the extra-enemy list of the encounter check.
//
// One common script is loaded at start-up and stays; one campaign script is loaded behind it and
// replaced when the campaign changes. Both share one index space per table: the common part takes
// indices 0 .. common count - 1 and the campaign part follows directly behind it.
#pragma once

#include <cstdint>

class HIOStream;
class ScriptProcess;

// Capacities of the process-wide tables; a combined count at or over one of them is a fatal data error.
constexpr int32_t SCRIPT_MAX_EXTERNALS = 160;
constexpr int32_t SCRIPT_MAX_GLOBALS = 256;
constexpr int32_t SCRIPT_MAX_FUNCTIONS = 150;
constexpr int32_t SCRIPT_MAX_EXTRA_ENEMIES = 4;

// An instruction as it decodes when execution reaches a given byte of a function (jumps may land
// on any byte), made once when the function is loaded.
struct ScriptDecoded {
    uint8_t opcode;      // SCRIPT_UNDECODABLE when the operand runs past the end of the code
    int32_t operand;     // sign-extended
    uint32_t next;       // position behind the operand
};
constexpr uint8_t SCRIPT_UNDECODABLE = 0xFF;

struct ScriptFunction {
    uint8_t nameLength = 0;
    char* name = nullptr;         // zero-terminated
    uint16_t codeSize = 0;        // bytes
    uint16_t argCount = 0;
    uint16_t localCount = 0;
    uint8_t* code = nullptr;
    ScriptDecoded* decoded = nullptr;   // one entry per code byte
};

// Script globals the game itself uses (the scripts give every other index its meaning).
enum ScriptGlobal : int32_t {
    GLOBAL_MAIN_QUEST_COUNT_FIRST = 44,   // 44..49: one per campaign
    GLOBAL_OBJECTIVE_COUNT_FIRST = 50,    // 50..55: one per campaign
    GLOBAL_BATTLE_XP = 58,
    GLOBAL_CURRENT_MAP = 59,
    GLOBAL_PARTY_NODE = 61,
    GLOBAL_ADVENTURE_STAT_2 = 64,
    GLOBAL_CAMPAIGN_RESTART = 65,
    GLOBAL_ADVENTURE_STAT_1 = 66,
    GLOBAL_WON_GOLD = 67,
    GLOBAL_WON_ORE = 68,
    GLOBAL_WON_GEMS = 69,
    GLOBAL_BATTLE_WON_MARK = 70,
    GLOBAL_HERO_ACTOR = 71,
    GLOBAL_NO_FADE_MAP = 72,
    GLOBAL_HERO_LIFE_FOLLOWS_LEVEL = 73,
    GLOBAL_BATTLE_RETURN_ENABLED = 74,
    GLOBAL_PENDING_ENCOUNTER = 75,
    GLOBAL_ENCOUNTERS_ON = 76,
    GLOBAL_ENCOUNTER_RATE = 77,
};

namespace Script {

// ---- compiled script files ----
// Whole-file load through the file layer (digest-tested); a file that does not open loads nothing.
bool loadCommonFile(const char* path);
bool loadLevelFile(const char* path);
// Reads a compiled script as the common part (allocating the tables on first use) or as the
// campaign part behind it. Returns false when the data is short or a count is over its limit;
// the tables then keep their previous contents.
bool loadCommon(HIOStream& stream);
bool loadLevel(HIOStream& stream);
// Releases the campaign part's names and code; globals keep their values.
void unloadLevel();
// Unloads the campaign part, loads campaign 0..5's script and records the campaign number as
// adventure-profile stat 0 (also for numbers outside 0..5, which load nothing).
void loadCampaignScript(int32_t campaign);
const char* campaignScriptPath(int32_t campaign);   // null outside 0..5
// The data holds campaign 0..5's script (in a mounted archive or on disk).
bool campaignScriptExists(int32_t campaign);
// How a fatal data error (a count at or over its limit) stops the program: by default through
// fatalCheck. Should the handler return, the load is refused and the tables stay as they were.
using FatalHandler = void (*)(const char* message);
void setFatalHandler(FatalHandler handler);   // null puts back the default
bool isLevelLoaded();
// Shutdown: releases every name, code block and the tables themselves.
void unloadAll();

int32_t getExternalCount();     // common + campaign part
int32_t getFunctionCount();     // common + campaign part
int32_t getGlobalCount();       // common + campaign part
int32_t getCommonFunctionCount();
int32_t getCommonGlobalIndex();
// The function's record, null outside the loaded functions.
const ScriptFunction* getFunction(int32_t index);
// The function's name, "" outside the loaded functions.
const char* getFunctionName(int32_t index);
// Index of the first loaded function of that name (common part first), -1 when none.
int32_t findFunction(const char* name);

// ---- globals ----
// Indices outside the loaded globals are reported; the access still happens inside the 256-word
// table, and indices outside 0..255 read 0 and write nothing.
int32_t getGlobal(int32_t globalIndex);
void setGlobal(int32_t globalIndex, int32_t value);

// ---- processes ----
// Starts a process at the function; the index is reported when outside the loaded functions.
// Returns null when the process could not be started (pool full, bad function).
ScriptProcess* startProcess(int32_t function, bool restoresMapHud);
ScriptProcess* spawnProcess(int32_t function, bool restoresMapHud);
ScriptProcess* startProcessByName(const char* name, bool restoresMapHud);
// Runs every unpaused process for this frame and ends the ones that finished.
void updateProcesses(float frameTime);
// A process that runs this many instructions in one frame without waiting is stopped for the frame
// (a script looping without a wait would otherwise hold the game's frame forever).
constexpr int32_t SCRIPT_DEFAULT_FRAME_BUDGET = 4 * 1024 * 1024;
void setFrameInstructionBudget(int32_t instructions);   // 0 or less puts back the default
int32_t getFrameInstructionBudget();
void endProcess(ScriptProcess* process);
void killAllProcesses();
bool isOwnerRunning(int32_t function);
bool findProcessByOwner(int32_t function);
int32_t getProcessCount();
ScriptProcess* getProcess(int32_t position);   // the position-th process in use, null past the end

// ---- extra enemies (filled by the encounter check, emptied by the battle summary) ----
bool addExtraEnemy(int32_t enemyProfile);      // false when the list is full
int32_t getExtraEnemyCount();
int32_t getExtraEnemy(int32_t position);        // -1 outside the list
void clearExtraEnemies();

}  // namespace Script
