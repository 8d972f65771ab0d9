// TextBuffer growth and copying, and the perspective projection.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "engine/core/PMatrix4.h"
#include "engine/core/TextBuffer.h"

namespace {

TEST(TextBuffer, ConstructFromTextKeepsRoomToGrow)
{
    // A null text leaves the buffer without a block: text() stays null and is not an empty string.
    TextBuffer empty(nullptr);
    EXPECT_EQ(empty.text(), nullptr);
    EXPECT_EQ(empty.usedBytes(), 0u);
    EXPECT_EQ(empty.allocatedBytes(), 0u);

    // Used bytes include the terminator, so five characters use 6. The block is 128 bytes larger
    // than that: 6 + 128 = 134.
    TextBuffer hello("hello");
    EXPECT_STREQ(hello.text(), "hello");
    EXPECT_EQ(hello.usedBytes(), 6u);
    EXPECT_EQ(hello.allocatedBytes(), 5u + 129u);
}

TEST(TextBuffer, AppendGrowsByTheNeededSizePlus128)
{
    TextBuffer buffer;
    // The return value is the new used size with its terminator, here 3 + 1. Growth takes the old
    // used size plus the added length plus 128, so an empty buffer gets 0 + 3 + 128 = 131 and the
    // terminator comes out of the spare bytes.
    EXPECT_EQ(buffer.append("abc", 3), 4u);
    EXPECT_STREQ(buffer.text(), "abc");
    EXPECT_EQ(buffer.allocatedBytes(), 131u);

    const char* block = buffer.text();
    // Three more characters make 4 + 3 = 7 used bytes, well within 131, so the block must not
    // move.
    EXPECT_EQ(buffer.appendInt(-12), 7u);
    EXPECT_STREQ(buffer.text(), "abc-12");
    EXPECT_EQ(buffer.text(), block) << "fits: same block";
    EXPECT_EQ(buffer.allocatedBytes(), 131u);

    const std::string longText(200, 'x');
    // 7 + 200 = 207 bytes no longer fit in 131, which forces a new block of 335.
    EXPECT_EQ(buffer.append(longText.data(), 200), 207u);
    EXPECT_EQ(buffer.allocatedBytes(), 7u + 200u + 128u);
    EXPECT_EQ(std::string(buffer.text()), "abc-12" + longText);

    // Appending the buffer's own text while it has to move.
    TextBuffer self("0123456789");
    std::string expected = "0123456789";
    for (int i = 0; i < 6; ++i) {
        // The length leaves out the terminator, so each pass doubles the text, from 10 to 640
        // characters. The fourth pass needs 161 bytes and the block has 10 + 129 = 139, so it must
        // move while the source still points into the old block. That block has to live until the
        // copy is done.
        self.append(self.text(), self.usedBytes() - 1);
        expected += expected;
    }
    EXPECT_EQ(std::string(self.text()), expected);
}

TEST(TextBuffer, AppendNothingToAnEmptyBufferGivesAnEmptyText)
{
    TextBuffer buffer;
    // Even a zero-length append creates a block, turning the null text into a real empty string
    // whose one used byte is the terminator.
    EXPECT_EQ(buffer.append("", 0), 1u);
    ASSERT_NE(buffer.text(), nullptr);
    EXPECT_STREQ(buffer.text(), "");
}

TEST(TextBuffer, AppendIntExtremes)
{
    TextBuffer buffer("v=");
    // INT_MIN has no positive counterpart in an int, so negating it before taking digits would
    // overflow. Zero must still give one digit.
    buffer.appendInt(INT_MIN);
    buffer.appendInt(0);
    buffer.appendInt(INT_MAX);
    EXPECT_STREQ(buffer.text(), "v=-214748364802147483647");
}

TEST(TextBuffer, AssignmentCopiesSizesAndText)
{
    TextBuffer source("link#target");
    source.append("!", 1);
    TextBuffer copy("old");
    copy = source;
    EXPECT_STREQ(copy.text(), "link#target!");
    EXPECT_NE(copy.text(), source.text());
    EXPECT_EQ(copy.usedBytes(), source.usedBytes());
    EXPECT_EQ(copy.allocatedBytes(), source.allocatedBytes());

    const char* before = copy.text();
    TextBuffer& alias = copy;
    // Both names mean the same object. An assignment that released its block before copying would
    // lose the very text it needs.
    copy = alias;
    EXPECT_EQ(copy.text(), before) << "self-assignment changes nothing";
    EXPECT_STREQ(copy.text(), "link#target!");

    // Assigning an empty buffer drops the old text and brings back the null state.
    copy = TextBuffer();
    EXPECT_EQ(copy.text(), nullptr);
    EXPECT_EQ(copy.usedBytes(), 0u);

    TextBuffer constructed(source);
    EXPECT_STREQ(constructed.text(), "link#target!");
}

TEST(TextBuffer, FreeEmptiesAndTheBufferStaysUsable)
{
    TextBuffer buffer("temporary");
    buffer.free();
    EXPECT_EQ(buffer.text(), nullptr);
    EXPECT_EQ(buffer.usedBytes(), 0u);
    EXPECT_EQ(buffer.allocatedBytes(), 0u);
    // A second free on an empty buffer must do no harm, and the append after it starts again from
    // a null block.
    buffer.free();
    buffer.append("again", 5);
    EXPECT_STREQ(buffer.text(), "again");
}

TEST(PerspectiveMatrix, ColumnsWorkedOutByHand)
{
    static_assert(alignof(ZEMA::PMatrix4) == 16);
    // fov 90 degrees: f = tan(45 degrees) = 1; aspect 2, near 1, far 3.
    ZEMA::PMatrix4 m;
    EXPECT_EQ(ZEMA::makePerspectiveMatrix(&m, 1.5707963705062866f, 2.0f, 1.0f, 3.0f), &m);
    // Elements are stored column by column. A point at z = -1 gives depth (2 - 3) / 1 = -1 and one
    // at z = -3 gives (6 - 3) / 3 = 1, so near and far map to -1 and 1.
    const float expected[16] = {
        0.5f, 0, 0, 0,     // column 0: f / aspect
        0, 1, 0, 0,        // column 1: f
        0, 0, -2, -1,      // column 2: (1 + 3) / (1 - 3), -1
        0, 0, -3, 0,       // column 3: 2 * 1 * 3 / (1 - 3)
    };
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m.m[i], expected[i], 1e-6f) << "element " << i;

    // fov 60 degrees: f = tan(60 degrees) = sqrt(3); near 0.5, far 100.
    ZEMA::makePerspectiveMatrix(&m, 1.0471975803375244f, 1.0f, 0.5f, 100.0f);
    // The scale is the cotangent of half the angle: cot(30 degrees) equals tan(60 degrees), about
    // 1.732. With aspect 1 both axes get the same value.
    EXPECT_NEAR(m.m[0], 1.7320508f, 1e-5f);
    EXPECT_NEAR(m.m[5], 1.7320508f, 1e-5f);
    EXPECT_NEAR(m.m[10], -100.5f / 99.5f, 1e-6f);
    EXPECT_NEAR(m.m[14], -100.0f / 99.5f, 1e-6f);
    EXPECT_EQ(m.m[11], -1.0f);
    EXPECT_EQ(m.m[15], 0.0f);
}

} // namespace
