// The 65 formation types: pattern size, the computer opponent's two values, and the cell codes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/Game/PuzzleState/board/Layout.h"
#include "engine/core/PMemory.h"

namespace {
// One type as written in the source, with its pattern as text; initTables turns each row into a
// FormationType with an indexable cell array.
struct FormationRow {
    int32_t width, height, moves, weight;
    // Rows from the front (dy = H - 1) to the back (dy = 0), separated by " / ".
    const char* pattern;
};

// The position in this array is the type number that the getters take, so reordering or deleting a
// row renumbers every later type. Numbers 48 to 52 and 62 are zero-sized rows that keep their
// places.
const FormationRow formationRows[NUM_FORMATION_TYPES] = {
    {2, 4, 0, 7, "-3 -3 / 2 -3 / 0 0 / 0 0"},
    {1, 4, 0, 4, "-3 / 1 / 0 / 0"},
    {1, 3, 0, 3, "0 / 0 / 0"},
    {5, 1, 0, 5, "0 0 0 0 0"},
    {4, 1, 0, 4, "0 0 0 0"},
    {3, 1, 0, 3, "0 0 0"},
    {1, 3, 2, 3, "0 / -2 / -2"},
    {1, 3, 1, 3, "0 / 0 / -2"},
    {1, 4, 1, 3, "0 / 0 / -4 / 0"},
    {1, 4, 1, 3, "0 / -4 / 0 / 0"},
    {1, 3, 3, 4, "-3 / 1 / -2"},
    {1, 4, 3, 4, "-3 / 1 / -4 / -2"},
    {1, 4, 2, 4, "-3 / 1 / -2 / -2"},
    {1, 4, 1, 4, "-3 / 1 / 0 / -2"},
    {1, 5, 1, 4, "-3 / 1 / 0 / -4 / 0"},
    {1, 5, 1, 4, "-3 / 1 / -4 / 0 / 0"},
    {3, 1, 1, 2, "0 0 -2"},
    {3, 1, 1, 2, "-2 0 0"},
    {3, 2, 1, 2, "-4 -4 -4 / 0 0 -2"},
    {3, 2, 1, 2, "-4 -4 -4 / 0 -2 0"},
    {3, 2, 1, 2, "-4 -4 -4 / -2 0 0"},
    {3, 2, 1, 4, "0 0 -4 / -4 -4 0"},
    {3, 2, 1, 4, "0 -4 0 / -4 0 -4"},
    {3, 2, 1, 4, "-4 0 0 / 0 -4 -4"},
    {2, 3, 8, 10, "-3 -3 / 2 -3 / -4 -2"},
    {2, 3, 8, 10, "-3 -3 / 2 -3 / -2 -4"},
    {2, 3, 7, 10, "-3 -3 / 2 -3 / -2 -2"},
    {2, 3, 6, 10, "-3 -3 / 2 -3 / -5 0"},
    {2, 3, 6, 10, "-3 -3 / 2 -3 / 0 -5"},
    {2, 4, 6, 10, "-3 -3 / 2 -3 / -2 -2 / -2 -2"},
    {2, 4, 5, 10, "-3 -3 / 2 -3 / 0 -2 / -2 -2"},
    {2, 4, 5, 10, "-3 -3 / 2 -3 / -2 0 / -2 -2"},
    {2, 3, 4, 10, "-3 -3 / 2 -3 / 0 0"},
    {2, 4, 4, 10, "-3 -3 / 2 -3 / 0 -2 / 0 -2"},
    {2, 4, 4, 10, "-3 -3 / 2 -3 / -2 0 / -2 0"},
    {2, 4, 4, 10, "-3 -3 / 2 -3 / 0 0 / -2 -2"},
    {2, 5, 3, 10, "-3 -3 / 2 -3 / 0 0 / -4 0 / -2 -5"},
    {2, 5, 3, 10, "-3 -3 / 2 -3 / 0 0 / 0 -4 / -5 -2"},
    {2, 4, 3, 10, "-3 -3 / 2 -3 / 0 -4 / 0 0"},
    {2, 4, 3, 10, "-3 -3 / 2 -3 / -4 0 / 0 0"},
    {2, 4, 3, 10, "-3 -3 / 2 -3 / 0 0 / 0 -4"},
    {2, 4, 3, 10, "-3 -3 / 2 -3 / 0 0 / -4 0"},
    {2, 4, 2, 10, "-3 -3 / 2 -3 / 0 0 / 0 -2"},
    {2, 4, 2, 10, "-3 -3 / 2 -3 / 0 0 / -2 0"},
    {2, 5, 1, 10, "-3 -3 / 2 -3 / 0 0 / -4 0 / 0 -5"},
    {2, 5, 1, 10, "-3 -3 / 2 -3 / 0 0 / 0 -4 / -5 0"},
    {2, 5, 1, 10, "-3 -3 / 2 -3 / -4 0 / 0 0 / 0 -5"},
    {2, 5, 1, 10, "-3 -3 / 2 -3 / 0 -4 / 0 0 / -5 0"},
    {0, 0, 0, 0, ""},
    {0, 0, 0, 0, ""},
    {0, 0, 0, 0, ""},
    {0, 0, 0, 0, ""},
    {0, 0, 0, 0, ""},
    {3, 3, 0, 5, "0 0 0 / 0 -5 -5 / 0 -5 -5"},
    {3, 3, 0, 5, "0 0 0 / -5 0 -5 / -5 0 -5"},
    {3, 3, 0, 5, "0 0 0 / -5 -5 0 / -5 -5 0"},
    {3, 3, 0, 5, "0 -5 -5 / 0 0 0 / 0 -5 -5"},
    {3, 3, 0, 5, "-5 0 -5 / 0 0 0 / -5 0 -5"},
    {3, 3, 0, 5, "-5 -5 0 / 0 0 0 / -5 -5 0"},
    {3, 3, 0, 5, "0 -5 -5 / 0 -5 -5 / 0 0 0"},
    {3, 3, 0, 5, "-5 0 -5 / -5 0 -5 / 0 0 0"},
    {3, 3, 0, 5, "-5 -5 0 / -5 -5 0 / 0 0 0"},
    {0, 0, 0, 0, ""},
    {3, 4, 0, 6, "-3 -3 -5 / 2 -3 -5 / 0 0 -5 / 0 0 0"},
    {3, 4, 0, 6, "-5 -3 -3 / -5 2 -3 / -5 0 0 / 0 0 0"},
};

// Runtime form of a row, indexed as pattern[dx][dy] with dy 0 at the back. The pattern stays null
// for zero-sized types, before initTables and after releaseTables.
struct FormationType {
    int32_t anchor, width, height, moves, weight;
    int32_t** pattern;
};
FormationType formationTable[NUM_FORMATION_TYPES];
bool tablesBuilt = false;

// The unsigned cast turns negative numbers into huge ones, so a single comparison rejects both -1
// and 65.
bool validType(int32_t type) { return (uint32_t)type < (uint32_t)NUM_FORMATION_TYPES; }
}  // namespace

// Parses the text patterns once; later calls return at once until releaseTables resets the flag.
// Before the first call the getters answer 0 and a null pattern for valid types.
void Layout::initTables() {
    if (tablesBuilt) return;
    tablesBuilt = true;
    for (int32_t t = 0; t < NUM_FORMATION_TYPES; ++t) {
        const FormationRow& row = formationRows[t];
        FormationType& ft = formationTable[t];
        ft.anchor = 0;
        ft.width = row.width;
        ft.height = row.height;
        ft.moves = row.moves;
        ft.weight = row.weight;
        ft.pattern = nullptr;
        if (row.width == 0 || row.height == 0) continue;
        ft.pattern = static_cast<int32_t**>(ZEMA::alignedMalloc16(sizeof(int32_t*) * (size_t)row.width));
        // All cells of a type share one block and the column pointers step through it by height,
        // which is why releaseTables frees only pattern[0] and then the pointer array.
        int32_t* cells = static_cast<int32_t*>(ZEMA::alignedMalloc16(sizeof(int32_t) * (size_t)(row.width * row.height)));
        for (int32_t dx = 0; dx < row.width; ++dx) ft.pattern[dx] = cells + dx * row.height;
        const char* p = row.pattern;
        for (int32_t r = 0; r < row.height; ++r) {
            // Text rows run front to back while dy counts from the back. Type 0 is 4 high, so its
            // first text row fills dy 3, and the 2 that opens the second row lands in
            // pattern[0][2].
            int32_t dy = row.height - 1 - r;
            for (int32_t dx = 0; dx < row.width; ++dx) {
                while (*p == ' ' || *p == '/') ++p;
                char* end = nullptr;
                // strtol moves end past the number it read. If a pattern held fewer numbers than
                // width times height, the remaining cells would silently become 0, so the text
                // must match the size.
                ft.pattern[dx][dy] = (int32_t)std::strtol(p, &end, 10);
                p = end;
            }
        }
    }
}

// Pattern pointers handed out earlier dangle after this call. Sizes and values stay readable, and
// initTables can build the patterns again.
void Layout::releaseTables() {
    for (FormationType& ft : formationTable) {
        if (!ft.pattern) continue;
        ZEMA::alignedFree(ft.pattern[0]);
        ZEMA::alignedFree(ft.pattern);
        ft.pattern = nullptr;
    }
    tablesBuilt = false;
}

int32_t Layout::getFormationAnchor(int32_t t) { return validType(t) ? formationTable[t].anchor : -1; }
int32_t Layout::getFormationWidth(int32_t t) { return validType(t) ? formationTable[t].width : -1; }
int32_t Layout::getFormationHeight(int32_t t) { return validType(t) ? formationTable[t].height : -1; }
// Returns the row's third number, moves; getFormationSize returns the fourth, weight, and not the
// cell count. Both give -1 for an invalid type.
int32_t Layout::getFormationPriority(int32_t t) { return validType(t) ? formationTable[t].moves : -1; }
int32_t Layout::getFormationSize(int32_t t) { return validType(t) ? formationTable[t].weight : -1; }
// The caller gets the shared table itself, not a copy, so writing through it changes the type for
// everyone. Null means an invalid or zero-sized type, or tables not built.
int32_t** Layout::getFormationPattern(int32_t t) { return validType(t) ? formationTable[t].pattern : nullptr; }
