// The framework's input devices as the window and the application use them: a table of up to 32
// devices (mouse, keyboard, pads), each holding one index space of ten axes, sixteen buttons and
// 256 keys, and the inputs the application attaches to a device to watch one axis or button with
// scale, offset and dead zone. The window sets the devices up, updates them once per idle pass and
// shuts them down; FWInputDevices.h holds the concrete devices.
#pragma once

#include <cstdint>

#include "win32_types.h"

enum FWInputDeviceKind : int32_t {
    FW_DEVICE_MOUSE = 0,
    FW_DEVICE_KEYBOARD = 1,
    FW_DEVICE_PAD = 2,
};

// The input index space, the same for every device.
constexpr int32_t FW_AXIS_COUNT = 10;          // 0..9; 0..5 normalised by 255, 6..9 by 1023
constexpr int32_t FW_FIRST_BUTTON = 10;        // 10..25
constexpr int32_t FW_BUTTON_COUNT = 16;
constexpr int32_t FW_FIRST_KEY = 26;           // 26..281: 26 + frameworkKeyIndex
constexpr int32_t FW_KEY_COUNT = 256;
constexpr int32_t FW_LAST_INPUT = FW_FIRST_KEY + FW_KEY_COUNT - 1;

constexpr int32_t FW_MAX_INPUT_DEVICES = 32;
constexpr int32_t FW_MAX_DEVICE_INPUTS = 256;

class FWInputDevice;

// One watched axis, button or key of a device, brought up to date by the device's update.
class FWInput {
public:
    FWInput() = default;
    // An input deleted by whoever holds it leaves its device's table.
    ~FWInput();
    FWInput(const FWInput&) = delete;
    FWInput& operator=(const FWInput&) = delete;

    // Axes: the scaled value (0 inside the dead zone); buttons and keys leave it 0.
    float getValue() const { return value; }
    int32_t getIntValue() const { return static_cast<int32_t>(value); }
    bool isDown() const { return down != 0; }
    bool wasPressed() const { return pressed != 0; }
    bool wasReleased() const { return released != 0; }

    void update();

    FWInputDevice* device = nullptr;   // null when not attached
    int32_t slot = -1;                 // in the device's input table
    int32_t index = 0;                 // 0..281
    float scale = 1.0f;
    float offset = 0.0f;
    float deadZone = 0.0f;
    float value = 0.0f;
    int32_t mapped = 0;                // the raw axis moved into a non-negative range
    uint8_t down = 0;
    uint8_t pressed = 0;               // this pass only
    uint8_t released = 0;              // this pass only
};

class FWInputDevice {
public:
    // Takes the first free slot of the device table (none when all 32 are taken).
    explicit FWInputDevice(FWInputDeviceKind kind);
    virtual ~FWInputDevice();
    FWInputDevice(const FWInputDevice&) = delete;
    FWInputDevice& operator=(const FWInputDevice&) = delete;

    virtual int32_t getType() const { return kind; }
    // Subclasses read their hardware first, then call this, which updates every attached input.
    virtual void update();

    // The n-th device of a kind in table order, or null.
    static FWInputDevice* getDevice(int32_t kind, int32_t n);

    float axisValue(int32_t axis) const;
    // The byte of a button or key (10..281); 0 for the axes and out-of-range indices.
    uint8_t isButtonDown(int32_t index) const;
    // Pads: 255 / 0 for buttons 10..25, the raw trigger value for 16 and 17; 0 elsewhere.
    virtual uint8_t buttonValue(int32_t index) const { (void)index; return 0; }
    // The raw value an input reads: the axis integer or the button / key byte.
    int32_t rawInput(int32_t index) const;
    // As the game reads an index: the normalised axis, or 1 / 0 for a button or key.
    virtual float value(int32_t index) const;
    // Whether the key a character maps to is down (codes 128 and up never are).
    virtual bool isCharacterDown(int32_t character) const;
    // The pad's digital state of a button 10..25 (non-zero while down or a trigger is pulled).
    int32_t digitalButton(int32_t index) const { return buttonValue(index); }
    // Mice: the wheel of this pass, in steps.
    virtual void setWheel(float steps) { (void)steps; }

    // A press of a button or key (10..281) that the hardware read may never show: a key tapped and
    // let go between two reads, or a scripted press. The index reads down until the application's
    // next update has run (releasePressLatches), so the game's actions see it exactly once.
    void latchPress(int32_t index);
    bool isPressLatched(int32_t index) const;
    // Mice: a pointer position in client pixels that the hardware read reports from now on instead of
    // the cursor's (a scripted click); the pointer stays there, as a real one would, and the buttons
    // are the scripted presses alone. The axes read the place at once: a scripted click runs its
    // update before the devices are read again, and must land where it was placed, not where the
    // pointer stood before.
    void placePointer(int32_t x, int32_t y)
    {
        pointerPlaced = true;
        placedX = x;
        placedY = y;
        axes[0] = x * 255;
        axes[1] = y * 255;
    }

    // A new input in the first free slot (the caller sets the index, and the dead zone for pads);
    // unattached, and never updated, when all 256 slots are taken.
    FWInput* createInput();
    FWInput* createInput(int32_t index, float deadZone = 0.0f);
    // Only an input of this device is deleted.
    void deleteInput(FWInput* input);

    const FWInputDeviceKind kind;

    FWInput* inputs[FW_MAX_DEVICE_INPUTS] = {};
    int32_t axes[FW_AXIS_COUNT] = {};
    uint8_t buttons[FW_BUTTON_COUNT] = {};
    uint8_t keys[FW_KEY_COUNT] = {};
    void* record = nullptr;            // what the subclass reads its hardware through
    uint8_t pressLatch[FW_BUTTON_COUNT + FW_KEY_COUNT] = {};
    bool pointerPlaced = false;
    int32_t placedX = 0, placedY = 0;

    // Kept by the application (its mouse, its latched key and pad states).
    bool inUse = false;
    bool changeLatched[256] = {};
    bool previous[256] = {};
    bool buttonCurrent[16] = {};
    bool buttonPrevious[16] = {};
    bool buttonSecond[16] = {};
};

// The input index of a character's key (0..127, taken modulo 128); 0 for characters without one.
int32_t asciiToInputIndex(int32_t character);

// The device table. Devices add themselves when made; adding one that is already there succeeds.
// False when the table is full.
bool addInputDevice(FWInputDevice* device);
void removeInputDevice(FWInputDevice* device);
FWInputDevice* getInputDevice(FWInputDeviceKind kind, int32_t index);

// After the application's update: every latched press has been seen (FWInputDevice::latchPress).
void releasePressLatches();

// Window set-up: clears the table, creates DirectInput, makes the keyboard, the mouse and every
// DirectInput pad that is not an XInput pad, then the four XInput pads. False when DirectInput
// cannot be created or enumerated (then no XInput pads are made).
bool initDirectInput(HWND window);
// Once per idle pass, every device in table order.
void updateInputDevices();
// Deletes every device in the table and releases DirectInput.
void shutdownInputDevices();
