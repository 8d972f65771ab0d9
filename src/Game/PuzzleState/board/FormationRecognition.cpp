// Formation and wall recognition: a snapshot of the matchable entities (the scan grid), the pattern
// matcher that marks matches in the mark grid, and the step that turns marked windows into charging
// formations and wall segments.
#include <cstring>

#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/rules/Combat.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Game/PuzzleState/Entities/Wall.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "src/Game/PuzzleState/board/Layout.h"
#include "src/Game/PuzzleState/Players/Player.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Game/PuzzleState/rules/StatusEffectKeys.h"
#include "src/Game/PuzzleState/rules/StatusEffects.h"

// Wall types may use charging units in a match and are built by createWall, while the other types
// become formations through addFormation.
bool isWallFormationType(int32_t type) { return (type >= 3 && type <= 5) || (type >= 16 && type <= 23); }

void GameBoard::clearMarkGrid() {
    for (int32_t& m : markGrid) m = -1;
}

void GameBoard::markFormations() {
    clearMarkGrid();
    buildScanGrid(1);
    // The order of enabledFormationTypes is a priority: a match empties its cells in scanGrid and
    // marks them, so a later type cannot use them.
    for (int32_t i = 0; i < enabledFormationTypeCount; ++i)
        matchFormationPattern(scanGrid, enabledFormationTypes[i], 0xFF);
}

// Mask bit 1 admits entities in state 0, units in state 4 and size class 0 units in state 2 with
// time left; bit 2 admits whatever is away from its target position. Bit 8 drops state 4 units
// again, so its test must stay last. A mask of 0 only sees to it that blocker is allocated.
void GameBoard::buildScanGrid(int32_t mask) {
    if (!blocker) {
        blocker = Entity::allocate(KIND_UNIT);
        if (blocker) blocker->init(players[0], KIND_UNIT, -1, -1, false);
    }
    if (mask == 0) return;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
            int32_t i = cellIndex(c, r);
            scanGrid[i] = nullptr;
            Entity* e = grid[i];
            if (!e || e->hasFlags(EF_NO_RECOGNITION)) continue;
            bool unit = e->kind == KIND_UNIT;
            bool in = false;
            if ((mask & 1) && e->state == 0) in = true;
            if ((mask & 2) && (e->x != e->targetX || e->y != e->targetY)) in = true;
            if (unit && (mask & 1) && e->state == 4) in = true;
            if (unit && (mask & 1) && e->state == 2 && static_cast<Units*>(e)->sizeClass == 0 && e->stateTimer > 0)
                in = true;
            if (unit && e->state == 4 && (mask & 8)) in = false;
            if (in) scanGrid[i] = e;
        }
    // A larger piece counts once. Cells are visited from the lowest row and column up, so the
    // first keeps the pointer and the others become blocker before the loop gets to them: a 2 by 2
    // piece at column 3, row 4 remains only there. Units of size class 0 are left alone.
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
            Entity* e = scanGrid[cellIndex(c, r)];
            if (!e || e == blocker) continue;
            bool core = e->kind == KIND_UNIT && static_cast<Units*>(e)->sizeClass == 0;
            if (core || e->height < 1) continue;
            for (int32_t dx = 0; dx < e->width; ++dx)
                for (int32_t dy = 0; dy < e->height; ++dy) {
                    if (dx == 0 && dy == 0) continue;
                    if (c + dx < columns && r + dy < rows) scanGrid[cellIndex(c + dx, r + dy)] = blocker;
                }
        }
}

// Tries the windows that columnMask allows and returns the number of matches. Pattern codes: -5
// accepts anything, -2 wants an empty cell, -3 the blocker, -4 any real entity, and a size class
// wants a unit of that class in the shared colour. Matched windows are wiped from the caller's
// scan array.
int32_t GameBoard::matchFormationPattern(Entity** scan, int32_t t, uint8_t columnMask) {
    if (t < 0 || t >= NUM_FORMATION_TYPES) return 0;
    int32_t W = Layout::getFormationWidth(t), H = Layout::getFormationHeight(t);
    int32_t** pattern = Layout::getFormationPattern(t);
    if (W <= 0 || H <= 0 || !pattern || W > 8) return 0;
    bool wallType = isWallFormationType(t);
    // Bit 7 stands for column 0. A width of 2 gives 0xC0, which at j = 3 becomes 0x18 and must lie
    // wholly inside columnMask. From column 8 on nothing is left of the mask, so those starts are
    // not filtered.
    uint32_t patternMask = (0xFFu << (8 - W)) & 0xFFu;
    int32_t count = 0;
    for (int32_t j = 0; j + W <= columns; ++j) {
        uint32_t shifted = j < 8 ? (patternMask >> j) : 0u;
        if (shifted & ~(uint32_t)columnMask) continue;
        // Starting at the highest row settles overlaps: in a vertical run of four equal units, a
        // pattern three high takes the three in the higher rows and leaves the lowest row over.
        for (int32_t r = rows - H; r >= 0; --r) {
            int32_t origin = cellIndex(j, r);
            if ((!scan[origin] && pattern[0][0] != -2) || markGrid[origin] != -1) continue;
            int32_t colour = -1;
            bool all = true;
            for (int32_t dy = 0; dy < H && all; ++dy)
                for (int32_t dx = 0; dx < W && all; ++dx) {
                    int32_t i = cellIndex(j + dx, r + dy);
                    int32_t code = pattern[dx][dy];
                    Entity* e = scan[i];
                    if (markGrid[i] != -1) { all = false; break; }
                    if (code == -5) continue;
                    if (code == -2) { all = !e; continue; }
                    if (code == -3) { all = e && e == blocker; continue; }
                    if (!e || e == blocker) { all = false; break; }
                    bool passed = false;
                    if (e->kind == KIND_UNIT) {
                        Units* u = static_cast<Units*>(e);
                        // The first unit met sets the colour for the whole window, even when it
                        // stands on a -4 cell that would take any colour.
                        if (colour == -1) colour = u->colour;
                        bool charging = u->state == 2 && u->stateTimer > 0;
                        // A unit in state 2 with time left on its timer can serve in a wall, but
                        // not in a second formation.
                        passed = u->colour == colour && u->sizeClass == code && (wallType || !charging);
                    }
                    if (!passed && code != -4) all = false;
                }
            if (!all) continue;
            for (int32_t dx = 0; dx < W; ++dx)
                for (int32_t dy = 0; dy < H; ++dy) {
                    int32_t i = cellIndex(j + dx, r + dy);
                    if (pattern[dx][dy] != -1) markGrid[i] = t;
                    scan[i] = nullptr;
                }
            ++count;
        }
    }
    return count;
}

// Turns marks into walls and formations and returns how many windows it handled. Rows and columns
// are walked upwards, so the first marked cell of a window is taken as its origin; the whole
// window is then unmarked, which keeps its other cells from being taken for origins too.
int32_t GameBoard::createFormations() {
    int32_t handled = 0;
    int32_t actingIndex = (side == 0 || side == 1) ? lastBoardActor[side] : -1;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
            int32_t t = markGrid[cellIndex(c, r)];
            if (t == -1) continue;
            int32_t W = Layout::getFormationWidth(t), H = Layout::getFormationHeight(t);
            if (W <= 0 || H <= 0 || c + W > columns || r + H > rows) {
                markGrid[cellIndex(c, r)] = -1;
                continue;
            }
            Entity* leader = grid[cellIndex(c, r + H - 1)];
            Entity* centre = grid[cellIndex(c + W / 2, r + H / 2)];
            int32_t counts[2] = {0, 0};
            Entity* lastOther[2] = {nullptr, nullptr};
            bool direct = false;
            for (int32_t dy = 0; dy < H; ++dy)
                for (int32_t dx = 0; dx < W; ++dx) {
                    int32_t i = cellIndex(c + dx, r + dy);
                    markGrid[i] = -1;
                    Entity* e = grid[i];
                    if (!e) continue;
                    int32_t slot = e->controller == players[0] ? 0 : e->controller == players[1] ? 1 : -1;
                    if (slot >= 0) {
                        counts[slot] += 1;
                        if (e != leader) lastOther[slot] = e;
                    }
                    for (Player* p : players)
                        if (p && p->id == actingIndex && p->lastMovedUnit == e) direct = true;
                }
            if (isWallFormationType(t)) {
                createWall(t, c, r);
            } else if (leader) {
                int32_t majority = counts[1] > counts[0] ? 1 : 0;
                // For type 2 the leader is to be controlled by the side with more pieces, a tie
                // going to players[0]. If players[0] controls only the leader and players[1] two
                // other pieces, the leader trades cells with the last of those two. Both leave the
                // grid first, because each needs the other's cell.
                if (t == 2 && leader->controller != players[majority] && lastOther[majority]) {
                    Entity* other = lastOther[majority];
                    int32_t lc = leader->getCol(), lr = leader->getRow();
                    int32_t oc = other->getCol(), orow = other->getRow();
                    removeFromGrid(leader);
                    removeFromGrid(other);
                    insertEntity(leader, oc, orow, false);
                    insertEntity(other, lc, lr, false);
                    leader = other;
                }
                addFormation(leader, t, c, r);
                if (t == 0 || t == 1) battleView().playSound("Orvix_SFX/Battle/Common/Formation_Large");
            }
            handled += 1;
            if (direct) {
                // A window is direct when it holds the piece the acting player moved last.
                // Clearing the pointers lets a move count only once, so a second window in the
                // same pass is treated as a chain.
                for (Player* p : players)
                    if (p) p->lastMovedUnit = nullptr;
            } else {
                int32_t slot = PuzzleState::getPlayerIndexOnBoard(actingIndex);
                Player* acting = getPlayer(slot);
                if (acting) {
                    acting->grantMove();
                    acting->chainsThisTurn += 1;
                    battleView().spawnChainPopup(centre);
                    battleView().playSound("Orvix_SFX/Battle/Common/Text_Chain");
                    if (StatusEffect* heal = StatusEffects::find(acting, EFFECT_FORMATION_HEAL, false)) {
                        // Both steps round to nearest: a maximum life of 150 gives (750 + 50) /
                        // 100 = 8, and an effect value of 50 turns that into (400 + 50) / 100 = 4.
                        // This takes the place of the spell bonus.
                        int32_t base = (acting->getMaxLife() * 5 + 50) / 100;
                        int32_t v = (base * heal->value + 50) / 100;
                        acting->changeLife(-v);
                        battleView().spawnLifeNumber(acting, v);
                    } else {
                        acting->addSpellPercent(5);
                    }
                }
            }
        }
    if (handled > 0) {
        settledFrames = 0;
        settleDelay = 10;
    }
    return handled;
}

// Returns null before changing anything when the limit is reached. Other pieces in the window get
// state 4 and, if units, a pointer to the leader. L joins the list before the group search, since
// rebuildFormationGroups reads its candidates from there.
Entity* GameBoard::addFormation(Entity* L, int32_t t, int32_t c, int32_t r) {
    if (!L || formationCount >= BOARD_FORMATION_LIMIT) return nullptr;
    StatusEffects::transferToFormation(L->player, L, t, c, r);
    int32_t W = Layout::getFormationWidth(t), H = Layout::getFormationHeight(t);
    for (int32_t dx = 0; dx < W; ++dx)
        for (int32_t dy = 0; dy < H; ++dy) {
            if (!inside(c + dx, r + dy)) continue;
            Entity* e = grid[cellIndex(c + dx, r + dy)];
            if (!e) continue;
            if (e == L) {
                if (L->state != 2) L->setState(2);
            } else {
                if (e->kind == KIND_UNIT && L->kind == KIND_UNIT) static_cast<Units*>(e)->leader = static_cast<Units*>(L);
                e->setState(4);
            }
        }
    formations[formationCount++] = L;
    if (!isWallFormationType(t)) {
        BattleEnvironment& env = battleEnv();
        bool untaught = env.campaignMode() &&
                        (env.currentCampaign() == 0 || (env.currentCampaign() == 1 && !isBattleFeatureBitSet(3)));
        // A formation with a fusion target is not announced as linked. While the campaign still
        // withholds fusion that exception is void, so the group is looked up anyway.
        if (!findFusionTarget(L) || untaught) {
            rebuildFormationGroups();
            if (FormationGroup* group = findFormationGroup(L)) {
                for (int32_t i = 0; i < group->count && i < GROUP_LEADERS; ++i) battleView().spawnLinkedPopup(group->leaders[i]);
                battleView().playSound("Orvix_SFX/Battle/Common/Text_Linked");
                if (L->player) L->player->addSpellPercent(5);
            }
        }
    }
    return L;
}

void GameBoard::createWall(int32_t t, int32_t c, int32_t r) {
    if (PuzzleState* battle = PuzzleState::instance()) battle->rumbleHumanPlayers(0.0f, 0.5f, 100, 100);
    int32_t W = Layout::getFormationWidth(t), H = Layout::getFormationHeight(t);
    for (int32_t dx = 0; dx < W; ++dx)
        for (int32_t dy = 0; dy < H; ++dy) {
            int32_t col = c + dx, row = r + dy;
            if (!inside(col, row)) continue;
            Entity* e = grid[cellIndex(col, row)];
            if (!e) continue;
            // Percentage of the new wall's strength to keep, cut down to a whole number: strength
            // 8 at 75 gives 600 / 100 = 6. Pieces that are not units use the full 100.
            int32_t p = e->kind == KIND_UNIT ? static_cast<Units*>(e)->wallPercent : 100;
            int32_t slot = e->controller == players[0] ? 0 : e->controller == players[1] ? 1 : -1;
            if (e->kind == KIND_UNIT && e->state == 2 && static_cast<Units*>(e)->sizeClass == 0) {
                // A size class 0 unit in state 2 is kept, so the wall goes to the nearest free
                // cell at a lower row: a column filled in rows 5 to 7 puts it at row 4. Without a
                // free cell or a known controller there is no wall.
                int32_t q = row;
                while (q >= 0 && grid[cellIndex(col, q)]) --q;
                if (q < 0 || slot < 0) continue;
                Entity* w = createEntity(KIND_WALL, 0, -1, true, slot);
                if (!w) continue;
                if (!insertEntity(w, col, q, false)) {
                    removeEntity(w);
                    continue;
                }
                static_cast<Wall*>(w)->setStrength(w->strength * p / 100);
                w->setMotionMode(1);
                w->y = getBoardY() + (float)(r * CELL_HEIGHT);
                for (int32_t s = 0; s < GAMEBOARD_MAX_PLAYERS; ++s) {
                    Player* pl = players[s];
                    // The extra wall is taken back when a player holding a piece has no drop row
                    // left once it stands.
                    if (pl && pl->held && pl->held->kind != KIND_PROJECTILE && getHeldUnitDropRow(s) == -1) {
                        removeFromGrid(w);
                        w->active = 0;
                        break;
                    }
                }
                continue;
            }
            removeFromGrid(e);
            if (slot < 0) continue;
            Entity* w = createEntity(KIND_WALL, 0, -1, true, slot);
            if (!w) continue;
            if (!insertEntity(w, col, row, false)) {
                removeEntity(w);
                continue;
            }
            static_cast<Wall*>(w)->setStrength(w->strength * p / 100);
            w->setMotionMode(1);
            // Effects are transferred while the old piece still exists, and the refund is cleared
            // before removeEntity runs.
            StatusEffects::transferToWall(e, w);
            if (e->kind == KIND_UNIT) static_cast<Units*>(e)->refundOnRemoval = 0;
            removeEntity(e);
        }
    if (players[0]) Wall::playFormationSound(players[0]->faction);
}

// Walls of type 0 in state 0 merge into the highest-row wall of the same sort in their column:
// with walls at rows 9 and 12, the one at 9 joins the one at 12. The joined flag starts afresh in
// each row, so only the first pair of a row gets setCombo.
void GameBoard::stackWalls() {
    for (int32_t r = rows - 1; r >= 0; --r) {
        bool joined = false;
        for (int32_t c = 0; c < columns; ++c) {
            Entity* e = grid[cellIndex(c, r)];
            if (!e || e->kind != KIND_WALL || e->type != 0 || e->state != 0 || e->hasFlags(EF_NO_FUSION)) continue;
            for (int32_t fr = rows - 1; fr > r; --fr) {
                Entity* f = grid[cellIndex(c, fr)];
                if (f && f->kind == KIND_WALL && f->type == 0 && f->state == 0) {
                    static_cast<Wall*>(e)->mergeInto(static_cast<Wall*>(f));
                    if (!joined && players[0]) {
                        static_cast<Wall*>(e)->setCombo();
                        static_cast<Wall*>(f)->setCombo();
                    }
                    joined = true;
                    break;
                }
            }
        }
    }
}

// Each type 2 wall either merges into a wall at a higher row or becomes type 0, the type
// stackWalls works on. Going down from the highest row means that type 2 walls further up have
// been dealt with before they are considered as partners.
void GameBoard::resolveWallType2() {
    for (int32_t c = 0; c < columns; ++c)
        for (int32_t r = rows - 1; r >= 0; --r) {
            Entity* e = grid[cellIndex(c, r)];
            if (!e || e->kind != KIND_WALL || e->type != 2) continue;
            Wall* w = static_cast<Wall*>(e);
            w->setState(0);
            Wall* partner = nullptr;
            for (int32_t fr = rows - 1; fr > r; --fr) {
                Entity* f = grid[cellIndex(c, fr)];
                // The sum must stay below the maximum: with a maximum of 20, strengths 12 and 7
                // merge, while 12 and 8 do not.
                if (f && f->kind == KIND_WALL && (f->state == 0 || f->state == 3) &&
                    f->strength + w->strength < w->getMaxStrength(1)) {
                    partner = static_cast<Wall*>(f);
                    break;
                }
            }
            if (partner) {
                w->mergeInto(partner);
                if (players[0]) {
                    w->setCombo();
                    partner->setCombo();
                }
                partner->createStrengthLabel();
            } else {
                w->type = 0;
                w->resetFlags();
                w->setState(0);
                w->createStrengthLabel();
            }
        }
    // Runs once at the end, when the merges and type changes of all columns are done.
    compactBehindWalls();
}
