/*
 * Connects the campaign's menu screens with the map, which reaches them through function pointers.
 * createCampaignScreens makes the screens and installs the pointers, and forgetCampaignScreens
 * takes the screens down again. Between the two, leaveCampaignBattle leads from a finished battle
 * to the summary or back to the map. The losses for its defeat popup are kept in g_losses and must
 * be set beforehand.
 */
#include "CampaignScreens.h"

#include "BookendState.h"
#include "CompleteState.h"
#include "MenuAdvPause.h"
#include "MenuCampaignSelect.h"
#include "MenuCriticalMessageState.h"
#include "MenuDwellingState.h"
#include "MenuOptionState.h"
#include "MenuPromptState.h"
#include "MenuSummaryState.h"
#include "MenuTitleState.h"
#include "src/Game/MapState/BattleReturn.h"
#include "src/Game/MapState/MapActors.h"
#include "src/Game/MapState/MapState.h"
#include "src/Game/MapState/MapStateFactory.h"
#include "src/Game/MapState/MapStateHost.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/Managers/MusicDirector.h"
#include "src/Script/Script.h"

namespace {

int32_t g_losses[3] = {};

void startBookendCampaign(int32_t campaign, bool titleMenu)
{
    // A live map takes over the campaign's settings before the start is requested; without a map
    // the campaign starts just the same.
    if (MapState* map = MapState::instance()) map->applyCampaignSettings(campaign);
    MenuTitleState::startCampaign(campaign, titleMenu);
}

void placePartyOnNode(int32_t node) { Script::setGlobal(GLOBAL_PARTY_NODE, node); }

// The options menu's credits: skippable, and back to the options at their end.
GameState* creditsFromOptions()
{
    CreditsState* credits = creditsState();
    // Without a credits state the null goes back to the caller, and neither the flag nor the
    // return screen is touched.
    if (!credits) return nullptr;
    CreditsState::setFromOptions(true);
    credits->setup(optionsMenu());
    return credits;
}

// Fits the opener signature shared with the dwelling screen; the pause menu needs neither
// argument.
void openMapPause(int32_t, int32_t) { openPauseMenu(0, false); }
void openMapDwelling(int32_t faction, int32_t unitType) { openDwelling(faction, unitType); }
void openMapReward(int32_t gold, int32_t ore, int32_t gems)
{
    pushCompletePopup(CompleteState::RESOURCES_GAINED, gold, ore, gems);
}

} // namespace

void createCampaignScreens(Engine* engine)
{
    createCompleteState(engine);
    createSummaryScreen(engine);
    createPauseScreen(engine);
    createDwellingScreen(engine);
    createCampaignSelectScreen(engine);
    createBookendStates(engine);
    // The links are set after the screens exist, so a call through them finds its screen already
    // made.
    BookendState::mapLinks().startCampaign = &startBookendCampaign;
    BookendState::mapLinks().placeParty = &placePartyOnNode;
    MenuOptionState::services().credits = &creditsFromOptions;
    setMapScreenOpener(MAP_SCREEN_PAUSE, &openMapPause);
    setMapScreenOpener(MAP_SCREEN_DWELLING, &openMapDwelling);
    setMapRewardOpener(&openMapReward);
}

void forgetCampaignScreens(Engine* engine)
{
    // The map's openers go first, so the map cannot open a screen that is being forgotten. The
    // screens then follow in the reverse order of their creation.
    setMapScreenOpener(MAP_SCREEN_PAUSE, nullptr);
    setMapScreenOpener(MAP_SCREEN_DWELLING, nullptr);
    setMapRewardOpener(nullptr);
    MenuOptionState::services().credits = nullptr;
    forgetBookendStates(engine);
    forgetCampaignSelectScreen(engine);
    forgetDwellingScreen(engine);
    forgetPauseScreen(engine);
    forgetSummaryScreen(engine);
    forgetCompleteState(engine);
}

int32_t pendingEncounterRecordId()
{
    // Returns 0 when no encounter is pending, so callers need no null check.
    const MapActorRecord* pending = getPendingEncounter();
    return pending ? pending->id : 0;
}

void setCampaignDefeatLosses(const int32_t losses[3])
{
    // The values are copied, so the caller's array may go away before the popup is shown.
    for (int32_t i = 0; i < 3; ++i) g_losses[i] = losses[i];
}

// Returns true when it has handled the result. 2 opens the summary and leaves the stack to it; 3
// and 4 return to the map; other values change nothing and give false.
bool leaveCampaignBattle(int32_t endResult)
{
    MapState* map = MapState::instance();
    if (endResult == 2) {
        openBattleSummary(map);
        return true;
    }
    if (endResult != 3 && endResult != 4) return false;
    const MusicMapEntry* entry = MusicDirector::findCurrentMapEntry();
    MusicDirector::enterMapAmbience(entry ? entry->music.c_str() : "");
    // The current state is popped before the map is pushed, so the map takes its place instead of
    // lying over it.
    GameStateMachine::pop();
    if (map) GameStateMachine::push(map);
    // Requested after the map so that the popup lies above it. Result 3 returns without one.
    if (endResult == 4) pushCompletePopup(CompleteState::RESOURCES_LOST, g_losses[0], g_losses[1], g_losses[2]);
    return true;
}
