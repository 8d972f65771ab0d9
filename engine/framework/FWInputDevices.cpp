/*
 * Connects the device table to DirectInput, XInput and the Windows cursor. Set-up enumerates the
 * attached devices, wraps the usable ones in keyboard, mouse and pad objects that enter the table
 * themselves, and then adds the XInput pads. On a successful read, an update converts the hardware
 * state to the shared axis, button and key layout and ends with the base update, so watched inputs
 * see the new values. The window handle and the DirectInput interface are shared by the whole file
 * and must be set before a device is created.
 */
#include "FWInputDevices.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "com_wmi.h"
#include "wbemidl.h"
#include "windows.h"

namespace {

IDirectInput8A* g_directInput = nullptr;
// Used for the cooperative level and to turn the screen cursor into window coordinates.
HWND g_window = nullptr;

// Matches the number of entries in the table below. Keys from this position up to 255 are not
// written by the keyboard read.
constexpr int32_t kFrameworkKeyCount = 99;

// frameworkKeyIndex -> DirectInput scan code.
constexpr uint8_t kKeyScanCodes[kFrameworkKeyCount] = {
    DIK_A, DIK_B, DIK_C, DIK_D, DIK_E, DIK_F, DIK_G, DIK_H, DIK_I, DIK_J, DIK_K, DIK_L, DIK_M,
    DIK_N, DIK_O, DIK_P, DIK_Q, DIK_R, DIK_S, DIK_T, DIK_U, DIK_V, DIK_W, DIK_X, DIK_Y, DIK_Z,
    DIK_1, DIK_2, DIK_3, DIK_4, DIK_5, DIK_6, DIK_7, DIK_8, DIK_9, DIK_0,
    DIK_ESCAPE, DIK_F1, DIK_F2, DIK_F3, DIK_F4, DIK_F5, DIK_F6, DIK_F7, DIK_F8, DIK_F9, DIK_F10, DIK_F11, DIK_F12,
    DIK_RETURN, DIK_BACK, DIK_TAB, DIK_SPACE, DIK_MINUS, DIK_EQUALS, DIK_LBRACKET, DIK_RBRACKET, DIK_BACKSLASH,
    DIK_SEMICOLON, DIK_APOSTROPHE, DIK_COMMA, DIK_PERIOD, DIK_SLASH,
    DIK_LEFT, DIK_RIGHT, DIK_UP, DIK_DOWN, DIK_HOME, DIK_END, DIK_PRIOR, DIK_NEXT, DIK_INSERT, DIK_DELETE,
    DIK_NUMPAD1, DIK_NUMPAD2, DIK_NUMPAD3, DIK_NUMPAD4, DIK_NUMPAD5, DIK_NUMPAD6, DIK_NUMPAD7, DIK_NUMPAD8,
    DIK_NUMPAD9, DIK_NUMPAD0, DIK_DIVIDE, DIK_MULTIPLY, DIK_SUBTRACT, DIK_ADD, DIK_NUMPADENTER, DIK_DECIMAL,
    DIK_LSHIFT, DIK_RSHIFT, DIK_LCONTROL, DIK_RCONTROL, DIK_LMENU, DIK_RMENU, DIK_LWIN, DIK_RWIN, DIK_CAPITAL,
    DIK_GRAVE,
};

// XInput button bits in the order of buttons 10..25; the triggers (16, 17) have none.
constexpr WORD kXInputButtons[FW_BUTTON_COUNT] = {
    XINPUT_GAMEPAD_X,          XINPUT_GAMEPAD_A,     XINPUT_GAMEPAD_B,          XINPUT_GAMEPAD_Y,
    XINPUT_GAMEPAD_LEFT_SHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER, 0, 0,
    XINPUT_GAMEPAD_BACK,       XINPUT_GAMEPAD_START, XINPUT_GAMEPAD_LEFT_THUMB, XINPUT_GAMEPAD_RIGHT_THUMB,
    XINPUT_GAMEPAD_DPAD_UP,    XINPUT_GAMEPAD_DPAD_RIGHT, XINPUT_GAMEPAD_DPAD_DOWN, XINPUT_GAMEPAD_DPAD_LEFT,
};

// Offsets into the button arrays, which start at input index 10: the left trigger, input 16, is
// element 6.
constexpr int32_t kLeftTrigger = 16 - FW_FIRST_BUTTON;
constexpr int32_t kRightTrigger = 17 - FW_FIRST_BUTTON;
constexpr int32_t kPadUp = 22 - FW_FIRST_BUTTON;
constexpr int32_t kPadRight = 23 - FW_FIRST_BUTTON;
constexpr int32_t kPadDown = 24 - FW_FIRST_BUTTON;
constexpr int32_t kPadLeft = 25 - FW_FIRST_BUTTON;

void reacquire(IDirectInputDevice8A* device)
{
    // Retries only while DirectInput reports lost input. Other failures, such as the window not
    // being in front, end the loop, and a later update tries again.
    while (device->Acquire() == DIERR_INPUTLOST) {
    }
}

void releaseDevice(IDirectInputDevice8A* device)
{
    if (!device) return;
    // The device is given up before the reference is dropped.
    device->Unacquire();
    device->Release();
}

// Creates a DirectInput device with a data format and the framework's cooperative level; null when
// any of it fails.
IDirectInputDevice8A* createDevice(REFGUID instance, const DIDATAFORMAT& format)
{
    IDirectInputDevice8A* device = nullptr;
    if (FAILED(g_directInput->CreateDevice(instance, &device, nullptr)) || !device) return nullptr;
    // DirectInput needs the data format before the device can be acquired. The foreground level
    // means it delivers input only while the window is in front.
    if (FAILED(device->SetDataFormat(&format)) ||
        FAILED(device->SetCooperativeLevel(g_window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND))) {
        device->Release();
        return nullptr;
    }
    return device;
}

void createMouseDevice(const DIDEVICEINSTANCEA* instance)
{
    if (IDirectInputDevice8A* device = createDevice(instance->guidInstance, c_dfDIMouse2)) {
        // The result is not checked, because a failed read in update acquires the device again.
        device->Acquire();
        // The pointer is not kept here: the base constructor puts the object in the device table,
        // and deleteInputDevices frees it from there.
        new FWInputDeviceMouse(device);
    }
}

void createKeyboardDevice(const DIDEVICEINSTANCEA* instance)
{
    if (IDirectInputDevice8A* device = createDevice(instance->guidInstance, c_dfDIKeyboard)) {
        device->Acquire();
        new FWInputDeviceKeyboard(device);
    }
}

BOOL CALLBACK setAxisRange(const DIDEVICEOBJECTINSTANCEA* object, void* context)
{
    // EnumObjects hands back the device as its context and calls this once for each axis.
    auto* device = static_cast<IDirectInputDevice8A*>(context);
    DIPROPRANGE range{};
    range.diph.dwSize = sizeof range;
    range.diph.dwHeaderSize = sizeof range.diph;
    range.diph.dwHow = DIPH_BYID;
    range.diph.dwObj = object->dwType;
    // The same range as the framework's axes 0..5, so the pad update can copy DirectInput axis
    // values without scaling.
    range.lMin = -255;
    range.lMax = 255;
    return FAILED(device->SetProperty(DIPROP_RANGE, &range.diph)) ? DIENUM_STOP : DIENUM_CONTINUE;
}

void createDirectInputPad(const DIDEVICEINSTANCEA* instance)
{
    IDirectInputDevice8A* device = createDevice(instance->guidInstance, c_dfDIJoystick2);
    if (!device) return;
    // The XInput test is placed last since it queries the system's device list, which is slow; it
    // runs only for a pad that passed the other steps.
    if (FAILED(device->EnumObjects(&setAxisRange, device, DIDFT_AXIS)) || FAILED(device->Acquire()) ||
        FWInputDevicePad::isXInputDevice(instance->guidProduct.Data1)) {
        // An XInput pad is served by XInput; a device that cannot be set up is left out.
        releaseDevice(device);
        return;
    }
    auto* pad = new padRecord;
    pad->xinput = 0;
    pad->device = device;
    // From here the pad object owns both the record and the DirectInput device, and its destructor
    // releases them.
    new FWInputDevicePad(pad);
}

BOOL CALLBACK onEnumDevice(const DIDEVICEINSTANCEA* instance, void*)
{
    switch (GET_DIDEVICE_TYPE(instance->dwDevType)) {
    case DI8DEVTYPE_MOUSE: createMouseDevice(instance); break;
    case DI8DEVTYPE_KEYBOARD: createKeyboardDevice(instance); break;
    case DI8DEVTYPE_JOYSTICK:
    case DI8DEVTYPE_GAMEPAD: createDirectInputPad(instance); break;
    default: break;
    }
    // Enumeration goes on even if this device could not be created, so one bad device does not
    // hide the rest.
    return DIENUM_CONTINUE;
}

void createXInputPads()
{
    for (DWORD number = 0; number < XUSER_MAX_COUNT; ++number) {
        auto* pad = new padRecord;
        pad->xinputPad = number;
        // A pad object is made for each XInput number even when nothing is plugged in, so a
        // controller connected later is picked up by the normal update.
        pad->readResult = XInputGetState(number, &pad->state);
        pad->connected = pad->readResult == ERROR_SUCCESS;
        pad->xinput = 1;
        new FWInputDevicePad(pad);
    }
}

// DirectInput marks a pressed key or button with the high bit of its byte, so 0x80 becomes 1.
uint8_t topBit(BYTE b) { return (b & 0x80) != 0 ? 1 : 0; }

// Reads "VID_%4X" / "PID_%4X" from a device id; 0 when the field is missing or unreadable.
unsigned readHexField(const std::string& id, const char* field)
{
    const size_t at = id.find(field);
    if (at == std::string::npos) return 0;
    unsigned value = 0;
    const std::string format = std::string(field) + "%4X";
    // Scans from the field's own position and takes at most four hex digits: with "VID_", an id
    // containing "VID_12AB&PID_0034" yields 0x12AB.
    return std::sscanf(id.c_str() + at, format.c_str(), &value) == 1 ? value : 0;
}

}  // namespace

// Defined in FWInput.cpp beside the table they work on, and declared here because the header does
// not offer them.
void clearInputDeviceTable();
void deleteInputDevices();

uint8_t frameworkKeyScanCode(int32_t keyIndex)
{
    return keyIndex >= 0 && keyIndex < kFrameworkKeyCount ? kKeyScanCodes[keyIndex] : 0;
}

int32_t virtualKeyInputIndex(uint32_t key, bool extended)
{
    // Key 'A' has framework index 0, so -1 marks "not found" until the end.
    int32_t index = -1;   // the framework key index
    // The ranges follow the order of kKeyScanCodes: 'C' gives 2 and then input 28, and VK_F3 gives
    // 39 and then input 65. Changing the table order means changing these bases too.
    if (key >= 'A' && key <= 'Z') index = static_cast<int32_t>(key - 'A');
    else if (key >= '1' && key <= '9') index = 26 + static_cast<int32_t>(key - '1');
    else if (key >= VK_F1 && key <= VK_F12) index = 37 + static_cast<int32_t>(key - VK_F1);
    else if (key >= VK_NUMPAD1 && key <= VK_NUMPAD9) index = 73 + static_cast<int32_t>(key - VK_NUMPAD1);
    else {
        struct Pair {
            uint32_t key;
            int32_t index;
        };
        static constexpr Pair kKeys[] = {
            {'0', 35}, {VK_ESCAPE, 36}, {VK_BACK, 50}, {VK_TAB, 51}, {VK_SPACE, 52}, {VK_OEM_MINUS, 53},
            {VK_OEM_PLUS, 54}, {VK_OEM_4, 55}, {VK_OEM_6, 56}, {VK_OEM_5, 57}, {VK_OEM_1, 58}, {VK_OEM_7, 59},
            {VK_OEM_COMMA, 60}, {VK_OEM_PERIOD, 61}, {VK_OEM_2, 62}, {VK_LEFT, 63}, {VK_RIGHT, 64}, {VK_UP, 65},
            {VK_DOWN, 66}, {VK_HOME, 67}, {VK_END, 68}, {VK_PRIOR, 69}, {VK_NEXT, 70}, {VK_INSERT, 71},
            {VK_DELETE, 72}, {VK_NUMPAD0, 82}, {VK_DIVIDE, 83}, {VK_MULTIPLY, 84}, {VK_SUBTRACT, 85},
            {VK_ADD, 86}, {VK_DECIMAL, 88}, {VK_LWIN, 95}, {VK_RWIN, 96}, {VK_CAPITAL, 97}, {VK_OEM_3, 98},
        };
        switch (key) {
        // Windows sends one virtual key for both Enter keys; the extended flag marks the one on
        // the number pad.
        case VK_RETURN: index = extended ? 87 : 49; break;
        // The extended flag does not tell the two Shift keys apart, so both give the left one, 89.
        case VK_SHIFT: index = 89; break;
        case VK_CONTROL: index = extended ? 92 : 91; break;
        case VK_MENU: index = extended ? 94 : 93; break;
        default:
            for (const Pair& pair : kKeys)
                if (pair.key == key) index = pair.index;
            break;
        }
    }
    // Returns 0 for an unknown key, which is an axis index and so cannot be mistaken for a key.
    return index < 0 ? 0 : FW_FIRST_KEY + index;
}

// ---- set-up and shut-down ---------------------------------------------------------------------------------

bool initDirectInput(HWND window)
{
    // The slots are emptied without deleting devices, so an earlier set-up has to be ended with
    // shutdownInputDevices first.
    clearInputDeviceTable();
    // Set before the enumeration, whose callback needs it for the cooperative level.
    g_window = window;
    if (FAILED(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                  reinterpret_cast<void**>(&g_directInput), nullptr)) ||
        !g_directInput) {
        g_directInput = nullptr;
        return false;
    }
    if (FAILED(g_directInput->EnumDevices(DI8DEVCLASS_ALL, &onEnumDevice, nullptr, DIEDFL_ATTACHEDONLY)))
        return false;
    // Made after the enumeration, so DirectInput pads come first when pads are counted in table
    // order.
    createXInputPads();
    return true;
}

void shutdownInputDevices()
{
    // The devices release their own interfaces here, before the DirectInput object they came from
    // is released.
    deleteInputDevices();
    if (g_directInput) {
        g_directInput->Release();
        g_directInput = nullptr;
    }
}

// ---- keyboard ----------------------------------------------------------------------------------------------

FWInputDeviceKeyboard::FWInputDeviceKeyboard(IDirectInputDevice8A* device) : FWInputDevice(FW_DEVICE_KEYBOARD)
{
    record = device;
}

FWInputDeviceKeyboard::~FWInputDeviceKeyboard() { releaseDevice(static_cast<IDirectInputDevice8A*>(record)); }

void FWInputDeviceKeyboard::update()
{
    auto* device = static_cast<IDirectInputDevice8A*>(record);
    if (!device) return;
    BYTE state[256] = {};
    if (FAILED(device->GetDeviceState(sizeof state, state))) {
        // On a failed read the keys keep their last state; the device is acquired again so that a
        // later pass can read it.
        reacquire(device);
        return;
    }
    for (int32_t k = 0; k < kFrameworkKeyCount; ++k) {
        const uint8_t code = kKeyScanCodes[k];
        // Scan code 0 counts as no key and always reads up.
        keys[k] = code != 0 ? topBit(state[code]) : 0;
    }
    FWInputDevice::update();
}

// ---- mouse -------------------------------------------------------------------------------------------------

FWInputDeviceMouse::FWInputDeviceMouse(IDirectInputDevice8A* device) : FWInputDevice(FW_DEVICE_MOUSE)
{
    // The inside flag starts at 0, so the first pass accepts no new presses.
    record = new Record{0, device};
}

FWInputDeviceMouse::~FWInputDeviceMouse()
{
    auto* mouse = static_cast<Record*>(record);
    releaseDevice(mouse->device);
    delete mouse;
}

void FWInputDeviceMouse::setWheel(float steps)
{
    // Scaled by 255 because axisValue divides by it: two steps are stored as 510 and read as 2.0.
    axes[2] = static_cast<int32_t>(steps * 255.0f);
    // Keeps the value through the next update, which would otherwise reset the wheel axis to 0.
    wheelSet = 1;
}

namespace {
bool isWindowFullscreenTopmost(HWND window, const RECT& rect)
{
    // A topmost window exactly the size of the screen is taken to have no frame or caption, so the
    // caller then subtracts no border.
    return (static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE)) & WS_EX_TOPMOST) != 0 &&
           rect.right - rect.left == GetSystemMetrics(SM_CXSCREEN) &&
           rect.bottom - rect.top == GetSystemMetrics(SM_CYSCREEN);
}
}  // namespace

void FWInputDeviceMouse::update()
{
    // A placed pointer is a scripted mouse: there, with the scripted presses as its only buttons.
    if (pointerPlaced) {
        // Pixels times 255, so axisValue returns plain pixels: x 100 is stored as 25500 and reads
        // as 100.0.
        axes[0] = placedX * 255;
        axes[1] = placedY * 255;
        // Scripted presses live in pressLatch and survive this; only real button states are
        // dropped.
        std::memset(buttons, 0, sizeof buttons);
        FWInputDevice::update();
        return;
    }
    auto* mouse = static_cast<Record*>(record);
    if (!mouse->device) return;
    DIMOUSESTATE2 state{};
    if (FAILED(mouse->device->GetDeviceState(sizeof state, &state))) {
        reacquire(mouse->device);
        return;
    }
    POINT cursor{};
    RECT window{}, client{};
    GetCursorPos(&cursor);
    GetWindowRect(g_window, &window);
    GetClientRect(g_window, &client);
    // Starts as a position relative to the outer window. Taking off the frame and caption below
    // makes it relative to the client area: cursor 500, window left 100 and a frame of 3 give 397.
    int32_t x = cursor.x - window.left;
    int32_t y = cursor.y - window.top;
    if (!isWindowFullscreenTopmost(g_window, window)) {
        x -= GetSystemMetrics(SM_CXDLGFRAME);
        y -= GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION);
    }
    axes[0] = x * 255;
    axes[1] = y * 255;
    // The wheel lasts for one pass: without a new setWheel call it falls back to 0.
    if (!wheelSet) axes[2] = 0;

    // A press that begins outside the client area (or as the cursor comes in) belongs to another
    // window: only releases get through until the cursor has been inside for a whole pass.
    const bool outside = x < 0 || x >= client.right - client.left || y < 0 || y >= client.bottom - client.top;
    // Needs the cursor inside now and at the end of the previous pass, so the pass in which it
    // enters does not count yet.
    const bool takeAll = !outside && mouse->inside == 1;
    for (int32_t b = 0; b < 8; ++b) {
        const uint8_t now = topBit(state.rgbButtons[b]);
        // A button already down keeps being read, so a drag that leaves the window still gets its
        // release; a button that is up stays up outside.
        if (takeAll || buttons[b] != 0) buttons[b] = now;
    }
    mouse->inside = outside ? 0 : 1;

    FWInputDevice::update();
    // Cleared only after the base update, so the attached inputs have seen the wheel value.
    wheelSet = 0;
}

// ---- pads --------------------------------------------------------------------------------------------------

FWInputDevicePad::FWInputDevicePad(padRecord* pad) : FWInputDevice(FW_DEVICE_PAD) { record = pad; }

FWInputDevicePad::~FWInputDevicePad()
{
    if (padRecord* record = pad()) {
        releaseDevice(record->device);
        delete record;
    }
}

void FWInputDevicePad::setRumble(uint8_t first, uint8_t second)
{
    // Only stored here; updateXInput sends the strengths to the controller, and the DirectInput
    // path does not use them.
    firstStrength = first;
    secondStrength = second;
}

uint8_t FWInputDevicePad::buttonValue(int32_t index) const
{
    if (index < FW_FIRST_BUTTON || index >= FW_FIRST_KEY) return 0;
    // Triggers give their pull strength here, whereas buttons holds just 0 or 1 for XInput pads.
    return valueBytes[index - FW_FIRST_BUTTON];
}

bool FWInputDevicePad::isConnected()
{
    padRecord* record = pad();
    if (!record) return false;
    if (record->xinput) {
        // Asks the hardware at once and refreshes the record's state, but leaves axes and buttons
        // for the next update.
        record->readResult = XInputGetState(record->xinputPad, &record->state);
        return record->readResult == ERROR_SUCCESS;
    }
    return record->device && SUCCEEDED(record->device->Poll());
}

void FWInputDevicePad::update()
{
    padRecord* record = pad();
    if (!record) return;
    if (record->xinput)
        updateXInput();
    else
        updateDirectInput();
}

void FWInputDevicePad::updateXInput()
{
    padRecord* record = pad();
    record->readResult = XInputGetState(record->xinputPad, &record->state);
    if (record->readResult != ERROR_SUCCESS) {
        // An unplugged pad keeps its last axes and buttons, and its inputs are not updated until
        // it answers again.
        record->connected = 0;
        return;
    }
    record->connected = 1;
    const XINPUT_GAMEPAD& g = record->state.Gamepad;
    // The factor is 1/128, which brings the 16-bit stick range down to the framework's: 32767
    // becomes 255 and 16384 becomes 128. The cast cuts towards zero, so raw values below 128 in
    // size read as 0.
    axes[0] = static_cast<int32_t>(g.sThumbLX * 0.0078125f);
    axes[1] = static_cast<int32_t>(g.sThumbLY * 0.0078125f);
    axes[3] = static_cast<int32_t>(g.sThumbRX * 0.0078125f);
    axes[4] = static_cast<int32_t>(g.sThumbRY * 0.0078125f);
    // The triggers have no bit in the table and come out as 0 here, so their lines must follow
    // this loop.
    for (int32_t b = 0; b < FW_BUTTON_COUNT; ++b) buttons[b] = (g.wButtons & kXInputButtons[b]) != 0 ? 1 : 0;
    buttons[kLeftTrigger] = g.bLeftTrigger > 0 ? 1 : 0;
    buttons[kRightTrigger] = g.bRightTrigger > 0 ? 1 : 0;
    for (int32_t b = 0; b < FW_BUTTON_COUNT; ++b) valueBytes[b] = buttons[b] ? 255 : 0;
    // Replaces the 255 or 0 just written by the loop with the analogue trigger value.
    valueBytes[kLeftTrigger] = g.bLeftTrigger;
    valueBytes[kRightTrigger] = g.bRightTrigger;

    // Stretches 0..255 to the motor range 0..65535, so 255 gives full speed. The first strength
    // drives the right motor and the second the left.
    record->vibration.wRightMotorSpeed = static_cast<WORD>(firstStrength / 255.0f * 65535.0f);
    record->vibration.wLeftMotorSpeed = static_cast<WORD>(secondStrength / 255.0f * 65535.0f);
    // Sent on each successful pass, so a rumble goes on until setRumble stores other strengths.
    XInputSetState(record->xinputPad, &record->vibration);
    FWInputDevice::update();
}

void FWInputDevicePad::updateDirectInput()
{
    IDirectInputDevice8A* device = pad()->device;
    if (!device) return;
    // Some DirectInput devices deliver new data only after a poll, so it comes before
    // GetDeviceState.
    if (FAILED(device->Poll())) {
        reacquire(device);
        return;
    }
    DIJOYSTATE2 state{};
    if (FAILED(device->GetDeviceState(sizeof state, &state))) return;
    axes[0] = state.lX;
    // DirectInput's y grows downwards and XInput's grows upwards; the sign change makes up
    // positive for both kinds of pad.
    axes[1] = -state.lY;
    axes[3] = state.lRx;
    axes[4] = state.lRy;
    // Fills all sixteen buttons, including the four direction slots, which the hat below may then
    // overwrite.
    for (int32_t b = 0; b < FW_BUTTON_COUNT; ++b) buttons[b] = topBit(state.rgbButtons[b]);
    // The hat angle is in hundredths of a degree clockwise from up, so 4500 is up and right
    // together; 0xFFFFFFFF means centred and clears all four directions.
    const DWORD hat = state.rgdwPOV[0];
    struct HatDirections {
        DWORD angle;
        bool up, right, down, left;
    };
    static const HatDirections kHat[] = {
        {0, true, false, false, false},      {4500, true, true, false, false},   {9000, false, true, false, false},
        {13500, false, true, true, false},   {18000, false, false, true, false}, {22500, false, false, true, true},
        {27000, false, false, false, true},  {31500, true, false, false, true},  {0xFFFFFFFFu, false, false, false, false},
    };
    for (const HatDirections& h : kHat) {
        // An angle that is not in the table leaves the direction buttons as the button bytes set
        // them.
        if (h.angle != hat) continue;
        buttons[kPadUp] = h.up;
        buttons[kPadRight] = h.right;
        buttons[kPadDown] = h.down;
        buttons[kPadLeft] = h.left;
    }
    for (int32_t b = 0; b < FW_BUTTON_COUNT; ++b) valueBytes[b] = buttons[b] ? 255 : 0;
    // Both triggers share one axis, positive for the left and negative for the right: lZ -200
    // gives left 0 and right 200. The range set by setAxisRange keeps the result within a byte.
    valueBytes[kLeftTrigger] = static_cast<uint8_t>(state.lZ > 0 ? state.lZ : 0);
    valueBytes[kRightTrigger] = static_cast<uint8_t>(state.lZ < 0 ? -state.lZ : 0);
    FWInputDevice::update();
}

// ---- the XInput test -----------------------------------------------------------------------------------------

bool FWInputDevicePad::isXInputDevice(DWORD productId)
{
    const HRESULT started = CoInitialize(nullptr);
    // A successful CoInitialize, even one that finds COM already started on this thread, must be
    // balanced by CoUninitialize; a failed one must not be.
    const bool startedHere = SUCCEEDED(started);
    bool found = false;
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    IEnumWbemClassObject* devices = nullptr;
    BSTR nameSpace = SysAllocString(u"\\\\.\\root\\cimv2");
    BSTR className = SysAllocString(u"Win32_PNPEntity");
    BSTR deviceIdName = SysAllocString(u"DeviceID");
    // The conditions run in order and stop at the first failure, so later calls never see a null
    // interface. Any failure leaves found false, and the pad is then treated as a plain
    // DirectInput one.
    if (nameSpace && className && deviceIdName &&
        SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                   reinterpret_cast<void**>(&locator))) &&
        locator &&
        SUCCEEDED(locator->ConnectServer(nameSpace, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services)) &&
        services &&
        SUCCEEDED(CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                    RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE)) &&
        SUCCEEDED(services->CreateInstanceEnum(className, 0, nullptr, &devices)) && devices) {
        for (;;) {
            IWbemClassObject* objects[20] = {};
            ULONG returned = 0;
            // Fetches up to 20 objects and waits at most ten seconds for them; an empty batch ends
            // the loop.
            devices->Next(10000, 20, objects, &returned);
            if (returned == 0) break;
            for (ULONG i = 0; i < returned && i < 20; ++i) {
                VARIANT value;
                VariantInit(&value);
                // Once a match is found the ids are no longer read, but the loop goes on so that
                // the remaining objects are released.
                if (!found && SUCCEEDED(objects[i]->Get(deviceIdName, 0, &value, nullptr, nullptr)) &&
                    value.vt == VT_BSTR && value.bstrVal) {
                    std::string id;
                    // Narrows the id for the searches below; characters outside ASCII become '?',
                    // which cannot form part of the fields looked for.
                    for (const char16_t* c = value.bstrVal; *c; ++c) id.push_back(*c < 128 ? static_cast<char>(*c) : '?');
                    // Windows puts "IG_" into the device id of controllers that XInput serves.
                    if (id.find("IG_") != std::string::npos) {
                        const DWORD vendor = readHexField(id, "VID_");
                        const DWORD product = readHexField(id, "PID_");
                        // DirectInput's product GUID begins with the product id in the high word
                        // and the vendor id in the low word: product 0x0034 with vendor 0x12AB
                        // gives 0x003412AB.
                        found = ((product << 16) | vendor) == productId;
                    }
                }
                VariantClear(&value);
                objects[i]->Release();
            }
        }
    }
    // Released in reverse order of creation and before CoUninitialize; the null tests cover a
    // chain that stopped early.
    if (devices) devices->Release();
    if (services) services->Release();
    if (locator) locator->Release();
    // SysFreeString accepts null, so a failed allocation needs no test here.
    SysFreeString(nameSpace);
    SysFreeString(className);
    SysFreeString(deviceIdName);
    if (startedHere) CoUninitialize();
    return found;
}
