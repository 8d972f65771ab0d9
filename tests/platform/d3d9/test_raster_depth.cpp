// Depth and stencil buffers of every depth format: clears, tests and updates read back texel by
// texel and set against the per-texel encoders, over a buffer whose stencil and unused bits start
// out all different. Colour clears of every texel width the same way.
#include "test_raster_fixture.h"

using namespace rastertest;

namespace {

// Mixes 16-bit and 32-bit texels, integer and float depth, with and without stencil. A stencil
// format added here needs a case in stencilMax too, otherwise the tests treat it as having no
// stencil.
constexpr D3DFORMAT kDepthFormats[] = {D3DFMT_D16_LOCKABLE, D3DFMT_D16,    D3DFMT_D15S1,
                                       D3DFMT_D24S8,        D3DFMT_D24X8,  D3DFMT_D24X4S4,
                                       D3DFMT_D32,          D3DFMT_D32F_LOCKABLE, D3DFMT_D24FS8};

// The result serves both as the largest stencil value and as a mask, since each nonzero value is
// all ones: 1, 15 or 255. Zero means that the format has no stencil, which the tests use to leave
// out stencil clears.
unsigned stencilMax(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_D15S1: return 1;
    case D3DFMT_D24X4S4: return 15;
    case D3DFMT_D24S8:
    case D3DFMT_D24FS8: return 255;
    default: return 0;
    }
}

class DepthFormatTest : public RasterTest {
protected:
    // Binds a new depth surface and points image and size at it, so texel() and stored() speak of
    // the latest format only. It must run before either of them is used.
    void useDepth(D3DFORMAT format)
    {
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(device->CreateDepthStencilSurface(kWidth, kHeight, format, D3DMULTISAMPLE_NONE, 0, TRUE, &surface,
                                                    nullptr), D3D_OK);
        owned.push_back(surface);
        ASSERT_EQ(device->SetDepthStencilSurface(surface), D3D_OK);
        image = &static_cast<d3d9sw::Surface*>(surface)->image();
        size = static_cast<size_t>(image->pitch()) * kHeight;
        // Because 37 is odd, 256 bytes in a row all differ (11, 48, 85, 122 and so on). A clear or
        // draw that overwrites bits outside its field therefore shows up in a byte comparison,
        // which a zeroed buffer could hide.
        for (size_t i = 0; i < size; ++i) image->bits()[i] = static_cast<uint8_t>(i * 37 + 11);
        image->changed();
    }
    std::vector<uint8_t> stored()
    {
        // Drawing has to be finished before the bytes are read directly. The copy then stays fixed
        // while later calls change the image, so a test can edit it into the expected result.
        d3d9sw::deviceOf(device)->finishDrawing();
        return std::vector<uint8_t>(image->bits(), image->bits() + size);
    }
    // Addresses a texel in a copy made by stored(), which has the same layout as the image, pitch
    // included. With 4-byte texels, x = 3 and y = 5 gives 5 * pitch + 12.
    uint8_t* texel(std::vector<uint8_t>& bytes, UINT x, UINT y)
    {
        return bytes.data() + static_cast<size_t>(y) * image->pitch() + static_cast<size_t>(x) * image->info().blockBytes;
    }

    d3d9sw::Image* image = nullptr;
    size_t size = 0;
};

// The expected bytes are carried from one clear to the next, so each comparison also shows that
// the earlier results outside the current rectangle have survived.
TEST_F(DepthFormatTest, ClearsKeepTheBitsTheyDoNotCover)
{
    for (D3DFORMAT format : kDepthFormats) {
        SCOPED_TRACE(format);
        useDepth(format);
        std::vector<uint8_t> want = stored();
        // The encoder writes over the snapshot of the patterned buffer, so the stencil and unused
        // bits expected after the clear are those that were there before it.
        for (UINT y = 0; y < kHeight; ++y)
            for (UINT x = 0; x < kWidth; ++x) d3d9sw::encodeDepth(format, 0.3f, texel(want, x, y));
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.3f, 0), D3D_OK);
        EXPECT_EQ(stored(), want) << "depth only";

        // within a rectangle that does not fall on the 4 x 4 blocks
        const D3DRECT rect = {3, 5, 41, 30};
        const bool stencil = stencilMax(format) != 0;
        if (stencil) {
            // The right and bottom edges of the rectangle are exclusive: columns 3 to 40 and rows
            // 5 to 29 change, 38 by 25 texels.
            for (UINT y = 5; y < 30; ++y)
                for (UINT x = 3; x < 41; ++x) d3d9sw::encodeStencil(format, 0xA6, texel(want, x, y));
            // The depth argument of 0.0 must have no effect without the depth flag; if it were
            // written, the 0.3 left by the first clear would be lost and the comparison would
            // fail.
            ASSERT_EQ(device->Clear(1, &rect, D3DCLEAR_STENCIL, 0, 0.0f, 0xA6), D3D_OK);
            EXPECT_EQ(stored(), want) << "stencil only";
        }
        for (UINT y = 5; y < 30; ++y)
            for (UINT x = 3; x < 41; ++x) {
                d3d9sw::encodeDepth(format, 0.5f, texel(want, x, y));
                // Also runs for formats without stencil, where the clear below gets the depth flag
                // alone; the comparison then holds only if the encoder leaves such texels as they
                // are.
                d3d9sw::encodeStencil(format, 0x35, texel(want, x, y));
            }
        // Direct3D 9 rejects a stencil clear on a format that has no stencil, so the flag is added
        // only where there is one.
        ASSERT_EQ(device->Clear(1, &rect, D3DCLEAR_ZBUFFER | (stencil ? D3DCLEAR_STENCIL : 0), 0, 0.5f, 0x35), D3D_OK);
        EXPECT_EQ(stored(), want) << "depth and stencil";
    }
}

TEST_F(DepthFormatTest, ColourClearsOfEveryTexelWidth)
{
    // The same red, green, blue and alpha as the D3DCOLOR passed to Clear, each byte divided by
    // 255, so that encoder and clear start from equal values.
    const float rgba[4] = {0x40 / 255.0f, 0x20 / 255.0f, 0x10 / 255.0f, 0x80 / 255.0f};
    // Texels of 2, 4, 8 and 16 bytes; the widest sets the size of the texel array below.
    for (D3DFORMAT format : {D3DFMT_R5G6B5, D3DFMT_A8R8G8B8, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}) {
        SCOPED_TRACE(format);
        IDirect3DSurface9* target = nullptr;
        ASSERT_EQ(device->CreateRenderTarget(kWidth, kHeight, format, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
                  D3D_OK);
        owned.push_back(target);
        ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
        d3d9sw::Image& colour = static_cast<d3d9sw::Surface*>(target)->image();
        const size_t bytes = colour.info().blockBytes, total = static_cast<size_t>(colour.pitch()) * kHeight;
        for (size_t i = 0; i < total; ++i) colour.bits()[i] = static_cast<uint8_t>(i * 29 + 3);
        // Taken before the clear, so bytes outside the rectangle, row padding included, must keep
        // the pattern.
        std::vector<uint8_t> want(colour.bits(), colour.bits() + total);
        uint8_t texel[16];
        d3d9sw::encodeTexels(format, rgba, 1, texel);
        for (UINT y = 5; y < 30; ++y)
            for (UINT x = 3; x < 41; ++x) std::memcpy(&want[y * colour.pitch() + x * bytes], texel, bytes);
        const D3DRECT rect = {3, 5, 41, 30};
        ASSERT_EQ(device->Clear(1, &rect, D3DCLEAR_TARGET, D3DCOLOR_ARGB(0x80, 0x40, 0x20, 0x10), 1.0f, 0), D3D_OK);
        d3d9sw::deviceOf(device)->finishDrawing();
        EXPECT_EQ(std::vector<uint8_t>(colour.bits(), colour.bits() + total), want);
    }
    // The loop leaves its last target bound, so the back buffer is put back; the reference that
    // backBuffer() returned is then released.
    IDirect3DSurface9* back = backBuffer();
    device->SetRenderTarget(0, back);
    back->Release();
}

// Each comparison gets a row of three quads, at depths 0.25, 0.5 and 0.75 against a stored 0.5.
// The middle one passes an equality test only if drawing and clearing bring 0.5 to the same stored
// value in every format.
TEST_F(DepthFormatTest, EveryComparisonOnTheStoredDepth)
{
    struct Case {
        DWORD func;
        bool nearer, equal, farther;   // a fragment before, at and behind the stored depth passes
    };
    const Case cases[] = {
        {D3DCMP_NEVER, false, false, false},      {D3DCMP_LESS, true, false, false},
        {D3DCMP_EQUAL, false, true, false},       {D3DCMP_LESSEQUAL, true, true, false},
        {D3DCMP_GREATER, false, false, true},     {D3DCMP_NOTEQUAL, true, false, true},
        {D3DCMP_GREATEREQUAL, false, true, true}, {D3DCMP_ALWAYS, true, true, true},
    };
    const float green[4] = {0, 1, 0, 1};
    for (D3DFORMAT format : kDepthFormats) {
        SCOPED_TRACE(format);
        useDepth(format);
        // Colour is cleared to zero, so a nonzero pixel later means that its fragment passed.
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 0.5f, 0), D3D_OK);
        // With depth writes off, passing quads leave the stored depth at 0.5.
        device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        for (size_t i = 0; i < std::size(cases); ++i) {
            device->SetRenderState(D3DRS_ZFUNC, cases[i].func);
            // Rows are 5 pixels apart and quads 4 high, so they never overlap; the last of the
            // eight starts at 35.
            const float y = 5.0f * static_cast<float>(i);
            drawStrip(pixelQuad(1, y, 5, y + 4, green, 0.25f));
            drawStrip(pixelQuad(9, y, 13, y + 4, green, 0.5f));
            drawStrip(pixelQuad(17, y, 21, y + 4, green, 0.75f));
        }
        device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        const std::vector<uint32_t> f = frame();
        for (size_t i = 0; i < std::size(cases); ++i) {
            // Samples inside the quads, away from their edges: row 3 covers y 15 to 18 and is read
            // at 17.
            const UINT y = 5 * static_cast<UINT>(i) + 2;
            const Case& c = cases[i];
            EXPECT_EQ(at(f, 2, y) != 0, c.nearer) << "nearer, function " << c.func;
            EXPECT_EQ(at(f, 10, y) != 0, c.equal) << "equal, function " << c.func;
            EXPECT_EQ(at(f, 18, y) != 0, c.farther) << "farther, function " << c.func;
        }
    }
}

TEST_F(DepthFormatTest, WritesAndStencilOperationsTouchOnlyTheirFields)
{
    // Passing fragments write their depth and increment the stencil (wrapping at the format's
    // width); failing ones invert it; the rest of each texel stays as it was.
    const float white[4] = {1, 1, 1, 1};
    for (D3DFORMAT format : kDepthFormats) {
        SCOPED_TRACE(format);
        useDepth(format);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 0), D3D_OK);
        // Taken after the depth clear, which leaves the stencil pattern in place, so the
        // operations below meet varied stencil values and not a single one.
        std::vector<uint8_t> want = stored();
        device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
        device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
        device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_INVERT);
        // Against the stored 0.5, the quad at 0.2 passes and the one at 0.7 fails. The stencil
        // function always passes, so only the pass and depth-fail operations come into play.
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
        drawStrip(pixelQuad(3, 2, 30, 21, white, 0.2f));
        drawStrip(pixelQuad(33, 25, 62, 47, white, 0.7f));
        const unsigned max = stencilMax(format);
        for (UINT y = 0; y < kHeight; ++y)
            for (UINT x = 0; x < kWidth; ++x) {
                uint8_t* t = texel(want, x, y);
                const unsigned s = d3d9sw::decodeStencil(format, t);
                if (x >= 3 && x < 30 && y >= 2 && y < 21) {
                    // The mask does the wrapping: 15 + 1 becomes 0 with four bits, and with one
                    // bit the increment simply flips the value.
                    d3d9sw::encodeStencil(format, static_cast<uint8_t>((s + 1) & max), t);
                    d3d9sw::encodeDepth(format, 0.2f, t);
                } else if (x >= 33 && x < 62 && y >= 25 && y < 47) {
                    // Only the stencil changes, as a fragment that fails the depth test writes no
                    // depth. The mask drops the high bits set by the complement: 6 becomes 9 with
                    // four bits.
                    d3d9sw::encodeStencil(format, static_cast<uint8_t>(~s & max), t);
                }
            }
        EXPECT_EQ(stored(), want);
        device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    }
}

TEST_F(DepthFormatTest, DepthClearsKeepTheStencilThatClearsAndDrawsLeft)
{
    // A depth clear leaves every stencil bit as the clears and draws before it left them: one
    // value everywhere, then a quad drawn into it, then a rectangle cleared to another value.
    const float white[4] = {1, 1, 1, 1};
    const D3DRECT rect = {40, 30, 61, 45};
    for (D3DFORMAT format : kDepthFormats) {
        const unsigned max = stencilMax(format);
        if (max == 0) continue;
        SCOPED_TRACE(format);
        useDepth(format);
        // The expected copy starts from the buffer as it now stands and has depth and stencil
        // encoded over it, so this checks those two fields and not the unused bits.
        auto expect = [&](float depth, const char* step, auto stencilAt) {
            std::vector<uint8_t> want = stored();
            for (UINT y = 0; y < kHeight; ++y)
                for (UINT x = 0; x < kWidth; ++x) {
                    d3d9sw::encodeDepth(format, depth, texel(want, x, y));
                    // The mask cuts the value to the format's width: 0x0B is stored as 1 in D15S1
                    // and as 11 in D24X4S4.
                    d3d9sw::encodeStencil(format, static_cast<uint8_t>(stencilAt(x, y) & max), texel(want, x, y));
                }
            EXPECT_EQ(stored(), want) << step;
        };
        auto inQuad = [](UINT x, UINT y) { return x >= 3 && x < 30 && y >= 2 && y < 21; };
        auto inRect = [&](UINT x, UINT y) {
            // D3DRECT members are signed, so they are cast to compare with the unsigned
            // coordinates.
            return x >= static_cast<UINT>(rect.x1) && x < static_cast<UINT>(rect.x2) && y >= static_cast<UINT>(rect.y1) &&
                   y < static_cast<UINT>(rect.y2);
        };
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.9f, 0x0B), D3D_OK);
        // No stencil flag here, so 0xEE must be ignored. If it got through it would show at every
        // width, as its low bit is 0 and its low four bits are 14, against 1 and 11 from 0x0B.
        // Nothing is read back between the two clears.
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.4f, 0xEE), D3D_OK);
        expect(0.4f, "after a stencil clear", [](UINT, UINT) { return 0x0Bu; });

        device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
        device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
        device->SetRenderState(D3DRS_STENCILREF, 0x07);
        // Depth 0.2 passes against the stored 0.4, so the replace operation writes the reference
        // value 7 over the quad.
        drawStrip(pixelQuad(3, 2, 30, 21, white, 0.2f));
        device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.6f, 0xEE), D3D_OK);
        expect(0.6f, "after a draw", [&](UINT x, UINT y) { return inQuad(x, y) ? 0x07u : 0x0Bu; });

        // Resets the whole stencil, removing the quad's 7, so that only the rectangle cleared next
        // should differ from 0x0B.
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.9f, 0x0B), D3D_OK);
        ASSERT_EQ(device->Clear(1, &rect, D3DCLEAR_STENCIL, 0, 0.0f, 0x05), D3D_OK);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.3f, 0xEE), D3D_OK);
        expect(0.3f, "after a clear of part", [&](UINT x, UINT y) { return inRect(x, y) ? 0x05u : 0x0Bu; });
    }
}

}  // namespace
