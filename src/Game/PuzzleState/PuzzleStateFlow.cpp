// The battle's frame step: carrying out queued actions in sequence order, the 1/60 s board tick and
// the machine of turn states from the opening to the way out.
#include <initializer_list>
#include <cmath>

#include "BattleServices.h"
#include "Entities/Entity.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "PuzzleState.h"
#include "src/Game/PuzzleState/rules/Spell.h"
#include "src/Game/PuzzleState/rules/StatusEffects.h"
#include "TutorialMgr.h"
#include "foundation/IEngine.h"
#include "foundation/Util.h"

namespace {
constexpr float TICK_SECONDS = 1.0f / 60.0f;
constexpr uint32_t SCRIPTED_BATTLE_A = 0x114891u;
constexpr uint32_t SCRIPTED_BATTLE_B = 0x11c85fu;

constexpr uint32_t BP_NO_TURN_BANNER = 16;

// The battle masks have several bits set, so the test compares with the whole mask; a mere
// non-zero test would also match boards that share one bit. A missing board gives false.
bool hasAll(const GameBoard* b, uint32_t bits) { return b && (b->getProperties(0) & bits) == bits; }
}  // namespace

// phaseA goes to the board of the side whose turn it is and phaseB to the other one, so callers
// need not know which side is acting. A negative phase leaves that board as it is.
void PuzzleState::setBoardPhases(int32_t phaseA, int32_t phaseB) {
    GameBoard* a = getBoard(activeSide);
    GameBoard* b = getBoard(1 - activeSide);
    if (a && phaseA >= 0) a->setPhase(phaseA);
    if (b && phaseB >= 0) b->setPhase(phaseB);
}

// Zero means the side has not lost; a board that does not exist also counts as not lost.
int32_t PuzzleState::defeatReason(int32_t side) const {
    GameBoard* b = getBoard(side);
    return b ? b->checkSpecialOutcome(0) : 0;
}

// Returns -1 while the battle goes on. The side that is not on turn is judged first, which decides
// a double loss: with local side 0 acting and both boards lost, side 1 is found first and the
// result is TS_VICTORY.
int32_t PuzzleState::checkOutcome() const {
    int32_t sideA = activeSide, sideB = 1 - activeSide;
    for (int32_t side : {sideB, sideA}) {
        if (!defeatReason(side)) continue;
        if (side == getOpponentSide()) return TS_VICTORY;
        if (side == getLocalSide()) return TS_DEFEAT;
    }
    return -1;
}

// Only requests the result: the change of state happens at the end of update(), or is replaced if
// something later in the same frame writes nextTurnState.
void PuzzleState::setResultState(int32_t state) {
    if (state == TS_VICTORY) {
        Player* opp = getOpponentLead();
        GameBoard* local = getBoard(getLocalSide());
        if (opp && opp->excessDamage > 99 && local)
            for (int32_t s = 0; s < GAMEBOARD_MAX_PLAYERS; ++s)
                if (Player* p = local->getPlayer(s)) battleEnv().unlockAchievement(p->padSlot < 0 ? 0 : p->padSlot, 13);
        if (local)
            for (int32_t s = 0; s < GAMEBOARD_MAX_PLAYERS; ++s)
                if (Player* p = local->getPlayer(s); p && p->heroSpellSlot == 2)
                    battleEnv().unlockAchievement(p->padSlot < 0 ? 0 : p->padSlot, 12);
    }
    // resultState keeps the result after turnState has moved on to TS_LEAVING, where stepLeaving()
    // still has to tell a win from a loss.
    nextTurnState = state;
    if (state == TS_VICTORY || state == TS_DEFEAT) resultState = state;
}

// Enters a state at once, unlike a write to nextTurnState, which waits for the end of update().
// Setting nextTurnState as well cancels any change still pending.
void PuzzleState::setState(int32_t state) {
    // Must be saved before turnState is overwritten: the entry actions use it to recognise the
    // first hand-over after the opening and a turn that begins from TS_PHASE_9.
    previousTurnState = turnState;
    turnState = state;
    nextTurnState = state;
    secondsInState = 0.0f;
    framesInState = 0;
    // Each state has to see the boards come to rest anew. Without this, the quiet frames counted
    // in the old state would let settled() pass at once and several states could rush by.
    idleCounter = 0;
    enterStateActions(state);
}

void PuzzleState::enterStateActions(int32_t state) {
    GameBoard* boardA = getBoard(activeSide);
    switch (state) {
    case TS_TURN:
        setBoardPhases(0, 2);
        for (GameBoard* b : boards)
            if (b) b->layoutCellSprites();
        // The marker belongs to the real start of a turn. TS_TURN is also entered again after a
        // spell or an answered question, and then it must not appear.
        if (previousTurnState == TS_PHASE_9)
            for (int32_t lead = 0; lead < 2; ++lead)
                if (Player* p = getPlayer(teamSlotCode(activeSide, lead == 0))) battleView().spawnFloatingMarker(p, 488);
        break;
    case TS_SYNC:
    case TS_AFTER_PHASE_8:
        for (GameBoard* b : boards)
            if (b) b->setPhase(1);
        break;
    // For these states the state number is itself the board phase, so the values of TS_PHASE_3 to
    // TS_PHASE_9 cannot be renumbered without changing the board's phases too.
    case TS_PHASE_3: case TS_PHASE_4: case TS_PHASE_5: case TS_PHASE_6: case TS_PHASE_7: case TS_PHASE_8: case TS_PHASE_9:
        setBoardPhases(state, 2);
        break;
    // activeSide still names the side that is ending its turn here; handOver() flips it only in
    // the next state. The loop takes the lead first and then the partner, for side 1 players 1 and
    // 3.
    case TS_TURN_FINISHED:
        for (int32_t lead = 0; lead < 2; ++lead)
            StatusEffects::processOwnerTriggerAll(getPlayer(teamSlotCode(activeSide, lead == 0)), TRIGGER_TURN_HANDOVER);
        break;
    case TS_HANDOVER:
        handOver();
        break;
    case TS_SPELL: {
        BattleEnvironment& env = battleEnv();
        Player* caster = getActiveSidePlayer(spellCasterPosition);
        int32_t hero = caster ? env.heroCode(caster->faction, caster->heroSpellSlot) : -1;
        battleView().enableBanner(true, caster ? env.heroSpellTitle(hero) : 390, 5, caster ? hero : -1);
        break;
    }
    case TS_OPENING:
    case TS_LEAVING:
        for (GameBoard* b : boards)
            if (b) b->setPhase(2);
        break;
    case TS_VICTORY:
        battleView().enableBanner(true, 322, 5, -1);
        for (GameBoard* b : boards)
            if (b) b->setPhase(2);
        if (hasAll(boardA, SCRIPTED_BATTLE_A) || hasAll(boardA, SCRIPTED_BATTLE_B))
            battleView().playSound("Orvix_SFX/Adventure/Common/ObjectiveComplete");
        break;
    case TS_DEFEAT:
        // A board can lose by a special condition while its lead still has life. Life is zeroed
        // here because update() copies the team's life into battleResultLife, and stepLeaving()
        // takes a value above zero as survival.
        if (Player* local = sideLead(getLocalSide())) local->setLife(0);
        {
            BattleEnvironment& env = battleEnv();
            // In a multiplayer mode without a session, and with a match type other than 6 or 7,
            // the banner shows the same text as a victory, 322, instead of the defeat text 323.
            bool localMatch = env.multiplayerMode() && !env.sessionActive() && env.matchType() != 6 && env.matchType() != 7;
            battleView().enableBanner(true, localMatch ? 322 : 323, 4, -1);
        }
        for (GameBoard* b : boards)
            if (b) b->setPhase(2);
        if (hasAll(boardA, SCRIPTED_BATTLE_A) || hasAll(boardA, SCRIPTED_BATTLE_B))
            battleView().playSound("Orvix_SFX/Adventure/Common/PuzzleError");
        break;
    default:
        break;
    }
}

void PuzzleState::handOver() {
    // The flip comes first, so everything below deals with the side that is about to play. It also
    // happens on the hand-over after the opening, so during the opening activeSide has to hold the
    // side that does not start.
    activeSide = 1 - activeSide;
    GameBoard* boardA = getBoard(activeSide);
    for (int32_t lead = 0; lead < 2; ++lead) {
        Player* p = getPlayer(teamSlotCode(activeSide, lead == 0));
        if (!p) continue;
        p->turnTimeLeft = 0.0f;
        p->beginTurn();
        // The side that starts the battle pays one move for going first, unless its board's
        // properties waive it. Later hand-overs come from TS_TURN_FINISHED, so the charge is made
        // once per opening.
        if (previousTurnState == TS_OPENING && boardA && !boardA->hasProperty(BP_NO_FIRST_MOVE_PENALTY, 0)) p->spendMove();
    }
    if (boardA && boardA->hasProperty(BP_NO_TURN_BANNER, 0)) return;
    BattleEnvironment& env = battleEnv();
    Player* first = getPlayer(0);
    bool firstHuman = first && first->kind != PLAYER_AI;
    int32_t text, font;
    // The first two branches name a fixed side, whatever the local side is; the last one names
    // local or opposing. In a one-against-one battle without a session and with a human player 0,
    // side 0 gets text 687 and side 1 gets 686.
    if (twoVsTwo && firstHuman) {
        text = activeSide == 0 ? 689 : 688;
        font = activeSide == 0 ? 4 : 5;
    } else if (!twoVsTwo && firstHuman && !env.sessionActive()) {
        text = activeSide == 0 ? 687 : 686;
        font = activeSide == 0 ? 4 : 5;
    } else {
        bool opponents = activeSide == getOpponentSide();
        text = opponents ? 326 : 325;
        font = opponents ? 4 : 5;
    }
    battleView().enableBanner(true, text, font, -1);
}

// The turn banner sweeps once for each player of the side whose turn begins.
bool PuzzleState::bannerShowing() {
    GameBoard* boardA = getBoard(activeSide);
    if (boardA && boardA->hasProperty(BP_NO_TURN_BANNER, 0)) return false;
    bool showing = false;
    for (int32_t lead = 0; lead < 2; ++lead) {
        // The banner advances once for each player present, so a side of two moves it by two frame
        // times per frame. The result stays true on the frame in which the banner runs out, and
        // the hand-over ends on a later one.
        if (!getPlayer(teamSlotCode(activeSide, lead == 0)) || !battleView().bannerActive()) continue;
        battleView().updateBanner(currentFrameTime);
        showing = true;
    }
    return showing;
}

// ---------------------------------------------------------------- requests

void PuzzleState::requestEndTurn(int32_t playerIndex, int32_t padSlot) {
    BattleEnvironment& env = battleEnv();
    // Once the battle is leaving, or a leave is already pending, a question could only get in its
    // way.
    if (turnState == TS_LEAVING || turnState == TS_LEAVING_EARLY) return;
    if (nextTurnState == TS_LEAVING || nextTurnState == TS_LEAVING_EARLY) return;
    bool offline = !env.sessionActive();
    if (offline && turnState == TS_WAIT_21) return;
    // Offline the answer hands the battle back to the turn itself: asked during the hand-over or
    // the turn-start phases (the new side's moves are already there), it would skip the charging,
    // the launches and the outcome check of that turn.
    if (offline && turnState != TS_TURN) return;
    if (env.promptOnStack()) return;
    promptPlayer = playerIndex;
    promptController = padSlot;
    promptPending = 1;
    env.showQuestion(376, 145, 146, Player::getControllerIndex(padSlot));
    if (offline) {
        // Written directly and not through setState(), so the turn's counters and
        // previousTurnState stay as they are and no entry action runs. In a session the state is
        // left alone, because the battle goes on while the question is open.
        turnState = TS_WAIT_21;
        nextTurnState = TS_WAIT_21;
    }
}

void PuzzleState::onTurnClockExpired() {
    if (!battleEnv().sessionActive()) nextTurnState = TS_TURN;
}

// The spell does not act yet: TS_SPELL plays the title banner first and then looks up the caster
// again from the stored position.
void PuzzleState::onSpellCast(int32_t boardPosition) {
    spellCasterPosition = boardPosition;
    nextTurnState = TS_SPELL;
}

// Leaves without a winner. It does nothing while another state covers the battle or once leaving
// has begun, so repeated calls do not restart the leaving timer.
void PuzzleState::endBattleNow() {
    if (!topState || turnState == TS_LEAVING || nextTurnState == TS_LEAVING) return;
    useSinglePlayerQueue();
    resetBattleGlobals();
    // -1 stops update() from copying the local life into this value, so stepLeaving() can still
    // see that the battle was broken off.
    battleResultLife = -1;
    setState(TS_LEAVING);
}

void PuzzleState::restartBattle() {
    for (Player* p : players) {
        if (!p) continue;
        StatusEffects::removeFromOwner(p, -1);
        p->resetTurnState();
        p->setLife(p->getMaxLife());
        p->spellBar = 0;
        p->turnCount = 0;
        p->initArmy(p->profile);
        // The boards are emptied below: nothing the player held or last moved stays in play.
        p->held = nullptr;
        p->lastDropped = nullptr;
        p->lastMovedUnit = nullptr;
        p->pickUpColumn = -1;
        p->heldOffset = 0;
    }
    for (GameBoard* b : boards) {
        if (!b) continue;
        // This has to come before the properties are copied below, or the saved copy would bring
        // BP_NO_MOVES back after the reset.
        if (b->hasProperty(BP_SET_NO_MOVES, 0)) b->removeProperty(BP_NO_MOVES, 0);
        // Players and properties are copied out before the board is cleared and reset, then put
        // back, so the emptied board keeps its owners and its rules.
        Player* keep[2] = {b->getPlayer(0), b->getPlayer(1)};
        uint32_t props[2] = {b->getProperties(0), b->getProperties(1)};
        b->clear();
        b->reset(b->side, b->columns, b->rows);
        for (Player* p : keep)
            if (p) b->setPlayer(p);
        b->properties[0] = props[0];
        b->properties[1] = props[1];
    }
    startTurns();
    // Set after startTurns() so that this request is the one that stands. Passing through
    // TS_OPENING again also means the starting side pays its first-move penalty again.
    nextTurnState = TS_OPENING;
}

void PuzzleState::quitBattle() {
    resetBattleGlobals();
    // Leaving a tutorial is not a lost battle: this path returns before battleResultLife and
    // localQuit are touched and before a leave action is queued.
    if (isTutorialRunning()) {
        if (TutorialMgr* running = TutorialMgr::current()) running->finish();
        else nextTurnState = battleEnv().campaignMode() ? TS_LEAVING : TS_LEAVING_EARLY;
        battleEnv().startBattleMusic("Victory");
        return;
    }
    battleResultLife = -1;
    localQuit = 1;
    // Code 15 is the action that carryOutActions() on the receiving machine takes as the other
    // side leaving, so it has to be queued before this side goes.
    if (Player* local = getPlayer(getLocalTeam())) local->queueAction(15, 0, ACTION_NO_CONFIRM, true);
    nextTurnState = TS_LEAVING;
}

void PuzzleState::showCampaignHint() {
    BattleEnvironment& env = battleEnv();
    // Feature bit 10 is set once the hint has been shown, so it appears a single time even though
    // this is called whenever the turn settles and after each matching sync.
    if (!env.campaignMode() || env.currentCampaign() != 1 || isBattleFeatureBitSet(10)) return;
    Player* lead = sideLead(activeSide);
    if (!lead || lead->id != 1 || lead->kind != PLAYER_HUMAN || lead->getLife() <= 0) return;
    // The hint waits until the spell bar is full.
    if (lead->spellBar < lead->spellBarMax) return;
    const int32_t texts[4] = {371, env.lastInputDeviceKind() == 4 ? 372 : 764, 374, 375};
    env.showBattleHint(texts, 4);
    setBattleFeatureBit(10);
}

void PuzzleState::onPauseClosed() {
    if (!battleEnv().sessionActive()) nextTurnState = TS_TURN;
}

// ---------------------------------------------------------------- the frame step

void PuzzleState::update(float frameTime) {
    BattleEnvironment& env = battleEnv();
    tutorial->preStep();
    if (IEngine* application = IEngine::published()) topState = application->isTopState(this);
    topOfStack = topState ? 1 : 0;
    currentFrameTime = frameTime;
    onlineTime += frameTime;
    bool offline = env.gameMode() == 0 || env.gameMode() == 1;
    // Offline, a covered battle stands still, timers included. Online it runs on, since the other
    // machine does not wait for a menu here. The very first call is let through so that TS_START
    // is entered.
    if (offline && !topState && updatedOnce) return;
    if (!updatedOnce) {
        nextTurnState = TS_START;
        setState(TS_START);
        updatedOnce = 1;
        return;
    }
    const bool standardDefinition = env.shortWindow();
    battleStrengthTextScale = standardDefinition ? 1.6f : 1.0f;
    battleTurnsTextScale = standardDefinition ? 1.4f : 1.0f;
    // Each frame closes a fortieth of the remaining distance: from 1.1 towards 1.5 the first step
    // is 0.4 * 0.025 = 0.01, and the steps shrink from there. It depends on frames, not on elapsed
    // time.
    zoom += (zoomTarget - zoom) * 0.025f;
    age += 1;
    tutorial->update();
    // The request stays set until the battle is on top, because endBattleNow() refuses otherwise.
    // Until then the rest of the frame is skipped, unless the battle is already leaving.
    if (endRequested) {
        if (topState) {
            endRequested = 0;
            endBattleNow();
        }
        if (turnState != TS_LEAVING) return;
    }
    if (!topState && turnState == TS_DEFEAT) return;
    if (battleResultLife != -1) {
        Player* local = sideLead(getLocalSide());
        if (local) battleResultLife = local->getTeamLife();
    }
    // Settling is judged on the idle count as it stood before this frame's tick; the tick can
    // only take it back (when a board stirs).
    settledNow = idleCounter >= 6;
    // True for one frame of a quiet spell, as the count runs 5, 6, 7. stepTurn() uses it to judge
    // the outcome once per settling and not on each idle frame.
    justSettledNow = idleCounter == 6;
    // In an online battle the actions keep running under a menu so that both machines stay in
    // step, but not without a connection, under a blocking popup or after a timeout.
    if (topState || (!offline && env.networkConnected() && !env.blockingPopupOnTop() && turnState != TS_NETWORK_TIMEOUT))
        carryOutActions();
    float before = tickAccumulator;
    tick(frameTime);
    // tick() empties the accumulator when it runs, so a sum smaller than expected means a tick
    // took place. From 0.010 with a frame of 0.008 the result is 0, below 0.018; from 0.002 it is
    // 0.010, and no tick ran.
    bool ticked = tickAccumulator < before + frameTime;

    if (promptPending) {
        // Zero means no answer yet, 1 is yes and anything else is no. TS_WAIT_22 is the question
        // after a lost scripted battle: yes restarts and no leaves. Other questions come from
        // requestEndTurn().
        int32_t answer = env.promptAnswer();
        if (answer != 0) {
            if (answer == 1 && turnState == TS_WAIT_22) {
                restartBattle();
            } else if (answer == 1) {
                // The end of the turn goes through the queue like any other action, so it gets its
                // place in the sequence and is carried out only when the boards have settled.
                if (Player* p = getPlayer(promptPlayer))
                    p->queueAction(10, p->getMovesLeft(), ACTION_NO_CONFIRM, true);
                if (offline) nextTurnState = TS_TURN;
            } else if (turnState == TS_WAIT_22) {
                nextTurnState = TS_LEAVING;
            } else if (offline) {
                nextTurnState = TS_TURN;
            }
            promptPending = 0;
            env.closePrompt();
        }
    }

    // Hidden on each frame and made visible again by TS_SYNC in stepState(), so the message
    // vanishes by itself as soon as the sync is over.
    battleView().setTextAlpha(messageText, 0.0f);
    bool onlineLayout = false;
    int32_t pausing = env.pauseRequest(onlineLayout);
    bool pausableState = turnState == TS_TURN || turnState == TS_SYNC || turnState == TS_UNUSED_2 ||
                         (turnState == TS_WAIT_MACHINES && env.gameMode() != 0);
    // Opening the menu ends the frame before stepState(), so the state's timers do not advance and
    // a pending nextTurnState is kept for the next frame that gets that far.
    if (pauseAllowed && topState && !battleView().bannerActive() && pausableState && pausing >= 0 && getPlayer(getLocalTeam())) {
        env.openPauseMenu(pausing, env.gameMode() == 2 && onlineLayout);
        return;
    }

    // A leave already asked for (the pause menu's quit) is never undone by the state's own step:
    // a quit during the boards' sync would otherwise be lost to the next turn.
    const bool leaveAsked = nextTurnState == TS_LEAVING || nextTurnState == TS_LEAVING_EARLY;
    const auto askedLeave = nextTurnState;
    stepState();
    if (leaveAsked) nextTurnState = askedLeave;
    // framesInState counts board ticks while secondsInState adds up real frame time, so the two
    // drift apart when frames are longer or shorter than a tick.
    if (ticked) framesInState += 1;
    secondsInState += frameTime;
    // Requests from actions, answers and state steps all meet here, and the last one written wins.
    // Changing state in the middle of a step would run entry actions while that step is still
    // using the old state.
    if (nextTurnState != turnState) setState(nextTurnState);
    updatedOnce = 1;
}

void PuzzleState::tick(float frameTime) {
    tickAccumulator += frameTime;
    if (tickAccumulator > TICK_SECONDS) {
        tickAccumulator = 0.0f;
        battleFrameCounter += 1;
        battleClockValue += TICK_SECONDS;
        for (Player* p : players)
            if (p) battleView().updateLauncher(p, frameTime);
        // Players 0 and 1 are the leads of the two sides. Going through all four would update a
        // shared board twice per tick when partners play.
        for (int32_t i = 0; i < 2; ++i) {
            Player* p = players[i];
            if (!p || !p->getBoard()) continue;
            p->getBoard()->updateInPhase(frameTime);
            Player* opp = p->getOpponent(0);
            if (opp && opp->getBoard()) resolveCrossings(p->getBoard(), opp->getBoard());
        }
        battleView().advanceFeedback();
    }
    bool idle = true;
    // Counted on each frame, not just on those that tick. One busy board is enough to start again
    // from zero, and a missing board counts as idle.
    for (GameBoard* b : boards)
        if (b && !b->isIdle()) idle = false;
    if (idle) {
        idleCounter += 1;
    } else {
        idleCounter = 0;
        // The flags were set before this tick, so they are withdrawn when a board stirs; otherwise
        // stepState() would act on boards that have just begun to move.
        settledNow = justSettledNow = false;
    }
}

// Refuses actions whose fields do not name a player of the acting team: they reach the battle from
// the network as well as from local input.
void PuzzleState::carryOutActions() {
    BattleEnvironment& env = battleEnv();
    bool online = env.sessionActive() && env.sessionInPlay();
    // L is the local team and R the other one; without a running session L is 1 and R is 0. The
    // check that follows keeps both usable as array indexes.
    int32_t L = online ? env.localPlayerTeam() : 1;
    if (L != 0 && L != 1) L = 1;
    int32_t R = 1 - L;
    BattleAction none;
    none.code = ACTION_NONE;
    for (int32_t s = 0; s < 2; ++s) {
        currentActions[s] = none;
        currentActions[s].team = (uint8_t)s;
        currentActions[s].player = (int8_t)s;
    }
    if (!queue) return;
    // Actions wait for resting boards, so a move meets the same position on both machines. None
    // start during TS_SYNC, where they would change the boards while checksums are being compared.
    if (settled() && turnState != TS_SYNC) {
        if (BattleAction* oldest = queue->getOldestAction(R)) {
            // The other team's actions run strictly in order. After number 4, number 5 is taken, 4
            // or lower is a repeat and is dropped, and 7 stays queued until 5 and 6 have arrived.
            if (oldest->sequence == lastExecuted[R] + 1) {
                currentActions[R] = *oldest;
                lastAcknowledged = oldest->sequence;
            } else if (oldest->sequence <= lastExecuted[R]) {
                lastAcknowledged = lastExecuted[R];
                queue->removeUpTo(R, oldest->sequence);
            }
        }
        // Local actions stay queued after they have run, until they are acknowledged, so the next
        // one is looked up by number and not taken as the oldest.
        if (BattleAction* next = queue->findAction(L, lastExecuted[L] + 1)) currentActions[L] = *next;
    }
    // At most one acknowledgement a second, and only when the number has changed. Each covers
    // everything up to that number, so skipping some in between loses nothing.
    if (online && lastAcknowledged != lastAckSent && onlineTime - lastAckTime > 1.0f) {
        env.sendAcknowledge(R, lastAcknowledged);
        lastAckSent = lastAcknowledged;
        lastAckTime = onlineTime;
    }
    for (int32_t side = 0; side < 2; ++side) {
        BattleAction a = currentActions[side];
        if (side == R && a.code == 15) {
            // With the session in play the battle ends at once; otherwise a popup is shown and
            // TS_PEER_LEFT holds it for a while before leaving.
            if (env.sessionInPlay()) {
                endBattleNow();
            } else {
                env.showCompletionPopup(311);
                setState(TS_PEER_LEFT);
            }
        } else if (a.code != ACTION_NONE) {
            // The range of the player number is tested first, since the later conditions use it as
            // an index into players.
            bool wellFormed = a.player >= 0 && a.player <= 3 && a.team == side && players[a.player] &&
                              players[a.player]->getBoard() && players[a.player]->getBoard()->side == side;
            if (!wellFormed) {
                printAssert("action.player >= 0 && action.player < 4 && action.team == side", __FILE__,
                            "PuzzleState::carryOutActions", __LINE__);
                refusedActions += 1;
            } else {
                players[a.player]->executeAction(a);
                if (a.code == 1 || a.code == 2) lastBoardActor[side] = a.player;
            }
        }
        // Below here a refused action is numbered as done like a good one. If it were not, the
        // next number would never match and that team's queue would be stuck.
        if (a.code == ACTION_NONE) continue;
        if (side == R) {
            queue->removeUpTo(R, a.sequence);
            lastExecuted[R] = a.sequence;
        } else {
            lastExecuted[L] = a.sequence;
        }
    }
    // The other machine's acknowledgement may arrive on a frame where no local action runs: what
    // it covers leaves the queue then too, so that it is not sent again.
    int32_t acked = online ? env.remoteAcknowledged(L) : lastExecuted[L];
    // An acknowledgement beyond what has been executed here is ignored, because it would remove
    // actions that have not yet run on this machine.
    if (acked >= 0 && acked <= lastExecuted[L]) queue->removeUpTo(L, acked);
    // Sends the oldest unacknowledged action again when the state has lasted 599 ticks, 1199 and
    // so on, about every ten seconds at full tick rate.
    if (framesInState % 600 == 599 && queue->getCount(L) > 0) {
        Player* localLead = sideLead(L);
        if (localLead && localLead->id == getLocalTeam())
            if (BattleAction* oldest = queue->getOldestAction(L)) queue->send(oldest);
    }
    // While one of these waiting states is active no player is updated. With a question pending in
    // another state only the human players stop, and the others play on.
    if (turnState != TS_WAIT_20 && turnState != TS_WAIT_21 && turnState != TS_WAIT_22)
        for (Player* p : players)
            if (p && !(p->kind == PLAYER_HUMAN && promptPending)) p->update(currentFrameTime);
}

void PuzzleState::stepTurn() {
    BattleEnvironment& env = battleEnv();
    // When the session is no longer in play the turn is frozen, so that it cannot end on one
    // machine alone.
    if (env.sessionActive() && !env.sessionInPlay() && nextTurnState != TS_LEAVING) return;
    if (justSettled()) {
        showCampaignHint();
        int32_t outcome = checkOutcome();
        if (outcome != -1) setResultState(outcome);
        return;
    }
    int32_t present = 0, done = 0;
    for (int32_t lead = 0; lead < 2; ++lead) {
        Player* p = getPlayer(teamSlotCode(activeSide, lead == 0));
        if (!p) continue;
        ++present;
        // Only exactly zero counts as out of time; a negative value does not end the turn.
        bool outOfTime = p->turnTimeLeft == 0.0f;
        bool outOfMoves = p->getMovesLeft() <= 0 && !env.tutorialHoldsTurn(p);
        if (outOfTime || outOfMoves) ++done;
    }
    // Each player present must be done: in two against two, one finished player does not end the
    // turn. The twelve idle frames are twice the settling count, so the outcome check at six has
    // already had its chance.
    if (present > 0 && done == present && idleCounter >= 12) {
        for (int32_t lead = 0; lead < 2; ++lead)
            if (Player* p = getPlayer(teamSlotCode(activeSide, lead == 0))) p->resetTurnState();
        int32_t outcome = checkOutcome();
        if (outcome != -1) setResultState(outcome);
        else nextTurnState = TS_TURN_FINISHED;
    }
}

// The phases do not run in numerical order. A round goes from the hand-over through 3, 4, 7, 5 and
// 6 to the sync, then 9 and the turn. With a boss on the board, 9 leads to 8 and on to the end of
// the turn instead.
void PuzzleState::stepState() {
    BattleEnvironment& env = battleEnv();
    GameBoard* boardA = getBoard(activeSide);
    GameBoard* boardB = getBoard(1 - activeSide);
    // A way past a wait that does not end: once the opposing board's settledFrames passes 1024,
    // phases 3 to 7 move on even if settled() is still false.
    bool opposingStuck = boardB && boardB->settledFrames > 1024;
    switch (turnState) {
    case TS_TURN:
        stepTurn();
        break;
    case TS_SYNC: {
        if (env.sessionActive() && !env.sessionInPlay() && nextTurnState != TS_LEAVING) break;
        if (settled()) {
            // Adding as unsigned lets the total wrap without undefined behaviour, and the order of
            // the boards does not matter.
            uint32_t sum = 0;
            for (GameBoard* b : boards)
                if (b) sum += (uint32_t)b->computeChecksum();
            if ((int32_t)sum != lastChecksumSent || secondsInState - lastChecksumTime > 0.5f) {
                env.sendBoardChecksum((int32_t)sum);
                lastChecksumSent = (int32_t)sum;
                lastChecksumTime = secondsInState;
            }
            // The outcome is judged only after the checksums agree, so both machines decide the
            // battle from the same boards.
            if (env.allChecksumsMatch((int32_t)sum)) {
                int32_t outcome = checkOutcome();
                if (outcome != -1) {
                    setResultState(outcome);
                } else {
                    nextTurnState = TS_PHASE_9;
                    showCampaignHint();
                }
            }
        }
        // After 180 ticks, about three seconds, the waiting message pulses: the alpha swings
        // between 0 and 2, once in roughly 25 ticks.
        if (framesInState > 180)
            battleView().setTextAlpha(messageText, std::sin((float)framesInState * 0.25f) + 1.0f);
        if (framesInState > 7200) {
            env.showCompletionPopup(692);
            nextTurnState = TS_NETWORK_TIMEOUT;
        }
        break;
    }
    case TS_PHASE_3:
        if (settled() || opposingStuck) nextTurnState = TS_PHASE_4;
        break;
    case TS_PHASE_4:
        if (settled()) {
            Player* leadA = sideLead(activeSide);
            int32_t outcome = -1;
            // On a board with BP_SET_NO_MOVES the outcome is not judged in this phase, and the
            // round simply goes on to the next one.
            if (!(boardA && leadA && boardA->hasProperty(BP_SET_NO_MOVES, 0))) outcome = checkOutcome();
            if (outcome != -1) setResultState(outcome);
            else nextTurnState = TS_PHASE_7;
        } else if (opposingStuck) {
            nextTurnState = TS_PHASE_7;
        }
        break;
    case TS_PHASE_5:
        if (settled() || opposingStuck) nextTurnState = TS_PHASE_6;
        break;
    case TS_PHASE_6:
        if (settled() || opposingStuck) nextTurnState = TS_SYNC;
        break;
    case TS_PHASE_7:
        if (settled() || opposingStuck) nextTurnState = TS_PHASE_5;
        break;
    case TS_PHASE_8:
        if (settled()) {
            for (int32_t lead = 0; lead < 2; ++lead)
                if (Player* p = getPlayer(teamSlotCode(activeSide, lead == 0))) p->resetTurnState();
            int32_t outcome = checkOutcome();
            if (outcome != -1) setResultState(outcome);
            else nextTurnState = TS_AFTER_PHASE_8;
        }
        break;
    case TS_PHASE_9:
        if (settled() && boardA && boardA->hasFinishedPhaseWork()) {
            int32_t outcome = checkOutcome();
            if (outcome != -1) setResultState(outcome);
            else nextTurnState = boardA->hasBoss() ? TS_PHASE_8 : TS_TURN;
        }
        break;
    case TS_TURN_FINISHED:
        if (settled()) nextTurnState = TS_HANDOVER;
        break;
    case TS_HANDOVER:
        // bannerShowing() must be called first because it also advances the banner. With the
        // conditions swapped, the banner would stand still until the boards had settled.
        if (!bannerShowing() && settled()) nextTurnState = TS_PHASE_3;
        break;
    case TS_OPENING:
        if (settled()) nextTurnState = TS_HANDOVER;
        break;
    case TS_VICTORY:
    case TS_DEFEAT: {
        // The five seconds of the result run only while the battle is on top, so a menu over it
        // does not use them up.
        if (!topState) secondsInState = 0.0f;
        if (battleView().bannerActive()) battleView().updateBanner(currentFrameTime);
        // Repeated on each frame of the first half second, so units that are still on or reach the
        // losing board in that time are destroyed too.
        if (secondsInState < 0.5f) {
            int32_t loser = turnState == TS_VICTORY ? getOpponentSide() : getLocalSide();
            if (GameBoard* b = getBoard(loser)) {
                b->killAllUnits();
                b->resetIdle();
            }
        }
        if (turnState == TS_VICTORY) env.startBattleMusic("Victory");
        if (secondsInState > 5.0f) {
            if (turnState == TS_DEFEAT && (hasAll(boardA, SCRIPTED_BATTLE_B) || hasAll(boardA, SCRIPTED_BATTLE_A))) {
                env.showQuestion(381, 145, 146, 0);
                promptPending = 1;
                // TS_WAIT_22 has no step of its own. update() reads the answer and either restarts
                // the battle or leaves.
                nextTurnState = TS_WAIT_22;
            } else {
                nextTurnState = TS_LEAVING;
            }
        }
        break;
    }
    case TS_LEAVING:
    case TS_LEAVING_EARLY:
        stepLeaving();
        break;
    case TS_SPELL:
        // Keeps the boards from counting as settled during the banner, so no queued action slips
        // in before the spell has taken effect.
        idleCounter = 0;
        if (battleView().bannerActive()) {
            battleView().updateBanner(currentFrameTime);
            break;
        }
        Spell::activateForPlayer(getActiveSidePlayer(spellCasterPosition));
        nextTurnState = TS_TURN;
        break;
    case TS_AFTER_PHASE_8:
        if (settled()) {
            int32_t outcome = checkOutcome();
            if (outcome != -1) setResultState(outcome);
            else nextTurnState = TS_TURN_FINISHED;
        }
        break;
    case TS_PEER_LEFT:
        if (framesInState > 240) nextTurnState = TS_LEAVING;
        break;
    case TS_MESSAGES:
        if (framesInState == 0) env.showCompletionPopup(692);
        if (framesInState == 360) env.showCompletionPopup(377);
        break;
    case TS_NETWORK_TIMEOUT:
        if (framesInState == 120) {
            env.closeCompletionPopup();
            env.reportLostPeer();
        }
        break;
    case TS_START:
        if (framesInState == 0 && env.sessionActive() && env.networkConnected()) env.showCompletionPopup(257);
        if (framesInState > 10) nextTurnState = TS_WAIT_BOARDS;
        break;
    case TS_WAIT_BOARDS:
        if (settled()) {
            if (env.sessionActive() && env.sessionInPlay()) env.reportLoaded();
            nextTurnState = TS_WAIT_MACHINES;
        }
        break;
    case TS_WAIT_MACHINES:
        if (!env.sessionActive()) {
            env.closeCompletionPopup();
            nextTurnState = TS_OPENING;
        } else if (env.networkConnected()) {
            if (env.allPlayersLoaded()) {
                env.closeCompletionPopup();
                env.setTransportTimeout(env.isHost() ? 119.0f : 120.0f);
                nextTurnState = TS_OPENING;
            } else if (env.sessionInPlay() && env.sessionPlaySeconds() > 60.0f) {
                env.closeCompletionPopup();
                env.reportLostPeer();
            }
        }
        break;
    default:
        break;
    }
}

// The screen fade belongs to the presentation: headless, the screen counts as covered after the
// fade's one second.
void PuzzleState::stepLeaving() {
    BattleEnvironment& env = battleEnv();
    // The battle is handed back once. The state is still stepped afterwards, and without this the
    // achievements, penalty and leaveBattle() would repeat.
    if (handedOver) return;
    if (secondsInState < 1.0f) {
        // Both counters are tested because framesInState can stay at 0 for several short frames
        // before a tick; the time makes sure the fade starts once.
        if (framesInState == 0 && secondsInState == 0.0f) battleView().fadeScreenOut(1.0f);
        endResult = 2;
        return;
    }
    handedOver = 1;
    if (turnState == TS_LEAVING_EARLY) {
        env.startBattleMusic("Victory");
        endResult = 2;
        env.leaveBattle(endResult);
        return;
    }
    env.closeCompletionPopup();
    // Only a side that is still alive keeps its elites; 0 and -1 both skip this.
    if (battleResultLife > 0) {
        int32_t order[2] = {getOpponentSide(), getLocalSide()};
        for (int32_t side : order)
            if (GameBoard* b = getBoard(side))
                for (int32_t s = 0; s < GAMEBOARD_MAX_PLAYERS; ++s)
                    if (Player* p = b->getPlayer(s)) p->storeSurvivingElites();
    }
    if (env.sessionActive()) {
        // A match that ended early counts as a win only when the other side left; the local
        // player's own quit is a loss.
        bool ended = battleResultLife == -1;
        bool won = resultState == TS_VICTORY || (ended && !localQuit && !env.platformOnline());
        bool lost = resultState == TS_DEFEAT || (ended && localQuit);
        if (won) {
            env.unlockAchievement(0, twoVsTwo ? 10 : 7);
            env.startBattleMusic("Victory");
        } else if (lost) {
            env.startBattleMusic("Defeat");
        }
    }
    // endResult is 1 outside the campaign. In the campaign it is 2 for survival, 3 for a loss and
    // 4 when resources were taken as well.
    if (!env.campaignMode()) {
        endResult = 1;
    } else if (battleResultLife > 0) {
        if (env.currentCampaign() == 1) env.unlockAchievement(0, 11);
        endResult = 2;
    } else {
        endResult = 3;
        if (battleResultLife == -1) {
            // The defeat penalty: a tenth of each resource's reward value, bounded by what the
            // player owns.
            int32_t losses[3] = {0, 0, 0};
            bool any = false;
            for (int32_t r = 0; r < 3; ++r) {
                int32_t loss = env.getBattleRewardValue(r, env.getProfileStat(0, 1)) * 10 / 100;
                // Small rewards round down to nothing, so a coin toss decides between 1 and 0. A
                // value of 250 costs 25, while a value of 7 gives 0 and then costs one at most.
                if (loss < 1) loss = (randomNext() % 2u == 0u) ? 1 : 0;
                int32_t owned = env.getAdventureStat(9 + r);
                // The loss is capped by what is owned, so a loss of 25 with 10 in stock becomes
                // 10. The next check keeps a negative stock from turning the loss into a gain.
                if (loss > owned) loss = owned;
                if (loss < 0) loss = 0;
                losses[r] = loss;
                any = any || loss > 0;
            }
            if (any) {
                for (int32_t r = 0; r < 3; ++r) env.setScriptGlobal(67 + r, losses[r]);
                env.showDefeatPenalty(losses);
                endResult = 4;
            }
        }
    }
    env.leaveBattle(endResult);
}
