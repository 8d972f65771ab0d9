// Board layouts (board.dat) and the formation table.
#pragma once

#include <cstdint>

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

// ---- layouts (their own module reads board.dat) ----
bool load(int32_t side, int32_t layout);
uint32_t getLayoutFlags(int32_t side);
}
