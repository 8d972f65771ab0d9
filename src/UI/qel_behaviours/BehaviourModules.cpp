#include "BehaviourModules.h"

#include "Behaviour.h"
#include "ClickableOverlayManager.h"
#include "foundation/Startup/StartupSequence.h"
#include "src/Engine.h"
#include "src/Game/PuzzleState/Players/Player.h"

void installBehaviourModules()
{
    // Which controller speaks for a player depends on the game mode and the hero-select slots.
    Behaviour::setControllerQuery(&Player::getControllerIndex);
    GameServices& services = Engine::services();
    services.updateClickableOverlays = &ClickableOverlayManager::updateInstance;
    services.destroyClickableOverlays = &ClickableOverlayManager::destroyInstance;
    Startup::modules().createClickableOverlays = [] { ClickableOverlayManager::instance(); };
}
