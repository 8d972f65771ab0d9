/*
 * Registers named conditions that tell a playback script when an online match has reached a given
 * point. Each one inspects the live screen, battle or network service and returns false when what
 * it needs is absent. The menu conditions, apart from the summary's, go through settledOnTop, and
 * the two turn conditions read the battle's turn state. The conditions change nothing, so they can
 * be polled repeatedly.
 */
#include "OnlinePlayback.h"

#include "MenuArtifactState.h"
#include "MenuHeroSelectState.h"
#include "MenuOnlineSummaryState.h"
#include "MenuUnitSelect.h"
#include "engine/framework/PApplicationScript.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "src/Game/PuzzleState/Players/Player.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Network/NetworkService.h"

namespace {

// Being on top is not enough: a busy machine or a queued request means the screen may be about to
// change, and input sent then could reach another one.
bool settledOnTop(const GameState* screen)
{
    return screen && GameStateMachine::isTop(screen) && !GameStateMachine::isBusy() &&
           GameStateMachine::pendingRequestCount() == 0;
}

}  // namespace

bool heroSelectFullCondition()
{
    MenuHeroSelectState* screen = MenuHeroSelectState::instance();
    const NetworkService* net = getNetworkService();
    // With fewer than two players this stays false, so a lone player who is already positioned
    // does not count as a full lobby.
    if (!settledOnTop(screen) || !net || net->countPlayers() < 2) return false;
    int32_t positioned = 0;
    for (int32_t i = 0; i < 4; ++i) positioned += screen->model().record(i).positioned ? 1 : 0;
    // With 3 players connected, three of the four records must be positioned.
    return positioned >= net->countPlayers();
}

bool heroLockedCondition()
{
    MenuHeroSelectState* screen = MenuHeroSelectState::instance();
    const NetworkService* net = getNetworkService();
    const int32_t me = net ? net->getLocalPlayerPad() : -1;
    // The pad is range-checked before it is used as an index; without a network service it is -1
    // and the condition is false.
    return settledOnTop(screen) && me >= 0 && me < 4 && screen->isHeroLocked(me);
}

bool otherHeroLockedCondition()
{
    MenuHeroSelectState* screen = MenuHeroSelectState::instance();
    const NetworkService* net = getNetworkService();
    const int32_t me = net ? net->getLocalPlayerPad() : -1;
    if (!settledOnTop(screen)) return false;
    // With no local pad (-1) no index is skipped, so any locked hero counts.
    for (int32_t i = 0; i < 4; ++i)
        if (i != me && screen->isHeroLocked(i)) return true;
    return false;
}

bool artifactSelectCondition()
{
    MenuArtifactState* screen = MenuArtifactState::instance();
    if (!settledOnTop(screen)) return false;
    for (int32_t i = 0; i < 2; ++i)
        if (screen->panel(i).isRolling() || screen->panel(i).getPendingArtifact() != -1) return false;
    return true;
}

bool localTurnCondition()
{
    const PuzzleState* battle = PuzzleState::instance();
    if (!battle || !GameStateMachine::isTop(battle) || battle->isPromptPending()) return false;
    // Current and next state must both be the turn state, which rules out a turn that is about to
    // end.
    if (battle->getTurnState() != TS_TURN || battle->getNextTurnState() != TS_TURN) return false;
    if (battle->getActiveSide() != battle->getLocalSide()) return false;
    const Player* local = battle->getPlayer(battle->getLocalTeam());
    // Having the turn is not enough; the player must be able to act and the board must be ready to
    // take a move.
    return local && local->canAct() && local->isBoardReady();
}

bool remoteTurnCondition()
{
    const PuzzleState* battle = PuzzleState::instance();
    // Neither prompts nor board readiness are tested here, unlike in localTurnCondition, because
    // nothing is to be played locally.
    return battle && GameStateMachine::isTop(battle) && battle->getTurnState() == TS_TURN &&
           battle->getNextTurnState() == TS_TURN && battle->getActiveSide() == battle->getOpponentSide();
}

bool onlineSummaryCondition()
{
    const MenuOnlineSummaryState* summary = MenuOnlineSummaryState::instance();
    // Waits for the sequence's last step, so the condition stays false while the summary is still
    // playing through.
    return summary && GameStateMachine::isTop(summary) && summary->sequence().step() == OnlineSummarySequence::LAST_STEP;
}

void installOnlinePlaybackConditions()
{
    // These strings are the names the conditions are registered under, so renaming one breaks the
    // scripts that use it.
    PApplicationScript::registerCondition("HeroSelectFull", &heroSelectFullCondition);
    PApplicationScript::registerCondition("HeroLocked", &heroLockedCondition);
    PApplicationScript::registerCondition("OtherHeroLocked", &otherHeroLockedCondition);
    PApplicationScript::registerCondition("UnitSelect", [] { return settledOnTop(MenuUnitSelect::instance()); });
    PApplicationScript::registerCondition("ArtifactSelect", &artifactSelectCondition);
    PApplicationScript::registerCondition("LocalTurn", &localTurnCondition);
    PApplicationScript::registerCondition("RemoteTurn", &remoteTurnCondition);
    PApplicationScript::registerCondition("OnlineSummary", &onlineSummaryCondition);
}
