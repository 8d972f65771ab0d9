// Monitors and display modes over SDL's displays. A monitor handle is the display index + 1.
#include "user_internal.h"

#include "file/FilePath.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace win32user {
namespace {

// The offset of 1 keeps display 0 from becoming a null handle, which callers read as "no monitor".
HMONITOR monitorHandle(int index) { return reinterpret_cast<HMONITOR>(static_cast<intptr_t>(index + 1)); }

// Inverse of monitorHandle, or -1 for a handle that matches no present display. A null handle
// gives v = -1 and fails the range check.
int monitorIndex(HMONITOR monitor)
{
    intptr_t v = reinterpret_cast<intptr_t>(monitor) - 1;
    if (!ensureVideo() || v < 0 || v >= SDL_GetNumVideoDisplays()) return -1;
    return static_cast<int>(v);
}

// Numbers shown to the program start at 1: index 0 becomes "\\.\DISPLAY1".
std::string deviceName(int index) { return "\\\\.\\DISPLAY" + std::to_string(index + 1); }

// A null name is the primary display; otherwise "\\.\DISPLAYn" (case-insensitive).
int displayFromName(const std::string* name)
{
    if (!ensureVideo()) return -1;
    if (!name) return 0;
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        std::string expected = deviceName(i);
        // The lengths are compared first because std::equal takes its length from name alone and
        // would otherwise run past the end of expected.
        if (name->size() == expected.size() &&
            std::equal(name->begin(), name->end(), expected.begin(),
                       [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b)); }))
            return i;
    }
    return -1;
}

struct Mode {
    DWORD width, height, bits, frequency;
};

// Counts storage rather than colour bits for 4-byte formats: SDL gives XRGB8888 a depth of 24, yet
// it is reported as 32. Smaller formats keep their own depth, such as 16 for RGB565.
DWORD bitsOf(Uint32 format)
{
    return SDL_BYTESPERPIXEL(format) == 4 ? 32u : static_cast<DWORD>(SDL_BITSPERPIXEL(format));
}

// The desktop's modes plus the common sizes that fit on it: the device scales its picture to
// the screen, so every one of them can be shown.
std::vector<Mode> modeList(int display)
{
    std::vector<Mode> modes;
    SDL_DisplayMode desktop{};
    // Without a desktop mode the list stays empty, so every mode number is out of range for the
    // caller.
    if (SDL_GetDesktopDisplayMode(display, &desktop) != 0) return modes;
    int count = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode m{};
        if (SDL_GetDisplayMode(display, i, &m) == 0)
            modes.push_back(Mode{static_cast<DWORD>(m.w), static_cast<DWORD>(m.h), bitsOf(m.format),
                                 static_cast<DWORD>(m.refresh_rate)});
    }
    static const int common[][2] = {{640, 480},   {800, 600},   {1024, 768},  {1152, 864},  {1280, 720},
                                    {1280, 768},  {1280, 800},  {1280, 960},  {1280, 1024}, {1360, 768},
                                    {1366, 768},  {1440, 900},  {1600, 900},  {1600, 1200}, {1680, 1050},
                                    {1920, 1080}, {1920, 1200}, {2560, 1440}, {3840, 2160}};
    for (const auto& c : common) {
        // Both sides must fit: on a 1920x1080 desktop 1680x1050 is added, but 1600x1200 is not,
        // being too tall.
        if (c[0] <= desktop.w && c[1] <= desktop.h)
            modes.push_back(Mode{static_cast<DWORD>(c[0]), static_cast<DWORD>(c[1]), 32u,
                                 static_cast<DWORD>(desktop.refresh_rate)});
    }
    // Sorts by depth first, then width, height and frequency. The order matters because callers
    // address modes by their position in this list.
    auto key = [](const Mode& m) { return std::make_tuple(m.bits, m.width, m.height, m.frequency); };
    std::sort(modes.begin(), modes.end(), [&](const Mode& a, const Mode& b) { return key(a) < key(b); });
    // std::unique removes neighbours only, so it depends on the sort above. A 1920x1080 mode
    // reported by SDL and added again from the common sizes with the same depth and rate collapses
    // into one.
    modes.erase(std::unique(modes.begin(), modes.end(), [&](const Mode& a, const Mode& b) { return key(a) == key(b); }),
                modes.end());
    return modes;
}

// Shared body of the A and W calls, which differ only in structure and character type. A negative
// display, as displayFromName returns for an unknown name, fails here.
template <typename DevMode, typename Char>
BOOL enumDisplaySettings(int display, DWORD modeNumber, DevMode* out)
{
    if (!out || display < 0) return FALSE;
    Mode mode{};
    if (modeNumber == ENUM_CURRENT_SETTINGS || modeNumber == ENUM_REGISTRY_SETTINGS) {
        SDL_DisplayMode desktop{};
        if (SDL_GetDesktopDisplayMode(display, &desktop) != 0) return FALSE;
        mode = Mode{static_cast<DWORD>(desktop.w), static_cast<DWORD>(desktop.h), bitsOf(desktop.format),
                    static_cast<DWORD>(desktop.refresh_rate)};
        DisplayOverride o = displayOverride(display);
        // Only the current settings follow the override. While a device holds 800x600 on a
        // 1920x1080 desktop, the current mode reads 800x600 and the registry mode still 1920x1080.
        // Depth and frequency stay those of the desktop.
        if (modeNumber == ENUM_CURRENT_SETTINGS && o.width > 0) {
            mode.width = static_cast<DWORD>(o.width);
            mode.height = static_cast<DWORD>(o.height);
        }
    } else {
        std::vector<Mode> modes = modeList(display);
        // Callers count up from 0 until the call fails, so this is what ends their enumeration.
        // The list is rebuilt on every call.
        if (modeNumber >= modes.size()) return FALSE;
        mode = modes[modeNumber];
    }
    // Clears the whole structure, which also terminates the device name: the loop below leaves at
    // least the last character untouched.
    std::memset(out, 0, sizeof(*out));
    std::string name = deviceName(display);
    for (size_t i = 0; i < name.size() && i + 1 < CCHDEVICENAME; ++i) out->dmDeviceName[i] = static_cast<Char>(name[i]);
    out->dmSize = sizeof(DevMode);
    out->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    out->dmBitsPerPel = mode.bits;
    out->dmPelsWidth = mode.width;
    out->dmPelsHeight = mode.height;
    out->dmDisplayFrequency = mode.frequency;
    return TRUE;
}

// Shared body of the A and W calls. Extended is the structure with the device name, Char its
// character type.
template <typename Char, typename Extended>
BOOL monitorInfo(HMONITOR monitor, LPMONITORINFO info, size_t extendedSize)
{
    if (!info) return FALSE;
    int index = monitorIndex(monitor);
    if (index < 0) return FALSE;
    // The caller states in cbSize which structure it passed. Any other size is refused before
    // anything is written.
    if (info->cbSize != sizeof(MONITORINFO) && info->cbSize != extendedSize) return FALSE;
    SDL_Rect bounds{}, usable{};
    if (!displayBounds(index, bounds)) return FALSE;
    // Under an override the work area is the full display, since SDL's usable bounds describe the
    // real desktop. The same fallback covers a failed query.
    if (displayOverride(index).width > 0 || SDL_GetDisplayUsableBounds(index, &usable) != 0) usable = bounds;
    // Right and bottom lie one past the last pixel: a display at x = 1920 with width 1280 gets
    // right = 3200.
    info->rcMonitor = RECT{bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
    info->rcWork = RECT{usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
    info->dwFlags = index == 0 ? MONITORINFOF_PRIMARY : 0;
    // The size also makes the cast valid: only an extended structure has room for the name.
    if (info->cbSize == extendedSize) {
        // MONITORINFOEXA/W: the device name follows the common part.
        Char* device = static_cast<Extended*>(info)->szDevice;
        std::string name = deviceName(index);
        size_t i = 0;
        for (; i < name.size() && i + 1 < CCHDEVICENAME; ++i) device[i] = static_cast<Char>(name[i]);
        // Nothing cleared the buffer beforehand, so the terminator is written explicitly; the loop
        // bound reserves its place.
        device[i] = 0;
    }
    return TRUE;
}

}  // namespace
}  // namespace win32user

using namespace win32user;


HMONITOR MonitorFromWindow(HWND window, DWORD flags)
{
    if (!ensureVideo()) return nullptr;
    if (SDL_Window* sdl = Win32GetSDLWindow(window)) {
        int index = SDL_GetWindowDisplayIndex(sdl);
        if (index >= 0) return monitorHandle(index);
    }
    // Reached when the handle has no SDL window or SDL cannot place it. Every flag except
    // MONITOR_DEFAULTTONULL then gives the primary display.
    return flags == MONITOR_DEFAULTTONULL ? nullptr : monitorHandle(0);
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags)
{
    if (!ensureVideo()) return nullptr;
    int nearest = 0;
    // -1 marks that no display has been measured yet; real distances are never negative.
    int64_t nearestDistance = -1;
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        SDL_Rect r{};
        if (!displayBounds(i, r)) continue;
        // Distance to the nearest pixel column, or 0 inside. For a display from 0 to 1919, x =
        // 2000 gives 81 and x = -5 gives 5.
        int64_t dx = point.x < r.x ? r.x - point.x : (point.x >= r.x + r.w ? point.x - (r.x + r.w - 1) : 0);
        int64_t dy = point.y < r.y ? r.y - point.y : (point.y >= r.y + r.h ? point.y - (r.y + r.h - 1) : 0);
        if (dx == 0 && dy == 0) return monitorHandle(i);
        // The squared distance is enough for comparing and needs no root.
        int64_t d = dx * dx + dy * dy;
        // On equal distances the display with the lower index stays.
        if (nearestDistance < 0 || d < nearestDistance) {
            nearestDistance = d;
            nearest = i;
        }
    }
    if (flags == MONITOR_DEFAULTTONULL) return nullptr;
    // If no display's bounds could be read, nearest is still 0, the primary display.
    return monitorHandle(flags == MONITOR_DEFAULTTONEAREST ? nearest : 0);
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info)
{
    return monitorInfo<WCHAR, MONITORINFOEXW>(monitor, info, sizeof(MONITORINFOEXW));
}

BOOL GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info)
{
    return monitorInfo<CHAR, MONITORINFOEXA>(monitor, info, sizeof(MONITORINFOEXA));
}

BOOL EnumDisplaySettingsW(LPCWSTR deviceName, DWORD modeNumber, LPDEVMODEW mode)
{
    std::string name = deviceName ? Win32File::utf16ToUtf8(deviceName) : std::string();
    // A null deviceName is passed on as a null pointer, not as the substitute string, because
    // displayFromName takes null to mean the primary display.
    return enumDisplaySettings<DEVMODEW, WCHAR>(displayFromName(deviceName ? &name : nullptr), modeNumber, mode);
}

BOOL EnumDisplaySettingsA(LPCSTR deviceName, DWORD modeNumber, LPDEVMODEA mode)
{
    std::string name = deviceName ? deviceName : "";
    return enumDisplaySettings<DEVMODEA, CHAR>(displayFromName(deviceName ? &name : nullptr), modeNumber, mode);
}
