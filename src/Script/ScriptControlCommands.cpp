/*
 * Implements the control, music, video, sound, save and tutorial commands, and the polls that end
 * waits. A handler takes its arguments from the process's stack, last argument first, calls the
 * shell through scriptServices(), and returns true to go on or false to stop for the frame. A
 * handler that waits first records its command number and one argument in the process; the poll
 * registered under that number then answers Pending or Done. The numbers passed to blockOn and
 * blockIfWaitRequested therefore have to match the rows of kOwn in ScriptCommands.cpp.
 */
#include "ScriptControlCommands.h"

#include <cstring>
#include <string>

#include "Script.h"
#include "ScriptProcess.h"
#include "ScriptServices.h"

namespace {

constexpr int32_t SAVE_QUESTION_TEXT = 378;
constexpr int32_t SAVE_QUESTION_YES = 145;
constexpr int32_t SAVE_QUESTION_NO = 146;
constexpr int32_t SAVE_SLOT_MODE_SAVE = 2;
constexpr int32_t SAVE_QUESTION_FINISH_STEP = 3;
// The music director's state in which a sound command's wait goes on.
constexpr int32_t MUSIC_STATE_BUSY = 12;
constexpr int32_t INPUT_DEVICE_PAD = 4;

bool isCurrentMap(int32_t map)
{
    return map == Script::getGlobal(GLOBAL_CURRENT_MAP);
}

// Script words are integers, so a float argument travels as its bit pattern and must not be
// converted by value: the word 1065353216 (0x3F800000) becomes 1.0. The copy through memcpy avoids
// the undefined behaviour of a pointer cast.
float floatFromBits(int32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool setMusicName(ScriptProcess& p, int32_t slot)
{
    // The value was pushed last and so comes off before the name.
    const int32_t value = p.pop();
    const std::string name = p.popString();
    scriptServices().musicSetNameValue(slot, name.c_str(), floatFromBits(value));
    return true;
}

}  // namespace

bool blockIfWaitRequested(ScriptProcess& p, int32_t command, int32_t argument)
{
    // Nothing is recorded here, so the command's effect carries on while the script continues.
    if (!p.waiting) return true;
    p.waitCommand = command;
    p.waitArgument = argument;
    return false;
}

bool blockOn(ScriptProcess& p, int32_t command, int32_t argument)
{
    // Sets the flag itself, so the wait does not depend on an earlier OP_WAIT_NEXT. waitTimer and
    // sequenceStep are left as they are; a wait that uses them has to see to their start values.
    p.waiting = true;
    p.waitCommand = command;
    p.waitArgument = argument;
    return false;
}

namespace ScriptControl {

bool spawnScript(ScriptProcess& p)
{
    const int32_t function = p.pop();
    // After a failed pop the value is no usable index, so the handler stops before it can report a
    // second, misleading error.
    if (p.failed()) return false;
    // A function that can never start is the asking script's fault: in a loop it would be reported
    // on every pass, so the asking process ends here, reported once.
    const ScriptFunction* f = Script::getFunction(function);
    if (!f) return p.fail("Spawned function index out of bounds", function);
    // The new process would have no caller to supply arguments, so just functions with argCount 0
    // can be spawned.
    if (f->argCount != 0) return p.fail("Spawned function takes arguments", function);
    Script::spawnProcess(function, false);
    return true;
}

bool waitFrame(ScriptProcess&)
{
    return false;
}

bool waitTicks(ScriptProcess& p)
{
    // The tick count becomes the wait argument, which pollTicks turns into seconds.
    return blockOn(p, 2, p.pop());
}

bool callByIndex(ScriptProcess& p)
{
    const int32_t function = p.pop();
    if (p.failed()) return false;
    return p.callFunction(function);
}

bool getInputScheme(ScriptProcess& p)
{
    p.push(scriptServices().currentInputDeviceKind() == INPUT_DEVICE_PAD ? 0 : 2);
    return true;
}

bool playVideo(ScriptProcess& p)
{
    const std::string name = p.popString();
    p.clearStrings();
    const bool playing = scriptServices().playVideo(name.c_str());
    // The argument tells pollVideo whether playback began: 1 waits for the video's end, 0 ends the
    // wait at the first poll.
    return blockOn(p, 5, playing ? 1 : 0);
}

bool yieldWait(ScriptProcess& p)
{
    return blockOn(p, 6, 0);
}

bool queryZero(ScriptProcess& p)
{
    p.push(0);
    return true;
}

bool discard(ScriptProcess& p)
{
    p.pop();
    return true;
}

bool ignoreMusicStrings(ScriptProcess& p)
{
    // The flags were compared with "TRUE" once; the outcome is not used any more.
    for (int i = 0; i < 5; ++i) p.popString();
    p.clearStrings();
    return true;
}

bool setMusicCue(ScriptProcess& p)
{
    scriptServices().musicSetCue(p.popString().c_str());
    return true;
}

bool setMusicPair(ScriptProcess& p)
{
    // b was pushed last, so it is popped first; the service still receives the pair in script
    // order.
    const std::string b = p.popString();
    const std::string a = p.popString();
    scriptServices().musicSetPair(a.c_str(), b.c_str());
    return true;
}

bool registerMapMusic(ScriptProcess& p)
{
    const int32_t flagB = p.pop();
    const int32_t flagA = p.pop();
    const int32_t map = p.pop();
    const std::string name = p.popString();
    // Checked once after the four pops, so a failure in one of them keeps a half-read entry from
    // being registered.
    if (p.failed()) return false;
    scriptServices().musicRegisterMap(name.c_str(), map, flagA != 0, flagB != 0, isCurrentMap(map));
    return blockOn(p, 96, 0);
}

bool playMusicCue(ScriptProcess& p)
{
    const int32_t value = p.pop();
    const std::string cue = p.popString();
    scriptServices().musicPlay(cue.c_str(), value);
    return true;
}

bool resetMapMusic(ScriptProcess& p)
{
    const int32_t map = p.pop();
    if (p.failed()) return false;
    ScriptServices& services = scriptServices();
    const char* name = services.musicEntryName(map);
    // With no entry, or one that is already "Default", there is nothing to reset and the script
    // goes on without losing a frame.
    if (!name || std::strcmp(name, "Default") == 0) return true;
    services.musicResetEntryName(map);
    // The reset alone changes the stored entry; the ambience is switched as well when the map is
    // the current one.
    if (isCurrentMap(map)) services.musicEnterMapAmbience("Default");
    return blockOn(p, 98, 0);
}

bool enterDefaultAmbience(ScriptProcess& p)
{
    ScriptServices& services = scriptServices();
    if (services.musicEntryName(Script::getGlobal(GLOBAL_CURRENT_MAP))) return true;
    services.musicEnterMapAmbience("Default");
    // No poll ends this wait: the process stops for the frame and the wait stays requested for the
    // next command that can block.
    return blockOn(p, 99, 0);
}

bool setMusicNameA(ScriptProcess& p)
{
    return setMusicName(p, 0);
}

bool setMusicNameB(ScriptProcess& p)
{
    return setMusicName(p, 1);
}

bool playSound(ScriptProcess& p)
{
    const std::string event = p.popString();
    p.clearStrings();
    scriptServices().playSoundEvent(event.c_str());
    return blockIfWaitRequested(p, 102, 0);
}

bool playUniqueSound(ScriptProcess& p)
{
    const std::string event = p.popString();
    p.clearStrings();
    scriptServices().playUniqueSoundEvent(event.c_str(), -1);
    return true;
}

bool offerSave(ScriptProcess& p)
{
    p.pop();
    // pollSaveQuestion keeps its progress in this field, so a value left by an earlier sequence
    // could make it skip the question.
    p.sequenceStep = 0;
    return blockOn(p, 128, 0);
}

bool tutorialEvent(ScriptProcess& p)
{
    const int32_t event = p.pop();
    if (p.failed()) return false;
    scriptServices().tutorialMapEvent(event);
    return blockOn(p, 152, event);
}

ScriptWaitResult pollTicks(ScriptProcess& p, float frameTime)
{
    p.waitTimer += frameTime;
    // The limit is the argument times SCRIPT_TICK_SECONDS, so the wait ends on the first frame
    // that reaches it. With the timer at zero, an argument of 0 or less ends at the first poll.
    if (p.waitTimer < static_cast<float>(p.waitArgument) * SCRIPT_TICK_SECONDS) return ScriptWaitResult::Pending;
    // blockOn does not clear the timer, so it has to be zero again for the next wait. Time beyond
    // the limit is dropped, not carried over.
    p.waitTimer = 0.0f;
    return ScriptWaitResult::Done;
}

ScriptWaitResult pollVideo(ScriptProcess& p, float)
{
    // A video that did not open never played: the wait ends at once.
    return p.waitArgument && scriptServices().isVideoPlaying() ? ScriptWaitResult::Pending
                                                               : ScriptWaitResult::Done;
}

ScriptWaitResult pollFirst(ScriptProcess&, float)
{
    // The handler has already stopped the process for its frame, so ending the wait at the first
    // poll makes it a pause until the next update.
    return ScriptWaitResult::Done;
}

ScriptWaitResult pollSound(ScriptProcess&, float)
{
    return scriptServices().musicState() == MUSIC_STATE_BUSY ? ScriptWaitResult::Pending : ScriptWaitResult::Done;
}

ScriptWaitResult pollSaveQuestion(ScriptProcess& p, float)
{
    ScriptServices& services = scriptServices();
    // Step 0 covers the fade and the question. It is repeated each frame until there is an answer,
    // or until the user turns out not to be signed in.
    if (p.sequenceStep == 0) {
        // A covered screen would hide the question, so a fade-in is started first. The following
        // polls find the fade neither covered nor clear and wait at the next test until it has
        // finished.
        if (services.isFadeCovered()) {
            services.fadeFromColour(0.5f, 0.0f, 0.0f, 0.0f);
            return ScriptWaitResult::Pending;
        }
        if (!services.isFadeClear()) return ScriptWaitResult::Pending;
        if (services.isUserSignedIn()) {
            // The popup is requested every frame until it has an answer.
            services.promptShowQuestion(SAVE_QUESTION_TEXT, SAVE_QUESTION_YES, SAVE_QUESTION_NO);
            if (!services.promptHasResult()) return ScriptWaitResult::Pending;
            if (services.promptIsYes()) services.openSaveSlotMenu(SAVE_SLOT_MODE_SAVE);
            services.promptDismiss();
        }
        // From here on later polls skip the question and just wait for saving to end; without this
        // the player would be asked again while the slot menu is open.
        p.sequenceStep = SAVE_QUESTION_FINISH_STEP;
    }
    // The chapter goes on once the player has left the save-slot screen: whatever the script does
    // next (a bookend replacing the top screen) must not take the slots away before a slot is saved.
    if (services.isSaveDataBusy() || services.isSaveSlotMenuOpen()) return ScriptWaitResult::Pending;
    if (services.isRewardStateTop()) services.popState();
    return ScriptWaitResult::Done;
}

ScriptWaitResult pollTutorial(ScriptProcess&, float)
{
    return scriptServices().isTutorialActive() ? ScriptWaitResult::Pending : ScriptWaitResult::Done;
}

ScriptWaitResult pollDialogueCamera(ScriptProcess&, float)
{
    ScriptServices& services = scriptServices();
    // The dialogue is pushed once the camera rests, in the same poll that ends the wait.
    if (services.isCameraMoving()) return ScriptWaitResult::Pending;
    services.pushDialogueUnlessTop();
    return ScriptWaitResult::Done;
}

ScriptWaitResult pollRewardGone(ScriptProcess&, float)
{
    return scriptServices().isRewardStateOnStack() ? ScriptWaitResult::Pending : ScriptWaitResult::Done;
}

ScriptWaitResult pollCamera(ScriptProcess&, float)
{
    return scriptServices().isCameraMoving() ? ScriptWaitResult::Pending : ScriptWaitResult::Done;
}

ScriptWaitResult pollFade(ScriptProcess&, float)
{
    ScriptServices& services = scriptServices();
    // A fade has two resting ends, fully covered and fully clear. Accepting either lets fadeOut,
    // fadeIn and fadeForWalk share this poll; just the stretch between them keeps waiting.
    return services.isFadeCovered() || services.isFadeClear() ? ScriptWaitResult::Done : ScriptWaitResult::Pending;
}

ScriptWaitResult pollMapTop(ScriptProcess&, float)
{
    // Waits for the map state to be on top again, whereas pollUnitSelectionGone below waits for
    // its own screen to leave the top.
    return scriptServices().isMapStateTop() ? ScriptWaitResult::Done : ScriptWaitResult::Pending;
}

ScriptWaitResult pollUnitSelectionGone(ScriptProcess&, float)
{
    return scriptServices().isUnitSelectionTop() ? ScriptWaitResult::Pending : ScriptWaitResult::Done;
}

ScriptWaitResult pollNever(ScriptProcess&, float)
{
    // The campaign transition ends the process itself.
    return ScriptWaitResult::Pending;
}

}  // namespace ScriptControl
