// The computer opponent's move search and board evaluation. The search tries every allowed move of
// one piece, every allowed deletion, a reinforcement call and the hero spell on the trial board and
// keeps the best-scoring candidate. Scores are sums of products of value maps; they may exceed 32
// bits, so they wrap in unsigned arithmetic (identical on every machine) instead of overflowing.
#include <cstring>
#include <initializer_list>

#include "AI.h"
#include "src/Game/PuzzleState/Entities/Entity.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "src/Game/PuzzleState/board/Layout.h"
#include "src/Game/PuzzleState/rules/Spell.h"

namespace {
// The sum is formed in uint32_t, where wrap-around is defined, and converted back: 2147483647 + 1
// becomes -2147483648. Plain signed addition would be undefined there.
int32_t wadd(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
int32_t wsub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
// Large factors keep just the low 32 bits of the product, so 65536 * 65536 gives 0. A score may
// therefore change sign, and callers must not read its size as exact.
int32_t wmul(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }
// Truncating division that never traps (zero divisor or the one overflowing quotient).
int32_t wdiv(int32_t a, int32_t b) {
    if (b == 0) return 0;
    // INT32_MIN / -1 has no int32_t result and can trap, so the negation is done with wrapping and
    // gives INT32_MIN back.
    if (b == -1) return wsub(0, a);
    return a / b;
}
int32_t imax(int32_t a, int32_t b) { return a > b ? a : b; }

// The groups overlap: 63 and 64 are power types as well as special ones, and 62 is both medium and
// special. Such a formation collects the multipliers of both groups in buildValueMaps.
bool isPowerType(int32_t t) { return t == 0 || (t >= 24 && t <= 52) || t == 63 || t == 64; }
bool isMediumType(int32_t t) { return t == 1 || (t >= 10 && t <= 15) || t == 62; }
bool isWallType(int32_t t) { return (t >= 3 && t <= 5) || (t >= 16 && t <= 23); }
bool isSpecialType(int32_t t) { return t >= 53 && t <= 64; }

// Null goes in and null comes out, and a piece of another kind gives null too, so callers can test
// the result instead of checking the kind first.
Units* asUnit(Entity* e) { return e && e->kind == KIND_UNIT ? static_cast<Units*>(e) : nullptr; }
const Units* asUnit(const Entity* e) { return e && e->kind == KIND_UNIT ? static_cast<const Units*>(e) : nullptr; }
// Gives -1 for an empty cell or a piece that is not a unit, which matches none of the classes 0
// (core), 1 (medium) and 2 (power). Callers can compare without a null test.
int32_t sizeClassOf(const Entity* e) {
    const Units* u = asUnit(e);
    return u ? u->sizeClass : -1;
}
int32_t colourOf(const Entity* e) {
    const Units* u = asUnit(e);
    return u ? u->colour : -1;
}
// Values count medium units twice and power units three times.
int32_t bySize(const Entity* e, int32_t v) {
    // A value of 10 stays 10 for a core unit, becomes 20 for a medium and 30 for a power unit.
    // Walls and other pieces have class -1 and keep v as it is.
    int32_t s = sizeClassOf(e);
    return s == 1 ? wmul(v, 2) : s == 2 ? wmul(v, 3) : v;
}
// Reads the formation mark under a cell, or -1 outside the board. The marks are those of the
// latest matching pass on that board, so results are meaningful only after predictFormations, or
// the board's own recognition, has run.
int32_t cellType(const GameBoard* b, int32_t c, int32_t r) {
    return b->inside(c, r) ? b->markGrid[GameBoard::cellIndex(c, r)] : -1;
}
int32_t cellPriority(const GameBoard* b, int32_t c, int32_t r) {
    int32_t t = cellType(b, c, r);
    return t < 0 ? -1 : Layout::getFormationPriority(t);
}
// Priority 2 or less is the limit that predictFormations also uses when it declares a tried piece
// decisive. The search uses this test to leave such formations untouched.
bool decisivePower(const GameBoard* b, int32_t c, int32_t r) {
    int32_t t = cellType(b, c, r);
    return t >= 0 && isPowerType(t) && Layout::getFormationPriority(t) <= 2;
}
bool isIdleUnit(const Entity* e) { return e && e->kind == KIND_UNIT && e->state == 0; }
// Rows grow toward the front: a piece at row 2 with height 2 has its front row at 3.
int32_t frontRowOf(const Entity* e) { return e->getRow() + e->height - 1; }
// The slot of a player on a board, -1 when it is not on it (no complaint: the search asks about
// the opponent's board too).
int32_t slotOn(const GameBoard* b, const Player* p) {
    return b->players[0] == p ? 0 : b->players[1] == p ? 1 : -1;
}

// Grids of a real board that the prediction borrows; restored afterwards so that the board's
// own recognition never sees a predicted match.
struct GridGuard {
    // A null board turns the guard into a no-op, which lets buildValueMaps declare it
    // unconditionally and still leave the marks on the simulation boards.
    GameBoard* board;
    int32_t mark[BOARD_CELLS];
    Entity* scan[BOARD_CELLS];
    explicit GridGuard(GameBoard* b) : board(b) {
        if (!board) return;
        std::memcpy(mark, board->markGrid, sizeof mark);
        std::memcpy(scan, board->scanGrid, sizeof scan);
    }
    // Restoring in the destructor covers every way out of the scope that borrowed the grids.
    ~GridGuard() {
        if (!board) return;
        std::memcpy(board->markGrid, mark, sizeof mark);
        std::memcpy(board->scanGrid, scan, sizeof scan);
    }
};
}  // namespace

// ---------------------------------------------------------------- board counts

int32_t AI::countIdleUnits(const GameBoard* b, int32_t sizeClass) {
    // A medium unit fills two cells and a power unit four, so cells are counted first and divided
    // at the end: eight power cells are two units.
    int32_t cells = 0;
    for (int32_t c = 0; c < b->columns; ++c)
        for (int32_t r = 0; r < b->rows; ++r) {
            Entity* e = b->getCell(c, r);
            if (isIdleUnit(e) && sizeClassOf(e) == sizeClass) ++cells;
        }
    int32_t per = sizeClass == 1 ? 2 : sizeClass == 2 ? 4 : 1;
    return cells / per;
}

// Walks each column up from row 0 and counts idle core units of the colour until something else
// stands in the way. Empty cells are passed over, as are units of another colour in a formation of
// priority 0. A column holding red core, gap, red core, wall, red core thus gives 2 for red.
int32_t AI::frontCoreCount(const GameBoard* b, int32_t colour) {
    int32_t n = 0;
    for (int32_t c = 0; c < b->columns; ++c)
        for (int32_t r = 0; r < b->rows; ++r) {
            Entity* e = b->getCell(c, r);
            if (!e) continue;
            if (e->kind == KIND_UNIT && colourOf(e) != colour && cellPriority(b, c, r) == 0) continue;
            if (isIdleUnit(e) && sizeClassOf(e) == 0 && colourOf(e) == colour) {
                ++n;
                continue;
            }
            break;
        }
    return n;
}

// Depends on the marks of the last prediction for this board. Both the mark and the unit must be
// medium, so a core unit inside a medium formation does not add to the count, which is halved
// because a medium unit covers two cells.
int32_t AI::mediumFormationUnits(const GameBoard* b, int32_t colour) {
    int32_t cells = 0;
    for (int32_t c = 0; c < b->columns; ++c)
        for (int32_t r = 0; r < b->rows; ++r) {
            Entity* e = b->getCell(c, r);
            int32_t t = cellType(b, c, r);
            if (e && t >= 0 && isMediumType(t) && sizeClassOf(e) == 1 && colourOf(e) == colour) ++cells;
        }
    return cells / 2;
}

// The power counterpart of mediumFormationUnits: four marked cells make one unit.
int32_t AI::powerFormationUnits(const GameBoard* b, int32_t colour) {
    int32_t cells = 0;
    for (int32_t c = 0; c < b->columns; ++c)
        for (int32_t r = 0; r < b->rows; ++r) {
            Entity* e = b->getCell(c, r);
            int32_t t = cellType(b, c, r);
            if (e && t >= 0 && isPowerType(t) && sizeClassOf(e) == 2 && colourOf(e) == colour) ++cells;
        }
    return cells / 4;
}

// Measures how crowded rows 0 to 2 are around idle power units; buildValueMaps rewards a drop in
// it. A unit in row 0 adds 2 and one in row 1 adds 1, plus 1 for each foreign occupied cell ahead
// of it up to row 2. A two-by-two unit at row 0 with two cores at row 2 gives 2 + 2 = 4.
int32_t AI::frontPowerCongestion(const GameBoard* b) {
    int32_t n = 0;
    for (int32_t i = 0; i < b->entityCount; ++i) {
        Entity* e = b->entities[i];
        if (!isIdleUnit(e) || sizeClassOf(e) != 2) continue;
        int32_t row = e->getRow();
        if (row < 0 || row > 1) continue;
        n += 2 - row;
        for (int32_t c = e->getCol(); c < e->getCol() + e->width; ++c)
            for (int32_t r = row + 1; r <= 2; ++r)
                if (b->inside(c, r) && b->getCell(c, r) && b->getCell(c, r) != e) ++n;
    }
    return n;
}

// Same-coloured cores count up to two per column of the power unit, since own stops at 2; cores of
// other colours count without a limit. Three matching cores and one foreign core in a column give
// same 2 and other 1.
int32_t AI::coreInFrontOfPower(const GameBoard* b, bool sameColour) {
    int32_t same = 0, other = 0;
    for (int32_t i = 0; i < b->entityCount; ++i) {
        Entity* e = b->entities[i];
        if (!isIdleUnit(e) || sizeClassOf(e) != 2 || colourOf(e) < 0) continue;
        for (int32_t c = e->getCol(); c < e->getCol() + e->width; ++c) {
            int32_t own = 0;
            for (int32_t r = frontRowOf(e) + 1; r < b->rows; ++r) {
                Entity* f = b->getCell(c, r);
                if (!f || sizeClassOf(f) != 0) continue;
                if (colourOf(f) == colourOf(e)) {
                    if (own < 2) ++own;
                } else {
                    ++other;
                }
            }
            same += own;
        }
    }
    return sameColour ? same : other;
}

// Compares the remaining turns of charging formations with the full charge time of the piece. A
// piece needing 3 turns is linked to same-coloured formations that have exactly 3 turns left.
int32_t AI::countLinkedFormations(const GameBoard* b, Entity* piece) {
    Units* u = asUnit(piece);
    if (!u) return 0;
    int32_t n = 0;
    for (int32_t i = 0; i < b->formationCount; ++i) {
        Units* f = asUnit(b->formations[i]);
        if (f && f->state == 2 && f->colour == u->colour && f->turnsLeft() == (int32_t)u->turnsToCharge) ++n;
    }
    return n;
}

// Adds the full strength of each formation that overlaps the span and strikes within the given
// turns. The strength is not split: a formation of strength 12 over two columns adds 12 to a query
// for either one, so results for single columns must not be summed into a board total.
int32_t AI::chargingStrengthIn(const GameBoard* b, int32_t column, int32_t width, int32_t turns) {
    if (!b) return 0;
    int32_t sum = 0;
    for (int32_t i = 0; i < b->formationCount; ++i) {
        Units* f = asUnit(b->formations[i]);
        if (!f || f->state != 2 || f->turnsLeft() > turns) continue;
        // Both spans are inclusive; a formation is skipped when it ends before the first column or
        // starts after the last.
        int32_t c0 = f->getCol(), c1 = c0 + f->width - 1;
        if (c1 < column || c0 > column + width - 1) continue;
        sum = wadd(sum, f->strength);
    }
    return sum;
}

// A wide piece belongs to its left-most column, so a piece over columns 2 and 3 counts for column
// 2 and not for a query that starts at 3. The count may run past the board edge; the loop stops
// there.
int32_t AI::columnStrength(const GameBoard* b, int32_t column, int32_t count) {
    int32_t sum = 0;
    for (int32_t c = column; c < column + count && c < b->columns; ++c)
        for (int32_t r = 0; r < b->rows; ++r) {
            Entity* e = b->getCell(c, r);
            // A piece is counted once, at its left-most column and front row.
            if (e && e->getCol() == c && frontRowOf(e) == r) sum = wadd(sum, e->strength);
        }
    return sum;
}

// Looks at the single row directly behind the piece. At row 0 that row is -1, and the inside test
// keeps it from being read.
int32_t AI::countCoreBehind(const GameBoard* b, Entity* piece) {
    int32_t n = 0, r = piece->getRow() - 1;
    for (int32_t c = piece->getCol(); c < piece->getCol() + piece->width; ++c) {
        Entity* e = b->inside(c, r) ? b->getCell(c, r) : nullptr;
        if (isIdleUnit(e) && sizeClassOf(e) == 0) ++n;
    }
    return n;
}

// A negative size class or colour matches everything. The result counts cells, so a medium unit
// standing lengthwise in the column counts twice. Units in power formations or in formations of
// priority 0 are left out, while unmarked ones count because their priority is -1.
int32_t AI::countFormationUnitsInFront(const GameBoard* b, Entity* piece, int32_t sizeClass, int32_t colour) {
    int32_t n = 0;
    for (int32_t c = piece->getCol(); c < piece->getCol() + piece->width; ++c)
        for (int32_t r = frontRowOf(piece) + 1; r < b->rows; ++r) {
            Entity* e = b->getCell(c, r);
            if (!isIdleUnit(e)) continue;
            if (sizeClass >= 0 && sizeClassOf(e) != sizeClass) continue;
            if (colour >= 0 && colourOf(e) != colour) continue;
            int32_t t = cellType(b, c, r);
            if ((t >= 0 && isPowerType(t)) || cellPriority(b, c, r) == 0) continue;
            ++n;
        }
    return n;
}

// Gives -1 when the column has no wall. Equal walls keep the lowest row, because a later one must
// be strictly weaker to replace it.
int32_t AI::weakestWallRow(const GameBoard* b, int32_t column) {
    int32_t row = -1, least = 0;
    for (int32_t r = 0; r < b->rows; ++r) {
        Entity* e = b->getCell(column, r);
        if (!e || e->kind != KIND_WALL) continue;
        if (row < 0 || e->strength < least) row = r, least = e->strength;
    }
    return row;
}

// Type and colour must both match, and the column may be any one the leader covers, not just its
// left-most. Null means that no such formation exists.
Entity* AI::findFormationLeader(const GameBoard* b, int32_t column, int32_t type, int32_t colour) {
    for (int32_t i = 0; i < b->formationCount; ++i) {
        Units* f = asUnit(b->formations[i]);
        if (!f || f->type != type || f->colour != colour) continue;
        if (column >= f->getCol() && column < f->getCol() + f->width) return f;
    }
    return nullptr;
}

// ---------------------------------------------------------------- masks

uint32_t AI::idleUnitColumnMask(const GameBoard* b, int32_t sizeClass) {
    // Column 0 is the highest of eight bits: units in columns 0 and 7 give 0x81. The other column
    // masks and testColumnBit share this order, so they can be combined directly; the limit of 8
    // keeps the shift within range.
    uint32_t mask = 0;
    for (int32_t c = 0; c < b->columns && c < 8; ++c)
        for (int32_t r = 0; r < b->rows; ++r) {
            Entity* e = b->getCell(c, r);
            if (isIdleUnit(e) && sizeClassOf(e) == sizeClass) mask |= 1u << (7 - c);
        }
    return mask;
}

bool AI::testColumnBit(uint32_t mask, int32_t column, int32_t width) {
    // Tests the right-most column of the span. For column 2 and width 2 that is column 3, bit
    // 0x10. A column outside 0 to 7 gives false.
    int32_t c = column + width - 1;
    return c >= 0 && c < 8 && (mask & (1u << (7 - c))) != 0;
}

// Sums over BOARD_MAX_ROWS whatever the board's height. Rows beyond the board add 0, because
// buildValueMaps clears the entire map before filling it.
int32_t AI::mapColumnSum(int32_t what, int32_t set, int32_t column) const {
    int32_t sum = 0;
    for (int32_t r = 0; r < BOARD_MAX_ROWS; ++r)
        sum = wadd(sum, valueMaps[what * 2 + set][GameBoard::cellIndex(column, r)]);
    return sum;
}

// Compares incoming strength per column with the defence map left by the last buildValueMaps pass,
// so the answer depends on when it is called. With percent -1 the maps do not matter, and a column
// is marked when the incoming strength alone reaches this player's life.
uint32_t AI::threatColumns(GameBoard* b, int32_t turns, int32_t percent) {
    Player* opponent = getOpponent(0);
    GameBoard* opposing = opponent ? opponent->getBoard() : nullptr;
    if (!b || !opposing) return 0;
    int32_t set = slotOn(b, this) == 0 ? 0 : 1;
    uint32_t mask = 0;
    for (int32_t c = 0; c < b->columns && c < 8; ++c) {
        int32_t e = chargingStrengthIn(opposing, c, 1, turns);
        int32_t d = mapColumnSum(MAP_DEFENCE, set, c);
        // The product is rounded to the nearest whole: percent 150 and strength 10 need a defence
        // of (1500 + 50) / 100 = 15, so a column with 14 is marked. Without incoming strength the
        // limit is 0, and a column with defence 0 stays clear.
        bool bit = percent == -1 ? (e > 0 && e >= life) : d < wdiv(wadd(wmul(percent, e), 50), 100);
        if (bit) mask |= 1u << (7 - c);
    }
    return mask;
}

// Marks columns where attack outweighs defence, using the value maps as the previous pass left
// them. Without skipGuard, a board with more walls than wallAllowance reports no danger at all.
uint32_t AI::dangerColumns(GameBoard* b, bool skipGuard) {
    if (!b) return 0;
    if (!skipGuard && b->countWalls(-1) > wallAllowance) return 0;
    int32_t n = slotOn(b, this) == 0 ? 1 : 0, m = 1 - n;
    // A styleBias of 0 gives 50, and lower values make more columns count as dangerous. At -100
    // the formula yields 0 and the floor of 10 applies.
    int32_t threshold = imax(10, (styleBias + 100) / 2);
    uint32_t mask = 0;
    for (int32_t c = 0; c < b->columns && c < 8; ++c) {
        int32_t A = mapColumnSum(MAP_ATTACK, n, c);
        int32_t D = mapColumnSum(MAP_DEFENCE, m, c);
        int32_t P = mapColumnSum(MAP_POTENTIAL, m, c);
        // The first measure is the unblocked attack as a percentage of life, the second the ratio
        // of attack plus potential to defence; the larger one decides. With A 30, D 10, P 0 and
        // life 40, f is 2000 / 40 = 50 and g is 3, which reaches a threshold of 50. The floors of
        // 1 avoid a zero divisor.
        int32_t f = wdiv(wmul(wsub(A, D), 100), imax(life, 1));
        int32_t g = wdiv(wadd(A, P), imax(D, 1));
        int32_t h = imax(f, g);
        Entity* last = b->getCell(c, b->rows - 1);
        // A blocker in the last row rules the column out: 0 is below the lowest possible threshold
        // of 10.
        if (last && last->hasFlags(EF_BLOCKER)) h = 0;
        if (h >= threshold) mask |= 1u << (7 - c);
    }
    return mask;
}

// ---------------------------------------------------------------- piece values

int32_t AI::scoreEntityThreat(GameBoard* b, Entity* p, int32_t percent) {
    // The three piece scores share this exit, so a piece with this flag adds nothing to the
    // attack, defence or potential map.
    if (!p || p->hasFlags(EF_CLEARS_TAKEABLE)) return 0;
    if (p->kind == KIND_PROJECTILE || p->kind == KIND_BLAST) return p->strength;
    Units* u = asUnit(p);
    if (!u) return 0;
    int32_t v = 0;
    // A charging formation counts four times its strength in its last turn and nothing before
    // that. An idle piece counts a share of its attack value once its formation is at least half
    // complete; percent is that completeness and may exceed 100.
    if (u->state == 2) v = u->turnsLeft() <= 1 ? wmul(4, u->strength) : 0;
    else if (u->state == 8) v = 0;
    else v = percent >= 50 ? wdiv(wmul(percent, u->attackValue), 100) : 0;
    // A link replaces the value found above instead of adding to it. With strength 10, one partner
    // of 20 percent and a linkMultiplier of 2, the bonus is (200 + 50) / 100 = 2, and the value is
    // (10 + 2) * 2 = 24. The bonus is at least 1, so weak links still count.
    if (u->getLinkCount() > 1) {
        int32_t bonus = 0;
        if (FormationGroup* g = b->findFormationGroup(u))
            for (int32_t i = 0; i < g->count && i < GROUP_LEADERS; ++i)
                if (Units* other = asUnit(g->leaders[i]); other && other != u) bonus = wadd(bonus, other->linkPercent);
        int32_t linked = wadd(u->strength, imax(1, wdiv(wadd(wmul(bonus, u->strength), 50), 100)));
        v = wmul(linked, linkMultiplier);
    }
    if (u->fusions > 1) v = wmul(v, strikeGroupMultiplier + 1);
    return bySize(u, v);
}

int32_t AI::scoreEntityDefence(GameBoard*, Entity* p, int32_t percent) {
    if (!p || p->hasFlags(EF_CLEARS_TAKEABLE)) return 0;
    if (p->kind == KIND_WALL) return p->strength;
    Units* u = asUnit(p);
    if (!u) return 0;
    int32_t v;
    // Formations in these two states defend with their present strength. An idle unit needs a
    // formation more than 74 percent complete to be valued by its attack, or a lethal column to be
    // valued by its strength; otherwise it is worth 0.
    if (u->state == 8 || u->state == 2) v = u->strength;
    else if (percent > 74) v = wdiv(wmul(percent, u->attackValue), 100);
    else v = testColumnBit(lethalMask, u->getCol(), u->width) ? u->strength : 0;
    return bySize(u, v);
}

// Estimates what a piece may still become, where the threat score covers what it does already.
// Target pieces grow with the formations lined up ahead of them, charging ones with the strength
// still to gain, and idle ones with the missing part of their attack value.
int32_t AI::scoreEntityPotential(GameBoard* b, Entity* p, int32_t percent) {
    if (!p || p->hasFlags(EF_CLEARS_TAKEABLE)) return 0;
    if (p->kind == KIND_TARGET) {
        int32_t n = 0;
        for (int32_t c = p->getCol(); c < p->getCol() + p->width; ++c)
            for (int32_t r = frontRowOf(p) + 1; r < b->rows; ++r) {
                Entity* e = b->getCell(c, r);
                int32_t t = cellType(b, c, r);
                if (e && e->kind == KIND_UNIT && t >= 0 && !isPowerType(t)) ++n;
            }
        // A target is worth 1000 even with nothing ahead of it; three marked unit cells in front
        // that are not part of a power formation raise it to 4000.
        return wadd(wmul(1000, n), 1000);
    }
    Units* u = asUnit(p);
    if (!u) return 0;
    int32_t v = 0;
    if (u->state == 2) {
        v = wsub(u->maxStrength, u->strength);
        if (u->getLinkCount() > 1) v = wmul(v, linkMultiplier + 1);
        if (u->fusions > 1) v = wmul(v, strikeGroupMultiplier + 1);
    } else if (u->state == 8) {
        v = 1000;
    } else if (u->state == 0) {
        // c is the part of the attack value that the formation has not yet earned: 40 at 25
        // percent leaves 30. It stays 0 for core units and in lethal columns, and since the terms
        // below are multiples of c, such units score 0.
        int32_t c = 0;
        if (u->sizeClass != 0 && !testColumnBit(lethalMask, u->getCol(), u->width))
            c = wsub(u->attackValue, wdiv(wmul(percent, u->attackValue), 100));
        int32_t cp = c;
        // A power unit near row 0 gains from cores behind it, from a low row and from free cells
        // ahead. With c 10, row 1, one core behind and two free cells, cp is 10 * 2 + 1 * 10 * 2 +
        // 8 * 10 * 2 = 200.
        if (u->sizeClass == 2 && percent < 50) {
            int32_t row = u->getRow();
            if (row == 0 || row == 1) {
                int32_t empty = 0;
                for (int32_t r = row + 1; r < b->rows; ++r) {
                    int32_t here = 0;
                    bool wholeRowEmpty = true;
                    for (int32_t col = 0; col < b->columns; ++col)
                        if (b->getCell(col, r)) wholeRowEmpty = false;
                    for (int32_t col = u->getCol(); col < u->getCol() + u->width; ++col)
                        if (!b->getCell(col, r)) ++here;
                    // Rows with no piece in them are not counted as free room; otherwise the
                    // unused front of a nearly empty board would dominate the score.
                    if (!wholeRowEmpty) empty += here;
                }
                cp = wadd(wadd(wmul(c, countCoreBehind(b, u) + 1), wmul(wmul(2 - row, c), 2)), wmul(wmul(8, c), empty));
            }
        }
        int32_t inFront = 0;
        for (int32_t colour = 0; colour < 3; ++colour)
            for (int32_t size = 0; size < 3; ++size) {
                // Once the piece belongs to a formation that has begun to fill, cores of its own
                // colour ahead of it no longer raise the potential. At percent 0 they still do.
                if (size == 0 && colour == u->colour && percent != 0) continue;
                inFront += countFormationUnitsInFront(b, u, size, colour);
            }
        v = wadd(cp, wmul(wmul(16, c), inFront));
        // From 75 percent on, a power unit is valued through the attack and defence maps instead.
        if (u->sizeClass == 2 && percent > 74) v = 0;
    }
    return bySize(u, v);
}

// ---------------------------------------------------------------- formation prediction

int32_t AI::predictFormation(GameBoard* b, int32_t type, uint32_t columnMask) {
    // The cap is checked before matching, and one call may report several matches, so the found
    // count can end above the cap. Types that are neither power nor medium pass without a limit.
    bool power = isPowerType(type), medium = isMediumType(type);
    if ((power && powerFound >= powerCap) || (medium && mediumFound >= mediumCap)) return 0;
    int32_t n = b->matchFormationPattern(b->scanGrid, type, (uint8_t)columnMask);
    matchedFormations += n;
    if (power) powerFound += n;
    if (medium) mediumFound += n;
    return n;
}

// Marks on the grid which formations the board could form, in a fixed order of types. The mark
// grid must be cleared and the scan grid rebuilt before the first match. powerCap and mediumCap
// come from stage 0 of searchStep, and the found counters restart here because the caps apply to a
// single pass.
void AI::predictFormations(GameBoard* b, uint32_t dangerMask, uint32_t threatMaskValue) {
    b->clearMarkGrid();
    b->buildScanGrid(11);
    powerFound = mediumFound = matchedFormations = 0;
    uint32_t powerColumns = idleUnitColumnMask(b, 2), mediumColumns = idleUnitColumnMask(b, 1);
    int32_t index = slotOn(b, this);
    int32_t walls = b->countWalls(index);
    // This helper counts matches but does not look at the caps, so callers that need the power cap
    // test it before each type.
    auto tryType = [&](int32_t type, uint32_t mask) {
        int32_t n = b->matchFormationPattern(b->scanGrid, type, (uint8_t)mask);
        matchedFormations += n;
        if (isPowerType(type)) powerFound += n;
        else if (isMediumType(type)) mediumFound += n;
    };
    // Without idle power units on the real board at the start of the search, no power type is
    // tried. The order of the lists decides which types get to use up the cap first.
    if (powerCap > 0) {
        if (difficulty > 75)
            for (int32_t t : {63, 64})
                if (powerFound < powerCap) tryType(t, powerColumns);
        predictFormation(b, 0, powerColumns);
    }
    // These types count as matches but toward neither cap, and they may stand in any column.
    if (difficulty > 75)
        for (int32_t t = 53; t <= 61; ++t) matchedFormations += b->matchFormationPattern(b->scanGrid, t, 0xFF);
    if (powerCap > 0) {
        for (int32_t t : {47, 46, 45, 44, 43, 42, 39, 38, 37, 36})
            if (powerFound < powerCap) tryType(t, powerColumns);
        // This range is kept out of threatened columns: power columns 0xC0 with threat 0x40 leave
        // 0x80.
        for (int32_t t = 35; t >= 24; --t)
            if (powerFound < powerCap) tryType(t, powerColumns & ~threatMaskValue);
    }
    if (mediumCap > 0) {
        predictFormation(b, 1, mediumColumns);
        if (difficulty > 75) predictFormation(b, 15, mediumColumns), predictFormation(b, 14, mediumColumns);
        // Each call checks the medium cap again, so the later types are dropped once the earlier
        // ones have reached it.
        for (int32_t t : {13, 12, 11, 10}) predictFormation(b, t, mediumColumns);
    }
    // Walls are predicted just for columns in danger or under threat, and then only if a strike
    // could be lethal, walls are below wallTarget, or this is a retry search.
    uint32_t wallColumns = (dangerMask | threatMaskValue) & 0xFF;
    if (wallColumns != 0 && (lethalMask != 0 || walls < wallTarget || retry)) {
        for (int32_t t : {3, 4, 5}) tryType(t, wallColumns);
        if (difficulty > 50)
            for (int32_t t = 23; t >= 18; --t) tryType(t, wallColumns);
    }
    // Leaves out columns that are threatened and also hold an idle power unit: threat 0x18 and
    // power columns 0x08 give 0xF7. A retry opens all eight columns to find more candidates.
    uint32_t coreColumns = retry ? 0xFFu : (~(threatMaskValue & powerColumns) & 0xFFu);
    tryType(2, coreColumns);
    if (difficulty > 75) tryType(9, coreColumns), tryType(8, coreColumns);
    tryType(7, coreColumns);
    // A decisive power formation completed at the tried piece wins outright.
    if (index >= 0 && simulatedColumn >= 0 && simulatedRow >= 0) {
        // The cell is set by searchStep just around a tried move or deletion. In the baseline it
        // is -1, so formations that already stand on the board do not count as a decisive result.
        int32_t t = cellType(b, simulatedColumn, simulatedRow);
        if (t >= 0 && isPowerType(t)) {
            int32_t priority = Layout::getFormationPriority(t);
            // The second test asks for a better result than the best so far. Once bestScore is
            // DECISIVE_SCORE - 1, a new formation needs priority 0, as 1 < 1 fails.
            if (priority <= 2 && priority < wsub(DECISIVE_SCORE, bestScore)) decisivePriority = priority;
        }
    }
}

// ---------------------------------------------------------------- value maps and evaluation

void AI::buildValueMaps(int32_t set, GameBoard* b, uint32_t dangerMask, uint32_t threatMaskValue) {
    // Fills the attack, defence and potential maps of one set from a board. It predicts formations
    // first, then scores each piece by its mark and adjusts the score by how the trial differs
    // from the real board, and finally spreads it over the piece's cells. Set 0 is rebuilt by each
    // evaluation; stage 0 fills set 1 from the opposing board.
    if (!b || set < 0 || set > 1) return;
    // The simulation boards keep their predicted marks on purpose: searchStep later reads them
    // through decisivePower, shouldReinforce and the formation unit counts.
    GridGuard guard(b == trialBoard || b == referenceBoard ? nullptr : b);
    // Clearing must come before the scan below, which takes a non-zero cell as one already filled.
    for (int32_t what = 0; what < 3; ++what) std::memset(valueMaps[what * 2 + set], 0, sizeof valueMaps[0]);
    std::memset(noPotential, 0, sizeof noPotential);
    predictFormations(b, dangerMask, threatMaskValue);
    int32_t front[3];
    for (int32_t k = 0; k < 3; ++k) front[k] = frontCoreCount(b, k);
    int32_t movesLeftNow = getMovesLeft();
    int32_t realCongestionNow = realCongestion;
    int32_t congestion = frontPowerCongestion(b);
    // Rises when fewer foreign cores or more matching cores stand before power units than on the
    // real board. From 3 foreign and 1 matching to 2 and 2 gives (3 - 2) + (2 - 1) = 2.
    int32_t H = wadd(wsub(realOtherCores, coreInFrontOfPower(b, false)), wsub(coreInFrontOfPower(b, true), realSameCores));
    int32_t E = b->countWalls(-1) - wallAllowance;
    // The guard has to be skipped here: E > 0 is exactly the case in which dangerColumns would
    // otherwise return 0.
    uint32_t dangerNoGuard = phase == PHASE_DELETE && E > 0 ? dangerColumns(b, true) : 0;
    for (int32_t c = 0; c < b->columns; ++c) {
        for (int32_t row = b->rows - 1; row >= 0;) {
            int32_t i = GameBoard::cellIndex(c, row);
            // A piece wider than one column was written to its other columns when its left part
            // was met, so those cells are passed over.
            if (valueMaps[MAP_ATTACK * 2 + set][i] || valueMaps[MAP_DEFENCE * 2 + set][i] ||
                valueMaps[MAP_POTENTIAL * 2 + set][i]) {
                --row;
                continue;
            }
            Entity* p = b->getCell(c, row);
            // An empty cell is treated as a one-by-one piece with zero values, which keeps the
            // write-back below free of a special case.
            int32_t w = p ? p->width : 1, h = p ? p->height : 1;
            int32_t c0 = p ? p->getCol() : c, r0 = p ? p->getRow() : row;
            int32_t colour = colourOf(p);
            int32_t T = cellType(b, c, row);
            int32_t S = T >= 0 ? Layout::getFormationSize(T) : 0;
            int32_t R = T >= 0 ? Layout::getFormationPriority(T) : -1;
            int32_t links = 0, chargeLeft = 0;
            if (Units* u = asUnit(p)) {
                links = countLinkedFormations(b, u);
                if (Units* leader = asUnit(findFormationLeader(b, c, u->type, u->colour))) chargeLeft = leader->turnsLeft();
            }
            int32_t g = 0, e = 0, pot = 0;
            bool keepNoPotential = false;
            if (p && T >= 0 && isWallType(T)) {
                // A piece in a predicted wall formation gets a flat defence value and no attack or
                // potential: 100 while incomplete, 200 when complete, and four times that in a
                // lethal column, at most 800.
                e = R == 0 ? 200 : 100;
                if (testColumnBit(lethalMask, c0, w)) e *= 4;
            } else if (p && T < 0) {
                g = scoreEntityThreat(b, p, 0);
                e = scoreEntityDefence(b, p, 0);
                pot = scoreEntityPotential(b, p, 0);
            } else if (p) {
                // Completeness in percent, with the priority taken as the amount missing: size 4
                // and priority 1 give 75. A complete formation is lifted from 100 to 150, and a
                // size of 0 gives 0 rather than a division by zero.
                int32_t B = S > 0 ? (S - R) * 100 / S : 0;
                if (B == 100) B = 150;
                int32_t ownFront = colour >= 0 && colour < 3 ? front[colour] : 0;
                // The boost applies only if the formation can still be finished, with enough moves
                // left and enough front cores of the colour. With powerBase 2, 75 becomes 225.
                if (movesLeftNow >= R && ownFront >= R) {
                    if (isPowerType(T)) B *= powerBase + 1;
                    else if (isMediumType(T)) B *= mediumBase + 1;
                }
                // An own power formation that is close to done, with three or more front cores
                // ready, loses its potential below. In evaluateBoard own potential counts against
                // the score, so this favours such a position.
                if (set == 0 && isPowerType(T) && R <= 4 && ownFront > 2) keepNoPotential = true;
                g = scoreEntityThreat(b, p, B);
                e = scoreEntityDefence(b, p, B);
                pot = scoreEntityPotential(b, p, B);
            }
            if (p) {
                // One link with a linkMultiplier of 2 multiplies the attack by 4.
                if (linkMultiplier > 0 && links > 0 && movesLeftNow >= R) g = wmul(g, linkMultiplier + links + 1);
                // Joining a charging formation of the same type and colour pays more the longer it
                // still has to charge: 2 turns left and a multiplier of 2 give a factor of 5.
                if (strikeGroupMultiplier > 0 && chargeLeft > 0) {
                    g = wmul(g, strikeGroupMultiplier + chargeLeft + 1);
                    e = wmul(e, strikeGroupMultiplier + chargeLeft + 1);
                }
                // A deletion that leaves a complete formation is worth more, since the pieces were
                // brought together by it.
                if (clearingMultiplier > 0 && phase == PHASE_DELETE && R == 0) {
                    g = wmul(g, clearingMultiplier + 1);
                    e = wmul(e, clearingMultiplier + 1);
                }
                if (specialMultiplier > 0 && T >= 0 && isSpecialType(T)) {
                    g = wmul(g, specialMultiplier + 1);
                    e = wmul(e, specialMultiplier + 1);
                }
                // Rewards clearing a surplus wall, but just the weakest of its column and outside
                // threatened or dangerous columns. The row is compared on the real board because
                // the trial board has already lost the piece. With a weight of 7 and three walls
                // too many, the bonus is 21.
                if (phase == PHASE_DELETE && E > 0 && c == deleteColumn && row == deleteRow && board &&
                    row == weakestWallRow(board, c) && !testColumnBit(threatMaskValue, c, 1) &&
                    !testColumnBit(dangerNoGuard, c, 1)) {
                    g = wadd(g, wmul(wallBonusWeight, E));
                    e = wadd(e, wmul(wallBonusWeight, E));
                }
                int32_t G = realCongestionNow - congestion;
                // Each piece gets the bonus, not just the moved one, so relieving congestion by 1
                // lifts attack and defence by 100 per piece.
                if (G > 0) g = wadd(g, wmul(100, G)), e = wadd(e, wmul(100, G));
                // Type 2 and the wall types are excluded, so the bonus goes to unmarked pieces and
                // the remaining formations.
                if (H > 0 && !(T >= 2 && T <= 5) && !(T >= 16 && T <= 23)) g = wadd(g, wmul(100, H)), e = wadd(e, wmul(100, H));
                // The baseline is left out because stage 0 evaluates it before it refreshes the
                // base counts compared here.
                if (phase == PHASE_MOVE || phase == PHASE_DELETE) {
                    for (int32_t k = 0; k < 3; ++k) {
                        int32_t base = baseFrontCores[k], now = front[k];
                        if (basePowerUnits[k] > 0 && base < now && now <= 4)
                            g = wmul(g, powerColourMultiplier + 1), e = wmul(e, powerColourMultiplier + 1);
                        if (baseMediumUnits[k] > 0 && base < now && now <= 2)
                            g = wmul(g, mediumColourMultiplier + 1), e = wmul(e, mediumColourMultiplier + 1);
                        // A move that takes away front cores of a needed colour is marked down; a
                        // deletion is not. The multiplier is tested first, since wdiv by zero
                        // would wipe the value out instead of leaving it alone.
                        if (phase == PHASE_MOVE && now < base) {
                            if (basePowerUnits[k] > 0 && powerColourMultiplier > 0)
                                g = wdiv(g, powerColourMultiplier), e = wdiv(e, powerColourMultiplier);
                            if (baseMediumUnits[k] > 0 && mediumColourMultiplier > 0)
                                g = wdiv(g, mediumColourMultiplier), e = wdiv(e, mediumColourMultiplier);
                        }
                    }
                }
                // Looks at the piece now just behind the deleted cell. If it is an idle power
                // unit, the bonus is 10000 when exactly two matching cores, or at least one
                // foreign core, stand ahead of it, and 1000 otherwise.
                if (phase == PHASE_DELETE && c == deleteColumn && row == deleteRow && row >= 1 && row <= 3) {
                    Entity* nearer = b->getCell(c, row - 1);
                    if (isIdleUnit(nearer) && sizeClassOf(nearer) == 2) {
                        int32_t same = countFormationUnitsInFront(b, nearer, 0, colourOf(nearer)), other = 0;
                        for (int32_t k = 0; k < 3; ++k)
                            if (k != colourOf(nearer)) other += countFormationUnitsInFront(b, nearer, 0, k);
                        int32_t bonus = (same == 2 || other > 0) ? 10000 : 1000;
                        g = wadd(g, bonus), e = wadd(e, bonus);
                    }
                }
                if (keepNoPotential) pot = 0;
            }
            // The value is split evenly so that a wide piece counts once over its columns. The
            // remainder is lost: 10 over four cells stores 2 in each, 8 in total.
            int32_t cells = w * h;
            for (int32_t dc = 0; dc < w; ++dc)
                for (int32_t dr = 0; dr < h; ++dr) {
                    if (!b->inside(c0 + dc, r0 + dr)) continue;
                    int32_t j = GameBoard::cellIndex(c0 + dc, r0 + dr);
                    valueMaps[MAP_ATTACK * 2 + set][j] = wdiv(g, cells);
                    valueMaps[MAP_DEFENCE * 2 + set][j] = wdiv(e, cells);
                    valueMaps[MAP_POTENTIAL * 2 + set][j] = wdiv(pot, cells);
                    if (keepNoPotential) noPotential[j] = 1;
                }
            // Jumps past the rest of a tall piece. From row 3 of a piece on rows 2 and 3 the next
            // row is 1; an empty cell or a piece one row high moves on by one.
            row = (p && r0 - 1 < row - 1) ? r0 - 1 : row - 1;
        }
    }
}

// Scores a board from this player's side. Danger and threat are taken from the maps of the
// previous evaluation, before buildValueMaps overwrites set 0, so the order of these calls affects
// the result. Set 1 is not rebuilt here and must be in place from stage 0.
int32_t AI::evaluateBoard(GameBoard* b) {
    if (!b) return 0;
    ++evaluations;
    uint32_t danger = dangerColumns(b, false);
    // A high styleBias looks just one turn ahead, a low one two turns ahead and asks for half as
    // much defence again as the incoming strength.
    uint32_t threat = styleBias > 50    ? threatColumns(b, 1, 100)
                      : styleBias < -50 ? threatColumns(b, 2, 150)
                                        : threatColumns(b, 2, 100);
    // predictFormations sets this when it finds a decisive formation but does not clear it, so a
    // value from the last candidate would otherwise carry over.
    decisivePriority = -1;
    buildValueMaps(0, b, danger, threat);
    int32_t score = 0;
    for (int32_t c = 0; c < b->columns; ++c) {
        // The added 1 keeps a factor from cancelling its partner: with no own attack, an opposing
        // potential of 5000 still gives 1 * 5001.
        int32_t OA = wadd(1, mapColumnSum(MAP_ATTACK, 0, c));
        int32_t OD = wadd(1, mapColumnSum(MAP_DEFENCE, 0, c));
        int32_t OP = wadd(1, mapColumnSum(MAP_POTENTIAL, 0, c));
        // At an opponentWeight of 100 the value is unchanged; at 50 a sum of 100 counts as 50.
        int32_t XA = wdiv(wmul(wadd(1, mapColumnSum(MAP_ATTACK, 1, c)), opponentWeight), 100);
        int32_t XD = wdiv(wmul(wadd(1, mapColumnSum(MAP_DEFENCE, 1, c)), opponentWeight), 100);
        int32_t XP = wdiv(wmul(wadd(1, mapColumnSum(MAP_POTENTIAL, 1, c)), opponentWeight), 100);
        // A retry ignores the opposing defence and the own potential, so candidates are ranked
        // mainly by attack, own defence and the match bonus below.
        if (retry) XD = OP = 1;
        // Per column: own attack times opposing potential plus own defence squared, minus opposing
        // defence squared, minus own potential times opposing attack. OA 11, XP 21, OD 5, XD 3, OP
        // 2 and XA 4 give 231 + 25 - 9 - 8 = 239.
        score = wadd(score, wsub(wsub(wadd(wmul(OA, XP), wmul(OD, OD)), wmul(XD, XD)), wmul(OP, XA)));
    }
    // Replaces the sum altogether, so priority 0 ranks above 1 and 1 above 2: 999999999,
    // 999999998, 999999997.
    if (decisivePriority >= 0) score = DECISIVE_SCORE - decisivePriority;
    if (retry) score = wadd(score, wmul(1000, matchedFormations));
    return score;
}

// ---------------------------------------------------------------- heuristics

int32_t AI::shouldReinforce(GameBoard* b) {
    // Answers 100 to call units in and 0 to hold back. The marks of b are read, so it needs a
    // board that has been through a prediction; searchStep passes the reference board.
    int32_t n = getReinforcementCount();
    if (n <= 0 || !b) return 0;
    bool counted[3] = {};
    for (int32_t c = 0; c < b->columns; ++c)
        for (int32_t r = 0; r < b->rows; ++r) {
            int32_t t = cellType(b, c, r);
            Entity* e = b->getCell(c, r);
            // Looks for a colour whose power formation lacks one step. New units are then wanted
            // if the colour has fewer than four front cores, at least three units are waiting and
            // more than one move is left.
            if (t >= 0 && isPowerType(t) && Layout::getFormationPriority(t) == 1 && sizeClassOf(e) == 2) {
                int32_t k = colourOf(e);
                if (k >= 0 && k < 3) counted[k] = true;
            }
        }
    for (int32_t k = 0; k < 3; ++k)
        if (counted[k] && frontCoreCount(b, k) < 4 && getMovesLeft() > 1 && n >= 3) return 100;
    // With an armySize of 40, a lethal threat needs 10 waiting units, while the normal case below
    // needs 13.
    if (lethalMask != 0 && n >= armySize / 4) return 100;
    // Comes after the lethal case on purpose: a threatened idle power unit holds back an ordinary
    // call, not an urgent one.
    if (idleUnitColumnMask(b, 2) & threatMask) return 0;
    return n >= armySize / 3 ? 100 : 0;
}

// Rates the hero spell on the current real board. searchStep casts at values above 20, and -123 is
// a signal to call reinforcements first rather than a score.
int32_t AI::spellValue() {
    Player* opponent = getOpponent(0);
    GameBoard* opposing = opponent ? opponent->getBoard() : nullptr;
    if (!board) return 0;
    int32_t index = slotOn(board, this);
    auto opposingStrike = [&]() { return opposing ? chargingStrengthIn(opposing, 0, opposing->columns, 1) : 0; };
    auto ownFormations = [&](bool missing) {
        int32_t sum = 0;
        for (int32_t i = 0; i < board->formationCount; ++i)
            if (Entity* f = board->formations[i])
                sum = wadd(sum, missing ? wsub(f->maxStrength, f->strength) : f->maxStrength / 2);
        return sum;
    };
    auto idleStrength = [&](bool core) {
        int32_t sum = 0;
        for (int32_t i = 0; i < board->entityCount; ++i) {
            Entity* e = board->entities[i];
            if (isIdleUnit(e) && (sizeClassOf(e) == 0) == core) sum = wadd(sum, e->strength);
        }
        return sum;
    };
    bool reinforcementsLeft = getMovesLeft() > 1 && getReinforcementCount() > 0;
    // Three slots per faction: faction 1 with slot 2 is case 5. A combination without a case
    // scores 0 and is not cast.
    switch (faction * 3 + heroSpellSlot) {
    case 0: {
        int32_t s = opposingStrike();
        // The spell has value only if the coming strike would be fatal. The extra 100 lifts it
        // over the casting limit of 20 even when life is very low.
        return s >= life ? wadd(s, 100) : 0;
    }
    case 1: return getMovesLeft() <= 1 ? ownFormations(false) : 0;
    case 2: return opposing ? wmul(10, countIdleUnits(opposing, 0)) : 0;
    case 3: return getMovesLeft() <= 1 ? wmul(board->countWalls(index), combatValue100) : 0;
    case 4: return opposing ? wmul(board->formationCount, opposing->countWalls(index)) : 0;
    case 5: return opposingStrike();
    case 6: return 100;
    case 7: return getMovesLeft() <= 1 ? ownFormations(true) : 0;
    // While moves and reinforcements remain, calling units first is preferred, as this spell is
    // valued by the idle core units on the board; the next case does the same for the larger ones.
    case 9: return reinforcementsLeft ? -123 : idleStrength(true);
    case 10: return reinforcementsLeft ? -123 : idleStrength(false);
    case 11: return 100;
    case 12: {
        Player* first = opposing ? opposing->getPlayer(0) : nullptr;
        if (!first || first->armySize == 0) return 0;
        // The share of the army in percent: 10 of 40 gives 25 and passes the limit of 20, while 5
        // of 40 gives 12 and does not.
        return wdiv(wmul(opposing->countThreats(index), 100), first->armySize);
    }
    case 13:
    case 14: return 100;
    default: return 0;
    }
}

// Picks the column for the spell or for a held projectile. Spells that strike a column weigh the
// opposing board; the others get a column from the seed. The power passed in is replaced for some
// spells by a share of the team's maximum life.
int32_t AI::chooseSpellColumn(int32_t power) {
    Player* opponent = getOpponent(0);
    GameBoard* opposing = opponent ? opponent->getBoard() : nullptr;
    int32_t columns = board ? board->columns : 8;
    int32_t teamMax = getTeamMaxLife();
    bool targeted = true;
    // Adding 1 before halving rounds up: a maximum of 41 gives 42 * 50 / 100 = 21. The quarter
    // below works alike with 2 added.
    if (faction == 2 && heroSpellSlot == 0) power = wdiv(wmul(teamMax + 1, 50), 100);
    else if (faction == 3 && heroSpellSlot == 0) {
    } else if ((faction == 4 && heroSpellSlot == 1) || (faction == 3 && heroSpellSlot == 2))
        power = wdiv(wmul(teamMax + 2, 25), 100);
    else targeted = false;
    if (!targeted || !opposing) {
        if (faction == 1 && heroSpellSlot == 2 && opposing && columns > 1) {
            // The spell covers two columns, so there is one start position fewer than columns:
            // eight columns give 0 to 6. The remainder also becomes the new seed.
            tieBreakSeed = (tieBreakSeed + (uint32_t)frameCounter) % (uint32_t)(columns - 1);
            // The seeded column stands until another strikes harder.
            int32_t best = (int32_t)tieBreakSeed, most = chargingStrengthIn(opposing, best, 2, 1);
            for (int32_t c = 0; c <= columns - 2; ++c) {
                // A pair with a barrier on either column is not considered as a replacement for
                // the seeded one.
                if (board->barrier[c] || board->barrier[c + 1]) continue;
                int32_t s = chargingStrengthIn(opposing, c, 2, 1);
                if (s > most) most = s, best = c;
            }
            return best;
        }
        tieBreakSeed = (tieBreakSeed + (uint32_t)frameCounter) % (uint32_t)(columns > 0 ? columns : 1);
        return (int32_t)tieBreakSeed;
    }
    int32_t weakest = 0, dangerous = 0, richest = 0, lethal = -1;
    int32_t least = columnStrength(opposing, 0, 1), most = mapColumnSum(MAP_POTENTIAL, 1, 0);
    bool dangerFound = false;
    int32_t opponentLife = opponent->getTeamLife();
    for (int32_t c = 0; c < opposing->columns; ++c) {
        int32_t S = columnStrength(opposing, c, 1), P = mapColumnSum(MAP_POTENTIAL, 1, c);
        // Ties keep the lower column in the three comparisons, as a later one must be strictly
        // better.
        if (S < least) least = S, weakest = c;
        if (P > most) most = P, richest = c;
        if (testColumnBit(threatMask, c, 1) && S > columnStrength(opposing, dangerous, 1)) dangerous = c, dangerFound = true;
        // The strength in the column absorbs part of the power: 20 against a column of 5 leaves
        // 15, which is lethal at a life of 15 or less. If several columns qualify, the last one
        // stands.
        if (wsub(power, S) >= opponentLife) lethal = c;
    }
    if (lethal >= 0) return lethal;
    // Below a quarter of maximum life the threatened column comes first. The extra bit test is for
    // column 0: it is the starting value and cannot exceed its own strength, so dangerFound stays
    // false even if it is the threatened one.
    if (threatMask != 0 && life < wdiv(wadd(wmul(teamMax, 25), 50), 100) && (dangerFound || testColumnBit(threatMask, dangerous, 1)))
        return dangerous;
    // With a maximum of 40, life above 30 goes for the column with the most potential, and the
    // range in between takes the weakest column.
    if (life > wdiv(wadd(wmul(teamMax, 75), 50), 100)) return richest;
    return weakest;
}

// ---------------------------------------------------------------- the search

int32_t AI::searchStep(int32_t stage, int32_t step) {
    // Does one slice of the search per call. Stage 0 prepares the boards and the baseline, stage 1
    // tries one source column per step, stage 2 one row of deletions, stage 3 weighs
    // reinforcements, stage 4 the spell, and later stages publish the result. Stage 0 has to come
    // first, as the others compare with its scores, masks and reference board.
    if (!board || !trialBoard || !referenceBoard) return SEARCH_DONE;
    int32_t index = slotOn(board, this);
    if (index < 0) index = 0;
    auto candidate = [&](int32_t score, int32_t pickUp, int32_t drop, int32_t delColumn, int32_t delRow) {
        bool take = false;
        if (score > bestScore) {
            take = true;
        } else if (score == bestScore) {
            // An equal score replaces the best when the seed, advanced by the frame counter at
            // each tie, is divisible by 4. Ties thus do not simply go to the first column tried.
            tieBreakSeed += (uint32_t)frameCounter;
            take = tieBreakSeed % 4 == 0;
        }
        if (take) {
            bestScore = score;
            bestPickUp = pickUp, bestDrop = drop, bestDeleteColumn = delColumn, bestDeleteRow = delRow;
            // Choosing a move or deletion cancels an earlier reinforcement or spell choice; the
            // decision holds one action at a time.
            bestReinforce = bestSpell = -1;
        }
        if (score < worstScore) worstScore = score;
    };
    auto onlyReinforce = [&]() {
        bestPickUp = bestDrop = bestDeleteColumn = bestDeleteRow = bestSpell = -1;
        bestReinforce = 1;
    };
    Player* opponent = getOpponent(0);
    GameBoard* opposing = opponent ? opponent->getBoard() : nullptr;
    switch (stage) {
    case 0: {
        phase = PHASE_BASELINE;
        // The caps and the real-board counts must be set before the first evaluation, since
        // predictFormations and buildValueMaps read them.
        powerCap = countIdleUnits(board, 2);
        mediumCap = countIdleUnits(board, 1);
        realCongestion = frontPowerCongestion(board);
        realSameCores = coreInFrontOfPower(board, true);
        realOtherCores = coreInFrontOfPower(board, false);
        if (opposing) {
            // Set 1 is filled here once and serves the evaluations of the whole search, because
            // the candidates change just the own board.
            buildValueMaps(1, opposing, 0, 0);
            for (int32_t i = 0; i < 3; ++i) buildValueMaps(0, opposing, 0, 0);
        }
        // Candidates are played on the copies, so the real board is not altered. The reference
        // board stays as it is now and keeps its predicted marks for later stages.
        trialBoard->copyFrom(*board);
        referenceBoard->copyFrom(*board);
        baselineScore = evaluateBoard(trialBoard);
        // The second evaluation starts from the maps the first one left behind, as the candidates'
        // evaluations do, and its score is the one that counts.
        baselineScore = evaluateBoard(referenceBoard);
        worstScore = retry ? baselineScore : 0;
        // The state is put back after the reset, so a search in progress stays in the state it was
        // in.
        int32_t keepState = state;
        resetDecision();
        state = keepState;
        // A candidate must beat, or tie with, doing nothing. This has to follow the reset so that
        // the baseline is what stands.
        bestScore = baselineScore;
        // The unit counts rely on the marks that the evaluation above left on the trial board.
        for (int32_t k = 0; k < 3; ++k) {
            baseFrontCores[k] = frontCoreCount(trialBoard, k);
            baseMediumUnits[k] = mediumFormationUnits(trialBoard, k);
            basePowerUnits[k] = powerFormationUnits(trialBoard, k);
        }
        // Taken after the evaluations, because threatColumns compares with the defence map they
        // have filled.
        threatMask = styleBias > 50 ? threatColumns(board, 1, 100)
                     : styleBias < -50 ? threatColumns(board, 2, 150)
                                       : threatColumns(board, 2, 100);
        // The -1 selects the test against life, here over a longer look-ahead than for threatMask.
        lethalMask = threatColumns(board, styleBias > 50 ? 2 : 3, -1);
        return SEARCH_NEXT_STAGE;
    }
    case 1: {
        phase = PHASE_MOVE;
        if (step >= board->columns) return SEARCH_NEXT_STAGE;
        Entity* top = board->getTopPiece(step, index);
        // Only a piece the pick-up action can name by its cell is a move.
        if (!top || !canPickUpInColumn(step) || board->findRowInColumn(step, index) < 0) return SEARCH_CONTINUE;
        // A piece that belongs to a nearly finished power formation is not taken out of it.
        if (decisivePower(referenceBoard, top->getCol(), top->getRow())) return SEARCH_CONTINUE;
        // Skipping the two pieces held most recently keeps the search from carrying the same piece
        // back and forth.
        if (top == lastHeld || top == lastHeldBefore) return SEARCH_CONTINUE;
        int32_t width = top->width;
        // The last start column leaves room for the full width: a piece two wide on eight columns
        // can go to 0 through 6.
        for (int32_t t = 0; t <= board->columns - width; ++t) {
            if (t == step) continue;
            // Each target needs a fresh copy, since the attempt before it has changed the trial
            // board.
            trialBoard->copyFrom(*board);
            Entity* lifted = trialBoard->getTopPiece(step, index);
            if (!lifted) continue;
            // The properties are read before the removal, after which the piece must not be used.
            int32_t kind = lifted->kind, type = lifted->type, colour = lifted->getColour();
            if (Units* u = asUnit(lifted)) u->refundOnRemoval = 0;
            lifted->addFlags(EF_DISCARDED);
            trialBoard->removeEntity(lifted);
            Entity* spawned = trialBoard->spawnEntity(kind, type, colour, t, false, index);
            if (!spawned) continue;
            if (Units* u = asUnit(spawned)) u->refundOnRemoval = 0;
            // predictFormations checks this cell to see whether the tried piece completes a
            // decisive formation.
            simulatedPiece = spawned;
            simulatedColumn = spawned->getCol();
            simulatedRow = spawned->getRow();
            moveSource = step, moveTarget = t;
            int32_t score = evaluateBoard(trialBoard);
            candidate(score, step, t, -1, -1);
        }
        // The pointer refers to a piece on the trial board, which the next copy overwrites, and a
        // stale cell would affect later evaluations.
        simulatedPiece = nullptr;
        simulatedColumn = simulatedRow = -1;
        return SEARCH_CONTINUE;
    }
    case 2: {
        phase = PHASE_DELETE;
        if (step >= board->rows) return SEARCH_NEXT_STAGE;
        int32_t row = step;
        for (int32_t c = 0; c < board->columns; ++c) {
            if (!canDeleteCell(c, row)) continue;
            Entity* piece = board->getCell(c, row);
            if (!piece || piece == lastHeld || piece == lastHeldBefore) continue;
            // Protects what stands two rows ahead of a cell in a decisive power formation: for row
            // 5 the cell in row 3 is checked.
            if (row >= 4 && decisivePower(referenceBoard, c, row - 2)) continue;
            // Medium and power units are not offered for deletion.
            if (sizeClassOf(piece) == 1 || sizeClassOf(piece) == 2) continue;
            trialBoard->copyFrom(*board);
            Entity* victim = trialBoard->getCell(c, row);
            if (!victim) continue;
            simulatedPiece = victim;
            if (Units* u = asUnit(victim)) u->refundOnRemoval = 0;
            victim->addFlags(EF_DISCARDED);
            trialBoard->removeEntity(victim);
            simulatedPiece = nullptr;
            // The gap is closed before scoring, so formations made by pieces that move up are
            // seen. The cell noted below may therefore hold another piece by then.
            trialBoard->compactMovable();
            simulatedColumn = c, simulatedRow = row;
            deleteColumn = c, deleteRow = row;
            int32_t score = evaluateBoard(trialBoard);
            candidate(score, -1, -1, c, row);
        }
        deleteColumn = deleteRow = -1;
        simulatedColumn = simulatedRow = -1;
        return SEARCH_CONTINUE;
    }
    case 3: {
        phase = PHASE_BASELINE;
        simulatedColumn = simulatedRow = -1;
        int32_t n = getReinforcementCount();
        int32_t idle = countIdleUnits(board, 2) + countIdleUnits(board, 1) + countIdleUnits(board, 0);
        int32_t gain = wsub(bestScore, baselineScore);
        // A retry looks at the same board again; one per turn, or it would repeat for ever.
        if (gain <= 0 && n < armySize / 10 && idle > 0 && retryTurn != turnCount) {
            // Noting the turn before returning is what limits the retry. It happens when nothing
            // beat the baseline, idle units exist and few units are waiting: with an armySize of
            // 40, fewer than 4.
            retryTurn = turnCount;
            return SEARCH_RETRY;
        }
        // Decisive scores start at DECISIVE_SCORE - 2, for priority 2, and are not given up for a
        // reinforcement call. Otherwise the call wins if no candidate improved the board or
        // shouldReinforce asks for it.
        if (bestScore < DECISIVE_SCORE - 2 && (gain <= 0 || shouldReinforce(referenceBoard) > 0)) onlyReinforce();
        return SEARCH_NEXT_STAGE;
    }
    case 4: {
        int32_t v = spellValue();
        // The spell overrides whatever the earlier stages chose, provided its bar is full.
        // bestDrop then holds the spell's column instead of the target of a move.
        if (v > 20 && spellBar >= spellBarMax && canCastSpell()) {
            bestPickUp = bestDeleteColumn = bestDeleteRow = bestReinforce = -1;
            bestSpell = 1;
            bestDrop = chooseSpellColumn(v);
        } else if (v == -123) {
            onlyReinforce();
        }
        // A projectile already in hand comes before anything else, including a spell chosen just
        // above; the decision is reduced to the column to drop it in.
        if (held && held->kind == KIND_PROJECTILE) {
            bestPickUp = bestDeleteColumn = bestDeleteRow = bestReinforce = bestSpell = -1;
            bestDrop = chooseSpellColumn(held->strength);
        }
        return SEARCH_NEXT_STAGE;
    }
    default:
        // The best values become the decision only here, so a search that is still running does
        // not expose a half-finished choice.
        decisionPickUp = bestPickUp;
        decisionDrop = bestDrop;
        decisionDeleteColumn = bestDeleteColumn;
        decisionDeleteRow = bestDeleteRow;
        decisionReinforce = bestReinforce;
        decisionSpell = bestSpell;
        return SEARCH_DONE;
    }
}
