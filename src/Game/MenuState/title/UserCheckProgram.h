// The start-up user and save-data check as the program runs it: its ports over the save data, the
// user's platform store and the shared popups; the one check state; and where the intro, the
// save-slot screen and the event listener reach it. Also the save data's place in the start-up and
// the frame: the fresh buffers of the start-up loader and the backup queue's per-frame update.
#pragma once

#include <cstdint>

#include "src/Game/Boot/UserCheckState.h"

class Engine;

class ProgramUserCheckPorts final : public UserCheckPorts {
public:
    bool isOverlayOpen() override;
    bool isSaveBusy() override;
    bool hasSaveResult() override;
    int32_t saveResult() override;
    void acknowledgeSaveResult() override;
    bool globalInfoFailsCheck() override;
    bool fileExists(const char* name) override;
    void queueGlobalLoad() override;
    void recreateSaveData() override;
    void recoverSlotSaves() override;
    bool reportDamagedSlotSaves() override;
    bool showPrompt(int32_t textId, int32_t textId2) override;
    int32_t promptState() override;
    void dismissPrompt() override;
    bool isMessagePromptOnTop() override;
    void pushMessagePrompt(int32_t textId) override;
    void popMessagePrompt() override;

private:
    // Damaged slot files already told of in this run, and whether the message is up.
    uint32_t reportedSlots = 0;
    bool reporting = false;
};

// The completion popup as a short message of kind 4 (the saving message and the first run's
// message): whether it is the top state, push it with a text, take it off.
bool isMessagePopupOnTop();
void pushMessagePopup(int32_t textId);
void popMessagePopup();

// The check state the start-up made, null before (and after its forget step).
UserCheckState* userCheckState();
// Set up for the pad-0 platform user in mode 0, ready to push (null without a check state); and the
// same pushed.
GameState* setUpUserCheck();
GameState* pushUserCheck();

// State factory steps: make the check with the program's ports, and drop it.
void createUserCheckState(Engine* application);
void forgetUserCheckState(Engine* application);

// The intro's start press, the save-slot screen and the event listener lead to the check; the
// start-up loader makes fresh save data; the frame advances the backup queue and the quit waits
// for it.
void installUserCheck();
