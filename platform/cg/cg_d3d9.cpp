// The Direct3D 9 layer of the Cg stand-in: the device's shader models, read once when the device
// is handed over, give the latest profiles.
#include "Cg/cgD3D9.h"

#include <atomic>

#include "d3d9caps.h"

namespace {

std::atomic<CGprofile> g_vertexProfile{CG_PROFILE_UNKNOWN};
std::atomic<CGprofile> g_pixelProfile{CG_PROFILE_UNKNOWN};
std::atomic<HRESULT> g_lastResult{D3D_OK};

CGprofile profileFor(DWORD version, bool pixel)
{
    const DWORD major = D3DSHADER_VERSION_MAJOR(version), minor = D3DSHADER_VERSION_MINOR(version);
    if (major >= 3) return pixel ? CG_PROFILE_PS_3_0 : CG_PROFILE_VS_3_0;
    if (major == 2) {
        if (minor > 0) return pixel ? CG_PROFILE_PS_2_X : CG_PROFILE_VS_2_X;
        return pixel ? CG_PROFILE_PS_2_0 : CG_PROFILE_VS_2_0;
    }
    return CG_PROFILE_UNKNOWN;   // no profile here for shader model 1 devices
}

}  // namespace

HRESULT cgD3D9SetDevice(IDirect3DDevice9* device)
{
    if (!device) {
        g_vertexProfile = CG_PROFILE_UNKNOWN;
        g_pixelProfile = CG_PROFILE_UNKNOWN;
        g_lastResult = D3D_OK;
        return D3D_OK;
    }
    D3DCAPS9 caps{};
    const HRESULT hr = device->GetDeviceCaps(&caps);
    g_lastResult = hr;
    if (FAILED(hr)) {
        g_vertexProfile = CG_PROFILE_UNKNOWN;
        g_pixelProfile = CG_PROFILE_UNKNOWN;
        return hr;
    }
    g_vertexProfile = profileFor(caps.VertexShaderVersion, false);
    g_pixelProfile = profileFor(caps.PixelShaderVersion, true);
    return D3D_OK;
}

CGprofile cgD3D9GetLatestVertexProfile(void)
{
    return g_vertexProfile.load();
}

CGprofile cgD3D9GetLatestPixelProfile(void)
{
    return g_pixelProfile.load();
}

HRESULT cgD3D9GetLastError(void)
{
    return g_lastResult.load();
}
