// Scripted playback: a script drives the application step by step; RenderFrame writes the frame as
// a BMP that a real decoder reads back to the frame's pixels, and only inside the working folder.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/core/PPlatform.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/framework/PApplication.h"
#include "engine/framework/PApplicationScript.h"
#include "engine/framework/FWInputDevices.h"
#include "engine/framework/FWWindow.h"
#include "windows.h"

namespace {

// A render interface whose frame is a fixed picture: rows of red, green, blue bytes, bottom row
// first, as the render interface hands frames over.
class PictureFrame : public ZEMA::PCoreD3DRenderInterface {
public:
    static constexpr uint32_t WIDTH = 5;   // 15 bytes a row: BMP rows need padding
    static constexpr uint32_t HEIGHT = 3;
    // The colour of the pixel at (x, y), y counted from the top.
    static uint32_t colour(uint32_t x, uint32_t y) { return (x * 40u) << 16 | (y * 90u) << 8 | (200u - x * 10u - y); }

    ZEMA::PResult getFrameSize(uint32_t* width, uint32_t* height, uint32_t* rowBytes) override
    {
        *width = WIDTH;
        *height = HEIGHT;
        *rowBytes = WIDTH * 3;
        return ZEMA::P_OK;
    }
    ZEMA::PResult readFrame(void* buffer) override
    {
        auto* out = static_cast<uint8_t*>(buffer);
        for (uint32_t row = HEIGHT; row-- > 0;)
            for (uint32_t x = 0; x < WIDTH; ++x) {
                const uint32_t c = colour(x, row);
                *out++ = static_cast<uint8_t>(c >> 16);
                *out++ = static_cast<uint8_t>(c >> 8);
                *out++ = static_cast<uint8_t>(c);
            }
        return ZEMA::P_OK;
    }
};

class ScriptedApplication : public PApplication {
public:
    ScriptedApplication() { createRenderInterfaceOption = false; }
    bool render() override
    {
        ++renders;
        return renderResult;
    }
    bool frame() override
    {
        ++frames;
        return true;
    }
    bool update() override
    {
        ++updates;
        if (keyboards[0])
            for (int c = 0; c < 256; ++c)
                if (keyboards[0]->changeLatched[c]) keysSeen.push_back(c);
        mouseSeen = mouseLatched[0] && inputActivity;
        return true;
    }
    int renders = 0, frames = 0, updates = 0;
    bool renderResult = true;
    bool mouseSeen = false;
    std::vector<int> keysSeen;
};

class ScriptedPlayback : public testing::Test {
protected:
    void SetUp() override
    {
        m_previous = std::filesystem::current_path();
        char pattern[] = "/tmp/tw-script-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        std::filesystem::create_directories(m_folder / "work" / "shots");
        std::filesystem::current_path(m_folder / "work");
    }
    void TearDown() override
    {
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_folder);
    }
    static void writeScript(const std::string& text) { std::ofstream("script.txt", std::ios::binary) << text; }

    std::filesystem::path m_previous;
    std::filesystem::path m_folder;
};

TEST_F(ScriptedPlayback, RenderFrameThenQuitWritesTheFrameAsABmpAndStops)
{
    writeScript("RenderFrame(a.bmp) Quit()");
    ScriptedApplication application;
    char word[] = "@script.txt";
    char* words[] = {word};
    ASSERT_TRUE(application.startup(1, words));
    ASSERT_TRUE(application.stepFunction == &PApplication::scriptedFrameStep);
    application.renderInterface = new PictureFrame;

    EXPECT_TRUE(application.step());
    EXPECT_EQ(application.renders, 1);
    EXPECT_TRUE(application.step());
    EXPECT_TRUE(application.stopped);
    EXPECT_FALSE(application.step());
    EXPECT_FALSE(application.pollInput()) << "the window closes at the next pass";
    application.terminate();

    std::ifstream file("a.bmp", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 54u + 16u * 3u) << "rows padded to four bytes";
    EXPECT_EQ(static_cast<uint8_t>(bytes[2]) | static_cast<uint8_t>(bytes[3]) << 8, 54 + 48) << "file size";
    EXPECT_EQ(static_cast<uint8_t>(bytes[34]), 48) << "image size";

    SDL_Surface* loaded = SDL_LoadBMP("a.bmp");
    ASSERT_NE(loaded, nullptr) << SDL_GetError();
    SDL_Surface* image = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->w, static_cast<int>(PictureFrame::WIDTH));
    ASSERT_EQ(image->h, static_cast<int>(PictureFrame::HEIGHT));
    for (uint32_t y = 0; y < PictureFrame::HEIGHT; ++y)
        for (uint32_t x = 0; x < PictureFrame::WIDTH; ++x) {
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(image->pixels) + y * image->pitch);
            EXPECT_EQ(row[x] & 0xFFFFFFu, PictureFrame::colour(x, y)) << x << "," << y;
        }
    SDL_FreeSurface(image);
}

TEST_F(ScriptedPlayback, CommandsAndTheirEdgeCases)
{
    struct Case {
        const char* script;
        std::vector<bool> results;   // of each runNextCommand, the last being the one that stops
        int renders;
        const char* file;            // a file the script writes, or null for none
    };
    const Case cases[] = {
        {"renderframe()", {true, false}, 1, nullptr},                       // case ignored, no file
        {"  RENDERFRAME(b.bmp)\n\tQuit(x)", {true, true, false}, 1, "b.bmp"},
        {"Frame RenderFrame(c.bmp)", {false}, 0, nullptr},                   // the name holds the word
        {"RenderFrame(../escape.bmp)", {true, false}, 1, nullptr},          // never outside the folder
        {"RenderFrame(shots\\..\\..\\escape.bmp)", {true, false}, 1, nullptr},
        {"RenderFrame(/tmp/escape.bmp)", {true, false}, 1, nullptr},
        {"RenderFrame(C:\\escape.bmp)", {true, false}, 1, nullptr},
        {"RenderFrame(shots\\d.bmp)", {true, false}, 1, "shots/d.bmp"},    // a folder inside is fine
        {"StartFrame() CollectProfile(1) Unknown(1)", {true, true, false}, 0, nullptr},
        {"Quit", {false}, 0, nullptr},                                       // no parentheses
        {")Quit(", {false}, 0, nullptr},
        {"", {false}, 0, nullptr},                                           // an empty script
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        writeScript(c.script);
        ScriptedApplication application;
        application.renderInterface = new PictureFrame;
        {
            PApplicationScriptProxy proxy(&application, "script.txt");
            ASSERT_TRUE(proxy.hasScript());
            for (bool expected : c.results) EXPECT_EQ(proxy.runNextCommand(), expected);
        }
        EXPECT_EQ(application.renders, c.renders);
        if (c.file) {
            EXPECT_TRUE(std::filesystem::exists(c.file));
        }
        delete application.renderInterface;
        application.renderInterface = nullptr;
        std::filesystem::remove_all("shots");
        std::filesystem::create_directories("shots");
        for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) std::filesystem::remove(name);
    }
    EXPECT_FALSE(std::filesystem::exists(m_folder / "escape.bmp"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/escape.bmp"));
}

TEST_F(ScriptedPlayback, KeysMouseAndTime)
{
    writeScript("Keypress(ab) Keypress(\xe9) Mousepress(10,20) Animate(0.5) Animate(0.25)");
    ScriptedApplication application;
    FWInputDevice keyboard(FW_DEVICE_KEYBOARD);
    {
        PApplicationScriptProxy proxy(&application, "script.txt");
        EXPECT_FALSE(proxy.runNextCommand()) << "no keyboard: nothing happens";
        application.keyboards[0] = &keyboard;
        EXPECT_TRUE(proxy.runNextCommand());
        EXPECT_EQ(application.keysSeen, (std::vector<int>{0xe9})) << "a byte above 127 stays in the table";
        application.keysSeen.clear();
        EXPECT_TRUE(proxy.runNextCommand());
        EXPECT_TRUE(application.mouseSeen);
        EXPECT_EQ(application.mouseX, 10);
        EXPECT_EQ(application.mouseY, 20);
        EXPECT_FALSE(application.mouseLatched[0]) << "the latch is cleared after the update";
        EXPECT_TRUE(proxy.runNextCommand());
        EXPECT_TRUE(proxy.runNextCommand());
        EXPECT_DOUBLE_EQ(application.elapsedTime, 0.75);
        EXPECT_DOUBLE_EQ(application.frameDelta, 0.25);
        EXPECT_EQ(application.frames, 2);
        EXPECT_FALSE(keyboard.changeLatched[0xe9]);
    }
    // The first Keypress ran without a keyboard; read again, only "a" of "ab" is pressed.
    PApplicationScriptProxy again(&application, "script.txt");
    EXPECT_TRUE(again.runNextCommand());
    EXPECT_EQ(application.keysSeen, (std::vector<int>{'a'}));
    application.keyboards[0] = nullptr;
}

// While a script plays, every clock of the program is the script's: what runs on time moves by the
// script's frames only, however long the machine takes between them.
TEST_F(ScriptedPlayback, TheEngineClockIsTheScriptsWhileItPlays)
{
    writeScript("Animate(0.5) Keypress(a) Animate(0.25)");
    ScriptedApplication application;
    FWInputDevice keyboard(FW_DEVICE_KEYBOARD);
    application.keyboards[0] = &keyboard;
    {
        PApplicationScriptProxy proxy(&application, "script.txt");
        EXPECT_TRUE(ZEMA::PTimer::followsScript());
        EXPECT_DOUBLE_EQ(ZEMA::PTimer::getFrameTime(), 0.0);
        EXPECT_TRUE(proxy.runNextCommand());
        EXPECT_DOUBLE_EQ(ZEMA::PTimer::getFrameTime(), 0.5);
        SDL_Delay(30);
        EXPECT_TRUE(proxy.runNextCommand());
        EXPECT_DOUBLE_EQ(FWTimer::now(), 0.5) << "a press and the machine's time do not move the clock";
        EXPECT_TRUE(proxy.runNextCommand());
        EXPECT_DOUBLE_EQ(ZEMA::PTimer::getFrameTime(), 0.75);
        EXPECT_DOUBLE_EQ(FWTimer::now(), 0.75);
    }
    EXPECT_FALSE(ZEMA::PTimer::followsScript()) << "the machine's clock again once the script is gone";
    application.keyboards[0] = nullptr;
}

// The game reads its actions from the keyboard's keys and the mouse's buttons during the update; a
// scripted press must be there for exactly that one update.
TEST_F(ScriptedPlayback, APressReachesTheDevicesForTheOneUpdateItRuns)
{
    class DeviceReader : public ScriptedApplication {
    public:
        bool update() override
        {
            spaceDown.push_back(keyboards[0]->isButtonDown(asciiToInputIndex(' ')) != 0);
            nDown.push_back(keyboards[0]->isCharacterDown('N'));
            leftDown.push_back(mouse->isButtonDown(10) != 0);
            return true;
        }
        std::vector<bool> spaceDown, nDown, leftDown;
    };
    writeScript("Keypress( ) Animate(0.1) Keypress(n) Mousepress(3,4) Keypress(~)");
    DeviceReader application;
    FWInputDevice keyboard(FW_DEVICE_KEYBOARD), mouse(FW_DEVICE_MOUSE);
    application.keyboards[0] = &keyboard;
    application.mouse = &mouse;
    PApplicationScriptProxy proxy(&application, "script.txt");
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(proxy.runNextCommand()) << i;
    // The frame after the space lets it go in an update of its own.
    EXPECT_EQ(application.spaceDown, (std::vector<bool>{true, false, false, false, false}));
    EXPECT_EQ(application.nDown, (std::vector<bool>{false, false, true, false, false}));
    EXPECT_EQ(application.leftDown, (std::vector<bool>{false, false, false, true, false}));
    EXPECT_EQ(keyboard.isButtonDown(asciiToInputIndex('n')), 0) << "released after its update";
    EXPECT_EQ(mouse.isButtonDown(10), 0);
    application.keyboards[0] = nullptr;
    application.mouse = nullptr;
}

// The GUI takes its pointer from the mouse's axes in the same update that sees the button: a click
// lands where it was scripted, in its own update, also when it moves the pointer; the release comes
// in the update after the next frame, at the same place.
TEST_F(ScriptedPlayback, AClickReadsThePointerWhereItIsScriptedInItsOwnUpdate)
{
    class PointerReader : public ScriptedApplication {
    public:
        bool update() override
        {
            const bool down = mouse->isButtonDown(10) != 0;
            seen.push_back(std::to_string(static_cast<int>(mouse->axisValue(0))) + "," +
                           std::to_string(static_cast<int>(mouse->axisValue(1))) + (down ? " down" : " up"));
            return true;
        }
        std::vector<std::string> seen;
    };
    writeScript("Mousepress(30,40) Animate(0.1) Mousepress(700,500) Animate(0.1) Mousepress(700,500) Animate(0.1)");
    PointerReader application;
    FWInputDeviceMouse mouse(nullptr);   // the program's mouse, its pointer placed by the script
    application.mouse = &mouse;
    PApplicationScriptProxy proxy(&application, "script.txt");
    for (int i = 0; i < 6; ++i) {
        // The window polls the devices before every command, as the program's loop does.
        updateInputDevices();
        EXPECT_TRUE(proxy.runNextCommand()) << i;
    }
    EXPECT_EQ(application.seen, (std::vector<std::string>{"30,40 down", "30,40 up", "700,500 down", "700,500 up",
                                                          "700,500 down", "700,500 up"}));
    application.mouse = nullptr;
}

// A press is let go by one update after the next frame, so that the actions see press and release
// and the same key or button pressed again is a new press; keys without a character are named.
TEST_F(ScriptedPlayback, PressesAreLetGoAfterTheirFrameAndNamedKeysReachTheirKeys)
{
    class DeviceReader : public ScriptedApplication {
    public:
        bool update() override
        {
            ScriptedApplication::update();
            std::string down;
            for (int32_t index = FW_FIRST_BUTTON; index <= FW_LAST_INPUT; ++index)
                if (keyboards[0]->isButtonDown(index) || mouse->isButtonDown(index))
                    down += (down.empty() ? "" : ",") + std::to_string(index);
            seen.push_back(down);
            return true;
        }
        std::vector<std::string> seen;
    };
    writeScript("Mousepress(1,1) Animate(0.1) Animate(0.1) Mousepress(1,1) Animate(0.1) "
                "Keypress(<Up>) Keypress(<down>) Keypress(<Left>) Keypress(<Right>) Keypress(<Enter>) "
                "Keypress(<Escape>) Keypress(<Nothing>) Keypress(<)");
    DeviceReader application;
    FWInputDevice keyboard(FW_DEVICE_KEYBOARD), mouse(FW_DEVICE_MOUSE);
    application.keyboards[0] = &keyboard;
    application.mouse = &mouse;
    PApplicationScriptProxy proxy(&application, "script.txt");
    for (int i = 0; i < 13; ++i) EXPECT_TRUE(proxy.runNextCommand()) << i;
    EXPECT_EQ(application.seen, (std::vector<std::string>{"10", "", "10", "", "91", "92", "89", "90", "75", "62", "", ""}));
    EXPECT_EQ(application.frames, 3);
    // Enter and Escape also latch their characters, as a typed key does.
    EXPECT_EQ(application.keysSeen, (std::vector<int>{13, 27, '<', '<'}));
    application.keyboards[0] = nullptr;
    application.mouse = nullptr;
}

// "Mousepress(x,y,right)" is the right button's click there; a plain one stays the left button's.
TEST_F(ScriptedPlayback, ARightClickPressesTheRightButton)
{
    class ButtonReader : public ScriptedApplication {
    public:
        bool update() override
        {
            ScriptedApplication::update();
            seen.push_back(std::to_string(mouse->isButtonDown(10) ? 1 : 0) + std::to_string(mouse->isButtonDown(11) ? 1 : 0) +
                           (mouseLatched[0] ? " L" : "") + (mouseLatched[2] ? " R" : "") + " " + std::to_string(mouseX) +
                           "," + std::to_string(mouseY));
            return true;
        }
        std::vector<std::string> seen;
    };
    writeScript("Mousepress(5,6,right) Animate(0.1) Mousepress(7,8) Animate(0.1)");
    ButtonReader application;
    FWInputDevice mouse(FW_DEVICE_MOUSE);
    application.mouse = &mouse;
    PApplicationScriptProxy proxy(&application, "script.txt");
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(proxy.runNextCommand()) << i;
    EXPECT_EQ(application.seen, (std::vector<std::string>{"01 R 5,6", "00 5,6", "10 L 7,8", "00 7,8"}));
    application.mouse = nullptr;
}

TEST_F(ScriptedPlayback, AFailingRenderEndsTheRun)
{
    writeScript("RenderFrame() RenderFrame()");
    ScriptedApplication application;
    char word[] = "@script.txt";
    char* words[] = {word};
    ASSERT_TRUE(application.startup(1, words));
    application.renderResult = false;
    EXPECT_FALSE(application.step());
    EXPECT_TRUE(application.stopped);
    application.terminate();
}

// The whole way through the window and the software device: the frame is the back buffer,
// whatever viewport the application renders into.
class ClearingApplication : public PApplication {
public:
    ClearingApplication()
    {
        windowSettings.width = 64;
        windowSettings.height = 48;
    }
    bool createScene() override
    {
        if (renderInterface) renderInterface->setClearColour(0.0f, 1.0f, 0.0f, 1.0f);
        return true;
    }
    bool resize() override
    {
        if (renderInterface) renderInterface->setViewport(0, 0, 32, 24);
        return true;
    }
};

TEST_F(ScriptedPlayback, TheWindowRunsTheScriptAndTheScreenshotIsTheWholeBackBuffer)
{
    writeScript("RenderFrame(frame.bmp) Quit()");
    MSG message{};
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    ClearingApplication application;
    std::string word = "@script.txt";
    char* words[] = {word.data()};
    auto* window = new FWD3DWindow(1, words, application.windowSettings, application.applicationInfo, nullptr);
    bool quit = false;
    for (int pass = 0; pass < 200 && !quit; ++pass) {
        if (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
            quit = !GetMessageA(&message, nullptr, 0, 0) || message.message == WM_QUIT;
            if (!quit) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
        } else {
            window->idle();
            window->tick();
        }
    }
    EXPECT_TRUE(quit) << "Quit() ends the run";
    delete window;

    SDL_Surface* loaded = SDL_LoadBMP("frame.bmp");
    ASSERT_NE(loaded, nullptr) << SDL_GetError();
    SDL_Surface* image = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->w, 64);
    EXPECT_EQ(image->h, 48);
    // The viewport's part of the frame holds the clear colour, the rest is still black.
    int cleared = 0, other = 0;
    for (int y = 0; y < image->h; ++y)
        for (int x = 0; x < image->w; ++x) {
            const uint32_t pixel =
                reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(image->pixels) + y * image->pitch)[x];
            if ((pixel & 0xFFFFFFu) == 0x00FF00u)
                ++cleared;
            else if ((pixel & 0xFFFFFFu) != 0)
                ++other;
        }
    EXPECT_GT(cleared, 0);
    EXPECT_LT(cleared, 64 * 48);
    EXPECT_EQ(other, 0);
    SDL_FreeSurface(image);
}

TEST(ScreenshotPaths, OnlyRelativePathsInsideTheWorkingFolder)
{
    for (const char* allowed : {"a.bmp", "shots/a.bmp", "shots\\a.bmp", "./a.bmp", "a..b.bmp"})
        EXPECT_TRUE(isScreenshotPathAllowed(allowed)) << allowed;
    for (const char* refused : {"", "/a.bmp", "\\a.bmp", "../a.bmp", "a/../../b.bmp", "..", "C:a.bmp",
                                "c:\\a.bmp", "file:a.bmp", "shots/"})
        EXPECT_FALSE(isScreenshotPathAllowed(refused)) << refused;
}

}  // namespace

// A wait plays one 20 ms frame a pass until the game's condition holds, and fails the script when it
// never does within its frames or names no condition.
TEST_F(ScriptedPlayback, WaitUntilPlaysFramesUntilTheConditionHolds)
{
    static int checks = 0;
    checks = 0;
    PApplicationScript::registerCondition("ThirdCheck", [] { return ++checks > 3; });
    PApplicationScript::registerCondition("Never", [] { return false; });
    writeScript("WaitUntil(thirdcheck) RenderFrame() WaitUntil(Never,5) WaitUntil(Missing)");
    ScriptedApplication application;
    PApplicationScriptProxy proxy(&application, "script.txt");
    for (int pass = 0; pass < 4; ++pass) EXPECT_TRUE(proxy.runNextCommand()) << pass;
    EXPECT_EQ(application.frames, 3);
    EXPECT_EQ(application.renders, 3);
    EXPECT_NEAR(application.elapsedTime, 0.06, 1e-6);
    EXPECT_TRUE(proxy.runNextCommand()) << "the command after the wait";
    EXPECT_EQ(application.renders, 4);
    for (int pass = 0; pass < 5; ++pass) EXPECT_TRUE(proxy.runNextCommand()) << pass;
    EXPECT_FALSE(proxy.runNextCommand()) << "the wait runs out";
    EXPECT_EQ(application.frames, 8);
    EXPECT_FALSE(proxy.runNextCommand()) << "no such condition";
    EXPECT_EQ(application.frames, 8);
}

// While the game only waits for another machine, a wait's frames are still played but take no time:
// how long the other machine took must not show in what the script's later frames draw.
TEST_F(ScriptedPlayback, WaitUntilTakesNoTimeWhileOnlyAnotherMachineCanMoveOn)
{
    static int checks = 0;
    checks = 0;
    PApplicationScript::registerCondition("SixthCheck", [] { return ++checks > 5; });
    PApplicationScript::registerOtherMachineWait([] { return checks == 2 || checks == 3; });
    writeScript("WaitUntil(SixthCheck)");
    ScriptedApplication application;
    PApplicationScriptProxy proxy(&application, "script.txt");
    for (int pass = 0; pass < 6; ++pass) EXPECT_TRUE(proxy.runNextCommand()) << pass;
    PApplicationScript::registerOtherMachineWait(nullptr);
    EXPECT_EQ(application.frames, 5);
    EXPECT_EQ(application.renders, 5);
    EXPECT_NEAR(application.elapsedTime, 0.06, 1e-6) << "three frames of 20 ms and two without time";
    EXPECT_FALSE(proxy.runNextCommand()) << "the end of the script";
}
