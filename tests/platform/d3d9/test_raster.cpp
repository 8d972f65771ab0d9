// Scenes drawn by the software device and read back at chosen pixels, in the way of the public
// Direct3D 9 conformance suites: each scene checks the rule it is about and nothing more.
#include <algorithm>
#include <cmath>

#include "test_raster_fixture.h"

using namespace rastertest;

namespace {

// Render and sampler states travel as DWORD, so a float value such as a LOD bias or a point size
// has to be handed over as its bit pattern, not converted. The memcpy copies the four bytes
// without the aliasing trouble of a pointer cast.
DWORD bits(float f)
{
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// Picks one byte out of a packed ARGB pixel: shift 24 is alpha, 16 red, 8 green and 0 blue.
uint32_t channel(uint32_t c, int shift) { return (c >> shift) & 0xFF; }

}  // namespace

// The rectangle is half open: 8..24 by 8..16 fills columns 8 to 23 and rows 8 to 15. Two probes
// sit on the first and last filled pixel, and four more sit one pixel outside each side, so a
// shift of one pixel in any direction fails here.
TEST_F(RasterTest, ClearAndColouredQuad)
{
    clear(D3DCOLOR_ARGB(255, 10, 20, 30));
    const float red[4] = {1, 0, 0, 1};
    drawStrip(pixelQuad(8, 8, 24, 16, red));
    const std::vector<uint32_t> f = frame();
    EXPECT_EQ(at(f, 0, 0), argb(255, 10, 20, 30));
    EXPECT_EQ(at(f, 8, 8), argb(255, 255, 0, 0));
    EXPECT_EQ(at(f, 23, 15), argb(255, 255, 0, 0));
    // the right and bottom edges are not drawn, the left and top ones are
    EXPECT_EQ(at(f, 24, 15), argb(255, 10, 20, 30));
    EXPECT_EQ(at(f, 23, 16), argb(255, 10, 20, 30));
    EXPECT_EQ(at(f, 7, 8), argb(255, 10, 20, 30));
    EXPECT_EQ(at(f, 8, 7), argb(255, 10, 20, 30));
}

// Relies on the Direct3D 9 rule that pixel centres lie at whole screen coordinates. Pixel (0, 0)
// then falls exactly on the red vertex, which is why that probe can ask for an exact match while
// the others allow rounding.
TEST_F(RasterTest, ColouredTriangleInterpolatesItsVertices)
{
    clear(0);
    // The initialisers run x, y, z, w, then red, green, blue, alpha, then u, v. The three corners
    // map to screen positions (0, 0), (64, 0) and (0, 48).
    const Vertex tri[3] = {{-1, 1, 0.5f, 1, 1, 0, 0, 1, 0, 0},
                           {1, 1, 0.5f, 1, 0, 1, 0, 1, 0, 0},
                           {-1, -1, 0.5f, 1, 0, 0, 1, 1, 0, 0}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(Vertex)), D3D_OK);
    const std::vector<uint32_t> f = frame();
    // each pixel weighs the vertices by its distance to them
    EXPECT_EQ(at(f, 0, 0), argb(255, 255, 0, 0));
    // Along the top edge green grows with x: 62 / 64 * 255 is 247, and the remaining 2 / 64 leaves
    // 8 for red.
    EXPECT_TRUE(near(at(f, 62, 0), argb(255, 8, 247, 0), 1)) << std::hex << at(f, 62, 0);
    // Down the left edge blue grows with y: 46 / 48 * 255 is 244, and the remaining 2 / 48 leaves
    // 11 for red.
    EXPECT_TRUE(near(at(f, 0, 46), argb(255, 11, 0, 244), 1)) << std::hex << at(f, 0, 46);
    // the middle of the left edge is half red, half blue
    EXPECT_TRUE(near(at(f, 0, 24), argb(255, 126, 0, 126), 4));
    // below the diagonal nothing is drawn
    EXPECT_EQ(at(f, 60, 40), 0u);
}

// Coverage is counted through additive blending, so a gap between two triangles reads back as 0
// and a pixel drawn twice as 2. The triangles share one depth, so a second hit at the same pixel
// still passes a LESSEQUAL test and shows up in the sum.
TEST_F(RasterTest, SharedEdgesCoverEveryPixelOnce)
{
    // A mesh of jittered triangles over the whole target, each adding 1 to red: every pixel must
    // end at exactly 1 (the top-left rule gives each pixel on a shared edge to one triangle).
    clear(0);
    // ONE and ONE turn the target into a counter. With blending off a pixel covered twice would be
    // overwritten with the same value, and the double hit would go unseen.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    constexpr int kCols = 7, kRows = 5;
    float gx[kRows + 1][kCols + 1], gy[kRows + 1][kCols + 1];
    uint32_t seed = 12345;
    // A small linear generator with a fixed seed, so a failure repeats with the same mesh. The
    // unsigned multiply wraps by definition, and the result lies between -0.5 and 0.5.
    auto jitter = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>((seed >> 8) & 0xFFFF) / 65535.0f - 0.5f;
    };
    for (int r = 0; r <= kRows; ++r)
        for (int c = 0; c <= kCols; ++c) {
            // the border stays outside the target; inner points move, some onto pixel centres
            const bool border = r == 0 || c == 0 || r == kRows || c == kCols;
            // The grid spans -1.1 to 1.1, a little more than the clip square, so the unmoved
            // border points leave no uncovered strip along the edges of the target.
            const float x = -1.1f + 2.2f * c / kCols, y = 1.1f - 2.2f * r / kRows;
            // The shift is at most 0.075 in either direction. Columns are about 0.31 apart and
            // rows 0.44, so neighbouring points cannot pass one another and the mesh does not fold
            // over itself, which would count pixels twice.
            gx[r][c] = border ? x : x + 0.15f * jitter();
            gy[r][c] = border ? y : y + 0.15f * jitter();
            // The point replaces one already jittered, close to its place in the regular grid. It
            // lands on pixel (27, 19): (27 / 32 - 1 + 1) * 32 gives 27 again. The six or so
            // triangles meeting there must agree on a single owner for that pixel.
            if (r == 2 && c == 3) {   // exactly on a pixel centre
                gx[r][c] = 27.0f / (kWidth * 0.5f) - 1.0f;
                gy[r][c] = 1.0f - 19.0f / (kHeight * 0.5f);
            }
        }
    // One step of an 8-bit channel, so each covering triangle raises the stored red by exactly 1.
    const float one = 1.0f / 255.0f;
    std::vector<Vertex> tris;
    auto vertex = [&](int r, int c) { return Vertex{gx[r][c], gy[r][c], 0.5f, 1, one, 0, 0, 0, 0, 0}; };
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            // alternate the diagonal, and the winding, from cell to cell
            if ((r + c) & 1) {
                // Cells with an odd sum are split from top right to bottom left, and both halves
                // run clockwise.
                tris.insert(tris.end(), {vertex(r, c), vertex(r, c + 1), vertex(r + 1, c)});
                tris.insert(tris.end(), {vertex(r + 1, c + 1), vertex(r + 1, c), vertex(r, c + 1)});
            } else {
                // Cells with an even sum are split from top left to bottom right, and both halves
                // run counter-clockwise. The count therefore comes out right only while culling is
                // off.
                tris.insert(tris.end(), {vertex(r, c), vertex(r + 1, c + 1), vertex(r, c + 1)});
                tris.insert(tris.end(), {vertex(r, c), vertex(r + 1, c), vertex(r + 1, c + 1)});
            }
        }
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(tris.size() / 3), tris.data(), sizeof(Vertex)), D3D_OK);
    const std::vector<uint32_t> f = frame();
    // Bad pixels are counted and compared once, so a broken fill rule gives one failure with its
    // extent and not thousands of messages.
    int wrong = 0;
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x)
            if (channel(at(f, x, y), 16) != 1) ++wrong;
    EXPECT_EQ(wrong, 0);
}

// Three quads are drawn at separate places under changing sampler states, and the frame is read
// back once at the end. That works because a draw keeps the sampler state that was set when it was
// issued.
TEST_F(RasterTest, PointAndLinearFilteringMapTexelsToPixels)
{
    std::vector<uint32_t> texels(16);
    // Red, green and blue each change with the index, up to (240, 15, 120) for texel 15, so a
    // swapped row or column cannot match by chance.
    for (UINT i = 0; i < 16; ++i) texels[i] = argb(255, i * 16, 255 - i * 16, i * 8);
    IDirect3DTexture9* t = texture(4, 4, texels);
    use(passVertex, pixelShader(kTexturedPixel));
    device->SetTexture(0, t);
    clear(0);
    const float white[4] = {1, 1, 1, 1};
    // A 4x4 texture over 4x4 pixels: each pixel centre falls on one texel centre, so the texels
    // must come back unchanged.
    drawStrip(pixelQuad(8, 8, 12, 12, white));
    // linear filtering of two texels stretched over four pixels
    IDirect3DTexture9* ramp = texture(2, 1, {argb(255, 0, 0, 0), argb(255, 255, 255, 255)});
    device->SetTexture(0, ramp);
    // Both filters are set, so the outcome does not hang on whether the sampler regards this
    // footprint as magnified or minified.
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    drawStrip(pixelQuad(20, 8, 24, 9, white));
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    drawStrip(pixelQuad(20, 10, 24, 11, white));
    const std::vector<uint32_t> f = frame();
    for (UINT y = 0; y < 4; ++y)
        for (UINT x = 0; x < 4; ++x) EXPECT_EQ(at(f, 8 + x, 8 + y), texels[y * 4 + x]) << x << "," << y;
    // The four pixels sample the ramp at texel positions -0.25, 0.25, 0.75 and 1.25, counted from
    // the centre of texel 0. Clamping repeats the end texels outside 0..1, giving 0, 64, 191 and
    // 255. Wrapping blends the ends with the opposite texel: at -0.25 a quarter of white joins
    // three quarters of black for 64, and at 1.25 the mix is reversed for 191.
    const uint32_t clamped[4] = {0, 64, 191, 255}, wrapped[4] = {64, 64, 191, 191};
    for (UINT x = 0; x < 4; ++x) {
        EXPECT_NEAR(static_cast<int>(channel(at(f, 20 + x, 8), 0)), static_cast<int>(clamped[x]), 1) << x;
        EXPECT_NEAR(static_cast<int>(channel(at(f, 20 + x, 10), 0)), static_cast<int>(wrapped[x]), 1) << x;
    }
}

// Every mode reads the same eight texel positions, -2 to 5, of a two-texel texture, so the rows of
// the table can be compared column by column. Columns 2 and 3 are the real texels a and b in each
// row.
TEST_F(RasterTest, AddressModes)
{
    const uint32_t a = argb(255, 255, 0, 0), b = argb(255, 0, 255, 0), border = argb(255, 0, 0, 255);
    IDirect3DTexture9* t = texture(2, 1, {a, b});
    use(passVertex, pixelShader(kTexturedPixel));
    device->SetTexture(0, t);
    device->SetSamplerState(0, D3DSAMP_BORDERCOLOR, border);
    struct Mode {
        D3DTEXTUREADDRESS mode;
        uint32_t expected[8];
    };
    // Worked for the two texels left of the texture: WRAP takes -2 and -1 to 0 and 1, giving a, b.
    // MIRROR reflects them to 1 and 0, giving b, a. MIRRORONCE reflects the same way on that side,
    // but clamps from texel 2 onwards where MIRROR goes on reflecting.
    const Mode modes[] = {
        {D3DTADDRESS_WRAP, {a, b, a, b, a, b, a, b}},
        {D3DTADDRESS_MIRROR, {b, a, a, b, b, a, a, b}},
        {D3DTADDRESS_CLAMP, {a, a, a, b, b, b, b, b}},
        {D3DTADDRESS_BORDER, {border, border, a, b, border, border, border, border}},
        {D3DTADDRESS_MIRRORONCE, {b, a, a, b, b, b, b, b}},
    };
    clear(0);
    const float white[4] = {1, 1, 1, 1};
    for (size_t m = 0; m < std::size(modes); ++m) {
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, modes[m].mode);
        // eight pixels for u from -1 to 3: texels -2 .. 5
        auto q = pixelQuad(4, 4 + 2 * static_cast<float>(m), 12, 5 + 2 * static_cast<float>(m), white);
        // Stretches the quad's 0..1 range to -1..3. That is 4 texture widths of 2 texels over 8
        // pixels, or one texel per pixel, so point sampling gives clean values. The comparison
        // with 0 is exact because the corners carry exactly 0 or 1.
        for (Vertex& v : q) v.u = v.u == 0.0f ? -1.0f : 3.0f;
        drawStrip(q);
    }
    const std::vector<uint32_t> f = frame();
    for (size_t m = 0; m < std::size(modes); ++m)
        for (UINT x = 0; x < 8; ++x)
            EXPECT_EQ(at(f, 4 + x, 4 + 2 * static_cast<UINT>(m)), modes[m].expected[x]) << "mode " << modes[m].mode << " pixel " << x;
}

// A level is recognised by its solid colour, so each probe shows directly which level, or which
// mix of two, was read. The four draws differ in footprint, bias, cap and mip filter.
TEST_F(RasterTest, MipLevelsFromTheScreenFootprint)
{
    // 16x16 with levels of distinct colours; drawn into 4x4 pixels it reads level 2.
    IDirect3DTexture9* t = texture(16, 16, {}, D3DFMT_A8R8G8B8, 5);
    const uint32_t colours[5] = {argb(255, 255, 0, 0), argb(255, 0, 255, 0), argb(255, 0, 0, 255),
                                 argb(255, 255, 255, 0), argb(255, 0, 255, 255)};
    for (UINT level = 0; level < 5; ++level) {
        const UINT size = 16u >> level;
        fill(t, level, std::vector<uint32_t>(size * size, colours[level]));
    }
    use(passVertex, pixelShader(kTexturedPixel));
    device->SetTexture(0, t);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    clear(0);
    const float white[4] = {1, 1, 1, 1};
    // 16 texels over 4 pixels is a footprint of 4 texels per pixel, and log2(4) picks level 2, the
    // blue one.
    drawStrip(pixelQuad(0, 0, 4, 4, white));
    // a level in between blends the two (footprint 16 / 8 = 2 texels: level 1 exactly; 16/5.66 ~ 1.5)
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    // The quad's 16 texels over 8 pixels give level 1, and the bias of 0.5 moves that to 1.5. The
    // linear mip filter then takes half of green level 1 and half of blue level 2, expected as (0,
    // 128, 128).
    device->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, bits(0.5f));
    drawStrip(pixelQuad(8, 0, 16, 8, white));
    // the largest level used is capped by MAXMIPLEVEL, also when magnifying
    device->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, 0);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    // 16 texels over 20 pixels magnify, which would pick level 0. The cap forbids levels larger
    // than level 3, so the yellow 2x2 level is read.
    device->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 3);
    drawStrip(pixelQuad(20, 0, 40, 20, white));
    // no mip filter: always the top level
    device->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 0);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    // The same 4x4 size as the first draw, whose footprint asks for level 2. With the mip filter
    // off the red top level is read all the same.
    drawStrip(pixelQuad(44, 0, 48, 4, white));
    const std::vector<uint32_t> f = frame();
    EXPECT_EQ(at(f, 1, 1), colours[2]);
    EXPECT_TRUE(near(at(f, 10, 2), argb(255, 0, 128, 128), 2)) << std::hex << at(f, 10, 2);
    EXPECT_EQ(at(f, 25, 5), colours[3]);
    EXPECT_EQ(at(f, 45, 1), colours[0]);
}

// The texel is chosen so that the curve is easy to see: sRGB 128 decodes to about 0.216, stored as
// 55, sRGB 188 to about 0.503, stored as 128, and 255 stays 255. Alpha takes no part in the
// conversion.
TEST_F(RasterTest, SrgbReadsConvertToLinear)
{
    IDirect3DTexture9* t = texture(1, 1, {argb(255, 128, 188, 255)});
    use(passVertex, pixelShader(kTexturedPixel));
    device->SetTexture(0, t);
    device->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, TRUE);
    clear(0);
    const float white[4] = {1, 1, 1, 1};
    drawStrip(pixelQuad(0, 0, 4, 4, white));
    // and written back as sRGB, the value returns
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, TRUE);
    drawStrip(pixelQuad(8, 0, 12, 4, white));
    const std::vector<uint32_t> f = frame();
    EXPECT_TRUE(near(at(f, 1, 1), argb(255, 55, 128, 255), 1)) << std::hex << at(f, 1, 1);
    EXPECT_TRUE(near(at(f, 9, 1), argb(255, 128, 188, 255), 1)) << std::hex << at(f, 9, 1);
}

// Each case is drawn by the device and also worked out here in floating point from the blend
// equation, and the two are compared with a tolerance of 2 for rounding.
TEST_F(RasterTest, BlendFactorsAndOperations)
{
    struct Case {
        D3DBLEND src, dst;
        D3DBLENDOP op;
    };
    // the pairs the back end sends, and each operation
    const Case cases[] = {
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD}, {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD},
        {D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD},             {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD},
        {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD},       {D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
        {D3DBLEND_INVSRCCOLOR, D3DBLEND_INVDESTCOLOR, D3DBLENDOP_ADD},
        {D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA, D3DBLENDOP_ADD},
        {D3DBLEND_SRCALPHASAT, D3DBLEND_ONE, D3DBLENDOP_ADD},      {D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD},
        {D3DBLEND_BOTHINVSRCALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD}, {D3DBLEND_BLENDFACTOR, D3DBLEND_INVBLENDFACTOR, D3DBLENDOP_ADD},
        {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_SUBTRACT},         {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT},
        {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MIN},              {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MAX},
    };
    const float src[4] = {0.8f, 0.4f, 0.2f, 0.6f};
    const float dst[4] = {0.2f, 0.6f, 1.0f, 0.4f};
    const float factor[4] = {0.4f, 0.8f, 0.2f, 1.0f};
    // The same values as dst in 8 bits: 0.4 alpha is 102, 0.2 is 51, 0.6 is 153 and 1.0 is 255.
    // The two must be changed together, as the expected value is computed from the floats. The
    // next line pairs with factor in the same way.
    const D3DCOLOR dstColor = D3DCOLOR_ARGB(102, 51, 153, 255);
    const D3DCOLOR factorColor = D3DCOLOR_ARGB(255, 102, 204, 51);
    // Returns the factor for one channel, with c = 3 meaning alpha. forDst matters only for the
    // two BOTH factors, which stand for a pair: the source side gets one half of the pair and the
    // destination side its complement.
    auto f = [&](D3DBLEND b, int c, bool forDst) -> float {
        switch (b) {
        case D3DBLEND_ZERO: return 0;
        case D3DBLEND_ONE: return 1;
        case D3DBLEND_SRCCOLOR: return src[c];
        case D3DBLEND_INVSRCCOLOR: return 1 - src[c];
        case D3DBLEND_SRCALPHA: return src[3];
        case D3DBLEND_INVSRCALPHA: return 1 - src[3];
        case D3DBLEND_DESTALPHA: return dst[3];
        case D3DBLEND_INVDESTALPHA: return 1 - dst[3];
        case D3DBLEND_DESTCOLOR: return dst[c];
        case D3DBLEND_INVDESTCOLOR: return 1 - dst[c];
        // The saturating factor is 1 for alpha and min(source alpha, 1 - destination alpha) for
        // the colours. With alphas of 0.6 and 0.4 both sides of the min are 0.6.
        case D3DBLEND_SRCALPHASAT: return c == 3 ? 1 : std::min(src[3], 1 - dst[3]);
        case D3DBLEND_BOTHSRCALPHA: return forDst ? 1 - src[3] : src[3];
        case D3DBLEND_BOTHINVSRCALPHA: return forDst ? src[3] : 1 - src[3];
        case D3DBLEND_BLENDFACTOR: return factor[c];
        case D3DBLEND_INVBLENDFACTOR: return 1 - factor[c];
        default: return 0;
        }
    };
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_BLENDFACTOR, factorColor);
    for (const Case& c : cases) {
        // Each case draws over the same pixels, so the destination must be restored first. It is
        // also why the frame is read back inside the loop.
        clear(dstColor);
        device->SetRenderState(D3DRS_SRCBLEND, c.src);
        device->SetRenderState(D3DRS_DESTBLEND, c.dst);
        device->SetRenderState(D3DRS_BLENDOP, c.op);
        drawStrip(pixelQuad(0, 0, 8, 8, src));
        const uint32_t got = at(frame(), 3, 3);
        // A BOTH factor given as the source overrides the destination factor. The ZERO in those
        // table rows is therefore ignored, and the expected value has to use the source's entry
        // for both sides.
        const D3DBLEND dstFactor = (c.src == D3DBLEND_BOTHSRCALPHA || c.src == D3DBLEND_BOTHINVSRCALPHA) ? c.src : c.dst;
        uint32_t want = 0;
        for (int ch = 0; ch < 4; ++ch) {
            // For SRCALPHA and INVSRCALPHA the red channel gives 0.8 * 0.6 + 0.2 * 0.4 = 0.56,
            // stored as 143.
            const float s = src[ch] * f(c.src, ch, false), d = dst[ch] * f(dstFactor, ch, true);
            // MIN and MAX compare the plain colours and ignore the factors, hence src and dst
            // there and not s and d.
            float v = c.op == D3DBLENDOP_ADD ? s + d : c.op == D3DBLENDOP_SUBTRACT ? s - d : c.op == D3DBLENDOP_REVSUBTRACT ? d - s
                      : c.op == D3DBLENDOP_MIN ? std::min(src[ch], dst[ch]) : std::max(src[ch], dst[ch]);
            // The target cannot hold values outside 0..1. SUBTRACT in green, for example, gives
            // 0.4 - 0.6 = -0.2 and is stored as 0.
            v = std::clamp(v, 0.0f, 1.0f);
            // Red, green, blue and alpha, numbered 0 to 3, go to bits 16, 8, 0 and 24 of the
            // packed pixel.
            const int shift = ch == 3 ? 24 : 16 - 8 * ch;
            want |= static_cast<uint32_t>(std::lround(v * 255)) << shift;
        }
        EXPECT_TRUE(near(got, want, 2)) << "src " << c.src << " dst " << c.dst << " op " << c.op << std::hex << " got " << got
                                        << " want " << want;
    }
    // separate alpha: colour keeps SRCALPHA/INVSRCALPHA, alpha takes ONE/ZERO
    clear(dstColor);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // The loop ended with MAX, so the operation has to be set back before the factors mean
    // anything again.
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO);
    drawStrip(pixelQuad(0, 0, 8, 8, src));
    const uint32_t got = at(frame(), 3, 3);
    // The colours are the usual alpha blend: 0.56, 0.48 and 0.52, or 143, 122 and 133. Alpha is
    // the source's 0.6, or 153. Had it followed the colour factors, it would be 0.6 * 0.6 + 0.4 *
    // 0.4 = 0.52, or 133.
    EXPECT_TRUE(near(got, argb(153, 143, 122, 133), 2)) << std::hex << got;
}

// White would set each channel to 255, so the green 30 and blue 40 left from the clear can only
// come from the mask. Red and alpha are enabled and do become 255.
TEST_F(RasterTest, ColourWriteMaskKeepsTheOtherChannels)
{
    clear(D3DCOLOR_ARGB(10, 20, 30, 40));
    device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_ALPHA);
    const float white[4] = {1, 1, 1, 1};
    drawStrip(pixelQuad(0, 0, 4, 4, white));
    EXPECT_EQ(at(frame(), 1, 1), argb(255, 255, 30, 40));
}

// The quads straddle the reference of 127: alpha 0.49 is about 125, 0.51 is about 130, and the
// third is exactly 127. GREATER must reject the exact one and EQUAL must accept it, which needs
// the interpolated alpha to compare equal to the integer reference.
TEST_F(RasterTest, AlphaTestDropsPixels)
{
    clear(0);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device->SetRenderState(D3DRS_ALPHAREF, 127);
    const float low[4] = {1, 0, 0, 0.49f}, high[4] = {0, 1, 0, 0.51f}, exact[4] = {0, 0, 1, 127.0f / 255.0f};
    drawStrip(pixelQuad(0, 0, 4, 4, low));
    drawStrip(pixelQuad(8, 0, 12, 4, high));
    drawStrip(pixelQuad(16, 0, 20, 4, exact));
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_EQUAL);
    drawStrip(pixelQuad(24, 0, 28, 4, exact));
    const std::vector<uint32_t> f = frame();
    EXPECT_EQ(at(f, 1, 1), 0u);
    EXPECT_EQ(at(f, 9, 1), argb(130, 0, 255, 0));
    EXPECT_EQ(at(f, 17, 1), 0u);
    EXPECT_EQ(at(f, 25, 1), argb(127, 0, 0, 255));
}

// Each pair of quads occupies its own columns, so one clear and one readback serve the whole
// sequence. The states carry over from one pair to the next, which makes the order of the blocks
// matter.
TEST_F(RasterTest, DepthTestOnOverlappingQuads)
{
    const float nearColor[4] = {0, 1, 0, 1}, farColor[4] = {1, 0, 0, 1};
    clear(0);
    // far then near, near then far: the near quad wins both times
    drawStrip(pixelQuad(0, 0, 8, 8, farColor, 0.6f));
    drawStrip(pixelQuad(4, 4, 12, 12, nearColor, 0.3f));
    drawStrip(pixelQuad(20, 4, 28, 12, nearColor, 0.3f));
    drawStrip(pixelQuad(16, 0, 24, 8, farColor, 0.6f));
    // equal depth passes LESSEQUAL
    drawStrip(pixelQuad(32, 0, 36, 4, farColor, 0.25f));
    drawStrip(pixelQuad(32, 0, 36, 4, nearColor, 0.25f));
    // without depth writes the later quad shows
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    drawStrip(pixelQuad(40, 0, 44, 4, nearColor, 0.3f));
    drawStrip(pixelQuad(40, 0, 44, 4, farColor, 0.6f));
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    // GREATER keeps the far one
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    drawStrip(pixelQuad(48, 0, 52, 4, farColor, 0.9f));
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
    drawStrip(pixelQuad(48, 0, 52, 4, nearColor, 0.2f));
    // no depth test at all: the last draw
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    drawStrip(pixelQuad(56, 0, 60, 4, nearColor, 0.9f));
    drawStrip(pixelQuad(56, 0, 60, 4, farColor, 0.95f));
    const std::vector<uint32_t> f = frame();
    EXPECT_EQ(at(f, 5, 5), argb(255, 0, 255, 0));
    EXPECT_EQ(at(f, 1, 1), argb(255, 255, 0, 0));
    EXPECT_EQ(at(f, 21, 5), argb(255, 0, 255, 0));
    EXPECT_EQ(at(f, 17, 1), argb(255, 255, 0, 0));
    EXPECT_EQ(at(f, 33, 1), argb(255, 0, 255, 0));
    EXPECT_EQ(at(f, 41, 1), argb(255, 255, 0, 0));
    EXPECT_EQ(at(f, 49, 1), argb(255, 255, 0, 0));
    EXPECT_EQ(at(f, 57, 1), argb(255, 255, 0, 0));
}

TEST_F(RasterTest, StencilMasksAndTwoSidedOperations)
{
    clear(0, 1.0f, 0);
    const float white[4] = {1, 1, 1, 1}, blue[4] = {0, 0, 1, 1};
    // write 1 into the stencil of a square without touching the colour
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    device->SetRenderState(D3DRS_STENCILREF, 1);
    // A write mask of 0 stops only the colours. Stencil and depth are still updated, which is how
    // the square is marked without being seen.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    drawStrip(pixelQuad(8, 8, 16, 16, white));
    // then colour only where the stencil holds 1
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    // The quad covers the square and its surroundings, but only pixels whose stencil equals the
    // reference of 1 pass. Inside the square its depth equals that of the marking quad, which
    // LESSEQUAL lets through.
    drawStrip(pixelQuad(0, 0, 32, 32, blue));
    std::vector<uint32_t> f = frame();
    EXPECT_EQ(at(f, 9, 9), argb(255, 0, 0, 255));
    EXPECT_EQ(at(f, 4, 4), 0u);
    EXPECT_EQ(at(f, 16, 9), 0u);

    // Two-sided: clockwise triangles increment, counter-clockwise ones decrement (with wrap);
    // the depth-fail operation runs where the depth test fails.
    clear(0, 0.5f, 5);
    device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, TRUE);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
    // In two-sided mode the CCW states serve counter-clockwise triangles, while the plain stencil
    // states serve clockwise ones.
    device->SetRenderState(D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_CCW_STENCILPASS, D3DSTENCILOP_DECR);
    device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_ZERO);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    auto front = pixelQuad(0, 0, 8, 8, white, 0.2f);
    auto back = pixelQuad(16, 0, 24, 8, white, 0.2f);
    // Swapping the two middle vertices of a four-vertex strip reverses the winding of both
    // triangles and still covers the same rectangle.
    std::swap(back[1], back[2]);   // counter-clockwise
    auto hidden = pixelQuad(32, 0, 40, 8, white, 0.9f);
    drawStrip(front);
    drawStrip(back);
    drawStrip(hidden);
    device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, FALSE);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    struct Probe {
        UINT x;
        DWORD value;
    };
    for (const Probe& p : {Probe{2, 6}, Probe{18, 4}, Probe{34, 0}, Probe{50, 5}}) {
        device->SetRenderState(D3DRS_STENCILREF, p.value);
        drawStrip(pixelQuad(static_cast<float>(p.x), 0, static_cast<float>(p.x) + 4, 4, blue));
    }
    f = frame();
    for (UINT x : {2u, 18u, 34u, 50u}) EXPECT_EQ(at(f, x + 1, 1), argb(255, 0, 0, 255)) << "stencil probe at " << x;
}

// Both rectangles are half open. The scissor keeps columns 10 to 19 and rows 5 to 14, and the
// viewport covers columns 40 to 47 and rows 20 to 23.
TEST_F(RasterTest, ScissorAndViewportBoundDrawing)
{
    clear(0);
    const float red[4] = {1, 0, 0, 1};
    RECT scissor{10, 5, 20, 15};
    device->SetScissorRect(&scissor);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    drawStrip(quad(-1, 1, 1, -1, red));
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    // a viewport maps the whole clip square onto its rectangle
    D3DVIEWPORT9 vp{40, 20, 8, 4, 0, 1};
    device->SetViewport(&vp);
    const float green[4] = {0, 1, 0, 1};
    // The quad reaches twice as far as the clip square. Left unclipped it would spill to columns
    // 36 to 51 and rows 18 to 25, so the empty probes at (48, 23), (47, 24) and (39, 20) show the
    // clipping at work.
    drawStrip(quad(-2, 2, 2, -2, green));   // clipped to the viewport
    const std::vector<uint32_t> f = frame();
    EXPECT_EQ(at(f, 10, 5), argb(255, 255, 0, 0));
    EXPECT_EQ(at(f, 19, 14), argb(255, 255, 0, 0));
    EXPECT_EQ(at(f, 9, 5), 0u);
    EXPECT_EQ(at(f, 20, 14), 0u);
    EXPECT_EQ(at(f, 10, 15), 0u);
    EXPECT_EQ(at(f, 40, 20), argb(255, 0, 255, 0));
    EXPECT_EQ(at(f, 47, 23), argb(255, 0, 255, 0));
    EXPECT_EQ(at(f, 48, 23), 0u);
    EXPECT_EQ(at(f, 47, 24), 0u);
    EXPECT_EQ(at(f, 39, 20), 0u);
}

// One strip of each winding is drawn under each mode. D3DCULL_CW names the winding that is thrown
// away, so under it the clockwise quad vanishes and the other stays.
TEST_F(RasterTest, CullingByWinding)
{
    const float red[4] = {1, 0, 0, 1};
    auto clockwise = pixelQuad(0, 0, 4, 4, red);
    auto counter = pixelQuad(8, 0, 12, 4, red);
    std::swap(counter[1], counter[2]);
    const DWORD modes[] = {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW};
    const bool drawnCw[] = {true, false, true}, drawnCcw[] = {true, true, false};
    for (int m = 0; m < 3; ++m) {
        clear(0);
        device->SetRenderState(D3DRS_CULLMODE, modes[m]);
        drawStrip(clockwise);
        drawStrip(counter);
        const std::vector<uint32_t> f = frame();
        EXPECT_EQ(at(f, 1, 1) != 0, drawnCw[m]) << "cull mode " << modes[m];
        EXPECT_EQ(at(f, 9, 1) != 0, drawnCcw[m]) << "cull mode " << modes[m];
    }
}

// The stream frequencies repeat the indexed quad once per instance while stream 1 advances by one
// record. The shader adds the instance offset to the position, so each instance lands elsewhere in
// its own colour.
TEST_F(RasterTest, InstancedQuadsFromTwoStreams)
{
    // Stream 0: one quad; stream 1: an offset and a colour per instance.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_POSITION, 0},
                                          {1, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 1},
                                          {1, 8, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), D3D_OK);
    owned.push_back(decl);
    // The constant c0 supplies z = 0.5 and w = 1, as the stream holds only x and y. The usage
    // indices must match the declaration: TEXCOORD 1 feeds dcl_texcoord1.
    IDirect3DVertexShader9* vs = vertexShader(R"(vs_2_0
def c0, 0, 0, 0.5, 1
dcl_position v0
dcl_texcoord1 v1
dcl_color v2
add r0.xy, v0, v1
mov r0.zw, c0
mov oPos, r0
mov oD0, v2
)");
    use(vs, colorPixel);
    device->SetVertexDeclaration(decl);
    const float geometry[] = {-1, 1, -0.75f, 1, -1, 0.75f, -0.75f, 0.75f};   // 8x6 pixels at the top left
    // 12 bytes without padding. The element offsets 0 and 8 in the declaration above and the
    // stride given to stream 1 depend on this layout.
    struct Instance {
        float dx, dy;
        D3DCOLOR color;
    };
    // The offsets are in clip units: 0.5 across is 16 pixels, 1.0 across is 32 pixels, and -0.5 in
    // y is 12 pixels down. The quads thus start at (0, 0), (16, 0) and (32, 12).
    const Instance instances[] = {{0, 0, D3DCOLOR_ARGB(255, 255, 0, 0)},
                                  {0.5f, 0, D3DCOLOR_ARGB(255, 0, 255, 0)},
                                  {1.0f, -0.5f, D3DCOLOR_ARGB(255, 0, 0, 255)}};
    const uint16_t indices[] = {0, 1, 2, 2, 1, 3};
    IDirect3DVertexBuffer9 *vb0 = nullptr, *vb1 = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof geometry, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb0, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateVertexBuffer(sizeof instances, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb1, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(sizeof indices, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    owned.insert(owned.end(), {vb0, vb1, ib});
    void* p = nullptr;
    vb0->Lock(0, 0, &p, 0);
    std::memcpy(p, geometry, sizeof geometry);
    vb0->Unlock();
    vb1->Lock(0, 0, &p, 0);
    std::memcpy(p, instances, sizeof instances);
    vb1->Unlock();
    ib->Lock(0, 0, &p, 0);
    std::memcpy(p, indices, sizeof indices);
    ib->Unlock();
    device->SetStreamSource(0, vb0, 0, 8);
    device->SetStreamSource(1, vb1, 0, sizeof(Instance));
    device->SetIndices(ib);
    // The low bits give the instance count for the indexed stream, here 3. On stream 1 they say
    // how many instances share a record, here 1.
    device->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 3);
    device->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1);
    clear(0);
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    // The frequencies are device state, so they go back to 1, the setting for ordinary draws.
    // Unbinding the streams and indices then drops the device's hold on the buffers.
    device->SetStreamSourceFreq(0, 1);
    device->SetStreamSourceFreq(1, 1);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetStreamSource(1, nullptr, 0, 0);
    device->SetIndices(nullptr);
    const std::vector<uint32_t> f = frame();
    EXPECT_EQ(at(f, 2, 2), argb(255, 255, 0, 0));
    EXPECT_EQ(at(f, 18, 2), argb(255, 0, 255, 0));
    EXPECT_EQ(at(f, 34, 14), argb(255, 0, 0, 255));
    // Column 12 lies in the gap between the first quad, which ends at column 7, and the second,
    // which starts at 16. A wrong size or offset would fill it.
    EXPECT_EQ(at(f, 12, 2), 0u);
}

// Checks that drawing into a texture is complete when the texture is later sampled, and that
// switching targets takes the viewport along: clip coordinates span 16x16 pixels in the texture
// and the whole back buffer afterwards.
TEST_F(RasterTest, RenderTargetTextureSampledAfterwards)
{
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr), D3D_OK);
    owned.push_back(target);
    IDirect3DSurface9* surface = nullptr;
    target->GetSurfaceLevel(0, &surface);
    IDirect3DSurface9* back = backBuffer();
    // Setting target 0 also resets the viewport to the full size of the new target. Without that,
    // the quad in clip space would be mapped by the back buffer's size.
    ASSERT_EQ(device->SetRenderTarget(0, surface), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_ARGB(255, 255, 0, 0), 1.0f, 0), D3D_OK);
    const float green[4] = {0, 1, 0, 1};
    drawStrip(quad(0, 1, 1, 0, green));   // the top-right quarter
    ASSERT_EQ(device->SetRenderTarget(0, back), D3D_OK);
    // These two references were taken by this test and are given back here. The texture itself has
    // been put in owned and is still needed for sampling.
    surface->Release();
    back->Release();
    // draw the texture 1:1 at (16, 16), then at (40, 16): the second draw reads the same texture
    use(passVertex, pixelShader(kTexturedPixel));
    device->SetTexture(0, target);
    clear(0);
    const float white[4] = {1, 1, 1, 1};
    drawStrip(pixelQuad(16, 16, 32, 32, white));
    drawStrip(pixelQuad(40, 16, 56, 32, white));
    const std::vector<uint32_t> f = frame();
    // With the 1:1 copy, screen (17, 17) is texel (1, 1), still the red of the clear. Screen (30,
    // 17) is texel (14, 1), inside the green quarter of columns 8 to 15 and rows 0 to 7, and (30,
    // 30) is texel (14, 14), red again.
    EXPECT_EQ(at(f, 17, 17), argb(255, 255, 0, 0));
    EXPECT_EQ(at(f, 30, 17), argb(255, 0, 255, 0));
    EXPECT_EQ(at(f, 30, 30), argb(255, 255, 0, 0));
    EXPECT_EQ(at(f, 54, 17), argb(255, 0, 255, 0));
}

TEST_F(RasterTest, RenderingIntoATextureThatIsBeingSampledDrawsInOrder)
{
    // Draw into texture A, sample A into B, draw into A again, sample A again: each read sees
    // what was drawn before it.
    IDirect3DTexture9 *a = nullptr, *b = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &a, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &b, nullptr), D3D_OK);
    owned.insert(owned.end(), {a, b});
    IDirect3DSurface9 *sa = nullptr, *sb = nullptr;
    a->GetSurfaceLevel(0, &sa);
    b->GetSurfaceLevel(0, &sb);
    IDirect3DSurface9* back = backBuffer();
    IDirect3DPixelShader9* textured = pixelShader(kTexturedPixel);
    const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1}, white[4] = {1, 1, 1, 1};
    // The targets are drawn over one another without any clear between, so the depth left by
    // earlier quads must not decide what is seen.
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderTarget(0, sa);
    use(passVertex, colorPixel);
    drawStrip(quad(-1, 1, 1, -1, red));
    device->SetRenderTarget(0, sb);
    use(passVertex, textured);
    device->SetTexture(0, a);
    drawStrip(quad(-1, 1, 0, -1, white));   // left half of B
    // A texture must not be bound for sampling while it is the render target, so it is taken off
    // the stage before A is drawn into again.
    device->SetTexture(0, nullptr);
    device->SetRenderTarget(0, sa);
    use(passVertex, colorPixel);
    drawStrip(quad(-1, 1, 1, -1, blue));
    device->SetRenderTarget(0, sb);
    use(passVertex, textured);
    device->SetTexture(0, a);
    drawStrip(quad(0, 1, 1, -1, white));    // right half of B
    device->SetRenderTarget(0, back);
    // Row 0 of B tells the order. Texel 1 would be blue if the second draw into A had overtaken
    // the first read, and texel 6 would be red if the second read had used the old contents.
    const std::vector<uint32_t> texels = readTarget(sb);
    EXPECT_EQ(texels[1], argb(255, 255, 0, 0));
    EXPECT_EQ(texels[6], argb(255, 0, 0, 255));
    sa->Release();
    sb->Release();
    back->Release();
}

// The same two quads are tried on surfaces of 16, 24 and 32 bits of depth. A difference of 0.01 is
// about 655 steps even in 16 bits, so the farther quad must lose in each format.
TEST_F(RasterTest, DepthFormatsOfOwnSurfaces)
{
    for (D3DFORMAT format : {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D32}) {
        IDirect3DSurface9* depth = nullptr;
        ASSERT_EQ(device->CreateDepthStencilSurface(kWidth, kHeight, format, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr), D3D_OK);
        ASSERT_EQ(device->SetDepthStencilSurface(depth), D3D_OK);
        // Stencil is left out of the flags because D16 and D32 have none, and asking Clear for a
        // stencil that is not there is an invalid call.
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
        const float nearColor[4] = {0, 1, 0, 1}, farColor[4] = {1, 0, 0, 1};
        drawStrip(pixelQuad(0, 0, 8, 8, nearColor, 0.30f));
        drawStrip(pixelQuad(0, 0, 8, 8, farColor, 0.31f));   // a hundredth behind: still hidden
        EXPECT_EQ(at(frame(), 3, 3), argb(255, 0, 255, 0)) << "format " << format;
        // Drops this test's own reference. The device holds one of its own while the surface is
        // bound, so it lives on until another surface replaces it.
        depth->Release();
    }
    IDirect3DSurface9* autoDepth = nullptr;
    // What comes back is the surface bound last in the loop, the D32 one. Unbinding it drops the
    // device's reference and the Release below drops the one taken here. The pointer stays null if
    // nothing is bound, hence the check.
    device->GetDepthStencilSurface(&autoDepth);
    device->SetDepthStencilSurface(nullptr);
    if (autoDepth) autoDepth->Release();
}

// The pixel program writes the colour to target 0 and the same colour with red and blue swapped to
// target 1, so a mix-up of the two targets is visible at once.
TEST_F(RasterTest, MultipleRenderTargets)
{
    IDirect3DTexture9* second = nullptr;
    ASSERT_EQ(device->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &second, nullptr), D3D_OK);
    owned.push_back(second);
    IDirect3DSurface9* surface = nullptr;
    second->GetSurfaceLevel(0, &surface);
    device->SetRenderTarget(1, surface);
    use(passVertex, pixelShader("ps_2_0\ndcl v0\nmov oC0, v0\nmov oC1, v0.zyxw\n"));
    // Clear works on each bound render target, so the second texture starts from 0 as well.
    clear(0);
    const float color[4] = {1, 0.5f, 0, 1};
    drawStrip(pixelQuad(0, 0, 4, 4, color));
    // the first target masked off: the program still runs for the second
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    const float other[4] = {0, 0, 1, 1};
    drawStrip(pixelQuad(4, 0, 8, 4, other));
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    device->SetRenderTarget(1, nullptr);
    EXPECT_EQ(at(frame(), 1, 1), argb(255, 255, 128, 0));
    EXPECT_EQ(at(frame(), 5, 1), 0u);
    // The pixels come as one array without gaps, so kWidth + 1 is row 1, column 1.
    EXPECT_EQ(readTarget(surface)[kWidth + 1], argb(255, 0, 128, 255));
    EXPECT_EQ(readTarget(surface)[kWidth + 5], argb(255, 255, 0, 0));
    surface->Release();
}

// The first half checks that colours are interpolated with the reciprocal of w, and the second
// that a triangle crossing the near plane keeps the part in front of it.
TEST_F(RasterTest, PerspectiveCorrectInterpolationAndNearClipping)
{
    clear(0);
    // An edge from w = 1 (red 0) to w = 4 (red 1): half way along on screen the value is
    // (0.5 / 4) / (0.5 + 0.5 / 4) = 0.2, not 0.5.
    const Vertex tri[3] = {{-1, 1, 0.5f, 1, 0, 0, 0, 1, 0, 0},
                           {4, 4, 2, 4, 1, 0, 0, 1, 0, 0},
                           {-1, -1, 0.5f, 1, 0, 0, 0, 1, 0, 0}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(Vertex)), D3D_OK);
    std::vector<uint32_t> f = frame();
    // screen x of the midpoint: 32 on the top row
    EXPECT_NEAR(static_cast<int>(channel(at(f, 32, 0), 16)), 51, 2);
    // A triangle reaching behind the eye (z < 0) is cut at the near plane, not dropped.
    clear(0);
    // The first vertex has z = -1 and the others 0.5, so z reaches 0 two thirds of the way along
    // each edge: near column 43 on the top edge and row 32 on the left edge. That places (1, 1) in
    // the cut corner and (50, 1) and (1, 40) in the part that remains.
    const Vertex cut[3] = {{-1, 1, -1, 1, 0, 1, 0, 1, 0, 0}, {1, 1, 0.5f, 1, 0, 1, 0, 1, 0, 0}, {-1, -1, 0.5f, 1, 0, 1, 0, 1, 0, 0}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cut, sizeof(Vertex)), D3D_OK);
    f = frame();
    EXPECT_EQ(at(f, 1, 1), 0u);                          // the clipped corner
    EXPECT_EQ(at(f, 50, 1), argb(255, 0, 255, 0));       // the part in front
    EXPECT_EQ(at(f, 1, 40), argb(255, 0, 255, 0));
}

// Measures size by counting lit pixels, then checks a few of them for place and colour.
TEST_F(RasterTest, LinesAndPoints)
{
    clear(0);
    // The height 1 - 5 / 24 falls on screen row 5, and the line runs the full width from column 0
    // to column 63.
    const Vertex line[2] = {{-1, 1 - 5.0f / 24, 0.5f, 1, 1, 1, 0, 1, 0, 0}, {1, 1 - 5.0f / 24, 0.5f, 1, 1, 1, 0, 1, 0, 0}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(Vertex)), D3D_OK);
    device->SetRenderState(D3DRS_POINTSIZE, bits(4.0f));
    // Centred on screen (40, 30). With a size of 4 it spans 4 by 4 pixels, the 16 counted below.
    const Vertex point = {(40.0f - 32) / 32, 1 - 30.0f / 24, 0.5f, 1, 0, 1, 1, 1, 0, 0};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof(Vertex)), D3D_OK);
    const std::vector<uint32_t> f = frame();
    int lineRows = 0;
    // Column 10 must be lit in a single row: a line drawn two pixels thick would give 2 and a
    // missing one 0.
    for (UINT y = 0; y < 12; ++y) lineRows += at(f, 10, y) != 0;
    EXPECT_EQ(lineRows, 1);
    EXPECT_EQ(at(f, 0, 5), argb(255, 255, 255, 0));
    EXPECT_EQ(at(f, 63, 5), argb(255, 255, 255, 0));
    int pointPixels = 0;
    // The window is larger than the point on each side, so a point drawn too large raises the
    // count and is not cut off by the window.
    for (UINT y = 20; y < 40; ++y)
        for (UINT x = 30; x < 50; ++x) pointPixels += at(f, x, y) != 0;
    EXPECT_EQ(pointPixels, 16);
    EXPECT_EQ(at(f, 39, 29), argb(255, 0, 255, 255));
}

// Each kind of offset takes part: padding inside a vertex, the element offset and the offset at
// which the stream is bound. Getting one wrong moves the reads onto other bytes and changes the
// picture.
TEST_F(RasterTest, DeclarationTypesStreamsAndOffsets)
{
    // Position as SHORT2N, colour as UBYTE4N and D3DCOLOR in a second stream with an offset.
    const D3DVERTEXELEMENT9 elements[] = {{0, 4, D3DDECLTYPE_SHORT2N, 0, D3DDECLUSAGE_POSITION, 0},
                                          {1, 4, D3DDECLTYPE_UBYTE4N, 0, D3DDECLUSAGE_COLOR, 0},
                                          {1, 8, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 1},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), D3D_OK);
    owned.push_back(decl);
    IDirect3DVertexShader9* vs = vertexShader("vs_2_0\ndef c0, 0, 0, 0.5, 1\ndcl_position v0\ndcl_color0 v1\ndcl_color1 v2\n"
                                              "mov r0.xy, v0\nmov r0.zw, c0\nmov oPos, r0\nmov oD0, v1\nmov oD1, v2\n");
    // Adding the two colours shows in one pixel whether both elements were decoded: red from one
    // and blue from the other make magenta. Alpha adds up to 2 and is clamped to 1 on output.
    IDirect3DPixelShader9* ps = pixelShader("ps_2_0\ndcl v0\ndcl v1\nadd r0, v0, v1\nmov oC0, r0\n");
    use(vs, ps);
    device->SetVertexDeclaration(decl);
    // stream 0: 8-byte vertices, position after 4 bytes of padding
    const int16_t positions[4][4] = {{0, 0, -32767, 32767}, {0, 0, 32767, 32767}, {0, 0, -32767, -32767}, {0, 0, 32767, -32767}};
    // stream 1 (bound 4 bytes in): 12-byte vertices
    uint8_t colors[4 + 4 * 12] = {};
    for (int v = 0; v < 4; ++v) {
        // c is the start of vertex v after the 4 bytes skipped by the stream offset. The colours
        // lie at 4 and 8 from there, as declared. If the stream offset were ignored, the first
        // colour would come from the zero bytes before it and the red would be lost.
        uint8_t* c = colors + 4 + v * 12;
        c[4] = 255; c[5] = 0; c[6] = 0; c[7] = 255;          // UBYTE4N: x=1 (red)
        c[8] = 255; c[9] = 0; c[10] = 0; c[11] = 255;        // D3DCOLOR bytes b, g, r, a: blue
    }
    IDirect3DVertexBuffer9 *vb0 = nullptr, *vb1 = nullptr;
    device->CreateVertexBuffer(sizeof positions, 0, 0, D3DPOOL_MANAGED, &vb0, nullptr);
    device->CreateVertexBuffer(sizeof colors, 0, 0, D3DPOOL_MANAGED, &vb1, nullptr);
    owned.insert(owned.end(), {vb0, vb1});
    void* p = nullptr;
    vb0->Lock(0, 0, &p, 0);
    std::memcpy(p, positions, sizeof positions);
    vb0->Unlock();
    vb1->Lock(0, 0, &p, 0);
    std::memcpy(p, colors, sizeof colors);
    vb1->Unlock();
    device->SetStreamSource(0, vb0, 0, 8);
    // Bound at byte 4 with a stride of 12, matching the layout filled in above.
    device->SetStreamSource(1, vb1, 4, 12);
    clear(0);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetStreamSource(1, nullptr, 0, 0);
    const std::vector<uint32_t> f = frame();
    EXPECT_EQ(at(f, 10, 10), argb(255, 255, 0, 255));
    EXPECT_EQ(at(f, 63, 47), argb(255, 255, 0, 255));
}

// With both programs unset the fixed pipeline takes over. The same quad is drawn once with no
// texture and once, ten pixels to the right, with one, so the effect of the texture stage can be
// told from that of the vertex colour.
TEST_F(RasterTest, FixedFunctionTransformedVertices)
{
    // No programs: positions are screen pixels with reciprocal w, the colour (modulated by
    // texture stage 0) is the output.
    struct Tl {
        float x, y, z, rhw;
        D3DCOLOR color;
        float u, v;
    };
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
                                          {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                          {0, 20, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), D3D_OK);
    owned.push_back(decl);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetVertexDeclaration(decl);
    const D3DCOLOR c = D3DCOLOR_ARGB(255, 255, 128, 0);
    // The positions are screen pixels with no viewport mapping. As pixel centres lie at whole
    // coordinates, 3.5 to 7.5 takes in 4, 5, 6 and 7, so pixels 3 and 8 stay empty.
    const Tl quadTl[4] = {{3.5f, 3.5f, 0.5f, 1, c, 0, 0}, {7.5f, 3.5f, 0.5f, 1, c, 1, 0}, {3.5f, 7.5f, 0.5f, 1, c, 0, 1}, {7.5f, 7.5f, 0.5f, 1, c, 1, 1}};
    clear(0);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quadTl, sizeof(Tl)), D3D_OK);
    IDirect3DTexture9* t = texture(1, 1, {argb(255, 128, 255, 255)});
    device->SetTexture(0, t);
    Tl moved[4];
    for (int i = 0; i < 4; ++i) {
        moved[i] = quadTl[i];
        moved[i].x += 10;
    }
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, moved, sizeof(Tl)), D3D_OK);
    const std::vector<uint32_t> f = frame();
    EXPECT_EQ(at(f, 4, 4), argb(255, 255, 128, 0));
    EXPECT_EQ(at(f, 7, 7), argb(255, 255, 128, 0));
    EXPECT_EQ(at(f, 8, 8), 0u);
    EXPECT_EQ(at(f, 3, 4), 0u);
    // The texel halves red, 255 * 128 / 255 = 128, and multiplies green and blue by 1, leaving the
    // vertex colour's 128 and 0.
    EXPECT_TRUE(near(at(f, 14, 4), argb(255, 128, 128, 0), 1));
}

// Each cube face has its own solid colour, so the sampled colour names the face a direction
// selects. The volume part then checks filtering between slices.
TEST_F(RasterTest, CubeAndVolumeTextures)
{
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    owned.push_back(cube);
    const uint32_t faceColors[6] = {argb(255, 255, 0, 0), argb(255, 0, 255, 0), argb(255, 0, 0, 255),
                                    argb(255, 255, 255, 0), argb(255, 255, 0, 255), argb(255, 0, 255, 255)};
    for (int face = 0; face < 6; ++face) {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &faceColors[face], 4);
        cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
    }
    // the direction comes from the colour input (x, y, z in -1..1 packed as r, g, b)
    IDirect3DPixelShader9* ps = pixelShader("ps_2_0\ndcl v0\ndcl_cube s0\ndef c0, 2, -1, 0, 0\nmad r0, v0, c0.x, c0.y\n"
                                            "texld r0, r0, s0\nmov oC0, r0\n");
    use(passVertex, ps);
    device->SetTexture(0, cube);
    clear(0);
    // In the order +X, -X, +Y, -Y, +Z, -Z, as the faces are numbered. After the program's 2 * v -
    // 1, a 1 becomes 1, a 0 becomes -1 and 0.5 becomes 0, so (1, 0.5, 0.5) points straight along
    // +X.
    const float dirs[6][4] = {{1, 0.5f, 0.5f, 1}, {0, 0.5f, 0.5f, 1}, {0.5f, 1, 0.5f, 1},
                              {0.5f, 0, 0.5f, 1}, {0.5f, 0.5f, 1, 1}, {0.5f, 0.5f, 0, 1}};
    for (int face = 0; face < 6; ++face)
        drawStrip(pixelQuad(static_cast<float>(face) * 8, 0, static_cast<float>(face) * 8 + 4, 4, dirs[face]));
    std::vector<uint32_t> f = frame();
    for (int face = 0; face < 6; ++face) EXPECT_EQ(at(f, static_cast<UINT>(face) * 8 + 1, 1), faceColors[face]) << "face " << face;

    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(device->CreateVolumeTexture(1, 1, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr), D3D_OK);
    owned.push_back(volume);
    D3DLOCKED_BOX box{};
    ASSERT_EQ(volume->LockBox(0, &box, nullptr, 0), D3D_OK);
    const uint32_t slices[2] = {argb(255, 255, 0, 0), argb(255, 0, 0, 255)};
    std::memcpy(box.pBits, &slices[0], 4);
    // The second slice starts SlicePitch bytes in, which need not equal the 4 bytes of its single
    // texel.
    std::memcpy(static_cast<uint8_t*>(box.pBits) + box.SlicePitch, &slices[1], 4);
    volume->UnlockBox(0);
    use(passVertex, pixelShader("ps_2_0\ndcl v0\ndcl_volume s0\ntexld r0, v0, s0\nmov oC0, r0\n"));
    device->SetTexture(0, volume);
    // With two slices, depth 0.1 samples at 0.1 * 2 - 0.5 = -0.3, before the centre of the first
    // slice, and 0.9 samples at 1.3, past the second. Clamping makes both give a pure slice
    // colour, whereas wrapping would blend in the opposite slice. Depth 0.5 lies halfway and mixes
    // the two.
    device->SetSamplerState(0, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    const float front[4] = {0.5f, 0.5f, 0.1f, 1}, middle[4] = {0.5f, 0.5f, 0.5f, 1}, rear[4] = {0.5f, 0.5f, 0.9f, 1};
    drawStrip(pixelQuad(0, 10, 4, 14, front));
    drawStrip(pixelQuad(8, 10, 12, 14, middle));
    drawStrip(pixelQuad(16, 10, 20, 14, rear));
    f = frame();
    EXPECT_EQ(at(f, 1, 11), slices[0]);
    EXPECT_TRUE(near(at(f, 9, 11), argb(255, 128, 0, 128), 1)) << std::hex << at(f, 9, 11);
    EXPECT_EQ(at(f, 17, 11), slices[1]);
}

// Runs the program texts themselves through the device and checks position, depth and colour of
// each. Later blocks rely on constants and textures set by earlier ones, so their order matters.
TEST_F(RasterTest, BuiltInProgramsDrawWhatTheEngineExpects)
{
    // Group programs: engine clip space (y up, depth -w..w). The plain variant turns y over, so
    // a quad in the engine's upper half lands in the back buffer's lower half.
    const float color[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    IDirect3DVertexShader9* plain = vertexShader(groupVertexProgram(false, true, false));
    IDirect3DVertexShader9* inverted = vertexShader(groupVertexProgram(false, true, true));
    use(plain, pixelShader(kPrelitPixel));
    clear(0);
    // depth -0.9 w: in front after the remapping (it would be clipped without it)
    drawStrip(quad(-1, 1, 0, 0, color, -0.9f));
    use(inverted, pixelShader(kPrelitPixel));
    drawStrip(quad(0, 1, 1, 0, color, -0.9f));
    std::vector<uint32_t> f = frame();
    EXPECT_EQ(at(f, 2, 2), 0u);
    // The first quad was given the upper left quarter and shows up in the lower left. The second,
    // with the other variant, stays in the upper right. The colour 0.2, 0.4, 0.6, 0.8 becomes 51,
    // 102, 153 and alpha 204.
    EXPECT_TRUE(near(at(f, 2, 40), argb(204, 51, 102, 153), 1));
    EXPECT_TRUE(near(at(f, 40, 2), argb(204, 51, 102, 153), 1));
    EXPECT_EQ(at(f, 40, 40), 0u);

    // Untextured: "$diffuse" with alpha 1, whatever the vertex colour.
    IDirect3DPixelShader9* untextured = pixelShader(kUntexturedPixel);
    use(vertexShader(groupVertexProgram(false, false, true)), untextured);
    // The alpha of 0.1 is a trap: the expected alpha is 255, so the program must not pass this
    // value on.
    const float diffuse[4] = {1, 0.5f, 0.25f, 0.1f};
    device->SetPixelShaderConstantF(0, diffuse, 1);
    clear(0);
    drawStrip(quad(-1, 1, 1, -1, color, 0));
    EXPECT_TRUE(near(at(frame(), 5, 5), argb(255, 255, 128, 64), 1));

    // Textured and prelit textured: the sample, and the sample times the colour.
    IDirect3DTexture9* t = texture(1, 1, {argb(255, 255, 128, 64)});
    device->SetTexture(0, t);
    use(vertexShader(groupVertexProgram(true, false, true)), pixelShader(kTexturedPixel));
    clear(0);
    drawStrip(quad(-1, 1, 0, -1, color, 0));
    use(vertexShader(groupVertexProgram(true, true, true)), pixelShader(kPrelitTexturedPixel));
    drawStrip(quad(0, 1, 1, -1, color, 0));
    f = frame();
    EXPECT_EQ(at(f, 5, 5), argb(255, 255, 128, 64));
    // Sample times colour: 255 * 0.2 = 51, 128 * 0.4 = 51, 64 * 0.6 = 38 and alpha 255 * 0.8 =
    // 204.
    EXPECT_TRUE(near(at(f, 40, 5), argb(204, 51, 51, 38), 1)) << std::hex << at(f, 40, 5);

    // Null pixel program: zero everywhere.
    use(vertexShader(groupVertexProgram(false, false, true)), pixelShader(kNullPixel));
    // Cleared to white so that zeros can only come from the program having written them. On a
    // black target a draw that did nothing would pass too.
    clear(D3DCOLOR_ARGB(255, 255, 255, 255));
    drawStrip(quad(-1, 1, 1, -1, color, 0));
    EXPECT_EQ(at(frame(), 5, 5), 0u);

    // Debug programs: "transform" moves the quad, "color" (or the vertex colour) colours it.
    const float transform[16] = {0.5f, 0, 0, 0.5f, 0, 0.5f, 0, 0.5f, 0, 0, 1, 0, 0, 0, 0, 1};   // scale by half, move up right
    const float debugColor[4] = {0, 1, 0, 1};
    use(vertexShader(kDebugVertex), pixelShader(kPrelitPixel));
    device->SetVertexShaderConstantF(0, transform, 4);
    device->SetVertexShaderConstantF(4, debugColor, 1);
    clear(0);
    drawStrip(quad(-1, 1, 1, -1, color, 0));
    f = frame();
    EXPECT_EQ(at(f, 2, 40), 0u);
    EXPECT_EQ(at(f, 50, 5), argb(255, 0, 255, 0));
    // The constants belong to the device and not to a program, so the transform set above still
    // applies and the quad lands in the same quarter.
    use(vertexShader(kDebugColorVertex), pixelShader(kPrelitPixel));
    clear(0);
    drawStrip(quad(-1, 1, 1, -1, color, 0));
    EXPECT_TRUE(near(at(frame(), 50, 5), argb(204, 51, 102, 153), 1));
}

namespace {

// A scene large enough for many tiles: random blended, textured and depth-tested triangles.
void drawBusyScene(IDirect3DDevice9* device, IDirect3DSurface9* target, IDirect3DVertexShader9* vs,
                   IDirect3DPixelShader9* ps, IDirect3DTexture9* texture)
{
    // Sets the states the scene needs anew on each call, and clears colour and depth, so a run
    // does not depend on what the previous one left behind.
    device->SetRenderTarget(0, target);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_ARGB(255, 20, 40, 60), 1.0f, 0);
    device->SetVertexShader(vs);
    device->SetPixelShader(ps);
    device->SetTexture(0, texture);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    // Alpha blending depends on the order of the draws, so triangles put down in a different order
    // would give different pixels.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // The seed starts afresh on each call, so each run draws the same triangles.
    uint32_t seed = 99;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>((seed >> 8) & 0xFFFF) / 65535.0f;
    };
    std::vector<Vertex> tris;
    for (int i = 0; i < 300; ++i)
        for (int k = 0; k < 3; ++k)
            tris.push_back(Vertex{next() * 2.4f - 1.2f, next() * 2.4f - 1.2f, next(), 1 + next(), next(), next(), next(),
                                  next(), next() * 3, next() * 3});
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 300, tris.data(), sizeof(Vertex));
}

}  // namespace

// Draws one scene with 1, 8 and 3 threads and demands bit-identical results, with no tolerance.
// The single-thread picture is the reference for the other two.
TEST_F(RasterTest, SamePixelsWithOneOrEightThreads)
{
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(300, 200, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr), D3D_OK);
    owned.push_back(target);
    IDirect3DSurface9* surface = nullptr;
    target->GetSurfaceLevel(0, &surface);
    IDirect3DSurface9* depth = nullptr;
    // A depth surface must be at least as large as the render target, so a 300x200 target gets one
    // of its own. The old one is kept to be bound again at the end.
    ASSERT_EQ(device->CreateDepthStencilSurface(300, 200, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr), D3D_OK);
    IDirect3DSurface9* back = backBuffer();
    IDirect3DSurface9* oldDepth = nullptr;
    device->GetDepthStencilSurface(&oldDepth);
    device->SetDepthStencilSurface(depth);
    std::vector<uint32_t> texels(64 * 64);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = argb(static_cast<uint32_t>(i * 7 % 256), static_cast<uint32_t>(i % 251), static_cast<uint32_t>(i * 3 % 256), 128);
    IDirect3DTexture9* t = texture(64, 64, texels);
    IDirect3DPixelShader9* ps = pixelShader(kPrelitTexturedPixel);

    // The thread settings are not tied to the device, so they are put back before the checks and
    // do not carry over into other tests.
    const unsigned before = d3d9sw::raster::threadCount();
    d3d9sw::raster::setPixelsPerHelper(1);   // every thread takes part, small as the target is
    std::vector<std::vector<uint32_t>> frames;
    for (unsigned threads : {1u, 8u, 3u}) {
        d3d9sw::raster::setThreadCount(threads);
        drawBusyScene(device, surface, passVertex, ps, t);
        frames.push_back(readTarget(surface));
    }
    d3d9sw::raster::setThreadCount(before);
    d3d9sw::raster::setPixelsPerHelper(0);
    ASSERT_EQ(frames[0].size(), 300u * 200u);
    // Compared inside EXPECT_TRUE so that a mismatch does not print the contents of 60000 pixels.
    EXPECT_TRUE(frames[0] == frames[1]);
    EXPECT_TRUE(frames[0] == frames[2]);
    // Guards against equal but empty pictures: more than half of the pixels must differ from the
    // clear colour.
    size_t drawn = 0;
    for (uint32_t c : frames[0]) drawn += c != argb(255, 20, 40, 60);
    EXPECT_GT(drawn, frames[0].size() / 2);

    device->SetRenderTarget(0, back);
    device->SetDepthStencilSurface(oldDepth);
    oldDepth->Release();
    back->Release();
    surface->Release();
    depth->Release();
}

// The same place in memory is changed right after a draw, first the texture and then the vertices,
// and the picture must show the state before each change.
TEST_F(RasterTest, DrawsAreFinishedBeforeTheirTexturesChange)
{
    // A draw reads its texture as it was when the draw was issued, even though drawing is
    // deferred: changing the texture afterwards must not reach the earlier draw.
    IDirect3DTexture9* t = texture(1, 1, {argb(255, 255, 0, 0)});
    use(passVertex, pixelShader(kTexturedPixel));
    device->SetTexture(0, t);
    clear(0);
    const float white[4] = {1, 1, 1, 1};
    drawStrip(pixelQuad(0, 0, 4, 4, white));
    fill(t, 0, {argb(255, 0, 0, 255)});
    drawStrip(pixelQuad(8, 0, 12, 4, white));
    // user vertex memory may be reused at once, too
    auto q = pixelQuad(16, 0, 20, 4, white);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q.data(), sizeof(Vertex)), D3D_OK);
    // Moves the vertices by one clip unit, or 32 pixels at w = 1. If the draw read them late, the
    // quad would be gone from column 17.
    for (Vertex& v : q) v.x += 1.0f;
    const std::vector<uint32_t> f = frame();
    EXPECT_EQ(at(f, 1, 1), argb(255, 255, 0, 0));
    EXPECT_EQ(at(f, 9, 1), argb(255, 0, 0, 255));
    // Blue and not red, since the third quad was issued after the texture had been refilled.
    EXPECT_EQ(at(f, 17, 1), argb(255, 0, 0, 255));
}

// The corners lie some 16000 pixels from the target, far more than the target's own size. Probing
// two opposite corners of the target shows that the clipped pieces still cover it.
TEST_F(RasterTest, HugeTrianglesAreClippedToTheGuardBand)
{
    clear(0);
    // a triangle hundreds of screens wide whose inside covers the whole target
    const Vertex tri[3] = {{-500, 500, 0.5f, 1, 0, 1, 0, 1, 0, 0},
                           {500, 500, 0.5f, 1, 0, 1, 0, 1, 0, 0},
                           {0, -500, 0.5f, 1, 0, 1, 0, 1, 0, 0}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(Vertex)), D3D_OK);
    const std::vector<uint32_t> f = frame();
    EXPECT_EQ(at(f, 0, 0), argb(255, 0, 255, 0));
    EXPECT_EQ(at(f, 63, 47), argb(255, 0, 255, 0));
}

TEST_F(RasterTest, ClearsAndDrawsKeepTheirOrder)
{
    // Clears are recorded among the draws: each must land between the draws around it.
    clear(0);
    const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
    drawStrip(pixelQuad(0, 0, 16, 16, red));
    // Half open like the quads: columns and rows 4 to 7.
    const D3DRECT hole{4, 4, 8, 8};
    ASSERT_EQ(device->Clear(1, &hole, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_ARGB(255, 0, 255, 0), 1.0f, 0), D3D_OK);
    // Overlaps the hole at 6 and 7 and the red quad at 8 and 9. In the hole the depth is back at
    // 1, so 0.7 passes, while outside it the red quad's depth still rejects it. A clear that came
    // too early or too late would change at least one of the probes.
    drawStrip(pixelQuad(6, 6, 10, 10, blue, 0.7f));   // behind the red quad, in front of the cleared depth
    const std::vector<uint32_t> f = frame();
    EXPECT_EQ(at(f, 1, 1), argb(255, 255, 0, 0));
    EXPECT_EQ(at(f, 4, 4), argb(255, 0, 255, 0));
    EXPECT_EQ(at(f, 7, 7), argb(255, 0, 0, 255));
    EXPECT_EQ(at(f, 9, 9), argb(255, 255, 0, 0));
}

TEST_F(RasterTest, FusedPathMatchesTheInterpreter)
{
    // Texture-times-colour programs run fused; the same program with one more (neutral)
    // instruction runs through the interpreter. Both must draw the same pixels.
    const char* const fusedText = kPrelitTexturedPixel;
    const char* const interpretedText = kPrelitTexturedInterpreted;
    std::vector<uint32_t> texels(16 * 16);
    for (UINT i = 0; i < texels.size(); ++i) texels[i] = argb((i * 37) & 255, (i * 11) & 255, (i * 5) & 255, 255 - (i & 255));
    IDirect3DTexture9* t = texture(16, 16, texels);
    device->SetTexture(0, t);
    // Draws four overlapping quads with one pixel program and returns the frame. The vertex
    // program, texture and states are the same for both calls, so a difference can only come from
    // the pixel program's path.
    auto scene = [&](IDirect3DPixelShader9* ps) -> std::vector<uint32_t> {
        use(passVertex, ps);
        clear(D3DCOLOR_ARGB(200, 40, 80, 120));
        struct Setup {
            D3DTEXTUREFILTERTYPE filter;
            D3DTEXTUREADDRESS address;
            BOOL blend;
            D3DBLEND src, dst;
        };
        // Covers both filters, both address modes, blending on and off and three pairs of factors.
        // The third setup has blending disabled, so its factors have no effect.
        const Setup setups[] = {{D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                                {D3DTEXF_POINT, D3DTADDRESS_WRAP, TRUE, D3DBLEND_ONE, D3DBLEND_ONE},
                                {D3DTEXF_LINEAR, D3DTADDRESS_WRAP, FALSE, D3DBLEND_ONE, D3DBLEND_ZERO},
                                {D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, TRUE, D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR}};
        for (size_t i = 0; i < std::size(setups); ++i) {
            const Setup& s = setups[i];
            device->SetSamplerState(0, D3DSAMP_MAGFILTER, s.filter);
            device->SetSamplerState(0, D3DSAMP_MINFILTER, s.filter);
            device->SetSamplerState(0, D3DSAMP_ADDRESSU, s.address);
            device->SetSamplerState(0, D3DSAMP_ADDRESSV, s.address);
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, s.blend);
            device->SetRenderState(D3DRS_SRCBLEND, s.src);
            device->SetRenderState(D3DRS_DESTBLEND, s.dst);
            // a slanted quad with a colour gradient and texture coordinates beyond 0..1
            Vertex q[4] = {{-0.9f, 0.9f, 0.5f, 1, 1, 0.5f, 0.25f, 1, -0.3f, -0.2f},
                           {0.8f, 0.7f, 0.5f, 1, 0.2f, 1, 0.6f, 0.4f, 1.4f, -0.1f},
                           {-0.7f, -0.8f, 0.5f, 1, 0.5f, 0.1f, 1, 0.8f, -0.2f, 1.3f},
                           {0.9f, -0.9f, 0.5f, 1, 0.9f, 0.9f, 0.9f, 0.2f, 1.2f, 1.1f}};
            // All four corners get the same w, which pulls the quad towards the centre by 1 / w.
            // It also lowers its depth, from 0.5 to 0.38, 0.31 and 0.26, so each later quad lies
            // in front of the one before and passes the depth test.
            for (Vertex& v : q) v.w = 1.0f + 0.3f * static_cast<float>(i);   // perspective
            // EXPECT and not ASSERT, as a failing ASSERT returns without a value and this lambda
            // has to return the pixels.
            EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(Vertex)), D3D_OK);
        }
        return frame();
    };
    const std::vector<uint32_t> fused = scene(pixelShader(fusedText));
    const std::vector<uint32_t> interpreted = scene(pixelShader(interpretedText));
    int differ = 0;
    // A difference of 1 per channel is allowed for rounding; anything beyond counts as a mismatch.
    for (size_t i = 0; i < fused.size(); ++i)
        if (!near(fused[i], interpreted[i], 1)) ++differ;
    EXPECT_EQ(differ, 0);
}

// One round draws 120 blended quads into the texture, copies it to the back buffer through
// sampling and reads that back. The rounds with 1 and 4 threads must agree exactly.
TEST_F(RasterTest, BatchesDrawnWhileRecordingKeepTheirOrderAndFinishBeforeTheirTargetIsRead)
{
    // Many small blended draws into a texture: with several threads, batches of them are drawn
    // while later ones are recorded. Switching to the back buffer and sampling the texture must
    // see every one of them, blended in the order issued: the same picture as on one thread.
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(64, 48, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr), D3D_OK);
    owned.push_back(target);
    IDirect3DSurface9* surface = nullptr;
    target->GetSurfaceLevel(0, &surface);
    IDirect3DSurface9* back = backBuffer();
    IDirect3DPixelShader9* textured = pixelShader(kTexturedPixel);
    const unsigned before = d3d9sw::raster::threadCount();
    d3d9sw::raster::setPixelsPerHelper(1);   // every thread takes part, small as the target is
    std::vector<std::vector<uint32_t>> frames;
    for (unsigned threads : {1u, 4u}) {
        d3d9sw::raster::setThreadCount(threads);
        ASSERT_EQ(device->SetRenderTarget(0, surface), D3D_OK);
        use(passVertex, colorPixel);
        // The texture is about to be the render target, so it must not be bound for sampling at
        // the same time.
        device->SetTexture(0, nullptr);
        clear(D3DCOLOR_ARGB(255, 0, 0, 0));
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        for (int i = 0; i < 120; ++i) {
            // Half-transparent colours that change from quad to quad, so swapping two overlapping
            // quads would change the blended result.
            const float color[4] = {static_cast<float>(i % 7) / 6.0f, static_cast<float>(i % 5) / 4.0f,
                                    static_cast<float>(i % 3) / 2.0f, 0.5f};
            // The largest position is (39, 29), which with 24 by 18 pixels ends at 63 and 47, so
            // each quad fits inside the 64x48 texture.
            const float x = static_cast<float>(i % 40), y = static_cast<float>(i % 30);
            drawStrip(pixelQuad(x, y, x + 24, y + 18, color));
        }
        // The copy must replace what is on the back buffer, not blend with it.
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        ASSERT_EQ(device->SetRenderTarget(0, back), D3D_OK);
        use(passVertex, textured);
        device->SetTexture(0, target);
        clear(0);
        const float white[4] = {1, 1, 1, 1};
        // One texel per pixel, so the frame holds the texture's contents unchanged.
        drawStrip(pixelQuad(0, 0, 64, 48, white));
        frames.push_back(frame());
        device->SetTexture(0, nullptr);
    }
    d3d9sw::raster::setThreadCount(before);
    d3d9sw::raster::setPixelsPerHelper(0);
    ASSERT_EQ(frames[0].size(), static_cast<size_t>(kWidth) * kHeight);
    EXPECT_TRUE(frames[0] == frames[1]);
    // Pixel (30, 20) is covered by several of the quads. Finding it changed from black rules out
    // two frames that agree only because nothing was drawn.
    EXPECT_NE(at(frames[0], 30, 20), argb(255, 0, 0, 0));
    surface->Release();
    back->Release();
}
