// A 1280x720 frame of 500 alpha-blended, linearly filtered 128x128 textured quads, each its own
// draw through a vertex and a pixel program, on one thread and on all of them. Drawing is
// deferred; the frame ends when the device finishes its recorded draws.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "d3d9.h"
#include "d3dx9shader.h"
#include "device/d3d9_internal.h"
#include "raster/raster.h"
#include "windows.h"

namespace {

constexpr UINT kWidth = 1280, kHeight = 720, kQuads = 500, kTexture = 128;

const char* const kVertexProgram = R"(vs_2_0
// $constant transform c0 4 float4x4
dcl_position v0
dcl_texcoord v1
m4x4 oPos, v0, c0
mov oT0, v1
)";
const char* const kPixelProgram = R"(ps_2_0
// $constant tint c0 float4
dcl t0
dcl_2d s0
texld r0, t0, s0
mul r0, r0, c0
mov oC0, r0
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

struct Scene {
    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    IDirect3DTexture9* texture = nullptr;
    std::vector<float> tints;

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
        if (!window || !d3d || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device)))
            return false;
        const std::vector<DWORD> vsCode = assemble(kVertexProgram), psCode = assemble(kPixelProgram);
        if (vsCode.empty() || psCode.empty() || FAILED(device->CreateVertexShader(vsCode.data(), &vs)) ||
            FAILED(device->CreatePixelShader(psCode.data(), &ps)))
            return false;
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                              {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                              D3DDECL_END()};
        device->CreateVertexDeclaration(elements, &declaration);

        // Quads in pixels; the transform maps pixels to clip space.
        struct V {
            float x, y, z, u, v;
        };
        std::vector<V> quadVertices;
        std::vector<uint16_t> quadIndices;
        uint32_t seed = 2024;
        auto next = [&seed](uint32_t range) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % range;
        };
        for (UINT q = 0; q < kQuads; ++q) {
            const float x = static_cast<float>(next(kWidth - kTexture)) - 0.5f, y = static_cast<float>(next(kHeight - kTexture)) - 0.5f;
            const float s = static_cast<float>(kTexture);
            const uint16_t base = static_cast<uint16_t>(quadVertices.size());
            quadVertices.push_back({x, y, 0.5f, 0, 0});
            quadVertices.push_back({x + s, y, 0.5f, 1, 0});
            quadVertices.push_back({x, y + s, 0.5f, 0, 1});
            quadVertices.push_back({x + s, y + s, 0.5f, 1, 1});
            for (uint16_t i : {0, 1, 2, 2, 1, 3}) quadIndices.push_back(static_cast<uint16_t>(base + i));
            for (int c = 0; c < 4; ++c) tints.push_back(0.5f + 0.5f * static_cast<float>(next(256)) / 255.0f);
        }
        const UINT vbBytes = static_cast<UINT>(quadVertices.size() * sizeof(V));
        const UINT ibBytes = static_cast<UINT>(quadIndices.size() * 2);
        device->CreateVertexBuffer(vbBytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vertices, nullptr);
        device->CreateIndexBuffer(ibBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr);
        void* p = nullptr;
        vertices->Lock(0, 0, &p, 0);
        std::memcpy(p, quadVertices.data(), vbBytes);
        vertices->Unlock();
        indices->Lock(0, 0, &p, 0);
        std::memcpy(p, quadIndices.data(), ibBytes);
        indices->Unlock();

        // A round sprite: colour gradients, alpha falling off towards the edge.
        device->CreateTexture(kTexture, kTexture, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
        D3DLOCKED_RECT locked{};
        texture->LockRect(0, &locked, nullptr, 0);
        for (UINT y = 0; y < kTexture; ++y)
            for (UINT x = 0; x < kTexture; ++x) {
                const int dx = static_cast<int>(x) - 64, dy = static_cast<int>(y) - 64;
                const int alpha = std::max(0, 255 - (dx * dx + dy * dy) / 16);
                const uint32_t texel = (static_cast<uint32_t>(alpha) << 24) | ((x * 2) << 16) | ((y * 2) << 8) | 160u;
                std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * static_cast<size_t>(locked.Pitch) + x * 4, &texel, 4);
            }
        texture->UnlockRect(0);

        const float transform[16] = {2.0f / kWidth, 0, 0, -1, 0, -2.0f / kHeight, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
        device->SetVertexShader(vs);
        device->SetPixelShader(ps);
        device->SetVertexShaderConstantF(0, transform, 4);
        device->SetVertexDeclaration(declaration);
        device->SetStreamSource(0, vertices, 0, sizeof(V));
        device->SetIndices(indices);
        device->SetTexture(0, texture);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        return true;
    }

    void frame()
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 30, 40, 50), 1.0f, 0);
        device->BeginScene();
        for (UINT q = 0; q < kQuads; ++q) {
            device->SetPixelShaderConstantF(0, &tints[q * 4], 1);
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, q * 4, 4, q * 6, 2);
        }
        device->EndScene();
        d3d9sw::deviceOf(device)->finishDrawing();
    }

    ~Scene()
    {
        if (device) {
            device->SetTexture(0, nullptr);
            device->SetStreamSource(0, nullptr, 0, 0);
            device->SetIndices(nullptr);
            device->SetVertexShader(nullptr);
            device->SetPixelShader(nullptr);
            device->SetVertexDeclaration(nullptr);
        }
        for (IUnknown* o : std::initializer_list<IUnknown*>{texture, indices, vertices, declaration, ps, vs})
            if (o) o->Release();
        if (device) device->Release();
        if (d3d) d3d->Release();
        if (window) DestroyWindow(window);
    }
};

// Argument: tile threads, 0 for all the machine has.
void BM_SpriteFrame720p(benchmark::State& state)
{
    const unsigned threads = state.range(0) ? static_cast<unsigned>(state.range(0)) : std::max(1u, std::thread::hardware_concurrency());
    const unsigned before = d3d9sw::raster::threadCount();
    d3d9sw::raster::setThreadCount(threads);
    Scene scene;
    if (!scene.create()) {
        state.SkipWithError("no device");
        return;
    }
    scene.frame();   // warm: shaders translated, texture views built
    for (auto _ : state) scene.frame();
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["threads"] = threads;
    d3d9sw::raster::setThreadCount(before);
}
BENCHMARK(BM_SpriteFrame720p)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
