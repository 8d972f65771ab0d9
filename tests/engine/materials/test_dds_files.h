// Builds DirectDraw Surface files in memory for the loader tests: a header from a few fields and
// texel data with a recognisable byte pattern.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/materials/PDDS.h"
#include "engine/materials/PTexelFormat.h"

namespace ddsfiles {

// The fields stand in the order in which header() writes them, and the helpers below fill them by
// position, so reordering them would silently change every format.
struct PixelFormat {
    uint32_t flags;
    uint32_t fourCC;
    uint32_t bits;
    uint32_t red, green, blue, alpha;
};

inline PixelFormat fourCC(uint32_t code) { return {ZEMA::P_DDPF_FOURCC, code, 0, 0, 0, 0, 0}; }
inline PixelFormat dxt1() { return fourCC(ZEMA::makeFourCC('D', 'X', 'T', '1')); }
inline PixelFormat dxt5() { return fourCC(ZEMA::makeFourCC('D', 'X', 'T', '5')); }
// The lowest flag bit goes with an alpha mask: 0x41 in the formats that have one, 0x40 in r5g6b5
// and r8g8b8, which have none.
inline PixelFormat a8r8g8b8() { return {0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u}; }
// Red and blue masks are swapped against a8r8g8b8. As texels are little-endian, red is the first
// byte in the file here and blue is the first there.
inline PixelFormat a8b8g8r8() { return {0x41, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u}; }
inline PixelFormat a4r4g4b4() { return {0x41, 0, 16, 0x0F00, 0x00F0, 0x000F, 0xF000}; }
inline PixelFormat a1r5g5b5() { return {0x41, 0, 16, 0x7C00, 0x03E0, 0x001F, 0x8000}; }
inline PixelFormat r5g6b5() { return {0x40, 0, 16, 0xF800, 0x07E0, 0x001F, 0}; }
inline PixelFormat r8g8b8() { return {0x40, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0}; }
inline PixelFormat l8() { return {ZEMA::P_DDPF_LUMINANCE, 0, 8, 0xFF, 0, 0, 0}; }

// The defaults describe a 4 x 4 image of 32-bit texels without mips, whose texel data takes 4 * 4
// * 4 = 64 bytes.
struct Image {
    uint32_t width = 4;
    uint32_t height = 4;
    uint32_t depth = 0;
    uint32_t mipMapCount = 0;
    PixelFormat pixelFormat = a8r8g8b8();
    bool cubeMap = false;
};

// Writes the lowest byte first whatever the host's byte order. The four bytes must already exist,
// since indexing does not grow the vector.
inline void put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = uint8_t(value >> (8 * i));
}

// Magic and the 124-byte header.
inline std::vector<uint8_t> header(const Image& image)
{
    // Four bytes of magic and 124 of header. Fields not written below, such as the one at h + 16,
    // stay zero.
    std::vector<uint8_t> bytes(128, 0);
    put32(bytes, 0, ZEMA::P_DDS_MAGIC);
    const size_t h = 4;
    put32(bytes, h + 0, 124);
    // A flag is raised only when its field is used: a mip count of 3 gives 0x1007 | 0x20000 =
    // 0x21007.
    put32(bytes, h + 4, 0x1007 | (image.mipMapCount ? 0x20000 : 0) | (image.depth ? 0x800000 : 0));
    put32(bytes, h + 8, image.height);
    put32(bytes, h + 12, image.width);
    put32(bytes, h + 20, image.depth);
    put32(bytes, h + 24, image.mipMapCount);
    put32(bytes, h + 72, 32);
    put32(bytes, h + 76, image.pixelFormat.flags);
    put32(bytes, h + 80, image.pixelFormat.fourCC);
    put32(bytes, h + 84, image.pixelFormat.bits);
    put32(bytes, h + 88, image.pixelFormat.red);
    put32(bytes, h + 92, image.pixelFormat.green);
    put32(bytes, h + 96, image.pixelFormat.blue);
    put32(bytes, h + 100, image.pixelFormat.alpha);
    // The mip bits need more than one level here, whereas the flag at h + 4 is set from a count of
    // one on.
    put32(bytes, h + 104, 0x1000 | (image.mipMapCount > 1 ? 0x400008 : 0) | (image.cubeMap ? 0x8 : 0));
    put32(bytes, h + 108, image.cubeMap ? 0xFE00 : 0);
    return bytes;
}

// The byte at position i of the texel data.
inline uint8_t patternByte(size_t i) { return uint8_t(i * 7 + (i >> 8) + 3); }

// A whole file: header followed by `dataSize` pattern bytes.
inline std::vector<uint8_t> file(const Image& image, size_t dataSize)
{
    std::vector<uint8_t> bytes = header(image);
    // The pattern counts from the start of the texel data, not of the file: the bytes begin 3, 10,
    // 17. dataSize is independent of the image, so a file can be made shorter or longer than its
    // header claims.
    for (size_t i = 0; i < dataSize; ++i)
        bytes.push_back(patternByte(i));
    return bytes;
}

} // namespace ddsfiles
