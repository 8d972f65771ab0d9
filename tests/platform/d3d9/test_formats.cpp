// What the device says it can do with each format, that it does it, and how texels of each
// format are stored and read.
#include <cmath>

#include "test_device_fixture.h"

namespace {

using d3d9test::DeviceTest;

// Checks texture formats at three levels: the answers of the capability queries, the creation and
// locking of real resources, and the conversion of single texels and compressed blocks. The first
// test needs only the IDirect3D9 object and the codec test calls the d3d9sw functions directly, so
// neither uses the window fixture. The creation test takes the CheckDeviceFormat answers as its
// expectations, while the storage and codec tests compare bytes and values worked out by hand or
// by formula.
const D3DFORMAT kNull = static_cast<D3DFORMAT>(MAKEFOURCC('N', 'U', 'L', 'L'));
// These codes are not members of the D3DFORMAT enumeration, hence the cast. MAKEFOURCC puts the
// first character in the lowest byte.
const D3DFORMAT kAtoc = static_cast<D3DFORMAT>(MAKEFOURCC('A', 'T', 'O', 'C'));

// The formats the engine's tables try, in their order, plus the depth formats.
const D3DFORMAT kEngineFormats[] = {
    D3DFMT_A8,       D3DFMT_A8L8,     D3DFMT_V8U8,          D3DFMT_L16,           D3DFMT_G16R16,
    D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5, D3DFMT_A4R4G4B4,      D3DFMT_R5G6B5,        D3DFMT_A8R8G8B8,
    D3DFMT_X8R8G8B8, D3DFMT_Q8W8V8U8, D3DFMT_DXT1,          D3DFMT_DXT3,          D3DFMT_DXT5,
    D3DFMT_L8,       D3DFMT_R16F,     D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F, D3DFMT_R32F,
    D3DFMT_G16R16F,  D3DFMT_G32R32F,  D3DFMT_D16,           D3DFMT_D24S8,         D3DFMT_D32,
};

// Runs a table of format queries first, then the adapter, multisample and caps queries. The table
// uses EXPECT, so one wrong answer does not hide the ones after it.
TEST(FormatSupport, CheckDeviceFormatAnswers)
{
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    // Direct3DCreate9 must refuse an SDK version other than the one it supports; D3D_SDK_VERSION
    // is 32.
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    // The creation test below passes this display format as a constant, so the two must stay in
    // step.
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    const D3DFORMAT af = mode.Format;
    // One question to CheckDeviceFormat and the exact HRESULT wanted. NO stands for
    // D3DERR_NOTAVAILABLE, so a refusal with another error code fails too.
    struct Case {
        DWORD usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        HRESULT expected;
    };
    const HRESULT OK = D3D_OK, NO = D3DERR_NOTAVAILABLE;
    const Case cases[] = {
        // plain textures of every engine colour format, compressed ones included
        {0, D3DRTYPE_TEXTURE, D3DFMT_A8, OK}, {0, D3DRTYPE_TEXTURE, D3DFMT_A8L8, OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_V8U8, OK}, {0, D3DRTYPE_TEXTURE, D3DFMT_L16, OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_G16R16, OK}, {0, D3DRTYPE_TEXTURE, D3DFMT_A1R5G5B5, OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4, OK}, {0, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5, OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, OK}, {0, D3DRTYPE_TEXTURE, D3DFMT_Q8W8V8U8, OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT1, OK}, {0, D3DRTYPE_TEXTURE, D3DFMT_DXT3, OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT5, OK}, {0, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F, OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_A32B32G32R32F, OK}, {0, D3DRTYPE_TEXTURE, D3DFMT_R16F, OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_G32R32F, OK}, {0, D3DRTYPE_CUBETEXTURE, D3DFMT_DXT1, OK},
        // depth: only as depth-stencil textures and surfaces
        {0, D3DRTYPE_TEXTURE, D3DFMT_D24S8, NO},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D16, OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D24S8, OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D32, OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, NO},
        {D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_D16, NO},
        // render targets
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8, OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_A16B16G16R16F, OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_R32F, OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_DXT5, NO},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_L8, NO},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, kNull, OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, kNull, OK},
        {0, D3DRTYPE_TEXTURE, kNull, NO},
        // the alpha-to-coverage switch
        {0, D3DRTYPE_SURFACE, kAtoc, OK},
        // generated mipmaps: uncompressed colour formats only
        {D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, OK},
        {D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F, OK},
        {D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_DXT1, NO},
        {D3DUSAGE_AUTOGENMIPMAP | D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, OK},
        // volumes
        {0, D3DRTYPE_VOLUMETEXTURE, D3DFMT_A8R8G8B8, OK},
        {0, D3DRTYPE_VOLUMETEXTURE, D3DFMT_DXT5, OK},
        {0, D3DRTYPE_VOLUMETEXTURE, D3DFMT_D16, NO},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_VOLUMETEXTURE, D3DFMT_A8R8G8B8, NO},
        // queries
        {D3DUSAGE_QUERY_SRGBREAD, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, OK},
        {D3DUSAGE_QUERY_SRGBREAD, D3DRTYPE_TEXTURE, D3DFMT_DXT1, OK},
        {D3DUSAGE_QUERY_SRGBREAD, D3DRTYPE_TEXTURE, D3DFMT_R32F, NO},
        {D3DUSAGE_QUERY_SRGBWRITE | D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, OK},
        {D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, D3DFMT_R32F, OK},
        {D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, NO},
        {D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING | D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F, OK},
        {D3DUSAGE_QUERY_FILTER, D3DRTYPE_TEXTURE, D3DFMT_A32B32G32R32F, OK},
        // buffers
        {0, D3DRTYPE_INDEXBUFFER, D3DFMT_INDEX16, OK},
        {0, D3DRTYPE_INDEXBUFFER, D3DFMT_A8, NO},
        // formats the device does not store
        {0, D3DRTYPE_TEXTURE, D3DFMT_P8, NO},
        {0, D3DRTYPE_TEXTURE, D3DFMT_UYVY, NO},
    };
    // The usage is printed in hexadecimal because it is a set of flags; std::dec restores the
    // stream for the type and format.
    for (const Case& c : cases)
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, af, c.usage, c.type, c.format), c.expected)
            << "usage " << std::hex << c.usage << " type " << std::dec << c.type << " format " << c.format;

    // The third argument is the display format, and A8 is not one, so even a texture format
    // accepted above is refused here.
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_A8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8), NO);
    // An adapter number that does not exist is a bad call, not an unsupported format, and gets the
    // other error code.
    EXPECT_EQ(d3d->CheckDeviceFormat(7, D3DDEVTYPE_HAL, af, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, af, D3DFMT_A8R8G8B8, TRUE), OK);
    // Starting from 9, which neither check expects, shows that the call really writes the value: 1
    // level for the supported type, 0 for the refused one.
    DWORD quality = 9;
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE, D3DMULTISAMPLE_NONE, &quality), OK);
    EXPECT_EQ(quality, 1u);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE, D3DMULTISAMPLE_4_SAMPLES, &quality), NO);
    EXPECT_EQ(quality, 0u);

    D3DCAPS9 caps{};
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), OK);
    // 0x3FF is the ten lowest bits, so the ten optional vertex declaration types must all be
    // reported and no further bit set.
    EXPECT_EQ(caps.DeclTypes, 0x3FFu);
    EXPECT_NE(caps.Caps2 & D3DCAPS2_CANAUTOGENMIPMAP, 0u);
    EXPECT_NE(caps.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET, 0u);
    EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(3, 0));
    EXPECT_GE(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 1u);
    d3d->Release();
}

// Whatever CheckDeviceFormat accepts can be made, and whatever it refuses cannot.
TEST_F(DeviceTest, CreationAgreesWithCheckDeviceFormat)
{
    // Each format goes through four rounds: plain texture, render target texture, depth surface
    // and volume. In each, the success of the query must equal the success of the creation, so a
    // format refused by both passes as well.
    for (D3DFORMAT f : kEngineFormats) {
        bool plain = SUCCEEDED(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, f));
        IDirect3DTexture9* texture = nullptr;
        // Zero levels asks for the full mipmap chain, here 8, 4, 2 and 1, so the smallest levels
        // must be creatable too.
        EXPECT_EQ(SUCCEEDED(device->CreateTexture(8, 8, 0, 0, f, D3DPOOL_MANAGED, &texture, nullptr)), plain) << f;
        if (texture) texture->Release();

        bool target = SUCCEEDED(
            d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, f));
        EXPECT_EQ(SUCCEEDED(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, f, D3DPOOL_DEFAULT, &texture, nullptr)),
                  target)
            << f;
        if (texture) texture->Release();

        // Colour formats take this round as well and must be refused by both calls.
        bool depth = SUCCEEDED(
            d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, f));
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(SUCCEEDED(device->CreateDepthStencilSurface(8, 8, f, D3DMULTISAMPLE_NONE, 0, FALSE, &surface, nullptr)),
                  depth)
            << f;
        if (surface) surface->Release();

        bool volume = SUCCEEDED(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_VOLUMETEXTURE, f));
        IDirect3DVolumeTexture9* vt = nullptr;
        EXPECT_EQ(SUCCEEDED(device->CreateVolumeTexture(4, 4, 4, 1, 0, f, D3DPOOL_MANAGED, &vt, nullptr)), volume) << f;
        if (vt) vt->Release();
    }
}

// Each format keeps the bytes the application wrote, row by row at the pitch it was given.
TEST_F(DeviceTest, EveryTextureFormatStoresWhatWasWritten)
{
    for (D3DFORMAT f : kEngineFormats) {
        // The size expectations come from the library's own format table, so this test checks
        // storage against that table, not the table itself.
        const d3d9sw::FormatInfo* info = d3d9sw::formatInfo(f);
        ASSERT_NE(info, nullptr) << f;
        // Depth formats cannot be plain textures, as the query table above expects for D24S8, so
        // creating one here would fail.
        if (info->depth) continue;
        const UINT width = 7, height = 5;  // odd sizes: padded rows, partial DXT blocks
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(device->CreateTexture(width, height, 1, 0, f, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK) << f;
        // Both sizes round up to whole blocks. For DXT1, with 4 x 4 blocks of 8 bytes, width 7
        // gives (7 + 3) / 4 = 2 blocks or 16 bytes, and height 5 gives 2 block rows. A8R8G8B8 has
        // 7 x 4 = 28 bytes in each of 5 rows.
        const UINT rowBytes = ((width + info->blockWidth - 1) / info->blockWidth) * info->blockBytes;
        const UINT rows = (height + info->blockHeight - 1) / info->blockHeight;
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK) << f;
        ASSERT_GE(static_cast<UINT>(locked.Pitch), rowBytes);
        if (!info->compressed) {
            // Uncompressed rows are padded to four bytes: the 7 bytes of an A8 row need a pitch of
            // at least 8.
            EXPECT_EQ(locked.Pitch % 4, 0) << f;
        }
        // The value depends on both coordinates, so shifted or swapped rows show up; byte 2 of row
        // 1 is 31 + 14 + 1 = 46. The cast wraps larger sums to 8 bits, and the check below must
        // use the same formula. Padding past rowBytes is neither written nor compared.
        for (UINT y = 0; y < rows; ++y)
            for (UINT x = 0; x < rowBytes; ++x)
                static_cast<uint8_t*>(locked.pBits)[y * locked.Pitch + x] = static_cast<uint8_t>(y * 31 + x * 7 + 1);
        // A level that is already locked must refuse a second lock, and the first lock must still
        // be there for the UnlockRect that follows.
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL) << "locked twice";
        ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (UINT y = 0; y < rows; ++y)
            for (UINT x = 0; x < rowBytes; ++x)
                ASSERT_EQ(static_cast<uint8_t*>(locked.pBits)[y * locked.Pitch + x], static_cast<uint8_t>(y * 31 + x * 7 + 1))
                    << "format " << f << " at " << x << "," << y;
        texture->UnlockRect(0);
        texture->Release();
    }
}

// Decodes one texel per case to four floats, compares them with hand-worked values, then encodes
// the floats again and expects the starting bytes. Depth and stencil are checked apart at the end.
TEST(FormatCodecs, TexelsReadAsDirect3DSamplesThem)
{
    struct Case {
        D3DFORMAT format;
        std::vector<uint8_t> bytes;
        float r, g, b, a;
    };
    // Splits a half float into bytes, low byte first as in memory: 0x3C00, which is 1.0, becomes
    // 00 3C.
    auto half = [](uint16_t h) { return std::vector<uint8_t>{static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8)}; };
    // Taking x by value lets it be extended and returned without changing the caller's vector.
    auto join = [](std::vector<uint8_t> x, const std::vector<uint8_t>& y) {
        x.insert(x.end(), y.begin(), y.end());
        return x;
    };
    // 0x55 is 85, and 85 / 255 is exactly one third.
    const float third = 0x55 / 255.0f;
    // Bytes are in memory order, so A8R8G8B8 is listed as blue, green, red, alpha. Channels a
    // format lacks read as 1, except the colour of A8, which reads as 0; luminance and depth fill
    // red, green and blue alike. Signed bytes divide by 127, so 0x81, or -127, gives -1. The D24S8
    // bytes form 0x80000007: the depth is the upper 24 bits, 0x800000, and the stencil is 7.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, {0x00, 0x55, 0xFF, 0x80}, 1.0f, third, 0.0f, 0x80 / 255.0f},
        {D3DFMT_X8R8G8B8, {0x00, 0x55, 0xFF, 0x00}, 1.0f, third, 0.0f, 1.0f},
        {D3DFMT_R5G6B5, {0x00, 0xF8}, 1.0f, 0.0f, 0.0f, 1.0f},
        {D3DFMT_A1R5G5B5, {0x1F, 0x80}, 0.0f, 0.0f, 1.0f, 1.0f},
        {D3DFMT_X1R5G5B5, {0xE0, 0x03}, 0.0f, 1.0f, 0.0f, 1.0f},
        {D3DFMT_A4R4G4B4, {0x0F, 0xF0}, 0.0f, 0.0f, 1.0f, 1.0f},
        {D3DFMT_A8, {0xFF}, 0.0f, 0.0f, 0.0f, 1.0f},
        {D3DFMT_L8, {0x55}, third, third, third, 1.0f},
        {D3DFMT_A8L8, {0xFF, 0x00}, 1.0f, 1.0f, 1.0f, 0.0f},
        {D3DFMT_L16, {0xFF, 0xFF}, 1.0f, 1.0f, 1.0f, 1.0f},
        {D3DFMT_G16R16, {0xFF, 0xFF, 0x00, 0x00}, 1.0f, 0.0f, 1.0f, 1.0f},
        {D3DFMT_V8U8, {0x7F, 0x81}, 1.0f, -1.0f, 1.0f, 1.0f},
        {D3DFMT_Q8W8V8U8, {0x7F, 0x00, 0x81, 0x7F}, 1.0f, 0.0f, -1.0f, 1.0f},
        {D3DFMT_R16F, half(0x3C00), 1.0f, 1.0f, 1.0f, 1.0f},
        {D3DFMT_G16R16F, join(half(0xC000), half(0x3800)), -2.0f, 0.5f, 1.0f, 1.0f},
        {D3DFMT_A16B16G16R16F, join(join(half(0x3C00), half(0)), join(half(0x3400), half(0x3800))), 1.0f, 0.0f, 0.25f, 0.5f},
        {D3DFMT_R32F, {0x00, 0x00, 0x80, 0x3F}, 1.0f, 1.0f, 1.0f, 1.0f},
        {D3DFMT_D16, {0xFF, 0xFF}, 1.0f, 1.0f, 1.0f, 1.0f},
        {D3DFMT_D24S8, {0x07, 0x00, 0x00, 0x80}, 0x800000 / 16777215.0f, 0x800000 / 16777215.0f, 0x800000 / 16777215.0f, 1.0f},
    };
    for (const Case& c : cases) {
        float rgba[4];
        d3d9sw::decodeTexels(c.format, c.bytes.data(), 1, rgba);
        EXPECT_NEAR(rgba[0], c.r, 1e-4) << c.format;
        EXPECT_NEAR(rgba[1], c.g, 1e-4) << c.format;
        EXPECT_NEAR(rgba[2], c.b, 1e-4) << c.format;
        EXPECT_NEAR(rgba[3], c.a, 1e-4) << c.format;
        // Writing back what was read gives the same bytes.
        std::vector<uint8_t> again(c.bytes.size(), 0);
        if (c.format == D3DFMT_D24S8) again[0] = c.bytes[0];  // the stencil byte is not the depth's
        // Only the depth part of a D24S8 texel is written here, which is why the stencil byte was
        // placed beforehand for the whole-vector comparison.
        d3d9sw::encodeTexels(c.format, rgba, 1, again.data());
        if (c.format != D3DFMT_X8R8G8B8 && c.format != D3DFMT_X1R5G5B5) {  // unused bits are written set
            EXPECT_EQ(again, c.bytes) << c.format;
        }
    }
    uint8_t d24s8[4] = {0, 0, 0, 0};
    d3d9sw::encodeStencil(D3DFMT_D24S8, 0x5A, d24s8);
    // Depth is written after stencil on purpose. A depth of 1.0 sets all 24 depth bits, and the
    // 0x5A in the byte beside them must survive.
    d3d9sw::encodeDepth(D3DFMT_D24S8, 1.0f, d24s8);
    EXPECT_EQ(d3d9sw::decodeStencil(D3DFMT_D24S8, d24s8), 0x5A);
    EXPECT_FLOAT_EQ(d3d9sw::decodeDepth(D3DFMT_D24S8, d24s8), 1.0f);
}

// Hand-made blocks: the decoded copy is what sampling reads.
TEST_F(DeviceTest, CompressedLevelsAreDecodedOnUpload)
{
    // One 4 x 4 block and the colours its first row must decode to.
    struct Case {
        D3DFORMAT format;
        std::vector<uint8_t> block;
        uint32_t texel[4];  // texels 0..3 of the first row, 0xAARRGGBB
    };
    // Colour end points red (0xF800) and blue (0x001F); first-row indices 0, 1, 2, 3.
    const std::vector<uint8_t> fourColour = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x00, 0x00, 0x00};
    // Swapping the end points makes the first value the smaller one, which switches DXT1 to three
    // colours: index 2 is the midpoint, 255 / 2 = 0x7F, and index 3 is transparent black. In the
    // four-colour block, indices 2 and 3 are thirds: 2 * 255 / 3 = 0xAA and 255 / 3 = 0x55. The
    // index byte 0xE4 is 11 10 01 00 in binary, read from the low end.
    const std::vector<uint8_t> threeColour = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0x00, 0x00, 0x00};
    // The low nibble of each byte comes first, and a nibble is widened by repeating it, so 8
    // becomes 0x88.
    std::vector<uint8_t> dxt3 = {0xF0, 0x08, 0, 0, 0, 0, 0, 0};  // alpha nibbles 0, F, 8, 0
    dxt3.insert(dxt3.end(), fourColour.begin(), fourColour.end());
    // DXT5 alpha: end points 255 and 0 (eight steps), first-row indices 0, 1, 2, 7.
    std::vector<uint8_t> dxt5 = {0xFF, 0x00, 0x88, 0x0E, 0x00, 0x00, 0x00, 0x00};
    // The eight alpha bytes precede the colour block. Bytes 88 0E form 0x0E88, whose 3-bit groups
    // from the low end are 0, 1, 2 and 7. Index 2 is 6 * 255 / 7 = 218, or 0xDA, and index 7 is
    // 255 / 7 = 36, or 0x24, both rounded down.
    dxt5.insert(dxt5.end(), fourColour.begin(), fourColour.end());
    const Case cases[] = {
        {D3DFMT_DXT1, fourColour, {0xFFFF0000u, 0xFF0000FFu, 0xFFAA0055u, 0xFF5500AAu}},
        {D3DFMT_DXT1, threeColour, {0xFF0000FFu, 0xFFFF0000u, 0xFF7F007Fu, 0x00000000u}},
        {D3DFMT_DXT3, dxt3, {0x00FF0000u, 0xFF0000FFu, 0x88AA0055u, 0x005500AAu}},
        {D3DFMT_DXT5, dxt5, {0xFFFF0000u, 0x000000FFu, 0xDAAA0055u, 0x245500AAu}},
    };
    for (const Case& c : cases) {
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        // A 4 x 4 level is a single block, so its pitch equals the block size, 8 bytes for DXT1
        // and 16 for the others, and one memcpy fills the level.
        EXPECT_EQ(static_cast<size_t>(locked.Pitch), c.block.size());
        std::memcpy(locked.pBits, c.block.data(), c.block.size());
        texture->UnlockRect(0);
        // The level is unlocked before its decoded copy is examined. The reference belongs to the
        // texture's data, so it is used only before the Release below.
        d3d9sw::Image& image = d3d9sw::textureData(texture)->image(0, 0);
        // The decoded copy holds one 32-bit value per texel, 4 x 4 = 16.
        ASSERT_EQ(image.decoded().size(), 16u);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(image.decoded()[i], c.texel[i]) << "format " << c.format << " texel " << i;
        // The float view must agree with the packed one: red comes from bits 16 to 23 and alpha
        // from the top byte, each divided by 255. Only the first texel is compared.
        const float* rgba = image.rgba();
        EXPECT_NEAR(rgba[0], ((c.texel[0] >> 16) & 0xFF) / 255.0f, 1e-6);
        EXPECT_NEAR(rgba[3], (c.texel[0] >> 24) / 255.0f, 1e-6);
        texture->Release();
    }

    // Sizes: an 8 x 8 DXT1 level has two block rows of 16 bytes; a 2 x 2 level one block.
    IDirect3DTexture9* texture = nullptr;
    // Three levels measure 8, 4 and 2 texels a side, so level 2 is smaller than a block.
    ASSERT_EQ(device->CreateTexture(8, 8, 3, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(locked.Pitch, 16);
    texture->UnlockRect(0);
    EXPECT_EQ(d3d9sw::textureData(texture)->image(0, 0).byteSize(), 32u);
    EXPECT_EQ(d3d9sw::textureData(texture)->image(0, 2).byteSize(), 8u);
    // Locks of compressed levels cover whole blocks.
    RECT half{0, 0, 2, 4};
    // The right edge at 2 cuts through a 4-texel block, so the lock must fail.
    EXPECT_EQ(texture->LockRect(0, &locked, &half, 0), D3DERR_INVALIDCALL);
    // This rectangle is exactly the lower right block, with all edges on multiples of 4.
    RECT block{4, 4, 8, 8};
    ASSERT_EQ(texture->LockRect(0, &locked, &block, 0), D3D_OK);
    texture->UnlockRect(0);
    texture->Release();
}

}  // namespace
