// The fused pixel path in fixed point against the interpreter (and the float form of the fused
// path), one unit per channel apart at most, over a table of programs, sampler and blend states
// and texture and target formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "raster/fixed_pixels.h"
#include "raster/half_texels.h"
#include "test_raster_fixture.h"

namespace {

using namespace rastertest;

// Each program twice: in the shape the pixel stage fuses, and with one more (neutral)
// instruction, which the interpreter runs.
struct Program {
    const char* fused;
    const char* interpreted;
};

const Program kPrograms[] = {
    // texture x vertex colour (ps 2.0 colours are saturated)
    {kPrelitTexturedPixel, kPrelitTexturedInterpreted},
    // texture x constant
    {R"(ps_2_0
dcl t0
dcl_2d s0
texld r0, t0, s0
mul r0, r0, c0
mov oC0, r0
)",
     R"(ps_2_0
def c31, 0, 0, 0, 0
dcl t0
dcl_2d s0
texld r0, t0, s0
mul r0, r0, c0
add r0, r0, c31
mov oC0, r0
)"},
    // texture alone
    {kTexturedPixel, R"(ps_2_0
def c31, 0, 0, 0, 0
dcl t0
dcl_2d s0
texld r0, t0, s0
add r0, r0, c31
mov oC0, r0
)"},
    // vertex colour alone
    {kPrelitPixel, R"(ps_2_0
def c31, 0, 0, 0, 0
dcl v0
add r0, v0, c31
mov oC0, r0
)"},
    // ps 3.0: the colour is not saturated, so each triangle's range decides the form
    {R"(ps_3_0
dcl_color v0
dcl_texcoord0 v1.xy
dcl_2d s0
texld r0, v1, s0
mul r0, r0, v0
mov oC0, r0
)",
     R"(ps_3_0
def c31, 0, 0, 0, 0
dcl_color v0
dcl_texcoord0 v1.xy
dcl_2d s0
texld r0, v1, s0
mul r0, r0, v0
add r0, r0, c31
mov oC0, r0
)"},
};
constexpr int kTexColor = 0, kTexConstant = 1, kTexOnly = 2, kColorOnly = 3, kPs30 = 4;
constexpr int kFixedFunction = -1;   // no pixel program: texture stage 0 times the diffuse colour

enum Texture { Square16, Odd12x10, Dxt1, Narrow4x3, Unbound };   // Unbound: no texture set

struct Case {
    const char* name;
    int program;
    D3DTEXTUREFILTERTYPE filter = D3DTEXF_LINEAR;
    D3DTEXTUREADDRESS address = D3DTADDRESS_CLAMP;
    bool blend = true;
    D3DBLEND src = D3DBLEND_SRCALPHA, dst = D3DBLEND_INVSRCALPHA;
    D3DBLENDOP op = D3DBLENDOP_ADD;
    bool separateAlpha = false;
    D3DBLEND srcAlpha = D3DBLEND_ONE, dstAlpha = D3DBLEND_ZERO;
    D3DBLENDOP opAlpha = D3DBLENDOP_ADD;
    DWORD writeMask = 0xF;
    D3DFORMAT target = D3DFMT_A8R8G8B8;
    Texture texture = Square16;
    bool perspective = false;
    float colorScale = 1.0f;    // beyond 1: colours (and constants) leave 0..1
    bool depthTest = false;
    bool mirrored = false;      // the aligned quad's texture runs right to left
};

const Case kCases[] = {
    {"over, linear, clamp", kTexColor},
    {"over, linear, clamp, perspective", kTexColor, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, true, D3DBLEND_SRCALPHA,
     D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xF, D3DFMT_A8R8G8B8,
     Square16, true},
    {"over, point, wrap", kTexColor, D3DTEXF_POINT, D3DTADDRESS_WRAP},
    {"over, linear, wrap on a 12x10 texture", kTexColor, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, true, D3DBLEND_SRCALPHA,
     D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xF, D3DFMT_A8R8G8B8,
     Odd12x10, true},
    {"over, DXT1 texture", kTexColor, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
     D3DBLENDOP_ADD, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xF, D3DFMT_A8R8G8B8, Dxt1},
    {"no blending, constant factor", kTexConstant, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, false},
    {"add, constant factor", kTexConstant, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, true, D3DBLEND_ONE, D3DBLEND_ONE},
    {"constant beyond 1", kTexConstant, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, true, D3DBLEND_ONE, D3DBLEND_ONE,
     D3DBLENDOP_ADD, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xF, D3DFMT_A8R8G8B8, Square16, false, 1.6f},
    {"modulate twice", kTexOnly, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, true, D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR},
    {"subtract", kTexColor, D3DTEXF_POINT, D3DTADDRESS_CLAMP, true, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA,
     D3DBLENDOP_SUBTRACT},
    {"reverse subtract", kTexColor, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, true, D3DBLEND_SRCALPHA, D3DBLEND_ONE,
     D3DBLENDOP_REVSUBTRACT},
    {"min and max", kTexColor, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, true, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MIN, true,
     D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MAX},
    {"blend factor and saturated source alpha", kTexColor, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, true,
     D3DBLEND_SRCALPHASAT, D3DBLEND_INVBLENDFACTOR, D3DBLENDOP_ADD, true, D3DBLEND_BLENDFACTOR, D3DBLEND_INVDESTALPHA},
    {"destination alpha", kColorOnly, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, true, D3DBLEND_DESTALPHA,
     D3DBLEND_INVDESTCOLOR},
    {"write mask", kTexColor, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
     D3DBLENDOP_ADD, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_ALPHA},
    {"target without alpha", kTexColor, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, true, D3DBLEND_DESTALPHA,
     D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xF, D3DFMT_X8R8G8B8},
    {"ps 3.0 colours within 0..1", kPs30, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, true, D3DBLEND_SRCALPHA,
     D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xF, D3DFMT_A8R8G8B8,
     Square16, true},
    {"ps 3.0 colours beyond 1", kPs30, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, true, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA,
     D3DBLENDOP_ADD, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xF, D3DFMT_A8R8G8B8, Square16, false, 1.5f},
    {"fixed-function stage", kFixedFunction, D3DTEXF_LINEAR, D3DTADDRESS_WRAP},
    {"narrow texture, mirrored", kTexColor, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, true, D3DBLEND_SRCALPHA,
     D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xF, D3DFMT_A8R8G8B8,
     Narrow4x3, false, 1.0f, false, true},
    {"clamped, mirrored", kTexConstant, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, true, D3DBLEND_SRCALPHA,
     D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xF, D3DFMT_A8R8G8B8,
     Square16, false, 1.0f, false, true},
    // a sampler without a texture reads (0, 0, 0, 1): a constant draw
    {"unbound sampler, add", kTexOnly, D3DTEXF_POINT, D3DTADDRESS_CLAMP, true, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD,
     false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xF, D3DFMT_A8R8G8B8, Unbound},
    {"unbound sampler, constant factor", kTexConstant, D3DTEXF_POINT, D3DTADDRESS_CLAMP, true, D3DBLEND_SRCALPHA,
     D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xF, D3DFMT_A8R8G8B8,
     Unbound},
    {"with a depth test", kTexColor, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
     D3DBLENDOP_ADD, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xF, D3DFMT_A8R8G8B8, Square16, true, 1.0f,
     true},
};

class FixedPixelTest : public RasterTest {
protected:
    IDirect3DTexture9* makeTexture(Texture kind)
    {
        if (kind == Unbound) return nullptr;
        if (kind == Dxt1) {
            IDirect3DTexture9* t = nullptr;
            EXPECT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
            if (!t) return nullptr;
            owned.push_back(t);
            D3DLOCKED_RECT locked{};
            EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
            // four blocks of two colours and mixed indices (some transparent)
            const uint8_t blocks[4][8] = {{0x1F, 0xF8, 0xE0, 0x07, 0x1B, 0xE4, 0x72, 0x8D},
                                          {0xE0, 0x07, 0x1F, 0xF8, 0xC6, 0x39, 0x0F, 0xF0},
                                          {0xFF, 0xFF, 0x00, 0x00, 0x55, 0xAA, 0x33, 0xCC},
                                          {0x10, 0x84, 0xEF, 0x7B, 0x93, 0x6C, 0xA5, 0x5A}};
            for (int b = 0; b < 4; ++b)
                std::memcpy(static_cast<uint8_t*>(locked.pBits) + (b / 2) * static_cast<size_t>(locked.Pitch) + (b % 2) * 8,
                            blocks[b], 8);
            t->UnlockRect(0);
            return t;
        }
        const UINT width = kind == Odd12x10 ? 12 : kind == Narrow4x3 ? 4 : 16;
        const UINT height = kind == Odd12x10 ? 10 : kind == Narrow4x3 ? 3 : 16;
        std::vector<uint32_t> texels(width * height);
        for (UINT i = 0; i < texels.size(); ++i)
            texels[i] = argb((i * 37 + 20) & 255, (i * 11) & 255, (i * 5 + 3) & 255, 255 - (i * 29 & 255));
        return texture(width, height, texels);
    }

    // A sprite's states: the program with a tint in c0, the texture filtered linearly, no depth
    // test, blended "over".
    void spriteState(IDirect3DPixelShader9* program, IDirect3DTexture9* t, D3DTEXTUREADDRESS u, D3DTEXTUREADDRESS v)
    {
        use(passVertex, program);
        const float tint[4] = {0.8f, 0.35f, 1.0f, 0.7f};
        device->SetPixelShaderConstantF(0, tint, 1);
        device->SetTexture(0, t);
        for (D3DSAMPLERSTATETYPE state : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER})
            device->SetSamplerState(0, state, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, u);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, v);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }

    // The case drawn into a fresh target of its format; the target's texels.
    std::vector<uint32_t> draw(const Case& c, IDirect3DPixelShader9* ps, IDirect3DTexture9* t)
    {
        IDirect3DSurface9* target = nullptr;
        EXPECT_EQ(device->CreateRenderTarget(kWidth, kHeight, c.target, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr), D3D_OK);
        if (!target) return {};
        IDirect3DSurface9* back = backBuffer();
        device->SetRenderTarget(0, target);
        use(passVertex, ps);
        device->SetTexture(0, t);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter);
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, c.blend);
        device->SetRenderState(D3DRS_SRCBLEND, c.src);
        device->SetRenderState(D3DRS_DESTBLEND, c.dst);
        device->SetRenderState(D3DRS_BLENDOP, c.op);
        device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, c.separateAlpha);
        device->SetRenderState(D3DRS_SRCBLENDALPHA, c.srcAlpha);
        device->SetRenderState(D3DRS_DESTBLENDALPHA, c.dstAlpha);
        device->SetRenderState(D3DRS_BLENDOPALPHA, c.opAlpha);
        device->SetRenderState(D3DRS_BLENDFACTOR, D3DCOLOR_ARGB(90, 200, 30, 140));
        device->SetRenderState(D3DRS_COLORWRITEENABLE, c.writeMask);
        device->SetRenderState(D3DRS_ZENABLE, c.depthTest);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        const float k = c.colorScale;
        const float tint[4] = {0.8f * k, 0.35f * k, 1.0f * k, 0.7f * k};
        device->SetPixelShaderConstantF(0, tint, 1);
        clear(D3DCOLOR_ARGB(200, 40, 80, 120));
        // a slanted quad with a colour gradient and texture coordinates beyond 0..1, reaching
        // past the target's edges
        Vertex q[4] = {{-1.1f, 0.9f, 0.5f, 1, 1 * k, 0.5f * k, 0.25f * k, 1 * k, -0.3f, -0.2f},
                       {0.8f, 1.2f, 0.5f, 1, 0.2f * k, 1 * k, 0.6f * k, 0.4f * k, 1.4f, -0.1f},
                       {-0.7f, -0.8f, 0.5f, 1, 0.5f * k, 0.1f * k, 1 * k, 0.8f * k, -0.2f, 1.3f},
                       {0.9f, -0.9f, 0.5f, 1, 0.9f * k, 0.9f * k, 0.9f * k, 0.2f * k, 1.2f, 1.1f}};
        if (c.perspective) {
            const float w[4] = {1.0f, 2.5f, 1.6f, 0.8f};
            for (int i = 0; i < 4; ++i) {
                q[i].x *= w[i];
                q[i].y *= w[i];
                q[i].z *= w[i];
                q[i].w = w[i];
            }
        }
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(Vertex)), D3D_OK);
        // a second, axis-aligned one on fresh background (a blend over an earlier result would
        // scale that result's own rounding): rows of pixels that share their texel rows; with a
        // depth test it lies behind the first, which hides parts of its blocks
        const D3DRECT hole{12, 11, 51, 36};
        device->Clear(1, &hole, D3DCLEAR_TARGET, D3DCOLOR_ARGB(120, 200, 150, 20), 1.0f, 0);
        const float white[4] = {0.9f * k, 0.8f * k, 0.7f * k, 0.6f * k};
        const float z = c.depthTest ? 0.7f : 0.5f;
        std::array<Vertex, 4> aligned = c.mirrored ? quad(-0.6f, 0.5f, 0.55f, -0.45f, white, z, 1.3f, 0.1f, -0.25f, 0.85f)
                                                   : quad(-0.6f, 0.5f, 0.55f, -0.45f, white, z, -0.25f, 0.1f, 1.3f, 0.85f);
        aligned[1].r *= 0.3f;   // a colour gradient across it
        aligned[2].g *= 0.5f;
        aligned[3].a *= 0.4f;
        drawStrip(aligned);
        std::vector<uint32_t> texels = readTarget(target);
        device->SetRenderTarget(0, back);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
        back->Release();
        target->Release();
        return texels;
    }
};

int differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int& worst)
{
    int count = 0;
    worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (!near(a[i], b[i], 1)) {
            ++count;
            for (int shift = 0; shift < 32; shift += 8)
                worst = std::max(worst, std::abs(static_cast<int>((a[i] >> shift) & 255) - static_cast<int>((b[i] >> shift) & 255)));
        }
    return count;
}

TEST_F(FixedPixelTest, FixedPointMatchesTheInterpreterWithinOneUnit)
{
    if (!d3d9sw::raster::fixedPixelsAvailable()) GTEST_SKIP() << "the processor has no fixed-point path";
    IDirect3DPixelShader9* fused[std::size(kPrograms)];
    IDirect3DPixelShader9* interpreted[std::size(kPrograms)];
    for (size_t p = 0; p < std::size(kPrograms); ++p) {
        fused[p] = pixelShader(kPrograms[p].fused);
        interpreted[p] = pixelShader(kPrograms[p].interpreted);
        ASSERT_NE(fused[p], nullptr);
        ASSERT_NE(interpreted[p], nullptr);
    }
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        IDirect3DTexture9* t = makeTexture(c.texture);
        if (c.texture != Unbound) {
            ASSERT_NE(t, nullptr);
        }
        const int reference = c.program == kFixedFunction ? kTexColor : c.program;
        const std::vector<uint32_t> fixed = draw(c, c.program == kFixedFunction ? nullptr : fused[c.program], t);
        d3d9sw::raster::setFixedPointPixels(false);
        const std::vector<uint32_t> floats = draw(c, c.program == kFixedFunction ? nullptr : fused[c.program], t);
        d3d9sw::raster::setFixedPointPixels(true);
        const std::vector<uint32_t> slow = draw(c, interpreted[reference], t);
        ASSERT_EQ(fixed.size(), static_cast<size_t>(kWidth) * kHeight);
        int worst = 0;
        EXPECT_EQ(differing(fixed, slow, worst), 0) << "against the interpreter, by up to " << worst;
        EXPECT_EQ(differing(fixed, floats, worst), 0) << "against the float path, by up to " << worst;
        std::vector<uint32_t> kinds(fixed);   // the scene draws more than a few colours
        std::sort(kinds.begin(), kinds.end());
        EXPECT_GT(std::unique(kinds.begin(), kinds.end()) - kinds.begin(), c.texture == Unbound ? 1 : 50);
    }
}

// The eight-pixel and whole-row forms, in 512-bit registers (where the processor has them) and
// in 256-bit ones, against the four-pixel ones with the block-by-block depth stage
// (setWidePixels, set512BitPixels): the same colours and the same depth buffer, bit for bit. Quads that
// magnify, minify and mirror a texture whose coordinates leave 0..1 (wrapped pairs at the edges
// take the four-pixel way), at flat and sloped depths, behind an occluder of sloped depths.
// The runs texture has bands of one opaque texel, of transparent texels and of one texel not
// quite opaque, each changing between its upper and lower half, so that pixels whose texels are
// only partly such a run (above and below, or at a band's end) come out filtered and blended.
struct WideCase {
    const char* name;
    D3DTEXTUREADDRESS address;
    bool depthTest;
    D3DCMPFUNC func;
    bool depthWrite;
    D3DFORMAT depthFormat = D3DFMT_D24S8;
    int program = kTexColor;
    bool blend = true;
    bool runs = false;   // the runs texture
    D3DFORMAT target = D3DFMT_A8R8G8B8;
    DWORD writeMask = 0xF;
};

const WideCase kWideCases[] = {
    {"wrap, less or equal, written", D3DTADDRESS_WRAP, true, D3DCMP_LESSEQUAL, true},
    {"clamp, less or equal, written", D3DTADDRESS_CLAMP, true, D3DCMP_LESSEQUAL, true},
    {"wrap, greater, kept", D3DTADDRESS_WRAP, true, D3DCMP_GREATER, false},
    {"wrap, less, written, no blending, constant factor", D3DTADDRESS_WRAP, true, D3DCMP_LESS, true, D3DFMT_D24S8,
     kTexConstant, false},
    {"wrap, equal", D3DTADDRESS_WRAP, true, D3DCMP_EQUAL, true},
    {"wrap, not equal, on 4 stencil bits", D3DTADDRESS_WRAP, true, D3DCMP_NOTEQUAL, true, D3DFMT_D24X4S4},
    {"wrap, greater or equal, without stencil bits", D3DTADDRESS_WRAP, true, D3DCMP_GREATEREQUAL, true, D3DFMT_D24X8},
    {"wrap, always", D3DTADDRESS_WRAP, true, D3DCMP_ALWAYS, true},
    {"wrap, no depth test", D3DTADDRESS_WRAP, false, D3DCMP_ALWAYS, false},
    {"clamp, no depth test, constant factor", D3DTADDRESS_CLAMP, false, D3DCMP_ALWAYS, false, D3DFMT_D24S8, kTexConstant},
    {"wrap, no depth test, constant factor", D3DTADDRESS_WRAP, false, D3DCMP_ALWAYS, false, D3DFMT_D24S8, kTexConstant},
    {"runs, no factor, clamp, no depth test", D3DTADDRESS_CLAMP, false, D3DCMP_ALWAYS, false, D3DFMT_D24S8, kTexOnly, true,
     true},
    {"runs, no factor, wrap, less or equal", D3DTADDRESS_WRAP, true, D3DCMP_LESSEQUAL, true, D3DFMT_D24S8, kTexOnly, true,
     true},
    {"runs, constant factor, clamp, less or equal", D3DTADDRESS_CLAMP, true, D3DCMP_LESSEQUAL, true, D3DFMT_D24S8,
     kTexConstant, true, true},
    {"runs, no factor, target without alpha", D3DTADDRESS_CLAMP, false, D3DCMP_ALWAYS, false, D3DFMT_D24S8, kTexOnly, true,
     true, D3DFMT_X8R8G8B8},
    {"runs, no factor, red and alpha written", D3DTADDRESS_WRAP, false, D3DCMP_ALWAYS, false, D3DFMT_D24S8, kTexOnly, true,
     true, D3DFMT_A8R8G8B8, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_ALPHA},
};

// 16 x 16: columns 0-5 one opaque texel (another in the lower half), 6-9 transparent (opaque in
// the lower half), 10-15 one texel of alpha 254 (a gradient in the lower half).
std::vector<uint32_t> runTexels()
{
    std::vector<uint32_t> texels(16 * 16);
    for (UINT i = 0; i < texels.size(); ++i) {
        const UINT x = i % 16, y = i / 16;
        const uint32_t gradient = argb((i * 37 + 20) & 255, (i * 11) & 255, (i * 5 + 3) & 255, 255 - (i * 29 & 255));
        if (x < 6) texels[i] = y < 8 ? argb(255, 200, 60, 30) : argb(255, 30, 90, 220);
        else if (x < 10) texels[i] = y < 8 ? (gradient & 0x00FFFFFFu) : (gradient | 0xFF000000u);
        else texels[i] = y < 8 ? argb(254, 90, 170, 40) : gradient;
    }
    return texels;
}

TEST_F(FixedPixelTest, WidePixelsMatchTheFourPixelPathsBitForBit)
{
    if (!d3d9sw::raster::fixedPixelsAvailable()) GTEST_SKIP() << "the processor has no fixed-point path";
    constexpr UINT kW = 200, kH = 120;   // rows across tiles
    IDirect3DPixelShader9* programs[] = {pixelShader(kPrograms[kTexColor].fused), pixelShader(kPrograms[kTexConstant].fused),
                                         pixelShader(kPrograms[kTexOnly].fused)};
    for (IDirect3DPixelShader9* program : programs) ASSERT_NE(program, nullptr);
    IDirect3DTexture9* squares = makeTexture(Square16);
    ASSERT_NE(squares, nullptr);
    IDirect3DTexture9* runs = texture(16, 16, runTexels());
    ASSERT_NE(runs, nullptr);
    IDirect3DSurface9* back = backBuffer();
    IDirect3DSurface9* oldDepth = nullptr;
    device->GetDepthStencilSurface(&oldDepth);
    auto toX = [&](float x) { return x / (kW * 0.5f) - 1.0f; };
    auto toY = [&](float y) { return 1.0f - y / (kH * 0.5f); };

    for (const WideCase& c : kWideCases) {
        SCOPED_TRACE(c.name);
        IDirect3DSurface9* target = nullptr;
        IDirect3DSurface9* depth = nullptr;
        ASSERT_EQ(device->CreateRenderTarget(kW, kH, c.target, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr), D3D_OK);
        ASSERT_EQ(device->CreateDepthStencilSurface(kW, kH, c.depthFormat, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr),
                  D3D_OK);
        owned.push_back(target);
        owned.push_back(depth);
        d3d9sw::Image& depthImage = static_cast<d3d9sw::Surface*>(depth)->image();
        const size_t depthBytes = static_cast<size_t>(depthImage.pitch()) * kH;
        auto scene = [&](bool wide, bool use512, std::vector<uint32_t>& colours, std::vector<uint8_t>& depths) {
            d3d9sw::raster::setWidePixels(wide);
            d3d9sw::raster::set512BitPixels(use512);
            device->SetRenderTarget(0, target);
            device->SetDepthStencilSurface(depth);
            for (size_t i = 0; i < depthBytes; ++i) depthImage.bits()[i] = static_cast<uint8_t>(i * 37 + 11);
            depthImage.changed();
            const D3DRECT all{0, 0, static_cast<LONG>(kW), static_cast<LONG>(kH)};
            device->Clear(1, &all, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_ARGB(200, 40, 80, 120), 0.6f, 0);
            if (c.target == D3DFMT_X8R8G8B8) {
                // unused bytes that are not 255: whatever the blend writes sets them
                d3d9sw::deviceOf(device)->finishDrawing();
                d3d9sw::Image& image = static_cast<d3d9sw::Surface*>(target)->image();
                for (UINT y = 0; y < kH; ++y)
                    for (UINT x = 0; x < kW; ++x) image.bits()[y * static_cast<size_t>(image.pitch()) + x * 4 + 3] = 0x5A;
            }
            // the occluder: depths from 0.2 to 0.9 across, drawn with the depth test off
            device->SetRenderState(D3DRS_ZENABLE, TRUE);
            device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
            device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
            use(passVertex, colorPixel);
            const float grey[4] = {0.4f, 0.45f, 0.5f, 1.0f};
            std::array<Vertex, 4> occluder = quad(toX(20.3f), toY(10.6f), toX(180.2f), toY(110.1f), grey, 0.2f);
            occluder[1].z = occluder[3].z = 0.9f;
            occluder[2].z = 0.55f;
            drawStrip(occluder);

            use(passVertex, programs[c.program == kTexConstant ? 1 : c.program == kTexOnly ? 2 : 0]);
            const float tint[4] = {0.8f, 0.35f, 1.0f, 0.7f};
            device->SetPixelShaderConstantF(0, tint, 1);
            device->SetTexture(0, c.runs ? runs : squares);
            for (D3DSAMPLERSTATETYPE state : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER})
                device->SetSamplerState(0, state, D3DTEXF_LINEAR);
            device->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
            device->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
            device->SetRenderState(D3DRS_ZENABLE, c.depthTest);
            device->SetRenderState(D3DRS_ZFUNC, c.func);
            device->SetRenderState(D3DRS_ZWRITEENABLE, c.depthWrite);
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, c.blend);
            device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            device->SetRenderState(D3DRS_COLORWRITEENABLE, c.writeMask);
            const float white[4] = {0.9f, 0.8f, 0.7f, 0.6f};
            struct Sprite {
                float x0, y0, x1, y1, u0, u1, z0, z1;
                float shear = 0.0f;   // added to the lower corners' u
            };
            const Sprite sprites[] = {
                {3.2f, 2.7f, 190.6f, 40.3f, -0.31f, 1.43f, 0.5f, 0.5f},     // magnified, wrapping at both ends
                {7.5f, 44.2f, 117.9f, 70.8f, 0.27f, 10.6f, 0.6f, 0.6f},     // 1.5 texels a pixel
                {60.1f, 30.4f, 197.3f, 99.6f, -0.6f, 0.8f, 0.25f, 0.85f},   // sloped depths
                {1.4f, 75.2f, 150.6f, 118.3f, 1.2f, -0.45f, 0.6f, 0.6f},    // mirrored
                {120.0f, 72.0f, 192.0f, 112.0f, 0.0f, 4.5f, 0.6f, 0.6f},   // on whole texels
                {5.3f, 100.5f, 90.2f, 119.0f, 3000.3f, 3004.9f, 0.3f, 0.3f}, // far out: coarse fractions
                {30.6f, 8.1f, 170.2f, 60.7f, 0.1f, 0.9f, 0.4f, 0.4f, 0.35f},  // columns that move with the row
            };
            for (const Sprite& s : sprites) {
                std::array<Vertex, 4> q = quad(toX(s.x0), toY(s.y0), toX(s.x1), toY(s.y1), white, s.z0, s.u0, -0.2f, s.u1, 1.1f);
                q[1].z = q[3].z = s.z1;
                q[2].u += s.shear;
                q[3].u += s.shear;
                drawStrip(q);
            }
            device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
            colours = readTarget(target);
            d3d9sw::deviceOf(device)->finishDrawing();
            depths.assign(depthImage.bits(), depthImage.bits() + depthBytes);
        };
        std::vector<uint32_t> narrowColours, wideColours[2];
        std::vector<uint8_t> narrowDepths, wideDepths[2];
        scene(false, false, narrowColours, narrowDepths);
        scene(true, false, wideColours[0], wideDepths[0]);
        scene(true, true, wideColours[1], wideDepths[1]);
        d3d9sw::raster::setWidePixels(true);
        d3d9sw::raster::set512BitPixels(true);
        for (int w = 0; w < 2; ++w) {
            SCOPED_TRACE(w ? "512-bit" : "256-bit");
            ASSERT_EQ(wideColours[w].size(), static_cast<size_t>(kW) * kH);
            int differ = 0, firstAt = -1;
            for (size_t i = 0; i < wideColours[w].size(); ++i)
                if (wideColours[w][i] != narrowColours[i] && differ++ == 0) firstAt = static_cast<int>(i);
            EXPECT_EQ(differ, 0) << "colours differ, the first at " << firstAt % static_cast<int>(kW) << ", "
                                 << firstAt / static_cast<int>(kW);
            EXPECT_TRUE(wideDepths[w] == narrowDepths) << "depths differ";
        }
        std::vector<uint32_t> kinds(wideColours[1]);   // the quads show, and the depth test hides parts of them
        std::sort(kinds.begin(), kinds.end());
        EXPECT_GT(std::unique(kinds.begin(), kinds.end()) - kinds.begin(), 500);
    }
    device->SetRenderTarget(0, back);
    device->SetDepthStencilSurface(oldDepth);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    oldDepth->Release();
    back->Release();
}

// Sprites drawn one texel a pixel across, as a 2-D screen draws them: whole eights of such pixels
// run along a row on their own way (each texel column filtered once for two pixels), which must
// give what the four-pixel paths give, bit for bit, at the sprite's clamped edges, at a texture's
// wrap, off whole pixels, across tiles, at a target's edge that cuts an eight, into targets with
// and without alpha, with and without a tint. The texture has a transparent run and an opaque
// run of one texel, so that some eights keep or copy instead of filtering; the transparent run
// ends where an eight of the first two sprites reads it for all but its last pixel's right
// texel, which that eight must not keep. The first sprite, on whole pixels, weighs every texel
// by one half across and down, which takes a way of its own; the sprites are drawn three times
// over, as a screen draws the same sprite again and again, so that the later draws take the
// texels that the earlier ones filtered.
TEST_F(FixedPixelTest, OneTexelAPixelRunsMatchTheFourPixelPathsBitForBit)
{
    if (!d3d9sw::raster::fixedPixelsAvailable()) GTEST_SKIP() << "the processor has no fixed-point path";
    constexpr UINT kW = 237, kH = 40, kTexW = 128, kTexH = 16;   // the last eight of a row partly outside
    std::vector<uint32_t> texels(kTexW * kTexH);
    for (UINT i = 0; i < texels.size(); ++i) {
        const UINT x = i % kTexW;
        texels[i] = x < 18 ? 0x00406080u : x < 44 ? argb(255, 200, 60, 30)
                                         : argb((i * 29 + 7) & 255, (i * 11) & 255, (i * 5 + 3) & 255, (i * 37 + 20) & 255);
    }
    IDirect3DTexture9* sprite = texture(kTexW, kTexH, texels);
    IDirect3DPixelShader9* programs[] = {pixelShader(kPrograms[kTexOnly].fused), pixelShader(kPrograms[kTexConstant].fused)};
    ASSERT_NE(sprite, nullptr);
    for (IDirect3DPixelShader9* program : programs) ASSERT_NE(program, nullptr);
    IDirect3DSurface9* back = backBuffer();
    IDirect3DSurface9* oldDepth = nullptr;   // smaller than the targets: set aside
    device->GetDepthStencilSurface(&oldDepth);
    device->SetDepthStencilSurface(nullptr);
    DWORD zEnable = 0;
    device->GetRenderState(D3DRS_ZENABLE, &zEnable);
    auto toX = [&](float x) { return x / (kW * 0.5f) - 1.0f; };
    auto toY = [&](float y) { return 1.0f - y / (kH * 0.5f); };
    const struct {
        float x, y, u0;   // the left edge, the top, the first texture coordinate
        UINT width;
    } sprites[] = {
        {5.0f, 2.0f, 0.0f, kTexW},          // on whole pixels, the first and last texels clamped
        {101.3f, 9.6f, 0.0f, kTexW},        // off whole pixels, across a tile's edge
        {30.0f, 20.0f, 0.75f, 200},         // wrapping past the texture's end (clamped: its last texel on)
        {180.0f, 24.0f, 0.0f, kTexW},       // past the target's right edge, within an eight
    };
    for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8})
        for (D3DTEXTUREADDRESS address : {D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP})
            for (IDirect3DPixelShader9* program : programs) {
                SCOPED_TRACE(testing::Message() << "format " << format << ", address " << address << ", tinted "
                                                << (program == programs[1]));
                IDirect3DSurface9* target = nullptr;
                ASSERT_EQ(device->CreateRenderTarget(kW, kH, format, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr), D3D_OK);
                owned.push_back(target);
                auto scene = [&](bool wide) {
                    d3d9sw::raster::setWidePixels(wide);
                    device->SetRenderTarget(0, target);
                    const D3DRECT all{0, 0, static_cast<LONG>(kW), static_cast<LONG>(kH)};
                    device->Clear(1, &all, D3DCLEAR_TARGET, D3DCOLOR_ARGB(200, 40, 80, 120), 1.0f, 0);
                    spriteState(program, sprite, address, address);
                    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
                    for (int pass = 0; pass < 3; ++pass)
                        for (const auto& s : sprites) {
                            const float u1 = s.u0 + static_cast<float>(s.width) / kTexW;
                            drawStrip(quad(toX(s.x), toY(s.y), toX(s.x + static_cast<float>(s.width)), toY(s.y + kTexH), white,
                                           0.5f, s.u0, 0.0f, u1, 1.0f));
                        }
                    return readTarget(target);
                };
                const std::vector<uint32_t> narrow = scene(false), wide = scene(true);
                ASSERT_EQ(wide.size(), static_cast<size_t>(kW) * kH);
                int differ = 0, firstAt = -1;
                for (size_t i = 0; i < wide.size(); ++i)
                    if (wide[i] != narrow[i] && differ++ == 0) firstAt = static_cast<int>(i);
                EXPECT_EQ(differ, 0) << "the first at " << firstAt % static_cast<int>(kW) << ", " << firstAt / static_cast<int>(kW);
                std::vector<uint32_t> kinds(wide);   // the sprites show, filtered
                std::sort(kinds.begin(), kinds.end());
                EXPECT_GT(std::unique(kinds.begin(), kinds.end()) - kinds.begin(), 200);
            }
    d3d9sw::raster::setWidePixels(true);
    device->SetRenderTarget(0, back);
    device->SetDepthStencilSurface(oldDepth);
    device->SetRenderState(D3DRS_ZENABLE, zEnable);
    oldDepth->Release();
    back->Release();
}

// Two triangles of a draw that split a rectangle along a diagonal, mapping the texture alike,
// are drawn as the rectangle in one go: it must cover what the two cover, each pixel once (edges
// on pixel centres, either diagonal, either winding, across tiles, under a scissor), and draw
// what they draw, to the last bit of every weight (off whole pixels, at odd sizes, wrapped).
// Two that share two corners but overlap, that map the texture differently, or whose columns
// move with the row are each drawn on their own.
TEST_F(FixedPixelTest, TrianglePairsDrawWhatTheirTwoTrianglesDraw)
{
    if (!d3d9sw::raster::fixedPixelsAvailable()) GTEST_SKIP() << "the processor has no fixed-point path";
    constexpr UINT kW = 160, kH = 100;   // tiles of 64: three across, two down
    IDirect3DPixelShader9* programs[] = {pixelShader(kPrograms[kTexConstant].fused), pixelShader(kPrograms[kTexOnly].fused)};
    for (IDirect3DPixelShader9* program : programs) ASSERT_NE(program, nullptr);
    IDirect3DTexture9* squares = makeTexture(Square16);
    ASSERT_NE(squares, nullptr);
    IDirect3DSurface9* back = backBuffer();
    IDirect3DSurface9* oldDepth = nullptr;
    device->GetDepthStencilSurface(&oldDepth);
    device->SetDepthStencilSurface(nullptr);
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(kW, kH, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr), D3D_OK);
    owned.push_back(target);
    auto toX = [&](float x) { return x / (kW * 0.5f) - 1.0f; };
    auto toY = [&](float y) { return 1.0f - y / (kH * 0.5f); };
    enum Layout {
        Strip,           // top left, top right, bottom left, bottom right: the other diagonal
        Rising,          // the same diagonal in a list: the second triangle from the bottom left
        Falling,         // top left to bottom right, clockwise
        FallingCcw,      // the same, counter-clockwise
        Overlapping,     // top left, top right, bottom left; top left, top right, bottom right
        BentCorner,      // the bottom right corner's texture coordinate off the other three's mapping
        Sheared,         // u grows down the rectangle: columns move with the row
    };
    struct Quad {
        float x0, y0, x1, y1;   // pixels: centres at whole coordinates
        float u0, v0, u1, v1;
        Layout layout;
    };
    const Quad quads[] = {
        {10.0f, 4.0f, 74.0f, 36.0f, 0.0f, 0.0f, 1.0f, 1.0f, Strip},             // edges on pixel centres
        {60.5f, 20.25f, 150.75f, 90.5f, -0.2f, 0.1f, 1.3f, 1.7f, Falling},      // across four tiles
        {3.3f, 50.6f, 61.9f, 98.2f, 0.35f, 0.0f, 0.95f, 1.0f, FallingCcw},
        {90.0f, 2.0f, 155.0f, 60.0f, 0.0f, 0.0f, 1.0f, 1.0f, Overlapping},
        {20.2f, 40.7f, 110.4f, 70.1f, 0.0f, 0.0f, 1.0f, 1.0f, BentCorner},
        {100.1f, 62.3f, 158.6f, 99.0f, 0.0f, 0.0f, 1.0f, 1.0f, Sheared},
        {0.0f, 0.0f, 160.0f, 100.0f, 0.0f, 0.0f, 37.0f / 16.0f, 23.0f / 16.0f, Strip},   // the whole target
        // far down a wrapped texture: each triangle's rows round their own way
        {30.7f, 10.2f, 121.3f, 71.9f, 0.1f, 3000.3f, 0.9f, 3004.9f, Falling},
        {8.4f, 33.3f, 93.8f, 97.6f, 0.2f, 2000.1f, 0.7f, 2003.3f, Rising},
    };
    std::vector<Quad> drawn(std::begin(quads), std::end(quads));
    uint32_t seed = 7;
    auto next = [&](float range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f * range;
    };
    for (int i = 0; i < 24; ++i) {   // odd sizes off whole pixels, each layout that may pair, some far down
        const float x = next(120.0f), y = next(70.0f), u = next(2.0f) - 0.5f, v = next(2.0f) - 0.5f + (i & 4 ? 2500.0f : 0.0f);
        drawn.push_back(Quad{x, y, x + 3.0f + next(40.0f), y + 3.0f + next(30.0f), u, v, u + next(3.0f), v + next(3.0f),
                           static_cast<Layout>(i % 4)});
    }
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (IDirect3DPixelShader9* program : programs)
        for (D3DTEXTUREADDRESS address : {D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP})
        for (bool scissor : {false, true}) {
            SCOPED_TRACE(testing::Message() << "tinted " << (program == programs[0]) << ", address " << address << ", scissor "
                                            << scissor);
            auto scene = [&](bool wide) -> std::vector<uint32_t> {
                d3d9sw::raster::setWidePixels(wide);
                device->SetRenderTarget(0, target);
                const D3DRECT all{0, 0, static_cast<LONG>(kW), static_cast<LONG>(kH)};
                device->Clear(1, &all, D3DCLEAR_TARGET, D3DCOLOR_ARGB(200, 40, 80, 120), 1.0f, 0);
                spriteState(program, squares, address, D3DTADDRESS_WRAP);
                device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
                const RECT cut{13, 7, 141, 93};
                device->SetScissorRect(&cut);
                device->SetRenderState(D3DRS_SCISSORTESTENABLE, scissor);
                for (const Quad& q : drawn) {
                    // corners: top left, top right, bottom left, bottom right
                    std::array<Vertex, 4> c = quad(toX(q.x0), toY(q.y0), toX(q.x1), toY(q.y1), white, 0.5f, q.u0, q.v0, q.u1, q.v1);
                    if (q.layout == BentCorner) c[3].v += 0.3f;
                    if (q.layout == Sheared) {
                        c[2].u += 0.4f;
                        c[3].u += 0.4f;
                    }
                    if (q.layout == Strip || q.layout == BentCorner || q.layout == Sheared) {
                        drawStrip(c);
                        continue;
                    }
                    const int order[4][6] = {{0, 1, 2, 2, 1, 3}, {0, 1, 3, 0, 3, 2}, {0, 3, 1, 0, 2, 3}, {0, 1, 2, 0, 1, 3}};
                    const int* o = order[q.layout - Rising];
                    Vertex list[6];
                    for (int i = 0; i < 6; ++i) list[i] = c[static_cast<size_t>(o[i])];
                    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, list, sizeof(Vertex)), D3D_OK);
                }
                device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
                device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
                return readTarget(target);
            };
            const std::vector<uint32_t> separate = scene(false), paired = scene(true);
            ASSERT_EQ(paired.size(), static_cast<size_t>(kW) * kH);
            int differ = 0, firstAt = -1;
            for (size_t i = 0; i < paired.size(); ++i)
                if (paired[i] != separate[i] && differ++ == 0) firstAt = static_cast<int>(i);
            EXPECT_EQ(differ, 0) << "the first at " << firstAt % static_cast<int>(kW) << ", " << firstAt / static_cast<int>(kW);
        }
    d3d9sw::raster::setWidePixels(true);
    device->SetRenderTarget(0, back);
    device->SetDepthStencilSurface(oldDepth);
    oldDepth->Release();
    back->Release();
}

// A texture's half-filtered texels are built for a batch only by a draw whose kernel can read
// them: a linear draw on the fixed-point path with the shortcuts on, on the kernels below 512
// bits or in a shape the 512-bit kernels hand down (a colour per vertex, a blend other than
// "over", a wrapped or narrow texture). A draw that cannot read them (point-filtered, in float,
// without the shortcuts, or a sprite the 512-bit kernels draw alone) builds none. Each shape is
// drawn three times over in a batch of its own, with the 512-bit kernels on and off; the
// pixels do not depend on it.
TEST_F(FixedPixelTest, HalfFilteredTexelsAreMadeOnlyForKernelsThatReadThem)
{
    if (!d3d9sw::raster::fixedPixelsAvailable()) GTEST_SKIP() << "the processor has no fixed-point path";
    using d3d9sw::raster::HalfTexels;
    constexpr UINT kW = 128, kH = 40;
    auto makeSprite = [&](UINT width) {
        std::vector<uint32_t> texels(width * 16);
        for (UINT i = 0; i < texels.size(); ++i) texels[i] = argb((i * 29 + 7) & 255, (i * 11) & 255, (i * 5 + 3) & 255, (i * 37 + 20) & 255);
        return texture(width, 16, texels);
    };
    IDirect3DTexture9* wide = makeSprite(48);
    IDirect3DTexture9* narrow = makeSprite(12);
    IDirect3DPixelShader9* texOnly = pixelShader(kPrograms[kTexOnly].fused);
    IDirect3DPixelShader9* tinted = pixelShader(kPrograms[kTexColor].fused);
    ASSERT_TRUE(wide && narrow && texOnly && tinted);
    IDirect3DSurface9* back = backBuffer();
    IDirect3DSurface9* oldDepth = nullptr;   // smaller than the target: set aside
    device->GetDepthStencilSurface(&oldDepth);
    device->SetDepthStencilSurface(nullptr);
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(kW, kH, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr), D3D_OK);
    owned.push_back(target);
    enum Reads { Never, Below512, Always };
    const struct {
        const char* name;
        IDirect3DPixelShader9* program;
        IDirect3DTexture9* sprite;
        D3DTEXTUREFILTERTYPE filter;
        D3DTEXTUREADDRESS address;
        D3DBLEND src, dst;
        bool fixedPoint, shortcuts;
        Reads reads;
    } shapes[] = {
        {"a sprite drawn over", texOnly, wide, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, true, Below512},
        {"point-filtered", texOnly, wide, D3DTEXF_POINT, D3DTADDRESS_CLAMP, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, true, Never},
        {"a colour per vertex", tinted, wide, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, true, Always},
        {"added", texOnly, wide, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, D3DBLEND_ONE, D3DBLEND_ONE, true, true, Always},
        {"wrapped", texOnly, wide, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, true, Always},
        {"twelve texels across", texOnly, narrow, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, true, Always},
        {"in float", texOnly, wide, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, false, true, Never},
        {"without the shortcuts", texOnly, wide, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, false, Never},
    };
    auto toX = [&](float x) { return x / (kW * 0.5f) - 1.0f; };
    auto toY = [&](float y) { return 1.0f - y / (kH * 0.5f); };
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (const auto& shape : shapes) {
        std::vector<uint32_t> pictures[2];
        for (bool with512 : {true, false}) {
            SCOPED_TRACE(testing::Message() << shape.name << ", 512-bit kernels " << with512);
            d3d9sw::raster::set512BitPixels(with512);
            d3d9sw::raster::setFixedPointPixels(shape.fixedPoint);
            d3d9sw::raster::setWidePixels(shape.shortcuts);
            device->SetRenderTarget(0, target);
            const D3DRECT all{0, 0, static_cast<LONG>(kW), static_cast<LONG>(kH)};
            device->Clear(1, &all, D3DCLEAR_TARGET, D3DCOLOR_ARGB(200, 40, 80, 120), 1.0f, 0);
            spriteState(shape.program, shape.sprite, shape.address, D3DTADDRESS_CLAMP);
            for (D3DSAMPLERSTATETYPE state : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER}) device->SetSamplerState(0, state, shape.filter);
            device->SetRenderState(D3DRS_SRCBLEND, shape.src);
            device->SetRenderState(D3DRS_DESTBLEND, shape.dst);
            D3DSURFACE_DESC desc{};
            shape.sprite->GetLevelDesc(0, &desc);
            const float width = static_cast<float>(desc.Width);
            const uint64_t before = HalfTexels::built();
            for (int pass = 0; pass < 3; ++pass)   // texel for pixel on whole pixels, across a tile's edge
                for (float x : {4.0f, 40.0f + width})
                    drawStrip(quad(toX(x), toY(8.0f), toX(x + width), toY(24.0f), white, 0.5f, shape.address == D3DTADDRESS_WRAP ? 0.5f : 0.0f,
                                   0.0f, shape.address == D3DTADDRESS_WRAP ? 1.5f : 1.0f, 1.0f));
            pictures[with512 ? 0 : 1] = readTarget(target);
            const bool reads = shape.reads == Always || (shape.reads == Below512 && !d3d9sw::raster::pixels512Available());
            EXPECT_EQ(HalfTexels::built() - before, reads ? 1u : 0u);
        }
        EXPECT_TRUE(pictures[0] == pictures[1]) << shape.name;
    }
    d3d9sw::raster::set512BitPixels(true);
    d3d9sw::raster::setFixedPointPixels(true);
    d3d9sw::raster::setWidePixels(true);
    device->SetRenderTarget(0, back);
    device->SetDepthStencilSurface(oldDepth);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    oldDepth->Release();
    back->Release();
}

}  // namespace
