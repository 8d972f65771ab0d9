/*
 * Owns a heap-allocated MapState and forwards the tests' calls to it. Building the HUD first
 * installs a services object that answers stat queries from Profile, so the HUD text reflects the
 * values a test stored there.
 */
#include "AdventureMapHandle.h"

#include "src/Game/MapState/MapState.h"
#include "src/Game/MapState/actors/ActorServices.h"
#include "src/Saves/Profile.h"

namespace {

// The adventure's stock as the program's map reads it; everything else stays neutral.
struct ProfileServices : ActorServices {
    int32_t adventureProfileStat(int32_t stat) override { return Profile::getAdventureProfileStat(stat); }
};
ProfileServices s_profileServices;

}  // namespace

AdventureMapHandle::AdventureMapHandle() : map(new MapState) {}
AdventureMapHandle::~AdventureMapHandle()
{
    delete map;
    // Only a handle that installed the services clears them; others leave the current setting
    // alone.
    if (profileServices) setActorServices(nullptr);
}
void AdventureMapHandle::setBattleReturn(bool on) { map->setBattleReturn(on); }
bool AdventureMapHandle::battleReturn() const { return map->isBattleReturn(); }
void AdventureMapHandle::buildHudOverTheProfile()
{
    setActorServices(&s_profileServices);
    profileServices = true;
    map->buildHud();
}
std::string AdventureMapHandle::hudGold() const { return map->hudText(HUD_TEXT_GOLD); }
