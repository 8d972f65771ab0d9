/*
 * Runs a modal popup as a game state. The show functions gather their labels and meet in open,
 * which stores the content and pushes the state. enter then fills the layout's windows and fits
 * the frame, reveal makes the layout the GUI sheet, and update polls input until an answer reaches
 * close. close pops the state and stores the answer afterwards, because exit wipes the result
 * while it undoes the changes to the shared layout. The file-level instance pointers let the
 * popups recognise each other on the state stack.
 */
#include "src/Game/MenuState/common/MenuPromptState.h"

#include <CEGUI/CEGUI.h>

#include <algorithm>

#include "src/Game/MenuState/common/MenuCriticalMessageState.h"
#include "src/Game/MenuState/common/MenuResources.h"
#include "src/Game/MenuState/common/MenuServices.h"
#include "foundation/BgEffect.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/GuiLock.h"
#include "foundation/InputMapping/InputActions.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Menu/CEGUIManager.h"
#include "foundation/Menu/GuiLockRelease.h"
#include "foundation/Presentation/BitmapText.h"
#include "guirenderer/Gui07.h"
#include "src/Game/PuzzleState/Players/Player.h"

namespace {

MenuPromptState* g_prompt = nullptr;
MenuCriticalMessageState* g_critical = nullptr;
GameState* g_complete = nullptr;
// Optional; when it is unset or returns null, popupLayoutRoot falls back to the layout it loads
// itself.
CEGUI::Window* (*g_layoutSource)() = nullptr;

// DirectInput scan codes of the keys the popup answers without a pad.
constexpr int32_t KEY_C = 0x2E, KEY_P = 0x19, KEY_W = 0x11, KEY_H = 0x23;
constexpr int32_t KEY_X = 0x2D, KEY_SEMICOLON = 0x27, KEY_V = 0x2F, KEY_J = 0x24;
// Button offsets inside one pad's block of 32 raw input codes.
constexpr int32_t PAD_A = 0, PAD_B = 1, PAD_LEFT = 18, PAD_RIGHT = 19;
const char* const kBackInputs[2] = {"MenuCancelBack", "MenuCancelBackAlt"};

// Each pad owns 32 consecutive codes, so PAD_RIGHT (19) on pad 2 is INPUT_CODE_PAD_BASE + 64 + 19
// = base + 83.
bool padButtonOnAnyPad(int32_t button)
{
    for (int32_t pad = 0; pad < 4; ++pad)
        if (isRawInputDown(INPUT_CODE_PAD_BASE + 32 * pad + button)) return true;
    return false;
}

// While this is false, update also reads raw keys and pads through updateFallbackInput.
bool anyPadAssigned()
{
    for (int32_t slot = 0; slot < 4; ++slot)
        if (isPadSlotValid(getPadInSlot(slot))) return true;
    return false;
}

// Changes only the relative parts of position and size; the pixel offsets stay. Calling it again
// with all four values negated undoes it, which restoreFrame relies on.
void moveRelative(CEGUI::Window* frame, float dx, float dy, float dw, float dh)
{
    CEGUI::UVector2 position = frame->getPosition();
    position.d_x.d_scale += dx;
    position.d_y.d_scale += dy;
    frame->setPosition(position);
    CEGUI::USize size = frame->getSize();
    size.d_width.d_scale += dw;
    size.d_height.d_scale += dh;
    frame->setSize(size);
}

std::u16string label(int32_t id) { return Locale::getString(0, id); }

} // namespace

MenuPromptState* promptInstance() { return g_prompt; }
MenuCriticalMessageState* criticalMessageInstance() { return g_critical; }
GameState* completeStateInstance() { return g_complete; }

void setPopupInstances(MenuPromptState* prompt, MenuCriticalMessageState* critical, GameState* completeState)
{
    g_prompt = prompt;
    g_critical = critical;
    g_complete = completeState;
}

void setPopupLayoutSource(CEGUI::Window* (*source)()) { g_layoutSource = source; }

// Asked again at every open, so the root may differ from one opening to the next. The source is
// called before the GUI lock is taken here.
CEGUI::Window* popupLayoutRoot()
{
    if (g_layoutSource)
        if (CEGUI::Window* root = g_layoutSource()) return root;
    // Loaded once and kept: the registry counts one reference for the program's life.
    static CEGUI::Window* loaded = nullptr;
    // Remembers which GUI system the cached root belongs to, since a root from an earlier system
    // must not be used with a new one.
    static CEGUI::System* loadedWith = nullptr;
    GuiLock lock;
    if (!CEGUI::System::getSingletonPtr()) return nullptr;
    // Loads on the first call, after the GUI system was replaced, or when the registry no longer
    // counts a reference to the layout; in the last two cases the cached pointer can't be relied
    // on.
    if (!loaded || loadedWith != CEGUI::System::getSingletonPtr() ||
        CEGUIManager::layoutReferences("messages_popup.layout") == 0) {
        loaded = CEGUIManager::createLayout("messages_popup.layout");
        loadedWith = CEGUI::System::getSingletonPtr();
        if (loaded) loaded->hide();
    }
    return loaded;
}

MenuPromptState::MenuPromptState()
{
    displayName = "MENU_PROMPT_STATE";
}

MenuPromptState::~MenuPromptState() = default;

CEGUI::Window* MenuPromptState::find(const char* name) const
{
    return popupRoot ? popupRoot->getChildRecursive(name) : nullptr;
}

// ---- show operations ---------------------------------------------------------------------------------

void MenuPromptState::open(const std::u16string& newText, const std::u16string& newYes, const std::u16string& newNo,
                           const std::u16string& newExtra, bool question, bool focusNo, int32_t newController)
{
    MenuPromptState* critical = g_critical;
    // Looks through the whole stack, not just its top, so a critical message covered by another
    // state still blocks ordinary popups.
    auto criticalStacked = [&] {
        for (int32_t i = GameStateMachine::depth() - 1; i >= 0; --i)
            if (critical && GameStateMachine::stateAt(i) == critical) return true;
        return false;
    };
    if (critical && this == critical) {
        // The critical message clears ordinary popups and the completion popup off the top. Each is
        // asked off once: while a preload runs the machine only queues the pops (and this push after
        // them), so waiting here for the stack to shrink would wait on this very thread.
        if (!criticalStacked()) {
            // Walks by index from the top and stops at the first state that is neither popup,
            // which works whether pops take effect at once or later. With [screen, prompt,
            // complete] it pops at 2 and 1 and breaks at 0.
            for (int32_t i = GameStateMachine::depth() - 1; i >= 0; --i) {
                GameState* state = GameStateMachine::stateAt(i);
                if (!state || !(state == g_complete || state == g_prompt)) break;
                GameStateMachine::pop();
            }
        }
    } else if (criticalStacked()) {
        // The request is dropped, not queued: an ordinary popup appears only if its caller asks
        // again after the critical message has left the stack.
        return;
    }
    // The flag is also set while an answer waits to be read, so repeated show calls can't reopen
    // the popup before dismiss.
    if (openFlag) return;
    popupRoot = popupLayoutRoot();
    openFlag = 1;
    text = newText;
    yesLabel = newYes;
    noLabel = newNo;
    (void)newExtra;   // callers pass it, the popup never shows it
    extraText.clear();
    questionFlag = question ? 1 : 0;
    // Index into buttonNavigation, where enter adds yes as 0 and no as 1. A message has a single
    // item, so focusNo is ignored for it.
    initialFocus = question && focusNo ? 1 : 0;
    controller = newController;
    // The right button both asks questions (the battle's end-turn request over the launcher) and
    // goes back: the click that asked must not answer "no" the moment the question shows.
    backHeldAtOpen = 0;
    for (int32_t i = 0; i < 2; ++i)
        if (menuInputDown(kBackInputs[i])) backHeldAtOpen |= (uint8_t)(1u << i);
    // Pushed last, because enter reads the text, labels, flags and controller stored above.
    GameStateMachine::push(this);
}

void MenuPromptState::showMessage(int32_t textId, int32_t controllerIndex)
{
    open(label(textId), label(TEXT_YES), label(TEXT_NO), u"", false, false, controllerIndex);
}

void MenuPromptState::showMessageText(const std::u16string& message, const std::u16string& extra,
                                      int32_t controllerIndex)
{
    open(message, label(TEXT_YES), label(TEXT_NO), extra, false, false, controllerIndex);
}

// The return value is always 0 and carries no answer; callers read that through getResult or the
// is... queries.
int32_t MenuPromptState::showQuestion(int32_t textId, int32_t yesId, int32_t noId, bool focusNo,
                                      int32_t controllerIndex)
{
    open(label(textId), label(yesId), label(noId), u"", true, focusNo, controllerIndex);
    return 0;
}

void MenuPromptState::showQuestionText(const std::u16string& question, const std::u16string& yes,
                                       const std::u16string& no, bool focusNo, int32_t controllerIndex)
{
    open(question, yes, no, u"", true, focusNo, controllerIndex);
}

void MenuPromptState::showYesNo(int32_t textId, bool focusNo, int32_t controllerIndex)
{
    open(label(textId), label(TEXT_YES), label(TEXT_NO), u"", true, focusNo, controllerIndex);
}

void MenuPromptState::showYesNoText(const std::u16string& question, bool focusNo, int32_t controllerIndex)
{
    open(question, label(TEXT_YES), label(TEXT_NO), u"", true, focusNo, controllerIndex);
}

// After an answer, close has normally popped the state already, and this just frees the popup for
// the next open. If the ordinary popup is still on top, it is popped too.
void MenuPromptState::dismiss()
{
    if (!openFlag) return;
    result = RESULT_NONE;
    if (GameStateMachine::isTop(g_prompt)) GameStateMachine::pop();
    openFlag = 0;
}

// ---- state ------------------------------------------------------------------------------------------

void MenuPromptState::preload(PreloadContext*)
{
    addResource(BLACK_FADE_SPRITE);
}

// Looks the windows up afresh each time because open may have been given another root. A window
// the layout lacks stays null, and the steps that need it are skipped.
void MenuPromptState::enter()
{
    MenuState::enter();
    GuiLock lock;
    yesButton = find("yesbutton");
    noButton = find("nobutton");
    textWindow = find("messagepopup_text");
    okHintWindow = find("messagepopup_infos_ok");
    yesNoHintWindow = find("messagepopup_infos_yesno");
    blackFadeWindow = find("messagepopup_blackfade");
    if (blackFadeWindow) attachSpriteByIndex(blackFadeWindow, BLACK_FADE_SPRITE, DEPTH_BY_WINDOW);
    // updateFallbackInput treats the active button as the chosen one, so no activation may carry
    // over from an earlier opening.
    if (yesButton) yesButton->deactivate();
    if (noButton) noButton->deactivate();

    // With another sheet showing, the reveal waits: the first update lowers the delay from 1 to 0,
    // and the second reveals the popup and already handles input. Without a sheet it shows at
    // once.
    if (gui07::getGUISheet()) {
        revealDelay = 1;
        showWindow(blackFadeWindow, false);
    } else {
        reveal();
    }

    setWindowText(textWindow, text);
    // Starting from zero makes restoreFrame change nothing when the frame isn't resized below. The
    // text has to be set before this point, as its measured size drives the cuts.
    frameWidthCut = frameHeightCut = 0.0f;
    CEGUI::Window* frame = find("messagepopup_frame");
    if (questionFlag && textWindow && frame) {
        if (BitmapText* shown = findWindowText(textWindow)) {
            const CEGUI::Sizef size = textWindow->getPixelSize();
            // The cut is the unused share of the text window, capped at 0.12. Text 380 wide in a
            // 400 window gives 0.05; 300 wide gives 0.25, cut to 0.12. Text wider than the window
            // gives a negative cut, which widens the frame. The size test avoids dividing by zero.
            if (size.d_width > 0.0f) frameWidthCut = std::min(MAX_FRAME_CUT, 1.0f - shown->getWidth() / size.d_width);
            if (size.d_height > 0.0f)
                frameHeightCut = std::min(MAX_FRAME_CUT, 1.0f - shown->getHeight() / size.d_height);
            // Moving by half the cut while shrinking by all of it keeps a frame placed by its top
            // left corner centred: a cut of 0.12 moves it 0.06 and takes 0.06 off either side.
            moveRelative(frame, frameWidthCut / 2.0f, frameHeightCut / 2.0f, -frameWidthCut, -frameHeightCut);
        }
    }

    if (yesButton)
        if (CEGUI::Window* yes = yesButton->getChildRecursive("yesbutton__auto__text")) setWindowText(yes, yesLabel);
    if (noButton)
        if (CEGUI::Window* no = noButton->getChildRecursive("nobutton__auto__text")) setWindowText(no, noLabel);

    if (popupRoot) {
        // The layout outlives each opening, so the previous key subscription is removed first;
        // otherwise handlers would pile up, and one could still point at the other popup's
        // navigation.
        popupRoot->removeEvent(CEGUI::Window::EventKeyDown);
        popupRoot->subscribeEvent(CEGUI::Window::EventKeyDown,
                                  CEGUI::Event::Subscriber(&NavigateBehaviour::onKeyDown, &buttonNavigation));
    }
    // A message gets the yes button as its only item even though reveal hides it; activating that
    // item is what acknowledges the message.
    buttonNavigation.addItem(yesButton);
    if (questionFlag) buttonNavigation.addItem(noButton);
    buttonNavigation.configure(1, buttonNavigation.size(), true);
    buttonNavigation.activate(controller);
    buttonNavigation.setFocus(controller, initialFocus, true);
    buttonNavigation.refreshFocus();

    if (!questionFlag && okHintWindow) {
        setWindowText(okHintWindow, label(TEXT_OK_HINT));
        // The overlay is built from the hint's text, so the text is set first. It has its own
        // navigation, which lets updateNavigationInput tell a click on the hint from a button.
        attachClickableOverlay(popupRoot, findWindowText(okHintWindow), &okNavigation, 0, controller);
        okHintItem = okNavigation.size() > 0 ? okNavigation.get(0) : nullptr;
        showWindow(okHintWindow, false);
    }
    result = RESULT_NONE;
    playWindowPopUpSound();
}

void MenuPromptState::reveal()
{
    // Set before the root check, so that update goes on to read input even when no layout could be
    // loaded.
    revealDelay = -1;
    if (!popupRoot) return;
    GuiLock lock;
    // Kept for exit, which puts this sheet back.
    m_savedSheet = gui07::setGUISheet(popupRoot);
    // Starts with the attachments hidden, then shows the windows this kind of popup needs: buttons
    // and their hint for a question, the OK hint for a message.
    applyAttachmentVisibility(popupRoot, false, false);
    popupRoot->setVisible(true);
    showWindow(find("messagepopup_frame"), true);
    showWindow(find("messagepopup_infos_backg"), false);
    const bool question = questionFlag != 0;
    showWindow(find("background_yesno"), question);
    showWindow(yesButton, question);
    showWindow(noButton, question);
    showWindow(yesNoHintWindow, question);
    showWindow(okHintWindow, !question);
    showWindow(textWindow, true);
    showWindow(blackFadeWindow, true);
    popupRoot->activate();
}

void MenuPromptState::update(float)
{
    // Done before the early returns below, so a back input released during the reveal delay counts
    // again as soon as input is read.
    for (int32_t i = 0; i < 2; ++i)
        if ((backHeldAtOpen & (1u << i)) && !menuInputDown(kBackInputs[i])) backHeldAtOpen &= (uint8_t)~(1u << i);
    if (BgEffect::isCovered()) BgEffect::fadeFromColour(0.0f, 0.0f, 0.0f, 1.0f, false, false);
    if (revealDelay == 0) reveal();
    if (revealDelay >= 0) --revealDelay;
    if (revealDelay != -1) return;

    // The fallback runs in addition to the navigation input. If it closes the popup, the
    // top-of-stack test in updateNavigationInput prevents a second answer once the state is
    // popped.
    if (!anyPadAssigned()) {
        if (!GameStateMachine::isTop(this)) return;
        if (openFlag) updateFallbackInput();
    }
    updateNavigationInput();
}

void MenuPromptState::updateFallbackInput()
{
    const bool left = padButtonOnAnyPad(PAD_LEFT);
    const bool right = padButtonOnAnyPad(PAD_RIGHT);
    const bool confirm = padButtonOnAnyPad(PAD_A) || isRawInputDown(KEY_C) || isRawInputDown(KEY_P) ||
                         isRawInputDown(KEY_W) || isRawInputDown(KEY_H);
    const bool cancel = padButtonOnAnyPad(PAD_B) || isRawInputDown(KEY_X) || isRawInputDown(KEY_SEMICOLON) ||
                        isRawInputDown(KEY_V) || isRawInputDown(KEY_J);
    GuiLock lock;
    // Only one branch runs, with left and right ahead of confirm and cancel. Confirm and cancel
    // held together answer no.
    if (questionFlag) {
        if (left) {
            if (yesButton) yesButton->activate();
            if (noButton) noButton->deactivate();
        } else if (right) {
            if (noButton) noButton->activate();
            if (yesButton) yesButton->deactivate();
        } else if (confirm && !cancel) {
            // With neither button active, confirm therefore answers no.
            const bool yes = yesButton && yesButton->isActive();
            playMenuSelectSound();
            close(yes ? RESULT_YES : RESULT_NO);
        } else if (cancel) {
            playMenuBackSound();
            close(RESULT_NO);
        }
    } else if (confirm || cancel) {
        playMenuSelectSound();
        close(RESULT_ACKNOWLEDGED);
    }
}

void MenuPromptState::updateNavigationInput()
{
    // Input counts only when the popup's controller is the one player 0 uses now.
    if (!GameStateMachine::isTop(this) || !openFlag || controller != Player::getControllerIndex(0)) return;
    if (questionFlag) {
        // The activation is cleared before closing, so the same press can't answer a later
        // opening. A missing focused item counts as no.
        if (buttonNavigation.wasActivated(controller)) {
            buttonNavigation.resetActivation(controller);
            CEGUI::Window* focused = buttonNavigation.getFocusedItem(controller);
            const bool yes = focused && focused->getName() == "yesbutton";
            playMenuSelectSound();
            close(yes ? RESULT_YES : RESULT_NO);
            return;
        }
        if (backPressed()) {
            playMenuBackSound();
            close(RESULT_NO);
            return;
        }
    }
    if (buttonNavigation.wasActivated(controller)) {
        acknowledge();
        return;
    }
    if (okNavigation.wasActivated(controller)) {
        // The focused item is read before the activation is reset. An activation on anything but
        // the hint is consumed without closing the popup.
        const bool onHint = okHintItem && okNavigation.getFocusedItem(controller) == okHintItem;
        okNavigation.resetActivation(controller);
        if (onHint) acknowledge();
        return;
    }
    // A question's back press has already returned above, so for a question only the OK input gets
    // here, and it leaves isYes false.
    if (backPressed() || menuInputPressed("MenuOkContinue")) acknowledge();
}

// An input whose bit is still set is ignored while the other one works: with backHeldAtOpen at 1,
// "MenuCancelBack" is skipped and "MenuCancelBackAlt" still answers.
bool MenuPromptState::backPressed()
{
    bool pressed = false;
    for (int32_t i = 0; i < 2; ++i)
        if (!(backHeldAtOpen & (1u << i)) && menuInputPressed(kBackInputs[i])) pressed = true;
    return pressed;
}

void MenuPromptState::acknowledge()
{
    buttonNavigation.resetActivation(controller);
    playMenuSelectSound();
    close(RESULT_ACKNOWLEDGED);
}

// Does nothing unless this popup is the top state, so a covered popup can't pop the state above
// it.
void MenuPromptState::close(int32_t answer)
{
    if (!GameStateMachine::isTop(this)) return;
    GameStateMachine::pop();
    // An acknowledged critical message keeps no answer, so it can be shown again without a
    // dismiss; onClosed is still told the answer.
    const bool closedForGood = g_critical && this == g_critical && !questionFlag && answer == RESULT_ACKNOWLEDGED;
    if (!closedForGood) {
        // Written after the pop because exit clears both fields. openFlag goes back to 1 so that
        // dismiss accepts the call and open refuses until then.
        result = answer;
        openFlag = 1;
    }
    onClosed(answer);
}

// The exact reverse of the change made in enter. Zeroing the cuts afterwards makes a second call
// harmless.
void MenuPromptState::restoreFrame()
{
    if (CEGUI::Window* frame = find("messagepopup_frame"))
        moveRelative(frame, -frameWidthCut / 2.0f, -frameHeightCut / 2.0f, frameWidthCut, frameHeightCut);
    frameWidthCut = frameHeightCut = 0.0f;
}

void MenuPromptState::exit()
{
    GuiLock lock;
    if (popupRoot) {
        // The overlay manager destroys the buttons it made before the tree loses its attachments.
        okNavigation.clear();
        okHintItem = nullptr;
        releaseWindowTree(popupRoot);
    }
    buttonNavigation.clear();
    // The texts and the sprite belong to windows that outlive this state, so they are dropped here
    // and set again by the next enter.
    if (textWindow) dropWindowText(textWindow);
    if (yesButton)
        if (CEGUI::Window* yes = yesButton->getChildRecursive("yesbutton__auto__text")) dropWindowText(yes);
    if (noButton)
        if (CEGUI::Window* no = noButton->getChildRecursive("nobutton__auto__text")) dropWindowText(no);
    if (okHintWindow) dropWindowText(okHintWindow);
    if (yesNoHintWindow) dropWindowText(yesNoHintWindow);
    if (blackFadeWindow) dropWindowSprite(blackFadeWindow);
    {
        // Each opening's preload took the fade texture again: give it back once its sprite is gone.
        // Texture work may wait for a preload thread, which may wait for the GUI lock.
        GuiLockRelease unlocked;
        releaseStateResources(*this);
    }
    result = RESULT_NONE;
    openFlag = 0;

    // If some other state is on top by now, the sheet and the root's visibility are left as they
    // are.
    const bool popupOnTop = (g_prompt && GameStateMachine::isTop(g_prompt)) ||
                            (g_critical && GameStateMachine::isTop(g_critical)) || GameStateMachine::isTop(this);
    // The frame goes back to its layout size however the popup leaves: the layout outlives it.
    if (popupRoot) restoreFrame();
    if (popupOnTop && popupRoot) {
        // The GUI's imagery stays in the scene until its window is drawn again: hiding the popup's
        // windows alone would leave its frame showing behind the screen it returns to.
        showWindow(popupRoot, false);
        // Only a revealed popup replaced the sheet.
        if (gui07::getGUISheet() == popupRoot) gui07::setGUISheet(m_savedSheet);
    }
    // Cleared so that a later opening can't hand back a sheet from this one.
    m_savedSheet = nullptr;
    revealDelay = -1;
}
