/*
 * Turns platform and session events into popups and state changes. Other parts of the game are
 * reached through the function pointers in services(), and a null pointer is skipped or counts as
 * "not active". Invitations from the overlay or the command line meet in joinRequestedLobby, which
 * may ask the player first, and end in onJoinLobbyAnswer. Lost sessions and departed players
 * mostly go through showSessionEndMessage, which picks a follow-up and hands it with the text to
 * the network service. The two session flags and pendingLobbyId carry state between these calls.
 */
#include "src/Game/MenuState/common/QELEventListener.h"

#include "src/Game/MenuState/common/MenuCriticalMessageState.h"
#include "src/Game/MenuState/versus/MenuHeroSelectState.h"
#include "src/Game/MenuState/common/MenuPromptState.h"
#include "foundation/BgEffect.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/IEngine.h"
#include "foundation/InputMapping/InputActions.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Services/SystemPresence.h"
#include "src/Game/PuzzleState/Players/Player.h"
#include "src/Network/NetPlayer.h"
#include "src/Network/NetworkService.h"
#include "src/Network/PacketMenuInput.h"
#include "src/Script/Script.h"

uint8_t campaignSessionFlag = 0;
uint8_t onlineSessionFlag = 0;
uint64_t QELEventListener::pendingLobbyId = 0;

namespace {

constexpr int32_t kBattleOver = 17;
constexpr float kLongBattleSeconds = 180.0f;

const QELEventListener::Services& s() { return QELEventListener::services(); }

// A query that was not installed answers false, so its screen is treated as not active.
bool ask(bool (*query)()) { return query && query(); }

IEngine* application() { return IEngine::published(); }

// Does nothing when the state or the engine is null, so callers can pass on the result of an
// optional service.
void changeTo(GameState* state)
{
    if (state && application()) application()->changeState(state);
}

// An installed user service decides alone: if it returns null, the event processor is not asked.
SystemUserInfo* userZero()
{
    if (s().user) return s().user();
    return SystemEventProcessorWin32::getInstance().getUserInfo(0);
}

bool userLoggedOn()
{
    SystemUserInfo* user = userZero();
    return user && user->isLoggedOn();
}

} // namespace

QELEventListener::Services& QELEventListener::services()
{
    static Services services;
    return services;
}

QELEventListener& QELEventListener::getInstance()
{
    static QELEventListener listener;
    return listener;
}

// Clears the static id, so a value written before the first getInstance call would be lost.
QELEventListener::QELEventListener() { pendingLobbyId = 0; }

QELEventListener::~QELEventListener() = default;   // the callback member unregisters itself

void installSystemEventListener()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    SystemEventProcessorWin32::getInstance().addListener(&QELEventListener::getInstance());
}

void QELEventListener::closePopupsOnTop()
{
    IEngine* app = application();
    if (!app) return;
    // Each round takes one popup off and looks again, since another may lie beneath it. The loop
    // ends at the first state that is none of the three; the limit of 16 ends it even if a popup
    // stays on top.
    for (int32_t guard = 0; guard < 16; ++guard) {
        GameState* complete = completeStateInstance();
        MenuPromptState* prompt = promptInstance();
        MenuCriticalMessageState* critical = criticalMessageInstance();
        if (complete && app->isTopState(complete)) app->popState();
        else if (prompt && app->isTopState(prompt)) prompt->dismiss();
        else if (critical && app->isTopState(critical)) critical->dismiss();
        else return;
    }
}

// ---- lobby invitations ---------------------------------------------------------------------------------

void QELEventListener::onGameLobbyJoinRequested(GameLobbyJoinRequested_t* record)
{
    if (!record) return;
    const uint64_t lobby = record->m_steamIDLobby.ConvertToUint64();
    // An invitation to the lobby the player is already in is ignored. requestLobbyJoin makes no
    // such test.
    if (s().currentLobby && lobby == s().currentLobby()) return;
    pendingLobbyId = lobby;
    joinRequestedLobby();
}

void QELEventListener::requestLobbyJoin(uint64_t lobby)
{
    pendingLobbyId = lobby;
    joinRequestedLobby();
}

void QELEventListener::joinRequestedLobby()
{
    if (!ask(s().isStartupActive)) GameStateMachine::clearVideoFlag();
    SystemUserInfo* user = userZero();
    // A missing user is treated like one who may not play online. Open popups are closed first, so
    // the prompt does not end up among them.
    if (!user || !user->mayPlayOnline()) {
        closePopupsOnTop();
        if (MenuPromptState* prompt = promptInstance()) prompt->showMessage(783, 0);
        return;
    }
    BgEffect::fadeFromColour(0.0f, 0.0f, 0.0f, 1.0f, false, false);
    const int32_t controller = Player::getControllerIndex(0);
    MenuCriticalMessageState* critical = criticalMessageInstance();
    // A running campaign or online session is left only after a yes, and the campaign text wins
    // when both flags are set. With neither flag, or without the popup, the join goes on below as
    // if the answer were 1.
    if ((campaignSessionFlag || onlineSessionFlag) && critical) {
        critical->dismiss();
        critical->showQuestionWithCallback(Locale::getString(0, campaignSessionFlag ? 711 : 712),
                                           Locale::getString(0, 145), Locale::getString(0, 146), true,
                                           &QELEventListener::onJoinLobbyAnswer, controller);
        return;
    }
    onJoinLobbyAnswer(controller, 1);
}

void QELEventListener::onJoinLobbyAnswer(int32_t, int32_t answer)
{
    if (MenuCriticalMessageState* critical = criticalMessageInstance()) critical->dismiss();
    // Only 1 means yes; any other answer just closes the popup and leaves the running session
    // alone.
    if (answer != 1) return;
    // The battle and the hero selection are told first, and leaveSession comes last, while the
    // service is still active for the steps before it.
    if (NetworkService* network = getNetworkService(); network && network->isActive()) {
        if (network->isSessionStarted()) network->reopenLobby();
        if (s().requestBattleLeave) s().requestBattleLeave();
        if (MenuHeroSelectState* heroSelect = MenuHeroSelectState::instance()) heroSelect->setLocalReady(false);
        network->leaveSession();
    }
    Script::killAllProcesses();
    if (campaignSessionFlag) {
        if (s().resetAdventure) s().resetAdventure();
        campaignSessionFlag = 0;
    }
    // True when the global info was not requested yet, or when the join came from the command
    // line. With the info requested and no command line join it is false; without an
    // isGlobalInfoRequested service it is true.
    const bool fresh = !ask(s().isGlobalInfoRequested) || ask(s().hasCommandLineJoin);
    // The lobby is handed over before the change to the online menu, and pendingLobbyId is zeroed
    // only after that.
    if (s().setPendingLobbyJoin) s().setPendingLobbyJoin(true, pendingLobbyId, fresh);
    onlineSessionFlag = 1;
    campaignSessionFlag = 0;
    changeTo(s().onlineMenu ? s().onlineMenu() : nullptr);
    pendingLobbyId = 0;
}

// ---- pads ----------------------------------------------------------------------------------------------

void QELEventListener::onPadActivated(int32_t pad)
{
    // A pad that already has a slot keeps it; otherwise it takes a free one. With no slot free the
    // event is dropped.
    int32_t slot = findPadSlot(pad);
    if (slot < 0) slot = findFreePadSlot();
    if (slot < 0) return;
    setPadInSlot(slot, pad);
    SystemEventProcessorWin32& processor = SystemEventProcessorWin32::getInstance();
    if (SystemUserInfoWin32* user = processor.getUserInfo(slot)) SystemPresenceWin32::getInstance().setContext(user, 0);
}

// ---- connection and session ----------------------------------------------------------------------------

void QELEventListener::onConnectionLost(int32_t user, int32_t)
{
    if (user != 0) return;
    NetworkService* network = getNetworkService();
    if (!network || !network->getSessionFlag()) return;
    // During the online summary or the intro the session gets no follow-up of its own. The popup
    // below is still shown, and closing it leads to the online menu in either case.
    const bool quiet = ask(s().isOnlineSummaryActive) || ask(s().isIntroActive);
    network->abortSessionWithText(780, quiet ? nullptr : &QELEventListener::goToOnlineMenu);
    if (MenuCriticalMessageState* critical = criticalMessageInstance())
        critical->showMessageWithCallback(780, [](int32_t, int32_t) { goToOnlineMenu(); }, 0);
}

// A player named "Ann" and the text "left" give "Ann left". Without a player the result begins
// with the space.
std::u16string QELEventListener::formatPlayerText(NetPlayer* player, int32_t textId)
{
    std::u16string text;
    if (player) {
        char16_t name[NETPLAYER_NAME_LEN + 1] = {};
        player->copyName(name);
        text = name;
    }
    return text + u" " + Locale::getString(0, textId);
}

void QELEventListener::onSessionLost(NetPlayer* player)
{
    std::u16string message;
    message.reserve(64);
    // A user who is not logged on gets text 780 even when a player is given, so the lost login is
    // reported rather than the player.
    if (userLoggedOn()) message = player ? formatPlayerText(player, 581) : Locale::getString(0, 645);
    else message = Locale::getString(0, 780);
    showSessionEndMessage(true, message);
}

void QELEventListener::onPlayerLeft(NetPlayer* player, int32_t reason)
{
    Script::killAllProcesses();
    const bool heroSelectActive = ask(s().isHeroSelectActive);
    if (MenuPromptState* prompt = promptInstance()) prompt->dismiss();
    NetworkService* network = getNetworkService();
    PacketMenuInput* menuInput = network ? network->getMenuInput() : nullptr;
    // Hero selection stays open: the choices and flags are reset in place and no message is shown.
    if (heroSelectActive) {
        if (s().resetHeroSelections) s().resetHeroSelections();
        if (menuInput) menuInput->clearFlags();
        return;
    }
    if (ask(s().isOnlineSummaryActive)) {
        returnToSessionMenu();
        return;
    }
    const bool onlineMenuActive = s().onlineMenu && s().onlineMenu() && application() &&
                                  application()->isStateActive(s().onlineMenu());
    // Nobody needs telling when the online menu is already active or the battle has reached state
    // 17.
    if (onlineMenuActive || (ask(s().isPuzzleActive) && s().battleState && s().battleState() == kBattleOver)) return;
    if (MenuHeroSelectState* heroSelect = MenuHeroSelectState::instance()) heroSelect->markReentry();
    if (menuInput) {
        menuInput->clearFlags();
        // menuInput came from network, so network is not null here. Occupied and empty slots are
        // cleared by different calls.
        for (int32_t slot = 0; slot < 4; ++slot) {
            if (network->getPlayer(slot)) menuInput->clearPlayer(slot);
            else menuInput->clearPlayerState(slot);
        }
    }
    if (player) showSessionEndMessage(false, formatPlayerText(player, reason == 3 ? 735 : 581));
    else returnToSessionMenu();
}

void QELEventListener::showSessionEndMessage(bool endSession, const std::u16string& message)
{
    NetworkService* network = getNetworkService();
    if (!network) return;
    NetworkService::MessageCallback followUp = nullptr;
    const bool puzzle = ask(s().isPuzzleActive);
    // A started battle with no message pending. Results are computed before the session is aborted
    // or returned to the lobby at the end of this method.
    if (puzzle && network->isSessionStarted() && !network->hasPendingMessage()) {
        if (s().computeOnlineResults) s().computeOnlineResults();
        closePopupsOnTop();
        NetPlayer* local = network->getLocalPlayer();
        NetPlayer* teammate = network->getTeammate(local);
        // At 180 seconds or more, with no teammate or an active one, the battle is left to end
        // itself. At 179 seconds, or with an inactive teammate, the end is counted for a logged-on
        // user and the follow-up goes to a menu.
        if (network->getElapsed() >= kLongBattleSeconds && (!teammate || network->isPlayerActive(teammate))) {
            followUp = &QELEventListener::endBattleAtNextUpdate;
        } else {
            if (userLoggedOn() && s().countBattleEnd) s().countBattleEnd();
            followUp = endSession ? &QELEventListener::goToOnlineMenu : &QELEventListener::returnToSessionMenu;
        }
    } else if (puzzle && !network->isSessionStarted() && network->hasPendingMessage()) {
        // The session has already stopped and its message is waiting, so a second one is not
        // added.
        return;
    } else if (!ask(s().isOnlineSummaryActive)) {
        // During the online summary this is skipped and the follow-up stays null: the message
        // changes no screen.
        followUp = endSession ? &QELEventListener::goToOnlineMenu : &QELEventListener::returnToSessionMenu;
    }
    if (endSession) network->abortSession(message, followUp);
    else network->returnToLobby(message, followUp);
}

// ---- follow-ups ----------------------------------------------------------------------------------------

void QELEventListener::goToOnlineMenu() { changeTo(s().onlineMenu ? s().onlineMenu() : nullptr); }

void QELEventListener::endBattleAtNextUpdate()
{
    if (s().requestBattleLeave) s().requestBattleLeave();
}

// Goes back to hero selection while the host can be reached, and otherwise, or without a network
// service, to the online menu. Re-entry is marked before the state change.
void QELEventListener::returnToSessionMenu()
{
    NetworkService* network = getNetworkService();
    if (network && network->isHostReachable()) {
        if (MenuHeroSelectState* heroSelect = MenuHeroSelectState::instance()) heroSelect->markReentry();
        changeTo(s().heroSelect ? s().heroSelect() : MenuHeroSelectState::instance());
        return;
    }
    goToOnlineMenu();
}
