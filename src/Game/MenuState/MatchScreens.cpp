/*
 * Swaps the state on top of the state machine and loads or frees a menu screen's CEGUI layout.
 * loadScreenLayout and releaseScreenLayout are counterparts: both hold the GUI lock and work on
 * the screen's root window, which is null after a failed load or a release.
 */
#include "MatchScreens.h"

#include <CEGUI/CEGUI.h>

#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/GuiLock.h"
#include "foundation/IEngine.h"
#include "foundation/Menu/CEGUIManager.h"
#include "foundation/Menu/IMenuState.h"
#include "src/Engine.h"

bool isNarrowDisplay()
{
    IEngine* application = getEngine();
    return application && application->isNarrowScreen();
}

void replaceTopScreen(GameState* screen)
{
    // Checked before the pop, so a null screen leaves the current top in place.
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
    if (!screen.getRootWindow()) return false;
    IMenuState::showWindow(screen.getRootWindow(), false);
    return true;
}

void releaseScreenLayout(IMenuState& screen, const std::string& scheme, bool keepScheme)
{
    GuiLock lock;
    // A null root skips the teardown but not the scheme below, so this also works after a failed
    // load.
    if (CEGUI::Window* root = screen.getRootWindow()) {
        IMenuState::releaseWindowTree(root);
        CEGUI::WindowManager::getSingleton().destroyWindow(root);
        screen.setRootWindow(nullptr);
    }
    if (!keepScheme) CEGUIManager::unloadScheme(scheme);
}
