// The common room of the menus: the prompt and popups, the critical message, the event listener,
// polling, services, text helpers and the program's save hooks.
//
// What every menu screen leans on: the UI sound cues, the game mode test, the menu rich-presence
// context, and the per-frame bridge that turns the named game inputs into key, pointer, button and
// wheel events of the GUI, so that pads, keyboard and mouse drive the same widgets.
//
// The bridge reads the input layer and writes into the GUI through two small ports; the program
// installs the real ones (installMenuServices), tests put their own in.
#pragma once

#include <cstdint>

// 0 campaign, 1 several players at one machine (or one against the computer), 2 and 3 online.
extern int32_t gameMode;
bool isOnlineGameMode();

// Each plays its UI cue and returns the sound event's handle (-1 when it did not start).
int32_t playWindowPopUpSound();
int32_t playWindowPopDownSound();
int32_t playMenuScrollSound();
int32_t playMenuSelectSound();
int32_t playMenuBackSound();
int32_t playMenuSelectMinorSound();
// Where the cues go (SoundSystem::playEvent when null); tests count them.
void setMenuSoundPlayer(int32_t (*play)(const char* eventPath));

// Sets the menu rich-presence context (3) of pad 0's platform user, when there is one.
void setMenuPresence();

// The input side of the bridge.
class MenuInputSource {
public:
    virtual ~MenuInputSource() = default;
    // The game inputs are initialised (nothing is injected before).
    virtual bool inputsReady() = 0;
    // The background fade neither runs nor covers the screen.
    virtual bool screenClear() = 0;
    virtual bool pressed(const char* action) = 0;
    virtual bool released(const char* action) = 0;
    // Held down now (pressed this frame or earlier).
    virtual bool isDown(const char* action) = 0;
    // The pointer in the 1920 x 1080 GUI frame.
    virtual void pointer(float* x, float* y) = 0;
    virtual float wheel() = 0;
};

// The GUI side of the bridge.
class MenuGuiSink {
public:
    virtual ~MenuGuiSink() = default;
    virtual void keyDown(uint32_t code) = 0;
    virtual void keyUp(uint32_t code) = 0;
    virtual void pointer(float x, float y) = 0;
    virtual void leftDown() = 0;
    virtual void leftUp() = 0;
    virtual void wheel(float delta) = 0;
};

// The actions the bridge injects, in its order; their key codes come from the menu key table.
constexpr int32_t MENU_INJECTED_ACTION_COUNT = 30;
extern const char* const MENU_INJECTED_ACTIONS[MENU_INJECTED_ACTION_COUNT];

// Null restores the program's own port.
void setMenuInputSource(MenuInputSource* source);
void setMenuGuiSink(MenuGuiSink* sink);
// The bridge's pointer-button latch back to its start (tests).
void resetMenuInputBridge();

// Whether the menus take input now: the game inputs are ready and no background fade runs or covers
// the screen. Keys and clicks at any other time are dropped, so whatever waits to press one (a
// scripted wait) waits for this too.
bool menuTakesInput();

// Once a frame, after the GUI's time pulse and before the states update, under the GUI lock.
void injectMenuInputsToGui();

// A menu key code back to the menu button index of the program's button widget: code - 255, where
// 8..11 of each block of 25 stand for 4..7 of the block; -1 outside 255..354.
int32_t guiKeyToMenuButton(int32_t code);

// Installs the bridge as the input layer's menu injector.
void installMenuServices();
