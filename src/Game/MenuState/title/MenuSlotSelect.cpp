/*
 * Runs the save-slot screen, which loads a game or starts a new one in mode 1 and saves in the
 * other modes. enter() swaps in the root window and starts an optional user check; the windows are
 * built and input opens once that check has passed. Input selects a slot and sets the next step,
 * and runStep, called from each update, waits for fades, save data and prompts before it carries
 * the step out. The mode has to be set before entering, and exit() hands the previous root window
 * back to the opener.
 */
#include "src/Game/MenuState/title/MenuSlotSelect.h"

#include <CEGUI/CEGUI.h>

#include <algorithm>
#include <string>

#include "src/Game/MenuState/versus/GameSetup.h"
#include "src/Game/MenuState/campaign/MenuCampaignSelect.h"
#include "src/Game/MenuState/common/MenuPolling.h"
#include "src/Game/MenuState/common/MenuPromptState.h"
#include "foundation/BgEffect.h"
#include "foundation/GuiLock.h"
#include "foundation/IEngine.h"
#include "foundation/InputMapping/InputActions.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Managers/SoundSystem.h"
#include "foundation/Menu/CEGUIManager.h"
#include "foundation/Presentation/BitmapText.h"
#include "foundation/Presentation/Sprite.h"
#include "guirenderer/VorneWidgets.h"
#include "src/Saves/Profile.h"
#include "src/Saves/SaveData.h"
#include "src/Saves/SaveGame.h"

namespace {

constexpr const char* kScrollSound = "Orvix_SFX/UI/Menu_Scroll";
constexpr const char* kSelectSound = "Orvix_SFX/UI/Menu_Select";
constexpr const char* kBackSound = "Orvix_SFX/UI/Menu_Back";
constexpr int32_t kPlayer = 0;
constexpr int32_t kPlayTimeFont = 34;
constexpr float kFadeTime = 0.5f;
constexpr int32_t kFreeSlotNewGameText = 412;
constexpr int32_t kFreeSlotText = 414;
constexpr int32_t kSlotSprites[] = {45, 88, 37};   // emblems, hero portraits, clock

MenuSlotSelect* g_slotSelect = nullptr;

// In the order of the window roles that index slotWindows. buildScreen appends the slot number
// plus one, so the frame of slot 0 is "slm_slot1".
const char* const kSlotWindowNames[MenuSlotSelect::SLOT_WINDOW_COUNT] = {
    "slm_slot", "slm_factionlogoSlot", "slm_portraitSlot", "slm_portraitName",
    "slm_timePlayed", "slm_lvlnumSlot", "slm_lvlSlot", "slm_clockSlot",
};

// By the highest campaign marked in the slot (0 and 1 alike).
constexpr int32_t kPortraitAnimation[6] = {2, 2, 0, 3, 1, 4};
// Indexed by campaign like the table above, so the index must be clamped to 0..5 first. Campaign
// 3, for example, gives portrait animation 3 and name text 9.
constexpr int32_t kHeroNameText[6] = {0, 0, 1, 9, 4, 2};

void playSound(const char* cue) { SoundSystem::playEvent(cue); }

void playSpriteAnimation(CEGUI::Window* window, int32_t animation)
{
    if (Sprite* sprite = IMenuState::findWindowSprite(window)) sprite->playAnimation(animation);
}

// Widens byte by byte, which is right for ASCII alone; it is used for the digits of the hero
// level.
std::u16string ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

} // namespace

// -1 means no slot yet. It is static and untouched by reset(), which lets enter() hand the slot
// over to buildScreen.
int32_t MenuSlotSelect::lastSaveSlot = -1;
// Raised in the SAVING step when the save data is idle without an error; reset() leaves it alone.
uint32_t MenuSlotSelect::landedSaves = 0;

MenuSlotSelect* slotSelectMenu() { return g_slotSelect; }
// Stores the pointer and nothing more: a screen set earlier is not deleted here.
void setSlotSelectMenu(MenuSlotSelect* screen) { g_slotSelect = screen; }

MenuSlotSelect::Services& MenuSlotSelect::services()
{
    static Services s;
    return s;
}

MenuSlotSelect::MenuSlotSelect()
{
    displayName = "SLOT SELECT MENU STATE";
    reset();
}

MenuSlotSelect::~MenuSlotSelect()
{
    unload();
    // Cleared only if it still names this screen, so deleting an old screen does not drop one
    // registered after it.
    if (g_slotSelect == this) g_slotSelect = nullptr;
}

// Does nothing when already loaded or while CEGUI is not running. In the second case loaded stays
// false, so a later call tries again.
void MenuSlotSelect::load()
{
    if (loaded || !CEGUI::System::getSingletonPtr()) return;
    GuiLock lock;
    CEGUIManager::loadScheme("savemenu.scheme", true);
    setRootWindow(CEGUIManager::createLayoutWithPrefix("savemenu.layout", "slm_"));
    // The layout stays hidden until buildScreen shows it, since loading may happen long before the
    // screen is entered.
    if (CEGUI::Window* root = getRootWindow()) hideWindowForced(root);
    m_layoutXml.load(std::string(MenuLayoutXml::MENU_DATA_DIRECTORY) + "slotselect.xml");
    // The slots' emblems, portraits and clocks, which the binding file puts on their windows.
    for (int32_t row : kSlotSprites) addResource(row);
    loaded = true;
}

void MenuSlotSelect::unload()
{
    if (!loaded) return;
    GuiLock lock;
    if (CEGUI::Window* root = getRootWindow()) {
        releaseWindowTree(root);
        CEGUIManager::destroyLayout(root);
        setRootWindow(nullptr);
    }
    m_layoutXml.unload();
    // The scheme goes after the windows that were made with it. The singleton is null once CEGUI
    // has shut down, and then there is no scheme left to remove.
    if (CEGUI::SchemeManager* schemes = CEGUI::SchemeManager::getSingletonPtr())
        if (schemes->isDefined("savemenu")) CEGUIManager::unloadScheme("savemenu");
    releaseStateResources(*this);
    loaded = false;
}

// Clears what belongs to one visit. The mode is left alone on purpose: callers set it before the
// screen is entered, and enter() runs this.
void MenuSlotSelect::reset()
{
    selectedSlot = 0;
    hasProgress = noProgress = false;
    usedSlots.clear();
    for (auto& windows : slotWindows)
        for (CEGUI::Window*& window : windows) window = nullptr;
    step = IDLE;
    navigation.clear();
    // The hint items are the layout's own windows: they stay with the layout.
    hintNavigation.clear();
    newGameHint = backHint = nullptr;
}

// Without a published engine the screen counts as the top one, so it still takes input.
bool MenuSlotSelect::isTop() const
{
    const IEngine* application = IEngine::published();
    return !application || application->isTopState(this);
}

void MenuSlotSelect::closeScreen()
{
    if (IEngine* application = IEngine::published()) application->popState();
}

void MenuSlotSelect::enter()
{
    // The title and the map load the screen with their own resources; opened from elsewhere (or after
    // the title let it go) it loads now.
    load();
    selectedSlot = SaveData::getCurrentSlot();
    // reset() below puts selectedSlot back to 0, so the current slot is carried past it in
    // lastSaveSlot and picked up again by buildScreen.
    lastSaveSlot = selectedSlot;
    rootShown = true;
    built = false;
    reset();
    {
        GuiLock lock;
        if (CEGUI::System* system = CEGUI::System::getSingletonPtr()) {
            // Kept so that exit() can put the opener's root window back.
            savedSheet = system->getDefaultGUIContext().getRootWindow();
            if (getRootWindow()) system->getDefaultGUIContext().setRootWindow(getRootWindow());
        }
    }
    const Services& s = services();
    // The check is optional. Without one userCheckState is null and the USER_CHECK step passes on
    // the next update.
    userCheckState = s.userCheck ? s.userCheck() : nullptr;
    if (userCheckState)
        if (IEngine* application = IEngine::published()) application->pushState(userCheckState);
    // Has to follow reset(), which sets the step to IDLE.
    step = USER_CHECK;
    playSound("Orvix_SFX/UI/WindowPopUp");
}

// The second half of entering, run from the USER_CHECK step once the check has passed. The base
// class's enter() is called here, not in enter(), so a refused check never gets that far.
void MenuSlotSelect::buildScreen()
{
    IMenuState::enter();
    CEGUI::Window* root = getRootWindow();
    {
        GuiLock lock;
        if (root) {
            showWindowForced(root);
            m_layoutXml.applySection(root, "init");
            for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
                for (int32_t role = 0; role < SLOT_WINDOW_COUNT; ++role)
                    slotWindows[slot][role] =
                        findWindow(root, kSlotWindowNames[role] + std::to_string(slot + 1));
        }
        // Each slot's frame is a menu button that carries the slot number: its face is lit while it
        // has the focus, used or free. A frame of another kind gets an invisible button over it.
        navigation.clear();
        for (int32_t slot = 0; slot < SLOT_COUNT; ++slot) {
            CEGUI::Window* frame = slotWindows[slot][FRAME];
            CEGUI::Window* button = dynamic_cast<CEGUI::VorneButton*>(frame);
            if (!button) button = root && frame ? windowButtonRect(root, frame) : nullptr;
            // handleInput reads this ID back to learn which slot has the focus.
            if (button) button->setID(static_cast<CEGUI::uint>(slot));
            slotButtons[slot] = button;
            navigation.addItem(button);
        }
        navigation.configure(SLOT_COUNT, 1, true);
        navigation.activate(kPlayer);
        if (root) {
            setWindowText(findWindow(root, "slm_Titlemenu"), Locale::getString(0, mode == 1 ? 219 : 217));
            CEGUI::Window* controls = findWindow(root, "slm_labelcontrols");
            setWindowText(controls, Locale::getString(0, mode == 1 ? 569 : 551));
            // The control hints are clickable: new game (mode 1) and back.
            newGameHint = mode == 1 ? findWindow(root, "slm_hintNewGame") : nullptr;
            backHint = findWindow(root, "slm_hintBack");
            // The layout's windows outlive a visit, so the hint is hidden as well as shown to undo
            // what another mode left behind.
            showWindow(findWindow(root, "slm_hintNewGame"), mode == 1);
            hintNavigation.clear();
            if (newGameHint) hintNavigation.addItem(newGameHint);
            if (backHint) hintNavigation.addItem(backHint);
            // The lower bound of 1 covers a layout in which neither hint was found.
            hintNavigation.configure(1, std::max(1, hintNavigation.size()), true);
            root->activate();
        }
    }
    // Has to come before the highlight, because it sets each slot's frame to the unlit animation.
    fillSlots();
    // An out-of-range slot, such as -1 for none, leaves slot 0 selected without lighting it.
    if (lastSaveSlot >= 0 && lastSaveSlot < SLOT_COUNT) {
        selectedSlot = lastSaveSlot;
        highlight(selectedSlot, true);
        playSound(kScrollSound);
    }
    GuiLock lock;
    // Puts the focus on the selected slot, so the first handleInput sees no change and plays no
    // second scroll sound.
    navigation.setFocusIndex(selectedSlot, kPlayer);
    navigation.refreshFocus();
    // Opens input; update() ignores the player until this is set.
    built = true;
}

// Rebuilds usedSlots, the views and the windows from the save data. It runs when the screen is
// built and again after a failed load, when the broken slot has been cleared.
void MenuSlotSelect::fillSlots()
{
    usedSlots.clear();
    GuiLock lock;
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot) {
        CEGUI::Window* const* w = slotWindows[slot];
        SlotView& view = views[slot];
        view = SlotView{};
        playSpriteAnimation(w[FRAME], 1);
        if (SaveData::isSlotFree(slot)) {
            view.portraitAnimation = 8;
            // A free slot says so: loading offers a new game there, saving just fills it.
            view.nameShown = true;
            view.heroName = Locale::getString(0, mode == 1 ? kFreeSlotNewGameText : kFreeSlotText);
            playSpriteAnimation(w[PORTRAIT], view.portraitAnimation);
            setWindowText(w[HERO_NAME], view.heroName);
            showWindow(w[HERO_NAME], true);
            // A free slot keeps its frame, portrait and name; the rest would show values left from
            // an earlier visit.
            for (int32_t role : {EMBLEM, PLAY_TIME, LEVEL_NUMBER, LEVEL_CAPTION, CLOCK}) showWindow(w[role], false);
            continue;
        }
        usedSlots.push_back(slot);
        // Keeps the index inside the two six-entry tables: a stored 7 is treated as 5.
        const int32_t campaign = std::clamp(SaveData::getSlotLastCampaign(slot), 0, 5);
        view.used = true;
        view.nameShown = true;
        view.portraitAnimation = kPortraitAnimation[campaign];
        // Campaigns 0 and 1 share emblem 0, and campaign 5 gets emblem 4.
        view.emblemAnimation = campaign > 0 ? campaign - 1 : 0;
        view.heroName = Locale::getString(0, kHeroNameText[campaign]);
        // The cap keeps the cast from going negative: 0xFFFFFFFF would otherwise become -1.
        view.playTime = formatPlayTime(static_cast<int32_t>(std::min<uint32_t>(SaveData::getSlotPlayTime(slot), 0x7FFFFFFF)));
        // Levels are stored from zero, so a stored 0 is shown as "1".
        view.level = ascii(std::to_string(SaveData::getSlotHeroLevel(slot) + 1));
        playSpriteAnimation(w[EMBLEM], view.emblemAnimation);
        playSpriteAnimation(w[PORTRAIT], view.portraitAnimation);
        playSpriteAnimation(w[CLOCK], 1);
        setWindowText(w[PLAY_TIME], view.playTime);
        setWindowText(w[HERO_NAME], view.heroName);
        setWindowText(w[LEVEL_CAPTION], Locale::getString(0, 239));
        setWindowText(w[LEVEL_NUMBER], view.level);
        for (int32_t role = EMBLEM; role < SLOT_WINDOW_COUNT; ++role) showWindow(w[role], true);
    }
}

void MenuSlotSelect::highlight(int32_t slot, bool on)
{
    if (slot < 0 || slot >= SLOT_COUNT) return;
    GuiLock lock;
    // Animation 0 is the lit face and 1 the unlit one.
    playSpriteAnimation(slotWindows[slot][FRAME], on ? 0 : 1);
    playSpriteAnimation(slotWindows[slot][CLOCK], on ? 0 : 1);
    if (BitmapText* text = findWindowText(slotWindows[slot][PLAY_TIME])) text->setFontByIndex(kPlayTimeFont);
}

void MenuSlotSelect::update(float)
{
    const bool top = isTop();
    navigation.setPlayerEnabled(kPlayer, top);
    // Input comes before runStep, so a step chosen by the player starts in the same update. While
    // any step is under way, or another state lies on top, input is closed.
    if (top && step == IDLE && built) handleInput();
    runStep();
    // The paths that changed or popped states have already returned.
    processPendingPop();
}

// Handles one action per update, in the order confirm, back hint, new-game hint, back button,
// new-game button. A change of focus is taken first, so a confirm in the same update applies to
// the slot just reached.
void MenuSlotSelect::handleInput()
{
    // The slot buttons' IDs and the hints' rectangles are read from the GUI.
    GuiLock lock;
    MenuPolling::step(navigation, kPlayer);
    const int32_t focus = navigation.getFocusIndex(kPlayer);
    CEGUI::Window* item = focus >= 0 && focus < navigation.size() ? navigation.get(focus) : nullptr;
    // The focus index stands in for the slot when there is no window to ask. A focus of -1 fails
    // the range test below and keeps the current selection.
    const int32_t id = item ? static_cast<int32_t>(item->getID()) : focus;
    if (id >= 0 && id < SLOT_COUNT && id != selectedSlot) {
        highlight(selectedSlot, false);
        selectedSlot = id;
        playSound(kScrollSound);
        highlight(selectedSlot, true);
    }
    if (navigation.wasActivated(kPlayer)) {
        // Reset before acting, so the same press is not found again on the next update.
        navigation.resetActivation(kPlayer);
        confirm();
        return;
    }
    float x = 0.0f, y = 0.0f;
    const bool clicked = MenuPolling::pointerClicked(&x, &y);
    if (clicked && MenuPolling::windowContains(backHint, x, y)) {
        requestPop();
        playSound(kBackSound);
        return;
    }
    if (clicked && MenuPolling::windowContains(newGameHint, x, y)) {
        startNewGame();
        return;
    }
    if (MenuPolling::backPressed()) {
        requestPop();
        playSound(kBackSound);
        return;
    }
    if (MenuPolling::pressed("NewGame")) startNewGame();
}

// Mode 1 loads a used slot or starts a new game in a free one. The other modes save into a free
// slot at once and ask before overwriting a used one.
void MenuSlotSelect::confirm()
{
    playSound(kSelectSound);
    const bool used = std::find(usedSlots.begin(), usedSlots.end(), selectedSlot) != usedSlots.end();
    if (mode == 1) {
        // Set first because loadSaveSlot takes no slot of its own.
        SaveData::setCurrentSlot(selectedSlot);
        if (used) {
            loadSaveSlot();
            lastSaveSlot = selectedSlot;
            step = LOADING;
        } else {
            BgEffect::fadeToColour(0.0f, 0.0f, 0.0f, kFadeTime, false);
            // Tells the NEW_GAME step to claim the selected slot and clear its summary once the
            // screen is black.
            freshInSlot = true;
            step = NEW_GAME;
        }
        return;
    }
    if (used) {
        step = OVERWRITE_QUESTION;
        return;
    }
    SaveData::setCurrentSlot(selectedSlot);
    saveIntoSelectedSlot();
}

void MenuSlotSelect::startNewGame()
{
    // The new-game button is polled in every mode, so the saving modes are turned away here.
    if (mode != 1) return;
    BgEffect::fadeToColour(0.0f, 0.0f, 0.0f, kFadeTime, false);
    // Unlike confirming a free slot, this leaves the current slot and its summary as they are.
    freshInSlot = false;
    step = NEW_GAME;
    playSound(kSelectSound);
}

void MenuSlotSelect::saveIntoSelectedSlot()
{
    const Services& s = services();
    if (s.hasPadUser && !s.hasPadUser()) {
        playSound(kSelectSound);
        return;
    }
    SaveData::setCurrentSlot(selectedSlot);
    const int32_t campaign = Profile::getAdventureProfileStat(0);
    // Outside mode 2 a save made in campaign 0 first resets the blocks of campaigns 1 to 5.
    if (mode != 2 && campaign == 0)
        for (int32_t c = 1; c <= 5; ++c) SaveData::resetBlock(SaveData::campaignBit(c), false);
    if (campaign >= 0 && campaign <= 5) {
        if (!SaveData::isCampaignUsed(campaign)) SaveData::setSlotSummaryCampaignBits(campaign);
        SaveGame::saveCampaign(SaveData::campaignBit(campaign));
        const int32_t next = campaign + 1;
        // Finishing a chapter (mode 2) also marks the campaign after it: saving in campaign 2
        // marks 3 as well. Campaign 5 gives 6, which is out of range, so nothing more is marked.
        if (next < 6 && (mode == 2 || SaveData::getBlockByte62(campaign) > SaveData::campaignGlobalA(campaign)))
            SaveData::setSlotSummaryCampaignBits(next);
    }
    step = SAVING;
    if (!(s.isSavingMessageOnTop && s.isSavingMessageOnTop()) && s.showSavingMessage) s.showSavingMessage();
    SaveData::refreshSlotSummary(0);
    SaveData::saveToCurrentSlot();
    SaveData::storeGlobalInfo(0);
    lastSaveSlot = selectedSlot;
}

// A case returns while the thing it waits for is not ready, and the next update tries it again. A
// step may therefore run many times, and whatever must happen once needs its own guard or a change
// of step.
void MenuSlotSelect::runStep()
{
    const Services& s = services();
    IEngine* application = IEngine::published();
    switch (step) {
    case USER_CHECK: {
        if (userCheckState && application && application->isStateActive(userCheckState)) return;
        if (s.hasPadUser && !s.hasPadUser()) {
            step = IDLE;
            closeScreen();
            return;
        }
        // Counts as passed when there was no check or when nobody can report its result.
        const bool passed = !userCheckState || !s.userCheckPassed || s.userCheckPassed();
        if (passed) {
            step = IDLE;
            buildScreen();
        } else if (s.isTitleActive && s.isTitleActive()) {
            // On the title a failed check leads to a new game without the slots being shown;
            // elsewhere the screen closes.
            BgEffect::fadeToColour(0.0f, 0.0f, 0.0f, kFadeTime, false);
            freshInSlot = false;
            step = NEW_GAME;
        } else {
            step = IDLE;
            closeScreen();
        }
        return;
    }
    case SAVING:
        if (SaveData::isBusy()) return;
        if (SaveData::hasSaveError()) {
            // The error is acknowledged only after the player has closed its prompt.
            if (!SaveData::isPromptClosed()) return;
            if (s.isSavingMessageOnTop && s.isSavingMessageOnTop() && s.closeSavingMessage) s.closeSavingMessage();
            SaveData::acknowledgeSaveError();
            step = IDLE;
        } else {
            ++landedSaves;
            if (s.isSavingMessageOnTop && s.isSavingMessageOnTop() && s.closeSavingMessage) s.closeSavingMessage();
        }
        // Closing pops a state without naming it, so it must not happen while another state lies
        // on top.
        if (isTop()) closeScreen();
        return;
    case NEW_GAME:
        // Waits for full black, so the reset and the change to the map are not seen.
        if (!BgEffect::isCovered()) return;
        if (freshInSlot) {
            SaveData::setCurrentSlot(selectedSlot);
            SaveData::clearSlotSummary(selectedSlot, true);
            freshInSlot = false;
        }
        gameSetup().campaignBattleFlag = true;
        gameSetup().versusBattleFlag = false;
        lastSaveSlot = selectedSlot;
        Profile::resetAll();
        Profile::setAdventureProfileStat(31, 0);
        SaveData::resetAll();
        noProgress = true;
        step = IDLE;
        // Called last, when the profile, save data and step are already in their starting state
        // for the new game.
        if (s.startNewGame) s.startNewGame();
        return;
    case LOADING:
        if (SaveData::isBusy()) return;
        if (s.isSavingMessageOnTop && s.isSavingMessageOnTop() && s.closeSavingMessage) s.closeSavingMessage();
        // Starts the fade once. Without both tests each update would start it over and the screen
        // would never be covered.
        if (!BgEffect::isFading() && !BgEffect::isCovered()) BgEffect::fadeToColour(0.0f, 0.0f, 0.0f, kFadeTime, false);
        if (!BgEffect::isCovered()) return;
        {
            const bool valid = validateSaveData();
            hasProgress = false;
            // Any used campaign from 1 to 5 leads to the campaign selection; a save with campaign
            // 0 alone continues the prologue. Invalid data skips the loop and leaves hasProgress
            // false.
            for (int32_t c = 1; c <= 5 && valid; ++c) hasProgress = hasProgress || SaveData::isCampaignUsed(c);
            noProgress = !hasProgress;
            if (!valid || SaveData::hasSaveError()) {
                step = LOAD_FAILED;
                return;
            }
        }
        step = IDLE;
        if (hasProgress) {
            hasProgress = false;
            if (GameState* select = s.campaignSelect ? s.campaignSelect() : nullptr)
                if (application) application->changeState(select);
            return;
        }
        SaveGame::loadCampaign(SaveData::campaignBit(0));
        SaveData::clearSummary();
        gameSetup().campaignBattleFlag = true;
        gameSetup().versusBattleFlag = false;
        if (s.continuePrologue) s.continuePrologue();
        return;
    case OVERWRITE_QUESTION: {
        MenuPromptState* prompt = promptInstance();
        // With no prompt to ask through, the save goes ahead.
        if (!prompt) {
            step = WAIT_TO_SAVE;
            return;
        }
        prompt->showQuestion(651, 145, 146, true, kPlayer);
        if (!prompt->hasResult()) return;
        // The answer is read before the prompt is dismissed.
        step = prompt->isYes() ? WAIT_TO_SAVE : IDLE;
        prompt->dismiss();
        return;
    }
    case WAIT_TO_SAVE:
        // Lets earlier save work finish first; saveIntoSelectedSlot then moves on to SAVING.
        if (!SaveData::isBusy()) saveIntoSelectedSlot();
        return;
    case LOAD_FAILED: {
        // Data that failed validation without a save error closes the screen with no message.
        if (!SaveData::hasSaveError()) {
            closeScreen();
            step = IDLE;
            return;
        }
        MenuPromptState* prompt = promptInstance();
        if (prompt) {
            // The save belongs to the pad-0 user: the message goes to the pad slot that user holds.
            prompt->showMessage(384, findPadSlot(0));
            if (!prompt->hasResult()) return;
        }
        // Reached once the message is answered: the slot that could not be loaded is cleared, and
        // fillSlots then shows it as free.
        SaveData::clearSlotSummary(selectedSlot, true);
        step = AFTER_FAILURE;
        return;
    }
    case AFTER_FAILURE:
        if (SaveData::isBusy()) return;
        SaveData::storeGlobalInfo(0);
        fillSlots();
        // Held back until now because LOAD_FAILED tests the error on each update; acknowledged
        // sooner, it would close the screen instead of waiting for the answer.
        SaveData::acknowledgeSaveError();
        if (MenuPromptState* prompt = promptInstance()) prompt->dismiss();
        // The fade that led into the load gives the slots back.
        BgEffect::fadeFromColour(0.0f, 0.0f, 0.0f, kFadeTime, false, false);
        step = IDLE;
        return;
    default:
        return;
    }
}

void MenuSlotSelect::exit()
{
    // Empties the navigation before the invisible buttons it may point to are destroyed below.
    reset();
    built = false;
    GuiLock lock;
    if (rootShown) {
        if (CEGUI::Window* root = getRootWindow()) {
            destroyHiddenButtons(root);
            hideWindowForced(root);
        }
        rootShown = false;
    }
    // Some of these may be the buttons just destroyed, so none is kept.
    for (CEGUI::Window*& button : slotButtons) button = nullptr;
    if (CEGUI::System* system = CEGUI::System::getSingletonPtr())
        if (savedSheet) system->getDefaultGUIContext().setRootWindow(savedSheet);
    savedSheet = nullptr;
    // Comes last, so the opener restores its windows with its own root window back in place. The
    // slot layout itself stays loaded for the next visit until unload().
    if (services().restoreOpener) services().restoreOpener();
}
