// Device children: reference counting, textures, surfaces, volumes, buffers, declarations and
// shaders.
#include "d3d9_internal.h"

#include <algorithm>
#include <cstring>

// Interface identities: values of our own, only compared with each other.
#define TW_D3D9_IID(name, n) const IID name = {0x7a3d9000u + (n), 0x5eed, 0x4d39, {0x9a, 0x11, 0x3d, 0x09, 0x00, 0x00, 0x00, (n)}}
// Gives Direct3D 9 resources their lifetime, their memory and their change tracking. ObjectCore
// keeps one count for the application and one for internal users, and the levels of a texture
// forward both to the texture that owns them. Pixels live in Image objects, so texture, surface
// and volume locks all meet in lockImage. Ending a writable lock goes back through
// TextureData::levelChanged, which widens the dirty box and marks generated mips stale until
// ensureMips rebuilds them. Buffers, declarations and shaders hold plain arrays and reuse the same
// counting and interface lookup.
TW_D3D9_IID(IID_IUnknown, 0);
TW_D3D9_IID(IID_IDirect3D9, 1);
TW_D3D9_IID(IID_IDirect3DDevice9, 2);
TW_D3D9_IID(IID_IDirect3DSwapChain9, 3);
TW_D3D9_IID(IID_IDirect3DResource9, 4);
TW_D3D9_IID(IID_IDirect3DBaseTexture9, 5);
TW_D3D9_IID(IID_IDirect3DTexture9, 6);
TW_D3D9_IID(IID_IDirect3DCubeTexture9, 7);
TW_D3D9_IID(IID_IDirect3DVolumeTexture9, 8);
TW_D3D9_IID(IID_IDirect3DSurface9, 9);
TW_D3D9_IID(IID_IDirect3DVolume9, 10);
TW_D3D9_IID(IID_IDirect3DVertexBuffer9, 11);
TW_D3D9_IID(IID_IDirect3DIndexBuffer9, 12);
TW_D3D9_IID(IID_IDirect3DVertexDeclaration9, 13);
TW_D3D9_IID(IID_IDirect3DVertexShader9, 14);
TW_D3D9_IID(IID_IDirect3DPixelShader9, 15);
TW_D3D9_IID(IID_IDirect3DStateBlock9, 16);
#undef TW_D3D9_IID

namespace d3d9sw {

namespace {

// Which identities an interface answers to (its own and its bases').
bool implements(REFIID riid, IDirect3DResource9*) { return riid == IID_IDirect3DResource9 || riid == IID_IUnknown; }
// The pointer is never dereferenced; its static type alone picks the overload. Each cast to a base
// interface selects that base's test, so a texture is matched as texture, base texture, resource
// and finally IUnknown.
bool implements(REFIID riid, IDirect3DBaseTexture9* p)
{
    return riid == IID_IDirect3DBaseTexture9 || implements(riid, static_cast<IDirect3DResource9*>(p));
}
bool implements(REFIID riid, IDirect3DTexture9* p)
{
    return riid == IID_IDirect3DTexture9 || implements(riid, static_cast<IDirect3DBaseTexture9*>(p));
}
bool implements(REFIID riid, IDirect3DCubeTexture9* p)
{
    return riid == IID_IDirect3DCubeTexture9 || implements(riid, static_cast<IDirect3DBaseTexture9*>(p));
}
bool implements(REFIID riid, IDirect3DVolumeTexture9* p)
{
    return riid == IID_IDirect3DVolumeTexture9 || implements(riid, static_cast<IDirect3DBaseTexture9*>(p));
}
bool implements(REFIID riid, IDirect3DSurface9* p)
{
    return riid == IID_IDirect3DSurface9 || implements(riid, static_cast<IDirect3DResource9*>(p));
}
bool implements(REFIID riid, IDirect3DVertexBuffer9* p)
{
    return riid == IID_IDirect3DVertexBuffer9 || implements(riid, static_cast<IDirect3DResource9*>(p));
}
bool implements(REFIID riid, IDirect3DIndexBuffer9* p)
{
    return riid == IID_IDirect3DIndexBuffer9 || implements(riid, static_cast<IDirect3DResource9*>(p));
}
// Volumes are not resources in Direct3D 9: the interface derives straight from IUnknown, so the
// chain stops here.
bool implements(REFIID riid, IDirect3DVolume9*) { return riid == IID_IDirect3DVolume9 || riid == IID_IUnknown; }
bool implements(REFIID riid, IDirect3DVertexDeclaration9*)
{
    return riid == IID_IDirect3DVertexDeclaration9 || riid == IID_IUnknown;
}
bool implements(REFIID riid, IDirect3DVertexShader9*) { return riid == IID_IDirect3DVertexShader9 || riid == IID_IUnknown; }
bool implements(REFIID riid, IDirect3DPixelShader9*) { return riid == IID_IDirect3DPixelShader9 || riid == IID_IUnknown; }
bool implements(REFIID riid, IDirect3DSwapChain9*) { return riid == IID_IDirect3DSwapChain9 || riid == IID_IUnknown; }
bool implements(REFIID riid, IDirect3DStateBlock9*) { return riid == IID_IDirect3DStateBlock9 || riid == IID_IUnknown; }

// Next mip size, rounded down but never below one: 5 gives 2, and 1 stays 1.
UINT halve(UINT v) { return std::max(1u, v >> 1); }

// D3DBOX lists Left, Top, Right, Bottom and then Front, Back, which is why a zero stands between
// height and depth.
D3DBOX wholeBox(const Image& image) { return D3DBOX{0, 0, image.width(), image.height(), 0, image.depth()}; }

// A null rectangle means the whole image. The casts turn negative edges into huge unsigned values,
// so rectangles from the application go through validRect first.
D3DBOX boxOfRect(const RECT* rect, const Image& image)
{
    if (!rect) return D3DBOX{0, 0, image.width(), image.height(), 0, 1};
    return D3DBOX{static_cast<UINT>(rect->left), static_cast<UINT>(rect->top), static_cast<UINT>(rect->right),
                  static_cast<UINT>(rect->bottom), 0, 1};
}

// Rejects negative, empty and inverted rectangles and accepts null. The far edges are not compared
// with the image here: lockImage refuses a box that is too large, while markDirty clamps it.
bool validRect(const RECT* rect)
{
    return !rect || (rect->left >= 0 && rect->top >= 0 && rect->left < rect->right && rect->top < rect->bottom);
}

}  // namespace

// ---- reference counting --------------------------------------------------------------------------

ObjectCore::ObjectCore(Device* device, ObjectCore* container, bool implicit)
    : m_device(device), m_container(container), m_implicit(implicit), m_external(implicit || container ? 0 : 1)
{
    // A standalone object starts with one application reference and holds the device for as long
    // as that count is above zero. Implicit and contained objects start at zero and take no device
    // reference here.
    if (!implicit && !container && m_device) m_device->AddRef();
}

ObjectCore::~ObjectCore() = default;

// A level surface or volume has no count of its own in use: the call ends at its container, and
// the number returned is the container's.
ULONG ObjectCore::externalAddRef()
{
    if (m_container) return m_container->externalAddRef();
    ULONG previous = m_external.fetch_add(1);
    // Going from zero to one takes the device reference again. This happens when an implicit
    // object is first handed out, or when an object kept alive only by internal references returns
    // to the application.
    if (previous == 0 && m_device) m_device->AddRef();
    return previous + 1;
}

// Drops one application reference. The last one also gives back the device reference, and deletes
// the object unless it is implicit or still used internally.
ULONG ObjectCore::externalRelease()
{
    if (m_container) return m_container->externalRelease();
    ULONG previous = m_external.load();
    // A failed exchange reloads previous, so the loop retries with the current count and cannot
    // take it below zero, as a plain subtraction could.
    while (previous > 0 && !m_external.compare_exchange_weak(previous, previous - 1)) {
    }
    if (previous == 0) return 0;  // one release too many: ignored
    if (previous > 1) return previous - 1;
    // Copied to a local because the member is gone after the delete. The device is released only
    // afterwards, since destructors of default-pool resources still call into it.
    Device* device = m_device;
    if (!m_implicit && m_internal.load() == 0) delete this;
    if (device) device->Release();
    return 0;
}

// Internal references keep an object alive without appearing in externalCount() and without
// holding the device.
void ObjectCore::internalAddRef()
{
    if (m_container) {
        m_container->internalAddRef();
        return;
    }
    m_internal.fetch_add(1);
}

void ObjectCore::internalRelease()
{
    if (m_container) {
        m_container->internalRelease();
        return;
    }
    // fetch_sub returns the value before the subtraction, so 1 means this was the last internal
    // reference. The object then goes only if the application has none left either.
    if (m_internal.fetch_sub(1) == 1 && m_external.load() == 0 && !m_implicit) delete this;
}

ULONG ObjectCore::externalCount() const
{
    return m_container ? m_container->externalCount() : m_external.load();
}

// A cross-cast from the interface side to the counting side of the same object. The result is null
// for a null pointer or an object that is not built on ObjectCore.
ObjectCore* coreOf(IUnknown* object)
{
    return object ? dynamic_cast<ObjectCore*>(object) : nullptr;
}

template <class Interface>
HRESULT Child<Interface>::QueryInterface(REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    // The static type Interface selects the matching implements overload, so one body serves every
    // child class.
    if (implements(riid, static_cast<Interface*>(this))) {
        *object = static_cast<Interface*>(this);
        // The returned pointer carries a reference that the caller must release; for a level
        // surface it is counted on the texture.
        this->AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// Adds a device reference on each success, which the caller has to release.
template <class Interface>
HRESULT Child<Interface>::GetDevice(IDirect3DDevice9** device)
{
    if (!device) return D3DERR_INVALIDCALL;
    *device = this->device();
    (*device)->AddRef();
    return D3D_OK;
}

// The template bodies above live in this source file, so every interface that uses Child needs an
// instantiation here, or its methods will be missing at link time.
template class Child<IDirect3DSurface9>;
template class Child<IDirect3DTexture9>;
template class Child<IDirect3DCubeTexture9>;
template class Child<IDirect3DVolumeTexture9>;
template class Child<IDirect3DVolume9>;
template class Child<IDirect3DVertexBuffer9>;
template class Child<IDirect3DIndexBuffer9>;
template class Child<IDirect3DVertexDeclaration9>;
template class Child<IDirect3DVertexShader9>;
template class Child<IDirect3DPixelShader9>;
template class Child<IDirect3DSwapChain9>;
template class Child<IDirect3DStateBlock9>;

// ---- images shared by textures -------------------------------------------------------------------

UINT fullChainLength(UINT width, UINT height, UINT depth)
{
    UINT levels = 1;
    // Runs until the largest dimension reaches one. For 8x2x1 the sizes are 8x2, 4x1, 2x1 and 1x1,
    // so the result is 4.
    while (width > 1 || height > 1 || depth > 1) {
        width = halve(width);
        height = halve(height);
        depth = halve(depth);
        ++levels;
    }
    return levels;
}

// Builds one mip level from the level above it: a box average of up to 2x2x2 texels, or just the
// first texel of each group with pointFilter.
void downsample(Image& source, Image& destination, bool pointFilter)
{
    // Compressed formats and formats without block storage are left untouched, so their lower
    // levels keep whatever they already hold.
    if (source.info().compressed || destination.info().compressed || destination.info().blockBytes == 0) return;
    const float* src = source.rgba();
    UINT sw = source.width(), sh = source.height(), sd = source.depth();
    std::vector<float> row(static_cast<size_t>(destination.width()) * 4);
    for (UINT z = 0; z < destination.depth(); ++z) {
        for (UINT y = 0; y < destination.height(); ++y) {
            for (UINT x = 0; x < destination.width(); ++x) {
                float sum[4] = {0, 0, 0, 0};
                int count = 0;
                // A dimension that is already one texel wide cannot be halved, so it contributes
                // one sample instead of two. A 4x1 source averages 2 texels per result, a 4x4
                // source averages 4.
                UINT spanX = pointFilter ? 1 : (sw > 1 ? 2 : 1);
                UINT spanY = pointFilter ? 1 : (sh > 1 ? 2 : 1);
                UINT spanZ = pointFilter ? 1 : (sd > 1 ? 2 : 1);
                for (UINT dz = 0; dz < spanZ; ++dz)
                    for (UINT dy = 0; dy < spanY; ++dy)
                        for (UINT dx = 0; dx < spanX; ++dx) {
                            // The step matches the span: for a source 4 wide, result column 1
                            // reads columns 2 and 3. The clamp keeps reads inside the source when
                            // the destination is larger than half of it.
                            UINT sx = std::min(sw - 1, x * (sw > 1 ? 2 : 1) + dx);
                            UINT sy = std::min(sh - 1, y * (sh > 1 ? 2 : 1) + dy);
                            UINT szz = std::min(sd - 1, z * (sd > 1 ? 2 : 1) + dz);
                            // The decoded texels are tightly packed, four floats each, row after
                            // row and slice after slice. Widening to size_t first keeps the
                            // product from wrapping at 32 bits.
                            const float* t = src + ((static_cast<size_t>(szz) * sh + sy) * sw + sx) * 4;
                            for (int c = 0; c < 4; ++c) sum[c] += t[c];
                            ++count;
                        }
                for (int c = 0; c < 4; ++c) row[static_cast<size_t>(x) * 4 + c] = sum[c] / count;
            }
            // Encoding works on a full row, so the averages are gathered in row and converted once
            // per line.
            encodeTexels(destination.format(), row.data(), destination.width(), destination.texelAddress(0, y, z));
        }
    }
    destination.changed();
}

TextureData::TextureData(D3DRESOURCETYPE type, D3DFORMAT format, UINT width, UINT height, UINT depth, UINT levels,
                         UINT faces, DWORD usage, D3DPOOL pool)
    : m_type(type), m_format(format), m_levels(levels), m_faces(faces), m_usage(usage), m_pool(pool)
{
    // Images are stored face by face, with all levels of one face together. CubeTexture fills its
    // surface list in the same order.
    for (UINT face = 0; face < faces; ++face) {
        UINT w = width, h = height, d = depth;
        for (UINT level = 0; level < levels; ++level) {
            m_images.push_back(std::make_unique<Image>(format, w, h, d));
            w = halve(w);
            h = halve(h);
            d = halve(d);
        }
    }
    m_dirtyBox = wholeBox(*m_images[0]);
}

// Rebuilds generated levels on demand, so several writes to level 0 cost one rebuild. It does
// nothing unless levelChanged or SetAutoGenFilterType has set the stale flag.
void TextureData::ensureMips()
{
    if (!m_mipsStale) return;
    m_mipsStale = false;
    // Linear and anisotropic filters both use the box average; only point filtering differs.
    bool point = m_autoGenFilter == D3DTEXF_POINT;
    // Levels must go in ascending order because each is made from the one just before it. Level 0
    // is only read.
    for (UINT face = 0; face < m_faces; ++face)
        for (UINT level = 1; level < m_levels; ++level) downsample(image(face, level - 1), image(face, level), point);
}

// Only level 0 feeds the generated mips and the dirty box, so writes to lower levels are ignored
// here. The face is ignored as well.
void TextureData::levelChanged(UINT, UINT level, const D3DBOX* region, bool noDirty)
{
    if (level == 0 && autoGenMipmaps()) m_mipsStale = true;
    // Suppressing the dirty update leaves the box alone, but the mips above still go stale because
    // the pixels did change.
    if (level == 0 && !noDirty) markDirty(region);
}

// Adds a region of level 0 to the dirty box, with null meaning all of it. One bounding box is
// kept, not a list, so columns 0 to 16 and then 48 to 64 give 0 to 64, including the untouched
// middle.
void TextureData::markDirty(const D3DBOX* box)
{
    D3DBOX whole = wholeBox(*m_images[0]);
    D3DBOX b = box ? *box : whole;
    b.Right = std::min(b.Right, whole.Right);
    b.Bottom = std::min(b.Bottom, whole.Bottom);
    // Back is raised to at least one slice past Front before it is clamped to the image depth.
    b.Back = std::min(std::max(b.Back, b.Front + 1), whole.Back);
    // When nothing is dirty yet, the stored box is out of date and must be replaced, not merged.
    if (!m_dirty) {
        m_dirtyBox = b;
        m_dirty = true;
        return;
    }
    m_dirtyBox.Left = std::min(m_dirtyBox.Left, b.Left);
    m_dirtyBox.Top = std::min(m_dirtyBox.Top, b.Top);
    m_dirtyBox.Front = std::min(m_dirtyBox.Front, b.Front);
    m_dirtyBox.Right = std::max(m_dirtyBox.Right, b.Right);
    m_dirtyBox.Bottom = std::max(m_dirtyBox.Bottom, b.Bottom);
    m_dirtyBox.Back = std::max(m_dirtyBox.Back, b.Back);
}

// Reaches the storage side of a texture by cross-cast; null in, or a texture of another
// implementation, gives null.
TextureData* textureData(IDirect3DBaseTexture9* texture)
{
    return texture ? dynamic_cast<TextureData*>(texture) : nullptr;
}

// Common lock step for surfaces and volumes. It checks the box and hands out a pointer straight
// into the image, without a copy. The callers hold the device lock, which guards the locked flag.
HRESULT lockImage(Image& image, D3DPOOL, DWORD, bool lockable, const D3DBOX* box, DWORD flags, void** bits,
                  INT* pitch, INT* slicePitch)
{
    // An image takes one lock at a time, even if a second lock asks for a different region.
    if (!bits || !lockable || image.locked || image.info().blockBytes == 0) return D3DERR_INVALIDCALL;
    D3DBOX b = box ? *box : wholeBox(image);
    // Empty, inverted and oversized boxes fail here, before any address is computed.
    if (b.Left >= b.Right || b.Top >= b.Bottom || b.Front >= b.Back || b.Right > image.width() ||
        b.Bottom > image.height() || b.Back > image.depth())
        return D3DERR_INVALIDCALL;
    const FormatInfo& info = image.info();
    if (info.compressed) {
        // Whole blocks only: edges on the block grid or on the image's edge.
        auto aligned = [](UINT v, UINT block, UINT limit) { return v % block == 0 || v == limit; };
        // With 4x4 blocks and an image 10 wide, Right may be 4, 8 or 10 but not 9. The limit of 0
        // for Left and Top leaves only multiples of the block size.
        if (!aligned(b.Left, info.blockWidth, 0) || !aligned(b.Top, info.blockHeight, 0) ||
            !aligned(b.Right, info.blockWidth, image.width()) || !aligned(b.Bottom, info.blockHeight, image.height()))
            return D3DERR_INVALIDCALL;
    }
    *bits = image.texelAddress(b.Left, b.Top, b.Front);
    // Both pitches are optional; surfaces pass null for the slice pitch because they have a single
    // slice.
    if (pitch) *pitch = static_cast<INT>(image.pitch());
    if (slicePitch) *slicePitch = static_cast<INT>(image.slicePitch());
    image.locked = true;
    // The flags are kept because unlocking receives none, yet must know about read-only and
    // no-dirty locks.
    image.lockFlags = flags;
    return D3D_OK;
}

// ---- textures -----------------------------------------------------------------------------------------

template <class Interface>
TextureBase<Interface>::TextureBase(Device* device, D3DRESOURCETYPE type, D3DFORMAT format, UINT width, UINT height,
                                    UINT depth, UINT levels, UINT faces, DWORD usage, D3DPOOL pool)
    : ResourceChild<Interface>(device, nullptr, false),
      TextureData(type, format, width, height, depth, levels, faces, usage, pool)
{
    // The device is told of each default-pool texture; the destructor must undo this so that no
    // dangling pointer stays in its records.
    if (pool == D3DPOOL_DEFAULT) device->trackDefaultPool(this);
}

template <class Interface>
TextureBase<Interface>::~TextureBase()
{
    if (m_pool == D3DPOOL_DEFAULT) this->device()->forgetDefaultPool(this);
}

// Returns the previous value, as Direct3D 9 does. Outside the managed pool the request is ignored.
// With 4 levels a request for 9 is stored as 3, so the last level always remains usable.
template <class Interface>
DWORD TextureBase<Interface>::SetLOD(DWORD lod)
{
    DWORD old = m_lod;
    if (m_pool == D3DPOOL_MANAGED) m_lod = std::min<DWORD>(lod, m_levels - 1);
    return old;
}

template <class Interface>
HRESULT TextureBase<Interface>::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filterType)
{
    if (filterType != D3DTEXF_POINT && filterType != D3DTEXF_LINEAR && filterType != D3DTEXF_ANISOTROPIC)
        return D3DERR_INVALIDCALL;
    m_autoGenFilter = filterType;
    // Existing mips were made with the old filter, so they are marked for rebuilding at the next
    // ensureMips.
    if (this->autoGenMipmaps()) m_mipsStale = true;
    return D3D_OK;
}

template class TextureBase<IDirect3DTexture9>;
template class TextureBase<IDirect3DCubeTexture9>;
template class TextureBase<IDirect3DVolumeTexture9>;

namespace {

// Default-pool textures are locked only when dynamic; render-target and depth textures never.
bool textureLockable(DWORD usage, D3DPOOL pool)
{
    // Tested first so that the dynamic flag cannot make a render target or depth texture lockable.
    if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) return false;
    return pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC);
}

// Describes one level, so the type is surface rather than texture and the size comes from the
// level's own image.
void describe(const TextureData& t, Image& image, D3DSURFACE_DESC* desc)
{
    desc->Format = t.format();
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = t.usage();
    desc->Pool = t.pool();
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->MultiSampleQuality = 0;
    desc->Width = image.width();
    desc->Height = image.height();
}

}  // namespace

Texture::Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : TextureBase(device, D3DRTYPE_TEXTURE, format, width, height, 1, levels, 1, usage, pool)
{
    // The texture owns its level surfaces and passes itself as their container, so they live
    // exactly as long as it does and their references count on it.
    for (UINT level = 0; level < m_levels; ++level)
        m_surfaces.push_back(std::make_unique<Surface>(device, this, this, 0, level, textureLockable(usage, pool)));
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (!desc || level >= GetLevelCount()) return D3DERR_INVALIDCALL;
    describe(*this, image(0, level), desc);
    return D3D_OK;
}

// The reference added here lands on the texture, so an application that keeps only the surface
// still keeps the whole texture alive.
HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surfaceLevel)
{
    if (!surfaceLevel || level >= GetLevelCount()) return D3DERR_INVALIDCALL;
    *surfaceLevel = m_surfaces[level].get();
    (*surfaceLevel)->AddRef();
    return D3D_OK;
}

// Goes through the level surface so that locks taken on the texture and on the surface share one
// state: lock by one route, and a second lock by the other fails until it is released.
HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags)
{
    if (level >= GetLevelCount()) return D3DERR_INVALIDCALL;
    return m_surfaces[level]->LockRect(lockedRect, rect, flags);
}

HRESULT Texture::UnlockRect(UINT level)
{
    if (level >= GetLevelCount()) return D3DERR_INVALIDCALL;
    return m_surfaces[level]->UnlockRect();
}

HRESULT Texture::AddDirtyRect(const RECT* dirtyRect)
{
    if (!validRect(dirtyRect)) return D3DERR_INVALIDCALL;
    // The rectangle is in level 0 texels. A null one becomes the full image.
    D3DBOX box = boxOfRect(dirtyRect, image(0, 0));
    markDirty(&box);
    return D3D_OK;
}

CubeTexture::CubeTexture(Device* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : TextureBase(device, D3DRTYPE_CUBETEXTURE, format, edge, edge, 1, levels, 6, usage, pool)
{
    // Faces form the outer loop, matching the image order in TextureData.
    for (UINT face = 0; face < 6; ++face)
        for (UINT level = 0; level < m_levels; ++level)
            m_surfaces.push_back(std::make_unique<Surface>(device, this, this, face, level, textureLockable(usage, pool)));
}

HRESULT CubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (!desc || level >= GetLevelCount()) return D3DERR_INVALIDCALL;
    // All six faces have the same sizes, so face 0 answers for each of them.
    describe(*this, image(0, level), desc);
    return D3D_OK;
}

HRESULT CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface)
{
    // The cast to unsigned lets one comparison reject negative face values as well as those above
    // 5.
    if (!surface || static_cast<UINT>(face) >= 6 || level >= GetLevelCount()) return D3DERR_INVALIDCALL;
    *surface = this->surface(face, level);
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT CubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags)
{
    if (static_cast<UINT>(face) >= 6 || level >= GetLevelCount()) return D3DERR_INVALIDCALL;
    return surface(face, level)->LockRect(lockedRect, rect, flags);
}

HRESULT CubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level)
{
    if (static_cast<UINT>(face) >= 6 || level >= GetLevelCount()) return D3DERR_INVALIDCALL;
    return surface(face, level)->UnlockRect();
}

HRESULT CubeTexture::AddDirtyRect(D3DCUBEMAP_FACES face, const RECT* dirtyRect)
{
    if (static_cast<UINT>(face) >= 6 || !validRect(dirtyRect)) return D3DERR_INVALIDCALL;
    // The six faces share one dirty box, so the face is only checked for range and the rectangle
    // widens the common box.
    D3DBOX box = boxOfRect(dirtyRect, image(0, 0));
    markDirty(&box);
    return D3D_OK;
}

VolumeTexture::VolumeTexture(Device* device, UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                             D3DFORMAT format, D3DPOOL pool)
    : TextureBase(device, D3DRTYPE_VOLUMETEXTURE, format, width, height, depth, levels, 1, usage, pool)
{
    // One Volume per level, owned by the texture and counted through it like the surfaces of a 2D
    // texture.
    for (UINT level = 0; level < m_levels; ++level) m_volumes.push_back(std::make_unique<Volume>(device, this, this, level));
}

HRESULT VolumeTexture::GetLevelDesc(UINT level, D3DVOLUME_DESC* desc)
{
    if (!desc || level >= GetLevelCount()) return D3DERR_INVALIDCALL;
    return m_volumes[level]->GetDesc(desc);
}

HRESULT VolumeTexture::GetVolumeLevel(UINT level, IDirect3DVolume9** volumeLevel)
{
    if (!volumeLevel || level >= GetLevelCount()) return D3DERR_INVALIDCALL;
    *volumeLevel = m_volumes[level].get();
    (*volumeLevel)->AddRef();
    return D3D_OK;
}

HRESULT VolumeTexture::LockBox(UINT level, D3DLOCKED_BOX* lockedVolume, const D3DBOX* box, DWORD flags)
{
    if (level >= GetLevelCount()) return D3DERR_INVALIDCALL;
    return m_volumes[level]->LockBox(lockedVolume, box, flags);
}

HRESULT VolumeTexture::UnlockBox(UINT level)
{
    if (level >= GetLevelCount()) return D3DERR_INVALIDCALL;
    return m_volumes[level]->UnlockBox();
}

HRESULT VolumeTexture::AddDirtyBox(const D3DBOX* dirtyBox)
{
    // Null marks the whole of level 0.
    markDirty(dirtyBox);
    return D3D_OK;
}

// ---- surfaces and volumes ----------------------------------------------------------------------------------

Surface::Surface(Device* device, D3DFORMAT format, UINT width, UINT height, DWORD usage, D3DPOOL pool, bool lockable,
                 bool implicit)
    : ResourceChild(device, nullptr, implicit),
      m_ownImage(std::make_unique<Image>(format, width, height, 1)),
      m_image(m_ownImage.get()),
      m_usage(usage),
      m_pool(pool),
      m_lockable(lockable)
{
    // Only standalone surfaces are tracked; implicit ones are left out, and level surfaces are
    // covered by their texture.
    if (pool == D3DPOOL_DEFAULT && !implicit) device->trackDefaultPool(this);
}

Surface::Surface(Device* device, ObjectCore* container, TextureData* texture, UINT face, UINT level, bool lockable)
    : ResourceChild(device, container, false),
      m_image(&texture->image(face, level)),
      m_usage(texture->usage()),
      m_pool(texture->pool()),
      m_lockable(lockable),
      m_texture(texture),
      m_containerCore(container),
      m_face(face),
      m_level(level)
{
}

Surface::~Surface()
{
    // A level surface skips this because its texture makes the same call for itself.
    if (!m_texture && m_pool == D3DPOOL_DEFAULT) device()->forgetDefaultPool(this);
}

HRESULT Surface::GetContainer(REFIID riid, void** container)
{
    if (!container) return D3DERR_INVALIDCALL;
    if (m_containerCore) {
        // ObjectCore is not an interface, so a cross-cast finds the container's IUnknown. Its
        // QueryInterface then decides whether riid fits and adds the reference the caller must
        // release.
        auto* unknown = dynamic_cast<IUnknown*>(m_containerCore);
        return unknown ? unknown->QueryInterface(riid, container) : E_NOINTERFACE;
    }
    return device()->QueryInterface(riid, container);  // a surface of its own belongs to the device
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc)
{
    if (!desc) return D3DERR_INVALIDCALL;
    desc->Format = m_image->format();
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = m_usage;
    desc->Pool = m_pool;
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->MultiSampleQuality = 0;
    desc->Width = m_image->width();
    desc->Height = m_image->height();
    return D3D_OK;
}

// Locks a rectangle of the single slice, with null meaning the whole surface. The region is
// remembered for UnlockRect.
HRESULT Surface::LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags)
{
    if (!lockedRect || !validRect(rect)) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(device()->lock());
    // Drawing is finished before the pointer is given out, and the device lock is already held so
    // that no new work slips in between on another thread that respects it.
    device()->finishDrawing();
    D3DBOX box = boxOfRect(rect, *m_image);
    HRESULT hr = lockImage(*m_image, m_pool, m_usage, m_lockable, &box, flags, &lockedRect->pBits, &lockedRect->Pitch,
                           nullptr);
    if (FAILED(hr)) {
        // On failure the caller sees a null pointer and zero pitch instead of old values.
        lockedRect->pBits = nullptr;
        lockedRect->Pitch = 0;
        return hr;
    }
    // UnlockRect has no rectangle argument, so the locked area is stored here and later becomes
    // the dirty region.
    m_lockRect = RECT{static_cast<LONG>(box.Left), static_cast<LONG>(box.Top), static_cast<LONG>(box.Right),
                      static_cast<LONG>(box.Bottom)};
    return D3D_OK;
}

HRESULT Surface::UnlockRect()
{
    std::lock_guard<std::recursive_mutex> guard(device()->lock());
    if (!m_image->locked) return D3DERR_INVALIDCALL;
    m_image->locked = false;
    DWORD flags = m_image->lockFlags;
    // A read-only lock changed nothing, so it skips the change notice, the dirty box and the mip
    // rebuild.
    if (flags & D3DLOCK_READONLY) return D3D_OK;
    m_image->changed();
    if (m_texture) {
        D3DBOX box{static_cast<UINT>(m_lockRect.left), static_cast<UINT>(m_lockRect.top),
                   static_cast<UINT>(m_lockRect.right), static_cast<UINT>(m_lockRect.bottom), 0, 1};
        m_texture->levelChanged(m_face, m_level, &box, (flags & D3DLOCK_NO_DIRTY_UPDATE) != 0);
    }
    return D3D_OK;
}

// Reports a write made without a lock. Unlike UnlockRect, it always lets the dirty box grow.
void Surface::contentChanged(const RECT* rect, bool stencilTracked)
{
    // The uniform stencil value is read before changed() and put back after it, but only when the
    // caller says it is still correct. Reading it later could return a value already reset.
    const int stencil = m_image->uniformStencil();
    m_image->changed();
    if (stencilTracked) m_image->setUniformStencil(stencil);
    if (m_texture) {
        D3DBOX box = boxOfRect(rect, *m_image);
        m_texture->levelChanged(m_face, m_level, &box, false);
    }
}

Volume::Volume(Device* device, ObjectCore* container, TextureData* texture, UINT level)
    : Child(device, container, false), m_texture(texture), m_containerCore(container), m_level(level)
{
}

HRESULT Volume::GetContainer(REFIID riid, void** container)
{
    if (!container) return D3DERR_INVALIDCALL;
    auto* unknown = dynamic_cast<IUnknown*>(m_containerCore);
    return unknown ? unknown->QueryInterface(riid, container) : E_NOINTERFACE;
}

HRESULT Volume::GetDesc(D3DVOLUME_DESC* desc)
{
    if (!desc) return D3DERR_INVALIDCALL;
    Image& i = image();
    desc->Format = m_texture->format();
    desc->Type = D3DRTYPE_VOLUME;
    desc->Usage = m_texture->usage();
    desc->Pool = m_texture->pool();
    desc->Width = i.width();
    desc->Height = i.height();
    desc->Depth = i.depth();
    return D3D_OK;
}

HRESULT Volume::LockBox(D3DLOCKED_BOX* lockedVolume, const D3DBOX* box, DWORD flags)
{
    if (!lockedVolume) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(device()->lock());
    device()->finishDrawing();
    // Lockability is worked out at each call from the texture's usage and pool, where surfaces
    // store it. A null box is resolved to the whole level inside lockImage.
    HRESULT hr = lockImage(image(), m_texture->pool(), m_texture->usage(),
                           textureLockable(m_texture->usage(), m_texture->pool()), box, flags, &lockedVolume->pBits,
                           &lockedVolume->RowPitch, &lockedVolume->SlicePitch);
    if (FAILED(hr)) {
        lockedVolume->pBits = nullptr;
        return hr;
    }
    // Kept for UnlockBox, with null expanded so that the stored box always has real edges.
    m_lockBox = box ? *box : D3DBOX{0, 0, image().width(), image().height(), 0, image().depth()};
    return D3D_OK;
}

HRESULT Volume::UnlockBox()
{
    std::lock_guard<std::recursive_mutex> guard(device()->lock());
    Image& i = image();
    if (!i.locked) return D3DERR_INVALIDCALL;
    i.locked = false;
    if (i.lockFlags & D3DLOCK_READONLY) return D3D_OK;
    i.changed();
    // A volume texture has a single face, hence the 0. Only a write to level 0 has any effect
    // there.
    m_texture->levelChanged(0, m_level, &m_lockBox, (i.lockFlags & D3DLOCK_NO_DIRTY_UPDATE) != 0);
    return D3D_OK;
}

// ---- buffers ---------------------------------------------------------------------------------------------------

template <class Interface, class Desc>
Buffer<Interface, Desc>::Buffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, DWORD fvf, D3DPOOL pool)
    : ResourceChild<Interface>(device, nullptr, false), m_data(length, 0), m_usage(usage), m_format(format), m_fvf(fvf), m_pool(pool)
{
    // Buffers follow the same rule as textures: tracked here, forgotten in the destructor.
    if (pool == D3DPOOL_DEFAULT) device->trackDefaultPool(this);
}

template <class Interface, class Desc>
Buffer<Interface, Desc>::~Buffer()
{
    if (m_pool == D3DPOOL_DEFAULT) this->device()->forgetDefaultPool(this);
}

// Gives a pointer directly into the buffer's bytes. The lock flags have no name because they are
// not used.
template <class Interface, class Desc>
HRESULT Buffer<Interface, Desc>::Lock(UINT offset, UINT size, void** data, DWORD)
{
    if (!data) return D3DERR_INVALIDCALL;
    *data = nullptr;
    UINT length = this->size();
    // Comparing with length - offset avoids the overflow that offset + size could cause. For a
    // length of 100 and an offset of 90, a size of 20 fails because only 10 bytes remain. Size 0
    // skips the second test.
    if (offset > length || (size != 0 && size > length - offset)) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(this->device()->lock());
    ++m_lockCount;  // locks nest, as in Direct3D 9
    *data = m_data.data() + offset;
    return D3D_OK;
}

template <class Interface, class Desc>
HRESULT Buffer<Interface, Desc>::Unlock()
{
    std::lock_guard<std::recursive_mutex> guard(this->device()->lock());
    // Each Lock needs its own Unlock; one too many is reported as an error and leaves the count at
    // zero.
    if (m_lockCount == 0) return D3DERR_INVALIDCALL;
    --m_lockCount;
    return D3D_OK;
}

// The two description structures differ, so GetDesc is specialised per buffer kind. These
// specialisations must come before the explicit instantiations below, or the program is
// ill-formed.
template <>
HRESULT Buffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>::GetDesc(D3DVERTEXBUFFER_DESC* desc)
{
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = D3DVERTEXBUFFER_DESC{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, m_usage, m_pool, size(), m_fvf};
    return D3D_OK;
}

// Reports the index format given at creation; vertex buffers report a fixed format and carry the
// vertex format code instead.
template <>
HRESULT Buffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>::GetDesc(D3DINDEXBUFFER_DESC* desc)
{
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = D3DINDEXBUFFER_DESC{m_format, D3DRTYPE_INDEXBUFFER, m_usage, m_pool, size()};
    return D3D_OK;
}

template <>
D3DRESOURCETYPE Buffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>::GetType()
{
    return D3DRTYPE_VERTEXBUFFER;
}

template <>
D3DRESOURCETYPE Buffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>::GetType()
{
    return D3DRTYPE_INDEXBUFFER;
}

template class Buffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
template class Buffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

// ---- declarations and shaders --------------------------------------------------------------------------------

VertexDeclaration::VertexDeclaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements)
    : Child(device, nullptr, false), m_elements(std::move(elements))
{
}

HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* numElements)
{
    if (!numElements) return D3DERR_INVALIDCALL;
    // The stored elements exclude the end marker, which is added on the way out: 3 elements are
    // reported as 4.
    UINT count = static_cast<UINT>(m_elements.size()) + 1;
    // With null only the count is returned. The incoming count is not read, so the caller must
    // supply an array large enough for all elements plus the marker.
    if (elements) {
        std::copy(m_elements.begin(), m_elements.end(), elements);
        // D3DDECL_END() expands to a braced list, so the type name in front turns it into a value
        // that can be assigned.
        elements[count - 1] = D3DVERTEXELEMENT9 D3DDECL_END();
    }
    *numElements = count;
    return D3D_OK;
}

// Meant for two calls: first with null data to learn the size, then with a buffer of that size.
// The size is in bytes, so 50 tokens give 200.
template <class Interface>
HRESULT Shader<Interface>::GetFunction(void* data, UINT* sizeOfData)
{
    if (!sizeOfData) return D3DERR_INVALIDCALL;
    UINT bytes = static_cast<UINT>(m_tokens.size() * sizeof(DWORD));
    if (data) {
        // A buffer that is too small fails before anything is copied, and the caller's size value
        // stays as it was.
        if (*sizeOfData < bytes) return D3DERR_INVALIDCALL;
        std::memcpy(data, m_tokens.data(), bytes);
    }
    *sizeOfData = bytes;
    return D3D_OK;
}

template class Shader<IDirect3DVertexShader9>;
template class Shader<IDirect3DPixelShader9>;

}  // namespace d3d9sw
