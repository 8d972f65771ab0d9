// Board layouts (board.dat) and the formation table.
#pragma once

#include <cstdint>

class HIOStream;

constexpr int32_t NUM_FORMATION_TYPES = 65;

namespace Layout {
// ---- formation table ----
void initTables();
void releaseTables();
int32_t getFormationAnchor(int32_t type);
int32_t getFormationWidth(int32_t type);
int32_t getFormationHeight(int32_t type);
int32_t getFormationPriority(int32_t type);
int32_t getFormationSize(int32_t type);
// W column arrays of H codes (dx then dy from the back); callers pass 0..64. Null for an empty type.
int32_t** getFormationPattern(int32_t type);

// ---- layouts (board.dat) ----
constexpr int32_t NUM_TYPES = 130;
constexpr int32_t MAX_NUM_PLAYERS = 2;
constexpr int32_t RECORD_SIZE = 260;
constexpr int32_t NUM_MOVES = 96;
constexpr int32_t GRID_COLUMNS = 8;
constexpr int32_t GRID_ROWS = 6;

// One record of board.dat as the battle reads it.
struct Record {
    uint32_t properties = 0;
    int16_t scriptA = 0;
    uint8_t scriptB = 0;
    uint8_t scriptC = 0;
    int16_t scriptD = 0;
    int16_t goalTextId = -1;
    uint8_t moves[NUM_MOVES] = {};
    uint8_t arguments[NUM_MOVES] = {};
    uint8_t barrier[GRID_COLUMNS] = {};
    uint8_t grid[GRID_COLUMNS * GRID_ROWS] = {};  // column by column: grid[c * 6 + r]
    uint8_t cell(int32_t column, int32_t row) const { return grid[column * GRID_ROWS + row]; }
};

void reset();
// Caches the layout of a side (true when the record was read from the file).
bool load(int32_t side, int32_t layout);
bool readRecord(HIOStream* stream, Record& record);
int32_t getCachedLayout(int32_t side);
// The cached record of a side (never null; an empty record for a side outside 0..1).
const Record& getRecord(int32_t side);
uint32_t getLayoutFlags(int32_t side);
// Scripted move of a computer opponent: the code (100 or more ends the script) and its argument.
int32_t getMoveCode(int32_t side, int32_t step);
int32_t getMoveArgument(int32_t side, int32_t step);

int32_t entityKindOfCode(int32_t code);
int32_t entityTypeOfCode(int32_t code);
int32_t colourOfCode(int32_t code);
// Whether a code names an entity the battle's tables hold (codes come from a file).
bool isPlaceableCode(int32_t code);
void requestResources(int32_t layout, int32_t faction, int32_t side);

int32_t getGoalTextId();
bool hasNoScriptValues();
int32_t getScriptValueA();
int32_t getScriptValueB();
int32_t getScriptValueC();
bool hasNoScriptValueD();
int32_t getScriptValueD();
}
