/*
 * Runs the pause menu with two faces, an item menu for the adventure and battles and a player list
 * for online matches, chosen by onlineLayout before the push. One long-lived object loads its
 * windows in the constructor; enter resets the state of the last opening, takes over the GUI sheet
 * and pauses the sound, and exit gives both back. An update settles the prompt first, then the
 * quit fade, then the input. Item handlers leave a questionId for askQuestion, and a confirmed
 * exit passes through quitting and the fade to finishQuit.
 */
#include "MenuAdvPause.h"

#include <CEGUI/CEGUI.h>

#include "src/Game/MenuState/versus/GameSetup.h"
#include "src/Game/MenuState/versus/MenuArtifactState.h"
#include "src/Game/MenuState/versus/MenuBattleIntroState.h"
#include "src/Game/MenuState/versus/MenuHeroSelectState.h"
#include "src/Game/MenuState/online/MenuOnlineState.h"
#include "src/Game/MenuState/title/MenuOptionState.h"
#include "src/Game/MenuState/common/MenuPolling.h"
#include "src/Game/MenuState/common/MenuPromptState.h"
#include "src/Game/MenuState/common/MenuServices.h"
#include "src/Game/MenuState/title/MenuSlotSelect.h"
#include "src/Game/MenuState/title/MenuTitleState.h"
#include "src/Game/MenuState/versus/MenuUnitSelect.h"
#include "src/Game/MenuState/online/OnlineMatchmaking.h"
#include "src/Game/MenuState/common/MenuResources.h"
#include "foundation/BgEffect.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/GuiLock.h"
#include "foundation/IEngine.h"
#include "foundation/InputMapping/GameInputs.h"
#include "foundation/InputMapping/MenuKeyCodes.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Managers/SoundSystem.h"
#include "foundation/Menu/CEGUIManager.h"
#include "foundation/Services/OnlineStatsRecords.h"
#include "foundation/Services/PlayerLeaderboardStats.h"
#include "foundation/Services/SystemEventProcessor.h"
#include "guirenderer/Gui07.h"
#include "guirenderer/GuiKeys.h"
#include "guirenderer/VorneWidgets.h"
#include "src/Engine.h"
#include "src/Game/MapState/MapState.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Network/NetPlayer.h"
#include "src/Network/NetworkService.h"
#include "src/Saves/Profile.h"
#include "src/Script/Script.h"
#include "src/UI/qel_behaviours/ClickableOverlayManager.h"
#include "steam_api.h"

namespace {

// Both navigations run under index 0 whichever controller paused; pausingController goes to the
// prompts.
constexpr int32_t kPlayer = 0;
constexpr int32_t kTextHint = 548;
constexpr int32_t kTextPlayers = 434;
constexpr int32_t kTextEndBattle = 223;
constexpr int32_t kTextSkipTutorial = 406;
constexpr int32_t kTextNoAchievements = 570;
constexpr int32_t kTextLevel = 238;
constexpr int32_t kTextRank = 483;
constexpr int32_t kTextKickHint = 558;
constexpr int32_t kTextProfileHint = 776;
constexpr int32_t kTextBackHint = 563;
constexpr int32_t kPadDevice = 4;
constexpr int32_t kMouseDevice = 8;
constexpr float kStreakSeconds = 180.0f;

// Owned here: createPauseScreen sets it, forgetPauseScreen deletes it, and the destructor clears
// it if it still points at the dying object.
MenuAdvPause* g_pause = nullptr;

// The order matters: the constructor stores the window of entry i in items[i], which handleItems
// compares by RESUME, SAVE and the other indices.
const char* const kItemNames[MenuAdvPause::ITEM_COUNT] = {"advpause/resume",      "advpause/save",
                                                          "advpause/options",     "advpause/leaderboard",
                                                          "advpause/achievements", "advpause/exit"};

std::u16string decimal(int32_t value)
{
    // Digits and the minus sign are ASCII, so widening char by char gives valid UTF-16.
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

int32_t lastDeviceKind()
{
    // Without a manager the answer is 0, which matches neither kPadDevice nor kMouseDevice.
    const ClickableOverlayManager* manager = ClickableOverlayManager::existing();
    return manager ? manager->getLastDeviceKind() : 0;
}

} // namespace

// ---- the factory ---------------------------------------------------------------------------------------

void createPauseScreen(Engine* engine)
{
    auto* screen = new MenuAdvPause;
    screen->engine = engine;
    g_pause = screen;
}

void forgetPauseScreen(Engine*)
{
    delete g_pause;
    g_pause = nullptr;
}

MenuAdvPause* pauseScreen() { return g_pause; }

void openPauseMenu(int32_t controller, bool onlineLayout)
{

    // A quick second request (keys pressed while the pause still loads) would stack a second
    // pause over the first, whose menu then answers nothing.
    if (!g_pause || GameStateMachine::willBeOnStack(g_pause)) return;
    // Both are set before the push because enter reads the layout to choose the face.
    g_pause->setPausingController(controller);
    g_pause->setOnlineLayout(onlineLayout);
    GameStateMachine::push(g_pause);
}

MenuAdvPause::SubScreens& MenuAdvPause::subScreens()
{
    // One table shared by all callers. An unset saveSlots or leaderboard makes that item open
    // nothing, while an unset online or title falls back to the standard menu.
    static SubScreens screens;
    return screens;
}

// ---- construction -------------------------------------------------------------------------------------

MenuAdvPause::MenuAdvPause()
{
    displayName = "MENU ADVENTURE PAUSE STATE";
    reset();
    yesLabel = Locale::getString(0, TEXT_YES);
    noLabel = Locale::getString(0, TEXT_NO);
    GuiLock lock;
    // Without a GUI system the object still exists, with labels but no windows; enter and exit
    // test for the missing windows.
    if (!CEGUI::System::getSingletonPtr()) return;
    CEGUIManager::loadScheme("advpause.scheme", false);
    IEngine* application = IEngine::published();
    const bool narrow = application && application->isNarrowScreen();
    setRootWindow(CEGUIManager::createLayout("advpausebg.layout"));
    adventure = CEGUIManager::createLayout(narrow ? "advpause_SD.layout" : "advpause.layout");
    online = CEGUIManager::createLayout(narrow ? "mppauseonline_SD.layout" : "mppauseonline.layout");
    for (CEGUI::Window* w : {getRootWindow(), adventure, online})
        if (w) w->hide();
    m_layoutXml.load(std::string(MenuLayoutXml::MENU_DATA_DIRECTORY) + "advpause.xml");
    for (int32_t i = 0; i < ITEM_COUNT; ++i) items[static_cast<size_t>(i)] = findWindow(adventure, kItemNames[i]);
    infos = findWindow(adventure, "advpause/infos");
    // Index i serves player i + 1: rows[0] is P1Nameslot and levels[3] is P4LvlNbr. The same index
    // is the network slot in refreshPlayerRow.
    for (size_t i = 0; i < 4; ++i) {
        const std::string p = "P" + std::to_string(i + 1);
        rows[i] = findWindow(online, p + "Nameslot");
        levels[i] = findWindow(online, p + "LvlNbr");
        names[i] = findWindow(online, p + "Nameslot__auto__text");
    }
    // This order must match the texts that statisticTexts returns: rank, victories, defeats,
    // disconnections, streak.
    const char* const kStats[5] = {"StatRank", "WinsNbr", "LossNbr", "DisconnectionNbr", "StreakNbr"};
    for (size_t i = 0; i < 5; ++i) stats[i] = findWindow(online, kStats[i]);
}

MenuAdvPause::~MenuAdvPause()
{
    if (g_pause == this) g_pause = nullptr;
    destroyHints();
    menuNav.clear();
    playerNav.clear();
    m_layoutXml.unload();
    GuiLock lock;
    if (!CEGUI::System::getSingletonPtr()) return;
    // Outside an opening the two faces hang free of the root, so the three trees are destroyed
    // separately.
    for (CEGUI::Window* w : {adventure, online, getRootWindow()})
        if (w) CEGUIManager::destroyLayout(w);
    setRootWindow(nullptr);
    CEGUIManager::unloadSchemeByString("advpause");
}

void MenuAdvPause::loadOnce(PreloadContext*)
{
    GuiLock lock;
    gui07::acquireSchemeTextures("advpause");
}

void MenuAdvPause::unloadOnce()
{
    {
        GuiLock lock;
        // The windows are told before the release, while the scheme's textures are still held.
        for (CEGUI::Window* w : {getRootWindow(), adventure, online})
            if (w) gui07::notifyTexturesInvalidated(w);
        gui07::releaseSchemeTextures("advpause");
    }
    releaseStateResources(*this);
}

void MenuAdvPause::destroyHints()
{
    // The manager knows hintNav by its address, so it is unregistered before the list is emptied;
    // the button pointers taken from that list are dropped with it.
    if (ClickableOverlayManager* manager = ClickableOverlayManager::existing()) manager->unregister(&hintNav);
    hintNav.clear();
    backButton = kickButton = profileButton = nullptr;
}

void MenuAdvPause::reset()
{
    // Runs at construction and near the start of enter, so that a question, kick target or
    // selection left from the last opening does not carry over.
    destroyHints();
    userIds.fill(0);
    quitting = questionPending = kickAllowed = subScreenOpen = false;
    returnItem = nullptr;
    selectedSlot = 0;
    kickTarget = nullptr;
    menuNav.clear();
    playerNav.clear();
}

bool MenuAdvPause::onStack(const GameState* state) const
{
    // A null state counts as not on the stack, so callers may pass the result of instance()
    // unchecked.
    if (!state) return false;
    for (int32_t i = 0; i < GameStateMachine::depth(); ++i)
        if (GameStateMachine::stateAt(i) == state) return true;
    return false;
}

bool MenuAdvPause::battleOnStack() const { return onStack(PuzzleState::instance()); }

bool MenuAdvPause::preBattleScreenOnStack() const
{
    return onStack(MenuUnitSelect::instance()) || onStack(MenuHeroSelectState::instance()) ||
           onStack(MenuArtifactState::instance()) || onStack(MenuBattleIntroState::instance());
}

// ---- enter and exit -------------------------------------------------------------------------------------

void MenuAdvPause::enter()
{

    MenuState::enter();
    reset();
    openingFrame = true;
    // Kept for the exit question: with 3 landed saves now and 4 when exit is chosen, the adventure
    // counts as saved during this opening.
    savesAtOpen = MenuSlotSelect::landedSaves;
    // Undoes the closing up of the items from the previous opening; otherwise this opening would
    // save moved positions as the original ones.
    restoreWindows(collected, savedPositions);
    // Done before the check for windows, and exit resumes outside its own check, so pause and
    // resume stay paired even without windows.
    SoundSystem::pauseGameplayCategories();
    SoundSystem::pauseMusic();
    CEGUI::Window* root = getRootWindow();
    if (!root || !adventure || !online) return;
    {
        GuiLock lock;
        showWindow(root, true);
        messageId = -1;
        if (adventure->getParent() != root) root->addChild(adventure);
        if (online->getParent() != root) root->addChild(online);
        showWindow(adventure, true);
        showWindow(online, true);
        m_layoutXml.applySection(root, "init");
    }
    // Taken once per opening and used for the kick hint; kickSelectedPlayer tests host and battle
    // again when the kick is asked for.
    kickAllowed = gameMode == 2 && getNetworkService() && getNetworkService()->isHost() && !battleOnStack();
    if (onlineLayout) setWindowText(findWindow(online, "StatsPlayertitle"), Locale::getString(0, kTextPlayers));

    // The save item: the adventure's save slots, the battle's end outside the adventure, else nothing.
    CEGUI::Window* save = items[SAVE];
    // The dialogue is tested first, so a dialogue over the map still hides the item. A hidden item
    // is also disabled and kept out of menuNav below.
    bool saveShown = true;
    Engine* application = getEngine();
    if (application && onStack(application->dialogueState)) {
        saveShown = false;
    } else if (onStack(MapState::instance())) {
        saveShown = true;
    } else if (gameMode == 0) {
        PuzzleState* battle = PuzzleState::instance();
        setWindowText(findWindow(adventure, "advpause/save__auto__text"),
                      Locale::getString(0, battle && battle->isTutorialRunning() ? kTextSkipTutorial : kTextEndBattle));
        saveShown = Profile::getProfileStat(0, 25) != 0;
    } else {
        saveShown = false;
    }
    {
        GuiLock lock;
        if (save) save->setEnabled(saveShown);
    }
    showWindow(save, saveShown);

    // Every row also writes the one shared statistics panel, so the slots run from 3 down to 0 and
    // the panel ends up with slot 0, the one selected at opening.
    for (int32_t slot = 3; slot >= 0; --slot) refreshPlayerRow(slot);
    {
        GuiLock lock;
        keyConnection = root->subscribeEvent(CEGUI::Window::EventKeyDown,
                                             CEGUI::Event::Subscriber(&MenuAdvPause::onPlayerListKey, this));
    }
    if (onlineLayout) {
        showWindow(adventure, false);
        selectedSlot = 0;
        GuiLock lock;
        if (rows[0]) rows[0]->captureInput();
    } else {
        showWindow(online, false);
    }
    if (onlineLayout) refreshPlayerRow(0);

    // The visible items close up so that a hidden save item leaves no gap.
    {
        GuiLock lock;
        collected.assign(items.begin(), items.end());
        collectWindows(collected, savedPositions);
        if (save && saveShown) save->activate();
    }
    CEGUI::Window* previous = nullptr;
    {
        GuiLock lock;
        previous = gui07::setGUISheet(root);
        m_savedSheet = previous;
        // Remembered so that exit shows the sheet again only if it was visible before.
        savedSheetShown = previous && previous->isVisible();
        syncWindowAttachments(root);
    }
    // Over a screen that precedes a battle the old sheet stays visible behind the menu and
    // syncCoveredScreen looks after it; other sheets are hidden until exit. The clickable overlays
    // under the old sheet are switched off in both cases.
    coveredKept = previous && savedSheetShown && preBattleScreenOnStack();
    coveredHidden = false;
    if (previous) {
        if (!coveredKept) hideWindowForced(previous);
        ClickableOverlayManager::instance()->setEnabledUnder(previous, false);
    }
    playWindowPopUpSound();

    if (onlineLayout) {
        GuiLock lock;
        for (CEGUI::Window* row : rows) playerNav.addItem(row);
        playerNav.activate(kPlayer);
        playerNav.setFocus(kPlayer, 0, true);
        // The root holds the input capture: the keys reach the faces' handlers through it.
        root->subscribeEvent(CEGUI::Window::EventKeyDown,
                             CEGUI::Event::Subscriber(&NavigateBehaviour::onKeyDown, &playerNav));
        playerNav.refreshFocus();
    } else {
        {
            GuiLock lock;
            // A hidden save item is left out, or the focus could land on something the player
            // cannot see.
            for (int32_t i = 0; i < ITEM_COUNT; ++i)
                if (i != SAVE || saveShown) menuNav.addItem(items[static_cast<size_t>(i)]);
            menuNav.activate(kPlayer);
            menuNav.setFocus(kPlayer, 0, true);
            menuNav.refreshFocus();
        }
        setWindowText(infos, Locale::getString(0, kTextHint));
        attachClickableOverlay(adventure, findWindowText(infos), &hintNav, 0, kPlayer);
        backButton = hintNav.size() > 0 ? hintNav.get(0) : nullptr;
        GuiLock lock;
        adventure->activate();
        adventure->captureInput();
    }
    if (onlineLayout) refreshInfoLine();
    GuiLock lock;
    root->activate();
    root->captureInput();
}

void MenuAdvPause::exit()
{

    destroyHints();
    CEGUI::Window* root = getRootWindow();
    // The same test as in enter: where that returned early, no sheet was taken and there is
    // nothing to give back.
    if (root && adventure && online) {
        {
            GuiLock lock;
            // Over a battle there was no sheet: that is given back too, or the hidden root would
            // stay the sheet and be taken for the one to hide at the next opening.
            gui07::setGUISheet(m_savedSheet);
        }
        if (m_savedSheet && savedSheetShown) showWindowForced(m_savedSheet);
        if (m_savedSheet) ClickableOverlayManager::instance()->setEnabledUnder(m_savedSheet, true);
        GuiLock lock;
        root->removeChild(adventure);
        root->removeChild(online);
        for (CEGUI::Window* w : {root, adventure, online}) w->hide();
        keyConnection->disconnect();
        menuNav.clear();
        playerNav.clear();
        // Drops the subscription of playerNav as well, whose connection is not kept; otherwise
        // each online opening would add another handler to the long-lived root.
        root->removeEvent(CEGUI::Window::EventKeyDown);
        for (CEGUI::Window* w : {root, adventure, online}) releaseWindowTree(w);
        // The screens before a battle read their keys through their sheet: it takes the input back.
        if (m_savedSheet && preBattleScreenOnStack()) {
            m_savedSheet->activate();
            m_savedSheet->captureInput();
        }
    }
    m_savedSheet = nullptr;
    savedSheetShown = false;
    coveredKept = coveredHidden = false;
    SoundSystem::resumeGameplayCategories();
    SoundSystem::resumeMusic();
}

// ---- the frame ------------------------------------------------------------------------------------------

void MenuAdvPause::syncCoveredScreen()
{
    if (!coveredKept || !m_savedSheet) return;
    bool drawnOver = false;
    {
        GuiLock lock;
        drawnOver = getRootWindow() && gui07::getGUISheet() == getRootWindow();
    }
    // coveredHidden should be the opposite of drawnOver, so differing values mean there is nothing
    // to do. When a sub-screen takes the sheet, drawnOver false meets coveredHidden false and the
    // covered screen is hidden; on the return true meets true and it is shown again.
    if (drawnOver != coveredHidden) return;
    if (drawnOver)
        showWindowForced(m_savedSheet);
    else
        hideWindowForced(m_savedSheet);
    coveredHidden = !drawnOver;
}

void MenuAdvPause::update(float)
{
    syncCoveredScreen();
    const bool top = GameStateMachine::isTop(this);
    if (backFromSave && top) {
        backFromSave = false;
        GuiLock lock;
        if (items[SAVE]) items[SAVE]->activate();
    }
    MenuPromptState* prompt = promptInstance();
    // A message holds up the rest of the update until it is answered. Without a prompt it is
    // dropped, so the menu cannot hang on it.
    if (messageId != -1) {
        if (!prompt) {
            messageId = -1;
        } else {
            prompt->showMessage(messageId, pausingController);
            if (!prompt->hasResult()) return;
            prompt->dismiss();
            messageId = -1;
        }
    }
    if (questionPending && prompt) askQuestion();

    // The rows are filled anew in each frame, so that players who join or leave show up while the
    // list is open.
    if (onlineLayout && gameMode == 2)
        for (int32_t slot = 0; slot < 4; ++slot) refreshPlayerRow(slot);
    // The loop above leaves slot 3 in the shared statistics panel; this last refresh puts the
    // selected player's figures back.
    if (onlineLayout) refreshPlayerRow(selectedSlot);

    // The quit waits until the screen is fully covered. finishQuit changes the state, so the rest
    // of this frame is skipped.
    if (quitting && BgEffect::isCovered()) {
        finishQuit();
        return;
    }

    if (onlineLayout) {
        const int32_t focus = playerNav.getFocusIndex(kPlayer);
        // A new selection rebuilds the info line, because its kick and profile hints depend on the
        // selected player.
        if (focus >= 0 && focus != selectedSlot) {
            selectedSlot = focus;
            refreshInfoLine();
            SoundSystem::playEvent("Orvix_SFX/UI/Menu_Scroll");
        }
        if (playerNav.wasActivated(kPlayer)) {
            openProfile();
            playerNav.resetActivation(kPlayer);
        }
    }
    // Without this the navigation would go on answering beneath a prompt or sub-screen.
    menuNav.setPlayerEnabled(kPlayer, top && !subScreenOpen);
    // The press that opened the menu is still this frame's input: it must not close it again.
    // Its keys are read here all the same, so that the press counts as seen: a key the mapping still
    // reports on the next frames is then the same press, not a new one.
    const bool opening = openingFrame;
    openingFrame = false;
    if (opening)
        for (const char* input : {"MenuCancelBack", "MenuCancelBackAlt", "Start", "Select", "PlayerList"})
            MenuPolling::pressed(input);
    // While a quit fades out the input stays closed, so that no second choice can start.
    if (top && !quitting && !subScreenOpen && !opening) {
        // The menu polls its keys itself: they reach it whichever window holds the GUI's input.
        MenuPolling::step(menuNav, kPlayer);
        handleItems();
        handleBack();
    }
    if (top && !subScreenOpen) relightFocusedItem();
    processPendingPop();
}

void MenuAdvPause::relightFocusedItem()
{
    // The GUI's own button code takes the lit face away when the pointer leaves a button that holds
    // the input, though the item keeps the focus: without its light the menu shows no entry chosen.
    GuiLock lock;
    // The cast gives null for an empty focus or another widget type, and nothing is lit then.
    if (auto* button = dynamic_cast<CEGUI::VorneButton*>(menuNav.getFocusedItem(kPlayer))) button->highlight();
}

void MenuAdvPause::askQuestion()
{
    NetworkService* network = getNetworkService();
    // In these two session states a host's question stays pending and is tried again in the next
    // frame.
    if (network && network->isHost() && (network->getState() == 0 || network->getState() == 12)) return;
    MenuPromptState* prompt = promptInstance();
    // Called in each frame until there is a result; questionPending brings the update back here.
    prompt->showQuestionText(questionText, yesLabel, noLabel, false, pausingController);
    if (!prompt->hasResult()) return;
    questionPending = false;
    if (prompt->isYes()) {
        // questionId, not the text shown, decides what a yes does: the exit item shows one of two
        // texts but keeps TEXT_EXIT for both.
        if (questionId == TEXT_EXIT) {
            quitting = true;
            BgEffect::fadeToColour(0.0f, 0.0f, 0.0f, 1.0f, false);
            if (MenuOnlineState::isMultiplayerMode() && network && network->isHost()) {
                // Whether the match started and how long it ran are read before leaveSession,
                // while the session still exists.
                settleQuitStatistics(programStatsRecords(), network->isSessionStarted(), network->getElapsed());
                network->leaveSession();
            }
        } else if (questionId == TEXT_END_BATTLE || questionId == TEXT_END_NETWORK_BATTLE) {
            // The battle can only leave once the menu over it has gone: it closes without handing
            // the battle its turn back (that would undo the quit).
            if (PuzzleState* battle = PuzzleState::instance()) {
                battle->quitBattle();
                if (battleOnStack()) requestPop();
            }
        } else if (questionId == TEXT_KICK && kickTarget && network) {
            network->kickPlayer(kickTarget);
            refreshPlayerRow(selectedSlot);
            kickTarget = nullptr;
            refreshInfoLine();
        }
    }
    // Reached for yes and no alike, so the prompt closes after either answer.
    prompt->dismiss();
}

void MenuAdvPause::finishQuit()
{
    // Cleared first so that the teardown runs once.
    quitting = false;
    MapState* map = MapState::instance();
    if (map) {
        map->setHudMode(0);
        map->resetHudState();
    }
    if (MenuOnlineState::isMultiplayerMode()) {
        // A registered online screen takes precedence over onlineMenu(). This branch returns
        // before the adventure reset and the change to the title below.
        GameState* menu = subScreens().online ? subScreens().online : static_cast<GameState*>(onlineMenu());
        if (menu) GameStateMachine::change(menu);
        Script::killAllProcesses();
        return;
    }
    if (map) map->resetAdventure();
    Script::killAllProcesses();
    GameState* title = subScreens().title ? subScreens().title : static_cast<GameState*>(titleMenu());
    if (title) GameStateMachine::change(title);
    gameSetup().campaignBattleFlag = false;
}

int32_t MenuAdvPause::exitQuestionText(bool adventureOnStack, bool savedSinceOpened)
{
    // With the adventure on the stack and no save since the opening the result is TEXT_EXIT; a
    // save, or no adventure, gives TEXT_QUIT.
    return adventureOnStack && !savedSinceOpened ? TEXT_EXIT : TEXT_QUIT;
}

void MenuAdvPause::settleQuitStatistics(OnlineStatsRecords& records, bool matchStarted, float elapsed)
{
    // The match was counted as begun (a disconnection) when it started. Quitting early gives the
    // others no real win, so it is closed as finished; quitting later is a loss of the streak. At
    // exactly the limit neither applies.
    if (!matchStarted) return;
    // With the limit of 180 seconds, a match left after 240 resets the win streak and one left
    // after 95 is counted as ended.
    if (elapsed > kStreakSeconds) records.resetWinStreak();
    else if (elapsed < kStreakSeconds) records.countBattleEnd(0, 0);
}

void MenuAdvPause::handleItems()
{
    if (!menuNav.wasActivated(kPlayer)) return;
    CEGUI::Window* focused = menuNav.getFocusedItem(kPlayer);
    // The focus is read and the press cleared before acting, so the press is handled once even
    // when a branch pushes another state.
    menuNav.resetActivation(kPlayer);
    if (!focused) return;
    if (focused == items[RESUME]) {
        resume();
    } else if (focused == items[SAVE]) {
        // With the adventure on the stack this item opens the save slots; otherwise it asks to end
        // the battle, using the network question from gameMode 2 up.
        if (onStack(MapState::instance())) {
            if (subScreens().saveSlots) {
                openSubScreen(focused);
                // The mode is set before the push, so that it is in place when the slot screen
                // enters.
                if (subScreens().setSaveMode) subScreens().setSaveMode(0);
                GameStateMachine::push(subScreens().saveSlots);
                backFromSave = true;
            }
        } else {
            questionId = gameMode >= 2 ? TEXT_END_NETWORK_BATTLE : TEXT_END_BATTLE;
            questionText = Locale::getString(0, questionId);
            questionPending = true;
        }
    } else if (focused == items[OPTIONS]) {
        if (MenuOptionState* options = optionsMenu()) {
            openSubScreen(focused);
            GameStateMachine::push(options);
        }
        playMenuSelectSound();
    } else if (focused == items[LEADERBOARD]) {
        if (subScreens().leaderboard) {
            openSubScreen(focused);
            GameStateMachine::push(subScreens().leaderboard);
        }
        playMenuSelectSound();
    } else if (focused == items[ACHIEVEMENTS]) {
        ISteamUtils* utils = SteamUtils();
        ISteamFriends* friends = SteamFriends();
        if (!utils || !friends) {
            // update shows this through the prompt from the next frame on.
            messageId = kTextNoAchievements;
            messageArgument = 0;
        } else if (utils->IsOverlayEnabled() && !SystemEventProcessorWin32::getInstance().isOverlayActive()) {
            friends->ActivateGameOverlay("Achievements");
        }
        playMenuSelectSound();
    } else if (focused == items[EXIT]) {
        questionId = TEXT_EXIT;
        const bool saved = MenuSlotSelect::landedSaves != savesAtOpen;
        questionText = Locale::getString(0, exitQuestionText(onStack(MapState::instance()), saved));
        questionPending = true;
        SoundSystem::resetMusic();
    }
}

void MenuAdvPause::handleBack()
{
    const int32_t kind = lastDeviceKind();
    // Start and Select close the menu just when a pad or mouse was the last device; the cancel
    // inputs do not depend on the device.
    const bool deviceStart = kind == kPadDevice || kind == kMouseDevice;
    bool back;
    if (onlineLayout)
        back = MenuPolling::pressed("MenuCancelBack") || MenuPolling::pressed("MenuCancelBackAlt") ||
               MenuPolling::pressed("PlayerList") || (deviceStart && MenuPolling::pressed("Select"));
    else
        back = MenuPolling::pressed("MenuCancelBack") || MenuPolling::pressed("MenuCancelBackAlt") ||
               (deviceStart && MenuPolling::pressed("Start"));
    // An activated hint returns before the keys count, so a click and a key in one frame act once.
    // A hint other than kick or profile means back.
    if (hintNav.wasActivated(kPlayer)) {
        CEGUI::Window* focused = hintNav.getFocusedItem(kPlayer);
        hintNav.resetActivation(kPlayer);
        if (focused && focused == kickButton) kickSelectedPlayer();
        else if (focused && focused == profileButton) openProfile();
        else resume();
        return;
    }
    if (back) resume();
}

void MenuAdvPause::resume()
{

    PuzzleState* battle = PuzzleState::instance();
    if (battle && battleOnStack()) {
        // Over a battle the menu pops at once and then hands the turn back through onPauseClosed,
        // while elsewhere the pop is just requested. The top test keeps pop from removing another
        // state.
        if (GameStateMachine::isTop(this)) GameStateMachine::pop();
        battle->onPauseClosed();
    } else {
        requestPop();
    }
    playMenuBackSound();
}

void MenuAdvPause::openSubScreen(CEGUI::Window* itemWindow)
{
    // Closes the menu's input in update until returnFromSubScreen; the item window is kept so that
    // the input goes back to the entry that was chosen.
    subScreenOpen = true;
    menuNav.setPlayerEnabled(kPlayer, false);
    returnItem = itemWindow;
    hideWindowForced(adventure);
    if (gameMode == 2) hideWindowForced(online);
    if (ClickableOverlayManager* manager = ClickableOverlayManager::existing())
        manager->setBehaviourEnabled(&hintNav, false);
}

void MenuAdvPause::returnFromSubScreen()
{
    subScreenOpen = false;
    menuNav.setPlayerEnabled(kPlayer, true);
    showWindowForced(adventure);
    {
        GuiLock lock;
        // The sub-screen made its own sheet current: the pause takes it back.
        if (getRootWindow() && gui07::getGUISheet() != getRootWindow()) gui07::setGUISheet(getRootWindow());
        // Only the active window can take the capture: without the activation it stays where it was.
        if (returnItem) {
            returnItem->activate();
            returnItem->captureInput();
        }
    }
    if (ClickableOverlayManager* manager = ClickableOverlayManager::existing())
        manager->setBehaviourEnabled(&hintNav, true);
    // enter paused the music, and it is paused again here after the sub-screen.
    SoundSystem::pauseMusic();
}

// ---- the online face -----------------------------------------------------------------------------------

void MenuAdvPause::refreshPlayerRow(int32_t slot)
{
    // A slot outside 0 to 3 clears the statistics panel and leaves the four rows alone.
    if (slot < 0 || slot > 3) {
        for (CEGUI::Window* w : stats) setWindowText(w, u"");
        return;
    }
    const size_t i = static_cast<size_t>(slot);
    NetworkService* network = getNetworkService();
    NetPlayer* player = network ? network->findPlayerBySlot(slot) : nullptr;
    std::u16string name;
    if (player) {
        char16_t wide[64] = {};
        player->copyName(wide);
        name = fitTextToWidth(wide);
        // Kept for openProfile, which needs the id of the selected slot.
        userIds[i] = player->userId;
    }
    // The local user's record is the game's own; another player's came with the session.
    PlayerLeaderboardStats own;
    // This may point at own, which is why own is declared at this level and outlives the branch
    // that fills it.
    const PlayerLeaderboardStats* record = nullptr;
    if (player && player->isLocalUser()) {
        // A failed fetch leaves record null, and the row is then blanked like an empty slot.
        if (network->hooks().getLocalStats(own)) record = &own;
    } else if (player) {
        record = &network->getRemoteStats(player->playerId);
    }
    if (record && !name.empty()) {
        const auto texts = statisticTexts(*record, player->isLocalUser() && isOnlineGameMode() && battleOnStack());
        for (size_t k = 0; k < stats.size(); ++k) setWindowText(stats[k], texts[k]);
        setWindowText(levels[i], Locale::getString(0, kTextLevel) + u" " + decimal(network->getPlayerLevel(player)));
        setWindowText(names[i], name);
    } else {
        for (CEGUI::Window* w : {levels[i], names[i]}) setWindowText(w, u"");
        for (CEGUI::Window* w : stats) setWindowText(w, u"");
    }
}

std::array<std::u16string, 5> MenuAdvPause::statisticTexts(const PlayerLeaderboardStats& record,
                                                            bool ownRunningBattle)
{
    const int32_t rank = record.getRank();
    int32_t disconnects = record.getDisconnects();
    // The running online battle was counted as begun: it is no disconnection of the player's own.
    if (ownRunningBattle && disconnects > 0) --disconnects;
    return {rank == 0 ? u"-" : Locale::getString(0, kTextRank) + u": " + decimal(rank), decimal(record.getVictories()),
            decimal(record.getDefeats()), decimal(disconnects), decimal(record.getWinStreak())};
}

void MenuAdvPause::refreshInfoLine()
{
    // The old hints go first, because the text and so the number of entries can change with the
    // selection.
    destroyHints();
    NetworkService* network = getNetworkService();
    NetPlayer* player = network ? network->findPlayerBySlot(selectedSlot) : nullptr;
    const bool own = player && player == network->getLocalPlayer();
    const bool kick = player && !own && kickAllowed;
    const std::u16string text = (kick ? Locale::getString(0, kTextKickHint) : u"") + u"  " +
                                (player ? Locale::getString(0, kTextProfileHint) : u"") + u" " +
                                Locale::getString(0, kTextBackHint);
    CEGUI::Window* line = findWindow(online, "stat/infos");
    setWindowText(line, text);
    attachClickableOverlay(online, findWindowText(line), &hintNav, 0, kPlayer);
    // Entries are taken in the order of the text: kick, profile, back. With all three they are 0,
    // 1 and 2; on the player's own row profile is 0 and back is 1; on an empty slot back is 0.
    int32_t next = 0;
    if (kick && next < hintNav.size()) kickButton = hintNav.get(next++);
    if (player && next < hintNav.size()) profileButton = hintNav.get(next++);
    if (next < hintNav.size()) backButton = hintNav.get(next);
}

void MenuAdvPause::kickSelectedPlayer()
{
    NetworkService* network = getNetworkService();
    if (!network || !network->isHost() || battleOnStack()) return;
    NetPlayer* player = network->findPlayerBySlot(selectedSlot);
    // The local player or an empty slot raises no question. kickTarget waits for the answer, and
    // askQuestion kicks on a yes.
    if (player && player != network->getLocalPlayer()) {
        kickTarget = player;
        questionId = TEXT_KICK;
        questionText = Locale::getString(0, TEXT_KICK);
        questionPending = true;
    }
    playMenuSelectSound();
}

void MenuAdvPause::openProfile()
{
    NetworkService* network = getNetworkService();
    // The slot is looked up again, because userIds keeps the id of a player who has since left.
    if (network && network->findPlayerBySlot(selectedSlot))
        SystemEventProcessorWin32::getInstance().showUserOverlay(userIds[static_cast<size_t>(selectedSlot)]);
    playMenuSelectSound();
}

bool MenuAdvPause::onPlayerListKey(const CEGUI::EventArgs& args)
{
    // The handler is subscribed for both faces, so the adventure face and a covered pause are
    // turned away here. Returning false tells CEGUI that the key was not handled.
    if (!onlineLayout || !GameStateMachine::isTop(this)) return false;
    const auto& key = static_cast<const CEGUI::KeyEventArgs&>(args);
    const int32_t code = static_cast<int32_t>(GuiKeys::keyCode(key));
    if (code == getMenuKeyCode("KickPlayer")) {
        kickSelectedPlayer();
        return true;
    }
    if (code == getMenuKeyCode("SelectProfile")) {
        openProfile();
        return true;
    }
    if (code == getMenuKeyCode("MenuOkContinue")) {
        // No voice chat on this platform: the toggle only keeps the row's input.
        GuiLock lock;
        if (rows[static_cast<size_t>(selectedSlot)]) rows[static_cast<size_t>(selectedSlot)]->captureInput();
        playMenuSelectSound();
        return true;
    }
    return false;
}
