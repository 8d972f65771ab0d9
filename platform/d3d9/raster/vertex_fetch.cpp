/*
 * Turns the raw bytes of one vertex element into four floats, chosen by its D3DDECLTYPE code.
 * Small helpers assemble little-endian integers and floats from bytes, and normalise signed
 * fields, for the decoding switch. The size function and the decoder handle the same set of types
 * and must be extended together: the decoder reads as many bytes as the size function reports and
 * does no bounds check itself.
 */
#include "vertex_fetch.h"

#include <algorithm>
#include <cstring>

#include "device/d3d9_internal.h"

namespace d3d9sw::raster {

namespace {

uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t rd32(const uint8_t* p)
{
    // Each byte is widened before its shift; a plain int would have a byte of 0x80 or more shifted
    // into its sign bit by the 24.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
float rdf(const uint8_t* p)
{
    // Copying avoids an unaligned float read, as an element may start at any byte offset.
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// -32768 / 32767 falls just below -1, so the clamp makes -32768 and -32767 both give -1.
float snorm16(uint16_t v) { return std::max(-1.0f, static_cast<int16_t>(v) / 32767.0f); }

// A signed 10-bit field.
int signed10(uint32_t v)
{
    v &= 0x3FF;
    // Bit 9 is the sign: 0x1FF gives 511, 0x200 gives -512 and 0x3FF gives -1.
    return (v & 0x200) ? static_cast<int>(v) - 1024 : static_cast<int>(v);
}

}  // namespace

unsigned declTypeSize(unsigned type)
{
    switch (type) {
    case D3DDECLTYPE_FLOAT1: return 4;
    case D3DDECLTYPE_FLOAT2: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_UBYTE4N:
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_UDEC3:
    case D3DDECLTYPE_DEC3N:
    case D3DDECLTYPE_FLOAT16_2: return 4;
    case D3DDECLTYPE_SHORT4:
    case D3DDECLTYPE_SHORT4N:
    case D3DDECLTYPE_USHORT4N:
    case D3DDECLTYPE_FLOAT16_4: return 8;
    default: return 0;
    }
}

bool decodeElement(unsigned type, const uint8_t* p, float out[4])
{
    // Set before the switch, so narrow types and the unknown case need not fill in what they lack.
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    switch (type) {
    // Falls from the widest type to the narrowest: FLOAT3 enters at z, then reads y and x, leaving
    // w at 1.
    case D3DDECLTYPE_FLOAT4: out[3] = rdf(p + 12); [[fallthrough]];
    case D3DDECLTYPE_FLOAT3: out[2] = rdf(p + 8); [[fallthrough]];
    case D3DDECLTYPE_FLOAT2: out[1] = rdf(p + 4); [[fallthrough]];
    case D3DDECLTYPE_FLOAT1: out[0] = rdf(p); return true;
    case D3DDECLTYPE_D3DCOLOR:   // bytes b, g, r, a
        // Red is the third byte in memory, so bytes 00 00 FF FF decode to 1, 0, 0, 1.
        out[0] = p[2] / 255.0f;
        out[1] = p[1] / 255.0f;
        out[2] = p[0] / 255.0f;
        out[3] = p[3] / 255.0f;
        return true;
    case D3DDECLTYPE_UBYTE4:
        for (int i = 0; i < 4; ++i) out[i] = p[i];
        return true;
    case D3DDECLTYPE_UBYTE4N:
        for (int i = 0; i < 4; ++i) out[i] = p[i] / 255.0f;
        return true;
    case D3DDECLTYPE_SHORT4:
        // The four-component case reads only z and w, then shares x and y with the two-component
        // one.
        out[2] = static_cast<int16_t>(rd16(p + 4));
        out[3] = static_cast<int16_t>(rd16(p + 6));
        [[fallthrough]];
    case D3DDECLTYPE_SHORT2:
        // The cast restores the sign: 0xFFFF becomes -1, not 65535.
        out[0] = static_cast<int16_t>(rd16(p));
        out[1] = static_cast<int16_t>(rd16(p + 2));
        return true;
    case D3DDECLTYPE_SHORT4N:
        out[2] = snorm16(rd16(p + 4));
        out[3] = snorm16(rd16(p + 6));
        [[fallthrough]];
    case D3DDECLTYPE_SHORT2N:
        out[0] = snorm16(rd16(p));
        out[1] = snorm16(rd16(p + 2));
        return true;
    case D3DDECLTYPE_USHORT4N:
        out[2] = rd16(p + 4) / 65535.0f;
        out[3] = rd16(p + 6) / 65535.0f;
        [[fallthrough]];
    case D3DDECLTYPE_USHORT2N:
        out[0] = rd16(p) / 65535.0f;
        out[1] = rd16(p + 2) / 65535.0f;
        return true;
    case D3DDECLTYPE_UDEC3: {
        const uint32_t v = rd32(p);
        // Fields stay unnormalised, 0 to 1023, with x in the lowest bits; the top two bits are
        // ignored.
        out[0] = static_cast<float>(v & 0x3FF);
        out[1] = static_cast<float>((v >> 10) & 0x3FF);
        out[2] = static_cast<float>((v >> 20) & 0x3FF);
        return true;
    }
    case D3DDECLTYPE_DEC3N: {
        const uint32_t v = rd32(p);
        // As with the 16-bit form, -512 / 511 would pass -1 without the clamp.
        out[0] = std::max(-1.0f, signed10(v) / 511.0f);
        out[1] = std::max(-1.0f, signed10(v >> 10) / 511.0f);
        out[2] = std::max(-1.0f, signed10(v >> 20) / 511.0f);
        return true;
    }
    case D3DDECLTYPE_FLOAT16_4:
        out[2] = halfToFloat(rd16(p + 4));
        out[3] = halfToFloat(rd16(p + 6));
        [[fallthrough]];
    case D3DDECLTYPE_FLOAT16_2:
        out[0] = halfToFloat(rd16(p));
        out[1] = halfToFloat(rd16(p + 2));
        return true;
    default:
        return false;
    }
}

}  // namespace d3d9sw::raster
