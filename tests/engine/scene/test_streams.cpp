// Byte streams: buffered reads, peeks, skips and writes over a recording test stream, memory
// streams and file streams.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "engine/core/PMemory.h"
#include "engine/scene/PStream.h"

namespace fs = std::filesystem;
using namespace ZEMA;

namespace {

// A source of `size` bytes (byte i = i * 7 + 3) that records where each raw read went.
class RecordingStream : public PStream {
public:
    RecordingStream(uint32_t size, uint32_t bufferSize, uint32_t alignment)
        : PStream("recording", nullptr, bufferSize, alignment), m_size(size)
    {
        // This source has no open step, so the constructor itself marks the stream as ready.
        m_status = P_OK;
    }
    // Delivers fewer bytes than asked near the end and 0 at the end. Comparing the destination
    // with m_buffer shows whether the base class is filling its own buffer or reading straight
    // into the caller's memory.
    uint32_t readRaw(void* destination, uint32_t length) override
    {
        const uint32_t n = std::min(length, m_size - m_position);
        for (uint32_t i = 0; i < n; ++i)
            static_cast<uint8_t*>(destination)[i] = byteAt(m_position + i);
        m_position += n;
        (destination == m_buffer ? bufferedReads : directReads)++;
        return n;
    }
    // Refuses a skip past the end without moving. The subtraction cannot wrap, since neither
    // method that advances m_position lets it pass m_size.
    bool skipRaw(uint32_t distance) override
    {
        if (m_size - m_position < distance)
            return false;
        m_position += distance;
        return true;
    }
    // Appends to a separate record and leaves m_position and m_size alone, so write tests can use
    // a source of size 0. The source pointer tells buffered from direct writes, as in readRaw.
    bool writeRaw(const void* source, uint32_t length) override
    {
        written.insert(written.end(), static_cast<const uint8_t*>(source), static_cast<const uint8_t*>(source) + length);
        (source == m_buffer ? bufferedWrites : directWrites)++;
        return true;
    }
    bool closeRaw() override { return true; }
    bool isOpen() const override { return true; }
    bool open(const char*, const char*, bool) override { return true; }

    // The cast keeps the low 8 bits: byte 40 is 283 - 256 = 27. Because 7 is odd, any 256 bytes in
    // a row are all different, so a read that lands a few bytes off is noticed.
    static uint8_t byteAt(uint32_t i) { return static_cast<uint8_t>(i * 7 + 3); }

    // These count raw calls, not bytes, so one large direct read adds 1.
    int bufferedReads = 0, directReads = 0, bufferedWrites = 0, directWrites = 0;
    std::vector<uint8_t> written;

private:
    uint32_t m_size;
    uint32_t m_position = 0;
};

// start is the stream offset of bytes[0]. A failed ASSERT leaves this helper but not the test that
// called it.
void expectPattern(const uint8_t* bytes, uint32_t count, uint32_t start)
{
    for (uint32_t i = 0; i < count; ++i)
        ASSERT_EQ(bytes[i], RecordingStream::byteAt(start + i)) << "at " << start + i;
}

TEST(Stream, ConstructionRaisesTheBufferButKeepsTheAlignment)
{
    // A requested buffer of 512 comes out as 2048, and an alignment of 0 as 512. The second stream
    // asks for 4096 and 64 and gets both unchanged.
    RecordingStream stream(0, 512, 0);
    EXPECT_EQ(stream.bufferSize(), 2048u);
    EXPECT_EQ(stream.alignment(), 512u);
    RecordingStream fresh(0, 4096, 64);
    EXPECT_EQ(fresh.bufferSize(), 4096u);
    EXPECT_EQ(fresh.alignment(), 64u);
}

TEST(Stream, AlignedLargeReadsBypassTheBufferAndUnalignedOnesNever)
{
    constexpr uint32_t SIZE = 20000;
    alignas(64) static uint8_t target[SIZE + 64];

    RecordingStream aligned(SIZE, 2048, 64);
    EXPECT_EQ(aligned.read(target, 100), 100u);   // the first fill is always buffered
    // 100 + 1948 is exactly one buffer of 2048, so the next read starts with the buffer used up
    // and an aligned target, the state in which it can go direct. It must also continue at offset
    // 2048.
    EXPECT_EQ(aligned.read(target, 1948), 1948u);
    EXPECT_EQ(aligned.read(target, 10000), 10000u);
    expectPattern(target, 10000, 2048);
    EXPECT_EQ(aligned.directReads, 1);

    RecordingStream unaligned(SIZE, 2048, 64);
    // One byte off the 64-byte alignment is enough to send all 20000 bytes through the buffer. The
    // request is 10 bytes too long, so the short count is tested as well.
    EXPECT_EQ(unaligned.read(target + 1, SIZE + 10), SIZE);
    expectPattern(target + 1, SIZE, 0);
    EXPECT_EQ(unaligned.directReads, 0);
    EXPECT_EQ(unaligned.read(target, 1), 0u);
    EXPECT_EQ(unaligned.readByte(), -1);
}

TEST(Stream, SkipThenReadContinuesAtTheRightByte)
{
    RecordingStream stream(10000, 2048, 16);
    uint8_t bytes[16];
    EXPECT_EQ(stream.read(bytes, 10), 10u);
    // The skip is longer than what the first fill of the buffer left over, so it also has to move
    // the source. 10 + 5000 puts the next read at 5010.
    EXPECT_TRUE(stream.skip(5000));
    EXPECT_EQ(stream.read(bytes, 16), 16u);
    expectPattern(bytes, 16, 5010);
    EXPECT_FALSE(stream.skip(100000));   // a whole-buffer skip past the end fails

    // Here the source ends inside a skip. After 10 + 2500 + 1 bytes 489 remain, so skip(1000) runs
    // out of data yet succeeds, while the skip after it finds nothing and fails.
    RecordingStream shortSource(3000, 2048, 16);
    EXPECT_EQ(shortSource.read(bytes, 10), 10u);
    EXPECT_TRUE(shortSource.skip(2500));
    EXPECT_EQ(shortSource.readByte(), RecordingStream::byteAt(2510));
    EXPECT_TRUE(shortSource.skip(1000));   // the data ends early: still true
    EXPECT_FALSE(shortSource.skip(1));     // nothing left
}

TEST(Stream, PeekDoesNotConsume)
{
    RecordingStream stream(5, 2048, 16);
    uint8_t bytes[8] = {};
    uint32_t delivered = 0;
    // Asking for more than the source holds is an error, but the count still reports the 5 bytes
    // available. The final read starts at byte 0, which shows that none of the three peeks moved
    // the position.
    EXPECT_EQ(stream.peek(bytes, 8, &delivered), P_ERR_INSUFFICIENT_DATA);
    EXPECT_EQ(delivered, 5u);
    EXPECT_EQ(stream.peek(nullptr, 1, nullptr), P_ERR_NULL_POINTER);
    EXPECT_EQ(stream.peek(bytes, 4, &delivered), P_OK);
    EXPECT_EQ(stream.read(bytes, 8), 5u);
    expectPattern(bytes, 5, 0);
}

TEST(Stream, WritesGoThroughTheBufferOrStraightFromAlignedSources)
{
    alignas(64) static uint8_t source[9000];
    for (uint32_t i = 0; i < sizeof(source); ++i)
        source[i] = RecordingStream::byteAt(i);

    RecordingStream stream(0, 2048, 64);
    // Starting at source + 1 keeps the sources off the 64-byte alignment, so no write may bypass
    // the buffer. It also explains the pattern start of 1 in the check below.
    EXPECT_TRUE(stream.write(source + 1, 100));
    EXPECT_TRUE(stream.write(source + 101, 5000));   // tops up one buffer, then an unaligned source
    EXPECT_TRUE(stream.write(source + 5101, 0));
    // Part of the data is still in the buffer until close() passes it on, so the written bytes are
    // compared after it.
    EXPECT_TRUE(stream.close());
    ASSERT_EQ(stream.written.size(), 5100u);
    expectPattern(stream.written.data(), 5100, 1);
    EXPECT_EQ(stream.directWrites, 0);

    RecordingStream direct(0, 2048, 64);
    // 4106 bytes are two buffers of 2048 and 10 more. The aligned source gives two direct writes,
    // and the total is checked after close(), once the remaining bytes are out.
    EXPECT_TRUE(direct.write(source, 4096 + 10));
    EXPECT_EQ(direct.directWrites, 2);
    direct.close();
    EXPECT_EQ(direct.written.size(), 4106u);
}

TEST(Stream, CollapsedCharactersTurnBlankRunsIntoOneSpace)
{
    char text[] = "a \t\r\n b\n\nc";
    // sizeof(text) - 1 leaves out the terminator, which would otherwise be read as a
    // tenth-or-later character of the text.
    PMemoryStream stream(text, sizeof(text) - 1, false, nullptr);
    std::string collapsed;
    // c is an int so that the negative end value stays distinct from any character.
    for (int c; (c = stream.readCharCollapsed(true)) >= 0;)
        collapsed += static_cast<char>(c);
    EXPECT_EQ(collapsed, "a b c");
}

TEST(Stream, ReadAllOfAnEmptyStreamGivesTheTerminatorAlone)
{
    RecordingStream empty(0, 2048, 16);
    // Starts at a value the call cannot produce here, so the 1 below must have been written by
    // readAll.
    uint32_t size = 99;
    // With true a terminator is added and counted in the size, hence 1 for an empty stream. The
    // caller owns the returned block and releases it with alignedFree.
    uint8_t* block = static_cast<uint8_t*>(empty.readAll(&size, true));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(block[0], 0);
    alignedFree(block);

    RecordingStream big(5000, 2048, 16);
    uint8_t first[3];
    big.read(first, 3);
    // readAll takes what is left from the current position: 5000 - 3 = 4997 bytes, with no
    // terminator this time.
    block = static_cast<uint8_t*>(big.readAll(&size, false));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 4997u);
    expectPattern(block, 4997, 3);
    alignedFree(block);
}

TEST(MemoryStream, SeeksClampAndCountFromTheLastByte)
{
    char data[] = "abcdef";
    PMemoryStream stream(data, 6, false, "memory");
    EXPECT_EQ(stream.status(), P_OK);
    // From the end, offsets count backwards from the last byte, not from one past it: 0 is index
    // 5, 2 is index 3, and 10 would be index -5 and is clamped to 0.
    EXPECT_TRUE(stream.seek(0, PStream::ORIGIN_END));
    EXPECT_EQ(stream.readByte(), 'f');
    EXPECT_TRUE(stream.seek(2, PStream::ORIGIN_END));
    EXPECT_EQ(stream.readByte(), 'd');
    EXPECT_TRUE(stream.seek(10, PStream::ORIGIN_END));
    EXPECT_EQ(stream.readByte(), 'a');
    // From the start the clamp is at 6, one past the last byte, so the read gives -1. Going back 2
    // from there lands on index 4, the 'e'.
    EXPECT_TRUE(stream.seek(100, PStream::ORIGIN_BEGIN));
    EXPECT_EQ(stream.tellRaw(), 6);
    EXPECT_EQ(stream.readByte(), -1);
    EXPECT_TRUE(stream.seek(-2, PStream::ORIGIN_CURRENT));
    EXPECT_EQ(stream.readByte(), 'e');
    // One byte is left at this point. The skip fails but still moves to the end, unlike skipRaw of
    // the recording stream, which stays where it is.
    EXPECT_FALSE(stream.skipRaw(5));
    EXPECT_EQ(stream.tellRaw(), 6);
}

TEST(MemoryStream, RawWritesMustFitAndANullBlockReadsNothing)
{
    char data[4] = {};
    PMemoryStream stream(data, 4, false, nullptr);
    EXPECT_TRUE(stream.writeRaw("ab", 2));
    EXPECT_TRUE(stream.writeRaw("cd", 2));   // ends exactly at the end: fits
    // A write that does not fit stores nothing and changes the stream's status to
    // P_ERR_NULL_POINTER.
    EXPECT_FALSE(stream.writeRaw("e", 1));
    EXPECT_EQ(stream.status(), P_ERR_NULL_POINTER);
    EXPECT_EQ(std::memcmp(data, "abcd", 4), 0);

    // The stated length of 10 does not count without a block: the stream is not open and reads
    // deliver 0 bytes.
    PMemoryStream empty(nullptr, 10, false, nullptr);
    EXPECT_EQ(empty.status(), P_ERR_NULL_POINTER);
    EXPECT_FALSE(empty.isOpen());
    char byte;
    EXPECT_EQ(empty.read(&byte, 1), 0u);

    void* owned = alignedMalloc16(32);
    PMemoryStream owner(owned, 32, true, nullptr);   // freed by the stream (leak checkers watch)
}

class FileStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tw_streams_XXXXXX";
        // mkdtemp writes the final name over the X characters, so pattern has to be a writable
        // array and not a pointer to a literal.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        fs::create_directories(m_root / "data");
    }
    void TearDown() override
    {
        // Streams are local to the test bodies and already destroyed here, so a count above 0
        // means one of them left its file open.
        EXPECT_EQ(Win32TestHooks::openFileCount(), 0u);
        fs::remove_all(m_root);
    }
    static void writeFile(const fs::path& path, const std::string& bytes)
    {
        // The temporary ofstream is closed at the end of the statement, so the bytes are in the
        // file before a test opens it.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string readFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path m_root;
};

TEST_F(FileStream, DirectoriesWithAndWithoutTheSchemePrefix)
{
    writeFile(m_root / "data/scene.xml", "<?xml");
    const std::string plain = (m_root / "data").string();
    const std::string prefixed = "file:" + plain;
    for (const std::string& directory : {plain, prefixed, plain + "/"}) {
        PFileStream stream("scene.xml", directory.c_str(), true);
        EXPECT_EQ(stream.status(), P_OK) << directory;
        EXPECT_EQ(stream.readByte(), '<');
        // directory() returns the text as it was passed in, with the prefix or the trailing slash
        // still in place.
        EXPECT_STREQ(stream.directory(), directory.c_str());
    }

    // A short relative directory is used whole: nothing is skipped unless it is a real prefix.
    const fs::path previous = fs::current_path();
    // The current directory belongs to the whole process. It is put back below, after the inner
    // block has closed its streams and before TearDown removes the folder.
    fs::current_path(m_root);
    {
        // "data" is shorter than the prefix "file:", so cutting off a fixed number of characters
        // would run past its end.
        PFileStream stream("scene.xml", "data", true);
        EXPECT_EQ(stream.status(), P_OK);
        // The file on disk is data/scene.xml: backslashes and a different letter case must still
        // find it.
        PFileStream backslashed("DATA\\Scene.XML", nullptr, true);
        EXPECT_EQ(backslashed.status(), P_OK);
        // Nothing is left after the prefix, so the name is looked up from the current directory.
        PFileStream emptyPrefix("data/scene.xml", "file:", true);
        EXPECT_EQ(emptyPrefix.status(), P_OK);
    }
    fs::current_path(previous);
}

TEST_F(FileStream, OpeningFailuresGiveTheirCodes)
{
    PFileStream none(nullptr, nullptr, true);
    EXPECT_EQ(none.status(), P_ERR_ACCESS_DENIED);   // nothing opened yet
    EXPECT_FALSE(none.open(nullptr, nullptr, true));
    EXPECT_EQ(none.status(), P_ERR_NULL_POINTER);

    PFileStream missing("missing.xml", (m_root / "data").c_str(), true);
    EXPECT_EQ(missing.status(), P_ERR_FILE_NOT_FOUND);
    EXPECT_FALSE(missing.isOpen());
    char byte;
    EXPECT_EQ(missing.read(&byte, 1), 0u);

    // A file that is open for reading cannot be opened for writing: it is reported write protected.
    writeFile(m_root / "data/busy.bin", "x");
    // The reader has to stay alive while the writer tries to open the same file, since its open
    // handle causes the refusal.
    PFileStream reader("busy.bin", (m_root / "data").c_str(), true);
    ASSERT_EQ(reader.status(), P_OK);
    PFileStream writer("busy.bin", (m_root / "data").c_str(), false);
    EXPECT_EQ(writer.status(), P_ERR_WRITE_PROTECTED);
    PFileStream noFolder("x.bin", (m_root / "nofolder").c_str(), false);
    EXPECT_EQ(noFolder.status(), P_ERR_FILE_NOT_FOUND);
}

TEST_F(FileStream, WritingAndClosingCutsALongerFile)
{
    // The new text comes to 2590 bytes (10 lines of 7, 90 of 8 and 200 of 9). If closing did not
    // cut the file, 7410 old 'z' bytes would follow it.
    writeFile(m_root / "data/out.bin", std::string(10000, 'z'));
    std::string expected;
    {
        PFileStream stream("out.bin", (m_root / "data").c_str(), false);
        ASSERT_EQ(stream.status(), P_OK);
        for (int i = 0; i < 300; ++i) {
            const std::string piece = "line " + std::to_string(i) + "\n";
            EXPECT_TRUE(stream.write(piece.data(), static_cast<uint32_t>(piece.size())));
            expected += piece;
        }
        EXPECT_TRUE(stream.close());
        EXPECT_TRUE(stream.close());   // closing twice is harmless
    }
    EXPECT_EQ(readFile(m_root / "data/out.bin"), expected);
}

TEST_F(FileStream, ReadsSkipsAndSeeksAgreeWithTheFile)
{
    std::string content(50000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 13 + i / 256);
    writeFile(m_root / "data/big.bin", content);
    PFileStream stream("big.bin", (m_root / "data").c_str(), true);
    ASSERT_EQ(stream.status(), P_OK);
    EXPECT_EQ(stream.alignment(), 512u);

    alignas(4096) static char target[50000];
    EXPECT_EQ(stream.read(target, 3), 3u);
    // 3 + 2045 brings the position to 2048, a multiple of the 512-byte alignment, so the next read
    // starts aligned in the file as well as in memory.
    EXPECT_TRUE(stream.skip(2045));
    EXPECT_EQ(stream.read(target, 20000), 20000u);   // aligned: whole buffers go straight in
    EXPECT_EQ(std::memcmp(target, content.data() + 2048, 20000), 0);
    // 10 bytes remain after this offset, so the request for 100 comes back short.
    EXPECT_TRUE(stream.seek(49990, PStream::ORIGIN_BEGIN));
    EXPECT_EQ(stream.read(target, 100), 10u);
    EXPECT_EQ(std::memcmp(target, content.data() + 49990, 10), 0);
    // readAll starts at the current position, so the stream is rewound first. The size is then
    // 50000 plus the terminator.
    EXPECT_TRUE(stream.seek(0, PStream::ORIGIN_BEGIN));
    uint32_t size = 0;
    char* all = static_cast<char*>(stream.readAll(&size, true));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(size, 50001u);
    EXPECT_EQ(std::memcmp(all, content.data(), 50000), 0);
    alignedFree(all);
}

} // namespace
