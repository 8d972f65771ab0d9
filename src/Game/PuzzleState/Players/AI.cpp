// The computer opponent's frame loop: think, choose, execute (and wait for the partner in a
// two-against-two battle), scripted moves, and the hand-over between two computer partners.
#include "AI.h"

#include "src/Game/PuzzleState/board/ActionQueue.h"
#include "src/Game/PuzzleState/Entities/Entity.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "src/Game/PuzzleState/board/Layout.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Game/PuzzleState/TutorialMgr.h"
#include "foundation/Util.h"

// Starts in STATE_CHOOSE with nothing decided: resetDecision leaves STATE_THINK behind, so the
// state is set after it. The first choice then finds no decision and moves on to thinking once the
// battle has settled.
AI::AI(int32_t difficultyLevel, int32_t styleLevel) {
    resetDecision();
    state = STATE_CHOOSE;
    thinkDelay = 16;
    tieBreakSeed = 1337;
    opponentWeight = 100;
    mediumBase = 1;
    powerBase = 2;
    setDifficulty(difficultyLevel);
    setStyle(styleLevel);
}

// Both boards belong to this object. After shutdown the pointers are null, so deleting them again
// here does nothing.
AI::~AI() {
    delete trialBoard;
    delete referenceBoard;
}

// Levels 1, 2 and 3 give a difficulty of 50, 75 and 100 and multipliers of 0, 2 and 4, so level 1
// cancels whatever these multipliers scale. A level outside that range counts as 2.
void AI::setDifficulty(int32_t level) {
    if (level < 1 || level > 3) level = 2;
    difficulty = (level - 1) * 50 / 2 + 50;
    int32_t m = (level - 1) * 4 / 2;
    strikeGroupMultiplier = clearingMultiplier = linkMultiplier = m;
    specialMultiplier = mediumColourMultiplier = powerColourMultiplier = m;
}

// Styles 1, 2 and 3 become a bias of -100, 0 and 100. The lower the bias, the higher the wall
// target, allowance and bonus weight. A style outside the range counts as 2.
void AI::setStyle(int32_t style) {
    if (style < 1 || style > 3) style = 2;
    styleBias = (style - 2) * 100;
    if (styleBias < -100) styleBias = -100;
    if (styleBias > 100) styleBias = 100;
    if (styleBias < -50) {
        wallTarget = 12, wallAllowance = 16, wallBonusWeight = 8;
    } else if (styleBias < 50) {
        wallTarget = 8, wallAllowance = 12, wallBonusWeight = 7;
    } else {
        wallTarget = 4, wallAllowance = 8, wallBonusWeight = 6;
    }
}

// Builds the two search boards at the real board's size, once; a later call reuses them and only
// registers the players again. Needs the player to be on a board already, since the slot decides
// who starts.
void AI::createSimulationBoards() {
    if (!board) return;
    if (!trialBoard) trialBoard = new GameBoard(board->side, board->columns, board->rows);
    if (!referenceBoard) referenceBoard = new GameBoard(board->side, board->columns, board->rows);
    PuzzleState* battle = PuzzleState::instance();
    int32_t index = board->getPlayerIndexOnBoard(this);
    if (battle && battle->isTwoVsTwo() && index == 1) {
        Player* first = board->getPlayer(0);
        if (first) {
            trialBoard->setPlayer(first);
            referenceBoard->setPlayer(first);
            // The player in slot 0 never enters this branch for its own boards, so they receive
            // the second partner only here, and only if they were built earlier. A partner that is
            // not an AI fails the cast and is skipped.
            if (AI* partner = dynamic_cast<AI*>(first); partner && partner->trialBoard && partner->referenceBoard) {
                partner->trialBoard->setPlayer(this);
                partner->referenceBoard->setPlayer(this);
            }
        }
    }
    trialBoard->setPlayer(this);
    referenceBoard->setPlayer(this);
    // The second slot waits until its partner hands over the turn, so two computer partners do not
    // both plan at the start.
    state = index == 1 ? STATE_WAIT : STATE_CHOOSE;
}

// Forgets the plan and rewinds the search; -1 means nothing decided. It also leaves the state at
// STATE_THINK, so a caller that wants another state must set it afterwards. The chosen move, its
// delay and the script position are kept.
void AI::resetDecision() {
    state = STATE_THINK;
    searchStage = searchStepIndex = 0;
    decisionPickUp = decisionDrop = decisionDeleteColumn = decisionDeleteRow = -1;
    decisionReinforce = decisionSpell = -1;
    bestPickUp = bestDrop = bestDeleteColumn = bestDeleteRow = bestReinforce = bestSpell = -1;
    phase = PHASE_BASELINE;
    moveSource = moveTarget = deleteColumn = deleteRow = -1;
    simulatedColumn = simulatedRow = -1;
    decisivePriority = -1;
    simulatedPiece = nullptr;
}

// Turns one scripted step into the same decision fields that STATE_CHOOSE reads, so a scripted
// move passes the same checks as a searched one before it is carried out.
void AI::playScriptedMove(int32_t step) {
    resetDecision();
    if (!board) return;
    int32_t code = Layout::getMoveCode(board->side, step);
    int32_t argument = Layout::getMoveArgument(board->side, step);
    // A running tutorial keeps its own copy of the layouts' scripts.
    TutorialMgr* tutorial = TutorialMgr::current();
    if (tutorial && tutorial->isActive() && step >= 0 && step < Layout::NUM_MOVES) {
        code = tutorial->scripts[board->side]->moves[step];
        argument = tutorial->scripts[board->side]->arguments[step];
    }
    int32_t columns = board->columns > 0 ? board->columns : 1;
    switch (code) {
    case 0: decisionPickUp = argument; break;
    case 1: decisionDrop = argument; break;
    case 2:
        // The cell is packed as column * columns + row, as in the queued actions: with 8 columns,
        // 19 is column 2, row 3.
        decisionDeleteColumn = argument / columns;
        decisionDeleteRow = argument % columns;
        break;
    case 3: decisionReinforce = 1; break;
    case 4: decisionSpell = 1; break;
    // Ending the turn has no decision field, so the code goes straight into chosenCode, where
    // STATE_CHOOSE finds it after every decision test has failed.
    case 10: chosenCode = 10; break;
    default: break;
    }
}

bool AI::battleSettled() {
    PuzzleState* battle = PuzzleState::instance();
    return !battle || battle->idleCounter >= 8;
}

// Gives the turn to another player on this board who has moves left, or back to this one if there
// is none. Only AI players have their state changed, so when the turn goes to a human partner this
// one simply waits.
void AI::handOverTurn() {
    if (!board) return;
    Player* next = nullptr;
    for (int32_t s = 0; s < GAMEBOARD_MAX_PLAYERS; ++s) {
        Player* p = board->getPlayer(s);
        if (p && p != this && p->getMovesLeft() > 0) next = p;
    }
    if (!next) next = this;
    for (int32_t s = 0; s < GAMEBOARD_MAX_PLAYERS; ++s) {
        AI* ai = dynamic_cast<AI*>(board->getPlayer(s));
        if (ai) ai->state = ai == next ? STATE_THINK : STATE_WAIT;
    }
}

// One frame of the loop: think fills the decisions, choose turns one into a concrete move, execute
// queues it after a delay and returns to choose. Player::update closes the frame in every state,
// even without a board.
void AI::update(float frameTime) {
    updateTurnClock(frameTime);
    PuzzleState* battle = PuzzleState::instance();
    bool settled = battleSettled();
    bool twoVsTwo = battle && battle->isTwoVsTwo();
    bool ready = board && board->isIdleFor(6);
    // A player already waiting is left out; otherwise it would take back the turn its partner is
    // using.
    if (board && twoVsTwo && getMovesLeft() <= 0 && state != STATE_WAIT) {
        handOverTurn();
    } else if (board) {
        switch (state) {
        case STATE_THINK: {
            if (!ready || !canAct() || !settled) break;
            TutorialMgr* tutorial = TutorialMgr::current();
            int32_t tutorialStep = tutorial ? tutorial->getStepIndex(board->side) : 255;
            if (tutorial && tutorial->isActive() && tutorialStep != 255) {
                playScriptedMove(tutorialStep);
                scriptStep = 255;
                // playScriptedMove has just reset the state to STATE_THINK, so it must be set
                // after that call.
                state = STATE_CHOOSE;
            } else if (board->layout >= 0 && scriptStep < Layout::NUM_MOVES &&
                       Layout::getMoveCode(board->side, scriptStep) < 100) {
                // The script position is not advanced here but when the move is queued, so a step
                // that could not be carried out is read again.
                playScriptedMove(scriptStep);
                state = STATE_CHOOSE;
            } else {
                // The search is this machine's own business: it must leave the shared battle
                // generator exactly as it found it.
                RandomState saved = getRandomState();
                // One slice of the search runs per frame, and stage and step remember where to
                // resume: from (0, 4), continuing leads to (0, 5) and the next stage to (1, 0).
                int32_t result = searchStep(searchStage, searchStepIndex);
                setRandomState(saved);
                switch (result) {
                case SEARCH_CONTINUE: searchStepIndex += 1; break;
                case SEARCH_NEXT_STAGE: searchStage += 1, searchStepIndex = 0; break;
                case SEARCH_DONE:
                    retry = 0;
                    searchStage = searchStepIndex = 0;
                    state = STATE_CHOOSE;
                    break;
                default:
                    // Any other result restarts the search from its first stage, with the state
                    // still STATE_THINK.
                    retry = 1;
                    searchStage = searchStepIndex = 0;
                    break;
                }
            }
            break;
        }
        case STATE_CHOOSE: {
            // Still holding the spell piece after its drop was queued means the column refused it.
            // The column's bit is set once (column 3 sets the value 8), and the limit of 32 keeps
            // the shift within the mask. Holding anything else clears the record.
            if (held && held == spellPiece && spellDropColumn >= 0 && spellDropColumn < 32) {
                refusedSpellColumns |= 1u << spellDropColumn;
                spellDropColumn = -1;
            } else if (held != spellPiece) {
                spellPiece = nullptr;
                spellDropColumn = -1;
                refusedSpellColumns = 0;
            }
            if (!canAct() || !ready) break;
            // The tests run in order of precedence: spell, reinforcements, deletion, pick-up,
            // drop, end of turn. Each decision is cleared as it is taken, so it is carried out
            // once.
            bool chosen = true;
            if (decisionSpell > 0 && settled) {
                chosenCode = 4;
                decisionSpell = -1;
                delay = thinkDelay;
            } else if (decisionReinforce > 0 && settled) {
                int32_t index = board->getPlayerIndexOnBoard(this);
                bool freePlace = armySize - board->countThreats(index < 0 ? 0 : index) >= 1;
                // A call that cannot bring anyone, or that already brought nobody this turn (no
                // column takes a unit without completing a formation), costs no move: chosen again
                // it would be chosen for ever. Like a full army, it ends the turn.
                bool broughtNobody = reinforceCallTurn == turnCount && reinforceCallOwed == getReinforcementCount();
                chosenCode = freePlace && canCallReinforcements() && !broughtNobody ? 3 : 10;
                decisionReinforce = -1;
                delay = thinkDelay;
            } else if (decisionDeleteColumn >= 0 && decisionDeleteRow >= 0 && settled) {
                chosenCode = 2;
                chosenColumn = decisionDeleteColumn;
                chosenRow = decisionDeleteRow;
                decisionDeleteColumn = decisionDeleteRow = -1;
                delay = thinkDelay;
            } else if (decisionPickUp >= 0 && canPickUpInColumn(decisionPickUp) &&
                       board->findRowInColumn(decisionPickUp, board->getPlayerIndexOnBoard(this)) >= 0) {
                chosenCode = 0;
                chosenColumn = decisionPickUp;
                // Without a row the cursor is placed by column alone; the row is looked up again
                // when the pick-up is queued.
                chosenRow = -1;
                decisionPickUp = -1;
                delay = thinkDelay;
            } else if (decisionDrop >= 0 && canDropHeldUnit()) {
                // A spell's piece goes back (the spell is spent) when it is to be dropped where it
                // was refused before (no room on the barrier row): with the barrier row full, every
                // column refuses it and the computer would drop it for ever.
                bool refused = held == spellPiece && decisionDrop < 32 && ((refusedSpellColumns >> decisionDrop) & 1u);
                chosenCode = refused ? 22 : 1;
                chosenColumn = refused ? cursorColumn : decisionDrop;
                chosenRow = -1;
                decisionDrop = -1;
                // The doubled delay holds the piece longer before the cursor moves: with a
                // thinkDelay of 16 the count runs from 32, the cursor action goes out at 15 and
                // the drop at 0.
                delay = thinkDelay * 2;
            } else if (chosenCode == 10) {
                delay = thinkDelay;
            } else {
                chosen = false;
            }
            if (chosen) {
                state = STATE_EXECUTE;
            } else if (!board->isBusy() && getMovesLeft() > 0 && settled && framesSinceAction > 4) {
                // Whatever was decided can no longer be carried out: think again.
                state = STATE_THINK;
                // This overrides the state just set: a partner with moves left thinks instead, and
                // this player waits.
                if (twoVsTwo) handOverTurn();
            }
            break;
        }
        case STATE_EXECUTE: {
            if (!canAct() || !ready) break;
            // The countdown runs only on frames that pass the check above, so a busy board pauses
            // it.
            delay -= 1;
            if (delay == thinkDelay - 1) {
                if (chosenRow >= 0) queueAction(8, chosenColumn * board->columns + chosenRow, 0, true);
                else queueAction(6, chosenColumn >= 0 ? chosenColumn : 3, 0, true);
            }
            if (delay == 0) {
                int32_t index = board->getPlayerIndexOnBoard(this);
                switch (chosenCode) {
                case 1:
                    if (held && held->kind == KIND_PROJECTILE) {
                        spellPiece = held;
                        spellDropColumn = chosenColumn;
                    }
                    // The older entry must be shifted first, or the piece held before this one
                    // would be lost.
                    lastHeldBefore = lastHeld;
                    lastHeld = held;
                    queueAction(1, chosenColumn, 0, true);
                    break;
                case 0: {
                    int32_t row = board->findRowInColumn(chosenColumn, index);
                    queueAction(0, chosenColumn * board->columns + row, 0, true);
                    break;
                }
                case 2: queueAction(2, chosenColumn * board->columns + chosenRow, 0, true); break;
                case 4: queueAction(4, heroSpellSlot, 0, true); break;
                case 3:
                    // Noted before the call is queued: if the turn and the count are still the
                    // same at the next choice, the call brought nobody and the turn is ended
                    // instead.
                    reinforceCallTurn = turnCount;
                    reinforceCallOwed = getReinforcementCount();
                    queueAction(3, chosenColumn, 0, true);
                    break;
                case 10:
                    queueAction(10, getMovesLeft(), 0, true);
                    // Left at 10, the code would make the next choice without a decision end the
                    // turn again.
                    chosenCode = -1;
                    break;
                default: queueAction((uint8_t)chosenCode, chosenColumn, 0, true); break;
                }
                // Stops at 255, the value a tutorial move sets.
                if (scriptStep < 255) scriptStep += 1;
            }
            // The count drops below zero only on a later ready frame, and the battle must have
            // settled too, so the next choice sees the result of the queued action.
            if (delay < 0 && settled) state = STATE_CHOOSE;
            break;
        }
        default: break;
        }
    }
    Player::update(frameTime);
}

// Frees the search boards and nulls them for the destructor. The piece pointers are only
// forgotten, not deleted, and this happens before the base class shuts down.
void AI::shutdown() {
    delete trialBoard;
    delete referenceBoard;
    trialBoard = referenceBoard = nullptr;
    simulatedPiece = nullptr;
    lastHeld = lastHeldBefore = nullptr;
    Player::shutdown();
}
