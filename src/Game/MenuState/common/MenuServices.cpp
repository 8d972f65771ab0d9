/*
 * Feeds named game inputs into the GUI once a frame and holds small services the menus share.
 * injectMenuInputsToGui reads through g_input and writes through g_gui, which point at the
 * program's own ports unless a setter swaps them. Two file-level variables remember between frames
 * whether the GUI has been given a left button press that still needs its release. Sound cues all
 * pass through playCue, so one function pointer redirects them together. installMenuServices must
 * run before the input layer can call the bridge.
 */
#include "src/Game/MenuState/common/MenuServices.h"

#include <CEGUI/CEGUI.h>

#include "src/Game/MenuState/common/MenuPromptState.h"
#include "foundation/BgEffect.h"
#include "foundation/InputMapping/GameInputPort.h"
#include "foundation/InputMapping/GameInputs.h"
#include "foundation/InputMapping/MenuKeyCodes.h"
#include "foundation/Managers/SoundSystem.h"
#include "foundation/Menu/MenuState.h"
#include "foundation/Services/SystemEventProcessor.h"
#include "foundation/Services/SystemPresence.h"
#include "guirenderer/Gui07.h"
#include "src/UI/qel_behaviours/ClickableOverlayManager.h"

int32_t gameMode = 0;

bool isOnlineGameMode() { return gameMode == 2 || gameMode == 3; }

namespace {

int32_t (*g_soundPlayer)(const char*) = nullptr;

int32_t playCue(const char* path) { return g_soundPlayer ? g_soundPlayer(path) : SoundSystem::playEvent(path); }

class ProgramInput final : public MenuInputSource {
public:
    bool inputsReady() override { return areGameInputsInitialised(); }
    bool screenClear() override { return BgEffect::isClear(); }
    bool pressed(const char* action) override { return isGameInputPressed(action); }
    bool released(const char* action) override { return isGameInputReleased(action); }
    bool isDown(const char* action) override { return isGameInputDown(action); }
    void pointer(float* x, float* y) override { getMouseFramePosition(x, y); }
    float wheel() override { return getMouseScrollValue(); }
};

class ProgramGui final : public MenuGuiSink {
public:
    void keyDown(uint32_t code) override { gui07::injectKeyDown(code); }
    void keyUp(uint32_t code) override { gui07::injectKeyUp(code); }
    void pointer(float x, float y) override { gui07::injectMousePosition(x, y); }
    void leftDown() override { gui07::injectMouseButtonDown(CEGUI::LeftButton); }
    void leftUp() override { gui07::injectMouseButtonUp(CEGUI::LeftButton); }
    void wheel(float delta) override { gui07::injectMouseWheelChange(delta); }
};

ProgramInput g_programInput;
ProgramGui g_programGui;
// Neither pointer is ever null, because the setters put the program's port back when given null;
// the bridge therefore uses them without a check.
MenuInputSource* g_input = &g_programInput;
MenuGuiSink* g_gui = &g_programGui;

// True from the injected left press until its release. The counter beside it goes back to 0 at a
// press and to 1 at the release, so one press gives one release.
bool g_pointerButtonHeld = false;
int32_t g_pointerReleaseCount = 0;

} // namespace

// The array size is fixed by the count, so a list with fewer names would end in null pointers that
// the bridge would pass on as action names.
const char* const MENU_INJECTED_ACTIONS[MENU_INJECTED_ACTION_COUNT] = {
    "GrabLaunch",     "DeleteUnit",         "Select",             "Start",          "Right",
    "Left",           "Up",                 "Down",               "BattleGridRight", "BattleGridLeft",
    "ReinforceRight", "ReinforceLeft",      "EndTurn",            "HeroSpell",      "MenuCancelBack",
    "MenuOkContinue", "PlayerList",         "Ready",              "MenuCancelBackAlt", "Lobby_Refresh",
    "Lobby_PlayerProfile", "NewGame",       "KickPlayer",         "SelectProfile",  "CycleRight",
    "CycleLeft",      "ControlConfig_Left", "ControlConfig_Right", "ControlConfig_Up", "ControlConfig_Down",
};

int32_t playWindowPopUpSound() { return playCue("Orvix_SFX/UI/WindowPopUp"); }
int32_t playWindowPopDownSound() { return playCue("Orvix_SFX/UI/WindowPopDown"); }
int32_t playMenuScrollSound() { return playCue("Orvix_SFX/UI/Menu_Scroll"); }
int32_t playMenuSelectSound() { return playCue("Orvix_SFX/UI/Menu_Select"); }
int32_t playMenuBackSound() { return playCue("Orvix_SFX/UI/Menu_Back"); }
int32_t playMenuSelectMinorSound() { return playCue("Orvix_SFX/UI/Menu_Select_Minor"); }
void setMenuSoundPlayer(int32_t (*play)(const char*)) { g_soundPlayer = play; }

void setMenuPresence()
{
    SystemUserInfoWin32* user = SystemEventProcessorWin32::getInstance().getUserInfo(0);
    if (user) SystemPresenceWin32::getInstance().setContext(user, 3);
}

bool menuInputPressed(const char* action) { return g_input->pressed(action); }
bool menuInputDown(const char* action) { return g_input->isDown(action); }

// The port is kept as a plain pointer and not owned: the caller must keep it alive until another
// one, or null, is set.
void setMenuInputSource(MenuInputSource* source) { g_input = source ? source : &g_programInput; }
void setMenuGuiSink(MenuGuiSink* sink) { g_gui = sink ? sink : &g_programGui; }

// Clears only the bridge's own memory. No button release is sent, so a GUI that was given a press
// still holds it.
void resetMenuInputBridge()
{
    g_pointerButtonHeld = false;
    g_pointerReleaseCount = 0;
}

bool menuTakesInput() { return g_input->inputsReady() && g_input->screenClear(); }

void injectMenuInputsToGui()
{
    if (menuTakesInput()) {
        for (const char* action : MENU_INJECTED_ACTIONS) {
            const int32_t code = getMenuKeyCode(action);
            // A negative code means the action has no key to send; cast to unsigned it would
            // become a huge key code.
            if (code < 0) continue;
            if (g_input->pressed(action))
                g_gui->keyDown(static_cast<uint32_t>(code));
            else if (g_input->released(action))
                g_gui->keyUp(static_cast<uint32_t>(code));
        }
        // The pointer moves before the button goes down, so that a click lands on the widget under
        // the current position and not under last frame's.
        float x = 0.0f, y = 0.0f;
        g_input->pointer(&x, &y);
        g_gui->pointer(x, y);
        // The latch keeps a second press from reaching the GUI before the first has been released.
        if (g_input->pressed("LeftSelect") && !g_pointerButtonHeld) {
            g_gui->leftDown();
            g_pointerReleaseCount = 0;
            g_pointerButtonHeld = true;
        }
        const float wheel = g_input->wheel();
        if (wheel != 0.0f) g_gui->wheel(wheel);
    }
    // A press always gets its release, also when it came just before a fade, and also when the
    // button went up in a frame the bridge did not run (the GUI was busy with a screen's preload):
    // a button held in the GUI for good would let no later click in.
    const bool up = g_input->released("LeftSelect") || !g_input->isDown("LeftSelect");
    // Stands outside the input test above, so it also runs during a fade. A press and release
    // within one frame gives leftDown and then leftUp in this same call.
    if (g_pointerButtonHeld && up && g_pointerReleaseCount == 0) {
        g_gui->leftUp();
        ++g_pointerReleaseCount;
        g_pointerButtonHeld = false;
    }
}

int32_t guiKeyToMenuButton(int32_t code)
{
    // Four runs of four indices move down by 4. Code 263 gives a = 8 and returns 4; code 290 gives
    // a = 35 and returns 31. Code 262 gives 7 and stays 7, so two codes can return the same index.
    // Code 355 gives 100 and returns -1.
    const int32_t a = code - 255;
    if ((a >= 8 && a <= 11) || (a >= 33 && a <= 36) || (a >= 58 && a <= 61) || (a >= 83 && a <= 86)) return a - 4;
    return (a >= 0 && a <= 99) ? a : -1;
}

void MenuState::attachClickableOverlay(CEGUI::Window* root, BitmapText* text, NavigateBehaviour* navigation,
                                       int32_t a, int32_t b)
{
    ClickableOverlayManager::instance()->attach(this, root, text, navigation, a != 0, b);
}

void installMenuServices()
{
    setMenuInputInjector(&injectMenuInputsToGui);
}
