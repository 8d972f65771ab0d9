// Runs once the player has pressed start at the title: waits for the platform user, makes sure the
// global save information ("GAME.SAV") can be read, creates fresh save data when it is missing or
// damaged, tells the player through the prompts, and pops itself when everything is in place.
#pragma once

#include <cstdint>

#include "foundation/GameStateMachine/GameState.h"

class SystemUserInfo;

// What the check needs of the save data, the platform and the popups. The save data store and the
// popups are other subsystems; the program plugs them in, tests use fakes. A missing port answers
// "nothing there" and "done", so the check always comes to an end.
struct UserCheckPorts {
    virtual ~UserCheckPorts() = default;
    virtual bool isOverlayOpen() { return false; }
    virtual bool isSaveBusy() { return false; }
    // The save service's last result (0 none, 5 no file, 3 and 8 damaged) and whether there is one.
    virtual bool hasSaveResult() { return false; }
    virtual int32_t saveResult() { return 0; }
    virtual void acknowledgeSaveResult() {}
    virtual bool globalInfoFailsCheck() { return false; }
    virtual bool fileExists(const char* name) { (void)name; return false; }
    virtual void queueGlobalLoad() {}
    // Resets the save data and stores fresh global information.
    virtual void recreateSaveData() {}
    // Gives back every whole slot save that the global information counts as free (a record made
    // afresh, or one a killed program did not get to write after the slot's file).
    virtual void recoverSlotSaves() {}
    // Tells the player about a slot save that is there but damaged (once a run for each); true while
    // that message waits for the player.
    virtual bool reportDamagedSlotSaves() { return false; }
    // The shared prompt popup: shows the message (or the two texts) and answers whether it has a
    // result; dismiss takes it down. textId2 < 0: a plain message.
    virtual bool showPrompt(int32_t textId, int32_t textId2) { (void)textId; (void)textId2; return true; }
    virtual int32_t promptState() { return 3; }
    virtual void dismissPrompt() {}
    // The completion state's message prompt of kind 4.
    virtual bool isMessagePromptOnTop() { return false; }
    virtual void pushMessagePrompt(int32_t textId) { (void)textId; }
    virtual void popMessagePrompt() {}
};

class UserCheckState : public GameState {
public:
    // A save service that keeps answering with an error is asked again this many times; then the
    // save data counts as damaged and is made afresh, so the check cannot go round for ever.
    static constexpr int32_t MAX_RETRIES = 3;

    UserCheckState();
    void setPorts(UserCheckPorts* ports) { m_ports = ports; }

    void setup(SystemUserInfo* user, int32_t mode);
    void enter() override;
    void update(float frameTime) override;
    void exit() override;

    bool isGlobalInfoRequested() const { return globalInfoRequested; }
    bool isUserConfirmed() const { return userPassed; }
    int32_t currentStep() const { return step; }

    SystemUserInfo* user = nullptr;
    int32_t step = 0;
    bool requestFlag = false;
    bool userPassed = false;
    int32_t mode = 0;
    bool globalInfoRequested = false;
    bool noGlobalSaveFile = false;
    bool saveDataCreated = false;
    bool longMessage = false;
    bool messageShown = false;
    float messageTimer = 0.0f;
    int32_t retries = 0;
    // Set once a prompt has made the save data afresh: a store that still shows no global file then
    // is not sent round through the same prompt again.
    bool recreatedFromPrompt = false;
    // Set once the slot saves have been gone through; the check then only waits for a damage report.
    bool slotsRecovered = false;

private:
    void mainCheck(float frameTime);
    void recreateFromPrompt(int32_t textId);
    void finish();

    UserCheckPorts* m_ports = nullptr;
    UserCheckPorts m_none;
    UserCheckPorts& ports() { return m_ports ? *m_ports : m_none; }
};
