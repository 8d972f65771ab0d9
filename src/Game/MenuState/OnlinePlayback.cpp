#include "OnlinePlayback.h"

#include "MenuOnlineSummaryState.h"
#include "engine/framework/PApplicationScript.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Game/PuzzleState/Players/Player.h"

bool localTurnCondition()
{
    const PuzzleState* battle = PuzzleState::instance();
    if (!battle || !GameStateMachine::isTop(battle) || battle->isPromptPending()) return false;
    if (battle->getTurnState() != TS_TURN || battle->getNextTurnState() != TS_TURN) return false;
    if (battle->getActiveSide() != battle->getLocalSide()) return false;
    const Player* local = battle->getPlayer(battle->getLocalTeam());
    return local && local->canAct() && local->isBoardReady();
}

bool onlineSummaryCondition()
{
    const MenuOnlineSummaryState* summary = MenuOnlineSummaryState::instance();
    return summary && GameStateMachine::isTop(summary) && summary->sequence().step() == OnlineSummarySequence::LAST_STEP;
}

void installOnlinePlaybackConditions()
{
    PApplicationScript::registerCondition("LocalTurn", &localTurnCondition);
    PApplicationScript::registerCondition("OnlineSummary", &onlineSummaryCondition);
}
