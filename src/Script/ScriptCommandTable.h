// Numbers, names and stack shapes of the built-in script commands. Compiled scripts call commands
// by number, so none of this may change; the script tools read the names from here too.
#pragma once

#include <cstdint>

// Describes how a command may stop its process. fillTable copies the value into the registry
// entry, but the handlers in ScriptControlCommands.cpp do not read it: they stop the process
// through their return value, blockOn and blockIfWaitRequested. The value here and the handler's
// behaviour therefore have to be kept in agreement by hand.
enum class ScriptBlocking : uint8_t {
    // Such a handler leaves the wait fields alone and normally returns true, as queryZero does. It
    // can still stop the process on an error: spawnScript and callByIndex return false when
    // popping their argument failed.
    None,       // never waits
    // Matches blockIfWaitRequested. playSound, for example, returns true and lets the script run
    // on while the process's waiting flag is clear, and records wait 102 and returns false when it
    // is set.
    CanBlock,   // waits only after OP_WAIT_NEXT
    // Matches blockOn, which sets the waiting flag itself. The wait is entered even if there is
    // nothing to wait for: playVideo records argument 0 for a video that did not open, and
    // pollVideo then ends the wait on its first call.
    Blocks,     // always waits
    // waitFrame is the form without a wait: it just returns false. yieldWait is the other form: it
    // records wait 6, whose poll answers Done on its first call. A handler may also skip the stop,
    // as resetMapMusic does when the map has no entry or its entry is already "Default".
    Frame,      // stops the process for the frame (without a wait or with one ending at once)
};

constexpr int32_t SCRIPT_COMMAND_COUNT = 153;

// A row does not store its number; its position in the table is the number, so inserting or moving
// a row renumbers the ones behind it. The rows are filled by position, so the field order here has
// to match theirs.
struct ScriptCommandShape {
    // Has to be non-null, because the lookup reads it without a check, and unique, because the
    // lookup answers with the first match.
    const char* name;
    uint8_t argCount;
    // The result is pushed after the arguments are taken, so the stack changes by one minus
    // argCount. findCharacterAt takes 2 words and leaves 1, a net change of -1; getInputScheme
    // takes none and leaves 1, a net change of +1.
    bool hasResult;
    ScriptBlocking blocking;
};


// Compiled scripts call commands by number, so numbers, names and stack shapes are fixed.
inline constexpr ScriptCommandShape kScriptCommandShapes[SCRIPT_COMMAND_COUNT] = {
    {"spawnScript", 1, false, ScriptBlocking::None},            // 0
    {"waitFrame", 0, false, ScriptBlocking::Frame},
    {"waitTicks", 1, false, ScriptBlocking::Blocks},
    {"callByIndex", 1, false, ScriptBlocking::None},
    {"getInputScheme", 0, true, ScriptBlocking::None},
    {"playVideo", 1, false, ScriptBlocking::Blocks},             // 5
    {"yieldWait", 0, false, ScriptBlocking::Frame},
    {"queryZero", 0, true, ScriptBlocking::None},
    {"sayLine", 1, false, ScriptBlocking::Frame},
    {"openDialogue", 0, false, ScriptBlocking::Blocks},
    {"setPortrait", 2, false, ScriptBlocking::None},             // 10
    {"discard", 1, false, ScriptBlocking::None},
    {"isDialogueOpen", 0, true, ScriptBlocking::None},
    {"getDialoguePhase", 0, true, ScriptBlocking::None},
    {"closeDialogue", 0, false, ScriptBlocking::None},
    {"setDialogueOverBattle", 1, false, ScriptBlocking::None},   // 15
    {"askQuestion", 5, false, ScriptBlocking::None},
    {"openNumberBox", 2, false, ScriptBlocking::None},
    {"addChoice", 2, false, ScriptBlocking::None},
    {"getBoxResult", 0, true, ScriptBlocking::None},
    {"setActorKey", 2, false, ScriptBlocking::None},             // 20
    {"showRewardPopup", 3, false, ScriptBlocking::Blocks},
    {"showMessagePopup", 1, false, ScriptBlocking::Blocks},
    {"showCampaignPopups", 1, false, ScriptBlocking::Blocks},
    {"addCharacter", 5, true, ScriptBlocking::None},
    {"addBystander", 5, true, ScriptBlocking::None},             // 25
    {"removeActor", 1, false, ScriptBlocking::None},
    {"moveActor", 2, false, ScriptBlocking::CanBlock},
    {"stopActor", 1, false, ScriptBlocking::None},
    {"playActorAnimation", 2, false, ScriptBlocking::CanBlock},
    {"setActorBehaviourA", 2, false, ScriptBlocking::None},      // 30
    {"setIdleAnimation", 2, false, ScriptBlocking::None},
    {"takeControl", 1, false, ScriptBlocking::None},
    {"relocateActor", 3, false, ScriptBlocking::None},
    {"setActorIcon", 2, false, ScriptBlocking::None},
    {"findCharacterAt", 2, true, ScriptBlocking::None},          // 35
    {"findBystanderAt", 2, true, ScriptBlocking::None},
    {"getActorNode", 1, true, ScriptBlocking::None},
    {"getActorTargetNode", 1, true, ScriptBlocking::None},
    {"getActorType", 1, true, ScriptBlocking::None},
    {"addEnemy", 7, true, ScriptBlocking::None},                 // 40
    {"removeActorsAt", 2, false, ScriptBlocking::None},
    {"findEnemyAt", 2, true, ScriptBlocking::None},
    {"joinParty", 3, true, ScriptBlocking::CanBlock},
    {"leaveParty", 3, false, ScriptBlocking::CanBlock},
    {"isPartyGathered", 0, true, ScriptBlocking::None},          // 45
    {"getPartyMember", 2, true, ScriptBlocking::None},
    {"spreadParty", 1, false, ScriptBlocking::Blocks},
    {"reversePartySteps", 0, false, ScriptBlocking::None},
    {"setPartySpread", 2, false, ScriptBlocking::None},
    {"setActorFacing", 2, false, ScriptBlocking::None},          // 50
    {"setActorPreviousNode", 2, false, ScriptBlocking::None},
    {"setActorLayer", 2, false, ScriptBlocking::None},
    {"setActorAlpha", 2, false, ScriptBlocking::None},
    {"setActorGrey", 2, false, ScriptBlocking::None},
    {"fadeActorAlpha", 3, false, ScriptBlocking::CanBlock},      // 55
    {"fadeActorGrey", 3, false, ScriptBlocking::CanBlock},
    {"fadeActorScale", 3, false, ScriptBlocking::CanBlock},
    {"cameraFollowActor", 2, false, ScriptBlocking::CanBlock},
    {"cameraFollowNode", 2, false, ScriptBlocking::CanBlock},
    {"fadeOut", 2, false, ScriptBlocking::CanBlock},             // 60
    {"fadeIn", 1, false, ScriptBlocking::CanBlock},
    {"setCameraShake", 1, false, ScriptBlocking::None},
    {"ignorePair", 2, false, ScriptBlocking::None},
    {"moveCameraDepth", 2, false, ScriptBlocking::CanBlock},
    {"cameraFollowNodeDepth", 3, false, ScriptBlocking::CanBlock},   // 65
    {"cameraFollowActorDepth", 3, false, ScriptBlocking::CanBlock},
    {"fadeForWalk", 3, false, ScriptBlocking::Blocks},
    {"setCameraStart", 3, false, ScriptBlocking::None},
    {"touchCameraStart", 1, false, ScriptBlocking::None},
    {"addFreeCameraNode", 2, false, ScriptBlocking::None},       // 70
    {"removeFreeCameraNode", 2, false, ScriptBlocking::None},
    {"addUseTrigger", 4, false, ScriptBlocking::None},
    {"addArrivalTrigger", 4, false, ScriptBlocking::None},
    {"removeNodeTriggers", 3, false, ScriptBlocking::None},
    {"addPassTrigger", 4, false, ScriptBlocking::None},          // 75
    {"addUseTriggerPriority", 5, false, ScriptBlocking::None},
    {"isTriggerPending", 3, true, ScriptBlocking::None},
    {"isScriptRunning", 1, true, ScriptBlocking::None},
    {"hideHud", 0, false, ScriptBlocking::None},
    {"restoreHud", 0, false, ScriptBlocking::None},              // 80
    {"hideHudUntilMainEnds", 0, false, ScriptBlocking::None},
    {"showHud", 0, false, ScriptBlocking::None},
    {"startScriptedBattle", 2, false, ScriptBlocking::CanBlock},
    {"setBattleScenery", 2, false, ScriptBlocking::None},
    {"saveWithReturnTrigger", 6, false, ScriptBlocking::None},   // 85
    {"clearBattleReturn", 0, false, ScriptBlocking::None},
    {"wonLastBattle", 0, true, ScriptBlocking::None},
    {"setReturnFromSave", 1, false, ScriptBlocking::None},
    {"setHeroLevelLife", 1, false, ScriptBlocking::None},
    {"saveOrLoadCampaign", 1, false, ScriptBlocking::None},      // 90
    {"setWhiteFadeFlag", 1, false, ScriptBlocking::None},
    {"setBattleReturnNode", 1, false, ScriptBlocking::None},
    {"ignoreMusicStrings", 5, false, ScriptBlocking::None},
    {"setMusicCue", 1, false, ScriptBlocking::None},
    {"setMusicPair", 2, false, ScriptBlocking::None},            // 95
    {"registerMapMusic", 4, false, ScriptBlocking::Frame},
    {"playMusicCue", 2, false, ScriptBlocking::None},
    {"resetMapMusic", 1, false, ScriptBlocking::Frame},
    {"enterDefaultAmbience", 0, false, ScriptBlocking::Frame},
    {"setMusicNameA", 2, false, ScriptBlocking::None},           // 100
    {"setMusicNameB", 2, false, ScriptBlocking::None},
    {"playSound", 1, false, ScriptBlocking::CanBlock},
    {"playUniqueSound", 1, false, ScriptBlocking::None},
    {"discard104", 1, false, ScriptBlocking::None},
    {"discard105", 1, false, ScriptBlocking::None},              // 105
    {"blockDirection", 3, false, ScriptBlocking::None},
    {"unblockDirection", 3, false, ScriptBlocking::None},
    {"changeMap", 4, false, ScriptBlocking::Blocks},
    {"isMapOnTop", 0, true, ScriptBlocking::None},
    {"isMapStarted", 0, true, ScriptBlocking::None},             // 110
    {"discard111", 1, false, ScriptBlocking::None},
    {"setDecorAnimation", 4, false, ScriptBlocking::CanBlock},
    {"getDecorAnimation", 3, true, ScriptBlocking::None},
    {"isResourceNodeUsed", 2, true, ScriptBlocking::None},
    {"addMarker", 4, false, ScriptBlocking::None},               // 115
    {"removeMarker", 4, false, ScriptBlocking::None},
    {"showNodeEffect", 1, false, ScriptBlocking::None},
    {"showRisingEffect", 2, false, ScriptBlocking::None},
    {"showDecorEffect", 3, false, ScriptBlocking::None},
    {"showNodeEffectB", 1, false, ScriptBlocking::None},         // 120
    {"addMainQuestMarker", 2, false, ScriptBlocking::None},
    {"setHudOptions", 1, false, ScriptBlocking::None},
    {"openUnitSelection", 0, false, ScriptBlocking::Blocks},
    {"addExitMarker", 3, false, ScriptBlocking::None},
    {"removeExitMarkers", 2, false, ScriptBlocking::None},       // 125
    {"refreshHud", 1, false, ScriptBlocking::None},
    {"setMapVisible", 1, false, ScriptBlocking::None},
    {"offerSave", 1, false, ScriptBlocking::Blocks},
    {"switchCampaign", 5, false, ScriptBlocking::Blocks},
    {"setHeroFaction", 1, false, ScriptBlocking::None},          // 130
    {"resetForNewGame", 0, false, ScriptBlocking::None},
    {"resetHero", 1, false, ScriptBlocking::None},
    {"progressStep", 1, false, ScriptBlocking::None},
    {"endCampaign", 1, false, ScriptBlocking::Frame},
    {"startChapter", 3, false, ScriptBlocking::Frame},           // 135
    {"saveAndAdvance", 3, false, ScriptBlocking::None},
    {"rewardUnit", 3, false, ScriptBlocking::Blocks},
    {"rewardArtifact", 2, false, ScriptBlocking::Blocks},
    {"addAdventureStat", 2, false, ScriptBlocking::None},
    {"getAdventureStat", 1, true, ScriptBlocking::None},         // 140
    {"queryUnitUnlocked", 1, true, ScriptBlocking::None},
    {"getBattleProfileStat", 1, true, ScriptBlocking::None},
    {"setUnitSlot", 2, false, ScriptBlocking::None},
    {"addQuest", 4, false, ScriptBlocking::None},
    {"setObjective", 2, false, ScriptBlocking::None},            // 145
    {"getObjective", 1, true, ScriptBlocking::None},
    {"showQuestChoices", 0, true, ScriptBlocking::None},
    {"getQuestCount", 0, true, ScriptBlocking::None},
    {"getQuestId", 1, true, ScriptBlocking::None},
    {"getQuestValue", 1, true, ScriptBlocking::None},            // 150
    {"completeQuest", 1, false, ScriptBlocking::None},
    {"tutorialEvent", 1, false, ScriptBlocking::Blocks},
};

// Command number of a name, -1 when none has it.
inline int32_t scriptCommandNumber(const char* name)
{
    // A null name is answered like an unknown one, since the comparison below would read through
    // it. An empty name needs no test of its own: no row has an empty name, so it falls through to
    // -1.
    if (!name) return -1;
    // A linear scan in number order, costing up to 153 string comparisons for an unknown name.
    // Callers that run a command often do better to keep the number than to look the name up each
    // time.
    for (int32_t i = 0; i < SCRIPT_COMMAND_COUNT; ++i) {
        const char* a = kScriptCommandShapes[i].name;
        // The comparison is case-sensitive and walks both strings while they agree, stopping at
        // the first difference or at the end of the table's name.
        const char* b = name;
        while (*a && *a == *b) ++a, ++b;
        // Both strings have to end together, otherwise a prefix would count as a match. Looking up
        // "discard104" reaches row 11, "discard", first: after seven equal characters a is at its
        // end but b is at '1', so the scan goes on to row 104.
        if (*a == 0 && *b == 0) return i;
    }
    // Callers have to test for -1 before using the result as an index; getScriptCommand answers
    // null for it.
    return -1;
}
