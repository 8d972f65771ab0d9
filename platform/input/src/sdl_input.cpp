/*
 * Turns SDL events and joystick queries into keyboard, mouse and controller state that can be
 * polled in DirectInput's terms. ensureSdl() registers watchEvents(), which folds events into one
 * EventState; readKeyboard(), mouseTotals(), takeControllerTaps() and focusLosses() copy out of it
 * under its own mutex. That mutex is separate from inputMutex(), which callers hold around
 * ensureSdl() and attachedJoysticks(). A generation number, raised when SDL is found shut down,
 * tells callers that their handles are stale. Key translation in both directions rests on one
 * table, kKeys.
 */
#include "sdl_input.h"

#include "dinput.h"

#include <array>
#include <cstring>
#include <map>

namespace twinput {
namespace {

constexpr Uint32 kSubsystems = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS;
// 64 bits wide, so the product with the notch count is worked out in 64 bits too.
constexpr int64_t kWheelDelta = 120;

// One row of kKeys. Two rows may share a dik value, and then their order matters: scancodeOfDik()
// returns the first.
struct KeyPair {
    SDL_Scancode sdl;
    BYTE dik;
};

// Physical keys by position, as SDL scancodes and DirectInput scan codes name them.
constexpr KeyPair kKeys[] = {
    {SDL_SCANCODE_A, DIK_A}, {SDL_SCANCODE_B, DIK_B}, {SDL_SCANCODE_C, DIK_C}, {SDL_SCANCODE_D, DIK_D},
    {SDL_SCANCODE_E, DIK_E}, {SDL_SCANCODE_F, DIK_F}, {SDL_SCANCODE_G, DIK_G}, {SDL_SCANCODE_H, DIK_H},
    {SDL_SCANCODE_I, DIK_I}, {SDL_SCANCODE_J, DIK_J}, {SDL_SCANCODE_K, DIK_K}, {SDL_SCANCODE_L, DIK_L},
    {SDL_SCANCODE_M, DIK_M}, {SDL_SCANCODE_N, DIK_N}, {SDL_SCANCODE_O, DIK_O}, {SDL_SCANCODE_P, DIK_P},
    {SDL_SCANCODE_Q, DIK_Q}, {SDL_SCANCODE_R, DIK_R}, {SDL_SCANCODE_S, DIK_S}, {SDL_SCANCODE_T, DIK_T},
    {SDL_SCANCODE_U, DIK_U}, {SDL_SCANCODE_V, DIK_V}, {SDL_SCANCODE_W, DIK_W}, {SDL_SCANCODE_X, DIK_X},
    {SDL_SCANCODE_Y, DIK_Y}, {SDL_SCANCODE_Z, DIK_Z},
    {SDL_SCANCODE_1, DIK_1}, {SDL_SCANCODE_2, DIK_2}, {SDL_SCANCODE_3, DIK_3}, {SDL_SCANCODE_4, DIK_4},
    {SDL_SCANCODE_5, DIK_5}, {SDL_SCANCODE_6, DIK_6}, {SDL_SCANCODE_7, DIK_7}, {SDL_SCANCODE_8, DIK_8},
    {SDL_SCANCODE_9, DIK_9}, {SDL_SCANCODE_0, DIK_0},
    {SDL_SCANCODE_ESCAPE, DIK_ESCAPE},
    {SDL_SCANCODE_F1, DIK_F1}, {SDL_SCANCODE_F2, DIK_F2}, {SDL_SCANCODE_F3, DIK_F3}, {SDL_SCANCODE_F4, DIK_F4},
    {SDL_SCANCODE_F5, DIK_F5}, {SDL_SCANCODE_F6, DIK_F6}, {SDL_SCANCODE_F7, DIK_F7}, {SDL_SCANCODE_F8, DIK_F8},
    {SDL_SCANCODE_F9, DIK_F9}, {SDL_SCANCODE_F10, DIK_F10}, {SDL_SCANCODE_F11, DIK_F11},
    {SDL_SCANCODE_F12, DIK_F12},
    {SDL_SCANCODE_RETURN, DIK_RETURN}, {SDL_SCANCODE_BACKSPACE, DIK_BACK}, {SDL_SCANCODE_TAB, DIK_TAB},
    {SDL_SCANCODE_SPACE, DIK_SPACE}, {SDL_SCANCODE_MINUS, DIK_MINUS}, {SDL_SCANCODE_EQUALS, DIK_EQUALS},
    {SDL_SCANCODE_LEFTBRACKET, DIK_LBRACKET}, {SDL_SCANCODE_RIGHTBRACKET, DIK_RBRACKET},
    {SDL_SCANCODE_BACKSLASH, DIK_BACKSLASH}, {SDL_SCANCODE_SEMICOLON, DIK_SEMICOLON},
    {SDL_SCANCODE_APOSTROPHE, DIK_APOSTROPHE}, {SDL_SCANCODE_COMMA, DIK_COMMA},
    {SDL_SCANCODE_PERIOD, DIK_PERIOD}, {SDL_SCANCODE_SLASH, DIK_SLASH}, {SDL_SCANCODE_GRAVE, DIK_GRAVE},
    {SDL_SCANCODE_LEFT, DIK_LEFT}, {SDL_SCANCODE_RIGHT, DIK_RIGHT}, {SDL_SCANCODE_UP, DIK_UP},
    {SDL_SCANCODE_DOWN, DIK_DOWN}, {SDL_SCANCODE_HOME, DIK_HOME}, {SDL_SCANCODE_END, DIK_END},
    {SDL_SCANCODE_PAGEUP, DIK_PRIOR}, {SDL_SCANCODE_PAGEDOWN, DIK_NEXT}, {SDL_SCANCODE_INSERT, DIK_INSERT},
    {SDL_SCANCODE_DELETE, DIK_DELETE},
    {SDL_SCANCODE_KP_1, DIK_NUMPAD1}, {SDL_SCANCODE_KP_2, DIK_NUMPAD2}, {SDL_SCANCODE_KP_3, DIK_NUMPAD3},
    {SDL_SCANCODE_KP_4, DIK_NUMPAD4}, {SDL_SCANCODE_KP_5, DIK_NUMPAD5}, {SDL_SCANCODE_KP_6, DIK_NUMPAD6},
    {SDL_SCANCODE_KP_7, DIK_NUMPAD7}, {SDL_SCANCODE_KP_8, DIK_NUMPAD8}, {SDL_SCANCODE_KP_9, DIK_NUMPAD9},
    {SDL_SCANCODE_KP_0, DIK_NUMPAD0}, {SDL_SCANCODE_KP_DIVIDE, DIK_DIVIDE},
    {SDL_SCANCODE_KP_MULTIPLY, DIK_MULTIPLY}, {SDL_SCANCODE_KP_MINUS, DIK_SUBTRACT},
    {SDL_SCANCODE_KP_PLUS, DIK_ADD}, {SDL_SCANCODE_KP_ENTER, DIK_NUMPADENTER},
    {SDL_SCANCODE_KP_PERIOD, DIK_DECIMAL},
    {SDL_SCANCODE_LSHIFT, DIK_LSHIFT}, {SDL_SCANCODE_RSHIFT, DIK_RSHIFT}, {SDL_SCANCODE_LCTRL, DIK_LCONTROL},
    {SDL_SCANCODE_RCTRL, DIK_RCONTROL}, {SDL_SCANCODE_LALT, DIK_LMENU}, {SDL_SCANCODE_RALT, DIK_RMENU},
    {SDL_SCANCODE_LGUI, DIK_LWIN}, {SDL_SCANCODE_RGUI, DIK_RWIN}, {SDL_SCANCODE_CAPSLOCK, DIK_CAPITAL},
    // The key beside Enter on ISO keyboards sends the same scan code as the backslash key.
    {SDL_SCANCODE_NONUSHASH, DIK_BACKSLASH},
};

// Inverts nothing, merely spreads kKeys out by scancode so that dikOfScancode() is a plain index.
// Scancodes without a row keep the 0 from the value-initialised array, which callers read as "no
// such key".
constexpr std::array<BYTE, SDL_NUM_SCANCODES> makeDikTable()
{
    std::array<BYTE, SDL_NUM_SCANCODES> table{};
    for (const KeyPair& k : kKeys)
        table[k.sdl] = k.dik;
    return table;
}
constexpr std::array<BYTE, SDL_NUM_SCANCODES> kDikOfScancode = makeDikTable();

// SDL mouse buttons 1..8 (left, middle, right, X1, X2 ...) in DirectInput's order.
int diButtonOf(Uint8 sdlButton)
{
    // SDL counts middle as 2 and right as 3, so those two are swapped; from 4 up the numbers just
    // shift down by one. X1, button 4, gives 3, and button 8 gives 7, the last slot of
    // MouseTotals::buttons. Button 9 or 0 gives -1 and is dropped by the caller.
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return sdlButton >= 4 && sdlButton <= 8 ? sdlButton - 1 : -1;
    }
}

// Fed by the event watch; never held while calling SDL.
struct EventState {
    // Not recursive: an SDL call made while holding it could queue an event, run watchEvents() on
    // the same thread and block there for good.
    std::mutex mutex;
    bool keys[SDL_NUM_SCANCODES] = {};
    MouseTotals mouse;
    uint32_t focusLosses = 0;
    // Bit sets of presses not yet taken, by joystick instance id; a joystick with none has no
    // entry.
    std::map<SDL_JoystickID, uint32_t> controllerTaps;
};

EventState& events()
{
    static EventState* state = new EventState;   // outlives every static destructor
    return *state;
}

// Runs on the thread that queues the event, so each case locks briefly and makes no SDL call. It
// must not take inputMutex(): a caller may hold that during an SDL call that queues an event, and
// would then wait for itself.
int SDLCALL watchEvents(void*, SDL_Event* e)
{
    EventState& s = events();
    switch (e->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const int code = e->key.keysym.scancode;
        // Scancode 0 is SDL_SCANCODE_UNKNOWN and stands for no particular key; the upper bound
        // keeps the index inside keys.
        if (code > 0 && code < SDL_NUM_SCANCODES) {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.keys[code] = e->type == SDL_KEYDOWN;
        }
        break;
    }
    case SDL_CONTROLLERBUTTONDOWN:
        // The taps are kept in 32 bits, and shifting by 32 or more would be undefined.
        if (e->cbutton.button < 32) {
            std::lock_guard<std::mutex> lock(s.mutex);
            // A first press creates the entry as 0. Further presses are OR-ed in until someone
            // takes them: buttons 0 and 3 give 1 | 8 = 9. Releases are left out on purpose of the
            // mask, so they cannot erase a tap.
            s.controllerTaps[e->cbutton.which] |= 1u << e->cbutton.button;
        }
        break;
    case SDL_CONTROLLERDEVICEREMOVED: {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Drops untaken taps, as otherwise the entry of a departed joystick would stay in the map.
        s.controllerTaps.erase(e->cdevice.which);
        break;
    }
    case SDL_MOUSEMOTION: {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Running sums are never reset here, so a reader gets its movement by subtracting the
        // totals it saw last.
        s.mouse.x += e->motion.xrel;
        s.mouse.y += e->motion.yrel;
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const int button = diButtonOf(e->button.button);
        if (button >= 0) {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.mouse.buttons[button] = e->type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0;
        }
        break;
    }
    case SDL_MOUSEWHEEL: {
        // A flipped wheel reports the opposite sign, which is undone here: y = -2 while flipped
        // becomes 2 notches and adds 240.
        int64_t notches = e->wheel.y;
        if (e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            notches = -notches;
        std::lock_guard<std::mutex> lock(s.mutex);
        s.mouse.wheel += notches * kWheelDelta;
        break;
    }
    case SDL_WINDOWEVENT:
        if (e->window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            // Keys and buttons let go while another window has the focus never report their
            // release here.
            std::lock_guard<std::mutex> lock(s.mutex);
            // Counted under the same lock that clears the keys and buttons. Movement sums and
            // controller taps survive a focus loss.
            ++s.focusLosses;
            std::memset(s.keys, 0, sizeof s.keys);
            std::memset(s.mouse.buttons, 0, sizeof s.mouse.buttons);
        }
        break;
    default:
        break;
    }
    // SDL ignores what a watch returns; the value matters only for an event filter.
    return 1;
}

// Both variables are plain, not atomic; ensureSdl() changes them under its caller's hold on
// inputMutex().
bool g_started = false;
uint32_t g_generation = 0;

} // namespace

std::mutex& inputMutex()
{
    static std::mutex* mutex = new std::mutex;   // outlives every static destructor
    return *mutex;
}

namespace {

// SDL keeps per-thread state (its error text, among others) for every thread that calls it, and
// frees it only for threads it created itself. Threads of the program's own that call in here
// give it back when they end.
struct SdlThreadState {
    ~SdlThreadState() { SDL_TLSCleanup(); }
};

} // namespace

bool ensureSdl()
{
    thread_local SdlThreadState threadState;   // made on a thread's first call, which arranges the release
    static_cast<void>(threadState);
    // The flag alone is not enough, since other code in the process can shut SDL down;
    // SDL_WasInit() reveals that.
    if (g_started && SDL_WasInit(SDL_INIT_GAMECONTROLLER))
        return true;
    if (g_started) {
        // SDL was shut down under us: its handles and our event watch went with it.
        ++g_generation;
        // Cleared at once so that, if the restart below fails, later attempts do not raise the
        // generation again for the same shutdown.
        g_started = false;
    }
    // Pads are read whether or not our window has the focus, as XInput does.
    SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1", SDL_HINT_DEFAULT);
    // Removing first keeps a single registration when an earlier attempt failed after adding the
    // watch. Registered twice, it would count every mouse movement double.
    SDL_DelEventWatch(watchEvents, nullptr);
    SDL_AddEventWatch(watchEvents, nullptr);
    // On failure g_started stays false, so the next call tries again.
    if (SDL_InitSubSystem(kSubsystems) != 0)
        return false;
    g_started = true;
    return true;
}

uint32_t sdlGeneration()
{
    return g_generation;
}

std::vector<JoystickInfo> attachedJoysticks()
{
    // Must come before the count, because it can change which devices are in the list.
    SDL_JoystickUpdate();
    std::vector<JoystickInfo> list;
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        JoystickInfo info;
        // The instance id stays with a device while it is attached, whereas the index i can shift
        // when devices come or go. A negative id means the index no longer names a device.
        info.id = SDL_JoystickGetDeviceInstanceID(i);
        if (info.id < 0)
            continue;
        info.deviceIndex = i;
        info.vendor = SDL_JoystickGetDeviceVendor(i);
        info.product = SDL_JoystickGetDeviceProduct(i);
        info.gameController = SDL_IsGameController(i) == SDL_TRUE;
        const char* name = SDL_JoystickNameForIndex(i);
        // SDL may have no name for a device, and building a std::string from null is undefined.
        info.name = name ? name : "Joystick";
        list.push_back(std::move(info));
    }
    return list;
}

BYTE dikOfScancode(SDL_Scancode code)
{
    return code >= 0 && code < SDL_NUM_SCANCODES ? kDikOfScancode[code] : 0;
}

SDL_Scancode scancodeOfDik(BYTE dik)
{
    // DIK_BACKSLASH yields SDL_SCANCODE_BACKSLASH because the NONUSHASH row comes last in kKeys;
    // keep it there.
    for (const KeyPair& k : kKeys)
        if (k.dik == dik)
            return k.sdl;
    return SDL_SCANCODE_UNKNOWN;
}

void readKeyboard(BYTE out[256])
{
    std::memset(out, 0, 256);
    EventState& s = events();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Bytes are only ever set, not cleared, in this loop, so a code shared by two keys reads as
    // down while either is held.
    for (const KeyPair& k : kKeys)
        if (s.keys[k.sdl])
            out[k.dik] = 0x80;
}

MouseTotals mouseTotals()
{
    EventState& s = events();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.mouse;
}

uint32_t takeControllerTaps(SDL_JoystickID id)
{
    EventState& s = events();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto found = s.controllerTaps.find(id);
    if (found == s.controllerTaps.end())
        return 0;
    // Copied before the erase, which invalidates the iterator.
    const uint32_t taps = found->second;
    s.controllerTaps.erase(found);
    return taps;
}

uint32_t focusLosses()
{
    EventState& s = events();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.focusLosses;
}

std::u16string toUtf16(const std::string& utf8)
{
    std::u16string out;
    // The + 1 passes the terminating zero through the conversion, and the loop below relies on it
    // to stop. Naming the byte order keeps a byte order mark out of the result.
    char* converted = SDL_iconv_string("UTF-16LE", "UTF-8", utf8.c_str(), utf8.size() + 1);
    if (!converted)
        return out;
    // SDL ends the result with a wide terminator; copy byte-wise, the buffer need not be aligned.
    for (const char* p = converted;; p += 2) {
        char16_t unit;
        std::memcpy(&unit, p, sizeof unit);
        if (unit == 0)
            break;
        out.push_back(unit);
    }
    SDL_free(converted);
    return out;
}

} // namespace twinput
