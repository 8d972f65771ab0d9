/*
 * Turns the raw bytes of a DDS header into a checked description of the texel data behind it.
 * readDDSHeader takes the fields out, mapDDSPixelFormat picks a texel format and, for some 16-bit
 * layouts, a rotation, and describeDDSImage calls the latter and adds the size checks. The
 * rotation travels in the layout and is applied to the texels by a separate call to
 * convertDDSTexels.
 */
#include "PDDS.h"

#include "PTexelFormat.h"

namespace ZEMA {

namespace {

// Assembles the value byte by byte, so neither the alignment of p nor the byte order of the
// machine matters.
uint32_t readLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Offsets inside the 124 header bytes (after the magic).
constexpr size_t OFFSET_HEIGHT = 8;
// Byte 12 here is byte 16 of a file, because the magic takes the first four.
constexpr size_t OFFSET_WIDTH = 12;
constexpr size_t OFFSET_DEPTH = 20;
constexpr size_t OFFSET_MIPMAPCOUNT = 24;
constexpr size_t OFFSET_PIXELFLAGS = 76;
constexpr size_t OFFSET_FOURCC = 80;
constexpr size_t OFFSET_RGBBITCOUNT = 84;
constexpr size_t OFFSET_REDMASK = 88;
constexpr size_t OFFSET_GREENMASK = 92;
constexpr size_t OFFSET_BLUEMASK = 96;
constexpr size_t OFFSET_ALPHAMASK = 100;
constexpr size_t OFFSET_CAPS2 = 108;

struct FourCCFormat {
    uint32_t fourCC;
    uint32_t format;
};

// The letter codes and the plain numbers are compared with the same header field; 'D','X','T','1'
// packs to 0x31545844, first letter lowest.
const FourCCFormat s_fourCCFormats[] = {
    {makeFourCC('D', 'X', 'T', '1'), P_TEXEL_DXT1},
    {makeFourCC('D', 'X', 'T', '3'), P_TEXEL_DXT3},
    {makeFourCC('D', 'X', 'T', '5'), P_TEXEL_DXT5},
    {63, P_TEXEL_S8X4},
    {111, P_TEXEL_F16},
    {112, P_TEXEL_F16X2},
    {113, P_TEXEL_F16X4},
    {114, P_TEXEL_F32},
    {115, P_TEXEL_F32X2},
    {116, P_TEXEL_F32X4},
};

// Writes conversion only where a rotation is needed, so the caller must have set it to
// P_DDS_CONVERT_NONE before.
PResult mapSixteenBit(const PDDSHeader& header, uint32_t* format, uint32_t* conversion)
{
    if (header.pixelFlags & P_DDPF_ALPHAPIXELS) {
        switch (header.alphaMask) {
        // Alpha sits in the top bit; rotating left by one carries it to bit 0, the place the next
        // case already has it in.
        case 0x8000: *format = P_TEXEL_U5551; *conversion = P_DDS_ROTATE_LEFT_1; return P_OK;
        case 0x0001: *format = P_TEXEL_U5551; return P_OK;
        case 0xF000: *format = P_TEXEL_U4444; *conversion = P_DDS_ROTATE_LEFT_4; return P_OK;
        case 0x000F: *format = P_TEXEL_U4444; return P_OK;
        case 0xFF00: *format = P_TEXEL_U8X2; return P_OK;
        default: return P_ERR_NOT_SUPPORTED;
        }
    }
    *format = (header.pixelFlags & P_DDPF_BUMPLUMINANCE) ? P_TEXEL_U8X2 : P_TEXEL_U565;
    return P_OK;
}

} // namespace

bool isDDSMagic(const uint8_t* bytes, size_t size)
{
    return bytes != nullptr && size >= 4 && readLE32(bytes) == P_DDS_MAGIC;
}

PResult readDDSHeader(const uint8_t* bytes, size_t size, PDDSHeader* header)
{
    if (bytes == nullptr || header == nullptr)
        return P_ERR_NULL_POINTER;
    // This one test covers all the reads below: the last field, caps2, ends at byte 112.
    if (size < P_DDS_HEADER_SIZE)
        return P_ERR_INSUFFICIENT_DATA;
    header->height = readLE32(bytes + OFFSET_HEIGHT);
    header->width = readLE32(bytes + OFFSET_WIDTH);
    header->depth = readLE32(bytes + OFFSET_DEPTH);
    header->mipMapCount = readLE32(bytes + OFFSET_MIPMAPCOUNT);
    header->pixelFlags = readLE32(bytes + OFFSET_PIXELFLAGS);
    header->fourCC = readLE32(bytes + OFFSET_FOURCC);
    header->rgbBitCount = readLE32(bytes + OFFSET_RGBBITCOUNT);
    header->redMask = readLE32(bytes + OFFSET_REDMASK);
    header->greenMask = readLE32(bytes + OFFSET_GREENMASK);
    header->blueMask = readLE32(bytes + OFFSET_BLUEMASK);
    header->alphaMask = readLE32(bytes + OFFSET_ALPHAMASK);
    header->caps2 = readLE32(bytes + OFFSET_CAPS2);
    return P_OK;
}

PResult mapDDSPixelFormat(const PDDSHeader& header, uint32_t* format, uint32_t* conversion)
{
    *format = P_TEXEL_NONE;
    *conversion = P_DDS_CONVERT_NONE;
    // The four-character code takes precedence; with this flag set, the bit count and masks are
    // not looked at.
    if (header.pixelFlags & P_DDPF_FOURCC) {
        for (const FourCCFormat& entry : s_fourCCFormats) {
            if (entry.fourCC == header.fourCC) {
                *format = entry.format;
                return P_OK;
            }
        }
        return P_ERR_NOT_SUPPORTED;
    }
    switch (header.rgbBitCount) {
    // Only this exact mask set gives U8X4; a 32-bit header with any other masks, a zero alpha mask
    // included, gives UI8X4.
    case 32:
        *format = (header.redMask == 0xFF && header.greenMask == 0xFF00 && header.blueMask == 0xFF0000 &&
                   header.alphaMask == 0xFF000000u)
                      ? P_TEXEL_U8X4
                      : P_TEXEL_UI8X4;
        return P_OK;
    case 24:
        // The flags must equal P_DDPF_RGB exactly, so any additional flag rejects the image.
        if (header.pixelFlags != P_DDPF_RGB)
            return P_ERR_NOT_SUPPORTED;
        *format = P_TEXEL_UI8X3;
        return P_OK;
    case 16:
        return mapSixteenBit(header, format, conversion);
    case 8:
        *format = P_TEXEL_U8;
        return P_OK;
    default:
        return P_ERR_NOT_SUPPORTED;
    }
}

PResult describeDDSImage(const PDDSHeader& header, PDDSLayout* layout)
{
    // Built in a local, so the caller's layout stays untouched when a check fails.
    PDDSLayout result{};
    PResult status = mapDDSPixelFormat(header, &result.format, &result.conversion);
    if (status != P_OK)
        return status;
    result.cubeMap = (header.caps2 & P_DDSCAPS2_CUBEMAP) != 0;
    result.faceCount = result.cubeMap ? 6 : 1;
    result.width = header.width;
    result.height = header.height;
    result.depth = result.cubeMap ? 1 : (header.depth == 0 ? 1 : header.depth);
    // The header's count includes level 0 and mipLevels does not: 9 becomes 8, while 0 and 1 both
    // become 0.
    result.mipLevels = header.mipMapCount == 0 ? 0 : header.mipMapCount - 1;

    if (result.width == 0 || result.height == 0 || result.width > P_DDS_MAX_DIMENSION ||
        result.height > P_DDS_MAX_DIMENSION || result.depth > P_DDS_MAX_DEPTH)
        return P_ERR_OUT_OF_RANGE;
    // The same rule the texture applies: every level below level 0 needs a dimension to halve.
    uint32_t largest = result.width > result.height ? result.width : result.height;
    largest = largest > result.depth ? largest : result.depth;
    // For 256x64 the largest side is 256: 256 >> 8 is 1 and passes, 256 >> 9 is 0 and fails. The
    // test against 32 comes first because shifting a 64-bit value by 64 or more is undefined.
    if (result.mipLevels >= 32 || (uint64_t(largest) >> result.mipLevels) == 0)
        return P_ERR_OUT_OF_RANGE;

    result.faceSize = computeMipChainSize(result.width, result.height, result.depth, result.format, result.mipLevels);
    result.totalSize = result.faceSize * result.faceCount;
    if (result.totalSize > P_DDS_MAX_DATA_SIZE)
        return P_ERR_OUT_OF_RANGE;
    *layout = result;
    return P_OK;
}

void convertDDSTexels(uint8_t* data, uint64_t size, uint32_t conversion)
{
    if (conversion == P_DDS_CONVERT_NONE || data == nullptr)
        return;
    // The enumerator's value is the rotation distance itself, 1 or 4.
    const unsigned shift = conversion;
    for (uint64_t i = 0; i + 1 < size; i += 2) {
        uint16_t texel = uint16_t(data[i] | data[i + 1] << 8);
        // Rotated by 4, 0xF123 becomes 0x123F; the outer cast cuts off the bits shifted past 16.
        texel = uint16_t(texel << shift | texel >> (16 - shift));
        data[i] = uint8_t(texel);
        data[i + 1] = uint8_t(texel >> 8);
    }
}

} // namespace ZEMA
