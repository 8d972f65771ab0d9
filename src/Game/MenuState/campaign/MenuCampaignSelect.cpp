/*
 * Runs the campaign selection as one long-lived state: preload builds the layout, enter fills the
 * rows from the save and works out the starting row, grid and enabled buttons, update follows the
 * focus, and exit takes it down again. The free functions at the top hold the selection rules and
 * work on plain values, without the GUI. Choosing and going back both take two steps: a flag is
 * set and a fade to black begun, then update acts on the flag once the screen is covered. The mode
 * has to be set before the screen enters, and exit puts it back to 0.
 */
#include "src/Game/MenuState/campaign/MenuCampaignSelect.h"

#include <CEGUI/CEGUI.h>

#include <cstdio>

#include "src/Game/MenuState/versus/GameSetup.h"
#include "src/Game/MenuState/title/MenuTitleState.h"
#include "src/Game/MenuState/common/MenuResources.h"
#include "src/Game/MenuState/common/MenuPolling.h"
#include "foundation/BgEffect.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/GuiLock.h"
#include "foundation/IEngine.h"
#include "foundation/InputMapping/GameInputs.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Managers/SoundSystem.h"
#include "guirenderer/Gui07.h"
#include "guirenderer/VorneWidgets.h"
#include "src/Game/MapState/dialogue/DialogueCommands.h"
#include "src/Engine.h"
#include "src/Game/MapState/MapState.h"
#include "src/Saves/SaveData.h"
#include "src/Saves/SaveGame.h"
#include "src/Script/Script.h"
#include "src/UI/qel_behaviours/ClickableOverlayManager.h"

// Row order is not campaign order: row 2 is campaign 4 and row 3 is campaign 3. Code that holds a
// row has to go through this table before it indexes the open flags or the save data.
const CampaignRow CAMPAIGN_ROW_TABLE[CAMPAIGN_ROWS] = {
    {"thessil", "Thessil", 1}, {"corvale", "Corvale", 2}, {"kazmir", "Kazmir", 4},
    {"velg", "Velg", 3},       {"orrath", "Orrath", 5},
};

std::u16string formatPlayTime(int32_t seconds)
{
    char text[48];
    // The operators run left to right, so 3725 seconds give 1 hour, 125 / 60 = 2 minutes and 5
    // seconds: "001:02:05". The hours are padded to three digits but not cut, so longer times
    // widen the text, and the buffer has room for that.
    std::snprintf(text, sizeof text, "%03d:%02d:%02d", seconds / 3600, seconds % 3600 / 60, seconds % 60);
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

int32_t initialCampaignRow(const CampaignsOpen& open)
{
    // Tested from campaign 5 downwards, so the first hit is the highest open one. The results are
    // rows: campaign 4 gives row 2 and campaign 3 gives row 3.
    if (open[5]) return 4;
    if (open[4]) return 2;
    if (open[3]) return 3;
    if (open[2]) return 1;
    return 0;
}

std::array<int32_t, 6> campaignGrid(const CampaignsOpen& open)
{
    // With campaigns 4 and 5 closed the grid is {0, -1, 1, 3, 1, 3}: rows 1 and 3 hold two cells,
    // so moving the focus does not land on a closed 4 or 5. With both open it is {0, -1, 1, 4, 2,
    // 3}.
    return {0, -1, 1, open[5] ? 4 : 3, open[4] ? 2 : 1, 3};
}

int32_t initialGridCell(const std::array<int32_t, 6>& grid, int32_t initialRow)
{
    int32_t cell = 0;
    // The loop does not stop at the first match, which matters when a row holds two cells. In {0,
    // -1, 1, 3, 1, 3} row 1 starts on cell 4, not 2, and row 3 on cell 5, not 3.
    for (int32_t i = 0; i < 6; ++i)
        if (grid[i] == initialRow) cell = i;
    return cell;
}

bool campaignButtonEnabled(int32_t mode, int32_t row, int32_t initialRow, const CampaignsOpen& open)
{
    // The range test comes first because the row indexes the table below.
    if (row < 0 || row >= CAMPAIGN_ROWS) return false;
    if (mode == 1) return row == initialRow;
    return open[CAMPAIGN_ROW_TABLE[row].campaign];
}

int32_t campaignProgressText(int32_t progressByte, int32_t globalA, bool open)
{
    // Finished is tested before open, so a finished campaign says so even when it counts as
    // closed. The comparison is strict: progress equal to global A is still in progress.
    if (progressByte > globalA) return 462;
    return open ? 461 : -1;
}

// ---- the screen ----------------------------------------------------------------------------------------

namespace {

constexpr int32_t kPlayer = 0;
constexpr int32_t kTitleFont = 13;
constexpr int32_t kBackdropSprite = 82;   // the painted landscape behind the cards
// Owned by createCampaignSelectScreen and forgetCampaignSelectScreen. The title state below is
// borrowed and is not deleted here.
MenuCampaignSelect* g_select = nullptr;
GameState* g_title = nullptr;

// Indexed by RowWindow, so the order has to match that enum. The suffixes follow the window names
// in the layouts, which is why some begin with an underscore.
const char* const kRowSuffixes[MenuCampaignSelect::ROW_WINDOWS] = {"unlocked", "highlight",    "quest",
                                                                   "time",     "lv",           "quest_sprite",
                                                                   "text",     "_lock",        "_animation"};

std::u16string decimal(int32_t value)
{
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

bool insideWindow(const CEGUI::Window* window, float x, float y)
{
    // A missing or hidden window counts as not hit. The right and bottom edges are exclusive, so a
    // point on the border of two touching windows belongs to one of them.
    if (!window || !window->isEffectiveVisible()) return false;
    const CEGUI::Rectf& r = window->getOuterRectClipper();
    return x >= r.left() && x < r.right() && y >= r.top() && y < r.bottom();
}

} // namespace

void createCampaignSelectScreen(Engine* engine)
{
    auto* screen = new MenuCampaignSelect;
    screen->engine = engine;
    g_select = screen;
}

void forgetCampaignSelectScreen(Engine*)
{
    // The destructor clears g_select too, so deleting the screen elsewhere leaves no stale pointer
    // behind.
    delete g_select;
    g_select = nullptr;
}

MenuCampaignSelect* campaignSelectScreen() { return g_select; }

void openCampaignTransition()
{
    if (!g_select) return;
    // Set before the push, since the hint text and the enabled buttons are chosen from the mode
    // when the screen enters.
    g_select->setMode(1);
    GameStateMachine::push(g_select);
}

void MenuCampaignSelect::setTitleState(GameState* title) { g_title = title; }

MenuCampaignSelect::MenuCampaignSelect()
{
    displayName = "CAMPAIGN SELECT MENU STATE";
    campaignNav.clear();
}

MenuCampaignSelect::~MenuCampaignSelect()
{
    if (g_select == this) g_select = nullptr;
    campaignNav.clear();
    hintNav.clear();
}

void MenuCampaignSelect::preload(PreloadContext*)
{
    campaignNav.clear();
    // The same object serves all visits, so the flags of the last one are cleared here. A leftover
    // chosenFlag would start a campaign on the next black screen.
    chosenFlag = backFlag = animationPlayed = false;
    focused = 0;
    chosen = -1;
    {
        GuiLock lock;
        try {
            if (!CEGUI::SchemeManager::getSingleton().isDefined("campaign_selection"))
                gui07::createScheme("campaign_selection.scheme", true);
        } catch (const CEGUI::Exception&) {
            // Reported by the GUI layer's logger; the base look draws the screen.
        }
        IEngine* application = IEngine::published();
        const bool narrow = application && application->isNarrowScreen();
        try {
            setRootWindow(gui07::loadWindowLayout(narrow ? "campaign_selection_SD.layout" : "campaign_selection.layout"));
        } catch (const CEGUI::Exception&) {
            // Without a root, enter stops after the base call and update does nothing, so the code
            // behind them can count on a root window.
            setRootWindow(nullptr);
        }
        m_layoutXml.load(std::string(MenuLayoutXml::MENU_DATA_DIRECTORY) + "campaign_selection.xml");
        if (getRootWindow()) {
            // Hidden until enter has found the windows and made the root the sheet.
            getRootWindow()->hide();
            m_layoutXml.applySection(getRootWindow(), "init");
        }
    }
    addResourceId(kTitleFont);
    addResource(kBackdropSprite);
}

void MenuCampaignSelect::enter()
{
    MenuState::enter();
    CEGUI::Window* root = getRootWindow();
    if (!root) return;
    {
        GuiLock lock;
        totalTime = gui07::findChild(root, "campaigntime");
        for (int32_t r = 0; r < CAMPAIGN_ROWS; ++r)
            for (int32_t w = 0; w < ROW_WINDOWS; ++w) {
                // The progress text and the lock use the capitalised prefix, as in "Thessiltext"
                // and "Thessil_lock", the other seven the plain one, as in "thessilhighlight".
                const bool capital = w == PROGRESS || w == LOCK;
                const std::string name = std::string(capital ? CAMPAIGN_ROW_TABLE[r].capitalisedPrefix
                                                             : CAMPAIGN_ROW_TABLE[r].prefix) +
                                         kRowSuffixes[w];
                rowWindows[r][w] = gui07::findChild(root, name);
            }
        showRootAsSheet();
        attachSpriteByIndex(gui07::findChild(root, "campaign_background"), kBackdropSprite, DEPTH_BY_WINDOW);
    }
    showWindow(root, true);
    {
        // The keys go to the sheet's active window: a load comes here straight from the slot screen,
        // whose root held them, and nothing else activates this one (shown: a hidden window cannot
        // be active) before a click.
        GuiLock lock;
        root->activate();
    }
    setupHintLine();

    // A campaign the data holds no script for would start on an empty, black map: its card stays
    // locked, and the cursor starts on the latest campaign that can be played.
    for (int32_t c = 0; c <= 5; ++c)
        open[static_cast<size_t>(c)] = SaveData::isCampaignUsed(c) && Script::campaignScriptExists(c);
    const std::u16string inProgress = Locale::getString(0, TEXT_IN_PROGRESS);
    const std::u16string finished = Locale::getString(0, TEXT_FINISHED);
    // The total starts with campaign 0, the prologue, whose time would otherwise be missing
    // because it has no row.
    int32_t total = SaveData::getBlockPlayTime(0);
    for (int32_t r = 0; r < CAMPAIGN_ROWS; ++r) {
        const int32_t c = CAMPAIGN_ROW_TABLE[r].campaign;
        const int32_t text = campaignProgressText(SaveData::getBlockByte62(c), SaveData::campaignGlobalA(c),
                                                  open[static_cast<size_t>(c)]);
        // With -1 neither branch runs and the layout's own text stays.
        if (text == TEXT_FINISHED) setWindowText(rowWindows[r][PROGRESS], finished);
        else if (text == TEXT_IN_PROGRESS) setWindowText(rowWindows[r][PROGRESS], inProgress);
        // Levels are stored from 0 and shown from 1, so a stored 4 reads "LV 5".
        setWindowText(rowWindows[r][LEVEL], u"LV " + decimal(SaveData::getBlockHeroLevel(c) + 1));
        setWindowText(rowWindows[r][QUEST],
                      decimal(SaveData::countBlockFinishedQuests(c)) + u"/" + decimal(SaveData::campaignGlobalB(c)));
        const int32_t seconds = SaveData::getBlockPlayTime(c);
        setWindowText(rowWindows[r][TIME], formatPlayTime(seconds));
        total += seconds;
    }
    setWindowText(totalTime, Locale::getString(0, TEXT_TOTAL_TIME) + u" " + formatPlayTime(total));

    const int32_t initial = initialCampaignRow(open);
    focused = -1;
    // All rows are first put in their closed look, which reads the open flags filled above, and
    // then the starting row is opened.
    for (int32_t r = 0; r < CAMPAIGN_ROWS; ++r) unfocusRow(r);
    focusRow(initial);
    focused = initial;
    // Hidden in both modes. In mode 1 update shows the focused row's animation once the fade has
    // cleared.
    for (int32_t r = 0; r < CAMPAIGN_ROWS; ++r) showWindow(rowWindows[r][ANIMATION], false);
    SoundSystem::stopMusic();
    SoundSystem::playAmbience("Orvix_SFX/Environments/Prologue/Overworld");
    setupNavigation(initial);
    unlockCampaignAchievements();
}

void MenuCampaignSelect::setupHintLine()
{
    CEGUI::Window* infos;
    {
        GuiLock lock;
        infos = gui07::findChild(getRootWindow(), "infos");
    }
    // The mode decides the hint: the transition has its own text, and its key is read in
    // handleHintsAndBack.
    setWindowText(infos, Locale::getString(0, mode == 1 ? TEXT_TRANSITION_HINT : TEXT_HINT));
    attachClickableOverlay(getRootWindow(), findWindowText(infos), &hintNav, 0, kPlayer);
    // The overlay fills hintNav from the clickable parts of the text, and the first one is taken
    // as the back button. A text without any leaves it null, and then the keys alone lead back.
    backButton = hintNav.size() > 0 ? hintNav.get(0) : nullptr;
    GuiLock lock;
    getRootWindow()->captureInput();
}

void MenuCampaignSelect::focusRow(int32_t row)
{
    if (row < 0 || row >= CAMPAIGN_ROWS) return;
    CEGUI::Window* const* w = rowWindows[row];
    showWindow(w[UNLOCKED], false);
    showWindow(w[LOCK], false);
    for (RowWindow shown : {HIGHLIGHT, TIME, LEVEL}) showWindow(w[shown], true);
    // Row 4 shows no quest count and no quest picture, although enter fills its text like the
    // others.
    showWindow(w[QUEST], row != 4);
    showWindow(w[QUEST_SPRITE], row != 4);
}

void MenuCampaignSelect::unfocusRow(int32_t row)
{
    if (row < 0 || row >= CAMPAIGN_ROWS) return;
    CEGUI::Window* const* w = rowWindows[row];
    // Shows either the unlocked look or the lock, by the open flag, so enter has to fill the flags
    // before the first call. A row of -1 returns above, before it can index anything.
    const bool used = open[static_cast<size_t>(CAMPAIGN_ROW_TABLE[row].campaign)];
    showWindow(w[UNLOCKED], used);
    showWindow(w[LOCK], !used);
    for (RowWindow hidden : {HIGHLIGHT, QUEST, TIME, LEVEL, QUEST_SPRITE}) showWindow(w[hidden], false);
}

void MenuCampaignSelect::setupNavigation(int32_t initialRow)
{
    CEGUI::Window* root = getRootWindow();
    GuiLock lock;
    for (int32_t r = 0; r < CAMPAIGN_ROWS; ++r) {
        CEGUI::Window* title = gui07::findChild(root, std::string(CAMPAIGN_ROW_TABLE[r].prefix) + "title");
        buttons[r] = windowButtonRect(root, title);
        // The button carries its row number, and update reads it back to learn which row has the
        // focus. That works for a button sitting in two cells too.
        if (auto* button = dynamic_cast<CEGUI::VorneButton*>(buttons[r])) button->setItemValue(r);
        if (buttons[r]) buttons[r]->setEnabled(campaignButtonEnabled(mode, r, initialRow, open));
    }
    const std::array<int32_t, 6> grid = campaignGrid(open);
    // The empty cell is added as null rather than skipped, so that the later items keep their
    // places in the 2 by 3 grid.
    for (int32_t cell : grid) campaignNav.addItem(cell >= 0 ? buttons[cell] : nullptr);
    campaignNav.configure(2, 3, true);
    root->subscribeEvent(CEGUI::Window::EventKeyDown,
                         CEGUI::Event::Subscriber(&NavigateBehaviour::onKeyDown, &campaignNav));
    campaignNav.activate(kPlayer);
    // The focus goes to a cell, not a row, so the row is looked up in the grid first.
    campaignNav.setFocus(kPlayer, initialGridCell(grid, initialRow), false);
    campaignNav.refreshFocus();
}

void MenuCampaignSelect::updateCursor()
{
    IEngine* application = IEngine::published();
    if (!application) return;
    CEGUI::System* system = CEGUI::System::getSingletonPtr();
    if (!system) return;
    GuiLock lock;
    const CEGUI::Vector2f mouse = system->getDefaultGUIContext().getMouseCursor().getPosition();
    // The hint bar counts as clickable along with the five buttons. Over any of them the cursor is
    // kind 0, elsewhere kind 3.
    bool over = insideWindow(gui07::findChild(getRootWindow(), "infos_backg"), mouse.d_x, mouse.d_y);
    for (CEGUI::Window* button : buttons) over = over || insideWindow(button, mouse.d_x, mouse.d_y);
    application->setCursorKind(over ? 0 : 3);
}

void MenuCampaignSelect::update(float)
{
    if (!getRootWindow()) return;
    updateCursor();
    // goBack only sets the flag and starts the fade. The states change here, once the screen is
    // black, so the switch is not seen.
    if (backFlag && BgEffect::isCovered()) {
        backFlag = false;
        if (mode == 0) {
            GameStateMachine::pop();
            if (g_title) GameStateMachine::push(g_title);
        } else {
            // The transition was pushed over another state, so a pop is enough to return to it.
            GameStateMachine::pop();
        }
        return;
    }
    // Covered with nothing chosen means the screen has just come up behind a black screen, so it
    // fades in. The chosenFlag test keeps this from undoing the fade that chooseCampaign started.
    if (!chosenFlag && GameStateMachine::isTop(this) && BgEffect::isCovered())
        BgEffect::fadeFromColour(0.0f, 0.0f, 0.0f, 1.0f, false, false);
    if (chosenFlag && BgEffect::isCovered() && chosen >= 0) {
        startChosenCampaign();
        return;
    }
    // Waits for the fade to end so the animation is seen from its start, and animationPlayed keeps
    // it from restarting every frame.
    if (mode == 1 && !animationPlayed && BgEffect::isClear() && focused >= 0) {
        showWindow(rowWindows[focused][ANIMATION], true);
        playWindowSpriteAnimation(rowWindows[focused][ANIMATION], 0);
        animationPlayed = true;
    }
    CEGUI::Window* item = campaignNav.getFocusedItem(kPlayer);
    if (auto* button = dynamic_cast<CEGUI::VorneButton*>(item)) {
        const int32_t row = button->getItemValue();
        // The two rows differ here, so the order of the calls does not matter. Moving between two
        // cells of the same button changes nothing and plays no sound.
        if (row != focused) {
            focusRow(row);
            unfocusRow(focused);
            focused = row;
            SoundSystem::playEvent("Orvix_SFX/UI/Menu_Scroll");
        }
    }
    if (campaignNav.wasActivated(kPlayer)) {
        chooseCampaign();
        campaignNav.resetActivation(kPlayer);
    }
    if (BgEffect::isClear()) handleHintsAndBack();
}

void MenuCampaignSelect::chooseCampaign()
{
    // In the transition there is nothing to pick: confirming closes the screen the same way as
    // going back.
    if (mode != 0) {
        goBack();
        return;
    }
    // The first choice wins: a second press during the fade, or one after goBack, is dropped.
    if (chosenFlag || backFlag || focused < 0) return;
    BgEffect::fadeToColour(0.0f, 0.0f, 0.0f, 0.5f, false);
    SoundSystem::playEvent("Orvix_SFX/UI/Menu_Select");
    chosen = CAMPAIGN_ROW_TABLE[focused].campaign;
    chosenFlag = true;
}

void MenuCampaignSelect::goBack()
{
    if (backFlag || chosenFlag) return;
    BgEffect::fadeToColour(0.0f, 0.0f, 0.0f, 0.5f, false);
    backFlag = true;
    SoundSystem::playEvent("Orvix_SFX/UI/Menu_Back");
}

void MenuCampaignSelect::handleHintsAndBack()
{
    // A click on the hint is handled first and ends the call, so a key pressed in the same frame
    // is not taken as well.
    if (hintNav.wasActivated(kPlayer)) {
        if (backButton && hintNav.getFocusedItem(kPlayer) == backButton) goBack();
        hintNav.resetActivation(kPlayer);
        return;
    }
    if (mode == 0) {
        if (MenuPolling::pressed("MenuCancelBack") || MenuPolling::pressed("MenuCancelBackAlt")) goBack();
    } else if (MenuPolling::pressed("MenuOkContinue")) {
        chooseCampaign();
    }
}

void MenuCampaignSelect::startChosenCampaign()
{
    const int32_t c = chosen;
    chosenFlag = false;
    MapState* map = MapState::instance();
    // The old adventure is reset before the campaign is loaded, so that the reset does not touch
    // the loaded data.
    if (map) map->resetAdventure();
    // The campaign is passed as a bit, not a number: campaign 4 gives 1 << 4 = 16.
    SaveGame::loadCampaign(1 << c);
    // No play time and no progress mean the campaign was not played yet, so it gets its starting
    // state. Testing the saved values only makes sense after the load above.
    if (SaveData::getBlockPlayTime(c) == 0 && SaveData::getBlockByte62(c) == 0) MenuTitleState::startCampaign(c, true);
    gameSetup().campaignBattleFlag = true;
    GameStateMachine::pop();
    if (map) {
        map->startCampaignScript();
        GameStateMachine::change(map);
    }
}

void MenuCampaignSelect::clearHintButtons()
{
    if (!getRootWindow()) return;
    // The manager was given the address of hintNav, so it is unregistered before the list is
    // emptied.
    if (ClickableOverlayManager* manager = ClickableOverlayManager::existing()) manager->unregister(&hintNav);
    hintNav.clear();
    backButton = nullptr;
}

void MenuCampaignSelect::exit()
{
    if (getRootWindow()) releaseWindowTree(getRootWindow());
    clearHintButtons();
    campaignNav.clear();
    // Released with the tree above. Null buttons are skipped by the cursor test.
    for (CEGUI::Window*& button : buttons) button = nullptr;
    IMenuState::exit();
    {
        GuiLock lock;
        // The GUI may already be gone at shutdown, so it is checked first. preload creates the
        // scheme again when it is not defined.
        if (CEGUI::System::getSingletonPtr() && CEGUI::SchemeManager::getSingleton().isDefined("campaign_selection"))
            CEGUI::SchemeManager::getSingleton().destroy("campaign_selection");
    }
    m_layoutXml.unload();
    // A later plain push then opens the selection, and openCampaignTransition sets mode 1 anew for
    // each transition.
    mode = 0;
    releaseStateResources(*this);
    SoundSystem::stopAmbience();
    if (IEngine* application = IEngine::published()) application->setCursorKind(0);
}
