/*
 * Runs the multiplayer menu as one game state that swaps CEGUI page windows. enter leaves page at
 * -1, update opens the first page a moment later, and from then on showPage makes the switch: it
 * shows the window, records the page, resets the settings and rebuilds the item lists. update
 * first reads input in onActivate, then lets finishStart act on a completed fade, then refreshes
 * labels or hands the frame to the online flows. Starting a match is a request: startRequest and a
 * fade are set first, and hero select follows once the screen is covered. The chosen match type,
 * clock and artifact flags outlive exit, so they can still be queried during the match.
 */
#include "src/Game/MenuState/online/MenuOnlineState.h"

#include <CEGUI/CEGUI.h>

#include <cstring>
#include <string>

#include "src/Game/MenuState/versus/GameSetup.h"
#include "src/Game/MenuState/common/MenuPolling.h"
#include "src/Game/MenuState/common/MenuServices.h"
#include "foundation/BgEffect.h"
#include "foundation/Effects/SceneActor.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/GuiLock.h"
#include "foundation/IEngine.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Managers/MusicDirector.h"
#include "foundation/Managers/SoundSystem.h"
#include "foundation/Menu/CEGUIManager.h"
#include "guirenderer/ListboxStatic.h"
#include "src/Engine.h"

namespace {

constexpr int32_t kPlayer = 0;
constexpr int32_t kBackgroundActor = 5;
constexpr int32_t kMenuFont = 10;
constexpr int32_t kHintText = 548;
constexpr int32_t kTextOn = 693;
constexpr int32_t kTextOff = 255;
constexpr const char* kAmbience = "Orvix_SFX/Environments/Prologue/MenuAmbiance";

MenuOnlineState* g_screen = nullptr;
// An object whose calls do nothing stands in until real flows are installed, so g_flows is never
// null and callers need no check.
OnlineMenuFlows g_noFlows;
OnlineMenuFlows* g_flows = &g_noFlows;

// The items of each page, in navigation order.
const char* const kPage0[] = {"multiplayerEntryMenu/onlineButton", "multiplayerEntryMenu/offlineButton", nullptr};
const char* const kPage1[] = {"matchmakingEntryMenu/quickBattle", "matchmakingEntryMenu/hostButton",
                              "matchmakingEntryMenu/searchButton", "matchmakingEntryMenu/inviteButton", nullptr};
const char* const kPage5[] = {"mpSettingsMenu/StartButt", "mpSettingsMenu/maxPlayersButton",
                              "mpSettingsMenu/artifactButton", "mpSettingsMenu/clockButton", "mpSettingsMenu/Invite",
                              nullptr};
const char* const kPage8[] = {"mpSettingsMenu_Offline/StartButt", "mpSettingsMenu_Offline/Gametype",
                              "mpSettingsMenu_Offline/artifactB", "mpSettingsMenu_Offline/clockButt", nullptr};
const char* const kPage9[] = {"mpSettingsMenu_Quick/StartButton", "mpSettingsMenu_Quick/maxPlayersButton", nullptr};
const char* const kPage10[] = {"mpSettingsMenu_1vsAI/StartButt", "mpSettingsMenu_1vsAI/artifactB",
                               "mpSettingsMenu_1vsAI/clockButt", nullptr};

// Null means the page has no navigable items. showPage relies on that to empty the main
// navigation, and buildItems to stop early. The lists end in nullptr, which is what stops the loop
// there.
const char* const* pageItems(int32_t page)
{
    switch (page) {
    case 0: return kPage0;
    case 1: return kPage1;
    case 5: return kPage5;
    case 8: return kPage8;
    case 9: return kPage9;
    case 10: return kPage10;
    default: return nullptr;
    }
}

// The logical setting names, by page: 5, 8, 9, 10 and the invite button of page 1.
struct SettingName {
    const char* name;
    // The column order must match settingsColumn; a null entry means the page lacks that setting.
    const char* byPage[4];   // pages 5, 8, 9, 10
};
const SettingName kSettings[] = {
    {"artifact_setting", {"mpSettingsMenu/artifactButton", "mpSettingsMenu_Offline/artifactB", nullptr,
                          "mpSettingsMenu_1vsAI/artifactB"}},
    {"start_game", {"mpSettingsMenu/StartButt", "mpSettingsMenu_Offline/StartButt", "mpSettingsMenu_Quick/StartButton",
                    "mpSettingsMenu_1vsAI/StartButt"}},
    {"clock_setting", {"mpSettingsMenu/clockButton", "mpSettingsMenu_Offline/clockButt", nullptr,
                       "mpSettingsMenu_1vsAI/clockButt"}},
    {"gametype", {"mpSettingsMenu/maxPlayersButton", "mpSettingsMenu_Offline/Gametype",
                  "mpSettingsMenu_Quick/maxPlayersButton", nullptr}},
    {"invite", {"mpSettingsMenu/Invite", nullptr, nullptr, nullptr}},
};

// Turns a page number into a column of SettingName::byPage, for example page 9 into column 2. The
// -1 for other pages must be tested before indexing.
int32_t settingsColumn(int32_t page)
{
    switch (page) {
    case 5: return 0;
    case 8: return 1;
    case 9: return 2;
    case 10: return 3;
    default: return -1;
    }
}

bool narrowScreen()
{
    IEngine* application = IEngine::published();
    return application && application->isNarrowScreen();
}

// Without a published engine the state counts as topmost, so onActivate still runs.
bool onTop(const GameState* state)
{
    IEngine* application = IEngine::published();
    return !application || application->isTopState(state);
}

// Widens one char to one UTF-16 unit with no decoding, so the text must be plain 7-bit ASCII.
std::u16string ascii(const char* text)
{
    std::u16string out;
    for (const char* c = text; *c; ++c) out.push_back(static_cast<char16_t>(*c));
    return out;
}

// A null window gives an empty name, which matches none of the item names that onActivate
// compares, so no focus simply means no action.
std::string windowName(const CEGUI::Window* window)
{
    return window ? std::string(window->getName().c_str()) : std::string();
}

void setGuiSheet(CEGUI::Window* window)
{
    if (CEGUI::System* system = CEGUI::System::getSingletonPtr()) system->getDefaultGUIContext().setRootWindow(window);
}

CEGUI::Window* guiSheet()
{
    CEGUI::System* system = CEGUI::System::getSingletonPtr();
    return system ? system->getDefaultGUIContext().getRootWindow() : nullptr;
}

// A plain function has no screen to work on, so it goes through g_screen. Returning false tells
// CEGUI that the click was not consumed here.
bool onLobbyRowClicked(const CEGUI::EventArgs&)
{
    if (g_screen) g_flows->joinLobby(*g_screen);
    return false;
}

} // namespace

// Indexed by page number, so the row order must follow the PAGE_ constants. Rows 2, 3, 11 and 12
// are empty: loadLayouts makes no window for them, and showPage then leaves the previous page's
// window in place.
const MenuOnlineState::PageInfo MenuOnlineState::PAGES[PAGE_COUNT] = {
    {"multiplayerEntryMenu", "multiplayerEntryMenu_SD", "multiplayerEntryMenu/infos"},
    {"matchmakingEntryMenu", "matchmakingEntryMenu_SD", "matchmakingEntryMenu/infos"},
    {"", "", ""},
    {"", "", ""},
    {"lobby", "lobby_SD", "lobby_infos"},
    {"mpSettingsMenu", "mp_settings_menu_SD", "mpSettingsMenu/infos"},
    {"hostWaitingMenu", "hostWaitingMenu", ""},
    {"connectingMenu", "connectingMenu", ""},
    {"mpSettingsMenu_offline", "mpSettingsMenu_Offline_SD", "mpSettingsMenu_Offline/infos"},
    {"mpSettingsMenu_quick", "mpSettingsMenu_Quick_SD", "mpSettingsMenu_Quick/infos"},
    {"mpSettingsMenu_1vsAI", "mpSettingsMenu_1vsAI_SD", "mpSettingsMenu_1vsAI/infos"},
    {"", "", ""},
    {"", "", ""},
};

MenuOnlineState* onlineMenu() { return g_screen; }
void setOnlineMenu(MenuOnlineState* screen) { g_screen = screen; }

MenuOnlineState::Services& MenuOnlineState::services()
{
    // Static storage keeps references to the table valid even after the screen is popped, which
    // goBack depends on.
    static Services s;
    return s;
}

// Null puts the do-nothing flows back. The pointer is borrowed: nothing here deletes it, so the
// installer must keep the object alive while it is set.
void MenuOnlineState::setOnlineFlows(OnlineMenuFlows* flows) { g_flows = flows ? flows : &g_noFlows; }
OnlineMenuFlows& MenuOnlineState::onlineFlows() { return *g_flows; }

MenuOnlineState::MenuOnlineState() { displayName = STATE_NAME; }

MenuOnlineState::~MenuOnlineState()
{
    // The navigation lists were filled with windows that releaseLayouts destroys, so they are
    // emptied first.
    mainNavigation.clear();
    hintNavigation.clear();
    popupNavigation.clear();
    m_layoutXml.unload();
    releaseLayouts();
    if (g_screen == this) g_screen = nullptr;
}

// ---------------------------------------------------------------- queries

int32_t MenuOnlineState::getMaxPlayers() const
{
    switch (matchType) {
    case 2: case 7: return 2;
    case 4: case 6: return 4;
    // The types for any size, 0 and -1, land here, so callers must expect 0 as well as 2 or 4.
    default: return 0;
    }
}

bool MenuOnlineState::isMultiplayerMode() { return gameMode == 1 || gameMode == 2 || gameMode == 3; }
bool MenuOnlineState::isOnlineMode() { return gameMode == 2 || gameMode == 3; }
// Type 7, one player against the computer, does not count, nor does mode 0, which enter sets while
// the menu is open.
bool MenuOnlineState::isOfflineOneVsOne() const
{
    return gameMode != 0 && gameMode != 2 && gameMode != 3 && matchType == 2;
}

// With a session connected, byte 7 of its settings decides and the local choice is ignored: a
// local 1 with a session byte of 0 gives false. If the settings cannot be had, the answer is false
// too.
bool MenuOnlineState::areArtifactsEnabled() const
{
    const Services& s = services();
    if (s.sessionConnected && s.sessionConnected()) {
        const uint8_t* settings = s.matchSettings ? s.matchSettings() : nullptr;
        return settings && settings[7] != 0;
    }
    return artifactsEnabled != 0;
}

// Two-player types 2 and 7 get 60 seconds and the rest 120, so type 4 gives 120. With the clock
// off the result is 0, which callers must not take as a turn that has run out.
int32_t MenuOnlineState::getTurnSeconds(bool clockOn) const
{
    if (!clockOn) return 0;
    return matchType == 2 || matchType == 7 ? 60 : 120;
}

void MenuOnlineState::setInvitationJoin(bool join, uint64_t lobbyId, bool needsUserCheck)
{
    invitePending = join ? 1 : 0;
    inviteNeedsUserCheck = needsUserCheck ? 1 : 0;
    // Cancelling leaves the old inviteLobbyId in place, so the id means something only while
    // invitePending is set.
    if (!join) return;
    inviteLobbyId = lobbyId;
    // An invitation can arrive in the middle of a campaign: the battles to come are versus battles.
    gameSetup().versusBattleFlag = true;
    gameSetup().campaignBattleFlag = false;
}

// ---------------------------------------------------------------- settings

int32_t MenuOnlineState::nextMatchType(int32_t page, int32_t type)
{
    if (page == PAGE_OFFLINE) return type == 2 ? 7 : type == 7 ? 2 : type;
    if (page == PAGE_QUICK) return type == 2 ? 4 : type == 4 ? 0 : 2;
    return type == 2 ? 4 : type == 4 ? 2 : type;
}

void MenuOnlineState::cycleMatchType() { matchType = nextMatchType(page, matchType); }

const char* MenuOnlineState::settingWindowName(int32_t p, const char* name)
{
    if (!name) return nullptr;
    // Page 1 has no column in the settings table, so its invite button must be answered before the
    // column test rejects the page.
    if (std::strcmp(name, "invite") == 0 && p == PAGE_MATCHMAKING) return "matchmakingEntryMenu/inviteButton";
    const int32_t column = settingsColumn(p);
    if (column < 0) return nullptr;
    for (const SettingName& s : kSettings)
        if (std::strcmp(s.name, name) == 0) return s.byPage[column];
    return nullptr;
}

// Compares the full window name with the one this page uses, so the same logical name works on
// several pages. A setting the page lacks gives null and therefore false, such as clock_setting on
// page 9.
bool MenuOnlineState::isSettingWindow(const CEGUI::Window* window, const char* name) const
{
    const char* wanted = settingWindowName(page, name);
    return window && wanted && windowName(window) == wanted;
}

// Runs on each update that reaches a settings page, so a toggled value shows up without the toggle
// code touching any window.
void MenuOnlineState::refreshLabels()
{
    CEGUI::Window* root = pageWindow(page);
    if (!root) return;
    struct Label {
        const char* button;
        std::u16string text;
    };
    auto onOff = [](bool on) { return Locale::getString(0, on ? kTextOn : kTextOff); };
    // An empty result means the page has no text for this type; the loop below then skips the
    // label. Types 6 and 7 are named only on the offline page.
    auto typeText = [this](bool offlinePage) -> std::u16string {
        switch (matchType) {
        case 0: return Locale::getString(0, 506);
        case 2: return Locale::getString(0, 516);
        case 4: return Locale::getString(0, 517);
        case 6: return offlinePage ? Locale::getString(0, 518) : std::u16string();
        case 7: return offlinePage ? ascii("1 vs AI") : std::u16string();
        default: return std::u16string();
        }
    };
    // The host page fills all four entries, so a fifth label needs a larger array.
    Label labels[4];
    int32_t n = 0;
    switch (page) {
    case PAGE_OFFLINE:
        labels[n++] = {"mpSettingsMenu_Offline/Gametype", typeText(true)};
        labels[n++] = {"mpSettingsMenu_Offline/clockButt", onOff(clockEnabled)};
        labels[n++] = {"mpSettingsMenu_Offline/artifactB", onOff(artifactsEnabled)};
        break;
    case PAGE_QUICK: labels[n++] = {"mpSettingsMenu_Quick/maxPlayersButton", typeText(false)}; break;
    case PAGE_VS_COMPUTER:
        labels[n++] = {"mpSettingsMenu_1vsAI/clockButt", onOff(clockEnabled)};
        labels[n++] = {"mpSettingsMenu_1vsAI/artifactB", onOff(artifactsEnabled)};
        break;
    case PAGE_HOST_SETTINGS:
        labels[n++] = {"mpSettingsMenu/maxPlayersButton", matchType == 0 ? std::u16string() : typeText(false)};
        labels[n++] = {"mpSettingsMenu/clockButton", onOff(clockEnabled)};
        labels[n++] = {"mpSettingsMenu/artifactButton", onOff(artifactsEnabled)};
        labels[n++] = {"mpSettingsMenu/Invite", Locale::getString(0, inviteOnly ? 145 : 146)};
        break;
    default: return;
    }
    GuiLock lock;
    for (int32_t i = 0; i < n; ++i) {
        // A type the page does not name keeps the label it had.
        if (labels[i].text.empty()) continue;
        // The value text sits in a child named after the button, for example
        // mpSettingsMenu_Quick/maxPlayersButton__auto__value.
        CEGUI::Window* value = findWindow(root, std::string(labels[i].button) + "__auto__value");
        // The comparison avoids setting an unchanged text again frame after frame.
        if (value && getWindowText(value) != labels[i].text) setWindowText(value, labels[i].text);
    }
}

// ---------------------------------------------------------------- layouts

void MenuOnlineState::loadLayouts()
{
    if (layoutsLoaded) return;
    GuiLock lock;
    // Without a GUI (tests of the rules) the screen has no windows.
    if (!CEGUI::System::getSingletonPtr()) return;
    // Set only after the GUI is known to exist, so a call made too early can be repeated. A layout
    // that fails to load is not tried again: its slot stays null and the page is handled as one
    // without a window.
    layoutsLoaded = true;
    const bool narrow = narrowScreen();
    CEGUIManager::loadScheme(narrow ? "multiplayer_SD.scheme" : "multiplayer.scheme", false);
    for (int32_t p = 0; p < PAGE_COUNT; ++p) {
        const char* name = narrow ? PAGES[p].narrowLayout : PAGES[p].layout;
        if (!*name) continue;
        CEGUI::Window* window = CEGUIManager::createLayout(std::string(name) + ".layout");
        // A narrow form the data lacks falls back to the wide one.
        if (!window && narrow) window = CEGUIManager::createLayout(std::string(PAGES[p].layout) + ".layout");
        pageWindows[p] = window;
        if (window) hideWindowForced(window);
    }
    // A second pointer to page 7's window, not a window of its own, so releaseLayouts clears it
    // without destroying it again.
    connectingWindow = pageWindows[PAGE_CONNECTING];
    m_layoutXml.load(std::string(MenuLayoutXml::MENU_DATA_DIRECTORY) + "onlinemenu.xml");
}

void MenuOnlineState::releaseLayouts()
{
    if (!layoutsLoaded) return;
    GuiLock lock;
    // Taken by reference so that the slot itself becomes null after its window is destroyed.
    for (CEGUI::Window*& window : pageWindows) {
        if (window) {
            releaseWindowTree(window);
            CEGUIManager::destroyLayout(window);
        }
        window = nullptr;
    }
    connectingWindow = nullptr;
    currentWindow = nullptr;
    layoutsLoaded = false;
}

// ---------------------------------------------------------------- life cycle

void MenuOnlineState::loadOnce(PreloadContext* context)
{
    // An aborted load leaves resourcesLoaded false and registers no font.
    if (context && context->isAborted()) return;
    loadLayouts();
    addResourceId(kMenuFont);
    resourcesLoaded = true;
}

// The windows are kept here; the destructor releases them, so a later visit can reuse them.
void MenuOnlineState::unloadOnce()
{
    resourcesLoaded = false;
}

void MenuOnlineState::preload(PreloadContext* context)
{
    if (context && context->isAborted()) return;
    loadLayouts();
    g_flows->reloadXpRules();
}

void MenuOnlineState::enter()
{
    MenuState::enter();
    loadLayouts();
    backgroundActor = SceneActorPool::createByIndex(kBackgroundActor, 0.0f, 0.0f);
    pendingPrompt = PendingPrompt{};
    // A player who leaves an offline match lands here: the next Enter must not open an online lobby.
    entryFocus = gameMode == 1 ? 1 : 0;
    gameMode = 0;
    SoundSystem::freeSfxGroups();
    MusicDirector::playMultiplayerMenus();
    SoundSystem::playAmbience(kAmbience);
    {
        GuiLock lock;
        // Remembered before a page installs itself as the root window, because exit has to put
        // this one back.
        savedSheet = guiSheet();
        for (CEGUI::Window* window : pageWindows)
            if (window) hideWindowForced(window);
        if (CEGUI::Window* lobby = pageWindows[PAGE_LOBBY]) {
            lobbyStorage.emplace();
            // lobbyList points into the optional, so it is valid only between enter and exit. Rows
            // lobbyslot1 to lobbyslot7 that the layout lacks are left out.
            lobbyList = &*lobbyStorage;
            for (int32_t row = 1; row <= 7; ++row)
                if (CEGUI::Window* w = findWindow(lobby, "lobbyslot" + std::to_string(row))) lobbyList->addRow(w);
            lobbyList->subscribeRows(&onLobbyRowClicked);
        }
    }
    currentWindow = nullptr;
    // No page is open yet: onActivate ignores input, and update opens the first page after a short
    // wait.
    page = -1;
    clock = 0.0f;
    pageTime = clock;
    startRequest = 0;
    entered = true;
    // Comes after page and startRequest are reset, so a page chosen by the flows here is not
    // overwritten.
    if (invitePending) g_flows->checkInvitation(*this);
    setMenuPresence();
}

void MenuOnlineState::exit()
{
    // Cleared first because goBack can pop the screen from inside update, which tests this flag
    // before it goes on.
    entered = false;
    // The base restores a sheet of its own (none): ours is restored after it.
    MenuState::exit();
    mainNavigation.clear();
    hintNavigation.clear();
    popupNavigation.clear();
    hintBackItem = hintRefreshItem = hintProfileItem = nullptr;
    {
        GuiLock lock;
        setGuiSheet(savedSheet);
        savedSheet = nullptr;
        for (CEGUI::Window* window : pageWindows)
            if (window) {
                // A page keeps the input capture it was given: the next screen needs it back.
                window->releaseInput();
                hideWindowForced(window);
                releaseWindowTree(window);
            }
        // The pointer is dropped together with the list it points into, so later tests of
        // lobbyList see null.
        lobbyList = nullptr;
        lobbyStorage.reset();
    }
    currentWindow = nullptr;
    // The request lasts for one visit. enter does not clear it, so it can be made before the
    // screen opens.
    openVersusComputerPage = 0;
    if (backgroundActor) SceneActorPool::release(backgroundActor);
    backgroundActor = nullptr;
}

// ---------------------------------------------------------------- pages

void MenuOnlineState::applyPageSettings(int32_t p)
{
    switch (p) {
    case PAGE_HOST_SETTINGS:
        matchType = 2;
        clockEnabled = artifactsEnabled = inviteOnly = 0;
        break;
    case PAGE_OFFLINE:
        matchType = 2;
        clockEnabled = artifactsEnabled = 0;
        break;
    case PAGE_QUICK:
        matchType = 0;
        clockEnabled = artifactsEnabled = 0;
        break;
    case PAGE_VS_COMPUTER:
        matchType = 7;
        clockEnabled = artifactsEnabled = 0;
        break;
    default: return;
    }
    buildItems();
    selectedLobby = 0;
}

void MenuOnlineState::showPage(int32_t p)
{
    if (p < 0 || p >= PAGE_COUNT) return;
    // Waiting pages do not become the root window, take no input capture and get no hint bar;
    // their popup comes from the flows.
    const bool waiting = p == PAGE_SEARCHING || p == PAGE_HOST_WAITING || p == PAGE_CONNECTING;
    CEGUI::Window* window = pageWindows[p];
    if (window) {
        GuiLock lock;
        showWindowForced(window);
        CEGUI::Window* previous = currentWindow;
        currentWindow = window;
        hintNavigation.clear();
        popupNavigation.clear();
        // These point into the page being left, and onActivate tests hintBackItem against clicks,
        // so they must not survive the switch.
        hintBackItem = hintRefreshItem = hintProfileItem = nullptr;
        if (!waiting) {
            setGuiSheet(window);
            window->moveToFront();
            window->captureInput();
            m_layoutXml.applySection(window, "init");
            if (services().hideTitleMenu) services().hideTitleMenu();
        }
        // Opening the same page again must not hide the window that was just shown.
        if (previous && previous != window) hideWindowForced(previous);
    }
    if ((p == PAGE_SEARCHING || p == PAGE_LOBBY || waiting) && connectingWindow) {
        GuiLock lock;
        m_layoutXml.applySection(connectingWindow, "init");
    }
    pageTime = clock;
    // Must be set before the switch below, since buildItems, applyPageSettings and showHintBar
    // work on the member page.
    page = p;
    // A popup left by the previous page is closed before the new page may open its own. The root
    // window then returns to the last page that had one, which covers pages without a window.
    if (g_flows->isConnectingShown(*this)) {
        g_flows->hideConnecting(*this);
        GuiLock lock;
        if (currentWindow) setGuiSheet(currentWindow);
    }
    const Services& s = services();
    // A page without items must not act on the items of the page before it.
    if (!pageItems(p)) mainNavigation.clear();
    switch (p) {
    case PAGE_ENTRY:
        if (s.setSessionFlag) s.setSessionFlag(false);
        buildItems();
        break;
    case PAGE_MATCHMAKING:
        quickSearchPending = 0;
        if (s.setSessionFlag) s.setSessionFlag(true);
        selectedLobby = 0;
        buildItems();
        if (CEGUI::Window* quick = findWindow(window, "matchmakingEntryMenu/quickBattle")) {
            GuiLock lock;
            quick->captureInput();
        }
        break;
    case PAGE_SEARCHING:
        // -1 accepts lobbies of any size, and -1 as the selection means no row is chosen.
        matchType = -1;
        selectedLobby = -1;
        lobbyListPending = 1;
        if (lobbyList) {
            GuiLock lock;
            lobbyList->select(-1);
        }
        g_flows->showConnecting(*this, 659);
        break;
    case PAGE_LOBBY:
        matchType = -1;
        if (lobbyList) {
            GuiLock lock;
            lobbyList->setItemCount(0);
        }
        break;
    case PAGE_HOST_WAITING: g_flows->showConnecting(*this, 509); break;
    case PAGE_CONNECTING: g_flows->showConnecting(*this, 510); break;
    default: applyPageSettings(p); break;
    }
    // Last, because it gives the input capture back to the page's root window once the bar is
    // found.
    if (!waiting && window) showHintBar();
}

void MenuOnlineState::buildItems()
{
    mainNavigation.clear();
    CEGUI::Window* root = pageWindow(page);
    const char* const* items = pageItems(page);
    if (!root || !items) return;
    GuiLock lock;
    // Items missing from the layout are skipped, which moves later ones up: focus indexes count
    // the windows found, not the table entries.
    for (const char* const* name = items; *name; ++name)
        if (CEGUI::Window* item = findWindow(root, *name)) mainNavigation.addItem(item);
    mainNavigation.refreshFocus();
    // The entry page starts on entryFocus: after an offline match that is 1, the offline button in
    // kPage0. Other pages start on their first item.
    mainNavigation.setFocus(kPlayer, page == PAGE_ENTRY ? entryFocus : 0, true);
    mainNavigation.activate(kPlayer);
    mainNavigation.setFocus(kPlayer, mainNavigation.getFocusIndex(kPlayer), true);
}

void MenuOnlineState::showHintBar()
{
    if (page < 0 || page >= PAGE_COUNT) return;
    CEGUI::Window* root = pageWindow(page);
    const char* infos = PAGES[page].infoWindow;
    if (!root || !*infos) return;
    GuiLock lock;
    CEGUI::Window* bar = findWindow(root, infos);
    if (!bar) return;
    // The lobby's bar keeps its own text, and a missing string leaves the text from the layout.
    if (page != PAGE_LOBBY && Locale::findString(0, kHintText)) setWindowText(bar, Locale::getString(0, kHintText));
    hintNavigation.clear();
    const std::string prefix = std::string(infos) + "/";
    if (page == PAGE_LOBBY) {
        hintRefreshItem = findWindow(bar, prefix + "refresh");
        hintProfileItem = findWindow(bar, prefix + "profile");
        hintNavigation.addItem(hintRefreshItem);
        hintNavigation.addItem(hintProfileItem);
    }
    hintBackItem = findWindow(bar, prefix + "back");
    hintNavigation.addItem(hintBackItem);
    hintNavigation.configure(1, hintNavigation.size(), true);
    root->captureInput();
}

void MenuOnlineState::openSettingsPage(int32_t p)
{
    playMenuSelectSound();
    if (p == PAGE_OFFLINE) g_flows->requestLeaderboardEntries();
    showPage(p);
}

void MenuOnlineState::startOfflineMatch()
{
    playMenuSelectSound();
    gameMode = 1;
    // From here onActivate ignores input, so the choice cannot change during the half-second fade.
    // finishStart picks the request up once the screen is covered.
    startRequest = 1;
    BgEffect::fadeToColour(0.0f, 0.0f, 0.0f, 0.5f, false);
}

// Differs from the offline start in the game mode: 2 makes finishStart check for a live session
// before it leaves the menu.
void MenuOnlineState::startOnlineMatch()
{
    gameMode = 2;
    startRequest = 1;
    BgEffect::fadeToColour(0.0f, 0.0f, 0.0f, 0.5f, false);
}

void MenuOnlineState::onActivate()
{
    // Input is dropped while a match is starting, before the first page opens, and while another
    // state lies on top.
    if (startRequest || page == -1 || !onTop(this)) return;
    const int32_t side = MenuPolling::step(mainNavigation, kPlayer);
    CEGUI::Window* focused = mainNavigation.getFocusedItem(kPlayer);
    if (side != 0 || mainNavigation.getStateFlagA() || mainNavigation.getStateFlagB()) {
        if (isSettingWindow(focused, "artifact_setting")) artifactsEnabled = artifactsEnabled ? 0 : 1;
        else if (isSettingWindow(focused, "clock_setting")) clockEnabled = clockEnabled ? 0 : 1;
        else if (isSettingWindow(focused, "gametype")) cycleMatchType();
        else if (windowName(focused) == "mpSettingsMenu/Invite") inviteOnly = inviteOnly ? 0 : 1;
        // The flags are cleared once handled, so one press does not toggle the setting again on
        // the next frame.
        mainNavigation.clearStateFlags();
    }
    const bool activated = mainNavigation.wasActivated(kPlayer);
    // Reset right after reading, before any branch can return, so a press counts once.
    mainNavigation.resetActivation(kPlayer);
    if (!activated) {
        // The flows see the hint bar first; when they take the frame, the back test is skipped.
        if (g_flows->handleHintBar(*this)) return;
        float x = 0.0f, y = 0.0f;
        const bool clicked = MenuPolling::pointerClicked(&x, &y);
        if ((clicked && hintBackItem && MenuPolling::windowContains(hintBackItem, x, y)) || MenuPolling::backPressed())
            goBack();
        hintNavigation.resetActivation(kPlayer);
        popupNavigation.resetActivation(kPlayer);
        return;
    }
    const std::string name = windowName(focused);
    // A press on a setting row changes it; only the start row starts.
    if (isSettingWindow(focused, "artifact_setting") || isSettingWindow(focused, "clock_setting") ||
        isSettingWindow(focused, "gametype"))
        return;
    if (isSettingWindow(focused, "start_game")) {
        if (page == PAGE_OFFLINE || page == PAGE_VS_COMPUTER) startOfflineMatch();
        else g_flows->startOnline(*this, page);
    } else if (name == "multiplayerEntryMenu/onlineButton") {
        g_flows->openOnline(*this);
    } else if (name == "multiplayerEntryMenu/offlineButton") {
        openSettingsPage(PAGE_OFFLINE);
    } else if (name == "matchmakingEntryMenu/quickBattle") {
        openSettingsPage(PAGE_QUICK);
    } else if (name == "matchmakingEntryMenu/hostButton") {
        openSettingsPage(PAGE_HOST_SETTINGS);
    } else if (name == "matchmakingEntryMenu/searchButton") {
        g_flows->searchLobbies(*this);
    } else if (name == "matchmakingEntryMenu/inviteButton") {
        g_flows->inviteFriends(*this);
    }
    hintNavigation.resetActivation(kPlayer);
    popupNavigation.resetActivation(kPlayer);
}

// Returns true when it used the frame, and update then stops. A covered screen with no request is
// simply faded in, as when the menu is entered from black.
bool MenuOnlineState::finishStart()
{
    if (!BgEffect::isCovered()) return false;
    if (startRequest == 1) {
        if (g_flows->isConnectingShown(*this)) {
            g_flows->hideConnecting(*this);
            GuiLock lock;
            if (currentWindow) setGuiSheet(currentWindow);
        }
        const Services& s = services();
        // An online match needs a session that is still connected; offline modes skip the test. If
        // it was lost during the fade, the code falls through, drops the request and fades the
        // menu back in.
        if (!isOnlineMode() || (s.isConnectedToSession && s.isConnectedToSession())) {
            if (s.clearArtifactChoices) s.clearArtifactChoices();
            GameState* heroSelect = s.heroSelect ? s.heroSelect() : nullptr;
            IEngine* application = IEngine::published();
            if (heroSelect && application) {
                // startRequest stays 1 here, which keeps input off until the next enter clears it.
                application->changeState(heroSelect);
                return true;
            }
        }
        startRequest = 0;
    }
    if (startRequest == 0) BgEffect::fadeFromColour(0.0f, 0.0f, 0.0f, 1.0f, false, false);
    return true;
}

void MenuOnlineState::update(float frameTime)
{
    clock += frameTime;
    processPendingPop();
    if (page == PAGE_LOBBY && lobbyList) {
        GuiLock lock;
        // Copies the list's selection into the field that the online flows read.
        selectedLobby = lobbyList->getSelection();
        lobbyList->select(selectedLobby);
    }
    onActivate();
    // Going back may have popped the screen already.
    if (!entered) return;
    if (finishStart()) return;
    if (g_flows->updatePrompt(*this)) return;
    if (page == -1) {
        // With frames of 0.03 seconds the clock reads 0.03, 0.06, 0.09 and 0.12, so the fourth
        // update opens the page, provided no fade or prompt takes that frame.
        if (clock - pageTime > 0.1f) showPage(openVersusComputerPage ? PAGE_VS_COMPUTER : PAGE_ENTRY);
        return;
    }
    switch (page) {
    case PAGE_HOST_SETTINGS:
    case PAGE_OFFLINE:
    case PAGE_QUICK:
    case PAGE_VS_COMPUTER: refreshLabels(); break;
    case PAGE_ENTRY:
    case PAGE_MATCHMAKING: break;
    default: g_flows->updatePage(*this, page, frameTime); break;
    }
}

// Lobby, host settings and quick match go back to matchmaking; the entry and one-against-computer
// pages leave the screen; the rest go to the entry page. The steps that stay inside the menu also
// leave the session.
void MenuOnlineState::goBack()
{
    mainNavigation.clear();
    playMenuBackSound();
    const Services& s = services();
    if (page == PAGE_LOBBY || page == PAGE_HOST_SETTINGS || page == PAGE_QUICK) {
        if (s.leaveSession) s.leaveSession();
        showPage(PAGE_MATCHMAKING);
        return;
    }
    if (page != PAGE_ENTRY && page != PAGE_VS_COMPUTER) {
        if (s.leaveSession) s.leaveSession();
        showPage(PAGE_ENTRY);
        return;
    }
    IEngine* application = IEngine::published();
    if (!application) return;
    application->popState();
    GameState* title = s.titleMenu ? s.titleMenu() : nullptr;
    // The title screen is often directly below and only needs restoring. If another state is on
    // top after the pop, the title is changed to explicitly.
    if (title && application->isTopState(title)) {
        if (s.restoreTitleMenu) s.restoreTitleMenu();
    } else if (title) {
        application->changeState(title);
    }
}

// The engine pointer is set before the screen is published, so code that reaches it through
// onlineMenu finds it filled in.
void createOnlineMenuState(Engine* engine)
{
    auto* screen = new MenuOnlineState();
    screen->engine = engine;
    setOnlineMenu(screen);
}

void forgetOnlineMenuState(Engine*)
{
    // Deleting null is harmless, so this may run even if no screen was made.
    delete onlineMenu();
    setOnlineMenu(nullptr);
}
