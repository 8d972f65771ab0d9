// A headless window with a device made as the program's window makes it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "d3d9.h"
#include "device/d3d9_internal.h"
#include "windows.h"

namespace d3d9test {

// Gives each test its own hidden 64 x 48 window and a Direct3D 9 device on it. gtest runs SetUp
// before a test body and TearDown after it, so the window, the d3d object, the device and pp are
// fresh for each test. Tests use the device directly and can fetch results with backBuffer and
// readTarget. Any reference a test takes must be released before it ends, because TearDown expects
// the device's count to reach zero.
inline LRESULT CALLBACK plainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

class DeviceTest : public ::testing::Test {
protected:
    static constexpr UINT kWidth = 64;
    static constexpr UINT kHeight = 48;

    void SetUp() override
    {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = plainProc;
        wc.lpszClassName = "DeviceTestWindow";
        RegisterClassExA(&wc);
        // Without WS_VISIBLE the window stays hidden, and WS_POPUP has no frame, so the client
        // area matches the back buffer size.
        window = CreateWindowExA(0, "DeviceTestWindow", "device", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        pp = D3DPRESENT_PARAMETERS{};
        pp.BackBufferWidth = kWidth;
        pp.BackBufferHeight = kHeight;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.BackBufferCount = 3;
        pp.SwapEffect = D3DSWAPEFFECT_FLIP;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                    D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, &pp, &device),
                  D3D_OK);
    }

    void TearDown() override
    {
        // The pointer is still null when SetUp stopped at a failed assertion, since gtest runs
        // TearDown even then.
        if (device) {
            EXPECT_EQ(device->Release(), 0u) << "the test left references on the device";
        }
        if (d3d) d3d->Release();
        DestroyWindow(window);
        // A class can be unregistered only after its last window is destroyed.
        UnregisterClassA("DeviceTestWindow", nullptr);
    }

    // The texels of a render target, through a system-memory copy.
    std::vector<uint32_t> readTarget(IDirect3DSurface9* target)
    {
        D3DSURFACE_DESC desc{};
        target->GetDesc(&desc);
        IDirect3DSurface9* copy = nullptr;
        std::vector<uint32_t> texels;
        // Callers get an empty vector when the copy cannot be made, fetched or locked.
        if (FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                       nullptr)))
            return texels;
        if (SUCCEEDED(device->GetRenderTargetData(target, copy))) {
            D3DLOCKED_RECT locked{};
            if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
                for (UINT y = 0; y < desc.Height; ++y) {
                    // Rows lie Pitch bytes apart, which may exceed the texel data, so each is
                    // copied alone. The result is packed, with texel (x, y) at y * Width + x.
                    // Reading uint32_t requires a format of four bytes per texel.
                    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                                        y * static_cast<size_t>(locked.Pitch));
                    texels.insert(texels.end(), row, row + desc.Width);
                }
                copy->UnlockRect();
            }
        }
        copy->Release();
        return texels;
    }

    // The surface comes with a reference that the caller must release before the test ends.
    IDirect3DSurface9* backBuffer(UINT index = 0)
    {
        IDirect3DSurface9* surface = nullptr;
        device->GetBackBuffer(0, index, D3DBACKBUFFER_TYPE_MONO, &surface);
        return surface;
    }

    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS pp{};
};

}  // namespace d3d9test
