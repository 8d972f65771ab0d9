// The game-input front end over the sample input files and the fake devices: direction repeat with
// its shared gate, the overlay, the pointer in the reference frame, the active input kind, glyphs.
#include <cmath>
#include <vector>

#include "DefaultInputFiles.h"
#include "InputTestSupport.h"
#include "foundation/InputMapping/InputDevices.h"
#include "foundation/InputMapping/InputRemapping.h"

using namespace inputtest;

namespace {

bool g_overlay = false;
int32_t g_width = 1280, g_height = 720;
bool g_sizeKnown = true;
int g_cursorVisible = -1;

class FrontEndTest : public InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        g_overlay = false;
        g_width = 1280;
        g_height = 720;
        g_sizeKnown = true;
        g_cursorVisible = -1;
        resetGameInputFrontEnd();
        setOverlayQuery([] { return g_overlay; });
        setClientSizeQuery([](int32_t* w, int32_t* h) {
            *w = g_width;
            *h = g_height;
            return g_sizeKnown;
        });
        setCursorVisibleHandler([](bool visible) { g_cursorVisible = visible ? 1 : 0; });
        ASSERT_TRUE(writeDefaultInputFiles("res\\default_input_settings\\"));
        clearInputLibrary();
        initGameInputMappings();
        ASSERT_EQ(getMappingCount(), 43u);
        buildInputGlyphTables();
        idle(10);
    }
    void TearDown() override
    {
        resetGameInputFrontEnd();
        InputTest::TearDown();
    }
    void idle(int frames, double dt = 1.0 / 60.0)
    {
        for (int i = 0; i < frames; ++i) updateGameInputs(dt);
    }
    static void pointer(float x, float y)
    {
        devices().mouseAxis(0, static_cast<int32_t>(x * 255));
        devices().mouseAxis(1, static_cast<int32_t>(y * 255));
    }
};

} // namespace

TEST_F(FrontEndTest, HeldRightRepeatsAfterTheDelayThenEveryTenth)
{
    // A frame time that adds up exactly, so that "more than" is measured without rounding.
    const double dt = 1.0 / 64.0;
    devices().key(keyboardKeyIndex("Right"), true);
    std::vector<double> fired;
    for (int frame = 0; frame < 60; ++frame) {
        updateGameInputs(dt);
        if (isGameInputPressed("Right")) fired.push_back(frame * dt);
        EXPECT_TRUE(isGameInputDown("Right"));
    }
    ASSERT_GE(fired.size(), 5u);
    EXPECT_DOUBLE_EQ(fired[0], 0.0);
    EXPECT_DOUBLE_EQ(fired[1], 23 * dt);   // the first frame held more than 0.35 s
    for (size_t i = 2; i < fired.size(); ++i) EXPECT_DOUBLE_EQ(fired[i] - fired[i - 1], 7 * dt);   // > 0.1 s
    EXPECT_FALSE(isGameInputPressed("Left"));
}

TEST_F(FrontEndTest, OneGateForAllDirections)
{
    devices().key(keyboardKeyIndex("Left"), true);
    idle(1);
    EXPECT_TRUE(isGameInputPressed("Left"));
    devices().key(keyboardKeyIndex("Up"), true);   // within 1/12 s: swallowed
    idle(1);
    EXPECT_FALSE(isGameInputPressed("Up"));
    devices().key(keyboardKeyIndex("Up"), false);
    idle(10);
    EXPECT_FALSE(isGameInputPressed("Up"));
}

TEST_F(FrontEndTest, OverlayFreezesTheFrontEnd)
{
    devices().key(keyboardKeyIndex("Left"), true);
    idle(1);
    EXPECT_TRUE(wasAnyActionPressed());
    g_overlay = true;
    EXPECT_FALSE(isGameInputPressed("Left"));
    EXPECT_FALSE(wasAnyActionPressed());
    EXPECT_TRUE(isGameInputDown("Left"));
    devices().key(keyboardKeyIndex("Left"), false);
    idle(3);
    EXPECT_TRUE(isGameInputDown("Left"));   // no update ran
    EXPECT_FALSE(isGameInputPressed(""));
}

TEST_F(FrontEndTest, PointerInTheReferenceFrame)
{
    struct Case {
        int32_t width, height;
        float x, y;
        float frameX, frameY;
    } cases[] = {
        {1280, 720, 640, 360, 960, 540},
        {1024, 768, 0, 0, 192, -36},
        {1920, 1080, 1920, 0, 1920, 0},
    };
    for (const Case& c : cases) {
        g_width = c.width;
        g_height = c.height;
        pointer(c.x + 1, c.y + 1);   // the pointer must move for the kind, not for the mapping
        idle(1);
        pointer(c.x, c.y);
        idle(1);
        float x, y;
        getMousePosition(&x, &y);
        EXPECT_FLOAT_EQ(x, c.x);
        getMouseFramePosition(&x, &y);
        EXPECT_NEAR(x, c.frameX, 1e-3) << c.width;
        EXPECT_NEAR(y, c.frameY, 1e-3) << c.width;
    }
    // A minimised window has no area: the frame position keeps its value instead of turning NaN.
    g_width = 0;
    pointer(10, 10);
    idle(1);
    float x, y;
    getMouseFramePosition(&x, &y);
    EXPECT_FALSE(std::isnan(x) || std::isnan(y));
    EXPECT_NEAR(x, 1920, 1e-3);
    g_width = 800;
    g_height = 0;
    idle(1);
    getMouseFramePosition(&x, &y);
    EXPECT_FALSE(std::isnan(x) || std::isnan(y));
}

TEST_F(FrontEndTest, ActiveKindAndGlyphFollowTheLastDevice)
{
    auto promptGlyph = [](const char* action) {
        const bool pad = activeInputKind == INPUT_KIND_PAD || activeInputKind == INPUT_KIND_OTHER;
        return getInputNameGlyph(pad ? getPadBindingName(action) : getKeyboardMouseBindingName(action));
    };
    // Pad and keyboard in one frame: the keyboard wins that frame.
    devices().padButton(11, true);           // Cross/A
    devices().key(keyboardKeyIndex("S"), true);
    idle(1);
    EXPECT_EQ(activeInputKind, INPUT_KIND_KEYBOARD);
    EXPECT_EQ(g_cursorVisible, 1);
    EXPECT_FALSE(padRumbleSplit);
    EXPECT_EQ(promptGlyph("HeroSpell"), 'S');

    devices().key(keyboardKeyIndex("S"), false);
    idle(1);
    EXPECT_EQ(activeInputKind, INPUT_KIND_PAD);
    EXPECT_EQ(g_cursorVisible, 0);
    EXPECT_TRUE(padRumbleSplit);
    EXPECT_EQ(getPadBindingName("HeroSpell"), "Circle/B");
    EXPECT_EQ(promptGlyph("HeroSpell"), 63);   // a localized glyph; no strings are loaded here

    devices().padButton(11, false);
    idle(3);
    EXPECT_EQ(activeInputKind, INPUT_KIND_PAD);   // nothing used: the kind stays

    pointer(100, 100);
    idle(1);
    EXPECT_EQ(activeInputKind, INPUT_KIND_MOUSE);
    EXPECT_FALSE(padRumbleSplit);

    idle(2);   // a pointer at rest is no device use
    EXPECT_EQ(activeInputKind, INPUT_KIND_MOUSE);

    auto* aim = new GameInputAnalog();
    aim->setName("Aim");
    ASSERT_EQ(mapHardware(aim, createVorneGamePadAnalog("Left Stick"), false, false), INPUT_RESULT_OK);
    devices().padAxis(0, 100);   // a stick off centre: another device input
    idle(1);
    EXPECT_EQ(activeInputKind, INPUT_KIND_OTHER);
    EXPECT_EQ(g_cursorVisible, 0);
    EXPECT_FALSE(padRumbleSplit);
}

TEST_F(FrontEndTest, QueriesByName)
{
    EXPECT_FLOAT_EQ(getGameInputHoldTime("NotAnInput"), 0.0f);
    EXPECT_FALSE(isGameInputPressed("MousePos"));   // an analog input is never pressed
    devices().mouseAxis(2, 255);
    idle(1);
    EXPECT_FLOAT_EQ(getMouseScrollValue(), 1.0f);
    devices().key(keyboardKeyIndex("Enter"), true);
    idle(1);
    EXPECT_TRUE(isGameInputPressed("MenuOkContinue"));
    idle(2);
    EXPECT_NEAR(getGameInputHoldTime("MenuOkContinue"), 2.0 / 60.0, 1e-6);
    devices().key(keyboardKeyIndex("Enter"), false);
    idle(1);
    EXPECT_TRUE(isGameInputReleased("MenuOkContinue"));
    EXPECT_FALSE(wasAnyActionPressed());
}

TEST(InputGlyphs, TablesAsListed)
{
    buildInputGlyphTables();
    EXPECT_EQ(getInputNameGlyph(""), 45);
    EXPECT_EQ(getInputNameGlyph("Insert"), 63);
    EXPECT_EQ(getInputNameGlyph("Q"), 81);
    EXPECT_EQ(getInputNameGlyph("7"), '7');
    EXPECT_EQ(getInputNameGlyph("LeftBracket"), 40);
    EXPECT_EQ(getInputNameGlyph("Left Mouse Button"), 63);
    EXPECT_EQ(getActionGuiKey("MenuOkContinue"), 277);
    EXPECT_EQ(getActionGuiKey("GrabLaunch"), 255);
    EXPECT_EQ(getActionGuiKey("ControlConfig_Down"), 297);
    EXPECT_EQ(getActionGuiKey("LeftSelect"), -1);
    EXPECT_EQ(getActionGuiKey("UNKNOWN"), -1);
}
