// What the script module reaches outside itself: the application shell (videos, screen fade, state
// stack), audio (sound events and the music director), input, the prompt popup and save-slot menu,
// saved games, the platform user, the tutorial manager, the adventure profile and the map state.
// Every operation does nothing and answers a neutral value until the application installs the real
// back ends with setScriptServices; tests install fakes the same way.
#pragma once

#include <cstdint>

class ScriptProcess;

class ScriptServices {
public:
    virtual ~ScriptServices() = default;

    // ---- application shell ----
    // Opens a video by name ("res\cutscenes\" + name); answers whether it is playing.
    virtual bool playVideo(const char* /*name*/) { return false; }
    virtual bool isVideoPlaying() { return false; }
    virtual bool isFadeCovered() { return false; }
    virtual bool isFadeClear() { return true; }
    virtual void fadeFromColour(float /*seconds*/, float /*r*/, float /*g*/, float /*b*/) {}
    virtual bool isRewardStateTop() { return false; }
    // The campaign reward popup (CompleteState) anywhere on the state stack.
    virtual bool isRewardStateOnStack() { return false; }
    virtual void popState() {}
    virtual bool isMapStateTop() { return true; }
    virtual bool isUnitSelectionTop() { return false; }
    // Pushes the dialogue state unless it is the top state already.
    virtual void pushDialogueUnlessTop() {}
    // Camera 0, the game camera, still playing a queued move.
    virtual bool isCameraMoving() { return false; }

    // ---- input ----
    virtual int32_t currentInputDeviceKind() { return 1; }

    // ---- audio ----
    virtual void playSoundEvent(const char* /*path*/) {}
    virtual void playUniqueSoundEvent(const char* /*path*/, int32_t /*value*/) {}
    virtual void musicSetCue(const char* /*cue*/) {}
    virtual void musicSetPair(const char* /*a*/, const char* /*b*/) {}
    // Registers the map entry's music; `start` when the map is the current one.
    virtual void musicRegisterMap(const char* /*name*/, int32_t /*map*/, bool /*a*/, bool /*b*/,
                                  bool /*start*/) {}
    virtual void musicPlay(const char* /*cue*/, int32_t /*value*/) {}
    // The name of the map's music entry, null when the director has none for the map.
    virtual const char* musicEntryName(int32_t /*map*/) { return nullptr; }
    virtual void musicResetEntryName(int32_t /*map*/) {}
    virtual void musicEnterMapAmbience(const char* /*name*/) {}
    // slot 0 or 1: the director's two name-and-value settings.
    virtual void musicSetNameValue(int32_t /*slot*/, const char* /*name*/, float /*value*/) {}
    virtual int32_t musicState() { return 0; }

    // ---- platform user, prompt popup, save-slot menu, saved games ----
    virtual bool isUserSignedIn() { return false; }
    virtual void promptShowQuestion(int32_t /*textId*/, int32_t /*yesLabel*/, int32_t /*noLabel*/) {}
    virtual bool promptHasResult() { return true; }
    virtual bool promptIsYes() { return false; }
    virtual void promptDismiss() {}
    // Sets the save-slot screen's mode and pushes it.
    virtual void openSaveSlotMenu(int32_t /*mode*/) {}
    // The save-slot screen is on the state stack (the player still choosing a slot).
    virtual bool isSaveSlotMenuOpen() { return false; }
    virtual bool isSaveDataBusy() { return false; }

    // ---- battle flow: tutorials ----
    virtual void tutorialMapEvent(int32_t /*event*/) {}
    // An adventure tutorial is pending (its sequence has not ended).
    virtual bool isTutorialActive() { return false; }
    // The map's frame step of the adventure tutorial: advances a pending sequence while the map or
    // the dialogue over it is the top state; true while the sequence runs.
    virtual bool runAdventureTutorial() { return false; }

    // ---- profiles ----
    virtual void setAdventureProfileStat(int32_t /*stat*/, int32_t /*value*/) {}
    virtual void resetAdventureForNewGame() {}
    virtual void resetAdventureHero(int32_t /*level*/) {}
    virtual void adventureProgressStep(int32_t /*kind*/) {}
    virtual bool isUnitUnlocked(int32_t /*unit*/) { return false; }
    // The level a unit type has reached in the adventure.
    virtual int32_t unitLevel(int32_t /*type*/) { return 0; }
    virtual void setBattleBackground(int32_t /*a*/, int32_t /*b*/) {}
    virtual void pushUnitSelection() {}

    // ---- camera 0 and the campaign's way out ----
    virtual void setCameraShake(bool /*on*/, float /*amplitudeX*/, float /*amplitudeY*/) {}
    // A relative depth move of camera 0 over the seconds.
    virtual void moveCameraDepth(float /*depth*/, float /*seconds*/) {}
    virtual void changeToTitle() {}
    // The credits, set up to go on to the intro.
    virtual void changeToCredits() {}
    // The chapter bookend (120 frames, then the map state) replacing the top state.
    virtual void replaceWithBookend(int32_t /*a*/, int32_t /*b*/, int32_t /*text*/) {}

    // ---- the campaign switch ----
    // The elapsed play time added to the first campaign's save block.
    virtual void addPlayTimeToFirstCampaign() {}
    virtual void markCampaignInSaveHeader(int32_t /*campaign*/) {}
    virtual void resetAllProfiles() {}
    // The campaign-select screen, opened in its in-game mode, pushed.
    virtual void pushCampaignSelect() {}
    virtual bool isCampaignSelectTop() { return false; }
    virtual void playCampaignCutscene(int32_t /*campaign*/) {}
    virtual void changeToMapState() {}
    // The state machine changed to the chapter bookend (then the map state), its music started.
    virtual void changeToBookend(int32_t /*a*/, int32_t /*b*/, int32_t /*musicCue*/, int32_t /*map*/,
                                 int32_t /*campaign*/, bool /*reset*/) {}

    // ---- map state ----
    // The map's end-of-script step, run when a process started by a map trigger ends.
    virtual void onTriggeredScriptEnded(ScriptProcess& /*process*/) {}
    // The map state pushed back onto the state stack (after a map change popped it).
    virtual void pushMapState() {}
    // The chapter bookend pushed, going on to the map state on the map.
    virtual void pushBookend(int32_t /*a*/, int32_t /*b*/, int32_t /*text*/, int32_t /*map*/) {}
    // The music director told about a change of map.
    virtual void musicMapChanged(int32_t /*from*/, int32_t /*to*/) {}
};

ScriptServices& scriptServices();
// Null puts back the neutral services.
void setScriptServices(ScriptServices* services);
