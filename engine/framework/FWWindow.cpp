/*
 * Runs the game's window from the command line to shutdown. Construction prepares the arguments,
 * the window, the Direct3D 9 device and DirectInput, then starts the application. After that
 * idle() reads the clock and input, and tick() has the application make one frame, which
 * endFrame() paces and presents. Window messages reach the same object through a pointer stored in
 * the window. The running and alive flags gate both passes: once either is false, tick() does
 * nothing and the next idle() closes the window.
 */
#include "FWWindow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Cg/cgD3D9.h"
#include "FWDebugText.h"
#include "FWInput.h"
#include "FWInputDevices.h"

namespace {

// Both pointers name the newest window constructed. A destructor clears its pointer only if it
// still names the window being destroyed.
FWWindow* g_currentWindow = nullptr;
FWD3DWindow* g_currentD3DWindow = nullptr;

double pacingClockDefault() { return FWTimer::machineNow(); }
void pacingSleepDefault(uint32_t milliseconds) { Sleep(milliseconds); }
// Counts in seconds, while g_pacingSleep takes milliseconds. A replacement clock has to advance
// between calls, or paceFrame() never gets to the end of its wait.
double (*g_pacingClock)() = pacingClockDefault;
// One-shot: createDevice() clears it on use, so a single attempt fails.
bool g_failDeviceCreation = false;
void (*g_pacingSleep)(uint32_t) = pacingSleepDefault;

constexpr const char* kWindowClass = "D3DWindow";
constexpr WPARAM kAltKey = 18;
constexpr WPARAM kEnterKey = 13;

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

// ---- command line ------------------------------------------------------------------------------------

int32_t commandLineSlots(const char* text)
{
    // Starts at 1 for the word after the last space: "a b c" gives 3, and null or empty text still
    // gives 1. Doubled spaces only leave spare slots.
    int32_t slots = 1;
    for (const char* c = text; c && *c; ++c)
        if (*c == ' ') ++slots;
    return slots;
}

// Cuts the text in place and points the words into it, so the text must be writable and outlive
// them. A quote that directly follows a word ends it and opens another: ab"c d" e becomes ab, c d
// and e.
int32_t splitCommandLine(char* text, char** words, int32_t slots)
{
    int32_t count = 0;
    bool inQuotes = false;
    char* p = text;
    // The slot limit keeps the writes inside the caller's array; text left when it is full is not
    // split. Null text gives 0 words.
    while (p && count < slots) {
        while (isSeparator(*p)) ++p;
        if (*p == '\0') break;
        bool quoted = inQuotes;
        if (*p == '"') {
            // When inQuotes is set, the previous word's terminator has already overwritten the
            // opening quote, so a quote found here is the closing one. It is not skipped, and ab""
            // gives ab and an empty word.
            if (!inQuotes) ++p;
            quoted = true;
        }
        char* start = p;
        if (quoted) {
            while (*p && *p != '"') ++p;
            if (*p == '"') *p++ = '\0';
            inQuotes = false;
        } else {
            while (*p && !isSeparator(*p) && *p != '"') ++p;
            if (*p == '"') inQuotes = true;
            // At the end of the text p stays on the terminator, which makes the next pass stop
            // instead of reading beyond it.
            if (*p) *p++ = '\0';
        }
        words[count++] = start;
    }
    return count;
}

// ---- FWWindow ----------------------------------------------------------------------------------------

FWWindow::FWWindow(int32_t count, char** words, const FWApplicationInfo& info)
    : debugText(info.debugText), argumentCount(count), arguments(words)
{
    g_currentWindow = this;
    // An arguments file in the working folder replaces the command line entirely.
    if (FILE* file = std::fopen(info.argumentsFile, "rb")) {
        std::fseek(file, 0, SEEK_END);
        const long size = std::ftell(file);
        std::fseek(file, 0, SEEK_SET);
        if (size >= 0) {
            argumentsText = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
            const size_t got = argumentsText ? std::fread(argumentsText, 1, static_cast<size_t>(size), file) : 0;
            if (argumentsText) {
                // Terminated at the count actually read, not at the file size, so a short read
                // leaves no uninitialised bytes in the text.
                argumentsText[got] = '\0';
                const int32_t slots = commandLineSlots(argumentsText);
                argumentsWords = static_cast<char**>(std::calloc(static_cast<size_t>(slots), sizeof(char*)));
                // If either allocation fails, argumentCount and arguments keep the values passed
                // to the constructor.
                if (argumentsWords) {
                    argumentCount = splitCommandLine(argumentsText, argumentsWords, slots);
                    arguments = argumentsWords;
                }
            }
        }
        std::fclose(file);
    }
}

FWWindow::~FWWindow()
{
    // The application received these words in startup(). FWD3DWindow's destructor has run close()
    // by now, so terminate() could still use them.
    std::free(argumentsWords);
    std::free(argumentsText);
    if (g_currentWindow == this) g_currentWindow = nullptr;
}

FWWindow* FWWindow::current() { return g_currentWindow; }

void FWWindow::startApplication()
{
    FWTimer::start();
    FWDebugText::init();
    if (debugText) FWDebugText::clear();
    FWApplication* application = FWApplication::current();
    if (!application) {
        running = alive = true;
        return;
    }
    // The answer sets both flags, so an application that refuses to start has its window closed by
    // the next idle().
    const bool started = application->startup(argumentCount, arguments);
    running = alive = started;
}

void FWWindow::idle()
{
    if (!running || !alive) {
        if (!m_closed) close();
        return;
    }
    pollInput();
}

void FWWindow::pollInput()
{
    FWTimer::read();
    updateInputDevices();
    if (debugText) FWDebugText::expire();
    // A false answer clears alive but leaves running set, which is how close() knows that
    // terminate() is still due.
    if (FWApplication* application = FWApplication::current()) alive = application->pollInput();
}

void FWWindow::tick()
{
    if (!running || !alive) return;
    beginFrame();
    if (FWApplication* application = FWApplication::current()) application->step();
    // Drawn after the application's step, so the text lies over the frame, and before endFrame()
    // presents it.
    if (debugText) FWDebugText::draw();
    endFrame();
}

void FWWindow::resize(int32_t clientWidth, int32_t clientHeight)
{
    // A WM_SIZE that arrives while running is false is dropped; the constructor hands over the
    // settings and lays out the debug text itself after the start.
    if (!running || !alive) return;
    beginFrame();
    FWWindowSettings& windowSettings = getSettings();
    windowSettings.width = clientWidth;
    windowSettings.height = clientHeight;
    if (debugText) FWDebugText::relayout(clientWidth, clientHeight);
    if (FWApplication* application = FWApplication::current()) application->setWindowSettings(windowSettings);
}

void FWWindow::setCursor(HCURSOR handle)
{
    // Kept because Windows asks for the cursor again as the mouse moves; the WM_SETCURSOR case
    // then sets this handle again.
    cursor = handle;
    SetCursor(handle);
}

// ---- frame pacing --------------------------------------------------------------------------------------

double paceFrame(double lastPresent, double* guardTime, double (*clock)(), void (*sleep)(uint32_t))
{
    // Waits until FW_FRAME_GAP has passed since lastPresent. With 10.5 ms left it sleeps 10 ms,
    // reads the clock again and spins through the rest. It returns the time it really stopped, so
    // a late frame is not made up by shorter ones.
    for (;;) {
        const double now = clock();
        // A reading at or below the guard means the clock went back or was replaced by one that
        // starts lower. Measured against lastPresent the wait could become enormous, so the frame
        // goes ahead unpaced and the guard drops to the new reading.
        if (now <= *guardTime) {
            *guardTime = now;
            return now;
        }
        const double remaining = FW_FRAME_GAP - (now - lastPresent);
        if (remaining <= 0.0) return now;
        // Sleep the whole milliseconds left (a sleep ends late, never early) and spin only the rest,
        // so a paced frame burns well under a millisecond of the processor.
        if (remaining >= 0.001) sleep(static_cast<uint32_t>(remaining * 1000.0));
    }
}

void FWD3DWindow::setPacingClock(double (*clock)(), void (*sleep)(uint32_t))
{
    // Null for either argument restores that default.
    g_pacingClock = clock ? clock : pacingClockDefault;
    g_pacingSleep = sleep ? sleep : pacingSleepDefault;
}

// ---- FWD3DWindow -------------------------------------------------------------------------------------

void FWD3DWindow::outerSize(const FWWindowSettings& windowSettings, int32_t* width, int32_t* height)
{
    *width = windowSettings.width + 2 * GetSystemMetrics(SM_CXDLGFRAME);
    *height = windowSettings.height + 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION);
}

bool FWD3DWindow::isShortWindow(const FWWindowSettings& windowSettings)
{
    // The limit applies to the outer height. With 3-pixel borders and a 22-pixel caption, a client
    // height of 691 gives 719 and is short, while 692 gives 720 and is not.
    int32_t outerWidth = 0, outerHeight = 0;
    outerSize(windowSettings, &outerWidth, &outerHeight);
    return outerHeight < 720;
}

FWD3DWindow::FWD3DWindow(int32_t count, char** words, const FWWindowSettings& applicationSettings,
                         const FWApplicationInfo& info, HWND parent)
    : FWWindow(count, words, info)
{
    ownsWindow = parent == nullptr;
    deviceRecord.presented = true;
    // Must precede CreateWindowExA, which sends WM_GETMINMAXINFO before the window holds a pointer
    // to this object. wndProc then takes the size from the settings through this global, so they
    // too are filled in before the window is created.
    g_currentD3DWindow = this;

    settings.colourBits = applicationSettings.colourBits;
    settings.alphaBits = applicationSettings.alphaBits;
    settings.depthBits = applicationSettings.depthBits;
    settings.stencilBits = applicationSettings.stencilBits;
    settings.width = applicationSettings.width;
    settings.height = applicationSettings.height;
    settings.flagA = applicationSettings.flagA;
    settings.fullScreen = applicationSettings.fullScreen;
    settings.flagB = applicationSettings.flagB;
    settings.verticalSync = applicationSettings.verticalSync;
    settings.widescreen = applicationSettings.widescreen;

    if (ownsWindow) {
        int32_t outerWidth = 0, outerHeight = 0;
        outerSize(settings, &outerWidth, &outerHeight);
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = CS_CLASSDC;
        windowClass.lpfnWndProc = &FWD3DWindow::wndProc;
        windowClass.hIcon = LoadIconA(nullptr, MAKEINTRESOURCEA(102));
        windowClass.hIconSm =
            static_cast<HICON>(LoadImageA(nullptr, MAKEINTRESOURCEA(102), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
        windowClass.lpszClassName = kWindowClass;
        RegisterClassExA(&windowClass);
        char title[256];
        // Copies a fixed 256 bytes whatever the name's length, so info.name must have that many
        // readable; the last byte is then forced to a terminator.
        std::memcpy(title, info.name, sizeof title);
        title[255] = '\0';
        if (settings.fullScreen)
            deviceRecord.window = CreateWindowExA(0, kWindowClass, title, WS_POPUPWINDOW, 0, 0, outerWidth,
                                                  outerHeight, nullptr, nullptr, nullptr, nullptr);
        else
            deviceRecord.window =
                CreateWindowExA(0, kWindowClass, title, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                                CW_USEDEFAULT, outerWidth, outerHeight, nullptr, nullptr, nullptr, nullptr);
        settings.shortWindow = isShortWindow(settings);
    } else {
        deviceRecord.window = parent;
    }

    // Without a device nothing can be drawn or presented: start-up stops here, with a message,
    // instead of running the game on a missing device.
    const HRESULT created = deviceRecord.window ? createDevice() : E_FAIL;

    if (ownsWindow && deviceRecord.window) {
        // Until now wndProc found no object and passed messages to DefWindowProcA. Setting the
        // pointer before ShowWindow lets it handle the messages that showing sends. A parent's
        // window keeps its own user data.
        SetWindowLongPtrA(deviceRecord.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        ShowWindow(deviceRecord.window, SW_SHOWDEFAULT);
        UpdateWindow(deviceRecord.window);
    }
    initDirectInput(deviceRecord.window);

    if (FAILED(created)) {
        MessageBoxA(deviceRecord.window,
                    "The graphics device could not be created. Please check the display driver and try again.",
                    info.name, MB_OK | MB_ICONERROR);
        m_startFailed = true;
        // With running false, close() does not call terminate() on an application whose startup()
        // never ran.
        running = alive = false;
        return;
    }

    // Sent before startApplication(), so the application has the window's settings by the time
    // startup() runs.
    if (FWApplication* application = FWApplication::current()) application->setWindowSettings(settings);
    startApplication();
    if (running) {
        if (debugText) FWDebugText::relayout(settings.width, settings.height);
        if (FWApplication* application = FWApplication::current()) application->setWindowSettings(settings);
    }
    cursor = nullptr;
    altHeld = enterHeld = false;
}

FWD3DWindow::~FWD3DWindow()
{
    // Has to happen here: once the base destructor runs, this class's members and overrides are
    // gone.
    if (!m_closed) close();
    if (g_currentD3DWindow == this) g_currentD3DWindow = nullptr;
}

FWD3DWindow* FWD3DWindow::currentD3DWindow() { return g_currentD3DWindow; }

void FWD3DWindow::failNextDeviceCreation() { g_failDeviceCreation = true; }

HRESULT FWD3DWindow::createDevice()
{
    // Taken before any failure return. It is the guard for paceFrame() and also stands in for the
    // last present time of the first frame.
    m_guardTime = FWTimer::machineNow();
    if (g_failDeviceCreation) {
        g_failDeviceCreation = false;
        return E_FAIL;
    }
    direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!direct3D) return E_FAIL;

    // Size, windowed mode and vertical sync come from the settings; the buffer formats are fixed
    // here and the settings' bit counts are not consulted.
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = static_cast<UINT>(settings.width);
    parameters.BackBufferHeight = static_cast<UINT>(settings.height);
    parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    parameters.BackBufferCount = 3;
    parameters.SwapEffect = D3DSWAPEFFECT_FLIP;
    parameters.Windowed = settings.fullScreen ? FALSE : TRUE;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    parameters.PresentationInterval = settings.verticalSync ? D3DPRESENT_INTERVAL_DEFAULT : D3DPRESENT_INTERVAL_IMMEDIATE;

    D3DDISPLAYMODE mode{};
    direct3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
    D3DDEVTYPE type = D3DDEVTYPE_HAL;
    if (FAILED(direct3D->CheckDeviceType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, mode.Format, D3DFMT_A8R8G8B8,
                                         parameters.Windowed)))
        type = D3DDEVTYPE_REF;
    // A pure device does not answer most Get calls for device state, so drawing code has to
    // remember the state it wants to restore. On failure direct3D stays set, and close() releases
    // it.
    IDirect3DDevice9* device = nullptr;
    if (FAILED(direct3D->CreateDevice(D3DADAPTER_DEFAULT, type, deviceRecord.window,
                                      D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, &parameters,
                                      &device)) ||
        !device)
        return E_FAIL;
    deviceRecord.device = device;
    // Copied after CreateDevice, which may adjust the parameters it was given.
    deviceRecord.presentParameters = parameters;
    cgD3D9SetDevice(device);
    return 0;
}

void FWD3DWindow::endFrame()
{
    if (!m_pacingStarted) {
        m_lastPresent = m_guardTime;
        m_pacingStarted = true;
    }
    // The wait comes before Present, so the gap is kept with vertical sync on or off.
    m_lastPresent = paceFrame(m_lastPresent, &m_guardTime, g_pacingClock, g_pacingSleep);
    if (deviceRecord.device) deviceRecord.device->Present(nullptr, nullptr, nullptr, nullptr);
    deviceRecord.presented = true;
}

void FWD3DWindow::close()
{
    if (m_closed) return;
    // Set first, so a close() reached again from terminate() or from a message sent by
    // DestroyWindow returns at once.
    m_closed = true;
    // Tested before DestroyWindow, whose WM_DESTROY clears running. The application terminates
    // while the device and input still exist, so it can release what it made with them.
    if (running)
        if (FWApplication* application = FWApplication::current()) application->terminate();
    shutdownInputDevices();
    FWDebugText::shutdown();
    // WM_DESTROY unregisters the class, posts the quit message and clears the running flag.
    if (deviceRecord.window && ownsWindow) DestroyWindow(deviceRecord.window);
    running = false;
    if (deviceRecord.device) {
        // Cg holds references to the device and must drop them before the window releases its own.
        cgD3D9SetDevice(nullptr);
        deviceRecord.device->Release();
        deviceRecord.device = nullptr;
    }
    if (direct3D) {
        direct3D->Release();
        direct3D = nullptr;
    }
}

// Requests a display toggle when Alt and Enter are both down, whichever came first. The held flags
// make auto-repeat harmless: Alt down, Enter down, Enter repeated gives one request, and Enter
// must be released and pressed again for another.
void FWD3DWindow::handleKey(WPARAM key, bool down)
{
    FWApplication* application = FWApplication::current();
    if (key == kAltKey) {
        if (down) {
            if (!altHeld && enterHeld && application) application->requestDisplayToggle();
            altHeld = true;
        } else {
            altHeld = false;
        }
    } else if (key == kEnterKey) {
        if (down) {
            if (!enterHeld && altHeld && application) application->requestDisplayToggle();
            enterHeld = true;
        } else {
            enterHeld = false;
        }
    }
}

LRESULT CALLBACK FWD3DWindow::wndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!hwnd) return 1;
    if (message == WM_GETMINMAXINFO) {
        if (g_currentD3DWindow && lParam) {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            int32_t width = 0, height = 0;
            // Minimum and maximum both become the outer size for the current settings, so the
            // window's frame matches the client area they ask for.
            outerSize(g_currentD3DWindow->settings, &width, &height);
            info->ptMaxSize.x = info->ptMinTrackSize.x = width;
            info->ptMaxSize.y = info->ptMinTrackSize.y = height;
        }
        return 1;
    }
    auto* window = reinterpret_cast<FWD3DWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!window || message == WM_CREATE) return DefWindowProcA(hwnd, message, wParam, lParam);

    switch (message) {
    case WM_DESTROY:
        UnregisterClassA(kWindowClass, nullptr);
        PostQuitMessage(0);
        window->running = false;
        return 1;
    case WM_SIZE: {
        RECT client{};
        GetClientRect(hwnd, &client);
        window->resize(client.right - client.left, client.bottom - client.top);
        return 1;
    }
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        // The pair draws nothing but marks the window as painted; without it Windows would keep
        // sending WM_PAINT.
        BeginPaint(hwnd, &paint);
        EndPaint(hwnd, &paint);
        return 1;
    }
    case WM_CLOSE:
        // Only a request: the window closes once the application has stopped.
        if (FWApplication* application = FWApplication::current()) application->requestQuit();
        return 1;
    case WM_SETCURSOR:
        if (window->cursor) SetCursor(window->cursor);
        return 1;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        // System key messages are needed as well, because Enter pressed while Alt is held arrives
        // as WM_SYSKEYDOWN.
        window->handleKey(wParam, true);
        // A tap shorter than a frame is over before the keyboard is read again; the message is
        // the only trace of it. Auto-repeats (bit 30: the key was already down) press nothing new.
        const auto flags = static_cast<uint32_t>(lParam);
        if (!(flags & (1u << 30)))
            if (FWInputDevice* keyboard = getInputDevice(FW_DEVICE_KEYBOARD, 0))
                keyboard->latchPress(virtualKeyInputIndex(static_cast<uint32_t>(wParam), (flags & (1u << 24)) != 0));
        // DefWindowProcA is not called, so system keystrokes such as Alt+F4 get no default
        // handling.
        return 1;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
        window->handleKey(wParam, false);
        return 1;
    case WM_MOUSEWHEEL:
        if (FWInputDevice* mouse = getInputDevice(FW_DEVICE_MOUSE, 0))
            mouse->setWheel(GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA);
        return 1;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}
