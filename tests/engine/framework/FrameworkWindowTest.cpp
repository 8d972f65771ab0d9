// The framework window: the command-line split, the arguments file, frame pacing, Alt+Enter, the
// close request, and a start-up without a graphics device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/framework/FWInput.h"
#include "engine/framework/FWWindow.h"

namespace {

// Drives a real framework window with a recording application and checks the calls that reach it,
// and tests the command-line splitter and the frame pacing as plain functions. The window tests
// share a fixture that moves into a temporary folder, builds windows from word lists and pumps
// messages in a bounded loop. Sent messages reach the window procedure at once, while posted ones
// need that loop. The pacing test replaces clock and sleep with functions over shared globals, so
// it takes no real time and must set the clock before each scenario.
std::vector<std::string> split(const std::string& line)
{
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\0');
    const int32_t slots = commandLineSlots(text.data());
    std::vector<char*> words(static_cast<size_t>(slots));
    const int32_t count = splitCommandLine(text.data(), words.data(), slots);
    return std::vector<std::string>(words.begin(), words.begin() + count);
}

TEST(CommandLine, SplitsWordsQuotesTabsAndSlots)
{
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    // Tabs and newlines separate words but add no slot: "a\nb c" has one blank, hence two slots,
    // and c no longer fits. Surplus blanks yield no empty words, while a lone quote at the end
    // does yield one.
    const Case cases[] = {
        {"one \"two words\" three", {"one", "two words", "three"}},
        {"word\"quoted pair\"", {"word", "quoted pair"}},
        // One blank gives two slots: the third word is dropped.
        {"first\tsecond third", {"first", "second"}},
        {"a\nb c", {"a", "b"}},
        {"  lead  trail  ", {"lead", "trail"}},
        {"\"unterminated quote", {"unterminated quote"}},
        {"x \"", {"x", ""}},
        {"", {}},
        {"@script.txt rest", {"@script.txt", "rest"}},
    };
    for (const Case& c : cases) EXPECT_EQ(split(c.line), c.words) << c.line;
}

// A window over a test application in a temporary working folder.
class TestApplication : public FWApplication {
public:
    bool startup(int32_t count, char** words) override
    {
        // Words are copied and appended, so a test that opens several windows has to clear the
        // list between them.
        for (int32_t i = 0; i < count; ++i) arguments.emplace_back(words[i]);
        ++startups;
        return startResult;
    }
    void terminate() override { ++terminations; }
    bool pollInput() override { return !stopped; }
    // Only counts. It does not set stopped, which lets a test look at the time between the request
    // to quit and the actual stop.
    void requestQuit() override { ++quitRequests; }
    void requestDisplayToggle() override { ++toggles; }
    bool step() override
    {
        ++steps;
        return true;
    }
    void setWindowSettings(const FWWindowSettings& settings) override { lastWidth = settings.width; }

    std::vector<std::string> arguments;
    int startups = 0, terminations = 0, quitRequests = 0, toggles = 0, steps = 0, lastWidth = 0;
    bool startResult = true;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so the pattern must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/tw_framework_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_folder);
        application.windowSettings.width = 64;
        application.windowSettings.height = 48;
        // A relative name, looked up in the working folder; that is why the fixture changes folder
        // and each test starts without such a file.
        application.applicationInfo.setArgumentsFile("sampleArg.txt");
        // Earlier windows may have left their quit message in the process's one queue.
        MSG message{};
        // A leftover quit message would make runLoop return true on its first pass.
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    void TearDown() override
    {
        // Leaves the folder before deleting it, and restores the path because the working folder
        // belongs to the whole process.
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_folder);
    }
    FWD3DWindow* open(std::vector<std::string> words)
    {
        // The window receives raw pointers into these strings, so they are kept in members that
        // live on after the call. The next open replaces them, so the earlier window should be
        // deleted first. The caller owns the returned window.
        m_words = std::move(words);
        m_pointers.clear();
        for (std::string& w : m_words) m_pointers.push_back(w.data());
        return new FWD3DWindow(static_cast<int32_t>(m_pointers.size()), m_pointers.data(), application.windowSettings,
                               application.applicationInfo, nullptr);
    }
    // Runs the message loop until the quit message or a number of passes.
    bool runLoop(FWD3DWindow* window, int passes)
    {
        MSG message{};
        for (int i = 0; i < passes; ++i) {
            // Each pass handles either one message or one idle and tick, so pending messages use
            // up passes that would otherwise run frames. Peeking without removal means GetMessageA
            // finds a message waiting and does not block.
            if (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
                if (!GetMessageA(&message, nullptr, 0, 0) || message.message == WM_QUIT) return true;
                TranslateMessage(&message);
                DispatchMessageA(&message);
            } else {
                window->idle();
                window->tick();
            }
        }
        return false;
    }

    TestApplication application;
    std::filesystem::path m_folder, m_previous;
    std::vector<std::string> m_words;
    std::vector<char*> m_pointers;
};

TEST_F(WindowTest, TheArgumentsFileReplacesTheCommandLineEvenWhenEmpty)
{
    {
        // Runs before any arguments file exists; the files written below stay until TearDown, so
        // this case cannot move after them.
        FWD3DWindow* window = open({"from", "command"});
        EXPECT_EQ(application.arguments, (std::vector<std::string>{"from", "command"}));
        delete window;
    }
    for (const auto& [text, expected] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"@run.txt \"a b\"", {"@run.txt", "a b"}}, {"", {}}}) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the window opens. Opening also truncates, which leaves the file truly empty in the
        // second round.
        std::ofstream("sampleArg.txt", std::ios::binary) << text;
        application.arguments.clear();
        FWD3DWindow* window = open({"from", "command"});
        EXPECT_EQ(application.arguments, expected) << text;
        EXPECT_EQ(window->argumentCount, static_cast<int32_t>(expected.size()));
        delete window;
    }
}

TEST_F(WindowTest, AltEnterInEitherOrderRequestsOneTogglePerPress)
{
    FWD3DWindow* window = open({});
    HWND hwnd = window->getWindowHandle();
    ASSERT_NE(hwnd, nullptr);
    // 18 is the virtual key code of Alt and 13 that of Enter. Alt stays down through the second
    // press, so releasing and pressing Enter alone is enough for another toggle.
    SendMessageA(hwnd, WM_SYSKEYDOWN, 18, 0);
    SendMessageA(hwnd, WM_KEYDOWN, 13, 0);
    EXPECT_EQ(application.toggles, 1);
    SendMessageA(hwnd, WM_KEYUP, 13, 0);
    SendMessageA(hwnd, WM_KEYDOWN, 13, 0);
    EXPECT_EQ(application.toggles, 2);
    // Held keys repeat their key-down messages: no further toggle.
    SendMessageA(hwnd, WM_KEYDOWN, 13, 0);
    SendMessageA(hwnd, WM_SYSKEYDOWN, 18, 0);
    EXPECT_EQ(application.toggles, 2);
    SendMessageA(hwnd, WM_KEYUP, 13, 0);
    SendMessageA(hwnd, WM_SYSKEYUP, 18, 0);
    // Both keys are up by now, so this is the opposite order: Enter goes down first and the toggle
    // comes with Alt.
    SendMessageA(hwnd, WM_KEYDOWN, 13, 0);
    SendMessageA(hwnd, WM_SYSKEYDOWN, 18, 0);
    EXPECT_EQ(application.toggles, 3);
    delete window;
}

// A key tapped and let go between two reads of the keyboard leaves only its messages behind: the
// press is latched on the device until the next update has seen it; auto-repeats press nothing new.
TEST_F(WindowTest, AKeyTappedBetweenTwoReadsReachesTheNextUpdateOnce)
{
    FWD3DWindow* window = open({});
    HWND hwnd = window->getWindowHandle();
    FWInputDevice* keyboard = getInputDevice(FW_DEVICE_KEYBOARD, 0);
    ASSERT_NE(keyboard, nullptr);
    // Here 13 counts letters from A = 0, which gives N; it is not the key code 13 used for Enter.
    FWInput* n = keyboard->createInput(FW_FIRST_KEY + 13);
    SendMessageA(hwnd, WM_KEYDOWN, 'N', 1);
    // Bits 30 and 31 are set, as Windows does for a key-up: the key was down before and is now
    // being released.
    SendMessageA(hwnd, WM_KEYUP, 'N', static_cast<LPARAM>(0xC0000001u));
    updateInputDevices();
    EXPECT_TRUE(n->wasPressed()) << "the tap is seen although the key is up again";
    EXPECT_TRUE(keyboard->isCharacterDown('n'));
    releasePressLatches();   // what the frame step does after the update
    updateInputDevices();
    EXPECT_TRUE(n->wasReleased());
    EXPECT_FALSE(keyboard->isCharacterDown('n'));

    // Bit 30 says the key was already down, which marks the message as a repeat, so no press may
    // be latched.
    SendMessageA(hwnd, WM_KEYDOWN, 'N', static_cast<LPARAM>(0x40000001u));   // an auto-repeat
    EXPECT_EQ(keyboard->isButtonDown(FW_FIRST_KEY + 13), 0);
    const struct {
        WPARAM key;
        LPARAM flags;
        int32_t index;
    } keys[] = {{VK_RETURN, 1, 49}, {VK_RETURN, 1 | (1 << 24), 87}, {VK_SPACE, 1, 52}, {'0', 1, 35},
                {VK_F12, 1, 48}, {VK_NUMPAD9, 1, 81}, {VK_OEM_3, 1, 98}, {VK_CONTROL, 1 | (1 << 24), 92}};
    for (const auto& key : keys) {
        SendMessageA(hwnd, WM_KEYDOWN, key.key, key.flags);
        EXPECT_EQ(keyboard->isButtonDown(FW_FIRST_KEY + key.index), 1) << key.key;
        // No key-up is sent in this loop, so the latch is cleared by hand before the next key is
        // tried.
        releasePressLatches();
    }
    keyboard->deleteInput(n);
    delete window;
}

TEST_F(WindowTest, ClosingOnlyRequestsAQuitUntilTheApplicationStops)
{
    FWD3DWindow* window = open({});
    HWND hwnd = window->getWindowHandle();
    EXPECT_FALSE(runLoop(window, 5));
    const int stepsBefore = application.steps;
    EXPECT_GT(stepsBefore, 0);
    // Posted, not sent, so the request travels through the queue and is handled inside runLoop
    // like a user's click.
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(runLoop(window, 5));
    EXPECT_EQ(application.quitRequests, 1);
    EXPECT_TRUE(IsWindow(hwnd));
    // Plays the part of an application that has finished: pollInput now returns false, and the
    // window may close.
    application.stopped = true;
    EXPECT_TRUE(runLoop(window, 50)) << "the window closes and the quit message ends the loop";
    EXPECT_EQ(application.terminations, 1);
    EXPECT_FALSE(IsWindow(hwnd));
    // The C++ object outlives its system window, so its device record can still be read until the
    // delete.
    EXPECT_EQ(window->deviceRecord.device, nullptr);
    delete window;
}

TEST_F(WindowTest, WithoutAGraphicsDeviceStartUpFailsBeforeTheApplicationRuns)
{
    // Must come before open, since the device is created while the window is constructed.
    FWD3DWindow::failNextDeviceCreation();
    FWD3DWindow* window = open({});
    EXPECT_TRUE(window->startFailed());
    EXPECT_FALSE(window->running);
    EXPECT_EQ(application.startups, 0);
    EXPECT_TRUE(runLoop(window, 50));
    // An application that never started is not terminated either, yet the quit message still
    // arrives and ends the loop.
    EXPECT_EQ(application.terminations, 0);
    delete window;
}

// ---- frame pacing ------------------------------------------------------------------------------------------

double g_clock = 0.0;
double g_slept = 0.0;
int g_readings = 0;
double fakeClock()
{
    ++g_readings;
    return g_clock;
}
void fakeSleep(uint32_t milliseconds)
{
    // Moves the clock instead of waiting, so slept time and clock time advance together.
    g_clock += milliseconds / 1000.0;
    g_slept += milliseconds / 1000.0;
}
// Spinning moves the clock by a tenth of a millisecond per reading.
double spinningClock()
{
    // The clock moves before it is read, so a loop that waits by reading it comes to an end.
    g_clock += 0.0001;
    return fakeClock();
}

TEST(FramePacing, FramesKeepTheirGapAndSpinLessThanAMillisecond)
{
    g_clock = 10.0;
    double guard = 0.0, last = 10.0;
    for (int frame = 0; frame < 5; ++frame) {
        g_slept = 0.0;
        g_readings = 0;
        // The guard is passed by address and carried from frame to frame, while last is the time
        // the previous call returned.
        const double presented = paceFrame(last, &guard, spinningClock, fakeSleep);
        EXPECT_GE(presented - last, FW_FRAME_GAP);
        EXPECT_LT(presented - last, FW_FRAME_GAP + 0.0005);
        EXPECT_GE(g_slept, FW_FRAME_GAP - 0.001) << "all but the last part of a millisecond is slept";
        // At most 13 readings of 0.1 ms each move the clock by no more than 1.3 ms. Sleeps come in
        // whole milliseconds, so the remainder has to be spun.
        EXPECT_LT(g_readings, 14) << "the spin covers less than a millisecond";
        last = presented;
    }
    // A late frame is not held back.
    g_clock = last + 0.05;
    // fakeClock stands still unless something sleeps, so an exact match shows that no time was
    // added to the late frame.
    EXPECT_DOUBLE_EQ(paceFrame(last, &guard, fakeClock, fakeSleep), last + 0.05);
    // A restarted timer (a reading not after the guard) ends the wait at once.
    guard = 20.0;
    g_clock = 15.0;
    // The clock reads 15 while the guard stands at 20, so the call returns 15 without waiting and
    // pulls the guard back to 15 for the frames that follow.
    EXPECT_DOUBLE_EQ(paceFrame(14.999, &guard, fakeClock, fakeSleep), 15.0);
    EXPECT_DOUBLE_EQ(guard, 15.0);
}

}  // namespace
