// Windows, messages, metrics, monitors, cursors and resources of the user-interface stand-in,
// headless (SDL's dummy video driver).
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "windows.h"

namespace {

// Drives windows, cursors, resources and message boxes through the Win32 calls, often by pushing
// SDL events and reading what reaches the window procedure. In the window tests an event goes into
// SDL's queue, pump fetches it as a message and dispatches it, and recordingProc appends it to
// g_seen, where the test looks it up. That list is shared, so SetUp empties it and tests clear it
// again after creating their window. The cursor tests build small files byte by byte and damage
// them at known offsets. Two objects are constructed before main, because screen queries and
// resource registration must work that early.
struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// Filled in order of arrival, including messages sent while a call such as CreateWindowExA is
// still running.
std::vector<Seen> g_seen;
bool g_paintWithBeginPaint = true;

// Records first and handles afterwards, so a message that triggers others stands before them in
// the list.
LRESULT CALLBACK recordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_seen.push_back(Seen{message, wParam, lParam});
    switch (message) {
    case WM_PAINT:
        if (g_paintWithBeginPaint) {
            // BeginPaint marks the window as painted. Without it the paint request would stay
            // pending and pump would keep receiving WM_PAINT.
            PAINTSTRUCT ps;
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            return 0;
        }
        break;
    case WM_DESTROY:
        // This code becomes the wParam of WM_QUIT, which pump stores in quitCode.
        PostQuitMessage(7);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Gives each test a registered class and at most one tracked window, and removes both afterwards.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_seen.clear();
        g_paintWithBeginPaint = true;
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof(wc);
        wc.style = CS_CLASSDC;
        wc.lpfnWndProc = recordingProc;
        wc.lpszClassName = "TestWindow";
        RegisterClassExA(&wc);
        // Discards messages left over from before the test, so an old WM_QUIT cannot end its first
        // pump.
        drain();
    }
    void TearDown() override
    {
        // A test may have destroyed its window already. The window has to go before its class,
        // since Windows refuses to unregister a class that still has windows.
        if (IsWindow(window)) DestroyWindow(window);
        UnregisterClassA("TestWindow", nullptr);
        // Destroying the window posted a quit through WM_DESTROY; it is removed here so that it
        // does not reach the next test.
        drain();
    }
    // Takes the wanted client size and keeps the handle in window, where the helpers and TearDown
    // find it. For a captioned 320 x 200 window the outer width is 320 plus two frame widths, and
    // the outer height is 200 plus two frame heights and the caption.
    HWND create(DWORD style, int clientWidth, int clientHeight)
    {
        // The outer size from the metrics, as a program computes it for a captioned window.
        int width = clientWidth, height = clientHeight;
        // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is
        // compared; a window with a border alone has no caption.
        if ((style & WS_CAPTION) == WS_CAPTION) {
            width += 2 * GetSystemMetrics(SM_CXDLGFRAME);
            height += 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION);
        }
        window = CreateWindowExA(0, "TestWindow", "test", style, CW_USEDEFAULT, CW_USEDEFAULT, width, height, nullptr,
                                 nullptr, nullptr, nullptr);
        return window;
    }
    // Runs the program's loop until the queue is empty; returns false once WM_QUIT was seen.
    bool pump()
    {
        MSG msg;
        // GetMessageA waits on an empty queue, so a peek that removes nothing first makes sure
        // that there is a message.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            // Zero means WM_QUIT, which is taken off the queue but not dispatched.
            if (!GetMessageA(&msg, nullptr, 0, 0)) {
                quitCode = static_cast<int>(msg.wParam);
                return false;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        return true;
    }
    // Removes messages without dispatching them; a WM_QUIT is dropped like the rest.
    void drain()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    // SDL events name their window by this id, so a window must have been created before an event
    // is pushed.
    Uint32 sdlId() const { return SDL_GetWindowID(Win32GetSDLWindow(window)); }
    void pushKey(Uint32 type, SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod)
    {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = sdlId();
        // Derived from the type, so the two fields cannot contradict each other.
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = scancode;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        // SDL copies the event into its queue, so the local may go out of scope.
        SDL_PushEvent(&e);
    }
    // For a size change data1 and data2 are the new width and height; a close needs neither.
    void pushWindowEvent(Uint8 event, int data1 = 0, int data2 = 0)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = sdlId();
        e.window.event = event;
        e.window.data1 = data1;
        e.window.data2 = data2;
        SDL_PushEvent(&e);
    }
    // Returns copies in order of arrival, so a later pump does not disturb the result.
    std::vector<Seen> seen(UINT message) const
    {
        std::vector<Seen> out;
        for (const Seen& s : g_seen)
            if (s.message == message) out.push_back(s);
        return out;
    }

    HWND window = nullptr;
    // Stays -1 until pump meets a WM_QUIT, so it cannot be mistaken for the posted 7.
    int quitCode = -1;
};

TEST_F(WindowTest, CaptionedWindowHasTheClientSizeItsMetricsPromise)
{
    ASSERT_NE(create(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 320, 200), nullptr);
    RECT client{};
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 200);
    int w = 0, h = 0;
    // SDL measures a window without its frame, so its size must equal the client size and not the
    // outer size passed at creation.
    SDL_GetWindowSize(Win32GetSDLWindow(window), &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    // Creation asks for the size limits first, then creates, then reports the size.
    ASSERT_GE(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0].message, WM_GETMINMAXINFO);
    EXPECT_EQ(g_seen[1].message, WM_CREATE);
    EXPECT_EQ(g_seen[2].message, WM_SIZE);
    // WM_SIZE packs the width into the low word and the height into the high word: 200 * 65536 +
    // 320 here.
    EXPECT_EQ(LOWORD(g_seen[2].lParam), 320);
    EXPECT_EQ(HIWORD(g_seen[2].lParam), 200);
    EXPECT_EQ(Win32GetSDLWindow(nullptr), nullptr);
}

TEST_F(WindowTest, UnknownClassGivesNoWindow)
{
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(WindowTest, KeyEventsArriveAsKeyMessagesWithVirtualKeys)
{
    ASSERT_NE(create(WS_CAPTION | WS_SYSMENU, 64, 64), nullptr);
    // Drops the messages of the creation itself, so the lists below hold nothing but answers to
    // the pushed events.
    g_seen.clear();
    struct Case {
        Uint32 type;
        SDL_Scancode scancode;
        SDL_Keycode sym;
        Uint16 mod;
        UINT message;
        WPARAM vk;
    };
    // Keys pressed or released with Alt held arrive as WM_SYSKEY messages, and so do Alt itself
    // and F10. Releasing Alt counts as a system key although the modifier state is already empty
    // by then. Letters and digits use their upper-case character code as virtual key, and both
    // Enter keys share VK_RETURN.
    const Case cases[] = {
        {SDL_KEYDOWN, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT, WM_SYSKEYDOWN, VK_MENU},
        {SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, WM_SYSKEYDOWN, VK_RETURN},
        {SDL_KEYUP, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, WM_SYSKEYUP, VK_RETURN},
        {SDL_KEYUP, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_NONE, WM_SYSKEYUP, VK_MENU},
        {SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a, KMOD_NONE, WM_KEYDOWN, 'A'},
        {SDL_KEYUP, SDL_SCANCODE_A, SDLK_a, KMOD_NONE, WM_KEYUP, 'A'},
        {SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, WM_KEYDOWN, VK_ESCAPE},
        {SDL_KEYDOWN, SDL_SCANCODE_F10, SDLK_F10, KMOD_NONE, WM_SYSKEYDOWN, VK_F10},
        {SDL_KEYDOWN, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NONE, WM_KEYDOWN, VK_RETURN},
        {SDL_KEYDOWN, SDL_SCANCODE_7, SDLK_7, KMOD_NONE, WM_KEYDOWN, '7'},
    };
    for (const Case& c : cases) pushKey(c.type, c.scancode, c.sym, c.mod);
    ASSERT_TRUE(pump());
    // In the Windows numbering this range also holds WM_CHAR, so the count check below fails if a
    // translated character reached the window procedure as well.
    std::vector<Seen> keys;
    for (const Seen& s : g_seen)
        if (s.message >= WM_KEYDOWN && s.message <= WM_SYSKEYUP) keys.push_back(s);
    ASSERT_EQ(keys.size(), std::size(cases));
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].message, cases[i].message) << "case " << i;
        EXPECT_EQ(keys[i].wParam, cases[i].vk) << "case " << i;
        bool up = cases[i].type == SDL_KEYUP;
        // Bit 31 of lParam is 1 for a release and 0 for a press. The cast to an unsigned 32-bit
        // value keeps the shift from dragging in a sign.
        EXPECT_EQ((static_cast<DWORD>(keys[i].lParam) >> 31) & 1, up ? 1u : 0u) << "case " << i;
    }
}

TEST_F(WindowTest, WheelCloseAndQuitFollowTheWindowsOrder)
{
    ASSERT_NE(create(WS_CAPTION | WS_SYSMENU, 64, 64), nullptr);
    g_seen.clear();
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = sdlId();
    // SDL counts wheel notches and Windows counts 120 per notch, so -2 has to arrive as -240 in
    // the signed high word of wParam.
    wheel.wheel.y = -2;
    SDL_PushEvent(&wheel);
    ASSERT_TRUE(pump());
    auto wheels = seen(WM_MOUSEWHEEL);
    ASSERT_EQ(wheels.size(), 1u);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheels[0].wParam), -240);

    // Close: the default procedure destroys the window, whose WM_DESTROY posts the quit.
    pushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    EXPECT_FALSE(pump());
    // The 7 that recordingProc posted, which shows that the quit came by way of WM_DESTROY.
    EXPECT_EQ(quitCode, 7);
    EXPECT_EQ(seen(WM_CLOSE).size(), 1u);
    EXPECT_EQ(seen(WM_DESTROY).size(), 1u);
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(WindowTest, UserResizeOfAResizableWindowSendsWmSize)
{
    ASSERT_NE(create(WS_OVERLAPPEDWINDOW, 100, 80), nullptr);
    g_seen.clear();
    // This only announces a size; the SDL window is not resized here. The client rectangle must
    // follow the event's 150 x 90.
    pushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 150, 90);
    ASSERT_TRUE(pump());
    auto sizes = seen(WM_SIZE);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(LOWORD(sizes[0].lParam), 150);
    EXPECT_EQ(HIWORD(sizes[0].lParam), 90);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 150);
    EXPECT_EQ(client.bottom, 90);
}

TEST_F(WindowTest, PaintComesOnceAWindowIsShownUntilItIsPainted)
{
    ASSERT_NE(create(WS_CAPTION, 32, 32), nullptr);
    g_seen.clear();
    ShowWindow(window, SW_SHOWDEFAULT);
    // Delivers the paint at once, without the message loop, which is why one WM_PAINT is recorded
    // before the first pump.
    UpdateWindow(window);
    ASSERT_EQ(seen(WM_PAINT).size(), 1u);
    ASSERT_TRUE(pump());
    EXPECT_EQ(seen(WM_PAINT).size(), 1u);  // painted: no more paint messages
    // Makes a paint due again; this one arrives through the message loop.
    InvalidateRect(window, nullptr, FALSE);
    ASSERT_TRUE(pump());
    EXPECT_EQ(seen(WM_PAINT).size(), 2u);
}

TEST_F(WindowTest, MouseMotionAsksForTheCursor)
{
    ASSERT_NE(create(WS_CAPTION, 32, 32), nullptr);
    g_seen.clear();
    // All three motions are queued before the loop runs, so their cursor requests are pending
    // together.
    for (int i = 0; i < 3; ++i) {
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        motion.motion.windowID = sdlId();
        motion.motion.x = i;
        SDL_PushEvent(&motion);
    }
    ASSERT_TRUE(pump());
    auto cursors = seen(WM_SETCURSOR);
    ASSERT_EQ(cursors.size(), 1u);  // pending requests merge
    // The low word carries the hit-test result, here the client area.
    EXPECT_EQ(LOWORD(cursors[0].lParam), HTCLIENT);
}

TEST_F(WindowTest, StyleChangeAndPlacementReportTheNewClientSize)
{
    ASSERT_NE(create(WS_CAPTION | WS_SYSMENU, 200, 100), nullptr);
    g_seen.clear();
    // Without a caption there is no frame to subtract, so the outer size given next is also the
    // client size.
    SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(WS_POPUP));
    // SWP_NOMOVE makes the call ignore the two zeros, and SWP_FRAMECHANGED puts the new style into
    // effect. Style and size change together but must yield a single WM_SIZE.
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 300, 150, SWP_NOMOVE | SWP_FRAMECHANGED);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 150);
    auto sizes = seen(WM_SIZE);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(LOWORD(sizes[0].lParam), 300);
    EXPECT_NE(GetWindowLongA(window, GWL_EXSTYLE) & static_cast<LONG>(WS_EX_TOPMOST), 0);
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 300, 150, SWP_NOMOVE);
    EXPECT_EQ(GetWindowLongA(window, GWL_EXSTYLE) & static_cast<LONG>(WS_EX_TOPMOST), 0);
    EXPECT_EQ(seen(WM_SIZE).size(), 1u);  // same size: nothing new

    int marker = 0;
    // User data holds a whole pointer, so the LongPtr calls are needed; a 32-bit LONG would cut it
    // off.
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&marker));
    EXPECT_EQ(reinterpret_cast<int*>(GetWindowLongPtrA(window, GWLP_USERDATA)), &marker);
}

TEST_F(WindowTest, DeviceFullScreenCoversTheScreenAtItsSizeAndRestores)
{
    ASSERT_NE(create(WS_CAPTION | WS_SYSMENU, 200, 100), nullptr);
    SDL_Window* sdl = Win32GetSDLWindow(window);
    ASSERT_TRUE(Win32SetDisplayFullscreen(window, TRUE, 640, 480));
    RECT client{};
    GetClientRect(window, &client);
    // Two sizes exist in full screen: the program sees the 640 x 480 it asked for, while the SDL
    // window below takes the size of the real display.
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    // The SDL window lies over the whole display, frameless, whatever its windowed frame was.
    SDL_Rect display{};
    // SDL answers a negative index on error; display 0 is taken then.
    ASSERT_EQ(SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(sdl)), &display), 0);
    int x = -1, y = -1, w = 0, h = 0;
    SDL_GetWindowPosition(sdl, &x, &y);
    SDL_GetWindowSize(sdl, &w, &h);
    EXPECT_EQ(x, display.x);
    EXPECT_EQ(y, display.y);
    EXPECT_EQ(w, display.w);
    EXPECT_EQ(h, display.h);
    // The screen width and the current mode must agree with the requested size, not with the
    // display behind it.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    DEVMODEW mode{};
    ASSERT_TRUE(EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_EQ(mode.dmPelsWidth, 640u);
    // Topmost while full screen: the game reads the pointer's client place without a frame then.
    const auto topmost = [&] { return (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
    EXPECT_TRUE(topmost());
    // Leaving takes no size of its own: the zeros stand in the call, and the earlier 200 x 100 has
    // to come back.
    ASSERT_TRUE(Win32SetDisplayFullscreen(window, FALSE, 0, 0));
    EXPECT_FALSE(topmost());
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 200);
    EXPECT_EQ(client.bottom, 100);
    SDL_GetWindowSize(sdl, &w, &h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 100);
    // Holds on a display whose own width is something other than 640.
    EXPECT_NE(GetSystemMetrics(SM_CXSCREEN), 640);
}

// The game's application object asks for the screen and its modes during static start-up.
struct BeforeMain {
    // These initialisers run while the object below is constructed, so the answers are stored
    // before any test starts.
    int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    BOOL modeFound = [] {
        DEVMODEW mode{};
        return EnumDisplaySettingsW(nullptr, 0, &mode);
    }();
};
// A global's constructor runs before main, and C++ leaves the order between source files open. The
// screen queries therefore have to work without relying on other globals being ready.
const BeforeMain g_beforeMainScreen;

TEST(UserMonitors, ScreenIsKnownBeforeMain)
{
    EXPECT_GT(g_beforeMainScreen.screenWidth, 0);
    EXPECT_TRUE(g_beforeMainScreen.modeFound);
}

// What a copy of this test program says on standard error as it starts (its screen is asked for
// before main, as the game's is), in an environment without a display: with SDL_VIDEODRIVER as given,
// or unset when null.
std::string startupErrorsWithoutADisplay(const char* driver)
{
    // mkstemp replaces the X characters in place, so path holds the real file name afterwards.
    char path[] = "/tmp/tw_display_XXXXXX";
    const int file = mkstemp(path);
    if (file < 0) return "mkstemp failed";
    const pid_t pid = fork();
    if (pid == 0) {
        // Points the child's standard error at the file; the descriptor stays valid across the
        // exec below.
        dup2(file, STDERR_FILENO);
        // Silences the test report on standard output, which would otherwise mix with that of the
        // parent.
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
        // Both display systems are hidden in the child alone; the parent's environment does not
        // change.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        if (driver)
            setenv("SDL_VIDEODRIVER", driver, 1);
        else
            unsetenv("SDL_VIDEODRIVER");
        // Runs the same program afresh, because a fork by itself would inherit a start-up that is
        // already over. The filter picks a single small test, so the copy does not start further
        // copies.
        execl("/proc/self/exe", "/proc/self/exe", "--gtest_filter=UserMonitors.ScreenIsKnownBeforeMain",
              static_cast<char*>(nullptr));
        // Reached when the exec fails. _exit skips the exit handlers and buffered output inherited
        // from the parent, and 127 makes the status check below report the failure.
        _exit(127);
    }
    int status = 0;
    // The text is complete once the child has ended, so the file is read after this.
    waitpid(pid, &status, 0);
    close(file);
    // Opened by name to read from the start: the descriptor shares its position with the child and
    // stands behind the written text.
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(path);
    // Makes a crash or a failed test visible in the returned text, where the caller looks for this
    // mark or expects an empty string.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += "[the copy did not end well]";
    return text;
}

// Without a display SDL falls back to a driver without a screen on its own, and the game would wait
// at its title for a key nobody can press: one line says so and names the virtual screen. A run that
// asked for no screen (the tests, the roads) is not told.
TEST(DisplayNotice, WithoutADisplayOneLineNamesTheVirtualScreenUnlessNoneWasAskedFor)
{
    const std::string unchosen = startupErrorsWithoutADisplay(nullptr);
    // Counts how often the hint occurs, moving on one character after each hit; a repeated notice
    // would give 2.
    size_t lines = 0;
    for (size_t at = unchosen.find("xvfb-run make run"); at != std::string::npos;
         at = unchosen.find("xvfb-run make run", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << unchosen;
    EXPECT_NE(unchosen.find("no display"), std::string::npos) << unchosen;
    EXPECT_EQ(unchosen.find("[the copy"), std::string::npos) << unchosen;

    const std::string dummy = startupErrorsWithoutADisplay("dummy");
    // Comparing with an empty string also rules out the mark for a copy that ended badly.
    EXPECT_EQ(dummy, "") << "no screen was asked for";
}

TEST(UserMonitors, PrimaryMonitorAndItsModes)
{
    int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    ASSERT_GT(screenWidth, 0);
    // There may be no active window here, and the flag then selects the primary monitor.
    HMONITOR monitor = MonitorFromWindow(GetActiveWindow(), MONITOR_DEFAULTTOPRIMARY);
    ASSERT_NE(monitor, nullptr);
    MONITORINFOEXW info{};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetMonitorInfoW(monitor, &info));
    EXPECT_EQ(std::u16string(info.szDevice), u"\\\\.\\DISPLAY1");
    EXPECT_EQ(info.dwFlags & MONITORINFOF_PRIMARY, MONITORINFOF_PRIMARY);
    EXPECT_EQ(info.rcMonitor.right - info.rcMonitor.left, screenWidth);
    // The size field tells the call which structure it was given, so a size that fits none is
    // refused.
    info.cbSize = 3;
    EXPECT_FALSE(GetMonitorInfoW(monitor, &info));

    // Modes 0.. until failure; the 32-bit ones include 640 x 480 and none is larger than the desktop.
    DEVMODEW mode{};
    DWORD i = 0;
    bool has640 = false;
    // The index rises until the call fails, so i ends up as the number of modes.
    while (EnumDisplaySettingsW(info.szDevice, i, &mode)) {
        EXPECT_LE(mode.dmPelsWidth, static_cast<DWORD>(screenWidth));
        if (mode.dmBitsPerPel == 32 && mode.dmPelsWidth == 640 && mode.dmPelsHeight == 480) has640 = true;
        ++i;
    }
    EXPECT_GT(i, 0u);
    EXPECT_TRUE(has640);
    EXPECT_FALSE(EnumDisplaySettingsW(u"\\\\.\\DISPLAY9", 0, &mode));
}

// ---- cursors -------------------------------------------------------------------------------------------------

void put16(std::vector<uint8_t>& b, uint32_t v)
{
    // Low byte first, as the cursor formats require: 0x1234 is stored as 34 12.
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void putTag(std::vector<uint8_t>& b, const char* tag)
{
    // Takes exactly four characters, so a shorter name needs padding, as in "seq " with its space.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(tag[i]));
}
void putChunk(std::vector<uint8_t>& b, const char* tag, const std::vector<uint8_t>& body)
{
    putTag(b, tag);
    // The size field counts the body alone. An odd body is followed by one zero byte that the size
    // leaves out, so the next chunk starts at an even offset.
    put32(b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) b.push_back(0);
}

// A ".cur" file with one 32-bit 2 x 2 image.
std::vector<uint8_t> curFile(uint8_t shade)
{
    // The image takes 64 bytes: a 40-byte header, 4 pixels of 4 bytes and 2 mask rows of 4 bytes.
    std::vector<uint8_t> dib;
    put32(dib, 40);
    put32(dib, 2);  // width
    // The height field covers both parts: 2 rows of colour and 2 rows of mask.
    put32(dib, 4);  // height of colour + mask
    put16(dib, 1);
    put16(dib, 32);
    for (int i = 0; i < 6; ++i) put32(dib, 0);
    for (int i = 0; i < 4; ++i) {
        dib.push_back(shade);
        dib.push_back(shade);
        dib.push_back(shade);
        // Full alpha, so the pixel is opaque.
        dib.push_back(0xFF);
    }
    // A mask row needs 2 bits here but is padded to 4 bytes.
    for (int i = 0; i < 2; ++i) put32(dib, 0);  // mask rows
    std::vector<uint8_t> f;
    put16(f, 0);
    put16(f, 2);  // cursor
    put16(f, 1);
    f.push_back(2);
    f.push_back(2);
    f.push_back(0);
    f.push_back(0);
    // In a cursor's directory entry these two fields hold the hot spot's x and y.
    put16(f, 1);  // hot spot
    put16(f, 1);
    put32(f, static_cast<uint32_t>(dib.size()));
    // The image follows the 6-byte directory header and one 16-byte entry, 6 + 16 = 22, which
    // makes the file 86 bytes long.
    put32(f, 22);
    f.insert(f.end(), dib.begin(), dib.end());
    return f;
}

std::vector<uint8_t> aniFile()
{
    std::vector<uint8_t> anih;
    // The header's first field is its own size, nine 32-bit values or 36 bytes.
    put32(anih, 36);
    put32(anih, 2);  // frames
    put32(anih, 3);  // steps
    put32(anih, 0);
    put32(anih, 0);
    put32(anih, 0);
    put32(anih, 0);
    put32(anih, 6);      // default rate
    put32(anih, 1 | 2);  // icon frames, sequence present
    std::vector<uint8_t> rate, seq;
    // One entry per step, not per frame: the three steps show frames 0, 1, 0 for 4, 6 and 8 ticks
    // of 1/60 second.
    for (uint32_t v : {4u, 6u, 8u}) put32(rate, v);
    for (uint32_t v : {0u, 1u, 0u}) put32(seq, v);
    std::vector<uint8_t> frames;
    putTag(frames, "fram");
    putChunk(frames, "icon", curFile(0x20));
    putChunk(frames, "icon", curFile(0xC0));
    std::vector<uint8_t> body;
    putTag(body, "ACON");
    putChunk(body, "anih", anih);
    putChunk(body, "rate", rate);
    putChunk(body, "seq ", seq);
    putChunk(body, "LIST", frames);
    std::vector<uint8_t> file;
    putTag(file, "RIFF");
    // Counts what follows this field, including the "ACON" tag: 288 bytes in a file of 296.
    put32(file, static_cast<uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

class CursorFiles : public ::testing::Test {
protected:
    // Replaces the earlier content, and the stream closes on return, so a loader called next sees
    // the complete bytes.
    void write(const std::vector<uint8_t>& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    HCURSOR load(const std::vector<uint8_t>& bytes)
    {
        write(bytes);
        return LoadCursorFromFileA(path.c_str());
    }
    void TearDown() override { std::remove(path.c_str()); }
    // The process id keeps test programs running side by side apart. Still cursors are written
    // under the same .ani name, so loading must go by content and not by extension.
    std::string path = testing::TempDir() + "cursor_" + std::to_string(::getpid()) + ".ani";
};

TEST_F(CursorFiles, AnimatedAndStillCursorsLoadAndShow)
{
    HCURSOR animated = load(aniFile());
    ASSERT_NE(animated, nullptr);
    // Overwrites the file behind the first cursor, whose handle must stay usable.
    HCURSOR still = load(curFile(0x80));
    ASSERT_NE(still, nullptr);
    SetCursor(animated);
    EXPECT_EQ(GetCursor(), animated);
    // SetCursor returns the cursor it replaces, so the handles come back one call later.
    EXPECT_EQ(SetCursor(still), animated);
    EXPECT_EQ(SetCursor(nullptr), still);  // null hides the pointer
    EXPECT_TRUE(DestroyCursor(animated));
    EXPECT_TRUE(DestroyCursor(still));
    EXPECT_FALSE(DestroyCursor(still));
    // The wide path form, with the separators of the original data.
    std::u16string wide;
    for (char c : path) wide += static_cast<char16_t>(c);
    // The file last held the still cursor, so the animation has to be written again.
    write(aniFile());
    HCURSOR viaWide = LoadCursorFromFileW(wide.c_str());
    ASSERT_NE(viaWide, nullptr);
    DestroyCursor(viaWide);
    // Data names files in any case; they are stored in lower case.
    std::string shouting = path;
    // Changes the file name after the last slash and leaves the directory as it is.
    for (size_t i = path.rfind('/') + 1; i < shouting.size(); ++i)
        shouting[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(shouting[i])));
    HCURSOR anyCase = LoadCursorFromFileA(shouting.c_str());
    ASSERT_NE(anyCase, nullptr);
    DestroyCursor(anyCase);
    EXPECT_EQ(LoadCursorFromFileA("/no/such/cursor.ani"), nullptr);
}

TEST_F(CursorFiles, MalformedAnimatedCursorsAreRefused)
{
    const std::vector<uint8_t> good = aniFile();
    // Returns a copy of the good file with one 32-bit field overwritten, so each case differs from
    // a loadable file in one place.
    auto patched = [&](size_t offset, uint32_t value) {
        std::vector<uint8_t> b = good;
        const uint8_t le[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                               static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
        if (offset + 4 <= b.size()) std::memcpy(b.data() + offset, le, 4);
        return b;
    };
    // Offsets in the file above: RIFF header 12, "anih" chunk at 12 (body at 20).
    const size_t anihBody = 20;
    const size_t rateChunk = anihBody + 36;
    const size_t seqChunk = rateChunk + 8 + 12;
    const size_t listChunk = seqChunk + 8 + 12;
    const size_t firstIcon = listChunk + 12;  // after "LIST", size, "fram"
    const size_t firstCur = firstIcon + 8;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"not a RIFF file", std::vector<uint8_t>(good.begin() + 4, good.end())},
        {"not ACON", patched(8, 0x45564157)},
        {"chunk longer than the file", patched(rateChunk + 4, 0x7FFFFFF0)},
        {"list longer than the file", patched(listChunk + 4, 0xFFFFFFF0)},
        {"icon chunk longer than its list", patched(firstIcon + 4, 5000)},
        {"more frames announced than present", patched(anihBody + 4, 3)},
        {"no frames", patched(anihBody + 4, 0)},
        {"sequence names a missing frame", patched(seqChunk + 8 + 4, 9)},
        {"raw frames", patched(anihBody + 32, 2)},
        {"short header", patched(12 + 4, 8)},
        {"image offset past the icon", patched(firstCur + 6 + 12, 0x7FFF)},
        {"image width too large", patched(firstCur + 22 + 4, 100000)},
        {"image height negative", patched(firstCur + 22 + 8, 0xFFFFFFF0)},
        {"icon directory without images", patched(firstCur + 2, 0x00000002)},
    };
    for (const Case& c : cases) EXPECT_EQ(load(c.bytes), nullptr) << c.what;
    // Every truncation is refused, and none reads outside the file (the sanitizer builds check).
    for (size_t length = 0; length < good.size(); length += 3) {
        // Lengths run from 0, an empty file, to 294 of the 296 bytes, so even the loss of the last
        // two mask bytes must be noticed.
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(load(cut), nullptr) << "cut at " << length;
    }
    // Single-byte damage anywhere may or may not be accepted, but never reads out of bounds.
    for (size_t i = 0; i < good.size(); i += 5) {
        std::vector<uint8_t> damaged = good;
        // XOR with a non-zero value is sure to change the byte.
        damaged[i] ^= 0xA5;
        // A damaged pixel can still give a loadable cursor, which is destroyed so that it does not
        // leak.
        if (HCURSOR c = load(damaged)) DestroyCursor(c);
    }
}

// ---- resources, registry, debugger output ------------------------------------------------------------------------

const char kManifest[] = "manifest bytes";
// Registers the data while globals are constructed. sizeof counts the terminating zero as well, so
// the resource has 15 bytes.
Win32Resources::Registrar g_beforeMain(MAKEINTRESOURCEA(104), RT_RCDATA, kManifest, sizeof(kManifest));

TEST(UserResources, LinkedDataIsFoundByIdOrName)
{
    HRSRC r = FindResourceA(nullptr, MAKEINTRESOURCEA(104), RT_RCDATA);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(SizeofResource(nullptr, r), sizeof(kManifest));
    // The same address must come back: the resource is the linked array itself, not a copy.
    EXPECT_EQ(LockResource(LoadResource(nullptr, r)), static_cast<const void*>(kManifest));
    // A name made of "#" and decimal digits stands for the number, so it finds the same entry.
    EXPECT_EQ(FindResourceA(nullptr, "#104", RT_RCDATA), r);
    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(105), RT_RCDATA), nullptr);
    // Id and type form the key together; a known id under another type is not found.
    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(104), RT_ICON), nullptr);

    // Static, because registered data is handed out by address and has to outlive this test.
    static const char named[] = "x";
    ASSERT_TRUE(Win32Resources::add("Shaders", "BLOB", named, 1));
    EXPECT_NE(FindResourceA(nullptr, "SHADERS", "blob"), nullptr);  // names ignore case
    EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
    EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(102)), nullptr);  // no icon registered
}

// A box that nobody answers: a termination request still ends the wait, and goes on to the
// program's own handling (SDL's quit event).
std::atomic<bool> g_boxReleased{false};
// Returns only after the test sets the flag. MessageBoxA is expected back before that, so it
// cannot simply run the presenter on its own thread and wait for it.
int boxNobodyAnswers(const char*, const char*, UINT)
{
    while (!g_boxReleased.load()) SDL_Delay(5);
    return IDOK;
}
// Neither IDOK nor IDCANCEL, so the check shows that the presenter's own number is passed through.
int boxAnsweredAtOnce(const char*, const char*, UINT) { return IDCANCEL + 5; }

TEST(UserMessageBox, ATerminationRequestEndsAnUnansweredBox)
{
    // Must precede the signal: SDL's handler turns SIGTERM into a quit event, whereas the default
    // action would end the test program.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);   // SDL's own SIGTERM handling, as in the program
    Win32TestHooks::setMessageBoxPresenter(&boxAnsweredAtOnce);
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_OK), IDCANCEL + 5) << "an answer is passed back";

    Win32TestHooks::setMessageBoxPresenter(&boxNobodyAnswers);
    std::thread terminator([] {
        // Gives the box time to open, so the signal arrives during the wait.
        SDL_Delay(100);
        kill(getpid(), SIGTERM);
    });
    testing::internal::CaptureStderr();
    const Uint32 begun = SDL_GetTicks();
    EXPECT_EQ(MessageBoxA(nullptr, "Bad user id", "Platform", MB_ICONERROR), IDCANCEL);
    // A generous bound: the signal comes after about 100 ms, and the presenter would not return by
    // itself.
    EXPECT_LT(SDL_GetTicks() - begun, 5000u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Platform: Bad user id\n");
    terminator.join();
    // Lets SDL turn a termination request that it has noted into an event in its queue.
    SDL_PumpEvents();
    // Peeking with a null buffer counts the matching events and leaves them queued.
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT), 1) << "the program still hears it";
    // Removes the quit, which would otherwise reach later tests as WM_QUIT or as an early end of a
    // box.
    SDL_FlushEvent(SDL_QUIT);
    // Lets the presenter that is still waiting return; the null below then removes the
    // replacement, so later boxes take the normal path.
    g_boxReleased.store(true);
    Win32TestHooks::setMessageBoxPresenter(nullptr);
}

TEST(UserMessageBox, HeadlessTheTextIsPrintedAndTheCallReturnsAtOnce)
{
    testing::internal::CaptureStderr();
    // A null caption is printed as "Message", and IDOK comes back without anyone answering.
    EXPECT_EQ(MessageBoxA(nullptr, "no screen", nullptr, MB_OK), IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Message: no screen\n");
}

TEST(UserDebug, DebuggerOutputGoesToStandardError)
{
    testing::internal::CaptureStderr();
    OutputDebugStringA("Reset failed, releasing bound objects again.\n");
    // The text must pass through unchanged, with no prefix and no second line break.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Reset failed, releasing bound objects again.\n");
}

}  // namespace
