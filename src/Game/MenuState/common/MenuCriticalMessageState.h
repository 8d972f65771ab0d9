// The second popup instance, for messages that must reach the player whatever screen is open (a
// lost connection, a failed save, a sign-out, an accepted invitation). It shows what the ordinary
// popup shows and adds a close callback; opening it clears ordinary popups and the completion popup
// off the top, and the ordinary popup will not open while it is on the stack.
//
// The callback receives (controller, answer): 1 yes, 2 no, 3 acknowledged. An acknowledged message
// is closed for good at once (no dismiss needed); a question's answer waits for dismiss like the
// ordinary popup's.
#pragma once

#include "src/Game/MenuState/common/MenuPromptState.h"

class MenuCriticalMessageState : public MenuPromptState {
public:
    using Callback = void (*)(int32_t controller, int32_t result);

    MenuCriticalMessageState();

    // Each stores the callback (also a null one, also when the popup is already open), then shows.
    void showMessageWithCallback(int32_t textId, Callback callback, int32_t controller);
    void showWithCallback(const std::u16string& text, const std::u16string& extraText, Callback callback,
                          int32_t controller);
    void showQuestionWithCallback(const std::u16string& text, const std::u16string& yesLabel,
                                  const std::u16string& noLabel, bool focusNo, Callback callback, int32_t controller);

    void onClosed(int32_t answer) override;
    // Pops the popup when it is open and on top, then the ordinary dismiss.
    void dismiss() override;
    void exit() override;

private:
    Callback callback = nullptr;
};
