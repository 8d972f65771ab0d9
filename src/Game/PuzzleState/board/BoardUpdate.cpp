// The board's own frame step: entities run, the rest test, and in the first frames of rest the
// rules in their fixed order (recognise, then fuse, settle and compact). Gravity pulls toward the
// front row (rows - 1); new pieces come in at the back. Compaction works on fixed grids: one block
// in `scratchBlock` at a time and temporary grids on the stack, nothing allocated.
#include <cstring>

#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "src/Game/PuzzleState/Players/Player.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Game/PuzzleState/rules/StatusEffects.h"
#include "foundation/Util.h"

namespace {
// Either flag keeps compaction from moving an entity; it stays as an obstacle that other blocks
// stop at or are packed around.
constexpr uint32_t HELD_IN_PLACE = EF_FIXED | EF_COLUMN_LOCK;

bool heldInPlace(const Entity* e) { return (e->effectiveFlags() & HELD_IN_PLACE) != 0; }

bool heldBySlotPlayer(const GameBoard& b, const Entity* e) {
    for (Player* p : b.players)
        if (p && p->held == e) return true;
    return false;
}

// Whether an examined entity keeps the board from resting.
bool keepsBoardBusy(const Entity* e) {
    if (e->x != e->targetX || e->y != e->targetY) return true;
    if (e->state == 1 && e->stateTimer > 0) return true;
    if (!e->active || e->kind == KIND_PROJECTILE || e->kind == KIND_BLAST) return true;
    switch (e->kind) {
    case KIND_UNIT:
        return e->motionMode == 2 || e->motionMode == 3 || (e->state == 2 && e->stateTimer > 2) || e->state == 5 ||
               e->state == 6 || e->effectTimer > 0;
    case KIND_WALL:
        return e->state != 0 && e->state != 4;
    case KIND_BOSS_PART:
        return e->state == 3;
    case KIND_BOSS:
        return !e->isAnimationDone();
    default:
        return false;
    }
}
}  // namespace

// ---------------------------------------------------------------- rest test

bool GameBoard::isSettled() const {
    if (settleDelay > 0) return false;
    for (int32_t i = 0; i < entityCount; ++i) {
        const Entity* e = entities[i];
        if (!e || e->state == -1 || heldBySlotPlayer(*this, e) || e->hasFlags(EF_IGNORE_REST)) continue;
        // Motion mode 3 delays the rest only while its timer runs; without this line
        // keepsBoardBusy would also report a unit in that mode as busy at timer 0.
        if (e->motionMode == 3 && e->stateTimer <= 0) continue;
        if (keepsBoardBusy(e)) return false;
    }
    if (!orderedEffectsDone()) return false;
    // tickFormationCharges serves one formation every 8 frames, so with 3 of them, at frames 0, 8
    // and 16, the board may not rest before frame 24.
    if (phase == 5 && phaseFrames < 8 * formationCount) return false;
    for (Player* p : players) {
        if (!p) continue;
        if (StatusEffects::hasPendingDelay(p)) return false;
        for (int32_t s = 0; s < 2; ++s)
            if (Player* o = p->getOpponent(s); o && StatusEffects::hasPendingDelay(o)) return false;
    }
    return true;
}

// ---------------------------------------------------------------- the frame step

void GameBoard::update(int32_t p, float) {
    if (reinforcementCuePending) {
        reinforcementCuePending = 0;
        battleView().playSound("Orvix_SFX/Battle/Common/CallReinforcement");
    }
    if (shakeFrames > 0) {
        shakeX = (int8_t)(cheapRandomStep() % 3 - 1);
        shakeY = (int8_t)(cheapRandomStep() % 5 - 2);
        shakeFrames -= 1;
    } else {
        shakeX = shakeY = 0;
    }
    for (int32_t i = 0; i < entityCount; ++i)
        if (entities[i]) entities[i]->update();
    for (Player* pl : players) StatusEffects::updateVisuals(pl);
    if (PuzzleState* battle = PuzzleState::instance(); battle && battle->isTopState() && battle->getTurnState() == TS_TURN)
        pulseFormationGroups();
    // Counts rest frames in a row, after the entities have moved. One busy frame sets it to 0, and
    // the windows below start over from recognition.
    if (isSettled()) settledFrames += 1;
    else settledFrames = 0;
    busy = settledFrames == 0 ? 1 : 0;
    if (settleDelay > 0) settleDelay -= 1;
    layoutCellSprites();

    // Rest frames 1 and 2 recognise, 3 and 4 compact, later ones do neither. If compaction gives a
    // block a new target it has not reached by the next test, the count drops to 0 and recognition
    // runs again on the new layout.
    bool recognising = settledFrames == 1 || settledFrames == 2;
    bool compacting = settledFrames == 3 || settledFrames == 4;
    // Compaction changes only the grid, so the targets must be refreshed from it or the entities
    // would not follow.
    auto gravity = [this] {
        compactColumns(rows, rows);
        updateTargetPositions();
    };
    auto pipeline = [&] {
        if (recognising) {
            for (int32_t pass = 0; pass < 4; ++pass) {
                markFormations();
                if (createFormations() == 0) break;
            }
        } else if (compacting) {
            // Columns under a carried piece are locked before anything can move, and unlocked
            // before the last gravity, which can then close gaps there too. The steps between may
            // leave blocks pushed against the back row; that gravity also brings them forward.
            lockHeldColumns();
            fuseFormations();
            compactMovable();
            for (int32_t i = formationCount - 1; i >= 0; --i) settleFormation(formations[i]);
            stackWalls();
            compactBehindWalls();
            for (int32_t i = 0; i < entityCount; ++i)
                if (entities[i]) entities[i]->flags &= ~EF_COLUMN_LOCK;
            gravity();
        }
    };
    switch (p) {
    case 0:
        pipeline();
        break;
    case 8:
        if (recognising) stepBossPhase();
        pipeline();
        break;
    case 9:
        if (settledFrames > 0) stepTargetPhase();
        pipeline();
        break;
    case 1:
        if (recognising) {
            settleAllFormations();
            stackWalls();
            compactBehindWalls();
            gravity();
        }
        break;
    case 3:
    case 4:
        stepPhaseEffects();
        break;
    case 5:
        tickFormationCharges();
        break;
    case 6:
        launchChargedFormations();
        break;
    case 7:
        if (recognising) {
            stackWalls();
            compactBehindWalls();
            resolveWallType2();
            gravity();
        }
        break;
    default:
        break;
    }

    for (int32_t i = 0; i < entityCount; ++i) {
        if (entities[i] && !entities[i]->active) {
            removeEntity(entities[i]);
            --i;
        }
    }
    pruneFormations();
    phaseFrames += 1;
}

// ---------------------------------------------------------------- compaction

void GameBoard::liftBlock(int32_t c, int32_t r, int32_t w, int32_t h) {
    for (int32_t i = 0; i < w; ++i)
        for (int32_t j = 0; j < h; ++j) {
            // Clips against the largest grid, not this board's size. Clearing the lifted cells
            // lets the block's own former place count as free when compactAlong tests the next
            // one.
            if (c + i < 0 || c + i >= BOARD_MAX_COLUMNS || r + j < 0 || r + j >= BOARD_MAX_ROWS) continue;
            scratchBlock[cellIndex(i, j)] = grid[cellIndex(c + i, r + j)];
            grid[cellIndex(c + i, r + j)] = nullptr;
        }
}

void GameBoard::placeBlock(int32_t c, int32_t r, int32_t w, int32_t h) {
    for (int32_t i = 0; i < w; ++i)
        for (int32_t j = 0; j < h; ++j) {
            if (c + i < 0 || c + i >= BOARD_MAX_COLUMNS || r + j < 0 || r + j >= BOARD_MAX_ROWS) continue;
            grid[cellIndex(c + i, r + j)] = scratchBlock[cellIndex(i, j)];
            scratchBlock[cellIndex(i, j)] = nullptr;
        }
}

// One pass of gravity along one axis: blocks move between rows (column gravity) or between
// columns. Distances below zero move toward 0.
static void compactAlong(GameBoard& b, int32_t n, int32_t d, bool rowsMove) {
    // `n` counts lines from the edge the blocks move toward, and `d` caps the distance. Lines
    // nearest that edge go first, so the blocks ahead have already made room. With 6 rows and d 6
    // the lines run from 5 down to 0, with d -6 from 0 up to 5.
    if (n <= 1 || d == 0) return;
    int32_t lines = rowsMove ? b.rows : b.columns;
    int32_t across = rowsMove ? b.columns : b.rows;
    int32_t step = d > 0 ? 1 : -1;
    int32_t reach = d > 0 ? d : -d;
    if (n > lines) n = lines;
    for (int32_t k = 0; k < n; ++k) {
        int32_t line = d > 0 ? lines - 1 - k : k;
        for (int32_t a = 0; a < across; ++a) {
            int32_t c = rowsMove ? a : line, r = rowsMove ? line : a;
            Entity* e = b.grid[GameBoard::cellIndex(c, r)];
            if (!e || heldInPlace(e)) continue;
            // The block's real origin: an entity met away from its leading edge is handled where
            // that edge lies (it was met there already, or will be).
            int32_t oc = c, orow = r;
            while (oc > 0 && b.grid[GameBoard::cellIndex(oc - 1, r)] == e) --oc;
            while (orow > 0 && b.grid[GameBoard::cellIndex(c, orow - 1)] == e) --orow;
            int32_t w = e->width, h = e->height;
            int32_t origin = rowsMove ? orow : oc;
            int32_t size = rowsMove ? h : w;
            int32_t edge = d > 0 ? origin + size - 1 : origin;
            if (edge != line || (rowsMove ? oc != c : orow != r)) continue;
            if (d > 0 && origin < lines - n) continue;
            b.liftBlock(oc, orow, w, h);
            int32_t best = origin;
            // Stopping at the first blocked step keeps blocks from jumping over one another. The
            // distance is not clamped here, so isRegionEmpty has to refuse places off the board.
            for (int32_t t = 1; t <= reach; ++t) {
                int32_t next = origin + step * t;
                bool free = rowsMove ? b.isRegionEmpty(b.grid, oc, next, w, h) : b.isRegionEmpty(b.grid, next, orow, w, h);
                if (!free) break;
                best = next;
            }
            if (rowsMove) b.placeBlock(oc, best, w, h);
            else b.placeBlock(best, orow, w, h);
            a += (rowsMove ? w : h) - 1;
        }
    }
}

void GameBoard::compactColumns(int32_t n, int32_t d) { compactAlong(*this, n, d, true); }
void GameBoard::compactRows(int32_t n, int32_t d) { compactAlong(*this, n, d, false); }

void GameBoard::shiftEntities(int32_t direction, int32_t distance) {
    switch (direction) {
    case 0: compactColumns(rows, -distance); break;
    case 1: compactColumns(rows, distance); break;
    case 2: compactRows(columns, -distance); break;
    case 3: compactRows(columns, distance); break;
    default: break;
    }
}

void GameBoard::shiftAll(int32_t direction) { shiftEntities(direction, (direction == 0 || direction == 1) ? rows : columns); }

// Moves each block of S to the free place in T nearest the front row, in the same columns; unlike
// gravity it can pass over occupied cells. On false, some blocks have already gone from S to T, so
// a caller that needs the old layout must keep a copy, as compactMovable does.
bool GameBoard::packBlocksInto(Entity** S, Entity** T) {
    for (int32_t c = 0; c < columns; ++c)
        for (int32_t r = rows - 1; r >= 0; --r) {
            Entity* e = S[cellIndex(c, r)];
            if (!e) continue;
            // Columns rise and rows fall, so the first cell met is the block's left column and
            // front row: a block 2 high met at r 5 starts at row 4.
            int32_t w = e->width, h = e->height, from = r - h + 1;
            int32_t at = -1;
            for (int32_t o = rows - h; o >= 0; --o)
                if (isRegionEmpty(T, c, o, w, h)) {
                    at = o;
                    break;
                }
            if (at < 0) return false;
            for (int32_t i = 0; i < w; ++i)
                for (int32_t j = 0; j < h; ++j) {
                    if (c + i >= BOARD_MAX_COLUMNS) continue;
                    if (from + j >= 0 && from + j < BOARD_MAX_ROWS) S[cellIndex(c + i, from + j)] = nullptr;
                    T[cellIndex(c + i, at + j)] = e;
                }
        }
    return true;
}

// Brings movable walls in front of the other blocks. With 6 rows, a wall on row 2 and single units
// on 4 and 5, the units go back to 0 and 1, the wall takes row 5, and the gravity run later by
// update brings the units to 3 and 4.
void GameBoard::compactBehindWalls() {
    Entity* walls[BOARD_CELLS] = {};
    for (int32_t i = 0; i < BOARD_CELLS; ++i) {
        Entity* e = grid[i];
        if (e && e->kind == KIND_WALL && !heldInPlace(e)) {
            walls[i] = e;
            grid[i] = nullptr;
        }
    }
    compactColumns(rows, -rows);
    packBlocksInto(walls, grid);
}

// Does for charging units what compactBehindWalls does for walls. If one finds no place, the whole
// grid is restored and plain gravity runs instead; on success the other blocks stay at the back
// until a later gravity.
void GameBoard::compactMovable() {
    Entity* kept[BOARD_CELLS];
    std::memcpy(kept, grid, sizeof kept);
    Entity* charging[BOARD_CELLS] = {};
    for (int32_t i = 0; i < BOARD_CELLS; ++i) {
        Entity* e = grid[i];
        if (e && e->isChargingUnit() && !heldInPlace(e)) {
            charging[i] = e;
            grid[i] = nullptr;
        }
    }
    compactColumns(rows, -rows);
    if (!packBlocksInto(charging, grid)) {
        std::memcpy(grid, kept, sizeof kept);
        compactColumns(rows, rows);
    }
}

void GameBoard::settleRegion(int32_t c, int32_t r, int32_t w, int32_t h) {
    // A block already touching the front row, or with a cell held in place, is left alone.
    if (r + h >= rows || c < 0 || r < 0 || c + w > columns) return;
    for (int32_t i = 0; i < w; ++i)
        for (int32_t j = 0; j < h; ++j)
            if (Entity* e = grid[cellIndex(c + i, r + j)]; e && heldInPlace(e)) return;
    Entity* kept[BOARD_CELLS];
    std::memcpy(kept, grid, sizeof kept);
    for (int32_t i = 0; i < w; ++i)
        for (int32_t j = 0; j < h; ++j) grid[cellIndex(c + i, r + j)] = nullptr;
    int32_t wallRow = firstWallRow(c, w), chargingRow = firstChargingRow(c, w);
    int32_t limit = wallRow < chargingRow ? wallRow : chargingRow;
    // Pushes back the blocks that start before `limit`, so the lifted block can pass them. With 6
    // rows, limit 6, a block on rows 1 and 2 and single units on 3, 4 and 5, the units go to 0, 1
    // and 2, the block takes 4 and 5, and gravity brings the units to 1, 2 and 3.
    compactColumns(limit, -rows);
    for (int32_t q = rows - h; q >= r; --q) {
        if (!isRegionEmpty(grid, c, q, w, h)) continue;
        for (int32_t i = 0; i < w; ++i)
            for (int32_t j = 0; j < h; ++j) grid[cellIndex(c + i, q + j)] = kept[cellIndex(c + i, r + j)];
        compactColumns(rows, rows);
        return;
    }
    std::memcpy(grid, kept, sizeof kept);
}

void GameBoard::settleFormation(Entity* leader) {
    // The scan meets the leader's lowest column and row first, which is the origin settleRegion
    // needs. A leader not on the grid changes nothing.
    if (!leader) return;
    for (int32_t c = 0; c < columns; ++c)
        for (int32_t r = 0; r < rows; ++r)
            if (grid[cellIndex(c, r)] == leader) {
                settleRegion(c, r, leader->width, leader->height);
                return;
            }
}

void GameBoard::settleAllFormations() {
    compactMovable();
    for (int32_t i = formationCount - 1; i >= 0; --i) settleFormation(formations[i]);
}

// The lock sits on the entity, not the cell. With the cursor at column 3 and a held piece 2 wide,
// columns 3 and 4 are locked, and a wide block that only touches column 4 is locked whole.
void GameBoard::lockHeldColumns() {
    for (Player* p : players) {
        if (!p || !p->held) continue;
        for (int32_t c = p->cursorColumn; c < p->cursorColumn + p->held->width; ++c) {
            if (c < 0 || c >= BOARD_MAX_COLUMNS) continue;
            for (int32_t r = 0; r < BOARD_MAX_ROWS; ++r)
                if (Entity* e = grid[cellIndex(c, r)]) e->flags |= EF_COLUMN_LOCK;
        }
    }
}

void GameBoard::updateTargetPositions() {
    float bx = getBoardX(), by = getBoardY();
    // Going right to left, the leftmost column writes targetX last, while targetY comes from the
    // block's front row. A 2 by 2 block on columns 3 and 4, rows 4 and 5, ends up with the target
    // of column 3, row 5.
    for (int32_t c = columns - 1; c >= 0; --c)
        for (int32_t r = rows - 1; r >= 0; --r) {
            Entity* e = grid[cellIndex(c, r)];
            if (!e) continue;
            if (!(e->state == 1 || (e->kind == KIND_UNIT && e->state == 3))) {
                e->targetY = by + (float)(r * CELL_HEIGHT);
                e->targetX = bx + (float)(c * CELL_WIDTH);
            }
            r -= e->height - 1;
        }
}

// ---------------------------------------------------------------- charging and the end of a battle

void GameBoard::tickFormationCharges() {
    // The test is for equality, so a formation whose frame passes without a call gets no charge
    // turn.
    for (int32_t i = 0; i < formationCount; ++i) {
        Entity* e = formations[i];
        if (e && e->kind == KIND_UNIT && phaseFrames == 8 * i) static_cast<Units*>(e)->chargeTurn(e);
    }
}

void GameBoard::completeFormationCharges() {
    for (int32_t i = 0; i < formationCount; ++i) {
        Entity* e = formations[i];
        if (!e || !e->active || e->state != 2 || e->kind != KIND_UNIT) continue;
        Units* u = static_cast<Units*>(e);
        // Completes the charge at once, but chargeDamage still counts: maxStrength 40 with
        // chargeDamage 15 gives 25.
        u->turnsCharged = u->turnsToCharge;
        u->strength = (int16_t)(u->maxStrength - u->chargeDamage);
    }
}

void GameBoard::killAllUnits() {
    int32_t n = 0;
    for (int32_t i = 0; i < entityCount; ++i) {
        Entity* e = entities[i];
        if (!e || e->kind != KIND_UNIT) continue;
        e->setState(1);
        e->addFlags(EF_REMOVED);
        // Units share timer values in pairs: 1, 1, 2, 2, 3. A positive timer in state 1 also
        // counts as busy in the rest test.
        e->stateTimer = n / 2 + 1;
        ++n;
    }
    settledFrames = 0;
}
