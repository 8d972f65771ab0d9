/*
 * Checks the random generators, number and text helpers, assertion reports, StringBuffer and
 * HIOStream against fixed expected values. The random generators keep global state, so a test
 * seeds them before it draws, and the order of the draws decides each expected number. Reports go
 * to standard output, which the tests capture to count or compare them. Stream tests hand over
 * blocks from the engine's allocator and then follow the position and the bytes delivered.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "engine/scene/PStream.h"
#include "foundation/HIOStream.h"
#include "foundation/StringBuffer.h"
#include "foundation/Util.h"

namespace {

TEST(RandomGenerator, FirstWordsAfterSeedingAreTemperedWithoutATwist)
{
    // Worked out by hand from the rule: mt[i] = mt[i-1] * 69069, tempering with arithmetic right
    // shifts, and the first 624 numbers taken straight from the seeded words.
    // seedRandom(0): mt[0] = 1337 = 0x539; temper: ^= 0x539>>11 (0), ^= (y<<7)&0x9D2C5680 (0x1480)
    // -> 0x11B9, ^= (y<<15)&0xEFC60000 (0x08C40000) -> 0x08C411B9, ^= y>>18 (0x231) -> 0x08C41388.
    seedRandom(0);
    EXPECT_EQ(randomNext(), 0x08C41388u);
    EXPECT_EQ(randomNext(), 0x6503F847u);
    EXPECT_EQ(randomNext(), 0x242C5509u);

    // seedRandom(5489): mt[2] = 0xC4BD8519 has its top bit set, so its right shifts copy the sign bit.
    seedRandom(5489);
    // Here mt[0] = 5489 = 0x1571: ^= 2 gives 0x1573, ^= 0x81080 gives 0x805F3, ^= 0x02C00000 gives
    // 0x02C805F3 and ^= 0xB2 gives 0x02C80541. The top bit stays clear, so the kind of right shift
    // makes no difference yet.
    EXPECT_EQ(randomNext(), 0x02C80541u);
    EXPECT_EQ(randomNext(), 0x1E162CE5u);
    EXPECT_EQ(randomNext(), 0x1849403Bu);   // a logical shift would give another value here
    EXPECT_EQ(randomNext(), 0x637568FCu);
}

TEST(RandomGenerator, TwistsOnlyAfterTheSeededWordsAreUsed)
{
    // The state holds 624 words. The loop uses them all up, so the next draw is the first that
    // needs the state to be mixed anew.
    seedRandom(0);
    for (int i = 0; i < 624; ++i)
        randomNext();
    EXPECT_EQ(randomNext(), 0x101E9C11u);   // the first word after the twist
    EXPECT_EQ(randomNext(), 0x0E745019u);

    seedRandom(5489);
    for (int i = 0; i < 624; ++i)
        randomNext();
    EXPECT_EQ(randomNext(), 0x5BDC2AF8u);
}

TEST(RandomGenerator, SeedZeroIsSeed1337AndStateRoundTrips)
{
    seedRandom(0);
    const uint32_t a = randomNext();
    seedRandom(1337);
    EXPECT_EQ(randomNext(), a);

    // The state is kept by value after one draw, so putting it back replays the sequence from that
    // point and not from the seed.
    const RandomState saved = getRandomState();
    const uint32_t next = randomNext();
    setRandomState(saved);
    EXPECT_EQ(randomNext(), next);
}

// The index counts used words. A limit of 0 returns early, which also avoids a division by zero,
// while a limit of 1 can only give 0 but still moves the sequence on. Code that relies on a
// repeatable sequence depends on this difference.
TEST(RandomGenerator, RandomBelowZeroDrawsNothingAndBelowOneStillDraws)
{
    seedRandom(77);
    const RandomState before = getRandomState();
    EXPECT_EQ(randomBelow(0), 0u);
    EXPECT_EQ(getRandomState().index, before.index);
    EXPECT_EQ(randomBelow(1), 0u);
    EXPECT_EQ(getRandomState().index, before.index + 1);
    seedRandom(77);
    // The same seed is drawn raw first, to show that the bounded number is the plain remainder.
    const uint32_t raw = randomNext();
    seedRandom(77);
    EXPECT_EQ(randomBelow(1000), raw % 1000);
}

TEST(CheapRandom, StartsAt1337AndFoldsOverflowIntoByteRange)
{
    // Seed 0 stands for 1337. Each step adds a third, rounded down: 1337 + 445 = 1782, then 1782 +
    // 594 = 2376.
    seedCheapRandom(0);
    EXPECT_EQ(cheapRandomStep(), 1782);
    EXPECT_EQ(cheapRandomStep(), 2376);
    // 2000000000 + 666666666 wraps negative: -1628300630 -> 1628300630 mod 255.
    seedCheapRandom(2000000000u);
    // The remainder is 170, so the value starts growing again from a small number.
    EXPECT_EQ(cheapRandomStep(), static_cast<int32_t>(1628300630u % 255u));
    // Values grow by about a third a step, so a run this long goes through further overflows; none
    // may leave a negative number.
    for (int i = 0; i < 1000; ++i)
        EXPECT_GE(cheapRandomStep(), 0);
}

TEST(IntToString, Values)
{
    struct Case {
        int32_t value;
        const char* text;
    };
    const Case cases[] = {{0, "0"}, {-45, "-45"}, {7, "7"}, {2000000000, "2000000000"},
                          {INT32_MIN, "-2147483648"}, {INT32_MAX, "2147483647"}};
    for (const Case& c : cases) {
        // Twelve bytes are just enough for the longest text, "-2147483648", and its terminator.
        // Filling the buffer with x first means the terminator must come from intToString.
        // INT32_MIN is in the table because its positive counterpart does not fit in 32 bits.
        char buffer[12];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(intToString(c.value, buffer), static_cast<int>(std::strlen(c.text))) << c.text;
        EXPECT_STREQ(buffer, c.text);
    }
}

TEST(CompareStrings, ZeroOnlyForEqualTexts)
{
    EXPECT_EQ(compareStrings("abc", "abc"), 0);
    EXPECT_EQ(compareStrings("abc", "abd"), -1);
    EXPECT_EQ(compareStrings("b", "a"), 1);
    // For a text that is a prefix of the other only a non-zero result is required, not its sign.
    EXPECT_NE(compareStrings("abc", "ab"), 0);
}

TEST(Assertions, ReportTextIsPrintedOnceAndNotReformatted)
{
    testing::internal::CaptureStdout();
    // Formatting gives "value 5%". If that result were used as a format a second time, its lone
    // percent sign would be misread. printAssert has no message, so its report ends in an empty
    // line.
    logAssert("!EOS()", ".\\HIOStream", "HIOStream::readS8", 200, "value %d%%\n", 5);
    printAssert("x", "f", "g", 3);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "ASSERTION FAILED!\n   exp: !EOS()\n   file: .\\HIOStream\n   func: HIOStream::readS8\n"
                   "   line: 200\n   msg: value 5%\n"
                   "ASSERTION FAILED!\n   exp: x\n   file: f\n   func: g\n   line: 3\n\n");
}

TEST(FatalCheck, PassesWhenTrueAndStopsWhenFalse)
{
    fatalCheck(true, "never %d", 1);
    // The failing check runs in a child process, so the test itself goes on; the expected text is
    // matched against the child's error output.
    EXPECT_DEATH(fatalCheck(false, "table full %d", 16), "table full 16");
}

TEST(StringBufferTest, AppendsDecimalTextAndStopsAtCapacity)
{
    // Capacity includes the terminator: 4 leaves room for the three characters of "-75", and index
    // 3 holds the closing zero.
    StringBuffer small(4);
    small._append(-7);
    ASSERT_EQ(small.length(), 2);
    EXPECT_EQ(small.text()[0], u'-');
    EXPECT_EQ(small.text()[1], u'7');
    EXPECT_EQ(small.text()[2], 0);
    small._append(5);
    EXPECT_EQ(small.length(), 3);
    EXPECT_EQ(std::u16string(small.text()), u"-75");

    testing::internal::CaptureStdout();
    small._append(9);   // full: reported, nothing written past the capacity
    const std::string report = testing::internal::GetCapturedStdout();
    EXPECT_NE(report.find("String is full!"), std::string::npos);
    EXPECT_EQ(small.length(), 3);
    EXPECT_EQ(small.text()[3], 0);

    testing::internal::CaptureStdout();
    // The string is made inside the capture, so the report is caught whether it comes from the
    // constructor or from the append.
    StringBuffer empty(0);
    empty._append(1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Illegal size for the string!"), std::string::npos);
    EXPECT_EQ(empty.length(), 0);
    small.release();
    EXPECT_EQ(small.capacity(), 0);
}

// An empty list still allocates one byte, so the caller gets a real block.
uint8_t* engineBlock(std::initializer_list<uint8_t> bytes)
{
    auto* block = static_cast<uint8_t*>(ZEMA::alignedMalloc16(bytes.size() ? bytes.size() : 1));
    std::copy(bytes.begin(), bytes.end(), block);
    return block;
}

TEST(HIOStreamTest, SingleValueReadsAreLittleEndianWhateverTheByteOrder)
{
    // The single-value reads ignore the big-endian setting: 01 02 gives 0x0201, 03 to 06 give
    // 0x06050403, and FF as a signed byte is -1.
    HIOStream big(engineBlock({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xFF}), 7, byteOrderBig);
    EXPECT_EQ(big.readU16(), 0x0201u);
    EXPECT_EQ(big.readU32(), 0x06050403u);
    EXPECT_EQ(big.readS8(), -1);
    EXPECT_TRUE(big.isEnd());

    testing::internal::CaptureStdout();
    EXPECT_EQ(big.readU16(), 0u);   // two missing bytes, two reports, no read past the block
    const std::string out = testing::internal::GetCapturedStdout();
    int reports = 0;
    // Each search starts one character after the last hit, so every report is counted once.
    for (size_t at = out.find("End of stream reached"); at != std::string::npos; at = out.find("End of stream reached", at + 1))
        ++reports;
    EXPECT_EQ(reports, 2);
    EXPECT_EQ(big.position(), big.size());
}

TEST(HIOStreamTest, CountedReadsSwapWholePowerOfTwoItemsIncludingAShortLastOne)
{
    // 3 items of 4 bytes with 6 bytes left: 2 items started, the second short but reversed whole.
    HIOStream swapped(engineBlock({1, 2, 3, 4, 5, 6}), 6, byteOrderBig);
    uint8_t out[12] = {};
    // The result counts items started, not completed: 6 bytes hold one whole item and half of
    // another, so it is 2. The second item is 5 6 0 0 before the swap and 0 0 6 5 after it.
    EXPECT_EQ(swapped.read(out, 4, 3), 2);
    const uint8_t expected[8] = {4, 3, 2, 1, 0, 0, 6, 5};
    EXPECT_EQ(std::memcmp(out, expected, 8), 0);

    // Sizes that are not powers of two never swap; neither does a no-swap read.
    HIOStream odd(engineBlock({1, 2, 3, 4, 5, 6}), 6, byteOrderBig);
    uint8_t three[6] = {};
    EXPECT_EQ(odd.read(three, 3, 2), 2);
    EXPECT_EQ(three[0], 1);
    odd.seek(0);
    uint8_t word[4] = {};
    // The fourth argument turns swapping off for this one read, although the stream is big-endian
    // and the size is a power of two.
    EXPECT_EQ(odd.read(word, 4, 1, true), 1);
    EXPECT_EQ(word[0], 1);

    // The host order never swaps.
    HIOStream little(engineBlock({1, 2}), 2, byteOrderLittle);
    uint8_t pair[2] = {};
    little.read(pair, 2, 1);
    EXPECT_EQ(pair[0], 1);
    EXPECT_EQ(little.read(pair, 2, 0), 0);
}

TEST(HIOStreamTest, SwappedItemsAbove128BytesAreRefused)
{
    auto* block = static_cast<uint8_t*>(ZEMA::alignedMalloc16(512));
    for (int i = 0; i < 512; ++i)
        block[i] = static_cast<uint8_t>(i);
    HIOStream stream(block, 512, byteOrderBig);
    uint8_t out[256];
    std::memset(out, 0xEE, sizeof out);
    testing::internal::CaptureStdout();
    // The refusal comes before anything is moved: the result is 0, the output keeps its 0xEE fill
    // and the position stays at 0.
    EXPECT_EQ(stream.read(out, 256, 1), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(stream.position(), 0u);
    EXPECT_EQ(stream.read(out, 128, 1), 1);   // the largest swapped item still works
    // The block holds 0 to 127 in order, so a full reversal puts 127 first and 0 last.
    EXPECT_EQ(out[0], 127);
    EXPECT_EQ(out[127], 0);
}

TEST(HIOStreamTest, MadeFromAnEngineStreamTakesItsRestWithoutATerminator)
{
    uint8_t bytes[5] = {9, 8, 7, 6, 5};
    ZEMA::PMemoryStream source(bytes, sizeof bytes, false, "bytes");
    uint8_t skipped = 0;
    source.read(&skipped, 1);
    // One of the five bytes has been read already, so the stream takes the other four: 8 7 6 5,
    // read as 0x05060708. A size of 4 shows that no terminator was added.
    HIOStream stream(&source, byteOrderLittle);
    EXPECT_EQ(stream.size(), 4u);
    EXPECT_EQ(stream.readU32(), 0x05060708u);
    EXPECT_TRUE(stream.isEnd());
    EXPECT_EQ(stream.getReserved(), 0u);
}

TEST(HIOStreamTest, SeekClampsToTheSize)
{
    HIOStream stream(engineBlock({1, 2, 3}), 3, byteOrderLittle);
    stream.seek(100);
    EXPECT_EQ(stream.position(), 3u);
    EXPECT_TRUE(stream.isEnd());
    stream.seek(1);
    EXPECT_EQ(stream.readU8(), 2);
    stream.release();
    EXPECT_EQ(stream.size(), 0u);
    EXPECT_EQ(stream.data(), nullptr);
}

} // namespace
