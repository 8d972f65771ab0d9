/*
 * Holds the steps shared by the screens between hero choice and battle: loading and releasing a
 * layout, swapping the top screen, opening the pause menu and keeping sprites alive under popups.
 * A screen loads its layout hidden, shows it itself on entry, and releases it when it is done. The
 * sprite rule works through a hook on the state count, which remembers a wipe it has held back and
 * passes the changes it does not handle to the hook that was there before.
 */
#include "src/Game/MenuState/versus/MatchScreens.h"

#include <CEGUI/CEGUI.h>

#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/GuiLock.h"
#include "foundation/IEngine.h"
#include "foundation/Menu/CEGUIManager.h"
#include "foundation/Menu/IMenuState.h"
#include "src/Game/MenuState/adventure/MenuAdvPause.h"
#include "src/Game/MenuState/versus/MenuArtifactState.h"
#include "src/Game/MenuState/versus/MenuBattleIntroState.h"
#include "src/Game/MenuState/versus/MenuHeroSelectState.h"
#include "src/Game/MenuState/common/MenuServices.h"
#include "src/Game/MenuState/versus/MenuUnitSelect.h"
#include "foundation/Presentation/NewSpriteManager.h"
#include "src/Engine.h"
#include "src/Game/MapState/MapState.h"

bool isNarrowDisplay()
{
    IEngine* application = getEngine();
    return application && application->isNarrowScreen();
}

void rebuildMapHudIfStacked()
{
    MapState* map = MapState::instance();
    // Searches the whole stack, since the map normally lies below the screen that calls this. A
    // null map ends the loop before its first pass.
    for (int32_t i = 0; map && i < GameStateMachine::depth(); ++i)
        if (GameStateMachine::stateAt(i) == map) map->buildHud();
}

void replaceTopScreen(GameState* screen)
{
    // Tested before the pop, so a missing screen leaves the current one in place instead of
    // emptying its position.
    if (!screen) return;
    GameStateMachine::pop();
    GameStateMachine::push(screen);
}

bool loadScreenLayout(IMenuState& screen, const std::string& scheme, const std::string& layout, bool createScheme)
{
    GuiLock lock;
    if (createScheme) CEGUIManager::loadScheme(scheme + ".scheme", true);
    try {
        screen.setRootWindow(CEGUI::WindowManager::getSingleton().loadLayoutFromFile(layout));
    } catch (const CEGUI::Exception&) {
        screen.setRootWindow(nullptr);
    }
    // A caught loading error left the root null, so this one test covers the failure for the
    // caller.
    if (!screen.getRootWindow()) return false;
    IMenuState::showWindow(screen.getRootWindow(), false);
    return true;
}

void releaseScreenLayout(IMenuState& screen, const std::string& scheme, bool keepScheme)
{
    GuiLock lock;
    if (CEGUI::Window* root = screen.getRootWindow()) {
        // What hangs on the windows is released while they still exist; after destroyWindow there
        // would be no tree left to walk.
        IMenuState::releaseWindowTree(root);
        CEGUI::WindowManager::getSingleton().destroyWindow(root);
        screen.setRootWindow(nullptr);
    }
    if (!keepScheme) CEGUIManager::unloadScheme(scheme);
}

namespace {
bool (*g_pausePressed)() = nullptr;
bool (*g_selectPressed)() = nullptr;
}  // namespace

void setMatchPauseInputs(bool (*pausePressed)(), bool (*selectPressed)())
{
    g_pausePressed = pausePressed;
    g_selectPressed = selectPressed;
}

bool openMatchPause(const GameState* screen)
{
    if (!GameStateMachine::isTop(screen)) return false;
    Engine* application = getEngine();
    // An installed reader replaces the application's input completely. Pause is tested before
    // select, so with both pressed the ordinary pause menu opens.
    const bool pause = g_pausePressed ? g_pausePressed() : application && application->isPauseInputPressed();
    if (pause) {
        openPauseMenu(0, false);
        return true;
    }
    const bool select = g_selectPressed ? g_selectPressed() : application && application->isSelectInputPressed();
    if (isOnlineGameMode() && select) {
        openPauseMenu(0, true);
        return true;
    }
    return false;
}

namespace {

void (*g_otherStateCountHook)(int32_t delta, int32_t depthAfter) = nullptr;
// A wipe held back while a match screen stands alone; it happens once that screen leaves too.
bool g_wipeOwed = false;

bool isMatchScreen(const GameState* state)
{
    return state && (state == MenuHeroSelectState::instance() || state == MenuUnitSelect::instance() ||
                     state == MenuArtifactState::instance() || state == MenuBattleIntroState::instance());
}

void matchStateCountChanged(int32_t delta, int32_t depthAfter)
{
    // Example: a pause menu over hero select closes, depth 2 to 1. The count still goes down but
    // the sprites stay, and the wipe is owed. When hero select itself leaves, depth 1 to 0, the
    // branch below carries the wipe out.
    if (delta < 0 && depthAfter == 1 && isMatchScreen(GameStateMachine::stateAt(0))) {
        NewSpriteManager::addStateCount(delta);
        g_wipeOwed = true;
        return;
    }
    if (delta < 0 && depthAfter == 0 && g_wipeOwed) {
        g_wipeOwed = false;
        NewSpriteManager::addStateCount(delta);
        NewSpriteManager::destroyAll();
        return;
    }
    if (g_otherStateCountHook) g_otherStateCountHook(delta, depthAfter);
}

}  // namespace

void keepMatchScreenSpritesUnderPopups()
{
    IEngine::Hooks& hooks = IEngine::hooks();
    // Without this test a second call would store this hook as its own predecessor, and it would
    // call itself without end.
    if (hooks.spriteStateCountChanged == &matchStateCountChanged) return;
    g_otherStateCountHook = hooks.spriteStateCountChanged;
    hooks.spriteStateCountChanged = &matchStateCountChanged;
}
