/*
 * Makes the title, options, save-slot and controls screens and fills the service tables through
 * which the menus reach each other, the engine, the network session and the platform overlay. The
 * functions in the unnamed namespace are the entries of those tables: they look their target up at
 * each call, so a table can be filled before the screen behind it exists. createMenuScreens wires
 * the title, options and versus menus, createSlotAndControlScreens the other two, and
 * forgetSlotAndControlScreens takes those two down again.
 */
#include "src/Game/MenuState/title/MenuScreens.h"

#include "src/Game/MenuState/adventure/MenuAdvPause.h"
#include "src/Game/MenuState/versus/MenuHeroSelectState.h"
#include "src/Game/MenuState/online/MenuOnlineState.h"
#include "src/Game/MenuState/adventure/MenuAdvPause.h"
#include "src/Game/MenuState/campaign/MenuCampaignSelect.h"
#include "src/Game/MenuState/title/MenuControlConfig.h"
#include "src/Game/MenuState/title/MenuOptionState.h"
#include "src/Game/MenuState/title/MenuSlotSelect.h"
#include "src/Game/MenuState/common/MenuServices.h"
#include "src/Game/MenuState/title/MenuTitleState.h"
#include "src/Game/MenuState/common/QELEventListener.h"
#include "src/Game/MenuState/title/UserCheckProgram.h"
#include "foundation/IEngine.h"
#include "foundation/Network/HNetwork.h"
#include "foundation/Services/SystemEventProcessor.h"
#include "steam_api.h"
#include "src/Engine.h"
#include "src/Game/MapState/ProgramScriptServices.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Network/NetworkService.h"

namespace {

// A pointer to a function returning MenuOptionState* does not convert to one returning GameState*,
// so the conversion to the base class needs a wrapper. titleScreen and controlsScreen exist for
// the same reason.
GameState* optionsScreen() { return optionsMenu(); }

// Reads the engine's member at each call, so a map state made or replaced after the wiring is
// still found.
GameState* adventureMap()
{
    Engine* application = getEngine();
    return application ? application->mapState : nullptr;
}

// The options close back onto the pause menu or the title, whichever is on the stack.
void restoreTitle()
{
    IEngine* application = IEngine::published();
    // The pause menu is tested first, so it wins if the title is active as well. With neither
    // active nothing is restored.
    if (MenuAdvPause* pause = pauseScreen(); pause && application && application->isStateActive(pause)) {
        pause->returnFromSubScreen();
        return;
    }
    MenuTitleState* title = titleMenu();
    if (title && application && application->isStateActive(title)) title->restoreMenu();
}

// The title's arena entry opens the one-against-the-computer page directly.
GameState* versusMenu(bool againstComputer)
{
    MenuOnlineState* screen = onlineMenu();
    // The page request is left on the screen before the caller gets it, so it is in place when the
    // screen is entered.
    if (screen && againstComputer) screen->requestOneVsComputerPage();
    return screen;
}

GameState* titleScreen() { return titleMenu(); }
void hideTitle()
{
    if (MenuTitleState* title = titleMenu()) title->hideMenu();
}

// A fresh match: the hero-select screen takes the versus menu's match type and starts with no teams.
GameState* freshHeroSelect()
{
    MenuHeroSelectState* screen = MenuHeroSelectState::instance();
    if (!screen) return nullptr;
    // Without a versus menu the match type set earlier stays in force.
    if (MenuOnlineState* versus = onlineMenu()) MenuHeroSelectState::setMatchType(versus->getMatchType());
    screen->clearReentry();
    screen->clearTeams();
    return screen;
}

// Leaving the hero-select screen: a match against the computer was started from the title, every
// other match from the versus menu.
void leaveHeroSelect(MenuHeroSelectState*)
{
    IEngine* application = IEngine::published();
    if (!application) return;
    // The casts give both branches one type, since the two screen classes are different pointer
    // types. If the chosen screen does not exist, the hero-select screen stays where it is.
    GameState* back = MenuHeroSelectState::getMatchType() == MATCHTYPE_1VS_COMPUTER
                          ? static_cast<GameState*>(titleMenu())
                          : static_cast<GameState*>(onlineMenu());
    if (back) application->replaceState(back);
}

bool sessionConnected() { return HNetwork::isConnected(); }
// Gives null when there is no network service, so the result has to be tested before it is read.
const uint8_t* sessionMatchSettings()
{
    NetworkService* network = getNetworkService();
    return network ? network->getMatchSettings() : nullptr;
}
void leaveSession()
{
    if (NetworkService* network = getNetworkService()) network->leaveSession();
}
void setSessionFlag(bool flag)
{
    if (NetworkService* network = getNetworkService()) network->setSessionFlag(flag ? 1 : 0);
}
// Asks the network service, while sessionConnected asks HNetwork; the versus menu gets both as
// separate entries.
bool connectedToSession()
{
    NetworkService* network = getNetworkService();
    return network && network->isConnectedToSession();
}

GameState* slotScreenForTitle()
{
    MenuSlotSelect* slots = slotSelectMenu();
    // Mode 1 is the loading mode: a used slot is loaded and a free one starts a new game. It is
    // set before the screen is entered because buildScreen picks its texts and hints by mode.
    if (slots) slots->setMode(1);
    return slots;
}

GameState* controlsScreen() { return controlConfigMenu(); }

// Lets the title load the windows early. The slot screen's enter() calls load() too, which returns
// at once if this has already been done.
void loadSlotScreen()
{
    if (MenuSlotSelect* slots = slotSelectMenu()) slots->load();
}

// The screen object survives this; its next enter() loads the windows again.
void unloadSlotScreen()
{
    if (MenuSlotSelect* slots = slotSelectMenu()) slots->unload();
}

// The slot screen asks this when the user check fails: over the title it goes on to a new game,
// elsewhere it closes.
bool titleActive()
{
    MenuTitleState* title = titleMenu();
    IEngine* application = IEngine::published();
    return title && application && application->isStateActive(title);
}

// Accepts null, so the result of an instance() call can be passed straight in.
bool isActive(const GameState* state)
{
    IEngine* application = IEngine::published();
    return state && application && application->isStateActive(state);
}

// The save-slot screen closes back onto the pause menu when it was opened there, else the title.
void restoreSlotOpener()
{
    MenuAdvPause* pause = pauseScreen();
    if (pause && isActive(pause)) pause->returnFromSubScreen();
    else restoreTitle();
}

// Where the platform and session events lead besides the versus menu (the online matchmaking
// connects that): the hero-select screen, the battle, the adventure map.
void connectEventListener()
{
    // The lambdas capture nothing and find each state when they are called, so the listener can be
    // connected before those states are made.
    QELEventListener::Services& l = QELEventListener::services();
    l.isHeroSelectActive = [] { return isActive(MenuHeroSelectState::instance()); };
    l.heroSelect = []() -> GameState* { return MenuHeroSelectState::instance(); };
    l.isPuzzleActive = [] { return isActive(PuzzleState::instance()); };
    l.hasCommandLineJoin = [] {
        Engine* application = getEngine();
        return application && application->hasPendingLobbyJoin();
    };
    l.resetAdventure = [] {
        Engine* application = getEngine();
        if (application && application->mapState) resetAdventureMap(application->mapState);
    };
}

// The achievements page of the platform's overlay, when the platform offers one.
bool platformOverlayEnabled()
{
    // SteamUtils gives null when the Steam API is not running, which counts here as no overlay.
    ISteamUtils* utils = SteamUtils();
    return utils && utils->IsOverlayEnabled();
}
bool platformOverlayActive() { return SystemEventProcessorWin32::getInstance().isOverlayActive(); }
void openPlatformOverlay(const char* page)
{
    if (ISteamFriends* friends = SteamFriends()) friends->ActivateGameOverlay(page);
}

} // namespace

// The engine must not be null. Each screen is recorded twice, through its setter and in the
// engine's member, and both have to name the same object.
void createMenuScreens(Engine* application)
{
    auto* title = new MenuTitleState();
    auto* options = new MenuOptionState();
    title->engine = application;
    options->engine = application;
    setTitleMenu(title);
    setOptionsMenu(options);
    application->titleMenuState = title;
    application->optionsMenuState = options;
    MenuTitleState::services().options = &optionsScreen;
    MenuTitleState::services().mapState = &adventureMap;
    MenuTitleState::services().markTime = &markTime;
    MenuTitleState::services().remapFont = &remapFontIndex;
    MenuTitleState::services().overlayEnabled = &platformOverlayEnabled;
    MenuTitleState::services().overlayActive = &platformOverlayActive;
    MenuTitleState::services().openOverlay = &openPlatformOverlay;
    MenuTitleState::services().setMenuPresence = &setMenuPresence;
    MenuOptionState::services().restoreOpener = &restoreTitle;

    MenuTitleState::services().onlineMenu = &versusMenu;
    // The table is static, so it can be filled here whether or not a versus menu has been made.
    MenuOnlineState::Services& v = MenuOnlineState::services();
    v.heroSelect = &freshHeroSelect;
    v.titleMenu = &titleScreen;
    v.hideTitleMenu = &hideTitle;
    v.restoreTitleMenu = &restoreTitle;
    v.sessionConnected = &sessionConnected;
    v.matchSettings = &sessionMatchSettings;
    v.leaveSession = &leaveSession;
    v.setSessionFlag = &setSessionFlag;
    v.isConnectedToSession = &connectedToSession;
    MenuHeroSelectState::setScreenSwitches(&leaveHeroSelect, nullptr);

    connectEventListener();
    // The controls and slot screens are made by createSlotAndControlScreens; until then these
    // entries return null or do nothing.
    MenuOptionState::services().controlConfig = &controlsScreen;
    MenuTitleState::services().slotSelect = &slotScreenForTitle;
    MenuTitleState::services().loadSlotSelect = &loadSlotScreen;
    MenuTitleState::services().unloadSlotSelect = &unloadSlotScreen;
}

void createSlotAndControlScreens(Engine* application)
{
    auto* slots = new MenuSlotSelect();
    slots->engine = application;
    setSlotSelectMenu(slots);
    MenuSlotSelect::Services& s = MenuSlotSelect::services();
    s.isTitleActive = &titleActive;
    s.startNewGame = &startNewGameOnMap;
    s.continuePrologue = &continuePrologueOnMap;
    s.restoreOpener = &restoreSlotOpener;
    s.campaignSelect = []() -> GameState* { return campaignSelectScreen(); };
    // The slot screen pushes the saving message when none is on top and pops it while one is, so
    // these three entries work as a set.
    s.isSavingMessageOnTop = &isMessagePopupOnTop;
    s.showSavingMessage = [] { pushMessagePopup(771); };
    s.closeSavingMessage = &popMessagePopup;
    // A chapter's end saves through the slots in mode 2.
    setSaveSlotMenuOpener([](int32_t mode) {
        MenuSlotSelect* screen = slotSelectMenu();
        IEngine* engine = IEngine::published();
        if (!screen || !engine) return;
        // The mode goes in before the push, because the screen reads it while it builds itself.
        screen->setMode(mode);
        engine->pushState(screen);
    }, [] {
        MenuSlotSelect* screen = slotSelectMenu();
        IEngine* engine = IEngine::published();
        return screen && engine && engine->isStateActive(screen);
    });
    // Unlike the table entries, this is a plain pointer to the screen, so
    // forgetSlotAndControlScreens has to clear it.
    MenuAdvPause::subScreens().saveSlots = slots;
    MenuAdvPause::subScreens().setSaveMode = [](int32_t mode) {
        if (MenuSlotSelect* screen = slotSelectMenu()) screen->setMode(mode);
    };
    auto* controls = new MenuControlConfig();
    controls->engine = application;
    setControlConfigMenu(controls);
}

// Undoes createSlotAndControlScreens. Deleting a null screen does nothing, so it can also run when
// the screens were never made.
void forgetSlotAndControlScreens(Engine*)
{
    delete slotSelectMenu();
    delete controlConfigMenu();
    // The wrappers left in the title's and options' tables look the screens up through these
    // accessors, so from here on they find null instead of a deleted object.
    setSlotSelectMenu(nullptr);
    setControlConfigMenu(nullptr);
    MenuSlotSelect::services() = {};
    MenuAdvPause::subScreens().saveSlots = nullptr;
    setSaveSlotMenuOpener(nullptr);
    MenuAdvPause::subScreens().setSaveMode = nullptr;
}
