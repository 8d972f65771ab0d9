// The framework's input devices over the input stand-in: SDL virtual joysticks stand in for pads,
// pushed SDL key events for the keyboard. Also the inputs' edges and dead zone, and the rumble
// manager's mixing and timing.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/framework/FWInputDevices.h"
#include "engine/framework/RumbleManager.h"
#include "tests/platform/input/input_fixture.h"
#include "windows.h"

namespace {

// Brings the framework's devices up as the window does, over whatever the test has attached.
class FrameworkDevices : public InputTest {
protected:
    void SetUp() override
    {
        // The base fixture comes up first. The rumble manager keeps its requests in static state,
        // so requests left by an earlier test are cleared before this one adds its own.
        InputTest::SetUp();
        RumbleManager::clear();
    }
    void TearDown() override
    {
        // The devices go while the base fixture still stands, since they read the joysticks and
        // window it provides. The query is static too, and left set it would reach the next test.
        shutdownInputDevices();
        RumbleManager::setControllerInUseQuery(nullptr);
        RumbleManager::clear();
        InputTest::TearDown();
    }
    // Counts by asking for index 0, 1, 2 and so on until the table answers null, so it relies on
    // the indices of one kind having no gaps.
    static int32_t countOf(int32_t kind)
    {
        int32_t n = 0;
        while (FWInputDevice::getDevice(kind, n)) ++n;
        return n;
    }
};

// Answers the rumble manager's question whether the player uses a controller. While the answer is
// no, the motors are held at 0.
bool controllerInUse() { return true; }

TEST_F(FrameworkDevices, WithoutDirectInputPadsTheTableHoldsMouseKeyboardAndFourXInputPads)
{
    ASSERT_TRUE(initDirectInput(testWindow()));
    EXPECT_EQ(countOf(FW_DEVICE_MOUSE), 1);
    EXPECT_EQ(countOf(FW_DEVICE_KEYBOARD), 1);
    // The four XInput pads are in the table whether or not anything is attached, so being in the
    // table says nothing about being connected.
    ASSERT_EQ(countOf(FW_DEVICE_PAD), 4);
    auto* pad0 = dynamic_cast<FWInputDevicePad*>(FWInputDevice::getDevice(FW_DEVICE_PAD, 0));
    ASSERT_NE(pad0, nullptr);
    EXPECT_TRUE(pad0->pad()->xinput);
    EXPECT_EQ(pad0->pad()->xinputPad, 0u);
    EXPECT_FALSE(pad0->isConnected());
    updateInputDevices();   // nothing attached: every pad reports itself gone and keeps still
    EXPECT_EQ(pad0->pad()->connected, 0);
}

TEST_F(FrameworkDevices, AnXInputPadGetsNoDirectInputDeviceAndAPlainJoystickDoes)
{
    SDL_Joystick* gamepad = attachGamepad(0x045E, 0x028E);
    SDL_Joystick* stick = attachJoystick(0x1234, 0x5678);
    ASSERT_TRUE(gamepad && stick);
    ASSERT_TRUE(initDirectInput(testWindow()));
    // The gamepad must not appear twice, once through each interface: 1 + 4 gives 5, where a
    // double entry would give 6. The DirectInput pad comes first, which moves the first XInput pad
    // to index 1.
    ASSERT_EQ(countOf(FW_DEVICE_PAD), 5) << "one DirectInput pad, then the four XInput pads";
    auto* first = dynamic_cast<FWInputDevicePad*>(FWInputDevice::getDevice(FW_DEVICE_PAD, 0));
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->pad()->xinput);
    auto* xinput0 = dynamic_cast<FWInputDevicePad*>(FWInputDevice::getDevice(FW_DEVICE_PAD, 1));
    EXPECT_TRUE(xinput0->isConnected());
    // The identifier holds the second attach number in its upper 16 bits and the first in its
    // lower 16, here 0x028E045E. Swapping the halves would make the lookup miss.
    EXPECT_TRUE(FWInputDevicePad::isXInputDevice((0x028Eu << 16) | 0x045Eu));
    EXPECT_FALSE(FWInputDevicePad::isXInputDevice((0x5678u << 16) | 0x1234u));
}

TEST_F(FrameworkDevices, APadPressIsSeenForOnePassAndSticksReachTheirRange)
{
    SDL_Joystick* gamepad = attachGamepad(0x045E, 0x028E);
    ASSERT_NE(gamepad, nullptr);
    ASSERT_TRUE(initDirectInput(testWindow()));
    FWInputDevice* pad = FWInputDevice::getDevice(FW_DEVICE_PAD, 0);
    ASSERT_NE(pad, nullptr);
    // An input watches one index of its device: 11 is the A button and 0 the left stick's x axis,
    // here with a dead zone of 0.1.
    FWInput* a = pad->createInput(11);
    FWInput* stick = pad->createInput(0, 0.1f);

    SDL_JoystickSetVirtualButton(gamepad, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
    SDL_JoystickSetVirtualAxis(gamepad, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    SDL_JoystickSetVirtualAxis(gamepad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    // Setting the virtual joystick changes only SDL's side. The pad's arrays and the edges of its
    // inputs move at this call, so each change below is followed by one.
    updateInputDevices();
    EXPECT_TRUE(a->pressed && a->down);
    // The 16-bit reading comes down to 8 bits plus sign: 32767 / 128 is 255 with the fraction
    // dropped, and 255 / 255 gives the value 1.0.
    EXPECT_EQ(pad->axes[0], 255);
    EXPECT_FLOAT_EQ(pad->axisValue(0), 1.0f);
    EXPECT_FLOAT_EQ(stick->getValue(), 1.0f);
    EXPECT_EQ(stick->mapped, 255);
    EXPECT_EQ(pad->buttonValue(11), 255);
    EXPECT_EQ(pad->buttonValue(16), 255) << "a trigger's value is its raw pull";
    EXPECT_EQ(pad->isButtonDown(16), 1);

    SDL_JoystickSetVirtualAxis(gamepad, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    updateInputDevices();
    EXPECT_FALSE(a->pressed) << "pressed lasts one pass";
    EXPECT_TRUE(a->down);
    // The range is not symmetric: -32768 / 128 is exactly -256, and -256 / 255 is about -1.004.
    // Code that uses axisValue must therefore accept slightly less than -1.
    EXPECT_EQ(pad->axes[0], -256);
    EXPECT_NEAR(pad->axisValue(0), -1.004f, 0.001f);

    SDL_JoystickSetVirtualButton(gamepad, SDL_CONTROLLER_BUTTON_A, SDL_RELEASED);
    updateInputDevices();
    EXPECT_TRUE(a->released);
    EXPECT_FALSE(a->down);
    // Like a press, a release is an edge that lasts one pass; the second update without a change
    // takes it away.
    updateInputDevices();
    EXPECT_FALSE(a->released);
}

TEST_F(FrameworkDevices, ADirectInputPadTurnsYOverAndReadsItsHatAndZTriggers)
{
    SDL_Joystick* stick = attachJoystick(0x1234, 0x5678, 5, 16, 1);
    ASSERT_NE(stick, nullptr);
    ASSERT_TRUE(initDirectInput(testWindow()));
    auto* pad = dynamic_cast<FWInputDevicePad*>(FWInputDevice::getDevice(FW_DEVICE_PAD, 0));
    ASSERT_NE(pad, nullptr);
    ASSERT_FALSE(pad->pad()->xinput);

    SDL_JoystickSetVirtualAxis(stick, 1, 32767);    // y pulled towards the player
    SDL_JoystickSetVirtualAxis(stick, 2, 32767);    // z: the left trigger side
    SDL_JoystickSetVirtualButton(stick, 3, SDL_PRESSED);
    // The diagonals must set two direction buttons at once. The centred hat comes last, after a
    // direction was held, so a button that stays set from the step before would show.
    const struct {
        Uint8 hat;
        bool up, right, down, left;
    } hats[] = {{SDL_HAT_RIGHTUP, true, true, false, false},   {SDL_HAT_LEFTDOWN, false, false, true, true},
                {SDL_HAT_UP, true, false, false, false},       {SDL_HAT_CENTERED, false, false, false, false}};
    for (const auto& h : hats) {
        SCOPED_TRACE(static_cast<int>(h.hat));
        SDL_JoystickSetVirtualHat(stick, 0, h.hat);
        // The hat is read only in the update, so each row needs its own pass before its four
        // buttons, 22 to 25 clockwise from up, are compared.
        updateInputDevices();
        EXPECT_EQ(pad->isButtonDown(22), h.up);
        EXPECT_EQ(pad->isButtonDown(23), h.right);
        EXPECT_EQ(pad->isButtonDown(24), h.down);
        EXPECT_EQ(pad->isButtonDown(25), h.left);
    }
    // Full travel towards the player is positive on the joystick and negative here, so pushing the
    // stick up gives positive values.
    EXPECT_EQ(pad->axes[1], -255) << "the y axis is turned over";
    EXPECT_EQ(pad->isButtonDown(13), 1) << "DirectInput button 3 is Y";
    EXPECT_EQ(pad->buttonValue(13), 255);
    EXPECT_EQ(pad->buttonValue(16), 255) << "z above 0 is the left trigger";
    EXPECT_EQ(pad->buttonValue(17), 0);
    // One axis carries both triggers, split by its sign, so only one of them can read as pulled at
    // a time. At -32768 the right trigger gives 255, the most a byte can hold, and the left falls
    // back to 0.
    SDL_JoystickSetVirtualAxis(stick, 2, -32768);
    updateInputDevices();
    EXPECT_EQ(pad->buttonValue(16), 0);
    EXPECT_EQ(pad->buttonValue(17), 255);
}

TEST_F(FrameworkDevices, UnpluggingAPadMidFrameIsSurvived)
{
    SDL_Joystick* gamepad = attachGamepad(0x045E, 0x028E);
    ASSERT_NE(gamepad, nullptr);
    ASSERT_TRUE(initDirectInput(testWindow()));
    auto* pad = dynamic_cast<FWInputDevicePad*>(FWInputDevice::getDevice(FW_DEVICE_PAD, 0));
    FWInput* x = pad->createInput(10);
    // The button is held before the pad goes, so there is a state to keep; with nothing pressed
    // the last check would prove nothing.
    SDL_JoystickSetVirtualButton(gamepad, SDL_CONTROLLER_BUTTON_X, SDL_PRESSED);
    updateInputDevices();
    ASSERT_TRUE(x->down);

    detach(gamepad);
    RumbleManager::setControllerInUseQuery(controllerInUse);
    // A rumble request is running while the pad is gone, so the passes below also try to drive
    // motors that no longer exist.
    RumbleManager::add(0, 0.0f, 1.0f, 200, 200);
    // Only the first entry is set and the rest are null, so the manager's update has to skip pads
    // that are not there.
    FWInputDevice* pads[RumbleManager::PAD_COUNT] = {pad};
    // Several passes are needed because the first may only find out that the pad is gone; the
    // later ones run with that already known.
    for (int pass = 0; pass < 3; ++pass) {
        RumbleManager::update(1.0f / 60.0f, pads);
        updateInputDevices();
    }
    EXPECT_EQ(pad->pad()->connected, 0);
    EXPECT_FALSE(pad->isConnected());
    EXPECT_TRUE(x->down) << "a pad that is gone keeps its last state";
    EXPECT_EQ(countOf(FW_DEVICE_PAD), 4) << "an unplugged pad stays in the table";
}

TEST_F(FrameworkDevices, RumbleReachesTheMotorsAtThePadsNextUpdate)
{
    RumbleRecord motors;
    SDL_Joystick* gamepad = attachGamepad(0x045E, 0x028E, &motors);
    ASSERT_NE(gamepad, nullptr);
    ASSERT_TRUE(initDirectInput(testWindow()));
    auto* pad = dynamic_cast<FWInputDevicePad*>(FWInputDevice::getDevice(FW_DEVICE_PAD, 0));
    FWInputDevice* pads[RumbleManager::PAD_COUNT] = {pad};
    RumbleManager::setControllerInUseQuery(controllerInUse);
    RumbleManager::add(0, 0.0f, 1.0f, 100, 50);
    RumbleManager::add(0, 0.0f, 1.0f, 30, 200);
    // The manager's update only stores the mixed strengths in the pad. The pad's own update passes
    // them on to the motors, so this order brings them there in the same pass.
    RumbleManager::update(0.1f, pads);
    updateInputDevices();
    // Each motor takes the stronger request: the larger of 100 and 30 is 100, and the larger of 50
    // and 200 is 200. Multiplying by 257 stretches a byte over 16 bits, so 255 would become 65535;
    // here 100 gives 25700 and 200 gives 51400.
    EXPECT_EQ(motors.high, 25700) << "the first strength drives the right (high-frequency) motor";
    EXPECT_EQ(motors.low, 51400);
}

TEST_F(FrameworkDevices, TheKeyboardReadsScanCodesAndCharacters)
{
    ASSERT_TRUE(initDirectInput(testWindow()));
    FWInputDevice* keyboard = FWInputDevice::getDevice(FW_DEVICE_KEYBOARD, 0);
    ASSERT_NE(keyboard, nullptr);
    // Key inputs are numbered from FW_FIRST_KEY, which is 26, so Escape is 26 + 36 = 62, the same
    // index that character 27 maps to.
    FWInput* escape = keyboard->createInput(FW_FIRST_KEY + 36);
    pushKey(SDL_SCANCODE_ESCAPE, true);
    pushKey(SDL_SCANCODE_Q, true);
    pushKey(SDL_SCANCODE_KP_ENTER, true);
    updateInputDevices();
    EXPECT_TRUE(escape->pressed);
    EXPECT_TRUE(keyboard->isCharacterDown('q'));
    // A character stands for its key, so both cases of a letter read the same key and shift plays
    // no part.
    EXPECT_TRUE(keyboard->isCharacterDown('Q'));
    EXPECT_TRUE(keyboard->isCharacterDown(27));
    EXPECT_FALSE(keyboard->isCharacterDown('w'));
    // The keypad's Enter has an index of its own, 26 + 87 = 113, apart from the main Enter key at
    // 75.
    EXPECT_EQ(keyboard->isButtonDown(FW_FIRST_KEY + 87), 1) << "keypad enter";
    pushKey(SDL_SCANCODE_ESCAPE, false);
    pushKey(SDL_SCANCODE_Q, false);
    pushKey(SDL_SCANCODE_KP_ENTER, false);
    updateInputDevices();
    EXPECT_TRUE(escape->released);
}

// A press that begins outside the client area belongs to another window; its release counts.
TEST_F(FrameworkDevices, AMouseButtonPressedOutsideTheClientAreaDoesNotRegister)
{
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "MouseTestWindow";
    RegisterClassExA(&windowClass);
    // The size is worked back from the inside: two dialog frames and a caption around an area of
    // 200 by 100 pixels, which leaves room for the point used below.
    const int width = 200 + 2 * GetSystemMetrics(SM_CXDLGFRAME);
    const int height = 100 + 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION);
    HWND window = CreateWindowExA(0, "MouseTestWindow", "mouse", WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    SDL_Window* sdlWindow = Win32GetSDLWindow(window);
    ASSERT_TRUE(initDirectInput(window));
    FWInputDevice* mouse = FWInputDevice::getDevice(FW_DEVICE_MOUSE, 0);
    ASSERT_NE(mouse, nullptr);
    // Queues a left button event without a position. The device has to take the place from the
    // cursor, so moveTo must come before the press it is meant for.
    auto button = [](bool down) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        push(e);
    };
    // The cursor in screen pixels; the window sits at the screen's corner. A window that is not a
    // topmost full-screen one has its dialog frame and caption taken off, so the corner is outside.
    auto moveTo = [&](int x, int y) {
        SDL_WarpMouseInWindow(sdlWindow, x, y);
        // SDL must take the warp in before the next device update asks where the cursor is.
        SDL_PumpEvents();
    };
    // The left and top thickness taken off the window. Adding them turns a point of the client
    // area into window pixels.
    const int frameX = GetSystemMetrics(SM_CXDLGFRAME);
    const int frameY = GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION);

    moveTo(0, 0);
    updateInputDevices();
    button(true);
    updateInputDevices();
    EXPECT_EQ(mouse->isButtonDown(10), 0) << "pressed outside";
    moveTo(frameX + 30, frameY + 20);
    updateInputDevices();
    // The button is still held from outside. Coming in with it must not count as a press; it has
    // to go up and down again inside.
    EXPECT_EQ(mouse->isButtonDown(10), 0) << "the cursor has only just come in";
    // Mouse axes hold pixels times 255, so that axisValue, which divides by 255, gives pixels: 30
    // is stored as 7650 and read back as 30.
    EXPECT_EQ(mouse->axes[0], 30 * 255);
    EXPECT_EQ(mouse->axes[1], 20 * 255);
    button(false);
    updateInputDevices();
    button(true);
    updateInputDevices();
    EXPECT_EQ(mouse->isButtonDown(10), 1) << "pressed inside";
    // A release counts wherever it happens. If it were ignored outside, a drag that ends beyond
    // the window would leave the button down.
    moveTo(0, 0);
    button(false);
    updateInputDevices();
    EXPECT_EQ(mouse->isButtonDown(10), 0) << "released outside";

    mouse->setWheel(-1.5f);
    // The wheel uses the same factor and drops the fraction: -1.5 * 255 is -382.5, kept as -382.
    EXPECT_EQ(mouse->axes[2], -382);
    updateInputDevices();
    EXPECT_EQ(mouse->axes[2], -382) << "the wheel stays for the pass it was given in";
    // The update after the one that delivered the wheel sets it back to 0, so one turn is seen in
    // one pass only.
    updateInputDevices();
    EXPECT_EQ(mouse->axes[2], 0);

    // The devices were set up on this window and go before it. TearDown shuts them down once more,
    // so a second call has to be harmless.
    shutdownInputDevices();
    DestroyWindow(window);
    UnregisterClassA("MouseTestWindow", nullptr);
}

// ---- without hardware -----------------------------------------------------------------------------------

TEST(FrameworkInputs, CharactersMapToKeyIndices)
{
    // Letters run from 26 to 51 and digits from 52, with 0 after 9 as on the keyboard. Index 0
    // means no key, which cannot clash because keys start at 26. The top bit is dropped: 128 + 65
    // maps like 65, to 26.
    const struct {
        int32_t character;
        int32_t index;
    } cases[] = {{'A', 26}, {'z', 51}, {'1', 52}, {'9', 60}, {'0', 61}, {8, 76}, {9, 77}, {13, 75}, {27, 62},
                 {' ', 78}, {',', 86}, {'-', 79}, {'.', 87}, {'/', 88}, {';', 84}, {'=', 80}, {'[', 81},
                 {'\\', 83}, {']', 82}, {'\'', 0}, {'!', 0}, {128 + 'A', 26}};
    for (const auto& c : cases) EXPECT_EQ(asciiToInputIndex(c.character), c.index) << c.character;
    // This table counts from the first key, not from the first input: A is 0 here but input 26.
    // Entry 98 is the last, and a number past it gives 0 instead of reading on.
    EXPECT_EQ(frameworkKeyScanCode(0), DIK_A);
    EXPECT_EQ(frameworkKeyScanCode(98), DIK_GRAVE);
    EXPECT_EQ(frameworkKeyScanCode(99), 0);
}

TEST(FrameworkInputs, DeadZoneScaleOffsetAndFullInputTables)
{
    FWInputDevice device(FW_DEVICE_PAD);
    FWInput* input = device.createInput(0, 0.1f);
    device.axes[0] = 255;
    // The dead zone is tested after scaling. A full axis gives 1.0 * 0.09, which is below 0.1 and
    // becomes 0, while a result of exactly 0.1 passes.
    input->scale = 0.09f;
    device.update();
    EXPECT_EQ(input->getValue(), 0.0f);
    input->scale = 0.1f;
    device.update();
    EXPECT_FLOAT_EQ(input->getValue(), 0.1f);
    input->scale = 1.0f;
    // The offset is added after the scale: -1.0 * 1.0 + 0.5 is -0.5. The mapped value has no
    // negative side and stays at 0.
    input->offset = 0.5f;
    device.axes[0] = -255;
    device.update();
    EXPECT_FLOAT_EQ(input->getValue(), -0.5f);
    EXPECT_EQ(input->mapped, 0);

    // Axis 7 has a range of its own: 1023 is its full travel, so it is divided by 1023 and its
    // mapped value runs up to 1023, not 255.
    FWInput* motion = device.createInput(7);
    device.axes[7] = 1023;
    device.update();
    EXPECT_FLOAT_EQ(motion->getValue(), 1.0f);
    EXPECT_EQ(motion->mapped, 1023);
    EXPECT_EQ(device.isButtonDown(5), 0) << "axes are no buttons";
    EXPECT_EQ(device.isButtonDown(282), 0);

    // Starts at 2 because two inputs are already attached. Several inputs may watch the same
    // index, so the table fills up with button 10.
    for (int32_t i = 2; i < FW_MAX_DEVICE_INPUTS; ++i) device.createInput(10);
    FWInput* extra = device.createInput(10);
    // With no free slot the caller still gets an input, not null, but no device updates it. The
    // missing device and slot -1 are how to tell.
    EXPECT_EQ(extra->device, nullptr) << "the 257th input is left unattached";
    EXPECT_EQ(extra->slot, -1);
    FWInputDevice other(FW_DEVICE_PAD);
    other.deleteInput(input);   // not its input: nothing happens
    EXPECT_EQ(device.inputs[0], input);
    device.deleteInput(input);
    EXPECT_EQ(device.inputs[0], nullptr);
    delete extra;
    delete motion;   // the holder may delete an input; it leaves the device's table
    EXPECT_EQ(device.inputs[1], nullptr);
}

TEST(FrameworkInputs, TheDeviceTableHoldsThirtyTwo)
{
    std::vector<std::unique_ptr<FWInputDevice>> devices;
    // A device enters the table when it is constructed. The loop makes one more than fits; that
    // last device exists without being listed.
    for (int32_t i = 0; i < FW_MAX_INPUT_DEVICES + 1; ++i)
        devices.push_back(std::make_unique<FWInputDevice>(FW_DEVICE_MOUSE));
    EXPECT_NE(FWInputDevice::getDevice(FW_DEVICE_MOUSE, FW_MAX_INPUT_DEVICES - 1), nullptr);
    EXPECT_EQ(FWInputDevice::getDevice(FW_DEVICE_MOUSE, FW_MAX_INPUT_DEVICES), nullptr);
    // The device left out cannot be added afterwards either while the table is full.
    EXPECT_FALSE(addInputDevice(devices.back().get()));
    devices.clear();
    EXPECT_EQ(FWInputDevice::getDevice(FW_DEVICE_MOUSE, 0), nullptr) << "devices leave the table when deleted";
}

// ---- rumble ------------------------------------------------------------------------------------------------

class Rumble : public testing::Test {
protected:
    void SetUp() override
    {
        RumbleManager::clear();
        // The lambda captures nothing, so it can serve as a plain function, and it can do so only
        // because inUse is static.
        RumbleManager::setControllerInUseQuery([] { return inUse; });
        inUse = true;
        // The fixture owns each pad through the first array; the second holds plain pointers to
        // the same pads in the form the manager's update takes.
        for (int32_t i = 0; i < RumbleManager::PAD_COUNT; ++i) {
            devices[i] = std::make_unique<FWInputDevicePad>(nullptr);
            pads[i] = devices[i].get();
        }
    }
    // The query reads this fixture's flag, so it is taken back before the next test runs.
    void TearDown() override
    {
        RumbleManager::setControllerInUseQuery(nullptr);
        RumbleManager::clear();
    }
    FWInputDevicePad& pad(int32_t i) { return *devices[i]; }

    static inline bool inUse = true;
    std::unique_ptr<FWInputDevicePad> devices[RumbleManager::PAD_COUNT];
    FWInputDevice* pads[RumbleManager::PAD_COUNT] = {};
};

TEST_F(Rumble, OverlappingRequestsTakeTheStrongerOfEachMotor)
{
    RumbleManager::add(0, 0.0f, 1.0f, 100, 50);
    RumbleManager::add(0, 0.0f, 0.25f, 30, 200);
    RumbleManager::add(3, 0.0f, 1.0f, 7, 8);
    RumbleManager::update(0.1f, pads);
    EXPECT_EQ(pad(0).firstStrength, 100);
    EXPECT_EQ(pad(0).secondStrength, 200);
    EXPECT_EQ(pad(3).firstStrength, 7);
    EXPECT_EQ(pad(1).firstStrength, 0);
    // A request without a delay uses up its duration from its first update on: 0.25 goes to 0.15,
    // then 0.05, and falls below 0 in the third. The strength then drops from 200 to the 50 of the
    // longer request.
    RumbleManager::update(0.1f, pads);
    RumbleManager::update(0.1f, pads);   // the shorter request has run out
    EXPECT_EQ(pad(0).secondStrength, 50);
    // What remains is the long request on pad 0 and the one on pad 3; the expired one has left the
    // list.
    EXPECT_EQ(RumbleManager::requestCount(), 2);
}

TEST_F(Rumble, ADelayedRequestStartsWhenItsDelayRunsOutAndCountsItsDurationFromTheNextUpdate)
{
    RumbleManager::add(0, 0.5f, 0.5f, 90, 90);
    // A quarter can be held exactly in binary, so delay and duration reach 0 exactly at the
    // expected update, with no rounding error to shift it.
    const float dt = 0.25f;
    const uint8_t expected[] = {0, 90, 90, 0};   // delay 0.25; delay 0 (starts); duration 0.25; 0 (ends)
    for (uint8_t strength : expected) {
        RumbleManager::update(dt, pads);
        EXPECT_EQ(pad(0).firstStrength, strength);
    }
    EXPECT_EQ(RumbleManager::requestCount(), 0);
}

TEST_F(Rumble, OutOfRangePadsAreDroppedAndAnUnusedControllerStaysStill)
{
    RumbleManager::add(7, 0.0f, 1.0f, 10, 10);
    RumbleManager::add(-1, 0.0f, 1.0f, 10, 10);
    // No time passes in this update, so neither request can have run out; an empty list means they
    // were dropped for their pad number.
    RumbleManager::update(0.0f, pads);
    EXPECT_EQ(RumbleManager::requestCount(), 0);

    RumbleManager::add(2, 0.0f, 1.0f, 10, 20);
    // An unused controller silences the motors but keeps the request, which plays again at
    // strength 20 once the controller is in use.
    inUse = false;
    RumbleManager::update(0.1f, pads);
    EXPECT_EQ(pad(2).firstStrength, 0);
    EXPECT_EQ(pad(2).secondStrength, 0);
    inUse = true;
    RumbleManager::update(0.1f, pads);
    EXPECT_EQ(pad(2).secondStrength, 20);
}

}  // namespace
