/*
 * Gives scripted playback named yes/no conditions to wait on, each worked out afresh from the
 * state machine, the battle, the map or the dialogue, with nothing remembered between calls. The
 * checks build on one another: settledOnTop asks whether a screen is on top with no change
 * pending, namedOnTop finds that screen by its display name, and screenUp also wants the
 * background effect gone. installCampaignPlaybackConditions must run before a script can wait on
 * these names.
 */
#include "src/Game/MenuState/campaign/CampaignPlayback.h"

#include <cstring>

#include "src/Game/MenuState/online/OnlinePlayback.h"
#include "engine/framework/PApplicationScript.h"
#include "foundation/BgEffect.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "src/Engine.h"
#include "src/Game/MapState/actors/Actor.h"
#include "src/Game/MapState/dialogue/DialogueCommands.h"
#include "src/Game/MapState/dialogue/DialogueState.h"
#include "src/Game/MapState/MapState.h"
#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/PuzzleState.h"

namespace {

bool settledOnTop(const GameState* screen)
{
    // A null screen gives false, so callers can pass an instance that may not exist. A queued
    // request also gives false, since the screen might be gone before the script's input reaches
    // it.
    return screen && GameStateMachine::isTop(screen) && !GameStateMachine::isBusy() &&
           GameStateMachine::pendingRequestCount() == 0;
}

const GameState* topState()
{
    // The top sits at depth - 1: with three states it is index 2. An empty stack gives null.
    const int32_t depth = GameStateMachine::depth();
    return depth > 0 ? GameStateMachine::stateAt(depth - 1) : nullptr;
}

// The named screen is on top and settled (a menu over a battle may show over its overlay).
bool namedOnTop(const char* name)
{
    // The match is on the exact display name, so changing a screen's name means changing the
    // string passed here too, or its condition stays false.
    const GameState* top = topState();
    return top && std::strcmp(top->displayName, name) == 0 && settledOnTop(top);
}

// The named screen is on top, settled, and no background effect covers it.
bool screenUp(const char* name) { return namedOnTop(name) && BgEffect::isClear(); }

}  // namespace

// A dialogue page (talk, a lesson's page, a question) is up and printed in full.
bool pageShownCondition()
{
    const DialogueState* dialogue = commandDialogue();
    const Engine* engine = getEngine();
    const GameState* top = topState();
    // The phase check rules out a dialogue screen with no page in hand, and isPrintComplete holds
    // the script back while the text is still being printed.
    return engine && top && top == engine->dialogueState && settledOnTop(top) && dialogue &&
           dialogue->getPhase() < DIALOGUE_NOTHING_QUEUED && dialogue->isPrintComplete();
}

// The player's turn in a battle on top, its banner gone: the pause input opens the pause menu.
bool battlePausableCondition()
{
    // The settled check comes first, so the turn and the banner are looked at only once a battle
    // exists and is on top.
    return settledOnTop(PuzzleState::instance()) && localTurnCondition() && !battleView().bannerActive();
}

bool gameOverCondition() { return screenUp("MENU ADVENTURE DEATH STATE"); }

bool localTurnOrSummaryCondition() { return localTurnCondition() || screenUp("SUMMARY MENU"); }

bool bookendCondition() { return screenUp("BOOKEND STATE"); }

bool titleCondition() { return screenUp("TITLE MENU"); }

bool localTurnOrGameOverCondition() { return localTurnCondition() || gameOverCondition(); }

bool mapIdleCondition()
{
    const MapState* map = MapState::instance();
    // settledOnTop also covers a missing map, so the later calls are safe from null. The countdown
    // must be exactly 0: with 0.5 left a battle is still on its way and the map is not idle.
    if (!settledOnTop(map) || !map->isMapReady() || map->getHudMode() != 1 || map->getBattleCountdown() != 0.0f)
        return false;
    const Actor* party = MapState::getPartyActor();
    return party && party->getState() == 0;   // standing still
}

void installCampaignPlaybackConditions()
{
    PApplicationScript::registerCondition("GameOver", &gameOverCondition);
    PApplicationScript::registerCondition("LocalTurnOrGameOver", &localTurnOrGameOverCondition);
    PApplicationScript::registerCondition("MapIdle", &mapIdleCondition);
    PApplicationScript::registerCondition("LocalTurnOrSummary", &localTurnOrSummaryCondition);
    PApplicationScript::registerCondition("Bookend", &bookendCondition);
    PApplicationScript::registerCondition("Title", &titleCondition);
    PApplicationScript::registerCondition("Page", &pageShownCondition);
    PApplicationScript::registerCondition("BattleIntro", [] { return screenUp("MENU BATTLE INTRO STATE"); });
    PApplicationScript::registerCondition("BattlePausable", &battlePausableCondition);
    // This condition and the three like it below use namedOnTop, so they can hold while a
    // background effect is still showing; "Summary" may therefore come true earlier than the
    // summary half of "LocalTurnOrSummary".
    PApplicationScript::registerCondition("Pause", [] { return namedOnTop("MENU ADVENTURE PAUSE STATE"); });
    PApplicationScript::registerCondition("Question", [] { return namedOnTop("MENU_PROMPT_STATE"); });
    PApplicationScript::registerCondition("Reward", [] { return namedOnTop("COMPLETE STATE"); });
    PApplicationScript::registerCondition("Summary", [] { return namedOnTop("SUMMARY MENU"); });
}
