// Integer text, text comparison, assertion reports, the fatal check and the process-wide random
// number generators.
#include "Util.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int intToString(int32_t value, char* destination)
{
    const bool negative = value < 0;
    // The magnitude of the most negative value only fits unsigned.
    uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    int digits = 1;
    for (uint32_t rest = magnitude / 10; rest != 0; rest /= 10)
        ++digits;
    const int size = 12;
    if (!(size >= digits + (negative ? 1 : 0)))
        logAssert("size >= (digits+isNeg)", ".\\Util", "intToString", 55,
                  "Input string size is too small! Buffer overload!\n");
    char* out = destination;
    if (negative)
        *out++ = '-';
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    out[digits] = 0;
    return digits + (negative ? 1 : 0);
}

int compareStrings(const char* a, const char* b)
{
    const int order = std::strcmp(a, b);
    return order == 0 ? 0 : (order < 0 ? -1 : 1);
}

namespace {

// Reports go out in one write so that reports of two threads do not interleave mid-line.
void printReport(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

constexpr size_t REPORT_SIZE = 4096;

} // namespace

void logAssert(const char* expression, const char* file, const char* function, int line, const char* format, ...)
{
    char report[REPORT_SIZE];
    int used = std::snprintf(report, sizeof report,
                             "ASSERTION FAILED!\n   exp: %s\n   file: %s\n   func: %s\n   line: %d\n   msg: ",
                             expression ? expression : "", file ? file : "", function ? function : "", line);
    if (used < 0)
        used = 0;
    if (static_cast<size_t>(used) < sizeof report && format) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(report + used, sizeof report - used, format, args);
        va_end(args);
    }
    printReport(report);
}

void printAssert(const char* expression, const char* file, const char* function, int line)
{
    char report[REPORT_SIZE];
    std::snprintf(report, sizeof report, "ASSERTION FAILED!\n   exp: %s\n   file: %s\n   func: %s\n   line: %d\n\n",
                  expression ? expression : "", file ? file : "", function ? function : "", line);
    printReport(report);
}

void fatalCheck(bool condition, const char* format, ...)
{
    if (condition)
        return;
    // The message is for whoever debugs the table limit that was hit; the player never sees it.
    char message[1025];
    message[0] = 0;
    if (format) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, sizeof message, format, args);
        va_end(args);
    }
    std::fprintf(stderr, "fatal check failed: %s\n", message);
    std::fflush(stderr);
    std::abort();
}

// ---- the Mersenne Twister -----------------------------------------------------------------------
// Online peers compare their draws, so every shift to the right is arithmetic (the word taken as
// signed), and seeding fills the words without a twist: both are part of the sequence.

namespace {

// Filled at compile time, so that a draw made during static start-up (before main) already sees a
// seeded state and a seeding made then is not overwritten afterwards.
constexpr RandomState seededState(uint32_t seed)
{
    RandomState state{};
    state.mt[0] = seed != 0 ? seed : 1337u;
    for (int i = 1; i < 624; ++i)
        state.mt[i] = state.mt[i - 1] * 69069u;
    state.index = 0;
    return state;
}

constinit RandomState g_random = seededState(1337);

inline uint32_t shiftRightArithmetic(uint32_t value, int bits)
{
    return static_cast<uint32_t>(static_cast<int32_t>(value) >> bits);
}

inline uint32_t twistWord(uint32_t upper, uint32_t lower, uint32_t far)
{
    const uint32_t y = (upper & 0x80000000u) | (lower & 0x7FFFFFFFu);
    return far ^ shiftRightArithmetic(y, 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
}

void twist(RandomState& state)
{
    uint32_t* mt = state.mt;
    for (int k = 0; k < 623; ++k)
        mt[k] = twistWord(mt[k], mt[k + 1], mt[(k + 397) % 624]);
    mt[623] = twistWord(mt[623], mt[0], mt[396]);
}

} // namespace

void seedRandom(uint32_t seed)
{
    g_random = seededState(seed);
}

uint32_t randomNext()
{
    if (g_random.index >= 624) {
        twist(g_random);
        g_random.index = 0;
    }
    uint32_t y = g_random.mt[g_random.index++];
    y ^= shiftRightArithmetic(y, 11);
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= shiftRightArithmetic(y, 18);
    return y;
}

uint32_t randomBelow(uint32_t n)
{
    return n == 0 ? 0 : randomNext() % n;
}

RandomState getRandomState()
{
    return g_random;
}

void setRandomState(const RandomState& state)
{
    g_random = state;
    if (g_random.index > 624)
        g_random.index = 624;
}

// ---- the cosmetic sequence ----------------------------------------------------------------------

namespace {
constinit int32_t g_cheapRandom = 1337;
}

void seedCheapRandom(uint32_t seed)
{
    g_cheapRandom = seed != 0 ? static_cast<int32_t>(seed) : 1337;
}

int32_t cheapRandomStep()
{
    const int32_t x = g_cheapRandom;
    // x + x / 3 wraps like the 32-bit original; the wrap is done unsigned to stay defined.
    int32_t next = static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(x / 3));
    if (next < 0)
        next = static_cast<int32_t>((0u - static_cast<uint32_t>(next)) % 255u);
    g_cheapRandom = next;
    return next;
}
