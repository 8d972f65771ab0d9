/*
 * Adds a close callback to the ordinary popup: each show call stores the callback and lets the
 * base class display the text, and closing reports the controller and result to it. The functions
 * at the end create both popups, hand them to the engine and register them for shared use.
 */
#include "src/Game/MenuState/common/MenuCriticalMessageState.h"

#include "foundation/GameStateMachine/GameStateMachine.h"
#include "src/Engine.h"

MenuCriticalMessageState::MenuCriticalMessageState()
{
    displayName = "CRITICAL MESSAGE MENU STATE";
}

void MenuCriticalMessageState::showMessageWithCallback(int32_t textId, Callback newCallback, int32_t controllerIndex)
{
    // Stored before showing, so a null callback also replaces an earlier one.
    callback = newCallback;
    showMessage(textId, controllerIndex);
}

void MenuCriticalMessageState::showWithCallback(const std::u16string& message, const std::u16string& extra,
                                                Callback newCallback, int32_t controllerIndex)
{
    callback = newCallback;
    showMessageText(message, extra, controllerIndex);
}

void MenuCriticalMessageState::showQuestionWithCallback(const std::u16string& question, const std::u16string& yes,
                                                        const std::u16string& no, bool focusNo, Callback newCallback,
                                                        int32_t controllerIndex)
{
    callback = newCallback;
    showQuestionText(question, yes, no, focusNo, controllerIndex);
}

void MenuCriticalMessageState::onClosed(int32_t)
{
    // The popup's own result: an acknowledged message is closed for good and reports none (0).
    if (callback) callback(controller, result);
}

void MenuCriticalMessageState::dismiss()
{
    // Popping removes whatever state is on top, so without the isTop test another screen could be
    // closed instead.
    if (openFlag && GameStateMachine::isTop(this)) GameStateMachine::pop();
    MenuPromptState::dismiss();
}

void MenuCriticalMessageState::exit()
{
    MenuPromptState::exit();
    // Cleared on leaving so that a later dismiss doesn't pop again.
    openFlag = 0;
}

void createPopupStates(Engine* engine)
{
    auto* prompt = new MenuPromptState;
    auto* critical = new MenuCriticalMessageState;
    prompt->engine = engine;
    critical->engine = engine;
    engine->promptState = prompt;
    engine->criticalMessageState = critical;
    // completeState is read here, so the engine must already hold it.
    setPopupInstances(prompt, critical, engine->completeState);
}

void forgetPopupStates(Engine*) { setPopupInstances(nullptr, nullptr, nullptr); }
