// UTF-8 encoding of single code points and wide texts, data items, and sprite names.
#include <gtest/gtest.h>

#include "foundation/Menu/RichText.h"

namespace {

// Runs fixed inputs through the text helpers behind the binding data and compares exact results,
// without a GUI system. The first test covers the conversion to UTF-8, the second the cutting of
// items into kind and value, the sprite paths and the reading of numbers.
TEST(RichTextTest, EncodesCodePointsByTheirRangeAndDropsThoseBeyondSixteenBits)
{
    // 0x7FF is the last code point that fits two bytes and 0xFFFF the last that fits three.
    // 0x1F600 lies beyond and gives an empty string.
    const std::pair<uint32_t, std::string> cases[] = {
        {0x41, "A"}, {0xE9, "\xC3\xA9"}, {0x7FF, "\xDF\xBF"}, {0x20AC, "\xE2\x82\xAC"}, {0xFFFF, "\xEF\xBF\xBF"}, {0x1F600, ""},
    };
    for (const auto& [code, bytes] : cases) EXPECT_EQ(Utf8::encode(code), bytes) << std::hex << code;

    // Units one by one, up to the first 0 unit: a surrogate pair becomes two 3-byte sequences.
    EXPECT_EQ(Utf8::fromWide(u"A\u00e9\U0001F600"), "A\xC3\xA9\xED\xA0\xBD\xED\xB8\x80");
    // The length 5 is passed explicitly so that the zero unit and the cd behind it are part of the
    // input.
    EXPECT_EQ(Utf8::fromWide(std::u16string(u"ab\0cd", 5)), "ab");
}

TEST(RichTextTest, SplitsItemsAtTheFirstSeparatorAndBuildsLowerCaseSpritePaths)
{
    EXPECT_EQ(RichText::itemKind("Stat::UnitHP"), "Stat");
    EXPECT_EQ(RichText::itemValue("Stat::UnitHP"), "UnitHP");
    EXPECT_EQ(RichText::itemValue("Sprite::a::b"), "a::b");
    EXPECT_EQ(RichText::itemKind("plain text"), "plain text");
    EXPECT_EQ(RichText::itemValue("plain text"), "");
    EXPECT_EQ(RichText::itemKind(""), "");

    EXPECT_EQ(RichText::spritePath("menu_common+backbutton"), "res/sprites/menu_common/sprite_backbutton/sprite.dds");
    EXPECT_EQ(RichText::spritePath("SCORESUM_PORTRAITS+SCORESUM_PORTRAIT_TAVRIN"),
              "res/sprites/scoresum_portraits/sprite_scoresum_portrait_tavrin/sprite.dds");
    // A name without a plus has no folder part and gives an empty path, as do the names below with
    // separators, dots or a colon.
    EXPECT_EQ(RichText::spritePath("no_plus"), "");
    for (const char* outside : {"../../etc+passwd", "menu+../x", "a/b+c", "a+b\\c", "c:+x"})
        EXPECT_EQ(RichText::spritePath(outside), "") << outside;
    EXPECT_EQ(RichText::spritePath(""), "");

    // Reading stops at the first character that is not part of the number, and text without a
    // leading number gives 0.
    EXPECT_EQ(RichText::readInteger("42abc"), 42);
    EXPECT_EQ(RichText::readInteger("-3"), -3);
    EXPECT_EQ(RichText::readInteger("x"), 0);
}

} // namespace
