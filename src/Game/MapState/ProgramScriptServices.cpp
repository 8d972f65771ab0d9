/*
 * Carries script commands into the running program: one static object forwards them to the state
 * stack, fades, camera, sound, profiles and save data. Screens of other modules are reached
 * through function pointers, and a command whose pointer is not set does nothing or gives a
 * neutral answer. installProgramScriptServices registers that object and the music director's view
 * of the map, and adds a start-up step that loads the hero levels and the common script. The
 * dialogue and campaign commands at the end work on profiles and save blocks without going through
 * that object.
 */
#include "ProgramScriptServices.h"

#include <cstring>

#include "src/Game/MapState/view/GameCameraBridge.h"
#include "MapState.h"
#include "MapStateFactory.h"
#include "foundation/BgEffect.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/InputMapping/InputActionPort.h"
#include "foundation/Managers/MusicDirector.h"
#include "foundation/Managers/SoundSystem.h"
#include "foundation/Services/SystemEventProcessor.h"
#include "foundation/Startup/StartupSequence.h"
#include "src/Engine.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Game/PuzzleState/TutorialMgr.h"
#include "src/Saves/Profile.h"
#include "src/Saves/SaveData.h"
#include "src/Saves/SaveGame.h"
#include "src/Saves/SaveHooks.h"
#include "src/Script/Script.h"
#include "src/Script/ScriptServices.h"

namespace {

// Null until the setters below are called, so each use tests its pointer first.
void (*s_saveSlotOpener)(int32_t mode) = nullptr;
bool (*s_saveSlotOpen)() = nullptr;
void (*s_cutscenePlayer)(int32_t campaign) = nullptr;

// Callers test the result for null before they use it, and also test the state they want from it
// where that may not be made yet.
Engine* application() { return getEngine(); }

constexpr int32_t ADVENTURE_CAMPAIGN = 0;
constexpr int32_t ADVENTURE_MAIN_QUEST = 1;
constexpr int32_t ADVENTURE_UNLOCK_BITS = 12;
constexpr int32_t ADVENTURE_ARTIFACT_BITS = 13;
constexpr int32_t PROLOGUE = 0;

// The adventure map's tutorials live in the battle state's tutorial manager.
TutorialMgr* mapTutorial()
{
    // Without a battle state there is no tutorial manager, and the tutorial commands then do
    // nothing or answer false.
    PuzzleState* battle = PuzzleState::instance();
    return battle ? battle->getTutorial() : nullptr;
}

// A script names a video inside the cutscene folder: a name that could lead out of it (a folder
// part, a drive, a parent reference) opens nothing.
bool isPlainFileName(const char* name)
{
    if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    // "intro.bik" passes, while "../intro.bik" is stopped by its slash and "c:intro.bik" by its
    // colon. The names "." and ".." hold none of these characters, so the line above tests them by
    // themselves.
    return std::strpbrk(name, "/\\:") == nullptr;
}

// A map index the scripts give as the bit pattern of a float; anything that is no whole map index
// in range means any map (-1), so a bad script cannot make the conversion undefined.
int32_t mapIndexFromFloat(float value)
{
    // Written as a negated range so that NaN, for which both comparisons are false, also gives -1.
    // 12.0 gives 12 and 65536.0 gives -1.
    if (!(value >= 0.0f && value < 65536.0f)) return -1;
    return static_cast<int32_t>(value);
}

// Holds no data of its own: the engine, map and battle are looked up at each call, so it can be
// installed before they exist.
class ProgramScriptServices final : public ScriptServices {
public:
    // A refused name answers false without reaching the player.
    bool playVideo(const char* name) override { return isPlainFileName(name) && GameStateMachine::playVideo(name); }
    bool isVideoPlaying() override { return GameStateMachine::isVideoPlaying(); }
    void playCampaignCutscene(int32_t campaign) override
    {
        if (s_cutscenePlayer) s_cutscenePlayer(campaign);
    }
    bool isFadeCovered() override { return BgEffect::isCovered(); }
    bool isFadeClear() override { return BgEffect::isClear(); }
    void fadeFromColour(float seconds, float r, float g, float b) override
    {
        // The order changes here: scripts give the seconds first, the effect takes the colour
        // first.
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
        // Only the top of the stack is checked, so the dialogue is not pushed onto itself when a
        // script asks for it twice in a row.
        if (engine && engine->dialogueState && !GameStateMachine::isTop(engine->dialogueState))
            engine->pushState(engine->dialogueState);
    }
    bool isCameraMoving() override { return MapGameCamera::isPlayingMove(); }

    int32_t currentInputDeviceKind() override
    {
        InputActionPort* port = Engine::services().inputActions;
        // Until there is an input port the scripts are told device kind 1.
        return port ? port->deviceKind() : 1;
    }

    void playSoundEvent(const char* path) override { SoundSystem::playEvent(path); }
    void playUniqueSoundEvent(const char* path, int32_t value) override { SoundSystem::playUniqueEvent(path, value); }
    void musicSetCue(const char* cue) override { SoundSystem::playMusicCue(cue); }
    const char* musicEntryName(int32_t map) override
    {
        const MusicMapEntry* entry = MusicDirector::findEntry(map);
        // A missing entry and an entry without music both answer null, so the caller has one case
        // to handle. The pointer refers to the entry's own string and is good only as long as that
        // entry is unchanged.
        return entry && !entry->music.empty() ? entry->music.c_str() : nullptr;
    }
    void musicEnterMapAmbience(const char* name) override { MusicDirector::enterMapAmbience(name); }
    int32_t musicState() override { return MusicDirector::getState(); }
    // The campaign's pools of map and battle music the director picks from.
    void musicSetPair(const char* mapTrack, const char* battleTrack) override
    {
        // Each name is tested separately, so a script can add to one pool and leave the other
        // alone by giving null or an empty name.
        if (mapTrack && *mapTrack) MusicDirector::addMapTrack(mapTrack);
        if (battleTrack && *battleTrack) MusicDirector::addBattleTrack(battleTrack);
    }
    void musicRegisterMap(const char* name, int32_t map, bool battleFlag, bool ownMusicFlag, bool start) override
    {
        MusicDirector::registerMapEntry(name, map, 1, battleFlag, ownMusicFlag);
        // The request goes by name, so it has to follow the registration.
        if (start) MusicDirector::requestMapMusic(name);
    }
    void musicPlay(const char* cue, int32_t value) override { MusicDirector::playUniqueCue(cue, value); }
    void musicResetEntryName(int32_t map) override { MusicDirector::clearNodeMusic(map); }
    // 0: the music the next map takes once loaded; 1: the battle track that replaces a random one.
    void musicSetNameValue(int32_t slot, const char* name, float value) override
    {
        // The value is a map number in float form, and slots other than 0 and 1 are ignored.
        if (slot == 0) MusicDirector::setPendingMapMusic(name, mapIndexFromFloat(value));
        else if (slot == 1) MusicDirector::setForcedBattleTrack(name, mapIndexFromFloat(value));
    }
    void musicMapChanged(int32_t from, int32_t to) override { MusicDirector::onNodeChanged(from, to); }

    bool isUserSignedIn() override { return platformSaveService().isUserSignedIn(0); }
    void promptShowQuestion(int32_t textId, int32_t yesLabel, int32_t noLabel) override
    {
        if (scriptScreenLinks().showQuestion) scriptScreenLinks().showQuestion(textId, yesLabel, noLabel);
    }
    // Without the popup there is nothing to wait for: the question counts as answered no.
    bool promptHasResult() override { return !scriptScreenLinks().promptResult || scriptScreenLinks().promptResult() != 0; }
    // A result of 0 means the question is still open, 1 means yes, and another value is an answer
    // that is not yes.
    bool promptIsYes() override { return scriptScreenLinks().promptResult && scriptScreenLinks().promptResult() == 1; }
    void promptDismiss() override
    {
        if (scriptScreenLinks().dismissPrompt) scriptScreenLinks().dismissPrompt();
    }
    bool isSaveDataBusy() override { return SaveData::isBusy(); }
    void pushUnitSelection() override
    {
        if (scriptScreenLinks().pushUnitSelection) scriptScreenLinks().pushUnitSelection();
    }
    bool isUnitSelectionTop() override
    {
        return scriptScreenLinks().isUnitSelectionTop && scriptScreenLinks().isUnitSelectionTop();
    }

    void tutorialMapEvent(int32_t event) override
    {
        if (TutorialMgr* tutorial = mapTutorial()) tutorial->onMapEvent(event);
    }
    bool isTutorialActive() override
    {
        const TutorialMgr* tutorial = mapTutorial();
        return tutorial && tutorial->pendingMapTutorial != TutorialMgr::STOPPED;
    }
    bool runAdventureTutorial() override
    {
        TutorialMgr* tutorial = mapTutorial();
        if (!tutorial || tutorial->pendingMapTutorial == TutorialMgr::STOPPED) return false;
        Engine* engine = application();
        // The tutorial moves on only while the map is on top of a stack that is not busy, or while
        // the dialogue is on top. Under another screen the answer is false although the tutorial
        // is still pending.
        const bool mapActive = GameStateMachine::isTop(MapState::instance()) && !GameStateMachine::isBusy();
        const bool dialogueActive = engine && engine->dialogueState && GameStateMachine::isTop(engine->dialogueState);
        if (!mapActive && !dialogueActive) return false;
        tutorial->updateMapTutorial();
        // Read again because the update may just have stopped the tutorial.
        return tutorial->pendingMapTutorial != TutorialMgr::STOPPED;
    }

    void setAdventureProfileStat(int32_t stat, int32_t value) override { Profile::setAdventureProfileStat(stat, value); }
    void resetAdventureForNewGame() override { Profile::resetAdventureForNewGame(); }
    void resetAdventureHero(int32_t level) override { Profile::resetAdventureHero(level); }
    int32_t unitLevel(int32_t type) override { return Profile::unitLevelOfType(type); }
    // A campaign part begins: the hero moves between the campaign blocks.
    void adventureProgressStep(int32_t campaign) override { Profile::enterCampaign(campaign); }
    // The unlock bits of the adventure profile (the battle's own view of them is the battle's).
    bool isUnitUnlocked(int32_t unit) override
    {
        // The range is tested before the shift, since a negative shift count is undefined. Unit 3
        // is bit 3, so a stat of 8 unlocks it alone.
        return unit >= 0 && unit < 16 && ((Profile::getAdventureProfileStat(ADVENTURE_UNLOCK_BITS) >> unit) & 1) != 0;
    }
    void addPlayTimeToFirstCampaign() override { SaveData::addPlayTime(0, -1); }
    void markCampaignInSaveHeader(int32_t campaign) override { SaveData::setSlotSummaryCampaignBits(campaign); }
    void resetAllProfiles() override { Profile::resetAll(); }
    void setBattleBackground(int32_t a, int32_t b) override
    {
        // Without a battle state the setting is dropped and not kept for later.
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
        // Leads to MapState::onScriptEnded, which brings the HUD back after a script that hid it.
        if (MapState* map = MapState::instance()) map->onScriptEnded(&process);
    }
    void openSaveSlotMenu(int32_t mode) override
    {
        if (s_saveSlotOpener) s_saveSlotOpener(mode);
    }
    bool isSaveSlotMenuOpen() override { return s_saveSlotOpen && s_saveSlotOpen(); }
    void pushMapState() override
    {
        Engine* engine = application();
        // The whole stack is searched, not just its top, because the one map state must not be on
        // it twice.
        if (engine && engine->mapState && !isStateOnStack(engine->mapState)) engine->pushState(engine->mapState);
    }

    void pushCampaignSelect() override
    {
        // The campaign screens below follow one pattern: the opener is tested at each call, so a
        // module may register late, and until then the command has no effect.
        if (campaignFlowOpeners().pushCampaignSelect) campaignFlowOpeners().pushCampaignSelect();
    }
    bool isCampaignSelectTop() override
    {
        // Answers false without an opener, in line with a push that did nothing.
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

// The interpreter keeps the address of this object, so it is static and lives as long as the
// program.
ProgramScriptServices s_services;

// What the music director reads of the map: the current map index (script global 59, which the
// director calls its node) and no queued battle sequence.
class ProgramMusicContext final : public MusicDirector::MapContext {
public:
    int32_t currentNode() override
    {
        // Before the common script is loaded there is no map yet.
        return GLOBAL_CURRENT_MAP < Script::getGlobalCount() ? Script::getGlobal(GLOBAL_CURRENT_MAP) : -1;
    }
    // Asks the map state, while currentNode reads the script global and has to allow for its
    // absence.
    int32_t currentMapIndex() override { return MapState::getCurrentMap(); }
    int32_t queuedBattleCounter() override { return -1; }
};

ProgramMusicContext s_musicContext;
// The step that was installed before this one, kept so that startGameModules can run it first;
// null if there was none.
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
    // Made at the first call, so modules can fill in their openers in whatever order they start.
    static CampaignFlowOpeners openers;
    return openers;
}

// Replaces both pointers together, so the opener and the question whether the menu is open come
// from the same module. Null switches either off.
void setSaveSlotMenuOpener(void (*open)(int32_t mode), bool (*isOpen)())
{
    s_saveSlotOpener = open;
    s_saveSlotOpen = isOpen;
}

void setCampaignCutscenePlayer(void (*play)(int32_t campaign)) { s_cutscenePlayer = play; }

ScriptScreenLinks& scriptScreenLinks()
{
    static ScriptScreenLinks links;
    return links;
}

void installProgramScriptServices()
{
    setScriptServices(&s_services);
    MusicDirector::setMapContext(&s_musicContext);
    // A second installation must not chain again: startGameModules would be stored as its own
    // predecessor and call itself without end.
    if (Startup::modules().startGameModules != &startGameModules) {
        s_previousGameModules = Startup::modules().startGameModules;
        Startup::modules().startGameModules = &startGameModules;
    }
}

// ---- the dialogue and campaign commands ----

int32_t ProgramCampaignCommandServices::currentCampaign()
{
    return Profile::getAdventureProfileStat(ADVENTURE_CAMPAIGN);
}

void ProgramCampaignCommandServices::unlockUnit(int32_t unit) { saveHooks().unlockUnit(unit); }

// Profile 0 is the local side's battle profile, any other the slot itself.
int32_t ProgramCampaignCommandServices::battleProfileStat(int32_t profile, int32_t stat)
{
    // With the local side in slot 2, profile 0 reads slot 2 and profile 1 reads slot 1.
    return Profile::getProfileStat(profile == 0 ? Profile::getLocalProfileSlot() : profile, stat);
}

void ProgramCampaignCommandServices::setBattleProfileStat(int32_t profile, int32_t stat, int32_t value)
{
    // Uses the same mapping as the read above, so a value written for profile 0 is found again
    // under profile 0.
    Profile::setProfileStat(profile == 0 ? Profile::getLocalProfileSlot() : profile, stat, value);
}

void ProgramCampaignCommandServices::grantArtifact(int32_t faction, int32_t artifact)
{
    // Artifacts are bits 0 to 14 of one stat; another number is ignored before it can be used as a
    // shift count.
    if (artifact < 0 || artifact > 14) return;
    const uint32_t bits = static_cast<uint32_t>(Profile::getAdventureProfileStat(ADVENTURE_ARTIFACT_BITS));
    // The new bit is added to those already held: artifact 3 turns 5 into 13. Granting it again
    // changes nothing in the stat.
    Profile::setAdventureProfileStat(ADVENTURE_ARTIFACT_BITS, static_cast<int32_t>(bits | (1u << artifact)));
    // The find is also recorded by faction in the save data, apart from the adventure profile's
    // bits.
    SaveData::setArtifactFound(faction, artifact);
}

// The chapter-end popups 0 to 4 close the campaigns of factions 0 to 4: the global information
// remembers each as finished.
void ProgramCampaignCommandServices::setPopupBit(int32_t kind) { SaveData::setCampaignFinished(kind); }

// Closes one campaign part and prepares the block of the next. The order matters: the finished
// part is saved first, and the next block is emptied before a hero is copied into it and before it
// is started.
void ProgramCampaignCommandServices::saveAndAdvanceCampaign(int32_t campaign, int32_t nextCampaign,
                                                            int32_t nextChapter)
{
    SaveGame::saveCampaign(SaveData::campaignBit(campaign));
    // With -1 for either number there is no next part: the campaign is saved and nothing else is
    // touched.
    if (nextCampaign == -1 || nextChapter == -1) return;
    SaveData::addPlayTime(campaign, -1);
    SaveData::refreshSlotSummary(0);
    // Has to come before the hero is copied, or the reset would wipe him out again.
    SaveData::resetBlock(SaveData::campaignBit(nextCampaign), false);
    // Only the prologue hands its hero on this way; after another campaign the next block begins
    // without this copy.
    if (campaign == PROLOGUE) SaveData::copyBlockHero(PROLOGUE, nextCampaign);
    SaveData::startCampaignBlock(nextCampaign, nextChapter);
}

bool ProgramCampaignCommandServices::savedCampaign(int32_t campaign, int32_t* mainQuest, int8_t* objectives)
{
    // The range is tested first, so only campaigns 0 to 5 are looked up. When the answer is false
    // neither output has been written.
    if (campaign < 0 || campaign > 5 || SaveData::isBlockEmpty(campaign)) return false;
    const uint8_t* block = SaveData::block(campaign);
    if (!block) return false;
    *mainQuest = SaveData::getBlockByte62(campaign);
    // The caller's array needs room for SaveLayout::NUM_QUESTS bytes, which are copied as they
    // stand in the block.
    std::memcpy(objectives, block + SaveLayout::QUESTS, SaveLayout::NUM_QUESTS);
    return true;
}

int32_t ProgramCampaignCommandServices::liveMainQuest()
{
    // The value of the game in progress, where savedCampaign reads the one stored in a campaign's
    // block.
    return Profile::getAdventureProfileStat(ADVENTURE_MAIN_QUEST);
}

void ProgramCampaignCommandServices::award(int32_t achievement)
{
    // If there is no information for user 0 the award is dropped and not kept for later.
    if (SystemUserInfo* user = SystemEventProcessorWin32::getInstance().getUserInfo(0))
        user->unlockAchievement(achievement);
}
