// The DirectDraw Surface header as the texture loader reads it: field extraction from the raw
// bytes, the pixel-format mapping onto texel formats and the layout of the texel data that
// follows. Nothing here touches a stream or a texture, so every size check can be tried on bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/PResult.h"

namespace ZEMA {

constexpr uint32_t P_DDS_MAGIC = 0x20534444;        // "DDS " read little-endian
constexpr uint32_t P_DDS_HEADER_SIZE = 124;         // after the four magic bytes

// Largest accepted image. Device textures of this class of hardware are at most 16384 texels
// wide and volumes at most 2048 deep; the data of one file must also fit the 32-bit block sizes.
constexpr uint32_t P_DDS_MAX_DIMENSION = 16384;
constexpr uint32_t P_DDS_MAX_DEPTH = 2048;
constexpr uint64_t P_DDS_MAX_DATA_SIZE = 0x7FFFFFFF;

// Pixel-format flags and the cube-map cap the loader looks at.
constexpr uint32_t P_DDPF_ALPHAPIXELS = 0x1;
constexpr uint32_t P_DDPF_FOURCC = 0x4;
constexpr uint32_t P_DDPF_RGB = 0x40;
constexpr uint32_t P_DDPF_LUMINANCE = 0x20000;
constexpr uint32_t P_DDPF_BUMPLUMINANCE = 0x80000;
constexpr uint32_t P_DDSCAPS2_CUBEMAP = 0x200;

constexpr uint32_t makeFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

struct PDDSHeader {
    uint32_t height;
    uint32_t width;
    uint32_t depth;
    uint32_t mipMapCount;
    uint32_t pixelFlags;
    uint32_t fourCC;
    uint32_t rgbBitCount;
    uint32_t redMask;
    uint32_t greenMask;
    uint32_t blueMask;
    uint32_t alphaMask;
    uint32_t caps2;
};

// What the 16-bit formats need done to each texel so that alpha ends up in the low bits.
enum PDDSConversion : uint32_t {
    P_DDS_CONVERT_NONE = 0,
    P_DDS_ROTATE_LEFT_1 = 1,
    P_DDS_ROTATE_LEFT_4 = 4,
};

// The texture a header describes.
struct PDDSLayout {
    uint32_t format;       // texel format
    uint32_t conversion;   // PDDSConversion
    uint32_t width;
    uint32_t height;
    uint32_t depth;        // 1 for cube maps
    uint32_t mipLevels;    // levels below level 0
    bool cubeMap;
    uint32_t faceCount;    // 6 for cube maps, else 1
    uint64_t faceSize;     // bytes of levels 0 to mipLevels of one face
    uint64_t totalSize;    // bytes of texel data the file must hold after the header
};

// True when the four bytes are "DDS ".
bool isDDSMagic(const uint8_t* bytes, size_t size);
// Takes the fields from the 124 header bytes that follow the magic. P_ERR_NULL_POINTER for null
// arguments, P_ERR_INSUFFICIENT_DATA when fewer than 124 bytes are given.
PResult readDDSHeader(const uint8_t* bytes, size_t size, PDDSHeader* header);
// The texel format and conversion of the header's pixel format; P_ERR_NOT_SUPPORTED for formats
// the engine has no texel format for.
PResult mapDDSPixelFormat(const PDDSHeader& header, uint32_t* format, uint32_t* conversion);
// The whole layout: P_ERR_NOT_SUPPORTED for an unsupported pixel format, P_ERR_OUT_OF_RANGE for a
// zero or oversized dimension, a mip count the size cannot have, or more data than one texture
// may hold.
PResult describeDDSImage(const PDDSHeader& header, PDDSLayout* layout);
// Applies the 16-bit rotation to one level's bytes (little-endian texels); a trailing odd byte is
// left alone.
void convertDDSTexels(uint8_t* data, uint64_t size, uint32_t conversion);

} // namespace ZEMA
