// The control, video and sound commands (numbers 0-7, 11, 93-105, 111, 128, 152), the polls of
// their waits, and the polls of other commands' waits that only ask the application shell. The
// registry binds them by number; nothing else calls them directly.
#pragma once

#include "ScriptCommands.h"

namespace ScriptControl {
bool spawnScript(ScriptProcess& p);
bool waitFrame(ScriptProcess& p);
bool waitTicks(ScriptProcess& p);
bool callByIndex(ScriptProcess& p);
bool getInputScheme(ScriptProcess& p);
bool playVideo(ScriptProcess& p);
bool yieldWait(ScriptProcess& p);
bool queryZero(ScriptProcess& p);
bool discard(ScriptProcess& p);
bool ignoreMusicStrings(ScriptProcess& p);
bool setMusicCue(ScriptProcess& p);
bool setMusicPair(ScriptProcess& p);
bool registerMapMusic(ScriptProcess& p);
bool playMusicCue(ScriptProcess& p);
bool resetMapMusic(ScriptProcess& p);
bool enterDefaultAmbience(ScriptProcess& p);
bool setMusicNameA(ScriptProcess& p);
bool setMusicNameB(ScriptProcess& p);
bool playSound(ScriptProcess& p);
bool playUniqueSound(ScriptProcess& p);
bool offerSave(ScriptProcess& p);
bool tutorialEvent(ScriptProcess& p);

ScriptWaitResult pollTicks(ScriptProcess& p, float frameTime);
ScriptWaitResult pollVideo(ScriptProcess& p, float frameTime);
ScriptWaitResult pollFirst(ScriptProcess& p, float frameTime);
ScriptWaitResult pollSound(ScriptProcess& p, float frameTime);
ScriptWaitResult pollSaveQuestion(ScriptProcess& p, float frameTime);
ScriptWaitResult pollTutorial(ScriptProcess& p, float frameTime);

// Waits of commands implemented elsewhere whose end conditions only ask the application shell.
ScriptWaitResult pollDialogueCamera(ScriptProcess& p, float frameTime);
ScriptWaitResult pollRewardGone(ScriptProcess& p, float frameTime);
ScriptWaitResult pollCamera(ScriptProcess& p, float frameTime);
ScriptWaitResult pollFade(ScriptProcess& p, float frameTime);
ScriptWaitResult pollMapTop(ScriptProcess& p, float frameTime);
ScriptWaitResult pollUnitSelectionGone(ScriptProcess& p, float frameTime);
ScriptWaitResult pollNever(ScriptProcess& p, float frameTime);
}  // namespace ScriptControl
