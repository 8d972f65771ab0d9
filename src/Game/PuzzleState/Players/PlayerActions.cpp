// How a player issues actions, how the owner machine validates a networked one, and what each
// action code does when the turn flow carries it out.
#include <cmath>

#include "src/Game/PuzzleState/board/ActionQueue.h"
#include "../BattleServices.h"
#include "src/Game/PuzzleState/rules/Combat.h"
#include "../Entities/Units.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "../PuzzleState.h"
#include "src/Game/PuzzleState/rules/StatusEffects.h"
#include "Player.h"
#include "foundation/Util.h"

namespace {
int32_t clampTo(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Action arguments reach here from the network too: a cell or column outside the board is refused
// before anything indexes the grid with it.
bool cellInside(const GameBoard* b, int32_t argument, int32_t& column, int32_t& row) {
    // Cells are packed as column * columns + row. On a board of 8 columns, 19 is column 2, row 3.
    // The test of columns also guards the division.
    if (!b || b->columns <= 0 || argument < 0) return false;
    column = argument / b->columns;
    row = argument % b->columns;
    return b->inside(column, row);
}
bool columnInside(const GameBoard* b, int32_t column) { return b && column >= 0 && column < b->columns; }

// Codes of the action table; any other code does nothing.
bool knownCode(int32_t code) {
    return (code >= 0 && code <= 8) || code == 10 || code == 14 || code == 15 || (code >= 17 && code <= 23);
}
}  // namespace

void Player::queueAction(uint8_t code, int32_t argument, int16_t flags, bool /*immediate*/) {
    int32_t team = board ? board->side : -1;
    // The checksum is taken of the cursor's column, while validateAction computes it for the
    // column in the argument. The cursor should therefore stand on the target column when a
    // pick-up, drop or delete is queued.
    int32_t check = board ? board->computeColumnChecksum(cursorColumn) : 0;
    // Without a queue or board, or with a full pool, the action is dropped. The wait is set inside
    // this block so that the local input never waits for something that wasn't queued.
    if (actionQueue && team >= 0 && actionQueue->getCount(team) < ActionQueue::POOL_CAPACITY) {
        actionQueue->enqueue(code, argument, team, (int8_t)id, check, flags);
        // The local input waits to see its own confirmed action come back before it acts again.
        if (kind == PLAYER_HUMAN && !(flags & ACTION_NO_CONFIRM)) {
            // The cast relies on kind: a player initialised as PLAYER_HUMAN has to be a Human
            // object.
            Human* h = static_cast<Human*>(this);
            h->awaitedCode = code;
            h->awaitedArgument = argument;
        }
    }
    framesSinceAction = 0;
}

// What the rules let this player put into an action, before it runs: actions arrive from the
// other machine as well, and a refused one changes nothing. Codes whose argument the rules clamp
// (cursor moves) or ignore (reinforcements, the talk and finish markers, the end-turn request)
// only need to be representable. A delete names a cell on the board: a column far off it has an
// empty column's checksum and would pass the owner's check, then be clamped onto a column that
// was never checked.
bool Player::argumentAllowed(int32_t code, int32_t argument) const {
    int32_t column = -1, row = -1;
    switch (code) {
    case 0: case 2: case 18: case 20: case 21:
        return cellInside(board, argument, column, row);
    case 1: case 19: case 22:
        return columnInside(board, argument);
    case 4:
        // Only the slot chosen at set-up can be cast.
        return argument == heroSpellSlot;
    case 10:
        // The moves left at the moment of ending: never more than the player has.
        return argument >= 0 && argument <= (movesLeft > 0 ? movesLeft : 0);
    case 14:
        // Clock ticks are whole seconds, so a limit of 30.5 accepts values up to 31. A player
        // without a limit accepts none.
        return turnTimeLimit > 0.0f && argument >= 0 && (float)argument <= std::ceil(turnTimeLimit);
    case 23:
        return argument == 0 || argument == 1;
    default:
        return knownCode(code);
    }
}

// Pick-up, drop and delete also need the column to look as it did when the action was issued. The
// argument is checked first, because the division below needs a board with columns and a cell
// inside it.
bool Player::validateAction(int32_t code, int32_t argument, int32_t check) const {
    if (!board || !knownCode(code) || !argumentAllowed(code, argument)) return false;
    if (code == 0 || code == 2) return check == board->computeColumnChecksum(argument / board->columns);
    if (code == 1) return check == board->computeColumnChecksum(argument);
    return true;
}

// Runs an action that came out of the queue. Broken arguments are counted in refusedActions;
// actions that are stale, already applied or held back by the tutorial return without being
// counted.
void Player::executeAction(const BattleAction& a) {
    if (a.code == ACTION_NONE) return;
    // Handled before the rest because it needs no board and must not disturb the action a human is
    // waiting for.
    if (a.code == 23) {
        if (argumentAllowed(a.code, a.argument)) talking = a.argument != 0;
        else refusedActions += 1;
        return;
    }
    if (!knownCode(a.code) || !board || !argumentAllowed(a.code, a.argument)) {
        refusedActions += 1;
        return;
    }
    if (kind == PLAYER_HUMAN) {
        if (a.flags & ACTION_APPLIED_LOCALLY) return;
        if (!(a.flags & ACTION_NO_CONFIRM)) {
            Human* h = static_cast<Human*>(this);
            // A human carries out a confirmed action only if it is the one awaited, which keeps a
            // late or repeated copy from running. The match ends the wait and frees the local
            // input.
            if (h->awaitedCode != a.code || h->awaitedArgument != a.argument) return;
            h->awaitedCode = ACTION_NONE;
        }
    }
    // Tested after the wait is cleared: a rejected action does nothing, but the input must not
    // stay locked.
    if (a.flags & ACTION_REJECTED) return;

    BattleEnvironment& env = battleEnv();
    BattlePresentation& view = battleView();
    PuzzleState* battle = PuzzleState::instance();
    int32_t heldW = held ? held->width : 1, heldH = held ? held->height : 1;
    int32_t oldColumn = cursorColumn, oldRow = cursorRow;
    bool twoVsTwo = battle && battle->isTwoVsTwo();
    bool anyHuman = false;
    for (int32_t s = 0; s < GAMEBOARD_MAX_PLAYERS; ++s)
        if (Player* p = board->getPlayer(s)) anyHuman = anyHuman || p->kind == PLAYER_HUMAN;
    int32_t side = board->side;
    int32_t columns = board->columns, rows = board->rows;
    int32_t actionColumn = -1;
    // Each case asks the gate before it changes anything, so a refusal leaves the player and board
    // as they were.
    auto gate = [&](int32_t code, int32_t argument) { return env.tutorialGate(side, code, argument, true); };

    switch (a.code) {
    case 0: {
        int32_t column, row;
        if (!cellInside(board, a.argument, column, row) || !gate(0, a.argument)) return;
        pickUpCell(column, row);
        actionColumn = column;
        // Opens the way for the next drop, since canDropHeldUnit refuses while lastDropped is set.
        lastDropped = nullptr;
        break;
    }
    case 1:
        if (!columnInside(board, a.argument) || !gate(1, a.argument)) return;
        dropHeldUnit(a.argument, -1);
        actionColumn = a.argument;
        break;
    case 2: {
        int32_t column = clampTo(a.argument / (columns > 0 ? columns : 1), 0, columns - 1);
        int32_t row = clampTo(a.argument % (columns > 0 ? columns : 1), 0, rows - 1);
        if (a.argument < 0 || !gate(2, cursorColumn * columns + cursorRow)) return;
        Entity* piece = board->getCell(column, row);
        if (!piece) return;
        Combat::deleteUnit(this, piece);
        // A human's cursor stays where the local input put it; for other kinds it jumps to the
        // deleted piece.
        if (kind != PLAYER_HUMAN) cursorColumn = column;
        lastDropped = nullptr;
        break;
    }
    case 3: {
        if (!gate(3, 0)) return;
        int32_t n = getReinforcementCount();
        // -1 counts both partners, matching the pooled number from getReinforcementCount.
        int32_t m = twoVsTwo ? -1 : getBoardPlayerIndex();
        int32_t before = board->countThreats(m);
        if (n > 0) {
            board->callReinforcements(n, 100, m);
            int32_t after = board->countThreats(m);
            lastDropped = nullptr;
            // The call costs a move only if the threat count rose, and status 116 waives even
            // that.
            if (after > before && !StatusEffects::has(this, 116, false)) spendMove();
        }
        break;
    }
    case 4:
        if (!gate(4, a.argument)) return;
        spellArgument = a.argument;
        lastDropped = nullptr;
        if (battle) battle->onSpellCast(getBoardPlayerIndex());
        spellBar = 0;
        view.playSound("Orvix_SFX/Battle/Common/SpellActivated");
        view.showHeroCasting(this);
        break;
    case 6: {
        if (a.argument != cursorColumn) view.playSound("Orvix_SFX/Battle/Common/Launcher_Move");
        // The limit keeps the whole piece on the board: with 8 columns and a width of 2, the last
        // column is 6. The row comes second because it depends on the new column.
        cursorColumn = clampTo(a.argument, 0, columns - heldW);
        cursorRow = clampTo(getDropRow(cursorColumn) + 1, 0, rows - heldH);
        if (cursorColumn != oldColumn) columnIdleFrames = 0;
        break;
    }
    case 7:
        if (!held && a.argument != cursorRow) view.playSound("Orvix_SFX/Battle/Common/Launcher_Move");
        cursorRow = clampTo(a.argument, 0, rows - heldH);
        if (cursorRow != oldRow) rowIdleFrames = 0;
        break;
    case 8: {
        int32_t div = columns > 0 ? columns : 1;
        int32_t column = clampTo(a.argument / div, 0, columns - heldW);
        int32_t row = clampTo(a.argument % div, 0, rows - heldH);
        // Compared after clamping, so pointer movement beyond the edge makes no sound and keeps
        // the idle counters running.
        if (column != cursorColumn || row != cursorRow) view.playSound("Orvix_SFX/Battle/Common/Launcher_Move_Mouse");
        cursorColumn = column;
        cursorRow = row;
        if (column != oldColumn) columnIdleFrames = 0;
        if (row != oldRow) rowIdleFrames = 0;
        break;
    }
    case 10:
        if (!gate(10, a.argument)) return;
        // Without status 98, each unused move turns into 3 percent of the spell bar, so 2 moves
        // give 6. With it, movesLeft is left alone and finishTurn saves it for the next turn.
        if (!StatusEffects::has(this, 98, false)) {
            movesLeft = a.argument;
            addSpellPercent(3 * movesLeft);
        }
        returnHeldUnit();
        // Has to follow the lines above, as it saves movesLeft and then clears it.
        finishTurn();
        lastDropped = nullptr;
        break;
    case 14:
        // For a human or AI, the whole-second value would overwrite the finer clock that
        // updateTurnClock counts down.
        if (kind != PLAYER_HUMAN && kind != PLAYER_AI) turnTimeLeft = (float)a.argument;
        break;
    case 17:
        // The request asks the tutorial under code 10, the code that ends the turn, so both are
        // allowed or blocked by the same step.
        if (!env.tutorialGate(side, 10, a.argument, false)) return;
        // In a network match, each machine takes up only the requests of its own users.
        if (env.networkConnected() && !env.isLocalUserSlot(a.player)) return;
        if (!battle || !battle->isTopState()) return;
        battle->requestEndTurn(a.player, a.argument);
        break;
    case 18: {
        int32_t column, row;
        if (!twoVsTwo || !cellInside(board, a.argument, column, row)) return;
        Entity* piece = board->getCell(column, row);
        if (!piece || !piece->controller) return;
        // Ownership passes to the partner of the piece's controller, who need not be this player's
        // partner. Without one, nothing changes.
        if (Player* other = piece->controller->getPartner()) {
            piece->controller = other;
            view.spawnFormationPopup(piece);
        }
        break;
    }
    case 19: {
        if (!twoVsTwo || !anyHuman || !columnInside(board, a.argument)) return;
        actionColumn = a.argument;
        if (Entity* top = board->getTopPiece(a.argument, getBoardPlayerIndex())) {
            view.playSound("Orvix_SFX/UI/Invitation");
            view.showPartnerSignal(this, top, side == 1 ? 1 : 0);
        }
        break;
    }
    case 20:
    case 21: {
        int32_t column, row;
        if (!twoVsTwo || !anyHuman || !cellInside(board, a.argument, column, row)) return;
        actionColumn = column;
        if (Entity* piece = board->getCell(column, row)) {
            view.playSound("Orvix_SFX/UI/Invitation");
            view.showPartnerSignal(this, piece, a.code == 20 ? 3 : 2);
        }
        break;
    }
    // Empties the hand when time is up. A projectile is launched in the given column and released
    // if it can't be placed; a unit goes back to where it was picked up.
    case 22:
        if (!columnInside(board, a.argument)) return;
        if (held && held->kind == KIND_PROJECTILE) {
            cursorColumn = a.argument;
            dropHeldUnit(a.argument, -1);
            if (held) {
                view.spawnFormationPopup(held);
                held->active = 0;
                Entity::release(held);
                held = nullptr;
            }
        } else if (held) {
            cursorColumn = a.argument;
            returnHeldUnit();
        }
        if (kind == PLAYER_AI) static_cast<AI*>(this)->resetDecision();
        lastDropped = nullptr;
        actionColumn = a.argument;
        break;
    default:
        break;
    }
    bool followsColumn = a.code == 0 || a.code == 1 || a.code == 19 || a.code == 20 || a.code == 21;
    // A human's cursor belongs to its own input. For other kinds it follows the action, so the
    // display shows where they acted.
    if (followsColumn && kind != PLAYER_HUMAN && actionColumn >= 0) cursorColumn = actionColumn;
}

void Player::pickUpCell(int32_t column, int32_t row) {
    // Set before the lift, because pickUpFromColumn measures the grab offset from the cursor. A
    // cell that can't be taken passes null on and ends in the refusal sound.
    cursorColumn = column;
    Entity* piece = (board && board->canTakeFrom(column, row, getBoardPlayerIndex())) ? board->getCell(column, row) : nullptr;
    pickUpFromColumn(piece);
}

void Player::pickUpFromColumn(Entity* piece) {
    Entity* lifted = (board && piece) ? board->liftEntity(piece) : nullptr;
    if (lifted && lifted == lastDropped) lastDropped = nullptr;
    if (!lifted) {
        battleView().playSound("Orvix_SFX/Battle/Common/Launcher_Disabled");
        return;
    }
    battleView().playSound("Orvix_SFX/Battle/Common/GrabUnit");
    held = lifted;
    // Remembers which part of a wide piece was grabbed. A piece at column 3 taken by column 4
    // gives an offset of 1, and dropping it at column 5 puts the cursor on 6.
    heldOffset = cursorColumn - lifted->getCol();
    cursorColumn = pickUpColumn = lifted->getCol();
    cursorRow = getDropRow(cursorColumn);
}

void Player::dropHeldUnit(int32_t column, int32_t row) {
    if (!board) return;
    if (held && held->kind == KIND_PROJECTILE) {
        // A spell may refuse its launch (no room for what it places): the player keeps it.
        if (Combat::launch(held) == -1) return;
        // If the board has no place for it, the projectile stays in the hand and the caller
        // decides what becomes of it.
        if (board->insertEntity(held, column, 0, false)) {
            board->resetIdle();
            held = nullptr;
        }
        return;
    }
    // Must be worked out while the piece is held, since getDropRow uses its size.
    if (row == -1) row = getDropRow(column);
    if (!held) return;
    if (!held->active) {
        held = nullptr;
        return;
    }
    int32_t frames = held->animationFrames;
    Entity* placed = board->dropEntity(held, column, row);
    // A refused drop keeps the piece and costs no move.
    if (!placed) {
        battleView().playSound("Orvix_SFX/Battle/Common/Launcher_Disabled");
        return;
    }
    placed->animationFrames = frames;
    lastDropped = placed;
    lastMovedUnit = placed;
    held = nullptr;
    // Putting a piece back in its own column is free. The comparison has to come before
    // pickUpColumn is reset.
    if (column != pickUpColumn) spendMove();
    cursorColumn = column + heldOffset;
    pickUpColumn = -1;
    heldOffset = 0;
    cursorRow = getDropRow(cursorColumn);
    battleView().playSound("Orvix_SFX/Battle/Common/LaunchUnit");
}

// Puts the piece back without spending a move. If its column has no room, the piece is removed
// from play, marked for refund if it is a unit, and the hand is empty either way.
void Player::returnHeldUnit() {
    if (!held || !board) return;
    if (held->kind == KIND_PROJECTILE) {
        dropHeldUnit(cursorColumn, -1);
        if (held) {
            battleView().spawnFormationPopup(held);
            held->active = 0;
            Entity::release(held);
            held = nullptr;
        }
        return;
    }
    int32_t slot = getBoardPlayerIndex();
    int32_t savedCursor = cursorColumn;
    // The board call below is given a slot but no column, so the cursor is first moved to where
    // the piece came from. It is restored if the return fails.
    cursorColumn = pickUpColumn >= 0 ? pickUpColumn : cursorColumn;
    int32_t row = board->getHeldUnitDropRow(slot);
    if (row >= 0) {
        Entity* piece = held;
        int32_t column = cursorColumn;
        if (board->dropEntity(piece, column, row)) {
            held = nullptr;
            cursorColumn = column + heldOffset;
            pickUpColumn = -1;
            heldOffset = 0;
            return;
        }
    }
    cursorColumn = savedCursor;
    if (held->kind == KIND_UNIT) static_cast<Units*>(held)->refundOnRemoval = 1;
    battleView().spawnFormationPopup(held);
    held->active = 0;
    cursorColumn += heldOffset;
    lastDropped = nullptr;
    held = nullptr;
    heldOffset = 0;
    pickUpColumn = -1;
}

// The hand should be empty: a piece already held is overwritten, not returned or released.
void Player::spawnHeldProjectile(int32_t type, int32_t strengthValue, int32_t boardPlayerIndex) {
    if (!board) return;
    Entity* p = board->createEntity(KIND_PROJECTILE, type, -1, true, boardPlayerIndex);
    if (!p) return;
    p->maxStrength = p->strength = (int16_t)strengthValue;
    // Columns are 95 units apart, so column 3 starts 285 from the board's edge.
    p->x = board->getBoardX() + (float)(cursorColumn * 95);
    p->y = board->getBoardY() - 144.0f;
    p->setAnimation(board->side == 1 ? 1 : 3);
    p->setSpriteLayer(5);
    held = p;
}

void Player::updateTurnClock(float frameTime) {
    PuzzleState* battle = PuzzleState::instance();
    // The clock stands still while the board is busy or not idle, so animations cost no thinking
    // time. Turns without a limit hold -1 and stop here too.
    if (turnTimeLimit == 0.0f || turnTimeLeft <= 0.0f || !board || board->isBusy() || !board->isIdle()) return;
    if (battle && (battle->getTurnState() == TS_SPELL || battle->getNextTurnState() == TS_SPELL)) return;
    int32_t before = (int32_t)turnTimeLeft;
    turnTimeLeft -= frameTime;
    int32_t after = (int32_t)turnTimeLeft;
    // Sends a tick only when the whole second changes: going from 9.02 to 8.99 queues 8.
    if (turnTimeLeft > 0.0f && after != before) queueAction(14, after, ACTION_NO_CONFIRM, true);
    if (turnTimeLeft <= 0.0f) {
        // Exactly 0 is what canAct tests for, and it makes the next call return early, so the
        // actions below are queued once per turn.
        turnTimeLeft = 0.0f;
        queueAction(6, cursorColumn, ACTION_NO_CONFIRM, true);
        // The argument 0 claims no unused moves. The next action clears the hand if anything is
        // still held. None of the three asks for confirmation, so they run even while a human
        // waits for another action.
        queueAction(10, 0, ACTION_NO_CONFIRM, true);
        queueAction(22, cursorColumn, ACTION_NO_CONFIRM, true);
        if (battle && battle->isPromptPending()) {
            battle->onTurnClockExpired();
            battle->clearPromptPending();
            battleEnv().closePrompt();
        }
    }
}
