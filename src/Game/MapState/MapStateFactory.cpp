/*
 * Connects the map state to the rest of the program. It supplies one object that serves the map's
 * own requests (stack, fades, input, stats, sounds, background, camera), another that serves its
 * actors, and replaceable openers and rules that other modules register. createMapState installs
 * these before it builds the state, and forgetMapState unloads the map and then takes the host
 * down. Calls from the actors look up the current MapState each time and fall back to a neutral
 * answer when there is none. A hook on sprite state counting keeps the map's sprites alive when a
 * dialogue or screen above it closes.
 */
#include "MapStateFactory.h"

#include <array>
#include <string>

#include "src/Game/MapState/actors/ActorServices.h"
#include "src/Game/MapState/actors/CameraTrackable.h"
#include "src/Game/MapState/view/GameCameraBridge.h"
#include "src/Game/MapState/view/MapHudTexts.h"
#include "MapScriptCommands.h"
#include "src/Game/MapState/view/MapSpriteLayer.h"
#include "MapState.h"
#include "MapStateHost.h"
#include "foundation/BgEffect.h"
#include "foundation/Effects/SceneActor.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/InputMapping/GameInputs.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Managers/MusicDirector.h"
#include "foundation/Managers/SoundSystem.h"
#include "foundation/Presentation/NewSpriteManager.h"
#include "src/Engine.h"
#include "src/Game/PuzzleState/Players/Player.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/TutorialMgr.h"
#include "src/Game/MapState/MapCampaignRules.h"
#include "src/Saves/Profile.h"
#include "src/Saves/SaveGame.h"
#include "windows.h"

namespace {

// One slot for each screen number from 0 to MAP_SCREEN_DEATH, used directly as the index. A slot
// stays null until setMapScreenOpener fills it, and pushScreen tests for that before calling.
std::array<MapScreenOpener, MAP_SCREEN_DEATH + 1> s_screenOpeners{};
MapRewardOpener s_rewardOpener = nullptr;
const MapCampaignRules* s_campaignRules = nullptr;
MapBattleOpener s_battleOpener = nullptr;

// The camera stores its target untyped, so these two turn the pointer back. The cast is valid only
// if the pointer was a CameraTrackable* when it became void*; a pointer to a derived class handed
// over directly could read the wrong address.
float readTrackedX(const void* target) { return static_cast<const CameraTrackable*>(target)->getTrackedX(); }
float readTrackedY(const void* target) { return static_cast<const CameraTrackable*>(target)->getTrackedY(); }

// A fade of one engine channel: at once for no time, else towards the level over the seconds.
void fadeChannel(Engine* application, bool hud, float level, float seconds)
{
    // The level is passed on only in the immediate case. With a duration it just picks the
    // direction: 0.5 over 2 seconds calls the fade in with 2, exactly as 1.0 would, and 0 calls
    // the fade out.
    if (seconds <= 0.0f) {
        if (hud) application->setHudFade(level);
        else application->setOverlayFade(level);
    } else if (level > 0.0f) {
        if (hud) application->fadeHudIn(seconds);
        else application->fadeOverlayIn(seconds);
    } else {
        if (hud) application->fadeHudOut(seconds);
        else application->fadeOverlayOut(seconds);
    }
}

constexpr int32_t SFX_SLOT_ENVIRONMENT = 3;
constexpr int32_t SFX_SLOT_ADVENTURE = 2;

// The stack, inputs, fades, HUD, background and camera as the program has them.
class ProgramMapHost : public MapStateHost {
public:
    // The engine is borrowed: the host keeps the pointer for its whole life and never deletes it,
    // so the engine has to outlive the host.
    explicit ProgramMapHost(Engine* application) : m_application(application) {}
    ~ProgramMapHost() override
    {
        destroyHudTexts();
        releaseBackground();
    }

    bool isMapTop() override { return GameStateMachine::isTop(MapState::instance()); }
    // Being on top is not enough: while the state machine is busy the map counts as inactive,
    // although isMapTop already says true.
    bool isMapActive() override { return isMapTop() && !GameStateMachine::isBusy(); }
    bool isMapOnStack() override { return isStateOnStack(MapState::instance()); }
    bool isDialogueOnStack() override { return isStateOnStack(m_application->dialogueState); }
    bool isRewardPopupOnStack() override { return isStateOnStack(m_application->completeState); }
    // With an opener registered the host grants nothing itself and returns at once, so the amounts
    // are not added a second time here.
    void pushResourceReward(int32_t gold, int32_t ore, int32_t gems) override
    {
        if (s_rewardOpener) {
            s_rewardOpener(gold, ore, gems);
            return;
        }
        // Without the popup the reward still reaches the adventure's stock and the HUD.
        if (s_campaignRules) s_campaignRules->grantResources(gold, ore, gems);
        // Comes after the grant, so that a HUD built now can read the new amounts.
        if (MapState* map = MapState::instance()) map->buildHud();
    }
    void pushScreen(int32_t screen, int32_t a, int32_t b) override
    {
        // The range test has to come before the array access, since the number arrives unchecked.
        // A negative number, one above MAP_SCREEN_DEATH and an empty slot all end in the debug
        // message, and the stack stays as it was.
        if (screen >= 0 && screen < static_cast<int32_t>(s_screenOpeners.size()) && s_screenOpeners[screen])
            s_screenOpeners[screen](a, b);
        else
            OutputDebugStringA("Map: that screen is not built yet.\n");
    }
    void replaceWithBattle(int32_t battleKind) override
    {
        PuzzleState* battle = PuzzleState::instance();
        if (!battle) {
            // No battle to go to: the map takes the party back and uncovers itself.
            OutputDebugStringA("Map: no battle to start; the map goes on.\n");
            // No battle will run, so the flag must not stay set, or the map would later take
            // itself to be returning from one.
            if (MapState* map = MapState::instance()) map->setBattleReturn(false);
            // Black over one second. BgEffect takes the colour first and the time last, while the
            // host's own fade methods take the seconds first.
            BgEffect::fadeFromColour(0.0f, 0.0f, 0.0f, 1.0f, false, false);
            return;
        }
        // One against one: the opponent's profile in slot 0, the hero's in slot 1.
        PuzzleState::singlePlayerQueue().reset();
        // The queue is emptied just before it is handed over, so nothing left from an earlier
        // battle gets into this one. The setup is done ahead of both routes below, so a registered
        // opener also finds the battle prepared.
        battle->setupBattle1vs1(PLAYER_AI, PLAYER_HUMAN, &PuzzleState::singlePlayerQueue(), 0);
        // For kind 0 a registered opener takes over and the stack is not touched here. Any other
        // kind, or kind 0 without an opener, replaces the current state with the battle directly.
        if (battleKind == 0 && s_battleOpener) {
            s_battleOpener(battleKind);
            return;
        }
        m_application->replaceState(battle);
    }

    bool isBackgroundEffectClear() override { return BgEffect::isClear(); }
    bool isBackgroundEffectCovered() override { return BgEffect::isCovered(); }
    void fadeFromColour(float seconds, float r, float g, float b) override
    {
        BgEffect::fadeFromColour(r, g, b, seconds, false, false);
    }
    void fadeToColour(float seconds, float r, float g, float b, bool option) override
    {
        BgEffect::fadeToColour(r, g, b, seconds, option);
    }
    // The map reads how its battle ended: 0 lost (the game-over screen under the retry rule), -1 left
    // without an end (a retreat), above 0 won.
    int32_t lastBattleLife() override { return battleResultLife; }
    float hudFadeLevel() override { return m_application->getHudFade(); }
    void setHudFadeLevel(float level, float seconds) override { fadeChannel(m_application, true, level, seconds); }
    void setOverlayFadeLevel(float level, float seconds) override
    {
        fadeChannel(m_application, false, level, seconds);
    }

    bool isGameInputDown(const char* action) override { return ::isGameInputDown(action); }
    bool isPauseInputPressed() override { return m_application->isPauseInputPressed(); }
    bool hudPointer(float& x, float& y) override
    {
        // The mouse is in window pixels, so the render size goes along to convert it to HUD
        // coordinates, which are written to x and y.
        return MapGameCamera::windowToHud(static_cast<float>(m_application->mouseX),
                                          static_cast<float>(m_application->mouseY),
                                          static_cast<int32_t>(m_application->renderWidth),
                                          static_cast<int32_t>(m_application->renderHeight), x, y);
    }

    // The hero's profile is battle-profile slot 1.
    int32_t heroStat(int32_t stat) override { return Profile::getProfileStat(HERO_SLOT, stat); }
    void setHeroStat(int32_t stat, int32_t value) override { Profile::setProfileStat(HERO_SLOT, stat, value); }
    int32_t heroLifeAtLevel(int32_t faction, int32_t level) override
    {
        return Profile::getHeroProfileStat(faction, 0, level);
    }
    int32_t levelXpThreshold(int32_t level) override
    {
        // Without registered rules each level's threshold is 0, so a caller has to cope with a
        // zero here.
        return s_campaignRules ? s_campaignRules->levelXpThreshold(level) : 0;
    }
    void loadStringGroup(int32_t group) override { Locale::load(group, Locale::currentLanguage()); }
    void loadSoundGroups(int32_t campaign) override
    {
        // Indexed by campaign, and each name is the last part of two group paths: campaign 1 loads
        // Orvix_SFX/Environments/Thessil and Orvix_SFX/Adventure/Thessil. The order therefore has
        // to match the campaign numbers.
        static const char* const names[6] = {"Prologue", "Thessil", "Corvale", "Velg", "Kazmir", "Orrath"};
        if (campaign >= 0 && campaign < 6) {
            SoundSystem::loadGroup((std::string("Orvix_SFX/Environments/") + names[campaign]).c_str(),
                                   SFX_SLOT_ENVIRONMENT, 6, true);
            SoundSystem::loadGroup((std::string("Orvix_SFX/Adventure/") + names[campaign]).c_str(),
                                   SFX_SLOT_ADVENTURE, 2, false);
        }
        // Runs for a campaign outside 0..5 too: no group is loaded then, but the mask and the
        // voice switch are still set for the map.
        SoundSystem::setGroupMask(2);
        SoundSystem::setAmbienceParameter("VoiceSwitch", 0.0f);
    }
    void unloadSoundGroups() override
    {
        // Undoes part of loadSoundGroups: the adventure slot is emptied and the voice switch goes
        // back to 1. The environment slot is left loaded.
        SoundSystem::unloadGroup(SFX_SLOT_ADVENTURE);
        SoundSystem::setAmbienceParameter("VoiceSwitch", 1.0f);
    }

    void createBackground(int32_t map) override
    {
        // The host holds one background at a time. Without this release the old actor's pointer
        // would be overwritten and the actor could no longer be given back to the pool.
        releaseBackground();
        m_background = SceneActorPool::createByIndex(map, 0.0f, 0.0f);
    }
    void releaseBackground() override
    {
        // Clearing the pointer afterwards makes repeated calls harmless, which matters because
        // createBackground and the destructor both come through here.
        if (m_background) SceneActorPool::release(m_background);
        m_background = nullptr;
    }
    void setBackgroundVisible(bool visible) override
    {
        if (m_background) m_background->setVisible(visible);
    }
    bool backgroundSize(float& width, float& height) const
    {
        // On false the outputs are left untouched, and fitCameraToBackground relies on that to
        // keep its defaults. A width of zero or less counts as having no size yet.
        if (!m_background || m_background->getWidth() <= 0.0f) return false;
        width = m_background->getWidth();
        height = m_background->getHeight();
        return true;
    }

    void stopCameraShake() override { MapGameCamera::setShake(false, 5.0f, 5.0f); }
    void fitCameraToBackground() override
    {
        // Fallback size: with no background, or one without a width, the camera is fitted to 1920
        // by 1080. The result of backgroundSize can be ignored because it overwrites these values
        // only on success.
        float width = 1920.0f, height = 1080.0f;
        backgroundSize(width, height);
        MapGameCamera::fitToPicture(width, height);
    }
    void setCameraDepth(float depth, float seconds) override { MapGameCamera::setDepth(depth, seconds); }
    float cameraDepth() override { return MapGameCamera::depth(); }
    bool isCameraMoving() override { return MapGameCamera::isPlayingMove(); }

    float hudViewWidth() override { return MapGameCamera::hudViewWidth(); }
    void setHudText(int32_t text, int32_t font, float x, float y, bool centred, const char* value) override
    {
        MapHudTexts::set(text, font, x, y, centred, value);
    }
    void destroyHudTexts() override { MapHudTexts::destroyAll(); }

private:
    static constexpr int32_t HERO_SLOT = 1;
    Engine* m_application;
    SceneActor* m_background = nullptr;
};

// Kept as the concrete type because mapSceneSize needs backgroundSize, which is not an override of
// the host interface. Null before createMapState and after forgetMapState.
ProgramMapHost* s_host = nullptr;

// Null when there is no battle state or when it has no tutorial manager. Each caller tests the
// result, so the tutorial calls below do nothing or return a default in both cases.
TutorialMgr* battleTutorial()
{
    PuzzleState* battle = PuzzleState::instance();
    return battle ? battle->getTutorial() : nullptr;
}

// Holds no state of its own. The single static instance exists before the map state is made, so
// each method fetches the map, host or tutorial when called instead of keeping a pointer.
class ProgramActorServices : public ActorServices {
public:
    void playJingle(const char* event) override { MusicDirector::playJingle(event); }
    void playUniqueCue(const char* event, int32_t fadeOutMs) override { MusicDirector::playUniqueCue(event, fadeOutMs); }
    void playSoundEvent(const char* event) override { SoundSystem::playEvent(event); }
    void playBattleIntroMusic() override { MusicDirector::playBattleIntro(); }
    void enterMapMusic() override { MusicDirector::enterMapMusic(); }

    bool isGameInputPressed(const char* action) override { return ::isGameInputPressed(action); }
    bool mouseWorldPoint(float& x, float& y) override
    {
        // This class has no engine pointer, so the published one is used. Without an engine the
        // answer is false and x and y keep their old values.
        IEngine* application = IEngine::published();
        if (!application) return false;
        return MapGameCamera::screenToWorld(static_cast<float>(application->mouseX),
                                            static_cast<float>(application->mouseY), x, y);
    }

    void beginBattle(int32_t kind, int32_t cloud) override
    {
        if (MapState* map = MapState::instance()) map->beginBattle(kind, cloud);
    }
    void setHudMode(int32_t mode) override
    {
        if (MapState* map = MapState::instance()) map->setHudMode(mode);
    }
    // The actors pass integers: a becomes the lift in map units, and any non-zero b asks to keep
    // the depth.
    void placeSprite(int32_t index, int32_t x, int32_t y, int32_t a, int32_t b) override
    {
        if (MapState* map = MapState::instance())
            map->placeSprite(index, static_cast<float>(x), static_cast<float>(y), static_cast<float>(a), b != 0);
    }
    // Without a map the answer is -1, the same value MapState starts with for its talk icon's
    // actor, so callers need no separate case.
    int32_t talkIconActor() override { return MapState::instance() ? MapState::instance()->talkIconActor() : -1; }
    void showTalkIcon(int32_t actorId) override
    {
        if (MapState* map = MapState::instance()) map->showTalkIcon(actorId);
    }
    void refreshTalkIcon() override
    {
        if (MapState* map = MapState::instance()) map->refreshTalkIcon();
    }
    void startCampaignScript(int32_t /*mode*/) override
    {
        if (MapState* map = MapState::instance()) map->startCampaignScript();
    }
    bool isMapStateTop() override { return GameStateMachine::isTop(MapState::instance()); }
    const MapConnections* mapConnections() override
    {
        // Points into the MapState object itself, so the pointer must not be kept longer than that
        // state lives. Null without a map.
        return MapState::instance() ? &MapState::instance()->connections() : nullptr;
    }
    bool mapSceneSize(float& width, float& height) override { return s_host && s_host->backgroundSize(width, height); }
    bool shiftsEarlyDialogue() override { return MapState::instance() && MapState::instance()->shiftsEarlyDialogue(); }
    bool forcesDialogue34() override { return MapState::instance() && MapState::instance()->forcesDialogue34(); }
    bool forcesDialogue45(int32_t value) override
    {
        return MapState::instance() && MapState::instance()->forcesDialogue45(value);
    }

    void loadRandomProfile(int32_t side, int32_t faction, int32_t map, int32_t level) override
    {
        Profile::loadRandomProfile(side, faction, map, level);
    }
    void loadEnemyProfile(int32_t side, int32_t enemy) override { Profile::loadEnemyProfile(side, enemy); }
    int32_t adventureProfileStat(int32_t stat) override { return Profile::getAdventureProfileStat(stat); }
    // The running campaign kept in (or taken back from) a block of the campaign file: the battle
    // return and the scripts use the scratch block.
    void saveCampaign(int32_t slot) override { SaveGame::saveCampaign(slot); }
    void loadCampaign(int32_t slot) override { SaveGame::loadCampaign(slot); }

    // The map tutorials are the battle's tutorial manager's; its feature bits live in the adventure
    // profile.
    bool isBattleFeatureBitSet(int32_t bit) override { return ::isBattleFeatureBitSet(bit); }
    void tutorialMapEvent(int32_t event) override
    {
        if (TutorialMgr* tutorial = battleTutorial()) tutorial->onMapEvent(event);
    }
    int32_t currentTutorial() override
    {
        const TutorialMgr* tutorial = battleTutorial();
        // Without a manager the tutorial reads as STOPPED, and tutorialStep reads as -1.
        return tutorial ? tutorial->pendingMapTutorial : TutorialMgr::STOPPED;
    }
    int32_t tutorialStep() override
    {
        const TutorialMgr* tutorial = battleTutorial();
        return tutorial ? tutorial->mapStep : -1;
    }
    void setTutorial(int32_t tutorialNumber, int32_t step) override
    {
        // The number and the step are written together so that they always describe the same
        // tutorial. Without a manager both are dropped.
        if (TutorialMgr* tutorial = battleTutorial()) {
            tutorial->pendingMapTutorial = tutorialNumber;
            tutorial->mapStep = step;
        }
    }

    void startResourceTutorial() override
    {
        // The feature bit is set even when no manager exists to start the tutorial, so the bit
        // alone does not prove that the tutorial ran.
        if (TutorialMgr* tutorial = battleTutorial()) tutorial->startTutorial(8, 0);
        ::setBattleFeatureBit(8);
    }

    void setCameraSpeed(int32_t mode) override { MapGameCamera::setSpeed(mode); }
    void setCameraFollowTarget(CameraTrackable* target) override
    {
        MapGameCamera::follow(target, &readTrackedX, &readTrackedY);
    }
    void getCameraBounds(float& left, float& top, float& right, float& bottom) override
    {
        MapGameCamera::getBounds(left, top, right, bottom);
    }
    void setCameraPosition(float x, float y) override { MapGameCamera::setPosition(x, y); }
};

// Both objects are static, so the addresses registered in createMapState stay valid until the
// program ends. That is why forgetMapState clears the host alone.
MapSpriteLayer s_spriteLayer;
ProgramActorServices s_actorServices;

// A return to a single state wipes every sprite (the title flow). The map stands alone under its
// dialogues and screens, and a return to it must keep the area, its actors and its HUD.
void (*s_wipeOnSingleState)(int32_t delta, int32_t depthAfter) = nullptr;

void spriteStateCountChanged(int32_t delta, int32_t depthAfter)
{
    // Matches when a state was removed and the map is the one left: closing a dialogue over the
    // map gives delta -1 and depth 1. The separate null test is needed because an empty slot 0
    // would equal a missing map and match by mistake.
    if (delta < 0 && depthAfter == 1 && GameStateMachine::stateAt(0) == MapState::instance() &&
        MapState::instance()) {
        // The count still has to follow the stack; only the wipe is skipped.
        NewSpriteManager::addStateCount(delta);
        return;
    }
    // Pushes, deeper stacks and a different state at the bottom behave as before, through the hook
    // that was installed earlier, if there was one.
    if (s_wipeOnSingleState) s_wipeOnSingleState(delta, depthAfter);
}

}  // namespace

void setMapScreenOpener(int32_t screen, MapScreenOpener opener)
{
    // A number outside the table is ignored without a message. Passing null empties the slot, and
    // pushScreen then goes back to its debug message.
    if (screen >= 0 && screen < static_cast<int32_t>(s_screenOpeners.size()))
        s_screenOpeners[static_cast<size_t>(screen)] = opener;
}

bool isStateOnStack(const GameState* state)
{
    // Callers pass engine fields and MapState::instance(), which can be null before the state is
    // made. Such a state is reported as absent rather than compared with the stack.
    if (!state) return false;
    for (int32_t i = 0; i < GameStateMachine::depth(); ++i)
        if (GameStateMachine::stateAt(i) == state) return true;
    return false;
}

// This setter and the ones below replace the previous value, and null brings back the fallback.
// The rules object is borrowed, so it must live for as long as it is registered.
void setMapRewardOpener(MapRewardOpener opener) { s_rewardOpener = opener; }
void setMapCampaignRules(const MapCampaignRules* rules) { s_campaignRules = rules; }
const MapCampaignRules* mapCampaignRules() { return s_campaignRules; }
void setMapBattleOpener(MapBattleOpener opener) { s_battleOpener = opener; }

void createMapState(Engine* application)
{
    // The services, the host and the script commands are all installed before the MapState is
    // constructed, so they are already in place when its constructor runs.
    setMapPresentation(&s_spriteLayer);
    setActorServices(&s_actorServices);
    s_host = new ProgramMapHost(application);
    setMapStateHost(s_host);
    installMapScriptCommands();
    IEngine::Hooks& hooks = IEngine::hooks();
    // Guards a second call. Saving our own function as the earlier hook would make
    // spriteStateCountChanged call itself without end.
    if (hooks.spriteStateCountChanged != &spriteStateCountChanged) {
        s_wipeOnSingleState = hooks.spriteStateCountChanged;
        hooks.spriteStateCountChanged = &spriteStateCountChanged;
    }
    auto* state = new MapState;
    state->engine = application;
    application->mapState = state;
}

void forgetMapState(Engine* application)
{
    // Unloading comes first, while the host is still installed and can serve whatever the map
    // releases. The MapState object is not deleted here, and the engine keeps its pointer to it.
    if (application->mapState) static_cast<MapState*>(application->mapState)->unloadAll();
    // The shared pointer is cleared before the delete so that nobody can reach a destroyed host.
    // The host's destructor then removes the HUD texts and the background.
    setMapStateHost(nullptr);
    delete s_host;
    s_host = nullptr;
}
