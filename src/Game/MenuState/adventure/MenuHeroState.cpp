/*
 * Rules and state of the adventure hero screen. The free functions at the top decide the bar's
 * fill, the portrait's animation and the target of a tab request from plain values; MenuHeroState
 * gathers those values from the profile, map, script and input and applies the answers to CEGUI
 * windows. load builds the layout and is a no-op while it is loaded; enter needs that root window
 * and fills it, update turns input into a screen replacement or a pop, and exit either hides the
 * screen for reuse or unloads it. The tab-click flags and the navigation object carry clicks into
 * update.
 */
#include "src/Game/MenuState/adventure/MenuHeroState.h"

#include <CEGUI/CEGUI.h>

#include "src/Game/MenuState/campaign/CampaignLevelling.h"
#include "src/Game/MenuState/common/MenuResources.h"
#include "src/Game/MenuState/versus/MatchScreens.h"
#include "src/Game/MenuState/common/MenuPromptState.h"
#include "src/Game/MenuState/common/MenuServices.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/GuiLock.h"
#include "foundation/IEngine.h"
#include "foundation/InputMapping/GameInputs.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Presentation/Sprite.h"
#include "guirenderer/Gui07.h"
#include "src/Engine.h"
#include "src/Game/MapState/actors/MapActors.h"
#include "src/Game/MapState/MapState.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Saves/Profile.h"
#include "src/Script/Script.h"

float heroXpProgress(int32_t experience, int32_t level)
{
    // A threshold of zero or less would divide by zero or turn the sign, hence the 0. The result
    // is not clamped: 150 experience over a threshold of 100 gives 1.5.
    const int32_t threshold = levelXpThreshold(level);
    return threshold > 0 ? static_cast<float>(experience) / static_cast<float>(threshold) : 0.0f;
}

std::u16string heroXpFigures(int32_t experience, int32_t level)
{
    const std::string figures = std::to_string(experience) + "/" + std::to_string(levelXpThreshold(level));
    // Copying char by char into UTF-16 is correct here because the text holds only ASCII digits,
    // "/" and perhaps a minus sign; 150 over 400 becomes "150/400".
    return std::u16string(figures.begin(), figures.end());
}

int32_t heroPortraitAnimation(int32_t campaign, int32_t faction, const HeroPortraitTests& tests)
{
    // A campaign has at most one test that matters, and the fallback is the animation numbered
    // like the faction. With faction 1 in campaign 3, forcesDialogue34 gives 6, otherwise 1.
    switch (campaign) {
    case 2:
        return tests.shiftsEarlyDialogue ? 5 : faction;
    case 3:
        return tests.forcesDialogue34 ? 6 : faction;
    case 4:
        // This test works the other way round from its neighbours: when it holds the faction's
        // animation stays, and when it does not the answer is 7. With no map the flag keeps its
        // false default, so campaign 4 then yields 7.
        return tests.forcesDialogue45 ? faction : 7;
    case 5:
        return tests.companionOfType37 ? 7 : faction;
    default:
        return faction;
    }
}

HeroTab heroTabTarget(const HeroTabInput& in, bool anyUnitUnlocked, bool artifactsUnlocked, bool* requested)
{
    // Device kinds 4 and 8 cycle with separate right and left inputs. Other kinds have the single
    // cycleTabs input, which counts as next, so for them only a click on the artifacts tab can ask
    // for previous.
    const bool shoulders = in.deviceKind == 4 || in.deviceKind == 8;
    const bool next = (shoulders ? in.cycleRight : in.cycleTabs) || in.unitsTabClicked;
    const bool previous = (shoulders && in.cycleLeft) || in.artifactsTabClicked;
    *requested = next || previous;
    // Next is decided first and returns in each case, so when both directions arrive in one frame
    // the units side wins.
    if (next) {
        // A click names one tab and gets that tab or nothing. Cycling may skip a locked tab: with
        // units locked and artifacts open, cycling right leads to Artifacts, while a click on
        // units stays.
        if (in.unitsTabClicked) return anyUnitUnlocked ? HeroTab::Units : HeroTab::Stay;
        if (anyUnitUnlocked) return HeroTab::Units;
        return artifactsUnlocked ? HeroTab::Artifacts : HeroTab::Stay;
    }
    if (previous) {
        if (artifactsUnlocked) return HeroTab::Artifacts;
        // The same rule in the other direction: with artifacts locked and units open, cycleLeft
        // leads to Units, but a click on the artifacts tab stays.
        if (!in.artifactsTabClicked && anyUnitUnlocked) return HeroTab::Units;
    }
    return HeroTab::Stay;
}

// ---- the screen ----

namespace {

constexpr int32_t kHeroSlot = 1;
constexpr int32_t kPlayer = 0;
constexpr int32_t kCompanionGlobal = 71;
constexpr int32_t kCompanionType = 37;

// Borrowed pointers, shared by the whole program through the setters below; nothing here deletes
// the screens they point to. A null tab screen makes update skip the replacement.
MenuHeroState* g_heroMenu = nullptr;
GameState* g_unitsScreen = nullptr;
GameState* g_artifactsScreen = nullptr;

void playAnimation(CEGUI::Window* window, int32_t animation)
{
    if (Sprite* sprite = IMenuState::findWindowSprite(window)) sprite->playAnimation(animation);
}

} // namespace

bool adventureArtifactsUnlocked() { return Profile::getAdventureProfileStat(13) != 0; }

int32_t heroScreenStringFile(int32_t faction)
{
    // Indexed by faction. The range check answers -1 for a faction outside 0 to 4, and preload
    // then loads no string file.
    static const int32_t kFiles[5] = {18, 26, 14, 22, 30};
    return faction >= 0 && faction < 5 ? kFiles[faction] : -1;
}

MenuHeroState* heroMenu() { return g_heroMenu; }
void setHeroMenu(MenuHeroState* screen) { g_heroMenu = screen; }

void MenuHeroState::setTabScreens(GameState* units, GameState* artifacts)
{
    g_unitsScreen = units;
    g_artifactsScreen = artifacts;
}

MenuHeroState::MenuHeroState() : m_navigation(new NavigateBehaviour)
{
    displayName = "HERO MENU";
}

MenuHeroState::~MenuHeroState()
{
    // Cleared only if it still points here, so destroying an older screen does not unregister one
    // that was set after it.
    if (g_heroMenu == this) g_heroMenu = nullptr;
    delete m_navigation;
}

void MenuHeroState::load()
{
    // Both the map's preload and this state's own preload may call load, so a repeated call must
    // not build the layout or add the resources twice.
    if (m_loaded) return;
    CEGUI::Window* root = loadKeptLayout("hero_adventure", "hero_adventure");
    if (!root) return;
    setRootWindow(root);
    // Set only once a root exists. After a failed layout load the flag stays false, and the next
    // call tries again.
    m_loaded = true;
    m_layoutXml.load(std::string(MenuLayoutXml::MENU_DATA_DIRECTORY) + "hero_thessil.xml");
    addResourceId(50);
    addResourceId(45);
    addResourceId(remapFontIndex(43));
    addResource(88);
    addResource(128);
    addResource(87);
}

void MenuHeroState::unload()
{
    if (!m_loaded) return;
    GuiLock lock;
    releaseStateResources(*this);
    m_layoutXml.unload();
    if (CEGUI::Window* root = getRootWindow()) {
        releaseWindowTree(root);
        // Has to come before the root is set to null, because releaseNavigation returns early
        // without a root and would leave its items and m_backItem behind.
        releaseNavigation();
        gui07::destroyWindow(root);
    }
    setRootWindow(nullptr);
    destroyKeptScheme("hero_adventure");
    m_loaded = false;
}

void MenuHeroState::releaseNavigation()
{
    if (!getRootWindow()) return;
    // The overlay manager destroys the item windows it made for the navigation.
    m_navigation->clear();
    m_backItem = nullptr;
}

void MenuHeroState::preload(PreloadContext*)
{
    const int32_t file = heroScreenStringFile(Profile::getProfileStat(kHeroSlot, 0));
    if (file >= 0) Locale::load(file, Locale::currentLanguage());
    // The map's preload loads the screen; a screen opened without it loads itself.
    load();
}

void MenuHeroState::updateShoulderHints() { showShoulderHints(getRootWindow(), "HM_LB", "HM_RB"); }

void MenuHeroState::enter()
{
    MenuState::enter();
    CEGUI::Window* root = getRootWindow();
    // Without a layout only the base class's enter has run; the window pointers and the navigation
    // are left untouched.
    if (!root) return;
    const int32_t faction = Profile::getProfileStat(kHeroSlot, 0);
    HeroPortraitTests tests;
    if (MapState* map = MapState::instance()) {
        tests.shiftsEarlyDialogue = map->shiftsEarlyDialogue();
        tests.forcesDialogue34 = map->forcesDialogue34();
        tests.forcesDialogue45 = map->forcesDialogue45(-1);
    }
    const MapActorRecord* companion = MapActors::getRecord(Script::getGlobal(kCompanionGlobal));
    // An actor without a record leaves the test false, so campaign 5 then shows the faction's own
    // animation.
    tests.companionOfType37 = companion && companion->type == kCompanionType;
    const int32_t portraitAnimation = heroPortraitAnimation(Profile::getAdventureProfileStat(0), faction, tests);
    // The bar alone shows no amount: its figures stand over its right end.
    CEGUI::Window* xpFigures = nullptr;
    {
        GuiLock lock;
        // The sheet that was showing is kept so that exit can hand it to hideKeptScreen.
        m_previousSheet = gui07::setGUISheet(root);
        showWindowForced(root);
        root->setVisible(true);
        // Applied before the code below sets progress, animations and locks, so those values come
        // after the section's and stand.
        m_layoutXml.applySection(root, "init");
        m_xpBar = gui07::findChild(root, "HM_XPheroFill");
        m_heroSpellIcon = gui07::findChild(root, "HM_heroSpellSprite");
        m_wallIcon = gui07::findChild(root, "HM_wallSprite");
        m_portrait = gui07::findChild(root, "HM_portraitHero");
        // The cast yields null for a missing window or one of another type, and the fill is then
        // skipped.
        if (auto* bar = dynamic_cast<CEGUI::ProgressBar*>(m_xpBar))
            bar->setProgress(heroXpProgress(Profile::getAdventureProfileStat(14), Profile::getProfileStat(kHeroSlot, 1)));
        xpFigures = gui07::findChild(root, "HM_XPheroFigures");
        if (findWindowSprite(m_portrait)) playAnimation(m_portrait, portraitAnimation);
        // The spell sprite's animations are spaced two per faction, the wall's one per faction:
        // faction 3 plays 6 here and 3 on the wall.
        playAnimation(m_heroSpellIcon, 2 * faction);
        playAnimation(m_wallIcon, faction);
        // The locks are hidden under the same two conditions that update passes to heroTabTarget,
        // so the picture and the behaviour of a tab agree.
        if (isAnyUnitUnlocked()) showWindow(gui07::findChild(root, "HM_units_lock"), false);
        if (adventureArtifactsUnlocked()) showWindow(gui07::findChild(root, "HM_artifacts_lock"), false);
        addTabButton(root, 850.0f, 170.0f, 200.0f, 100.0f, m_unitsTabClicked);
        addTabButton(root, 1080.0f, 170.0f, 130.0f, 100.0f, m_artifactsTabClicked);
    }
    // Runs after the block above has given up the GUI lock; enter takes the lock again further
    // down for the overlay and the input capture.
    IMenuState::createWindowText(xpFigures, heroXpFigures(Profile::getAdventureProfileStat(14),
                                                          Profile::getProfileStat(kHeroSlot, 1)));
    updateShoulderHints();
    GuiLock lock;
    attachClickableOverlay(root, findWindowText(gui07::findChild(root, "HM_infos")), m_navigation, 0, 0);
    // The overlay's first navigation item serves as the way back. If it made none, m_backItem is
    // null and the input keys in update remain.
    m_backItem = m_navigation->size() > 0 ? m_navigation->get(0) : nullptr;
    root->activate();
    root->captureInput();
}

void MenuHeroState::update(float)
{
    // No input is handled while gameMode is not 0; exit uses the same test to choose a full
    // unload.
    if (gameMode != 0) return;
    HeroTabInput in;
    in.deviceKind = activeInputKind;
    in.cycleRight = menuInputPressed("CycleRight");
    in.cycleLeft = menuInputPressed("CycleLeft");
    in.cycleTabs = menuInputPressed("CycleTabs");
    in.unitsTabClicked = m_unitsTabClicked;
    in.artifactsTabClicked = m_artifactsTabClicked;
    updateShoulderHints();
    bool requested = false;
    const HeroTab tab = heroTabTarget(in, isAnyUnitUnlocked(), adventureArtifactsUnlocked(), &requested);
    // requested can be true while tab is Stay, for a locked tab for example: the screen then
    // remains, but the clicks are still consumed.
    if (requested) {
        GameState* target = tab == HeroTab::Units ? g_unitsScreen : tab == HeroTab::Artifacts ? g_artifactsScreen : nullptr;
        if (target) replaceTopScreen(target);
        // Each click flag by itself makes requested true, so clearing both here leaves no click
        // pending for a later frame.
        m_unitsTabClicked = m_artifactsTabClicked = false;
        playMenuScrollSound();
    }
    // A back in the same frame as a tab change still closes the tabs: the pop follows the replace.
    if (m_navigation->wasActivated(kPlayer)) {
        if (m_navigation->getFocusedItem(kPlayer) == m_backItem) {
            GameStateMachine::pop();
            playWindowPopDownSound();
        }
        // An activation of another item is consumed without effect. Without the reset the same
        // activation would be seen again in the next frame and could pop a second screen.
        m_navigation->resetActivation(kPlayer);
    } else if (menuInputPressed("HeroMenu") || menuInputPressed("MenuCancelBack") ||
               menuInputPressed("MenuCancelBackAlt")) {
        GameStateMachine::pop();
        playWindowPopDownSound();
    }
}

void MenuHeroState::exit()
{
    // Outside gameMode 0 the screen is torn down whole instead of being kept hidden, and the
    // previous sheet is not put back from here.
    if (gameMode != 0) {
        unload();
        return;
    }
    hideKeptScreen(getRootWindow(), m_previousSheet);
    GuiLock lock;
    // The layout stays loaded, but the navigation items do not: enter attaches a new overlay each
    // time.
    releaseNavigation();
    m_previousSheet = nullptr;
}
