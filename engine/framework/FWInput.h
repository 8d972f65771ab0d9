// The framework's input devices as the window and the application use them: a table of devices by
// kind (mouse, keyboard, pad), the inputs made on them, and the set-up, per-pass update and
// shut-down that the window runs. The devices themselves plug in through FWInputDevice.
#pragma once

#include <cstdint>

#include "win32_types.h"

enum FWInputDeviceKind : int32_t {
    FW_DEVICE_MOUSE = 0,
    FW_DEVICE_KEYBOARD = 1,
    FW_DEVICE_PAD = 2,
};

class FWInputDevice;

// One axis or button of a device. Codes: axes 0..9, buttons 10 and up.
class FWInput {
public:
    FWInput(FWInputDevice* device, int32_t code, float deadZone);
    float getValue() const;
    int32_t getIntValue() const { return static_cast<int32_t>(getValue()); }
    bool isDown() const;

    FWInputDevice* device;
    int32_t code;
    float deadZone;
};

class FWInputDevice {
public:
    explicit FWInputDevice(FWInputDeviceKind kind) : kind(kind) {}
    virtual ~FWInputDevice() = default;

    virtual void update() {}
    virtual void shutdown() {}
    // The value of an axis or button code (0 for codes the device does not have).
    virtual float value(int32_t code) const { (void)code; return 0.0f; }
    // Keyboards: whether the key that the character maps to is down (codes 128 and up never are).
    virtual bool isCharacterDown(int32_t character) const { (void)character; return false; }
    // Pads: the digital button table's entry for a button 10..25.
    virtual int32_t digitalButton(int32_t button) const { (void)button; return 0; }
    // Mice: the wheel movement of this pass, in notches.
    virtual void setWheel(int32_t notches) { (void)notches; }

    FWInput* createInput(int32_t code, float deadZone = 0.0f) { return new FWInput(this, code, deadZone); }

    const FWInputDeviceKind kind;
    bool inUse = false;
    // Per-character state latched by the frame step (keyboards).
    bool changeLatched[256] = {};
    bool previous[256] = {};
    // Per-button state latched by the frame step (pads, buttons 10..25 at 0..15).
    bool buttonCurrent[16] = {};
    bool buttonPrevious[16] = {};
    bool buttonSecond[16] = {};
};

constexpr int32_t FW_MAX_INPUT_DEVICES = 32;

// The device table. Adding fails (false) when the table is full.
bool addInputDevice(FWInputDevice* device);
void removeInputDevice(FWInputDevice* device);
// The index-th device of a kind, or null.
FWInputDevice* getInputDevice(FWInputDeviceKind kind, int32_t index);

// Set-up for the window (finds and adds the devices the input back end offers), the update of every
// device once per idle pass, and the shut-down of every device at close.
void initDirectInput(HWND window);
void updateInputDevices();
void shutdownInputDevices();
// The back end that finds devices at set-up; none means no devices.
using FWInputBackEnd = void (*)(HWND window);
void setInputBackEnd(FWInputBackEnd backEnd);
