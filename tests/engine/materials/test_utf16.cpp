// UTF-8 to UTF-16: surrogate pairs, the terminator and the output's capacity, the refusals, and the
// file layer opening names through the same conversion.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/materials/PShaderProgram.h"
#include "engine/scene/PStream.h"

using namespace ZEMA;

namespace {

struct Conversion {
    const char* text;
    uint32_t capacity;
    int32_t result;
    std::u16string units;   // what the output holds, the terminator included when it was written
};

TEST(Utf8ToUtf16, UnitsTerminatorCapacityAndRefusals)
{
    const Conversion cases[] = {
        {"ab", 8, 3, std::u16string(u"ab\0", 3)},
        {"\xC3\xA9", 8, 2, std::u16string(u"\u00e9\0", 2)},
        {"\xE2\x82\xAC", 8, 2, std::u16string(u"\u20ac\0", 2)},
        {"\xF0\x9F\x98\x80", 8, 3, std::u16string(u"\xD83D\xDE00\0", 3)},
        {"", 8, 1, std::u16string(1, u'\0')},
        // Lead bytes below 0xC0 stand for themselves.
        {"\x85", 8, 2, std::u16string(u"\u0085\0", 2)},
        // Output full before the terminator: the count without one.
        {"abc", 3, 3, u"abc"},
        {"abc", 2, 2, u"ab"},
        // A pair that does not fit stops the conversion.
        {"a\xF0\x9F\x98\x80", 2, -2, std::u16string(u"a\0", 2)},
        {"a\xF0\x9F\x98\x80", 3, 3, u"a\xD83D\xDE00"},
        {"a\xF0\x9F\x98\x80", 4, 4, std::u16string(u"a\xD83D\xDE00\0", 4)},
        // Surrogate code points, values above 0x10FFFF and 5- and 6-byte forms are refused.
        {"a\xED\xA0\x80", 8, -2, std::u16string(u"a\0", 2)},
        {"\xF4\x90\x80\x80", 8, -1, std::u16string(1, u'\0')},
        {"\xF8\x88\x80\x80\x80", 8, -1, std::u16string(1, u'\0')},
        {"\xFC\x84\x80\x80\x80\x80", 8, -1, std::u16string(1, u'\0')},
        // A sequence cut short by the end of the text never reads past it.
        {"x\xE2\x82", 8, -2, std::u16string(u"x\0", 2)},
        {"\xC3", 8, -1, std::u16string(1, u'\0')},
    };
    for (const Conversion& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<char16_t> out(c.capacity + 1, u'#');
        const int32_t result = utf8ToUtf16(out.data(), c.text, out.data() + c.capacity);
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.units, std::u16string(out.data(), c.units.size()));
        EXPECT_EQ(u'#', out[c.units.size()]) << "nothing beyond what was written";
    }
    char16_t out[4];
    EXPECT_EQ(0, utf8ToUtf16(nullptr, "a", out + 4));
    EXPECT_EQ(0, utf8ToUtf16(out, nullptr, out + 4));
    EXPECT_EQ(0, utf8ToUtf16(out + 2, "a", out + 1));
    EXPECT_EQ(0, utf8ToUtf16(out, "a", out));
}

TEST(Utf8ToUtf16, FileNamesOpenThroughTheConversion)
{
    char pattern[] = "/tmp/tw_utf16_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::filesystem::path folder = pattern;
    const std::string name = "caf\xC3\xA9-\xF0\x9F\x98\x80.bin";
    std::ofstream(folder / name) << "ok";

    PFileStream found(name.c_str(), pattern, true);
    EXPECT_EQ(P_OK, found.status());
    // A name that is not UTF-8 opens nothing.
    PFileStream refused("bad\xED\xA0\x80.bin", pattern, true);
    EXPECT_NE(P_OK, refused.status());
    found.close();
    std::filesystem::remove_all(folder);
}

} // namespace
