/*
 * Checks the keyboard and mouse half of a DirectInput 8 interface that takes its input from SDL.
 * The tests push made-up SDL events, then read the result back with GetDeviceState, so an
 * expectation covers the whole path from event to device state. A device has to be given its data
 * format before it can be acquired, and has to be acquired before it can be read; the fixture's
 * open helper does these steps in order. Later tests cover relative mouse movement, the return
 * codes of calls made out of order, loss of focus, and device enumeration. Devices are COM-style
 * objects, which the tests release when done.
 */
#include "dinput.h"
#include "input_fixture.h"

#include <cstring>
#include <string>

namespace {

// The scan codes the game's default key bindings name by number.
static_assert(DIK_C == 46 && DIK_P == 25 && DIK_W == 17 && DIK_H == 35 && DIK_X == 45 && DIK_SEMICOLON == 39);
static_assert(DIK_V == 47 && DIK_J == 36 && DIK_RETURN == 28 && DIK_F1 == 59 && DIK_F2 == 60 && DIK_F6 == 64);
// Extended keys have the high bit set on top of the code of their numeric pad twin: DIK_RIGHT is
// 205 = 77 + 128, and 77 is DIK_NUMPAD6. Bindings by number depend on the two staying apart.
static_assert(DIK_SPACE == 57 && DIK_RIGHT == 205 && DIK_NUMPAD6 == 77 && DIK_NUMPAD9 == 73 && DIK_END == 207);
static_assert(DIK_LEFT == 203 && DIK_NUMPAD4 == 75 && DIK_NUMPAD7 == 71 && DIK_DELETE == 211 && DIK_UP == 200);
static_assert(DIK_NUMPAD8 == 72 && DIK_NUMPAD1 == 79 && DIK_PRIOR == 201 && DIK_DOWN == 208 && DIK_NUMPAD5 == 76);
static_assert(DIK_NUMPAD3 == 81 && DIK_NEXT == 209 && DIK_R == 19 && DIK_RBRACKET == 27 && DIK_COMMA == 51);
static_assert(DIK_MINUS == 12 && DIK_A == 30 && DIK_LBRACKET == 26 && DIK_M == 50 && DIK_Z == 44 && DIK_E == 18);
static_assert(DIK_K == 37 && DIK_N == 49 && DIK_BACK == 14 && DIK_1 == 2 && DIK_I == 23 && DIK_B == 48);
static_assert(DIK_EQUALS == 13 && DIK_D == 32 && DIK_O == 24 && DIK_G == 34 && DIK_S == 31 && DIK_L == 38);
static_assert(DIK_F == 33 && DIK_INSERT == 210);

// One key: the SDL scancode that is pushed and the index of the byte that must answer in the
// 256-byte keyboard state.
struct KeyCase {
    SDL_Scancode sdl;
    int dik;
};

// The mapping is not one to one: SDL's BACKSLASH and NONUSHASH both land on DIK_BACKSLASH. That
// works in one loop because a key is released before the next is pressed.
const KeyCase kKeyCases[] = {
    {SDL_SCANCODE_A, DIK_A}, {SDL_SCANCODE_B, DIK_B}, {SDL_SCANCODE_C, DIK_C}, {SDL_SCANCODE_D, DIK_D},
    {SDL_SCANCODE_E, DIK_E}, {SDL_SCANCODE_F, DIK_F}, {SDL_SCANCODE_G, DIK_G}, {SDL_SCANCODE_H, DIK_H},
    {SDL_SCANCODE_I, DIK_I}, {SDL_SCANCODE_J, DIK_J}, {SDL_SCANCODE_K, DIK_K}, {SDL_SCANCODE_L, DIK_L},
    {SDL_SCANCODE_M, DIK_M}, {SDL_SCANCODE_N, DIK_N}, {SDL_SCANCODE_O, DIK_O}, {SDL_SCANCODE_P, DIK_P},
    {SDL_SCANCODE_Q, DIK_Q}, {SDL_SCANCODE_R, DIK_R}, {SDL_SCANCODE_S, DIK_S}, {SDL_SCANCODE_T, DIK_T},
    {SDL_SCANCODE_U, DIK_U}, {SDL_SCANCODE_V, DIK_V}, {SDL_SCANCODE_W, DIK_W}, {SDL_SCANCODE_X, DIK_X},
    {SDL_SCANCODE_Y, DIK_Y}, {SDL_SCANCODE_Z, DIK_Z},
    {SDL_SCANCODE_1, DIK_1}, {SDL_SCANCODE_2, DIK_2}, {SDL_SCANCODE_3, DIK_3}, {SDL_SCANCODE_4, DIK_4},
    {SDL_SCANCODE_5, DIK_5}, {SDL_SCANCODE_6, DIK_6}, {SDL_SCANCODE_7, DIK_7}, {SDL_SCANCODE_8, DIK_8},
    {SDL_SCANCODE_9, DIK_9}, {SDL_SCANCODE_0, DIK_0}, {SDL_SCANCODE_ESCAPE, DIK_ESCAPE},
    {SDL_SCANCODE_F1, DIK_F1}, {SDL_SCANCODE_F2, DIK_F2}, {SDL_SCANCODE_F3, DIK_F3}, {SDL_SCANCODE_F4, DIK_F4},
    {SDL_SCANCODE_F5, DIK_F5}, {SDL_SCANCODE_F6, DIK_F6}, {SDL_SCANCODE_F7, DIK_F7}, {SDL_SCANCODE_F8, DIK_F8},
    {SDL_SCANCODE_F9, DIK_F9}, {SDL_SCANCODE_F10, DIK_F10}, {SDL_SCANCODE_F11, DIK_F11},
    {SDL_SCANCODE_F12, DIK_F12}, {SDL_SCANCODE_RETURN, DIK_RETURN}, {SDL_SCANCODE_BACKSPACE, DIK_BACK},
    {SDL_SCANCODE_TAB, DIK_TAB}, {SDL_SCANCODE_SPACE, DIK_SPACE}, {SDL_SCANCODE_MINUS, DIK_MINUS},
    {SDL_SCANCODE_EQUALS, DIK_EQUALS}, {SDL_SCANCODE_LEFTBRACKET, DIK_LBRACKET},
    {SDL_SCANCODE_RIGHTBRACKET, DIK_RBRACKET}, {SDL_SCANCODE_BACKSLASH, DIK_BACKSLASH},
    {SDL_SCANCODE_NONUSHASH, DIK_BACKSLASH}, {SDL_SCANCODE_SEMICOLON, DIK_SEMICOLON},
    {SDL_SCANCODE_APOSTROPHE, DIK_APOSTROPHE}, {SDL_SCANCODE_COMMA, DIK_COMMA}, {SDL_SCANCODE_PERIOD, DIK_PERIOD},
    {SDL_SCANCODE_SLASH, DIK_SLASH}, {SDL_SCANCODE_LEFT, DIK_LEFT}, {SDL_SCANCODE_RIGHT, DIK_RIGHT},
    {SDL_SCANCODE_UP, DIK_UP}, {SDL_SCANCODE_DOWN, DIK_DOWN}, {SDL_SCANCODE_HOME, DIK_HOME},
    {SDL_SCANCODE_END, DIK_END}, {SDL_SCANCODE_PAGEUP, DIK_PRIOR}, {SDL_SCANCODE_PAGEDOWN, DIK_NEXT},
    {SDL_SCANCODE_INSERT, DIK_INSERT}, {SDL_SCANCODE_DELETE, DIK_DELETE}, {SDL_SCANCODE_KP_1, DIK_NUMPAD1},
    {SDL_SCANCODE_KP_2, DIK_NUMPAD2}, {SDL_SCANCODE_KP_3, DIK_NUMPAD3}, {SDL_SCANCODE_KP_4, DIK_NUMPAD4},
    {SDL_SCANCODE_KP_5, DIK_NUMPAD5}, {SDL_SCANCODE_KP_6, DIK_NUMPAD6}, {SDL_SCANCODE_KP_7, DIK_NUMPAD7},
    {SDL_SCANCODE_KP_8, DIK_NUMPAD8}, {SDL_SCANCODE_KP_9, DIK_NUMPAD9}, {SDL_SCANCODE_KP_0, DIK_NUMPAD0},
    {SDL_SCANCODE_KP_DIVIDE, DIK_DIVIDE}, {SDL_SCANCODE_KP_MULTIPLY, DIK_MULTIPLY},
    {SDL_SCANCODE_KP_MINUS, DIK_SUBTRACT}, {SDL_SCANCODE_KP_PLUS, DIK_ADD}, {SDL_SCANCODE_KP_ENTER, DIK_NUMPADENTER},
    {SDL_SCANCODE_KP_PERIOD, DIK_DECIMAL}, {SDL_SCANCODE_LSHIFT, DIK_LSHIFT}, {SDL_SCANCODE_RSHIFT, DIK_RSHIFT},
    {SDL_SCANCODE_LCTRL, DIK_LCONTROL}, {SDL_SCANCODE_RCTRL, DIK_RCONTROL}, {SDL_SCANCODE_LALT, DIK_LMENU},
    {SDL_SCANCODE_RALT, DIK_RMENU}, {SDL_SCANCODE_LGUI, DIK_LWIN}, {SDL_SCANCODE_RGUI, DIK_RWIN},
    {SDL_SCANCODE_CAPSLOCK, DIK_CAPITAL}, {SDL_SCANCODE_GRAVE, DIK_GRAVE},
};

// Adds to the base fixture, which supplies di_, a way to bring a system device to the acquired
// state in one call. The caller owns the returned device and must release it.
class KeyboardMouseTest : public DirectInputTest {
protected:
    // The framework's set-up of a keyboard or mouse: format, non-exclusive foreground, acquire.
    IDirectInputDevice8A* open(const GUID& which, const DIDATAFORMAT& format, DWORD level = DISCL_NONEXCLUSIVE |
                                                                                         DISCL_FOREGROUND)
    {
        // Starts as null so that a failed CreateDevice can be told apart below. The checks are
        // EXPECT, since ASSERT cannot be used in a function that returns a value; callers assert
        // on the pointer instead.
        IDirectInputDevice8A* device = nullptr;
        EXPECT_EQ(di_->CreateDevice(which, &device, nullptr), DI_OK);
        if (!device)
            return nullptr;
        // The format has to come before Acquire, which answers DIERR_INVALIDPARAM without one.
        EXPECT_EQ(device->SetDataFormat(&format), DI_OK);
        EXPECT_EQ(device->SetCooperativeLevel(testWindow(), level), DI_OK);
        EXPECT_EQ(device->Acquire(), DI_OK);
        return device;
    }
};

// Presses and releases one key at a time, reading the full state after each change, so a wrong
// mapping shows up at the key that causes it.
TEST_F(KeyboardMouseTest, EveryKeyReachesItsScanCodeDownAndUp)
{
    IDirectInputDevice8A* keyboard = open(GUID_SysKeyboard, c_dfDIKeyboard);
    ASSERT_NE(keyboard, nullptr);
    // One byte per DIK code, the size that c_dfDIKeyboard demands of GetDeviceState.
    BYTE keys[256];
    for (const KeyCase& k : kKeyCases) {
        SCOPED_TRACE(SDL_GetScancodeName(k.sdl));
        pushKey(k.sdl, true);
        ASSERT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DI_OK);
        // Looks at all 256 codes, not just the expected one, so a key that also sets a second byte
        // fails. For A, keys[30] must be 0x80 and the rest 0.
        for (int code = 0; code < 256; ++code)
            ASSERT_EQ(keys[code], code == k.dik ? 0x80 : 0) << "scan code " << code;
        pushKey(k.sdl, false);
        ASSERT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DI_OK);
        ASSERT_EQ(keys[k.dik], 0);
    }
    // A key without a scan code of ours leaves the state alone.
    pushKey(SDL_SCANCODE_F13, true);
    ASSERT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DI_OK);
    for (BYTE b : keys)
        EXPECT_EQ(b, 0);
    pushKey(SDL_SCANCODE_F13, false);
    keyboard->Release();
}

// Follows two mice through pushed events. Movement and wheel are sums that a read resets, while
// buttons are levels that last until an up event.
TEST_F(KeyboardMouseTest, MouseReportsMovementSinceLastReadWheelAndButtons)
{
    IDirectInputDevice8A* mouse = open(GUID_SysMouse, c_dfDIMouse2);
    ASSERT_NE(mouse, nullptr);

    SDL_Event e{};
    // Two motion events arrive before the first read, so the device has to add them up rather than
    // keep the latest.
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = 5;
    e.motion.yrel = -3;
    push(e);
    e.motion.xrel = 2;
    e.motion.yrel = 2;
    push(e);
    e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = 1;
    push(e);
    push(e);
    e.wheel.y = 1;
    e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;   // a "natural" scroll towards the user
    push(e);
    // The event is reused, so the direction must be set back. Left flipped, the next step of 2
    // would be subtracted and the wheel total would be 1 + 1 - 1 - 2 = -1.
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    e.wheel.y = 2;
    push(e);
    // SDL numbers left 1, middle 2, right 3, X1 4, X2 5; DirectInput left, right, middle, X1, X2.
    for (Uint8 button : {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_X1}) {
        e = {};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = button;
        e.button.state = SDL_PRESSED;
        push(e);
    }

    DIMOUSESTATE2 state;
    ASSERT_EQ(mouse->GetDeviceState(sizeof state, &state), DI_OK);
    // 5 + 2 across, and -3 + 2 = -1 down on the next line.
    EXPECT_EQ(state.lX, 7);
    EXPECT_EQ(state.lY, -1);
    // The wheel steps add up to 1 + 1 - 1 + 2 = 3, the flipped one counting as negative, and one
    // step is worth 120 units.
    EXPECT_EQ(state.lZ, 3 * 120);
    // Left is index 0, right index 1, and X1 index 3; middle stays up at index 2. Using SDL's
    // number minus one would put right (3) at index 2 and fail here.
    const BYTE expected[8] = {0x80, 0x80, 0, 0x80, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(state.rgbButtons, expected, 8), 0);

    // Relative: nothing moved since the last read; buttons stay down until released.
    ASSERT_EQ(mouse->GetDeviceState(sizeof state, &state), DI_OK);
    EXPECT_EQ(state.lX, 0);
    EXPECT_EQ(state.lY, 0);
    EXPECT_EQ(state.lZ, 0);
    EXPECT_EQ(state.rgbButtons[0], 0x80);

    e = {};
    e.type = SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    // Only the button number changes between these pushes; the event type stays SDL_MOUSEBUTTONUP.
    push(e);
    e.button.button = SDL_BUTTON_RIGHT;
    push(e);
    e.button.button = SDL_BUTTON_X1;
    push(e);
    e = {};
    e.type = SDL_MOUSEMOTION;
    // Pushed before the second device is acquired, so this movement belongs to the first device
    // alone.
    e.motion.xrel = -4;
    push(e);

    // A device acquired now starts from here; the 16-byte format reads the head of the state.
    IDirectInputDevice8A* second = open(GUID_SysMouse, c_dfDIMouse);
    ASSERT_NE(second, nullptr);
    DIMOUSESTATE small;
    // The size must match the device's own format: DIMOUSESTATE2 has 20 bytes, with eight buttons,
    // against 16 for DIMOUSESTATE with four.
    EXPECT_EQ(second->GetDeviceState(sizeof state, &state), DIERR_INVALIDPARAM);
    ASSERT_EQ(second->GetDeviceState(sizeof small, &small), DI_OK);
    EXPECT_EQ(small.lX, 0);
    ASSERT_EQ(mouse->GetDeviceState(sizeof state, &state), DI_OK);
    // The second device's read has not used up this movement: each device keeps its own starting
    // point.
    EXPECT_EQ(state.lX, -4);
    EXPECT_EQ(state.rgbButtons[0], 0);
    second->Release();
    mouse->Release();
}

// Walks one keyboard from created to acquired and back, checking the return code of calls made too
// early, twice, or with wrong arguments.
TEST_F(KeyboardMouseTest, DeviceCallsFollowTheAcquireRules)
{
    IDirectInputDevice8A* keyboard = nullptr;
    ASSERT_EQ(di_->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
    BYTE keys[256];
    EXPECT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DIERR_NOTACQUIRED);
    EXPECT_EQ(keyboard->Acquire(), DIERR_INVALIDPARAM);   // no data format yet
    // A mouse format does not fit a keyboard, and the refusal leaves the device free to take the
    // right format below.
    EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIMouse2), DIERR_INVALIDPARAM);
    // The level needs one flag from each pair: exclusive or non-exclusive, and foreground or
    // background. Here the second is absent, next the window is null, and then the flags are
    // complete but the combination is not offered.
    EXPECT_EQ(keyboard->SetCooperativeLevel(testWindow(), DISCL_NONEXCLUSIVE), DIERR_INVALIDPARAM);
    EXPECT_EQ(keyboard->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DIERR_INVALIDPARAM);
    EXPECT_EQ(keyboard->SetCooperativeLevel(testWindow(), DISCL_EXCLUSIVE | DISCL_BACKGROUND), DIERR_UNSUPPORTED);
    ASSERT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    ASSERT_EQ(keyboard->SetCooperativeLevel(testWindow(), DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    // DI_NOEFFECT is a success code, so callers testing with FAILED may acquire twice without
    // harm.
    EXPECT_EQ(keyboard->Acquire(), DI_NOEFFECT);
    // The format is fixed while the device is acquired, even when the same one is given again.
    EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DIERR_ACQUIRED);
    EXPECT_EQ(keyboard->GetDeviceState(100, keys), DIERR_INVALIDPARAM);
    // A keyboard needs no polling, so Poll does nothing while acquired; after Unacquire it reports
    // the missing acquisition instead.
    EXPECT_EQ(keyboard->Poll(), DI_NOEFFECT);
    EXPECT_EQ(keyboard->Unacquire(), DI_OK);
    EXPECT_EQ(keyboard->Unacquire(), DI_NOEFFECT);
    EXPECT_EQ(keyboard->Poll(), DIERR_NOTACQUIRED);
    keyboard->Release();
}

// Opens the same keyboard twice, in foreground and background mode, to show that losing focus
// affects only the first.
TEST_F(KeyboardMouseTest, FocusLossLosesForegroundInputUntilReacquired)
{
    IDirectInputDevice8A* keyboard = open(GUID_SysKeyboard, c_dfDIKeyboard);
    IDirectInputDevice8A* background = open(GUID_SysKeyboard, c_dfDIKeyboard, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    ASSERT_TRUE(keyboard && background);
    // A goes down while the window has focus, and its release is pushed only at the end of the
    // test.
    pushKey(SDL_SCANCODE_A, true);

    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    push(e);

    BYTE keys[256];
    // The loss is reported once. That read also ends the acquisition, so the next one gets the
    // ordinary DIERR_NOTACQUIRED.
    EXPECT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DIERR_INPUTLOST);
    EXPECT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DIERR_NOTACQUIRED);
    // The framework's recovery: acquire again, repeating while the input is reported lost.
    HRESULT hr;
    int tries = 0;
    // The counter rises only while the input is reported lost, which limits the loop to 100
    // Acquire calls. No focus-gained event has been pushed, yet Acquire is expected to succeed.
    do {
        hr = keyboard->Acquire();
    } while (hr == DIERR_INPUTLOST && ++tries < 100);
    EXPECT_EQ(hr, DI_OK);
    ASSERT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DI_OK);
    EXPECT_EQ(keys[DIK_A], 0);   // a key held across the focus change does not stay stuck

    // The background device reads on without being acquired again.
    ASSERT_EQ(background->GetDeviceState(sizeof keys, keys), DI_OK);
    pushKey(SDL_SCANCODE_A, false);
    background->Release();
    keyboard->Release();
}

// Context handed to collect through its ref pointer. Since collect appends, a fresh one is used
// for each enumeration.
struct Seen {
    std::vector<DIDEVICEINSTANCEA> devices;
    // Number of devices after which to stop; 0 means no limit.
    int stopAfter = 0;
};

// Copies the record, so the list stays usable after the enumeration ends. With stopAfter 1, the
// first push makes the size 1 and the answer DIENUM_STOP; with 0 the test short-circuits and it
// carries on.
BOOL CALLBACK collect(LPCDIDEVICEINSTANCEA inst, LPVOID ref)
{
    auto* seen = static_cast<Seen*>(ref);
    seen->devices.push_back(*inst);
    return seen->stopAfter && static_cast<int>(seen->devices.size()) >= seen->stopAfter ? DIENUM_STOP
                                                                                      : DIENUM_CONTINUE;
}

TEST_F(KeyboardMouseTest, WithNoPadsTheMouseAndKeyboardAreEnumerated)
{
    Seen all;
    ASSERT_EQ(di_->EnumDevices(DI8DEVCLASS_ALL, collect, &all, DIEDFL_ATTACHEDONLY), DI_OK);
    ASSERT_EQ(all.devices.size(), 2u);
    // The type is only the low byte of dwDevType, with the subtype above it, so the macro is
    // needed before comparing. The order, mouse before keyboard, is part of what is checked.
    EXPECT_EQ(GET_DIDEVICE_TYPE(all.devices[0].dwDevType), DI8DEVTYPE_MOUSE);
    EXPECT_EQ(all.devices[0].guidInstance, GUID_SysMouse);
    EXPECT_EQ(GET_DIDEVICE_TYPE(all.devices[1].dwDevType), DI8DEVTYPE_KEYBOARD);
    EXPECT_EQ(all.devices[1].guidInstance, GUID_SysKeyboard);
    EXPECT_EQ(all.devices[1].dwSize, sizeof(DIDEVICEINSTANCEA));

    Seen pads;
    ASSERT_EQ(di_->EnumDevices(DI8DEVCLASS_GAMECTRL, collect, &pads, DIEDFL_ATTACHEDONLY), DI_OK);
    EXPECT_TRUE(pads.devices.empty());
    Seen keyboards;
    // The filter may be a single device type as well as a device class.
    ASSERT_EQ(di_->EnumDevices(DI8DEVTYPE_KEYBOARD, collect, &keyboards, DIEDFL_ATTACHEDONLY), DI_OK);
    ASSERT_EQ(keyboards.devices.size(), 1u);
    Seen first;
    first.stopAfter = 1;
    // Stopping early from the callback still counts as success.
    ASSERT_EQ(di_->EnumDevices(DI8DEVCLASS_ALL, collect, &first, DIEDFL_ATTACHEDONLY), DI_OK);
    EXPECT_EQ(first.devices.size(), 1u);
}

TEST(DirectInputCreate, ChecksVersionInterfaceAndOffersWideNames)
{
    // Starts as a non-null dummy, so the null check below proves that a failed call clears the
    // output.
    LPVOID out = reinterpret_cast<LPVOID>(1);
    // DirectInput 8 accepts its own version only: 0x0700 is too old, and 0x0900 is newer than the
    // library.
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0700, IID_IDirectInput8A, &out, nullptr), DIERR_OLDDIRECTINPUTVERSION);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0900, IID_IDirectInput8A, &out, nullptr), DIERR_BETADIRECTINPUTVERSION);
    // A real interface, but one that belongs to devices and not to the object created here.
    EXPECT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInputDevice8A, &out, nullptr),
              DIERR_NOINTERFACE);

    IDirectInput8W* wide = nullptr;
    ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8W, reinterpret_cast<LPVOID*>(&wide),
                                 nullptr),
              DI_OK);
    std::u16string names;
    // Without captures the lambda converts to the plain function pointer EnumDevices wants, so the
    // string travels through ref.
    auto callback = [](LPCDIDEVICEINSTANCEW inst, LPVOID ref) -> BOOL {
        *static_cast<std::u16string*>(ref) += std::u16string(inst->tszProductName) + u";";
        return DIENUM_CONTINUE;
    };
    ASSERT_EQ(wide->EnumDevices(DI8DEVCLASS_ALL, callback, &names, DIEDFL_ATTACHEDONLY), DI_OK);
    // "Mouse;" has 6 characters and "Keyboard;" 9, hence 15. Comparing just the start tolerates
    // further devices listed after these two.
    EXPECT_EQ(names.substr(0, 15), u"Mouse;Keyboard;");
    IDirectInputDevice8W* device = nullptr;
    // GUID_XAxis names an axis object, not a device, so creation is refused and the pointer stays
    // null.
    EXPECT_EQ(wide->CreateDevice(GUID_XAxis, &device, nullptr), DIERR_DEVICENOTREG);
    EXPECT_EQ(device, nullptr);
    wide->Release();
}

} // namespace
