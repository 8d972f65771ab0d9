// The special-battle layouts of board.dat: a cache of one record per side, the cell-code decoding
// and the header values the intro and summary screens read.
#include "src/Game/PuzzleState/board/Layout.h"

#include <cstring>

#include "src/Game/PuzzleState/Entities/Boss.h"
#include "src/Game/PuzzleState/Entities/Entity.h"
#include "src/Game/PuzzleState/Entities/Target.h"
#include "foundation/FileAccess.h"
#include "foundation/HIOStream.h"
#include "foundation/Util.h"

namespace Layout {
namespace {

// Reads one fixed-size record per side from the board file and answers questions about it from
// memory. load() comes first: it seeks to the layout's record, readRecord() decodes the bytes and
// blankCoveredCells() tidies the grid, after which the getters and requestResources() work from
// the cached copy. cachedLayout holds the number each side last asked for, with -1 for no layout,
// and several getters check it before they trust the record. The code functions need no cached
// state and turn a cell byte into kind, type and colour.
const char* const BOARD_FILE = "res/system/board.dat";

int32_t cachedLayout[MAX_NUM_PLAYERS] = {-1, -1};
Record cachedRecord[MAX_NUM_PLAYERS];
const Record emptyRecord{};

bool validSide(int32_t side) { return side >= 0 && side < MAX_NUM_PLAYERS; }

// The cast through uint16_t keeps the bit pattern, so the bytes FF FF come out as -1 rather than
// 65535.
int16_t le16(const uint8_t* p) { return (int16_t)(uint16_t)(p[0] | (p[1] << 8)); }

// A multi-cell entity is kept once, at its origin; the cells it covers are emptied so that
// placement and resource requests see it once.
void blankCoveredCells(Record& r) {
    // Footprints grow toward higher columns and rows only, and this scan visits cells in that same
    // direction. An origin is therefore met before the cells it covers, which are already 255 when
    // their turn comes and cannot act as origins themselves.
    for (int32_t row = 0; row < GRID_ROWS; ++row) {
        for (int32_t col = 0; col < GRID_COLUMNS; ++col) {
            int32_t code = r.cell(col, row);
            // 255 is the empty mark. Zero is not empty: it is the code of a unit.
            if (code == 255) continue;
            int32_t kind = entityKindOfCode(code);
            if (kind == 255) continue;
            int32_t type = entityTypeOfCode(code);
            int32_t w = Entity::getKindWidth(kind, type);
            int32_t h = Entity::getKindHeight(kind, type);
            for (int32_t dx = 0; dx < w; ++dx)
                for (int32_t dy = 0; dy < h; ++dy) {
                    if (dx == 0 && dy == 0) continue;
                    // A footprint reaching past the grid is the file's fault: stay inside it.
                    if (col + dx >= GRID_COLUMNS || row + dy >= GRID_ROWS) continue;
                    // The grid is stored column by column. A 2 by 2 entity at column 1, row 2 has
                    // index 8 and clears 9, 14 and 15.
                    r.grid[(col + dx) * GRID_ROWS + row + dy] = 255;
                }
        }
    }
}

}  // namespace

// Forgetting the numbers makes the next load() of a side read the file again, even for the layout
// it had before.
void reset() {
    cachedLayout[0] = cachedLayout[1] = -1;
}

// The offsets follow the file's packing: 12 header bytes, 96 moves from 12, 96 arguments from 108,
// 8 barrier codes from 204 and 48 grid codes from 212, ending at 260, which is RECORD_SIZE. A
// change to one of these sizes shifts what follows it.
bool readRecord(HIOStream* stream, Record& r) {
    uint8_t raw[RECORD_SIZE];
    if (!stream || stream->remaining() < (uint32_t)RECORD_SIZE) return false;
    if (stream->read(raw, RECORD_SIZE, 1, true) != 1) return false;
    r.properties = (uint32_t)raw[0] | ((uint32_t)raw[1] << 8) | ((uint32_t)raw[2] << 16) | ((uint32_t)raw[3] << 24);
    r.scriptA = le16(raw + 4);
    r.scriptB = raw[6];
    r.scriptC = raw[7];
    r.scriptD = le16(raw + 8);
    r.goalTextId = le16(raw + 10);
    std::memcpy(r.moves, raw + 12, NUM_MOVES);
    std::memcpy(r.arguments, raw + 108, NUM_MOVES);
    std::memcpy(r.barrier, raw + 204, GRID_COLUMNS);
    std::memcpy(r.grid, raw + 212, GRID_COLUMNS * GRID_ROWS);
    return true;
}

bool load(int32_t side, int32_t layout) {
    if (!validSide(side)) {
        logAssert("_side >= 0 && _side < MAX_NUM_PLAYERS", __FILE__, __func__, __LINE__, "Invalid player side!\n");
        return false;
    }
    // False also means that the layout was already cached, so callers must not take it as a failed
    // read.
    if (cachedLayout[side] == layout) return false;
    cachedLayout[side] = layout;
    Record& r = cachedRecord[side];
    if (layout < 0) {
        // getLayoutFlags() does not look at cachedLayout, so the flags are cleared here; the other
        // fields keep their old values.
        r.properties = 0;
        return false;
    }
    if (layout >= NUM_TYPES) {
        logAssert("_layout < BoardLayouts::NUM_TYPES", __FILE__, __func__, __LINE__, "Invalid board layout!\n");
        // No record stands behind it: the side has no layout, rather than the last one read.
        cachedLayout[side] = -1;
        r.properties = 0;
        return false;
    }
    HIOStream* stream = openHIOStream(BOARD_FILE, byteOrderLittle);
    if (!stream) return false;
    bool read = false;
    // The whole record must lie within the file: layout 2 starts at byte 520 and needs a size of
    // at least 780.
    if (stream->size() >= (uint32_t)((layout + 1) * RECORD_SIZE)) {
        stream->seek((uint32_t)(layout * RECORD_SIZE));
        Record fresh;
        read = readRecord(stream, fresh);
        if (read) r = fresh;
    }
    delete stream;
    if (read) blankCoveredCells(r);
    return read;
}

int32_t getCachedLayout(int32_t side) { return validSide(side) ? cachedLayout[side] : -1; }

// The cached number is not checked here, so a caller has to ask getCachedLayout() whether the
// record belongs to a current layout.
const Record& getRecord(int32_t side) { return validSide(side) ? cachedRecord[side] : emptyRecord; }

uint32_t getLayoutFlags(int32_t side) { return validSide(side) ? cachedRecord[side].properties : 0; }

int32_t getMoveCode(int32_t side, int32_t step) {
    // A step beyond the script yields 255, which callers read as the end because codes of 100 or
    // more end it.
    if (!validSide(side) || cachedLayout[side] < 0 || step < 0 || step >= NUM_MOVES) return 255;
    return cachedRecord[side].moves[step];
}

int32_t getMoveArgument(int32_t side, int32_t step) {
    if (!validSide(side) || cachedLayout[side] < 0 || step < 0 || step >= NUM_MOVES) return 0;
    return cachedRecord[side].arguments[step];
}

int32_t entityKindOfCode(int32_t code) {
    if (code >= 0 && code <= 26) return KIND_UNIT;
    if (code >= 27 && code <= 29) return KIND_WALL;
    if (code >= 30 && code <= 99) return KIND_TARGET;
    if (code >= 100 && code <= 115) return KIND_BOSS;
    return 255;
}

// Unit codes run in three blocks of nine, one for each group of three types. Within a block the
// remainder by 3 picks the type and the group of three picks the colour: code 13 gives type 1 + 3
// = 4 and, in colourOfCode(), colour (13 % 9) / 3 = 1.
int32_t entityTypeOfCode(int32_t code) {
    if (code >= 0 && code <= 8) return code % 3;
    if (code >= 9 && code <= 17) return code % 3 + 3;
    if (code >= 18 && code <= 26) return code % 3 + 6;
    if (code >= 27 && code <= 29) return code % 3;
    if (code >= 30 && code <= 99) return code - 30;
    if (code >= 100 && code <= 115) return code - 100;
    return 255;
}

int32_t colourOfCode(int32_t code) { return (code >= 0 && code < 27) ? (code % 9) / 3 : -1; }

// The code ranges for targets and bosses are fixed, so their types are also checked against the
// real table sizes.
bool isPlaceableCode(int32_t code) {
    int32_t kind = entityKindOfCode(code);
    int32_t type = entityTypeOfCode(code);
    if (kind == KIND_TARGET) return type < Target::NUM_TYPES;
    if (kind == KIND_BOSS) return type < Boss::NUM_TYPES;
    return kind != 255;
}

void requestResources(int32_t layout, int32_t faction, int32_t side) {
    if (layout < 0 || !validSide(side)) return;
    // The record comes from the side's cache and layout is tested only for being negative, so
    // load() must have run for this side before.
    const Record& r = cachedRecord[side];
    auto request = [&](int32_t code) {
        if (code == 255 || !isPlaceableCode(code)) return;
        Entity::requestResources(faction, entityKindOfCode(code), entityTypeOfCode(code), -1, side);
    };
    for (int32_t c = 0; c < GRID_COLUMNS; ++c) request(r.barrier[c]);
    for (int32_t i = 0; i < GRID_COLUMNS * GRID_ROWS; ++i) request(r.grid[i]);
}

int32_t getGoalTextId() { return cachedLayout[0] < 0 ? -1 : cachedRecord[0].goalTextId; }

bool hasNoScriptValues() {
    const Record& r = cachedRecord[0];
    return cachedLayout[0] < 0 || (r.scriptA == 1 && r.scriptB == 0 && r.scriptC == 0);
}

// A first value of 1 counts as 0 once either of the other two is set: 1, 0, 5 gives 0, while 3, 0,
// 5 gives 3. With 1, 0, 0 it stays 1, the combination hasNoScriptValues() reports as none.
int32_t getScriptValueA() {
    const Record& r = cachedRecord[0];
    return (r.scriptA == 1 && (r.scriptB != 0 || r.scriptC != 0)) ? 0 : r.scriptA;
}

int32_t getScriptValueB() { return cachedRecord[0].scriptB; }
int32_t getScriptValueC() { return cachedRecord[0].scriptC; }
bool hasNoScriptValueD() { return cachedLayout[0] < 0 || cachedRecord[0].scriptD == 0; }
int32_t getScriptValueD() { return cachedRecord[0].scriptD; }

}  // namespace Layout
