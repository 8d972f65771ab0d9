#include "CampaignPlayback.h"

#include <cstring>

#include "OnlinePlayback.h"
#include "engine/framework/PApplicationScript.h"
#include "foundation/BgEffect.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "src/Game/MapState/Actor.h"
#include "src/Game/MapState/MapState.h"

namespace {

bool settledOnTop(const GameState* screen)
{
    return screen && GameStateMachine::isTop(screen) && !GameStateMachine::isBusy() &&
           GameStateMachine::pendingRequestCount() == 0;
}

const GameState* topState()
{
    const int32_t depth = GameStateMachine::depth();
    return depth > 0 ? GameStateMachine::stateAt(depth - 1) : nullptr;
}

}  // namespace

bool gameOverCondition()
{
    const GameState* top = topState();
    return top && std::strcmp(top->displayName, "MENU ADVENTURE DEATH STATE") == 0 && settledOnTop(top) &&
           BgEffect::isClear();
}

bool localTurnOrGameOverCondition() { return localTurnCondition() || gameOverCondition(); }

bool mapIdleCondition()
{
    const MapState* map = MapState::instance();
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
}
