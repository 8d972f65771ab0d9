/*
 * Checks the string store by compiling small sources into binary files, or building damaged ones
 * byte by byte, then loading them and looking strings up. The fixture makes a temporary folder the
 * current one, because the loader finds its files from there. Loading needs the ready flag, so the
 * tests set it before they load. The store and the folder are shared by the whole suite, so each
 * test writes the files it relies on. The last two tests need no files: they cover the UTF-8
 * conversion and the sources the compiler must refuse.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LocaleCompiler.h"
#include "foundation/DataDigest.h"
#include "foundation/Locale/ILocale.h"

namespace {
namespace fs = std::filesystem;

class LocaleFiles : public ::testing::Test {
protected:
    // Runs once for the suite. The process id in the folder name keeps tests that run in parallel
    // processes apart.
    static void SetUpTestSuite() {
        setDataDigestTestEnabled(false);
        root = fs::temp_directory_path() / ("tw_locale_" + std::to_string(::getpid()));
        fs::create_directories(root / "res" / "locales");
        previous = fs::current_path();
        fs::current_path(root);
    }
    static void TearDownTestSuite() {
        // Leaves the folder before deleting it, so that the process is not left with a removed
        // current directory.
        fs::current_path(previous);
        fs::remove_all(root);
        Locale::clear();
    }
    // The stream closes when the function returns, so the bytes are on disk before a test calls
    // load.
    static void writeBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(root / "res" / "locales" / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    }
    // A failed ASSERT in here ends just this helper; the calling test carries on with whatever
    // file was there before.
    static void compile(const std::string& source, int32_t fileId, const std::string& name) {
        std::vector<std::u16string> strings;
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(parseLocaleSource(source, strings, error)) << error;
        ASSERT_TRUE(buildLocaleFile(strings, fileId, bytes, error)) << error;
        writeBytes(name, bytes);
    }
    static fs::path root;
    static fs::path previous;
};
fs::path LocaleFiles::root;
fs::path LocaleFiles::previous;

// Layout: two 32-bit counts, then the 16-bit offsets, then the 16-bit text, low byte first. The
// counts are written as given and never compared with the vectors, which lets a test claim more or
// less than the file holds.
std::vector<uint8_t> rawFile(int32_t units, int32_t strings, const std::vector<uint16_t>& offsets,
                             const std::vector<uint16_t>& text) {
    std::vector<uint8_t> b;
    auto put16 = [&](uint32_t v) {
        b.push_back((uint8_t)v);
        b.push_back((uint8_t)(v >> 8));
    };
    put16((uint32_t)units & 0xFFFF);
    put16((uint32_t)units >> 16);
    put16((uint32_t)strings & 0xFFFF);
    put16((uint32_t)strings >> 16);
    for (uint16_t o : offsets) put16(o);
    for (uint16_t t : text) put16(t);
    return b;
}

// Runs before any test that sets the ready flag, which is never cleared (CTest runs each test in a
// process of its own; a whole-program run keeps the declaration order).
TEST_F(LocaleFiles, LoadsNothingBeforeTheGameIsReadyButRemembersTheRequest) {
    compile("0\tHello\n", 0, "0.en");
    // The file on disk is well formed, so the refusal comes from the missing ready flag.
    EXPECT_FALSE(Locale::load(0, 0));
    EXPECT_EQ(Locale::currentFile(), 0);
    EXPECT_EQ(Locale::currentLanguage(), 0);
    EXPECT_EQ(Locale::findString(0, 0), nullptr);
    Locale::setInitialised();
    EXPECT_TRUE(Locale::isInitialised());
}

TEST_F(LocaleFiles, RoundTripThroughTheCompilerWithTheFallBack) {
    Locale::setInitialised();
    // Ids 1 and 3 are left out on purpose and become "#1" and "#3". The source holds a backslash
    // before u00e9, which is no known escape: the backslash goes and the letters stay, while \t
    // turns into a tab.
    compile("@count 5\n0\tYes\n2\tNo \\u00e9\\tt\n4\tCaf\xc3\xa9 \xf0\x9f\x99\x82\n", 0, "0.en");
    compile("# group three\n1\tThird group\n", 12, "12.en");
    ASSERT_TRUE(Locale::load(0, 0));
    ASSERT_TRUE(Locale::load(12, 0));
    EXPECT_EQ(Locale::getString(0, 0), u"Yes");
    EXPECT_EQ(Locale::getString(0, 1), u"#1");
    EXPECT_EQ(Locale::getString(0, 2), u"No u00e9\tt");
    EXPECT_EQ(Locale::getString(0, 4), u"Caf\u00e9 \U0001F642");
    // This is the highest id, not the number of strings: five strings give 4, and a group that
    // does not exist gives -1.
    EXPECT_EQ(Locale::getNumLocales(0), 4);
    EXPECT_EQ(Locale::getString(3, 1), u"Third group");
    EXPECT_EQ(Locale::getString(3, 4), Locale::getString(0, 4)) << "beyond group 3 falls back to group 0";
    EXPECT_EQ(Locale::getString(2, 0), u"Yes") << "an empty group falls back to group 0";
    // findString looks in the given group alone, whereas getString goes on to group 0.
    EXPECT_EQ(Locale::findString(3, 4), nullptr);
    EXPECT_EQ(Locale::getString(3, -1), u"");
    EXPECT_EQ(Locale::getString(0, 99), u"");
    EXPECT_EQ(Locale::getString(7, 0), u"Yes");
    EXPECT_EQ(Locale::getNumLocales(9), -1);

    // Files 12 and 16 both belong to group 3, so loading 16 drops "Third group" as well.
    compile("0\tSixteen\n", 16, "16.en");
    ASSERT_TRUE(Locale::load(16, 0));
    EXPECT_EQ(Locale::getString(3, 0), u"Sixteen");
    EXPECT_EQ(Locale::findString(3, 1), nullptr) << "the later file of the group replaces the earlier";
}

TEST_F(LocaleFiles, RefusesAnInvalidLanguageAndDamagedFiles) {
    Locale::setInitialised();
    compile("0\tKeep\n", 9, "9.en");
    ASSERT_TRUE(Locale::load(9, 0));
    EXPECT_FALSE(Locale::load(9, 8));
    EXPECT_FALSE(Locale::load(9, -1));
    EXPECT_FALSE(Locale::load(9, 3)) << "no German file";
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"too many strings", rawFile(2, 49, std::vector<uint16_t>(49, 0), {65, 0})},
        {"too many units", rawFile(2805, 1, {0}, std::vector<uint16_t>(2805, 0))},
        {"negative count", rawFile(-1, 1, {0}, {65, 0})},
        {"offset beyond the text", rawFile(2, 2, {0, 2}, {65, 0})},
        {"cut short", rawFile(4, 1, {0}, {65, 0})},
        {"header only", {1, 0, 0}},
        {"strings without text", rawFile(0, 1, {0}, {})},
        // A 17-byte file whose string count is negative: nothing may be computed from it.
        {"negative string count", [] {
             // 8 header bytes, 8 of text and this one make 17. Doubled in 32 bits, the count
             // -0x7FFFFFF0 wraps to +32, so a size worked out from it could look plausible.
             std::vector<uint8_t> b = rawFile(4, -0x7FFFFFF0, {}, {65, 0, 66, 0});
             b.push_back(0);
             return b;
         }()},
    };
    for (const Case& c : cases) {
        // Each case overwrites the file that was loaded. "Keep" must survive, so a file has to be
        // checked in full before the store is touched.
        writeBytes("9.en", c.bytes);
        EXPECT_FALSE(Locale::load(9, 0)) << c.name;
        EXPECT_EQ(Locale::getString(3, 0), u"Keep") << c.name;
    }
}

// A text without its final 0 is read to its end, even when it fills its group's part of the store
// to the last unit: the next group's strings stay as they were.
TEST_F(LocaleFiles, ReadsAnUnterminatedLastStringToTheEndOfTheText) {
    Locale::setInitialised();
    compile("0\tNext group\n", 31, "31.en");
    ASSERT_TRUE(Locale::load(31, 0));
    // Both strings share one text: offset 0 reads "ABC" and offset 1 reads "BC", each stopping at
    // the end of the three units.
    writeBytes("9.en", rawFile(3, 2, {0, 1}, {65, 66, 67}));
    ASSERT_TRUE(Locale::load(9, 0));
    EXPECT_EQ(Locale::getString(3, 1), u"BC");
    EXPECT_EQ(Locale::getString(3, 0), u"ABC");

    // With every unit of group 3 in use there is no room for a final 0; one written past the end
    // would damage "Next group".
    std::vector<uint16_t> full(Locale::UNIT_CAPACITY[3], 'x');
    writeBytes("9.en", rawFile(Locale::UNIT_CAPACITY[3], 1, {0}, full));
    ASSERT_TRUE(Locale::load(9, 0));
    EXPECT_EQ(Locale::getString(3, 0), std::u16string(Locale::UNIT_CAPACITY[3], u'x'));
    EXPECT_EQ(Locale::getString(4, 0), u"Next group");
}

// Every lookup the player would see as "#<id>" or as nothing is logged, once per group and id.
TEST_F(LocaleFiles, LogsEachMissedLookupOnce) {
    Locale::setInitialised();
    // Of 44 slots just 40 and 42 have text, so 41 and 43 are misses inside the range and 700 is
    // beyond it. No other test here looks up these three ids, so an earlier miss cannot hide a
    // line.
    compile("@count 44\n40\tZero\n42\tTwo\n", 0, "0.en");
    ASSERT_TRUE(Locale::load(0, 0));
    compile("0\tSub\n", 1, "1.en");
    ASSERT_TRUE(Locale::load(1, 0));
    testing::internal::CaptureStdout();
    EXPECT_EQ(Locale::getString(0, 41), u"#41");
    EXPECT_EQ(Locale::getString(0, 41), u"#41");
    // The miss is logged under the group that was asked, 1, although the search ended in group 0.
    EXPECT_EQ(Locale::getString(1, 43), u"#43") << "through group 0";
    EXPECT_EQ(Locale::getString(1, 700), u"");
    EXPECT_EQ(Locale::getString(0, 700), u"");
    EXPECT_EQ(Locale::getString(1, 42), u"Two");
    // A negative id gives an empty string and no log line.
    EXPECT_EQ(Locale::getString(0, -1), u"");
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log,
              "Missed string lookup: group 0, id 41\n"
              "Missed string lookup: group 1, id 43\n"
              "Missed string lookup: group 1, id 700\n"
              "Missed string lookup: group 0, id 700\n");
}

TEST(LocaleText, Utf8OfLocalizedStrings) {
    // U+1F642 is a surrogate pair in UTF-16 and must come out as one four-byte sequence, not as
    // two of three bytes.
    EXPECT_EQ(Locale::toUtf8(u"Caf\u00e9 \U0001F642 \u20ac"), "Caf\xc3\xa9 \xf0\x9f\x99\x82 \xe2\x82\xac");
    EXPECT_EQ(Locale::toUtf8(u""), "");
}

TEST(LocaleCompiler, RejectsWhatTheGameCouldNotLoad) {
    std::vector<std::u16string> strings;
    std::vector<uint8_t> bytes;
    std::string error;
    // In order: a repeated id, an id that is no number, a space in place of the tab, a UTF-8
    // sequence cut after its first byte, and id 5 where a count of 2 allows 0 and 1.
    EXPECT_FALSE(parseLocaleSource("0\tA\n0\tB\n", strings, error));
    EXPECT_FALSE(parseLocaleSource("x\tA\n", strings, error));
    EXPECT_FALSE(parseLocaleSource("0 A\n", strings, error));
    EXPECT_FALSE(parseLocaleSource("0\t\xc3\n", strings, error));
    EXPECT_FALSE(parseLocaleSource("@count 2\n5\tA\n", strings, error));
    // Parsing accepts 41 strings because the limit depends on the group, which is known once
    // buildLocaleFile gets the file id: 31 is refused, 0 is accepted.
    ASSERT_TRUE(parseLocaleSource("@count 41\n", strings, error));
    EXPECT_FALSE(buildLocaleFile(strings, 31, bytes, error)) << "group 4 holds 40 strings";
    EXPECT_TRUE(buildLocaleFile(strings, 0, bytes, error));
    strings.assign(1, std::u16string(800, u'x'));
    EXPECT_FALSE(buildLocaleFile(strings, 8, bytes, error)) << "group 2 holds 708 units";
    EXPECT_FALSE(buildLocaleFile(strings, -1, bytes, error));
}
}  // namespace
