// A game screen's kind of frame on many tile threads against the same frame on one: board cells
// across tile edges, an atlas of sprites drawn texel for pixel again and again, a portrait
// rewritten between frames and within one, stretched panels, strips of glyphs and icons. Drawn
// with more tile threads than cores and a busy thread on every core beside them, frame after
// frame, every frame must be the one-thread frame to the bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "raster/raster.h"
#include "test_raster_fixture.h"

namespace {

using namespace rastertest;

constexpr UINT kW = 320, kH = 200;   // five tiles across, four down
constexpr int kFrames = 4;

// Texels that differ from their neighbours in every channel (a texture of one colour would hide
// a texel read from the wrong place); salt makes another picture of the same kind.
std::vector<uint32_t> pattern(UINT width, UINT height, uint32_t salt, bool opaque)
{
    std::vector<uint32_t> texels(static_cast<size_t>(width) * height);
    for (UINT i = 0; i < texels.size(); ++i) {
        const uint32_t k = i + salt * 131u;
        const uint32_t alpha = opaque ? 255u : (k % 9 == 0 ? 0u : (k * 37u + 60u) & 255u);
        texels[i] = argb(alpha, (k * 11u + salt) & 255u, (k * 5u + 3u) & 255u, (k * 29u + 7u) & 255u);
    }
    return texels;
}

// Spins until told to stop: a machine whose cores are all taken by something else.
class BusyCores {
public:
    explicit BusyCores(unsigned count)
    {
        for (unsigned i = 0; i < count; ++i)
            m_threads.emplace_back([this] {
                uint32_t x = 1;
                while (!m_stop.load(std::memory_order_relaxed)) x = x * 1664525u + 1013904223u;
                m_sink.fetch_add(x, std::memory_order_relaxed);
            });
    }
    ~BusyCores()
    {
        m_stop.store(true, std::memory_order_relaxed);
        for (std::thread& t : m_threads) t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<uint32_t> m_sink{0};
    std::vector<std::thread> m_threads;
};

class GameFrameTest : public RasterTest {
protected:
    void SetUp() override
    {
        RasterTest::SetUp();
        texOnly = pixelShader(kTexturedPixel);
        tinted = pixelShader(kPrelitTexturedPixel);
        ground = texture(32, 32, pattern(32, 32, 1, true));
        atlas = texture(256, 128, pattern(256, 128, 2, false));
        portrait = texture(64, 64, pattern(64, 64, 3, true));
        panel = texture(32, 32, pattern(32, 32, 4, false));
        glyphs = texture(128, 16, pattern(128, 16, 5, false));
        icons = texture(16, 16, pattern(16, 16, 6, false));
        ASSERT_EQ(device->CreateRenderTarget(kW, kH, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr), D3D_OK);
        owned.push_back(target);
        back = backBuffer();
        device->GetDepthStencilSurface(&oldDepth);   // smaller than the target: set aside
        device->SetDepthStencilSurface(nullptr);
    }

    void TearDown() override
    {
        if (device) {
            device->SetRenderTarget(0, back);
            device->SetDepthStencilSurface(oldDepth);
        }
        if (oldDepth) oldDepth->Release();
        if (back) back->Release();
        RasterTest::TearDown();
    }

    // A rectangle of pixels x0..x1, y0..y1 (edges between pixels: on whole coordinates a texture
    // of the rectangle's size is drawn texel for pixel), showing texels u0..u1, v0..v1.
    static void rect(std::vector<Vertex>& list, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                     const float color[4])
    {
        auto cx = [](float x) { return x / (kW * 0.5f) - 1.0f; };
        auto cy = [](float y) { return 1.0f - y / (kH * 0.5f); };
        const Vertex c[4] = {{cx(x0), cy(y0), 0.5f, 1, color[0], color[1], color[2], color[3], u0, v0},
                             {cx(x1), cy(y0), 0.5f, 1, color[0], color[1], color[2], color[3], u1, v0},
                             {cx(x0), cy(y1), 0.5f, 1, color[0], color[1], color[2], color[3], u0, v1},
                             {cx(x1), cy(y1), 0.5f, 1, color[0], color[1], color[2], color[3], u1, v1}};
        for (int i : {0, 1, 2, 2, 1, 3}) list.push_back(c[i]);
    }

    void drawList(IDirect3DPixelShader9* program, IDirect3DTexture9* t, D3DTEXTUREFILTERTYPE filter, const std::vector<Vertex>& list)
    {
        use(passVertex, program);
        device->SetTexture(0, t);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(list.size() / 3), list.data(), sizeof(Vertex)), D3D_OK);
    }

    // Frame n of the screen: what moves moves with n, the portrait is another picture each frame.
    std::vector<uint32_t> frame(int n)
    {
        const float white[4] = {1, 1, 1, 1};
        const float fn = static_cast<float>(n);
        device->SetRenderTarget(0, target);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        for (DWORD a : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV}) device->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(a), D3DTADDRESS_CLAMP);
        const D3DRECT all{0, 0, static_cast<LONG>(kW), static_cast<LONG>(kH)};
        device->Clear(1, &all, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 20, 30, 40), 1.0f, 0);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        std::vector<Vertex> list;
        // the board: cells of 32 texels on whole pixels, a grid that crosses every tile edge
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 9; ++col) {
                const float x = 6.0f + 34.0f * static_cast<float>(col), y = 18.0f + 34.0f * static_cast<float>(row);
                rect(list, x, y, x + 32.0f, y + 32.0f, 0, 0, 1, 1, white);
            }
        drawList(texOnly, ground, D3DTEXF_LINEAR, list);
        // stretched panels, one of them half transparent
        list.clear();
        rect(list, 3.5f, 2.25f, 150.5f, 60.75f, 0, 0, 1, 1, white);
        rect(list, 170.0f, 120.0f, 318.0f, 196.0f, 0, 0, 1, 1, white);
        drawList(texOnly, panel, D3DTEXF_LINEAR, list);
        // 48 sprites of the atlas, each 24 x 32 texels, drawn texel for pixel; many twice
        list.clear();
        for (int s = 0; s < 48; ++s) {
            const int ax = (s % 10) * 24, ay = (s / 10 % 4) * 32;
            const float x = static_cast<float>((s * 53 + n * 7) % 300) - 4.0f, y = static_cast<float>((s * 29 + n * 3) % 176);
            rect(list, x, y, x + 24.0f, y + 32.0f, ax / 256.0f, ay / 128.0f, (ax + 24) / 256.0f, (ay + 32) / 128.0f, white);
        }
        drawList(texOnly, atlas, D3DTEXF_LINEAR, list);
        // the portrait in the first panel, rewritten, then in the second
        fill(portrait, 0, pattern(64, 64, 10u + 2u * static_cast<uint32_t>(n), true));
        list.clear();
        rect(list, 40.0f, 4.0f, 104.0f, 68.0f, 0, 0, 1, 1, white);
        drawList(texOnly, portrait, D3DTEXF_LINEAR, list);
        fill(portrait, 0, pattern(64, 64, 11u + 2u * static_cast<uint32_t>(n), true));
        list.clear();
        rect(list, 190.0f + fn, 126.0f, 254.0f + fn, 190.0f, 0, 0, 1, 1, white);
        drawList(texOnly, portrait, D3DTEXF_LINEAR, list);
        // a strip of glyphs (8 x 16 texels each), tinted per vertex
        list.clear();
        for (int g = 0; g < 30; ++g) {
            const int glyph = (g * 7 + n) % 16;
            const float x = 20.0f + 9.0f * static_cast<float>(g), tint[4] = {1.0f, 0.9f - 0.02f * static_cast<float>(g), 0.6f, 1.0f};
            rect(list, x, 176.0f, x + 8.0f, 192.0f, glyph / 16.0f, 0, (glyph + 1) / 16.0f, 1, tint);
        }
        drawList(tinted, glyphs, D3DTEXF_LINEAR, list);
        // icons: texel for pixel, doubled and point-filtered
        list.clear();
        for (int i = 0; i < 6; ++i) {
            const float x = 60.0f + 40.0f * static_cast<float>(i), y = 94.0f + static_cast<float>(i % 2) * 8.0f;
            rect(list, x, y, x + 16.0f, y + 16.0f, 0, 0, 1, 1, white);
            rect(list, x + 18.0f, y, x + 50.0f, y + 32.0f, 0, 0, 1, 1, white);
        }
        drawList(texOnly, icons, D3DTEXF_POINT, list);
        device->SetTexture(0, nullptr);
        return readTarget(target);
    }

    std::vector<std::vector<uint32_t>> frames()
    {
        std::vector<std::vector<uint32_t>> all;
        for (int n = 0; n < kFrames; ++n) all.push_back(frame(n));
        return all;
    }

    IDirect3DPixelShader9 *texOnly = nullptr, *tinted = nullptr;
    IDirect3DTexture9 *ground = nullptr, *atlas = nullptr, *portrait = nullptr, *panel = nullptr, *glyphs = nullptr, *icons = nullptr;
    IDirect3DSurface9 *target = nullptr, *back = nullptr, *oldDepth = nullptr;
};

TEST_F(GameFrameTest, EveryFrameOnManyBusyThreadsIsTheOneThreadFrame)
{
    const unsigned before = d3d9sw::raster::threadCount();
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    d3d9sw::raster::setPixelsPerHelper(1);   // every thread takes part, small as the frame is
    d3d9sw::raster::setThreadCount(1);
    const std::vector<std::vector<uint32_t>> alone = frames();
    ASSERT_EQ(alone.size(), static_cast<size_t>(kFrames));
    for (const std::vector<uint32_t>& f : alone) {   // the screen is drawn, not a cleared target
        ASSERT_EQ(f.size(), static_cast<size_t>(kW) * kH);
        std::vector<uint32_t> kinds(f);
        std::sort(kinds.begin(), kinds.end());
        EXPECT_GT(std::unique(kinds.begin(), kinds.end()) - kinds.begin(), 2000);
    }
    EXPECT_NE(alone[0], alone[1]);
    for (bool with512 : {true, false}) {
        d3d9sw::raster::set512BitPixels(with512);
        for (unsigned threads : {2 * cores, 3u}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, 512-bit kernels " << with512);
            d3d9sw::raster::setThreadCount(threads);
            const BusyCores busy(cores);
            const std::vector<std::vector<uint32_t>> many = frames();
            for (int n = 0; n < kFrames; ++n) {
                const std::vector<uint32_t>& want = alone[static_cast<size_t>(n)];
                const std::vector<uint32_t>& got = many[static_cast<size_t>(n)];
                ASSERT_EQ(got.size(), want.size());
                size_t differ = 0, first = 0;
                for (size_t i = 0; i < got.size(); ++i)
                    if (got[i] != want[i] && differ++ == 0) first = i;
                EXPECT_EQ(differ, 0u) << "frame " << n << ", the first at " << first % kW << ", " << first / kW;
            }
        }
    }
    d3d9sw::raster::set512BitPixels(true);
    d3d9sw::raster::setThreadCount(before);
    d3d9sw::raster::setPixelsPerHelper(0);
}

}  // namespace
