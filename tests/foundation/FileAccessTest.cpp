/*
 * Checks the way from a path to bytes in memory: spelling, loading, the digest test, streams and
 * the disk helpers. Tests built on DataFolder run in a new temporary folder with an empty manifest
 * and the digest test on, and quit requests are only counted in g_quitRequests. A test writes its
 * files, then either lists their digests, switches the digest test off or asks for an unchecked
 * load; otherwise the load fails and counts a quit. Data loaded without a caller's buffer has to
 * be freed with alignedFree.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FileFixture.h"
#include "engine/core/PMemory.h"
#include "engine/scene/PStream.h"
#include "foundation/DataDigest.h"
#include "foundation/FileAccess.h"
#include "foundation/HIOStream.h"
#include "foundation/IEngine.h"

namespace {

using namespace testdata;

class FileAccess : public DataFolder {};

// Copies by length rather than up to the first zero, so the added zero byte takes part in
// comparisons. The data is still the caller's to free.
std::string loaded(void* data, uint32_t length)
{
    return std::string(static_cast<const char*>(data), length);
}

TEST(NormalizeResourcePath, DropsOneLeadingDotPartAndSlashAndTurnsBackslashes)
{
    // One or two leading dots go, then one slash, and letter case is kept: ./RES\X\A.BIN becomes
    // RES/X/A.BIN. A dot without a slash goes too, so .x becomes x.
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {{"./RES\\X\\A.BIN", "RES/X/A.BIN"}, {"../res/a", "res/a"}, {"/res/a", "res/a"},
                          {"\\res\\a", "res/a"},         {".x", "x"},            {"res/a", "res/a"}};
    for (const Case& c : cases) {
        char out[260];
        ASSERT_TRUE(normalizeResourcePath(c.in, out, sizeof out)) << c.in;
        EXPECT_STREQ(out, c.out);
    }
    char out[260];
    // 260 characters need 261 bytes with the terminator and are refused; dropping one leaves 259,
    // which just fits.
    const std::string tooLong(260, 'a');
    EXPECT_FALSE(normalizeResourcePath(tooLong.c_str(), out, sizeof out));
    EXPECT_TRUE(normalizeResourcePath(tooLong.substr(1).c_str(), out, sizeof out));
}

TEST_F(FileAccess, DiskFilesLoadWithATrailingZeroUnderEverySpelling)
{
    writeFile("res/sys/board.dat", "0123456789");
    // The last argument of loadFile is false below, so the digest is tested and the file must be
    // listed. One record has to serve all five spellings.
    loadManifest(manifestRecord("res/sys/board.dat", "0123456789"));
    for (const char* path : {"res/sys/board.dat", "./res\\sys\\board.dat", "../res/sys/board.dat", "/res/sys/board.dat",
                             "RES/SYS/BOARD.DAT"}) {
        uint32_t length = 0;
        void* data = IEngine::loadFile(path, &length, nullptr, 0, false);
        ASSERT_NE(data, nullptr) << path;
        EXPECT_EQ(length, 11u);
        // The explicit 11 takes in the literal's own terminator, to match the zero that the loader
        // adds.
        EXPECT_EQ(loaded(data, length), std::string("0123456789", 11));
        ZEMA::alignedFree(data);
    }
    EXPECT_EQ(g_quitRequests, 0);
}

TEST_F(FileAccess, CallerBufferReceivesTheBytesOrNothingWhenTooSmall)
{
    writeFile("a.txt", "hello");
    // Exactly five letters and the added zero. With 5 bytes the text alone would fit, but the load
    // below is still refused.
    char buffer[6];
    uint32_t length = 0;
    EXPECT_EQ(IEngine::loadFile("a.txt", &length, buffer, sizeof buffer, true), buffer);
    EXPECT_EQ(length, 6u);
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(IEngine::loadFile("a.txt", &length, buffer, 5, true), nullptr);
    EXPECT_EQ(IEngine::loadFile("missing.txt", &length, nullptr, 0, true), nullptr);
    writeFile("empty.txt", "");
    // An empty file counts as a failed load, just like a missing one.
    EXPECT_EQ(IEngine::loadFile("empty.txt", &length, nullptr, 0, true), nullptr);
    EXPECT_EQ(g_quitRequests, 0);
}

TEST_F(FileAccess, PathsLeavingTheDataFolderAreRefused)
{
    writeFile("inside/a.txt", "x");
    // Placed beside the test folder and named after it, so that parallel runs do not collide.
    writeFile("../" + m_folder.filename().string() + "-outside.txt", "y");
    void* inside = loadFileUnchecked("inside/a.txt");
    EXPECT_NE(inside, nullptr);
    ZEMA::alignedFree(inside);
    // Any inner .. is refused, even when the path ends up inside. Only one leading part is
    // dropped, so ../../ still leaves a .. and //tmp still leaves an absolute path.
    for (const std::string& path : std::initializer_list<std::string>{"inside/../inside/a.txt", "../../" + m_folder.filename().string() + "-outside.txt",
                                   "//tmp/" + m_folder.filename().string() + "-outside.txt"})
        EXPECT_EQ(IEngine::openFileStream(path.c_str()), nullptr) << path;
    // This file lies outside m_folder, so TearDown would not remove it.
    std::filesystem::remove(m_folder.string() + "-outside.txt");
}

TEST_F(FileAccess, DigestFailureDiscardsTheDataAndRequestsQuit)
{
    writeFile("res/a.xml", "<a/>");
    writeFile("res/b.xml", "<b/>");
    // The record for b.xml is made over <B/> while the disk holds <b/>, so its digest cannot
    // match.
    loadManifest(manifestRecord("res/a.xml", "<a/>") + manifestRecord("res/b.xml", "<B/>"));

    void* good = loadFileChecked("res/a.xml");
    EXPECT_NE(good, nullptr);
    ZEMA::alignedFree(good);
    EXPECT_EQ(g_quitRequests, 0);

    char buffer[16];
    // Filled with a value other than zero, so that a zero afterwards proves the wipe.
    std::memset(buffer, 'z', sizeof buffer);
    uint32_t length = 0;
    EXPECT_EQ(IEngine::loadFile("res/b.xml", &length, buffer, sizeof buffer, false), nullptr);
    EXPECT_EQ(buffer[0], 0);   // the caller's copy is wiped
    EXPECT_EQ(g_quitRequests, 1);

    // Unlisted files fail too; the unchecked loader and a switched-off test let them through.
    writeFile("res/c.xml", "<c/>");
    EXPECT_EQ(loadFileChecked("res/c.xml"), nullptr);
    EXPECT_EQ(g_quitRequests, 2);
    void* unchecked = loadFileUnchecked("res/b.xml");
    EXPECT_NE(unchecked, nullptr);
    ZEMA::alignedFree(unchecked);
    // The switch holds for the whole process; the fixture's TearDown puts the earlier setting
    // back.
    setDataDigestTestEnabled(false);
    void* off = loadFileChecked("res/c.xml");
    EXPECT_NE(off, nullptr);
    ZEMA::alignedFree(off);
    EXPECT_EQ(g_quitRequests, 2);
}

TEST_F(FileAccess, StreamsOverLoadedFiles)
{
    // The length is given as 10 so that the string takes exactly these bytes.
    writeFile("f.bin", std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A", 10));
    setDataDigestTestEnabled(false);
    HIOStream* stream = openHIOStream("f.bin", byteOrderLittle);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->size(), 11u);
    EXPECT_EQ(stream->data()[10], 0);
    // Bytes 01 02 03 04 with the lowest first make 0x04030201.
    EXPECT_EQ(stream->readU32(), 0x04030201u);
    delete stream;
    EXPECT_EQ(openHIOStream("none.bin", byteOrderLittle), nullptr);

    // The stream is given this buffer to load into, so it is deleted while the buffer is still in
    // scope.
    char buffer[32];
    ZEMA::PStream* memory = IEngine::openMemoryStream("f.bin", buffer, sizeof buffer);
    ASSERT_NE(memory, nullptr);
    uint8_t first = 0;
    EXPECT_EQ(memory->read(&first, 1), 1u);
    EXPECT_EQ(first, 1);
    delete memory;
    ZEMA::PStream* owned = IEngine::openMemoryStream("f.bin", nullptr, 0);
    ASSERT_NE(owned, nullptr);
    delete owned;

    ZEMA::PStream* file = IEngine::openFileStream(".\\f.bin");
    ASSERT_NE(file, nullptr);
    delete file;
    EXPECT_EQ(IEngine::openFileStream("none.bin"), nullptr);
}

TEST_F(FileAccess, DiskHelpers)
{
    EXPECT_EQ(makeDirectories("one\\two\\three"), 0);
    // Despite its name, diskFileExists is true for folders as well.
    EXPECT_TRUE(diskFileExists("one/two/three"));
    EXPECT_TRUE(diskFileExists("one\\two"));
    EXPECT_EQ(makeDirectories("one\\two\\three"), 0);   // existing parts are fine
    writeFile("blocker", "x");
    // A plain file stands where a folder is needed, so the result must not be 0.
    EXPECT_NE(makeDirectories("blocker\\sub"), 0);
    EXPECT_FALSE(diskFileExists("nothing"));
    // Only archives count for fileExists.
    EXPECT_FALSE(IEngine::fileExists("blocker"));

    EXPECT_EQ(trimBlanks(u"  a b  "), u"a b");
    EXPECT_EQ(trimBlanks(u"   "), u"");
    // Only spaces are trimmed: the leading tab stays while the trailing space goes.
    EXPECT_EQ(trimBlanks(u"\tx "), u"\tx");
}

} // namespace
