// The concrete framework devices: the keyboard and the mouse through DirectInput, pads through
// XInput (four always exist, connected or not) or through DirectInput (pads that are not XInput
// pads), with the two motor strengths a pad rumbles with.
#pragma once

#include <cstdint>

#include "FWInput.h"
#include "dinput.h"
#include "xinput.h"

// A pad's hardware: the XInput pad number and last state, or the DirectInput device.
struct padRecord {
    DWORD xinputPad = 0;
    XINPUT_STATE state{};
    DWORD readResult = ERROR_DEVICE_NOT_CONNECTED;
    uint8_t connected = 0;
    XINPUT_VIBRATION vibration{};
    uint8_t xinput = 0;
    IDirectInputDevice8A* device = nullptr;
};

class FWInputDeviceKeyboard : public FWInputDevice {
public:
    explicit FWInputDeviceKeyboard(IDirectInputDevice8A* device);
    ~FWInputDeviceKeyboard() override;
    int32_t getType() const override { return FW_DEVICE_KEYBOARD; }
    void update() override;
};

class FWInputDeviceMouse : public FWInputDevice {
public:
    struct Record {
        int32_t inside = 0;   // the cursor was inside the client area at the last pass
        IDirectInputDevice8A* device = nullptr;
    };

    explicit FWInputDeviceMouse(IDirectInputDevice8A* device);
    ~FWInputDeviceMouse() override;
    int32_t getType() const override { return FW_DEVICE_MOUSE; }
    void update() override;
    void setWheel(float steps) override;

    uint8_t wheelSet = 0;
};

class FWInputDevicePad : public FWInputDevice {
public:
    // Takes the record.
    explicit FWInputDevicePad(padRecord* pad);
    ~FWInputDevicePad() override;
    int32_t getType() const override { return FW_DEVICE_PAD; }
    void update() override;
    uint8_t buttonValue(int32_t index) const override;

    // Reaches the motors at the pad's next update (XInput pads only).
    void setRumble(uint8_t first, uint8_t second);
    bool isConnected();

    // Whether a DirectInput product id (vendor in the low 16 bits, product in the high 16) is an
    // XInput pad, asked of the system's device list.
    static bool isXInputDevice(DWORD productId);

    padRecord* pad() const { return static_cast<padRecord*>(record); }

    uint8_t firstStrength = 0;
    uint8_t secondStrength = 0;
    uint8_t valueBytes[FW_BUTTON_COUNT] = {};

private:
    void updateXInput();
    void updateDirectInput();
};

// The DirectInput scan code that a framework key index (0..98) reads; 0 for indices without a key.
uint8_t frameworkKeyScanCode(int32_t keyIndex);

// The keyboard input index (26 + framework key index) of a window key message's virtual key; the
// extended flag tells the keypad's Enter from the main one and the right-hand modifiers from the
// left. 0 for keys the framework does not read.
int32_t virtualKeyInputIndex(uint32_t virtualKey, bool extended);
