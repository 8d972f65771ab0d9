// Format probing: the tables the back end builds from the adapter's answers, and the conversions on
// the way into device buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "RenderInterfaceFixture.h"
#include "engine/d3d9/PCoreD3DBoundData.h"
#include "engine/d3d9/PCoreD3DConversions.h"

using namespace ZEMA;

namespace d3d9backendtest {
namespace {

// The software adapter, except for the formats and vertex types it is told to refuse.
class RefusingDirect3D : public IDirect3D9 {
public:
    // The inner interface is borrowed: no reference is taken or released, so the caller must keep
    // it alive for as long as this object is used.
    explicit RefusingDirect3D(IDirect3D9* inner) : m_inner(inner) {}
    // Consulted only in CheckDeviceFormat; the multisample, depth match and device type questions
    // are still answered by the inner adapter.
    std::set<D3DFORMAT> refused;
    // D3DDTCAPS bits to take out of the reported capabilities; zero leaves them as they are.
    DWORD missingDeclTypes = 0;

    // An interface obtained here comes from the inner object and so bypasses the refusals.
    HRESULT QueryInterface(REFIID riid, void** object) override { return m_inner->QueryInterface(riid, object); }
    // The count is constant because the object lives on the test's stack; Release must never
    // delete it, and the inner object's count is not touched.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    UINT GetAdapterCount() override { return m_inner->GetAdapterCount(); }
    UINT GetAdapterModeCount(UINT a, D3DFORMAT f) override { return m_inner->GetAdapterModeCount(a, f); }
    HRESULT EnumAdapterModes(UINT a, D3DFORMAT f, UINT m, D3DDISPLAYMODE* d) override
    {
        return m_inner->EnumAdapterModes(a, f, m, d);
    }
    HRESULT GetAdapterDisplayMode(UINT a, D3DDISPLAYMODE* m) override { return m_inner->GetAdapterDisplayMode(a, m); }
    HRESULT CheckDeviceType(UINT a, D3DDEVTYPE t, D3DFORMAT f, D3DFORMAT b, BOOL w) override
    {
        return m_inner->CheckDeviceType(a, t, f, b, w);
    }
    HRESULT CheckDeviceFormat(UINT a, D3DDEVTYPE t, D3DFORMAT f, DWORD u, D3DRESOURCETYPE r, D3DFORMAT c) override
    {
        // The format asked about is c; f is the adapter's display format. Usage and resource type
        // are not looked at, so a refused format fails as a texture, a render target and a volume
        // alike.
        if (refused.count(c)) return D3DERR_NOTAVAILABLE;
        return m_inner->CheckDeviceFormat(a, t, f, u, r, c);
    }
    HRESULT CheckDeviceMultiSampleType(UINT a, D3DDEVTYPE t, D3DFORMAT f, BOOL w, D3DMULTISAMPLE_TYPE m,
                                       DWORD* q) override
    {
        return m_inner->CheckDeviceMultiSampleType(a, t, f, w, m, q);
    }
    HRESULT CheckDepthStencilMatch(UINT a, D3DDEVTYPE t, D3DFORMAT f, D3DFORMAT r, D3DFORMAT d) override
    {
        return m_inner->CheckDepthStencilMatch(a, t, f, r, d);
    }
    HRESULT GetDeviceCaps(UINT a, D3DDEVTYPE t, D3DCAPS9* caps) override
    {
        const HRESULT hr = m_inner->GetDeviceCaps(a, t, caps);
        // The bits are cleared after the inner call, which fills the structure and would otherwise
        // overwrite the change.
        caps->DeclTypes &= ~missingDeclTypes;
        return hr;
    }
    HRESULT CreateDevice(UINT a, D3DDEVTYPE t, HWND w, DWORD b, D3DPRESENT_PARAMETERS* p, IDirect3DDevice9** d) override
    {
        return m_inner->CreateDevice(a, t, w, b, p, d);
    }

private:
    IDirect3D9* m_inner;
};

class FormatTest : public RenderInterfaceFixture {};

TEST_F(FormatTest, TablesFromTheSoftwareAdapter)
{
    // Initialising the render interface in SetUp has already probed the tables, so this test reads
    // them without probing.
    ASSERT_TRUE(formatTablesProbed());
    // Texture and target formats are separate columns because a format may be sampled without
    // being renderable: P_TEXEL_U8 maps to A8 as a texture and to nothing as a target.
    struct Row {
        uint32_t format;
        D3DFORMAT texture;
        D3DFORMAT target;
        bool autoMipmap;
        bool volume;
    };
    // D3DFMT_UNKNOWN marks a format the device side has no match for. Three-byte texels share
    // A8R8G8B8 with the four-byte ones, block formats get no automatic mipmaps, and depth formats
    // get neither mipmaps nor volumes.
    const Row rows[] = {
        {P_TEXEL_U8, D3DFMT_A8, D3DFMT_UNKNOWN, true, true},
        {P_TEXEL_S8, D3DFMT_UNKNOWN, D3DFMT_UNKNOWN, false, false},
        {P_TEXEL_U8X2, D3DFMT_A8L8, D3DFMT_UNKNOWN, true, true},
        {P_TEXEL_U16X2, D3DFMT_G16R16, D3DFMT_G16R16, true, true},
        {P_TEXEL_U5551, D3DFMT_A1R5G5B5, D3DFMT_A1R5G5B5, true, true},
        {P_TEXEL_U565, D3DFMT_R5G6B5, D3DFMT_R5G6B5, true, true},
        {P_TEXEL_U8X3, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, true, true},
        {P_TEXEL_UI8X4, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, true, true},
        {P_TEXEL_S8X4, D3DFMT_Q8W8V8U8, D3DFMT_UNKNOWN, true, true},
        {P_TEXEL_SI8X3, D3DFMT_UNKNOWN, D3DFMT_UNKNOWN, false, false},
        {P_TEXEL_DXT1, D3DFMT_DXT1, D3DFMT_UNKNOWN, false, true},
        {P_TEXEL_DXT5, D3DFMT_DXT5, D3DFMT_UNKNOWN, false, true},
        {P_TEXEL_F16X4, D3DFMT_A16B16G16R16F, D3DFMT_A16B16G16R16F, true, true},
        {P_TEXEL_F32, D3DFMT_R32F, D3DFMT_R32F, true, true},
        {P_TEXEL_DEPTH16, D3DFMT_D16, D3DFMT_D16, false, false},
        {P_TEXEL_DEPTH24, D3DFMT_D24S8, D3DFMT_D24S8, false, false},
        {P_TEXEL_DEPTH32, D3DFMT_D32, D3DFMT_D32, false, false},
        {P_TEXEL_NONE, D3DFMT_UNKNOWN, D3DFMT_UNKNOWN, false, false},
    };
    for (const Row& row : rows) {
        const PCoreD3DFormatEntry& texture = textureFormatEntry(row.format);
        // The entry carries the format it was asked for even where no device format was found,
        // which ties each lookup to its own row.
        EXPECT_EQ(texture.engineFormat, row.format);
        EXPECT_EQ(texture.d3dFormat, row.texture) << "texture " << row.format;
        EXPECT_EQ(renderTargetFormatEntry(row.format).d3dFormat, row.target) << "target " << row.format;
        EXPECT_EQ(texture.autoMipmap, row.autoMipmap) << "mipmaps " << row.format;
        EXPECT_EQ(texture.volume, row.volume) << "volume " << row.format;
    }
    // A number outside the listed formats yields an entry with an unknown device format.
    EXPECT_EQ(textureFormatEntry(99).d3dFormat, D3DFMT_UNKNOWN);
    EXPECT_TRUE(alphaToCoverageSupported());
    EXPECT_TRUE(nullRenderTargetSupported());
    // The state cache has to agree with the tables, since it reports the same capability through
    // its own method.
    EXPECT_TRUE(ri->stateCache().alphaToCoverageSupported());

    // Direct3D 9 has no normalised short type of one or three components and no half type of
    // three, so these widen to the next size: SHORT to SHORT2N, SHORT3 to SHORT4N, HALF3 to
    // FLOAT16_4. UCHAR3 is not widened. D3DDECLTYPE_UNUSED means the element cannot be declared.
    const std::pair<uint32_t, uint8_t> types[] = {
        {P_TYPE_FLOAT, D3DDECLTYPE_FLOAT1},     {P_TYPE_FLOAT4, D3DDECLTYPE_FLOAT4},
        {P_TYPE_SHORT, D3DDECLTYPE_SHORT2N},    {P_TYPE_SHORT3, D3DDECLTYPE_SHORT4N},
        {P_TYPE_USHORT2, D3DDECLTYPE_USHORT2N}, {P_TYPE_UCHAR4, D3DDECLTYPE_UBYTE4N},
        {P_TYPE_HALF3, D3DDECLTYPE_FLOAT16_4},  {P_TYPE_SHORTUN2, D3DDECLTYPE_SHORT2},
        {P_TYPE_UINT, D3DDECLTYPE_UNUSED},      {P_TYPE_UCHAR3, D3DDECLTYPE_UNUSED},
        {P_TYPE_NULL, D3DDECLTYPE_UNUSED},      {P_TYPE_UNKNOWN, D3DDECLTYPE_UNUSED},
    };
    for (const auto& [id, type] : types) EXPECT_EQ(d3dDeclarationType(id), type) << "element type " << id;
}

// A refused candidate falls back to the next one for its format; missing vertex types are not
// declared, and unsigned normalised pairs fall back to signed ones.
TEST_F(FormatTest, FallbacksFromAnAdapterThatRefuses)
{
    IDirect3D9* real = nullptr;
    // GetDirect3D adds a reference, which the Release at the end of the test gives back.
    ASSERT_EQ(realDevice->GetDirect3D(&real), D3D_OK);
    RefusingDirect3D adapter(real);
    // A1R5G5B5 has a further candidate to fall back to, while D32 has none and ends as unknown.
    // The other two are the formats behind the alpha to coverage and null target answers.
    adapter.refused = {D3DFMT_A1R5G5B5, D3DFMT_ATOC, D3DFMT_NULL_TARGET, D3DFMT_D32};
    // SHORT2N stays available while SHORT4N goes, so the unsigned pair has a signed type to fall
    // back to and the unsigned four has not.
    adapter.missingDeclTypes = D3DDTCAPS_USHORT2N | D3DDTCAPS_USHORT4N | D3DDTCAPS_SHORT4N | D3DDTCAPS_UBYTE4N;
    // The tables still hold the answers from SetUp, and a probe does nothing while they are
    // filled.
    forgetFormatTables();
    EXPECT_TRUE(probeFormatTables(&adapter, D3DFMT_X8R8G8B8));
    EXPECT_FALSE(probeFormatTables(&adapter, D3DFMT_X8R8G8B8));   // once only
    EXPECT_EQ(textureFormatEntry(P_TEXEL_U5551).d3dFormat, D3DFMT_X1R5G5B5);
    EXPECT_EQ(renderTargetFormatEntry(P_TEXEL_U5551).d3dFormat, D3DFMT_X1R5G5B5);
    EXPECT_EQ(textureFormatEntry(P_TEXEL_DEPTH32).d3dFormat, D3DFMT_UNKNOWN);
    EXPECT_FALSE(alphaToCoverageSupported());
    EXPECT_FALSE(nullRenderTargetSupported());
    EXPECT_EQ(d3dDeclarationType(P_TYPE_USHORT2), D3DDECLTYPE_SHORT2N);
    EXPECT_EQ(d3dDeclarationType(P_TYPE_USHORT4), D3DDECLTYPE_UNUSED);   // no signed four either
    EXPECT_EQ(d3dDeclarationType(P_TYPE_SHORT4), D3DDECLTYPE_UNUSED);
    EXPECT_EQ(d3dDeclarationType(P_TYPE_UCHAR4), D3DDECLTYPE_UNUSED);
    // Its capability bit was not removed, so this type must come through unchanged.
    EXPECT_EQ(d3dDeclarationType(P_TYPE_HALF2), D3DDECLTYPE_FLOAT16_2);
    // The tables now describe the refusing adapter; dropping them keeps those answers from
    // outlasting the test.
    forgetFormatTables();
    real->Release();
}

// Strips split by a restart value are joined into one by repeating the last index before the cut
// and the first one after it. The triangles in between have two equal corners and draw nothing.
// When an odd number of indices precedes the cut, the last one is repeated once more, so the next
// strip starts at an even position and keeps its winding.
TEST(ConversionTest, RestartValuesBecomeDegenerateTriangles)
{
    struct Case {
        std::vector<uint32_t> in;
        std::vector<uint32_t> out;
    };
    // R only marks a restart in the table; the loop swaps it for 0xFF when the input has one-byte
    // indices.
    constexpr uint32_t R = 0xFFFF;
    // In the first row three indices precede the cut, so 2 is added twice and 3 once, and the
    // strip 3 4 5 begins at position 6. In the second row two precede it, so one 1 and one 2
    // suffice and the strip begins at position 4. Leading, trailing and doubled restarts add
    // nothing.
    const Case cases[] = {
        {{0, 1, 2, R, 3, 4, 5}, {0, 1, 2, 2, 2, 3, 3, 4, 5}},
        {{0, 1, R, 2, 3}, {0, 1, 1, 2, 2, 3}},
        {{R, 0, 1, 2, R}, {0, 1, 2}},
        {{0, 1, 2, R, R, 3, 4, 5}, {0, 1, 2, 2, 2, 3, 3, 4, 5}},
        {{R, R}, {}},
    };
    for (const Case& c : cases) {
        for (uint32_t inBytes : {1u, 2u, 4u}) {
            // For four-byte input the restart value is still 0xFFFF, so the conversion must go by
            // the value passed in and not by the width of the index.
            const uint32_t restart = inBytes == 1 ? 0xFF : R;
            std::vector<uint8_t> input(c.in.size() * inBytes);
            for (size_t i = 0; i < c.in.size(); ++i) {
                const uint32_t value = c.in[i] == R ? restart : c.in[i];
                std::memcpy(&input[i * inBytes], &value, inBytes);   // little-endian
            }
            // A joint replaces one restart with at most three extra indices, so three times the
            // input is always enough room. The filler makes a slot that was not written stand out
            // from a small index.
            std::vector<uint16_t> output(c.in.size() * 3, 0xAAAA);
            // The result counts indices, not bytes; the last argument is the size of an output
            // index.
            const uint32_t written = convertRestartIndices(input.data(), static_cast<uint32_t>(c.in.size()), inBytes,
                                                           restart, output.data(), 2);
            ASSERT_EQ(written, c.out.size());
            for (size_t i = 0; i < c.out.size(); ++i) EXPECT_EQ(output[i], c.out[i]) << i;
        }
    }
    const uint32_t wide[5] = {7, 8, 0xFFFFFFFFu, 9, 10};
    uint32_t out[11] = {};
    // Two indices precede the cut, an even number, so the output is 7 8 8 9 9 10: six entries,
    // with the joint at positions 2 and 3.
    ASSERT_EQ(convertRestartIndices(wide, 5, 4, 0xFFFFFFFFu, out, 4), 6u);
    EXPECT_EQ(out[2], 8u);
    EXPECT_EQ(out[3], 9u);
}

TEST(ConversionTest, TexelsAsTheDeviceHoldsThem)
{
    const uint8_t rgb[6] = {10, 20, 30, 1, 2, 3};
    uint8_t out[8] = {};
    // The last argument is the size of the source in bytes: two texels of three bytes here, one of
    // four below.
    convertTexels(P_TEXEL_U8X3, rgb, out, 2, 6);
    // The added fourth byte is 128, not 255, and the three colour bytes keep their order.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{10, 20, 30, 128, 1, 2, 3, 128}));
    const uint8_t rgba[4] = {1, 2, 3, 4};
    convertTexels(P_TEXEL_U8X4, rgba, out, 1, 4);
    // A8R8G8B8 lies in memory as blue, green, red, alpha, so red and blue change places.
    // P_TEXEL_UI8X4 maps to the same device format, yet its bytes pass through unchanged.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{3, 2, 1, 4}));
    convertTexels(P_TEXEL_UI8X4, rgba, out, 1, 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

// Texture uploads: block formats copy whole block rows, 3-byte texels gain their fourth byte.
TEST_F(FormatTest, TextureUploads)
{
    PResult result = P_OK;
    PTexture* dxt = createTexture(database, "dxt", &result);
    // The 2 counts the levels below the base, so there are three in all. A DXT1 block takes 8
    // bytes for 4x4 texels, which gives 32, 8 and 8 bytes.
    ASSERT_EQ(dxt->setFormat2D(8, 8, P_TEXEL_DXT1, 2, true), P_OK);   // 8x8, 4x4, 2x2
    for (uint32_t level = 0; level < 3; ++level) {
        auto* bytes = static_cast<uint8_t*>(dxt->getLevelData(level));
        ASSERT_NE(bytes, nullptr);
        // Each level gets its own range of values, 0 to 31, 64 to 71 and 128 to 135, so a level
        // copied into the wrong place cannot match.
        for (uint32_t i = 0; i < dxt->getLevelSize(level); ++i) bytes[i] = static_cast<uint8_t>(level * 64 + i);
    }
    PTexture* rgb = createTexture(database, "rgb", &result);
    ASSERT_EQ(rgb->setFormat2D(1, 1, P_TEXEL_U8X3, 0, true), P_OK);
    std::memcpy(rgb->getLevelData(0), "\x0A\x14\x1E", 3);
    // The texels have to be written before this point, because the device textures read back below
    // are taken from the bound data.
    auto* dxtData = static_cast<PCoreD3DRenderInterface::PCoreD3DTextureRTTData*>(getBoundData(dxt, ri));
    auto* rgbData = static_cast<PCoreD3DRenderInterface::PCoreD3DTextureRTTData*>(getBoundData(rgb, ri));
    ASSERT_TRUE(dxtData && dxtData->texture && rgbData && rgbData->texture);

    for (uint32_t level = 0; level < 3; ++level) {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(dxtData->texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Rounds up to whole blocks: 8 texels give 11 / 4 = 2, 4 give 7 / 4 = 1, and 2 give 5 / 4
        // = 1. A level smaller than a block still takes a full one.
        const uint32_t blocks = (std::max(8u >> level, 1u) + 3) / 4;
        // The engine's block rows are packed tightly while the device's are locked.Pitch bytes
        // apart, so the rows are compared one at a time.
        const auto* source = static_cast<const uint8_t*>(dxt->getLevelData(level));
        for (uint32_t row = 0; row < blocks; ++row)
            EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(locked.pBits) + row * locked.Pitch, source + row * blocks * 8,
                                  blocks * 8),
                      0)
                << "level " << level << " block row " << row;
        dxtData->texture->UnlockRect(level);
    }
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(rgbData->texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // 0x80 is the 128 that the conversion adds as the fourth byte.
    EXPECT_EQ(std::memcmp(locked.pBits, "\x0A\x14\x1E\x80", 4), 0);
    rgbData->texture->UnlockRect(0);

    // Rectangle locks stay inside the texture.
    PTextureLockRecord record;
    record.x = 0;
    record.y = 0;
    // Two texels wide on a 1x1 texture, so the rectangle reaches past the edge and the lock must
    // return null. The whole-texture lock that follows still has to succeed.
    record.width = 2;
    record.height = 1;
    EXPECT_EQ(ri->lockTextureRect(rgb, &record, 0), nullptr);
    EXPECT_NE(ri->lockTexture(rgb), nullptr);
    ri->unlockTexture(rgb, 0);
}

} // namespace
} // namespace d3d9backendtest
