/*
 * Turns the mapped devices into the state that game code queries by action name. Initialisation
 * installs the hooks, registers the input types, loads the mapping library and only then raises
 * the flag that lets updates run. Each update refreshes the library first, then derives mouse
 * position, direction repeats, the any-action flag and the active device kind from it. Results are
 * kept in one shared state object, which the query functions read alongside the library's buttons.
 * An open overlay stops updates and makes the pressed queries answer false.
 */
#include "GameInputs.h"

#include <algorithm>
#include <atomic>

#include "InputActionNames.h"
#include "InputDevices.h"
#include "InputMapping.h"
#include "engine/core/PMemory.h"
#include "engine/framework/FWWindow.h"
#include "foundation/FileAccess.h"
#include "foundation/IEngine.h"
#include "foundation/Services/SystemEventProcessor.h"

int32_t activeInputKind = INPUT_KIND_MOUSE;
bool padRumbleSplit = false;

const char* const USER_INPUT_SETTINGS_DIRECTORY = "res\\input_settings\\";
const char* const DEFAULT_INPUT_SETTINGS_DIRECTORY = "res\\default_input_settings\\";

namespace {

constexpr int32_t kDirectionCount = 4;   // action names 0..3: Left, Right, Up, Down
constexpr float kRepeatDelay = 0.25f;
// Widened from the float 0.1f, so it is slightly larger than the double 0.1; the repeat test
// compares in double.
constexpr double kRepeatInterval = static_cast<double>(0.1f);
// One twelfth of a second, the least time between two updates that report a direction, shared by
// all four directions.
constexpr float kRepeatGate = 0.083333336f;

struct FrontEnd {
    // Published to the main thread by the preload thread that runs the start-up.
    std::atomic<bool> initialised{false};
    bool directionFlags[kDirectionCount] = {};
    float directionHold[kDirectionCount] = {};
    float repeatGate = 0.0f;
    float mouseX = 0.0f, mouseY = 0.0f;
    float previousMouseX = 0.0f, previousMouseY = 0.0f;
    bool mouseMoved = false;
    float frameX = 0.0f, frameY = 0.0f;
    bool anyActionPressed = false;
};

FrontEnd g_state;
bool (*g_overlayQuery)() = nullptr;
bool (*g_clientSizeQuery)(int32_t*, int32_t*) = nullptr;
void (*g_cursorHandler)(bool) = nullptr;

bool platformOverlayOpen() { return SystemEventProcessorWin32::getInstance().isOverlayActive(); }

// Returns false without touching the outputs when there is no current window or its client area
// cannot be read.
bool gameWindowClientSize(int32_t* width, int32_t* height)
{
    FWWindow* window = FWWindow::current();
    RECT rect{};
    if (!window || !GetClientRect(window->getWindowHandle(), &rect)) return false;
    *width = rect.right - rect.left;
    *height = rect.bottom - rect.top;
    return true;
}

void applicationCursorVisible(bool visible)
{
    if (IEngine* application = IEngine::published()) application->setCursorVisible(visible);
}

bool overlayOpen() { return g_overlayQuery && g_overlayQuery(); }

// Buttons and analogs share one name space, so the type string is checked before the downcast. An
// unknown name or an analog gives null, which callers treat as not pressed.
GameInputButton* findButton(const std::string& name)
{
    GameInput* input = findGameInput(name);
    return input && input->getType() == "BUTTON" ? static_cast<GameInputButton*>(input) : nullptr;
}

GameInputAnalog* findAnalog(const std::string& name)
{
    GameInput* input = findGameInput(name);
    return input && input->getType() == "ANALOG" ? static_cast<GameInputAnalog*>(input) : nullptr;
}

void* loadDefinitionFile(const char* path) { return loadFileChecked(path); }
void* loadMappingFile(const char* path) { return loadFileUnchecked(path); }
// Registered as the library's free function for the buffers of both loaders above, so both must
// return memory that alignedFree accepts.
void freeLoadedFile(void* buffer) { ZEMA::alignedFree(buffer); }

GameInput* newButton() { return new GameInputButton(); }
GameInput* newAnalog() { return new GameInputAnalog(); }

void updateMouseInput()
{
    FrontEnd& s = g_state;
    // Without a MousePos input the last position stays, and the comparison below then reports no
    // movement.
    if (GameInputAnalog* pointer = findAnalog("MousePos")) {
        s.mouseX = pointer->getX();
        s.mouseY = pointer->getY();
    }
    if (s.mouseX != s.previousMouseX || s.mouseY != s.previousMouseY) {
        s.mouseMoved = true;
        s.previousMouseX = s.mouseX;
        s.previousMouseY = s.mouseY;
    } else {
        s.mouseMoved = false;
    }
    int32_t width = 0, height = 0;
    // Movement is settled before this return, so switching to the mouse works even when the window
    // size is unknown.
    if (!g_clientSizeQuery || !g_clientSizeQuery(&width, &height)) return;
    // A minimised window has no area; the mapping would divide by zero, so the frame position
    // keeps its last value.
    if (width <= 0 || height <= 0) return;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const float aspect = w / h;
    // m is the window's height once its width is scaled to 1920, and offset is half of what
    // exceeds 1080. A 1920x1200 window gives m = 1200 and offset = 60, so mouse y 600 maps to 540,
    // the frame's centre, and y 0 maps to -60, above the frame.
    const float m = 1920.0f / aspect;
    const float offset = (m - 1080.0f) * 0.5f;
    if (aspect > 1.34f) {
        s.frameX = (s.mouseX / w) * 1920.0f;
        s.frameY = (s.mouseY / h) * m - offset;
    } else {
        // Narrow windows map into the middle 80 percent, x running from 192 to 1728. For 1024x768,
        // m is 1440 and offset 180, so the window's centre gives x = 768 + 192 = 960 and y = 576 +
        // 144 - 180 = 540.
        s.frameX = (s.mouseX / w) * 1536.0f + 192.0f;
        s.frameY = (s.mouseY / h) * 0.8f * m + 0.1f * m - offset;
    }
}

// Works out which directions count as pressed this update: on the press itself, then repeatedly
// while held. The flags are cleared before the gate test, so a closed gate reports no direction at
// all, and nothing is queued for a later update.
void pollGameInputs(float dt)
{
    FrontEnd& s = g_state;
    s.repeatGate += dt;
    bool fired[kDirectionCount] = {};
    for (int32_t i = 0; i < kDirectionCount; ++i) {
        s.directionFlags[i] = false;
        GameInputButton* button = findButton(InputActionNames[i]);
        const bool pressedNow = button && button->isPressed();
        const bool down = button && button->isDown();
        float& hold = s.directionHold[i];
        // Time accumulates from the update after the press; a release or a fresh press sets it
        // back to zero.
        hold = down && !pressedNow ? hold + dt : 0.0f;
        // The first repeat needs a hold of more than about 0.35 s. With updates of 0.04 s the hold
        // reaches 0.36 on the ninth and fires; it is then set back to 0.25, so the next repeat
        // comes three updates later at 0.37.
        if (hold >= kRepeatDelay && std::max(static_cast<double>(hold) - 0.25, 0.0) > kRepeatInterval) {
            fired[i] = true;
            hold = kRepeatDelay;
        } else {
            fired[i] = pressedNow;
        }
    }
    if (s.repeatGate < kRepeatGate) return;
    bool any = false;
    for (int32_t i = 0; i < kDirectionCount; ++i) {
        s.directionFlags[i] = fired[i];
        any = any || fired[i];
    }
    // The gate restarts only when a direction was reported, so after a quiet spell the next press
    // passes at once.
    if (any) s.repeatGate = 0.0f;
}

// Runs on each update in which a device is active, even if the kind is unchanged, so the cursor
// handler must cope with repeated calls using the same value.
void setKind(int32_t kind, bool cursorVisible, bool split)
{
    activeInputKind = kind;
    if (g_cursorHandler) g_cursorHandler(cursorVisible);
    padRumbleSplit = split;
}

} // namespace

// Must run before the library is loaded, so that the types and hardware names are known by then.
// "BUTTON" and "ANALOG" are the same strings that findButton and findAnalog test.
void registerGameInputTypes()
{
    registerGameInputType("BUTTON", &newButton);
    registerHardwareType("VorneGamePadButtons", &createVorneGamePadButtons);
    registerHardwareType("VorneKeyboard", &createVorneKeyboard);
    registerHardwareType("VorneMouseButtons", &createVorneMouseButtons);
    registerGameInputType("ANALOG", &newAnalog);
    registerHardwareType("VorneGamePadAnalog", &createVorneGamePadAnalog);
    registerHardwareType("VorneMouseAnalog", &createVorneMouseAnalog);
}

void initGameInputMappings()
{
    // Defaults fill only empty hooks, so a hook set before initialisation is kept. Setting one to
    // null afterwards switches it off, as each is tested before use.
    if (!g_overlayQuery) g_overlayQuery = &platformOverlayOpen;
    if (!g_clientSizeQuery) g_clientSizeQuery = &gameWindowClientSize;
    if (!g_cursorHandler) g_cursorHandler = &applicationCursorVisible;
    registerGameInputTypes();
    setDefaultFileLoader(&loadDefinitionFile);
    setMappingFileLoader(&loadMappingFile);
    setInputFileFree(&freeLoadedFile);
    // If loading with the user's directory first fails, the defaults are loaded alone. That second
    // result is not checked, so initialisation completes either way.
    if (loadInputLibrary(USER_INPUT_SETTINGS_DIRECTORY, DEFAULT_INPUT_SETTINGS_DIRECTORY) != INPUT_RESULT_OK)
        loadInputLibrary(DEFAULT_INPUT_SETTINGS_DIRECTORY, "");
    g_state.mouseMoved = false;
    // Comes last: the release store pairs with the acquire load in areGameInputsInitialised, so a
    // thread that sees true also sees the hooks and the loaded library.
    g_state.initialised.store(true, std::memory_order_release);
}

void releaseInputMappingLibrary() { clearInputLibrary(); }

bool areGameInputsInitialised() { return g_state.initialised.load(std::memory_order_acquire); }

void updateGameInputs(double frameTime)
{
    // Returning here leaves everything as it was, including direction hold times and the active
    // kind, until the overlay closes.
    if (!areGameInputsInitialised() || overlayOpen()) return;
    updateInputLibrary(frameTime);
    updateMouseInput();
    pollGameInputs(static_cast<float>(frameTime));

    FrontEnd& s = g_state;
    s.anyActionPressed = false;
    // Reads the buttons directly, so a held direction's repeats do not count as an action press.
    for (int32_t i = 0; i < INPUT_ACTION_NAME_COUNT; ++i) {
        GameInputButton* button = findButton(InputActionNames[i]);
        if (button && button->isPressed()) s.anyActionPressed = true;
    }

    // The first match wins: mouse movement, keyboard, pad button, other device. With none active
    // the previous kind stays, so hints do not flicker while the player is idle.
    if (s.mouseMoved)
        setKind(INPUT_KIND_MOUSE, true, false);
    else if (keyboardActive())
        setKind(INPUT_KIND_KEYBOARD, true, false);
    else if (padButtonActive())
        setKind(INPUT_KIND_PAD, false, true);
    else if (otherDeviceActive())
        setKind(INPUT_KIND_OTHER, false, false);
}

bool isGameInputPressed(const std::string& name)
{
    if (overlayOpen()) return false;
    // Directions answer from the repeat flags, so a held one reads as pressed again at each
    // repeat; other names report the button's own press.
    for (int32_t i = 0; i < kDirectionCount; ++i)
        if (name == InputActionNames[i]) return g_state.directionFlags[i];
    GameInputButton* button = findButton(name);
    return button && button->isPressed();
}

// Directions get no special treatment here: this is the button's own state, without repeat or
// gate, and the overlay is not consulted.
bool isGameInputDown(const std::string& name)
{
    GameInputButton* button = findButton(name);
    return button && button->isDown();
}

bool isGameInputReleased(const std::string& name)
{
    GameInputButton* button = findButton(name);
    return button && button->isReleased();
}

float getGameInputHoldTime(const std::string& name)
{
    GameInputButton* button = findButton(name);
    return button ? static_cast<float>(button->getHeldTime()) : 0.0f;
}

bool wasAnyActionPressed() { return !overlayOpen() && g_state.anyActionPressed; }

void getMousePosition(float* x, float* y)
{
    *x = g_state.mouseX;
    *y = g_state.mouseY;
}

void getMouseFramePosition(float* x, float* y)
{
    *x = g_state.frameX;
    *y = g_state.frameY;
}

float getMouseScrollValue()
{
    GameInputAnalog* wheel = findAnalog("MouseScroll");
    return wheel ? wheel->getY() : 0.0f;
}

void setOverlayQuery(bool (*query)()) { g_overlayQuery = query; }
void setClientSizeQuery(bool (*query)(int32_t*, int32_t*)) { g_clientSizeQuery = query; }
void setCursorVisibleHandler(void (*handler)(bool)) { g_cursorHandler = handler; }

// Returns the front end's values to their starting state and blocks updates until initialisation
// runs again. The hooks and the loaded library are left alone.
void resetGameInputFrontEnd()
{
    FrontEnd& s = g_state;
    s.initialised.store(false);
    std::fill(std::begin(s.directionFlags), std::end(s.directionFlags), false);
    std::fill(std::begin(s.directionHold), std::end(s.directionHold), 0.0f);
    s.repeatGate = 0.0f;
    s.mouseX = s.mouseY = s.previousMouseX = s.previousMouseY = 0.0f;
    s.mouseMoved = false;
    s.frameX = s.frameY = 0.0f;
    s.anyActionPressed = false;
    activeInputKind = INPUT_KIND_MOUSE;
    padRumbleSplit = false;
}
