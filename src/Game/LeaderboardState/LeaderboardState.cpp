/*
 * Runs the screen as a state machine that update steps through: a request, a wait for the
 * download, then the list, with side states for failures and for messages that close the screen.
 * CEGUI events merely record a click in a member; handleInput reads and clears those members in
 * the next update, so game logic runs in the frame and not inside GUI callbacks. The listbox pulls
 * its rows back from this class through the LeaderboardSource methods, which read the downloaded
 * cache of the current board kind. Layouts live from construction to destruction, while the
 * listbox, sprites, click overlays and caches live from enter to exit. Code that touches CEGUI
 * windows directly holds a GuiLock.
 */
#include "src/Game/LeaderboardState/LeaderboardState.h"

#include <CEGUI/CEGUI.h>

#include <algorithm>
#include <sstream>

#include "src/Game/CompleteState.h"
#include "src/Game/MenuState/adventure/MenuAdvPause.h"
#include "src/Game/MenuState/versus/MenuHeroSelectState.h"
#include "src/Game/MenuState/online/MenuOnlineState.h"
#include "src/Game/MenuState/common/MenuPolling.h"
#include "src/Game/MenuState/common/MenuResources.h"
#include "src/Game/MenuState/common/MenuServices.h"
#include "src/Game/MenuState/title/MenuTitleState.h"
#include "foundation/BgEffect.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/GuiLock.h"
#include "foundation/IEngine.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Menu/CEGUIManager.h"
#include "foundation/Presentation/Sprite.h"
#include "foundation/Services/Leaderboard.h"
#include "foundation/Services/SystemEventProcessor.h"
#include "guirenderer/Gui07.h"
#include "src/Engine.h"
#include "src/UI/qel_behaviours/ClickableOverlayManager.h"
#include "src/Game/MenuState/common/Utf8Text.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Network/NetPlayer.h"
#include "src/Network/NetworkService.h"
#include "steam_api.h"

namespace {

// The screen between enter and exit, null otherwise. The static row and arrow handlers have no
// object of their own and reach the screen through it.
LeaderboardState* g_leaderboard = nullptr;

constexpr int32_t kPlayer = 0;
// Seconds between two steps of the selection while a direction stays active.
constexpr float kRepeatTime = 0.1f;
// Seconds SCREEN_FAILED waits after a failed download before its message appears.
constexpr float kFailedWait = 0.5f;
// Seconds the list tolerates a logged-off user; a logon within that time starts the count afresh.
constexpr float kLogOffGrace = 3.0f;
// An eighth of a circle, so the loading icon needs 8 seconds for a full turn.
constexpr float kLoadingTurn = 0.7853982f;   // radians a second
constexpr int32_t kIconSprite = 50;
constexpr int32_t kLoadingSprite = 46;
constexpr int32_t kBumperSprite = 56;
constexpr int32_t kArrowUpSprite = 68;
constexpr int32_t kArrowDownSprite = 69;
constexpr int32_t kBackgroundSprite = 76;
constexpr int32_t kFont = 10;
constexpr int32_t kTextRank = 483;
constexpr int32_t kTextLevel = 238;
constexpr int32_t kTextHeader = 485;
constexpr int32_t kTextConnecting = 660;
// Indexed by the Board enum: the order here must follow its values.
constexpr int32_t kBoardTexts[LeaderboardState::BOARD_COUNT] = {484, 515, 486};
// The connecting layout is the versus menu's too: the screen loads a copy of its own.
const std::string kConnectingPrefix = "LB_";

enum StatsWindow { STAT_VICTORIES, STAT_DEFEATS, STAT_DISCONNECTS, STAT_STREAK, STAT_LEVEL, STAT_RANK, STAT_NAME };
// Same order as StatsWindow and as the values array in formatStats; the three have to change
// together.
const char* const kStatsWindows[7] = {"LstatsVictoriesNbr", "LstatsDefeatsNbr", "LstatsDisconnectsNbr",
                                      "LstatsWinstreakNbr", "LstatsPlayerLvl",  "LstatsRank",
                                      "LstatsOnlineId"};

std::u16string decimal(int32_t value)
{
    // The digits and the minus sign are ASCII, so widening char by char gives valid UTF-16: -12
    // becomes u"-12".
    std::ostringstream out;
    out << value;
    const std::string text = out.str();
    return std::u16string(text.begin(), text.end());
}

void pushMessage(int32_t textId) { pushCompletePopup(CompleteState::MESSAGE_OK, textId); }

// The pause menu, when the screen was opened over it, else the title gets its focus back.
void restoreOpener()
{
    // The pause menu is tested first and returns early, so the title is not restored as well when
    // both states are active.
    IEngine* application = IEngine::published();
    if (!application) return;
    if (MenuAdvPause* pause = pauseScreen(); pause && application->isStateActive(pause)) {
        pause->returnFromSubScreen();
        return;
    }
    if (MenuTitleState* title = titleMenu(); title && application->isStateActive(title)) title->restoreMenu();
}

int32_t sessionPlayerNames(std::array<std::string, 4>& names)
{
    // Gives 0 without a network service, otherwise 4 slots for a 2VS2 match and 2 for any other
    // type. A slot whose name cannot be read stays an empty string but still counts;
    // shownDisconnects skips empty names.
    NetworkService* network = getNetworkService();
    if (!network) return 0;
    const int32_t count = MenuHeroSelectState::getMatchType() == MATCHTYPE_2VS2 ? 4 : 2;
    for (int32_t slot = 0; slot < count; ++slot) {
        char name[NETPLAYER_NAME_LEN * 4] = {};
        names[static_cast<size_t>(slot)] = network->getPlayerNameBySlot(slot, name) ? std::string(name) : std::string();
    }
    return count;
}

bool battleRunning()
{
    // Needs an online game mode as well as an active puzzle state: a battle in another mode does
    // not count.
    IEngine* application = IEngine::published();
    PuzzleState* battle = PuzzleState::instance();
    return isOnlineGameMode() && battle && application && application->isStateActive(battle);
}

}  // namespace

LeaderboardState::Services& LeaderboardState::services()
{
    // Built on the first call and handed out by reference, so a caller can replace single hooks.
    // The uses in this class test a hook for null before calling it.
    static Services s{&pushMessage, &restoreOpener, &sessionPlayerNames};
    return s;
}

LeaderboardState* LeaderboardState::instance() { return g_leaderboard; }

LeaderboardState::LeaderboardState() : m_board(new LeaderboardSteam())
{
    displayName = STATE_NAME;
    // The headers are composed once here, as common text, colon, board text; finishDownload picks
    // one by board kind. A later change of language does not reach them.
    const std::u16string header = Locale::getString(0, kTextHeader) + u":";
    for (int32_t k = 0; k < BOARD_COUNT; ++k) m_headers[static_cast<size_t>(k)] = header + Locale::getString(0, kBoardTexts[k]);
    loadGui();
}

LeaderboardState::~LeaderboardState()
{
    if (g_leaderboard == this) g_leaderboard = nullptr;
    // The caches go back through m_board, which as a member is destroyed after this body, so it is
    // still there to take them.
    for (int32_t k = 0; k < BOARD_COUNT; ++k) releaseCache(k);
    m_list.reset();
    m_layoutXml.unload();
    GuiLock lock;
    if (!CEGUI::System::getSingletonPtr()) return;
    // The two sub-layouts come before m_main and are detached first. CEGUI destroys attached
    // children along with their parent, so a layout still hanging under m_main could otherwise be
    // destroyed twice.
    for (CEGUI::Window* w : {m_stats, m_connecting, m_main})
        if (w) {
            if (w->getParent()) w->getParent()->removeChild(w);
            CEGUIManager::destroyLayout(w);
        }
}

void LeaderboardState::loadGui()
{
    GuiLock lock;
    // Without CEGUI the window pointers stay null. enter tests m_main for that case and the
    // helpers below test their own windows, so the state can still run without a GUI.
    if (!CEGUI::System::getSingletonPtr()) return;
    CEGUIManager::loadScheme("leaderboard.scheme", false);
    IEngine* application = IEngine::published();
    const bool narrow = application && application->isNarrowScreen();
    m_main = CEGUIManager::createLayout(narrow ? "leaderboard_SD.layout" : "leaderboard.layout");
    m_stats = CEGUIManager::createLayout("statleaderboard.layout");
    m_connecting = CEGUIManager::createLayoutWithPrefix("connectingMenu.layout", kConnectingPrefix);
    for (CEGUI::Window* w : {m_main, m_stats, m_connecting})
        if (w) w->hide();
    m_layoutXml.load(std::string(MenuLayoutXml::MENU_DATA_DIRECTORY) + "leaderboard.xml");
    m_filter = find(m_main, "Filter");
    m_infos = find(m_main, "leaderboard_infos");
    // Window names count from 1 and the arrays from 0: row 0 is "Leaderboardslot1" with
    // "Icon1Online".
    for (int32_t r = 0; r < ROW_COUNT; ++r) {
        m_rows[static_cast<size_t>(r)] = find(m_main, "Leaderboardslot" + std::to_string(r + 1));
        m_icons[static_cast<size_t>(r)] = find(m_main, "Icon" + std::to_string(r + 1) + "Online");
    }
    m_arrowUp = find(m_main, "leaderboardArrowUp_1_45");
    m_arrowDown = find(m_main, "leaderboardArrowDown_1_45");
    m_bumperLeft = find(m_main, "LBleaderboard");
    m_bumperRight = find(m_main, "RBleaderboard");
    for (int32_t i = 0; i < 7; ++i) m_statsWindows[i] = find(m_stats, kStatsWindows[i]);
    m_statsInfos = find(m_stats, "statsleaderboard");
    m_connectingBack = find(m_connecting, kConnectingPrefix + "connecting_infos_backg");
    m_connectingText = find(m_connecting, kConnectingPrefix + "connectingMenu_text");
    m_loadingIcon = find(m_connecting, kConnectingPrefix + "IconLoading");
}

CEGUI::Window* LeaderboardState::find(CEGUI::Window* root, const std::string& name) const
{
    // Lets loadGui look up names in a layout that failed to load: a null root gives a null window.
    return root ? findWindow(root, name) : nullptr;
}

void LeaderboardState::loadOnce(PreloadContext*)
{
    {
        GuiLock lock;
        // Paired with releaseSchemeTextures in unloadOnce.
        gui07::acquireSchemeTextures("leaderboard");
    }
    addResourceId(kFont);
    for (int32_t row : {kBackgroundSprite, kArrowUpSprite, kArrowDownSprite, kIconSprite, kLoadingSprite, kBumperSprite})
        addResource(row);
}

void LeaderboardState::unloadOnce()
{
    {
        GuiLock lock;
        // The windows are told that their textures go away before the scheme's textures are
        // released.
        for (CEGUI::Window* w : {m_main, m_stats, m_connecting})
            if (w) gui07::notifyTexturesInvalidated(w);
        gui07::releaseSchemeTextures("leaderboard");
    }
    releaseStateResources(*this);
}

// ---- enter and exit ------------------------------------------------------------------------------------

void LeaderboardState::enter()
{
    // Resets what the last visit left, attaches the sub-layouts, then builds the list and its
    // sprites. Nothing is requested here: SCREEN_REQUEST makes the next update do that.
    MenuState::enter();
    g_leaderboard = this;
    m_statsShown = false;
    m_clickedRow = -1;
    m_clickedArrow = m_clickedBumper = 0;
    m_repeatTimer = m_stateTimer = 0.0f;
    // Without a main layout the state machine still starts, but m_list stays null. This is why the
    // other methods test m_list before using it.
    if (!m_main) {
        m_screen = SCREEN_REQUEST;
        m_kind = BOARD_TOP;
        m_focus = FOCUS_OWN;
        return;
    }
    {
        GuiLock lock;
        // One sheet is shown at a time, so the statistics and connecting layouts have to hang
        // under the main one to be drawn. exit detaches them again.
        if (m_stats && m_stats->getParent() != m_main) m_main->addChild(m_stats);
        if (m_connecting && m_connecting->getParent() != m_main) m_main->addChild(m_connecting);
        m_layoutXml.applySection(m_main, "init");
    }
    setupInfoClicks();
    setupBumpers();
    {
        GuiLock lock;
        // The sheet of the menu below is kept so that exit can put it back.
        m_savedSheet = gui07::setGUISheet(m_main);
        // Every text of the layout, the binding's too, shows with it.
        showWindow(m_main, true);
        showWindow(m_connecting, true);
        showWindow(m_stats, false);
        // A new listbox for each visit. It needs its rows before subscribeRows, and this object as
        // the source from which it reads entries.
        m_list.reset(new LeaderboardListbox());
        for (CEGUI::Window* row : m_rows) m_list->addRow(row);
        LeaderboardListbox::setSource(this);
        m_list->subscribeRows(&LeaderboardState::onRowClicked);
        syncWindowAttachments(m_main);
        m_list->setUpArrow(attachSpriteByIndex(m_arrowUp, kArrowUpSprite, DEPTH_BY_WINDOW), &LeaderboardState::onUpArrow);
        m_list->setDownArrow(attachSpriteByIndex(m_arrowDown, kArrowDownSprite, DEPTH_BY_WINDOW),
                             &LeaderboardState::onDownArrow);
        for (size_t r = 0; r < ROW_COUNT; ++r) {
            // Kept by row because rowBackground hands these pointers to the listbox.
            m_iconSprites[r] = attachSpriteByIndex(m_icons[r], kIconSprite, DEPTH_BY_WINDOW);
            if (m_iconSprites[r]) m_iconSprites[r]->playAnimation(1);
        }
        m_loadingSprite = attachSpriteByIndex(m_loadingIcon, kLoadingSprite, DEPTH_BY_WINDOW);
        m_main->activate();
    }
    m_screen = SCREEN_REQUEST;
    m_kind = BOARD_TOP;
    // The first request shows the top of the board but selects the user's own entry if it is among
    // those downloaded; selectByFocus falls back to the first entry. Switching to this board later
    // selects the first entry instead.
    m_focus = FOCUS_OWN;
    if (BgEffect::isCovered()) BgEffect::fadeFromColour(0.0f, 0.0f, 0.0f, 1.0f, false, false);
}

void LeaderboardState::setupInfoClicks()
{
    // Ties the clickable parts of the info text to m_infoNav, which handleInfoClicks polls in the
    // frame.
    attachClickableOverlay(m_main, findWindowText(m_infos), &m_infoNav, 0, kPlayer);
}

void LeaderboardState::setupStatsClicks()
{
    // Called each time the statistics page opens, since closePlayerStats unregisters the behaviour
    // and destroys the hidden buttons.
    attachClickableOverlay(m_stats, findWindowText(m_statsInfos), &m_statsNav, 0, kPlayer);
}

void LeaderboardState::setupBumpers()
{
    GuiLock lock;
    // Window, resting animation and click handler. The hover animation is the resting one plus 1:
    // 2 and 3 on the left, 0 and 1 on the right.
    const struct {
        CEGUI::Window* window;
        int32_t animation;
        bool (LeaderboardState::*click)(const CEGUI::EventArgs&);
    } bumpers[2] = {{m_bumperLeft, 2, &LeaderboardState::onLeftBumper}, {m_bumperRight, 0, &LeaderboardState::onRightBumper}};
    for (const auto& b : bumpers) {
        Sprite* sprite = attachSpriteByIndex(b.window, kBumperSprite, DEPTH_BY_WINDOW);
        // A bumper without a sprite gets no button and so no mouse handling; the other one is
        // still set up.
        if (!sprite) continue;
        sprite->playAnimation(b.animation);
        syncWindowAttachments(b.window);
        if (CEGUI::Window* button = addSpriteButton(b.window, sprite, CEGUI::Event::Subscriber(b.click, this))) {
            button->subscribeEvent(CEGUI::Window::EventMouseEntersArea,
                                   CEGUI::Event::Subscriber(&LeaderboardState::onBumperEnter, this));
            button->subscribeEvent(CEGUI::Window::EventMouseLeavesArea,
                                   CEGUI::Event::Subscriber(&LeaderboardState::onBumperLeave, this));
            // Both buttons share the enter and leave handlers, which tell the sides apart by this
            // string.
            button->setUserString("bumper", b.window == m_bumperLeft ? "left" : "right");
        }
    }
}

bool LeaderboardState::onLeftBumper(const CEGUI::EventArgs&)
{
    // Just records the side: handleInput treats a negative value as a press of left and a positive
    // one as right, then sets it back to 0.
    m_clickedBumper = -1;
    return true;
}

bool LeaderboardState::onRightBumper(const CEGUI::EventArgs&)
{
    m_clickedBumper = 1;
    return true;
}

bool LeaderboardState::onBumperEnter(const CEGUI::EventArgs& args)
{
    // The event comes from the button laid over the sprite, not from the bumper window, so the
    // side is read from the button's user string.
    const CEGUI::Window* button = static_cast<const CEGUI::WindowEventArgs&>(args).window;
    const bool left = button->getUserString("bumper") == "left";
    playWindowSpriteAnimation(left ? m_bumperLeft : m_bumperRight, left ? 3 : 1);
    return true;
}

bool LeaderboardState::onBumperLeave(const CEGUI::EventArgs& args)
{
    const CEGUI::Window* button = static_cast<const CEGUI::WindowEventArgs&>(args).window;
    const bool left = button->getUserString("bumper") == "left";
    playWindowSpriteAnimation(left ? m_bumperLeft : m_bumperRight, left ? 2 : 0);
    return true;
}

bool LeaderboardState::onRowClicked(const CEGUI::EventArgs& args)
{
    LeaderboardState* self = g_leaderboard;
    if (!self || !self->m_list) return false;
    const CEGUI::Window* window = static_cast<const CEGUI::WindowEventArgs&>(args).window;
    // Turns the visible row into an index of the whole list by adding the scroll offset: row 3 at
    // offset 20 is item 23.
    for (int32_t r = 0; r < ROW_COUNT; ++r)
        if (self->m_rows[static_cast<size_t>(r)] == window) self->m_clickedRow = self->m_list->getScrollOffset() + r;
    return true;
}

bool LeaderboardState::onUpArrow(const CEGUI::EventArgs&)
{
    // Recorded as a direction, which handleInput merges with the Up key; onDownArrow does the same
    // with 1.
    if (g_leaderboard) g_leaderboard->m_clickedArrow = -1;
    return true;
}

bool LeaderboardState::onDownArrow(const CEGUI::EventArgs&)
{
    if (g_leaderboard) g_leaderboard->m_clickedArrow = 1;
    return true;
}

void LeaderboardState::exit()
{
    // The manager was given the addresses of these two behaviours, so they are unregistered before
    // they are cleared below.
    if (ClickableOverlayManager* manager = ClickableOverlayManager::existing()) {
        manager->unregister(&m_infoNav);
        manager->unregister(&m_statsNav);
    }
    {
        GuiLock lock;
        // The previous sheet returns before the layouts are taken apart, so the GUI does not go on
        // showing a tree that is being released.
        if (m_savedSheet) gui07::setGUISheet(m_savedSheet);
        m_savedSheet = nullptr;
        if (m_main) {
            if (m_stats && m_stats->getParent() == m_main) m_main->removeChild(m_stats);
            if (m_connecting && m_connecting->getParent() == m_main) m_main->removeChild(m_connecting);
        }
        for (CEGUI::Window* w : {m_main, m_stats, m_connecting})
            if (w) {
                w->hide();
                releaseWindowTree(w);
            }
        if (m_stats) m_stats->removeAllEvents();
        // The sprites hung on windows whose trees were just released, so the pointers are dropped
        // with them; enter attaches new ones.
        m_iconSprites.fill(nullptr);
        m_infoNav.clear();
        m_statsNav.clear();
        // This includes a board that is still downloading: the screen can close at any stage.
        for (int32_t k = 0; k < BOARD_COUNT; ++k) releaseCache(k);
        // The source is a static of the listbox class and points to this object. It is cleared
        // before the list goes, so no later list reads from a closed screen.
        LeaderboardListbox::setSource(nullptr);
        m_list.reset();
        m_loadingSprite = nullptr;
    }
    m_statsShown = false;
    if (g_leaderboard == this) g_leaderboard = nullptr;
    // Comes last, after the GUI lock is released and this screen no longer counts as the current
    // one.
    if (services().restoreOpener) services().restoreOpener();
}

// ---- the frame -----------------------------------------------------------------------------------------

bool LeaderboardState::isUserLoggedOn() const
{
    // A user index without a record counts as logged off.
    SystemUserInfoWin32* user = SystemEventProcessorWin32::getInstance().getUserInfo(m_userIndex);
    return user && user->isLoggedOn();
}

bool LeaderboardState::isTopState() const { return GameStateMachine::isTop(this); }

void LeaderboardState::leave()
{
    GameStateMachine::pop();
    playMenuBackSound();
}

void LeaderboardState::showMessage(int32_t textId)
{
    if (services().showMessage) services().showMessage(textId);
}

void LeaderboardState::update(float frameTime)
{
    // Input goes first: a board change sets SCREEN_REQUEST, and the switch below sends the request
    // in the same frame.
    handleInput(frameTime);
    switch (m_screen) {
    case SCREEN_REQUEST:
        // While the platform's overlay is open the screen stays in this state and tries again in
        // the next frame.
        if (SystemEventProcessorWin32::getInstance().isOverlayActive()) break;
        if (isUserLoggedOn()) {
            requestBoard();
            if (m_list) {
                GuiLock lock;
                // Empties the list at once, so the rows of the previous board do not stand under
                // the new one while it loads.
                m_list->setItemCount(0);
                m_list->build();
            }
            showConnecting(true);
            m_screen = SCREEN_DOWNLOADING;
        } else {
            showMessage(TEXT_NOT_LOGGED_ON);
            m_screen = SCREEN_MESSAGE_CLOSE;
        }
        break;
    case SCREEN_MESSAGE_CLOSE:
    case SCREEN_MESSAGE_FAILED:
    case SCREEN_MESSAGE_LOST:
        // The message popup lies above this state. Being on top again means that the popup has
        // closed, and the screen then follows it.
        if (isTopState()) GameStateMachine::pop();
        break;
    case SCREEN_FAILED:
        // A failed download arrives with kFailedWait on the timer and waits; a lost logon arrives
        // with 0 and gets its message on the first pass.
        if (m_stateTimer > 0.0f) {
            m_stateTimer -= frameTime;
            if (m_stateTimer > 0.0f) break;
        }
        // During an online battle the message is the unreadable one even for a user who is logged
        // off.
        if (!isUserLoggedOn() && !battleRunning()) {
            showMessage(TEXT_CONNECTION_LOST);
            m_screen = SCREEN_MESSAGE_LOST;
        } else {
            showMessage(TEXT_UNREADABLE);
            m_screen = SCREEN_MESSAGE_FAILED;
        }
        break;
    case SCREEN_DOWNLOADING: {
        if (!isUserLoggedOn()) {
            m_stateTimer = 0.0f;
            showConnecting(false);
            m_screen = SCREEN_FAILED;
            break;
        }
        LeaderboardCacheSteam* board = cache(m_kind);
        // requestBoard stored no cache, so there is nothing to wait for and the message comes
        // without the delay.
        if (!board) {
            showConnecting(false);
            showMessage(TEXT_UNREADABLE);
            m_screen = SCREEN_MESSAGE_FAILED;
            break;
        }
        // Readiness is tested before failure: hasFailed is asked only once the request has ended.
        // Until then the icon keeps turning.
        if (!board->isReady()) {
            m_loadingAngle -= frameTime * kLoadingTurn;
            if (m_loadingSprite) m_loadingSprite->setRotation(m_loadingAngle);
            break;
        }
        if (board->hasFailed()) {
            m_stateTimer = kFailedWait;
            showConnecting(false);
            m_screen = SCREEN_FAILED;
            break;
        }
        finishDownload(board);
        m_screen = SCREEN_LIST;
        break;
    }
    case SCREEN_LIST:
        if (isUserLoggedOn()) {
            m_stateTimer = 0.0f;
        } else {
            m_stateTimer += frameTime;
            // The time adds up over successive logged-off frames; one logged-on frame sets it back
            // to 0, so a short dropout does not close the screen.
            if (m_stateTimer >= kLogOffGrace) {
                showMessage(TEXT_CONNECTION_LOST);
                m_screen = SCREEN_MESSAGE_LOST;
            }
        }
        break;
    default: break;
    }
}

void LeaderboardState::finishDownload(LeaderboardCacheSteam* board)
{
    // Shared by new boards and by pages loaded from moveUp and moveDown. An empty board shows a
    // message, yet update still enters SCREEN_LIST, so the user can switch to another board.
    setWindowText(m_filter, m_headers[static_cast<size_t>(m_kind)]);
    showConnecting(false);
    const int32_t count = board->getEntryCount();
    if (count > 0) {
        // Sorting comes first because the selection works with indices, which a later sort would
        // shift.
        board->sort();
        if (m_list) {
            GuiLock lock;
            m_list->setItemCount(count);
            m_list->refreshRows();
            selectByFocus(board);
        }
        // Needs the new selection, since it formats the selected entry.
        formatStats();
    } else {
        showMessage(TEXT_EMPTY_BOARD);
    }
}

void LeaderboardState::selectByFocus(LeaderboardCacheSteam* board)
{
    // Requires at least one entry, which finishDownload has checked: with a count of 0 the clamp
    // below would get an upper bound of -1.
    const int32_t count = board->getEntryCount();
    int32_t item = 0;
    switch (m_focus) {
    case FOCUS_LAST: item = count - 1; break;
    case FOCUS_OWN: item = std::max(0, findLocalUserRow(board)); break;
    case FOCUS_RANK: item = board->findIndexByRank(m_rankToFind); break;
    default: break;
    }
    // Also covers a rank that is not in the page: a negative index ends at the first entry, and in
    // a page of 100 nothing goes beyond 99.
    item = std::clamp(item, 0, count - 1);
    // The list scrolls from its current selection: start from the top so that any entry is reached.
    m_list->select(0);
    m_list->select(item);
    m_list->refreshRows();
}

int32_t LeaderboardState::findLocalUserRow(LeaderboardCacheSteam* board) const
{
    SystemUserInfoWin32* user = SystemEventProcessorWin32::getInstance().getUserInfo(m_userIndex);
    if (!user) return -1;
    uint64_t id = 0;
    // The 64-bit id is looked up as two halves, low first: 0x0110000100000005 gives 0x00000005 and
    // 0x01100001. Without a user record the result is -1, which matches no row.
    user->getUserId(&id);
    return board->findEntryByUserId(static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32));
}

void LeaderboardState::handleInput(float frameTime)
{
    // An open statistics page takes all input, so the list cannot move beneath it.
    if (m_statsShown) {
        handleStatsInput();
        return;
    }
    if (isTopState() && m_screen == SCREEN_LIST) {
        if (MenuPolling::backPressed()) {
            leave();
            return;
        }
        // The cycle actions count only when the last input came from device kind 4 or 8; Left,
        // Right and the bumper clicks work with any device.
        const bool pad = ClickableOverlayManager::existing() &&
                         (ClickableOverlayManager::existing()->getLastDeviceKind() == 4 ||
                          ClickableOverlayManager::existing()->getLastDeviceKind() == 8);
        const bool left = MenuPolling::pressed("Left") || (pad && MenuPolling::pressed("CycleLeft")) || m_clickedBumper < 0;
        const bool right = MenuPolling::pressed("Right") || (pad && MenuPolling::pressed("CycleRight")) || m_clickedBumper > 0;
        // The clicks are copied and cleared before anything acts on them, so one click has one
        // effect.
        const int32_t clickedRow = m_clickedRow;
        const int32_t arrow = m_clickedArrow;
        m_clickedRow = -1;
        m_clickedArrow = m_clickedBumper = 0;
        // The clicked row is selected first because showPlayerStats shows the selected entry.
        if (clickedRow >= 0 && m_list) {
            GuiLock lock;
            m_list->select(clickedRow);
        }
        if (MenuPolling::pressed("MenuOkContinue") || clickedRow >= 0) showPlayerStats();
        if (left)
            nextBoard();
        else if (right)
            previousBoard();
        if (MenuPolling::pressed("SelectProfile")) showPlayerProfile();
        const bool up = MenuPolling::pressed("Up") || arrow < 0;
        const bool down = MenuPolling::pressed("Down") || arrow > 0;
        if (up)
            moveUp(frameTime);
        else if (down)
            moveDown(frameTime);
        // With no direction active the delay is gone, so the next press moves at once instead of
        // waiting out the rest of the interval.
        if (!up && !down) m_repeatTimer = 0.0f;
    } else {
        // Clicks made during a download or under a popup are dropped; otherwise they would take
        // effect when the list returns.
        m_clickedRow = -1;
        m_clickedArrow = m_clickedBumper = 0;
    }
    handleInfoClicks();
}

void LeaderboardState::handleInfoClicks()
{
    if (!m_infoNav.wasActivated(kPlayer)) return;
    // The index is read before the activation is reset. The reset also comes before the test for
    // the top state, so a click under a popup is consumed and not acted on later.
    const int32_t item = m_infoNav.getFocusIndex(kPlayer);
    m_infoNav.resetActivation(kPlayer);
    if (!isTopState()) return;
    switch (item) {
    case 0: showPlayerStats(); break;
    case 1: showPlayerProfile(); break;
    case 2: leave(); break;
    default: break;
    }
}

void LeaderboardState::handleStatsInput()
{
    const bool clicked = m_statsNav.wasActivated(kPlayer);
    if (clicked) m_statsNav.resetActivation(kPlayer);
    // A click on the info text closes the page whichever item was hit, as that page offers no
    // other action.
    if (clicked || MenuPolling::backPressed()) closePlayerStats();
    m_clickedRow = -1;
    m_clickedArrow = m_clickedBumper = 0;
}

void LeaderboardState::nextBoard()
{
    // Goes round the boards 0, 1, 2, 0. The cache of the board being left is kept until that board
    // is requested again or the screen exits.
    m_kind = (m_kind + 1) % BOARD_COUNT;
    m_focus = m_kind == BOARD_TOP ? FOCUS_FIRST : FOCUS_OWN;
    m_screen = SCREEN_REQUEST;
    playMenuSelectSound();
}

void LeaderboardState::previousBoard()
{
    // Wraps below zero: from board 0 to board 2.
    m_kind = m_kind - 1 < 0 ? BOARD_COUNT - 1 : m_kind - 1;
    m_focus = m_kind == BOARD_TOP ? FOCUS_FIRST : FOCUS_OWN;
    m_screen = SCREEN_REQUEST;
    playMenuSelectSound();
}

void LeaderboardState::moveUp(float frameTime)
{
    // The timer runs down here, frame by frame, and blocks a step while it is above 0. From 0.1 at
    // 0.02 seconds a frame, the next step comes after about five frames.
    m_repeatTimer -= frameTime;
    LeaderboardCacheSteam* board = cache(m_kind);
    if (!board || board->getEntryCount() <= 0 || m_repeatTimer > 0.0f || !m_list) return;
    m_repeatTimer = kRepeatTime;
    const int32_t selected = m_list->getSelection();
    if (selected > 0) {
        {
            GuiLock lock;
            m_list->select(selected - 1);
            m_list->refreshRows();
        }
        playMenuScrollSound();
        return;
    }
    const int32_t firstRank = board->getEntryRank(0);
    // At the first entry the page before is requested, unless the list already starts at rank 1. A
    // result other than 0 means that no page is coming, so the screen stays as it is.
    if (firstRank < 2 || board->previousPage(PAGE_SIZE) != 0) return;
    {
        GuiLock lock;
        m_list->build();
    }
    showConnecting(true);
    // With ranks 101 to 200 loaded this looks for rank 100, so the selection moves on by one
    // across the page border.
    m_rankToFind = firstRank - 1;
    m_focus = FOCUS_RANK;
    m_screen = SCREEN_DOWNLOADING;
}

void LeaderboardState::moveDown(float frameTime)
{
    m_repeatTimer -= frameTime;
    LeaderboardCacheSteam* board = cache(m_kind);
    if (!board || board->getEntryCount() <= 0 || m_repeatTimer > 0.0f || !m_list) return;
    m_repeatTimer = kRepeatTime;
    const int32_t selected = m_list->getSelection();
    const int32_t count = board->getEntryCount();
    if (selected < count - 1) {
        {
            GuiLock lock;
            m_list->select(selected + 1);
            m_list->refreshRows();
        }
        playMenuScrollSound();
        return;
    }
    // Mirror of moveUp: with a last rank of 200 on a board of 5000, the next page loads and rank
    // 201 is selected.
    const int32_t lastRank = board->getEntryRank(count - 1);
    ISteamUserStats* stats = SteamUserStats();
    // Without Steam statistics or a found leaderboard the total is 0, so the comparison below
    // stops the paging.
    const int32_t total = stats && LeaderboardSteam::isFound()
                              ? stats->GetLeaderboardEntryCount(LeaderboardSteam::leaderboardHandle())
                              : 0;
    if (lastRank >= total || board->nextPage(PAGE_SIZE) != 0) return;
    {
        GuiLock lock;
        m_list->build();
    }
    showConnecting(true);
    m_rankToFind = lastRank + 1;
    m_focus = FOCUS_RANK;
    m_screen = SCREEN_DOWNLOADING;
}

void LeaderboardState::requestBoard()
{
    // The old cache of this board goes back before its slot is overwritten, or the pointer to it
    // would be lost. The result may be null, which SCREEN_DOWNLOADING reports as unreadable.
    releaseCache(m_kind);
    if (!m_board) return;
    LeaderboardCacheSteam* board = nullptr;
    switch (m_kind) {
    case BOARD_AROUND_USER: board = m_board->requestAroundUser(nullptr, PAGE_SIZE); break;
    // Ranks count from 1, so this asks for 1 to 100.
    case BOARD_TOP: board = m_board->requestGlobalRange(nullptr, 1, PAGE_SIZE); break;
    default: board = m_board->requestFriendEntries(nullptr); break;
    }
    m_caches[static_cast<size_t>(m_kind)] = board;
}

void LeaderboardState::releaseCache(int32_t kind)
{
    // A reference to the slot, so that setting it to null clears the array entry and a second
    // release does nothing. The kind must be in range: it is not checked here as it is in cache.
    LeaderboardCacheSteam*& board = m_caches[static_cast<size_t>(kind)];
    if (board && m_board) m_board->releaseCache(board);
    board = nullptr;
}

LeaderboardCacheSteam* LeaderboardState::cache(int32_t kind) const
{
    return kind >= 0 && kind < BOARD_COUNT ? m_caches[static_cast<size_t>(kind)] : nullptr;
}

int32_t LeaderboardState::selectedEntry() const { return m_list ? m_list->getSelection() : -1; }

const PlayerLeaderboardStats* LeaderboardState::selectedStats() const
{
    LeaderboardCacheSteam* board = cache(m_kind);
    // Null while the board loads, so pages and profiles cannot read a half-filled cache. Callers
    // have to test the result.
    return board && board->isReady() ? board->getEntry(selectedEntry()) : nullptr;
}

// ---- the statistics page and the platform's player page ---------------------------------------------------

int32_t LeaderboardState::shownDisconnects(const PlayerLeaderboardStats& entry, bool running,
                                           const std::array<std::string, 4>& names, int32_t count)
{
    // With 5 disconnects, an entry whose name equals one of the battle's names shows 4; without a
    // battle or a match it shows 5. A count of 0 returns early, so the result never drops to -1.
    // Names are compared, not ids.
    int32_t disconnects = entry.getDisconnects();
    if (!running || disconnects <= 0) return disconnects;
    for (int32_t i = 0; i < count && i < 4; ++i)
        if (!names[static_cast<size_t>(i)].empty() && names[static_cast<size_t>(i)] == entry.getName()) return disconnects - 1;
    return disconnects;
}

void LeaderboardState::formatStats()
{
    const PlayerLeaderboardStats* stats = selectedStats();
    if (!stats) return;
    PlayerLeaderboardStats entry;
    entry.copyFrom(*stats);
    std::array<std::string, 4> names;
    const bool running = battleRunning();
    // The names are fetched only during a battle; otherwise the count of 0 leaves the disconnects
    // unchanged.
    const int32_t count = running && services().battlePlayerNames ? services().battlePlayerNames(names) : 0;
    const std::u16string values[7] = {
        decimal(entry.getVictories()),
        decimal(entry.getDefeats()),
        decimal(shownDisconnects(entry, running, names, count)),
        decimal(entry.getWinStreak()),
        Locale::getString(0, kTextLevel) + u" " + decimal(entry.getLevel()),
        Locale::getString(0, kTextRank) + u": " + decimal(entry.getRank()),
        fitTextToWidth(utf8ToWide(entry.getName())),
    };
    // The position in values decides the window, so both arrays must keep the same order.
    for (int32_t i = 0; i < 7; ++i) setWindowText(m_statsWindows[i], values[i]);
}

void LeaderboardState::showPlayerStats()
{
    // Refreshes the texts for the current selection, which may have moved since finishDownload
    // filled them.
    formatStats();
    LeaderboardCacheSteam* board = cache(m_kind);
    if (!board || board->getEntryCount() <= 0 || m_statsShown || !m_stats) return;
    {
        GuiLock lock;
        showWindow(m_stats, true);
        showWindow(m_infos, false);
        // Sends the mouse to the page, so the rows and arrows of the list do not react while it is
        // open; closePlayerStats gives the capture back to the main layout.
        m_stats->captureInput();
        m_layoutXml.applySection(m_main, "stats");
    }
    setupStatsClicks();
    m_statsShown = true;
    playMenuSelectSound();
}

void LeaderboardState::closePlayerStats()
{
    // Undoes setupStatsClicks: the behaviour leaves the manager, then the hidden buttons are
    // destroyed, then its items are cleared.
    if (ClickableOverlayManager* manager = ClickableOverlayManager::existing()) manager->unregister(&m_statsNav);
    {
        GuiLock lock;
        destroyHiddenButtons(m_stats);
        m_statsNav.clear();
        showWindow(m_stats, false);
        showWindow(m_infos, true);
        if (m_list) m_list->select(m_list->getSelection());
        m_layoutXml.applySection(m_main, "list");
        if (m_main) m_main->captureInput();
    }
    m_statsShown = false;
    playMenuBackSound();
}

void LeaderboardState::showPlayerProfile()
{
    const PlayerLeaderboardStats* stats = selectedStats();
    if (!stats) return;
    PlayerLeaderboardStats entry;
    entry.copyFrom(*stats);
    // Opens the platform's page by user id, so it works for any listed player, not just friends.
    SystemEventProcessorWin32::getInstance().showUserOverlay(entry.getUserId());
}

void LeaderboardState::showConnecting(bool show)
{
    if (!m_connecting) return;
    GuiLock lock;
    showWindow(m_connecting, show);
    if (!show) {
        // The list takes the mouse again: its arrows and rows lie under the connecting box.
        if (m_connecting->isCapturedByThis()) m_connecting->releaseInput();
        return;
    }
    showWindow(m_connectingBack, false);
    setWindowText(m_connectingText, Locale::getString(0, kTextConnecting));
    showWindow(m_loadingIcon, true);
    if (m_loadingSprite) m_loadingSprite->playAnimation(0);
    m_connecting->moveToFront();
    // Brought to the front and given the mouse, so that clicks do not reach the list during a
    // download.
    m_connecting->captureInput();
}

// ---- the list's rows -----------------------------------------------------------------------------------------

bool LeaderboardState::ready()
{
    // The listbox asks this through LeaderboardSource. It follows m_kind, so it turns false as
    // soon as the current board has no finished cache.
    LeaderboardCacheSteam* board = cache(m_kind);
    return board && board->isReady();
}

void LeaderboardState::entry(int32_t item, LeaderboardRow* row)
{
    LeaderboardCacheSteam* board = cache(m_kind);
    const PlayerLeaderboardStats* stats = board ? board->getEntry(item) : nullptr;
    // Leaves the row as the listbox passed it when there is no entry.
    if (!stats) return;
    row->rank = stats->getRank();
    row->level = stats->getLevel();
    row->xp = stats->getScore();
    // Names come from other players: bounded by the record's field.
    const char* name = stats->getName();
    size_t length = 0;
    while (length < MAX_ONLINE_ID_LEN && name[length]) ++length;
    row->nameUtf8.assign(name, length);
    // Compares positions in the same cache, so at most one row is marked as the user's; without a
    // user record the lookup gives -1 and none is.
    row->own = findLocalUserRow(board) == item;
}

// Asked for every row whenever the list fills its rows: a row without an entry shows no icon.
Sprite* LeaderboardState::rowBackground(int32_t row)
{
    if (row < 0 || row >= ROW_COUNT) return nullptr;
    // With 5 entries at offset 0, row 4 shows its icon and row 5 hides it.
    showWindow(m_icons[static_cast<size_t>(row)], m_list && m_list->getScrollOffset() + row < m_list->getItemCount());
    return m_iconSprites[static_cast<size_t>(row)];
}

std::u16string LeaderboardState::fit(const std::u16string& name) { return fitTextToWidth(name); }

// ---- the program's state ------------------------------------------------------------------------------------

namespace {
// Owns the screen for the whole program run, whereas g_leaderboard is set just while the screen is
// open.
LeaderboardState* g_programLeaderboard = nullptr;
GameState* leaderboardForTitle()
{
    // Opening from the title goes back to user 0, whatever index was set before.
    if (g_programLeaderboard) g_programLeaderboard->setUserIndex(0);
    return g_programLeaderboard;
}
}  // namespace

void createLeaderboardState(Engine* engine)
{
    // A second call keeps the existing screen and its engine.
    if (g_programLeaderboard) return;
    g_programLeaderboard = new LeaderboardState();
    g_programLeaderboard->engine = engine;
    MenuTitleState::services().leaderboard = &leaderboardForTitle;
    MenuAdvPause::subScreens().leaderboard = g_programLeaderboard;
}

void forgetLeaderboardState(Engine*)
{
    // Both menus lose their way to the screen before it is deleted, so neither keeps a dangling
    // pointer. Clearing the global afterwards allows the screen to be created again.
    MenuTitleState::services().leaderboard = nullptr;
    MenuAdvPause::subScreens().leaderboard = nullptr;
    delete g_programLeaderboard;
    g_programLeaderboard = nullptr;
}
