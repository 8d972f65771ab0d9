// Texel formats of engine textures: their scene-file names, bits per texel, the 4 x 4 block
// formats and the size of a mip level. Sizes are computed in 64 bits so that callers can refuse
// images whose data would not fit the 32-bit sizes of image blocks.
#pragma once

#include <cstdint>

#include "engine/core/PEnumTable.h"

namespace ZEMA {

enum PTexelFormat : uint32_t {
    P_TEXEL_U8 = 0,
    P_TEXEL_S8 = 1,
    P_TEXEL_U8X2 = 2,
    P_TEXEL_S8X2 = 3,
    P_TEXEL_U16 = 4,
    P_TEXEL_S16 = 5,
    P_TEXEL_U16X2 = 6,
    P_TEXEL_U5551 = 7,
    P_TEXEL_U4444 = 8,
    P_TEXEL_U565 = 9,
    P_TEXEL_U8X3 = 10,
    P_TEXEL_S8X3 = 11,
    P_TEXEL_U8X4 = 12,
    P_TEXEL_S8X4 = 13,
    P_TEXEL_UI8X3 = 14,
    P_TEXEL_SI8X3 = 15,
    P_TEXEL_UI8X4 = 16,
    P_TEXEL_SI8X4 = 17,
    P_TEXEL_U10X3U2 = 18,
    P_TEXEL_S10X3S2 = 19,
    P_TEXEL_U16X4 = 20,
    P_TEXEL_S16X4 = 21,
    P_TEXEL_DXT1 = 22,
    P_TEXEL_DXT3 = 23,
    P_TEXEL_DXT5 = 24,
    P_TEXEL_F16X4 = 25,
    P_TEXEL_F32X4 = 26,
    P_TEXEL_F16 = 27,
    P_TEXEL_F32 = 28,
    P_TEXEL_F16X2 = 29,
    P_TEXEL_F32X2 = 30,
    P_TEXEL_DEPTH16 = 31,
    P_TEXEL_DEPTH24 = 32,
    P_TEXEL_DEPTH32 = 33,
    P_TEXEL_NONE = 34,
};

constexpr uint32_t P_TEXEL_FORMAT_COUNT = 35;

// Name table of formats 0 to 33; any other name reads as P_TEXEL_NONE.
extern const PEnumEntry g_texelFormatNames[];

// The scene-file name of a format, or null for P_TEXEL_NONE and values outside the table.
const char* getTexelFormatName(uint32_t format);
// P_TEXEL_NONE for a null name or one outside the table (case-sensitive).
uint32_t findTexelFormat(const char* name);
// Bits per texel; 0 for P_TEXEL_NONE and anything above.
uint32_t getTexelFormatBits(uint32_t format);
// dxt1, dxt3 and dxt5 store 4 x 4 blocks, so their levels are at least one block wide and high.
inline bool isBlockFormat(uint32_t format) { return format >= P_TEXEL_DXT1 && format <= P_TEXEL_DXT5; }
// The width of one element when a format's bytes are swapped for the big-endian scene file.
uint32_t getTexelElementWidth(uint32_t format);

// A dimension at a mip level: halved per level, never below 1.
inline uint32_t getLevelDimension(uint32_t size, uint32_t level)
{
    uint32_t value = level >= 32 ? 0 : size >> level;
    return value == 0 ? 1 : value;
}

// Bytes of one level of a width x height x depth image (dimensions of level 0; all three halve
// per level).
uint64_t computeLevelSize(uint32_t width, uint32_t height, uint32_t depth, uint32_t format, uint32_t level);
// Bytes of levels 0 to lastLevel together.
uint64_t computeMipChainSize(uint32_t width, uint32_t height, uint32_t depth, uint32_t format, uint32_t lastLevel);
// Halvings until width, height and depth are all 1 (the mip count of automatic mipmaps).
uint32_t computeFullMipCount(uint32_t width, uint32_t height, uint32_t depth);

} // namespace ZEMA
