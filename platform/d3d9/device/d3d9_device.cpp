// The device: creation, loss and reset, resources, state, targets, clears and copies, draws.
#include "d3d9_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "d3d9_shader_bytecode.h"
#include "windows.h"

namespace d3d9sw {

namespace {

// Shader byte code carries no length; validation stops at this many tokens.
constexpr size_t kMaxShaderTokens = 1u << 20;

// Render states are stored as DWORD, so a float state holds the float's bit pattern and not a
// rounded integer. 1.0f becomes 0x3F800000, whereas a plain cast would store 1. The copy goes
// through memcpy because reading a float through a DWORD pointer would break C++ aliasing rules.
DWORD asDword(float f)
{
    DWORD v;
    std::memcpy(&v, &f, 4);
    return v;
}

// Render-state defaults. They are Direct3D 9's, except that culling starts off and the blend
// factor at 0: the engine's state records assume those values for a fresh or reset device.
void defaultRenderStates(std::array<DWORD, D3D9_RENDERSTATE_COUNT>& rs, bool depthBuffer)
{
    // The states not named below keep this zero, so a state whose default is not zero needs its
    // own line here.
    rs.fill(0);
    // Depth testing starts on just when the device made its own depth buffer. resetState passes
    // whether m_autoDepth exists, so that surface must be created before the states are filled in.
    rs[D3DRS_ZENABLE] = depthBuffer ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_NONE;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGEND] = asDword(1.0f);
    rs[D3DRS_FOGDENSITY] = asDword(1.0f);
    rs[D3DRS_STENCILFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILZFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = 0xFFFFFFFFu;
    rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = 1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = 2;
    rs[D3DRS_POINTSIZE] = asDword(1.0f);
    rs[D3DRS_POINTSIZE_MIN] = asDword(1.0f);
    rs[D3DRS_POINTSCALE_A] = asDword(1.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
    rs[D3DRS_DEBUGMONITORTOKEN] = 0xFFFFFFFFu;
    rs[D3DRS_POINTSIZE_MAX] = asDword(64.0f);
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs[D3DRS_POSITIONDEGREE] = 3;
    rs[D3DRS_NORMALDEGREE] = 1;
    rs[D3DRS_MINTESSELLATIONLEVEL] = asDword(1.0f);
    rs[D3DRS_MAXTESSELLATIONLEVEL] = asDword(1.0f);
    rs[D3DRS_ADAPTIVETESS_Z] = asDword(1.0f);
    rs[D3DRS_CCW_STENCILFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILZFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_COLORWRITEENABLE1] = 0xF;
    rs[D3DRS_COLORWRITEENABLE2] = 0xF;
    rs[D3DRS_COLORWRITEENABLE3] = 0xF;
    rs[D3DRS_BLENDFACTOR] = 0;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
}

// Fills one sampler slot; resetState calls it for each slot of the state. As with the render
// states, what is not set by name stays 0, including the border colour, the LOD bias and the
// highest mip level.
void defaultSamplerStates(std::array<DWORD, D3D9_SAMPLERSTATE_COUNT>& s)
{
    s.fill(0);
    s[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
    s[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
    s[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    s[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
    s[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    s[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    s[D3DSAMP_MAXANISOTROPY] = 1;
}

// Finds the concrete object behind an interface pointer with a run-time cast. Null and an object
// of another class both give null, so a caller that accepts null as "unbind" must also look at the
// original pointer to tell the two apart, as setBinding and SetRenderTarget do.
template <class T>
T* ours(IUnknown* object)
{
    return object ? dynamic_cast<T*>(object) : nullptr;
}

// The full extent of an image as a half-open rectangle: right and bottom are one past the last
// texel. The copies and fills use it when the caller passes no rectangle.
RECT surfaceRect(Image& image) { return RECT{0, 0, static_cast<LONG>(image.width()), static_cast<LONG>(image.height())}; }

// Narrows a to the part it shares with b and tells whether anything is left. {0,0,100,100} with
// {80,50,200,60} gives {80,50,100,60} and true. Rectangles that merely touch give an empty result
// and false. On false, a has still been overwritten, so callers must drop it or work on a copy.
bool intersect(RECT& a, const RECT& b)
{
    a.left = std::max(a.left, b.left);
    a.top = std::max(a.top, b.top);
    a.right = std::min(a.right, b.right);
    a.bottom = std::min(a.bottom, b.bottom);
    return a.left < a.right && a.top < a.bottom;
}

// The precondition of the block copies and fills, which do no bounds checks of their own. Empty
// and inverted rectangles fail too, so the widths and heights computed afterwards are at least 1
// and can be used as divisors.
bool rectInside(const RECT& r, Image& image)
{
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           r.right <= static_cast<LONG>(image.width()) && r.bottom <= static_cast<LONG>(image.height());
}

// Block-grid edges (or the image's edge) for compressed copies.
bool blockAligned(const RECT& r, Image& image)
{
    // A compressed block can't be split, so an edge must fall on the block grid or on the image's
    // own edge, where the last block may be partly used. With 4 x 4 blocks and an image 10 wide, a
    // right edge of 8 or 10 passes and 6 fails. Left and top pass 0 as the limit, which is already
    // on the grid, so they have no such exception.
    const FormatInfo& f = image.info();
    auto ok = [](LONG v, UINT block, UINT limit) { return v % static_cast<LONG>(block) == 0 || v == static_cast<LONG>(limit); };
    return ok(r.left, f.blockWidth, 0) && ok(r.top, f.blockHeight, 0) && ok(r.right, f.blockWidth, image.width()) &&
           ok(r.bottom, f.blockHeight, image.height());
}

// Copies a rectangle of whole blocks between two images of the same format.
void copyBlocks(Image& src, const RECT& srcRect, Image& dst, LONG dstX, LONG dstY, UINT z = 0)
{
    // Both images are addressed with the source's block layout, so their formats must be equal;
    // the callers check that first, along with the bounds.
    const FormatInfo& f = src.info();
    // A format without memory has nothing to copy and no texel address to ask for.
    if (f.blockBytes == 0) return;
    UINT rows = blockRows(f, static_cast<UINT>(srcRect.bottom - srcRect.top));
    // The width is rounded up to whole blocks. For 4 x 4 blocks of 8 bytes, a width of 10 gives
    // (10 + 3) / 4 = 3 blocks, or 24 bytes per row. An uncompressed format with 1 x 1 blocks gives
    // simply width times texel size.
    UINT bytes = ((static_cast<UINT>(srcRect.right - srcRect.left) + f.blockWidth - 1) / f.blockWidth) * f.blockBytes;
    for (UINT row = 0; row < rows; ++row) {
        // Rows are counted in blocks, while texelAddress takes texel coordinates, hence the factor
        // blockHeight. Asking for each row's address separately lets source and destination have
        // different row pitches.
        const uint8_t* s = src.texelAddress(static_cast<UINT>(srcRect.left), static_cast<UINT>(srcRect.top) + row * f.blockHeight, z);
        uint8_t* d = dst.texelAddress(static_cast<UINT>(dstX), static_cast<UINT>(dstY) + row * f.blockHeight, z);
        std::memmove(d, s, bytes);
    }
}

// Repeats one encoded texel over a rectangle. It steps by blockBytes for each texel across, which
// is right for uncompressed formats only, and it relies on the caller to have clipped the
// rectangle to the image.
void fillTexels(Image& image, const RECT& r, const uint8_t* texel)
{
    UINT size = image.info().blockBytes;
    for (LONG y = r.top; y < r.bottom; ++y) {
        uint8_t* row = image.texelAddress(static_cast<UINT>(r.left), static_cast<UINT>(y));
        for (LONG x = r.left; x < r.right; ++x, row += size) std::memcpy(row, texel, size);
    }
}

// Splits a packed 0xAARRGGBB colour into red, green, blue, alpha order in the range 0 to 1, the
// order encodeTexels is given. 0x80FF0000 becomes {1, 0, 0, 0.502}.
void colourToRgba(D3DCOLOR c, float rgba[4])
{
    rgba[0] = ((c >> 16) & 0xFF) / 255.0f;
    rgba[1] = ((c >> 8) & 0xFF) / 255.0f;
    rgba[2] = (c & 0xFF) / 255.0f;
    rgba[3] = (c >> 24) / 255.0f;
}

}  // namespace

// Folds Direct3D's two separate sampler ranges into one dense array index. Pixel samplers 0 to 15
// keep their number; the displacement-map sampler 256 becomes 16 and the vertex samplers 257 to
// 260 become 17 to 20. The numbers between and beyond give -1, which callers must test before
// indexing.
int samplerSlot(DWORD sampler)
{
    if (sampler < 16) return static_cast<int>(sampler);
    if (sampler >= D3DDMAPSAMPLER && sampler <= D3DVERTEXTEXTURESAMPLER3) return static_cast<int>(16 + sampler - D3DDMAPSAMPLER);
    return -1;
}

// Bytes one vertex element occupies. submitDraw adds this to the element's offset to find the last
// byte a draw may read, so a size that is too small here would let a draw past its bounds check.
UINT declTypeSize(BYTE type)
{
    switch (type) {
    case D3DDECLTYPE_FLOAT1: return 4;
    case D3DDECLTYPE_FLOAT2: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    case D3DDECLTYPE_SHORT4:
    case D3DDECLTYPE_SHORT4N:
    case D3DDECLTYPE_USHORT4N:
    case D3DDECLTYPE_FLOAT16_4: return 8;
    case D3DDECLTYPE_UNUSED: return 0;
    default: return 4;  // colour, ubyte4, short2, ushort2n, udec3, dec3n, float16_2
    }
}

// Number of vertices, or of indices for an indexed draw, that the primitives consume. Lists use a
// fixed number each, while strips and fans share vertices: 4 triangles need 12 as a list and 6 as
// a strip. An unknown type gives 0, which submitDraw reads as an error when the primitive count is
// not 0.
UINT verticesForPrimitives(D3DPRIMITIVETYPE type, UINT count)
{
    switch (type) {
    case D3DPT_POINTLIST: return count;
    case D3DPT_LINELIST: return count * 2;
    case D3DPT_LINESTRIP: return count + 1;
    case D3DPT_TRIANGLELIST: return count * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return count + 2;
    default: return 0;
    }
}

// Gives null both for a null pointer and for a device of another implementation, so the test hooks
// can ignore such devices.
Device* deviceOf(IDirect3DDevice9* device)
{
    return device ? dynamic_cast<Device*>(device) : nullptr;
}

// ---- life -----------------------------------------------------------------------------------------------

Device::Device(Direct3D* d3d, UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags) : m_d3d(d3d)
{
    // The device keeps the Direct3D object alive for its own lifetime; the destructor gives this
    // reference back. No swap chain or state exists yet: initialize must succeed before the device
    // is used.
    m_d3d->AddRef();
    m_creation = D3DDEVICE_CREATION_PARAMETERS{adapter, type, focusWindow, behaviorFlags};
}

// Tears down in dependency order: first the renderer, which may still have drawing to finish, then
// the bindings, then the swap chain and depth buffer those bindings could point to.
Device::~Device()
{
    m_renderer.reset();  // finishes what is still recorded while the targets exist
    // Leaving full screen gives the desktop back its own mode, as releasing a device does.
    if (m_swapChain && !m_present.Windowed)
        Win32SetDisplayFullscreen(m_present.hDeviceWindow ? m_present.hDeviceWindow : m_creation.hFocusWindow, FALSE, 0, 0);
    // The bindings hold internal references, which are dropped by hand because DeviceState stores
    // plain pointers. Clearing the state afterwards leaves no dangling pointers for the steps that
    // follow.
    releaseState(m_state);
    m_state = DeviceState{};
    for (Surface*& rt : m_renderTargets) {
        if (rt) rt->internalRelease();
        rt = nullptr;
    }
    if (m_depthStencil) m_depthStencil->internalRelease();
    m_depthStencil = nullptr;
    // This deletes the automatic depth surface outright, whatever its count, so the depth-stencil
    // binding has to be released before it.
    destroySwapChain();
    delete m_swapChain;
    m_d3d->Release();
}

// Checks the parameters and fills in defaults in place. It may already have changed some fields
// when it fails, so initialize and Reset hand it a copy and write that copy back to the caller on
// success.
HRESULT Device::validatePresentParameters(D3DPRESENT_PARAMETERS& pp)
{
    HWND window = pp.hDeviceWindow ? pp.hDeviceWindow : m_creation.hFocusWindow;
    if (pp.Windowed) {
        RECT client{};
        // Just the missing dimension is taken from the client area, so a caller may fix one and
        // leave the other 0. An empty client area gives 1 rather than 0. If the window can't be
        // queried, the zero stays and is refused below.
        if ((pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0) && GetClientRect(window, &client)) {
            if (pp.BackBufferWidth == 0) pp.BackBufferWidth = static_cast<UINT>(std::max<LONG>(1, client.right));
            if (pp.BackBufferHeight == 0) pp.BackBufferHeight = static_cast<UINT>(std::max<LONG>(1, client.bottom));
        }
        if (pp.BackBufferFormat == D3DFMT_UNKNOWN) pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    }
    // Full-screen parameters get no default size, so a zero width or height is refused here.
    if (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0 || pp.BackBufferWidth > 16384 || pp.BackBufferHeight > 16384)
        return D3DERR_INVALIDCALL;
    // A count of 0 is read as one back buffer and reported back as 1.
    if (pp.BackBufferCount == 0) pp.BackBufferCount = 1;
    if (pp.BackBufferCount > D3DPRESENT_BACK_BUFFERS_MAX) return D3DERR_INVALIDCALL;
    if (pp.SwapEffect < D3DSWAPEFFECT_DISCARD || pp.SwapEffect > D3DSWAPEFFECT_COPY) return D3DERR_INVALIDCALL;
    // With the copy swap effect, presenting leaves the back buffer's content in place, which has a
    // meaning just for a single buffer.
    if (pp.SwapEffect == D3DSWAPEFFECT_COPY && pp.BackBufferCount != 1) return D3DERR_INVALIDCALL;
    if (pp.MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;  // one sample per pixel only
    if (FAILED(m_d3d->CheckDeviceType(m_creation.AdapterOrdinal, m_creation.DeviceType, D3DFMT_X8R8G8B8,
                                      pp.BackBufferFormat, pp.Windowed)))
        return D3DERR_INVALIDCALL;
    if (pp.EnableAutoDepthStencil) {
        const FormatInfo* depth = formatInfo(pp.AutoDepthStencilFormat);
        if (!depth || !depth->depth) return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

// The second half of construction. Nothing is created until the parameters pass, so a failure here
// leaves a device without a swap chain.
HRESULT Device::initialize(D3DPRESENT_PARAMETERS* parameters)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3DPRESENT_PARAMETERS pp = *parameters;
    HRESULT hr = validatePresentParameters(pp);
    if (FAILED(hr)) return hr;
    *parameters = pp;  // the defaults filled in are reported back, as Direct3D 9 does
    hr = createSwapChain(pp);
    if (FAILED(hr)) return hr;
    // Must follow createSwapChain, because the default state binds back buffer 0 and the automatic
    // depth surface and takes its viewport from the stored presentation parameters.
    resetState();
    return D3D_OK;
}

// Builds what depends on the presentation parameters. The SwapChain object is made once and
// afterwards reconfigured, so it keeps its identity across a Reset. The depth surface is made anew
// and its old pointer overwritten, so a previous one must have gone through destroySwapChain
// first.
HRESULT Device::createSwapChain(D3DPRESENT_PARAMETERS& pp)
{
    m_present = pp;
    if (!m_swapChain) m_swapChain = new SwapChain(this);
    m_swapChain->configure(pp);
    if (pp.EnableAutoDepthStencil)
        m_autoDepth = new Surface(this, pp.AutoDepthStencilFormat, pp.BackBufferWidth, pp.BackBufferHeight,
                                  D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT,
                                  pp.AutoDepthStencilFormat == D3DFMT_D16_LOCKABLE ||
                                      pp.AutoDepthStencilFormat == D3DFMT_D32F_LOCKABLE,
                                  true);
    HWND window = pp.hDeviceWindow ? pp.hDeviceWindow : m_creation.hFocusWindow;
    // The size is the back buffer's, so a full-screen display mode matches what is presented.
    Win32SetDisplayFullscreen(window, pp.Windowed ? FALSE : TRUE, static_cast<int>(pp.BackBufferWidth),
                              static_cast<int>(pp.BackBufferHeight));
    return D3D_OK;
}

// Empties the swap chain by configuring it with zeroed parameters, but keeps the object itself;
// only the destructor deletes it. Callers release the target and depth bindings first, and Reset
// also makes sure that the application holds none of these surfaces.
void Device::destroySwapChain()
{
    if (m_swapChain) {
        D3DPRESENT_PARAMETERS empty{};
        m_swapChain->configure(empty);
    }
    delete m_autoDepth;
    m_autoDepth = nullptr;
}

// Puts the device into its initial state: default render and sampler states, no resources bound,
// back buffer 0 and the automatic depth surface as targets, and a viewport and scissor rectangle
// that cover the back buffer. An open scene is forgotten, so drawing needs a new BeginScene.
void Device::resetState()
{
    releaseState(m_state);
    m_state = DeviceState{};
    defaultRenderStates(m_state.renderStates, m_autoDepth != nullptr);
    for (auto& s : m_state.samplerStates) defaultSamplerStates(s);
    for (Surface*& rt : m_renderTargets) {
        if (rt) rt->internalRelease();
        rt = nullptr;
    }
    if (m_depthStencil) m_depthStencil->internalRelease();
    m_depthStencil = nullptr;
    // The loop above emptied each slot, so bind has no old surface to release here. Targets beyond
    // the first stay unbound until SetRenderTarget.
    bind(m_renderTargets[0], m_swapChain->backBuffer(0));
    // Without an automatic depth surface this binds null, and the application must set its own
    // before it clears depth.
    bind(m_depthStencil, m_autoDepth);
    m_state.viewport = D3DVIEWPORT9{0, 0, m_present.BackBufferWidth, m_present.BackBufferHeight, 0.0f, 1.0f};
    m_state.scissor = RECT{0, 0, static_cast<LONG>(m_present.BackBufferWidth), static_cast<LONG>(m_present.BackBufferHeight)};
    m_inScene = false;
}

// Answers for the device interface and IUnknown. The returned pointer carries a reference the
// caller must release; for another interface the output is set to null.
HRESULT Device::QueryInterface(REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    if (riid == IID_IDirect3DDevice9 || riid == IID_IUnknown) {
        *object = static_cast<IDirect3DDevice9*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG Device::AddRef() { return m_references.fetch_add(1) + 1; }

// fetch_sub returns the count before the subtraction, so the caller that takes it from 1 to 0 is
// the one that deletes the device. The remaining count is held in a local because the members are
// gone by the time it is returned.
ULONG Device::Release()
{
    ULONG left = m_references.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
}

// Keeps the set of default-pool objects that Reset looks through for ones still held from outside.
// The set stores plain pointers and takes no reference, so an object must be removed by
// forgetDefaultPool before it is destroyed.
void Device::trackDefaultPool(ObjectCore* object)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_defaultPool.insert(object);
}

void Device::forgetDefaultPool(ObjectCore* object)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_defaultPool.erase(object);
}

// Drives the cooperative level. Losing the device gives DEVICELOST; restoring it gives
// DEVICENOTRESET and not D3D_OK, because a successful Reset is still required. Restoring a device
// that is not lost changes nothing.
void Device::setLost(bool lost)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (lost) m_coop = D3DERR_DEVICELOST;
    else if (m_coop == D3DERR_DEVICELOST) m_coop = D3DERR_DEVICENOTRESET;
}

HRESULT Device::TestCooperativeLevel()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_coop;
}

// A fixed answer of 512 MiB; it doesn't shrink as resources are created.
UINT Device::GetAvailableTextureMem() { return 512u << 20; }
HRESULT Device::EvictManagedResources() { return D3D_OK; }

// Hands out a reference the caller must release, separate from the one the device itself holds.
HRESULT Device::GetDirect3D(IDirect3D9** direct3D)
{
    if (!direct3D) return D3DERR_INVALIDCALL;
    *direct3D = m_d3d;
    m_d3d->AddRef();
    return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps)
{
    return m_d3d->GetDeviceCaps(m_creation.AdapterOrdinal, m_creation.DeviceType, caps);
}

// The device has a single swap chain, number 0, so any other index is an error; GetSwapChain and
// GetBackBuffer keep the same rule.
HRESULT Device::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode)
{
    if (swapChain != 0 || !mode) return D3DERR_INVALIDCALL;
    return m_swapChain->GetDisplayMode(mode);
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters)
{
    if (!parameters) return D3DERR_INVALIDCALL;
    *parameters = m_creation;
    return D3D_OK;
}

HRESULT Device::GetSwapChain(UINT swapChain, IDirect3DSwapChain9** returned)
{
    if (!returned) return D3DERR_INVALIDCALL;
    *returned = nullptr;
    if (swapChain != 0) return D3DERR_INVALIDCALL;
    *returned = m_swapChain;
    m_swapChain->AddRef();
    return D3D_OK;
}

UINT Device::GetNumberOfSwapChains() { return 1; }

// Rebuilds the swap chain and default state for new presentation parameters. The steps are ordered
// so that a refusal leaves bindings and surfaces as they were: the checks come first, and nothing
// is released until they have passed.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* presentationParameters)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    finishDrawing();
    if (!presentationParameters) return D3DERR_INVALIDCALL;
    // A device that is still lost can't be reset; the caller has to wait until
    // TestCooperativeLevel answers DEVICENOTRESET. The cooperative level is left as it is.
    if (m_coop == D3DERR_DEVICELOST) return D3DERR_DEVICELOST;
    D3DPRESENT_PARAMETERS pp = *presentationParameters;
    // Counts references held from outside, not the device's own bindings. A default-pool texture
    // that is merely bound doesn't block the reset, since its binding is dropped below, but one
    // the application has not released does.
    bool outstanding = m_swapChain->anyHeld() || (m_autoDepth && m_autoDepth->externalCount() > 0);
    for (ObjectCore* object : m_defaultPool)
        if (object->externalCount() > 0) outstanding = true;
    if (outstanding || FAILED(validatePresentParameters(pp))) {
        // As in Direct3D 9, a failed reset leaves the device waiting for a good one.
        m_coop = D3DERR_DEVICENOTRESET;
        return D3DERR_INVALIDCALL;
    }
    *presentationParameters = pp;
    // Dropping the bindings frees the default-pool objects nobody holds any more.
    releaseState(m_state);
    // Clearing the pointers matters because resetState calls releaseState on m_state again.
    // Without this line the internal references would be released twice.
    m_state = DeviceState{};
    for (Surface*& rt : m_renderTargets) {
        if (rt) rt->internalRelease();
        rt = nullptr;
    }
    if (m_depthStencil) m_depthStencil->internalRelease();
    m_depthStencil = nullptr;
    destroySwapChain();
    // The depth surface was deleted and its pointer cleared just before, so the new one replaces
    // nothing. createSwapChain has no failing path, so its result needs no test.
    createSwapChain(pp);
    resetState();
    // The device counts as usable once the new targets and default state are in place. This also
    // ends the DEVICENOTRESET state left by a lost device or a failed reset.
    m_coop = D3D_OK;
    return D3D_OK;
}

HRESULT Device::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride, const void* dirtyRegion)
{
    return m_swapChain->Present(sourceRect, destRect, destWindowOverride, dirtyRegion, 0);
}

HRESULT Device::GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface)
{
    if (swapChain != 0) return D3DERR_INVALIDCALL;
    return m_swapChain->GetBackBuffer(backBuffer, type, surface);
}

// ---- resource creation ----------------------------------------------------------------------------------

namespace {

// Usage and pool rules shared by every texture kind.
HRESULT checkTextureUsage(DWORD usage, D3DPOOL pool)
{
    // The pools are numbered in sequence with scratch last, so one comparison refuses values
    // beyond the enumeration.
    if (pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
    // Surfaces the device renders into must live in the default pool, the one Reset has to see
    // empty. A texture can't be a colour and a depth target at once.
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) && (usage & D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_AUTOGENMIPMAP) && pool == D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// Levels 0 means the whole chain; auto-generated mips always make the whole chain (only level 0
// is visible).
HRESULT resolveLevels(UINT& levels, DWORD usage, UINT width, UINT height, UINT depth)
{
    // Changes levels in place to the real number of levels. With automatic mipmaps a request of 0
    // or 1 becomes the whole chain and 2 or more is refused. Without them 0 becomes the whole
    // chain, and a request longer than the chain is refused.
    UINT full = fullChainLength(width, height, depth);
    if (usage & D3DUSAGE_AUTOGENMIPMAP) {
        if (levels > 1) return D3DERR_INVALIDCALL;
        levels = full;
        return D3D_OK;
    }
    if (levels == 0) levels = full;
    return levels <= full ? D3D_OK : D3DERR_INVALIDCALL;
}

// The usage bits that decide whether a format is supported. Other bits, such as dynamic or
// write-only, concern how memory is used and are masked out before the format query.
const DWORD kCreationUsages = D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_AUTOGENMIPMAP | D3DUSAGE_DMAP;

}  // namespace

// The pattern shared by the creation calls: the output is set to null before the arguments are
// checked, so a failed call never leaves a stale pointer with the caller, and the object is made
// under the device lock. Shared handles are refused.
HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, HANDLE* sharedHandle)
{
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (sharedHandle || width == 0 || height == 0 || width > 8192 || height > 8192) return D3DERR_INVALIDCALL;
    // resolveLevels rewrites levels, so the constructor below receives the resolved count and
    // never 0.
    if (FAILED(checkTextureUsage(usage, pool)) || FAILED(resolveLevels(levels, usage, width, height, 1)))
        return D3DERR_INVALIDCALL;
    // Scratch textures are never used by the device, so they skip its format query. They still
    // need a format that formatInfo knows, since their memory is laid out from it.
    if (pool != D3DPOOL_SCRATCH && !Direct3D::supports(usage & kCreationUsages, D3DRTYPE_TEXTURE, format))
        return D3DERR_INVALIDCALL;
    if (!formatInfo(format)) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *texture = new Texture(this, width, height, levels, usage, format, pool);
    return D3D_OK;
}

// Works as CreateTexture does, with depth as a third dimension in the size and mip-chain checks.
// The limit is 2048 on each axis, and depth formats are refused even in the scratch pool.
HRESULT Device::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                    D3DPOOL pool, IDirect3DVolumeTexture9** volumeTexture, HANDLE* sharedHandle)
{
    if (!volumeTexture) return D3DERR_INVALIDCALL;
    *volumeTexture = nullptr;
    if (sharedHandle || width == 0 || height == 0 || depth == 0 || width > 2048 || height > 2048 || depth > 2048)
        return D3DERR_INVALIDCALL;
    if (FAILED(checkTextureUsage(usage, pool)) || FAILED(resolveLevels(levels, usage, width, height, depth)))
        return D3DERR_INVALIDCALL;
    if (pool != D3DPOOL_SCRATCH && !Direct3D::supports(usage & kCreationUsages, D3DRTYPE_VOLUMETEXTURE, format))
        return D3DERR_INVALIDCALL;
    if (!formatInfo(format) || formatInfo(format)->depth) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *volumeTexture = new VolumeTexture(this, width, height, depth, levels, usage, format, pool);
    return D3D_OK;
}

// The faces are square, so the single edge length stands for width and height when the mip chain
// is measured.
HRESULT Device::CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** cubeTexture, HANDLE* sharedHandle)
{
    if (!cubeTexture) return D3DERR_INVALIDCALL;
    *cubeTexture = nullptr;
    if (sharedHandle || edgeLength == 0 || edgeLength > 8192) return D3DERR_INVALIDCALL;
    if (FAILED(checkTextureUsage(usage, pool)) || FAILED(resolveLevels(levels, usage, edgeLength, edgeLength, 1)))
        return D3DERR_INVALIDCALL;
    if (pool != D3DPOOL_SCRATCH && !Direct3D::supports(usage & kCreationUsages, D3DRTYPE_CUBETEXTURE, format))
        return D3DERR_INVALIDCALL;
    if (!formatInfo(format)) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *cubeTexture = new CubeTexture(this, edgeLength, levels, usage, format, pool);
    return D3D_OK;
}

// Buffers can't be in the scratch pool, because the device has to read them. A dynamic managed
// buffer is refused, as it is for textures.
HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer9** vertexBuffer, HANDLE* sharedHandle)
{
    if (!vertexBuffer) return D3DERR_INVALIDCALL;
    *vertexBuffer = nullptr;
    if (sharedHandle || length == 0 || pool > D3DPOOL_SCRATCH || pool == D3DPOOL_SCRATCH ||
        ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED))
        return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *vertexBuffer = new VertexBuffer(this, length, usage, D3DFMT_VERTEXDATA, fvf, pool);
    return D3D_OK;
}

// Just the 16-bit and 32-bit index formats are accepted, so submitDraw can take a format other
// than INDEX32 to mean 2 bytes per index.
HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** indexBuffer, HANDLE* sharedHandle)
{
    if (!indexBuffer) return D3DERR_INVALIDCALL;
    *indexBuffer = nullptr;
    if (sharedHandle || length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) ||
        pool >= D3DPOOL_SCRATCH || ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED))
        return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *indexBuffer = new IndexBuffer(this, length, usage, format, 0, pool);
    return D3D_OK;
}

// The surface goes to the default pool and so has to be released before a Reset. Multisampling is
// refused, as validatePresentParameters refuses it for the back buffers.
HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                   DWORD multisampleQuality, BOOL lockable, IDirect3DSurface9** surface,
                                   HANDLE* sharedHandle)
{
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (sharedHandle || width == 0 || height == 0 || width > 8192 || height > 8192 ||
        multiSample != D3DMULTISAMPLE_NONE || multisampleQuality != 0)
        return D3DERR_INVALIDCALL;
    if (!Direct3D::supports(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, format)) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *surface = new Surface(this, format, width, height, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, lockable != FALSE, false);
    return D3D_OK;
}

// The unnamed BOOL is the discard flag, which has no effect here. A depth surface can be locked
// just when its format is one of the two lockable ones; createSwapChain applies the same rule to
// the automatic depth surface.
HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                          DWORD multisampleQuality, BOOL, IDirect3DSurface9** surface,
                                          HANDLE* sharedHandle)
{
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (sharedHandle || width == 0 || height == 0 || width > 8192 || height > 8192 ||
        multiSample != D3DMULTISAMPLE_NONE || multisampleQuality != 0)
        return D3DERR_INVALIDCALL;
    if (!Direct3D::supports(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, format)) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    bool lockable = format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D32F_LOCKABLE;
    *surface = new Surface(this, format, width, height, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, lockable, false);
    return D3D_OK;
}

// A plain surface is made lockable and with no usage bits, so it can't be set as a render target
// or depth surface. Depth formats and formats without memory are refused, as is the managed pool.
HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, HANDLE* sharedHandle)
{
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    const FormatInfo* info = formatInfo(format);
    if (sharedHandle || width == 0 || height == 0 || width > 16384 || height > 16384 || pool == D3DPOOL_MANAGED ||
        pool > D3DPOOL_SCRATCH || !info || info->depth || info->blockBytes == 0)
        return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *surface = new Surface(this, format, width, height, 0, pool, true, false);
    return D3D_OK;
}

// ---- copies ---------------------------------------------------------------------------------------------------

HRESULT Device::UpdateSurface(IDirect3DSurface9* sourceSurface, const RECT* sourceRect,
                              IDirect3DSurface9* destinationSurface, const POINT* destPoint)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Drawing is recorded and carried out later, so what was recorded has to be finished before
    // the copy changes texels. Otherwise an earlier draw could see the new content. The other copy
    // calls do the same.
    finishDrawing();
    Surface* src = ours<Surface>(sourceSurface);
    Surface* dst = ours<Surface>(destinationSurface);
    if (!src || !dst || src->pool() != D3DPOOL_SYSTEMMEM || dst->pool() != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    Image& si = src->image();
    Image& di = dst->image();
    // The copy moves raw blocks and converts nothing, so the formats must match exactly. A locked
    // surface is refused because the application may be reading or writing its memory.
    if (si.format() != di.format() || si.info().depth || si.locked || di.locked) return D3DERR_INVALIDCALL;
    RECT sr = sourceRect ? *sourceRect : surfaceRect(si);
    LONG dx = destPoint ? destPoint->x : 0, dy = destPoint ? destPoint->y : 0;
    // The destination rectangle takes its size from the source rectangle, since this call never
    // scales. Both are checked, as a rectangle inside the source can still overhang the
    // destination.
    RECT dr{dx, dy, dx + (sr.right - sr.left), dy + (sr.bottom - sr.top)};
    if (!rectInside(sr, si) || !rectInside(dr, di)) return D3DERR_INVALIDCALL;
    if (si.info().compressed && (!blockAligned(sr, si) || !blockAligned(dr, di))) return D3DERR_INVALIDCALL;
    // The lost state is tested after the arguments, so an invalid call is reported as such even on
    // a lost device.
    if (m_coop != D3D_OK) return D3DERR_DEVICELOST;
    copyBlocks(si, sr, di, dx, dy);
    dst->contentChanged(&dr);
    return D3D_OK;
}

// Uploads the dirty part of a system-memory texture to a default-pool one, level by level and face
// by face. The destination may be smaller: its top level is then matched with a lower mip level of
// the source.
HRESULT Device::UpdateTexture(IDirect3DBaseTexture9* sourceTexture, IDirect3DBaseTexture9* destinationTexture)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    finishDrawing();
    TextureData* src = textureData(sourceTexture);
    TextureData* dst = textureData(destinationTexture);
    if (!src || !dst || src->pool() != D3DPOOL_SYSTEMMEM || dst->pool() != D3DPOOL_DEFAULT ||
        src->textureType() != dst->textureType() || src->format() != dst->format())
        return D3DERR_INVALIDCALL;
    UINT srcLevels = src->levelCount();
    // With automatic mipmaps only the top level is uploaded; the lower ones are derived and not
    // taken from the source.
    UINT dstLevels = dst->autoGenMipmaps() ? 1 : dst->levelCount();
    if (srcLevels < dstLevels) return D3DERR_INVALIDCALL;
    // The source level whose size is the destination's top level.
    UINT skip = 0;
    while (skip < srcLevels && src->image(0, skip).width() > dst->image(0, 0).width()) ++skip;
    // For a source 256 wide and a destination 64 wide, skip is 2. The source must have enough
    // levels left after the skipped ones. If no level was narrow enough, skip equals srcLevels and
    // the sum is too large, so that case ends here as well.
    if (skip + dstLevels > srcLevels) return D3DERR_INVALIDCALL;
    // The search above compares widths alone, so each pair of levels is now checked in full. Doing
    // this before the first copy means that a mismatch can't leave the destination half updated.
    // One face is enough, because the faces of a cube have equal sizes.
    for (UINT level = 0; level < dstLevels; ++level) {
        Image& s = src->image(0, skip + level);
        Image& d = dst->image(0, level);
        if (s.width() != d.width() || s.height() != d.height() || s.depth() != d.depth()) return D3DERR_INVALIDCALL;
    }
    if (m_coop != D3D_OK) return D3DERR_DEVICELOST;
    // Nothing was written to the source since its last upload, so the destination is left
    // untouched.
    if (!src->dirty()) return D3D_OK;
    const D3DBOX box = src->dirtyBox();
    for (UINT face = 0; face < dst->faceCount(); ++face) {
        for (UINT level = 0; level < dstLevels; ++level) {
            // The dirty box is in the coordinates of the source's top level, so it has to be
            // scaled down by the skipped levels as well as by the level itself.
            UINT shift = skip + level;
            Image& s = src->image(face, skip + level);
            Image& d = dst->image(face, level);
            const FormatInfo& f = s.info();
            // The dirty box at this level, widened to whole blocks.
            UINT left = (box.Left >> shift) / f.blockWidth * f.blockWidth;
            UINT top = (box.Top >> shift) / f.blockHeight * f.blockHeight;
            // The right and bottom edges are rounded up twice, first to a texel of this level and
            // then to a whole block. With shift 1 and blocks 4 wide, a dirty span of 5 to 9
            // becomes left 2, widened to 0, and right 5, widened to 8. Rounding down would lose
            // texels at the edge. The min keeps a level smaller than a block within its own size.
            UINT right = std::min(s.width(), ((((box.Right + (1u << shift) - 1) >> shift) + f.blockWidth - 1) / f.blockWidth) * f.blockWidth);
            UINT bottom = std::min(s.height(), ((((box.Bottom + (1u << shift) - 1) >> shift) + f.blockHeight - 1) / f.blockHeight) * f.blockHeight);
            UINT front = box.Front >> shift;
            // At least one slice is copied, even where the box has shrunk to less than a slice.
            // Slices are not grouped into blocks, so depth needs no block rounding.
            UINT back = std::min(s.depth(), std::max(front + 1, (box.Back + (1u << shift) - 1) >> shift));
            if (left >= right || top >= bottom) continue;
            RECT r{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right), static_cast<LONG>(bottom)};
            for (UINT z = front; z < back; ++z) copyBlocks(s, r, d, r.left, r.top, z);
            // Reports the new content first to the image and then to the texture, with the box in
            // the coordinates of the destination level.
            d.changed();
            D3DBOX changedBox{left, top, right, bottom, front, back};
            dst->levelChanged(face, level, &changedBox, true);
        }
    }
    // The dirty record belongs to the source, not to the pair. A second call with the same source
    // copies nothing until the source is marked dirty again, even if the destination is a
    // different texture.
    src->clearDirty();
    return D3D_OK;
}

// Reads a render target back into system memory. The sizes and formats must be equal, because the
// whole surface is copied block for block.
HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The recorded draws have to reach the target first, or the copy would return an older
    // picture.
    finishDrawing();
    Surface* src = ours<Surface>(renderTarget);
    Surface* dst = ours<Surface>(destSurface);
    if (!src || !dst || !(src->usage() & D3DUSAGE_RENDERTARGET) || dst->pool() != D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    Image& si = src->image();
    Image& di = dst->image();
    if (si.format() != di.format() || si.width() != di.width() || si.height() != di.height() || di.locked)
        return D3DERR_INVALIDCALL;
    if (m_coop != D3D_OK) return D3DERR_DEVICELOST;
    copyBlocks(si, surfaceRect(si), di, 0, 0);
    dst->contentChanged();
    return D3D_OK;
}

// Copies between default-pool surfaces, with scaling and format conversion where needed. Equal
// formats and sizes take the direct block copy; other cases decode the source to floats, sample it
// and encode each destination row.
HRESULT Device::StretchRect(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destSurface,
                            const RECT* destRect, D3DTEXTUREFILTERTYPE filter)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    finishDrawing();
    Surface* src = ours<Surface>(sourceSurface);
    Surface* dst = ours<Surface>(destSurface);
    if (!src || !dst || src->pool() != D3DPOOL_DEFAULT || dst->pool() != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    // The destination is a render target or a plain surface, never an ordinary texture level.
    if (dst->texture() && !(dst->usage() & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    if (filter != D3DTEXF_NONE && filter != D3DTEXF_POINT && filter != D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
    Image& si = src->image();
    Image& di = dst->image();
    // The destination can't be compressed, since the rows are encoded one texel line at a time. A
    // compressed source is fine: it is decoded through rgba().
    if (si.locked || di.locked || di.info().compressed || si.info().blockBytes == 0) return D3DERR_INVALIDCALL;
    RECT sr = sourceRect ? *sourceRect : surfaceRect(si);
    RECT dr = destRect ? *destRect : surfaceRect(di);
    if (!rectInside(sr, si) || !rectInside(dr, di)) return D3DERR_INVALIDCALL;
    // Within one surface the two rectangles must not overlap, because the copy reads the source
    // while it writes the destination. The test works on a copy, as intersect changes its first
    // argument.
    if (src == dst) {
        RECT overlap = sr;
        if (intersect(overlap, dr)) return D3DERR_INVALIDCALL;
    }
    bool depth = si.info().depth || di.info().depth;
    if (depth) {
        // Depth buffers copy whole, unscaled, between equal formats, outside a scene.
        if (si.format() != di.format() || sourceRect || destRect || si.width() != di.width() ||
            si.height() != di.height() || m_inScene)
            return D3DERR_INVALIDCALL;
    }
    if (m_coop != D3D_OK) return D3DERR_DEVICELOST;
    if (di.info().blockBytes == 0) return D3D_OK;  // a target without memory
    LONG sw = sr.right - sr.left, sh = sr.bottom - sr.top, dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    if (si.format() == di.format() && sw == dw && sh == dh && !si.info().compressed) {
        copyBlocks(si, sr, di, dr.left, dr.top);
    } else {
        // Four floats per texel for the whole source image, not just the rectangle, so the lookups
        // below index it with the image's full width.
        const float* texels = si.rgba();
        std::vector<float> row(static_cast<size_t>(dw) * 4);
        for (LONG y = 0; y < dh; ++y) {
            for (LONG x = 0; x < dw; ++x) {
                float* out = &row[static_cast<size_t>(x) * 4];
                // Texel centres of the destination mapped into the source rectangle.
                double fx = sr.left + (x + 0.5) * sw / dw - 0.5;
                // Doubling a 2-texel height to 4 maps row 0 to 0.5 * 2 / 4 - 0.5 = -0.25, a
                // quarter texel above the first source centre. Halving 4 to 2 maps row 0 to 0.5,
                // midway between two source rows, so linear filtering averages them.
                double fy = sr.top + (y + 0.5) * sh / dh - 0.5;
                if (filter == D3DTEXF_LINEAR) {
                    double x0 = std::floor(fx), y0 = std::floor(fy);
                    double ax = fx - x0, ay = fy - y0;
                    auto at = [&](double tx, double ty, int c) {
                        // Samples are clamped to the source rectangle and not to the image, so
                        // filtering at an edge repeats the edge texel and doesn't mix in texels
                        // from outside the requested area. At -0.25 both neighbours, -1 and 0, end
                        // up as the first texel.
                        LONG cx = std::clamp<LONG>(static_cast<LONG>(tx), sr.left, sr.right - 1);
                        LONG cy = std::clamp<LONG>(static_cast<LONG>(ty), sr.top, sr.bottom - 1);
                        return texels[(static_cast<size_t>(cy) * si.width() + cx) * 4 + c];
                    };
                    for (int c = 0; c < 4; ++c)
                        out[c] = static_cast<float>((1 - ay) * ((1 - ax) * at(x0, y0, c) + ax * at(x0 + 1, y0, c)) +
                                                    ay * ((1 - ax) * at(x0, y0 + 1, c) + ax * at(x0 + 1, y0 + 1, c)));
                } else {
                    // Adding 0.5 before the floor picks the nearest texel centre. A tie goes to
                    // the higher one: a position of 0.5 gives texel 1.
                    LONG cx = std::clamp<LONG>(static_cast<LONG>(std::floor(fx + 0.5)), sr.left, sr.right - 1);
                    LONG cy = std::clamp<LONG>(static_cast<LONG>(std::floor(fy + 0.5)), sr.top, sr.bottom - 1);
                    std::memcpy(out, &texels[(static_cast<size_t>(cy) * si.width() + cx) * 4], 4 * sizeof(float));
                }
            }
            encodeTexels(di.format(), row.data(), static_cast<size_t>(dw),
                         di.texelAddress(static_cast<UINT>(dr.left), static_cast<UINT>(dr.top + y)));
        }
    }
    // Reports just the rectangle that was written, not the whole surface.
    dst->contentChanged(&dr);
    return D3D_OK;
}

// Encodes the colour once in the surface's format and repeats it over the rectangle. Unlike the
// copy calls, it reports success on a lost device and does nothing.
HRESULT Device::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    finishDrawing();
    Surface* s = ours<Surface>(surface);
    if (!s || s->pool() != D3DPOOL_DEFAULT || (s->texture() && !(s->usage() & D3DUSAGE_RENDERTARGET))) return D3DERR_INVALIDCALL;
    Image& image = s->image();
    if (image.info().compressed || image.info().depth || image.locked) return D3DERR_INVALIDCALL;
    RECT r = rect ? *rect : surfaceRect(image);
    if (!rectInside(r, image)) return D3DERR_INVALIDCALL;
    if (m_coop != D3D_OK || image.info().blockBytes == 0) return D3D_OK;
    float rgba[4];
    colourToRgba(color, rgba);
    // Room for one texel of four 32-bit floats. Compressed and depth formats were refused above.
    uint8_t texel[16];
    encodeTexels(image.format(), rgba, 1, texel);
    fillTexels(image, r, texel);
    s->contentChanged(&r);
    return D3D_OK;
}

// ---- targets ----------------------------------------------------------------------------------------------------

template <class T>
void Device::bind(T*& slot, T* value)
{
    // The new object gets its reference before the old one loses its own. When both are the same
    // object with a single reference left, the other order would destroy it while it is being
    // bound again.
    if (value) static_cast<ObjectCore*>(value)->internalAddRef();
    T* old = slot;
    slot = value;
    if (old) static_cast<ObjectCore*>(old)->internalRelease();
}

// The common path of the setters for shaders, declarations and indices. Null unbinds the slot; an
// object that can't be cast to the expected class is refused and the old binding stays.
template <class Concrete, class Interface>
HRESULT Device::setBinding(Concrete*& slot, Interface* value)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto* object = ours<Concrete>(value);
    if (value && !object) return D3DERR_INVALIDCALL;  // not one of this device's kind
    bind(slot, object);
    return D3D_OK;
}

// The common path of the matching getters. An empty slot is a success that returns null, unlike
// GetRenderTarget and GetDepthStencilSurface, which answer D3DERR_NOTFOUND. The reference added
// here is a public one that the caller must release.
template <class Concrete, class Interface>
HRESULT Device::getBinding(Concrete* slot, Interface** out)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!out) return D3DERR_INVALIDCALL;
    *out = slot;
    if (slot) slot->AddRef();
    return D3D_OK;
}

// Does what bind does, but for a slot that holds the interface type, since several texture classes
// share it. coreOf finds the counted object behind the interface. Null on either side skips that
// step.
void Device::bindTexture(IDirect3DBaseTexture9*& slot, IDirect3DBaseTexture9* value)
{
    if (ObjectCore* core = coreOf(value)) core->internalAddRef();
    IDirect3DBaseTexture9* old = slot;
    slot = value;
    if (ObjectCore* core = coreOf(old)) core->internalRelease();
}

// The first target must always be present, while null unbinds one of the others. The checks come
// before the bind, so a refused call changes nothing.
HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* renderTarget)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Surface* s = ours<Surface>(renderTarget);
    if (index >= kMaxRenderTargets || (index == 0 && !s) || (renderTarget && !s)) return D3DERR_INVALIDCALL;
    if (s && !(s->usage() & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    bind(m_renderTargets[index], s);
    if (index == 0) {
        // A new first target resets the viewport and scissor rectangle to its size.
        Image& image = s->image();
        // Targets at other indexes leave the viewport alone. An application that wants a smaller
        // viewport has to set it after this call, since its earlier setting is lost here.
        m_state.viewport = D3DVIEWPORT9{0, 0, image.width(), image.height(), 0.0f, 1.0f};
        m_state.scissor = surfaceRect(image);
    }
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** renderTarget)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!renderTarget || index >= kMaxRenderTargets) return D3DERR_INVALIDCALL;
    *renderTarget = m_renderTargets[index];
    if (!*renderTarget) return D3DERR_NOTFOUND;
    (*renderTarget)->AddRef();
    return D3D_OK;
}

// Null is valid and leaves the device without a depth buffer; Clear then refuses the depth and
// stencil flags. A surface made without the depth-stencil usage is refused.
HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* newZStencil)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Surface* s = ours<Surface>(newZStencil);
    if ((newZStencil && !s) || (s && !(s->usage() & D3DUSAGE_DEPTHSTENCIL))) return D3DERR_INVALIDCALL;
    bind(m_depthStencil, s);
    return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** zStencilSurface)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!zStencilSurface) return D3DERR_INVALIDCALL;
    *zStencilSurface = m_depthStencil;
    if (!m_depthStencil) return D3DERR_NOTFOUND;
    m_depthStencil->AddRef();
    return D3D_OK;
}

// ---- frames -------------------------------------------------------------------------------------------------

HRESULT Device::BeginScene()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Scenes don't nest: a second BeginScene without an EndScene is an error. submitDraw refuses
    // to draw outside a scene, while Clear doesn't look at this flag.
    if (m_inScene) return D3DERR_INVALIDCALL;
    m_inScene = true;
    return D3D_OK;
}

HRESULT Device::EndScene()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_inScene) return D3DERR_INVALIDCALL;
    m_inScene = false;
    return D3D_OK;
}

// Clears the chosen buffers within the viewport. The area is first cut into clipped rectangles,
// then the clear is either recorded for the renderer or, if that isn't possible, carried out here
// directly.
HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if ((count > 0 && !rects) || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) return D3DERR_INVALIDCALL;
    // Asking for depth or stencil without a surface to hold it is an error, not a silent omission.
    // The stencil test on the next line relies on this check when it uses m_depthStencil.
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !m_depthStencil) return D3DERR_INVALIDCALL;
    if ((flags & D3DCLEAR_STENCIL) && !m_depthStencil->image().info().stencil) return D3DERR_INVALIDCALL;
    if (z < 0.0f || z > 1.0f) return D3DERR_INVALIDCALL;
    if (m_coop != D3D_OK) return D3D_OK;  // a lost device ignores drawing
    // The viewport, and the scissor rectangle when its test is on, bound every clear.
    const D3DVIEWPORT9& vp = m_state.viewport;
    RECT area{static_cast<LONG>(vp.X), static_cast<LONG>(vp.Y), static_cast<LONG>(vp.X + vp.Width),
              static_cast<LONG>(vp.Y + vp.Height)};
    if (m_state.renderStates[D3DRS_SCISSORTESTENABLE] && !intersect(area, m_state.scissor)) return D3D_OK;
    // Each of the caller's rectangles is cut to the area, and those entirely outside are dropped.
    // A count of 0 means the whole area. The list can end up empty; the clear then writes nothing
    // and still succeeds.
    std::vector<RECT> pieces;
    if (count == 0) {
        pieces.push_back(area);
    } else {
        for (DWORD i = 0; i < count; ++i) {
            RECT r{rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2};
            if (intersect(r, area)) pieces.push_back(r);
        }
    }
    // A depth clear keeps the stencil bits; while they all hold one known value, writing that
    // value over them is the same clear, and it need not read the old texels to keep them.
    Image* depth = (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) ? &m_depthStencil->image() : nullptr;
    if (depth && !(flags & D3DCLEAR_STENCIL) && depth->info().stencil && depth->uniformStencil() >= 0) {
        // Turns a depth-only clear into a combined one with the value the stencil already has. If
        // each texel holds 5, clearing depth and writing 5 leaves the same stencil as before.
        flags |= D3DCLEAR_STENCIL;
        stencil = static_cast<DWORD>(depth->uniformStencil());
    }
    // After a stencil clear its value is known everywhere if it covered the whole surface, or
    // if every texel held it already.
    int stencilAfter = depth ? depth->uniformStencil() : -1;
    if (depth && (flags & D3DCLEAR_STENCIL)) {
        // The value is cut to 8 bits, as it is for the fill further down, so the remembered value
        // matches what the texels hold.
        const int value = static_cast<uint8_t>(stencil);
        const RECT whole = surfaceRect(*depth);
        bool covered = false;
        for (const RECT& r : pieces)
            covered = covered || (r.left <= whole.left && r.top <= whole.top && r.right >= whole.right && r.bottom >= whole.bottom);
        // If the surface held 0 everywhere, clearing a part of it to 0 keeps the known value 0,
        // while clearing a part to 1 leaves a mix, recorded as -1. Clearing the whole surface to 1
        // makes the value 1 whatever was there. Coverage counts only when a single rectangle spans
        // the surface; several that do so together give -1 unless the value was already the same.
        stencilAfter = covered || stencilAfter == value ? value : -1;
    }
    // Clears are recorded among the draws and done tile by tile in their order.
    if (clearLater(pieces, flags, color, z, stencil)) {
        // The known value is updated when the clear is recorded, not when it is done, so the next
        // Clear call already sees the state that follows this one.
        if (depth) depth->setUniformStencil(stencilAfter);
        return D3D_OK;
    }
    // The direct path writes to the surfaces at once, so the draws recorded before it must be
    // finished or they would land on top of the clear.
    finishDrawing();
    if (flags & D3DCLEAR_TARGET) {
        float rgba[4];
        colourToRgba(color, rgba);
        // Each bound target is cleared, not just the first. The colour is encoded anew for each
        // one because their formats can differ. Targets without memory are passed over.
        for (Surface* target : m_renderTargets) {
            if (!target || target->image().info().blockBytes == 0) continue;
            Image& image = target->image();
            uint8_t texel[16];
            encodeTexels(image.format(), rgba, 1, texel);
            // Each rectangle is taken by value because intersect narrows it. The next target may
            // be larger and needs the original extent.
            for (RECT r : pieces)
                if (intersect(r, surfaceRect(image))) fillTexels(image, r, texel);
            target->contentChanged();
        }
    }
    if (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) {
        Image& image = m_depthStencil->image();
        // The fill describes which bits of a texel to write, so that a clear of depth or stencil
        // alone leaves the other part of a combined format unchanged.
        const TexelFill fill = depthStencilFill(image.format(), (flags & D3DCLEAR_ZBUFFER) != 0, z,
                                                       (flags & D3DCLEAR_STENCIL) != 0, static_cast<uint8_t>(stencil));
        for (RECT r : pieces) {
            if (!intersect(r, surfaceRect(image))) continue;
            for (LONG y = r.top; y < r.bottom; ++y)
                fillTexelRow(fill, image.texelAddress(static_cast<UINT>(r.left), static_cast<UINT>(y)),
                                    static_cast<size_t>(r.right - r.left));
        }
        m_depthStencil->contentChanged();
        image.setUniformStencil(stencilAfter);
    }
    return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!viewport || !m_renderTargets[0]) return D3DERR_INVALIDCALL;
    // The viewport lies within the targets. A colour target without memory (the 1 x 1 "NULL"
    // stand-in beside a depth texture) does not bound it; its depth surface does.
    Image& target = m_renderTargets[0]->image();
    UINT width = target.width(), height = target.height();
    if (m_depthStencil && target.info().blockBytes == 0) {
        width = std::max(width, m_depthStencil->image().width());
        height = std::max(height, m_depthStencil->image().height());
    }
    // The sums are made in 64 bits. In 32 bits an X of 0xFFFFFFFF with a width of 2 would wrap
    // round to 1 and pass the bounds check.
    uint64_t right = static_cast<uint64_t>(viewport->X) + viewport->Width;
    uint64_t bottom = static_cast<uint64_t>(viewport->Y) + viewport->Height;
    // The depth limits are tested in the negated form so that NaN is refused: a comparison with
    // NaN is false, and the negation makes it an error. Equal MinZ and MaxZ are allowed.
    if (right > width || bottom > height || !(viewport->MinZ >= 0.0f) || !(viewport->MaxZ <= 1.0f) ||
        viewport->MinZ > viewport->MaxZ)
        return D3DERR_INVALIDCALL;
    m_state.viewport = *viewport;
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!viewport) return D3DERR_INVALIDCALL;
    *viewport = m_state.viewport;
    return D3D_OK;
}

// Stored as given, without a check against the target. Clear intersects it with the viewport, so a
// rectangle that reaches outside does no harm there. It has an effect on clears just while the
// scissor test is on.
HRESULT Device::SetScissorRect(const RECT* rect)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!rect) return D3DERR_INVALIDCALL;
    m_state.scissor = *rect;
    return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT* rect)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!rect) return D3DERR_INVALIDCALL;
    *rect = m_state.scissor;
    return D3D_OK;
}

// ---- states ---------------------------------------------------------------------------------------------------

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The state number is used directly as an array index, so it must lie inside the table. 0 is
    // not a state. The value itself isn't checked.
    if (state <= 0 || state >= D3D9_RENDERSTATE_COUNT) return D3DERR_INVALIDCALL;
    m_state.renderStates[state] = value;
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!value || state <= 0 || state >= D3D9_RENDERSTATE_COUNT) return D3DERR_INVALIDCALL;
    *value = m_state.renderStates[state];
    return D3D_OK;
}

HRESULT Device::CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** stateBlock)
{
    if (!stateBlock) return D3DERR_INVALIDCALL;
    *stateBlock = nullptr;
    // Only whole-state blocks are offered; the partial kinds are not used here.
    if (type != D3DSBT_ALL) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto* block = new StateBlock(this);
    // The block is filled at once, so it can be applied without a Capture call by the application.
    block->Capture();
    *stateBlock = block;
    return D3D_OK;
}

// Null unbinds the slot. A texture that textureData doesn't recognise is refused, because the
// renderer could not read its images.
HRESULT Device::SetTexture(DWORD sampler, IDirect3DBaseTexture9* texture)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    int slot = samplerSlot(sampler);
    if (slot < 0 || (texture && !textureData(texture))) return D3DERR_INVALIDCALL;
    bindTexture(m_state.textures[static_cast<size_t>(slot)], texture);
    return D3D_OK;
}

HRESULT Device::GetTexture(DWORD sampler, IDirect3DBaseTexture9** texture)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    int slot = samplerSlot(sampler);
    if (!texture || slot < 0) return D3DERR_INVALIDCALL;
    *texture = m_state.textures[static_cast<size_t>(slot)];
    if (*texture) (*texture)->AddRef();
    return D3D_OK;
}

// Sampler states belong to the slot and not to the texture, so they stay in force when another
// texture is bound there.
HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    int slot = samplerSlot(sampler);
    if (slot < 0 || type <= 0 || type >= D3D9_SAMPLERSTATE_COUNT) return D3DERR_INVALIDCALL;
    m_state.samplerStates[static_cast<size_t>(slot)][type] = value;
    return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    int slot = samplerSlot(sampler);
    if (!value || slot < 0 || type <= 0 || type >= D3D9_SAMPLERSTATE_COUNT) return D3DERR_INVALIDCALL;
    *value = m_state.samplerStates[static_cast<size_t>(slot)][type];
    return D3D_OK;
}

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* vertexElements, IDirect3DVertexDeclaration9** declaration)
{
    if (!declaration) return D3DERR_INVALIDCALL;
    *declaration = nullptr;
    if (!vertexElements) return D3DERR_INVALIDCALL;
    // The elements are gathered in a local list and checked one by one, so a bad element at the
    // end leaves no object behind. The end marker isn't stored: code that reads the declaration
    // relies on the list's length.
    std::vector<D3DVERTEXELEMENT9> elements;
    for (UINT i = 0;; ++i) {
        if (i >= MAXD3DDECLLENGTH) return D3DERR_INVALIDCALL;  // no end marker
        const D3DVERTEXELEMENT9& e = vertexElements[i];
        if (e.Stream == 0xFF) break;
        // The stream number is checked here because submitDraw indexes the streams with it without
        // a further test. Offsets must be multiples of 4.
        if (e.Stream >= kMaxStreams || e.Type >= D3DDECLTYPE_UNUSED || e.Method > D3DDECLMETHOD_LOOKUPPRESAMPLED ||
            e.Usage > D3DDECLUSAGE_SAMPLE || e.UsageIndex > MAXD3DDECLUSAGEINDEX || (e.Offset & 3))
            return D3DERR_INVALIDCALL;
        // Two elements with the same usage and usage index would give a shader input two sources,
        // so a duplicate is refused. TEXCOORD 0 and TEXCOORD 1 can stand side by side.
        for (const D3DVERTEXELEMENT9& other : elements)
            if (other.Usage == e.Usage && other.UsageIndex == e.UsageIndex) return D3DERR_INVALIDCALL;
        elements.push_back(e);
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *declaration = new VertexDeclaration(this, std::move(elements));
    return D3D_OK;
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration)
{
    return setBinding(m_state.declaration, declaration);
}

HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration)
{
    return getBinding(m_state.declaration, declaration);
}

namespace {

// Validation finds the length as well: it returns the number of tokens, or 0 for code that is
// malformed or of the wrong shader kind. The tokens are copied, so the caller may free its array
// afterwards. On failure the output isn't touched, which is why the callers start it at null.
template <class ShaderClass>
HRESULT createShader(Device* device, const DWORD* function, bool pixel, ShaderClass** out)
{
    size_t count = d3d9sw::validateShaderBytecode(function, kMaxShaderTokens, pixel);
    if (count == 0) return D3DERR_INVALIDCALL;
    *out = new ShaderClass(device, std::vector<DWORD>(function, function + count));
    return D3D_OK;
}

// Registers of a file (float4 or int4 rows, or single BOOLs) and one value of one register.
template <class T, size_t W, size_t N>
constexpr size_t registersOf(const std::array<std::array<T, W>, N>&) { return N; }
// The BOOL overloads let writeConstants and readConstants treat a file of single values as
// registers of width 1. The overload is chosen from the array type at compile time.
template <size_t N>
constexpr size_t registersOf(const std::array<BOOL, N>&) { return N; }
template <class T, size_t W, size_t N>
constexpr size_t widthOf(const std::array<std::array<T, W>, N>&) { return W; }
template <size_t N>
constexpr size_t widthOf(const std::array<BOOL, N>&) { return 1; }
template <class T, size_t W, size_t N>
T load(const std::array<std::array<T, W>, N>& file, size_t r, size_t c) { return file[r][c]; }
template <size_t N>
BOOL load(const std::array<BOOL, N>& file, size_t r, size_t) { return file[r]; }
template <class T, size_t W, size_t N>
void store(std::array<std::array<T, W>, N>& file, size_t r, size_t c, T value) { file[r][c] = value; }
// Stores just TRUE or FALSE, so an application that sets a BOOL constant to 5 reads back 1.
template <size_t N>
void store(std::array<BOOL, N>& file, size_t r, size_t, BOOL value) { file[r] = value ? TRUE : FALSE; }

}  // namespace

// The common path of the constant setters. The data is laid out register after register, so with
// four values per register, register start + 2 takes data[8] to data[11].
template <class File, class T>
HRESULT Device::writeConstants(File& file, UINT start, const T* data, UINT count)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The sum is made in 64 bits so that a large start can't wrap round. The range must fit as a
    // whole: in a file of 256 registers, start 254 with count 4 is refused and registers 254 and
    // 255 are not written either. A count of 0 may come with null data.
    if ((count && !data) || static_cast<uint64_t>(start) + count > registersOf(file)) return D3DERR_INVALIDCALL;
    const size_t width = widthOf(file);
    for (UINT i = 0; i < count; ++i)
        for (size_t c = 0; c < width; ++c) store(file, start + i, c, data[i * width + c]);
    return D3D_OK;
}

// Mirrors writeConstants, with the same range check and layout, so what was set with some start
// and count is read back with the same ones.
template <class File, class T>
HRESULT Device::readConstants(File& file, UINT start, T* data, UINT count)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if ((count && !data) || static_cast<uint64_t>(start) + count > registersOf(file)) return D3DERR_INVALIDCALL;
    const size_t width = widthOf(file);
    for (UINT i = 0; i < count; ++i)
        for (size_t c = 0; c < width; ++c) data[i * width + c] = load(file, start + i, c);
    return D3D_OK;
}

// On failure the created pointer is still null, so the caller gets null together with the error.
// The last argument of createShader picks the shader kind the byte code must declare;
// CreatePixelShader passes true.
HRESULT Device::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader)
{
    if (!shader) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    VertexShader* created = nullptr;
    HRESULT hr = createShader(this, function, false, &created);
    *shader = created;
    return hr;
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader)
{
    return setBinding(m_state.vertexShader, shader);
}

HRESULT Device::GetVertexShader(IDirect3DVertexShader9** shader)
{
    return getBinding(m_state.vertexShader, shader);
}

// The constants live in the device state and not in the shader, so they survive a change of shader
// and are captured in state blocks. Each setter and getter from here on just picks the register
// file and leaves the checks to the shared templates.
HRESULT Device::SetVertexShaderConstantF(UINT start, const float* data, UINT count)
{
    return writeConstants(m_state.vertexConstantsF, start, data, count);
}
HRESULT Device::GetVertexShaderConstantF(UINT start, float* data, UINT count)
{
    return readConstants(m_state.vertexConstantsF, start, data, count);
}
HRESULT Device::SetVertexShaderConstantI(UINT start, const int* data, UINT count)
{
    return writeConstants(m_state.vertexConstantsI, start, data, count);
}
HRESULT Device::GetVertexShaderConstantI(UINT start, int* data, UINT count)
{
    return readConstants(m_state.vertexConstantsI, start, data, count);
}
HRESULT Device::SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count)
{
    return writeConstants(m_state.vertexConstantsB, start, data, count);
}
HRESULT Device::GetVertexShaderConstantB(UINT start, BOOL* data, UINT count)
{
    return readConstants(m_state.vertexConstantsB, start, data, count);
}

// Null unbinds the buffer, yet the offset and stride are still stored. Whether they fit the buffer
// is left to submitDraw, because that depends on the declaration and the vertex range of the draw.
HRESULT Device::SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* streamData, UINT offsetInBytes, UINT stride)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto* buffer = ours<VertexBuffer>(streamData);
    if (streamNumber >= kMaxStreams || (streamData && !buffer) || (offsetInBytes & 3)) return D3DERR_INVALIDCALL;
    StreamBinding& s = m_state.streams[streamNumber];
    bind(s.buffer, buffer);
    s.offset = offsetInBytes;
    s.stride = stride;
    return D3D_OK;
}

// The three outputs are required together; if one is missing, none is written. An unbound stream
// gives a null buffer and succeeds.
HRESULT Device::GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** streamData, UINT* offsetInBytes, UINT* stride)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (streamNumber >= kMaxStreams || !streamData || !offsetInBytes || !stride) return D3DERR_INVALIDCALL;
    const StreamBinding& s = m_state.streams[streamNumber];
    *streamData = s.buffer;
    if (s.buffer) s.buffer->AddRef();
    *offsetInBytes = s.offset;
    *stride = s.stride;
    return D3D_OK;
}

HRESULT Device::SetStreamSourceFreq(UINT streamNumber, UINT setting)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The setting packs a kind flag in its top bits and a count below. INDEXEDDATA with 100 splits
    // into that flag and 100. Both flags together are refused, as are a count of 0 and instance
    // data in stream 0.
    UINT kind = setting & (D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA);
    UINT count = setting & ~(D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA);
    if (streamNumber >= kMaxStreams || kind == (D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA) || count == 0 ||
        (streamNumber == 0 && kind == D3DSTREAMSOURCE_INSTANCEDATA))
        return D3DERR_INVALIDCALL;
    // The packed value is kept whole: submitDraw tests the instance flag in it, and
    // GetStreamSourceFreq returns it unchanged.
    m_state.streams[streamNumber].frequency = setting;
    return D3D_OK;
}

HRESULT Device::GetStreamSourceFreq(UINT streamNumber, UINT* setting)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (streamNumber >= kMaxStreams || !setting) return D3DERR_INVALIDCALL;
    *setting = m_state.streams[streamNumber].frequency;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indexData)
{
    return setBinding(m_state.indices, indexData);
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** indexData)
{
    return getBinding(m_state.indices, indexData);
}

HRESULT Device::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader)
{
    if (!shader) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    PixelShader* created = nullptr;
    HRESULT hr = createShader(this, function, true, &created);
    *shader = created;
    return hr;
}

// The pixel-side calls mirror the vertex-side ones, but work on their own shader slot and register
// files, so vertex constant 0 and pixel constant 0 are separate values.
HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader)
{
    return setBinding(m_state.pixelShader, shader);
}

HRESULT Device::GetPixelShader(IDirect3DPixelShader9** shader)
{
    return getBinding(m_state.pixelShader, shader);
}

HRESULT Device::SetPixelShaderConstantF(UINT start, const float* data, UINT count)
{
    return writeConstants(m_state.pixelConstantsF, start, data, count);
}
HRESULT Device::GetPixelShaderConstantF(UINT start, float* data, UINT count)
{
    return readConstants(m_state.pixelConstantsF, start, data, count);
}
HRESULT Device::SetPixelShaderConstantI(UINT start, const int* data, UINT count)
{
    return writeConstants(m_state.pixelConstantsI, start, data, count);
}
HRESULT Device::GetPixelShaderConstantI(UINT start, int* data, UINT count)
{
    return readConstants(m_state.pixelConstantsI, start, data, count);
}
HRESULT Device::SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count)
{
    return writeConstants(m_state.pixelConstantsB, start, data, count);
}
HRESULT Device::GetPixelShaderConstantB(UINT start, BOOL* data, UINT count)
{
    return readConstants(m_state.pixelConstantsB, start, data, count);
}

// ---- state capture ----------------------------------------------------------------------------------------------

void Device::retainState(const DeviceState& state)
{
    // Takes one internal reference for each object the state points to. It must name the same
    // members as releaseState: a member left out of one of the two would leak or be released too
    // often. Render targets and the depth surface are not part of DeviceState.
    for (IDirect3DBaseTexture9* t : state.textures)
        if (ObjectCore* core = coreOf(t)) core->internalAddRef();
    for (const StreamBinding& s : state.streams)
        if (s.buffer) s.buffer->internalAddRef();
    if (state.indices) state.indices->internalAddRef();
    if (state.declaration) state.declaration->internalAddRef();
    if (state.vertexShader) state.vertexShader->internalAddRef();
    if (state.pixelShader) state.pixelShader->internalAddRef();
}

void Device::releaseState(const DeviceState& state)
{
    // Drops the references retainState took, without clearing the pointers. The caller must
    // overwrite or discard the state afterwards, or the pointers could outlive their objects. Null
    // members are skipped, so a fresh state can be released.
    for (IDirect3DBaseTexture9* t : state.textures)
        if (ObjectCore* core = coreOf(t)) core->internalRelease();
    for (const StreamBinding& s : state.streams)
        if (s.buffer) s.buffer->internalRelease();
    if (state.indices) state.indices->internalRelease();
    if (state.declaration) state.declaration->internalRelease();
    if (state.vertexShader) state.vertexShader->internalRelease();
    if (state.pixelShader) state.pixelShader->internalRelease();
}

void Device::applyState(const DeviceState& state)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The new state is retained before the old one is released, so an object found in both can't
    // drop to zero in between. The plain assignment then copies pointers whose references are
    // already counted.
    retainState(state);
    releaseState(m_state);
    m_state = state;
}

StateBlock::StateBlock(Device* device) : Child(device, nullptr, false) {}

// The block holds internal references of its own, so a captured texture stays alive though the
// application has released it, until the block is destroyed or captures anew.
StateBlock::~StateBlock() { Device::releaseState(m_state); }

HRESULT StateBlock::Capture()
{
    // The lock is held throughout so that the state retained is the state copied. The order is
    // that of applyState; on the first capture the old state is empty and releasing it does
    // nothing.
    std::lock_guard<std::recursive_mutex> guard(device()->lock());
    Device::retainState(device()->state());
    Device::releaseState(m_state);
    m_state = device()->state();
    return D3D_OK;
}

// Takes no lock itself, since applyState does. The block keeps its own references, so it can be
// applied again. The current render targets stay bound, while the viewport comes from the block.
HRESULT StateBlock::Apply()
{
    device()->applyState(m_state);
    return D3D_OK;
}

// ---- draws ---------------------------------------------------------------------------------------------------------

HRESULT Device::submitDraw(const DrawCall& draw)
{
    // The common end of the four draw calls, which fill in a DrawCall and hold the device lock. It
    // checks the draw against the bound state and passes it to the renderer just when the checks
    // succeed.
    if (!m_inScene || !m_state.declaration) return D3DERR_INVALIDCALL;
    // This device has no fixed-function vertex transform: without a vertex shader it draws only
    // vertices that come already transformed (POSITIONT); positions that still need the transform
    // would be drawn as if they had had it.
    if (!m_state.vertexShader) {
        bool transformed = false;
        for (const D3DVERTEXELEMENT9& e : m_state.declaration->elements())
            transformed = transformed || (e.Usage == D3DDECLUSAGE_POSITIONT && e.UsageIndex == 0);
        if (!transformed) return D3DERR_INVALIDCALL;
    }
    UINT vertices = verticesForPrimitives(draw.primitiveType, draw.primitiveCount);
    if (vertices == 0 && draw.primitiveCount != 0) return D3DERR_INVALIDCALL;  // unknown primitive type
    // A lost device and an empty draw succeed without drawing and without being counted. This
    // comes after the tests above, so a missing declaration is reported in these cases too.
    if (m_coop != D3D_OK || draw.primitiveCount == 0) return D3D_OK;
    // Every stream the declaration reads must be bound and hold the vertices the draw names, so
    // that drawing never reads outside a buffer.
    bool user = draw.kind == DrawCall::PrimitiveUP || draw.kind == DrawCall::IndexedPrimitiveUP;
    uint64_t firstVertex = 0, vertexCount = vertices;
    if (draw.kind == DrawCall::Primitive) firstVertex = draw.startVertex;
    if (draw.kind == DrawCall::IndexedPrimitive) {
        // The base index is signed and may be negative: -5 with a lowest index of 10 starts at
        // vertex 5. The sum is made in 64 bits, and one that falls before the start of the buffer
        // is refused.
        int64_t first = static_cast<int64_t>(draw.baseVertexIndex) + draw.minVertexIndex;
        if (first < 0) return D3DERR_INVALIDCALL;
        firstVertex = static_cast<uint64_t>(first);
    }
    // An indexed draw states its vertex range itself; the number of vertices its primitives
    // consume counts indices instead and is used for the index buffer below.
    if (draw.kind == DrawCall::IndexedPrimitive || draw.kind == DrawCall::IndexedPrimitiveUP) vertexCount = draw.numVertices;
    // Memory passed by the application has no known length, so draws from it skip the size checks.
    if (!user) {
        for (const D3DVERTEXELEMENT9& e : m_state.declaration->elements()) {
            const StreamBinding& s = m_state.streams[e.Stream];
            if (!s.buffer) return D3DERR_INVALIDCALL;
            bool instanced = (s.frequency & D3DSTREAMSOURCE_INSTANCEDATA) != 0;
            // The end of the last element read. With stride 32, first vertex 10, 4 vertices and a
            // FLOAT3 at offset 12, it is 13 * 32 + 12 + 12 = 440 bytes. The last vertex needs just
            // its own elements and not a full stride. Instance data doesn't advance with the
            // vertex number, so the vertex range is left out for it.
            uint64_t needed = s.offset + (instanced || vertexCount == 0 ? 0 : (firstVertex + vertexCount - 1) * s.stride) +
                              e.Offset + declTypeSize(e.Type);
            if (needed > s.buffer->size()) return D3DERR_INVALIDCALL;
        }
    }
    if (draw.kind == DrawCall::IndexedPrimitive) {
        if (!m_state.indices) return D3DERR_INVALIDCALL;
        uint64_t indexSize = m_state.indices->format() == D3DFMT_INDEX32 ? 4 : 2;
        // Two triangles as a list from index 6 read indices 6 to 11, so a 16-bit buffer must hold
        // (6 + 6) * 2 = 24 bytes.
        if ((static_cast<uint64_t>(draw.startIndex) + vertices) * indexSize > m_state.indices->size())
            return D3DERR_INVALIDCALL;
    }
    // Reached after the checks have passed, so refused and empty draws change neither the last
    // draw nor the count.
    m_lastDraw = draw;
    ++m_drawCount;
    drawPrimitives(draw);
    return D3D_OK;
}

// Fills in just the fields this kind of draw uses; kind tells submitDraw which ones to read. The
// lock is held from here until the draw has been passed on, so the state can't change between
// check and use.
HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex, UINT primitiveCount)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    DrawCall d;
    d.kind = DrawCall::Primitive;
    d.primitiveType = primitiveType;
    d.startVertex = startVertex;
    d.primitiveCount = primitiveCount;
    return submitDraw(d);
}

// minVertexIndex and numVertices describe the range of vertices the indices refer to, before the
// base index is added. submitDraw checks the vertex buffers against this range.
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE primitiveType, INT baseVertexIndex, UINT minVertexIndex,
                                     UINT numVertices, UINT startIndex, UINT primitiveCount)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    DrawCall d;
    d.kind = DrawCall::IndexedPrimitive;
    d.primitiveType = primitiveType;
    d.baseVertexIndex = baseVertexIndex;
    d.minVertexIndex = minVertexIndex;
    d.numVertices = numVertices;
    d.startIndex = startIndex;
    d.primitiveCount = primitiveCount;
    return submitDraw(d);
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount, const void* vertexStreamZeroData,
                                UINT vertexStreamZeroStride)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A null pointer or a stride of 0 is refused here, because submitDraw makes no checks on the
    // application's memory.
    if (!vertexStreamZeroData || vertexStreamZeroStride == 0) return D3DERR_INVALIDCALL;
    DrawCall d;
    d.kind = DrawCall::PrimitiveUP;
    d.primitiveType = primitiveType;
    d.primitiveCount = primitiveCount;
    d.userVertices = vertexStreamZeroData;
    d.userStride = vertexStreamZeroStride;
    HRESULT hr = submitDraw(d);
    // As in Direct3D 9, a draw from user memory leaves stream 0 unbound.
    if (SUCCEEDED(hr)) {
        // A failed draw leaves stream 0 bound. The frequency setting is kept in either case.
        bind(m_state.streams[0].buffer, static_cast<VertexBuffer*>(nullptr));
        m_state.streams[0].offset = m_state.streams[0].stride = 0;
    }
    return hr;
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT minVertexIndex, UINT numVertices,
                                       UINT primitiveCount, const void* indexData, D3DFORMAT indexDataFormat,
                                       const void* vertexStreamZeroData, UINT vertexStreamZeroStride)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The index format comes from the caller here and not from a buffer checked at creation, so it
    // is tested on each call.
    if (!vertexStreamZeroData || vertexStreamZeroStride == 0 || !indexData ||
        (indexDataFormat != D3DFMT_INDEX16 && indexDataFormat != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    DrawCall d;
    d.kind = DrawCall::IndexedPrimitiveUP;
    d.primitiveType = primitiveType;
    d.minVertexIndex = minVertexIndex;
    d.numVertices = numVertices;
    d.primitiveCount = primitiveCount;
    d.userVertices = vertexStreamZeroData;
    d.userStride = vertexStreamZeroStride;
    d.userIndices = indexData;
    d.userIndexFormat = indexDataFormat;
    HRESULT hr = submitDraw(d);
    // Stream 0 is unbound as after DrawPrimitiveUP, and the index buffer with it, so the
    // application must set both again before its next draw from buffers.
    if (SUCCEEDED(hr)) {
        bind(m_state.streams[0].buffer, static_cast<VertexBuffer*>(nullptr));
        m_state.streams[0].offset = m_state.streams[0].stride = 0;
        bind(m_state.indices, static_cast<IndexBuffer*>(nullptr));
    }
    return hr;
}

}  // namespace d3d9sw

// Lets a test act out the loss of a device: after this, TestCooperativeLevel answers
// D3DERR_DEVICELOST and draws succeed without effect. A null or foreign device is ignored.
void D3D9TestHooks::loseDevice(IDirect3DDevice9* device)
{
    if (d3d9sw::Device* d = d3d9sw::deviceOf(device)) d->setLost(true);
}

// The second step of the sequence: the device then reports D3DERR_DEVICENOTRESET, and the test has
// to call Reset successfully before drawing has an effect again.
void D3D9TestHooks::restoreDevice(IDirect3DDevice9* device)
{
    if (d3d9sw::Device* d = d3d9sw::deviceOf(device)) d->setLost(false);
}
