// Vertex elements of every declaration type, decoded as vertex programs read them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "raster/vertex_fetch.h"

using namespace d3d9sw::raster;

// Runs a table of raw little-endian vertex elements through declTypeSize and decodeElement and
// compares all four decoded components with the expected ones.
TEST(VertexFetch, EveryDeclarationType)
{
    struct Case {
        D3DDECLTYPE type;
        std::vector<uint8_t> bytes;
        // Components the type doesn't store are still expected: y and z read 0 and w reads 1, so
        // SHORT2 holding -1, 16 gives -1, 16, 0, 1.
        std::array<float, 4> expected;
    };
    // In the DEC3N row, FF 05 08 00 is 0x000805FF; bits 10 to 19 hold 513, which is 513 - 1024 =
    // -511 when signed, and -511 / 511 gives -1.
    const Case cases[] = {
        {D3DDECLTYPE_FLOAT1, {0, 0, 0x80, 0x3F}, {1, 0, 0, 1}},
        {D3DDECLTYPE_FLOAT2, {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40}, {1, 2, 0, 1}},
        {D3DDECLTYPE_FLOAT3, {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40}, {1, 2, 3, 1}},
        {D3DDECLTYPE_FLOAT4, {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40, 0, 0, 0x80, 0x40}, {1, 2, 3, 4}},
        {D3DDECLTYPE_D3DCOLOR, {255, 0, 51, 102}, {0.2f, 0, 1, 0.4f}},   // bytes b, g, r, a
        {D3DDECLTYPE_UBYTE4, {1, 2, 3, 250}, {1, 2, 3, 250}},
        {D3DDECLTYPE_UBYTE4N, {0, 51, 255, 102}, {0, 0.2f, 1, 0.4f}},
        {D3DDECLTYPE_SHORT2, {0xFF, 0xFF, 0x10, 0x00}, {-1, 16, 0, 1}},
        {D3DDECLTYPE_SHORT4, {0xFF, 0xFF, 0x10, 0x00, 0x00, 0x80, 0xFF, 0x7F}, {-1, 16, -32768, 32767}},
        {D3DDECLTYPE_SHORT2N, {0xFF, 0x7F, 0x00, 0x80}, {1, -1, 0, 1}},   // -32768 reads -1
        {D3DDECLTYPE_SHORT4N, {0xFF, 0x7F, 0x01, 0x80, 0, 0, 0x01, 0x80}, {1, -1, 0, -1}},
        {D3DDECLTYPE_USHORT2N, {0xFF, 0xFF, 0x00, 0x00}, {1, 0, 0, 1}},
        {D3DDECLTYPE_USHORT4N, {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x7F, 0xFF, 0xFF}, {1, 0, 32767.0f / 65535, 1}},
        // 10-bit fields x, y, z from bit 0: 1, 512, 1023
        {D3DDECLTYPE_UDEC3, {0x01, 0x00, 0xF8, 0x3F}, {1, 512, 1023, 1}},
        // signed: 511, -511, 0
        {D3DDECLTYPE_DEC3N, {0xFF, 0x05, 0x08, 0x00}, {1, -1, 0, 1}},
        {D3DDECLTYPE_FLOAT16_2, {0x00, 0x3C, 0x00, 0xC0}, {1, -2, 0, 1}},
        {D3DDECLTYPE_FLOAT16_4, {0x00, 0x3C, 0x00, 0xC0, 0x00, 0x38, 0xFF, 0x7B}, {1, -2, 0.5f, 65504}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(declTypeSize(c.type), c.bytes.size()) << "type " << c.type;
        // Left unset, so decodeElement has to write all four components, defaults included.
        float out[4];
        ASSERT_TRUE(decodeElement(c.type, c.bytes.data(), out)) << "type " << c.type;
        // The tolerance absorbs rounding in quotients such as 51 / 255; at 32767 or 65504
        // neighbouring floats lie further apart than 1e-6, so those must match exactly.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], c.expected[static_cast<size_t>(i)], 1e-6f) << "type " << c.type << " component " << i;
    }
    float out[4];
    // With no bytes to read, the type alone must make the decoder return false.
    EXPECT_FALSE(decodeElement(D3DDECLTYPE_UNUSED, nullptr, out));
    EXPECT_EQ(declTypeSize(D3DDECLTYPE_UNUSED), 0u);
}
