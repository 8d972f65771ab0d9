/*
 * Checks how the overlay's shared text becomes placed glyphs, without drawing a frame. A test sets
 * the text through static calls, has the screen take it up with update, then reads glyph counts,
 * positions and alpha. The text outlives each screen, so the fixture empties it afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/Presentation/QuadRenderer.h"
#include "foundation/TextOverlay/TextOverlay.h"
#include "foundation/TextOverlay/TextOverlayScreen.h"
#include "tests/foundation/Presentation/PresentationFixture.h"

namespace {

class TextOverlayTest : public presentationtest::PresentationTest {
protected:
    void SetUp() override
    {
        PresentationTest::SetUp();
        bakeFont("basefont_steam");
        screen = new TextOverlayScreen(&ri);
    }
    void TearDown() override
    {
        delete screen;
        TextOverlay::setText(u"", 500, 500, 0.0f, false, false);
        PresentationTest::TearDown();
    }
    TextOverlayScreen* screen = nullptr;
};

TEST_F(TextOverlayTest, EmptyTextHidesEveryGlyphAndLongTextIsCutAt256)
{
    TextOverlay::setText(std::u16string(300, u'x'), 100, 100, 1.0f, false, false);
    screen->update();
    EXPECT_EQ(screen->visibleGlyphs(), TextOverlayScreen::GLYPHS);
    EXPECT_FLOAT_EQ(screen->gainAlpha(), 1.0f);
    TextOverlay::setText(u"", 100, 100, 1.0f, false, false);
    screen->update();
    // The alpha asked for is still 1, but with no text the screen's own alpha drops to 0.
    EXPECT_EQ(screen->visibleGlyphs(), 0);
    EXPECT_FLOAT_EQ(screen->gainAlpha(), 0.0f);
}

TEST_F(TextOverlayTest, NewlinesStartLinesAndCentringPlacesThem)
{
    TextOverlay::setText(u"ab\nab\nab", 960, 540, 1.0f, true, false);
    screen->update();
    EXPECT_EQ(screen->visibleGlyphs(), 6);
    const float firstY = screen->glyph(0)->getPosition()[1];
    // Newlines take up an index without being visible: in "ab\nab\nab" the lines start at 0, 3 and
    // 6, and 6 of the 8 characters show.
    const float lastY = screen->glyph(6)->getPosition()[1];
    EXPECT_FLOAT_EQ(screen->glyph(0)->getPosition()[0], screen->glyph(3)->getPosition()[0]);
    // Three lines centred on y: the middle line sits where a single line would.
    const float middleY = screen->glyph(3)->getPosition()[1];
    EXPECT_NEAR((firstY + lastY) / 2.0f, middleY, 0.01f);
    TextOverlay::setText(u"ab", 960, 540, 1.0f, true, false);
    screen->update();
    EXPECT_FLOAT_EQ(screen->glyph(0)->getPosition()[1], middleY);
    // Positions grow upwards, so the first line has the largest y.
    EXPECT_GT(firstY, middleY);

    // Line centring moves each line about the screen's centre, whatever x says.
    TextOverlay::setText(u"abc\nabcabc", 100, 540, 1.0f, false, true);
    screen->update();
    const float shortLeft = screen->glyph(0)->getPosition()[0];
    const float longLeft = screen->glyph(4)->getPosition()[0];
    EXPECT_LT(longLeft, shortLeft);
    // The screen's centre is at x = 0, so a centred line starts left of it, the longer one further
    // out.
    EXPECT_LT(shortLeft, 0.0f);
}

TEST(TextOverlayText, Utf8TextIsWidenedAndLineCentringCleared)
{
    TextOverlay::setText(u"x", 1, 2, 0.5f, false, true);
    // The two bytes c3 a9 become the single character U+00E9.
    TextOverlay::setTextUtf8("caf\xc3\xa9", 10, 20, 0.25f, true);
    const TextOverlayText& text = TextOverlay::sharedText();
    EXPECT_EQ(text.text, u"caf\u00e9");
    EXPECT_EQ(text.x, 10);
    EXPECT_EQ(text.y, 20);
    EXPECT_FLOAT_EQ(text.alpha, 0.25f);
    EXPECT_TRUE(text.blockCentring);
    EXPECT_FALSE(text.lineCentring);
}

}  // namespace
