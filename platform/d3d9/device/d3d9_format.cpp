// Texel formats: storage layout and conversion to and from float RGBA.
#include "d3d9_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace d3d9sw {

namespace {

// Converts texels between their stored bytes and float RGBA, depth or stencil values, and keeps
// the decoded views that sampling reads. The table below gives each format's block size, from
// which pitches and addresses are computed; the per-texel switches supply the bit layouts. An
// Image owns the stored bytes and derives two views from them: DXT blocks are unpacked as soon as
// a change is announced, while the float copy waits for its next use. Code that writes bytes
// directly must therefore call changed() before the views are read. Depth and stencil clears take
// another path, reduced once to a keep/value bit pattern that is then applied to whole rows.
constexpr FormatInfo kFormats[] = {
    // format, block w, block h, bytes, compressed, depth, stencil
    {D3DFMT_R8G8B8, 1, 1, 3, false, false, false},
    {D3DFMT_A8R8G8B8, 1, 1, 4, false, false, false},
    {D3DFMT_X8R8G8B8, 1, 1, 4, false, false, false},
    {D3DFMT_R5G6B5, 1, 1, 2, false, false, false},
    {D3DFMT_X1R5G5B5, 1, 1, 2, false, false, false},
    {D3DFMT_A1R5G5B5, 1, 1, 2, false, false, false},
    {D3DFMT_A4R4G4B4, 1, 1, 2, false, false, false},
    {D3DFMT_X4R4G4B4, 1, 1, 2, false, false, false},
    {D3DFMT_R3G3B2, 1, 1, 1, false, false, false},
    {D3DFMT_A8, 1, 1, 1, false, false, false},
    {D3DFMT_A8R3G3B2, 1, 1, 2, false, false, false},
    {D3DFMT_A2B10G10R10, 1, 1, 4, false, false, false},
    {D3DFMT_A8B8G8R8, 1, 1, 4, false, false, false},
    {D3DFMT_X8B8G8R8, 1, 1, 4, false, false, false},
    {D3DFMT_G16R16, 1, 1, 4, false, false, false},
    {D3DFMT_A2R10G10B10, 1, 1, 4, false, false, false},
    {D3DFMT_A16B16G16R16, 1, 1, 8, false, false, false},
    {D3DFMT_L8, 1, 1, 1, false, false, false},
    {D3DFMT_A8L8, 1, 1, 2, false, false, false},
    {D3DFMT_A4L4, 1, 1, 1, false, false, false},
    {D3DFMT_V8U8, 1, 1, 2, false, false, false},
    {D3DFMT_X8L8V8U8, 1, 1, 4, false, false, false},
    {D3DFMT_Q8W8V8U8, 1, 1, 4, false, false, false},
    {D3DFMT_V16U16, 1, 1, 4, false, false, false},
    {D3DFMT_L16, 1, 1, 2, false, false, false},
    {D3DFMT_Q16W16V16U16, 1, 1, 8, false, false, false},
    {D3DFMT_R16F, 1, 1, 2, false, false, false},
    {D3DFMT_G16R16F, 1, 1, 4, false, false, false},
    {D3DFMT_A16B16G16R16F, 1, 1, 8, false, false, false},
    {D3DFMT_R32F, 1, 1, 4, false, false, false},
    {D3DFMT_G32R32F, 1, 1, 8, false, false, false},
    {D3DFMT_A32B32G32R32F, 1, 1, 16, false, false, false},
    {D3DFMT_DXT1, 4, 4, 8, true, false, false},
    {D3DFMT_DXT2, 4, 4, 16, true, false, false},
    {D3DFMT_DXT3, 4, 4, 16, true, false, false},
    {D3DFMT_DXT4, 4, 4, 16, true, false, false},
    {D3DFMT_DXT5, 4, 4, 16, true, false, false},
    {D3DFMT_D16_LOCKABLE, 1, 1, 2, false, true, false},
    {D3DFMT_D16, 1, 1, 2, false, true, false},
    {D3DFMT_D32, 1, 1, 4, false, true, false},
    {D3DFMT_D15S1, 1, 1, 2, false, true, true},
    {D3DFMT_D24S8, 1, 1, 4, false, true, true},
    {D3DFMT_D24X8, 1, 1, 4, false, true, false},
    {D3DFMT_D24X4S4, 1, 1, 4, false, true, true},
    {D3DFMT_D32F_LOCKABLE, 1, 1, 4, false, true, false},
    {D3DFMT_D24FS8, 1, 1, 4, false, true, true},
    {D3DFMT_NULL_TARGET, 1, 1, 0, false, false, false},
};

// Built byte by byte, low byte first, so it works at any address, aligned or not, and gives the
// same value on any host byte order.
uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t rd32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
void wr16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void wr32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
// Copies the bits through memcpy because p may be unaligned and a pointer cast would break the
// aliasing rules. Unlike rd32, this takes the bytes in host order.
float rdf(const uint8_t* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
void wrf(uint8_t* p, float f) { std::memcpy(p, &f, 4); }

// An unsigned field of `bits` bits at `shift` as 0..1, and back (rounded, clamped).
float un(uint32_t v, int shift, int bits)
{
    // Shifting a 32-bit value by 32 is undefined, so the full-width mask is spelled out.
    uint32_t max = (bits == 32) ? 0xFFFFFFFFu : ((1u << bits) - 1);
    // Divides by the largest field value, so all ones gives exactly 1: a 5-bit 16 becomes 16/31,
    // about 0.516. The division is done in double because a 32-bit maximum has no exact float.
    return static_cast<float>(static_cast<double>((v >> shift) & max) / max);
}
uint32_t toUn(float f, int shift, int bits)
{
    uint32_t max = (bits == 32) ? 0xFFFFFFFFu : ((1u << bits) - 1);
    double c = std::clamp(static_cast<double>(f), 0.0, 1.0);
    // A NaN passes through the clamp, since its comparisons are all false, and lround of a NaN has
    // no defined result. It is stored as 0.
    if (std::isnan(f)) c = 0.0;
    // Halves round away from zero: 0.5 in 5 bits is 15.5, stored as 16. The clamp keeps the result
    // within its field, so callers can OR several fields together without masking.
    return static_cast<uint32_t>(std::lround(c * max)) << shift;
}
// Two's complement has one more negative value than positive: -128/127 would fall just below -1,
// so -128 and -127 both read as -1.
float sn8(uint8_t v) { return std::max(-1.0f, static_cast<int8_t>(v) / 127.0f); }
uint8_t toSn8(float f)
{
    // Clamping to -1..1 first means the scaled result lies in -127..127. It fits an int8_t, and
    // -128 is never written.
    float c = std::isnan(f) ? 0.0f : std::clamp(f, -1.0f, 1.0f);
    return static_cast<uint8_t>(static_cast<int8_t>(std::lround(c * 127.0f)));
}
float sn16(uint16_t v) { return std::max(-1.0f, static_cast<int16_t>(v) / 32767.0f); }
uint16_t toSn16(float f)
{
    float c = std::isnan(f) ? 0.0f : std::clamp(f, -1.0f, 1.0f);
    return static_cast<uint16_t>(static_cast<int16_t>(std::lround(c * 32767.0f)));
}

// Decodes one uncompressed texel into four floats. The channels start at 1 and each case
// overwrites those its format stores, which is how missing channels come to read 1.
void decodeOne(D3DFORMAT format, const uint8_t* p, float* o)
{
    float r = 1, g = 1, b = 1, a = 1;
    switch (format) {
    case D3DFMT_R8G8B8: r = p[2] / 255.0f; g = p[1] / 255.0f; b = p[0] / 255.0f; break;
    // Only the alpha byte separates this format from its X variant, so it sets alpha and shares
    // the colour code below. The X case leaves alpha at 1 whatever its fourth byte holds.
    case D3DFMT_A8R8G8B8: a = p[3] / 255.0f; [[fallthrough]];
    case D3DFMT_X8R8G8B8: r = p[2] / 255.0f; g = p[1] / 255.0f; b = p[0] / 255.0f; break;
    case D3DFMT_A8B8G8R8: a = p[3] / 255.0f; [[fallthrough]];
    case D3DFMT_X8B8G8R8: r = p[0] / 255.0f; g = p[1] / 255.0f; b = p[2] / 255.0f; break;
    case D3DFMT_R5G6B5: { uint32_t v = rd16(p); r = un(v, 11, 5); g = un(v, 5, 6); b = un(v, 0, 5); break; }
    case D3DFMT_A1R5G5B5: { uint32_t v = rd16(p); a = un(v, 15, 1); r = un(v, 10, 5); g = un(v, 5, 5); b = un(v, 0, 5); break; }
    case D3DFMT_X1R5G5B5: { uint32_t v = rd16(p); r = un(v, 10, 5); g = un(v, 5, 5); b = un(v, 0, 5); break; }
    case D3DFMT_A4R4G4B4: { uint32_t v = rd16(p); a = un(v, 12, 4); r = un(v, 8, 4); g = un(v, 4, 4); b = un(v, 0, 4); break; }
    case D3DFMT_X4R4G4B4: { uint32_t v = rd16(p); r = un(v, 8, 4); g = un(v, 4, 4); b = un(v, 0, 4); break; }
    case D3DFMT_R3G3B2: { uint32_t v = p[0]; r = un(v, 5, 3); g = un(v, 2, 3); b = un(v, 0, 2); break; }
    case D3DFMT_A8R3G3B2: { uint32_t v = rd16(p); a = un(v, 8, 8); r = un(v, 5, 3); g = un(v, 2, 3); b = un(v, 0, 2); break; }
    case D3DFMT_A8: r = g = b = 0; a = p[0] / 255.0f; break;
    case D3DFMT_A2B10G10R10: { uint32_t v = rd32(p); r = un(v, 0, 10); g = un(v, 10, 10); b = un(v, 20, 10); a = un(v, 30, 2); break; }
    case D3DFMT_A2R10G10B10: { uint32_t v = rd32(p); b = un(v, 0, 10); g = un(v, 10, 10); r = un(v, 20, 10); a = un(v, 30, 2); break; }
    case D3DFMT_G16R16: { uint32_t v = rd32(p); r = un(v, 0, 16); g = un(v, 16, 16); break; }
    case D3DFMT_A16B16G16R16: r = rd16(p) / 65535.0f; g = rd16(p + 2) / 65535.0f; b = rd16(p + 4) / 65535.0f; a = rd16(p + 6) / 65535.0f; break;
    case D3DFMT_L8: r = g = b = p[0] / 255.0f; break;
    case D3DFMT_A8L8: r = g = b = p[0] / 255.0f; a = p[1] / 255.0f; break;
    case D3DFMT_A4L4: r = g = b = (p[0] & 0x0F) / 15.0f; a = (p[0] >> 4) / 15.0f; break;
    case D3DFMT_L16: r = g = b = rd16(p) / 65535.0f; break;
    case D3DFMT_V8U8: r = sn8(p[0]); g = sn8(p[1]); break;
    case D3DFMT_X8L8V8U8: r = sn8(p[0]); g = sn8(p[1]); b = p[2] / 255.0f; break;
    case D3DFMT_Q8W8V8U8: r = sn8(p[0]); g = sn8(p[1]); b = sn8(p[2]); a = sn8(p[3]); break;
    case D3DFMT_V16U16: r = sn16(rd16(p)); g = sn16(rd16(p + 2)); break;
    case D3DFMT_Q16W16V16U16: r = sn16(rd16(p)); g = sn16(rd16(p + 2)); b = sn16(rd16(p + 4)); a = sn16(rd16(p + 6)); break;
    case D3DFMT_R16F: r = halfToFloat(rd16(p)); break;
    case D3DFMT_G16R16F: r = halfToFloat(rd16(p)); g = halfToFloat(rd16(p + 2)); break;
    case D3DFMT_A16B16G16R16F:
        r = halfToFloat(rd16(p)); g = halfToFloat(rd16(p + 2)); b = halfToFloat(rd16(p + 4)); a = halfToFloat(rd16(p + 6));
        break;
    case D3DFMT_R32F: r = rdf(p); break;
    case D3DFMT_G32R32F: r = rdf(p); g = rdf(p + 4); break;
    case D3DFMT_A32B32G32R32F: r = rdf(p); g = rdf(p + 4); b = rdf(p + 8); a = rdf(p + 12); break;
    default:
        // Depth formats are told apart by the table rather than listed here. Anything else that
        // arrives, such as a format without storage, gives opaque black and p is not read.
        if (const FormatInfo* info = formatInfo(format); info && info->depth) {
            r = g = b = decodeDepth(format, p);
        } else {
            r = g = b = 0;
        }
        break;
    }
    o[0] = r;
    o[1] = g;
    o[2] = b;
    o[3] = a;
}

// The inverse of decodeOne: out-of-range normalised channels are clamped, and channels the format
// lacks are dropped. For depth formats p must already hold a valid texel, since part of it is
// kept.
void encodeOne(D3DFORMAT format, const float* c, uint8_t* p)
{
    const float r = c[0], g = c[1], b = c[2], a = c[3];
    switch (format) {
    case D3DFMT_R8G8B8: p[0] = static_cast<uint8_t>(toUn(b, 0, 8)); p[1] = static_cast<uint8_t>(toUn(g, 0, 8)); p[2] = static_cast<uint8_t>(toUn(r, 0, 8)); break;
    case D3DFMT_A8R8G8B8: wr32(p, toUn(a, 24, 8) | toUn(r, 16, 8) | toUn(g, 8, 8) | toUn(b, 0, 8)); break;
    // The unused alpha bits are written as ones, so the same bytes read as an A8R8G8B8 texel are
    // opaque. The other X formats here fill their spare bits likewise.
    case D3DFMT_X8R8G8B8: wr32(p, 0xFF000000u | toUn(r, 16, 8) | toUn(g, 8, 8) | toUn(b, 0, 8)); break;
    case D3DFMT_A8B8G8R8: wr32(p, toUn(a, 24, 8) | toUn(b, 16, 8) | toUn(g, 8, 8) | toUn(r, 0, 8)); break;
    case D3DFMT_X8B8G8R8: wr32(p, 0xFF000000u | toUn(b, 16, 8) | toUn(g, 8, 8) | toUn(r, 0, 8)); break;
    case D3DFMT_R5G6B5: wr16(p, toUn(r, 11, 5) | toUn(g, 5, 6) | toUn(b, 0, 5)); break;
    case D3DFMT_A1R5G5B5: wr16(p, toUn(a, 15, 1) | toUn(r, 10, 5) | toUn(g, 5, 5) | toUn(b, 0, 5)); break;
    case D3DFMT_X1R5G5B5: wr16(p, 0x8000u | toUn(r, 10, 5) | toUn(g, 5, 5) | toUn(b, 0, 5)); break;
    case D3DFMT_A4R4G4B4: wr16(p, toUn(a, 12, 4) | toUn(r, 8, 4) | toUn(g, 4, 4) | toUn(b, 0, 4)); break;
    case D3DFMT_X4R4G4B4: wr16(p, 0xF000u | toUn(r, 8, 4) | toUn(g, 4, 4) | toUn(b, 0, 4)); break;
    case D3DFMT_R3G3B2: p[0] = static_cast<uint8_t>(toUn(r, 5, 3) | toUn(g, 2, 3) | toUn(b, 0, 2)); break;
    case D3DFMT_A8R3G3B2: wr16(p, toUn(a, 8, 8) | toUn(r, 5, 3) | toUn(g, 2, 3) | toUn(b, 0, 2)); break;
    case D3DFMT_A8: p[0] = static_cast<uint8_t>(toUn(a, 0, 8)); break;
    case D3DFMT_A2B10G10R10: wr32(p, toUn(r, 0, 10) | toUn(g, 10, 10) | toUn(b, 20, 10) | toUn(a, 30, 2)); break;
    case D3DFMT_A2R10G10B10: wr32(p, toUn(b, 0, 10) | toUn(g, 10, 10) | toUn(r, 20, 10) | toUn(a, 30, 2)); break;
    case D3DFMT_G16R16: wr32(p, toUn(r, 0, 16) | toUn(g, 16, 16)); break;
    case D3DFMT_A16B16G16R16: wr16(p, toUn(r, 0, 16)); wr16(p + 2, toUn(g, 0, 16)); wr16(p + 4, toUn(b, 0, 16)); wr16(p + 6, toUn(a, 0, 16)); break;
    // Luminance is taken from red alone, not from a weighted sum: (0.2, 0.5, 0.9) stores 51. That
    // undoes decodeOne, which copies luminance into all three colours.
    case D3DFMT_L8: p[0] = static_cast<uint8_t>(toUn(r, 0, 8)); break;
    case D3DFMT_A8L8: p[0] = static_cast<uint8_t>(toUn(r, 0, 8)); p[1] = static_cast<uint8_t>(toUn(a, 0, 8)); break;
    case D3DFMT_A4L4: p[0] = static_cast<uint8_t>(toUn(r, 0, 4) | toUn(a, 4, 4)); break;
    case D3DFMT_L16: wr16(p, toUn(r, 0, 16)); break;
    case D3DFMT_V8U8: p[0] = toSn8(r); p[1] = toSn8(g); break;
    case D3DFMT_X8L8V8U8: p[0] = toSn8(r); p[1] = toSn8(g); p[2] = static_cast<uint8_t>(toUn(b, 0, 8)); p[3] = 0xFF; break;
    case D3DFMT_Q8W8V8U8: p[0] = toSn8(r); p[1] = toSn8(g); p[2] = toSn8(b); p[3] = toSn8(a); break;
    case D3DFMT_V16U16: wr16(p, toSn16(r)); wr16(p + 2, toSn16(g)); break;
    case D3DFMT_Q16W16V16U16: wr16(p, toSn16(r)); wr16(p + 2, toSn16(g)); wr16(p + 4, toSn16(b)); wr16(p + 6, toSn16(a)); break;
    case D3DFMT_R16F: wr16(p, floatToHalf(r)); break;
    case D3DFMT_G16R16F: wr16(p, floatToHalf(r)); wr16(p + 2, floatToHalf(g)); break;
    case D3DFMT_A16B16G16R16F: wr16(p, floatToHalf(r)); wr16(p + 2, floatToHalf(g)); wr16(p + 4, floatToHalf(b)); wr16(p + 6, floatToHalf(a)); break;
    case D3DFMT_R32F: wrf(p, r); break;
    case D3DFMT_G32R32F: wrf(p, r); wrf(p + 4, g); break;
    case D3DFMT_A32B32G32R32F: wrf(p, r); wrf(p + 4, g); wrf(p + 8, b); wrf(p + 12, a); break;
    default:
        // Depth travels in the red channel, and encodeDepth leaves the stencil bits of the texel
        // as they are.
        if (const FormatInfo* info = formatInfo(format); info && info->depth) encodeDepth(format, r, p);
        break;
    }
}

// Widens each field to 8 bits by repeating its top bits in the freed low ones, so the full range
// is reached: 5-bit 31 becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132. A plain shift would
// stop at 248.
uint32_t expand565(uint16_t c)
{
    uint32_t r = (c >> 11) & 0x1F, g = (c >> 5) & 0x3F, b = c & 0x1F;
    r = (r << 3) | (r >> 2);
    g = (g << 2) | (g >> 4);
    b = (b << 3) | (b >> 2);
    return (r << 16) | (g << 8) | b;
}

// Blends two 0xRRGGBB colours channel by channel with truncating division: 255 and 0 with weights
// 2, 1 over 3 give 170. The weights must add up to div; then no channel exceeds 255 and spills
// into its neighbour.
uint32_t mix(uint32_t c0, uint32_t c1, int w0, int w1, int div)
{
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        uint32_t a = (c0 >> shift) & 0xFF, b = (c1 >> shift) & 0xFF;
        out |= ((a * w0 + b * w1) / div) << shift;
    }
    return out;
}

// The colour half of a DXT block: 16 texels of 0xAARRGGBB with alpha 255 (or 0 for DXT1's
// transparent entry).
void decodeColourBlock(const uint8_t* p, bool dxt1, uint32_t out[16])
{
    uint16_t c0 = rd16(p), c1 = rd16(p + 2);
    uint32_t e0 = expand565(c0), e1 = expand565(c1);
    uint32_t palette[4];
    palette[0] = 0xFF000000u | e0;
    palette[1] = 0xFF000000u | e1;
    // In DXT1 the order of the two packed end points selects the mode, so the raw 16-bit values
    // are compared, not the expanded colours. Equal end points take the three-colour mode. The
    // colour half of the other DXT formats has four colours in either order.
    if (!dxt1 || c0 > c1) {
        palette[2] = 0xFF000000u | mix(e0, e1, 2, 1, 3);
        palette[3] = 0xFF000000u | mix(e0, e1, 1, 2, 3);
    } else {
        palette[2] = 0xFF000000u | mix(e0, e1, 1, 1, 2);
        palette[3] = 0x00000000u;
    }
    uint32_t indices = rd32(p + 4);
    // Two bits per texel, texel 0 in the lowest: texel 5 uses bits 10 and 11.
    for (int i = 0; i < 16; ++i) out[i] = palette[(indices >> (2 * i)) & 3];
}

}  // namespace

float halfToFloat(uint16_t h)
{
    // Moves the sign from bit 15 to bit 31. The later shifts by 13 widen the 10-bit mantissa to 23
    // bits, and adding 127 - 15 changes the exponent bias, so 0x3C00 (exponent 15) becomes
    // exponent 127, which is 1.0.
    uint32_t sign = (h & 0x8000u) << 16;
    uint32_t exponent = (h >> 10) & 0x1F;
    uint32_t mantissa = h & 0x3FF;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {  // subnormal: normalise
            // A half subnormal is a normal float, so its leading one is shifted up to the implicit
            // position while the exponent drops a step each time. 0x0001 takes ten shifts, from
            // 113 to 103, which gives 2^-24. The mantissa is not zero here, so the loop ends.
            exponent = 127 - 15 + 1;
            while (!(mantissa & 0x400)) {
                mantissa <<= 1;
                --exponent;
            }
            mantissa &= 0x3FF;
            bits = sign | (exponent << 23) | (mantissa << 13);
        }
    } else if (exponent == 31) {
        // Infinity and NaN: the exponent becomes all ones and the mantissa is carried over, so a
        // NaN stays a NaN.
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint16_t floatToHalf(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    uint32_t sign = (bits >> 16) & 0x8000u;
    int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF) - 127 + 15;
    uint32_t mantissa = bits & 0x7FFFFF;
    // Every NaN becomes one quiet NaN that keeps its sign. Just shifting the mantissa could leave
    // it zero and turn the NaN into infinity.
    if (((bits >> 23) & 0xFF) == 0xFF) return static_cast<uint16_t>(sign | 0x7C00u | (mantissa ? 0x200u : 0u));
    if (exponent >= 31) return static_cast<uint16_t>(sign | 0x7C00u);
    // Too small for a normal half: the implicit one is made explicit and shifted down into a
    // subnormal. Below 2^-25 the result is a signed zero; exactly 2^-25 is a tie and also rounds
    // to the even zero.
    if (exponent <= 0) {
        if (exponent < -10) return static_cast<uint16_t>(sign);
        mantissa |= 0x800000u;
        uint32_t shift = static_cast<uint32_t>(14 - exponent);
        uint32_t half = mantissa >> shift;
        uint32_t rest = mantissa & ((1u << shift) - 1);
        uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1))) ++half;
        return static_cast<uint16_t>(sign | half);
    }
    uint32_t half = sign | (static_cast<uint32_t>(exponent) << 10) | (mantissa >> 13);
    uint32_t rest = mantissa & 0x1FFF;
    // For example 65520 lies halfway above the largest half, 0x7BFF; that is odd, so it rounds up
    // to 0x7C00, infinity.
    if (rest > 0x1000 || (rest == 0x1000 && (half & 1))) ++half;  // may carry into the exponent: still right
    return static_cast<uint16_t>(half);
}

// The pointer refers to the static table, so it stays valid and can be kept, as Image does.
const FormatInfo* formatInfo(D3DFORMAT format)
{
    for (const FormatInfo& f : kFormats)
        if (f.format == format) return &f;
    return nullptr;
}

UINT rowPitch(const FormatInfo& info, UINT width)
{
    // Rounds up to whole blocks: a DXT1 row of 5 texels takes 2 blocks, 16 bytes. An R8G8B8 row of
    // 5 texels has 15 bytes and is padded to 16 below.
    UINT blocks = (width + info.blockWidth - 1) / info.blockWidth;
    UINT bytes = blocks * info.blockBytes;
    return info.compressed ? bytes : (bytes + 3) & ~3u;  // uncompressed rows are DWORD aligned
}

UINT blockRows(const FormatInfo& info, UINT height)
{
    return (height + info.blockHeight - 1) / info.blockHeight;
}

void decodeTexels(D3DFORMAT format, const uint8_t* src, size_t count, float* rgba)
{
    const FormatInfo* info = formatInfo(format);
    // For an unknown format the step is 0 and decodeOne does not read the source, so the output is
    // opaque black for each texel.
    size_t step = info ? info->blockBytes : 0;
    for (size_t i = 0; i < count; ++i) decodeOne(format, src + i * step, rgba + i * 4);
}

void encodeTexels(D3DFORMAT format, const float* rgba, size_t count, uint8_t* dst)
{
    const FormatInfo* info = formatInfo(format);
    // Formats without per-texel storage leave dst untouched.
    if (!info || info->compressed || info->blockBytes == 0) return;
    for (size_t i = 0; i < count; ++i) encodeOne(format, rgba + i * 4, dst + i * info->blockBytes);
}

void decodeDxtBlock(D3DFORMAT format, const uint8_t* block, uint32_t out[16])
{
    if (format == D3DFMT_DXT1) {
        decodeColourBlock(block, true, out);
        return;
    }
    // The wider blocks hold 8 bytes of alpha first and the colours after them. Colours are decoded
    // first because the alpha steps below replace the opaque alpha they leave in out.
    decodeColourBlock(block + 8, false, out);
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
        for (int i = 0; i < 16; ++i) {
            // Each byte holds two texels, the low nibble first. Multiplying by 17 repeats the
            // nibble, so 0xA becomes 0xAA and 0xF becomes 255. DXT2 colours are returned as
            // stored, without undoing their premultiplied alpha.
            uint32_t a4 = (block[i / 2] >> ((i & 1) * 4)) & 0x0F;
            out[i] = (out[i] & 0x00FFFFFFu) | ((a4 * 17) << 24);
        }
        return;
    }
    // DXT4/5: two end points and 3-bit indices.
    uint32_t a0 = block[0], a1 = block[1];
    uint32_t alpha[8];
    alpha[0] = a0;
    alpha[1] = a1;
    // The order of the end points picks the palette: six blends between them, or four blends plus
    // plain 0 and 255. With 255 and 0 the first blend is 6 * 255 / 7 = 218, truncated.
    if (a0 > a1) {
        for (int i = 1; i <= 6; ++i) alpha[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (int i = 1; i <= 4; ++i) alpha[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        alpha[6] = 0;
        alpha[7] = 255;
    }
    // The sixteen 3-bit indices cross byte boundaries (texel 2 uses bits 6 to 8), so the six bytes
    // are joined into one 48-bit number first.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) {
        uint32_t index = static_cast<uint32_t>((bits >> (3 * i)) & 7);
        out[i] = (out[i] & 0x00FFFFFFu) | (alpha[index] << 24);
    }
}

float decodeDepth(D3DFORMAT format, const uint8_t* p)
{
    switch (format) {
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D16: return rd16(p) / 65535.0f;
    case D3DFMT_D15S1: return static_cast<float>((rd16(p) >> 1) / 32767.0);
    // The divisor has no exact float value, so the division is done in double and narrowed
    // afterwards.
    case D3DFMT_D32: return static_cast<float>(rd32(p) / 4294967295.0);
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4: return static_cast<float>((rd32(p) >> 8) / 16777215.0);
    case D3DFMT_D32F_LOCKABLE: return rdf(p);
    case D3DFMT_D24FS8: {
        uint32_t bits = rd32(p) & 0xFFFFFF00u;  // the float's top 24 bits
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    default: return 0.0f;
    }
}

// Clamps to 0..1, with NaN as 0, for the float formats too. Where a format shares its word with
// stencil or unused bits, the old texel is read and those bits are put back, so p must hold
// initialised data.
void encodeDepth(D3DFORMAT format, float depth, uint8_t* p)
{
    double d = std::isnan(depth) ? 0.0 : std::clamp(static_cast<double>(depth), 0.0, 1.0);
    switch (format) {
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D16: wr16(p, static_cast<uint32_t>(std::lround(d * 65535.0))); break;
    case D3DFMT_D15S1: wr16(p, (static_cast<uint32_t>(std::lround(d * 32767.0)) << 1) | (rd16(p) & 1)); break;
    // Depth fills all 32 bits, so nothing is kept. llround is needed because the largest value
    // does not fit a 32-bit long.
    case D3DFMT_D32: wr32(p, static_cast<uint32_t>(std::llround(d * 4294967295.0))); break;
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4: wr32(p, (static_cast<uint32_t>(std::lround(d * 16777215.0)) << 8) | (rd32(p) & 0xFF)); break;
    case D3DFMT_D32F_LOCKABLE: wrf(p, static_cast<float>(d)); break;
    case D3DFMT_D24FS8: {
        float f = static_cast<float>(d);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        // The float loses its lowest 8 mantissa bits by truncation, and the stencil byte takes
        // their place. decodeDepth masks that byte out again.
        wr32(p, (bits & 0xFFFFFF00u) | (rd32(p) & 0xFF));
        break;
    }
    default: break;
    }
}

uint8_t decodeStencil(D3DFORMAT format, const uint8_t* p)
{
    switch (format) {
    case D3DFMT_D15S1: return p[0] & 1;
    case D3DFMT_D24S8:
    case D3DFMT_D24FS8: return p[0];
    case D3DFMT_D24X4S4: return p[0] & 0x0F;
    default: return 0;
    }
}

// The stencil sits in the low bits of the first byte, as words are stored low byte first. Values
// too wide for the field lose their high bits, and the depth bits sharing the byte in D15S1 are
// kept.
void encodeStencil(D3DFORMAT format, uint8_t stencil, uint8_t* p)
{
    switch (format) {
    case D3DFMT_D15S1: p[0] = static_cast<uint8_t>((p[0] & ~1u) | (stencil & 1)); break;
    case D3DFMT_D24S8:
    case D3DFMT_D24FS8: p[0] = stencil; break;
    case D3DFMT_D24X4S4: p[0] = static_cast<uint8_t>((p[0] & 0xF0) | (stencil & 0x0F)); break;
    default: break;
    }
}

TexelFill depthStencilFill(D3DFORMAT format, bool depth, float z, bool stencil, uint8_t stencilValue)
{
    // The encoders copy the bits they do not own: run them on an all-zero and an all-one texel,
    // and the bits that differ afterwards are the kept ones.
    uint8_t zeros[4] = {}, ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    for (uint8_t* texel : {zeros, ones}) {
        if (depth) encodeDepth(format, z, texel);
        if (stencil) encodeStencil(format, stencilValue, texel);
    }
    TexelFill fill;
    const FormatInfo* info = formatInfo(format);
    fill.bytes = info && info->blockBytes == 2 ? 2 : 4;
    const uint32_t low = fill.bytes == 2 ? rd16(zeros) : rd32(zeros), high = fill.bytes == 2 ? rd16(ones) : rd32(ones);
    // A D24S8 depth-only clear to 1 leaves 0xFFFFFF00 and 0xFFFFFFFF, so keep is 0xFF and value
    // 0xFFFFFF00. Kept bits are zero in value because it comes from the all-zero texel, which lets
    // the fill simply OR it in.
    fill.keep = (low ^ high) | (fill.bytes == 2 ? 0xFFFF0000u : 0u);
    fill.value = low;
    return fill;
}

namespace {

// Compiled once for the baseline and once for AVX2 (see fillTexelRow).
inline __attribute__((always_inline)) void fillTexelRowBody(const TexelFill& fill, uint8_t* row, size_t count)
{
    // 32 bytes at a time (little-endian texels), then 16, then the rest one texel at a time.
    typedef uint32_t U8 __attribute__((vector_size(32)));
    typedef uint32_t U4 __attribute__((vector_size(16)));
    const size_t bytes = count * fill.bytes;
    size_t i = 0;
    // 2-byte texels repeat as a 4-byte pattern
    const uint32_t keep32 = fill.bytes == 2 ? (fill.keep & 0xFFFFu) * 0x10001u : fill.keep;
    // Multiplying by 0x10001 copies the low half into the high half: 0x00FF becomes 0x00FF00FF.
    // The mask first drops the upper keep bits that depthStencilFill sets for 2-byte texels; left
    // in, they would corrupt the product.
    const uint32_t value32 = fill.bytes == 2 ? (fill.value & 0xFFFFu) * 0x10001u : fill.value;
    // Adding a scalar to a zero vector copies it into every lane.
    const U8 keep = U8{} + keep32, value = U8{} + value32;
    const U4 keep4 = U4{} + keep32, value4 = U4{} + value32;
    if (keep32 == 0) {   // nothing of the old texels stays: no need to read them
        // memcpy makes these unaligned stores, so row may start at any address. Whatever is left,
        // under 16 bytes, falls through to the per-texel loops at the end.
        for (; i + 32 <= bytes; i += 32) std::memcpy(row + i, &value, 32);
        for (; i + 16 <= bytes; i += 16) std::memcpy(row + i, &value4, 16);
    }
    // Keeps part of the old texels, so each group is read, merged and written back. After the
    // write-only loops above, too few bytes remain for this loop or the next to run.
    for (; i + 32 <= bytes; i += 32) {
        U8 v;
        std::memcpy(&v, row + i, 32);
        v = (v & keep) | value;
        std::memcpy(row + i, &v, 32);
    }
    for (; i + 16 <= bytes; i += 16) {
        U4 v;
        std::memcpy(&v, row + i, 16);
        v = (v & keep4) | value4;
        std::memcpy(row + i, &v, 16);
    }
    if (fill.bytes == 2) {
        // The tail: 25 two-byte texels are 50 bytes, filled as 32, then 16, then this one last
        // texel.
        for (; i < bytes; i += 2) wr16(row + i, static_cast<uint16_t>((rd16(row + i) & fill.keep) | fill.value));
        return;
    }
    for (; i < bytes; i += 4) wr32(row + i, (rd32(row + i) & fill.keep) | fill.value);
}

void fillTexelRowBaseline(const TexelFill& fill, uint8_t* row, size_t count)
{
    fillTexelRowBody(fill, row, count);
}

// The shared body is forced inline so that it is compiled with this function's instruction set.
// Calling this on a processor without AVX2 would fault, so fillTexelRow checks first.
__attribute__((target("avx2"))) void fillTexelRowAvx2(const TexelFill& fill, uint8_t* row, size_t count)
{
    fillTexelRowBody(fill, row, count);
}

}  // namespace

// Clears go through whole targets every frame: 32 bytes a store where the processor has them.
// The processor is asked at the first clear, not by a loader-run resolver (an ifunc): the
// loader runs those before the sanitizers' runtimes are up, and they crash there.
void fillTexelRow(const TexelFill& fill, uint8_t* row, size_t count)
{
    // A local static is initialised once, even when several threads arrive together. Later calls
    // just go through the stored pointer.
    static void (*const chosen)(const TexelFill&, uint8_t*, size_t) = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? &fillTexelRowAvx2 : &fillTexelRowBaseline;
    }();
    chosen(fill, row, count);
}

// ---- Image ----------------------------------------------------------------------------------------

Image::Image(D3DFORMAT format, UINT width, UINT height, UINT depth)
    : m_info(formatInfo(format)), m_width(std::max(1u, width)), m_height(std::max(1u, height)), m_depth(std::max(1u, depth))
{
    // The format must be in the table, since m_info is used without a null check. An 8x8 DXT1
    // image gets a pitch of 16 and two block rows, so 32 bytes a slice.
    m_pitch = rowPitch(*m_info, m_width);
    m_slicePitch = m_pitch * blockRows(*m_info, m_height);
    // Zeroed storage is what makes the initial uniform stencil value of 0 true.
    m_bits.assign(static_cast<size_t>(m_slicePitch) * m_depth, 0);
    // Fills the decoded copy at once, so reads work before any write. Zeroed DXT1 blocks decode to
    // opaque black, not to zeros.
    if (m_info->compressed) decodeCompressed();
}

// Divides by the block size to find the containing block: in an 8x8 DXT1 image (5, 6) gives 16 + 8
// = 24. Coordinates are not checked against the image's size.
uint8_t* Image::texelAddress(UINT x, UINT y, UINT z)
{
    return m_bits.data() + static_cast<size_t>(z) * m_slicePitch + static_cast<size_t>(y / m_info->blockHeight) * m_pitch +
           static_cast<size_t>(x / m_info->blockWidth) * m_info->blockBytes;
}

void Image::changed()
{
    // A caller that knows the new stencil value must set it after this call, not before, or it is
    // lost here.
    m_uniformStencil = -1;
    ++m_revision;
    m_rgbaValid = false;
    if (m_info->compressed) decodeCompressed();
}

void Image::decodeCompressed()
{
    m_decoded.assign(static_cast<size_t>(m_width) * m_height * m_depth, 0);
    uint32_t block[16];
    for (UINT z = 0; z < m_depth; ++z) {
        for (UINT by = 0; by < m_height; by += 4) {
            for (UINT bx = 0; bx < m_width; bx += 4) {
                decodeDxtBlock(m_info->format, texelAddress(bx, by, z), block);
                // Blocks are stored whole even where the image ends inside one: at width 6 the
                // second block supplies two columns, and a 1x1 level uses one texel of its block.
                // The bounds drop the rest.
                for (UINT y = 0; y < 4 && by + y < m_height; ++y)
                    for (UINT x = 0; x < 4 && bx + x < m_width; ++x)
                        m_decoded[(static_cast<size_t>(z) * m_height + by + y) * m_width + bx + x] = block[y * 4 + x];
            }
        }
    }
}

// The result points into this image's own buffer. A later change leaves the old values there until
// rgba() is called again and rebuilds them in full.
const float* Image::rgba()
{
    if (m_rgbaValid) return m_rgba.data();
    size_t texels = static_cast<size_t>(m_width) * m_height * m_depth;
    m_rgba.assign(texels * 4, 0.0f);
    if (m_info->compressed) {
        for (size_t i = 0; i < texels; ++i) {
            uint32_t c = m_decoded[i];
            m_rgba[i * 4 + 0] = ((c >> 16) & 0xFF) / 255.0f;
            m_rgba[i * 4 + 1] = ((c >> 8) & 0xFF) / 255.0f;
            m_rgba[i * 4 + 2] = (c & 0xFF) / 255.0f;
            m_rgba[i * 4 + 3] = (c >> 24) / 255.0f;
        }
    } else if (m_info->blockBytes) {
        // Converts row by row because stored rows may end in padding while the float copy has
        // none. A format without storage skips this and stays all zero, alpha included.
        for (UINT z = 0; z < m_depth; ++z)
            for (UINT y = 0; y < m_height; ++y)
                decodeTexels(m_info->format, texelAddress(0, y, z), m_width,
                             &m_rgba[((static_cast<size_t>(z) * m_height + y) * m_width) * 4]);
    }
    m_rgbaValid = true;
    return m_rgba.data();
}

// Decodes just the one texel, without building the float copy. Coordinates outside the image give
// zeros rather than an error.
void Image::readTexel(UINT x, UINT y, UINT z, float rgba[4])
{
    if (x >= m_width || y >= m_height || z >= m_depth || m_info->blockBytes == 0) {
        rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
        return;
    }
    if (m_info->compressed) {
        uint32_t c = m_decoded[(static_cast<size_t>(z) * m_height + y) * m_width + x];
        rgba[0] = ((c >> 16) & 0xFF) / 255.0f;
        rgba[1] = ((c >> 8) & 0xFF) / 255.0f;
        rgba[2] = (c & 0xFF) / 255.0f;
        rgba[3] = (c >> 24) / 255.0f;
        return;
    }
    decodeOne(m_info->format, texelAddress(x, y, z), rgba);
}

void Image::writeTexel(UINT x, UINT y, UINT z, const float rgba[4])
{
    if (x >= m_width || y >= m_height || z >= m_depth || m_info->compressed || m_info->blockBytes == 0) return;
    encodeOne(m_info->format, rgba, texelAddress(x, y, z));
    // Only the float copy is invalidated here; the revision and the stencil knowledge stay as they
    // were. Callers finish a batch of writes with changed() to update those.
    m_rgbaValid = false;
}

void Image::swapContents(Image& other)
{
    // Only the stored data trades places, not sizes or pitches, so both images must have the same
    // format and dimensions. Both then count as changed, which raises each revision and drops both
    // float copies.
    m_bits.swap(other.m_bits);
    m_decoded.swap(other.m_decoded);
    changed();
    other.changed();
}

}  // namespace d3d9sw
