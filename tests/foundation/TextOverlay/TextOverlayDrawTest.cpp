// The text overlay drawn on the software device at the reference size: a glyph reads upright and
// left to right, and lands where the shared text's position and centring put it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/TextOverlay/TextOverlay.h"
#include "foundation/TextOverlay/TextOverlayScreen.h"
#include "foundation/ThreadedRenderInterfaceAction/ThreadedRenderInterfaceAction.h"
#include "tests/fixtures/SoftwareDevice.h"
#include "tests/foundation/Presentation/PresentationFixture.h"

namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

// Where the ink of a frame is: its bounding box and how much ink each edge of that box holds.
struct Ink {
    int32_t left = kWidth, right = -1, top = kHeight, bottom = -1;
    int32_t leftColumn = 0, rightColumn = 0, topRow = 0, bottomRow = 0;
};

Ink findInk(const std::vector<uint8_t>& frame)
{
    auto inked = [&](int32_t x, int32_t y) {
        const size_t at = (size_t(y) * kWidth + size_t(x)) * 3;
        return frame[at] + frame[at + 1] + frame[at + 2] > 3 * 64;
    };
    Ink ink;
    for (int32_t y = 0; y < int32_t(kHeight); ++y)
        for (int32_t x = 0; x < int32_t(kWidth); ++x)
            if (inked(x, y)) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
            }
    if (ink.right < 0) return ink;
    for (int32_t y = ink.top; y <= ink.bottom; ++y) {
        ink.leftColumn += inked(ink.left, y);
        ink.rightColumn += inked(ink.right, y);
    }
    for (int32_t x = ink.left; x <= ink.right; ++x) {
        ink.topRow += inked(x, ink.top);
        ink.bottomRow += inked(x, ink.bottom);
    }
    return ink;
}

class TextOverlayDraw : public presentationtest::PresentationTest {
protected:
    void SetUp() override
    {
        PresentationTest::SetUp();
        ASSERT_TRUE(device.open("TextOverlayWindow", "overlay", kWidth, kHeight));
        ThreadedRenderInterfaceAction::setRenderInterface(device.renderInterface);
        std::string error;
        ASSERT_TRUE(presentationtest::writeSpritePrograms(&error)) << error;
        bakeFont("basefont_steam");
        screen = new TextOverlayScreen(device.renderInterface);
    }
    void TearDown() override
    {
        delete screen;
        TextOverlay::setText(u"", 500, 500, 0.0f, false, false);
        PresentationTest::TearDown();
        device.close();
    }
    Ink draw()
    {
        screen->update();
        ZEMA::PCoreD3DRenderInterface* ri = device.renderInterface;
        ri->setViewport(0, 0, kWidth, kHeight);
        ri->setClearColour(0.0f, 0.0f, 0.0f, 1.0f);
        EXPECT_TRUE(ri->beginScene(ZEMA::PRenderInterface::CLEAR_COLOUR | ZEMA::PRenderInterface::CLEAR_DEPTH));
        EXPECT_TRUE(ri->endScene());
        screen->render(ri);
        std::vector<uint8_t> frame;
        EXPECT_TRUE(device.readFrame(&frame));
        return frame.size() == size_t(kWidth) * kHeight * 3 ? findInk(frame) : Ink{};
    }
    twtest::SoftwareDevice device;
    TextOverlayScreen* screen = nullptr;
};

// An "L" has its stem on the left and its foot at the bottom: turned, mirrored or flipped it does not.
TEST_F(TextOverlayDraw, AGlyphIsUprightAndSitsOnItsLineAtItsPlace)
{
    struct Case {
        int32_t x, y;
        bool lineCentring;
        int32_t middleX;  // where the ink's middle should be, within a glyph's width
    };
    for (const Case& c : {Case{300, 200, false, 306}, Case{100, 864, true, 960}}) {
        SCOPED_TRACE(testing::Message() << "at " << c.x << ", " << c.y << (c.lineCentring ? " centred" : ""));
        TextOverlay::setText(u"L", c.x, c.y, 1.0f, false, c.lineCentring);
        const Ink ink = draw();
        ASSERT_GE(ink.right, 0) << "no ink on the frame";
        EXPECT_GT(ink.leftColumn, 2 * ink.rightColumn) << "the stem is on the left";
        EXPECT_GT(ink.bottomRow, 2 * ink.topRow) << "the foot is at the bottom";
        EXPECT_NEAR((ink.left + ink.right) / 2, c.middleX, 12);
        // The glyph stands on its line: its foot at y, its top a glyph's height above.
        EXPECT_NEAR(ink.bottom, c.y, 3);
        EXPECT_GT(ink.top, c.y - 20);
    }
}

TEST_F(TextOverlayDraw, ALineReadsLeftToRight)
{
    // "L" then a full stop: the stop's ink is the lowest right-hand part of the line.
    TextOverlay::setText(u"L.", 900, 540, 1.0f, false, false);
    const Ink line = draw();
    TextOverlay::setText(u"L", 900, 540, 1.0f, false, false);
    const Ink letter = draw();
    ASSERT_GE(letter.right, 0);
    EXPECT_EQ(line.left, letter.left);
    EXPECT_GT(line.right, letter.right + 2);
}

}  // namespace
