/*
 * Translates between texel formats and their names and works out how many bytes images take. Two
 * tables in the order of the format values hold the names and the bits per texel. Level sizes are
 * built from the bits and chain sizes add up the levels, so a wrong entry would shift the offsets
 * of later levels too.
 */
#include "PTexelFormat.h"

namespace ZEMA {

// Row n must hold format n, because getTexelFormatName() indexes by value. The null name ends the
// list and carries the result for names not found.
const PEnumEntry g_texelFormatNames[] = {
    {"u8", P_TEXEL_U8},           {"s8", P_TEXEL_S8},           {"u8x2", P_TEXEL_U8X2},
    {"s8x2", P_TEXEL_S8X2},       {"u16", P_TEXEL_U16},         {"s16", P_TEXEL_S16},
    {"u16x2", P_TEXEL_U16X2},     {"u5551", P_TEXEL_U5551},     {"u4444", P_TEXEL_U4444},
    {"u565", P_TEXEL_U565},       {"u8x3", P_TEXEL_U8X3},       {"s8x3", P_TEXEL_S8X3},
    {"u8x4", P_TEXEL_U8X4},       {"s8x4", P_TEXEL_S8X4},       {"ui8x3", P_TEXEL_UI8X3},
    {"si8x3", P_TEXEL_SI8X3},     {"ui8x4", P_TEXEL_UI8X4},     {"si8x4", P_TEXEL_SI8X4},
    {"u10x3u2", P_TEXEL_U10X3U2}, {"s10x3s2", P_TEXEL_S10X3S2}, {"u16x4", P_TEXEL_U16X4},
    {"s16x4", P_TEXEL_S16X4},     {"dxt1", P_TEXEL_DXT1},       {"dxt3", P_TEXEL_DXT3},
    {"dxt5", P_TEXEL_DXT5},       {"f16x4", P_TEXEL_F16X4},     {"f32x4", P_TEXEL_F32X4},
    {"f16", P_TEXEL_F16},         {"f32", P_TEXEL_F32},         {"f16x2", P_TEXEL_F16X2},
    {"f32x2", P_TEXEL_F32X2},     {"depth16", P_TEXEL_DEPTH16}, {"depth24", P_TEXEL_DEPTH24},
    {"depth32", P_TEXEL_DEPTH32}, {nullptr, P_TEXEL_NONE},
};

namespace {

// In the order of the enum. The compressed formats give the average per texel: a dxt1 block of 16
// texels takes 8 bytes, hence 4 bits.
constexpr uint8_t s_bitsPerTexel[P_TEXEL_FORMAT_COUNT] = {
    8,  8,  16, 16, 16, 16, 32, 16, 16, 16,   // u8 .. u565
    24, 24, 32, 32, 24, 24, 32, 32, 32, 32,   // u8x3 .. s10x3s2
    64, 64, 4,  8,  8,  64, 128, 16, 32, 32,  // u16x4 .. f16x2
    64, 16, 24, 32, 0,                        // f32x2 .. none
};

} // namespace

const char* getTexelFormatName(uint32_t format)
{
    return format < P_TEXEL_NONE ? g_texelFormatNames[format].name : nullptr;
}

uint32_t findTexelFormat(const char* name)
{
    return static_cast<uint32_t>(PEnumTable::getValue(g_texelFormatNames, name));
}

uint32_t getTexelFormatBits(uint32_t format)
{
    return format < P_TEXEL_FORMAT_COUNT ? s_bitsPerTexel[format] : 0;
}

uint32_t getTexelElementWidth(uint32_t format)
{
    switch (format) {
    case P_TEXEL_U8X2: case P_TEXEL_U5551: case P_TEXEL_U4444: case P_TEXEL_U565:
    case P_TEXEL_F16X4: case P_TEXEL_F16: case P_TEXEL_F16X2:
        return 2;
    case P_TEXEL_F32X4: case P_TEXEL_F32: case P_TEXEL_F32X2:
        return 4;
    default:
        return 1;
    }
}

uint64_t computeLevelSize(uint32_t width, uint32_t height, uint32_t depth, uint32_t format, uint32_t level)
{
    uint64_t w = getLevelDimension(width, level);
    uint64_t h = getLevelDimension(height, level);
    // Partial blocks are stored whole: a 5 x 5 dxt1 level is rounded to 8 x 8, which gives 64 * 4
    // / 8 = 32 bytes, or four blocks.
    if (isBlockFormat(format)) {
        w = (w + 3) & ~uint64_t(3);
        h = (h + 3) & ~uint64_t(3);
    }
    uint64_t d = getLevelDimension(depth, level);
    return w * h * d * getTexelFormatBits(format) / 8;
}

uint64_t computeMipChainSize(uint32_t width, uint32_t height, uint32_t depth, uint32_t format, uint32_t lastLevel)
{
    uint64_t total = 0;
    // The bound of 32 also ends the loop when lastLevel is the largest 32-bit value.
    for (uint32_t level = 0; level <= lastLevel && level < 32; ++level)
        total += computeLevelSize(width, height, depth, format, level);
    return total;
}

uint32_t computeFullMipCount(uint32_t width, uint32_t height, uint32_t depth)
{
    uint32_t largest = width > height ? width : height;
    largest = largest > depth ? largest : depth;
    // Level 0 is not counted: 256 x 64 x 1 gives 8, and a largest side of 0 or 1 gives 0.
    uint32_t count = 0;
    while (largest > 1) {
        largest >>= 1;
        ++count;
    }
    return count;
}

} // namespace ZEMA
