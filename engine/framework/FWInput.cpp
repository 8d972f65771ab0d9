#include "FWInput.h"

#include <cmath>

namespace {
FWInputDevice* g_devices[FW_MAX_INPUT_DEVICES] = {};
FWInputBackEnd g_backEnd = nullptr;
}  // namespace

FWInput::FWInput(FWInputDevice* device, int32_t code, float deadZone) : device(device), code(code), deadZone(deadZone) {}

float FWInput::getValue() const
{
    if (!device) return 0.0f;
    const float value = device->value(code);
    return std::fabs(value) < deadZone ? 0.0f : value;
}

bool FWInput::isDown() const { return getValue() != 0.0f; }

bool addInputDevice(FWInputDevice* device)
{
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

FWInputDevice* getInputDevice(FWInputDeviceKind kind, int32_t index)
{
    for (FWInputDevice* device : g_devices) {
        if (device && device->kind == kind && index-- == 0) return device;
    }
    return nullptr;
}

void setInputBackEnd(FWInputBackEnd backEnd) { g_backEnd = backEnd; }

void initDirectInput(HWND window)
{
    if (g_backEnd) g_backEnd(window);
}

void updateInputDevices()
{
    for (FWInputDevice* device : g_devices)
        if (device) device->update();
}

void shutdownInputDevices()
{
    for (FWInputDevice*& slot : g_devices) {
        if (slot) {
            slot->shutdown();
            slot = nullptr;
        }
    }
}
