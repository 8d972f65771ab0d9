// A headless window with a software device made as the program's window makes it, seen through a
// recording device.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "RecordingDevice.h"
#include "d3d9.h"
#include "windows.h"

namespace d3d9backendtest {

inline LRESULT CALLBACK plainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

class DeviceFixture : public ::testing::Test {
protected:
    static constexpr UINT kWidth = 64;
    static constexpr UINT kHeight = 48;

    void SetUp() override
    {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = plainWindowProc;
        wc.lpszClassName = "BackendTestWindow";
        RegisterClassExA(&wc);
        window = CreateWindowExA(0, "BackendTestWindow", "backend", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        presentParameters = D3DPRESENT_PARAMETERS{};
        presentParameters.BackBufferWidth = kWidth;
        presentParameters.BackBufferHeight = kHeight;
        presentParameters.BackBufferFormat = D3DFMT_A8R8G8B8;
        presentParameters.BackBufferCount = 3;
        presentParameters.SwapEffect = D3DSWAPEFFECT_FLIP;
        presentParameters.hDeviceWindow = window;
        presentParameters.Windowed = TRUE;
        presentParameters.EnableAutoDepthStencil = TRUE;
        presentParameters.AutoDepthStencilFormat = D3DFMT_D24S8;
        presentParameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        D3DPRESENT_PARAMETERS pp = presentParameters;
        ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                    &pp, &realDevice),
                  D3D_OK);
        device = new RecordingDevice(realDevice);
    }

    void TearDown() override
    {
        if (device) device->Release();
        if (realDevice) {
            EXPECT_EQ(realDevice->Release(), 0u) << "references left on the device";
        }
        if (d3d) d3d->Release();
        DestroyWindow(window);
        UnregisterClassA("BackendTestWindow", nullptr);
    }

    DWORD deviceRenderState(D3DRENDERSTATETYPE state)
    {
        DWORD value = 0;
        realDevice->GetRenderState(state, &value);
        return value;
    }

    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* realDevice = nullptr;
    RecordingDevice* device = nullptr;
    D3DPRESENT_PARAMETERS presentParameters{};
};

}  // namespace d3d9backendtest
