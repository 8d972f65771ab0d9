// The game's modal popup: a message acknowledged with one button, or a question with a yes and a
// no button. It is a state of its own, pushed over whichever screen asks, so that the screen below
// keeps its state and simply waits. The program has one ordinary instance and one critical-message
// instance (MenuCriticalMessageState), which takes precedence.
//
// Protocol for every caller: call a show operation each frame while the answer is needed (the
// popup opens once and ignores further calls while open), poll hasResult, read isYes or
// isAcknowledged, then dismiss. The answer stays readable until dismiss.
//
// Result codes: 0 none yet, 1 yes, 2 no, 3 acknowledged (a message's OK, or a question confirmed
// with the plain OK input while no button was activated). OK is never 1.
//
// The popup draws with the "messages_popup.layout" windows: "messagepopup_frame" (narrowed around
// a short question), "messagepopup_text", "yesbutton" / "nobutton" with their "__auto__text"
// label children, "messagepopup_infos_ok", "messagepopup_infos_yesno", "messagepopup_infos_backg",
// "background_yesno" and "messagepopup_blackfade". It borrows that layout's root and never
// destroys it.
//
// Main thread only, except preload.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Menu/MenuState.h"
#include "src/UI/qel_behaviours/NavigateBehaviour.h"

class MenuCriticalMessageState;

class MenuPromptState : public MenuState {
public:
    static constexpr int32_t RESULT_NONE = 0;
    static constexpr int32_t RESULT_YES = 1;
    static constexpr int32_t RESULT_NO = 2;
    static constexpr int32_t RESULT_ACKNOWLEDGED = 3;
    // Most either way a question's frame is narrowed or shortened, in parts of its parent.
    static constexpr float MAX_FRAME_CUT = 0.12f;
    static constexpr int32_t BLACK_FADE_SPRITE = 65;
    static constexpr int32_t TEXT_YES = 145;
    static constexpr int32_t TEXT_NO = 146;
    static constexpr int32_t TEXT_OK_HINT = 537;

    MenuPromptState();
    ~MenuPromptState() override;

    void update(float frameTime) override;
    void enter() override;
    void preload(PreloadContext* context) override;
    void exit() override;
    // Runs after every answer with that answer (1, 2 or 3).
    virtual void onClosed(int32_t answer) { (void)answer; }

    // ---- show operations (each ends in open) ----
    void open(const std::u16string& text, const std::u16string& yesLabel, const std::u16string& noLabel,
              const std::u16string& extraText, bool question, bool focusNo, int32_t controller);
    void showMessage(int32_t textId, int32_t controller);
    void showMessageText(const std::u16string& text, const std::u16string& extraText, int32_t controller);
    int32_t showQuestion(int32_t textId, int32_t yesId, int32_t noId, bool focusNo, int32_t controller);
    void showQuestionText(const std::u16string& text, const std::u16string& yesLabel, const std::u16string& noLabel,
                          bool focusNo, int32_t controller);
    void showYesNo(int32_t textId, bool focusNo, int32_t controller);
    void showYesNoText(const std::u16string& text, bool focusNo, int32_t controller);

    // ---- queries and closing ----
    bool hasResult() const { return result != RESULT_NONE; }
    bool isYes() const { return result == RESULT_YES; }
    bool isAcknowledged() const { return result == RESULT_ACKNOWLEDGED; }
    int32_t getResult() const { return result; }
    // Clears the answer and, while this popup is the top state, pops it; nothing unless open.
    virtual void dismiss();

    bool isOpen() const { return openFlag != 0; }
    bool isQuestion() const { return questionFlag != 0; }
    int32_t getController() const { return controller; }
    // Revealed (drawn and taking input).
    bool isRevealed() const { return revealDelay == -1; }
    const std::u16string& getText() const { return text; }
    NavigateBehaviour& buttons() { return buttonNavigation; }
    CEGUI::Window* getPopupRoot() const { return popupRoot; }

protected:
    void reveal();
    // Pops the popup and records the answer (see the header).
    void close(int32_t answer);
    void acknowledge();
    void updateFallbackInput();
    void updateNavigationInput();
    // A back press that answers: a new one, not the press that was down when the popup opened.
    bool backPressed();
    void restoreFrame();
    CEGUI::Window* find(const char* name) const;

    NavigateBehaviour buttonNavigation;
    NavigateBehaviour okNavigation;
    CEGUI::Window* popupRoot = nullptr;
    CEGUI::Window* yesButton = nullptr;
    CEGUI::Window* noButton = nullptr;
    CEGUI::Window* textWindow = nullptr;
    CEGUI::Window* okHintWindow = nullptr;
    CEGUI::Window* yesNoHintWindow = nullptr;
    CEGUI::Window* blackFadeWindow = nullptr;
    CEGUI::Window* okHintItem = nullptr;
    std::u16string text;
    std::u16string yesLabel;
    std::u16string noLabel;
    std::u16string extraText;
    int32_t initialFocus = 0;
    int32_t result = RESULT_NONE;
    uint8_t openFlag = 0;
    uint8_t questionFlag = 1;
    int32_t controller = 0;
    float frameWidthCut = 0.0f;
    float frameHeightCut = 0.0f;
    int32_t revealDelay = -1;
    // The back inputs (bit 0 "MenuCancelBack", bit 1 "MenuCancelBackAlt") that were down when the popup
    // opened; each counts again once let go.
    uint8_t backHeldAtOpen = 0;
};

// ---- the program's popup instances ----
MenuPromptState* promptInstance();
MenuCriticalMessageState* criticalMessageInstance();
// The states the popups know: the two instances and the completion popup (which the critical
// message clears off the top). Any may be null.
void setPopupInstances(MenuPromptState* prompt, MenuCriticalMessageState* critical, GameState* completeState);
GameState* completeStateInstance();

// Where the popup's layout root comes from at each open: the completion popup's layout when it
// provides one, else "messages_popup.layout" loaded once through the layout registry.
void setPopupLayoutSource(CEGUI::Window* (*source)());
CEGUI::Window* popupLayoutRoot();

// Named inputs pressed this frame, as the popup reads them (the bridge's input source by default).
bool menuInputPressed(const char* action);
// Named inputs held down now.
bool menuInputDown(const char* action);

// The engine's state factory of the two popup instances (the engine owns and deletes them), and its
// forget step.
class Engine;
void createPopupStates(Engine* engine);
void forgetPopupStates(Engine* engine);
