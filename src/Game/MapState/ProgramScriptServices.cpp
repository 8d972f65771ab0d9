#include "ProgramScriptServices.h"

#include "GameCameraBridge.h"
#include "MapState.h"
#include "MapStateFactory.h"
#include "foundation/BgEffect.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/InputMapping/InputActionPort.h"
#include "foundation/Managers/MusicDirector.h"
#include "foundation/Managers/SoundSystem.h"
#include "foundation/Startup/StartupSequence.h"
#include "src/Engine.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Saves/Profile.h"
#include "src/Script/Script.h"
#include "src/Script/ScriptServices.h"

namespace {

void (*s_saveSlotOpener)(int32_t mode) = nullptr;

Engine* application() { return getEngine(); }

class ProgramScriptServices final : public ScriptServices {
public:
    bool isFadeCovered() override { return BgEffect::isCovered(); }
    bool isFadeClear() override { return BgEffect::isClear(); }
    void fadeFromColour(float seconds, float r, float g, float b) override
    {
        BgEffect::fadeFromColour(r, g, b, seconds, false, false);
    }
    bool isRewardStateTop() override
    {
        Engine* engine = application();
        return engine && engine->completeState && GameStateMachine::isTop(engine->completeState);
    }
    bool isRewardStateOnStack() override
    {
        Engine* engine = application();
        return engine && isStateOnStack(engine->completeState);
    }
    void popState() override
    {
        if (Engine* engine = application()) engine->popState();
    }
    bool isMapStateTop() override { return GameStateMachine::isTop(MapState::instance()); }
    void pushDialogueUnlessTop() override
    {
        Engine* engine = application();
        if (engine && engine->dialogueState && !GameStateMachine::isTop(engine->dialogueState))
            engine->pushState(engine->dialogueState);
    }
    bool isCameraMoving() override { return MapGameCamera::isPlayingMove(); }

    int32_t currentInputDeviceKind() override
    {
        InputActionPort* port = Engine::services().inputActions;
        return port ? port->deviceKind() : 1;
    }

    void playSoundEvent(const char* path) override { SoundSystem::playEvent(path); }
    void playUniqueSoundEvent(const char* path, int32_t value) override { SoundSystem::playUniqueEvent(path, value); }
    void musicSetCue(const char* cue) override { SoundSystem::playMusicCue(cue); }
    const char* musicEntryName(int32_t map) override
    {
        const MusicMapEntry* entry = MusicDirector::findEntry(map);
        return entry && !entry->music.empty() ? entry->music.c_str() : nullptr;
    }
    void musicEnterMapAmbience(const char* name) override { MusicDirector::enterMapAmbience(name); }
    int32_t musicState() override { return MusicDirector::getState(); }

    void setAdventureProfileStat(int32_t stat, int32_t value) override { Profile::setAdventureProfileStat(stat, value); }
    void resetAdventureForNewGame() override { Profile::resetAdventureForNewGame(); }
    void resetAdventureHero(int32_t level) override { Profile::resetAdventureHero(level); }
    int32_t unitLevel(int32_t type) override { return Profile::unitLevelOfType(type); }
    void setBattleBackground(int32_t a, int32_t b) override
    {
        if (PuzzleState* battle = PuzzleState::instance()) battle->setBattleBackground(a, b);
    }

    void setCameraShake(bool on, float amplitudeX, float amplitudeY) override
    {
        MapGameCamera::setShake(on, amplitudeX, amplitudeY);
    }
    void moveCameraDepth(float depth, float seconds) override { MapGameCamera::moveDepthBy(depth, seconds); }
    void changeToTitle() override
    {
        Engine* engine = application();
        if (engine && engine->titleMenuState) engine->changeState(engine->titleMenuState);
    }
    void changeToMapState() override
    {
        Engine* engine = application();
        if (engine && engine->mapState) engine->changeState(engine->mapState);
    }

    void onTriggeredScriptEnded(ScriptProcess& process) override
    {
        if (MapState* map = MapState::instance()) map->onScriptEnded(&process);
    }
    void openSaveSlotMenu(int32_t mode) override
    {
        if (s_saveSlotOpener) s_saveSlotOpener(mode);
    }
    void pushMapState() override
    {
        Engine* engine = application();
        if (engine && engine->mapState && !isStateOnStack(engine->mapState)) engine->pushState(engine->mapState);
    }

    void pushCampaignSelect() override
    {
        if (campaignFlowOpeners().pushCampaignSelect) campaignFlowOpeners().pushCampaignSelect();
    }
    bool isCampaignSelectTop() override
    {
        return campaignFlowOpeners().isCampaignSelectTop && campaignFlowOpeners().isCampaignSelectTop();
    }
    void replaceWithBookend(int32_t a, int32_t b, int32_t text) override
    {
        if (campaignFlowOpeners().replaceWithBookend) campaignFlowOpeners().replaceWithBookend(a, b, text);
    }
    void pushBookend(int32_t a, int32_t b, int32_t text, int32_t map) override
    {
        if (campaignFlowOpeners().pushBookend) campaignFlowOpeners().pushBookend(a, b, text, map);
    }
    void changeToBookend(int32_t a, int32_t b, int32_t musicCue, int32_t map, int32_t campaign, bool reset) override
    {
        if (campaignFlowOpeners().changeToBookend)
            campaignFlowOpeners().changeToBookend(a, b, musicCue, map, campaign, reset);
    }
    void changeToCredits() override
    {
        if (campaignFlowOpeners().changeToCredits) campaignFlowOpeners().changeToCredits();
    }
};

ProgramScriptServices s_services;
void (*s_previousGameModules)() = nullptr;

// The start-up loader's game-module step: whatever was there before, then the hero levels the
// map's HUD and the campaign read, and the common script.
void startGameModules()
{
    if (s_previousGameModules) s_previousGameModules();
    Profile::loadHeroLevels();
    Script::loadCommonFile("res/system/script.common");
}

}  // namespace

CampaignFlowOpeners& campaignFlowOpeners()
{
    static CampaignFlowOpeners openers;
    return openers;
}

void setSaveSlotMenuOpener(void (*open)(int32_t mode)) { s_saveSlotOpener = open; }

void installProgramScriptServices()
{
    setScriptServices(&s_services);
    if (Startup::modules().startGameModules != &startGameModules) {
        s_previousGameModules = Startup::modules().startGameModules;
        Startup::modules().startGameModules = &startGameModules;
    }
}
