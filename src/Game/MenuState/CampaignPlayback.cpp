/*
 * Answers yes or no questions about which screen is up and ready, for application scripts that
 * refer to them by name. The screen conditions compare the top state's display name and require a
 * settled state machine with no background effect. installCampaignPlaybackConditions registers
 * them, and scripts can use these names only after it has run.
 */
#include "CampaignPlayback.h"

#include <cstring>

#include "OnlinePlayback.h"
#include "engine/framework/PApplicationScript.h"
#include "foundation/BgEffect.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "src/Game/MapState/Actor.h"
#include "src/Game/MapState/MapState.h"

namespace {

// Being on top is not enough: a transition in progress or a queued request could still replace the
// screen, so both must be over. A null screen answers false.
bool settledOnTop(const GameState* screen)
{
    return screen && GameStateMachine::isTop(screen) && !GameStateMachine::isBusy() &&
           GameStateMachine::pendingRequestCount() == 0;
}

const GameState* topState()
{
    // An empty stack gives null, which avoids asking for index -1.
    const int32_t depth = GameStateMachine::depth();
    return depth > 0 ? GameStateMachine::stateAt(depth - 1) : nullptr;
}

// The named screen is on top, settled, and no background effect covers it.
bool screenUp(const char* name)
{
    const GameState* top = topState();
    return top && std::strcmp(top->displayName, name) == 0 && settledOnTop(top) && BgEffect::isClear();
}

}  // namespace

bool gameOverCondition() { return screenUp("MENU ADVENTURE DEATH STATE"); }

bool localTurnOrSummaryCondition() { return localTurnCondition() || screenUp("SUMMARY MENU"); }

bool bookendCondition() { return screenUp("BOOKEND STATE"); }

bool titleCondition() { return screenUp("TITLE MENU"); }

bool localTurnOrGameOverCondition() { return localTurnCondition() || gameOverCondition(); }

bool mapIdleCondition()
{
    const MapState* map = MapState::instance();
    // settledOnTop also rejects a missing map, so it must stay first in this chain. The countdown
    // has to be exactly 0: with 0.1 left the map is not idle yet.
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
}
