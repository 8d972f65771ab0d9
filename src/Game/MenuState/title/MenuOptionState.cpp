/*
 * Runs the options menu as one state with three pages under one root window: help, settings and
 * tutorials. The current page is not stored but read from window visibility, so a page change
 * shows one window, hides another and then calls refreshHints() to find the new page's apply and
 * back buttons. Volume steps are heard at once, while full screen and resolution are only held as
 * choices; applySettings() writes all of them to UserConfig. Other screens, volumes and display
 * modes can be supplied through the hooks in services(). update() shows the saved notice first and
 * takes input only when none is pending.
 */
#include "src/Game/MenuState/title/MenuOptionState.h"

#include <CEGUI/CEGUI.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "src/Game/MenuState/common/MenuPolling.h"
#include "src/Game/MenuState/common/MenuPromptState.h"
#include "foundation/GuiLock.h"
#include "foundation/IEngine.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Managers/SoundSystem.h"
#include "foundation/Menu/CEGUIManager.h"
#include "foundation/Startup/StartupSequence.h"
#include "foundation/UserConfig.h"
#include "foundation/InputMapping/GameInputs.h"

namespace {

constexpr const char* kScrollSound = "Orvix_SFX/UI/Menu_Scroll";
constexpr const char* kSelectSound = "Orvix_SFX/UI/Menu_Select";
constexpr const char* kBackSound = "Orvix_SFX/UI/Menu_Back";
constexpr const char* kErrorSound = "Orvix_SFX/UI/Error";
constexpr int32_t kPlayer = 0;
// Holds no ownership; the destructor clears it when it still names the dying menu.
MenuOptionState* g_options = nullptr;

// The set drops duplicates and sorts by width, then height: 1280x720, 1280x1024, 1920x1080.
// loadDisplaySettings() searches with lower_bound and relies on this order, also for a list that
// comes from the displayModes hook.
std::vector<std::pair<int32_t, int32_t>> engineDisplayModes()
{
    std::set<std::pair<int32_t, int32_t>> modes;
    IEngine::listDisplayModes(&modes);
    return {modes.begin(), modes.end()};
}

// Effective visibility includes the parents, so a page does not count as visible while the root
// window is hidden.
bool visible(const CEGUI::Window* window) { return window && window->isEffectiveVisible(); }

// A null window, or one that is no ProgressBar, is passed over.
void setBar(CEGUI::Window* bar, float value)
{
    if (auto* progress = dynamic_cast<CEGUI::ProgressBar*>(bar)) progress->setProgress(value);
}

// Widens byte by byte, which is right for ASCII only; it is used for digits and a colon.
std::u16string ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The tutorials' binding sections, by tutorial and page.
const char* tutorialSection(int32_t tutorial, int32_t page)
{
    // The filled cells of each line must agree with tutorialPageCount(): one, three and two pages.
    static const char* const kSections[3][3] = {{"tutorial_adv", nullptr, nullptr},
                                                {"tutorial_battle00", "tutorial_battle01", "tutorial_battle02"},
                                                {"tutorial_mp00", "tutorial_mp01", nullptr}};
    if (tutorial < 0 || tutorial > 2 || page < 0 || page > 2) return nullptr;
    return kSections[tutorial][page];
}

// Reads the volume now in force, from the hook if one is set and from the sound system otherwise,
// not the stored setting.
float currentMusicVolume()
{
    const auto get = MenuOptionState::services().musicVolume;
    return get ? get() : SoundSystem::getMusicVolume();
}

float currentSfxVolume()
{
    const auto get = MenuOptionState::services().sfxVolume;
    return get ? get() : SoundSystem::getSfxVolume();
}

} // namespace

MenuOptionState* optionsMenu() { return g_options; }
void setOptionsMenu(MenuOptionState* options) { g_options = options; }

// Made at the first call and shared by all menus, so hooks can be set before a menu exists.
MenuOptionState::Services& MenuOptionState::services()
{
    static Services s;
    return s;
}

MenuOptionState::MenuOptionState() { displayName = "OPTIONS MENU STATE"; }

MenuOptionState::~MenuOptionState()
{
    if (g_options == this) g_options = nullptr;
}

// Gives the upper bound that setTutorialPage() checks against; an unknown tutorial has no pages.
int32_t MenuOptionState::tutorialPageCount(int32_t tutorial)
{
    switch (tutorial) {
    case 0: return 1;
    case 1: return 3;
    case 2: return 2;
    default: return 0;
    }
}

// Dots count from 1 to 5 and lie evenly about dot 3: three pages use 1, 3 and 5, two pages use 2
// and 4. A single page needs none.
bool MenuOptionState::isTutorialPageDot(int32_t tutorial, int32_t dot)
{
    switch (tutorial) {
    case 1: return dot == 1 || dot == 3 || dot == 5;
    case 2: return dot == 2 || dot == 4;
    default: return false;
    }
}

// Any number other than 0 and 1 gives the tutorial page.
CEGUI::Window* MenuOptionState::page(int32_t which) const
{
    return which == 0 ? helpPage : which == 1 ? settingsPage : tutorialPage;
}

// Does its work once, from preload() or else from enter(); the windows are then kept between
// visits.
bool MenuOptionState::loadWindows()
{
    if (m_loaded) return rootWindow != nullptr;
    m_loaded = true;
    GuiLock lock;
    IEngine* application = IEngine::published();
    const bool narrow = application && application->isNarrowScreen();
    auto load = [narrow](const char* name) {
        CEGUI::Window* window = nullptr;
        // On a narrow screen the "_SD" layout is tried first, and the plain one is used when that
        // gives no window.
        if (narrow) window = CEGUIManager::createLayout(std::string(name) + "_SD.layout");
        if (!window) window = CEGUIManager::createLayout(std::string(name) + ".layout");
        return window;
    };
    // A 4:3 window shows less of the frame's width: the backdrop has a narrow form that stays in it.
    rootWindow = load("option_root");
    helpPage = load("help_option");
    tutorialPage = load("tutorialadv");
    settingsPage = load("setting_option");
    if (!rootWindow || !helpPage || !settingsPage || !tutorialPage) return false;
    // The order is a contract with handleInput(), which reads the focus index as 0 tutorials, 1
    // controls, 2 settings and 3 credits.
    static const char* const kHelp[4] = {"help_Option/tutorial", "help_Option/controls", "help_Option/settings",
                                         "help_Option/credit"};
    // The same holds here: the switch in handleInput() expects music, effects, full screen and
    // resolution as rows 0 to 3.
    static const char* const kRows[4] = {"option_setting/Music", "option_setting/SFX", "option_setting/fullscreen",
                                         "option_setting/resolution"};
    for (int32_t i = 0; i < 4; ++i) {
        helpEntries[i] = findWindow(helpPage, kHelp[i]);
        settingRows[i] = findWindow(settingsPage, kRows[i]);
    }
    musicBar = findWindow(settingsPage, "option_setting/Music__auto__bar");
    sfxBar = findWindow(settingsPage, "option_setting/SFX__auto__bar");
    fullscreenValue = findWindow(settingsPage, "option_setting/fullscreen__auto__value");
    resolutionValue = findWindow(settingsPage, "option_setting/resolution__auto__value");
    // The pointer goes through the bars to their rows.
    if (musicBar) musicBar->setMousePassThroughEnabled(true);
    if (sfxBar) sfxBar->setMousePassThroughEnabled(true);
    // This one file supplies both the root's "init" section and the tutorial sections.
    m_layoutXml.load(std::string(MenuLayoutXml::MENU_DATA_DIRECTORY) + "help_option.xml");
    return true;
}

void MenuOptionState::preload(PreloadContext*) { loadWindows(); }

void MenuOptionState::enter()
{
    MenuState::enter();
    const Services& s = services();
    // Read at each visit, since exit() clears the list. It has to be filled before
    // loadDisplaySettings() looks for the stored size in it.
    displayModes = s.displayModes ? s.displayModes() : engineDisplayModes();
    fullscreenChoice = false;
    settingsSavedNotice = false;
    if (!loadWindows()) return;
    {
        GuiLock lock;
        // The pages stay attached after the first visit, so the parent test avoids adding them
        // again.
        for (CEGUI::Window* pageWindow : {helpPage, settingsPage, tutorialPage})
            if (pageWindow->getParent() != rootWindow) rootWindow->addChild(pageWindow);
        if (CEGUI::System* system = CEGUI::System::getSingletonPtr()) {
            // Kept so that exit() can put the opener's sheet back.
            savedSheet = system->getDefaultGUIContext().getRootWindow();
            system->getDefaultGUIContext().setRootWindow(rootWindow);
        }
        showWindowForced(rootWindow);
        m_layoutXml.applySection(rootWindow, "init");
    }
    tutorialIndex = 0;
    tutorialPageIndex = 0;
    musicVolume = currentMusicVolume();
    sfxVolume = currentSfxVolume();
    loadDisplaySettings();
    GuiLock lock;
    setBar(musicBar, musicVolume);
    setBar(sfxBar, sfxVolume);
    // Exactly one page is left visible here, because the rest of the class finds the current page
    // by that.
    showWindowForced(helpPage);
    hideWindowForced(tutorialPage);
    hideWindowForced(settingsPage);
    if (helpEntries[0]) helpEntries[0]->activate();
    helpNavigation.clear();
    // Added in array order, since the focus index is later taken as the position in helpEntries.
    for (CEGUI::Window* entry : helpEntries) helpNavigation.addItem(entry);
    helpNavigation.activate(kPlayer);
    helpNavigation.setFocus(kPlayer, 0, true);
    helpNavigation.refreshFocus();
    settingsNavigation.clear();
    for (CEGUI::Window* row : settingRows) settingsNavigation.addItem(row);
    settingsNavigation.activate(kPlayer);
    settingsNavigation.setFocus(kPlayer, 0, true);
    settingsNavigation.refreshFocus();
    // Comes last because it looks at which page is visible.
    refreshHints();
}

// Resets the display choices to the stored configuration. Without a configuration they become
// windowed and index 0.
void MenuOptionState::loadDisplaySettings()
{
    UserConfig* config = UserConfig::getInstance();
    std::u16string monitor;
    int32_t width = 0, height = 0;
    bool fullScreen = false;
    float sfx = 0.0f, music = 0.0f;
    // Only the size and the full screen flag are used from this; the volumes come from
    // currentMusicVolume() and currentSfxVolume().
    if (config) config->getAll(&monitor, &width, &height, &fullScreen, &sfx, &music);
    fullscreenChoice = fullScreen;
    // A stored size the monitor does not list (a window larger than the desktop's modes) joins the
    // list in its place: shown as it is, and kept when only a volume changes.
    const std::pair<int32_t, int32_t> stored{width, height};
    // With 1280x720 and 1920x1080 listed and 1600x900 stored, the stored size goes between them
    // and gets index 1. An empty list stays empty, so that applySettings() leaves the stored size
    // alone.
    if (!displayModes.empty() && width > 0 && height > 0 &&
        std::find(displayModes.begin(), displayModes.end(), stored) == displayModes.end())
        displayModes.insert(std::lower_bound(displayModes.begin(), displayModes.end(), stored), stored);
    // Index 0 remains when nothing matches, for example for a stored size of 0 by 0.
    resolutionIndex = 0;
    for (size_t i = 0; i < displayModes.size(); ++i)
        if (displayModes[i] == stored) {
            resolutionIndex = static_cast<int32_t>(i);
            break;
        }
    showFullScreen();
    showResolution();
}

// Shows the pending choice, which may differ from the stored setting until it is applied.
void MenuOptionState::showFullScreen()
{
    if (fullscreenValue) setWindowText(fullscreenValue, Locale::getString(0, fullscreenChoice ? 145 : 146));
}

void MenuOptionState::showResolution()
{
    if (!resolutionValue) return;
    // An empty list has no entry for resolutionIndex, so the field is blanked before the list is
    // indexed.
    if (displayModes.empty()) {
        setWindowText(resolutionValue, u"");
        return;
    }
    const auto& mode = displayModes[static_cast<size_t>(resolutionIndex)];
    // Gives text such as "1920:1080".
    setWindowText(resolutionValue, ascii(std::to_string(mode.first) + ":" + std::to_string(mode.second)));
}

void MenuOptionState::openSettings()
{
    GuiLock lock;
    hideWindowForced(helpPage);
    showWindowForced(settingsPage);
    // Has to follow the two visibility changes, or the hints would still belong to the help page.
    refreshHints();
    // Drops choices that were left unapplied on an earlier opening: a toggled full screen shows
    // its stored value again.
    loadDisplaySettings();
    if (settingsPage) settingsPage->activate();
    musicVolume = currentMusicVolume();
    sfxVolume = currentSfxVolume();
    setBar(musicBar, musicVolume);
    setBar(sfxBar, sfxVolume);
    SoundSystem::playEvent(kSelectSound);
}

// The direction is -1 or +1 as handleInput() passes it. The clamp holds the volume within 0 and 1,
// and at an end the bar stays put while the sound still plays.
void MenuOptionState::stepVolume(bool music, int32_t direction)
{
    float& volume = music ? musicVolume : sfxVolume;
    volume = std::clamp(volume + static_cast<float>(direction) * VOLUME_STEP, 0.0f, 1.0f);
    GuiLock lock;
    setBar(music ? musicBar : sfxBar, volume);
    const Services& s = services();
    // Takes effect at once through the hook or the sound system; the configuration is not written
    // until applySettings().
    if (music) (s.setMusicVolume ? s.setMusicVolume : &SoundSystem::setMusicVolume)(volume);
    else (s.setSfxVolume ? s.setSfxVolume : &SoundSystem::setSfxVolume)(volume);
    SoundSystem::playEvent(kScrollSound);
}

// Changes the choice and its label only, not the display.
void MenuOptionState::toggleFullScreen()
{
    fullscreenChoice = !fullscreenChoice;
    GuiLock lock;
    showFullScreen();
}

// Wraps at both ends: with five modes, -1 from index 0 gives 4 and +1 from index 4 gives 0. This
// keeps resolutionIndex valid for the places that index displayModes with it.
void MenuOptionState::stepResolution(int32_t direction)
{
    const auto count = static_cast<int32_t>(displayModes.size());
    if (count == 0) return;
    resolutionIndex += direction;
    if (resolutionIndex < 0) resolutionIndex = count - 1;
    if (resolutionIndex >= count) resolutionIndex = 0;
    GuiLock lock;
    showResolution();
}

// Compares the choices and the live volumes with the stored configuration.
bool MenuOptionState::settingsChanged() const
{
    UserConfig* config = UserConfig::getInstance();
    // Answering false here also covers applySettings(), which uses the configuration without a
    // test of its own once this has returned true.
    if (!config) return false;
    // Volumes are compared by whole tenths: 0.52 and 0.57 both give 5 and count as equal, while
    // 0.62 gives 6 and counts as a change.
    auto tenths = [](float value) { return static_cast<int32_t>(std::floor(10.0f * value)); };
    if (!displayModes.empty()) {
        const auto& mode = displayModes[static_cast<size_t>(resolutionIndex)];
        if (mode.first != config->getInt(UserConfig::SCREEN_WIDTH)) return true;
        if (mode.second != config->getInt(UserConfig::SCREEN_HEIGHT)) return true;
    }
    if (fullscreenChoice != config->getBool(UserConfig::FULLSCREEN)) return true;
    if (tenths(config->getFloat(UserConfig::VOLUME_SFX)) != tenths(currentSfxVolume())) return true;
    return tenths(config->getFloat(UserConfig::VOLUME_MUSIC)) != tenths(currentMusicVolume());
}

// Returns true only when something was written; with nothing changed it plays the error sound
// instead.
bool MenuOptionState::applySettings()
{
    if (!settingsChanged()) {
        SoundSystem::playEvent(kErrorSound);
        return false;
    }
    UserConfig* config = UserConfig::getInstance();
    std::u16string monitor;
    int32_t width = 0, height = 0;
    bool fullScreen = false;
    float sfx = 0.0f, music = 0.0f;
    // setAll() takes the whole set of values, so the monitor, which this menu does not offer, is
    // read first and passed back.
    config->getAll(&monitor, &width, &height, &fullScreen, &sfx, &music);
    // Without any mode on offer the stored size stays as it is.
    if (!displayModes.empty()) {
        width = displayModes[static_cast<size_t>(resolutionIndex)].first;
        height = displayModes[static_cast<size_t>(resolutionIndex)].second;
    }
    config->setAll(monitor, width, height, fullscreenChoice, currentSfxVolume(), currentMusicVolume());
    // The popup is left to update(), which shows it from the next frame on.
    settingsSavedNotice = true;
    return true;
}

// Acts on the page that is visible: help leaves the menu, while the other two return to help.
void MenuOptionState::goBack()
{
    SoundSystem::playEvent(kBackSound);
    GuiLock lock;
    if (visible(helpPage)) {
        requestPop();
    } else if (visible(settingsPage)) {
        Startup::applyUserVolumes();
        showWindowForced(helpPage);
        hideWindowForced(settingsPage);
        // Entry 2 is the one that opened the settings, so the player returns to it.
        if (helpEntries[2]) helpEntries[2]->activate();
        refreshHints();
    } else if (visible(tutorialPage)) {
        // The next opening starts from the first tutorial again, since openTutorials() resets only
        // the page.
        tutorialIndex = 0;
        tutorialPageIndex = 0;
        showWindowForced(helpPage);
        hideWindowForced(tutorialPage);
        if (helpEntries[0]) helpEntries[0]->activate();
        refreshHints();
    }
}

void MenuOptionState::openTutorials()
{
    GuiLock lock;
    hideWindowForced(helpPage);
    showWindowForced(tutorialPage);
    if (tutorialPage) tutorialPage->activate();
    // Must be set before showTutorialPage(), which reads it for the focused dot and the section.
    tutorialPageIndex = 0;
    showTutorialPage();
    SoundSystem::playEvent(kSelectSound);
    refreshHints();
}

// Steps through tutorials 0 to 2 and wraps at both ends. The page goes back to 0 because the
// tutorials differ in length, and page 2 of one may not exist in the next.
void MenuOptionState::nextTutorial(int32_t direction)
{
    tutorialIndex += direction;
    if (tutorialIndex < 0) tutorialIndex = 2;
    if (tutorialIndex > 2) tutorialIndex = 0;
    tutorialPageIndex = 0;
    GuiLock lock;
    showTutorialPage();
    SoundSystem::playEvent(kScrollSound);
}

// Pages do not wrap: Up on page 0 asks for -1 and is ignored without a sound, as is a click on the
// dot of the page already shown.
void MenuOptionState::setTutorialPage(int32_t pageIndex)
{
    if (pageIndex < 0 || pageIndex >= tutorialPageCount(tutorialIndex) || pageIndex == tutorialPageIndex) return;
    tutorialPageIndex = pageIndex;
    GuiLock lock;
    showTutorialPage();
    SoundSystem::playEvent(kScrollSound);
}

void MenuOptionState::showTutorialPage()
{
    if (!tutorialPage) return;
    // The tutorial's own page dots, spread evenly about the middle of the row of five; the page's
    // binding section gives each its look (the page shown is the marked one).
    tutorialNavigation.clear();
    for (int32_t i = 0; i < 5; ++i) {
        CEGUI::Window* dot = findWindow(tutorialPage, "tutorialadv_page" + std::to_string(i + 1));
        if (!dot) continue;
        // Window names and isTutorialPageDot() count from 1, the loop from 0.
        dot->setVisible(isTutorialPageDot(tutorialIndex, i + 1));
        if (!dot->isVisible()) dropWindowSprite(dot);
        // Only shown dots become items, so an item's index is its page number: for tutorial 1,
        // dots 1, 3 and 5 are items 0, 1 and 2.
        if (dot->isVisible()) tutorialNavigation.addItem(dot);
    }
    if (tutorialNavigation.size() > 0) {
        tutorialNavigation.configure(1, tutorialNavigation.size(), true);
        tutorialNavigation.activate(kPlayer);
        tutorialNavigation.setFocus(kPlayer, tutorialPageIndex, true);
    }
    if (const char* section = tutorialSection(tutorialIndex, tutorialPageIndex))
        m_layoutXml.applySection(tutorialPage, section);
}

// Called each frame while the tutorials show, so the texts follow a change of input device without
// a page change.
void MenuOptionState::updateTutorialTexts()
{
    if (!(tutorialIndex == 0 || (tutorialIndex == 2 && tutorialPageIndex == 1))) return;
    const bool pad = activeInputKind == 4;
    // Page 1 of tutorial 2 takes strings 615 and 620 when pad is true, and 790 and 768 otherwise.
    const int32_t first = tutorialIndex == 0 ? (pad ? 603 : 766) : (pad ? 615 : 790);
    const int32_t second = tutorialIndex == 0 ? (pad ? 604 : 767) : (pad ? 620 : 768);
    GuiLock lock;
    // The text is compared first so that an unchanged box is not set again each frame.
    if (CEGUI::Window* box = findWindow(tutorialPage, "tutorialadv_textbox1"))
        if (getWindowText(box) != Locale::getString(0, first)) setWindowText(box, Locale::getString(0, first));
    if (CEGUI::Window* box = findWindow(tutorialPage, "tutorialadv_textbox2"))
        if (getWindowText(box) != Locale::getString(0, second)) setWindowText(box, Locale::getString(0, second));
}

// Must be called after each change of the visible page, since it picks the hint bar by visibility.
void MenuOptionState::refreshHints()
{
    // Cleared before the search, so a page without a hint bar does not keep the last page's
    // buttons.
    hintNavigation.clear();
    applyHint = backHint = nullptr;
    CEGUI::Window* pageWindow = nullptr;
    const char* infos = nullptr;
    int32_t hintText = 0;
    if (visible(helpPage)) {
        pageWindow = helpPage;
        infos = "help_Option/infos";
        hintText = 548;
    } else if (visible(settingsPage)) {
        pageWindow = settingsPage;
        infos = "settings/infos";
        hintText = 760;
    } else if (visible(tutorialPage)) {
        pageWindow = tutorialPage;
        infos = "tutorialadv_infos";
    }
    CEGUI::Window* bar = pageWindow ? findWindow(pageWindow, infos) : nullptr;
    if (!bar) return;
    // The tutorial page leaves hintText at 0 and keeps its bar's own text; a missing string leaves
    // the text alone too.
    if (hintText && Locale::findString(0, hintText)) setWindowText(bar, Locale::getString(0, hintText));
    // The hint bar's buttons: apply and back on the settings page, back elsewhere.
    applyHint = pageWindow == settingsPage ? findWindow(bar, std::string(infos) + "/apply") : nullptr;
    backHint = findWindow(bar, std::string(infos) + "/back");
    if (applyHint) hintNavigation.addItem(applyHint);
    if (backHint) hintNavigation.addItem(backHint);
    hintNavigation.configure(1, hintNavigation.size(), true);
}

void MenuOptionState::handleInput()
{
    IEngine* application = IEngine::published();
    if (application && !application->isTopState(this)) return;
    if (visible(helpPage)) {
        MenuPolling::step(helpNavigation, kPlayer);
        if (helpNavigation.wasActivated(kPlayer)) {
            const int32_t entry = helpNavigation.getFocusIndex(kPlayer);
            // Reset before the action, so the same activation is not found again when the menu
            // returns to this page.
            helpNavigation.resetActivation(kPlayer);
            if (entry == 0) {
                openTutorials();
            } else if (entry == 1) {
                SoundSystem::playEvent(kSelectSound);
                // Without a hook, or when the hook gives no state, the entry only plays its sound.
                if (GameState* controls = services().controlConfig ? services().controlConfig() : nullptr) {
                    // update() activates this window again once the controls screen has gone and
                    // this menu is on top.
                    reactivateWindow = helpPage;
                    if (application) application->pushState(controls);
                }
            } else if (entry == 2) {
                openSettings();
            } else if (entry == 3) {
                SoundSystem::playEvent(kSelectSound);
                if (GameState* credits = services().credits ? services().credits() : nullptr)
                    if (application) application->pushState(credits);
            }
            // Stops here so that the same press or click does not reach the hint buttons of the
            // page just opened.
            return;
        }
    } else if (visible(settingsPage)) {
        const int32_t side = MenuPolling::step(settingsNavigation, kPlayer);
        // The settings rows react to sideways steps only, so a plain activation is thrown away.
        settingsNavigation.resetActivation(kPlayer);
        if (side != 0) {
            switch (settingsNavigation.getFocusIndex(kPlayer)) {
            case 0: stepVolume(true, side); break;
            case 1: stepVolume(false, side); break;
            // With two values both directions do the same, so the side is not passed on.
            case 2: toggleFullScreen(); break;
            case 3: stepResolution(side); break;
            default: break;
            }
        }
    } else if (visible(tutorialPage)) {
        // The chain allows one move per frame; the dots are polled only when no direction was
        // pressed.
        if (MenuPolling::pressed("Left") || MenuPolling::pressed("CycleLeft")) nextTutorial(-1);
        else if (MenuPolling::pressed("Right") || MenuPolling::pressed("CycleRight")) nextTutorial(1);
        else if (MenuPolling::pressed("Up")) setTutorialPage(tutorialPageIndex - 1);
        else if (MenuPolling::pressed("Down")) setTutorialPage(tutorialPageIndex + 1);
        else if (tutorialNavigation.size() > 0) {
            // A click on a page dot shows its page.
            MenuPolling::step(tutorialNavigation, kPlayer);
            if (tutorialNavigation.wasActivated(kPlayer)) {
                tutorialNavigation.resetActivation(kPlayer);
                setTutorialPage(tutorialNavigation.getFocusIndex(kPlayer));
            }
        }
    }

    // Clicks on the hint bar are tested before the button presses, and a hit ends the frame's
    // input.
    if (hintNavigation.size() > 0) {
        float x = 0.0f, y = 0.0f;
        if (MenuPolling::pointerClicked(&x, &y)) {
            if (MenuPolling::windowContains(applyHint, x, y)) {
                applySettings();
                return;
            }
            if (MenuPolling::windowContains(backHint, x, y)) {
                goBack();
                return;
            }
        }
    }
    // applyHint is set only on the settings page, so elsewhere the press falls through to the test
    // for back.
    if (applyHint && !applyHint->isDisabled() && MenuPolling::pressed("MenuOkContinue")) applySettings();
    else if (MenuPolling::backPressed()) goBack();
}

void MenuOptionState::update(float)
{
    IEngine* application = IEngine::published();
    // Without a published engine there is no state stack to ask, so the menu counts as being on
    // top.
    const bool onTop = !application || application->isTopState(this);
    if (onTop && reactivateWindow) {
        GuiLock lock;
        reactivateWindow->activate();
        reactivateWindow = nullptr;
    }
    // While the notice is up the function returns early, and neither input nor a pending pop is
    // handled.
    if (settingsSavedNotice) {
        MenuPromptState* prompt = promptInstance();
        // With no popup to show, the notice is dropped and the frame goes on; otherwise the menu
        // would stay blocked.
        if (!prompt) {
            settingsSavedNotice = false;
        } else {
            prompt->showMessageText(Locale::getString(0, 762), Locale::getString(0, 743), 0);
            if (prompt->hasResult()) {
                prompt->dismiss();
                settingsSavedNotice = false;
            }
            return;
        }
    }
    handleInput();
    // Follows the input, so a tutorial opened or changed in this frame gets its texts at once.
    if (visible(tutorialPage)) updateTutorialTexts();
    processPendingPop();
}

void MenuOptionState::exit()
{
    hintNavigation.clear();
    helpNavigation.clear();
    settingsNavigation.clear();
    tutorialNavigation.clear();
    applyHint = backHint = nullptr;
    displayModes.clear();
    {
        GuiLock lock;
        if (CEGUI::System* system = CEGUI::System::getSingletonPtr())
            system->getDefaultGUIContext().setRootWindow(savedSheet);
        savedSheet = nullptr;
        // The windows are hidden, not destroyed, and serve the next visit.
        if (rootWindow) hideWindowForced(rootWindow);
    }
    // Runs last, when the opener's sheet is already in place again.
    if (services().restoreOpener) services().restoreOpener();
}
