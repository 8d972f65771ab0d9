// Inside the software Direct3D 9 device: the concrete classes behind the interfaces, the texel
// formats and their codecs, and the device state that drawing reads.
//
// For the rasteriser and the shader interpreter:
//   - Device::drawPrimitives (d3d9_draw.cpp) receives every validated draw with the device lock
//     held; Device::state() holds what is bound, renderTarget()/depthStencil() where to draw.
//   - A texture's texels: textureData(IDirect3DBaseTexture9*) -> TextureData::image(face, level)
//     -> Image. Image::bits() is the data as the application wrote it (pitch(), slicePitch());
//     Image::rgba() is a float RGBA copy for sampling, rebuilt after any change (DXT levels are
//     decoded when they are written). TextureData::ensureMips() first for auto-generated mips.
//   - Writing a render target: Image::writeTexel / encodeTexels, then Image::changed() (and
//     TextureData::levelRendered for a texture level).
//   - The views are built lazily and are not thread-safe: build them (rgba(), ensureMips())
//     under the device lock before handing an image to worker threads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "d3d9.h"

namespace d3d9sw {

class Device;

// The rasteriser and shader interpreter (raster/).
namespace raster {
class Renderer;
struct ShaderCode;
std::shared_ptr<const ShaderCode> translateShaderTokens(const std::vector<DWORD>& tokens);
}  // namespace raster

// ---- formats ------------------------------------------------------------------------------------

struct FormatInfo {
    D3DFORMAT format;
    uint8_t blockWidth;   // texels per block: 4 for DXT, else 1
    uint8_t blockHeight;
    uint8_t blockBytes;   // bytes per block; 0 for a format without storage ("NULL")
    bool compressed;
    bool depth;
    bool stencil;
};

// Null for a format the device does not store.
const FormatInfo* formatInfo(D3DFORMAT format);
// Bytes in one row of blocks, and the number of block rows, of an image of that size.
UINT rowPitch(const FormatInfo& info, UINT width);
UINT blockRows(const FormatInfo& info, UINT height);

// Texels <-> float RGBA (r, g, b, a). Unsigned normalised channels map to 0..1, signed ones to
// -1..1, float ones as stored; as Direct3D 9 samples them, missing channels read 1 (A8 reads
// 0, 0, 0, a); luminance fills r, g and b; depth formats give the depth in r, g and b. Not for
// compressed formats.
void decodeTexels(D3DFORMAT format, const uint8_t* src, size_t count, float* rgba);
void encodeTexels(D3DFORMAT format, const float* rgba, size_t count, uint8_t* dst);
// Half-precision floats (IEEE binary16), rounded to nearest even.
float halfToFloat(uint16_t half);
uint16_t floatToHalf(float value);
// One 4x4 block of DXT1/2/3/4/5 to 16 texels of 0xAARRGGBB, rows top to bottom.
void decodeDxtBlock(D3DFORMAT format, const uint8_t* block, uint32_t out[16]);
// Depth (0..1) and stencil of one texel of a depth format.
float decodeDepth(D3DFORMAT format, const uint8_t* texel);
void encodeDepth(D3DFORMAT format, float depth, uint8_t* texel);
uint8_t decodeStencil(D3DFORMAT format, const uint8_t* texel);
void encodeStencil(D3DFORMAT format, uint8_t stencil, uint8_t* texel);
// A clear of 2- or 4-byte texels as one bit pattern: every texel becomes (texel & keep) | value.
struct TexelFill {
    uint32_t keep = ~0u, value = 0;
    unsigned bytes = 4;
};
void fillTexelRow(const TexelFill& fill, uint8_t* row, size_t count);
// A depth and/or stencil clear of a depth format: a depth-only clear keeps each texel's stencil
// (and a format's unused bits) without decoding anything per texel.
TexelFill depthStencilFill(D3DFORMAT format, bool depth, float z, bool stencil, uint8_t stencilValue);

// ---- images ---------------------------------------------------------------------------------------

// Memory whose first byte starts a cache line. Tiles of 64 texels of 4 bytes then start lines of
// their own: no line is written by two tile threads at once, and the 32-byte rows the pixel
// loops read and write never straddle two lines (the heap's large blocks start 16 bytes into a
// page).
template <class T>
struct LineAligned {
    using value_type = T;
    static constexpr std::align_val_t kAlignment{64};
    LineAligned() = default;
    template <class U>
    LineAligned(const LineAligned<U>&) noexcept
    {
    }
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlignment)); }
    void deallocate(T* p, size_t) noexcept { ::operator delete(p, kAlignment); }
    template <class U>
    bool operator==(const LineAligned<U>&) const noexcept
    {
        return true;
    }
};

// One level of one face (or one level of a volume, all its slices): texels as the application
// wrote them, plus the decoded views that sampling reads.
class Image {
public:
    Image(D3DFORMAT format, UINT width, UINT height, UINT depth);

    D3DFORMAT format() const { return m_info->format; }
    const FormatInfo& info() const { return *m_info; }
    UINT width() const { return m_width; }
    UINT height() const { return m_height; }
    UINT depth() const { return m_depth; }
    UINT pitch() const { return m_pitch; }            // bytes per row of blocks
    UINT slicePitch() const { return m_slicePitch; }  // bytes per slice
    uint8_t* bits() { return m_bits.data(); }
    const uint8_t* bits() const { return m_bits.data(); }
    size_t byteSize() const { return m_bits.size(); }
    // Address of the block holding texel (x, y, z); x and y must be block-aligned for DXT.
    uint8_t* texelAddress(UINT x, UINT y, UINT z = 0);

    // Call after the stored texels changed: DXT levels are decoded again, views rebuilt on use.
    // What was known of the stencil is forgotten.
    void changed();
    uint64_t revision() const { return m_revision; }
    // The value every texel's stencil bits hold, when that is known; -1 when not. A new image
    // is all zeros. Clears and draws keep it up to date as they are recorded (the device then
    // need not read a depth buffer to keep its stencil when only depth is cleared).
    int uniformStencil() const { return m_uniformStencil; }
    void setUniformStencil(int value) { m_uniformStencil = value; }
    // width x height x depth texels of float RGBA, rows top to bottom, slices in order.
    const float* rgba();
    // The decoded copy of a compressed level (0xAARRGGBB per texel); empty for other formats.
    const std::vector<uint32_t>& decoded() const { return m_decoded; }

    void readTexel(UINT x, UINT y, UINT z, float rgba[4]);
    void writeTexel(UINT x, UINT y, UINT z, const float rgba[4]);  // not for compressed formats
    // Exchanges the texels (the front and back buffers of a swap chain trade places).
    void swapContents(Image& other);

    // Lock state, shared by every interface that reaches this level.
    bool locked = false;
    DWORD lockFlags = 0;

private:
    void decodeCompressed();

    const FormatInfo* m_info;
    UINT m_width, m_height, m_depth;
    UINT m_pitch, m_slicePitch;
    std::vector<uint8_t, LineAligned<uint8_t>> m_bits;
    std::vector<uint32_t> m_decoded;
    std::vector<float> m_rgba;
    bool m_rgbaValid = false;
    uint64_t m_revision = 1;
    int m_uniformStencil = 0;
};

// ---- reference counting ------------------------------------------------------------------------------

// Every object a device hands out. External references are the application's (AddRef/Release);
// internal ones are the device's bindings (textures, streams, targets, state blocks), which keep
// the object alive but do not count as "outstanding" for Reset. While an object has external
// references it holds one reference on its device. Sub-resources (texture levels and faces)
// forward both counts to their container, which owns them. Implicit objects (the swap chain and
// its surfaces) belong to the device and are never deleted by their counts.
class ObjectCore {
public:
    virtual ~ObjectCore();
    ULONG externalAddRef();
    ULONG externalRelease();
    void internalAddRef();
    void internalRelease();
    ULONG externalCount() const;
    Device* device() const { return m_device; }

protected:
    ObjectCore(Device* device, ObjectCore* container, bool implicit);

private:
    Device* m_device;
    ObjectCore* m_container;
    bool m_implicit;
    std::atomic<ULONG> m_external;
    std::atomic<ULONG> m_internal{0};
};

ObjectCore* coreOf(IUnknown* object);

// IUnknown and GetDevice for every device child.
template <class Interface>
class Child : public Interface, public ObjectCore {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return externalAddRef(); }
    ULONG Release() override { return externalRelease(); }
    HRESULT GetDevice(IDirect3DDevice9** device) override;

protected:
    Child(Device* device, ObjectCore* container, bool implicit) : ObjectCore(device, container, implicit) {}
};

template <class Interface>
class ResourceChild : public Child<Interface> {
public:
    DWORD SetPriority(DWORD priority) override
    {
        DWORD old = m_priority;
        m_priority = priority;
        return old;
    }
    DWORD GetPriority() override { return m_priority; }
    void PreLoad() override {}

protected:
    using Child<Interface>::Child;

private:
    DWORD m_priority = 0;
};

// ---- textures and surfaces -------------------------------------------------------------------------------

class Surface;
class Volume;

// What every texture kind shares: its images (face-major: image(face, level)), usage, pool,
// dirty region (for UpdateTexture) and auto-generated mip state.
class TextureData {
public:
    TextureData(D3DRESOURCETYPE type, D3DFORMAT format, UINT width, UINT height, UINT depth, UINT levels,
                UINT faces, DWORD usage, D3DPOOL pool);
    virtual ~TextureData() = default;

    D3DRESOURCETYPE textureType() const { return m_type; }
    D3DFORMAT format() const { return m_format; }
    DWORD usage() const { return m_usage; }
    D3DPOOL pool() const { return m_pool; }
    UINT levelCount() const { return m_levels; }
    UINT faceCount() const { return m_faces; }
    UINT lod() const { return m_lod; }
    Image& image(UINT face, UINT level) { return *m_images[face * m_levels + level]; }

    // Rebuilds levels 1.. from level 0 when auto-generated mips are out of date.
    void ensureMips();
    // A level was written (by a lock, a copy or drawing); region in that level's texels, null
    // for all of it. Dirty regions count only for level 0 changes and unless noDirty.
    void levelChanged(UINT face, UINT level, const D3DBOX* region, bool noDirty);
    void levelRendered(UINT face, UINT level) { levelChanged(face, level, nullptr, true); }

    // Dirty region (top-level texels, union of all marks) for UpdateTexture.
    bool dirty() const { return m_dirty; }
    const D3DBOX& dirtyBox() const { return m_dirtyBox; }
    void markDirty(const D3DBOX* box);
    void clearDirty() { m_dirty = false; }

    bool autoGenMipmaps() const { return (m_usage & D3DUSAGE_AUTOGENMIPMAP) != 0; }
    D3DTEXTUREFILTERTYPE autoGenFilter() const { return m_autoGenFilter; }

protected:
    D3DRESOURCETYPE m_type;
    D3DFORMAT m_format;
    UINT m_levels, m_faces;
    DWORD m_usage;
    D3DPOOL m_pool;
    UINT m_lod = 0;
    D3DTEXTUREFILTERTYPE m_autoGenFilter = D3DTEXF_LINEAR;
    bool m_mipsStale = false;
    bool m_dirty = true;
    D3DBOX m_dirtyBox{};
    std::vector<std::unique_ptr<Image>> m_images;
};

TextureData* textureData(IDirect3DBaseTexture9* texture);

// One mip level from the level above (half size, never below 1): averages each 2x2 (x2) group,
// or takes its first texel with pointFilter. Not for compressed formats.
void downsample(Image& source, Image& destination, bool pointFilter);
// Number of levels of a full chain down to 1x1(x1).
UINT fullChainLength(UINT width, UINT height, UINT depth);

// Lock rules every surface and texture level follows.
HRESULT lockImage(Image& image, D3DPOOL pool, DWORD usage, bool lockable, const D3DBOX* box, DWORD flags,
                  void** bits, INT* pitch, INT* slicePitch);

template <class Interface>
class TextureBase : public ResourceChild<Interface>, public TextureData {
public:
    DWORD SetLOD(DWORD lod) override;
    DWORD GetLOD() override { return m_lod; }
    DWORD GetLevelCount() override { return this->autoGenMipmaps() ? 1 : m_levels; }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filterType) override;
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return m_autoGenFilter; }
    void GenerateMipSubLevels() override
    {
        this->device()->finishDrawing();
        ensureMips();
    }

protected:
    ~TextureBase() override;
    TextureBase(Device* device, D3DRESOURCETYPE type, D3DFORMAT format, UINT width, UINT height, UINT depth,
                UINT levels, UINT faces, DWORD usage, D3DPOOL pool);
};

class Surface final : public ResourceChild<IDirect3DSurface9> {
public:
    // A surface of its own (render target, depth-stencil, off-screen plain, back buffer).
    Surface(Device* device, D3DFORMAT format, UINT width, UINT height, DWORD usage, D3DPOOL pool, bool lockable,
            bool implicit);
    // A level of a texture face; the texture owns it and its image.
    Surface(Device* device, ObjectCore* container, TextureData* texture, UINT face, UINT level, bool lockable);
    ~Surface() override;

    HRESULT GetContainer(REFIID riid, void** container) override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }

    Image& image() { return *m_image; }
    DWORD usage() const { return m_usage; }
    D3DPOOL pool() const { return m_pool; }
    TextureData* texture() const { return m_texture; }
    UINT face() const { return m_face; }
    UINT level() const { return m_level; }
    // After the device wrote the surface (clear, copy, drawing): views and mips follow. Clears and
    // draws keep the image's stencil knowledge (they track it as they are recorded); other
    // writes forget it.
    void contentChanged(const RECT* rect = nullptr, bool stencilTracked = false);

private:
    std::unique_ptr<Image> m_ownImage;
    Image* m_image;
    DWORD m_usage;
    D3DPOOL m_pool;
    bool m_lockable;
    TextureData* m_texture = nullptr;
    ObjectCore* m_containerCore = nullptr;
    UINT m_face = 0, m_level = 0;
    RECT m_lockRect{};
};

class Volume final : public Child<IDirect3DVolume9> {
public:
    Volume(Device* device, ObjectCore* container, TextureData* texture, UINT level);
    HRESULT GetContainer(REFIID riid, void** container) override;
    HRESULT GetDesc(D3DVOLUME_DESC* desc) override;
    HRESULT LockBox(D3DLOCKED_BOX* lockedVolume, const D3DBOX* box, DWORD flags) override;
    HRESULT UnlockBox() override;
    Image& image() { return m_texture->image(0, m_level); }

private:
    TextureData* m_texture;
    ObjectCore* m_containerCore;
    UINT m_level;
    D3DBOX m_lockBox{};
};

class Texture final : public TextureBase<IDirect3DTexture9> {
public:
    Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surfaceLevel) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
    HRESULT AddDirtyRect(const RECT* dirtyRect) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    Surface* surface(UINT level) { return m_surfaces[level].get(); }

private:
    std::vector<std::unique_ptr<Surface>> m_surfaces;
};

class CubeTexture final : public TextureBase<IDirect3DCubeTexture9> {
public:
    CubeTexture(Device* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect,
                     DWORD flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;
    HRESULT AddDirtyRect(D3DCUBEMAP_FACES face, const RECT* dirtyRect) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    Surface* surface(UINT face, UINT level) { return m_surfaces[face * m_levels + level].get(); }

private:
    std::vector<std::unique_ptr<Surface>> m_surfaces;
};

class VolumeTexture final : public TextureBase<IDirect3DVolumeTexture9> {
public:
    VolumeTexture(Device* device, UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                  D3DPOOL pool);
    HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) override;
    HRESULT GetVolumeLevel(UINT level, IDirect3DVolume9** volumeLevel) override;
    HRESULT LockBox(UINT level, D3DLOCKED_BOX* lockedVolume, const D3DBOX* box, DWORD flags) override;
    HRESULT UnlockBox(UINT level) override;
    HRESULT AddDirtyBox(const D3DBOX* dirtyBox) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }

private:
    std::vector<std::unique_ptr<Volume>> m_volumes;
};

// ---- buffers, declarations, shaders -------------------------------------------------------------------------

template <class Interface, class Desc>
class Buffer final : public ResourceChild<Interface> {
public:
    Buffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, DWORD fvf, D3DPOOL pool);
    ~Buffer() override;
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(Desc* desc) override;
    D3DRESOURCETYPE GetType() override;

    const uint8_t* data() const { return m_data.data(); }
    uint8_t* data() { return m_data.data(); }
    UINT size() const { return static_cast<UINT>(m_data.size()); }
    D3DFORMAT format() const { return m_format; }
    DWORD usage() const { return m_usage; }
    D3DPOOL pool() const { return m_pool; }
    int lockCount() const { return m_lockCount; }

private:
    std::vector<uint8_t> m_data;
    DWORD m_usage;
    D3DFORMAT m_format;
    DWORD m_fvf;
    D3DPOOL m_pool;
    int m_lockCount = 0;
};
using VertexBuffer = Buffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
using IndexBuffer = Buffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

class VertexDeclaration final : public Child<IDirect3DVertexDeclaration9> {
public:
    VertexDeclaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements);
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* numElements) override;
    const std::vector<D3DVERTEXELEMENT9>& elements() const { return m_elements; }  // without the end marker

private:
    std::vector<D3DVERTEXELEMENT9> m_elements;
};

template <class Interface>
class Shader final : public Child<Interface> {
public:
    Shader(Device* device, std::vector<DWORD> tokens)
        : Child<Interface>(device, nullptr, false), m_tokens(std::move(tokens)), m_code(raster::translateShaderTokens(m_tokens))
    {
    }
    HRESULT GetFunction(void* data, UINT* sizeOfData) override;
    const std::vector<DWORD>& tokens() const { return m_tokens; }  // version token through end token
    DWORD version() const { return m_tokens.empty() ? 0 : m_tokens[0]; }
    // The program in the interpreter's form, made once here; null when the interpreter cannot
    // run it (draws with it then draw nothing).
    const std::shared_ptr<const raster::ShaderCode>& code() const { return m_code; }

private:
    std::vector<DWORD> m_tokens;
    std::shared_ptr<const raster::ShaderCode> m_code;
};
using VertexShader = Shader<IDirect3DVertexShader9>;
using PixelShader = Shader<IDirect3DPixelShader9>;

// ---- device state ---------------------------------------------------------------------------------------------

constexpr UINT kMaxStreams = 16;
constexpr UINT kMaxRenderTargets = 4;
constexpr UINT kSamplerSlots = 21;  // 0-15 pixel, 16 displacement map, 17-20 vertex texture samplers
constexpr UINT kVertexConstantsF = 256;
constexpr UINT kPixelConstantsF = 224;
constexpr UINT kConstantsI = 16;
constexpr UINT kConstantsB = 16;

// Sampler number of the API (0-15, D3DDMAPSAMPLER, D3DVERTEXTEXTURESAMPLER0-3) to a slot; -1 when
// invalid.
int samplerSlot(DWORD sampler);

struct StreamBinding {
    VertexBuffer* buffer = nullptr;
    UINT offset = 0;
    UINT stride = 0;
    UINT frequency = 1;
};

// What a draw reads and a state block captures (targets are not part of it, as in Direct3D 9).
struct DeviceState {
    std::array<DWORD, D3D9_RENDERSTATE_COUNT> renderStates{};
    std::array<std::array<DWORD, D3D9_SAMPLERSTATE_COUNT>, kSamplerSlots> samplerStates{};
    std::array<IDirect3DBaseTexture9*, kSamplerSlots> textures{};
    std::array<StreamBinding, kMaxStreams> streams{};
    IndexBuffer* indices = nullptr;
    VertexDeclaration* declaration = nullptr;
    VertexShader* vertexShader = nullptr;
    PixelShader* pixelShader = nullptr;
    std::array<std::array<float, 4>, kVertexConstantsF> vertexConstantsF{};
    std::array<std::array<int, 4>, kConstantsI> vertexConstantsI{};
    std::array<BOOL, kConstantsB> vertexConstantsB{};
    std::array<std::array<float, 4>, kPixelConstantsF> pixelConstantsF{};
    std::array<std::array<int, 4>, kConstantsI> pixelConstantsI{};
    std::array<BOOL, kConstantsB> pixelConstantsB{};
    D3DVIEWPORT9 viewport{};
    RECT scissor{};
};

// One draw as the application issued it; the device state says the rest.
struct DrawCall {
    enum Kind { Primitive, IndexedPrimitive, PrimitiveUP, IndexedPrimitiveUP } kind = Primitive;
    D3DPRIMITIVETYPE primitiveType = D3DPT_TRIANGLELIST;
    UINT primitiveCount = 0;
    UINT startVertex = 0;       // Primitive
    INT baseVertexIndex = 0;    // IndexedPrimitive
    UINT minVertexIndex = 0;    // indexed kinds
    UINT numVertices = 0;       // indexed kinds
    UINT startIndex = 0;        // IndexedPrimitive
    const void* userVertices = nullptr;  // UP kinds: stream 0 data and stride
    UINT userStride = 0;
    const void* userIndices = nullptr;   // IndexedPrimitiveUP
    D3DFORMAT userIndexFormat = D3DFMT_UNKNOWN;
};

// Bytes of one vertex element of a D3DDECLTYPE.
UINT declTypeSize(BYTE type);
// Vertices a draw of that type and primitive count reads (0 for an unknown type).
UINT verticesForPrimitives(D3DPRIMITIVETYPE type, UINT primitiveCount);

class Direct3D;
class SwapChain;
class StateBlock;

class Device final : public IDirect3DDevice9 {
public:
    Device(Direct3D* d3d, UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags);
    // Builds the swap chain, depth buffer and default state; false leaves the device unusable.
    HRESULT initialize(D3DPRESENT_PARAMETERS* parameters);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT TestCooperativeLevel() override;
    UINT GetAvailableTextureMem() override;
    HRESULT EvictManagedResources() override;
    HRESULT GetDirect3D(IDirect3D9** direct3D) override;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override;
    HRESULT GetSwapChain(UINT swapChain, IDirect3DSwapChain9** returned) override;
    UINT GetNumberOfSwapChains() override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* presentationParameters) override;
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                    const void* dirtyRegion) override;
    HRESULT GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface9** backBufferSurface) override;

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* sharedHandle) override;
    HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                D3DPOOL pool, IDirect3DVolumeTexture9** volumeTexture, HANDLE* sharedHandle) override;
    HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** cubeTexture, HANDLE* sharedHandle) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** vertexBuffer,
                               HANDLE* sharedHandle) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** indexBuffer, HANDLE* sharedHandle) override;
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                               DWORD multisampleQuality, BOOL lockable, IDirect3DSurface9** surface,
                               HANDLE* sharedHandle) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                      DWORD multisampleQuality, BOOL discard, IDirect3DSurface9** surface,
                                      HANDLE* sharedHandle) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, HANDLE* sharedHandle) override;

    HRESULT UpdateSurface(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destinationSurface,
                          const POINT* destPoint) override;
    HRESULT UpdateTexture(IDirect3DBaseTexture9* sourceTexture, IDirect3DBaseTexture9* destinationTexture) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) override;
    HRESULT StretchRect(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destSurface,
                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override;

    HRESULT SetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9* renderTarget) override;
    HRESULT GetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9** renderTarget) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* newZStencil) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** zStencilSurface) override;

    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT SetScissorRect(const RECT* rect) override;
    HRESULT GetScissorRect(RECT* rect) override;

    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** stateBlock) override;
    HRESULT SetTexture(DWORD sampler, IDirect3DBaseTexture9* texture) override;
    HRESULT GetTexture(DWORD sampler, IDirect3DBaseTexture9** texture) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE primitiveType, INT baseVertexIndex, UINT minVertexIndex,
                                 UINT numVertices, UINT startIndex, UINT primitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount, const void* vertexStreamZeroData,
                            UINT vertexStreamZeroStride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT minVertexIndex, UINT numVertices,
                                   UINT primitiveCount, const void* indexData, D3DFORMAT indexDataFormat,
                                   const void* vertexStreamZeroData, UINT vertexStreamZeroStride) override;

    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* vertexElements,
                                    IDirect3DVertexDeclaration9** declaration) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override;

    HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override;
    HRESULT SetVertexShaderConstantF(UINT startRegister, const float* constantData, UINT vector4fCount) override;
    HRESULT GetVertexShaderConstantF(UINT startRegister, float* constantData, UINT vector4fCount) override;
    HRESULT SetVertexShaderConstantI(UINT startRegister, const int* constantData, UINT vector4iCount) override;
    HRESULT GetVertexShaderConstantI(UINT startRegister, int* constantData, UINT vector4iCount) override;
    HRESULT SetVertexShaderConstantB(UINT startRegister, const BOOL* constantData, UINT boolCount) override;
    HRESULT GetVertexShaderConstantB(UINT startRegister, BOOL* constantData, UINT boolCount) override;

    HRESULT SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* streamData, UINT offsetInBytes,
                            UINT stride) override;
    HRESULT GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** streamData, UINT* offsetInBytes,
                            UINT* stride) override;
    HRESULT SetStreamSourceFreq(UINT streamNumber, UINT setting) override;
    HRESULT GetStreamSourceFreq(UINT streamNumber, UINT* setting) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* indexData) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** indexData) override;

    HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override;
    HRESULT SetPixelShaderConstantF(UINT startRegister, const float* constantData, UINT vector4fCount) override;
    HRESULT GetPixelShaderConstantF(UINT startRegister, float* constantData, UINT vector4fCount) override;
    HRESULT SetPixelShaderConstantI(UINT startRegister, const int* constantData, UINT vector4iCount) override;
    HRESULT GetPixelShaderConstantI(UINT startRegister, int* constantData, UINT vector4iCount) override;
    HRESULT SetPixelShaderConstantB(UINT startRegister, const BOOL* constantData, UINT boolCount) override;
    HRESULT GetPixelShaderConstantB(UINT startRegister, BOOL* constantData, UINT boolCount) override;

    // ---- inside the stand-in ----
    std::recursive_mutex& lock() { return m_lock; }
    DeviceState& state() { return m_state; }
    Surface* renderTarget(UINT index) const { return index < kMaxRenderTargets ? m_renderTargets[index] : nullptr; }
    Surface* depthStencil() const { return m_depthStencil; }
    const D3DPRESENT_PARAMETERS& presentParameters() const { return m_present; }
    bool inScene() const { return m_inScene; }
    // The last draw that reached drawPrimitives and how many did.
    const DrawCall& lastDraw() const { return m_lastDraw; }
    uint64_t drawCount() const { return m_drawCount; }
    // The rasteriser's entry (d3d9_draw.cpp); the call is validated and the lock held.
    void drawPrimitives(const DrawCall& draw);
    // Draws are recorded and drawn later, tile by tile (raster/). This completes them: call it
    // before anything reads or writes the pixels of a surface or texture outside drawing.
    void finishDrawing();
    // Draws what is recorded on the tile threads while the caller goes on, and runs `then` once
    // it is drawn, on the thread that waits for it (the next finishDrawing, or a draw that needs
    // the pool); without tile threads, draws it and runs `then` before returning.
    void finishDrawingLater(std::function<void()> then);
    // Records a clear among the draws (rectangles already bounded); false: clear at once.
    bool clearLater(const std::vector<RECT>& rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil);
    raster::Renderer& renderer();

    // Resources report their life in the default pool (Reset needs them gone).
    void trackDefaultPool(ObjectCore* object);
    void forgetDefaultPool(ObjectCore* object);
    // Device-loss simulation (D3D9TestHooks).
    void setLost(bool lost);
    bool isLost() const { return m_coop != D3D_OK; }

    // State blocks copy state with internal references.
    static void retainState(const DeviceState& state);
    static void releaseState(const DeviceState& state);
    void applyState(const DeviceState& state);

    SwapChain* swapChain() const { return m_swapChain; }
    Direct3D* direct3D() const { return m_d3d; }

private:
    ~Device();
    HRESULT createSwapChain(D3DPRESENT_PARAMETERS& parameters);
    void destroySwapChain();
    void resetState();
    HRESULT validatePresentParameters(D3DPRESENT_PARAMETERS& parameters);
    HRESULT submitDraw(const DrawCall& draw);
    template <class T>
    void bind(T*& slot, T* value);
    // Set/Get of a bound declaration, shader or index buffer.
    template <class Concrete, class Interface>
    HRESULT setBinding(Concrete*& slot, Interface* value);
    template <class Concrete, class Interface>
    HRESULT getBinding(Concrete* slot, Interface** out);
    // Shader constants in or out of a register file; ranges past its end are refused.
    template <class File, class T>
    HRESULT writeConstants(File& file, UINT start, const T* data, UINT count);
    template <class File, class T>
    HRESULT readConstants(File& file, UINT start, T* data, UINT count);
    void bindTexture(IDirect3DBaseTexture9*& slot, IDirect3DBaseTexture9* value);

    std::recursive_mutex m_lock;
    std::atomic<ULONG> m_references{1};
    Direct3D* m_d3d;
    D3DDEVICE_CREATION_PARAMETERS m_creation{};
    D3DPRESENT_PARAMETERS m_present{};
    SwapChain* m_swapChain = nullptr;
    Surface* m_autoDepth = nullptr;
    DeviceState m_state;
    std::array<Surface*, kMaxRenderTargets> m_renderTargets{};
    Surface* m_depthStencil = nullptr;
    bool m_inScene = false;
    HRESULT m_coop = D3D_OK;
    std::set<ObjectCore*> m_defaultPool;
    DrawCall m_lastDraw;
    uint64_t m_drawCount = 0;
    struct RendererDeleter {
        void operator()(raster::Renderer* renderer) const;
    };
    std::unique_ptr<raster::Renderer, RendererDeleter> m_renderer;
};

Device* deviceOf(IDirect3DDevice9* device);

class SwapChain final : public Child<IDirect3DSwapChain9> {
public:
    explicit SwapChain(Device* device);
    ~SwapChain() override;
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride, const void* dirtyRegion,
                    DWORD flags) override;
    HRESULT GetBackBuffer(UINT backBuffer, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** backBufferSurface) override;
    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override;
    HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* presentationParameters) override;

    // Makes the back buffers for new parameters (the old ones must no longer be held).
    void configure(const D3DPRESENT_PARAMETERS& parameters);
    const D3DPRESENT_PARAMETERS& parameters() const { return m_parameters; }
    Surface* backBuffer(UINT index) const { return index < m_backBuffers.size() ? m_backBuffers[index] : nullptr; }
    UINT backBufferCount() const { return static_cast<UINT>(m_backBuffers.size()); }
    // Surfaces the application still holds (Reset refuses then).
    bool anyHeld() const;
    // The last presented picture once it is drawn (a presented frame is drawn while the
    // application goes on: Device::finishDrawing waits for it).
    Image& frontBuffer() { return *m_front; }

private:
    // Where a presented picture goes in its window.
    struct Showing {
        HWND window = nullptr;
        bool source = false, dest = false;
        RECT sourceRect{}, destRect{};
    };
    void presented(const Showing& showing, std::thread::id presenter);
    void show();

    D3DPRESENT_PARAMETERS m_parameters;
    std::vector<Surface*> m_backBuffers;
    std::unique_ptr<Image> m_front;
    // The front buffer's picture is drawn but not shown yet: it was drawn when a thread other
    // than the presenting one waited for it, and the window is only drawn to by the latter.
    std::optional<Showing> m_unshown;
};

class StateBlock final : public Child<IDirect3DStateBlock9> {
public:
    explicit StateBlock(Device* device);
    ~StateBlock() override;
    HRESULT Capture() override;
    HRESULT Apply() override;

private:
    DeviceState m_state;
};

class Direct3D final : public IDirect3D9 {
public:
    Direct3D() = default;
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    UINT GetAdapterCount() override;
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                            BOOL windowed) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override;
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT surfaceFormat, BOOL windowed,
                                       D3DMULTISAMPLE_TYPE multiSampleType, DWORD* qualityLevels) override;
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                   D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* presentationParameters, IDirect3DDevice9** returnedDevice) override;

    // What the device can do with a format, as CheckDeviceFormat answers (adapter format aside).
    static bool supports(DWORD usage, D3DRESOURCETYPE resourceType, D3DFORMAT format);
    static void fillCaps(D3DCAPS9& caps);

private:
    ~Direct3D() = default;
    bool validAdapter(UINT adapter, D3DDEVTYPE deviceType);
    std::atomic<ULONG> m_references{1};
};

}  // namespace d3d9sw
