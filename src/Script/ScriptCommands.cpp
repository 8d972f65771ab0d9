#include "ScriptCommands.h"

#include <cstring>
#include <array>
#include <utility>

#include "ScriptControlCommands.h"
#include "ScriptProcess.h"
#include "ScriptServices.h"

namespace {

struct CommandShape {
    const char* name;
    uint8_t argCount;
    bool hasResult;
    ScriptBlocking blocking;
};

using B = ScriptBlocking;

// Compiled scripts call commands by number, so numbers, names and stack shapes are fixed.
constexpr CommandShape kShapes[SCRIPT_COMMAND_COUNT] = {
    {"spawnScript", 1, false, B::None},            // 0
    {"waitFrame", 0, false, B::Frame},
    {"waitTicks", 1, false, B::Blocks},
    {"callByIndex", 1, false, B::None},
    {"getInputScheme", 0, true, B::None},
    {"playVideo", 1, false, B::Blocks},             // 5
    {"yieldWait", 0, false, B::Frame},
    {"queryZero", 0, true, B::None},
    {"sayLine", 1, false, B::Frame},
    {"openDialogue", 0, false, B::Blocks},
    {"setPortrait", 2, false, B::None},             // 10
    {"discard", 1, false, B::None},
    {"isDialogueOpen", 0, true, B::None},
    {"getDialoguePhase", 0, true, B::None},
    {"closeDialogue", 0, false, B::None},
    {"setDialogueOverBattle", 1, false, B::None},   // 15
    {"askQuestion", 5, false, B::None},
    {"openNumberBox", 2, false, B::None},
    {"addChoice", 2, false, B::None},
    {"getBoxResult", 0, true, B::None},
    {"setActorKey", 2, false, B::None},             // 20
    {"showRewardPopup", 3, false, B::Blocks},
    {"showMessagePopup", 1, false, B::Blocks},
    {"showCampaignPopups", 1, false, B::Blocks},
    {"addCharacter", 5, true, B::None},
    {"addBystander", 5, true, B::None},             // 25
    {"removeActor", 1, false, B::None},
    {"moveActor", 2, false, B::CanBlock},
    {"stopActor", 1, false, B::None},
    {"playActorAnimation", 2, false, B::CanBlock},
    {"setActorBehaviourA", 2, false, B::None},      // 30
    {"setIdleAnimation", 2, false, B::None},
    {"takeControl", 1, false, B::None},
    {"relocateActor", 3, false, B::None},
    {"setActorIcon", 2, false, B::None},
    {"findCharacterAt", 2, true, B::None},          // 35
    {"findBystanderAt", 2, true, B::None},
    {"getActorNode", 1, true, B::None},
    {"getActorTargetNode", 1, true, B::None},
    {"getActorType", 1, true, B::None},
    {"addEnemy", 7, true, B::None},                 // 40
    {"removeActorsAt", 2, false, B::None},
    {"findEnemyAt", 2, true, B::None},
    {"joinParty", 3, true, B::CanBlock},
    {"leaveParty", 3, false, B::CanBlock},
    {"isPartyGathered", 0, true, B::None},          // 45
    {"getPartyMember", 2, true, B::None},
    {"spreadParty", 1, false, B::Blocks},
    {"reversePartySteps", 0, false, B::None},
    {"setPartySpread", 2, false, B::None},
    {"setActorFacing", 2, false, B::None},          // 50
    {"setActorPreviousNode", 2, false, B::None},
    {"setActorLayer", 2, false, B::None},
    {"setActorAlpha", 2, false, B::None},
    {"setActorGrey", 2, false, B::None},
    {"fadeActorAlpha", 3, false, B::CanBlock},      // 55
    {"fadeActorGrey", 3, false, B::CanBlock},
    {"fadeActorScale", 3, false, B::CanBlock},
    {"cameraFollowActor", 2, false, B::CanBlock},
    {"cameraFollowNode", 2, false, B::CanBlock},
    {"fadeOut", 2, false, B::CanBlock},             // 60
    {"fadeIn", 1, false, B::CanBlock},
    {"setCameraShake", 1, false, B::None},
    {"ignorePair", 2, false, B::None},
    {"moveCameraDepth", 2, false, B::CanBlock},
    {"cameraFollowNodeDepth", 3, false, B::CanBlock},   // 65
    {"cameraFollowActorDepth", 3, false, B::CanBlock},
    {"fadeForWalk", 3, false, B::Blocks},
    {"setCameraStart", 3, false, B::None},
    {"touchCameraStart", 1, false, B::None},
    {"addFreeCameraNode", 2, false, B::None},       // 70
    {"removeFreeCameraNode", 2, false, B::None},
    {"addUseTrigger", 4, false, B::None},
    {"addArrivalTrigger", 4, false, B::None},
    {"removeNodeTriggers", 3, false, B::None},
    {"addPassTrigger", 4, false, B::None},          // 75
    {"addUseTriggerPriority", 5, false, B::None},
    {"isTriggerPending", 3, true, B::None},
    {"isScriptRunning", 1, true, B::None},
    {"hideHud", 0, false, B::None},
    {"restoreHud", 0, false, B::None},              // 80
    {"hideHudUntilMainEnds", 0, false, B::None},
    {"showHud", 0, false, B::None},
    {"startScriptedBattle", 2, false, B::CanBlock},
    {"setBattleScenery", 2, false, B::None},
    {"saveWithReturnTrigger", 6, false, B::None},   // 85
    {"clearBattleReturn", 0, false, B::None},
    {"wonLastBattle", 0, true, B::None},
    {"setReturnFromSave", 1, false, B::None},
    {"setHeroLevelLife", 1, false, B::None},
    {"saveOrLoadCampaign", 1, false, B::None},      // 90
    {"setWhiteFadeFlag", 1, false, B::None},
    {"setBattleReturnNode", 1, false, B::None},
    {"ignoreMusicStrings", 5, false, B::None},
    {"setMusicCue", 1, false, B::None},
    {"setMusicPair", 2, false, B::None},            // 95
    {"registerMapMusic", 4, false, B::Frame},
    {"playMusicCue", 2, false, B::None},
    {"resetMapMusic", 1, false, B::Frame},
    {"enterDefaultAmbience", 0, false, B::Frame},
    {"setMusicNameA", 2, false, B::None},           // 100
    {"setMusicNameB", 2, false, B::None},
    {"playSound", 1, false, B::CanBlock},
    {"playUniqueSound", 1, false, B::None},
    {"discard104", 1, false, B::None},
    {"discard105", 1, false, B::None},              // 105
    {"blockDirection", 3, false, B::None},
    {"unblockDirection", 3, false, B::None},
    {"changeMap", 4, false, B::Blocks},
    {"isMapOnTop", 0, true, B::None},
    {"isMapStarted", 0, true, B::None},             // 110
    {"discard111", 1, false, B::None},
    {"setDecorAnimation", 4, false, B::CanBlock},
    {"getDecorAnimation", 3, true, B::None},
    {"isResourceNodeUsed", 2, true, B::None},
    {"addMarker", 4, false, B::None},               // 115
    {"removeMarker", 4, false, B::None},
    {"showNodeEffect", 1, false, B::None},
    {"showRisingEffect", 2, false, B::None},
    {"showDecorEffect", 3, false, B::None},
    {"showNodeEffectB", 1, false, B::None},         // 120
    {"addMainQuestMarker", 2, false, B::None},
    {"setHudOptions", 1, false, B::None},
    {"openUnitSelection", 0, false, B::Blocks},
    {"addExitMarker", 3, false, B::None},
    {"removeExitMarkers", 2, false, B::None},       // 125
    {"refreshHud", 1, false, B::None},
    {"setMapVisible", 1, false, B::None},
    {"offerSave", 1, false, B::Blocks},
    {"switchCampaign", 5, false, B::Blocks},
    {"setHeroFaction", 1, false, B::None},          // 130
    {"resetForNewGame", 0, false, B::None},
    {"resetHero", 1, false, B::None},
    {"progressStep", 1, false, B::None},
    {"endCampaign", 1, false, B::Frame},
    {"startChapter", 3, false, B::Frame},           // 135
    {"saveAndAdvance", 3, false, B::None},
    {"rewardUnit", 3, false, B::Blocks},
    {"rewardArtifact", 2, false, B::Blocks},
    {"addAdventureStat", 2, false, B::None},
    {"getAdventureStat", 1, true, B::None},         // 140
    {"queryUnitUnlocked", 1, true, B::None},
    {"getBattleProfileStat", 1, true, B::None},
    {"setUnitSlot", 2, false, B::None},
    {"addQuest", 4, false, B::None},
    {"setObjective", 2, false, B::None},            // 145
    {"getObjective", 1, true, B::None},
    {"showQuestChoices", 0, true, B::None},
    {"getQuestCount", 0, true, B::None},
    {"getQuestId", 1, true, B::None},
    {"getQuestValue", 1, true, B::None},            // 150
    {"completeQuest", 1, false, B::None},
    {"tutorialEvent", 1, false, B::Blocks},
};

// Stand-in for a command whose subsystem has not installed its handler: it keeps the stack as the
// real command would (arguments taken, 0 answered) and never blocks.
template <int N>
bool standIn(ScriptProcess& process)
{
    for (int i = 0; i < kShapes[N].argCount; ++i) process.pop();
    if (kShapes[N].hasResult) process.push(0);
    return true;
}

template <size_t... N>
constexpr std::array<ScriptCommandFn, sizeof...(N)> makeStandIns(std::index_sequence<N...>)
{
    return {&standIn<static_cast<int>(N)>...};
}

struct Handlers {
    ScriptCommandFn run;
    ScriptWaitFn poll;
};

// The commands and waits this module implements itself.
struct OwnHandler {
    int32_t number;
    ScriptCommandFn run;
    ScriptWaitFn poll;
};

const OwnHandler kOwn[] = {
    {0, ScriptControl::spawnScript, nullptr},
    {1, ScriptControl::waitFrame, nullptr},
    {2, ScriptControl::waitTicks, ScriptControl::pollTicks},
    {3, ScriptControl::callByIndex, nullptr},
    {4, ScriptControl::getInputScheme, nullptr},
    {5, ScriptControl::playVideo, ScriptControl::pollVideo},
    {6, ScriptControl::yieldWait, ScriptControl::pollFirst},
    {7, ScriptControl::queryZero, nullptr},
    {11, ScriptControl::discard, nullptr},
    {93, ScriptControl::ignoreMusicStrings, nullptr},
    {94, ScriptControl::setMusicCue, nullptr},
    {95, ScriptControl::setMusicPair, nullptr},
    {96, ScriptControl::registerMapMusic, ScriptControl::pollFirst},
    {97, ScriptControl::playMusicCue, nullptr},
    {98, ScriptControl::resetMapMusic, ScriptControl::pollFirst},
    {99, ScriptControl::enterDefaultAmbience, nullptr},
    {100, ScriptControl::setMusicNameA, nullptr},
    {101, ScriptControl::setMusicNameB, nullptr},
    {102, ScriptControl::playSound, ScriptControl::pollSound},
    {103, ScriptControl::playUniqueSound, nullptr},
    {104, ScriptControl::discard, nullptr},
    {105, ScriptControl::discard, nullptr},
    {111, ScriptControl::discard, nullptr},
    {128, ScriptControl::offerSave, ScriptControl::pollSaveQuestion},
    {152, ScriptControl::tutorialEvent, ScriptControl::pollTutorial},
};

ScriptCommandInfo s_table[SCRIPT_COMMAND_COUNT];
bool s_tableReady = false;

void fillTable()
{
    static const auto standIns = makeStandIns(std::make_index_sequence<SCRIPT_COMMAND_COUNT>{});
    for (int32_t i = 0; i < SCRIPT_COMMAND_COUNT; ++i)
        s_table[i] = ScriptCommandInfo{kShapes[i].name, kShapes[i].argCount, kShapes[i].hasResult,
                                       kShapes[i].blocking, standIns[i], nullptr};
    for (const OwnHandler& own : kOwn) {
        s_table[own.number].run = own.run;
        s_table[own.number].poll = own.poll;
    }
    s_tableReady = true;
}

ScriptCommandInfo* table()
{
    if (!s_tableReady) fillTable();
    return s_table;
}

}  // namespace

const ScriptCommandInfo* getScriptCommand(int32_t number)
{
    if (number < 0 || number >= SCRIPT_COMMAND_COUNT) return nullptr;
    return &table()[number];
}

int32_t findScriptCommand(const char* name)
{
    if (!name) return -1;
    for (int32_t i = 0; i < SCRIPT_COMMAND_COUNT; ++i)
        if (std::strcmp(kShapes[i].name, name) == 0) return i;
    return -1;
}

void setScriptCommand(int32_t number, ScriptCommandFn run)
{
    if (number < 0 || number >= SCRIPT_COMMAND_COUNT || !run) return;
    table()[number].run = run;
}

void setScriptWait(int32_t number, ScriptWaitFn poll)
{
    if (number < 0 || number >= SCRIPT_COMMAND_COUNT) return;
    table()[number].poll = poll;
}

void resetScriptCommands()
{
    fillTable();
}

// ---- services ----

namespace {
ScriptServices s_neutralServices;
ScriptServices* s_services = &s_neutralServices;
}  // namespace

ScriptServices& scriptServices()
{
    return *s_services;
}

void setScriptServices(ScriptServices* services)
{
    s_services = services ? services : &s_neutralServices;
}
