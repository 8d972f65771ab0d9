#include "src/Game/MenuState/online/OnlinePlayback.h"

#include <cstdio>

#include "src/Game/MenuState/versus/MenuArtifactState.h"
#include "src/Game/MenuState/versus/MenuHeroSelectState.h"
#include "src/Game/MenuState/online/MenuOnlineSummaryState.h"
#include "src/Game/MenuState/common/MenuPromptState.h"
#include "src/Game/MenuState/common/MenuServices.h"
#include "src/Game/MenuState/versus/MenuUnitSelect.h"
#include "engine/framework/PApplicationScript.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "src/Game/PuzzleState/Players/Player.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Network/NetworkService.h"

namespace {

// The screen is on top, loaded, and takes keys: a script presses its next key once a wait holds,
// and a key pressed while the screen still fades in would be dropped (the wait would then hold
// for ever on the other machine, which waits for that key's answer).
bool settledOnTop(const GameState* screen)
{
    return screen && GameStateMachine::isTop(screen) && !GameStateMachine::isBusy() &&
           GameStateMachine::pendingRequestCount() == 0 && menuTakesInput();
}

}  // namespace

bool heroSelectFullCondition()
{
    MenuHeroSelectState* screen = MenuHeroSelectState::instance();
    const NetworkService* net = getNetworkService();
    if (!settledOnTop(screen) || !net || net->countPlayers() < 2) return false;
    // A session of four is full with its fourth player only.
    if (net->countPlayers() < net->getMaxPlayers()) return false;
    // One against one the places are fixed, so a player is there once he is positioned; two against
    // two each chooses his place, and is there once his cursor is on a panel of its own (a cursor
    // still on another's panel would ask for a place that is taken).
    const bool choosingPlaces = net->getMaxPlayers() == 4;
    int32_t there = 0;
    uint32_t panels = 0;
    for (int32_t i = 0; i < 4; ++i) {
        const HeroSelectPlayer& p = screen->model().record(i);
        if (choosingPlaces) {
            if (p.playerIndex < 0 || p.focus < 0 || p.focus > 3 || (panels & (1u << p.focus))) continue;
            panels |= 1u << p.focus;
            ++there;
        } else if (p.positioned) {
            ++there;
        }
    }
    // And the local player himself is choosing his place, where a press asks for it.
    const int32_t me = net->getLocalPlayerPad();
    if (choosingPlaces && (me < 0 || me > 3 || screen->model().record(me).state != 2)) return false;
    return there >= net->countPlayers();
}

bool heroLockedCondition()
{
    MenuHeroSelectState* screen = MenuHeroSelectState::instance();
    const NetworkService* net = getNetworkService();
    const int32_t me = net ? net->getLocalPlayerPad() : -1;
    return settledOnTop(screen) && me >= 0 && me < 4 && screen->isHeroLocked(me);
}

bool otherHeroLockedCondition()
{
    MenuHeroSelectState* screen = MenuHeroSelectState::instance();
    const NetworkService* net = getNetworkService();
    const int32_t me = net ? net->getLocalPlayerPad() : -1;
    if (!settledOnTop(screen)) return false;
    for (int32_t i = 0; i < 4; ++i)
        if (i != me && screen->isHeroLocked(i)) return true;
    return false;
}

bool placeTakenCondition()
{
    MenuHeroSelectState* screen = MenuHeroSelectState::instance();
    const NetworkService* net = getNetworkService();
    const int32_t me = net ? net->getLocalPlayerPad() : -1;
    return settledOnTop(screen) && me >= 0 && me < 4 && screen->model().record(me).positioned &&
           screen->model().record(me).state == 3;
}

int32_t otherPlayersOnHeroSelect(bool (*counts)(const HeroSelectPlayer&))
{
    MenuHeroSelectState* screen = MenuHeroSelectState::instance();
    const NetworkService* net = getNetworkService();
    const int32_t me = net ? net->getLocalPlayerPad() : -1;
    if (!settledOnTop(screen) || me < 0) return 0;
    int32_t n = 0;
    for (int32_t i = 0; i < 4; ++i) {
        const HeroSelectPlayer& p = screen->model().record(i);
        if (i != me && p.playerIndex >= 0 && counts(p)) ++n;
    }
    return n;
}

bool othersHeroesLockedCondition()
{
    const NetworkService* net = getNetworkService();
    if (!net || net->countPlayers() < 2) return false;
    return otherPlayersOnHeroSelect([](const HeroSelectPlayer& p) { return p.heroLocked != 0; }) >=
           net->countPlayers() - 1;
}

bool othersReadyCondition(int32_t count)
{
    return otherPlayersOnHeroSelect([](const HeroSelectPlayer& p) { return p.ready != 0; }) >= count;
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
    if (battle->getTurnState() != TS_TURN || battle->getNextTurnState() != TS_TURN) return false;
    if (battle->getActiveSide() != battle->getLocalSide()) return false;
    const Player* local = battle->getPlayer(battle->getLocalTeam());
    return local && local->canAct() && local->isBoardReady();
}

bool remoteTurnCondition()
{
    const PuzzleState* battle = PuzzleState::instance();
    return battle && GameStateMachine::isTop(battle) && battle->getTurnState() == TS_TURN &&
           battle->getNextTurnState() == TS_TURN && battle->getActiveSide() == battle->getOpponentSide();
}

// The end-turn question is up over the battle and takes its answer. Online it opens only once the
// request has come back from the machine that orders the side's moves, which takes its own time.
bool turnQuestionCondition()
{
    const PuzzleState* battle = PuzzleState::instance();
    MenuPromptState* prompt = promptInstance();
    return battle && battle->isPromptPending() && prompt && prompt->isOpen() && !prompt->hasResult() &&
           settledOnTop(prompt);
}

bool onlineSummaryCondition()
{
    const MenuOnlineSummaryState* summary = MenuOnlineSummaryState::instance();
    return summary && GameStateMachine::isTop(summary) && summary->sequence().step() == OnlineSummarySequence::LAST_STEP;
}

bool battleWaitsForOtherMachines()
{
    const PuzzleState* battle = PuzzleState::instance();
    const BattleEnvironment& env = battleEnv();
    if (!battle || !battle->updatedOnce || !env.sessionActive() || !env.sessionInPlay() || !env.networkConnected())
        return false;
    bool running = false;
    for (int32_t i = 0; i < GameStateMachine::depth(); ++i)
        if (GameStateMachine::stateAt(i) == battle) running = true;
    if (!running || GameStateMachine::isBusy()) return false;
    if (battle->isPromptPending() || battle->turnState != battle->nextTurnState) return false;
    // Where the battle goes on the moment a message comes, the frame that takes it takes no time
    // either, whether it came before this machine got there or long after: so these states count
    // as waiting whether or not the message is here.
    // The boards settled before this state began, and it goes on once every machine has loaded.
    if (battle->turnState == TS_WAIT_MACHINES) return true;
    // Boards that still move or settle are this machine's own work.
    if (battle->idleCounter < 6) return false;
    switch (battle->turnState) {
    case TS_SYNC:
        // The settled boards' checksum goes out, and the battle goes on once every machine's agrees.
        return true;
    case TS_TURN: {
        // A move takes time to play out, so the frame that carries one out takes time; the frames
        // before it, with nothing to do, take none.
        ActionQueue* queue = battle->getQueue();
        int32_t local = env.localPlayerTeam();
        if (!queue || (local != 0 && local != 1)) return false;
        // The next move of either team, already here, is carried out at the next frame. (Moves
        // carried out already, sent again, are only dropped.)
        for (int32_t team = 0; team < 2; ++team)
            if (queue->findAction(team, battle->lastExecuted[team] + 1)) return false;
        for (int32_t i = 0; i < 4; ++i) {
            const Player* p = battle->getPlayer(i);
            if (p && p->kind == PLAYER_HUMAN && p->getBoard() && p->getBoard()->side == battle->getActiveSide() &&
                p->canAct())
                return false;
        }
        return true;
    }
    default:
        return false;
    }
}

// A wait that ran out says where the battle stood, so that a stalled match can be read from its logs.
void reportBattleStall(const char* condition)
{
    const PuzzleState* battle = PuzzleState::instance();
    if (!battle) return;
    std::fprintf(stderr,
                 "Playback: %s never held; the battle stood in turn state %d (next %d), side %d to move, this "
                 "machine's side %d, question %s, actions carried out %d and %d, refused %d.\n",
                 condition, battle->getTurnState(), battle->getNextTurnState(), battle->getActiveSide(),
                 battle->getLocalSide(), battle->isPromptPending() ? "pending" : "none", battle->lastExecuted[0],
                 battle->lastExecuted[1], battle->refusedActions);
    for (int32_t i = 0; i < 4; ++i) {
        const Player* p = battle->getPlayer(i);
        if (!p) continue;
        std::fprintf(stderr, "Playback:   player %d: side %d, kind %d, moves left %d, turn time %.2f, can act %d.\n", i,
                     p->getBoard() ? p->getBoard()->side : -1, (int)p->kind, p->getMovesLeft(), (double)p->turnTimeLeft,
                     p->canAct() ? 1 : 0);
    }
}

void installOnlinePlaybackConditions()
{
    PApplicationScript::registerStallReport(&reportBattleStall);
    PApplicationScript::registerOtherMachineWait(&battleWaitsForOtherMachines);
    PApplicationScript::registerCondition("HeroSelectFull", &heroSelectFullCondition);
    PApplicationScript::registerCondition("HeroLocked", &heroLockedCondition);
    PApplicationScript::registerCondition("OtherHeroLocked", &otherHeroLockedCondition);
    PApplicationScript::registerCondition("PlaceTaken", &placeTakenCondition);
    PApplicationScript::registerCondition("OthersHeroesLocked", &othersHeroesLockedCondition);
    PApplicationScript::registerCondition("OneOtherReady", [] { return othersReadyCondition(1); });
    PApplicationScript::registerCondition("TwoOthersReady", [] { return othersReadyCondition(2); });
    PApplicationScript::registerCondition("ThreeOthersReady", [] { return othersReadyCondition(3); });
    PApplicationScript::registerCondition("UnitSelect", [] { return settledOnTop(MenuUnitSelect::instance()); });
    PApplicationScript::registerCondition("ArtifactSelect", &artifactSelectCondition);
    PApplicationScript::registerCondition("LocalTurn", &localTurnCondition);
    PApplicationScript::registerCondition("RemoteTurn", &remoteTurnCondition);
    PApplicationScript::registerCondition("TurnQuestion", &turnQuestionCondition);
    PApplicationScript::registerCondition("OnlineSummary", &onlineSummaryCondition);
}
