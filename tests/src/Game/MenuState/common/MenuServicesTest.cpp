// The menu input bridge against a scripted input source and a recording GUI sink, the menu button
// decoding and the game mode test.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/InputMapping/MenuKeyCodes.h"
#include "src/Game/MenuState/common/MenuServices.h"

namespace {

class ScriptedInput : public MenuInputSource {
public:
    bool inputsReady() override { return ready; }
    bool screenClear() override { return clear; }
    bool pressed(const char* action) override { return down.count(action) != 0; }
    bool isDown(const char* action) override { return down.count(action) != 0; }
    bool released(const char* action) override { return up.count(action) != 0; }
    void pointer(float* x, float* y) override
    {
        *x = px;
        *y = py;
    }
    float wheel() override { return wheelValue; }

    bool ready = true;
    bool clear = true;
    std::set<std::string> down, up;
    float px = 10.0f, py = 20.0f;
    float wheelValue = 0.0f;
};

class RecordingGui : public MenuGuiSink {
public:
    void keyDown(uint32_t code) override { events.push_back("down " + std::to_string(code)); }
    void keyUp(uint32_t code) override { events.push_back("up " + std::to_string(code)); }
    void pointer(float x, float y) override
    {
        events.push_back("pointer " + std::to_string(int(x)) + "," + std::to_string(int(y)));
    }
    void leftDown() override { events.push_back("left down"); }
    void leftUp() override { events.push_back("left up"); }
    void wheel(float delta) override { events.push_back("wheel " + std::to_string(int(delta))); }
    std::vector<std::string> events;
};

class MenuBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetMenuInputBridge();
        setMenuInputSource(&input);
        setMenuGuiSink(&gui);
    }
    void TearDown() override
    {
        setMenuInputSource(nullptr);
        setMenuGuiSink(nullptr);
        resetMenuInputBridge();
    }
    std::vector<std::string> frame()
    {
        gui.events.clear();
        injectMenuInputsToGui();
        return gui.events;
    }
    ScriptedInput input;
    RecordingGui gui;
};

TEST_F(MenuBridgeTest, EveryActionOfTheTableIsInjectedWithItsKeyCodeInTableOrder)
{
    // The codes the menus' widgets expect, in the bridge's order.
    const int32_t codes[MENU_INJECTED_ACTION_COUNT] = {255, 256, 257, 258, 259, 260, 261, 262, 271, 272,
                                                       273, 274, 275, 276, 278, 277, 282, 283, 284, 285,
                                                       286, 288, 289, 290, 292, 291, 294, 295, 296, 297};
    std::vector<std::string> expected;
    for (int32_t i = 0; i < MENU_INJECTED_ACTION_COUNT; ++i) {
        EXPECT_EQ(getMenuKeyCode(MENU_INJECTED_ACTIONS[i]), codes[i]) << MENU_INJECTED_ACTIONS[i];
        input.down.insert(MENU_INJECTED_ACTIONS[i]);
        expected.push_back("down " + std::to_string(codes[i]));
    }
    expected.push_back("pointer 10,20");
    EXPECT_EQ(frame(), expected);

    // Released this frame: a key release; pressed wins over released; inputs with codes but not in
    // the table ("CycleTabs", "ANY_KEY") are never injected.
    input.down = {"Left", "CycleTabs", "ANY_KEY"};
    input.up = {"Left", "Right"};
    EXPECT_EQ(frame(), (std::vector<std::string>{"up 259", "down 260", "pointer 10,20"}));
}

TEST_F(MenuBridgeTest, NothingButAPendingReleaseGoesInBeforeTheInputsAreReadyOrDuringAFade)
{
    input.down = {"LeftSelect"};
    input.wheelValue = 3.0f;
    EXPECT_EQ(frame(), (std::vector<std::string>{"pointer 10,20", "left down", "wheel 3"}));
    // Held over many frames: one press.
    EXPECT_EQ(frame(), (std::vector<std::string>{"pointer 10,20", "wheel 3"}));

    for (int blocked = 0; blocked < 2; ++blocked) {
        input.ready = blocked != 0;
        input.clear = blocked == 0;
        input.down = {"Up", "LeftSelect"};
        EXPECT_TRUE(frame().empty());
    }
    // The press's release still arrives during the fade, once.
    input.down.clear();
    input.up = {"LeftSelect"};
    EXPECT_EQ(frame(), (std::vector<std::string>{"left up"}));
    EXPECT_TRUE(frame().empty());

    // A release with no press before it injects nothing; the next press is injected again.
    input.ready = input.clear = true;
    input.wheelValue = 0.0f;
    EXPECT_EQ(frame(), (std::vector<std::string>{"pointer 10,20"}));
    input.up.clear();
    input.down = {"LeftSelect"};
    EXPECT_EQ(frame(), (std::vector<std::string>{"pointer 10,20", "left down"}));
}

// The GUI's lock is busy while a screen preloads: the bridge does not run in those frames, and the
// release the mapping reported then is gone by the next one.
TEST_F(MenuBridgeTest, AButtonLetGoWhileTheBridgeDidNotRunIsLetGoInTheGuiAndTheNextClickGoesIn)
{
    input.down = {"LeftSelect"};
    EXPECT_EQ(frame(), (std::vector<std::string>{"pointer 10,20", "left down"}));
    input.down.clear();   // let go in a frame without the bridge: no release this frame
    EXPECT_EQ(frame(), (std::vector<std::string>{"pointer 10,20", "left up"}));
    input.down = {"LeftSelect"};
    EXPECT_EQ(frame(), (std::vector<std::string>{"pointer 10,20", "left down"}));
}

TEST(MenuServicesTest, MenuKeyCodesDecodeToMenuButtons)
{
    const std::map<int32_t, int32_t> cases = {{255, 0},  {260, 5},  {263, 4},  {266, 7},  {267, 12},
                                              {288, 29}, {291, 32}, {297, 42}, {313, 54}, {341, 82},
                                              {354, 99}, {254, -1}, {355, -1}, {0, -1}};
    for (const auto& [code, button] : cases) EXPECT_EQ(guiKeyToMenuButton(code), button) << code;
}

TEST(MenuServicesTest, OnlyGameModesTwoAndThreeAreOnline)
{
    const int32_t saved = gameMode;
    const bool online[] = {false, false, true, true, false};
    for (int32_t mode = 0; mode < 5; ++mode) {
        gameMode = mode;
        EXPECT_EQ(isOnlineGameMode(), online[mode]) << mode;
    }
    gameMode = saved;
}

} // namespace
