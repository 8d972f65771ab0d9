/*
 * Runs the online menu's flows from the entry page to the start of a match: user check, lobby
 * search, joining, hosting and invitations. Button handlers start a session operation and switch
 * the page; updatePage then polls the network service every frame and moves on when the operation
 * has ended, to the match or to the failure page. Progress is shared through flags on the screen,
 * such as quickSearchPending, lobbyListPending and selectedLobby, and through m_connectingShown
 * here, which marks the popup as covering the page. installOnlineMatchmaking ties the flows to the
 * menu, the statistics records and the event listener.
 */
#include "src/Game/MenuState/online/OnlineMatchmaking.h"

#include <CEGUI/CEGUI.h>

#include "src/Game/MenuState/online/MenuOnlineSummaryState.h"
#include "src/Game/MenuState/common/MenuPolling.h"
#include "src/Game/MenuState/common/MenuPromptState.h"
#include "src/Game/MenuState/common/MenuServices.h"
#include "src/Game/MenuState/common/QELEventListener.h"
#include "foundation/GuiLock.h"
#include "foundation/IEngine.h"
#include "foundation/InputMapping/GameInputs.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Presentation/Sprite.h"
#include "foundation/Services/Leaderboard.h"
#include "foundation/Services/OnlineStatsRecords.h"
#include "foundation/Services/SessionQueryManager.h"
#include "foundation/Services/SystemEventProcessor.h"
#include "guirenderer/ListboxStatic.h"
#include "src/Network/NetworkService.h"

namespace {

constexpr float SPINNER_RATE = 0.7853982f;   // a quarter turn a second
constexpr int32_t SEARCH_FAILED = 3;
constexpr int32_t SEARCH_NONE = 0;

// Dereferences without a test, so the network service must exist before any of the page flows run;
// currentLobby, which can be called at other times, tests the pointer itself.
NetworkService& session() { return *getNetworkService(); }

void setGuiSheet(CEGUI::Window* window)
{
    if (CEGUI::System* system = CEGUI::System::getSingletonPtr()) system->getDefaultGUIContext().setRootWindow(window);
}

// True as well when no engine is published, so pages that wait to be on top do not stall.
bool isTopState(const GameState* state)
{
    IEngine* application = IEngine::published();
    return !application || application->isTopState(state);
}

bool padInUse() { return activeInputKind == INPUT_KIND_PAD || activeInputKind == 8; }

}  // namespace

int32_t OnlineMatchmaking::leaveReasonText(int32_t reason)
{
    // The numbers are locale text ids. A vanished lobby and an absent host share one message, and
    // a reason not listed gets the general failure text.
    switch (reason) {
    case LEAVE_SESSION_FULL: return 647;
    case LEAVE_LOBBY_GONE:
    case LEAVE_HOST_NOT_IN_LOBBY: return 645;
    case LEAVE_REFUSED: return 714;
    default: return TEXT_FAILED;
    }
}

SystemUserInfo& OnlineMatchmaking::user()
{
    // Static because its address is handed to the user-check hook, which may keep it beyond the
    // call; an installed m_user takes precedence.
    static SystemUserInfoWin32 processUser;
    return m_user ? *m_user : processUser;
}

bool OnlineMatchmaking::leaderboardIdle() const
{
    // An uninstalled hook counts as idle, and in userCheckActive as no check running, so a flow
    // never waits for a service that is not there.
    return !m_services.leaderboardIdle || m_services.leaderboardIdle();
}

bool OnlineMatchmaking::userCheckActive() const
{
    return m_services.userCheckActive && m_services.userCheckActive();
}

void OnlineMatchmaking::requestLeaderboardEntries()
{
    if (m_services.requestLeaderboardEntries) m_services.requestLeaderboardEntries();
}

void OnlineMatchmaking::reloadXpRules()
{
    if (MenuOnlineSummaryState* summary = MenuOnlineSummaryState::instance())
        summary->rules().loadXpRules(XP_RULES_PATH);
}

// ---------------------------------------------------------------- messages

void OnlineMatchmaking::showMessage(MenuOnlineState& screen, int32_t textId)
{
    if (MenuPromptState* prompt = promptInstance()) {
        // An older message is closed first, so the new text replaces it; showFailurePrompt instead
        // leaves an open prompt alone.
        prompt->dismiss();
        prompt->showMessage(textId, 0);
    }
    // Recorded even when there is no prompt state yet: updatePrompt goes on presenting it until it
    // is answered, and inviteJoin waits while it is marked as shown.
    screen.pendingPrompt = {1, textId, 0};
}

void OnlineMatchmaking::showFailurePrompt(MenuOnlineState& screen)
{
    MenuPromptState* prompt = promptInstance();
    IEngine* application = IEngine::published();
    // Keeps a message already on screen from being overwritten by the general failure text.
    if (prompt && application && application->isStateActive(prompt)) return;
    if (prompt) prompt->showMessage(TEXT_FAILED, 0);
    screen.pendingPrompt = {1, TEXT_FAILED, 0};
}

bool OnlineMatchmaking::updatePrompt(MenuOnlineState& screen)
{
    MenuOnlineState::PendingPrompt& p = screen.pendingPrompt;
    if (!p.shown) return false;
    MenuPromptState* prompt = promptInstance();
    // A shown prompt with a negative text id is a request to close: the prompt is dismissed and
    // the record emptied.
    if (p.textId < 0) {
        if (prompt) prompt->dismiss();
        p = {0, -1, 0};
        return false;
    }
    if (!prompt) return false;
    // Issued every frame until a result arrives, which also brings up a message recorded while no
    // prompt state existed.
    prompt->showMessage(p.textId, p.controller);
    if (prompt->hasResult()) {
        prompt->dismiss();
        p = {0, -1, 0};
    }
    return false;
}

// ---------------------------------------------------------------- going online

void OnlineMatchmaking::openOnline(MenuOnlineState& screen)
{
    playMenuSelectSound();
    SystemUserInfo& u = user();
    // The two refusals are told apart by their message, and the page stays as it is in both.
    if (!u.isLoggedOn()) {
        showMessage(screen, TEXT_NOT_LOGGED_ON);
        return;
    }
    if (!u.mayPlayOnline()) {
        showMessage(screen, TEXT_MAY_NOT_PLAY);
        return;
    }
    // Pushed before the page changes, because PAGE_USER_CHECK moves on in the first update that
    // finds no check active.
    if (m_services.pushUserCheck) m_services.pushUserCheck(&u);
    screen.showPage(MenuOnlineState::PAGE_USER_CHECK);
}

void OnlineMatchmaking::inviteFriends(MenuOnlineState&) { user().showFriendsOverlay(); }

void OnlineMatchmaking::startHosting(MenuOnlineState& screen, int32_t maxPlayers, bool friendsOnly)
{
    gameMode = 2;
    // Any earlier session or search is dropped before the new one is opened, so hostWaiting judges
    // only the new session.
    session().leaveSession();
    session().startSessionWith(maxPlayers, friendsOnly);
    screen.showPage(MenuOnlineState::PAGE_HOST_WAITING);
}

void OnlineMatchmaking::startOnline(MenuOnlineState& screen, int32_t page)
{
    playMenuSelectSound();
    if (page == MenuOnlineState::PAGE_QUICK) {
        const int32_t type = screen.getMatchType();
        // Only 2 and 4 are passed on as a match type; anything else is sent as -1.
        session().startLobbySearch({type == 2 ? 2 : type == 4 ? 4 : -1, QUICK_SEARCH_EXTRA});
        screen.showPage(MenuOnlineState::PAGE_CONNECTING);
        // Tells connecting() that this page begins with a search and not with a join already under
        // way.
        screen.quickSearchPending = 1;
    } else if (page == MenuOnlineState::PAGE_HOST_SETTINGS) {
        // Every type other than 4 is hosted as a match for two.
        startHosting(screen, screen.getMatchType() == 4 ? 4 : 2, screen.inviteOnly != 0);
    }
}

void OnlineMatchmaking::searchLobbies(MenuOnlineState& screen)
{
    playMenuSelectSound();
    session().startLobbySearch({-1, -1});
    screen.showPage(MenuOnlineState::PAGE_SEARCHING);
}

void OnlineMatchmaking::checkInvitation(MenuOnlineState& screen)
{
    if (!screen.invitePending) return;
    // The invitation stays pending here; inviteJoin clears it when the join is issued.
    if (user().isLoggedOn()) {
        screen.showPage(MenuOnlineState::PAGE_INVITE_JOIN);
    } else {
        showMessage(screen, TEXT_NOT_LOGGED_ON);
        screen.showPage(MenuOnlineState::PAGE_ENTRY);
    }
}

// ---------------------------------------------------------------- pages

void OnlineMatchmaking::updatePage(MenuOnlineState& screen, int32_t page, float frameTime)
{
    switch (page) {
    case MenuOnlineState::PAGE_USER_CHECK:
        // With no user-check hook installed this holds in the first update, so the page passes
        // straight on to matchmaking.
        if (!userCheckActive()) {
            requestLeaderboardEntries();
            screen.showPage(MenuOnlineState::PAGE_MATCHMAKING);
        }
        break;
    case MenuOnlineState::PAGE_SEARCHING:
        searching(screen);
        turnSpinner(frameTime);
        break;
    case MenuOnlineState::PAGE_LOBBY:
        lobbyPage(screen);
        // On the lobby page the spinner belongs to the popup of a refresh or filter change, so it
        // turns only while that search runs.
        if (session().isInLobbySearch()) turnSpinner(frameTime);
        break;
    case MenuOnlineState::PAGE_HOST_WAITING:
        hostWaiting(screen);
        turnSpinner(frameTime);
        break;
    case MenuOnlineState::PAGE_CONNECTING:
        connecting(screen);
        turnSpinner(frameTime);
        break;
    case MenuOnlineState::PAGE_FAILED:
        // The failure prompt lies over this screen as its own state, so being on top again means
        // that it has been closed.
        if (isTopState(&screen)) {
            // Changed before the popup is hidden, because hideConnecting makes the current page's
            // window the GUI root.
            screen.showPage(MenuOnlineState::PAGE_ENTRY);
            hideConnecting(screen);
        }
        break;
    case MenuOnlineState::PAGE_INVITE_JOIN: inviteJoin(screen); break;
    default: break;
    }
}

void OnlineMatchmaking::hostWaiting(MenuOnlineState& screen)
{
    NetworkService& s = session();
    // Nothing is decided until both the session and the leaderboard requests have come to rest.
    if (s.isBusy() || !leaderboardIdle()) return;
    // Once idle there are only two outcomes: a lobby with a live connection starts the match, and
    // anything less is given up as a failure.
    if (s.hasLobby() && s.isConnectedToSession()) {
        gameMode = 2;
        // The settings go out once, however many frames the fade takes. The artifacts are the page's
        // choice: the session's settings, which the menu reads while connected, are being made here.
        if (!screen.isStartRequested()) {
            s.applyMatchSettings((uint8_t)screen.getTurnSeconds(screen.isClockEnabled()), 10, 5,
                                 screen.artifactsChosen() ? 1 : 0);
            screen.startOnlineMatch();
        }
    } else {
        s.leaveSession();
        screen.showPage(MenuOnlineState::PAGE_FAILED);
        showFailurePrompt(screen);
    }
}

void OnlineMatchmaking::connecting(MenuOnlineState& screen)
{
    NetworkService& s = session();
    // This page has two phases. With the flag set it waits for the quick search; afterwards it
    // waits for the join that was issued here or from the lobby list.
    if (screen.quickSearchPending) {
        // The quick search decides once it has finished: join what it found, else host.
        const int32_t state = s.getState();
        if (state == SS_STARTING || state == SS_OPENING || state == SS_SEARCHING || state == SS_LEAVING) return;
        // Cleared as soon as the search has settled, so that the frames after selectServer go to
        // the join phase below.
        screen.quickSearchPending = 0;
        if (s.getLobbyResultCount() > 0 && !s.isInLobbySearch()) {
            // The first result is taken without asking the player.
            s.selectServer(0);
            return;
        }
        if (s.isActive()) {
            // The screen's type is brought in line with the hosted size: type 0 becomes 2, and a
            // match for two is opened.
            if (screen.getMatchType() == 0) screen.setMatchType(2);
            startHosting(screen, screen.getMatchType() == 4 ? 4 : 2, false);
        } else {
            screen.showPage(MenuOnlineState::PAGE_FAILED);
            showFailurePrompt(screen);
        }
        return;
    }
    if (s.isBusy() || !leaderboardIdle()) return;
    if (s.isConnectedToSession()) {
        // The match start is already under way, so the statistics are not sent a second time.
        if (screen.isStartRequested()) return;
        s.sendStatsToRemotePlayers();
        // The joined session's size decides the type, whatever the player had searched for.
        screen.setMatchType(s.getMaxPlayers());
        gameMode = 2;
        screen.startOnlineMatch();
    } else {
        // The reason is read before leaveSession, so that leaving cannot alter it.
        const int32_t text = leaveReasonText(s.getLeaveReason());
        s.leaveSession();
        screen.showPage(MenuOnlineState::PAGE_FAILED);
        showMessage(screen, text);
    }
}

void OnlineMatchmaking::inviteJoin(MenuOnlineState& screen)
{
    if (!user().isLoggedOn()) {
        if (isTopState(&screen)) screen.showPage(MenuOnlineState::PAGE_ENTRY);
        return;
    }
    // Waits for an open message to be answered before the join goes on.
    if (screen.pendingPrompt.shown) return;
    // The check is pushed once and the flag cleared; later frames only poll it at the test below.
    if (screen.inviteNeedsUserCheck) {
        if (m_services.pushUserCheck) m_services.pushUserCheck(&user());
        screen.inviteNeedsUserCheck = 0;
    }
    if (userCheckActive()) return;
    requestLeaderboardEntries();
    gameMode = 2;
    // Issued only after login, prompt and user check have been passed; the connecting page then
    // follows the join.
    session().joinLobbyById(screen.inviteLobbyId);
    screen.invitePending = 0;
    screen.showPage(MenuOnlineState::PAGE_CONNECTING);
}

// ---------------------------------------------------------------- the lobby list

void OnlineMatchmaking::searching(MenuOnlineState& screen)
{
    NetworkService& s = session();
    // Without a pending list there is nothing to hand over, and while the search runs its status
    // is not final.
    if (!screen.lobbyListPending || s.isInLobbySearch()) return;
    const int32_t status = s.getLobbySearchStatus();
    // A search that never ran counts as a failure here, whereas lobbyPage, which may sit idle
    // between searches, reacts only to SEARCH_FAILED.
    if (status == SEARCH_FAILED || status == SEARCH_NONE) {
        s.leaveSession();
        screen.showPage(MenuOnlineState::PAGE_FAILED);
        showFailurePrompt(screen);
    } else {
        showLobbyPage(screen);
    }
}

void OnlineMatchmaking::fillLobbyList(MenuOnlineState& screen, int32_t count)
{
    // The first row is chosen in the screen's index and in the list box alike; the two must stay
    // equal, since joinLobby uses the index and the player sees the list.
    screen.selectedLobby = 0;
    screen.lobbyListPending = 0;
    if (LobbyListbox* list = screen.getLobbyList()) {
        GuiLock lock;
        // The count comes before the selection, so that row 0 exists when it is selected.
        list->setItemCount(count);
        list->refreshRows();
        list->select(0);
    }
}

void OnlineMatchmaking::clearLobbyList(MenuOnlineState& screen)
{
    // An index of -1 makes joinLobby and showLobbyHostProfile refuse, so an old result cannot be
    // used while a new search runs.
    screen.selectedLobby = -1;
    screen.lobbyListPending = 1;
    if (LobbyListbox* list = screen.getLobbyList()) {
        GuiLock lock;
        // Deselected before the rows are removed, the reverse of the order in fillLobbyList, so
        // the selection does not point past the end.
        list->select(-1);
        list->setItemCount(0);
        list->refreshRows();
    }
}

void OnlineMatchmaking::showLobbyPage(MenuOnlineState& screen)
{
    const int32_t n = session().getLobbyResultCount();
    screen.showPage(MenuOnlineState::PAGE_LOBBY);
    // With no results the list stays pending, and lobbyPage looks again in each frame.
    if (n > 0) fillLobbyList(screen, n);
}

void OnlineMatchmaking::lobbyPage(MenuOnlineState& screen)
{
    NetworkService& s = session();
    const int32_t n = s.getLobbyResultCount();
    const bool running = s.isInLobbySearch();
    if (screen.lobbyListPending || running) {
        // Returning here also skips lobbyKeys, so the keys do nothing until the search has ended.
        if (running) return;
        if (s.getLobbySearchStatus() == SEARCH_FAILED) {
            s.leaveSession();
            screen.showPage(MenuOnlineState::PAGE_FAILED);
            showFailurePrompt(screen);
            return;
        }
        // With zero results the code goes on to the keys, so the player can still refresh or
        // change the filter on an empty list.
        if (n > 0) fillLobbyList(screen, n);
    }
    // Closes the popup that changeFilter or refreshLobbies opened, once the session reports its
    // search as done.
    if (s.getState() == SS_SEARCH_DONE && m_connectingShown) hideConnecting(screen);
    lobbyKeys(screen);
}

void OnlineMatchmaking::lobbyKeys(MenuOnlineState& screen)
{
    // The popup covers the list, and its own input is handled in handleHintBar.
    if (m_connectingShown) return;
    using MenuPolling::pressed;
    // The cycle buttons count only while a pad is in use; the plain directions work with any
    // device.
    const bool left = pressed("Left") || (padInUse() && pressed("CycleLeft"));
    const bool right = pressed("Right") || (padInUse() && pressed("CycleRight"));
    if (pressed("MenuOkContinue")) {
        joinLobby(screen);
        // Joining changes the page, so the other keys of this frame are dropped.
        return;
    }
    if (padInUse() && pressed("Lobby_Refresh")) refreshLobbies(screen);
    if (padInUse() && pressed("Lobby_PlayerProfile")) showLobbyHostProfile(screen);
    if (left) filterLeft(screen);
    if (right) filterRight(screen);
    if (pressed("Up")) previousLobby(screen);
    if (pressed("Down")) nextLobby(screen);
}

void OnlineMatchmaking::nextLobby(MenuOnlineState& screen)
{
    if (screen.lobbyListPending) return;
    // Stops at the last row without wrapping: with 3 results, index 2 is the end. No sound is
    // played when nothing moves.
    if (screen.selectedLobby >= session().getLobbyResultCount() - 1) return;
    ++screen.selectedLobby;
    if (LobbyListbox* list = screen.getLobbyList()) {
        GuiLock lock;
        list->select(screen.selectedLobby);
    }
    playMenuScrollSound();
}

void OnlineMatchmaking::previousLobby(MenuOnlineState& screen)
{
    // An index of 0 stops at the top, and -1, the cleared list, is refused by the same test.
    if (screen.lobbyListPending || screen.selectedLobby <= 0) return;
    --screen.selectedLobby;
    if (LobbyListbox* list = screen.getLobbyList()) {
        GuiLock lock;
        list->select(screen.selectedLobby);
    }
    playMenuScrollSound();
}

void OnlineMatchmaking::changeFilter(MenuOnlineState& screen, int32_t next)
{
    // The old rows go first, so none can be picked between the request and its answer; this also
    // marks the list as pending for lobbyPage.
    clearLobbyList(screen);
    screen.setMatchType(next);
    const LobbySearchRequest request{next, -1};
    session().refreshLobbySearch(&request);
    if (CEGUI::Window* page = screen.pageWindow(MenuOnlineState::PAGE_LOBBY)) {
        GuiLock lock;
        // The caption follows the filter: text 516 for type 2, 517 for type 4 and 515 for the
        // rest.
        if (CEGUI::Window* title = findWindow(page, "FilterTitle"))
            IMenuState::setWindowText(title, Locale::getString(0, next == 2 ? 516 : next == 4 ? 517 : 515));
    }
    showConnecting(screen, TEXT_SEARCHING);
}

void OnlineMatchmaking::filterLeft(MenuOnlineState& screen)
{
    // A new search is accepted only when the last one is done, so quick key presses cannot stack
    // up requests.
    if (session().getState() != SS_SEARCH_DONE) return;
    playMenuScrollSound();
    const int32_t type = screen.getMatchType();
    // The cycle runs -1, 4, 2 and back to -1, the opposite way to filterRight.
    changeFilter(screen, type == -1 ? 4 : type == 4 ? 2 : -1);
}

void OnlineMatchmaking::filterRight(MenuOnlineState& screen)
{
    if (session().getState() != SS_SEARCH_DONE) return;
    playMenuScrollSound();
    const int32_t type = screen.getMatchType();
    // The cycle runs -1, 2, 4 and back to -1; a type outside these three goes to -1 in both
    // directions.
    changeFilter(screen, type == -1 ? 2 : type == 2 ? 4 : -1);
}

void OnlineMatchmaking::refreshLobbies(MenuOnlineState& screen)
{
    if (session().getState() != SS_SEARCH_DONE) return;
    clearLobbyList(screen);
    // No request is passed, unlike in changeFilter, and the screen's match type and caption stay
    // as they are.
    session().refreshLobbySearch(nullptr);
    showConnecting(screen, TEXT_SEARCHING);
}

void OnlineMatchmaking::showLobbyHostProfile(MenuOnlineState& screen)
{
    NetworkService& s = session();
    // The selection and the finished search are both required, because the index refers to the
    // current results.
    if (s.getLobbyResultCount() <= 0 || screen.selectedLobby < 0 || s.getState() != SS_SEARCH_DONE) return;
    if (const LobbySearchResult* r = s.getLobbyResult(screen.selectedLobby))
        SystemEventProcessorWin32::getInstance().showUserOverlay(r->hostUserId);
}

void OnlineMatchmaking::joinLobby(MenuOnlineState& screen)
{
    // Covers the empty list and the cleared selection, so selectServer receives an index of 0 or
    // more.
    if (session().getLobbyResultCount() < 1 || screen.selectedLobby < 0) return;
    playMenuSelectSound();
    session().selectServer(screen.selectedLobby);
    screen.showPage(MenuOnlineState::PAGE_CONNECTING);
}

// ---------------------------------------------------------------- hint bar and popup

bool OnlineMatchmaking::handleHintBar(MenuOnlineState& screen)
{
    NavigateBehaviour& hints = screen.hints();
    if (hints.wasActivated(0)) {
        // Read before the activation is reset, so the item that was activated is the one compared
        // below.
        CEGUI::Window* item = hints.getFocusedItem(0);
        hints.resetActivation(0);
        // The null test matters because a hint item that was not created is null too and would
        // otherwise match an empty focus.
        if (item && item == screen.hintBackItem) {
            screen.goBack();
        } else if (item && item == screen.hintRefreshItem) {
            refreshLobbies(screen);
        } else if (item && item == screen.hintProfileItem) {
            showLobbyHostProfile(screen);
        }
        // The input counts as used even when no known item was hit.
        return true;
    }
    if (!m_connectingShown) return false;
    NavigateBehaviour& popup = screen.popupItems();
    const bool cancel = popup.wasActivated(0) || MenuPolling::backPressed();
    // Reset on either way of cancelling, so a click arriving together with the back key does not
    // act again later.
    popup.resetActivation(0);
    if (cancel) {
        playMenuBackSound();
        // In the lobby only the popup is closed and the search goes on; elsewhere the popup stands
        // for the session itself, so cancelling leaves it.
        if (screen.getPage() == MenuOnlineState::PAGE_LOBBY) {
            hideConnecting(screen);
        } else {
            session().leaveSession();
            screen.showPage(MenuOnlineState::PAGE_MATCHMAKING);
        }
    }
    // An open popup claims the input whether or not it was cancelled, which keeps it from the page
    // below.
    return true;
}

void OnlineMatchmaking::showConnecting(MenuOnlineState& screen, int32_t textId)
{
    CEGUI::Window* popup = screen.getConnectingWindow();
    if (!popup) {
        // The flag is set even without a popup window, so key blocking and the later
        // hideConnecting work the same way.
        m_connectingShown = true;
        return;
    }
    GuiLock lock;
    // The popup becomes the GUI root in place of the page, which is why hideConnecting has to put
    // the page back.
    setGuiSheet(popup);
    if (CEGUI::Window* text = findWindow(popup, "connectingMenu_text"))
        IMenuState::setWindowText(text, Locale::getString(0, textId));
    if (CEGUI::Window* infos = findWindow(popup, "connecting_infos"))
        screen.attachClickableOverlay(infos, IMenuState::findWindowText(infos), &screen.popupItems(), 0, 0);
    // Forgets the earlier sprite first, so turnSpinner has nothing to turn if the icon is missing
    // this time.
    m_spinner = nullptr;
    if (CEGUI::Window* icon = findWindow(popup, "IconLoading")) m_spinner = IMenuState::findWindowSprite(icon);
    IMenuState::showWindowForced(popup);
    if (m_spinner) {
        m_spinner->playAnimation(0);
        m_spinner->setVisible(true);
    }
    popup->moveToFront();
    popup->captureInput();
    m_connectingShown = true;
}

void OnlineMatchmaking::hideConnecting(MenuOnlineState& screen)
{
    if (!m_connectingShown) return;
    // Cleared before the window test, so the state is right even when there is no popup window.
    m_connectingShown = false;
    CEGUI::Window* popup = screen.getConnectingWindow();
    if (!popup) return;
    GuiLock lock;
    IMenuState::hideWindowForced(popup);
    if (CEGUI::Window* page = screen.pageWindow(screen.getPage())) {
        // The overlay item that showConnecting attached is removed here, so reopening the popup
        // does not collect duplicates.
        screen.popupItems().clear();
        setGuiSheet(page);
    }
}

bool OnlineMatchmaking::isConnectingShown(const MenuOnlineState&) const { return m_connectingShown; }

void OnlineMatchmaking::turnSpinner(float frameTime)
{
    // Scaled by the frame time, so the speed does not depend on the frame rate; the angle runs on
    // while the popup is hidden and the sprite takes it up when shown.
    m_spinnerAngle -= frameTime * SPINNER_RATE;
    if (m_spinner && m_connectingShown) m_spinner->setRotation(m_spinnerAngle);
}

OnlineMatchmaking& onlineMatchmaking()
{
    // Created at the first call and shared by all callers, so the flags and installed hooks
    // persist between visits to the menu.
    static OnlineMatchmaking flows;
    return flows;
}

namespace {
GameState* versusMenuState() { return onlineMenu(); }
// Plain function adapters, since the event listener stores function pointers; a join is dropped
// when the online menu does not exist.
void pendingLobbyJoin(bool join, uint64_t lobby, bool needsUserCheck)
{
    if (MenuOnlineState* menu = onlineMenu()) menu->setInvitationJoin(join, lobby, needsUserCheck);
}
uint64_t currentLobby()
{
    NetworkService* s = getNetworkService();
    // Zero stands for no lobby, and is given when the service is missing or inactive.
    return s && s->isActive() ? s->getCurrentLobby() : 0;
}
}  // namespace

namespace {
// Lets the poll below find out whether the records exist without creating them.
bool g_statsMade = false;
}

OnlineStatsRecords& programStatsRecords()
{
    // Kept for the whole run: the leaderboard's call results must never outlive it.
    static OnlineStatsRecords* records = new OnlineStatsRecords(new LeaderboardSteam());
    g_statsMade = true;
    return *records;
}

namespace {
OnlineStatsRecords& statsRecords() { return programStatsRecords(); }
void requestOwnEntry() { statsRecords().requestLocalStats(0); }
// Asking whether they are idle creates the records if need be, because it goes through
// programStatsRecords.
bool statsIdle() { return statsRecords().isIdle(); }
}  // namespace

void pollProgramStatsRecords()
{
    // Polling does nothing until some flow has first asked for the records, so a run that never
    // goes online does not build them here.
    if (g_statsMade) programStatsRecords().pollRequests();
}

// Call this before the online menu is used. The user-check hooks are not touched here; while they
// are unset, the flows treat the check as already finished.
void installOnlineMatchmaking()
{
    MenuOnlineState::setOnlineFlows(&onlineMatchmaking());
    onlineMatchmaking().services().requestLeaderboardEntries = &requestOwnEntry;
    onlineMatchmaking().services().leaderboardIdle = &statsIdle;
    QELEventListener::Services& events = QELEventListener::services();
    events.onlineMenu = &versusMenuState;
    events.setPendingLobbyJoin = &pendingLobbyJoin;
    events.currentLobby = &currentLobby;
}
