/*
 * Gives the user and save-data check its access to the save buffers, the platform's file store and
 * the shared popups, and makes the check reachable from the rest of the game. Installation
 * registers a pair of factory steps and a set of hooks; the create step then makes the single
 * check state and hands it a ports object that lives as long as the program. The hooks look the
 * state up when they are called, so they answer false or null while it does not exist. The check
 * drives the ports by polling: a prompt or damage report is asked for again until its answer shows
 * that the player has closed it.
 */
#include "src/Game/MenuState/title/UserCheckProgram.h"

#include "src/Game/CompleteState.h"
#include "src/Game/MenuState/common/MenuPromptState.h"
#include "src/Game/MenuState/title/MenuSlotSelect.h"
#include "src/Game/MenuState/online/OnlineMatchmaking.h"
#include "src/Game/MenuState/common/QELEventListener.h"
#include "foundation/IEngine.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Services/SystemEventProcessor.h"
#include "foundation/Startup/StartupSequence.h"
#include "src/Engine.h"
#include "src/Game/Boot/TitleStates.h"
#include "src/Game/PuzzleState/Players/Player.h"
#include "src/Saves/Backup.h"
#include "src/Saves/Profile.h"
#include "src/Saves/SaveData.h"
#include "src/Saves/SaveHooks.h"

namespace {

// The platform user whose store holds the saves: the pad-0 user.
constexpr int32_t kStoreUser = 0;

UserCheckState* g_check = nullptr;
ProgramUserCheckPorts g_ports;

// Start-up: every profile and the save data afresh; the user check reads the stored progress over
// them once the player has pressed start.
void resetProfilesAndSaves()
{
    Profile::resetAll();
    resetSaveData();
}

}  // namespace

// ---- ports --------------------------------------------------------------------------------------

bool ProgramUserCheckPorts::isOverlayOpen() { return SystemEventProcessorWin32::getInstance().isOverlayActive(); }
bool ProgramUserCheckPorts::isSaveBusy() { return SaveData::isBusy(); }
// An error value of 0 stands for no result, so a result is pending exactly while saveResult gives
// something other than 0.
bool ProgramUserCheckPorts::hasSaveResult() { return SaveData::getError() != 0; }
int32_t ProgramUserCheckPorts::saveResult() { return SaveData::getError(); }
void ProgramUserCheckPorts::acknowledgeSaveResult() { SaveData::acknowledgeSaveError(); }
// The sense is turned round here: validation returns true for good data, while the check asks
// whether it failed.
bool ProgramUserCheckPorts::globalInfoFailsCheck() { return !SaveData::validateGlobalInfo(); }

bool ProgramUserCheckPorts::fileExists(const char* name)
{
    return saveHooks().saveService().fileExists(kStoreUser, name);
}

void ProgramUserCheckPorts::queueGlobalLoad() { loadGlobalInfo(kStoreUser); }
void ProgramUserCheckPorts::recreateSaveData() { SaveData::createGlobalInfo(); }
void ProgramUserCheckPorts::recoverSlotSaves() { SaveData::recoverSlotSummaries(); }

// Returns true while the caller has to keep waiting and false when nothing is left to tell. The
// call that raises the message returns true, later calls return true until the prompt is closed,
// and the call that finds it closed acknowledges the result and returns false. Files found damaged
// in the meantime are picked up by the next call.
bool ProgramUserCheckPorts::reportDamagedSlotSaves()
{
    if (reporting) {
        if (!SaveData::isPromptClosed()) return true;
        SaveData::acknowledgeSaveError();
        reporting = false;
        return false;
    }
    // One bit per slot file: with damaged files 0b101 and 0b001 already told of, 0b100 is left and
    // gives one more message.
    const uint32_t unreported = SaveData::damagedSlotFiles() & ~reportedSlots;
    if (unreported == 0) return false;
    // The rebuilt record's write ends with a result of its own, which would take the report's place.
    if (SaveData::isBusy()) return true;
    // Marked as told when the message goes up, so the same files do not raise it again once it is
    // closed.
    reportedSlots |= unreported;
    reporting = true;
    SaveData::reportDamagedSave();
    return true;
}

// Returns true once the prompt has an answer. Without a prompt state it returns true at once, so
// the check does not wait for an answer nobody can give.
bool ProgramUserCheckPorts::showPrompt(int32_t textId, int32_t textId2)
{
    MenuPromptState* prompt = promptInstance();
    if (!prompt) return true;
    // Shown every frame until answered: a popup already open ignores the repeat.
    const int32_t controller = Player::getControllerIndex(0);
    // A negative second id selects the one-text message; otherwise both texts are looked up in
    // string file 0.
    if (textId2 < 0) prompt->showMessage(textId, controller);
    else prompt->showMessageText(Locale::getString(0, textId), Locale::getString(0, textId2), controller);
    return prompt->hasResult();
}

int32_t ProgramUserCheckPorts::promptState()
{
    // A missing prompt counts as acknowledged, which matches showPrompt reporting it as answered.
    MenuPromptState* prompt = promptInstance();
    return prompt ? prompt->getResult() : MenuPromptState::RESULT_ACKNOWLEDGED;
}

void ProgramUserCheckPorts::dismissPrompt()
{
    if (MenuPromptState* prompt = promptInstance()) prompt->dismiss();
}

bool ProgramUserCheckPorts::isMessagePromptOnTop() { return isMessagePopupOnTop(); }
void ProgramUserCheckPorts::pushMessagePrompt(int32_t textId) { pushMessagePopup(textId); }
void ProgramUserCheckPorts::popMessagePrompt() { popMessagePopup(); }

// ---- the completion popup as a message ------------------------------------------------------------

bool isMessagePopupOnTop()
{
    // The completion popup is shared with other kinds of message, so being on top is not enough:
    // its type has to be MESSAGE too.
    CompleteState* popup = completePopup();
    IEngine* application = IEngine::published();
    return popup && application && application->isTopState(popup) && popup->getType() == CompleteState::MESSAGE;
}

void pushMessagePopup(int32_t textId)
{
    CompleteState* popup = completePopup();
    IEngine* application = IEngine::published();
    if (!popup || !application) return;
    // The kind and text are set before the push, so the popup already holds them when it becomes
    // the top state.
    popup->setup(CompleteState::MESSAGE, textId);
    application->pushState(popup);
}

void popMessagePopup()
{
    // Takes off whatever state is on top without looking at it, so a caller has to know that the
    // message is there, as isMessagePopupOnTop tells.
    if (IEngine* application = IEngine::published()) application->popState();
}

// ---- the state ----------------------------------------------------------------------------------

UserCheckState* userCheckState() { return g_check; }

GameState* setUpUserCheck()
{
    // Only prepares the state; pushing it is left to the caller that receives it.
    if (g_check) g_check->setup(SystemEventProcessorWin32::getInstance().getUserInfo(kStoreUser), 0);
    return g_check;
}

namespace {

GameState* pushCheckFor(SystemUserInfo* user)
{
    IEngine* application = IEngine::published();
    // Both are needed before anything changes: a null result means that no set-up and no push took
    // place.
    if (!g_check || !application) return nullptr;
    g_check->setup(user, 0);
    application->pushState(g_check);
    return g_check;
}

}  // namespace

GameState* pushUserCheck() { return pushCheckFor(SystemEventProcessorWin32::getInstance().getUserInfo(kStoreUser)); }

void createUserCheckState(Engine* application)
{
    // A second call keeps the existing state together with its record of reported slots.
    if (g_check) return;
    g_check = new UserCheckState();
    g_check->engine = application;
    // A new run: nothing told of yet.
    g_ports = ProgramUserCheckPorts();
    g_check->setPorts(&g_ports);
}

void forgetUserCheckState(Engine*)
{
    delete g_check;
    // Cleared so that the hooks, which stay installed, see that there is no check instead of using
    // a deleted one.
    g_check = nullptr;
}

void installUserCheck()
{
    // Only registers the steps. The hooks below can be set before the check exists because each
    // tests g_check when it runs.
    Engine::addStateFactory(&createUserCheckState, &forgetUserCheckState);
    introServices().startUserCheck = &pushUserCheck;
    MenuSlotSelect::Services& slots = MenuSlotSelect::services();
    slots.userCheck = &setUpUserCheck;
    slots.userCheckPassed = [] { return g_check && g_check->isUserConfirmed(); };
    QELEventListener::services().isGlobalInfoRequested = [] { return g_check && g_check->isGlobalInfoRequested(); };
    // Going online checks the user again; the matchmaking waits while the check is on the stack.
    OnlineMatchmakingServices& online = onlineMatchmaking().services();
    online.pushUserCheck = [](SystemUserInfo* user) { pushCheckFor(user); };
    online.userCheckActive = [] {
        IEngine* application = IEngine::published();
        return g_check && application && application->isStateActive(g_check);
    };
    Startup::modules().resetProfiles = &resetProfilesAndSaves;
    GameServices& frame = Engine::services();
    frame.updateBackupQueue = &Backup::update;
    frame.isSaveBusy = &SaveData::isBusy;
}
