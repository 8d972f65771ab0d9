/*
 * Holds the table of input devices and the watched inputs attached to them. A device enters the
 * table from its base constructor and leaves it in its destructor, which also deletes its inputs.
 * After a subclass has stored fresh hardware values, the base update has the attached inputs
 * derive scaled axis values or press and release edges from them. Button reads combine the
 * hardware byte with the press latch, which stays set until releasePressLatches runs.
 */
#include "FWInput.h"

#include <cmath>
#include <cstring>

namespace {

FWInputDevice* g_devices[FW_MAX_INPUT_DEVICES] = {};

bool isAxis(int32_t index) { return index >= 0 && index < FW_AXIS_COUNT; }
// Axes 0..5 carry -255..255, the motion axes 6..9 -1023..1023.
int32_t axisRange(int32_t axis) { return axis < 6 ? 255 : 1023; }

}  // namespace

// ---- inputs ----------------------------------------------------------------------------------------------

FWInput::~FWInput()
{
    // The slot is cleared only if it still points here, so an input that deleteInput has already
    // taken out of the table does no harm.
    if (device && slot >= 0 && slot < FW_MAX_DEVICE_INPUTS && device->inputs[slot] == this)
        device->inputs[slot] = nullptr;
}

void FWInput::update()
{
    if (!device) return;
    const int32_t raw = device->rawInput(index);
    if (isAxis(index)) {
        const int32_t range = axisRange(index);
        // The raw value is normalised first, so offset and deadZone are in units of full
        // deflection. Raw 51 on axis 0 gives 0.2, which a dead zone of 0.25 turns into 0.
        const float v = scale * (static_cast<float>(raw) / static_cast<float>(range)) + offset;
        value = std::fabs(v) < deadZone ? 0.0f : v;
        // Moves -255..255 to 0..255: raw 127 becomes 191. Scale, offset and dead zone play no part
        // here.
        mapped = (raw + range) / 2;
        return;
    }
    const uint8_t now = raw != 0 ? 1 : 0;
    // Edges compare with the state of the previous update, so down must be overwritten last.
    pressed = down == 0 && now == 1;
    released = down == 1 && now == 0;
    down = now;
}

// ---- devices ---------------------------------------------------------------------------------------------

FWInputDevice::FWInputDevice(FWInputDeviceKind kind) : kind(kind) { addInputDevice(this); }

FWInputDevice::~FWInputDevice()
{
    // Leaves the table first, so no lookup can find a device whose inputs are being deleted.
    removeInputDevice(this);
    for (FWInput* input : inputs) delete input;   // each clears its own slot
}

void FWInputDevice::update()
{
    for (FWInput* input : inputs)
        if (input) input->update();
}

FWInputDevice* FWInputDevice::getDevice(int32_t kind, int32_t n)
{
    // n is counted down only on devices of the wanted kind, because the type test comes first.
    for (FWInputDevice* device : g_devices)
        if (device && device->getType() == kind && n-- == 0) return device;
    return nullptr;
}

float FWInputDevice::axisValue(int32_t axis) const
{
    if (!isAxis(axis)) return 0.0f;
    return static_cast<float>(axes[axis]) / static_cast<float>(axisRange(axis));
}

uint8_t FWInputDevice::isButtonDown(int32_t index) const
{
    uint8_t state = 0;
    if (index >= FW_FIRST_BUTTON && index < FW_FIRST_KEY)
        state = buttons[index - FW_FIRST_BUTTON];
    else if (index >= FW_FIRST_KEY && index <= FW_LAST_INPUT)
        state = keys[index - FW_FIRST_KEY];
    // A latched press reads as 1 when the hardware byte is 0; a non-zero hardware byte is returned
    // unchanged.
    return state != 0 ? state : static_cast<uint8_t>(isPressLatched(index) ? 1 : 0);
}

void FWInputDevice::latchPress(int32_t index)
{
    if (index >= FW_FIRST_BUTTON && index <= FW_LAST_INPUT) pressLatch[index - FW_FIRST_BUTTON] = 1;
}

bool FWInputDevice::isPressLatched(int32_t index) const
{
    return index >= FW_FIRST_BUTTON && index <= FW_LAST_INPUT && pressLatch[index - FW_FIRST_BUTTON] != 0;
}

int32_t FWInputDevice::rawInput(int32_t index) const { return isAxis(index) ? axes[index] : isButtonDown(index); }

float FWInputDevice::value(int32_t index) const
{
    return isAxis(index) ? axisValue(index) : (isButtonDown(index) != 0 ? 1.0f : 0.0f);
}

bool FWInputDevice::isCharacterDown(int32_t character) const
{
    if (character < 0 || character >= 128) return false;
    const int32_t index = asciiToInputIndex(character);
    // Index 0 is an axis, so it can stand for "no key" here.
    return index != 0 && isButtonDown(index) != 0;
}

FWInput* FWInputDevice::createInput()
{
    auto* input = new FWInput;
    for (int32_t slot = 0; slot < FW_MAX_DEVICE_INPUTS; ++slot) {
        if (!inputs[slot]) {
            inputs[slot] = input;
            input->device = this;
            input->slot = slot;
            break;
        }
    }
    // With a full table the input is still returned, with device null and slot -1; deleteInput
    // ignores it, so the caller must delete it.
    return input;
}

FWInput* FWInputDevice::createInput(int32_t index, float deadZone)
{
    FWInput* input = createInput();
    input->index = index;
    input->deadZone = deadZone;
    return input;
}

void FWInputDevice::deleteInput(FWInput* input)
{
    if (!input || input->device != this || input->slot < 0 || inputs[input->slot] != input) return;
    // Taken out of the table before deletion, so the destructor finds nothing left to clear.
    inputs[input->slot] = nullptr;
    delete input;
}

int32_t asciiToInputIndex(int32_t character)
{
    const int32_t c = character & 127;
    if (c >= 'A' && c <= 'Z') return FW_FIRST_KEY + (c - 'A');
    if (c >= 'a' && c <= 'z') return FW_FIRST_KEY + (c - 'a');
    // Digits follow the 26 letters: 26 + 26 = 52 for '1'. The fixed numbers below must stay in
    // step with the key table in FWInputDevices.cpp, where '0' is entry 35 and so 26 + 35 = 61.
    if (c >= '1' && c <= '9') return 52 + (c - '1');
    switch (c) {
    case '0': return 61;
    case 8: return 76;
    case 9: return 77;
    case 13: return 75;
    case 27: return 62;
    case ' ': return 78;
    case ',': return 86;
    case '-': return 79;
    case '.': return 87;
    case '/': return 88;
    case ';': return 84;
    case '=': return 80;
    case '[': return 81;
    case '\\': return 83;
    case ']': return 82;
    default: return 0;
    }
}

// ---- the table -------------------------------------------------------------------------------------------

bool addInputDevice(FWInputDevice* device)
{
    for (FWInputDevice* slot : g_devices)
        if (slot == device) return true;
    for (FWInputDevice*& slot : g_devices) {
        if (!slot) {
            slot = device;
            return true;
        }
    }
    return false;
}

void removeInputDevice(FWInputDevice* device)
{
    for (FWInputDevice*& slot : g_devices)
        if (slot == device) slot = nullptr;
}

FWInputDevice* getInputDevice(FWInputDeviceKind kind, int32_t index) { return FWInputDevice::getDevice(kind, index); }

void updateInputDevices()
{
    for (FWInputDevice* device : g_devices)
        if (device) device->update();
}

void releasePressLatches()
{
    for (FWInputDevice* device : g_devices)
        if (device) std::memset(device->pressLatch, 0, sizeof device->pressLatch);
}

// The DirectInput side (set-up and release) lives with the concrete devices.
void clearInputDeviceTable()
{
    // Forgets the devices without deleting them; deleteInputDevices is the one that frees them.
    for (FWInputDevice*& slot : g_devices) slot = nullptr;
}

void deleteInputDevices()
{
    for (FWInputDevice*& slot : g_devices) {
        FWInputDevice* device = slot;
        // Emptied before the delete, so the table never shows a half-destroyed device.
        slot = nullptr;
        delete device;
    }
}
