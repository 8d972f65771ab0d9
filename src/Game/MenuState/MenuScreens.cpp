/*
 * Creates the title and options screens, hands them to the engine and links them through function
 * pointers in their services, so neither needs to hold the other.
 */
#include "MenuScreens.h"

#include "MenuOptionState.h"
#include "MenuTitleState.h"
#include "foundation/IEngine.h"
#include "src/Engine.h"

namespace {

GameState* optionsScreen() { return optionsMenu(); }

GameState* adventureMap()
{
    // Looked up at each call, so the map state need not exist yet when the screens are connected.
    Engine* application = getEngine();
    return application ? application->mapState : nullptr;
}

// The options close back onto the title when the title is on the stack.
void restoreTitle()
{
    MenuTitleState* title = titleMenu();
    IEngine* application = IEngine::published();
    // The options can also be closed with no title on the stack; then nothing is restored.
    if (title && application && application->isStateActive(title)) title->restoreMenu();
}

} // namespace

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
    MenuOptionState::services().restoreOpener = &restoreTitle;
}
