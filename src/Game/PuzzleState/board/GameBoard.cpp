/*
 * Holds one side's playing field: the list of entities that the board owns, and a grid plus a
 * barrier row whose cells point into that list. An entity is created into the list first and then
 * inserted into cells, and removeEntity undoes both, so a cell should not outlive its entity. Row
 * 0 is the end where pieces enter, and they come to rest toward the highest row. Phase changes
 * prepare ordered status effects that are then stepped by frame count. Queries scan the list or
 * the grid, and the drawing code derives positions from the board size and side.
 */
#include "src/Game/PuzzleState/board/GameBoard.h"

#include <cstring>

#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/rules/Combat.h"
#include "src/Game/PuzzleState/Entities/Blast.h"
#include "src/Game/PuzzleState/Entities/Entity.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Game/PuzzleState/Entities/Wall.h"
#include "src/Game/PuzzleState/Players/Player.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Game/PuzzleState/rules/StatusEffectKeys.h"
#include "src/Game/PuzzleState/rules/StatusEffects.h"
#include "foundation/Util.h"

GameBoard::GameBoard(int32_t s, int32_t c, int32_t r) { reset(s, c, r); }

GameBoard::~GameBoard() { clear(); }

// Only zeroes the entity and formation lists without releasing what they point to, so a board in
// use must go through clear first. The groups are different: old ones are deleted and new ones
// allocated here.
void GameBoard::reset(int32_t s, int32_t c, int32_t r) {
    side = s;
    // Storage holds at most 16 x 12; a larger request is clipped so no cell lies outside it.
    columns = c < 0 ? 0 : c > BOARD_MAX_COLUMNS ? BOARD_MAX_COLUMNS : c;
    rows = r < 0 ? 0 : r > BOARD_MAX_ROWS ? BOARD_MAX_ROWS : r;
    std::memset(entities, 0, sizeof entities);
    std::memset(formations, 0, sizeof formations);
    entityCount = formationCount = 0;
    properties[0] = properties[1] = 0;
    players[0] = players[1] = nullptr;
    std::memset(grid, 0, sizeof grid);
    std::memset(barrier, 0, sizeof barrier);
    std::memset(cellSprites, 0, sizeof cellSprites);
    std::memset(edgeSprites, 0, sizeof edgeSprites);
    std::memset(scanGrid, 0, sizeof scanGrid);
    std::memset(scratchBlock, 0, sizeof scratchBlock);
    // Marks start at -1 and not 0, so the byte-wise zeroing used for the other arrays does not fit
    // here.
    for (int32_t& m : markGrid) m = -1;
    for (FormationGroup*& g : groups) {
        delete g;
        g = new FormationGroup();
    }
    bossIndex = bossStep = targetIndex = attackColour = layout = -1;
    phase = 2;
    groupCount = groupPulseFrames = settledFrames = settleDelay = phaseFrames = 0;
    phaseOrderCounts[0] = phaseOrderCounts[1] = 0;
    reinforcementCuePending = busy = 0;
    shakeX = shakeY = shakeFrames = 0;
    cellGridVisible = 0;
    strengthLabelsShown = 0;
    blocker = nullptr;
    // Formation types 0 to 5 are enabled by default; the rest of the array stays zero and
    // enabledFormationTypeCount says how many entries count.
    static const int16_t enabled[6] = {0, 1, 2, 3, 4, 5};
    std::memset(enabledFormationTypes, 0, sizeof enabledFormationTypes);
    std::memcpy(enabledFormationTypes, enabled, sizeof enabled);
    enabledFormationTypeCount = 6;
}

// Empties the board through removeEntity, so units due a refund still go back to the reserve, and
// this happens before the player slots are cleared. The groups are left null, so reset must run
// before the board is used again.
void GameBoard::clear() {
    while (entityCount > 0) removeEntity(entities[0]);
    while (formationCount > 0) removeFormation(formations[0]);
    for (FormationGroup*& g : groups) {
        delete g;
        g = nullptr;
    }
    groupCount = 0;
    players[0] = players[1] = nullptr;
    if (blocker) {
        Entity::release(blocker);
        blocker = nullptr;
    }
    std::memset(grid, 0, sizeof grid);
    std::memset(barrier, 0, sizeof barrier);
    std::memset(scanGrid, 0, sizeof scanGrid);
    for (Sprite*& s : cellSprites) {
        battleView().destroySprite(s);
        s = nullptr;
    }
    for (Sprite*& s : edgeSprites) {
        battleView().destroySprite(s);
        s = nullptr;
    }
    properties[0] = 0;
}

// ---------------------------------------------------------------- players and properties

// Answers -1 without storing the player when both slots are taken (the caller sees the refusal).
int32_t GameBoard::setPlayer(Player* player) {
    if (!player) return -1;
    int32_t slot = -1;
    // Slots fill in call order, while PuzzleState derives the slot from the player id. Players
    // must therefore be added in that same order; a mismatch is only reported, and the player
    // keeps the slot.
    for (int32_t i = 0; i < GAMEBOARD_MAX_PLAYERS; ++i) {
        if (!players[i]) {
            players[i] = player;
            slot = i;
            break;
        }
    }
    if (slot >= 0 && slot != PuzzleState::getPlayerIndexOnBoard(player->id))
        printAssert("retRank == PuzzleState::getPlayerIndexOnBoard(_player->getPlayerIndex())", __FILE__,
                    "GameBoard::setPlayer", __LINE__);
    return slot;
}

Player* GameBoard::getPlayer(int32_t slot) const {
    return (slot == 0 || slot == 1) ? players[slot] : nullptr;
}

// Looks the player up by pointer and compares the answer with the slot PuzzleState derives from
// the id. A player in neither slot yields PLAYERINDEXONBOARD_UNDEFINED, and the comparison still
// runs.
int32_t GameBoard::getPlayerIndexOnBoard(const Player* player) const {
    if (!player) return PLAYERINDEXONBOARD_UNDEFINED;
    int32_t slot = players[0] == player ? 0 : players[1] == player ? 1 : PLAYERINDEXONBOARD_UNDEFINED;
    if (slot != PuzzleState::getPlayerIndexOnBoard(player->id))
        printAssert("retVal == PuzzleState::getPlayerIndexOnBoard(_player->getPlayerIndex())", __FILE__,
                    "GameBoard::getPlayerIndexOnBoard", __LINE__);
    return slot;
}

bool GameBoard::hasProperty(uint32_t bits, int32_t slot) const {
    if (slot < 0 || slot >= GAMEBOARD_MAX_PLAYERS) {
        logAssert("index >= 0 && index < GAMEBOARD_MAX_PLAYERS", __FILE__, "GameBoard::hasProperty", __LINE__,
                  "player index out of bounds!\n");
        return false;
    }
    // Every requested bit must be set, not just one of them; a mask of 0 therefore answers true.
    return (properties[slot] & bits) == bits;
}

// Passes property changes on to the player's HUD flags. Only the bits given in this call are
// looked at, not the whole property word, and an empty slot is skipped.
void GameBoard::applyHudMirror(uint32_t bits, int32_t slot, bool set) {
    Player* p = players[slot];
    if (!p) return;
    if (bits & BP_NO_REINFORCEMENTS) p->setHudFlags(8, set);
    if (bits & BP_NO_MOVES) p->setHudFlags(16, set);
    if (bits & BP_ATTACKS_DIE) p->setHudFlags(2, set);
    if (bits & BP_NO_SPELL_GAIN) p->setHudFlags(4, set);
    // The order matters: this runs after BP_ATTACKS_DIE, so when both are set in one call HUD flag
    // 2 ends up off, while BP_HUD_MASK_1 below can switch flag 1 on again. Removing BP_SHORT_HUD
    // does not restore either flag.
    if ((bits & BP_SHORT_HUD) && set) {
        p->setHudFlags(2, false);
        p->setHudFlags(1, false);
    }
    if (bits & BP_HUD_MASK_1) p->setHudFlags(1, set);
    if (bits & BP_BATTLE_FLAG) setBattleFlagByte(set ? 1 : 255);
}

void GameBoard::setProperty(uint32_t bits, int32_t slot) {
    if (slot < 0 || slot >= GAMEBOARD_MAX_PLAYERS || !players[slot]) {
        logAssert("index >= 0 && index < GAMEBOARD_MAX_PLAYERS && m_player[index]", __FILE__,
                  "GameBoard::setProperty", __LINE__, "player index out of bounds!\n");
        // An empty slot is logged but its bits are still stored; only an index outside the array
        // stops here, since it would write past properties.
        if (slot < 0 || slot >= GAMEBOARD_MAX_PLAYERS) return;
    }
    properties[slot] |= bits;
    applyHudMirror(bits, slot, true);
}

void GameBoard::removeProperty(uint32_t bits, int32_t slot) {
    if (slot < 0 || slot >= GAMEBOARD_MAX_PLAYERS) {
        logAssert("index >= 0 && index < GAMEBOARD_MAX_PLAYERS", __FILE__, "GameBoard::removeProperty", __LINE__,
                  "player index out of bounds!\n");
        return;
    }
    properties[slot] &= ~bits;
    applyHudMirror(bits, slot, false);
}

// During a running session the local player's team decides; otherwise side 1 counts as the local
// one.
bool GameBoard::getSideSetting() const {
    BattleEnvironment& env = battleEnv();
    if (env.sessionActive() && env.sessionInPlay()) return side == env.localPlayerTeam();
    return side == 1;
}

// Reached through the players and not stored, so it is null while no player is set or the player
// has no opponent. Callers have to check for that.
GameBoard* GameBoard::getOpponentBoard() const {
    Player* p = players[0] ? players[0] : players[1];
    if (!p) return nullptr;
    Player* o = p->getOpponent(0);
    return o ? o->getBoard() : nullptr;
}

// ---------------------------------------------------------------- phases and their effects

void GameBoard::setPhase(int32_t newPhase) {
    // Both frame counters restart with each phase, even when the same phase is set again, because
    // stepPhaseEffects and orderedEffectsDone measure from phaseFrames 0.
    phase = newPhase;
    phaseFrames = 0;
    settledFrames = 0;
    if (phase == 6) attackColour = -1;
    if (phase == 8) bossIndex = bossStep = bossRepeats = 0;
    if (phase == 9) targetIndex = 0;
    // Phases 3 and 4 only number the effects here and keep the count per slot; the effects
    // themselves run later from stepPhaseEffects. Phases 5 and 9 do their effect work at once.
    if (phase == 3 || phase == 4) {
        int32_t trigger = phase == 3 ? TRIGGER_TURN_START : TRIGGER_TURN_UPKEEP;
        for (int32_t s = 0; s < GAMEBOARD_MAX_PLAYERS; ++s)
            phaseOrderCounts[s] = players[s] ? StatusEffects::assignOrder(players[s], trigger, 0) : 0;
    } else if (phase == 5) {
        for (Player* p : players) StatusEffects::tickTurns(p);
    } else if (phase == 9) {
        for (Player* p : players) StatusEffects::processOwnerTriggerAll(p, TRIGGER_TURN_END);
    }
}

// Runs one order number every third frame, for both players together. With counts 2 and 1 there
// are two passes, order 0 at frame 0 and order 1 at frame 3. phaseFrames is not advanced here, so
// a second call within the same frame would run the pass twice.
void GameBoard::stepPhaseEffects() {
    if (phase != 3 && phase != 4) return;
    int32_t trigger = phase == 3 ? TRIGGER_TURN_START : TRIGGER_TURN_UPKEEP;
    int32_t passes = phaseOrderCounts[0] > phaseOrderCounts[1] ? phaseOrderCounts[0] : phaseOrderCounts[1];
    if (phaseFrames % 3 != 0 || phaseFrames / 3 >= passes) return;
    for (Player* p : players) StatusEffects::processOwnerTrigger(p, trigger, phaseFrames / 3);
}

// Matches the timing of stepPhaseEffects: with two passes it turns true at frame 6, three frames
// after the last pass began. Without any ordered effects it is true at once.
bool GameBoard::orderedEffectsDone() const {
    if (phase != 3 && phase != 4) return true;
    int32_t passes = phaseOrderCounts[0] > phaseOrderCounts[1] ? phaseOrderCounts[0] : phaseOrderCounts[1];
    return phaseFrames >= 3 * passes;
}

// ---------------------------------------------------------------- entities and cells

Entity* GameBoard::getCell(int32_t column, int32_t row) const {
    // The limits are those of the storage, not of the current board size, so a cell beyond columns
    // or rows can be asked for safely by index. BARRIER_ROW is tested before the row range because
    // it names the separate barrier array.
    if (column < 0 || column >= BOARD_MAX_COLUMNS) return nullptr;
    if (row == BARRIER_ROW) return barrier[column];
    if (row < 0 || row >= BOARD_MAX_ROWS) return nullptr;
    return grid[cellIndex(column, row)];
}

// Takes an entity from the pool and appends it to the list, but gives it no cells; insertEntity
// does that. A full list, slot -1 or an exhausted pool gives null. If placing fails afterwards,
// the caller must call removeEntity or the entity stays listed.
Entity* GameBoard::createEntity(int32_t kind, int32_t type, int32_t colour, bool withSprites, int32_t slot) {
    if (entityCount >= BOARD_ENTITY_LIMIT || slot == -1) return nullptr;
    Entity* e = Entity::allocate(kind);
    if (!e) return nullptr;
    entities[entityCount++] = e;
    e->init(getPlayer(slot), kind, type, colour, withSprites);
    return e;
}

// Writes the entity into all cells it covers, overwriting whatever is there, so the caller must
// check first that they are free. With keepPosition true only the cells change, and the position,
// targets and settledFrames stay as they were; findDropRow uses this for a trial placement.
Entity* GameBoard::insertEntity(Entity* e, int32_t c, int32_t r, bool keepPosition) {
    if (!e) return nullptr;
    // Every covered cell must lie inside the board: a placement that would reach past it is
    // refused instead of writing outside the grid.
    int32_t w = e->width, h = e->height;
    // Blasts never occupy cells, and a projectile does not when it is really placed, so both may
    // lie outside the board and skip the bounds check.
    bool storesCells = !(e->kind == KIND_BLAST || (e->kind == KIND_PROJECTILE && !keepPosition));
    if (storesCells) {
        bool fits = c >= 0 && c + w <= columns && (r == BARRIER_ROW || (r >= 0 && r + h <= rows));
        if (!fits) {
            logAssert("column >= 0 && column + width <= columns && row + height <= rows", __FILE__,
                      "GameBoard::insertEntity", __LINE__, "entity placed outside the board\n");
            return nullptr;
        }
    }
    if (!keepPosition) {
        settledFrames = 0;
        e->x = getBoardX() + (float)(c * CELL_WIDTH);
        // The y position belongs to the last row covered. With 72 high cells, an entity 2 high at
        // row 3 stands 4 * 72 = 288 beyond the board's y, and getRow must lead back to 3.
        e->y = getBoardY() + (float)((r + e->height - 1) * CELL_HEIGHT);
        if (e->getCol() != c)
            printAssert("_entity->getCol() == _x", __FILE__, "GameBoard::insertEntity", __LINE__);
        if (r != BARRIER_ROW && e->getRow() != r)
            printAssert("_entity->getRow() == _y || _y == BARRIER_ROW", __FILE__, "GameBoard::insertEntity", __LINE__);
        e->targetX = e->x;
        e->targetY = e->y;
        if (e->kind == KIND_PROJECTILE) {
            e->setState(2);
            return e;
        }
    }
    if (e->kind == KIND_BLAST) return e;
    if (r == BARRIER_ROW) {
        for (int32_t i = 0; i < w; ++i) barrier[c + i] = e;
    } else {
        for (int32_t i = 0; i < w; ++i)
            for (int32_t j = 0; j < h; ++j) grid[cellIndex(c + i, r + j)] = e;
    }
    return e;
}

// Searches every cell by pointer and does not use x and y, since an entity in motion may be away
// from its cells. It stays in the list and can be inserted again.
void GameBoard::removeFromGrid(Entity* e) {
    if (!e) return;
    for (Entity*& cell : grid)
        if (cell == e) cell = nullptr;
    for (Entity*& cell : barrier)
        if (cell == e) cell = nullptr;
}

void GameBoard::replaceInGrid(Entity* o, Entity* n) {
    for (Entity*& cell : grid)
        if (cell == o) cell = n;
    for (Entity*& cell : barrier)
        if (cell == o) cell = n;
}

void GameBoard::clearEntityCells(int32_t column, int32_t row) { removeFromGrid(getCell(column, row)); }

// Removing an entity that is not in the list only clears its cells.
void GameBoard::removeEntity(Entity* e) {
    if (!e) return;
    removeFromGrid(e);
    int32_t index = -1;
    for (int32_t i = 0; i < entityCount; ++i)
        if (entities[i] == e) index = i;
    if (index < 0) return;
    // The refund has to come before the release, while the unit is still valid.
    if (e->kind == KIND_UNIT && static_cast<Units*>(e)->refundOnRemoval) static_cast<Units*>(e)->returnToReserve();
    entityCount -= 1;
    // The last entity moves into the gap, so list order is not stable: a loop that removes by
    // index must look at the same index again. The formation list is compacted the same way.
    entities[index] = entities[entityCount];
    entities[entityCount] = nullptr;
    for (int32_t i = 0; i < formationCount; ++i) {
        if (formations[i] == e) {
            formations[i] = formations[--formationCount];
            formations[formationCount] = nullptr;
            break;
        }
    }
    Entity::release(e);
}

// insertEntity puts both the position and the target on the new cell. Restoring the old x and y
// leaves only the target there, so the entity starts from where it was instead of jumping.
Entity* GameBoard::moveEntity(Entity* e, int32_t column, int32_t row) {
    if (!e) return nullptr;
    settledFrames = 0;
    float ox = e->x, oy = e->y;
    removeFromGrid(e);
    if (!insertEntity(e, column, row, false)) return nullptr;
    e->x = ox;
    e->y = oy;
    return e;
}

// Frees the cells at once, though the entity is only starting to move away. It remains in the
// entity list, so the board still owns it.
Entity* GameBoard::liftEntity(Entity* e) {
    if (!e) return nullptr;
    settledFrames = 0;
    removeFromGrid(e);
    e->targetY = 108.0f;
    e->setMotionMode(3);
    e->stateTimer = 6;
    if (e->kind == KIND_UNIT) e->setState(-1);
    return e;
}

Entity* GameBoard::pickUpFromColumn(int32_t column, int32_t tag) { return liftEntity(findEntityInColumn(column, tag)); }

// Places the entity in its cells right away and lets only its picture travel, starting at y 108,
// the height to which liftEntity raises. Row -1 is the no-space answer of findDropRow and is
// refused.
Entity* GameBoard::dropEntity(Entity* e, int32_t column, int32_t row) {
    if (!e || row == -1) return nullptr;
    if (!insertEntity(e, column, row, false)) return nullptr;
    if (e->kind != KIND_PROJECTILE) {
        // The landing height is saved before the state and motion changes and written back last,
        // so nothing those calls do to targetY can alter where the entity lands.
        float landing = e->targetY;
        e->setState(0);
        e->setMotionMode(2);
        e->y = 108.0f;
        e->stateTimer = 6;
        e->targetY = landing;
    }
    return e;
}

Entity* GameBoard::spawnEntity(int32_t kind, int32_t type, int32_t colour, int32_t c, bool withSprites, int32_t slot) {
    int32_t w = Entity::getKindWidth(kind, type), h = Entity::getKindHeight(kind, type);
    // A piece that would stick out on the right is moved so that its last column is the requested
    // one: on 8 columns, width 2 at column 7 becomes column 6.
    if (c + w > columns) c = c + 1 - w;
    Entity* e = createEntity(kind, type, colour, withSprites, slot);
    if (!e) return nullptr;
    int32_t row = findDropRow(w, h, c, slot, e);
    if (row < 0 || !dropEntity(e, c, row)) {
        // Clearing the mark first keeps removeEntity from returning a unit to the reserve when it
        // never landed.
        if (e->kind == KIND_UNIT) static_cast<Units*>(e)->refundOnRemoval = 0;
        removeEntity(e);
        return nullptr;
    }
    return e;
}

// Finds the deepest row a w by h piece reaches when it comes in from row 0, or -1. With e given,
// the place is also refused if it would leave a player's held piece without a drop row. That e
// must not be on the grid yet, because the trial clears all its cells.
int32_t GameBoard::findDropRow(int32_t w, int32_t h, int32_t c, int32_t, Entity* e) {
    if (c < 0 || c + w > columns || h > rows) return -1;
    int32_t answer = -1;
    // The free area always starts at row 0 and grows. With 8 rows, height 2 and the first obstacle
    // in row 5, the last free n is 5, so the answer is 3 and the piece covers rows 3 and 4.
    for (int32_t n = h; n <= rows; ++n)
        if (isBoardRegionEmpty(c, 0, w, n)) answer = n - h;
    if (!e || answer < 0) return answer;
    if (!insertEntity(e, c, answer, true)) return -1;
    for (int32_t slot = 0; slot < GAMEBOARD_MAX_PLAYERS; ++slot) {
        Player* p = players[slot];
        // Held projectiles need no room, and e itself may be the held piece, so neither is tested.
        if (!p || !p->held || p->held == e || p->held->kind == KIND_PROJECTILE) continue;
        if (getHeldUnitDropRow(slot) == -1) {
            removeFromGrid(e);
            return -1;
        }
    }
    removeFromGrid(e);
    return answer;
}

// Tests the held piece at the player's cursor column and keeps the last row of the first unbroken
// run of fitting rows. When rows 0 to 3 fit and 4 does not, it answers 3; without a held piece or
// room it answers -1.
int32_t GameBoard::getHeldUnitDropRow(int32_t slot) {
    Player* p = getPlayer(slot);
    if (!p || !p->held) return -1;
    int32_t w = p->held->width, h = p->held->height, c = p->cursorColumn;
    int32_t answer = -1;
    for (int32_t r = 0; r <= rows - h; ++r) {
        if (isBoardRegionEmpty(c, r, w, h)) answer = r;
        else if (answer >= 0) break;
    }
    return answer;
}

// Decides whether the piece covering this cell can be taken: it must not be fixed, must be
// takeable by flag or effect, and must have a clear way out to row 0.
bool GameBoard::canTakeFrom(int32_t c, int32_t r, int32_t tag) {
    if (!inside(c, r)) return false;
    Entity* e = grid[cellIndex(c, r)];
    if (!e || e->hasFlags(EF_FIXED)) return false;
    bool takeable = e->hasFlags(EF_TAKEABLE);
    if (!takeable) {
        StatusEffect* s = StatusEffects::findOnEntity(e, EFFECT_TAKEABLE, false);
        // The value -1 is a wildcard on both sides, for an effect open to any tag and for a caller
        // that does not care about the tag.
        takeable = s && (s->value == tag || s->value == -1 || tag == -1);
    }
    if (!takeable) return false;
    // The given cell may be any part of a large piece, so this walks to its first column and row.
    // The check below then covers all its columns: one occupied cell in front of a 2 wide piece
    // blocks it even if the other column is clear.
    int32_t oc = c, orow = r;
    while (oc > 0 && grid[cellIndex(oc - 1, orow)] == e) --oc;
    while (orow > 0 && grid[cellIndex(oc, orow - 1)] == e) --orow;
    for (int32_t i = 0; i < e->width && oc + i < columns; ++i)
        for (int32_t j = 0; j < orow; ++j)
            if (grid[cellIndex(oc + i, j)]) return false;
    return true;
}

// Answers the frontmost takeable row, or -1. findEntityInColumn and pickUpFromColumn build on
// this, so they follow the same rules.
int32_t GameBoard::findRowInColumn(int32_t column, int32_t tag) {
    for (int32_t r = 0; r < rows; ++r)
        if (canTakeFrom(column, r, tag)) return r;
    return -1;
}

Entity* GameBoard::findEntityInColumn(int32_t column, int32_t tag) {
    int32_t r = findRowInColumn(column, tag);
    return r < 0 ? nullptr : grid[cellIndex(column, r)];
}

// A region that reaches outside the current board counts as not empty, so callers can use it as
// fit test and bounds check in one. It works on any cell array laid out like the grid.
bool GameBoard::isRegionEmpty(Entity* const* cells, int32_t c, int32_t r, int32_t w, int32_t h) const {
    if (c < 0 || r < 0 || c + w > columns || r + h > rows) return false;
    for (int32_t i = 0; i < w; ++i)
        for (int32_t j = 0; j < h; ++j)
            if (cells[cellIndex(c + i, r + j)]) return false;
    return true;
}

bool GameBoard::isBoardRegionEmpty(int32_t c, int32_t r, int32_t w, int32_t h) const {
    return isRegionEmpty(grid, c, r, w, h);
}

uint16_t GameBoard::findRandomFreeRegion(int32_t w, int32_t h) {
    // Both numbers are drawn before the size check, so each call advances the random sequence by
    // exactly two. Moving the draws or skipping one would change every later random result.
    uint32_t a = randomNext() & 15u;
    uint32_t b = randomNext() % 12u;
    if (columns <= 0 || rows <= 0) return 0xFFFF;
    for (int32_t i = 0; i < columns; ++i)
        for (int32_t j = 0; j < rows; ++j) {
            // The random offsets only choose where the scan starts; wrapping round still visits
            // each cell once, so free space is found whenever there is some. On 8 columns an
            // offset of 13 starts at column 5.
            int32_t c = (int32_t)(((uint32_t)i + a) % (uint32_t)columns);
            int32_t r = (int32_t)(((uint32_t)j + b) % (uint32_t)rows);
            // The column goes in the low byte and the row in the high byte: column 3, row 5 gives
            // 0x0503. 0xFFFF means no free place.
            if (isBoardRegionEmpty(c, r, w, h)) return (uint16_t)((c & 0xFF) | ((r & 0xFF) << 8));
        }
    return 0xFFFF;
}

Entity* GameBoard::createWallAt(int32_t wallType, int32_t c, int32_t r, int32_t percent, int32_t slot) {
    Entity* e = createEntity(KIND_WALL, wallType, -1, true, slot);
    if (!e) return nullptr;
    if (!insertEntity(e, c, r, false)) {
        removeEntity(e);
        return nullptr;
    }
    Wall* w = static_cast<Wall*>(e);
    // Scales the strength that the new wall starts with, in whole numbers: 7 at 50 percent becomes
    // 3.
    w->setStrength(w->strength * percent / 100);
    w->setMotionMode(1);
    return e;
}

Entity* GameBoard::createProjectileAt(int32_t type, int32_t c, int32_t r, int32_t slot) {
    Entity* e = createEntity(KIND_PROJECTILE, type, -1, true, slot);
    if (!e) return nullptr;
    // No clean-up is needed here, because insertEntity takes a projectile without a bounds check
    // and gives it no cells.
    return insertEntity(e, c, r, false);
}

// Creates the blast on the opponent's board, though the coordinates are in this board's rows,
// which run on past its last row into the other field. The opponent's board owns the entity and it
// occupies no cells there.
Entity* GameBoard::createBlastAt(int32_t type, int32_t c, int32_t r, int32_t strengthValue, int32_t parameter, int32_t slot) {
    GameBoard* other = getOpponentBoard();
    if (!other) return nullptr;
    Player* p = getPlayer(slot);
    int32_t otherSlot = p && p->getOpponent(0) ? other->getPlayerIndexOnBoard(p->getOpponent(0)) : 0;
    // A negative slot is replaced by 0, since createEntity refuses slot -1.
    Entity* e = other->createEntity(KIND_BLAST, type, -1, true, otherSlot < 0 ? 0 : otherSlot);
    if (!e) return nullptr;
    e->maxStrength = e->strength = (int16_t)strengthValue;
    // Turns a row seen from this side into the other board's row: with 8 rows and height 1, row 8
    // becomes 7 and row 15 becomes 0. The formula uses this board's rows for both halves, so it
    // relies on boards of equal height.
    other->insertEntity(e, c, 2 * rows - e->height - r, false);
    static_cast<Blast*>(e)->arm(parameter);
    return e;
}

// Searches the other board's entity list, as blasts are not in the grid, and applies the same row
// conversion as createBlastAt, which is its own inverse. It compares typeIndex, not type.
bool GameBoard::hasBlastAt(int32_t typeIndexValue, int32_t c, int32_t r) const {
    GameBoard* other = getOpponentBoard();
    if (!other) return false;
    for (int32_t i = 0; i < other->entityCount; ++i) {
        Entity* e = other->entities[i];
        if (e && e->kind == KIND_BLAST && e->typeIndex == typeIndexValue && e->getCol() == c &&
            2 * rows - e->height - e->getRow() == r)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- queries

namespace {
// Shared filter of the queries below: -1 for kind, type or slot means that any value passes, and
// inactive entities never match.
bool matches(const GameBoard& b, const Entity* e, int32_t kind, int32_t type, int32_t slot) {
    if (!e || !e->active) return false;
    if (kind != -1 && e->kind != kind) return false;
    if (type != -1 && e->type != type) return false;
    if (slot != -1 && e->controller != b.getPlayer(slot)) return false;
    return true;
}
}  // namespace

int32_t GameBoard::countEntities(int32_t kind, int32_t type, int32_t slot) const {
    int32_t n = 0;
    for (int32_t i = 0; i < entityCount; ++i)
        if (matches(*this, entities[i], kind, type, slot)) ++n;
    return n;
}

int32_t GameBoard::countLivingEntities(int32_t kind, int32_t type, int32_t slot) const {
    int32_t n = 0;
    for (int32_t i = 0; i < entityCount; ++i) {
        Entity* e = entities[i];
        if (!matches(*this, e, kind, type, slot) || e->strength <= 0) continue;
        // A leaving entity no longer counts as living unless it is vital.
        if (!e->hasFlags(EF_LEAVING) || e->hasFlags(EF_VITAL)) ++n;
    }
    return n;
}

// Counts down only on matches, so n is the position among matching entities, not in the list. The
// order shifts when removeEntity moves the last entry forward, so an index should not be kept
// across removals.
Entity* GameBoard::getEntityByIndex(int32_t kind, int32_t type, int32_t n, int32_t slot) const {
    if (kind == -1) return nullptr;
    for (int32_t i = 0; i < entityCount; ++i)
        if (matches(*this, entities[i], kind, type, slot) && n-- == 0) return entities[i];
    return nullptr;
}

int32_t GameBoard::countCharging(int32_t sizeClass, int32_t slot) const {
    int32_t n = 0;
    for (int32_t i = 0; i < entityCount; ++i) {
        Entity* e = entities[i];
        if (!matches(*this, e, KIND_UNIT, -1, slot)) continue;
        const Units* u = static_cast<const Units*>(e);
        if (u->sizeClass != sizeClass) continue;
        // Units of this size class count whatever their state; only class 0 units in state 2 weigh
        // 3. One of those and two other class 0 units give 5.
        n += (sizeClass == 0 && u->state == 2) ? 3 : 1;
    }
    return n;
}

// Only wall types 0 and 1 count, and unlike the queries using matches this one does not test
// whether the wall is active.
int32_t GameBoard::countWalls(int32_t slot) const {
    int32_t n = 0;
    for (int32_t i = 0; i < entityCount; ++i) {
        Entity* e = entities[i];
        if (e && e->kind == KIND_WALL && (e->type == 0 || e->type == 1) &&
            (slot == -1 || e->controller == getPlayer(slot)))
            ++n;
    }
    return n;
}

int32_t GameBoard::countThreats(int32_t slot) const {
    int32_t n = countCharging(0, slot) + countCharging(1, slot) + countCharging(2, slot) + countWalls(slot);
    for (int32_t i = 0; i < entityCount; ++i) {
        Entity* e = entities[i];
        if (matches(*this, e, KIND_TARGET, -1, slot) && (e->typeIndex == 38 || e->typeIndex == 48 || e->typeIndex == 61))
            ++n;
    }
    return n;
}

bool GameBoard::hasBoss() const {
    for (int32_t i = 0; i < entityCount; ++i)
        if (entities[i] && entities[i]->kind == KIND_BOSS) return true;
    return false;
}

// Scans row by row from row 0, so the first hit is the frontmost wall in any of the w columns. No
// wall gives rows, one past the last row, and columns outside the board are skipped.
int32_t GameBoard::firstWallRow(int32_t column, int32_t w) const {
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = column; c < column + w && c < columns; ++c) {
            Entity* e = c >= 0 ? grid[cellIndex(c, r)] : nullptr;
            if (e && e->kind == KIND_WALL) return r;
        }
    return rows;
}

int32_t GameBoard::firstChargingRow(int32_t column, int32_t w) const {
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = column; c < column + w && c < columns; ++c) {
            Entity* e = c >= 0 ? grid[cellIndex(c, r)] : nullptr;
            if (e && e->kind == KIND_UNIT && e->state == 2) return r;
        }
    return rows;
}

// Measures from the first occupied cell to the last row, so gaps behind that cell count too. On 8
// rows with the first piece in row 5 the height is 3.
int32_t GameBoard::getColumnHeight(int32_t column) const {
    if (column < 0 || column >= columns) return 0;
    int32_t empty = 0;
    while (empty < rows && !grid[cellIndex(column, empty)]) ++empty;
    return rows - empty;
}

// A plain sum does not depend on list order, so two boards with the same entities agree even after
// different removals. It is added up unsigned because signed overflow is undefined.
int32_t GameBoard::computeChecksum() const {
    uint32_t sum = (uint32_t)entityCount;
    for (int32_t i = 0; i < entityCount; ++i)
        if (entities[i]) sum += (uint32_t)entities[i]->checksum();
    return (int32_t)sum;
}

// A column outside the board sums nothing.
int32_t GameBoard::computeColumnChecksum(int32_t column) const {
    if (column < 0 || column >= columns) return 0;
    uint32_t sum = 0;
    for (int32_t r = 0; r < rows; ++r)
        if (Entity* e = grid[cellIndex(column, r)]) sum += (uint32_t)e->checksum();
    return (int32_t)sum;
}

// Looks only at the first occupied cell: a piece of the given player is returned, another player's
// unit gives null, and any other kind is returned whoever controls it.
Entity* GameBoard::getTopPiece(int32_t column, int32_t slot) const {
    if (column < 0 || column >= columns) return nullptr;
    for (int32_t r = 0; r < rows; ++r) {
        Entity* e = grid[cellIndex(column, r)];
        if (!e) continue;
        Player* mine = getPlayer(slot);
        if (e->controller == mine) return e;
        if (e->kind == KIND_UNIT) return nullptr;
        return e;
    }
    return nullptr;
}

FormationGroup* GameBoard::findFormationGroup(const Entity* leader) const {
    // The extra limits and the null test keep the search inside the arrays, also after clear has
    // set the group pointers to null.
    for (int32_t g = 0; g < groupCount && g < BOARD_GROUPS; ++g) {
        FormationGroup* group = groups[g];
        if (!group) continue;
        for (int32_t i = 0; i < group->count && i < GROUP_LEADERS; ++i)
            if (group->leaders[i] == leader) return group;
    }
    return nullptr;
}

// ---------------------------------------------------------------- drawing and copies

// Centred in the battle area, shifted by the camera offset; each step kept in single precision.
// The x origin is the middle of column 0, where its pieces' sprites are centred; the left edge
// lies half a column further left.
float GameBoard::getBoardX() const {
    float half = battleAreaWidth * 0.5f;
    // The halving is done in whole numbers: 8 columns of 95 give 380. The half cell added below is
    // 47, not 47.5, and getLeftEdgeX subtracts the same 47 to get back to the edge.
    float left = half - (float)(columns * CELL_WIDTH / 2);
    float shifted = left + battleAreaOffsetX;
    return shifted + (float)(CELL_WIDTH / 2);
}
float GameBoard::getLeftEdgeX() const { return getBoardX() - (float)(CELL_WIDTH / 2); }
float GameBoard::getBoardY() const {
    float half = battleAreaHeight * 0.5f;
    float top = half - (float)(rows * CELL_HEIGHT);
    return top + battleAreaOffsetY;
}

bool GameBoard::isLocalBoard() const {
    PuzzleState* battle = PuzzleState::instance();
    return battle ? battle->isLocalSide(side) : side == 1;
}

// Creates only the sprites still missing, so repeated calls do not leak or replace any.
// layoutCellSprites skips empty slots and so shows nothing until this has run.
void GameBoard::createCellSprites() {
    BattlePresentation& v = battleView();
    for (int32_t c = 0; c < columns; ++c)
        for (int32_t r = 0; r < rows; ++r) {
            Sprite*& s = cellSprites[cellIndex(c, r)];
            if (s) continue;
            s = v.createSprite(527, 0, 0, 0);
            v.playSpriteAnimation(s, 0);
        }
    for (Sprite*& s : edgeSprites) {
        if (s) continue;
        s = v.createSprite(isLocalBoard() ? kOwnEdgeSprite : kOtherEdgeSprite, 0, 0, 0);
        v.setSpriteAnchor(s, 4);  // centred on its point
    }
    cellGridVisible = 0;
}

// Every cell shows: the grid while the battle-grid key is held, the board's resting ground (a dimmed
// cell with faint lines, in the side's shade) otherwise, and in two against two a unit's cell in the
// colour of the player who sent it. The frame runs just outside the board's edges.
void GameBoard::layoutCellSprites() {
    BattlePresentation& v = battleView();
    PuzzleState* battle = PuzzleState::instance();
    bool twoVsTwo = battle && battle->isTwoVsTwo();
    const int32_t gridFrame = battleEnv().shortWindow() ? kShortWindowGridFrame : kGridFrame;
    const int32_t groundFrame = isLocalBoard() ? kOwnGroundFrame : kOtherGroundFrame;
    // Positions are computed as if for side 0, and each finished y is flipped for side 1. The edge
    // sprites are anchored at their centre, so flipping that one point is enough and their sizes
    // stay unchanged.
    auto mirrored = [this](float y) { return side == 1 ? battleMirrorHeight - y : y; };
    for (int32_t c = 0; c < columns; ++c)
        for (int32_t r = 0; r < rows; ++r) {
            Sprite* s = cellSprites[cellIndex(c, r)];
            if (!s) continue;
            float px = getBoardX() + (float)(c * CELL_WIDTH);
            float py = mirrored(getBoardY() + (float)(r * CELL_HEIGHT));
            v.setSpritePosition(s, px, py, 0.0f);
            // The cell's picture is drawn square; it is stretched over the whole 95 x 72 cell.
            const float sw = v.getSpriteWidth(s), sh = v.getSpriteHeight(s);
            // Sprites without a size yet are left unscaled, which avoids a division by zero.
            if (sw > 0.0f && sh > 0.0f) v.setSpriteScale(s, (float)CELL_WIDTH / sw, (float)CELL_HEIGHT / sh);
            int32_t frame = cellGridVisible ? gridFrame : groundFrame;
            Entity* e = grid[cellIndex(c, r)];
            // Comes after the choice between grid and ground, so a unit's cell keeps its player's
            // frame even while the grid is shown.
            if (twoVsTwo && e && e->kind == KIND_UNIT && e->controller) frame = e->controller->id;
            v.playSpriteAnimation(s, frame);
            v.setSpriteAlpha(s, 0.85f);
            v.setSpriteVisible(s, true);
        }
    // The board's rectangle: from the left edge of column 0 across the columns, from half a row
    // behind row 0's middle across the rows.
    const float width = (float)(columns * CELL_WIDTH), height = (float)(rows * CELL_HEIGHT);
    const float middleX = getLeftEdgeX() + width / 2.0f;
    const float top = getBoardY() - CELL_HEIGHT / 2.0f, middleY = top + height / 2.0f;
    const float t = kEdgeThickness;
    struct Edge { float x, y, w, h; };
    // The first two edges are longer by one thickness at each end and fill the corners; the other
    // two span only the board's height, so the four pieces meet without overlapping.
    const Edge edges[4] = {{middleX, mirrored(top - t / 2.0f), width + 2.0f * t, t},
                           {middleX, mirrored(top + height + t / 2.0f), width + 2.0f * t, t},
                           {middleX - width / 2.0f - t / 2.0f, mirrored(middleY), t, height},
                           {middleX + width / 2.0f + t / 2.0f, mirrored(middleY), t, height}};
    for (int32_t i = 0; i < 4; ++i) {
        Sprite* s = edgeSprites[i];
        if (!s) continue;
        const float sw = v.getSpriteWidth(s), sh = v.getSpriteHeight(s);
        if (sw > 0.0f && sh > 0.0f) v.setSpriteScale(s, edges[i].w / sw, edges[i].h / sh);
        v.setSpritePosition(s, edges[i].x, edges[i].y, 0.0f);
        v.setSpriteVisible(s, true);
    }
}

// Only the entities listed at this moment are told; the stored flag records the setting for the
// board itself.
void GameBoard::setStrengthLabelsShown(bool shown) {
    strengthLabelsShown = shown ? 1 : 0;
    for (int32_t i = 0; i < entityCount; ++i)
        if (entities[i]) entities[i]->showStrengthLabel(shown);
}

// Keeps the low 8 bits and reads them as signed, so 127 is the largest positive count and 200
// would be stored as -56.
void GameBoard::setShake(int32_t frames) { shakeFrames = (int8_t)(uint8_t)(frames & 0xFF); }

// Clones that cannot be made (their pool is full) are skipped and the lists stay compact, so the
// counts always match the entries.
void GameBoard::copyFrom(const GameBoard& s) {
    // The old entities go first, which frees their places before any cloning begins. The source
    // must be another board, since this would empty it as well. Size, players, phase and groups
    // are not copied, so both boards need the same dimensions already.
    while (entityCount > 0) {
        entities[0]->addFlags(EF_DISCARDED);
        removeEntity(entities[0]);
    }
    std::memset(grid, 0, sizeof grid);
    std::memset(barrier, 0, sizeof barrier);
    while (formationCount > 0) removeFormation(formations[0]);
    entityCount = 0;
    // The two arrays run in parallel: sources[i] was cloned into clones[i]. That is how the
    // pointers in the source's cells are translated to this board's own entities.
    const Entity* sources[BOARD_ENTITY_SLOTS];
    Entity* clones[BOARD_ENTITY_SLOTS];
    int32_t made = 0;
    for (int32_t i = 0; i < s.entityCount && made < BOARD_ENTITY_LIMIT; ++i) {
        Entity* src = s.entities[i];
        if (!src) continue;
        Entity* copy = src->clone();
        if (!copy) continue;
        sources[made] = src;
        clones[made] = copy;
        entities[made++] = copy;
    }
    entityCount = made;
    // Gives null for an entity that was not cloned, so its cells stay empty and never point to an
    // entity owned by the other board.
    auto cloneOf = [&](const Entity* src) -> Entity* {
        for (int32_t i = 0; i < made; ++i)
            if (sources[i] == src) return clones[i];
        return nullptr;
    };
    for (int32_t i = 0; i < BOARD_CELLS; ++i)
        if (s.grid[i]) grid[i] = cloneOf(s.grid[i]);
    for (int32_t i = 0; i < BOARD_MAX_COLUMNS; ++i)
        if (s.barrier[i]) barrier[i] = cloneOf(s.barrier[i]);
    formationCount = 0;
    for (int32_t i = 0; i < s.formationCount; ++i)
        if (Entity* c = cloneOf(s.formations[i])) formations[formationCount++] = c;
}
