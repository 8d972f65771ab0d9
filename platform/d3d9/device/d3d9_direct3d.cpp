// The Direct3D object: adapters, display modes, what the device can do, device creation.
#include "d3d9_internal.h"

#include <string>

#include "windows.h"

namespace d3d9sw {

namespace {

// Win32 display names count from one while adapters count from zero, so adapter 0 becomes
// \\.\DISPLAY1. Both mode queries pass this name to EnumDisplaySettingsA.
std::string adapterDeviceName(UINT adapter) { return "\\\\.\\DISPLAY" + std::to_string(adapter + 1); }

// Formats a screen mode can have. None of them carries usable alpha except A2R10G10B10, so
// A8R8G8B8 is refused here even though CheckDeviceType takes it as a back buffer.
bool isDisplayFormat(D3DFORMAT format)
{
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 ||
           format == D3DFMT_A2R10G10B10;
}

// Expects a format that already passed isDisplayFormat: anything other than the two 16-bit formats
// is reported as 32 bits, unknown formats included.
DWORD bitsOfDisplayFormat(D3DFORMAT format)
{
    return (format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5) ? 16u : 32u;
}

// Colour formats that can be drawn into. D3DFMT_NULL_TARGET is left out on purpose of the list, so
// callers that accept it test for it themselves; blending after the pixel shader is granted to
// exactly this set.
bool isRenderTargetFormat(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4: case D3DFMT_X4R4G4B4: case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8: case D3DFMT_A2R10G10B10: case D3DFMT_A2B10G10R10: case D3DFMT_G16R16:
    case D3DFMT_A16B16G16R16: case D3DFMT_R16F: case D3DFMT_G16R16F: case D3DFMT_A16B16G16R16F:
    case D3DFMT_R32F: case D3DFMT_G32R32F: case D3DFMT_A32B32G32R32F:
        return true;
    default:
        return false;
    }
}

// Depth formats that may back a texture. This is a fixed list, whereas a plain depth surface is
// accepted for any format whose table entry is marked as depth.
bool isDepthTextureFormat(D3DFORMAT format)
{
    return format == D3DFMT_D16 || format == D3DFMT_D24S8 || format == D3DFMT_D24X8 || format == D3DFMT_D32;
}

// An unknown format has no table entry and gives false. Depth formats also give false, so callers
// that allow depth textures must ask isDepthTextureFormat as well.
bool isSampleable(D3DFORMAT format)
{
    const FormatInfo* info = formatInfo(format);
    return info && !info->depth && info->blockBytes != 0;
}

// The queries of CheckDeviceFormat that are not creation usages.
bool supportsQueries(DWORD usage, D3DFORMAT format)
{
    // Each query bit can only veto. A usage without query bits falls through to true, and with
    // several bits set the format has to satisfy all of them.
    const FormatInfo* info = formatInfo(format);
    // Besides the four 8-bit colour layouts, compressed formats can be read as sRGB. The null test
    // on info matters because the format may be missing from the table.
    if ((usage & D3DUSAGE_QUERY_SRGBREAD) &&
        !(format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8B8G8R8 ||
          format == D3DFMT_X8B8G8R8 || (info && info->compressed)))
        return false;
    // Narrower than the read case: the B8G8R8 orderings and compressed formats can be read as sRGB
    // but not written.
    if ((usage & D3DUSAGE_QUERY_SRGBWRITE) && !(format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8))
        return false;
    if ((usage & D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING) && !isRenderTargetFormat(format)) return false;
    if ((usage & D3DUSAGE_QUERY_VERTEXTEXTURE) &&
        !(format == D3DFMT_R32F || format == D3DFMT_G32R32F || format == D3DFMT_A32B32G32R32F))
        return false;
    if ((usage & D3DUSAGE_QUERY_LEGACYBUMPMAP) &&
        !(format == D3DFMT_V8U8 || format == D3DFMT_Q8W8V8U8 || format == D3DFMT_X8L8V8U8 || format == D3DFMT_V16U16))
        return false;
    // Depth textures need their own test because isSampleable rejects every depth format.
    if ((usage & (D3DUSAGE_QUERY_FILTER | D3DUSAGE_QUERY_WRAPANDMIP)) && !isSampleable(format) &&
        !isDepthTextureFormat(format))
        return false;
    // Displacement maps are refused for every format.
    if (usage & D3DUSAGE_DMAP) return false;
    return true;
}

}  // namespace

// Shared gate of the query methods and CreateDevice. The device type is checked as a range, which
// covers HAL, REF, SW and NULLREF.
bool Direct3D::validAdapter(UINT adapter, D3DDEVTYPE deviceType)
{
    return adapter < GetAdapterCount() && deviceType >= D3DDEVTYPE_HAL && deviceType <= D3DDEVTYPE_NULLREF;
}

// Decides whether a resource of this kind can exist with this usage and format. The query bits are
// judged first, so a failed query refuses the format even where creation alone would be allowed:
// A16B16G16R16F is a valid render target, but adding the sRGB write query turns the answer to
// false.
bool Direct3D::supports(DWORD usage, D3DRESOURCETYPE resourceType, D3DFORMAT format)
{
    if (!supportsQueries(usage, format)) return false;
    const FormatInfo* info = formatInfo(format);
    switch (resourceType) {
    case D3DRTYPE_VERTEXBUFFER:
        return format == D3DFMT_VERTEXDATA;
    case D3DRTYPE_INDEXBUFFER:
        return format == D3DFMT_INDEX16 || format == D3DFMT_INDEX32;
    case D3DRTYPE_SURFACE:
        // Handled ahead of the general surface rules, so the answer does not depend on a format
        // table entry; only the render target and depth usages are refused.
        if (format == D3DFMT_ATOC) return (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) == 0;
        if (usage & D3DUSAGE_DEPTHSTENCIL) return info && info->depth;
        if (usage & D3DUSAGE_RENDERTARGET) return isRenderTargetFormat(format) || format == D3DFMT_NULL_TARGET;
        return info && info->blockBytes != 0;
    case D3DRTYPE_TEXTURE:
    case D3DRTYPE_CUBETEXTURE:
        // Depth must be settled before the sampling tests below, which would reject every depth
        // format. A depth texture cannot also be a render target or generate its own mip levels.
        if (usage & D3DUSAGE_DEPTHSTENCIL)
            return isDepthTextureFormat(format) && !(usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP));
        // When isSampleable returns true the table entry exists, so the order of the two tests is
        // what keeps info->compressed from reading through a null pointer.
        if ((usage & D3DUSAGE_AUTOGENMIPMAP) && (!isSampleable(format) || info->compressed)) return false;
        // The null target is accepted for a plain texture but not for a cube texture.
        if (usage & D3DUSAGE_RENDERTARGET)
            return isRenderTargetFormat(format) || (format == D3DFMT_NULL_TARGET && resourceType == D3DRTYPE_TEXTURE);
        return isSampleable(format);
    case D3DRTYPE_VOLUMETEXTURE:
    case D3DRTYPE_VOLUME:
        // Volumes are only sampled here, never drawn into, so any usage that writes to them on the
        // device is refused.
        if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_AUTOGENMIPMAP)) return false;
        return isSampleable(format);
    default:
        return false;
    }
}

// Fills in the capabilities that do not depend on the adapter. GetDeviceCaps then overwrites the
// device type and adds the adapter numbers.
void Direct3D::fillCaps(D3DCAPS9& caps)
{
    // Clears the caller's structure first, so a field not assigned below reports zero instead of
    // leftover memory.
    caps = D3DCAPS9{};
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.Caps2 = D3DCAPS2_CANAUTOGENMIPMAP | D3DCAPS2_DYNAMICTEXTURES | D3DCAPS2_CANMANAGERESOURCE;
    caps.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    caps.DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY | D3DDEVCAPS_TEXTURESYSTEMMEMORY |
                   D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 |
                   D3DDEVCAPS_DRAWPRIMITIVES2EX | D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION |
                   D3DDEVCAPS_PUREDEVICE;
    caps.DevCaps2 = D3DDEVCAPS2_STREAMOFFSET | D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES |
                    D3DDEVCAPS2_VERTEXELEMENTSCANSHARESTREAMOFFSET;
    caps.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                             D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_CLIPTLVERTS | D3DPMISCCAPS_BLENDOP |
                             D3DPMISCCAPS_INDEPENDENTWRITEMASKS | D3DPMISCCAPS_SEPARATEALPHABLEND |
                             D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS | D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING;
    caps.RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_ANISOTROPY |
                      D3DPRASTERCAPS_COLORPERSPECTIVE | D3DPRASTERCAPS_SCISSORTEST |
                      D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_DEPTHBIAS;
    caps.ZCmpCaps = caps.AlphaCmpCaps = 0xFFu;  // every comparison
    caps.SrcBlendCaps = caps.DestBlendCaps = 0x3FFFu;  // every factor
    caps.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND;
    caps.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED |
                       D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_MIPMAP |
                       D3DPTEXTURECAPS_MIPVOLUMEMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
    caps.TextureFilterCaps = caps.CubeTextureFilterCaps = caps.VolumeTextureFilterCaps =
        D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
        D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
        D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    caps.StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                                 D3DPTFILTERCAPS_MAGFLINEAR;
    // Vertex textures offer point filtering only, without the linear and anisotropic filters of
    // the pixel stage.
    caps.VertexTextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT;
    caps.TextureAddressCaps = caps.VolumeTextureAddressCaps =
        D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_BORDER |
        D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
    caps.LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP;
    caps.MaxTextureWidth = caps.MaxTextureHeight = 8192;
    caps.MaxVolumeExtent = 2048;
    caps.MaxTextureRepeat = 8192;
    caps.MaxTextureAspectRatio = 8192;
    caps.MaxAnisotropy = 16;
    caps.MaxVertexW = 1e10f;
    caps.GuardBandLeft = caps.GuardBandTop = -32768.0f;
    caps.GuardBandRight = caps.GuardBandBottom = 32768.0f;
    caps.StencilCaps = 0x1FFu;  // every operation, two-sided
    caps.MaxTextureBlendStages = 8;
    caps.MaxSimultaneousTextures = 8;
    caps.MaxUserClipPlanes = 6;
    caps.MaxPointSize = 8192.0f;
    caps.MaxPrimitiveCount = 0x00FFFFFFu;
    caps.MaxVertexIndex = 0x00FFFFFFu;
    // Taken from the shared constant, as are the vertex constant and render target counts below,
    // so the reported limits follow those constants when they change.
    caps.MaxStreams = kMaxStreams;
    caps.MaxStreamStride = 508;
    caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
    caps.MaxVertexShaderConst = kVertexConstantsF;
    caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    caps.PixelShader1xMaxValue = 8.0f;
    caps.NumberOfAdaptersInGroup = 1;
    caps.DeclTypes = D3DDTCAPS_UBYTE4 | D3DDTCAPS_UBYTE4N | D3DDTCAPS_SHORT2N | D3DDTCAPS_SHORT4N | D3DDTCAPS_USHORT2N |
                     D3DDTCAPS_USHORT4N | D3DDTCAPS_UDEC3 | D3DDTCAPS_DEC3N | D3DDTCAPS_FLOAT16_2 | D3DDTCAPS_FLOAT16_4;
    caps.NumSimultaneousRTs = kMaxRenderTargets;
    // The initializers are positional: flags, dynamic flow control depth, temporaries, static flow
    // control depth. The pixel shader structure adds the instruction slots at the end.
    caps.VS20Caps = D3DVSHADERCAPS2_0{D3DVS20CAPS_PREDICATION, D3DVS20_MAX_DYNAMICFLOWCONTROLDEPTH,
                                      D3DVS20_MAX_NUMTEMPS, D3DVS20_MAX_STATICFLOWCONTROLDEPTH};
    caps.PS20Caps = D3DPSHADERCAPS2_0{D3DPS20CAPS_ARBITRARYSWIZZLE | D3DPS20CAPS_GRADIENTINSTRUCTIONS |
                                          D3DPS20CAPS_PREDICATION | D3DPS20CAPS_NODEPENDENTREADLIMIT |
                                          D3DPS20CAPS_NOTEXINSTRUCTIONLIMIT,
                                      D3DPS20_MAX_DYNAMICFLOWCONTROLDEPTH, D3DPS20_MAX_NUMTEMPS,
                                      D3DPS20_MAX_STATICFLOWCONTROLDEPTH, D3DPS20_MAX_NUMINSTRUCTIONSLOTS};
    caps.MaxVShaderInstructionsExecuted = 65535;
    caps.MaxPShaderInstructionsExecuted = 65535;
    caps.MaxVertexShader30InstructionSlots = 32768;
    caps.MaxPixelShader30InstructionSlots = 32768;
}

// Answers for IDirect3D9 and IUnknown only. Any other interface sets the output to null, so the
// caller does not keep a stale pointer.
HRESULT Direct3D::QueryInterface(REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    if (riid == IID_IDirect3D9 || riid == IID_IUnknown) {
        *object = static_cast<IDirect3D9*>(this);
        // The pointer handed out carries its own reference, which the caller gives back with
        // Release.
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// fetch_add returns the count before the change, so one is added to report the new count.
ULONG Direct3D::AddRef() { return m_references.fetch_add(1) + 1; }

// The count is taken from the atomic result into a local, so only one thread can see zero, and the
// return value does not touch the object after it is deleted. The object must therefore live on
// the heap, as Direct3DCreate9 arranges.
ULONG Direct3D::Release()
{
    ULONG left = m_references.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
}

UINT Direct3D::GetAdapterCount()
{
    int monitors = GetSystemMetrics(SM_CMONITORS);
    // Reports one adapter even without a monitor, so adapter 0 stays valid and a device can still
    // be created.
    return monitors > 0 ? static_cast<UINT>(monitors) : 1u;
}

// Counts by asking EnumAdapterModes for index 0, 1, 2 and so on until it fails. With three
// matching modes, indices 0 to 2 succeed, index 3 fails and the result is 3. Each call scans the
// system list again from the start.
UINT Direct3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format)
{
    if (adapter >= GetAdapterCount() || !isDisplayFormat(format)) return 0;
    UINT count = 0;
    D3DDISPLAYMODE mode;
    while (SUCCEEDED(EnumAdapterModes(adapter, format, count, &mode))) ++count;
    return count;
}

// The mode index counts only entries with the right bit depth, not positions in the system list.
// For a 16-bit format, mode 1 and a list of depths 32, 16, 32, 16, entry 1 raises found to 1 and
// entry 3 is returned.
HRESULT Direct3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode)
{
    if (!displayMode || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    if (!isDisplayFormat(format)) return D3DERR_NOTAVAILABLE;
    std::string name = adapterDeviceName(adapter);
    DEVMODEA dm{};
    UINT found = 0;
    for (DWORD i = 0; EnumDisplaySettingsA(name.c_str(), i, &dm); ++i) {
        if (dm.dmBitsPerPel != bitsOfDisplayFormat(format)) continue;
        // The comparison uses the value before the increment, so found is the zero-based index of
        // this matching entry.
        if (found++ == mode) {
            *displayMode = D3DDISPLAYMODE{dm.dmPelsWidth, dm.dmPelsHeight, dm.dmDisplayFrequency, format};
            return D3D_OK;
        }
    }
    // Reached when the index lies past the last matching mode, which is also what ends the loop in
    // GetAdapterModeCount.
    return D3DERR_INVALIDCALL;
}

// Reports the current desktop mode. A 16-bit desktop is given as R5G6B5 and any other depth as
// X8R8G8B8.
HRESULT Direct3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode)
{
    if (!mode || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    std::string name = adapterDeviceName(adapter);
    DEVMODEA dm{};
    if (!EnumDisplaySettingsA(name.c_str(), ENUM_CURRENT_SETTINGS, &dm)) {
        // No display at all: the device still works off screen.
        *mode = D3DDISPLAYMODE{1024, 768, 60, D3DFMT_X8R8G8B8};
        return D3D_OK;
    }
    *mode = D3DDISPLAYMODE{dm.dmPelsWidth, dm.dmPelsHeight, dm.dmDisplayFrequency,
                           dm.dmBitsPerPel == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8};
    return D3D_OK;
}

HRESULT Direct3D::CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                  D3DFORMAT backBufferFormat, BOOL windowed)
{
    if (!validAdapter(adapter, deviceType)) return D3DERR_INVALIDCALL;
    if (!isDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
    // An unknown back buffer format means "use the desktop's", which makes sense only in a window;
    // full screen has to name one.
    if (backBufferFormat == D3DFMT_UNKNOWN) return windowed ? D3D_OK : D3DERR_INVALIDCALL;
    switch (backBufferFormat) {
    case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_R5G6B5: case D3DFMT_A1R5G5B5:
    case D3DFMT_X1R5G5B5: case D3DFMT_A2R10G10B10:
        return D3D_OK;
    default:
        return D3DERR_NOTAVAILABLE;
    }
}

HRESULT Direct3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, DWORD usage,
                                    D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat)
{
    // Bad arguments give INVALIDCALL, while a well-formed question with a negative answer gives
    // NOTAVAILABLE. The other checks keep the same split.
    if (!validAdapter(adapter, deviceType)) return D3DERR_INVALIDCALL;
    if (!isDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
    return supports(usage, resourceType, checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

// The device draws one sample per pixel: only "no multisampling" is offered.
HRESULT Direct3D::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT surfaceFormat, BOOL,
                                             D3DMULTISAMPLE_TYPE multiSampleType, DWORD* qualityLevels)
{
    if (!validAdapter(adapter, deviceType)) return D3DERR_INVALIDCALL;
    // Zeroed before the format and sample tests, so a refusal leaves no quality levels behind;
    // success raises it to 1. The pointer is optional.
    if (qualityLevels) *qualityLevels = 0;
    if (!formatInfo(surfaceFormat)) return D3DERR_NOTAVAILABLE;
    if (multiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
    if (qualityLevels) *qualityLevels = 1;
    return D3D_OK;
}

HRESULT Direct3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                         D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat)
{
    if (!validAdapter(adapter, deviceType)) return D3DERR_INVALIDCALL;
    if (!isDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
    const FormatInfo* depth = formatInfo(depthStencilFormat);
    bool colourOk = isRenderTargetFormat(renderTargetFormat) || renderTargetFormat == D3DFMT_NULL_TARGET;
    // Colour and depth are judged separately and their bit depths are not compared, so R5G6B5 with
    // D24S8 matches.
    return colourOk && depth && depth->depth ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps)
{
    if (!caps || !validAdapter(adapter, deviceType)) return D3DERR_INVALIDCALL;
    fillCaps(*caps);
    // These must follow fillCaps, which clears the whole structure and sets the type to HAL.
    caps->DeviceType = deviceType;
    caps->AdapterOrdinal = adapter;
    caps->MasterAdapterOrdinal = adapter;
    return D3D_OK;
}

HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                               D3DPRESENT_PARAMETERS* presentationParameters, IDirect3DDevice9** returnedDevice)
{
    // The output pointer is checked and cleared before anything else, so every later failure
    // leaves the caller with null.
    if (!returnedDevice) return D3DERR_INVALIDCALL;
    *returnedDevice = nullptr;
    if (!presentationParameters || !validAdapter(adapter, deviceType)) return D3DERR_INVALIDCALL;
    // Exactly one vertex processing mode must be chosen. Masking out the other flags lets a plain
    // comparison check this: software and hardware together give 0x60, which equals none of the
    // three, and no mode gives 0.
    DWORD processing = behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                        D3DCREATE_MIXED_VERTEXPROCESSING);
    if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_MIXED_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL;
    // Either window is enough; creation fails only when both are missing.
    if (!focusWindow && !presentationParameters->hDeviceWindow) return D3DERR_INVALIDCALL;
    auto* device = new Device(this, adapter, deviceType, focusWindow, behaviorFlags);
    // Construction and setup are separate steps, since only initialize can report an error code.
    // The device reaches the caller only after it succeeds.
    HRESULT hr = device->initialize(presentationParameters);
    if (FAILED(hr)) {
        device->Release();
        return hr;
    }
    *returnedDevice = device;
    return D3D_OK;
}

}  // namespace d3d9sw

// Returns null when the caller was built against a different SDK version number. Otherwise the
// caller owns the new object and ends its life through Release.
IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    return new d3d9sw::Direct3D();
}
