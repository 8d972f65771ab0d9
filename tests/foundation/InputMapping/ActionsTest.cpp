// The players' input actions over the raw input table, the pad slots, and the action names.
#include <string>

#include "InputTestSupport.h"
#include "foundation/IEngine.h"
#include "foundation/InputMapping/InputActionNames.h"
#include "foundation/InputMapping/InputActions.h"

using namespace inputtest;

namespace {

// Drives the players' input actions frame by frame, with a clock and a raw input table that the
// tests control. A test writes values into inputValueTable, then frame() moves this clock and runs
// updateInputActions, after which presses, releases and hold times can be read back. The clock
// outlives a single test, so SetUp sets it to 1.0 again.
double g_now = 0.0;
double testClock() { return g_now; }

class InputActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setInputActionClock(&testClock);
        std::fill(std::begin(inputValueTable), std::end(inputValueTable), 0.0f);
        resetPadSlots();
        defineDefaultInputActions();
        g_now = 1.0;
        // This update sees an empty table at time 1.0, so the first frame() of a test is compared
        // with a state where nothing is held.
        updateInputActions();
    }
    void TearDown() override { releaseGameInputActions(); }
    void frame(double dt = 0.1)
    {
        // The clock has to move before the update, because the update measures the step:
        // frame(0.25) right after a press gives a holdTime of 0.25.
        g_now += dt;
        updateInputActions();
    }
    InputAction& action(int32_t id) { return *getDefaultInputAction(id); }
};

} // namespace

TEST_F(InputActionsTest, DefaultsAreBoundPerPlayer)
{
    EXPECT_STREQ(action(0).name, "Player 1 - A");
    EXPECT_EQ(action(0).count, 2);
    EXPECT_EQ(action(0).codes[0], 46);
    EXPECT_EQ(action(0).codes[1], 263);
    // Each player has a block of 25 actions, so 25 + 8 is action 8 of player 2. Pad codes start at
    // 263 with 32 per slot, which makes 263 + 32 + 23 code 23 of the second slot.
    EXPECT_STREQ(action(25 + 8).name, "Player 2 - LS RIGHT");
    EXPECT_TRUE(action(25 + 8).isAnalog());
    EXPECT_EQ(action(25 + 8).count, 1);
    EXPECT_EQ(action(25 + 8).codes[0], 263 + 32 + 23);
    EXPECT_EQ(action(24).count, 8);
    EXPECT_EQ(action(99).codes[3], 263 + 96 + 19);
    // Index 22 of a block is a gap with no name and no codes; 47 is the same gap for player 2.
    EXPECT_STREQ(action(22).name, "");
    EXPECT_EQ(action(47).count, 0);
    EXPECT_EQ(action(50 + 20).codes[0], 34);
    EXPECT_EQ(action(75 + 21).codes[0], 210);
    EXPECT_EQ(IEngine::hooks().updateInputActions, &updateInputActions);
}

TEST_F(InputActionsTest, DigitalEdgesAndHoldTime)
{
    // Player 1 - A: key C and pad slot 0's A; slot 0 holds controller 2.
    setPadInSlot(0, 2);
    inputValueTable[46] = 1.0f;
    // Slot 0 holds controller 2, so the bound code 263 is read from 263 + 2 * 32 in the raw table.
    inputValueTable[263 + 64] = 1.0f;
    frame();
    EXPECT_TRUE(action(0).wasPressed());
    EXPECT_FLOAT_EQ(action(0).getValue(), 1.0f);
    // The frame of the press reports -1; counting starts with the next frame.
    EXPECT_FLOAT_EQ(action(0).holdTime, -1.0f);
    inputValueTable[46] = 0.0f;   // one of two released: nothing changes
    frame(0.25);
    EXPECT_FALSE(action(0).wasPressed());
    EXPECT_FALSE(action(0).released);
    EXPECT_FLOAT_EQ(action(0).holdTime, 0.25f);
    inputValueTable[263 + 64] = 0.0f;
    frame();
    EXPECT_TRUE(action(0).released);

    // Player 2 has no pad: only the key P counts.
    inputValueTable[263 + 32] = 1.0f;
    frame();
    EXPECT_FALSE(action(25).wasPressed());
    EXPECT_FLOAT_EQ(getInputCodeValue(263 + 32), 0.0f);
    EXPECT_FLOAT_EQ(getInputCodeValue(-1), 0.0f);
}

TEST_F(InputActionsTest, AnalogThreshold)
{
    setPadInSlot(0, 0);
    const int32_t lsUp = 10;
    inputValueTable[263 + 20] = 0.74f;
    frame();
    EXPECT_FALSE(action(lsUp).wasPressed());
    inputValueTable[263 + 20] = 0.75f;
    // The threshold is inclusive: 0.74 is no press, 0.75 is one.
    frame();
    EXPECT_TRUE(action(lsUp).wasPressed());
    inputValueTable[263 + 20] = 0.8f;
    frame(0.05);
    EXPECT_FLOAT_EQ(action(lsUp).holdTime, 0.05f);
}

TEST_F(InputActionsTest, KeyHeldThroughTheOverlayIsNoFreshPress)
{
    suspendInputActions();
    inputValueTable[57] = 1.0f;   // Space: Player 1 - START
    frame();
    EXPECT_FALSE(action(3).wasPressed());
    resumeInputActions();
    frame();
    EXPECT_FALSE(action(3).wasPressed());
    EXPECT_FLOAT_EQ(action(3).getValue(), 1.0f);
}

TEST_F(InputActionsTest, PadSlots)
{
    EXPECT_EQ(findFreePadSlot(), 0);
    setPadInSlot(0, 3);
    setPadInSlot(1, 1);
    EXPECT_EQ(findFreePadSlot(), 2);
    EXPECT_EQ(findPadSlot(1), 1);
    EXPECT_EQ(findPadSlot(2), -1);
    EXPECT_FALSE(isPadSlotValid(-1));
    inputValueTable[263 + 96 + 5] = 1.0f;
    // Code 263 + 5 goes through slot 0 to controller 3, whose raw entry is 263 + 96 + 5. The raw
    // query skips the slots and finds 263 + 5 still at zero.
    EXPECT_TRUE(isInputCodeDown(263 + 5));
    EXPECT_FALSE(isRawInputDown(263 + 5));
}

TEST(InputActionBind, LongNameIsCutAndTerminated)
{
    InputAction action;
    // Filling the name with 'x' makes a missing terminator visible, since the comparison below
    // would then read past the 255 copied characters.
    std::memset(action.name, 'x', sizeof(action.name));
    const std::string longName(300, 'n');
    const int32_t codes[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    action.bind(longName.c_str(), 7, 9, codes, false);
    EXPECT_EQ(std::string(action.name), std::string(255, 'n'));
    EXPECT_EQ(action.count, 8);
}

TEST(InputActionNamesTable, IndicesAndRange)
{
    EXPECT_STREQ(inputActionNameAt(43), "ControlConfig_Down");
    EXPECT_STREQ(inputActionNameAt(33), "");
    EXPECT_STREQ(inputActionNameAt(-1), "");
    EXPECT_STREQ(inputActionNameAt(44), "");   // out of range answers "" instead of reading past the table
    EXPECT_STREQ(inputActionNameAt(1000), "");
}
