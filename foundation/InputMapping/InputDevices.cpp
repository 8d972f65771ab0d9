/*
 * Wraps the framework's mouse, keyboard and pad as Hardware objects that can be read, captured,
 * compared and rebuilt from a name. The tables in the first part pair input names with the
 * framework's axis or button numbers; the create functions and getName go through them in opposite
 * directions. read returns a freshly allocated block, two floats for the axis classes and one byte
 * for the button classes. detect looks for an input in use now and returns a new object for it, or
 * null. The device is looked up once, in the constructor, and a null device reads as zero.
 */
#include "InputDevices.h"

#include <cstdlib>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "engine/framework/FWInput.h"
#include "engine/framework/FWInputDevices.h"

namespace {

struct AxisEntry {
    std::string name;
    int32_t axisX;
    int32_t axisY;
};

struct IndexEntry {
    std::string name;
    int32_t index;
    // Set for the half-axis entries, whose state is worked out from a stick axis and not from a
    // button.
    bool stick;
};

const std::vector<AxisEntry>& stickTable()
{
    static const std::vector<AxisEntry> table = {{"Left Stick", 0, 1}, {"Right Stick", 3, 4}};
    return table;
}

const std::vector<AxisEntry>& mouseAxisTable()
{
    // The wheel has a single axis, so it fills both places and read returns its value twice.
    static const std::vector<AxisEntry> table = {{"Pointer Position", 0, 1}, {"Scroll Wheel", 2, 2}};
    return table;
}

const std::vector<IndexEntry>& padButtonTable()
{
    // Numbers 10..25 are real buttons; 26..33 run up, right, down, left for each stick, the order
    // that the axes array and the sign test in halfAxisValue count on.
    static const std::vector<IndexEntry> table = {
        {"Square/X", 10, false}, {"Cross/A", 11, false}, {"Circle/B", 12, false}, {"Triangle/Y", 13, false},
        {"L1/LeftBumper", 14, false}, {"R1/RightBumper", 15, false}, {"L2/LeftTrigger", 16, false},
        {"R2/RightTrigger", 17, false}, {"Select/Back", 18, false}, {"Start", 19, false},
        {"LeftStickClick", 20, false}, {"RightStickClick", 21, false}, {"DPad Up", 22, false},
        {"DPad Right", 23, false}, {"DPad Down", 24, false}, {"DPad Left", 25, false},
        {"LeftStick Up", 26, true}, {"LeftStick Right", 27, true}, {"LeftStick Down", 28, true},
        {"LeftStick Left", 29, true}, {"RightStick Up", 30, true}, {"RightStick Right", 31, true},
        {"RightStick Down", 32, true}, {"RightStick Left", 33, true},
    };
    return table;
}

const std::vector<IndexEntry>& keyboardTable()
{
    static const std::vector<IndexEntry> table = [] {
        std::vector<IndexEntry> keys;
        // Letters take 26..51, and the digits follow with 1 at 52 and 0 last at 61.
        for (int32_t i = 0; i < 26; ++i) keys.push_back({std::string(1, char('A' + i)), 26 + i, false});
        for (int32_t i = 1; i <= 9; ++i) keys.push_back({std::to_string(i), 51 + i, false});
        keys.push_back({"0", 61, false});
        keys.push_back({"Escape", 62, false});
        for (int32_t i = 1; i <= 12; ++i) keys.push_back({"F" + std::to_string(i), 62 + i, false});
        const char* const named[] = {"Enter", "Backspace", "Tab", "Space", "Minus", "Equals", "LeftBracket",
                                     "RightBracket", "Backslash", "Semicolon", "Apostrophe", "Comma", "Period",
                                     "Slash", "Left", "Right", "Up", "Down", "Home", "End", "PageUp", "PageDown",
                                     "Insert", "Delete"};
        // The names take consecutive numbers from 75 (Enter) to 98 (Delete), just below Numpad_1
        // at 99, so their order in the list sets their numbers.
        int32_t number = 75;
        for (const char* name : named) keys.push_back({name, number++, false});
        for (int32_t i = 1; i <= 9; ++i) keys.push_back({"Numpad_" + std::to_string(i), 98 + i, false});
        keys.push_back({"Numpad_0", 108, false});
        keys.push_back({"Numpad_Slash", 109, false});
        keys.push_back({"Numpad_Asterisk", 110, false});
        keys.push_back({"Numpad_Minus", 111, false});
        keys.push_back({"Numpad_Plus", 112, false});
        keys.push_back({"Numpad_Period", 114, false});
        keys.push_back({"Shift", 115, false});
        keys.push_back({"Control", 117, false});
        keys.push_back({"Alt", 119, false});
        keys.push_back({"Windows", 121, false});
        keys.push_back({"CapsLock", 123, false});
        keys.push_back({"Grave", 124, false});
        return keys;
    }();
    return table;
}

const std::vector<IndexEntry>& mouseButtonTable()
{
    static const std::vector<IndexEntry> table = {
        {"Left Mouse Button", 10, false}, {"Right Mouse Button", 11, false}, {"Middle Mouse Button", 12, false},
        {"Mouse Button 4", 13, false},     {"Mouse Button 5", 14, false},     {"Mouse Button 6", 15, false},
        {"Mouse Button 7", 16, false},     {"Mouse Button 8", 17, false},
    };
    return table;
}

std::string axisName(const std::vector<AxisEntry>& table, int32_t x, int32_t y)
{
    for (const AxisEntry& entry : table)
        if (entry.axisX == x && entry.axisY == y) return entry.name;
    return {};
}

std::pair<int32_t, int32_t> axesOf(const std::vector<AxisEntry>& table, const std::string& name)
{
    for (const AxisEntry& entry : table)
        if (entry.name == name) return {entry.axisX, entry.axisY};
    // 0 is a real axis, so 255 stands for no match.
    return {255, 255};
}

// The returned pointer stays good because the tables are built once and not changed afterwards.
const IndexEntry* entryByIndex(const std::vector<IndexEntry>& table, int32_t index)
{
    for (const IndexEntry& entry : table)
        if (entry.index == index) return &entry;
    return nullptr;
}

const IndexEntry* entryByName(const std::vector<IndexEntry>& table, const std::string& name)
{
    for (const IndexEntry& entry : table)
        if (entry.name == name) return &entry;
    return nullptr;
}

template <typename Entry>
std::vector<std::string> namesOf(const std::vector<Entry>& table)
{
    std::vector<std::string> names;
    for (const Entry& entry : table) names.push_back(entry.name);
    return names;
}

// The key number with no name of its own that reads as the named key; 0 when none.
int32_t twinKey(int32_t key)
{
    // These partner numbers are gaps left in keyboardTable: 113 lies between Numpad_Plus at 112
    // and Numpad_Period at 114.
    switch (key) {
    case 75: return 113;
    case 115: return 116;
    case 117: return 118;
    case 119: return 120;
    case 121: return 122;
    default: return 0;
    }
}

void* byteBlock(uint8_t value)
{
    // Comes from malloc and is not kept here, so whoever calls read must release it with free.
    auto* block = static_cast<uint8_t*>(std::malloc(1));
    *block = value;
    return block;
}

void* axisBlock(const FWInputDevice* device, int32_t axisX, int32_t axisY)
{
    float xy[2] = {0.0f, 0.0f};
    if (device) {
        xy[0] = device->axisValue(axisX);
        xy[1] = device->axisValue(axisY);
    }
    void* block = std::malloc(sizeof(xy));
    std::memcpy(block, xy, sizeof(xy));
    return block;
}

// The value of a stick half-axis input 26..33; 0 for any other index.
float halfAxisValue(const FWInputDevice* device, int32_t index)
{
    if (!device || index < 26 || index > 33) return 0.0f;
    // The axis for each of 26..33; up and right are the positive sides. For LeftStick Left, 29 -
    // 26 = 3 picks axis 0 and the negative side, so -0.8 on that axis comes back as 0.8.
    static const int32_t axes[8] = {1, 0, 1, 0, 4, 3, 4, 3};
    const float value = device->axisValue(axes[index - 26]);
    const bool positive = (index - 26) % 4 < 2;
    if (positive) return value > 0.0f ? value : 0.0f;
    return value < 0.0f ? -value : 0.0f;
}

bool padButtonDown(const FWInputDevice* device, int32_t index)
{
    // device must not be null for these numbers; detect checks it before calling.
    if (index >= 10 && index <= 25) return device->isButtonDown(index) != 0;
    return halfAxisValue(device, index) >= 0.75f;
}

} // namespace

// ---- table helpers ----

std::string gamePadStickName(int32_t x, int32_t y) { return axisName(stickTable(), x, y); }
std::pair<int32_t, int32_t> gamePadStickAxes(const std::string& name) { return axesOf(stickTable(), name); }
std::string mouseAnalogName(int32_t x, int32_t y) { return axisName(mouseAxisTable(), x, y); }
std::pair<int32_t, int32_t> mouseAnalogAxes(const std::string& name) { return axesOf(mouseAxisTable(), name); }

std::string gamePadButtonName(int32_t index)
{
    const IndexEntry* entry = entryByIndex(padButtonTable(), index);
    return entry ? entry->name : std::string();
}

int32_t gamePadButtonIndex(const std::string& name)
{
    const IndexEntry* entry = entryByName(padButtonTable(), name);
    // 0 can mean not found because the pad numbers start at 10.
    return entry ? entry->index : 0;
}

bool gamePadButtonIsStick(const std::string& name)
{
    const IndexEntry* entry = entryByName(padButtonTable(), name);
    return entry && entry->stick;
}

std::string keyboardKeyName(int32_t index)
{
    const IndexEntry* entry = entryByIndex(keyboardTable(), index);
    return entry ? entry->name : std::string();
}

int32_t keyboardKeyIndex(const std::string& name)
{
    const IndexEntry* entry = entryByName(keyboardTable(), name);
    return entry ? entry->index : 0;
}

std::string mouseButtonName(int32_t index)
{
    const IndexEntry* entry = entryByIndex(mouseButtonTable(), index);
    return entry ? entry->name : std::string();
}

int32_t mouseButtonIndex(const std::string& name)
{
    const IndexEntry* entry = entryByName(mouseButtonTable(), name);
    return entry ? entry->index : 0;
}

std::vector<std::string> gamePadStickNames() { return namesOf(stickTable()); }
std::vector<std::string> gamePadButtonNames() { return namesOf(padButtonTable()); }
std::vector<std::string> keyboardKeyNames() { return namesOf(keyboardTable()); }
std::vector<std::string> mouseAnalogNames() { return namesOf(mouseAxisTable()); }
std::vector<std::string> mouseButtonNames() { return namesOf(mouseButtonTable()); }

// ---- the two bases ----

AxisHardware::AxisHardware(int32_t deviceKind, const char* hardwareTypeName)
    : device(FWInputDevice::getDevice(deviceKind, 0))
{
    typeName = hardwareTypeName;
    inputType = "ANALOG";
}

void* AxisHardware::read() { return axisBlock(device, axisX, axisY); }

bool AxisHardware::equals(const Hardware& other) const
{
    const auto* same = dynamic_cast<const AxisHardware*>(&other);
    // The cast alone also accepts the other axis class, and Left Stick and Pointer Position both
    // use axes 0 and 1, so the exact class has to match.
    return same && typeid(*same) == typeid(*this) && same->axisX == axisX && same->axisY == axisY;
}

// Owns fresh from the call on: it is either returned or deleted. Axes 0 and 1 are tested first, so
// the left stick wins when both sticks are moved; axis 2, the wheel, is not looked at.
Hardware* AxisHardware::detectInto(AxisHardware* fresh) const
{
    if (device && (device->axisValue(0) != 0.0f || device->axisValue(1) != 0.0f)) {
        fresh->axisX = 0;
        fresh->axisY = 1;
        return fresh;
    }
    if (device && (device->axisValue(3) != 0.0f || device->axisValue(4) != 0.0f)) {
        fresh->axisX = 3;
        fresh->axisY = 4;
        return fresh;
    }
    delete fresh;
    return nullptr;
}

IndexHardware::IndexHardware(int32_t deviceKind, const char* hardwareTypeName)
    : device(FWInputDevice::getDevice(deviceKind, 0))
{
    typeName = hardwareTypeName;
    inputType = "BUTTON";
}

bool IndexHardware::equals(const Hardware& other) const
{
    const auto* same = dynamic_cast<const IndexHardware*>(&other);
    // Numbers repeat between devices: 10 is Square/X on a pad and the left button on a mouse.
    return same && typeid(*same) == typeid(*this) && same->index == index;
}

// ---- pad sticks ----

VorneGamePadAnalog::VorneGamePadAnalog() : AxisHardware(FW_DEVICE_PAD, "VorneGamePadAnalog") {}

// With a device present, each call builds an object, even when no stick is off centre and
// detectInto deletes it again.
Hardware* VorneGamePadAnalog::detect() { return device ? detectInto(new VorneGamePadAnalog()) : nullptr; }

std::string VorneGamePadAnalog::getName() const { return gamePadStickName(axisX, axisY); }

Hardware* createVorneGamePadAnalog(const std::string& name)
{
    auto* hardware = new VorneGamePadAnalog();
    std::tie(hardware->axisX, hardware->axisY) = gamePadStickAxes(name);
    return hardware;
}

// ---- pad buttons ----

VorneGamePadButtons::VorneGamePadButtons() : IndexHardware(FW_DEVICE_PAD, "VorneGamePadButtons")
{
    // A null device casts to null, so option changes only when there is a pad that reports xinput.
    const auto* pad = dynamic_cast<FWInputDevicePad*>(device);
    if (pad && pad->pad() && pad->pad()->xinput) option = "X360";
}

void* VorneGamePadButtons::read()
{
    if (!device) return byteBlock(0);
    // An unknown name leaves index at 0 with stick false, and the range test then gives 0 without
    // asking the device.
    if (!stick) return byteBlock(index >= 10 && index <= 25 ? device->isButtonDown(index) : 0);
    // A stick direction counts as a button once it is pushed to 0.75, so 0.74 gives 0 and 0.75
    // gives 1.
    return byteBlock(halfAxisValue(device, index) >= 0.75f ? 1 : 0);
}

Hardware* VorneGamePadButtons::detect()
{
    if (!device) return nullptr;
    // The lowest number wins, so a held button is reported before a stick direction: Cross/A (11)
    // with the left stick up (26) gives 11. The caller owns the result.
    for (int32_t i = 10; i <= 33; ++i) {
        if (!padButtonDown(device, i)) continue;
        auto* found = new VorneGamePadButtons();
        found->index = i;
        // read chooses its path by this flag, so it has to agree with the number.
        found->stick = i >= 26;
        return found;
    }
    return nullptr;
}

std::string VorneGamePadButtons::getName() const { return gamePadButtonName(index); }

Hardware* createVorneGamePadButtons(const std::string& name)
{
    auto* hardware = new VorneGamePadButtons();
    hardware->index = gamePadButtonIndex(name);
    hardware->stick = gamePadButtonIsStick(name);
    return hardware;
}

// ---- keyboard ----

VorneKeyboard::VorneKeyboard() : IndexHardware(FW_DEVICE_KEYBOARD, "VorneKeyboard") {}

namespace {
bool keyDown(const FWInputDevice* device, int32_t key)
{
    // keyboardKeyIndex gives 0 for an unknown name, so such a key reads as up.
    if (!device || key <= 0) return false;
    const int32_t twin = twinKey(key);
    return device->isButtonDown(key) != 0 || (twin && device->isButtonDown(twin) != 0);
}
} // namespace

void* VorneKeyboard::read() { return byteBlock(keyDown(device, index) ? 255 : 0); }

Hardware* VorneKeyboard::detect()
{
    if (!device) return nullptr;
    // Named numbers come before their twins, so a press of 116 alone is already found at 115
    // through twinKey and is reported as Shift.
    for (int32_t key = 1; key <= 255; ++key) {
        if (!keyDown(device, key)) continue;
        auto* found = new VorneKeyboard();
        found->index = key;
        return found;
    }
    return nullptr;
}

std::string VorneKeyboard::getName() const { return keyboardKeyName(index); }

Hardware* createVorneKeyboard(const std::string& name)
{
    auto* hardware = new VorneKeyboard();
    hardware->index = keyboardKeyIndex(name);
    return hardware;
}

// ---- mouse axes ----

VorneMouseAnalog::VorneMouseAnalog() : AxisHardware(FW_DEVICE_MOUSE, "VorneMouseAnalog") {}

// Any pointer coordinate other than 0 captures "Pointer Position".
Hardware* VorneMouseAnalog::detect() { return device ? detectInto(new VorneMouseAnalog()) : nullptr; }

std::string VorneMouseAnalog::getName() const { return mouseAnalogName(axisX, axisY); }

Hardware* createVorneMouseAnalog(const std::string& name)
{
    auto* hardware = new VorneMouseAnalog();
    // Both axes come from one lookup; Scroll Wheel gives 2 and 2, and an unknown name gives 255
    // and 255.
    std::tie(hardware->axisX, hardware->axisY) = mouseAnalogAxes(name);
    return hardware;
}

// ---- mouse buttons ----

VorneMouseButtons::VorneMouseButtons() : IndexHardware(FW_DEVICE_MOUSE, "VorneMouseButtons") {}

// 255 for down, as for the keyboard; a missing device reads as up.
void* VorneMouseButtons::read() { return byteBlock(device && device->isButtonDown(index) ? 255 : 0); }

Hardware* VorneMouseButtons::detect()
{
    if (!device) return nullptr;
    // Goes up from 10, so the left button (10) is taken before the right (11) when both are down.
    for (int32_t i = 10; i <= 21; ++i) {
        if (!device->isButtonDown(i)) continue;
        auto* found = new VorneMouseButtons();
        found->index = i;
        return found;
    }
    return nullptr;
}

std::string VorneMouseButtons::getName() const { return mouseButtonName(index); }

Hardware* createVorneMouseButtons(const std::string& name)
{
    auto* hardware = new VorneMouseButtons();
    // Left Mouse Button gives 10; a name not in the table gives 0, a number mouseButtonTable does
    // not use.
    hardware->index = mouseButtonIndex(name);
    return hardware;
}
