// The software Direct3D 9 device's drawing, at 1280x720.
//
// BM_SpriteFrame720p: 500 alpha-blended, linearly filtered 128x128 textured quads, each its own
// draw through a vertex and a pixel program (texel times a constant tint). The sprites sit on
// whole pixels, so every pixel is filtered from four texels half a texel apart. Each iteration
// draws our frame and then has pixman composite the same sprites into its own 1280x720 buffer
// (bilinear filter at a half-texel offset, "over", the tint as a solid mask; 127x127 pixels each
// so that every tap stays inside the texture), and once more without the tint (pixman's plain
// bilinear "over"), on the same threads: the counters give the frame rates and our time per pixel
// over pixman's, tinted and plain, by wall time and by whole-process CPU time. Arguments: tile
// threads (0: all the machine has) and whether the fused path runs in fixed point (1) or float (0).
// The label names the processor level of the pixel kernels (TW_D3D9_KERNEL=avx2 or baseline
// lowers it) and the frame's checksum; bench/d3d9/sprite_rounds.sh runs rounds of it per level.
//
// BM_ProgramFrame720p: a full-screen quad through a ps_3_0 program of 19 instructions with two
// texture reads, beyond the fused shapes; the counter is pixels per second. Arguments: tile
// threads (0: all the machine has) and whether the program runs in its decoded straight-line
// form (1) or through the interpreter (0).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

#include "d3d9.h"
#include "d3dx9shader.h"
#include "device/d3d9_internal.h"
#include "raster/raster.h"
#include "raster/tile_pool.h"
#include "windows.h"

namespace {

constexpr UINT kWidth = 1280, kHeight = 720, kQuads = 500, kTexture = 128;

const char* const kSpriteVertex = R"(vs_2_0
// $constant transform c0 4 float4x4
dcl_position v0
dcl_texcoord v1
m4x4 oPos, v0, c0
mov oT0, v1
)";
const char* const kSpritePixel = R"(ps_2_0
// $constant tint c0 float4
dcl t0
dcl_2d s0
texld r0, t0, s0
mul r0, r0, c0
mov oC0, r0
)";

const char* const kProgramVertex = R"(vs_3_0
// $constant transform c0 4 float4x4
dcl_position v0
dcl_texcoord v1
dcl_position o0
dcl_texcoord0 o1
dcl_texcoord1 o2
dcl_color o3
m4x4 o0, v0, c0
mov o1, v1
mad o2, v1, c4.xxxx, c4.yyyy
mad o3, v1.xyxy, c4.zwzw, c4.wzwz
)";
// Two reads (the second at a coordinate the first bends), a grey level, a lighting term and a
// mix: the kind of program the fused shapes leave to the interpreter.
const char* const kProgramPixel = R"(ps_3_0
def c0, 0.5, 2.0, -1.0, 0.25
def c1, 0.299, 0.587, 0.114, 1.0
def c2, 0.577, 0.577, 0.577, 8.0
dcl_texcoord0 v0.xy
dcl_texcoord1 v1.xy
dcl_color v2
dcl_2d s0
dcl_2d s1
texld r0, v0, s0
mad r1.xy, r0, c0.y, c0.z
mad r1.xy, r1, c0.w, v1
texld r1, r1, s1
mul r2, r0, v2
dp3 r3.x, r2, c1
lrp r4.xyz, c0.x, r3.x, r2
mad r5.xyz, r1, c0.y, c0.z
nrm r6.xyz, r5
dp3_sat r6.w, r6, c2
pow r7.x, r6.w, c2.w
mul r4.xyz, r4, r6.w
mad r4.xyz, r7.x, c0.w, r4
max r4.xyz, r4, c0.w
min r4.xyz, r4, c1.w
mul r8.x, r0.w, r1.w
cmp r8.x, r8.x, r8.x, c0.x
mov r4.w, r8.x
mov oC0, r4
)";

LRESULT CALLBACK plainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

std::vector<DWORD> assemble(const char* text)
{
    LPD3DXBUFFER code = nullptr;
    std::vector<DWORD> tokens;
    if (SUCCEEDED(D3DXAssembleShader(text, static_cast<UINT>(std::strlen(text)), nullptr, nullptr, 0, &code, nullptr))) {
        tokens.resize(code->GetBufferSize() / 4);
        std::memcpy(tokens.data(), code->GetBufferPointer(), tokens.size() * 4);
        code->Release();
    }
    return tokens;
}

uint32_t nextRandom(uint32_t& seed, uint32_t range)
{
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % range;
}

// A round sprite: colour gradients, alpha falling off towards the edge (0xAARRGGBB).
uint32_t spriteTexel(UINT x, UINT y)
{
    const int dx = static_cast<int>(x) - 64, dy = static_cast<int>(y) - 64;
    const int alpha = std::max(0, 255 - (dx * dx + dy * dy) / 16);
    return (static_cast<uint32_t>(alpha) << 24) | ((x * 2) << 16) | ((y * 2) << 8) | 160u;
}

// A device drawing into a 1280x720 back buffer, with what the scenes bind.
struct Device {
    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    std::vector<IUnknown*> owned;

    bool create()
    {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = plainProc;
        wc.lpszClassName = "RasterBench";
        RegisterClassExA(&wc);
        window = CreateWindowExA(0, "RasterBench", "bench", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = kWidth;
        pp.BackBufferHeight = kHeight;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        return window && d3d &&
               SUCCEEDED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device));
    }

    // The back buffer's checksum, as a benchmark label.
    std::string frameChecksum()
    {
        IDirect3DSurface9 *back = nullptr, *copy = nullptr;
        D3DLOCKED_RECT locked{};
        std::string label;
        if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) &&
            SUCCEEDED(device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
            SUCCEEDED(device->GetRenderTargetData(back, copy)) && SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            uint64_t hash = 14695981039346656037ull;
            for (UINT y = 0; y < kHeight; ++y) {
                const auto* row = static_cast<const uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
                for (UINT i = 0; i < kWidth * 4; ++i) hash = (hash ^ row[i]) * 1099511628211ull;
            }
            copy->UnlockRect();
            char text[32];
            std::snprintf(text, sizeof text, "frame %016llx", static_cast<unsigned long long>(hash));
            label = text;
        }
        if (copy) copy->Release();
        if (back) back->Release();
        return label;
    }

    bool programs(const char* vertexText, const char* pixelText)
    {
        const std::vector<DWORD> vsCode = assemble(vertexText), psCode = assemble(pixelText);
        IDirect3DVertexShader9* vs = nullptr;
        IDirect3DPixelShader9* ps = nullptr;
        if (vsCode.empty() || psCode.empty() || FAILED(device->CreateVertexShader(vsCode.data(), &vs))) return false;
        owned.push_back(vs);
        if (FAILED(device->CreatePixelShader(psCode.data(), &ps))) return false;
        owned.push_back(ps);
        device->SetVertexShader(vs);
        device->SetPixelShader(ps);
        return true;
    }

    // Position and one texture coordinate per vertex, 16-bit indices.
    void geometry(const std::vector<float>& vertices, const std::vector<uint16_t>& indices)
    {
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                              {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                              D3DDECL_END()};
        IDirect3DVertexDeclaration9* declaration = nullptr;
        device->CreateVertexDeclaration(elements, &declaration);
        owned.push_back(declaration);
        IDirect3DVertexBuffer9* vb = nullptr;
        IDirect3DIndexBuffer9* ib = nullptr;
        const UINT vbBytes = static_cast<UINT>(vertices.size() * 4), ibBytes = static_cast<UINT>(indices.size() * 2);
        device->CreateVertexBuffer(vbBytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr);
        device->CreateIndexBuffer(ibBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
        owned.push_back(vb);
        owned.push_back(ib);
        void* p = nullptr;
        vb->Lock(0, 0, &p, 0);
        std::memcpy(p, vertices.data(), vbBytes);
        vb->Unlock();
        ib->Lock(0, 0, &p, 0);
        std::memcpy(p, indices.data(), ibBytes);
        ib->Unlock();
        device->SetVertexDeclaration(declaration);
        device->SetStreamSource(0, vb, 0, 20);
        device->SetIndices(ib);
        // the transform maps pixels to clip space
        const float transform[16] = {2.0f / kWidth, 0, 0, -1, 0, -2.0f / kHeight, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
        device->SetVertexShaderConstantF(0, transform, 4);
    }

    void texture(DWORD stage, UINT size, uint32_t (*texel)(UINT, UINT), D3DTEXTUREADDRESS address)
    {
        IDirect3DTexture9* t = nullptr;
        device->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
        owned.push_back(t);
        D3DLOCKED_RECT locked{};
        t->LockRect(0, &locked, nullptr, 0);
        for (UINT y = 0; y < size; ++y)
            for (UINT x = 0; x < size; ++x) {
                const uint32_t value = texel(x, y);
                std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * static_cast<size_t>(locked.Pitch) + x * 4, &value, 4);
            }
        t->UnlockRect(0);
        device->SetTexture(stage, t);
        device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(stage, D3DSAMP_ADDRESSU, address);
        device->SetSamplerState(stage, D3DSAMP_ADDRESSV, address);
    }

    void finish() { d3d9sw::deviceOf(device)->finishDrawing(); }

    ~Device()
    {
        if (device) {
            for (DWORD s = 0; s < 2; ++s) device->SetTexture(s, nullptr);
            device->SetStreamSource(0, nullptr, 0, 0);
            device->SetIndices(nullptr);
            device->SetVertexShader(nullptr);
            device->SetPixelShader(nullptr);
            device->SetVertexDeclaration(nullptr);
        }
        for (IUnknown* o : owned) o->Release();
        if (device) device->Release();
        if (d3d) d3d->Release();
        if (window) DestroyWindow(window);
    }
};

struct Sprite {
    int x, y;
    float tint[4];
};

std::vector<Sprite> spriteLayout()
{
    std::vector<Sprite> sprites(kQuads);
    uint32_t seed = 2024;
    for (Sprite& s : sprites) {
        s.x = static_cast<int>(nextRandom(seed, kWidth - kTexture));
        s.y = static_cast<int>(nextRandom(seed, kHeight - kTexture));
        for (float& c : s.tint) c = 0.5f + 0.5f * static_cast<float>(nextRandom(seed, 256)) / 255.0f;
    }
    return sprites;
}

struct SpriteScene {
    Device d;
    std::vector<Sprite> sprites = spriteLayout();

    bool create()
    {
        if (!d.create() || !d.programs(kSpriteVertex, kSpritePixel)) return false;
        std::vector<float> vertices;
        std::vector<uint16_t> indices;
        for (const Sprite& s : sprites) {
            const float x = static_cast<float>(s.x), y = static_cast<float>(s.y), size = static_cast<float>(kTexture);
            const uint16_t base = static_cast<uint16_t>(vertices.size() / 5);
            const float corners[4][5] = {{x, y, 0.5f, 0, 0}, {x + size, y, 0.5f, 1, 0}, {x, y + size, 0.5f, 0, 1},
                                         {x + size, y + size, 0.5f, 1, 1}};
            for (const float* v : corners) vertices.insert(vertices.end(), v, v + 5);
            for (uint16_t i : {0, 1, 2, 2, 1, 3}) indices.push_back(static_cast<uint16_t>(base + i));
        }
        d.geometry(vertices, indices);
        d.texture(0, kTexture, spriteTexel, D3DTADDRESS_CLAMP);
        IDirect3DDevice9* device = d.device;
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        return true;
    }

    void frame()
    {
        IDirect3DDevice9* device = d.device;
        device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 30, 40, 50), 1.0f, 0);
        device->BeginScene();
        for (UINT q = 0; q < kQuads; ++q) {
            device->SetPixelShaderConstantF(0, sprites[q].tint, 1);
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, q * 4, 4, q * 6, 2);
        }
        device->EndScene();
        d.finish();
    }
};

// The same sprites through pixman, split into one band of rows per thread.
struct PixmanScene {
    static constexpr int kSize = kTexture - 1;
    std::vector<Sprite> sprites = spriteLayout();
    std::vector<uint32_t> target = std::vector<uint32_t>(static_cast<size_t>(kWidth) * kHeight);
    std::vector<uint32_t> texels = std::vector<uint32_t>(static_cast<size_t>(kTexture) * kTexture);
    pixman_image_t* destination = nullptr;
    pixman_image_t* source = nullptr;
    std::vector<pixman_image_t*> masks;

    PixmanScene()
    {
        for (UINT y = 0; y < kTexture; ++y)
            for (UINT x = 0; x < kTexture; ++x) {
                // pixman works on premultiplied colours
                const uint32_t t = spriteTexel(x, y), a = t >> 24;
                auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
                texels[y * kTexture + x] = (a << 24) | (pre((t >> 16) & 255) << 16) | (pre((t >> 8) & 255) << 8) | pre(t & 255);
            }
        destination = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, target.data(), kWidth * 4);
        source = pixman_image_create_bits(PIXMAN_a8r8g8b8, kTexture, kTexture, texels.data(), kTexture * 4);
        pixman_transform_t half;
        pixman_transform_init_translate(&half, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
        pixman_image_set_transform(source, &half);
        pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        for (const Sprite& s : sprites) {
            const uint16_t alpha = static_cast<uint16_t>(s.tint[3] * 65535.0f);
            const pixman_color_t color{alpha, alpha, alpha, alpha};
            masks.push_back(pixman_image_create_solid_fill(&color));
        }
    }

    ~PixmanScene()
    {
        for (pixman_image_t* m : masks) pixman_image_unref(m);
        pixman_image_unref(source);
        pixman_image_unref(destination);
    }

    void band(int top, int bottom, bool tinted)
    {
        pixman_fill(target.data(), static_cast<int>(kWidth), 32, 0, top, static_cast<int>(kWidth), bottom - top, 0xFF1E2832u);
        for (size_t i = 0; i < sprites.size(); ++i) {
            const Sprite& s = sprites[i];
            const int y0 = std::max(s.y, top), y1 = std::min(s.y + kSize, bottom);
            if (y0 >= y1) continue;
            pixman_image_composite32(PIXMAN_OP_OVER, source, tinted ? masks[i] : nullptr, destination, 0, y0 - s.y, 0, 0, s.x, y0,
                                     kSize, y1 - y0);
        }
    }

    // tinted: each sprite through its tint's solid mask, as our frame draws it; otherwise
    // pixman's plain bilinear "over"
    void frame(unsigned threads, bool tinted = true)
    {
        const int rows = (static_cast<int>(kHeight) + static_cast<int>(threads) - 1) / static_cast<int>(threads);
        d3d9sw::raster::TilePool::instance().run(threads, [&](unsigned index, unsigned) {
            const int top = static_cast<int>(index) * rows;
            band(top, std::min(top + rows, static_cast<int>(kHeight)), tinted);
        });
    }
};

unsigned threadsOf(int64_t argument)
{
    return argument ? static_cast<unsigned>(argument) : std::max(1u, std::thread::hardware_concurrency());
}

void BM_SpriteFrame720p(benchmark::State& state)
{
    const unsigned threads = threadsOf(state.range(0));
    const unsigned before = d3d9sw::raster::threadCount();
    d3d9sw::raster::setThreadCount(threads);
    d3d9sw::raster::setFixedPointPixels(state.range(1) != 0);
    {
        SpriteScene scene;
        PixmanScene reference;
        if (!scene.create()) {
            state.SkipWithError("no device");
        } else {
            scene.frame();   // warm: shaders translated, texture views built
            reference.frame(threads);
            reference.frame(threads, false);
            using Clock = std::chrono::steady_clock;
            // wall time, and whole-process CPU time (which a loaded machine's preemptions do not
            // count against whichever frame they happen to fall in)
            auto cpuNow = [] {
                timespec t{};
                clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
                return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
            };
            double ours = 0.0, theirs = 0.0, plain = 0.0;
            double oursCpu = 0.0, theirsCpu = 0.0, plainCpu = 0.0;
            for (auto _ : state) {
                const double c0 = cpuNow();
                const Clock::time_point t0 = Clock::now();
                scene.frame();
                const Clock::time_point t1 = Clock::now();
                const double c1 = cpuNow();
                reference.frame(threads);
                const Clock::time_point t2 = Clock::now();
                const double c2 = cpuNow();
                reference.frame(threads, false);
                const Clock::time_point t3 = Clock::now();
                const double c3 = cpuNow();
                const double mine = std::chrono::duration<double>(t1 - t0).count();
                ours += mine;
                theirs += std::chrono::duration<double>(t2 - t1).count();
                plain += std::chrono::duration<double>(t3 - t2).count();
                oursCpu += c1 - c0;
                theirsCpu += c2 - c1;
                plainCpu += c3 - c2;
                state.SetIterationTime(mine);
            }
            const double frames = static_cast<double>(state.iterations());
            const double ourPixels = static_cast<double>(kQuads) * kTexture * kTexture;
            const double theirPixels = static_cast<double>(kQuads) * PixmanScene::kSize * PixmanScene::kSize;
            state.counters["fps"] = frames / ours;
            state.counters["pixman_fps"] = frames / theirs;
            // our time per sprite pixel over pixman's: below 1 is faster
            state.counters["per_pixel_vs_pixman"] = (ours / ourPixels) / (theirs / theirPixels);
            // the same against pixman without the tint (no mask)
            state.counters["per_pixel_vs_pixman_plain"] = (ours / ourPixels) / (plain / theirPixels);
            // the same two by CPU time
            state.counters["per_pixel_vs_pixman_cpu"] = (oursCpu / ourPixels) / (theirsCpu / theirPixels);
            state.counters["per_pixel_vs_pixman_plain_cpu"] = (oursCpu / ourPixels) / (plainCpu / theirPixels);
            state.counters["threads"] = threads;
            // the pixel kernels' processor level (TW_D3D9_KERNEL lowers it) and the frame, which
            // is the same on every level
            state.SetLabel(std::string(d3d9sw::raster::pixelKernelLevel()) + " " + scene.d.frameChecksum());
        }
    }
    d3d9sw::raster::setFixedPointPixels(true);
    d3d9sw::raster::setThreadCount(before);
}
BENCHMARK(BM_SpriteFrame720p)
    ->ArgNames({"threads", "fixed"})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

uint32_t noiseTexel(UINT x, UINT y)
{
    uint32_t h = (x * 73856093u) ^ (y * 19349663u);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h | 0x80000000u;
}

uint32_t waveTexel(UINT x, UINT y)
{
    const uint32_t r = (x * 5) & 255, g = (y * 3) & 255, b = ((x + y) * 2) & 255;
    return 0xC0000000u | (r << 16) | (g << 8) | b;
}

void BM_ProgramFrame720p(benchmark::State& state)
{
    const unsigned threads = threadsOf(state.range(0));
    const unsigned before = d3d9sw::raster::threadCount();
    d3d9sw::raster::setThreadCount(threads);
    d3d9sw::raster::setStraightPrograms(state.range(1) != 0);
    {
        Device d;
        if (!d.create() || !d.programs(kProgramVertex, kProgramPixel)) {
            state.SkipWithError("no device or programs");
        } else {
            const float w = static_cast<float>(kWidth), h = static_cast<float>(kHeight);
            d.geometry({0, 0, 0.5f, 0, 0, w, 0, 0.5f, 3, 0, 0, h, 0.5f, 0, 2, w, h, 0.5f, 3, 2}, {0, 1, 2, 2, 1, 3});
            const float shape[4] = {1.5f, 0.25f, 0.75f, 0.5f};
            d.device->SetVertexShaderConstantF(4, shape, 1);
            d.texture(0, 256, noiseTexel, D3DTADDRESS_WRAP);
            d.texture(1, 256, waveTexel, D3DTADDRESS_WRAP);
            d.device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
            auto frame = [&] {
                d.device->BeginScene();
                d.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
                d.device->EndScene();
                d.finish();
            };
            frame();
            for (auto _ : state) frame();
            state.counters["pixels_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight,
                                                                     benchmark::Counter::kIsRate);
            state.counters["threads"] = threads;
            // the same for every thread count and either program form
            state.SetLabel(d.frameChecksum());
        }
    }
    d3d9sw::raster::setThreadCount(before);
    d3d9sw::raster::setStraightPrograms(true);
}
BENCHMARK(BM_ProgramFrame720p)
    ->ArgNames({"threads", "straight"})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
