// Texel-format table and level sizes.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/materials/PTexelFormat.h"

using namespace ZEMA;

// Checks the texel-format functions as plain calculations, without a texture or database. Names,
// numbers and bit counts are compared in both directions, then element widths, level and chain
// sizes, and mip counts. Input outside the table gives a neutral answer: no name, P_TEXEL_NONE or
// 0 bits.
TEST(TexelFormat, NamesAndBitsOfEveryFormat)
{
    struct Row { uint32_t format; const char* name; uint32_t bits; };
    // Bits are per texel, also for block formats: a dxt1 block has 8 bytes for 16 texels, so 64 /
    // 16 = 4, while the 16-byte dxt3 and dxt5 blocks give 8.
    const Row rows[] = {
        {0, "u8", 8},        {1, "s8", 8},         {2, "u8x2", 16},     {3, "s8x2", 16},
        {4, "u16", 16},      {5, "s16", 16},       {6, "u16x2", 32},    {7, "u5551", 16},
        {8, "u4444", 16},    {9, "u565", 16},      {10, "u8x3", 24},    {11, "s8x3", 24},
        {12, "u8x4", 32},    {13, "s8x4", 32},     {14, "ui8x3", 24},   {15, "si8x3", 24},
        {16, "ui8x4", 32},   {17, "si8x4", 32},    {18, "u10x3u2", 32}, {19, "s10x3s2", 32},
        {20, "u16x4", 64},   {21, "s16x4", 64},    {22, "dxt1", 4},     {23, "dxt3", 8},
        {24, "dxt5", 8},     {25, "f16x4", 64},    {26, "f32x4", 128},  {27, "f16", 16},
        {28, "f32", 32},     {29, "f16x2", 32},    {30, "f32x2", 64},   {31, "depth16", 16},
        {32, "depth24", 24}, {33, "depth32", 32},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(getTexelFormatName(row.format), row.name);
        EXPECT_EQ(findTexelFormat(row.name), row.format);
        EXPECT_EQ(getTexelFormatBits(row.format), row.bits);
        EXPECT_EQ(isBlockFormat(row.format), row.format >= 22 && row.format <= 24);
    }
    EXPECT_EQ(getTexelFormatName(P_TEXEL_NONE), nullptr);
    EXPECT_EQ(getTexelFormatBits(P_TEXEL_NONE), 0u);
    EXPECT_EQ(getTexelFormatBits(200), 0u);
}

// Lookup needs an exact match, and empty or null names are accepted as input.
TEST(TexelFormat, NamesOutsideTheTableReadAsNone)
{
    EXPECT_EQ(findTexelFormat("U8"), P_TEXEL_NONE);     // case-sensitive
    EXPECT_EQ(findTexelFormat("dxt2"), P_TEXEL_NONE);
    EXPECT_EQ(findTexelFormat(""), P_TEXEL_NONE);
    EXPECT_EQ(findTexelFormat(nullptr), P_TEXEL_NONE);
}

// The width concerns one element, not the whole texel: f32 with 32 bits and f32x4 with 128 bits
// both give 4. Formats not listed in the conditions are expected to give 1.
TEST(TexelFormat, ElementWidthsForByteSwapping)
{
    for (uint32_t format = 0; format < P_TEXEL_FORMAT_COUNT; ++format) {
        uint32_t expected = 1;
        if (format == 2 || format == 7 || format == 8 || format == 9 || format == 25 || format == 27 || format == 29)
            expected = 2;
        else if (format == 26 || format == 28 || format == 30)
            expected = 4;
        EXPECT_EQ(getTexelElementWidth(format), expected) << format;
    }
}

// Sizes are returned in 64 bits. The largest case is 65536 * 65536 * 16 = 2^36 bytes, and its
// expected value is widened at the first factor so that the product can't overflow either.
TEST(TexelFormat, LevelSizes)
{
    // A 256 x 256 u8x4 image with 8 levels below level 0.
    EXPECT_EQ(computeMipChainSize(256, 256, 1, P_TEXEL_U8X4, 8), 349524u);
    // Block formats take at least one 4 x 4 block per level.
    EXPECT_EQ(computeLevelSize(4, 4, 1, P_TEXEL_DXT1, 0), 8u);
    EXPECT_EQ(computeLevelSize(4, 4, 1, P_TEXEL_DXT1, 2), 8u);
    // Six texels need two blocks across and two rows need one block down, so 2 * 1 * 16 = 32
    // bytes.
    EXPECT_EQ(computeLevelSize(6, 2, 1, P_TEXEL_DXT5, 0), 32u);
    // Depth halves with the other dimensions.
    EXPECT_EQ(computeLevelSize(8, 8, 8, P_TEXEL_U8, 1), 64u);
    // After three halvings each dimension is 1 and stays there, so level 5 still has one texel.
    EXPECT_EQ(computeLevelSize(8, 8, 8, P_TEXEL_U8, 5), 1u);
    // No 32-bit wrap-around for large images.
    EXPECT_EQ(computeLevelSize(65536, 65536, 1, P_TEXEL_F32X4, 0), uint64_t(65536) * 65536 * 16);
}

// The largest dimension decides, depth included: 1 x 1 x 16 halves four times. The count leaves
// out level 0, so a single texel gives 0.
TEST(TexelFormat, FullMipCount)
{
    EXPECT_EQ(computeFullMipCount(100, 30, 1), 6u);
    EXPECT_EQ(computeFullMipCount(1, 1, 1), 0u);
    EXPECT_EQ(computeFullMipCount(1, 1, 16), 4u);
    EXPECT_EQ(getLevelDimension(100, 7), 1u);
    // Shifting a 32-bit value by 40 is undefined in C++, so a level this high needs its own
    // handling to give 1.
    EXPECT_EQ(getLevelDimension(100, 40), 1u);
}
