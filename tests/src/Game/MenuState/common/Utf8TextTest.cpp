// Wide text from UTF-8, including names from another machine that end in the middle of a sequence
// or have no terminator inside their buffer.
#include <gtest/gtest.h>

#include "src/Game/MenuState/common/Utf8Text.h"

namespace {

TEST(Utf8TextTest, EachSequenceGivesOneUnit)
{
    struct Case {
        const char* text;
        std::u16string expected;
    } cases[] = {
        {"abc", u"abc"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xE2\x82\xAC!", u"\u20AC!"},
        {"\xF0\x9F\x98\x80", std::u16string(1, char16_t(0xF600))},   // U+1F600 keeps its low 16 bits
        {"\x80x", u"\u0080x"},                                        // a stray continuation byte
        {"", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8ToWide(c.text), c.expected) << c.text;
}

TEST(Utf8TextTest, TextCutInsideASequenceStopsThere)
{
    // The terminator inside a three-byte sequence: nothing past it is read.
    const char cut[] = {'o', 'k', '\xE2', '\x82', '\0', 'X', 'Y', 'Z', '\0'};
    EXPECT_EQ(utf8ToWide(cut), u"ok");
    // A name that fills its buffer without a terminator: the buffer's end is the text's end.
    const char full[4] = {'a', 'b', 'c', '\xC3'};
    EXPECT_EQ(utf8ToWide(full, sizeof full), u"abc");
    const char exact[3] = {'a', '\xC3', '\xA9'};
    EXPECT_EQ(utf8ToWide(exact, sizeof exact), u"a\u00E9");
}

}  // namespace
