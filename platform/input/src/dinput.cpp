// DirectInput 8 over SDL: the system mouse and keyboard from the event watch, game controllers
// from SDL joysticks (raw axes, hats and buttons).

#include "dinput.h"

#include "com_object.h"
#include "sdl_input.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// The predefined formats are recognised by identity; they do not spell out their objects.
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS, 256, 0, nullptr};
// The size is what separates the two mouse formats at read time: 16 bytes here, 20 for
// c_dfDIMouse2.
const DIDATAFORMAT c_dfDIMouse = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS,
                                  sizeof(DIMOUSESTATE), 0, nullptr};
const DIDATAFORMAT c_dfDIMouse2 = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS,
                                   sizeof(DIMOUSESTATE2), 0, nullptr};
const DIDATAFORMAT c_dfDIJoystick = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_ABSAXIS,
                                     sizeof(DIJOYSTATE), 0, nullptr};
const DIDATAFORMAT c_dfDIJoystick2 = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_ABSAXIS,
                                      sizeof(DIJOYSTATE2), 0, nullptr};

namespace {

using namespace twinput;

enum class Kind { Mouse, Keyboard, Joystick };

// A joystick's instance GUID carries its SDL instance id in Data1, its product GUID
// MAKELONG(vendor id, product id) in Data1.
constexpr GUID kJoystickInstance = {0, 0x5d3a, 0x4e21, {0x8b, 0x17, 0x6a, 0x10, 0x4a, 0x4f, 0x59, 0x49}};
constexpr GUID kJoystickProduct = {0, 0x0000, 0x0000, {0x8b, 0x17, 0x6a, 0x10, 0x50, 0x52, 0x4f, 0x44}};

// Leaves out Data1, where the per-device number is stored, so that it recognises any GUID built
// from the same pattern.
bool sameTail(const GUID& a, const GUID& b)
{
    return a.Data2 == b.Data2 && a.Data3 == b.Data3 && std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

constexpr LONG kDefaultAxisMin = 0;
constexpr LONG kDefaultAxisMax = 65535;
constexpr int kAxisFields = 8;     // X, Y, Z, Rx, Ry, Rz and two sliders
constexpr int kPovFields = 4;
constexpr int kButtonFields = 128;
constexpr DWORD kPovCentred = 0xFFFFFFFFu;

// One line of the enumeration, independent of the A or W interface; EnumDevices converts it into
// the caller's record.
struct DeviceEntry {
    Kind kind;
    GUID instance;
    GUID product;
    DWORD devType;
    std::string name;
    WORD usagePage;
    WORD usage;
};

// HID usages: generic desktop page; pointer-like mouse, keyboard, joystick, game pad.
constexpr WORD kUsagePageGeneric = 0x01;

DeviceEntry mouseEntry()
{
    // The type word is 0x12 | (2 << 8) = 0x0212. Instance and product share one GUID, as for the
    // keyboard.
    return {Kind::Mouse, GUID_SysMouse, GUID_SysMouse,
            DI8DEVTYPE_MOUSE | (DI8DEVTYPEMOUSE_TRADITIONAL << 8), "Mouse", kUsagePageGeneric, 0x02};
}

DeviceEntry keyboardEntry()
{
    return {Kind::Keyboard, GUID_SysKeyboard, GUID_SysKeyboard,
            DI8DEVTYPE_KEYBOARD | (DI8DEVTYPEKEYBOARD_PCENH << 8), "Keyboard", kUsagePageGeneric, 0x06};
}

DeviceEntry joystickEntry(const JoystickInfo& j)
{
    DeviceEntry e{Kind::Joystick, kJoystickInstance, kJoystickProduct, 0, j.name, kUsagePageGeneric, 0};
    e.instance.Data1 = static_cast<uint32_t>(j.id);
    // The vendor goes into the low word: vendor 0x045E and product 0x028E give 0x028E045E.
    e.product.Data1 = static_cast<uint32_t>(MAKELONG(j.vendor, j.product));
    // SDL's view decides the type: a stick it knows as a game controller is listed as a game pad,
    // word 0x00010215, another as a joystick, 0x00010214.
    if (j.gameController) {
        e.devType = DI8DEVTYPE_GAMEPAD | (DI8DEVTYPEGAMEPAD_STANDARD << 8) | DIDEVTYPE_HID;
        e.usage = 0x05;
    } else {
        e.devType = DI8DEVTYPE_JOYSTICK | (DI8DEVTYPEJOYSTICK_STANDARD << 8) | DIDEVTYPE_HID;
        e.usage = 0x04;
    }
    return e;
}

// Mouse and keyboard are always there, as on any desktop; then each attached game controller.
std::vector<DeviceEntry> attachedDevices()
{
    std::vector<DeviceEntry> list{mouseEntry(), keyboardEntry()};
    // Held only while the list is built. It is released on return, before EnumDevices runs
    // callbacks, which may call CreateDevice and take the same mutex.
    std::lock_guard<std::mutex> lock(inputMutex());
    // Without SDL the list is just mouse and keyboard, and the enumeration still succeeds.
    if (ensureSdl())
        for (const JoystickInfo& j : attachedJoysticks())
            list.push_back(joystickEntry(j));
    return list;
}

bool inClass(DWORD filter, const DeviceEntry& e)
{
    switch (filter) {
    case DI8DEVCLASS_ALL: return true;
    case DI8DEVCLASS_DEVICE: return false;
    case DI8DEVCLASS_POINTER: return e.kind == Kind::Mouse;
    case DI8DEVCLASS_KEYBOARD: return e.kind == Kind::Keyboard;
    case DI8DEVCLASS_GAMECTRL: return e.kind == Kind::Joystick;
    // A filter that is no class is taken as a device type. Only its low byte counts, so 0x15 and
    // 0x0215 both select the game pads.
    default: return GET_DIDEVICE_TYPE(e.devType) == GET_DIDEVICE_TYPE(filter);
    }
}

// Text fields of the A and W structures: UTF-8 as is, or UTF-16; cut to fit with a terminator.
void copyName(CHAR (&dst)[MAX_PATH], const std::string& text)
{
    size_t n = std::min(text.size(), static_cast<size_t>(MAX_PATH - 1));
    // When the text is cut, text[n] is the first byte left out. If it continues a character, the
    // cut moves back to that character's first byte: with a two-byte character at 258 and 259, n
    // goes from 259 to 258 and the character is dropped whole. Text that fits has n equal to its
    // size and skips the loop.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;   // do not split a character
    std::memcpy(dst, text.data(), n);
    dst[n] = 0;
}

void copyName(WCHAR (&dst)[MAX_PATH], const std::string& text)
{
    const std::u16string wide = toUtf16(text);
    size_t n = std::min(wide.size(), static_cast<size_t>(MAX_PATH - 1));
    // Here the last unit kept is examined: a high surrogate (0xD800..0xDBFF) at the cut has lost
    // its partner and is dropped too. One step is enough, as a pair has two units.
    if (n > 0 && n < wide.size() && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF)
        --n;   // do not split a surrogate pair
    std::memcpy(dst, wide.data(), n * sizeof(WCHAR));
    dst[n] = 0;
}

// Maps the character type to its family of interfaces, records and callbacks, so that Device and
// DirectInput are written once for A and W. Only CHAR and WCHAR are defined; another type does not
// compile.
template <typename Char>
struct Api;

template <>
struct Api<CHAR> {
    using Input = IDirectInput8A;
    using Device = IDirectInputDevice8A;
    using DeviceInstance = DIDEVICEINSTANCEA;
    using ObjectInstance = DIDEVICEOBJECTINSTANCEA;
    using EnumDevicesCallback = LPDIENUMDEVICESCALLBACKA;
    using EnumObjectsCallback = LPDIENUMDEVICEOBJECTSCALLBACKA;
    static const GUID& inputIid() { return IID_IDirectInput8A; }
    static const GUID& deviceIid() { return IID_IDirectInputDevice8A; }
};

template <>
struct Api<WCHAR> {
    using Input = IDirectInput8W;
    using Device = IDirectInputDevice8W;
    using DeviceInstance = DIDEVICEINSTANCEW;
    using ObjectInstance = DIDEVICEOBJECTINSTANCEW;
    using EnumDevicesCallback = LPDIENUMDEVICESCALLBACKW;
    using EnumObjectsCallback = LPDIENUMDEVICEOBJECTSCALLBACKW;
    static const GUID& inputIid() { return IID_IDirectInput8W; }
    static const GUID& deviceIid() { return IID_IDirectInputDevice8W; }
};

// One axis, button, key or hat as EnumObjects reports it; ofs and type are also what SetProperty
// matches against. The name is kept in UTF-8 and converted for each callback.
struct ObjectDesc {
    GUID guidType;
    DWORD ofs;
    DWORD type;
    std::string name;
};

// Offsets of the joystick formats (DIJOYSTATE is the head of DIJOYSTATE2).
constexpr DWORD kAxisOffset[kAxisFields] = {0, 4, 8, 12, 16, 20, 24, 28};
// Behind eight 4-byte axes, 8 * 4 = 32; the buttons follow four 4-byte hats, 32 + 16 = 48. These
// must agree with the structures in dinput.h, since callers use the reported offsets to find the
// fields.
constexpr DWORD kPovOffset = 32;
constexpr DWORD kButtonOffset = 48;
constexpr DWORD kMouseButtonOffset = 12;

// Eight directions in steps of 45 degrees. The default covers the centred hat and any combination
// that is no direction.
DWORD povOfHat(Uint8 hat)
{
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return kPovCentred;
    }
}

// SDL's -32768..32767 onto the axis's range, rounded to nearest.
LONG scaleAxis(Sint16 raw, LONG lo, LONG hi)
{
    // Taken in 64 bits because hi - lo can exceed a LONG, for example for the full range of LONG
    // values.
    const int64_t span = static_cast<int64_t>(hi) - lo;
    const int64_t num = (static_cast<int64_t>(raw) + 32768) * span;
    // Adding half the divisor before dividing rounds to nearest, and doubling both sides keeps
    // that half whole. The ends map exactly: -32768 gives lo and 32767 gives hi. For 0..65535 a
    // raw 0 gives 32768; for -1000..1000 it gives 0.
    return static_cast<LONG>(lo + (2 * num + 65535) / (2 * 65535));
}

// The running totals are wider than a LONG; a difference that does not fit stops at the limit
// instead of wrapping to the opposite direction.
LONG clampLong(int64_t v)
{
    return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// One input device for either character family. Use runs SetDataFormat, Acquire, then reads; a
// lost input drops it back to not acquired. The state that changes after creation is guarded by
// inputMutex(), while the object list is fixed before the caller gets the pointer.
template <typename Char>
class Device final : public ComObject<typename Api<Char>::Device> {
public:
    // Builds the object list for mouse and keyboard. A joystick's stays empty until
    // attachJoystick, which CreateDevice calls before handing the device out.
    explicit Device(Kind kind) : ComObject<typename Api<Char>::Device>(Api<Char>::deviceIid()), kind_(kind)
    {
        if (kind_ == Kind::Mouse) {
            static const char* const axes[3] = {"X-axis", "Y-axis", "Wheel"};
            static const GUID* const guids[3] = {&GUID_XAxis, &GUID_YAxis, &GUID_ZAxis};
            for (int a = 0; a < 3; ++a)
                objects_.push_back({*guids[a], kAxisOffset[a], DIDFT_RELAXIS | DIDFT_MAKEINSTANCE(a), axes[a]});
            // Eight buttons at offsets 12 to 19. The list is made before a data format is chosen,
            // so it includes the four that only DIMOUSESTATE2 has room for.
            for (int b = 0; b < 8; ++b)
                objects_.push_back({GUID_Button, kMouseButtonOffset + b, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(b),
                                    "Button " + std::to_string(b)});
        } else if (kind_ == Kind::Keyboard) {
            // The DIK_ code is both offset and instance number, matching the 256-byte state. Codes
            // without an SDL key are left out; 0 is no key.
            for (int dik = 1; dik < 256; ++dik) {
                const SDL_Scancode code = scancodeOfDik(static_cast<BYTE>(dik));
                if (code != SDL_SCANCODE_UNKNOWN)
                    objects_.push_back({GUID_Key, static_cast<DWORD>(dik), DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(dik),
                                        SDL_GetScancodeName(code)});
            }
        }
    }

    // Call with inputMutex() held.
    void attachJoystick(SDL_Joystick* joystick)
    {
        // From here the device owns the handle; its destructor closes it.
        joystick_ = joystick;
        // Ties the handle to the present SDL session. Once sdlGeneration() differs, the handle is
        // neither used nor closed.
        generation_ = sdlGeneration();
        // The lower bound turns SDL's negative error result into 0, the upper one keeps later
        // loops inside the fixed name, offset and state arrays. Axes beyond the eighth are
        // ignored.
        axes_ = std::clamp(SDL_JoystickNumAxes(joystick), 0, kAxisFields);
        hats_ = std::clamp(SDL_JoystickNumHats(joystick), 0, kPovFields);
        buttons_ = std::clamp(SDL_JoystickNumButtons(joystick), 0, kButtonFields);
        static const char* const axisNames[kAxisFields] = {"X Axis",     "Y Axis",     "Z Axis", "X Rotation",
                                                           "Y Rotation", "Z Rotation", "Slider", "Slider"};
        static const GUID* const axisGuids[kAxisFields] = {&GUID_XAxis,  &GUID_YAxis,  &GUID_ZAxis,  &GUID_RxAxis,
                                                           &GUID_RyAxis, &GUID_RzAxis, &GUID_Slider, &GUID_Slider};
        // Axes must be added before hats and buttons: SetProperty uses objects_[a] as the
        // description of axis a.
        for (int a = 0; a < axes_; ++a)
            objects_.push_back({*axisGuids[a], kAxisOffset[a], DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(a), axisNames[a]});
        for (int p = 0; p < hats_; ++p)
            objects_.push_back({GUID_POV, kPovOffset + 4 * p, DIDFT_POV | DIDFT_MAKEINSTANCE(p), "Hat Switch"});
        for (int b = 0; b < buttons_; ++b)
            objects_.push_back({GUID_Button, kButtonOffset + b, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(b),
                                "Button " + std::to_string(b)});
        // One range per axis, same index as the axis, so axes_ has to be settled first.
        ranges_.assign(axes_, {kDefaultAxisMin, kDefaultAxisMax});
    }

    HRESULT SetDataFormat(LPCDIDATAFORMAT format) override
    {
        std::lock_guard<std::mutex> lock(inputMutex());
        // A change under an acquired device would alter the size that GetDeviceState expects
        // between two reads.
        if (acquired_)
            return DIERR_ACQUIRED;
        // Identity decides, so a copy of a predefined format fails, and so does null, which equals
        // none of them.
        const bool fits = (kind_ == Kind::Keyboard && format == &c_dfDIKeyboard) ||
                          (kind_ == Kind::Mouse && (format == &c_dfDIMouse || format == &c_dfDIMouse2)) ||
                          (kind_ == Kind::Joystick && (format == &c_dfDIJoystick || format == &c_dfDIJoystick2));
        if (!fits)
            return DIERR_INVALIDPARAM;
        // Only the pointer is kept; the predefined formats live as long as the program.
        format_ = format;
        return DI_OK;
    }

    HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) override
    {
        // Each pair is masked out separately, so 0 means neither flag was given and the full mask
        // means both were.
        const DWORD access = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
        const DWORD focus = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
        if (access == 0 || access == (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE) || focus == 0 ||
            focus == (DISCL_FOREGROUND | DISCL_BACKGROUND))
            return DIERR_INVALIDPARAM;
        if (focus == DISCL_FOREGROUND && !hwnd)
            return DIERR_INVALIDPARAM;
        // A keyboard cannot be held exclusively while another window has the focus.
        if (kind_ == Kind::Keyboard && access == DISCL_EXCLUSIVE && focus == DISCL_BACKGROUND)
            return DIERR_UNSUPPORTED;
        std::lock_guard<std::mutex> lock(inputMutex());
        if (acquired_)
            return DIERR_ACQUIRED;
        // Of the stored flags, DISCL_FOREGROUND matters later: it makes inputLost watch the focus.
        cooperative_ = flags;
        return DI_OK;
    }

    HRESULT EnumObjects(typename Api<Char>::EnumObjectsCallback callback, LPVOID ref, DWORD flags) override
    {
        if (!callback)
            return DIERR_INVALIDPARAM;
        // The instance bits are dropped. What remains is 0 for DIDFT_ALL, which lists every
        // object; otherwise one common kind bit is enough.
        const DWORD kinds = DIDFT_GETTYPE(flags);
        // The object list never changes after creation, so no lock is held across the callback.
        for (const ObjectDesc& o : objects_) {
            if (kinds != 0 && (o.type & kinds) == 0)
                continue;
            typename Api<Char>::ObjectInstance inst{};
            inst.dwSize = sizeof inst;
            inst.guidType = o.guidType;
            inst.dwOfs = o.ofs;
            inst.dwType = o.type;
            copyName(inst.tszName, o.name);
            inst.wUsagePage = kUsagePageGeneric;
            if (callback(&inst, ref) == DIENUM_STOP)
                break;
        }
        return DI_OK;
    }

    HRESULT SetProperty(REFGUID property, LPCDIPROPHEADER header) override
    {
        if (!header)
            return DIERR_INVALIDPARAM;
        if (property != DIPROP_RANGE)
            return DIERR_UNSUPPORTED;
        // Checked before the cast below, so that lMin and lMax are read only from a structure that
        // claims to contain them.
        if (header->dwHeaderSize != sizeof(DIPROPHEADER) || header->dwSize != sizeof(DIPROPRANGE))
            return DIERR_INVALIDPARAM;
        const auto* range = reinterpret_cast<const DIPROPRANGE*>(header);
        // Tested ahead of the device kind: a mouse gets DIERR_INVALIDPARAM for a reversed range
        // and DIERR_UNSUPPORTED for a proper one.
        if (range->lMin >= range->lMax)
            return DIERR_INVALIDPARAM;
        if (kind_ != Kind::Joystick)
            return DIERR_UNSUPPORTED;   // mouse axes are relative
        std::lock_guard<std::mutex> lock(inputMutex());
        // Sets all axes at once. A joystick without axes succeeds too, with nothing to change.
        if (header->dwHow == DIPH_DEVICE) {
            if (header->dwObj != 0)
                return DIERR_INVALIDPARAM;
            for (auto& r : ranges_)
                r = {range->lMin, range->lMax};
            return DI_OK;
        }
        if (header->dwHow != DIPH_BYID && header->dwHow != DIPH_BYOFFSET)
            return DIERR_INVALIDPARAM;
        for (int a = 0; a < axes_; ++a) {
            const ObjectDesc& o = objects_[a];   // the axes come first
            // An id is compared as kind plus number, without its top byte: 0x102 finds axis 1. By
            // offset, 4 finds the same axis.
            const bool match = header->dwHow == DIPH_BYID ? o.type == (header->dwObj & 0x00FFFFFFu)
                                                           : o.ofs == header->dwObj;
            if (match) {
                ranges_[a] = {range->lMin, range->lMax};
                return DI_OK;
            }
        }
        return DIERR_OBJECTNOTFOUND;
    }

    HRESULT Acquire() override
    {
        std::lock_guard<std::mutex> lock(inputMutex());
        if (!format_)
            return DIERR_INVALIDPARAM;
        // Still held and nothing lost, so nothing is reset; in particular the mouse keeps its base
        // and movement not yet read is not thrown away.
        if (acquired_ && !inputLost())
            return DI_NOEFFECT;
        // Cleared before the check for a missing joystick, so a failed Acquire leaves the device
        // not acquired.
        acquired_ = false;
        if (joystickGone())
            return DIERR_UNPLUGGED;
        acquired_ = true;
        // Focus losses before this moment no longer count; only a later one ends the acquisition.
        focusLossesAtAcquire_ = focusLosses();
        // Starts the movement at zero: without it the first read would report all that the mouse
        // moved before it was acquired.
        if (kind_ == Kind::Mouse)
            mouseBase_ = mouseTotals();
        return DI_OK;
    }

    HRESULT Unacquire() override
    {
        std::lock_guard<std::mutex> lock(inputMutex());
        if (!acquired_)
            return DI_NOEFFECT;
        acquired_ = false;
        return DI_OK;
    }

    HRESULT Poll() override
    {
        std::lock_guard<std::mutex> lock(inputMutex());
        // For a joystick this also lets SDL update its state. No copy is stored here;
        // GetDeviceState makes the same check, so it works without Poll.
        const HRESULT hr = checkAcquired();
        if (FAILED(hr))
            return hr;
        return kind_ == Kind::Joystick ? DI_OK : DI_NOEFFECT;
    }

    HRESULT GetDeviceState(DWORD size, LPVOID data) override
    {
        if (!data)
            return DIERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(inputMutex());
        const HRESULT hr = checkAcquired();
        if (FAILED(hr))
            return hr;
        // Comes after checkAcquired because format_ may be null until then; Acquire succeeds only
        // with a format set.
        if (size != format_->dwDataSize)
            return DIERR_INVALIDPARAM;
        switch (kind_) {
        case Kind::Keyboard:
            readKeyboard(static_cast<BYTE*>(data));
            break;
        case Kind::Mouse: {
            // Movement since the previous read; DIMOUSESTATE is the head of DIMOUSESTATE2.
            const MouseTotals now = mouseTotals();
            DIMOUSESTATE2 state{};
            // With a base of 100 and a total of 130 this read yields 30, and the next yields 0 if
            // the mouse rests.
            state.lX = clampLong(now.x - mouseBase_.x);
            state.lY = clampLong(now.y - mouseBase_.y);
            state.lZ = clampLong(now.wheel - mouseBase_.wheel);
            std::memcpy(state.rgbButtons, now.buttons, sizeof state.rgbButtons);
            // Moved only once the checks have passed, so a read refused for its size or state does
            // not swallow movement.
            mouseBase_ = now;
            std::memcpy(data, &state, size);
            break;
        }
        case Kind::Joystick: {
            // Zeroed so that axes, buttons and further fields the device lacks read 0.
            DIJOYSTATE2 state{};
            readJoystick(state);
            std::memcpy(data, &state, size);   // DIJOYSTATE is the head of DIJOYSTATE2
            break;
        }
        }
        return DI_OK;
    }

private:
    ~Device() override
    {
        if (!joystick_)
            return;
        // Because the mutex is taken here, the last Release of a joystick device must not happen
        // while the caller already holds it; std::mutex cannot be locked twice by one thread.
        std::lock_guard<std::mutex> lock(inputMutex());
        // A handle from an earlier SDL session, or one whose joystick subsystem has shut down, is
        // no longer valid to close and is just dropped.
        if (generation_ == sdlGeneration() && SDL_WasInit(SDL_INIT_JOYSTICK))
            SDL_JoystickClose(joystick_);
    }

    // Call with inputMutex() held.
    bool joystickGone() const
    {
        if (kind_ != Kind::Joystick)
            return false;
        // Must come before the calls below: a handle from another SDL session cannot be asked
        // whether it is attached.
        if (!ensureSdl() || generation_ != sdlGeneration())
            return true;
        SDL_JoystickUpdate();   // lets SDL notice a removal
        return !SDL_JoystickGetAttached(joystick_);
    }

    bool inputLost() const
    {
        // Compares counters instead of asking who has the focus now, so a loss between two reads
        // is noticed even if the focus has already returned. Background devices skip this test.
        const bool focusLost = (cooperative_ & DISCL_FOREGROUND) && focusLosses() != focusLossesAtAcquire_;
        return focusLost || joystickGone();
    }

    // A device that lost its input reports it once and is then no longer acquired.
    HRESULT checkAcquired()
    {
        if (!acquired_)
            return DIERR_NOTACQUIRED;
        if (inputLost()) {
            // Cleared before reporting, which makes the next read answer DIERR_NOTACQUIRED.
            acquired_ = false;
            return DIERR_INPUTLOST;
        }
        return DI_OK;
    }

    void readJoystick(DIJOYSTATE2& state) const
    {
        // In the order of kAxisOffset, so that axis a lands at the offset that EnumObjects
        // reported for it.
        LONG* const axes[kAxisFields] = {&state.lX,  &state.lY,  &state.lZ,           &state.lRx,
                                         &state.lRy, &state.lRz, &state.rglSlider[0], &state.rglSlider[1]};
        for (int a = 0; a < axes_; ++a)
            *axes[a] = scaleAxis(SDL_JoystickGetAxis(joystick_, a), ranges_[a].first, ranges_[a].second);
        // Runs over all four fields, not just the hats present: a field left at 0 would read as a
        // hat pressed up.
        for (int p = 0; p < kPovFields; ++p)
            state.rgdwPOV[p] = p < hats_ ? povOfHat(SDL_JoystickGetHat(joystick_, p)) : kPovCentred;
        for (int b = 0; b < buttons_; ++b)
            state.rgbButtons[b] = SDL_JoystickGetButton(joystick_, b) ? 0x80 : 0;
    }

    const Kind kind_;
    // Axes first, then hats, then buttons for a joystick.
    std::vector<ObjectDesc> objects_;
    const DIDATAFORMAT* format_ = nullptr;
    // Valid flags from the start, so a device can be acquired without SetCooperativeLevel; it then
    // ignores focus changes.
    DWORD cooperative_ = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
    bool acquired_ = false;
    uint32_t focusLossesAtAcquire_ = 0;
    // Mouse totals at Acquire or at the last successful read, whichever came later.
    MouseTotals mouseBase_;
    SDL_Joystick* joystick_ = nullptr;
    uint32_t generation_ = 0;
    int axes_ = 0;
    int hats_ = 0;
    int buttons_ = 0;
    // Minimum and maximum per axis, always axes_ entries long.
    std::vector<std::pair<LONG, LONG>> ranges_;
};

// Lists devices and creates them. It keeps no state of its own beyond its reference count, and the
// devices hold no pointer to it, so they can outlive it.
template <typename Char>
class DirectInput final : public ComObject<typename Api<Char>::Input> {
public:
    DirectInput() : ComObject<typename Api<Char>::Input>(Api<Char>::inputIid()) {}

    HRESULT CreateDevice(REFGUID instance, typename Api<Char>::Device** device, LPUNKNOWN outer) override
    {
        if (!device)
            return DIERR_INVALIDPARAM;
        *device = nullptr;
        if (outer)
            return DIERR_NOAGGREGATION;
        if (instance == GUID_SysMouse) {
            *device = new Device<Char>(Kind::Mouse);
            return DI_OK;
        }
        if (instance == GUID_SysKeyboard) {
            *device = new Device<Char>(Kind::Keyboard);
            return DI_OK;
        }
        // Recognises the pattern of a controller's GUID, whatever id it carries, and turns away
        // foreign GUIDs before SDL is involved.
        if (!sameTail(instance, kJoystickInstance))
            return DIERR_DEVICENOTREG;
        std::lock_guard<std::mutex> lock(inputMutex());
        if (!ensureSdl())
            return DIERR_DEVICENOTREG;
        // Looks the id up in a fresh list, since the index that SDL_JoystickOpen needs can shift
        // as controllers come and go. A controller removed since the enumeration is not found and
        // ends in DIERR_DEVICENOTREG.
        for (const JoystickInfo& j : attachedJoysticks()) {
            if (static_cast<uint32_t>(j.id) != instance.Data1)
                continue;
            SDL_Joystick* joystick = SDL_JoystickOpen(j.deviceIndex);
            if (!joystick)
                return DIERR_DEVICENOTREG;
            auto* created = new Device<Char>(Kind::Joystick);
            // Done while the lock from above is held, as attachJoystick requires, and before the
            // pointer goes to the caller.
            created->attachJoystick(joystick);
            *device = created;
            return DI_OK;
        }
        return DIERR_DEVICENOTREG;
    }

    HRESULT EnumDevices(DWORD devType, typename Api<Char>::EnumDevicesCallback callback, LPVOID ref,
                        DWORD) override
    {
        if (!callback)
            return DIERR_INVALIDPARAM;
        // Every device we know of is attached, so DIEDFL_ATTACHEDONLY changes nothing. The list is
        // taken first: the callback may create devices.
        for (const DeviceEntry& e : attachedDevices()) {
            if (!inClass(devType, e))
                continue;
            typename Api<Char>::DeviceInstance inst{};
            inst.dwSize = sizeof inst;
            inst.guidInstance = e.instance;
            inst.guidProduct = e.product;
            inst.dwDevType = e.devType;
            copyName(inst.tszInstanceName, e.name);
            copyName(inst.tszProductName, e.name);
            inst.wUsagePage = e.usagePage;
            inst.wUsage = e.usage;
            if (callback(&inst, ref) == DIENUM_STOP)
                break;
        }
        return DI_OK;
    }
};

} // namespace

HRESULT WINAPI DirectInput8Create(HINSTANCE, DWORD version, REFIID riid, LPVOID* out, LPUNKNOWN outer)
{
    if (!out)
        return DIERR_INVALIDPARAM;
    *out = nullptr;
    if (outer)
        return DIERR_NOAGGREGATION;
    if (version < DIRECTINPUT_VERSION)
        return DIERR_OLDDIRECTINPUTVERSION;
    if (version > DIRECTINPUT_VERSION)
        return DIERR_BETADIRECTINPUTVERSION;
    // One of the two exact interface ids is required; IUnknown is refused here although the
    // finished object would answer to it.
    if (riid != IID_IDirectInput8A && riid != IID_IDirectInput8W)
        return DIERR_NOINTERFACE;
    {
        // From here on the event watch tracks keyboard and mouse.
        std::lock_guard<std::mutex> lock(inputMutex());
        // The result does not decide the outcome: the interface is created either way, and listing
        // or opening controllers calls ensureSdl again.
        ensureSdl();
    }
    // The casts matter because out is untyped: it must hold the address of the very interface that
    // the caller will convert it back to. The new object's single reference goes to the caller.
    if (riid == IID_IDirectInput8A)
        *out = static_cast<IDirectInput8A*>(new DirectInput<CHAR>);
    else
        *out = static_cast<IDirectInput8W*>(new DirectInput<WCHAR>);
    return DI_OK;
}
