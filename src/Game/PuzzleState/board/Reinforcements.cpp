// Units from the players' reserves reach the board here: the battle-start fill, reinforcements
// called during play, and the fixed demonstration board. A new unit drops only into a column
// where it completes no formation or wall, so reinforcements never attack by themselves.
#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/rules/Combat.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Game/PuzzleState/Entities/Wall.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "src/Game/PuzzleState/Players/Player.h"
#include "foundation/Util.h"

namespace {
// Draws units from a player's reserve and places them one at a time. refillBoard() repeats whole
// fills through callReinforcements(), which picks the slot, draws a unit and hands it to
// fillEntity() to find a column. The reserve is charged only after a unit has found its place, and
// the refund flag on a removed unit has to agree with that. The demonstration layout bypasses the
// draw and gets its fixed board from setupDemoBoard().
constexpr int32_t DEMO_LAYOUT = 108;
constexpr int32_t REFILL_LAYOUT = 53;
constexpr int32_t ATTEMPTS = 9;
constexpr int32_t REFILL_TRIES = 16;

int32_t eliteTypeOf(int32_t faction) { return (faction == 1 || faction == 2) ? 5 : 8; }
}  // namespace

// Tries each column once, from a random start and wrapping around: with 8 columns and start 6 the
// order is 6, 7, 0 and on to 5. The unit is really spawned, tested on the board and removed again
// if it completes a pattern. Null means that no column would do.
Entity* GameBoard::fillEntity(int32_t kind, int32_t type, int32_t colour, int32_t slot) {
    if (slot == PLAYERINDEXONBOARD_UNDEFINED)
        logAssert("playerSlot != PLAYERINDEXONBOARD_UNDEFINED", __FILE__, "GameBoard::fillEntity", __LINE__,
                  "trying to fill entity using an invalid player!\n");
    int32_t start = columns > 0 ? Combat::seedRemainder((int32_t)randomNext(), columns) : 0;
    static const int32_t patterns[4] = {5, 0, 1, 2};
    for (int32_t i = 0; i < columns; ++i) {
        int32_t c = (start + i) % columns;
        Entity* e = spawnEntity(kind, type, colour, c, true, slot);
        if (!e) continue;
        // The scan grid has to be rebuilt after each spawn, or the match would not see the new
        // unit; the marks are cleared so that each test starts afresh.
        buildScanGrid(3);
        clearMarkGrid();
        bool completes = false;
        for (int32_t t : patterns)
            if (matchFormationPattern(scanGrid, t, 0xFF) > 0) {
                completes = true;
                break;
            }
        if (!completes) return e;
        // This unit has not been taken from the reserve yet, so a refund would add one that was
        // never paid for.
        if (e->kind == KIND_UNIT) static_cast<Units*>(e)->refundOnRemoval = 0;
        removeEntity(e);
    }
    return nullptr;
}

void GameBoard::callReinforcements(int32_t n, int32_t, int32_t s) {
    // This comes before the property check, so the demonstration board is set up even where
    // reinforcements are forbidden.
    if (layout == DEMO_LAYOUT) {
        setupDemoBoard();
        return;
    }
    if (hasProperty(BP_NO_REINFORCEMENTS, 0)) return;
    // Attempts are shared by the whole call, so at most 9 units arrive however large n is.
    for (int32_t attempt = 0; attempt < ATTEMPTS && n > 0; ++attempt) {
        // With alternating slots the parity of n decides: n = 3 serves slots 1, 0, 1. As n falls
        // only after a placed unit, a failed attempt keeps its slot.
        int32_t slot = s >= 0 ? s : n % 2;
        Player* p = getPlayer(slot);
        if (!p) continue;
        ReinforcementDraw draw = p->drawReinforcement();
        if (draw.type < 0 || draw.type >= Units::NUM_TYPES) continue;
        int32_t sizeClass = Units::sizeClassOf(draw.type);
        if (draw.kind == KIND_UNIT && sizeClass != 0) {
            int32_t cells = sizeClass == 2 ? 4 : 2;
            // Each charging unit weighs 2 for size class 1 and 4 for size class 2, and the total
            // with the new unit may not pass 8. With one of each the load is 6, so another of
            // class 1 fits and one of class 2 is skipped.
            int32_t load = 2 * (countCharging(1, slot) + 2 * countCharging(2, slot));
            if (load + cells > 8) continue;
        }
        Entity* e = fillEntity(draw.kind, draw.type, draw.colour, slot);
        if (!e) continue;
        float back = 144.0f * (float)getColumnHeight(e->getCol());
        // Only the drawn position moves back, by 144 for each step of column height (432 at height
        // 3); the cell stays as assigned.
        e->y -= back;
        n -= 1;
        p->takeArmyUnit(draw.type);
        e->showStrengthLabel(strengthLabelsShown != 0);
    }
    reinforcementCuePending = 1;
}

void GameBoard::refillBoard(int32_t n, int32_t s) {
    if (layout != -1 && layout != REFILL_LAYOUT) {
        callReinforcements(n, 100, s);
        return;
    }
    // Only army slots 3 and 4 with units left are looked at. If they hold a big type, a fill
    // without a big unit is thrown away and drawn again.
    bool needMedium = false, needPower = false;
    for (Player* p : players) {
        if (!p) continue;
        for (int32_t i = 3; i < 5; ++i) {
            const ArmySlot& a = p->army[i];
            if (a.count == 0) continue;
            if (a.type == 3 || a.type == 4) needMedium = true;
            if (a.type == 6 || a.type == 7) needPower = true;
        }
    }
    for (int32_t fill = 1; fill <= REFILL_TRIES; ++fill) {
        callReinforcements(n, 100, s);
        bool hasBig = false;
        for (int32_t i = 0; i < entityCount; ++i) {
            Entity* e = entities[i];
            // One unit of types 3 to 8 is enough, whichever of the two needs was found.
            if (e && e->kind == KIND_UNIT && e->type >= 3 && e->type <= 8) hasBig = true;
        }
        // The last try is kept whatever it holds, which bounds the loop.
        if (fill == REFILL_TRIES || (!needMedium && !needPower) || hasBig) return;
        // The units of a discarded fill go back to their reserve before the next try.
        while (entityCount > 0) {
            // The loop relies on removeEntity() shrinking the list and leaving the next entity at
            // index 0.
            Entity* e = entities[0];
            if (e->kind == KIND_UNIT) static_cast<Units*>(e)->refundOnRemoval = 1;
            removeEntity(e);
        }
    }
}

void GameBoard::setupDemoBoard() {
    Player* first = getPlayer(0);
    if (Player* o = first ? first->getOpponent(0) : nullptr) {
        o->setMaxLife(999);
        o->setLife(999);
    }
    setBattleFlagByte(1);
    while (entityCount > 0) removeEntity(entities[0]);
    int32_t slot = first ? 0 : -1;
    for (int32_t c = 0; c < columns; ++c) {
        Entity* e = createEntity(KIND_WALL, 0, -1, true, slot);
        if (!e) continue;
        if (!insertEntity(e, c, 5, false)) {
            removeEntity(e);
            continue;
        }
        Wall* w = static_cast<Wall*>(e);
        w->setStrength(w->strength);
        w->setMotionMode(1);
    }
    struct Drop {
        int8_t type, colour, column;
    };
    // Entries are type, colour and column, dropped in table order, so reordering those of a column
    // changes the stack. This table fills columns 0 to 5; the elite tables fill 6 and 7.
    static const Drop common[] = {{3, 0, 0}, {0, 0, 0}, {2, 2, 0}, {0, 0, 0}, {4, 1, 1}, {1, 1, 1}, {0, 0, 1},
                                  {1, 1, 1}, {6, 2, 2}, {2, 2, 2}, {2, 2, 2}, {2, 2, 3}, {0, 0, 3}, {2, 2, 3},
                                  {7, 1, 4}, {1, 1, 4}, {1, 1, 4}, {1, 1, 5}, {2, 2, 5}, {1, 1, 5}};
    static const Drop mediumElite[] = {{5, 0, 6}, {0, 0, 6}, {2, 2, 6}, {0, 0, 6}, {0, 0, 7}, {0, 0, 7}};
    static const Drop powerElite[] = {{8, 0, 6}, {0, 0, 6}, {0, 0, 6}, {0, 0, 7}, {2, 2, 7}, {0, 0, 7}};
    // These units skip fillEntity() and takeArmyUnit(), so no pattern test moves them and the
    // reserve is not charged.
    for (const Drop& d : common) spawnEntity(KIND_UNIT, d.type, d.colour, d.column, true, 0);
    // Factions 1 and 2 get the type 5 table; other factions, or a missing first player, get the
    // type 8 one.
    bool medium = eliteTypeOf(first ? first->faction : 0) == 5;
    for (const Drop& d : medium ? mediumElite : powerElite) spawnEntity(KIND_UNIT, d.type, d.colour, d.column, true, 0);
}
