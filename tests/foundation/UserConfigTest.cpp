// The settings file: defaults, each key, the line grammar, damaged files and the exact file written.
#include <gtest/gtest.h>

#include <string>

#include "FileFixture.h"
#include "foundation/UserConfig.h"

namespace {

using testdata::readFile;
using testdata::writeFile;

class UserConfigTest : public testdata::DataFolder {};

TEST_F(UserConfigTest, AFreshStoreSavedAtOnceWritesSixLinesInKeyOrder)
{
    UserConfig config;
    config.save();
    // Keys come out in alphabetical order with CRLF line ends. A key without a value is still
    // written, with nothing after the "= "; only the two volumes have a non-empty default.
    EXPECT_EQ(readFile("userconfig.cfg"), "FULLSCREEN = \r\nMONITOR_ID = \r\nSCREEN_HEIGHT = \r\nSCREEN_WIDTH = \r\n"
                                          "VOLUME_MUSIC = 1\r\nVOLUME_SFX = 1\r\n");
}

TEST_F(UserConfigTest, AMissingFileFailsTheLoadButDeliversTheDefaults)
{
    UserConfig config;
    // Every output starts at something other than its default, so a value left untouched would
    // show up as a failure.
    std::u16string monitor = u"x";
    int32_t width = 5, height = 5;
    bool fullScreen = true;
    float sfx = 0.0f, music = 0.0f;
    EXPECT_FALSE(config.getAll(&monitor, &width, &height, &fullScreen, &sfx, &music));
    EXPECT_EQ(monitor, u"");
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_FALSE(fullScreen);
    EXPECT_EQ(sfx, 1.0f);
    EXPECT_EQ(music, 1.0f);
}

TEST_F(UserConfigTest, SetAllWritesTheExactFileAndGetAllReadsItBack)
{
    UserConfig writer;
    // setAll writes the file itself, with no separate save call. The backslashes are doubled only
    // in the C++ literal; the file holds them as they are.
    writer.setAll(u"\\\\.\\DISPLAY1", 1280, 720, true, 0.75f, 0.5f);
    EXPECT_EQ(readFile("userconfig.cfg"), "FULLSCREEN = true\r\nMONITOR_ID = \\\\.\\DISPLAY1\r\nSCREEN_HEIGHT = 720\r\n"
                                          "SCREEN_WIDTH = 1280\r\nVOLUME_MUSIC = 0.5\r\nVOLUME_SFX = 0.75\r\n");
    // A second object, so the values can only have come through the file. 0.75 and 0.5 are exact
    // in binary, which is why plain equality holds after the trip through text.
    UserConfig reader;
    std::u16string monitor;
    int32_t width = 0, height = 0;
    bool fullScreen = false;
    float sfx = 0.0f, music = 0.0f;
    EXPECT_TRUE(reader.getAll(&monitor, &width, &height, &fullScreen, &sfx, &music));
    EXPECT_EQ(monitor, u"\\\\.\\DISPLAY1");
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
    EXPECT_TRUE(fullScreen);
    EXPECT_EQ(sfx, 0.75f);
    EXPECT_EQ(music, 0.5f);
}

TEST_F(UserConfigTest, LineGrammar)
{
    struct Case {
        const char* file;
        const char16_t* key;
        const char16_t* expected;
    };
    // Each row is a whole file, and an expected "1" or "" is the default left in place. Empty
    // pieces between "=" signs are passed over: "==MONITOR_ID==m" gives the key MONITOR_ID and the
    // value m, while "a=b" loses its b as a third piece. The last row also shows that a final line
    // needs no line end.
    const Case cases[] = {
        {"VOLUME_SFX=0.5", u"VOLUME_SFX", u"0.5"},
        {"   VOLUME_SFX   =   0.5   \r\n", u"VOLUME_SFX", u"0.5"},
        {"volume_sfx = 0.5\r\n", u"VOLUME_SFX", u"1"},             // keys are case-sensitive
        {"VOLUME_MUSIC =\r\n", u"VOLUME_MUSIC", u"1"},             // an empty value keeps the old one
        {"VOLUME_MUSIC =    \r\n", u"VOLUME_MUSIC", u"1"},
        {"MONITOR_ID = a=b\r\n", u"MONITOR_ID", u"a"},             // lost after a second "="
        {"MONITOR_ID =\tscreen\r\n", u"MONITOR_ID", u"\tscreen"},  // tabs are not blanks
        {"==MONITOR_ID==m\r\n", u"MONITOR_ID", u"m"},
        {"MONITOR_ID a\r\n", u"MONITOR_ID", u""},                  // no "=": ignored
        {"SCREEN_WIDTH = 800\r\nSCREEN_WIDTH = 1024\r\n", u"SCREEN_WIDTH", u"1024"},  // the later line wins
        {"UNKNOWN = 3\r\nFULLSCREEN = true", u"FULLSCREEN", u"true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeFile("userconfig.cfg", c.file);
        // A new object for each row, so no value carries over from the row before.
        UserConfig config;
        // Loading succeeds whenever the file can be read, even if every line in it is ignored.
        EXPECT_TRUE(config.load());
        EXPECT_EQ(config.getString(c.key), c.expected);
        // A key outside the known set is dropped on load: the last row sets UNKNOWN to 3 and it
        // still reads as empty.
        EXPECT_EQ(config.getString(u"UNKNOWN"), u"");
    }
}

TEST_F(UserConfigTest, ReadingValuesByType)
{
    UserConfig config;
    // A number is read from the front of the text: leading blanks and a sign are accepted and
    // whatever follows the digits is ignored. Text that does not begin with a number gives 0.
    config.setString(UserConfig::SCREEN_WIDTH, u"1280px");
    EXPECT_EQ(config.getInt(UserConfig::SCREEN_WIDTH), 1280);
    config.setString(UserConfig::SCREEN_WIDTH, u"  -42");
    EXPECT_EQ(config.getInt(UserConfig::SCREEN_WIDTH), -42);
    config.setString(UserConfig::SCREEN_WIDTH, u"x1280");
    EXPECT_EQ(config.getInt(UserConfig::SCREEN_WIDTH), 0);
    // Too large for 32 bits, and the result is 0 rather than the nearest limit.
    config.setString(UserConfig::SCREEN_WIDTH, u"99999999999");
    EXPECT_EQ(config.getInt(UserConfig::SCREEN_WIDTH), 0) << "not a 32-bit number";
    // Only the exact text "true" counts as true; capitals, "1" and a trailing blank all read as
    // false.
    for (const char16_t* text : {u"TRUE", u"1", u"true ", u""}) {
        config.setString(UserConfig::FULLSCREEN, text);
        EXPECT_FALSE(config.getBool(UserConfig::FULLSCREEN));
    }
    // The exponent belongs to the number and "db" is ignored: 2.5e-1 is 0.25.
    config.setString(UserConfig::VOLUME_SFX, u"2.5e-1db");
    EXPECT_EQ(config.getFloat(UserConfig::VOLUME_SFX), 0.25f);
    config.setString(UserConfig::VOLUME_SFX, u"inf");
    EXPECT_EQ(config.getFloat(UserConfig::VOLUME_SFX), 0.0f);
    // The text is a good number, so the 0 comes from the key and not from the value.
    config.setString(u"OTHER", u"12");
    EXPECT_EQ(config.getInt(u"OTHER"), 0) << "a key without a type reads 0";
    // Floats are stored as text with six digits, so a value set this way may not come back bit for
    // bit.
    config.setFloat(UserConfig::VOLUME_SFX, 0.333333333f);
    EXPECT_EQ(config.getString(UserConfig::VOLUME_SFX), u"0.333333");
}

// A damaged file loads the defaults for what it cannot read: bad numbers, binary bytes and huge
// lines leave the values as they were; volumes outside 0..1 are held to that range.
TEST_F(UserConfigTest, ADamagedFileKeepsTheDefaultsForWhatItCannotRead)
{
    std::string file = "VOLUME_SFX = loud\r\nVOLUME_MUSIC = nan\r\nSCREEN_WIDTH = wide\r\nFULLSCREEN = yes\r\n";
    // The length 16 is the 13 characters up to and including the blank after "=", plus three raw
    // bytes.
    file += std::string("MONITOR_ID = \x01\x02\xff", 16) + "\r\n";
    // More than a million digits on one line.
    file += "SCREEN_HEIGHT = " + std::string(1 << 20, '7') + "\r\n";
    // The explicit length is needed because the text begins with a zero byte; without it the
    // string would be empty.
    file += std::string("\0\0\0=\0\n", 6);
    writeFile("userconfig.cfg", file);
    UserConfig config;
    EXPECT_TRUE(config.load());
    EXPECT_EQ(config.getFloat(UserConfig::VOLUME_SFX), 1.0f);
    EXPECT_EQ(config.getFloat(UserConfig::VOLUME_MUSIC), 1.0f);
    EXPECT_EQ(config.getString(UserConfig::SCREEN_WIDTH), u"");
    EXPECT_EQ(config.getString(UserConfig::FULLSCREEN), u"");
    EXPECT_EQ(config.getString(UserConfig::MONITOR_ID), u"");
    EXPECT_EQ(config.getInt(UserConfig::SCREEN_HEIGHT), 0) << "a huge number is no 32-bit number";
    // Only an upper bound is checked, so either dropping the huge value or cutting it short would
    // pass.
    EXPECT_LE(config.getString(UserConfig::SCREEN_HEIGHT).size(), 1024u);

    // Loaded into the same object, so these values replace what the first file left. The byte 0xE9
    // becomes the single character U+00E9 and is not taken as part of a UTF-8 sequence.
    writeFile("userconfig.cfg", "VOLUME_SFX = 7\r\nVOLUME_MUSIC = -0.5\r\nMONITOR_ID = caf\xe9\r\n");
    EXPECT_TRUE(config.load());
    // Kept as written; the start-up clamps them to 0..1 when it applies them.
    EXPECT_EQ(config.getFloat(UserConfig::VOLUME_SFX), 7.0f);
    EXPECT_EQ(config.getFloat(UserConfig::VOLUME_MUSIC), -0.5f);
    EXPECT_EQ(config.getString(UserConfig::MONITOR_ID), u"caf\u00e9") << "8-bit characters are kept";
}

TEST_F(UserConfigTest, TheSingletonIsMadeOnFirstUse)
{
    // An earlier test may have left an instance behind, so the test starts by removing it.
    // getInstance then makes one, and createInstance returns that same object instead of a second.
    UserConfig::destroyInstance();
    UserConfig* first = UserConfig::getInstance();
    EXPECT_EQ(UserConfig::createInstance(), first);
    UserConfig::destroyInstance();
}

}  // namespace
