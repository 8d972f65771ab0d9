// Window classes, windows and the message queue over SDL.
//
// Each window is an SDL window whose drawable area is the client area. The outer rectangle (what
// GetWindowRect and SetWindowPos speak of) is the client area plus the frame the style implies,
// measured with the same metrics GetSystemMetrics reports, so that a program that computes its
// outer size from those metrics gets the client size it asked for.
#include "user_internal.h"

#include <atomic>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

namespace win32user {
namespace {

// insets() lays windows out with these widths and GetSystemMetrics reports them to the program, so
// both must keep using the same constants. A captioned window with an outer size of 646 by 509 has
// a client area of 646 - 3 - 3 = 640 by 509 - 26 - 3 = 480.
constexpr int kDialogFrame = 3;
constexpr int kCaption = 23;
constexpr int kBorder = 1;

// What registerClass keeps of a class. CreateWindowExA copies the entry and takes the procedure
// and cursor from the copy, so a class can be unregistered while its windows live on.
struct WindowClass {
    UINT style = 0;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HICON smallIcon = nullptr;
    HCURSOR cursor = nullptr;
    std::string name;
};

// The address of this object is the window's HWND. CreateWindowExA makes it and lists it in
// windows(), DestroyWindow unlists and frees it, and find() checks a handle against that list
// before anything is read through it.
struct Window {
    SDL_Window* sdl = nullptr;
    Uint32 sdlId = 0;
    WNDPROC proc = nullptr;
    HCURSOR classCursor = nullptr;
    DWORD style = 0;       // as last set
    DWORD frameStyle = 0;  // the style the frame was last laid out for (SWP_FRAMECHANGED applies it)
    DWORD exStyle = 0;
    LONG_PTR userData = 0;
    RECT rect{};            // outer rectangle, screen coordinates
    RECT windowedRect{};    // the rectangle to return to after the device's full-screen mode
    bool visible = false;
    // A paint request is this flag and not a queue entry, so repeated invalidations collapse into
    // a single WM_PAINT. BeginPaint or DefWindowProcA clears it.
    bool needsPaint = false;
    bool fullscreen = false;
    bool windowedTopmost = false;   // the topmost flag the window had before full screen
    // Set on the first DestroyWindow call, so that a handler calling it again from WM_DESTROY gets
    // FALSE instead of a second teardown.
    bool destroying = false;
};

// Class names compare without case, so they are stored and looked up in this form; null becomes
// the empty string. The cast to unsigned char matters because toupper is undefined for negative
// values.
std::string upper(const char* text)
{
    std::string s = text ? text : "";
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Keyed by the upper-cased name, or by "#" and the decimal number for an integer name, so the
// integer 5 becomes "#5". Access needs userLock().
std::map<std::string, WindowClass>& classes()
{
    static std::map<std::string, WindowClass> table;
    return table;
}
std::vector<Window*>& windows()
{
    static std::vector<Window*> table;
    return table;
}
// One queue serves all windows and threads, in posting order. Hold userLock() while touching it.
std::deque<MSG>& queue()
{
    static std::deque<MSG> q;
    return q;
}
// The quit request is kept outside the queue so that PeekMessageA can hand it out after the posted
// messages. Calling PostQuitMessage again before it is read only replaces the exit code.
bool g_quitPosted = false;
int g_quitCode = 0;
// Follows SDL's focus events and ShowWindow. It is also where eventWindow() sends input whose SDL
// window is unknown.
HWND g_active = nullptr;
ATOM g_nextAtom = 0xC000;

HWND toHandle(Window* w) { return reinterpret_cast<HWND>(w); }

// Compares the handle as a plain pointer value without reading through it, so null, stale and
// foreign handles simply give null. The caller must hold userLock(), and the result is good only
// while it does, since DestroyWindow frees the object.
Window* find(HWND handle)
{
    auto& all = windows();
    auto it = std::find(all.begin(), all.end(), reinterpret_cast<Window*>(handle));
    return it == all.end() ? nullptr : *it;
}

// SDL events name their window by id. An event that arrives after its window was destroyed matches
// nothing here.
Window* findBySdlId(Uint32 id)
{
    for (Window* w : windows())
        if (w->sdlId == id) return w;
    return nullptr;
}

// Left, top, right and bottom frame widths of a style.
RECT insets(const Window& w)
{
    // In full screen the client area fills the whole outer rectangle, whatever the style says.
    if (w.fullscreen) return RECT{0, 0, 0, 0};
    // Uses frameStyle and not style: a style changed through SetWindowLongPtrA must not alter the
    // layout until SetWindowPos is called with SWP_FRAMECHANGED.
    DWORD s = w.frameStyle;
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so the whole mask has to match; a
    // plain non-zero test would give a caption to a window with only a border. For the same reason
    // the tests run from the widest frame to the narrowest.
    if ((s & WS_CAPTION) == WS_CAPTION) return RECT{kDialogFrame, kDialogFrame + kCaption, kDialogFrame, kDialogFrame};
    if (s & (WS_DLGFRAME | WS_THICKFRAME)) return RECT{kDialogFrame, kDialogFrame, kDialogFrame, kDialogFrame};
    if (s & WS_BORDER) return RECT{kBorder, kBorder, kBorder, kBorder};
    return RECT{0, 0, 0, 0};
}

void clientSize(const Window& w, int& cw, int& ch)
{
    RECT in = insets(w);
    // An outer rectangle smaller than its frame gives zero, not a negative size: 4 pixels wide
    // with a 3 pixel frame on each side would be -2.
    cw = std::max<LONG>(0, (w.rect.right - w.rect.left) - in.left - in.right);
    ch = std::max<LONG>(0, (w.rect.bottom - w.rect.top) - in.top - in.bottom);
}

// Width goes in the low 16 bits and height in the high 16, as WM_SIZE expects: 640 by 480 becomes
// 0x01E00280. The wheel message packs its x and y the same way.
LPARAM packSize(int cw, int ch) { return static_cast<LPARAM>(MAKELONG(cw, ch)); }

// The caller must already hold userLock(). The handle is not checked here; PostMessageA does that
// for handles coming from the program.
void postLocked(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG m{};
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = tickCount();
    queue().push_back(m);
}

// Calls the window procedure without holding the lock (it may call back into us).
LRESULT callProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The procedure is looked up for each message, so one replaced through SetWindowLongPtrA takes
    // effect with the next. Callers must leave their own locked block first: the lock is
    // recursive, and an outer guard would keep it held during the call and block other threads. A
    // window that is gone yields 0.
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(userLock());
        Window* w = find(hwnd);
        if (!w) return 0;
        proc = w->proc;
    }
    return proc ? proc(hwnd, message, wParam, lParam) : DefWindowProcA(hwnd, message, wParam, lParam);
}

// Makes the SDL window match the outer rectangle and frame style (not while full screen, where
// the device owns the SDL window's size).
void applyToSdl(Window& w)
{
    if (!w.sdl || w.fullscreen) return;
    int cw, ch;
    clientSize(w, cw, ch);
    RECT in = insets(w);
    // Only a full caption gets the desktop's own border. Windows with a thinner frame are
    // borderless to SDL, although insets() still counts that frame in the outer rectangle.
    SDL_SetWindowBordered(w.sdl, (w.frameStyle & WS_CAPTION) == WS_CAPTION ? SDL_TRUE : SDL_FALSE);
    // SDL refuses sizes below 1, while clientSize() may well return 0.
    SDL_SetWindowSize(w.sdl, std::max(1, cw), std::max(1, ch));
    // SDL places the client area, so the frame is added to the outer corner: a captioned window at
    // 100, 100 puts its SDL window at 103, 126.
    SDL_SetWindowPosition(w.sdl, w.rect.left + in.left, w.rect.top + in.top);
}

// Returns 0 for a key without a counterpart, which the caller drops. The extended flag is cleared
// first because the ranges below return before the table is reached.
int sdlKeyToVirtualKey(const SDL_Keysym& key, bool& extended)
{
    extended = false;
    SDL_Scancode sc = key.scancode;
    // Letters go by the symbol of the current layout, so the key labelled A gives 'A' wherever it
    // sits. The position is the fallback for layouts whose keys produce no Latin letter.
    if (key.sym >= SDLK_a && key.sym <= SDLK_z) return 'A' + (key.sym - SDLK_a);
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + (sc - SDL_SCANCODE_A);
    // SDL numbers the digit keys 1 to 9 and then 0, so 0 cannot join this range and has its own
    // test. The keypad is numbered alike, and its 0 is in the table.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
    if (sc == SDL_SCANCODE_0) return '0';
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return VK_F1 + (sc - SDL_SCANCODE_F1);
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return VK_NUMPAD1 + (sc - SDL_SCANCODE_KP_1);
    // The ext column ends up as bit 24 of the key message's lParam. It is what tells apart keys
    // that share a virtual key, such as the main and keypad Enter or left and right Ctrl.
    struct Entry { SDL_Scancode sc; int vk; bool ext; };
    static const Entry table[] = {
        {SDL_SCANCODE_RETURN, VK_RETURN, false}, {SDL_SCANCODE_ESCAPE, VK_ESCAPE, false},
        {SDL_SCANCODE_BACKSPACE, VK_BACK, false}, {SDL_SCANCODE_TAB, VK_TAB, false},
        {SDL_SCANCODE_SPACE, VK_SPACE, false}, {SDL_SCANCODE_MINUS, VK_OEM_MINUS, false},
        {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, false}, {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, false},
        {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, false}, {SDL_SCANCODE_BACKSLASH, VK_OEM_5, false},
        {SDL_SCANCODE_SEMICOLON, VK_OEM_1, false}, {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, false},
        {SDL_SCANCODE_GRAVE, VK_OEM_3, false}, {SDL_SCANCODE_COMMA, VK_OEM_COMMA, false},
        {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, false}, {SDL_SCANCODE_SLASH, VK_OEM_2, false},
        {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102, false}, {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, false},
        {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, true}, {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, false},
        {SDL_SCANCODE_PAUSE, VK_PAUSE, false}, {SDL_SCANCODE_INSERT, VK_INSERT, true},
        {SDL_SCANCODE_HOME, VK_HOME, true}, {SDL_SCANCODE_PAGEUP, VK_PRIOR, true},
        {SDL_SCANCODE_DELETE, VK_DELETE, true}, {SDL_SCANCODE_END, VK_END, true},
        {SDL_SCANCODE_PAGEDOWN, VK_NEXT, true}, {SDL_SCANCODE_RIGHT, VK_RIGHT, true},
        {SDL_SCANCODE_LEFT, VK_LEFT, true}, {SDL_SCANCODE_DOWN, VK_DOWN, true},
        {SDL_SCANCODE_UP, VK_UP, true}, {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, true},
        {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, true}, {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, false},
        {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, false}, {SDL_SCANCODE_KP_PLUS, VK_ADD, false},
        {SDL_SCANCODE_KP_ENTER, VK_RETURN, true}, {SDL_SCANCODE_KP_0, VK_NUMPAD0, false},
        {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, false}, {SDL_SCANCODE_APPLICATION, VK_APPS, true},
        {SDL_SCANCODE_LCTRL, VK_CONTROL, false}, {SDL_SCANCODE_RCTRL, VK_CONTROL, true},
        {SDL_SCANCODE_LSHIFT, VK_SHIFT, false}, {SDL_SCANCODE_RSHIFT, VK_SHIFT, false},
        {SDL_SCANCODE_LALT, VK_MENU, false}, {SDL_SCANCODE_RALT, VK_MENU, true},
        {SDL_SCANCODE_LGUI, VK_LWIN, true}, {SDL_SCANCODE_RGUI, VK_RWIN, true},
    };
    for (const Entry& e : table) {
        if (e.sc == sc) {
            extended = e.ext;
            return e.vk;
        }
    }
    return 0;
}

// Falls back to the active window when the event's id matches none of ours; the result may still
// be null.
Window* eventWindow(Uint32 windowId)
{
    if (Window* w = findBySdlId(windowId)) return w;
    return find(g_active);
}

// Turns one SDL event into the messages a Windows program would see for it.
void translateEvent(const SDL_Event& ev)
{
    // The lock is held for the whole translation, which works because this function only posts
    // messages and calls no window procedure. The handlers run later, when the program dispatches.
    std::lock_guard<std::recursive_mutex> guard(userLock());
    switch (ev.type) {
    case SDL_WINDOWEVENT: {
        Window* w = findBySdlId(ev.window.windowID);
        if (!w) return;
        HWND h = toHandle(w);
        switch (ev.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            postLocked(h, WM_CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // Only a resizable frame lets the user change the size; every other size change is
            // our own doing (SetWindowPos, full screen) and was reported then.
            if (!w->fullscreen && (w->frameStyle & WS_THICKFRAME)) {
                // The difference in client size is added to the right and bottom edges, which
                // keeps the top left corner and the frame widths. Growing from 640 by 480 to 800
                // by 600 moves them by 160 and 120. An event that repeats the known size posts
                // nothing.
                int sw = std::max(0, ev.window.data1), sh = std::max(0, ev.window.data2);
                int cw, ch;
                clientSize(*w, cw, ch);
                if (sw != cw || sh != ch) {
                    w->rect.right += sw - cw;
                    w->rect.bottom += sh - ch;
                    postLocked(h, WM_SIZE, SIZE_RESTORED, packSize(sw, sh));
                }
            }
            break;
        case SDL_WINDOWEVENT_MINIMIZED: {
            int cw, ch;
            clientSize(*w, cw, ch);
            postLocked(h, WM_SIZE, SIZE_MINIMIZED, packSize(cw, ch));
            break;
        }
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED: {
            int cw, ch;
            clientSize(*w, cw, ch);
            postLocked(h, WM_SIZE, ev.window.event == SDL_WINDOWEVENT_MAXIMIZED ? SIZE_MAXIMIZED : SIZE_RESTORED,
                       packSize(cw, ch));
            w->needsPaint = true;
            break;
        }
        case SDL_WINDOWEVENT_EXPOSED:
            w->needsPaint = true;
            break;
        case SDL_WINDOWEVENT_MOVED:
            if (!w->fullscreen) {
                // SDL reports where the client area went, so the frame is subtracted to get the
                // outer corner. Width and height are taken before the corner changes. Full screen
                // is left out because the rectangle then describes the display mode.
                RECT in = insets(*w);
                LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
                w->rect.left = ev.window.data1 - in.left;
                w->rect.top = ev.window.data2 - in.top;
                w->rect.right = w->rect.left + width;
                w->rect.bottom = w->rect.top + height;
            }
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            g_active = h;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // Cleared only if this window is still the active one: another window's focus gain may
            // have been handled first and must not be undone.
            if (g_active == h) g_active = nullptr;
            break;
        default:
            break;
        }
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        Window* w = eventWindow(ev.key.windowID);
        if (!w) return;
        bool extended = false;
        int vk = sdlKeyToVirtualKey(ev.key.keysym, extended);
        if (vk == 0) return;
        bool down = ev.type == SDL_KEYDOWN;
        bool altHeld = (ev.key.keysym.mod & KMOD_ALT) != 0;
        // Alt itself, keys pressed while Alt is held and F10 are "system" keys.
        bool system = vk == VK_MENU || altHeld || vk == VK_F10;
        // Together these lines build the key message. Releasing the right arrow without Alt gives
        // WM_KEYUP with lParam 0xC1000001: repeat count 1, bit 24 for extended, bit 30 for
        // previously down and bit 31 for released.
        UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
        DWORD lp = 1;  // repeat count
        if (extended) lp |= 1u << 24;
        // Bit 29 says that Alt was held with another key. DefWindowProcA tests it to recognise
        // Alt+F4.
        if (altHeld && vk != VK_MENU) lp |= 1u << 29;
        if (!down || ev.key.repeat) lp |= 1u << 30;
        if (!down) lp |= 1u << 31;
        // Going through LONG extends the sign of bit 31 on 64-bit builds, so lParam is negative
        // for a release, as a Windows program expects.
        postLocked(toHandle(w), message, static_cast<WPARAM>(vk), static_cast<LPARAM>(static_cast<LONG>(lp)));
        break;
    }
    case SDL_MOUSEWHEEL: {
        Window* w = eventWindow(ev.wheel.windowID);
        // A purely horizontal scroll has y equal to 0 and produces no message.
        if (!w || ev.wheel.y == 0) return;
        // With a flipped ("natural") wheel SDL reports inverted values; negating them restores the
        // physical direction.
        int steps = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -ev.wheel.y : ev.wheel.y;
        int delta = steps * WHEEL_DELTA;
        POINT p{};
        GetCursorPos(&p);
        // The signed delta belongs in the high word. Two steps down are -240, or 0xFF10 in 16
        // bits, giving 0xFF100000. Narrowing to WORD before the shift keeps sign bits from
        // spilling above the low 32 bits.
        WPARAM wp = static_cast<WPARAM>(static_cast<DWORD>(static_cast<WORD>(static_cast<int16_t>(delta))) << 16);
        postLocked(toHandle(w), WM_MOUSEWHEEL, wp, packSize(p.x, p.y));
        break;
    }
    case SDL_MOUSEMOTION: {
        Window* w = findBySdlId(ev.motion.windowID);
        if (!w) return;
        HWND h = toHandle(w);
        // The low word is the hit area and the high word the mouse message behind the request.
        // DefWindowProcA sets the class cursor only when the low word is HTCLIENT.
        LPARAM lp = static_cast<LPARAM>(MAKELONG(HTCLIENT, WM_MOUSEMOVE));
        // Pointer motion can arrive much faster than the program reads messages, so a new request
        // is skipped while one for the same window is still queued.
        for (const MSG& m : queue())
            if (m.hwnd == h && m.message == WM_SETCURSOR) return;  // one pending is enough
        postLocked(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), lp);
        break;
    }
    case SDL_QUIT:
        // Only an outside request (a signal) gets here: ask every window to close.
        for (Window* w : windows()) postLocked(toHandle(w), WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

void pumpEvents()
{
    // SDL events must be collected on the thread that started video. On another thread this does
    // nothing, and PeekMessageA still serves what is already queued.
    if (!isVideoThread()) return;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) translateEvent(ev);
    animateCursor();
}

bool matches(const MSG& m, HWND hwnd, UINT filterMin, UINT filterMax)
{
    // A handle of -1 selects only messages posted without a window. Null accepts every message,
    // and any other handle must match exactly.
    if (hwnd == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) {
        if (m.hwnd) return false;
    } else if (hwnd && m.hwnd != hwnd) {
        return false;
    }
    if (filterMin == 0 && filterMax == 0) return true;
    return m.message >= filterMin && m.message <= filterMax;
}

// The same range rule as in matches(), for WM_QUIT and WM_PAINT, which have no queue entry to
// test. Two zeros mean no filter.
bool inRange(UINT message, UINT filterMin, UINT filterMax)
{
    return (filterMin == 0 && filterMax == 0) || (message >= filterMin && message <= filterMax);
}

// Returns 0 for a missing name or procedure and for a name already taken. The instance is stored
// but is not part of the key, so all modules share one set of names.
ATOM registerClass(const WNDCLASSEXA& wc)
{
    if (!wc.lpszClassName || !wc.lpfnWndProc) return 0;
    std::lock_guard<std::recursive_mutex> guard(userLock());
    std::string key = IS_INTRESOURCE(wc.lpszClassName) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(wc.lpszClassName))
                                                       : upper(wc.lpszClassName);
    if (classes().count(key)) return 0;  // already registered
    WindowClass c;
    c.style = wc.style;
    c.proc = wc.lpfnWndProc;
    c.instance = wc.hInstance;
    c.icon = wc.hIcon;
    c.smallIcon = wc.hIconSm;
    c.cursor = wc.hCursor;
    c.name = key;
    classes()[key] = c;
    return g_nextAtom++;
}

}  // namespace
}  // namespace win32user

using namespace win32user;

// Icons are cursor objects (user_cursor.cpp); this sets one as an SDL window icon.
namespace win32user {
void setWindowIcon(SDL_Window* window, HICON icon);
}

ATOM RegisterClassA(const WNDCLASSA* wc)
{
    if (!wc) return 0;
    // Zero-initialised, so the small icon, which the older structure lacks, stays null and
    // CreateWindowExA uses the normal icon.
    WNDCLASSEXA ex{};
    ex.cbSize = sizeof(ex);
    ex.style = wc->style;
    ex.lpfnWndProc = wc->lpfnWndProc;
    ex.hInstance = wc->hInstance;
    ex.hIcon = wc->hIcon;
    ex.hCursor = wc->hCursor;
    ex.hbrBackground = wc->hbrBackground;
    ex.lpszMenuName = wc->lpszMenuName;
    ex.lpszClassName = wc->lpszClassName;
    return registerClass(ex);
}

ATOM RegisterClassExA(const WNDCLASSEXA* wc)
{
    return wc ? registerClass(*wc) : 0;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE)
{
    if (!className) return FALSE;
    std::lock_guard<std::recursive_mutex> guard(userLock());
    // The key must be built exactly as registerClass() builds it, or the class would not be found.
    std::string key = IS_INTRESOURCE(className) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(className)) : upper(className);
    return classes().erase(key) ? TRUE : FALSE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    // The SDL window is created hidden, then listed, then told about its creation, and shown last.
    // Null is returned if there is no video, the class is unknown, SDL fails or the program
    // rejects WM_CREATE.
    if (!className || !ensureVideo()) return nullptr;
    WindowClass wc;
    {
        std::lock_guard<std::recursive_mutex> guard(userLock());
        std::string key = IS_INTRESOURCE(className) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(className)) : upper(className);
        auto it = classes().find(key);
        if (it == classes().end()) return nullptr;
        wc = it->second;
    }
    // A default width sets the height too, even when the caller gave one; a default height alone
    // leaves the width as asked.
    if (width == CW_USEDEFAULT) { width = 640; height = 480; }
    if (height == CW_USEDEFAULT) height = 480;

    auto w = std::make_unique<Window>();
    w->proc = wc.proc;
    w->classCursor = wc.cursor;
    w->style = w->frameStyle = style;
    w->exStyle = exStyle;
    // Only x is tested: when it asks for the default position, y is ignored and SDL centres the
    // window.
    bool defaultPosition = x == CW_USEDEFAULT;
    w->rect = RECT{defaultPosition ? 0 : x, defaultPosition ? 0 : y, (defaultPosition ? 0 : x) + width,
                   (defaultPosition ? 0 : y) + height};
    int cw, ch;
    clientSize(*w, cw, ch);
    RECT in = insets(*w);
    // Hidden at first, so nothing appears on screen before the program has handled WM_CREATE.
    // WS_VISIBLE is acted on at the very end.
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if ((style & WS_CAPTION) != WS_CAPTION) flags |= SDL_WINDOW_BORDERLESS;
    if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
    int sx = defaultPosition ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : x + in.left;
    int sy = defaultPosition ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : y + in.top;
    w->sdl = SDL_CreateWindow(windowName ? windowName : "", sx, sy, std::max(1, cw), std::max(1, ch), flags);
    if (!w->sdl) return nullptr;
    w->sdlId = SDL_GetWindowID(w->sdl);
    if (defaultPosition) {
        int px = 0, py = 0;
        SDL_GetWindowPosition(w->sdl, &px, &py);
        // SDL chose the place, so the outer rectangle is worked out backwards from the client
        // origin. For a captioned window with its client area at 640, 300 the outer corner is 637,
        // 274.
        w->rect = RECT{px - in.left, py - in.top, px - in.left + width, py - in.top + height};
    }
    if (wc.icon || wc.smallIcon) setWindowIcon(w->sdl, wc.icon ? wc.icon : wc.smallIcon);

    // From here DestroyWindow is responsible for freeing the object; until now the unique_ptr
    // covered a failed SDL_CreateWindow. The window must be listed before the first callProc(),
    // which otherwise would not find it and would return 0.
    Window* raw = w.release();
    HWND h = toHandle(raw);
    {
        std::lock_guard<std::recursive_mutex> guard(userLock());
        windows().push_back(raw);
    }

    // What a Windows window hears while it is made: its size limits, its creation, its size.
    MINMAXINFO mmi{};
    mmi.ptMaxSize = POINT{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    mmi.ptMaxTrackSize = mmi.ptMaxSize;
    mmi.ptMinTrackSize = POINT{1, 1};
    callProc(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    if (style & WS_THICKFRAME) {
        // The program states its minimum as an outer size and SDL wants a client size, so the
        // frame comes off: a minimum width of 326 becomes 320. This matters only for a frame the
        // user can resize.
        SDL_SetWindowMinimumSize(raw->sdl, std::max<LONG>(1, mmi.ptMinTrackSize.x - in.left - in.right),
                                 std::max<LONG>(1, mmi.ptMinTrackSize.y - in.top - in.bottom));
    }
    CREATESTRUCTA cs{};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cx = width;
    cs.cy = height;
    cs.x = x;
    cs.y = y;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    // A result of -1 means the program refuses the window. DestroyWindow then sends the usual
    // farewell messages and frees it.
    if (callProc(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(h);
        return nullptr;
    }
    // The WM_CREATE handler may have destroyed its own window, in which case the handle is already
    // dead.
    if (!IsWindow(h)) return nullptr;
    callProc(h, WM_SIZE, SIZE_RESTORED, packSize(cw, ch));
    if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
    return h;
}

BOOL DestroyWindow(HWND hwnd)
{
    {
        // Teardown has two locked steps with the messages between them. The window stays listed
        // while WM_DESTROY and WM_NCDESTROY run, so the handlers can still use the handle, for
        // instance to read their user data.
        std::lock_guard<std::recursive_mutex> guard(userLock());
        Window* w = find(hwnd);
        if (!w || w->destroying) return FALSE;
        w->destroying = true;
        if (w->sdl) SDL_HideWindow(w->sdl);
    }
    callProc(hwnd, WM_DESTROY, 0, 0);
    callProc(hwnd, WM_NCDESTROY, 0, 0);
    Window* w = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(userLock());
        w = find(hwnd);
        if (!w) return TRUE;
        auto& all = windows();
        // The list entry and the queued messages go together under the lock. A later window may be
        // allocated at the same address and so get the same handle; leftover messages would then
        // be delivered to it.
        all.erase(std::remove(all.begin(), all.end(), w), all.end());
        auto& q = queue();
        q.erase(std::remove_if(q.begin(), q.end(), [hwnd](const MSG& m) { return m.hwnd == hwnd; }), q.end());
        if (g_active == hwnd) g_active = nullptr;
    }
    if (w->sdl) SDL_DestroyWindow(w->sdl);
    delete w;
    return TRUE;
}

BOOL IsWindow(HWND hwnd)
{
    std::lock_guard<std::recursive_mutex> guard(userLock());
    return find(hwnd) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hwnd, int command)
{
    std::lock_guard<std::recursive_mutex> guard(userLock());
    Window* w = find(hwnd);
    if (!w) return FALSE;
    // The return value tells whether the window was visible before, not whether the call worked.
    BOOL wasVisible = w->visible ? TRUE : FALSE;
    switch (command) {
    case SW_HIDE:
        SDL_HideWindow(w->sdl);
        w->visible = false;
        w->style &= ~WS_VISIBLE;
        if (g_active == hwnd) g_active = nullptr;
        return wasVisible;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        SDL_ShowWindow(w->sdl);
        SDL_MinimizeWindow(w->sdl);
        break;
    case SW_MAXIMIZE:
        SDL_ShowWindow(w->sdl);
        SDL_MaximizeWindow(w->sdl);
        break;
    case SW_RESTORE:
        SDL_ShowWindow(w->sdl);
        SDL_RestoreWindow(w->sdl);
        break;
    default:
        SDL_ShowWindow(w->sdl);
        break;
    }
    // Only a change from hidden to visible asks for a repaint; showing a visible window again does
    // not.
    if (!w->visible) w->needsPaint = true;
    w->visible = true;
    w->style |= WS_VISIBLE;
    // Minimising and SW_SHOWNOACTIVATE leave the active window as it was.
    if (command != SW_SHOWNOACTIVATE && command != SW_MINIMIZE && command != SW_SHOWMINIMIZED) g_active = hwnd;
    return wasVisible;
}

BOOL UpdateWindow(HWND hwnd)
{
    bool paint = false;
    {
        std::lock_guard<std::recursive_mutex> guard(userLock());
        Window* w = find(hwnd);
        if (!w) return FALSE;
        // The decision is made under the lock and the procedure called after it. WM_PAINT goes
        // straight to the window, ahead of anything queued.
        paint = w->needsPaint && w->visible;
    }
    if (paint) callProc(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

// The rectangle and the erase flag are ignored: the whole window is marked. A hidden window keeps
// the mark, and PeekMessageA reports it once the window is shown.
BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL)
{
    std::lock_guard<std::recursive_mutex> guard(userLock());
    Window* w = find(hwnd);
    if (!w) return FALSE;
    w->needsPaint = true;
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect)
{
    if (!rect) return FALSE;
    std::lock_guard<std::recursive_mutex> guard(userLock());
    Window* w = find(hwnd);
    if (!w) return FALSE;
    int cw, ch;
    clientSize(*w, cw, ch);
    *rect = RECT{0, 0, cw, ch};
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect)
{
    if (!rect) return FALSE;
    std::lock_guard<std::recursive_mutex> guard(userLock());
    Window* w = find(hwnd);
    if (!w) return FALSE;
    *rect = w->rect;
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point)
{
    if (!point) return FALSE;
    std::lock_guard<std::recursive_mutex> guard(userLock());
    Window* w = find(hwnd);
    if (!w) return FALSE;
    // The client origin lies inside the outer rectangle by the frame widths, so in a captioned
    // window at 100, 100 the client point 0, 0 becomes 103, 126. ScreenToClient subtracts the same
    // offset.
    RECT in = insets(*w);
    point->x += w->rect.left + in.left;
    point->y += w->rect.top + in.top;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point)
{
    if (!point) return FALSE;
    std::lock_guard<std::recursive_mutex> guard(userLock());
    Window* w = find(hwnd);
    if (!w) return FALSE;
    RECT in = insets(*w);
    point->x -= w->rect.left + in.left;
    point->y -= w->rect.top + in.top;
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    // Client sizes before and after are compared so that WM_SIZE is sent only on a real change.
    // While full screen the live rectangle is untouched, so the sizes agree and nothing is sent.
    int oldW = 0, oldH = 0, newW = 0, newH = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(userLock());
        Window* w = find(hwnd);
        if (!w) return FALSE;
        clientSize(*w, oldW, oldH);
        if (!(flags & SWP_NOZORDER)) {
            if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
            else if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
        }
        // While the device holds the window full screen, placement is remembered for later.
        RECT& target = w->fullscreen ? w->windowedRect : w->rect;
        if (!(flags & SWP_NOMOVE)) {
            // The move keeps the current size, and it comes before the resize because that
            // measures from the new left and top.
            LONG width = target.right - target.left, height = target.bottom - target.top;
            target = RECT{x, y, x + width, y + height};
        }
        if (!(flags & SWP_NOSIZE)) {
            target.right = target.left + std::max(0, cx);
            target.bottom = target.top + std::max(0, cy);
        }
        // Must precede applyToSdl(), which lays out by frameStyle. Dropping the caption of a 646
        // by 509 window this way, with no other frame bits left, grows its client area from 640 by
        // 480 to the full 646 by 509 and leads to a WM_SIZE.
        if (flags & SWP_FRAMECHANGED) w->frameStyle = w->style;
        applyToSdl(*w);
        if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOW);
        if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
        clientSize(*w, newW, newH);
    }
    if (newW != oldW || newH != oldH) callProc(hwnd, WM_SIZE, SIZE_RESTORED, packSize(newW, newH));
    return TRUE;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text)
{
    std::lock_guard<std::recursive_mutex> guard(userLock());
    Window* w = find(hwnd);
    if (!w) return FALSE;
    SDL_SetWindowTitle(w->sdl, text ? text : "");
    return TRUE;
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index)
{
    std::lock_guard<std::recursive_mutex> guard(userLock());
    Window* w = find(hwnd);
    if (!w) return 0;
    switch (index) {
    // Passing through LONG gives the same sign-extended value as the 32-bit call when bit 31
    // (WS_POPUP) is set.
    case GWL_STYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
    case GWLP_USERDATA: return w->userData;
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    default: return 0;
    }
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value)
{
    std::lock_guard<std::recursive_mutex> guard(userLock());
    Window* w = find(hwnd);
    if (!w) return 0;
    // Read before the change, since the old value is the result. The nested call takes the lock
    // again, which the recursive mutex permits. A result of 0 can mean failure or simply an old
    // value of 0.
    LONG_PTR old = GetWindowLongPtrA(hwnd, index);
    switch (index) {
    // Only recorded here; the frame follows at the next SetWindowPos with SWP_FRAMECHANGED.
    case GWL_STYLE: w->style = static_cast<DWORD>(value); break;
    case GWL_EXSTYLE: w->exStyle = static_cast<DWORD>(value); break;
    case GWLP_USERDATA: w->userData = value; break;
    case GWLP_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(value); break;
    default: return 0;
    }
    return old;
}

LONG GetWindowLongA(HWND hwnd, int index)
{
    return static_cast<LONG>(GetWindowLongPtrA(hwnd, index));
}

LONG SetWindowLongA(HWND hwnd, int index, LONG value)
{
    if (index == GWLP_WNDPROC) return 0;  // a procedure does not fit in 32 bits here
    return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, value));
}

HWND GetActiveWindow()
{
    std::lock_guard<std::recursive_mutex> guard(userLock());
    return find(g_active) ? g_active : nullptr;
}

HWND GetForegroundWindow()
{
    return GetActiveWindow();
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint)
{
    std::lock_guard<std::recursive_mutex> guard(userLock());
    Window* w = find(hwnd);
    if (!w) return nullptr;
    // Ends the paint request. A handler that neither calls this nor passes WM_PAINT to
    // DefWindowProcA would be given the same message again and again.
    w->needsPaint = false;
    HDC dc = reinterpret_cast<HDC>(w);
    if (paint) {
        std::memset(paint, 0, sizeof(*paint));
        paint->hdc = dc;
        int cw, ch;
        clientSize(*w, cw, ch);
        // No damaged area is tracked, so the rectangle to paint is the whole client area.
        paint->rcPaint = RECT{0, 0, cw, ch};
    }
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT*)
{
    return IsWindow(hwnd);
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard<std::recursive_mutex> guard(userLock());
    // A null handle is allowed and queues a message for no window, which DispatchMessageA ignores.
    // An unknown handle is refused.
    if (hwnd && !find(hwnd)) return FALSE;
    postLocked(hwnd, message, wParam, lParam);
    return TRUE;
}

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Runs the procedure at once on the calling thread, without passing through the queue.
    return callProc(hwnd, message, wParam, lParam);
}

void PostQuitMessage(int exitCode)
{
    std::lock_guard<std::recursive_mutex> guard(userLock());
    g_quitPosted = true;
    g_quitCode = exitCode;
}

BOOL PeekMessageA(LPMSG message, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    if (!message) return FALSE;
    ensureVideo();
    // Collects new SDL events before the lock is taken, so that input which has just arrived can
    // already be returned by this call.
    pumpEvents();
    std::lock_guard<std::recursive_mutex> guard(userLock());
    auto& q = queue();
    for (auto it = q.begin(); it != q.end(); ++it) {
        if (!matches(*it, hwnd, filterMin, filterMax)) continue;
        *message = *it;
        // The message is copied out before this, because erasing invalidates the iterator. Without
        // PM_REMOVE it stays and the next call finds it again.
        if (removeFlags & PM_REMOVE) q.erase(it);
        return TRUE;
    }
    // Posted messages first, then the quit request, then paint requests (as Windows orders them).
    if (g_quitPosted && inRange(WM_QUIT, filterMin, filterMax) &&
        (!hwnd || hwnd == reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))) {
        *message = MSG{};
        message->message = WM_QUIT;
        message->wParam = static_cast<WPARAM>(g_quitCode);
        message->time = tickCount();
        // Once removed, the quit request is not reported again, so a message loop sees it a single
        // time.
        if (removeFlags & PM_REMOVE) g_quitPosted = false;
        return TRUE;
    }
    if (inRange(WM_PAINT, filterMin, filterMax)) {
        for (Window* w : windows()) {
            if (!w->needsPaint || !w->visible) continue;
            if (hwnd && hwnd != toHandle(w)) continue;
            *message = MSG{};
            message->hwnd = toHandle(w);
            message->message = WM_PAINT;
            message->time = tickCount();
            return TRUE;  // stays until the window is painted (BeginPaint or DefWindowProcA)
        }
    }
    return FALSE;
}

BOOL GetMessageA(LPMSG message, HWND hwnd, UINT filterMin, UINT filterMax)
{
    if (!message) return FALSE;
    bool video = ensureVideo();
    for (;;) {
        if (PeekMessageA(message, hwnd, filterMin, filterMax, PM_REMOVE))
            return message->message == WM_QUIT ? FALSE : TRUE;
        SDL_Event ev;
        if (video && isVideoThread()) {
            // The wait is short because a message posted from another thread only enters our queue
            // and does not wake SDL. An event returned here has left SDL's queue, so it must be
            // translated now or it would be lost.
            if (SDL_WaitEventTimeout(&ev, 10)) translateEvent(ev);
        } else {
            // This thread may not collect SDL events, so it looks at the message queue again every
            // 5 ms or so.
            SDL_Delay(5);
        }
    }
}

BOOL TranslateMessage(const MSG* message)
{
    // Character messages are not produced: the program reads text through its input layer.
    if (!message) return FALSE;
    UINT m = message->message;
    return (m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP) ? TRUE : FALSE;
}

LRESULT DispatchMessageA(const MSG* message)
{
    // Messages without a window have no procedure to go to. A window destroyed since the message
    // was fetched is caught in callProc().
    if (!message || !message->hwnd) return 0;
    return callProc(message->hwnd, message->message, message->wParam, message->lParam);
}

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        // Closing only destroys the window. Ending the message loop is up to the program, usually
        // by calling PostQuitMessage when it handles WM_DESTROY.
        DestroyWindow(hwnd);
        return 0;
    case WM_PAINT: {
        std::lock_guard<std::recursive_mutex> guard(userLock());
        // Counts as painted even though nothing is drawn; otherwise PeekMessageA would keep
        // returning WM_PAINT for this window.
        if (Window* w = find(hwnd)) w->needsPaint = false;
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_SETCURSOR: {
        HCURSOR cursor = nullptr;
        {
            std::lock_guard<std::recursive_mutex> guard(userLock());
            if (Window* w = find(hwnd)) cursor = w->classCursor;
        }
        // The lock is released before SetCursor is called. Outside the client area, or with no
        // class cursor, the current one is left alone.
        if (LOWORD(lParam) == HTCLIENT && cursor) SetCursor(cursor);
        return FALSE;
    }
    case WM_SYSKEYDOWN:
        // Alt+F4 asks the window to close.
        if (wParam == VK_F4 && (static_cast<DWORD>(lParam) & (1u << 29))) PostMessageA(hwnd, WM_CLOSE, 0, 0);
        return 0;
    default:
        return 0;
    }
}

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return kDialogFrame;
    case SM_CYCAPTION: return kCaption;
    case SM_CXBORDER:
    case SM_CYBORDER: return kBorder;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
        SDL_Rect r{};
        // displayBounds() applies the display override, so while a 640 by 480 full-screen mode is
        // set on the first display, the program reads 640 and 480 whatever the real size.
        if (!displayBounds(0, r)) return 0;
        return index == SM_CXSCREEN ? r.w : r.h;
    }
    case SM_CMONITORS:
        return ensureVideo() ? SDL_GetNumVideoDisplays() : 0;
    default:
        return 0;
    }
}

SDL_Window* Win32GetSDLWindow(HWND hwnd)
{
    std::lock_guard<std::recursive_mutex> guard(userLock());
    Window* w = find(hwnd);
    return w ? w->sdl : nullptr;
}

namespace {
// Atomic, so that one thread can set or clear the painter while another is presenting a frame.
std::atomic<Win32FramePainter> g_framePainter{nullptr};
}

void Win32SetFramePainter(Win32FramePainter painter) { g_framePainter.store(painter); }

void Win32PaintOverFrame(SDL_Surface* surface)
{
    // Loaded once into a local, so the pointer tested is the pointer called even if it is replaced
    // in between.
    if (Win32FramePainter painter = g_framePainter.load(); painter && surface) painter(surface);
}

BOOL Win32SetDisplayFullscreen(HWND hwnd, BOOL fullscreen, int width, int height)
{
    int oldW = 0, oldH = 0, newW = 0, newH = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(userLock());
        Window* w = find(hwnd);
        if (!w) return FALSE;
        clientSize(*w, oldW, oldH);
        // SDL returns a negative index on failure; the first display is used then.
        int display = std::max(0, SDL_GetWindowDisplayIndex(w->sdl));
        if (fullscreen) {
            if (width <= 0 || height <= 0) return FALSE;
            // Saved only on entry. A mode change while already full screen would otherwise
            // overwrite the windowed place and topmost flag with the full-screen ones.
            if (!w->fullscreen) {
                w->windowedRect = w->rect;
                w->windowedTopmost = (w->exStyle & WS_EX_TOPMOST) != 0;
            }
            w->fullscreen = true;
            // A full-screen device leaves its window topmost; programs tell full screen by it (a
            // window that is not takes its caption and frame off the pointer's place).
            w->exStyle |= WS_EX_TOPMOST;
            SDL_Rect real{};
            // Asks SDL directly: displayBounds() could answer with the override of an earlier mode
            // instead of the real size.
            SDL_GetDisplayBounds(display, &real);
            setDisplayOverride(display, DisplayOverride{width, height});
            // The program sees a window of the mode's size while the SDL window covers the
            // display, for instance 640 by 480 on a 1920 by 1080 screen. GetCursorPos makes up for
            // the difference.
            w->rect = RECT{real.x, real.y, real.x + width, real.y + height};
            // Placed over the whole display as well: without a window manager to honour the
            // full-screen request, the window would keep its windowed size and place (with the
            // frame its style was given) and show the picture off the screen's edges.
            SDL_SetWindowBordered(w->sdl, SDL_FALSE);
            SDL_SetWindowPosition(w->sdl, real.x, real.y);
            SDL_SetWindowSize(w->sdl, real.w, real.h);
            SDL_SetWindowFullscreen(w->sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
        } else if (w->fullscreen) {
            // Has to be cleared before applyToSdl(), which does nothing for a full-screen window.
            w->fullscreen = false;
            if (!w->windowedTopmost) w->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
            setDisplayOverride(display, DisplayOverride{});
            SDL_SetWindowFullscreen(w->sdl, 0);
            // This may differ from the place the window had on entry, because SetWindowPos writes
            // to windowedRect during full screen.
            w->rect = w->windowedRect;
            applyToSdl(*w);
        }
        clientSize(*w, newW, newH);
    }
    if (newW != oldW || newH != oldH) callProc(hwnd, WM_SIZE, SIZE_RESTORED, packSize(newW, newH));
    return TRUE;
}

BOOL GetCursorPos(LPPOINT point)
{
    if (!point) return FALSE;
    *point = POINT{0, 0};
    if (!ensureVideo()) return FALSE;
    std::lock_guard<std::recursive_mutex> guard(userLock());
    // With the pointer over one of our windows, the position is built from window coordinates and
    // our own rectangle, so ScreenToClient turns it back into the same client pixel.
    if (SDL_Window* focus = SDL_GetMouseFocus()) {
        if (Window* w = findBySdlId(SDL_GetWindowID(focus))) {
            int x = 0, y = 0;
            SDL_GetMouseState(&x, &y);
            if (w->fullscreen) {
                // The screen shows the client area scaled; report client pixels.
                int rw = 0, rh = 0, cw = 0, ch = 0;
                SDL_GetWindowSize(focus, &rw, &rh);
                clientSize(*w, cw, ch);
                // On a 1920 wide screen showing a 640 wide client area, x = 960 becomes 960 * 640
                // / 1920 = 320. The product is formed in 64 bits so it cannot overflow an int, and
                // a zero window size skips the division.
                if (rw > 0) x = static_cast<int>(static_cast<int64_t>(x) * cw / rw);
                if (rh > 0) y = static_cast<int>(static_cast<int64_t>(y) * ch / rh);
            }
            RECT in = insets(*w);
            point->x = w->rect.left + in.left + x;
            point->y = w->rect.top + in.top + y;
            return TRUE;
        }
    }
    // The pointer is over none of our windows, so the plain desktop position is returned without
    // scaling.
    int gx = 0, gy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    *point = POINT{gx, gy};
    return TRUE;
}
