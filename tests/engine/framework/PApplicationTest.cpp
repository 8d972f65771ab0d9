// The framework application: the start-up's "@" word, the frames-per-second measure, a failing
// resize ending the run, the mouse poll and the keyboard and pad latching.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/framework/PApplication.h"

namespace {

// Stands in for a real device: the test writes what the hardware would report, and the values
// become visible at the next update.
class FakeDevice : public FWInputDevice {
public:
    using FWInputDevice::FWInputDevice;
    // Raw values by input index (axes as the hardware gives them, buttons 0 / 1), taken in at the
    // device's update as a real device reads its hardware.
    void update() override
    {
        // An index missing from the map reads as 0, so giving the map new contents also releases
        // every button and centres every axis it no longer names.
        for (int32_t a = 0; a < FW_AXIS_COUNT; ++a) axes[a] = raw.count(a) ? raw.at(a) : 0;
        for (int32_t b = 0; b < FW_BUTTON_COUNT; ++b)
            buttons[b] = raw.count(FW_FIRST_BUTTON + b) ? static_cast<uint8_t>(raw.at(FW_FIRST_BUTTON + b)) : 0;
        // Comes last, because the base class works out the inputs' values and edges from the
        // arrays just filled.
        FWInputDevice::update();
    }
    // One character at most is down, and -1 matches none. It is read directly, so a change shows
    // without a device update.
    bool isCharacterDown(int32_t character) const override { return character == down; }
    std::map<int32_t, int32_t> raw;
    int32_t down = -1;
};

class TestApplication : public PApplication {
public:
    // Start-up makes no render interface, so these tests need no graphics device; a test that
    // wants one puts it in itself.
    TestApplication() { createRenderInterfaceOption = false; }
    bool init(char** words, int32_t count) override
    {
        // Keeps copies of the words that reach init, which shows what start-up took away before
        // passing them on.
        for (int32_t i = 0; i < count; ++i) seen.emplace_back(words[i]);
        return true;
    }
    bool resize() override { return resizeResult; }
    std::vector<std::string> seen;
    bool resizeResult = true;
};

TEST(FrameworkApplication, AnUnreadableScriptRunsNormallyWithTheWordsAfterIt)
{
    TestApplication application;
    char first[] = "@no-such-script.txt", second[] = "map", third[] = "7";
    char* words[] = {first, second, third};
    ASSERT_TRUE(application.startup(3, words));
    // The "@" word is taken out even though its script cannot be read, and the run falls back to
    // the normal step function.
    EXPECT_EQ(application.seen, (std::vector<std::string>{"map", "7"}));
    EXPECT_TRUE(application.stepFunction == &PApplication::frameStep);
    application.terminate();
}

// The application's shutdown releases what is bound to the render interface (textures, effect
// quads): the interface must still exist then, and go only afterwards.
TEST(FrameworkApplication, TheShutdownRunsWhileTheRenderInterfaceStillExists)
{
    class Recorder : public TestApplication {
    public:
        bool shutdown() override
        {
            // Only the pointer is kept. The object is gone after terminate, so the test compares
            // the address and never follows it.
            interfaceAtShutdown = renderInterface;
            return shutdownResult;
        }
        ZEMA::PCoreD3DRenderInterface* interfaceAtShutdown = nullptr;
        bool shutdownResult = true;
    };
    // Both answers are tried, each with a new application, since a failed shutdown must not leave
    // the interface behind.
    for (const bool result : {true, false}) {
        Recorder application;
        application.shutdownResult = result;
        ASSERT_TRUE(application.startup(0, nullptr));
        // Must come from new, because terminate deletes it.
        auto* renderInterface = new ZEMA::PCoreD3DRenderInterface;
        application.renderInterface = renderInterface;
        application.terminate();
        EXPECT_EQ(application.interfaceAtShutdown, renderInterface);
        EXPECT_EQ(application.renderInterface, nullptr) << "deleted after the shutdown, whatever it answered";
    }
}

TEST(FrameworkApplication, FramesPerSecondAfterMoreThanTwoSecondsAndAFailingResizeStopsTheRun)
{
    TestApplication application;
    // The timer's static values are set by hand: at 1000 counts a second the counter is in
    // milliseconds, and the test alone moves it.
    FWTimer::frequency = 1000;
    FWTimer::frequencyAsDouble = 1000.0;
    FWTimer::counter = 0;
    application.startTime = 0.0;
    // 125 ms frames: 16 frames make exactly 2 s, which is not yet more than 2 s.
    for (int frame = 1; frame <= 16; ++frame) {
        FWTimer::counter = frame * 125;
        ASSERT_TRUE(application.step());
    }
    EXPECT_FALSE(application.framesPerSecondValid);
    // The 17th frame brings the time to 2125 ms, past the limit, so the measure is taken: 17 /
    // 2.125 is 8 frames per second.
    FWTimer::counter = 17 * 125;
    ASSERT_TRUE(application.step());
    EXPECT_TRUE(application.framesPerSecondValid);
    EXPECT_FLOAT_EQ(application.framesPerSecond, 17.0f / 2.125f);

    application.resizeResult = false;
    // The pending flag makes the next step call resize, whose false both fails that step and marks
    // the application as stopped.
    application.resizePending = true;
    FWTimer::counter = 18 * 125;
    EXPECT_FALSE(application.step());
    EXPECT_TRUE(application.stopped);
    EXPECT_FALSE(application.pollInput()) << "the window closes at the next pass";
}

TEST(FrameworkApplication, MousePollAndKeyLatching)
{
    FakeDevice mouse(FW_DEVICE_MOUSE), keyboard(FW_DEVICE_KEYBOARD), pad(FW_DEVICE_PAD);
    ASSERT_TRUE(addInputDevice(&mouse));
    ASSERT_TRUE(addInputDevice(&keyboard));
    ASSERT_TRUE(addInputDevice(&pad));
    TestApplication application;
    ASSERT_TRUE(application.startup(0, nullptr));

    // Positions are given as pixels times 255, so the application reads 100 and 50.
    mouse.raw = {{0, 100 * 255}, {1, 50 * 255}, {12, 1}};
    updateInputDevices();
    EXPECT_TRUE(application.pollInput());
    EXPECT_EQ(application.mouseX, 100);
    // Movement is the old position minus the new: 0 - 100 is -100, so moving right is negative.
    EXPECT_EQ(application.mouseMoveX, -100);
    EXPECT_TRUE(application.inputActivity);
    EXPECT_TRUE(application.mouseButtons[1]) << "button 12 is the second of the application's order";
    // Button 12 is missing from the new map and so is up; only the latch still remembers the
    // press.
    mouse.raw = {{0, 0}, {1, 0}};
    updateInputDevices();
    application.pollInput();
    EXPECT_EQ(application.mouseMoveX, -100) << "a poll that reads 0 keeps the movement";
    EXPECT_FALSE(application.mouseButtons[1]);
    EXPECT_TRUE(application.mouseLatched[1]) << "the latch stays until game code clears it";

    keyboard.down = 'A';
    pad.raw = {{10, 1}, {0, 13}, {3, 51}};   // 13 / 255 lies inside the dead zone of 0.1
    updateInputDevices();
    application.latchInput();
    EXPECT_TRUE(application.latchedKeys['A']);
    EXPECT_TRUE(application.padCurrent[0]);
    EXPECT_EQ(application.getAxis(0, 0), 0.0f) << "inside the dead zone";
    // Axis 3 of the pad is the application's axis 2, and 51 / 255 is 0.2, well outside the dead
    // zone.
    EXPECT_FLOAT_EQ(application.getAxis(2, 0), 0.2f);
    EXPECT_TRUE(application.isPadButtonDown(10, 0));
    EXPECT_FALSE(application.isPadButtonDown(26, 0));
    keyboard.down = 81;   // 'Q' stops the framework's own update
    // The update looks at the latched keys, so the new character has to be latched first.
    application.latchInput();
    application.update();
    EXPECT_TRUE(application.stopped);

    // The devices live on this function's stack; the application ends first, then each leaves the
    // table before it goes out of scope.
    application.terminate();
    removeInputDevice(&mouse);
    removeInputDevice(&keyboard);
    removeInputDevice(&pad);
}

}  // namespace
