// What the input stand-ins share: SDL start-up, the attached joysticks, and the keyboard and
// mouse state fed by an SDL event watch.
//
// Why an event watch: the window's message loop drains SDL's event queue, so we may not read
// it; a watch sees every event (from the video driver or pushed) as it is queued, on whichever
// thread queues it. Keyboard state comes from it as well, because SDL's own keyboard state
// ignores pushed events.
#pragma once

#include "win32_types.h"

#include <SDL.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace twinput {

// Guards every SDL joystick and game-controller handle this library holds and the SDL calls made
// with them. Never held while a caller's callback runs. Never taken inside the event watch.
std::mutex& inputMutex();

// Starts SDL's joystick, game-controller and event subsystems (once, and again after someone shut
// SDL down) and installs the event watch. Call with inputMutex() held. False: SDL cannot start;
// callers then answer as with no game controller attached.
bool ensureSdl();

// Changes whenever SDL had to be started again: handles opened before that are gone.
uint32_t sdlGeneration();

struct JoystickInfo {
    SDL_JoystickID id;
    int deviceIndex;
    uint16_t vendor;
    uint16_t product;
    bool gameController;
    std::string name;
};

// The attached joysticks in SDL's device order, after letting SDL notice arrivals and removals
// and bring open devices up to date. Call with inputMutex() held, after ensureSdl().
std::vector<JoystickInfo> attachedJoysticks();

// The DirectInput scan code of an SDL scancode, 0 for keys without one.
BYTE dikOfScancode(SDL_Scancode code);
// The first SDL scancode that gives a DirectInput scan code, SDL_SCANCODE_UNKNOWN for none.
SDL_Scancode scancodeOfDik(BYTE dik);

// 256 bytes indexed by DirectInput scan code, 0x80 while the key is down.
void readKeyboard(BYTE out[256]);

// Mouse movement and wheel (120 per notch) summed since start, and the eight buttons in
// DirectInput order (left, right, middle, X1, X2 ...), 0x80 while down.
struct MouseTotals {
    int64_t x = 0;
    int64_t y = 0;
    int64_t wheel = 0;
    BYTE buttons[8] = {};
};
MouseTotals mouseTotals();

// The game-controller buttons (bit 1 << SDL_GameControllerButton) of one joystick pressed since
// the last call: a tap pressed and let go between two reads still shows in the next one.
uint32_t takeControllerTaps(SDL_JoystickID id);

// Focus losses seen so far; a foreground device loses its input on each.
uint32_t focusLosses();

std::u16string toUtf16(const std::string& utf8);

} // namespace twinput
