// The device classes over the framework devices: name tables, reads, capture and equality.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "InputTestSupport.h"
#include "foundation/InputMapping/InputDevices.h"

using namespace inputtest;

namespace {

// Reads devices through the common Hardware interface and checks what they report or capture for a
// simulated key, button or axis. read() hands over a malloc block that the caller must free, so
// this helper copies the value out first. Devices from the create functions and from detect() are
// owned by the caller too, hence the unique_ptr around nearly each of them.
uint8_t readByte(Hardware& hardware)
{
    void* block = hardware.read();
    const uint8_t value = *static_cast<uint8_t*>(block);
    std::free(block);
    return value;
}

std::pair<float, float> readAxes(Hardware& hardware)
{
    void* block = hardware.read();
    float xy[2];
    std::memcpy(xy, block, sizeof(xy));
    std::free(block);
    return {xy[0], xy[1]};
}

} // namespace

TEST_F(InputTest, NameTables)
{
    EXPECT_EQ(keyboardKeyNames().size(), 94u);
    EXPECT_EQ(gamePadButtonNames().size(), 24u);
    // Indices are key codes and not positions in the table: 94 names reach up to index 124, with
    // holes such as 113.
    EXPECT_EQ(keyboardKeyIndex("A"), 26);
    EXPECT_EQ(keyboardKeyIndex("0"), 61);
    EXPECT_EQ(keyboardKeyIndex("Delete"), 98);
    EXPECT_EQ(keyboardKeyIndex("Numpad_Period"), 114);
    EXPECT_EQ(keyboardKeyIndex("Grave"), 124);
    EXPECT_EQ(keyboardKeyName(113), "");
    EXPECT_EQ(gamePadButtonName(33), "RightStick Left");
    EXPECT_TRUE(gamePadButtonIsStick("LeftStick Up"));
    EXPECT_EQ(gamePadButtonIndex("TestHardware"), 0);
    EXPECT_EQ(gamePadStickAxes("Nope"), std::make_pair(255, 255));
    EXPECT_EQ(mouseAnalogName(2, 2), "Scroll Wheel");
    EXPECT_EQ(mouseButtonIndex("Mouse Button 8"), 17);
}

TEST_F(InputTest, PadButtonsAndStickHalfAxes)
{
    std::unique_ptr<Hardware> up(createVorneGamePadButtons("LeftStick Up"));
    std::unique_ptr<Hardware> cross(createVorneGamePadButtons("Cross/A"));
    EXPECT_EQ(up->getOption(), "X360");
    // Axis 1 runs from -255 to 255 and "LeftStick Up" is its positive half, so a full push the
    // other way reads as 0.
    struct Case {
        int32_t raw;
        uint8_t expected;
    } cases[] = {{255, 1}, {128, 0}, {-255, 0}, {192, 1}, {191, 0}};   // 191/255 < 0.75 <= 192/255
    for (const Case& c : cases) {
        devices().padAxis(1, c.raw);
        EXPECT_EQ(readByte(*up), c.expected) << c.raw;
    }
    EXPECT_EQ(readByte(*cross), 0);
    devices().padButton(11, true);
    EXPECT_NE(readByte(*cross), 0);

    // The stick flag is not part of equality.
    auto* plain = static_cast<VorneGamePadButtons*>(createVorneGamePadButtons("Cross/A"));
    // A raw pointer of the concrete class is needed to reach the flag, so this object is deleted
    // by hand.
    plain->stick = true;
    EXPECT_TRUE(cross->equals(*plain));
    delete plain;

    // An unknown stick name has the axis pair 255, 255 and reads as zero, even with axis 0 fully
    // pushed. "Left Stick" sees the same push as 1.0.
    std::unique_ptr<Hardware> inert(createVorneGamePadAnalog("Nope"));
    devices().padAxis(0, 255);
    EXPECT_EQ(readAxes(*inert), std::make_pair(0.0f, 0.0f));
    std::unique_ptr<Hardware> left(createVorneGamePadAnalog("Left Stick"));
    EXPECT_FLOAT_EQ(readAxes(*left).first, 1.0f);
}

TEST_F(InputTest, KeyboardTwinsReadAndCaptureAsTheNamedKey)
{
    std::unique_ptr<Hardware> enter(createVorneKeyboard("Enter"));
    EXPECT_EQ(readByte(*enter), 0);
    devices().key(113, true);   // the keypad Enter
    EXPECT_EQ(readByte(*enter), 255);
    // Capture returns the main key's name for its twin, so a binding made with the keypad Enter
    // equals one made with "Enter".
    std::unique_ptr<Hardware> captured(VorneKeyboard().detect());
    ASSERT_NE(captured, nullptr);
    EXPECT_EQ(captured->getName(), "Enter");
    EXPECT_TRUE(captured->equals(*enter));

    // The keypad Enter has to be let go first, or it would still be there for the next capture to
    // find.
    devices().key(113, false);
    devices().key(116, true);   // right-hand Shift alone
    captured.reset(VorneKeyboard().detect());
    ASSERT_NE(captured, nullptr);
    EXPECT_EQ(captured->getName(), "Shift");
    std::unique_ptr<Hardware> mouse(createVorneMouseButtons("Left Mouse Button"));
    EXPECT_FALSE(captured->equals(*mouse));
}

TEST_F(InputTest, PadAtRestCapturesNothing)
{
    EXPECT_EQ(std::unique_ptr<Hardware>(VorneGamePadButtons().detect()), nullptr);
    EXPECT_EQ(std::unique_ptr<Hardware>(VorneGamePadAnalog().detect()), nullptr);
    // One axis move can be captured in two ways: as the button-like half "RightStick Down" or as
    // the whole "Right Stick", depending on which device class is asked.
    devices().padAxis(4, -255);
    std::unique_ptr<Hardware> down(VorneGamePadButtons().detect());
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(down->getName(), "RightStick Down");
    std::unique_ptr<Hardware> stick(VorneGamePadAnalog().detect());
    ASSERT_NE(stick, nullptr);
    EXPECT_EQ(stick->getName(), "Right Stick");
    devices().mouseButton(12, true);
    std::unique_ptr<Hardware> middle(VorneMouseButtons().detect());
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(middle->getName(), "Middle Mouse Button");
}
