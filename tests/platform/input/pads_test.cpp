/*
 * Checks game controllers through both XInput and DirectInput, using SDL virtual joysticks in
 * place of hardware. A test attaches a pad or stick, sets its buttons, axes or hat through SDL,
 * and compares the next read with exact values. The XInput tests cover button bits, axis signs and
 * ranges, packet numbers, vibration and the numbering of pads. The DirectInput tests go from
 * enumeration to a created device, set axis ranges, and then read scaled positions. Unplugging is
 * done by detaching the virtual device in mid-test.
 */
#include "dinput.h"
#include "input_fixture.h"
#include "xinput.h"

#include <vector>

namespace {

class PadTest : public InputTest {};

// Reads a pad that is expected to be connected. The state is zeroed first, and a failed call is
// recorded without ending the test, since ASSERT cannot be used in a function that returns a
// value.
XINPUT_STATE readPad(DWORD pad)
{
    XINPUT_STATE state{};
    EXPECT_EQ(XInputGetState(pad, &state), ERROR_SUCCESS);
    return state;
}

// Holds one button at a time and compares the whole wButtons word, so a stray second bit fails as
// well as a missing one.
TEST_F(PadTest, ButtonsReachTheirXInputBits)
{
    SDL_Joystick* pad = attachGamepad(0x045E, 0x028E);
    ASSERT_NE(pad, nullptr);
    const struct {
        SDL_GameControllerButton button;
        WORD bit;
    } cases[] = {
        {SDL_CONTROLLER_BUTTON_A, XINPUT_GAMEPAD_A},
        {SDL_CONTROLLER_BUTTON_B, XINPUT_GAMEPAD_B},
        {SDL_CONTROLLER_BUTTON_X, XINPUT_GAMEPAD_X},
        {SDL_CONTROLLER_BUTTON_Y, XINPUT_GAMEPAD_Y},
        {SDL_CONTROLLER_BUTTON_BACK, XINPUT_GAMEPAD_BACK},
        {SDL_CONTROLLER_BUTTON_START, XINPUT_GAMEPAD_START},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, XINPUT_GAMEPAD_LEFT_THUMB},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, XINPUT_GAMEPAD_RIGHT_THUMB},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XINPUT_GAMEPAD_LEFT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, XINPUT_GAMEPAD_DPAD_UP},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, XINPUT_GAMEPAD_DPAD_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, XINPUT_GAMEPAD_DPAD_LEFT},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XINPUT_GAMEPAD_DPAD_RIGHT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(SDL_GameControllerGetStringForButton(c.button));
        SDL_JoystickSetVirtualButton(pad, c.button, SDL_PRESSED);
        EXPECT_EQ(readPad(0).Gamepad.wButtons, c.bit);
        SDL_JoystickSetVirtualButton(pad, c.button, SDL_RELEASED);
        EXPECT_EQ(readPad(0).Gamepad.wButtons, 0);
    }
    // The guide button has no XInput bit.
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_GUIDE, SDL_PRESSED);
    // An unmapped button must leave the word at 0 and not borrow another button's bit.
    EXPECT_EQ(readPad(0).Gamepad.wButtons, 0);
}

// Drives one axis at a time to chosen raw values and compares the matching XInput field.
TEST_F(PadTest, SticksAndTriggersKeepXInputRangesAndDirections)
{
    SDL_Joystick* pad = attachGamepad(0x045E, 0x028E);
    ASSERT_NE(pad, nullptr);

    // A newly attached pad must read as untouched. For triggers this is not the raw value 0, which
    // is a half pull, as the end of this test shows.
    XINPUT_STATE rest = readPad(0);
    EXPECT_EQ(rest.Gamepad.bLeftTrigger, 0);
    EXPECT_EQ(rest.Gamepad.sThumbLY, 0);

    struct AxisCase {
        SDL_GameControllerAxis axis;
        Sint16 value;
        // Plain int, because the fields compared are a mix of signed 16-bit sticks and unsigned
        // 8-bit triggers.
        int expected;
        int field;   // 0 LX, 1 LY, 2 RX, 3 RY, 4 left trigger, 5 right trigger
    };
    // Y axes change sign between SDL and XInput. Negating -32768 gives 32768, which does not fit
    // 16 bits, so 32767 is expected; 32767 simply becomes -32767. X axes pass through unchanged,
    // and a full trigger is 255.
    const AxisCase cases[] = {
        {SDL_CONTROLLER_AXIS_LEFTX, 32767, 32767, 0},   {SDL_CONTROLLER_AXIS_LEFTX, -32768, -32768, 0},
        {SDL_CONTROLLER_AXIS_LEFTY, -32768, 32767, 1},  // pushed away: up is positive in XInput
        {SDL_CONTROLLER_AXIS_LEFTY, 32767, -32767, 1},  {SDL_CONTROLLER_AXIS_RIGHTX, -1000, -1000, 2},
        {SDL_CONTROLLER_AXIS_RIGHTY, 1000, -1000, 3},   {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, 255, 4},
        {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767, 255, 5},
    };
    for (const AxisCase& c : cases) {
        SCOPED_TRACE(testing::Message() << SDL_GameControllerGetStringForAxis(c.axis) << " " << c.value);
        // Virtual trigger axes are full range; SDL maps -32768..32767 onto the trigger's 0..32767.
        SDL_JoystickSetVirtualAxis(pad, c.axis, c.value);
        const XINPUT_GAMEPAD g = readPad(0).Gamepad;
        // The order here must match the numbers used in AxisCase::field.
        const int fields[6] = {g.sThumbLX, g.sThumbLY, g.sThumbRX, g.sThumbRY, g.bLeftTrigger, g.bRightTrigger};
        EXPECT_EQ(fields[c.field], c.expected);
        const bool trigger = c.field >= 4;
        // Returns the axis to rest before the next case. A trigger rests at the bottom of its raw
        // range, a stick in the middle.
        SDL_JoystickSetVirtualAxis(pad, c.axis, trigger ? -32768 : 0);
    }
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);   // half pulled
    // Raw 0 is the middle of -32768..32767, about 16384 of the trigger's 32767, which scales to
    // roughly 127.5 of 255. The bounds leave room for rounding either way.
    const int half = readPad(0).Gamepad.bLeftTrigger;
    EXPECT_GE(half, 126);
    EXPECT_LE(half, 128);
}

// A caller may skip its work when the packet number is unchanged, so the number must hold still
// between equal reads and move on a change. The size of the step is left open.
TEST_F(PadTest, PacketNumberChangesOnlyWithTheState)
{
    SDL_Joystick* pad = attachGamepad(0x045E, 0x028E);
    ASSERT_NE(pad, nullptr);
    const DWORD first = readPad(0).dwPacketNumber;
    EXPECT_EQ(readPad(0).dwPacketNumber, first);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
    const DWORD second = readPad(0).dwPacketNumber;
    EXPECT_NE(second, first);
    EXPECT_EQ(readPad(0).dwPacketNumber, second);
    // A slight push of 200 out of 32767 still counts as a change, so no dead zone may be applied
    // before the states are compared.
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX, 200);
    EXPECT_NE(readPad(0).dwPacketNumber, second);
}

// The window's message loop pumps SDL between two frames: a button pressed and let go there is
// still seen by the next read, exactly once.
TEST_F(PadTest, ATapBetweenTwoReadsShowsOnceInTheNextRead)
{
    SDL_Joystick* pad = attachGamepad(0x045E, 0x028E);
    ASSERT_NE(pad, nullptr);
    // Takes a first read so that the tap falls between two reads.
    EXPECT_EQ(readPad(0).Gamepad.wButtons, 0);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
    // Updating between press and release matters: a virtual button only stores its latest value,
    // so without this SDL would never see the press.
    SDL_JoystickUpdate();
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, SDL_RELEASED);
    SDL_JoystickUpdate();
    // The button is already up by now, so the bit has to come from a remembered press. This read
    // uses it up, and the next one returns 0.
    EXPECT_EQ(readPad(0).Gamepad.wButtons, XINPUT_GAMEPAD_A);
    EXPECT_EQ(readPad(0).Gamepad.wButtons, 0);

    // A button held across reads stays down and is not repeated after its release.
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_B, SDL_PRESSED);
    EXPECT_EQ(readPad(0).Gamepad.wButtons, XINPUT_GAMEPAD_B);
    EXPECT_EQ(readPad(0).Gamepad.wButtons, XINPUT_GAMEPAD_B);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_B, SDL_RELEASED);
    // The press was already reported by the reads above, so it must not come back as a remembered
    // tap.
    EXPECT_EQ(readPad(0).Gamepad.wButtons, 0);
}

TEST_F(PadTest, VibrationReachesTheMotors)
{
    // The pad is given the address of this record, so it has to outlive the rumble calls.
    RumbleRecord rumble;
    ASSERT_NE(attachGamepad(0x045E, 0x028E, &rumble), nullptr);
    // The fields are left motor, then right. Unequal speeds make swapped motors visible.
    XINPUT_VIBRATION v{1000, 50000};
    ASSERT_EQ(XInputSetState(0, &v), ERROR_SUCCESS);
    EXPECT_EQ(rumble.low, 1000);    // left motor: the low-frequency one
    EXPECT_EQ(rumble.high, 50000);  // right motor: the high-frequency one
    v = {0, 0};
    ASSERT_EQ(XInputSetState(0, &v), ERROR_SUCCESS);
    EXPECT_EQ(rumble.low, 0);
    EXPECT_EQ(rumble.high, 0);
}

// Follows pad numbers through attaching, detaching and attaching again. A different button on each
// pad tells which device answers at which number.
TEST_F(PadTest, PadsTakeTheLowestFreeNumberAndReportUnplugging)
{
    XINPUT_STATE state;
    XINPUT_VIBRATION v{1, 1};
    // Numbers 0 to 3 are valid but empty, which is a different error from 4, a number that cannot
    // exist.
    for (DWORD i = 0; i < XUSER_MAX_COUNT; ++i) {
        EXPECT_EQ(XInputGetState(i, &state), ERROR_DEVICE_NOT_CONNECTED);
        EXPECT_EQ(XInputSetState(i, &v), ERROR_DEVICE_NOT_CONNECTED);
    }
    EXPECT_EQ(XInputGetState(4, &state), ERROR_BAD_ARGUMENTS);
    // Pad 0 is not connected either, so this also fixes the order of checks: the null pointer is
    // reported first.
    EXPECT_EQ(XInputGetState(0, nullptr), ERROR_BAD_ARGUMENTS);

    SDL_Joystick* first = attachGamepad(0x045E, 0x028E);
    SDL_Joystick* second = attachGamepad(0x045E, 0x028E);
    ASSERT_TRUE(first && second);
    SDL_JoystickSetVirtualButton(second, SDL_CONTROLLER_BUTTON_B, SDL_PRESSED);
    EXPECT_EQ(readPad(0).Gamepad.wButtons, 0);
    EXPECT_EQ(readPad(1).Gamepad.wButtons, XINPUT_GAMEPAD_B);
    EXPECT_EQ(XInputGetState(2, &state), ERROR_DEVICE_NOT_CONNECTED);

    detach(first);
    EXPECT_EQ(XInputGetState(0, &state), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(XInputSetState(0, &v), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(readPad(1).Gamepad.wButtons, XINPUT_GAMEPAD_B);   // the other pad keeps its number

    // Number 0 is free again and 1 is still taken, so the new pad must become 0 and not 2.
    SDL_Joystick* third = attachGamepad(0x045E, 0x028E);
    ASSERT_NE(third, nullptr);
    SDL_JoystickSetVirtualButton(third, SDL_CONTROLLER_BUTTON_Y, SDL_PRESSED);
    EXPECT_EQ(readPad(0).Gamepad.wButtons, XINPUT_GAMEPAD_Y);

    // A plain joystick is no XInput pad.
    ASSERT_NE(attachJoystick(0x1111, 0x2222), nullptr);
    // With 0 and 1 taken, 2 is where the joystick would have appeared.
    EXPECT_EQ(XInputGetState(2, &state), ERROR_DEVICE_NOT_CONNECTED);
}

// ---- DirectInput game controllers ----

BOOL CALLBACK collectInstances(LPCDIDEVICEINSTANCEA inst, LPVOID ref)
{
    // Stores a copy of the record, so the list can be used after the enumeration.
    static_cast<std::vector<DIDEVICEINSTANCEA>*>(ref)->push_back(*inst);
    return DIENUM_CONTINUE;
}

// Context for setAxisRange: the device to configure, the number of axes set successfully, and the
// result of the latest attempt.
struct AxisRangeSetter {
    IDirectInputDevice8A* device;
    int axes = 0;
    HRESULT last = DI_OK;
};

// The framework's axis set-up: every axis object to -255..255; a failure stops the enumeration.
BOOL CALLBACK setAxisRange(LPCDIDEVICEOBJECTINSTANCEA object, LPVOID ref)
{
    auto* setter = static_cast<AxisRangeSetter*>(ref);
    DIPROPRANGE range{};
    // dwSize covers the whole range structure and dwHeaderSize just its header. SetProperty
    // receives a pointer to the header, so the sizes tell it what follows.
    range.diph.dwSize = sizeof range;
    range.diph.dwHeaderSize = sizeof range.diph;
    range.diph.dwHow = DIPH_BYID;
    // With DIPH_BYID the object is named by its dwType, which holds its instance number as well as
    // its kind.
    range.diph.dwObj = object->dwType;
    range.lMin = -255;
    range.lMax = 255;
    setter->last = setter->device->SetProperty(DIPROP_RANGE, &range.diph);
    // Stopping here keeps the failing code in last, where a later success would overwrite it, and
    // leaves the axis uncounted.
    if (FAILED(setter->last))
        return DIENUM_STOP;
    ++setter->axes;
    return DIENUM_CONTINUE;
}

// Adds a listing of the attached game controllers, from which tests take the instance GUID that
// CreateDevice needs.
class DirectInputPadTest : public DirectInputTest {
protected:
    std::vector<DIDEVICEINSTANCEA> gameControllers()
    {
        std::vector<DIDEVICEINSTANCEA> list;
        EXPECT_EQ(di_->EnumDevices(DI8DEVCLASS_GAMECTRL, collectInstances, &list, DIEDFL_ATTACHEDONLY), DI_OK);
        return list;
    }
};

TEST_F(DirectInputPadTest, JoystickIsEnumeratedWithProductIdsAndReadInTheSetRange)
{
    SDL_Joystick* stick = attachJoystick(0x1111, 0x2222, 3, 12, 1);
    ASSERT_NE(stick, nullptr);
    const std::vector<DIDEVICEINSTANCEA> found = gameControllers();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(GET_DIDEVICE_TYPE(found[0].dwDevType), DI8DEVTYPE_JOYSTICK);
    // The product GUID starts with both ids packed into 32 bits, the first in the low half: 0x1111
    // and 0x2222 give 0x22221111.
    EXPECT_EQ(found[0].guidProduct.Data1, static_cast<uint32_t>(MAKELONG(0x1111, 0x2222)));
    EXPECT_STREQ(found[0].tszProductName, "Test Stick");

    IDirectInputDevice8A* device = nullptr;
    ASSERT_EQ(di_->CreateDevice(found[0].guidInstance, &device, nullptr), DI_OK);
    ASSERT_EQ(device->SetDataFormat(&c_dfDIJoystick2), DI_OK);
    ASSERT_EQ(device->SetCooperativeLevel(testWindow(), DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    AxisRangeSetter setter{device};
    ASSERT_EQ(device->EnumObjects(setAxisRange, &setter, DIDFT_AXIS), DI_OK);
    // The stick was attached with 3 axes, so the callback must have run and succeeded for each of
    // them.
    EXPECT_EQ(setter.axes, 3);
    EXPECT_EQ(setter.last, DI_OK);
    ASSERT_EQ(device->Acquire(), DI_OK);

    SDL_JoystickSetVirtualAxis(stick, 0, -32768);
    SDL_JoystickSetVirtualAxis(stick, 1, 32767);
    SDL_JoystickSetVirtualAxis(stick, 2, 0);
    SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_RIGHTUP);
    SDL_JoystickSetVirtualButton(stick, 3, SDL_PRESSED);
    // Unlike the keyboard, a game controller answers Poll with DI_OK.
    ASSERT_EQ(device->Poll(), DI_OK);
    DIJOYSTATE2 state;
    ASSERT_EQ(device->GetDeviceState(sizeof state, &state), DI_OK);
    // The raw ends -32768 and 32767 land exactly on the ends of -255..255, and raw 0 on the
    // centre.
    EXPECT_EQ(state.lX, -255);
    EXPECT_EQ(state.lY, 255);
    EXPECT_EQ(state.lZ, 0);
    EXPECT_EQ(state.lRx, 0);   // no such axis
    // Hat positions are hundredths of a degree clockwise from up, so up and right together are 45
    // degrees, or 4500. All bits set means centred, which is also the answer for a hat the stick
    // lacks.
    EXPECT_EQ(state.rgdwPOV[0], 4500u);
    EXPECT_EQ(state.rgdwPOV[1], 0xFFFFFFFFu);
    EXPECT_EQ(state.rgbButtons[3], 0x80);
    EXPECT_EQ(state.rgbButtons[2], 0);

    // Unplugged: the input is lost, and acquiring again says so instead of looping.
    detach(stick);
    // This Poll reports the loss and ends the acquisition. Acquire then fails, so the last Poll
    // finds the device not acquired.
    EXPECT_EQ(device->Poll(), DIERR_INPUTLOST);
    EXPECT_EQ(device->Acquire(), DIERR_UNPLUGGED);
    EXPECT_EQ(device->Poll(), DIERR_NOTACQUIRED);
    device->Release();
}

// Reads the same two stick positions under the default range and then under new ones, so
// differences come from the range alone.
TEST_F(DirectInputPadTest, AxisRangesDefaultAndApplyByDeviceOrOffset)
{
    SDL_Joystick* stick = attachJoystick(0x1111, 0x2222, 2, 4, 0);
    ASSERT_NE(stick, nullptr);
    const std::vector<DIDEVICEINSTANCEA> found = gameControllers();
    ASSERT_EQ(found.size(), 1u);
    IDirectInputDevice8A* device = nullptr;
    ASSERT_EQ(di_->CreateDevice(found[0].guidInstance, &device, nullptr), DI_OK);
    ASSERT_EQ(device->SetDataFormat(&c_dfDIJoystick), DI_OK);
    ASSERT_EQ(device->Acquire(), DI_OK);
    SDL_JoystickSetVirtualAxis(stick, 0, 32767);
    SDL_JoystickSetVirtualAxis(stick, 1, -32768);
    DIJOYSTATE state;
    ASSERT_EQ(device->GetDeviceState(sizeof state, &state), DI_OK);
    // The default range is 0..65535, so full right reads 65535 and full up 0.
    EXPECT_EQ(state.lX, 65535);
    EXPECT_EQ(state.lY, 0);

    // The header fields are size, header size, object and how. With DIPH_DEVICE the object is 0
    // and the range applies to the axes as a whole.
    DIPROPRANGE range{{sizeof range, sizeof range.diph, 0, DIPH_DEVICE}, -1000, 1000};
    ASSERT_EQ(device->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
    // lY follows the 4-byte lX in DIJOYSTATE, so its offset is 4. This replaces the range for that
    // one axis.
    range.diph = {sizeof range, sizeof range.diph, 4 /* lY */, DIPH_BYOFFSET};
    range.lMin = 0;
    range.lMax = 10;
    ASSERT_EQ(device->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
    ASSERT_EQ(device->GetDeviceState(sizeof state, &state), DI_OK);
    // Both ranges were set while acquired and apply to positions already held. X is at the top of
    // -1000..1000; Y is at the bottom of 0..10, where the device-wide range would have given
    // -1000.
    EXPECT_EQ(state.lX, 1000);
    EXPECT_EQ(state.lY, 0);

    range.diph = {sizeof range, sizeof range.diph, 8 /* lZ: not on this stick */, DIPH_BYOFFSET};
    EXPECT_EQ(device->SetProperty(DIPROP_RANGE, &range.diph), DIERR_OBJECTNOTFOUND);
    range.diph = {sizeof range, sizeof range.diph, 0, DIPH_DEVICE};
    // Equal limits leave no span to scale onto, so the range is refused.
    range.lMin = 5;
    range.lMax = 5;
    EXPECT_EQ(device->SetProperty(DIPROP_RANGE, &range.diph), DIERR_INVALIDPARAM);
    device->Release();
}

} // namespace
