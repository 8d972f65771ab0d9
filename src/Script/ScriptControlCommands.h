// The control, video and sound commands (numbers 0-7, 11, 93-105, 111, 128, 152) and the polls of
// their waits. The registry binds them by number; nothing else calls them directly.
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
}  // namespace ScriptControl
