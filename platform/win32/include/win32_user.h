// The Windows user interface as this program uses it: window classes and windows, the message
// queue, cursors, monitors and display modes, the named single-instance mutex, the program's own
// resources and the debugger output. Our Linux stand-in runs over SDL2 (started on first use, so
// every call here also works before main and headless with SDL_VIDEODRIVER=dummy).
#pragma once

#include "win32_types.h"

struct SDL_Window;
struct SDL_Surface;

// ---- messages -----------------------------------------------------------------------------------
#define WM_NULL          0x0000u
#define WM_CREATE        0x0001u
#define WM_DESTROY       0x0002u
#define WM_MOVE          0x0003u
#define WM_SIZE          0x0005u
#define WM_ACTIVATE      0x0006u
#define WM_SETFOCUS      0x0007u
#define WM_KILLFOCUS     0x0008u
#define WM_PAINT         0x000Fu
#define WM_CLOSE         0x0010u
#define WM_QUIT          0x0012u
#define WM_ERASEBKGND    0x0014u
#define WM_SHOWWINDOW    0x0018u
#define WM_SETCURSOR     0x0020u
#define WM_GETMINMAXINFO 0x0024u
#define WM_NCDESTROY     0x0082u
#define WM_KEYDOWN       0x0100u
#define WM_KEYUP         0x0101u
#define WM_CHAR          0x0102u
#define WM_SYSKEYDOWN    0x0104u
#define WM_SYSKEYUP      0x0105u
#define WM_MOUSEMOVE     0x0200u
#define WM_MOUSEWHEEL    0x020Au
#define WM_USER          0x0400u

#define SIZE_RESTORED  0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

#define HTCLIENT 1
#define WHEEL_DELTA 120
#define GET_WHEEL_DELTA_WPARAM(wParam) (static_cast<short>(HIWORD(wParam)))
#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<short>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<short>(HIWORD(lp))))

#define PM_NOREMOVE 0x0000u
#define PM_REMOVE   0x0001u

// ---- virtual keys ---------------------------------------------------------------------------------
#define VK_LBUTTON  0x01
#define VK_RBUTTON  0x02
#define VK_MBUTTON  0x04
#define VK_BACK     0x08
#define VK_TAB      0x09
#define VK_CLEAR    0x0C
#define VK_RETURN   0x0D
#define VK_SHIFT    0x10
#define VK_CONTROL  0x11
#define VK_MENU     0x12
#define VK_PAUSE    0x13
#define VK_CAPITAL  0x14
#define VK_ESCAPE   0x1B
#define VK_SPACE    0x20
#define VK_PRIOR    0x21
#define VK_NEXT     0x22
#define VK_END      0x23
#define VK_HOME     0x24
#define VK_LEFT     0x25
#define VK_UP       0x26
#define VK_RIGHT    0x27
#define VK_DOWN     0x28
#define VK_SNAPSHOT 0x2C
#define VK_INSERT   0x2D
#define VK_DELETE   0x2E
// '0'..'9' and 'A'..'Z' are their ASCII codes.
#define VK_LWIN     0x5B
#define VK_RWIN     0x5C
#define VK_APPS     0x5D
#define VK_NUMPAD0  0x60
#define VK_NUMPAD1  0x61
#define VK_NUMPAD2  0x62
#define VK_NUMPAD3  0x63
#define VK_NUMPAD4  0x64
#define VK_NUMPAD5  0x65
#define VK_NUMPAD6  0x66
#define VK_NUMPAD7  0x67
#define VK_NUMPAD8  0x68
#define VK_NUMPAD9  0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD      0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL  0x6E
#define VK_DIVIDE   0x6F
#define VK_F1       0x70
#define VK_F2       0x71
#define VK_F3       0x72
#define VK_F4       0x73
#define VK_F5       0x74
#define VK_F6       0x75
#define VK_F7       0x76
#define VK_F8       0x77
#define VK_F9       0x78
#define VK_F10      0x79
#define VK_F11      0x7A
#define VK_F12      0x7B
#define VK_NUMLOCK  0x90
#define VK_SCROLL   0x91
#define VK_OEM_1      0xBA  // ;:
#define VK_OEM_PLUS   0xBB  // =+
#define VK_OEM_COMMA  0xBC
#define VK_OEM_MINUS  0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2      0xBF  // /?
#define VK_OEM_3      0xC0  // `~
#define VK_OEM_4      0xDB  // [{
#define VK_OEM_5      0xDC  // \|
#define VK_OEM_6      0xDD  // ]}
#define VK_OEM_7      0xDE  // '"
#define VK_OEM_102    0xE2

// ---- windows and classes ---------------------------------------------------------------------------
typedef LRESULT (CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef WORD ATOM;

#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u
#define CS_OWNDC   0x0020u
#define CS_CLASSDC 0x0040u

#define WS_OVERLAPPED   0x00000000u
#define WS_POPUP        0x80000000u
#define WS_CHILD        0x40000000u
#define WS_MINIMIZE     0x20000000u
#define WS_VISIBLE      0x10000000u
#define WS_MAXIMIZE     0x01000000u
#define WS_CAPTION      0x00C00000u  // WS_BORDER | WS_DLGFRAME
#define WS_BORDER       0x00800000u
#define WS_DLGFRAME     0x00400000u
#define WS_SYSMENU      0x00080000u
#define WS_THICKFRAME   0x00040000u
#define WS_MINIMIZEBOX  0x00020000u
#define WS_MAXIMIZEBOX  0x00010000u
#define WS_POPUPWINDOW  (WS_POPUP | WS_BORDER | WS_SYSMENU)
#define WS_OVERLAPPEDWINDOW \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_EX_TOPMOST   0x00000008u

#define CW_USEDEFAULT (static_cast<int>(0x80000000u))

#define SW_HIDE          0
#define SW_SHOWNORMAL    1
#define SW_NORMAL        1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE      3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW          5
#define SW_MINIMIZE      6
#define SW_RESTORE       9
#define SW_SHOWDEFAULT   10

#define GWL_WNDPROC   (-4)
#define GWL_STYLE     (-16)
#define GWL_EXSTYLE   (-20)
#define GWL_USERDATA  (-21)
#define GWLP_WNDPROC  (-4)
#define GWLP_USERDATA (-21)

#define SWP_NOSIZE         0x0001u
#define SWP_NOMOVE         0x0002u
#define SWP_NOZORDER       0x0004u
#define SWP_NOREDRAW       0x0008u
#define SWP_NOACTIVATE     0x0010u
#define SWP_FRAMECHANGED   0x0020u
#define SWP_SHOWWINDOW     0x0040u
#define SWP_HIDEWINDOW     0x0080u

#define HWND_TOP       (reinterpret_cast<HWND>(static_cast<intptr_t>(0)))
#define HWND_BOTTOM    (reinterpret_cast<HWND>(static_cast<intptr_t>(1)))
#define HWND_TOPMOST   (reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-2)))

// Resource ids and types: a small integer stands in for a name.
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE(i) MAKEINTRESOURCEA(i)
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)
#define RT_CURSOR     MAKEINTRESOURCEA(1)
#define RT_BITMAP     MAKEINTRESOURCEA(2)
#define RT_ICON       MAKEINTRESOURCEA(3)
#define RT_STRING     MAKEINTRESOURCEA(6)
#define RT_RCDATA     MAKEINTRESOURCEA(10)
#define RT_GROUP_CURSOR MAKEINTRESOURCEA(12)
#define RT_GROUP_ICON MAKEINTRESOURCEA(14)

#define IMAGE_BITMAP 0
#define IMAGE_ICON   1
#define IMAGE_CURSOR 2
#define LR_DEFAULTCOLOR 0x0000u
#define LR_DEFAULTSIZE  0x0040u
#define IDC_ARROW MAKEINTRESOURCEA(32512)

typedef struct tagWNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
} WNDCLASSA, *LPWNDCLASSA;
typedef const WNDCLASSA* LPCWNDCLASSA;

typedef struct tagWNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
} WNDCLASSEXA, *LPWNDCLASSEXA;
typedef const WNDCLASSEXA* LPCWNDCLASSEXA;

typedef struct tagCREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTA, *LPCREATESTRUCTA;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *LPMSG;

typedef struct tagMINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
} MINMAXINFO, *LPMINMAXINFO;

typedef struct tagPAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT, *LPPAINTSTRUCT;

ATOM RegisterClassA(const WNDCLASSA* windowClass);
ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);

// The window is an SDL window whose client area is the SDL window's drawable area; the outer
// rectangle adds the frame that the style implies (see GetSystemMetrics).
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL ShowWindow(HWND window, int command);
BOOL UpdateWindow(HWND window);
BOOL GetClientRect(HWND window, LPRECT rect);
BOOL GetWindowRect(HWND window, LPRECT rect);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL SetWindowTextA(HWND window, LPCSTR text);
LONG GetWindowLongA(HWND window, int index);
LONG SetWindowLongA(HWND window, int index, LONG value);
LONG_PTR GetWindowLongPtrA(HWND window, int index);
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
HWND GetActiveWindow();
HWND GetForegroundWindow();
HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL ClientToScreen(HWND window, LPPOINT point);
BOOL ScreenToClient(HWND window, LPPOINT point);

// ---- message queue -------------------------------------------------------------------------------
// One queue for the process. Looking at the queue also turns waiting SDL events into messages;
// SDL's event watchers and keyboard/mouse state still see every event.
BOOL PeekMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL GetMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax);
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessageA(const MSG* message);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- system metrics ---------------------------------------------------------------------------------
#define SM_CXSCREEN    0
#define SM_CYSCREEN    1
#define SM_CYCAPTION   4
#define SM_CXBORDER    5
#define SM_CYBORDER    6
#define SM_CXDLGFRAME  7
#define SM_CYDLGFRAME  8
#define SM_CXFIXEDFRAME SM_CXDLGFRAME
#define SM_CYFIXEDFRAME SM_CYDLGFRAME
#define SM_CXICON      11
#define SM_CYICON      12
#define SM_CXCURSOR    13
#define SM_CYCURSOR    14
#define SM_CXSMICON    49
#define SM_CYSMICON    50
#define SM_CMONITORS   80
int GetSystemMetrics(int index);

// ---- cursors and icons ---------------------------------------------------------------------------------
// Cursors load from ".cur"/".ico" files and from animated ".ani" files (RIFF "ACON"); a
// malformed file gives null.
HCURSOR LoadCursorFromFileW(LPCWSTR fileName);
HCURSOR LoadCursorFromFileA(LPCSTR fileName);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HCURSOR SetCursor(HCURSOR cursor);  // null hides the cursor; returns the previous one
HCURSOR GetCursor();
BOOL DestroyCursor(HCURSOR cursor);
BOOL GetCursorPos(LPPOINT point);
int ShowCursor(BOOL show);
// Icons come from the program's resources (an RT_ICON or RT_GROUP_ICON entry holding a ".ico"
// file); none gives null.
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags);
BOOL DestroyIcon(HICON icon);

// ---- monitors and display modes -------------------------------------------------------------------------
#define MONITOR_DEFAULTTONULL    0x00000000u
#define MONITOR_DEFAULTTOPRIMARY 0x00000001u
#define MONITOR_DEFAULTTONEAREST 0x00000002u
#define MONITORINFOF_PRIMARY     0x00000001u
#define CCHDEVICENAME 32
#define CCHFORMNAME 32

typedef struct tagMONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
} MONITORINFO, *LPMONITORINFO;

// The extended records carry the device name after the common part and pass as a MONITORINFO*.
typedef struct tagMONITORINFOEXW : public tagMONITORINFO {
    WCHAR szDevice[CCHDEVICENAME];
} MONITORINFOEXW, *LPMONITORINFOEXW;

typedef struct tagMONITORINFOEXA : public tagMONITORINFO {
    CHAR szDevice[CCHDEVICENAME];
} MONITORINFOEXA, *LPMONITORINFOEXA;

#define DM_BITSPERPEL       0x00040000u
#define DM_PELSWIDTH        0x00080000u
#define DM_PELSHEIGHT       0x00100000u
#define DM_DISPLAYFREQUENCY 0x00400000u
#define ENUM_CURRENT_SETTINGS  (static_cast<DWORD>(-1))
#define ENUM_REGISTRY_SETTINGS (static_cast<DWORD>(-2))

// The display fields of the record; the printer fields of the original layout are left out.
typedef struct _devicemodeW {
    WCHAR dmDeviceName[CCHDEVICENAME];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    POINT dmPosition;
    DWORD dmDisplayOrientation;
    DWORD dmDisplayFixedOutput;
    WCHAR dmFormName[CCHFORMNAME];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFlags;
    DWORD dmDisplayFrequency;
} DEVMODEW, *LPDEVMODEW;

typedef struct _devicemodeA {
    CHAR dmDeviceName[CCHDEVICENAME];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    POINT dmPosition;
    DWORD dmDisplayOrientation;
    DWORD dmDisplayFixedOutput;
    CHAR dmFormName[CCHFORMNAME];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFlags;
    DWORD dmDisplayFrequency;
} DEVMODEA, *LPDEVMODEA;

HMONITOR MonitorFromWindow(HWND window, DWORD flags);
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info);  // fills szDevice when cbSize allows
BOOL GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info);
// Modes 0, 1, ... until FALSE; a null device name means the primary monitor. The list holds the
// desktop's modes and the common smaller sizes (the picture is scaled to the screen).
BOOL EnumDisplaySettingsW(LPCWSTR deviceName, DWORD modeNumber, LPDEVMODEW mode);
BOOL EnumDisplaySettingsA(LPCSTR deviceName, DWORD modeNumber, LPDEVMODEA mode);

// ---- message boxes ----------------------------------------------------------------------------------------
#define MB_OK           0x00000000u
#define MB_OKCANCEL     0x00000001u
#define MB_ICONERROR    0x00000010u
#define MB_ICONWARNING  0x00000030u
#define MB_ICONINFORMATION 0x00000040u
#define IDOK     1
#define IDCANCEL 2
// Writes the text to standard error and, when a screen is present, shows it until it is answered or
// a termination request (SIGINT, SIGTERM) arrives: then IDCANCEL, and the request goes on to the
// program's handler (or takes its default course). Headless it returns IDOK at once.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
namespace Win32TestHooks {
// Tests: what shows a box in place of SDL's (null: SDL's, only when a screen is present).
using MessageBoxPresenter = int (*)(const char* caption, const char* text, UINT type);
void setMessageBoxPresenter(MessageBoxPresenter presenter);
}  // namespace Win32TestHooks

// ---- named mutex (single instance) -------------------------------------------------------------------------
// A named mutex is seen by every process of the user: the first creator holds an exclusive lock
// on a file named after the mutex (under $XDG_RUNTIME_DIR, else /tmp) until CloseHandle or exit.
// A later CreateMutexA of the same name, in this or another process, returns a handle and makes
// GetLastError report ERROR_ALREADY_EXISTS.
struct _SECURITY_ATTRIBUTES;
HANDLE CreateMutexA(_SECURITY_ATTRIBUTES* attributes, BOOL initialOwner, LPCSTR name);

// ---- the program's own resources ----------------------------------------------------------------------------
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL resource);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL resource);

// Resources are data linked into the program. Generated code registers each one, before main if
// it likes (a static Registrar), with a name and type that are strings or MAKEINTRESOURCEA ids.
// The data is not copied and must live as long as the program.
struct Win32Resources {
    static bool add(LPCSTR name, LPCSTR type, const void* data, DWORD size);
    struct Registrar {
        Registrar(LPCSTR name, LPCSTR type, const void* data, DWORD size) { add(name, type, data, size); }
    };
};

// ---- debugger output ------------------------------------------------------------------------------------------
void OutputDebugStringA(LPCSTR text);  // to standard error

// ---- stand-in extensions (no Windows counterpart) ----------------------------------------------------------------
// The SDL window behind a window handle (null for an unknown handle); the device presents into it
// and the input layer reads its events.
SDL_Window* Win32GetSDLWindow(HWND window);
// The device's full-screen switch: while on, the window covers the screen at the given size (its
// client area and the screen metrics report that size, as after a display-mode change) and the
// picture is scaled to the real screen; off restores the window as its style and rectangle say.
BOOL Win32SetDisplayFullscreen(HWND window, BOOL fullscreen, int width, int height);
// What the platform client draws over every shown frame (its overlay): the presenting device calls
// it with the window's surface after the frame is in it and before the window is updated. One
// painter per process; null removes it.
using Win32FramePainter = void (*)(SDL_Surface* surface);
void Win32SetFramePainter(Win32FramePainter painter);
void Win32PaintOverFrame(SDL_Surface* surface);
