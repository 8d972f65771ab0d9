#include "BehaviourModules.h"

#include "ClickableOverlayManager.h"
#include "foundation/Startup/StartupSequence.h"
#include "src/Engine.h"

void installBehaviourModules()
{
    GameServices& services = Engine::services();
    services.updateClickableOverlays = &ClickableOverlayManager::updateInstance;
    services.destroyClickableOverlays = &ClickableOverlayManager::destroyInstance;
    Startup::modules().createClickableOverlays = [] { ClickableOverlayManager::instance(); };
}
