// Drawing scenes on the software device and reading them back: programs in shader assembly,
// vertices in one interleaved layout, textures filled from texel lists.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "raster/raster.h"
#include "test_device_fixture.h"
#include "test_raster_programs.h"
#include "test_shader_util.h"

namespace rastertest {

// Position (x, y, z, w in clip space), colour and texture coordinate.
struct Vertex {
    float x, y, z, w;
    float r, g, b, a;
    float u, v;
};

inline const D3DVERTEXELEMENT9 kVertexElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
    {0, 16, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_COLOR, 0},
    {0, 32, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END()};

// Passes position, colour and texture coordinate through.
inline const char* const kPassVertex = R"(vs_2_0
dcl_position v0
dcl_color v1
dcl_texcoord v2
mov oPos, v0
mov oD0, v1
mov oT0, v2
)";
inline const char* const kColorPixel = R"(ps_2_0
dcl v0
mov oC0, v0
)";

// kPrelitTexturedPixel with one more (neutral) instruction: outside the shapes the pixel stage
// fuses, so the interpreter runs it.
inline const char* const kPrelitTexturedInterpreted = R"(ps_2_0
def c31, 0, 0, 0, 0
dcl v0
dcl t0
dcl_2d s0
texld r0, t0, s0
mul r0, r0, v0
add r0, r0, c31
mov oC0, r0
)";

inline uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Channels of two packed colours differ by at most `tolerance`.
inline bool near(uint32_t got, uint32_t want, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((got >> shift) & 0xFF), b = static_cast<int>((want >> shift) & 0xFF);
        if (a - b > tolerance || b - a > tolerance) return false;
    }
    return true;
}

class RasterTest : public d3d9test::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_EQ(device->CreateVertexDeclaration(kVertexElements, &declaration), D3D_OK);
        passVertex = vertexShader(kPassVertex);
        colorPixel = pixelShader(kColorPixel);
        ASSERT_NE(passVertex, nullptr);
        ASSERT_NE(colorPixel, nullptr);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        use(passVertex, colorPixel);
    }

    void TearDown() override
    {
        if (device) {
            device->EndScene();
            device->SetVertexShader(nullptr);
            device->SetPixelShader(nullptr);
            device->SetVertexDeclaration(nullptr);
            for (DWORD s = 0; s < 16; ++s) device->SetTexture(s, nullptr);
            for (IUnknown* object : owned) object->Release();
        }
        if (declaration) declaration->Release();
        DeviceTest::TearDown();
    }

    IDirect3DVertexShader9* vertexShader(const std::string& text)
    {
        shadertest::Assembled code = shadertest::assemble(text);
        EXPECT_TRUE(code.ok) << code.errors;
        IDirect3DVertexShader9* shader = nullptr;
        if (code.ok) {
            EXPECT_EQ(device->CreateVertexShader(code.code.data(), &shader), D3D_OK);
        }
        if (shader) owned.push_back(shader);
        return shader;
    }

    IDirect3DPixelShader9* pixelShader(const std::string& text)
    {
        shadertest::Assembled code = shadertest::assemble(text);
        EXPECT_TRUE(code.ok) << code.errors;
        IDirect3DPixelShader9* shader = nullptr;
        if (code.ok) {
            EXPECT_EQ(device->CreatePixelShader(code.code.data(), &shader), D3D_OK);
        }
        if (shader) owned.push_back(shader);
        return shader;
    }

    void use(IDirect3DVertexShader9* vs, IDirect3DPixelShader9* ps)
    {
        device->SetVertexDeclaration(declaration);
        device->SetVertexShader(vs);
        device->SetPixelShader(ps);
    }

    // A texture of width x height texels (0xAARRGGBB, rows top to bottom).
    IDirect3DTexture9* texture(UINT width, UINT height, const std::vector<uint32_t>& texels,
                               D3DFORMAT format = D3DFMT_A8R8G8B8, UINT levels = 1)
    {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device->CreateTexture(width, height, levels, 0, format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        if (!t) return nullptr;
        owned.push_back(t);
        if (!texels.empty()) fill(t, 0, texels);
        return t;
    }

    void fill(IDirect3DTexture9* t, UINT level, const std::vector<uint32_t>& texels)
    {
        D3DSURFACE_DESC desc{};
        t->GetLevelDesc(level, &desc);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(t->LockRect(level, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < desc.Height; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * static_cast<size_t>(locked.Pitch),
                        &texels[static_cast<size_t>(y) * desc.Width], desc.Width * 4);
        t->UnlockRect(level);
    }

    // A rectangle in clip space, as a strip of four vertices: corners (x0, y0) top-left to
    // (x1, y1) bottom-right, texture coordinates (u0, v0) to (u1, v1).
    static std::array<Vertex, 4> quad(float x0, float y0, float x1, float y1, const float color[4], float z = 0.5f,
                                      float u0 = 0.0f, float v0 = 0.0f, float u1 = 1.0f, float v1 = 1.0f)
    {
        std::array<Vertex, 4> q{};
        const float xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
        const float us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
        for (int i = 0; i < 4; ++i)
            q[static_cast<size_t>(i)] = Vertex{xs[i], ys[i], z, 1.0f, color[0], color[1], color[2], color[3], us[i], vs[i]};
        return q;
    }

    // The same in pixels of the back buffer: the rectangle covers pixel centres x0 <= x < x1.
    std::array<Vertex, 4> pixelQuad(float x0, float y0, float x1, float y1, const float color[4], float z = 0.5f)
    {
        auto cx = [](float x) { return x / (kWidth * 0.5f) - 1.0f; };
        auto cy = [](float y) { return 1.0f - y / (kHeight * 0.5f); };
        // pixel centres are at whole coordinates: the rectangle's edges sit half a pixel before
        return quad(cx(x0 - 0.5f), cy(y0 - 0.5f), cx(x1 - 0.5f), cy(y1 - 0.5f), color, z);
    }

    void drawStrip(const std::array<Vertex, 4>& q)
    {
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q.data(), sizeof(Vertex)), D3D_OK);
    }

    void clear(D3DCOLOR color, float z = 1.0f, DWORD stencil = 0)
    {
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, color, z, stencil), D3D_OK);
    }

    // The back buffer as 0xAARRGGBB texels.
    std::vector<uint32_t> frame()
    {
        IDirect3DSurface9* back = backBuffer();
        std::vector<uint32_t> texels = readTarget(back);
        back->Release();
        return texels;
    }
    static uint32_t at(const std::vector<uint32_t>& texels, UINT x, UINT y) { return texels[y * kWidth + x]; }

    IDirect3DVertexDeclaration9* declaration = nullptr;
    IDirect3DVertexShader9* passVertex = nullptr;
    IDirect3DPixelShader9* colorPixel = nullptr;
    std::vector<IUnknown*> owned;
};

}  // namespace rastertest
