// What the save-slot screen starts on the adventure map: kept apart from the screen, whose drawing
// headers and the map's share names.
#include "src/Game/MenuState/title/MenuSlotSelect.h"

#include "src/Game/MenuState/title/MenuTitleState.h"
#include "foundation/IEngine.h"
#include "src/Game/MapState/MapState.h"
#include "windows.h"

namespace {

void changeToMap(MapState* map)
{
    IEngine* application = IEngine::published();
    if (map && application) application->changeState(map);
    else OutputDebugStringA("Slot select: no adventure map to start on.\n");
}

} // namespace

void startNewGameOnMap()
{
    MapState* map = MapState::instance();
    if (map) map->applyCampaignSettings(0);
    MenuTitleState::startCampaign(0, true);
    MapState::setCurrentMap(MenuTitleState::PROLOGUE_MAP);
    changeToMap(map);
}

void continuePrologueOnMap()
{
    MapState* map = MapState::instance();
    if (map) map->startCampaignScript();
    changeToMap(map);
}

void resetAdventureMap(GameState* map)
{
    if (auto* adventure = dynamic_cast<MapState*>(map)) adventure->resetAdventure();
}
