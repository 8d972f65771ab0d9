// The controls screen over the real input-mapping library with the game's default mapping: pages,
// the keyboard-only direction rows, the capture with its device mask, and save, leave and reset.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "foundation/InputMapping/InputDevices.h"
#include "foundation/InputMapping/InputRemapping.h"
#include "foundation/InputMapping/data/DefaultInputFiles.h"
#include "foundation/Locale/ILocale.h"
#include "src/Game/MenuState/title/MenuControlConfig.h"
#include "src/Game/MenuState/common/MenuPolling.h"
#include "tests/foundation/InputMapping/InputTestSupport.h"

namespace {

using inputtest::devices;

std::map<std::string, bool> g_pressed;
bool testPressed(const char* action) { return g_pressed[action]; }
bool noPointer(float*, float*) { return false; }

class ControlConfigTest : public inputtest::InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        setOverlayQuery([] { return false; });
        setClientSizeQuery(nullptr);
        setCursorVisibleHandler(nullptr);
        ASSERT_TRUE(writeDefaultInputFiles(DEFAULT_INPUT_SETTINGS_DIRECTORY));
        initGameInputMappings();
        buildInputGlyphTables();
        MenuPolling::setInputReader(&testPressed, &noPointer);
        g_pressed.clear();
        activeInputKind = INPUT_KIND_KEYBOARD;
    }
    void TearDown() override
    {
        MenuPolling::setInputReader(nullptr, nullptr);
        activeInputKind = 0;
        InputTest::TearDown();
    }
    void press(MenuControlConfig& screen, const char* action)
    {
        g_pressed[action] = true;
        screen.update(0.02f);
        g_pressed.clear();
    }
    // A frame of the devices as they are now.
    void frame(MenuControlConfig& screen)
    {
        updateGameInputs(0.02);
        screen.update(0.02f);
    }
    // Row r of the current page focused and activated from the keyboard.
    void activateRow(MenuControlConfig& screen, int32_t row)
    {
        screen.rowsNavigation.setFocusIndex(row, 0);
        press(screen, "MenuOkContinue");
    }
};

TEST_F(ControlConfigTest, TwoPagesWrapBothWaysAndDirectionsShowOnlyTheirKey)
{
    MenuControlConfig screen;
    screen.enter();
    EXPECT_EQ(screen.currentPage, 1);
    EXPECT_EQ(screen.rowsNavigation.size(), 9);
    EXPECT_EQ(screen.rowActionName(1, 0), "Up");
    EXPECT_EQ(screen.rowActionName(5, 0), "<undefined>");
    // "Up" is bound to the Up key on the keyboard only; "HeroMenu" shows a pad glyph as well.
    EXPECT_EQ(screen.primaryGlyph(0), getInputNameGlyph("Up"));
    EXPECT_EQ(screen.alternativeGlyph(0), 0);
    EXPECT_NE(screen.alternativeGlyph(5), 0);

    press(screen, "Right");
    EXPECT_EQ(screen.currentPage, 0);
    EXPECT_EQ(screen.rowsNavigation.size(), 7);
    press(screen, "Right");
    EXPECT_EQ(screen.currentPage, 1);
    press(screen, "Left");
    EXPECT_EQ(screen.currentPage, 0);
    press(screen, "Left");
    EXPECT_EQ(screen.currentPage, 1);
    screen.exit();
}

TEST_F(ControlConfigTest, ADirectionCaptureTakesKeysOnlyAndThePadCannotStartIt)
{
    MenuControlConfig screen;
    screen.enter();
    activeInputKind = INPUT_KIND_PAD;
    activateRow(screen, 0);
    EXPECT_EQ(screen.captureState, MenuControlConfig::BROWSING) << "the pad cannot rebind a direction";

    activeInputKind = INPUT_KIND_KEYBOARD;
    activateRow(screen, 0);
    ASSERT_EQ(screen.captureState, MenuControlConfig::CAPTURING);
    devices().padButton(19, true);   // Start: not a key
    frame(screen);
    frame(screen);
    EXPECT_EQ(screen.captureState, MenuControlConfig::CAPTURING);
    devices().clear();
    frame(screen);
    devices().key(keyboardKeyIndex("W"), true);
    frame(screen);
    EXPECT_EQ(screen.captureState, MenuControlConfig::WAITING_RELEASE);
    EXPECT_EQ(screen.primaryGlyph(0), 'W');
    devices().clear();
    frame(screen);
    frame(screen);
    EXPECT_EQ(screen.captureState, MenuControlConfig::BROWSING);
    EXPECT_EQ(getKeyboardMouseBindingName("Up"), "W");
    screen.exit();
}

TEST_F(ControlConfigTest, SavedBindingsSurviveLeavingAndResetBringsTheDefaultsBack)
{
    MenuControlConfig screen;
    screen.enter();
    activateRow(screen, 5);   // "HeroMenu"
    ASSERT_EQ(screen.captureState, MenuControlConfig::CAPTURING);
    devices().key(keyboardKeyIndex("K"), true);
    frame(screen);
    devices().clear();
    frame(screen);
    frame(screen);
    ASSERT_EQ(getKeyboardMouseBindingName("HeroMenu"), "K");
    press(screen, "ControlConfig_Save");
    EXPECT_EQ(screen.messageState, MenuControlConfig::SAVED);

    // A change that is not saved goes when the screen is left.
    screen.messageState = MenuControlConfig::NO_MESSAGE;
    activateRow(screen, 6);   // "QuestMenu"
    const std::string questKey = getKeyboardMouseBindingName("QuestMenu");
    devices().key(keyboardKeyIndex("J"), true);
    frame(screen);
    devices().clear();
    frame(screen);
    frame(screen);
    ASSERT_EQ(getKeyboardMouseBindingName("QuestMenu"), "J");
    press(screen, "MenuCancelBack");
    screen.exit();
    EXPECT_EQ(getKeyboardMouseBindingName("QuestMenu"), questKey);
    EXPECT_EQ(getKeyboardMouseBindingName("HeroMenu"), "K");

    // What was saved is what a restart loads.
    clearInputLibrary();
    registerGameInputTypes();
    initGameInputMappings();
    EXPECT_EQ(getKeyboardMouseBindingName("HeroMenu"), "K");

    screen.enter();
    press(screen, "ControlConfig_Reset");
    EXPECT_NE(getKeyboardMouseBindingName("HeroMenu"), "K");
    EXPECT_EQ(screen.primaryGlyph(5), getInputNameGlyph(getKeyboardMouseBindingName("HeroMenu")));
    screen.exit();
}

// A battle row lists every key and every pad button its action has (reinforcements and the battle
// grid have a left and a right one), pause has its row, and a row waiting for its new input says so
// until the input comes.
TEST_F(ControlConfigTest, BattleRowsListEveryInputAndAWaitingRowSaysSo)
{
    MenuControlConfig screen;
    screen.enter();
    press(screen, "Right");
    ASSERT_EQ(screen.currentPage, 0);
    auto glyph = [](const char* input) { return static_cast<char16_t>(getInputNameGlyph(input)); };
    const struct {
        int32_t row;
        const char* action;
        std::u16string keys, pad;
    } rows[] = {
        {0, "ReinforceLeft", {glyph("Z"), u' ', glyph("C")}, {glyph("L2/LeftTrigger"), u' ', glyph("R2/RightTrigger")}},
        {1, "HeroSpell", {glyph("S")}, {glyph("Circle/B")}},
        {2, "BattleGridLeft", {glyph("A"), u' ', glyph("D")}, {glyph("L1/LeftBumper"), u' ', glyph("R1/RightBumper")}},
        {6, "Start", {glyph("P")}, {glyph("Start")}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(screen.rowActionName(0, row.row), row.action);
        EXPECT_EQ(screen.primaryText(row.row), row.keys) << row.action;
        EXPECT_EQ(screen.alternativeText(row.row), row.pad) << row.action;
    }
    EXPECT_EQ(screen.rowLabel(6), Locale::getString(0, MenuControlConfig::PAUSE_LABEL));

    const std::u16string label = screen.rowLabel(0);
    activateRow(screen, 0);
    ASSERT_EQ(screen.captureState, MenuControlConfig::CAPTURING);
    EXPECT_EQ(screen.rowLabel(0), Locale::getString(0, MenuControlConfig::CAPTURE_PROMPT));
    devices().key(keyboardKeyIndex("X"), true);
    frame(screen);
    devices().clear();
    frame(screen);
    frame(screen);
    EXPECT_EQ(screen.captureState, MenuControlConfig::BROWSING);
    EXPECT_EQ(screen.rowLabel(0), label);
    EXPECT_EQ(screen.primaryText(0), (std::u16string{glyph("X"), u' ', glyph("C")})) << "the first key is replaced";
    screen.exit();
}

} // namespace
