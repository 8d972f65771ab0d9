#include "UserCheckState.h"

#include <cstdio>

#include "foundation/IEngine.h"

namespace {

constexpr const char* kGlobalSaveFile = "GAME.SAV";
constexpr int32_t kSlotCount = 4;

}  // namespace

UserCheckState::UserCheckState() { displayName = "USER CHECK STATE"; }

void UserCheckState::setup(SystemUserInfo* checkedUser, int32_t checkMode)
{
    user = checkedUser;
    mode = checkMode;
    step = 0;
}

void UserCheckState::finish()
{
    if (engine) engine->popState();
}

void UserCheckState::enter()
{
    if (!user) {
        finish();
        return;
    }
    if (mode == 0) {
        userPassed = false;
        step = 1;
    } else {
        step = 5;
    }
    requestFlag = false;
    globalInfoRequested = noGlobalSaveFile = saveDataCreated = longMessage = messageShown = false;
    messageTimer = 0.0f;
    retries = 0;
    recreatedFromPrompt = false;
    slotsRecovered = false;
}

void UserCheckState::exit()
{
    user = nullptr;
    step = 0;
}

void UserCheckState::recreateFromPrompt(int32_t textId)
{
    if (!ports().showPrompt(textId, -1)) return;
    ports().dismissPrompt();
    ports().recreateSaveData();
    recreatedFromPrompt = true;
    step = 12;
}

void UserCheckState::update(float frameTime)
{
    UserCheckPorts& p = ports();
    switch (step) {
    case 1:
        if (!p.isOverlayOpen()) step = 18;
        break;
    case 5: step = 18; break;
    case 9:
        requestFlag = false;
        step = 5;
        break;
    case 10: recreateFromPrompt(737); break;
    case 11: recreateFromPrompt(384); break;
    case 12:
        if (p.isSaveBusy()) break;
        if (p.hasSaveResult()) {
            // The data made afresh could not be stored (a full store, a failing disk), and the
            // save's own message says so. Reading the store again would find the same damage and
            // make the data again, round and round: the game goes on with the data in memory, and
            // its next save tries again.
            p.acknowledgeSaveResult();   // clears only once the message has been closed
            if (p.hasSaveResult()) break;
            globalInfoRequested = true;
            noGlobalSaveFile = false;
            step = 14;
            break;
        }
        step = 13;
        break;
    case 13:
        if (p.fileExists(kGlobalSaveFile)) {
            p.queueGlobalLoad();
            globalInfoRequested = true;
            noGlobalSaveFile = false;
        } else {
            globalInfoRequested = false;
            noGlobalSaveFile = true;
        }
        step = 14;
        break;
    case 14: mainCheck(frameTime); break;
    case 18:
        userPassed = true;
        step = 13;
        break;
    default: finish(); break;
    }
}

void UserCheckState::mainCheck(float frameTime)
{
    UserCheckPorts& p = ports();
    if (messageShown) messageTimer += frameTime;
    const float leastTime = longMessage ? 3.0f : 1.0f;
    if (p.isSaveBusy() || (messageShown && messageTimer < leastTime)) return;
    // A damaged slot save's message is up: its error is the report's own, not the progress file's.
    if (slotsRecovered) {
        if (!p.reportDamagedSlotSaves()) step = 19;
        return;
    }
    if (p.isMessagePromptOnTop()) {
        p.popMessagePrompt();
        messageTimer = 0.0f;
        messageShown = longMessage = false;
    }
    // The first save of the data made afresh failed: as above, its message has told the player,
    // and the title follows with the data in memory.
    if (saveDataCreated && p.hasSaveResult()) {
        p.acknowledgeSaveResult();
        if (!p.hasSaveResult()) saveDataCreated = false;
        return;
    }
    const bool failsCheck = p.globalInfoFailsCheck();
    if (p.hasSaveResult() || failsCheck || noGlobalSaveFile) {
        const int32_t status = p.saveResult();
        if (status == 5 || noGlobalSaveFile) {
            p.acknowledgeSaveResult();
            for (int32_t slot = 0; slot < kSlotCount && !recreatedFromPrompt; ++slot) {
                char name[16];
                std::snprintf(name, sizeof name, "SAVE%d.SAV", slot);
                if (p.fileExists(name)) {
                    step = 10;
                    return;
                }
            }
            p.recreateSaveData();
            globalInfoRequested = saveDataCreated = true;
            noGlobalSaveFile = false;
            if (!p.isMessagePromptOnTop()) {
                p.pushMessagePrompt(771);
                messageTimer = 0.0f;
                messageShown = longMessage = true;
            }
            return;
        }
        if (status == 3 || status == 8 || (failsCheck && !p.hasSaveResult())) {
            step = 11;
            return;
        }
        p.acknowledgeSaveResult();
        requestFlag = false;
        // The platform's repeat request does nothing here, so the same error would come back for
        // ever: after a few rounds the save data counts as damaged.
        step = ++retries > MAX_RETRIES ? 11 : 9;
        return;
    }
    if (saveDataCreated) {
        if (p.showPrompt(733, 547) && p.promptState() == 3) {
            p.dismissPrompt();
            saveDataCreated = false;
        }
        return;
    }
    p.recoverSlotSaves();
    slotsRecovered = true;
    if (!p.reportDamagedSlotSaves()) step = 19;
}
