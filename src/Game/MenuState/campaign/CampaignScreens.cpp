/*
 * Connects the campaign's menu screens to the map, the scripts and the options menu, which reach
 * them through function pointers. createCampaignScreens makes the screens and fills those hooks,
 * and forgetCampaignScreens undoes this at the end. Most hooks set up a bookend, the credits or a
 * popup first and then push it or change to it, doing nothing if the screen does not exist. The
 * end of a battle also passes through here: the losses are stored first, then leaveCampaignBattle
 * picks the next screen from the result.
 */
#include "src/Game/MenuState/campaign/CampaignScreens.h"

#include "src/Game/BookendState.h"
#include "src/Game/CompleteState.h"
#include "src/Game/MenuState/adventure/MenuAdvDeath.h"
#include "src/Game/MenuState/adventure/MenuAdvPause.h"
#include "src/Game/MenuState/campaign/MenuCampaignSelect.h"
#include "src/Game/MenuState/common/MenuCriticalMessageState.h"
#include "src/Game/MenuState/adventure/MenuDwellingState.h"
#include "src/Game/MenuState/title/MenuOptionState.h"
#include "src/Game/MenuState/common/MenuPromptState.h"
#include "src/Game/MenuState/campaign/MenuSummaryState.h"
#include "src/Game/MenuState/title/MenuTitleState.h"
#include "src/Game/MapState/BattleReturn.h"
#include "src/Game/MapState/actors/MapActors.h"
#include "src/Game/MapState/MapState.h"
#include "src/Game/MapState/MapStateFactory.h"
#include "src/Game/MapState/MapStateHost.h"
#include "src/Game/MapState/ProgramScriptServices.h"
#include "src/Engine.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/Managers/MusicDirector.h"
#include "src/Script/Script.h"

namespace {

// Gold, ore and gems lost in the last defeat. setCampaignDefeatLosses must fill them before
// leaveCampaignBattle runs with result 4, which shows whatever is held here.
int32_t g_losses[3] = {};

void startBookendCampaign(int32_t campaign, bool titleMenu)
{
    // The map takes on the campaign's settings before the campaign starts. With no map this step
    // is skipped and the campaign still starts.
    if (MapState* map = MapState::instance()) map->applyCampaignSettings(campaign);
    MenuTitleState::startCampaign(campaign, titleMenu);
}

// Only the script global is written; the party's actor is not moved here.
void placePartyOnNode(int32_t node) { Script::setGlobal(GLOBAL_PARTY_NODE, node); }

// The options menu's credits: skippable, and back to the options at their end.
GameState* creditsFromOptions()
{
    CreditsState* credits = creditsState();
    if (!credits) return nullptr;
    // The flag is static and outlasts one showing, so both ways into the credits set it: true
    // here, false in changeToEndCredits. Otherwise the value of an earlier showing would still
    // apply.
    CreditsState::setFromOptions(true);
    credits->setup(optionsMenu());
    return credits;
}

// ---- what the campaign scripts open ----
constexpr int32_t kBookendFrames = 120;

void pushCampaignSelectTransition() { openCampaignTransition(); }
bool campaignSelectOnTop() { return GameStateMachine::isTop(campaignSelectScreen()); }

// A chapter's bookend (title, body, picture) or, with neither body nor picture, the end of a
// chapter's picture alone; it replaces the top state and goes on to the map.
void replaceTopWithBookend(int32_t a, int32_t b, int32_t text)
{
    BookendState* bookend = bookendState();
    if (!bookend) return;
    // Both must be negative for the picture alone: b = -1 with text = -1 takes this branch, while
    // b = -1 with text = 40 goes to the full setup.
    if (b < 0 && text < 0) bookend->setupPicture(a, kBookendFrames, MapState::instance(), -1, -1, true);
    else bookend->setup(a, b, kBookendFrames, MapState::instance(), text, -1, -1, true);
    // The pop comes after the bookend is found and set up, so the old top state is not removed
    // with nothing to take its place.
    GameStateMachine::pop();
    GameStateMachine::push(bookend);
}

void pushMapBookend(int32_t a, int32_t b, int32_t text, int32_t map)
{
    BookendState* bookend = bookendState();
    if (!bookend) return;
    // Pushed without a pop, so the state below stays on the stack. The text goes before the map in
    // this call, the reverse of nothing in the parameter list: a, b, text, map keep their order
    // around the frames and the map state.
    bookend->setup(a, b, kBookendFrames, MapState::instance(), text, map, -1, false);
    GameStateMachine::push(bookend);
}

void changeToCampaignBookend(int32_t a, int32_t b, int32_t musicCue, int32_t map, int32_t campaign, bool reset)
{
    BookendState* bookend = bookendState();
    if (!bookend) return;
    // The music cue goes into the argument that the other two bookend openers fill with their
    // text. Only this opener names a campaign; the others pass -1.
    bookend->setup(a, b, kBookendFrames, MapState::instance(), musicCue, map, campaign, reset);
    GameStateMachine::change(bookend);
}

// The campaign's end: the credits, then the title menu.
void changeToEndCredits()
{
    CreditsState* credits = creditsState();
    if (!credits) return;
    Engine* engine = getEngine();
    CreditsState::setFromOptions(false);
    // With no engine the credits are given null as the screen to follow them.
    credits->setup(engine ? engine->titleMenuState : nullptr);
    GameStateMachine::change(credits);
}

// Pause, dwelling and game over share one opener signature with two numbers; only the dwelling
// makes use of them.
void openMapPause(int32_t, int32_t) { openPauseMenu(0, false); }
// The game-over screen after a battle lost under the retry rule; its quit leads to the title menu.
void openMapGameOver(int32_t, int32_t)
{
    Engine* engine = getEngine();
    if (!engine || !engine->advDeathState) return;
    // Set before the push, so that the game-over screen knows where quitting leads by the time it
    // can be used.
    MenuAdvDeath::setTitleState(engine->titleMenuState);
    GameStateMachine::push(engine->advDeathState);
}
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
    // The hooks are filled after the create calls above, so the screens made there exist before
    // anyone can follow a hook to them.
    BookendState::mapLinks().startCampaign = &startBookendCampaign;
    BookendState::mapLinks().placeParty = &placePartyOnNode;
    MenuOptionState::services().credits = &creditsFromOptions;
    setMapScreenOpener(MAP_SCREEN_PAUSE, &openMapPause);
    setMapScreenOpener(MAP_SCREEN_DWELLING, &openMapDwelling);
    setMapScreenOpener(MAP_SCREEN_DEATH, &openMapGameOver);
    setMapRewardOpener(&openMapReward);
    CampaignFlowOpeners& flow = campaignFlowOpeners();
    flow.pushCampaignSelect = &pushCampaignSelectTransition;
    flow.isCampaignSelectTop = &campaignSelectOnTop;
    flow.replaceWithBookend = &replaceTopWithBookend;
    flow.pushBookend = &pushMapBookend;
    flow.changeToBookend = &changeToCampaignBookend;
    flow.changeToCredits = &changeToEndCredits;
}

void forgetCampaignScreens(Engine* engine)
{
    // The map's openers, the script flow and the credits hook are cleared first, so none of them
    // can lead to a screen that is being forgotten. The screens then go in the reverse order of
    // their creation.
    setMapScreenOpener(MAP_SCREEN_PAUSE, nullptr);
    setMapScreenOpener(MAP_SCREEN_DWELLING, nullptr);
    setMapScreenOpener(MAP_SCREEN_DEATH, nullptr);
    setMapRewardOpener(nullptr);
    campaignFlowOpeners() = CampaignFlowOpeners{};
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
    const MapActorRecord* pending = getPendingEncounter();
    // 0 stands for no encounter, which is also the answer in a practice bout, since startMapBattle
    // clears the pending one.
    return pending ? pending->id : 0;
}

void setCampaignDefeatLosses(const int32_t losses[3])
{
    // The values are copied, so the caller's array need not outlive the call.
    for (int32_t i = 0; i < 3; ++i) g_losses[i] = losses[i];
}

bool leaveCampaignBattle(int32_t endResult)
{
    MapState* map = MapState::instance();
    // Results 2, 3 and 4 are dealt with here and answer true. Any other result answers false with
    // the stack and the music untouched, leaving the next step to the caller.
    if (endResult == 2) {
        openBattleSummary(map);
        return true;
    }
    if (endResult != 3 && endResult != 4) return false;
    const MusicMapEntry* entry = MusicDirector::findCurrentMapEntry();
    MusicDirector::enterMapAmbience(entry ? entry->music.c_str() : "");
    // The order decides what lies on top: the battle goes, the map comes in, and for result 4 the
    // loss popup is pushed last, over the map. Losses of 50, 20 and 0 reach the popup as gold, ore
    // and gems.
    GameStateMachine::pop();
    if (map) GameStateMachine::push(map);
    if (endResult == 4) pushCompletePopup(CompleteState::RESOURCES_LOST, g_losses[0], g_losses[1], g_losses[2]);
    return true;
}
