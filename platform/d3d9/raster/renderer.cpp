// Recording draws: the pixel-stage state is copied, vertices are fetched and shaded at once (the
// application may change its buffers right after the call), primitives are clipped, set up and
// sorted into tiles. The device hands every validated draw to Device::drawPrimitives and asks
// for the pixels through Device::finishDrawing.
#include "renderer.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

#include "fixed_pixels.h"
#include "raster.h"
#include "tile_pool.h"
#include "vertex_fetch.h"

namespace d3d9sw {

namespace raster {

namespace {

// A batch is drawn once it holds this many primitives, to bound its memory.
constexpr size_t kMaxBatchTriangles = 1u << 20;
// A helper thread is woken for every this much of a batch's work (setPixelsPerHelper): fewer
// would cost more in waking it and warming its caches than it saves (a small frame of the
// adventure map took 1.6 times the CPU time on 8 threads that it took on 1 at 16 K a helper).
// At 256 K a battle frame at 1920 x 1080 keeps eight threads busy, at 1280 x 720 four, a menu
// at 1280 x 720 four.
constexpr uint64_t kPixelsPerHelper = uint64_t{1} << 18;
// A cleared pixel counts as this fraction of a drawn one in a batch's work: a clear only writes
// it, where a sprite reads its texels, tests its depth and blends (a battle frame's clear took
// about a third of the time a pixel that its sprites took).
constexpr uint64_t kClearShare = 3;
std::atomic<uint64_t> g_pixelsPerHelper{kPixelsPerHelper};
// Screens of work (pixels covered over the target's area) that make a batch worth drawing on
// the pool's threads while the application records the next.
constexpr uint64_t kLaunchScreens = 8;

std::atomic<bool> g_straightPrograms{true};

float asFloat(DWORD v)
{
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

void colorToFloats(D3DCOLOR c, float out[4])
{
    out[0] = ((c >> 16) & 0xFF) / 255.0f;
    out[1] = ((c >> 8) & 0xFF) / 255.0f;
    out[2] = (c & 0xFF) / 255.0f;
    out[3] = (c >> 24) / 255.0f;
}

bool floatFormat(D3DFORMAT f)
{
    switch (f) {
    case D3DFMT_R16F: case D3DFMT_G16R16F: case D3DFMT_A16B16G16R16F: case D3DFMT_R32F: case D3DFMT_G32R32F:
    case D3DFMT_A32B32G32R32F: return true;
    default: return false;
    }
}

unsigned stencilBitsOf(D3DFORMAT f)
{
    switch (f) {
    case D3DFMT_D24S8: case D3DFMT_D24FS8: return 8;
    case D3DFMT_D24X4S4: return 4;
    case D3DFMT_D15S1: return 1;
    default: return 0;
    }
}

TargetView viewOfTarget(Surface* surface)
{
    TargetView v;
    if (!surface) return v;
    Image& image = surface->image();
    v.format = image.format();
    v.bytes = image.info().blockBytes;
    v.bits = v.bytes ? image.bits() : nullptr;
    v.pitch = image.pitch();
    v.isFloat = floatFormat(v.format);
    v.stencilBits = stencilBitsOf(v.format);
    return v;
}

// Lane values of plane a * (x - ox) + b * (y - oy) + c are interpolated from these.
struct Plane {
    float a, b, c;
};

Plane planeOf(const float x[3], const float y[3], float v0, float v1, float v2)
{
    const float dx1 = x[1] - x[0], dy1 = y[1] - y[0], dx2 = x[2] - x[0], dy2 = y[2] - y[0];
    const float det = dx1 * dy2 - dx2 * dy1;
    const float inv = det != 0.0f ? 1.0f / det : 0.0f;
    const float d1 = v1 - v0, d2 = v2 - v0;
    return Plane{(d1 * dy2 - d2 * dy1) * inv, (d2 * dx1 - d1 * dx2) * inv, v0};
}

int64_t floorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Whether triangles a and b (corners in subpixels) split an axis-aligned rectangle along a
// diagonal: every corner is one of the rectangle's, and each leaves out the corner opposite the
// one the other leaves out. Both run clockwise, so their outer edges are the rectangle's, with
// its fill rule (left and top in, right and bottom out), and the diagonal gives each pixel on it
// to exactly one of them: together they cover the rectangle's pixels, which b then holds.
void pairRectangle(const int64_t ax[3], const int64_t ay[3], const int64_t bx[3], const int64_t by[3], const RECT& clip,
                   Triangle& b)
{
    const int64_t left = std::min({ax[0], ax[1], ax[2], bx[0], bx[1], bx[2]});
    const int64_t right = std::max({ax[0], ax[1], ax[2], bx[0], bx[1], bx[2]});
    const int64_t top = std::min({ay[0], ay[1], ay[2], by[0], by[1], by[2]});
    const int64_t bottom = std::max({ay[0], ay[1], ay[2], by[0], by[1], by[2]});
    if (left == right || top == bottom) return;
    // corners as bits: 1 top left, 2 top right, 4 bottom left, 8 bottom right
    auto corners = [&](const int64_t x[3], const int64_t y[3]) {
        unsigned bits = 0;
        for (int i = 0; i < 3; ++i) {
            if ((x[i] != left && x[i] != right) || (y[i] != top && y[i] != bottom)) return 0u;
            bits |= 1u << ((x[i] == right ? 1 : 0) + (y[i] == bottom ? 2 : 0));
        }
        return bits;
    };
    const unsigned missing = (corners(ax, ay) ^ 15u) | (corners(bx, by) ^ 15u);
    if (missing != 9u && missing != 6u) return;   // two opposite corners left out, one by each
    // pixel centres from the left and top edges (on them: in) to the right and bottom ones (out)
    b.pairsWithPrevious = true;
    b.pairMinX = static_cast<int>(std::max<int64_t>(-floorDiv(-left, kSubpixel), clip.left));
    b.pairMaxX = static_cast<int>(std::min<int64_t>(-floorDiv(-right, kSubpixel) - 1, clip.right - 1));
    b.pairMinY = static_cast<int>(std::max<int64_t>(-floorDiv(-top, kSubpixel), clip.top));
    b.pairMaxY = static_cast<int>(std::min<int64_t>(-floorDiv(-bottom, kSubpixel) - 1, clip.bottom - 1));
}

}  // namespace

void setStraightPrograms(bool on) { g_straightPrograms.store(on, std::memory_order_relaxed); }

void setPixelsPerHelper(uint64_t pixels)
{
    g_pixelsPerHelper.store(pixels ? pixels : kPixelsPerHelper, std::memory_order_relaxed);
}

std::shared_ptr<const ShaderCode> translateShaderTokens(const std::vector<DWORD>& tokens)
{
    return translateShader(tokens.data(), tokens.size());
}

// How this draw's vertex stage feeds its pixel stage.
struct Renderer::Linkage {
    const ShaderCode* vs = nullptr;                 // null: positions are already transformed
    // Vertex program inputs and the declaration element each reads (-1: none).
    struct Fetch {
        uint16_t slot;
        int element;
    };
    std::vector<Fetch> fetches;
    int positionElement = -1;                       // without a vertex program
    // Source of each varying: a vertex-program output slot, or (without a program) an element.
    int source[kMaxVaryings];
    float defaults[kMaxVaryings][4];
};

Renderer::Renderer(Device& device) : m_device(device), m_vertexMachine(std::make_unique<Machine>()) {}

Renderer::~Renderer()
{
    finish();
}

void Renderer::hold(ObjectCore* object)
{
    object->internalAddRef();
    m_batch.held.push_back(object);
}

bool Renderer::prepareTargets()
{
    TargetSet targets;
    for (UINT i = 0; i < kMaxRenderTargets; ++i) targets.colors[i] = m_device.renderTarget(i);
    targets.depth = m_device.depthStencil();
    if (!targets.colors[0]) return false;
    const bool started = !m_batch.draws.empty() || !m_batch.clears.empty();
    if (started && !(targets == m_batch.targets)) finish();
    // a batch still being drawn keeps its targets to itself
    if (m_launched && !(targets == m_drawing.targets)) settle();
    if (m_batch.draws.empty() && m_batch.clears.empty()) {
        m_batch.targets = targets;
        // The area every target with memory covers (a colour target without memory only
        // stands beside a depth target, which may be larger).
        int width = INT32_MAX, height = INT32_MAX;
        for (Surface* s : targets.colors) {
            if (!s || (s->image().info().blockBytes == 0 && targets.depth)) continue;
            width = std::min(width, static_cast<int>(s->image().width()));
            height = std::min(height, static_cast<int>(s->image().height()));
        }
        if (targets.depth) {
            width = std::min(width, static_cast<int>(targets.depth->image().width()));
            height = std::min(height, static_cast<int>(targets.depth->image().height()));
        }
        m_batch.width = width;
        m_batch.height = height;
        m_batch.tilesX = (width + kTileSize - 1) / kTileSize;
        m_batch.tilesY = (height + kTileSize - 1) / kTileSize;
        m_batch.bins.resize(static_cast<size_t>(m_batch.tilesX) * m_batch.tilesY);
    }
    return true;
}

// The batch's targets stay alive until it is drawn.
void Renderer::holdTargets()
{
    if (!m_batch.draws.empty() || !m_batch.clears.empty()) return;
    for (Surface* s : m_batch.targets.colors)
        if (s) hold(s);
    if (m_batch.targets.depth) hold(m_batch.targets.depth);
}

bool Renderer::clear(const std::vector<RECT>& rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    if (!prepareTargets()) return false;
    holdTargets();
    ClearOp op;
    op.flags = flags;
    op.depth = z;
    op.stencil = static_cast<uint8_t>(stencil);
    float rgba[4];
    colorToFloats(color, rgba);
    for (UINT i = 0; i < kMaxRenderTargets; ++i)
        if (Surface* s = m_batch.targets.colors[i]) encodeTexels(s->image().format(), rgba, 1, op.color[i]);
    for (RECT r : rects) {
        r.left = std::max<LONG>(r.left, 0);
        r.top = std::max<LONG>(r.top, 0);
        r.right = std::min<LONG>(r.right, m_batch.width);
        r.bottom = std::min<LONG>(r.bottom, m_batch.height);
        if (r.left >= r.right || r.top >= r.bottom) continue;
        op.rect = r;
        m_batch.cost += static_cast<uint64_t>(r.right - r.left) * static_cast<uint64_t>(r.bottom - r.top) / kClearShare;
        const uint32_t index = kClearEntry | static_cast<uint32_t>(m_batch.clears.size());
        m_batch.clears.push_back(op);
        for (int ty = r.top / kTileSize; ty <= (r.bottom - 1) / kTileSize; ++ty)
            for (int tx = r.left / kTileSize; tx <= (r.right - 1) / kTileSize; ++tx)
                m_batch.bins[static_cast<size_t>(ty) * m_batch.tilesX + tx].push_back(index);
    }
    return true;
}

// Built only for a draw whose kernel reads them (chooseFastPath): most of a batch's views are
// drawn only by kernels that never do (point-filtered, in float, or on the 512-bit kernels).
HalfTexels* TextureView::halfOf(int face, int level) const
{
    const size_t index = static_cast<size_t>(face * levelCount + level);
    if (index >= images.size()) return nullptr;
    const MipImage& m = images[index];
    if (!m.packed || !HalfTexels::suits(m.width, m.height, m.depth)) return nullptr;
    if (m_halves.size() < images.size()) m_halves.resize(images.size());
    if (!m_halves[index]) m_halves[index] = std::make_unique<HalfTexels>(m.packed, m.width, m.height);
    return m_halves[index].get();
}

std::shared_ptr<TextureView> Renderer::viewOf(IDirect3DBaseTexture9* texture)
{
    TextureData* data = textureData(texture);
    if (!data) return nullptr;
    auto found = m_batch.views.find(data);
    if (found != m_batch.views.end()) return found->second;
    data->ensureMips();
    auto view = std::make_shared<TextureView>();
    switch (data->textureType()) {
    case D3DRTYPE_CUBETEXTURE: view->type = 3; break;
    case D3DRTYPE_VOLUMETEXTURE: view->type = 4; break;
    default: view->type = 2; break;
    }
    view->levelCount = static_cast<int>(data->levelCount());
    view->faceCount = static_cast<int>(data->faceCount());
    view->firstLevel = static_cast<int>(data->lod());
    for (UINT face = 0; face < data->faceCount(); ++face) {
        for (UINT level = 0; level < data->levelCount(); ++level) {
            Image& image = data->image(face, level);
            MipImage m;
            if (image.info().compressed) m.packed = reinterpret_cast<const uint8_t*>(image.decoded().data());
            else if (image.format() == D3DFMT_A8R8G8B8 && image.pitch() == image.width() * 4) m.packed = image.bits();
            else if (image.info().blockBytes) m.texels = image.rgba();
            m.width = static_cast<int>(image.width());
            m.height = static_cast<int>(image.height());
            m.depth = static_cast<int>(image.depth());
            view->images.push_back(m);
        }
    }
    // a texture without memory ("NULL" format) reads as unbound
    for (const MipImage& m : view->images)
        if (!m.texels && !m.packed) view->levelCount = 0;
    if (ObjectCore* core = coreOf(texture)) hold(core);
    m_batch.views.emplace(data, view);
    return view;
}

namespace {

SamplerView samplerFrom(const DeviceState& state, size_t slot, std::shared_ptr<const TextureView> view)
{
    SamplerView s;
    s.texture = std::move(view);
    const auto& ss = state.samplerStates[slot];
    for (int i = 0; i < 3; ++i) s.address[i] = static_cast<uint8_t>(ss[D3DSAMP_ADDRESSU + i]);
    colorToFloats(ss[D3DSAMP_BORDERCOLOR], s.border);
    s.magFilter = static_cast<uint8_t>(std::min<DWORD>(ss[D3DSAMP_MAGFILTER], 7));
    s.minFilter = static_cast<uint8_t>(std::min<DWORD>(ss[D3DSAMP_MINFILTER], 7));
    s.mipFilter = static_cast<uint8_t>(std::min<DWORD>(ss[D3DSAMP_MIPFILTER], 7));
    s.lodBias = asFloat(ss[D3DSAMP_MIPMAPLODBIAS]);
    if (!std::isfinite(s.lodBias)) s.lodBias = 0.0f;
    s.maxMipLevel = static_cast<int>(std::min<DWORD>(ss[D3DSAMP_MAXMIPLEVEL], 64));
    s.srgb = ss[D3DSAMP_SRGBTEXTURE] != 0;
    return s;
}

// What a vertex program's output or a declaration element is matched by.
bool findSemantic(const std::vector<D3DVERTEXELEMENT9>& elements, Semantic s, int& element)
{
    for (size_t i = 0; i < elements.size(); ++i)
        if (elements[i].Usage == s.usage && elements[i].UsageIndex == s.index) {
            element = static_cast<int>(i);
            return true;
        }
    return false;
}

}  // namespace

// The fused pixel path applies when the program has the texture x factor shape, the texture
// is read the simple way (one level of packed texels, one filter, wrap or clamp), and the only
// target written is 8-bit BGRA without alpha test or sRGB conversion.
void Renderer::chooseFastPath(DrawState& ds)
{
    FastDraw f;
    const ShaderCode* ps = ds.pixelShader.get();
    FastProgram program;
    if (ps) {
        program = ps->fast;
        if (ps->colorOutputs != 1 || ps->usesPosition || ps->usesFace) return;
    } else {
        program.valid = true;
        if (ds.ffTexcoord >= 0) {
            program.coordSlot = kSlotTexcoord;
            program.sampler = 0;
        }
        program.factor = FastProgram::Input;
        program.factorSlot = kSlotInput;
    }
    if (!program.valid || ds.alphaTest || ds.srgbWrite || ds.colorWrite[0] == 0) return;
    const Image& target = m_batch.targets.colors[0]->image();
    if (target.format() != D3DFMT_A8R8G8B8 && target.format() != D3DFMT_X8R8G8B8) return;
    // Planes of a varying's component, counted as emitTriangle lays them out.
    auto planeOf = [&](int slot, int component) {
        int offset = 0;
        for (int k = 0; k < ds.varyingCount; ++k) {
            const Varying& v = ds.varyings[k];
            if (v.slot == slot) {
                if (!(v.mask & (1u << component))) return -1;
                for (int c = 0; c < component; ++c) offset += (v.mask >> c) & 1;
                return offset * 3;
            }
            for (int c = 0; c < 4; ++c) offset += (v.mask >> c) & 1;
        }
        return -1;
    };
    // A sampler without a texture reads (0, 0, 0, 1) everywhere: the draw is a constant one.
    const auto boundTexture = [&](int sampler) {
        const TextureView* view = ds.samplers[sampler].texture.get();
        return view && view->levelCount != 0;
    };
    const bool unbound = program.coordSlot >= 0 && !boundTexture(program.sampler);
    if (unbound) {
        float alpha = 1.0f;
        const int reg = program.factorRegister;
        if (program.factor == FastProgram::Constant && reg >= 0 && static_cast<size_t>(reg) < ds.constants.size()) {
            const std::array<float, 4>& k = ds.constants[static_cast<size_t>(reg)];
            for (float c : k)
                if (!std::isfinite(c)) return;   // 0 x infinity is no constant
            alpha = k[3];
        } else if (program.factor == FastProgram::Constant) {
            alpha = 0.0f;
        } else if (program.factor == FastProgram::Input) {
            return;
        }
        program.coordSlot = -1;
        program.factor = FastProgram::Constant;
        program.factorRegister = -1;
        f.constant[0] = f.constant[1] = f.constant[2] = 0.0f;
        f.constant[3] = alpha;
    }
    const TextureView* view = nullptr;   // the texture read, and its level
    int base = 0;
    if (program.coordSlot >= 0) {
        const SamplerView& s = ds.samplers[program.sampler];
        view = s.texture.get();
        if (!view || view->levelCount == 0 || view->type != 2 || s.srgb) return;
        base = std::clamp(std::max(s.maxMipLevel, view->firstLevel), 0, view->levelCount - 1);
        if (!(s.mipFilter == D3DTEXF_NONE || view->levelCount - base == 1)) return;
        if (s.magFilter != s.minFilter || s.magFilter < D3DTEXF_POINT || s.magFilter > D3DTEXF_ANISOTROPIC) return;
        for (int a = 0; a < 2; ++a)
            if (s.address[a] != D3DTADDRESS_WRAP && s.address[a] != D3DTADDRESS_CLAMP) return;
        f.image = view->image(0, base);
        if (!f.image.packed) return;
        f.textured = true;
        f.linear = s.magFilter >= D3DTEXF_LINEAR;
        f.address[0] = s.address[0];
        f.address[1] = s.address[1];
        f.coordPlanes[0] = planeOf(program.coordSlot, 0);
        f.coordPlanes[1] = planeOf(program.coordSlot, 1);
        if (f.coordPlanes[0] < 0 || f.coordPlanes[1] < 0) return;
    }
    if (program.factor == FastProgram::Input) {
        f.factor = FastDraw::Varying;
        for (int c = 0; c < 4; ++c) {
            f.colorPlanes[c] = planeOf(program.factorSlot, c);
            if (f.colorPlanes[c] < 0) return;
        }
        for (int k = 0; k < ds.varyingCount; ++k)
            if (ds.varyings[k].slot == program.factorSlot) {
                f.saturateColor = ds.varyings[k].saturate;
                f.factorVarying = k;
            }
    } else if (program.factor == FastProgram::Constant) {
        f.factor = FastDraw::Constant;
        if (!unbound) {   // an unbound sampler's constant is set above
            const int reg = program.factorRegister;
            for (int c = 0; c < 4; ++c)
                f.constant[c] = reg >= 0 && static_cast<size_t>(reg) < ds.constants.size()
                                    ? ds.constants[static_cast<size_t>(reg)][static_cast<size_t>(c)]
                                    : 0.0f;
        }
    }
    // Fixed point holds values within 0..1 only: a constant beyond them keeps the float path.
    f.fixed = fixedPixelsAvailable();
    f.wide = widePixels();
    if (f.factor == FastDraw::Constant) {
        const int order[4] = {2, 1, 0, 3};   // blue, green, red, alpha
        for (int c = 0; c < 4; ++c) {
            const float k = f.constant[order[c]];
            if (!(k >= 0.0f && k <= 1.0f)) f.fixed = false;
            else f.constant16[c] = static_cast<uint16_t>(k * 65535.0f + 0.5f);
        }
    }
    f.blendOver = true;
    for (int k = 0; k < 2; ++k)
        f.blendOver = f.blendOver && ds.blendSrc[k] == D3DBLEND_SRCALPHA && ds.blendDst[k] == D3DBLEND_INVSRCALPHA &&
                      ds.blendOps[k] == D3DBLENDOP_ADD;
    if (view && readsHalfTexels(f, ds.blend)) f.image.half = view->halfOf(0, base);
    f.on = true;
    ds.fast = f;
}

bool Renderer::buildDrawState(DrawState& ds, const VertexShader* vs, Linkage& link)
{
    const DeviceState& state = m_device.state();
    const auto& rs = state.renderStates;
    const std::vector<D3DVERTEXELEMENT9>& elements = state.declaration->elements();

    // ---- pixel program inputs and where they come from ----
    struct Wanted {
        uint16_t slot;
        Semantic semantic;
        uint8_t mask;
    };
    std::vector<Wanted> wanted;
    const ShaderCode* ps = ds.pixelShader.get();
    if (ps) {
        for (const ShaderInput& in : ps->inputs) wanted.push_back({in.slot, in.semantic, in.mask});
    } else {
        wanted.push_back({static_cast<uint16_t>(kSlotInput), {D3DDECLUSAGE_COLOR, 0}, 0xF});
        if (state.textures[0]) wanted.push_back({static_cast<uint16_t>(kSlotTexcoord), {D3DDECLUSAGE_TEXCOORD, 0}, 0xF});
    }
    if (wanted.size() > kMaxVaryings) return false;
    const bool flatShading = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    const bool sprites = rs[D3DRS_POINTSPRITEENABLE] != 0;
    link.vs = vs ? vs->code().get() : nullptr;
    ds.varyingCount = static_cast<int>(wanted.size());
    for (size_t k = 0; k < wanted.size(); ++k) {
        const Wanted& w = wanted[k];
        Varying& v = ds.varyings[k];
        v.slot = w.slot;
        v.mask = w.mask;
        const bool color = w.semantic.usage == D3DDECLUSAGE_COLOR;
        v.flat = color && flatShading;
        v.saturate = color && (!ps || ps->version < 0x0300);
        v.sprite = sprites && w.semantic.usage == D3DDECLUSAGE_TEXCOORD;
        link.source[k] = -1;
        for (int c = 0; c < 4; ++c) link.defaults[k][c] = (color || c == 3) ? 1.0f : 0.0f;
        if (link.vs) {
            for (int o = 0; o < kOutputCount; ++o)
                if (link.vs->outputs[static_cast<size_t>(o)].used && link.vs->outputs[static_cast<size_t>(o)].semantic == w.semantic &&
                    o != link.vs->positionOutput) {
                    link.source[k] = kSlotOutput + o;
                    break;
                }
        } else {
            int element = -1;
            if (findSemantic(elements, w.semantic, element)) link.source[k] = element;
        }
        if (!ps) {
            if (w.semantic.usage == D3DDECLUSAGE_COLOR) ds.ffColor = static_cast<int>(k);
            else ds.ffTexcoord = static_cast<int>(k);
        }
    }

    // ---- vertex inputs ----
    link.fetches.clear();
    if (link.vs) {
        for (const ShaderInput& in : link.vs->inputs) {
            int element = -1;
            findSemantic(elements, in.semantic, element);
            link.fetches.push_back({in.slot, element});
        }
    } else {
        if (!findSemantic(elements, Semantic{D3DDECLUSAGE_POSITIONT, 0}, link.positionElement))
            findSemantic(elements, Semantic{D3DDECLUSAGE_POSITION, 0}, link.positionElement);
        if (link.positionElement < 0) return false;
    }

    // ---- pixel program constants and samplers ----
    if (ps) {
        const unsigned count = std::min<unsigned>(ps->constantsRead, kPixelConstantsF);
        ds.constants.assign(state.pixelConstantsF.begin(), state.pixelConstantsF.begin() + count);
        for (size_t i = 0; i < kConstantsI; ++i) ds.intConstants[i] = state.pixelConstantsI[i];
        for (size_t i = 0; i < kConstantsB; ++i) ds.boolConstants[i] = state.pixelConstantsB[i] ? 1 : 0;
        applyDefinitions(*ps, ds.constants.data(), count, ds.intConstants.data(), ds.boolConstants.data());
        for (unsigned s = 0; s < 16; ++s)
            if (ps->samplersUsed & (1u << s)) ds.samplers[s] = samplerFrom(state, s, viewOf(state.textures[s]));
    } else if (state.textures[0]) {
        ds.samplers[0] = samplerFrom(state, 0, viewOf(state.textures[0]));
    }

    // ---- output merger ----
    const D3DVIEWPORT9& vp = state.viewport;
    RECT clip{static_cast<LONG>(vp.X), static_cast<LONG>(vp.Y), static_cast<LONG>(vp.X + vp.Width),
              static_cast<LONG>(vp.Y + vp.Height)};
    if (rs[D3DRS_SCISSORTESTENABLE]) {
        clip.left = std::max(clip.left, state.scissor.left);
        clip.top = std::max(clip.top, state.scissor.top);
        clip.right = std::min(clip.right, state.scissor.right);
        clip.bottom = std::min(clip.bottom, state.scissor.bottom);
    }
    clip.left = std::max<LONG>(clip.left, 0);
    clip.top = std::max<LONG>(clip.top, 0);
    clip.right = std::min<LONG>(clip.right, m_batch.width);
    clip.bottom = std::min<LONG>(clip.bottom, m_batch.height);
    ds.clip = clip;

    const bool depthBuffer = m_batch.targets.depth != nullptr && m_batch.targets.depth->image().info().depth;
    ds.depthTest = depthBuffer && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
    ds.depthWrite = ds.depthTest && rs[D3DRS_ZWRITEENABLE] != 0;
    ds.depthFunc = static_cast<uint8_t>(rs[D3DRS_ZFUNC]);
    ds.stencil = depthBuffer && rs[D3DRS_STENCILENABLE] != 0 && m_batch.targets.depth->image().info().stencil;
    if (ds.stencil) m_batch.targets.depth->image().setUniformStencil(-1);   // it may write stencil
    ds.twoSided = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
    ds.front = StencilFace{static_cast<uint8_t>(rs[D3DRS_STENCILFUNC]), static_cast<uint8_t>(rs[D3DRS_STENCILFAIL]),
                           static_cast<uint8_t>(rs[D3DRS_STENCILZFAIL]), static_cast<uint8_t>(rs[D3DRS_STENCILPASS])};
    ds.back = StencilFace{static_cast<uint8_t>(rs[D3DRS_CCW_STENCILFUNC]), static_cast<uint8_t>(rs[D3DRS_CCW_STENCILFAIL]),
                          static_cast<uint8_t>(rs[D3DRS_CCW_STENCILZFAIL]), static_cast<uint8_t>(rs[D3DRS_CCW_STENCILPASS])};
    ds.stencilRef = static_cast<uint8_t>(rs[D3DRS_STENCILREF]);
    ds.stencilMask = static_cast<uint8_t>(rs[D3DRS_STENCILMASK]);
    ds.stencilWriteMask = static_cast<uint8_t>(rs[D3DRS_STENCILWRITEMASK]);
    ds.alphaTest = rs[D3DRS_ALPHATESTENABLE] != 0;
    ds.alphaFunc = static_cast<uint8_t>(rs[D3DRS_ALPHAFUNC]);
    ds.alphaRef = static_cast<uint8_t>(rs[D3DRS_ALPHAREF]);
    ds.blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
    ds.separateAlpha = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
    ds.srcBlend = static_cast<uint8_t>(rs[D3DRS_SRCBLEND]);
    ds.dstBlend = static_cast<uint8_t>(rs[D3DRS_DESTBLEND]);
    ds.blendOp = static_cast<uint8_t>(rs[D3DRS_BLENDOP]);
    ds.srcBlendAlpha = static_cast<uint8_t>(rs[D3DRS_SRCBLENDALPHA]);
    ds.dstBlendAlpha = static_cast<uint8_t>(rs[D3DRS_DESTBLENDALPHA]);
    ds.blendOpAlpha = static_cast<uint8_t>(rs[D3DRS_BLENDOPALPHA]);
    colorToFloats(rs[D3DRS_BLENDFACTOR], ds.blendFactor);
    // the "both" factors set the destination factor too; without separate alpha, alpha blends
    // as colour does
    auto resolve = [](uint8_t src, uint8_t dst, uint8_t op, uint8_t& s, uint8_t& d, uint8_t& o) {
        s = src;
        d = src == D3DBLEND_BOTHSRCALPHA     ? static_cast<uint8_t>(D3DBLEND_INVSRCALPHA)
            : src == D3DBLEND_BOTHINVSRCALPHA ? static_cast<uint8_t>(D3DBLEND_SRCALPHA)
                                              : dst;
        o = op;
    };
    resolve(ds.srcBlend, ds.dstBlend, ds.blendOp, ds.blendSrc[0], ds.blendDst[0], ds.blendOps[0]);
    if (ds.separateAlpha) resolve(ds.srcBlendAlpha, ds.dstBlendAlpha, ds.blendOpAlpha, ds.blendSrc[1], ds.blendDst[1], ds.blendOps[1]);
    else resolve(ds.srcBlend, ds.dstBlend, ds.blendOp, ds.blendSrc[1], ds.blendDst[1], ds.blendOps[1]);
    ds.colorWrite[0] = static_cast<uint8_t>(rs[D3DRS_COLORWRITEENABLE] & 0xF);
    ds.colorWrite[1] = static_cast<uint8_t>(rs[D3DRS_COLORWRITEENABLE1] & 0xF);
    ds.colorWrite[2] = static_cast<uint8_t>(rs[D3DRS_COLORWRITEENABLE2] & 0xF);
    ds.colorWrite[3] = static_cast<uint8_t>(rs[D3DRS_COLORWRITEENABLE3] & 0xF);
    ds.srgbWrite = rs[D3DRS_SRGBWRITEENABLE] != 0;
    ds.earlyDepth = !(ps && (ps->writesDepth || ps->kills)) && !ds.alphaTest;

    chooseFastPath(ds);
    ds.straight = ps && !ps->straight.empty() && g_straightPrograms.load(std::memory_order_relaxed);

    m_viewport = vp;
    const float extent = static_cast<float>(std::max<DWORD>(1, std::max(vp.Width, vp.Height)));
    m_guard = std::max(1.0f, 8192.0f / extent);
    m_cull = rs[D3DRS_CULLMODE];
    m_depthBias = asFloat(rs[D3DRS_DEPTHBIAS]);
    m_slopeBias = asFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
    if (!std::isfinite(m_depthBias)) m_depthBias = 0.0f;
    if (!std::isfinite(m_slopeBias)) m_slopeBias = 0.0f;
    return true;
}

void Renderer::draw(const DrawCall& call)
{
    DeviceState& state = m_device.state();
    VertexShader* vs = state.vertexShader;
    PixelShader* ps = state.pixelShader;
    // Programs the interpreter cannot run draw nothing.
    if ((vs && !vs->code()) || (ps && !ps->code()) || !state.declaration) return;
    if (!prepareTargets()) return;

    // A texture the pending draws render into must be drawn before it is read.
    auto isTarget = [&](IDirect3DBaseTexture9* texture) {
        TextureData* data = textureData(texture);
        if (!data) return false;
        for (UINT face = 0; face < data->faceCount(); ++face)
            for (UINT level = 0; level < data->levelCount(); ++level) {
                const Image* image = &data->image(face, level);
                for (Surface* s : m_batch.targets.colors)
                    if (s && &s->image() == image) return true;
                if (m_batch.targets.depth && &m_batch.targets.depth->image() == image) return true;
            }
        return false;
    };
    if (!m_batch.empty() || m_launched) {
        // pixel samplers 0-15, vertex samplers in slots 17-20
        uint32_t used = ps ? ps->code()->samplersUsed : (state.textures[0] ? 1u : 0u);
        if (vs) used |= (vs->code()->samplersUsed & 0xFu) << 17;
        for (unsigned s = 0; s < kSamplerSlots; ++s)
            if ((used & (1u << s)) && isTarget(state.textures[s])) {
                finish();
                prepareTargets();
                break;
            }
    }

    holdTargets();
    m_batch.draws.emplace_back();
    DrawState& ds = m_batch.draws.back();
    ds.pixelShader = ps ? ps->code() : nullptr;
    Linkage link;
    if (!buildDrawState(ds, vs, link) || ds.clip.left >= ds.clip.right || ds.clip.top >= ds.clip.bottom) return;
    m_drawIndex = static_cast<uint32_t>(m_batch.draws.size() - 1);

    // ---- which vertices the draw reads ----
    const UINT count = verticesForPrimitives(call.primitiveType, call.primitiveCount);
    const bool indexed = call.kind == DrawCall::IndexedPrimitive || call.kind == DrawCall::IndexedPrimitiveUP;
    // the draw's scratch lists keep their room from draw to draw
    std::vector<int64_t>& numbers = m_numbers;
    numbers.assign(count, 0);
    if (indexed) {
        const uint8_t* indices = nullptr;
        bool wide = false;
        size_t available = 0;
        if (call.kind == DrawCall::IndexedPrimitive) {
            wide = state.indices->format() == D3DFMT_INDEX32;
            indices = state.indices->data() + static_cast<size_t>(call.startIndex) * (wide ? 4 : 2);
            available = (state.indices->size() - std::min<size_t>(state.indices->size(), static_cast<size_t>(call.startIndex) * (wide ? 4 : 2))) / (wide ? 4 : 2);
        } else {
            wide = call.userIndexFormat == D3DFMT_INDEX32;
            indices = static_cast<const uint8_t*>(call.userIndices);
            available = count;
        }
        for (UINT i = 0; i < count; ++i) {
            if (i >= available) {
                numbers[i] = -1;
                continue;
            }
            uint32_t index;
            if (wide) std::memcpy(&index, indices + i * 4, 4);
            else {
                uint16_t narrow;
                std::memcpy(&narrow, indices + i * 2, 2);
                index = narrow;
            }
            int64_t n = static_cast<int64_t>(index);
            if (call.kind == DrawCall::IndexedPrimitive) n += call.baseVertexIndex;
            else if (n >= static_cast<int64_t>(call.minVertexIndex) + call.numVertices) n = -1;
            numbers[i] = n < 0 ? -1 : n;
        }
    } else {
        for (UINT i = 0; i < count; ++i)
            numbers[i] = call.kind == DrawCall::Primitive ? static_cast<int64_t>(call.startVertex) + i : i;
    }

    // Shade each distinct vertex once.
    std::vector<int64_t>& distinct = m_distinct;
    std::vector<uint32_t>& order = m_order;
    order.assign(count, 0);
    if (indexed) {
        distinct = numbers;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        for (UINT i = 0; i < count; ++i)
            order[i] = static_cast<uint32_t>(std::lower_bound(distinct.begin(), distinct.end(), numbers[i]) - distinct.begin());
    } else {
        distinct = numbers;
        for (UINT i = 0; i < count; ++i) order[i] = i;
    }

    // Instancing: stream 0 says how many instances an indexed draw makes.
    unsigned instances = 1;
    const UINT freq0 = state.streams[0].frequency;
    if (indexed && (freq0 & D3DSTREAMSOURCE_INDEXEDDATA))
        instances = std::max(1u, freq0 & ~(D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA));

    std::vector<ClipVertex>& shaded = m_shaded;
    shaded.clear();
    for (unsigned instance = 0; instance < instances; ++instance) {
        shadeVertices(call, link, ds, distinct, instance, shaded);
        assemble(call, m_batch.draws[m_drawIndex], shaded, order);
    }
    if (m_batch.triangles.size() >= kMaxBatchTriangles) {
        finish();
    } else {
        // Only a batch of many screens' work goes to the pool's threads while the next is
        // recorded: every batch visits its tiles again, reloading their pixels from memory,
        // which costs a thread about as much as drawing a screen's worth of sprites.
        const uint64_t screen = static_cast<uint64_t>(m_batch.width) * static_cast<uint64_t>(m_batch.height);
        if (m_batch.cost >= kLaunchScreens * screen) launch();
    }
}

void Renderer::shadeVertices(const DrawCall& call, const Linkage& link, const DrawState& ds,
                             const std::vector<int64_t>& numbers, unsigned instance, std::vector<ClipVertex>& out)
{
    const DeviceState& state = m_device.state();
    const std::vector<D3DVERTEXELEMENT9>& elements = state.declaration->elements();
    const bool user = call.kind == DrawCall::PrimitiveUP || call.kind == DrawCall::IndexedPrimitiveUP;
    const bool instancing = (call.kind == DrawCall::IndexedPrimitive || call.kind == DrawCall::IndexedPrimitiveUP) &&
                            (state.streams[0].frequency & D3DSTREAMSOURCE_INDEXEDDATA);
    // Where element e of vertex n lives, or null when that is outside its buffer.
    const UINT userVertices = call.kind == DrawCall::PrimitiveUP ? verticesForPrimitives(call.primitiveType, call.primitiveCount)
                                                                 : call.minVertexIndex + call.numVertices;
    auto locate = [&](int element, int64_t n) -> const uint8_t* {
        if (element < 0 || n < 0) return nullptr;
        const D3DVERTEXELEMENT9& e = elements[static_cast<size_t>(element)];
        const StreamBinding& s = state.streams[e.Stream];
        const UINT mask = D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA;
        int64_t index = n;
        if (s.frequency & D3DSTREAMSOURCE_INSTANCEDATA) index = instance / std::max(1u, s.frequency & ~mask);
        else if (!instancing && !(s.frequency & mask) && s.frequency > 1) index = n / s.frequency;
        const unsigned size = declTypeSize(e.Type);
        if (user && e.Stream == 0) {
            if (index >= userVertices) return nullptr;
            return static_cast<const uint8_t*>(call.userVertices) + static_cast<size_t>(index) * call.userStride + e.Offset;
        }
        if (!s.buffer) return nullptr;
        const uint64_t at = static_cast<uint64_t>(s.offset) + static_cast<uint64_t>(index) * s.stride + e.Offset;
        if (at + size > s.buffer->size()) return nullptr;
        return s.buffer->data() + at;
    };

    out.resize(numbers.size());
    const float pointSize = asFloat(state.renderStates[D3DRS_POINTSIZE]);
    if (!link.vs) {
        // Transformed vertices: screen position and reciprocal w, back to clip space.
        const D3DVIEWPORT9& vp = m_viewport;
        const float halfW = std::max(1.0f, static_cast<float>(vp.Width)) * 0.5f;
        const float halfH = std::max(1.0f, static_cast<float>(vp.Height)) * 0.5f;
        const float depthRange = vp.MaxZ - vp.MinZ;
        for (size_t i = 0; i < numbers.size(); ++i) {
            ClipVertex& v = out[i];
            float p[4] = {0, 0, 0, 1};
            if (const uint8_t* at = locate(link.positionElement, numbers[i])) decodeElement(elements[static_cast<size_t>(link.positionElement)].Type, at, p);
            const float w = p[3] != 0.0f ? 1.0f / p[3] : 1.0f;
            v.pos[0] = ((p[0] - static_cast<float>(vp.X)) / halfW - 1.0f) * w;
            v.pos[1] = (1.0f - (p[1] - static_cast<float>(vp.Y)) / halfH) * w;
            v.pos[2] = (depthRange != 0.0f ? (p[2] - vp.MinZ) / depthRange : p[2]) * w;
            v.pos[3] = w;
            v.pointSize = pointSize;
            for (int k = 0; k < ds.varyingCount; ++k) {
                const uint8_t* at = locate(link.source[k], numbers[i]);
                if (at) decodeElement(elements[static_cast<size_t>(link.source[k])].Type, at, v.attr[k]);
                else std::memcpy(v.attr[k], link.defaults[k], sizeof v.attr[k]);
            }
        }
        return;
    }

    const ShaderCode& code = *link.vs;
    Machine& m = *m_vertexMachine;
    // Constants, with the program's definitions over the application's.
    std::array<std::array<float, 4>, kVertexConstantsF> constants = state.vertexConstantsF;
    std::array<std::array<int, 4>, kConstantsI> ints = state.vertexConstantsI;
    std::array<int, kConstantsB> bools{};
    for (size_t i = 0; i < kConstantsB; ++i) bools[i] = state.vertexConstantsB[i] ? 1 : 0;
    applyDefinitions(code, constants.data(), kVertexConstantsF, ints.data(), bools.data());
    std::array<SamplerView, 4> samplers;
    for (unsigned s = 0; s < 4; ++s)
        if (code.samplersUsed & (1u << s)) samplers[s] = samplerFrom(state, 17 + s, viewOf(state.textures[17 + s]));
    ShaderEnvironment env;
    env.constants = constants.data();
    env.constantCount = kVertexConstantsF;
    env.intConstants = ints.data();
    env.boolConstants = bools.data();
    env.samplers = samplers.data();
    env.samplerCount = 4;
    m.loadConstants(code, env);

    const int position = kSlotOutput + code.positionOutput;
    const int pointSlot = code.writesPointSize ? kSlotOutput + code.pointSizeOutput : -1;
    for (size_t base = 0; base < numbers.size(); base += kLanes) {
        const size_t lanes = std::min<size_t>(kLanes, numbers.size() - base);
        for (const Linkage::Fetch& f : link.fetches) {
            LaneVec& r = m.reg[f.slot];
            const unsigned type = f.element >= 0 ? elements[static_cast<size_t>(f.element)].Type : 0;
            for (int l = 0; l < kLanes; ++l) {
                float v[4] = {0, 0, 0, 1};
                if (static_cast<size_t>(l) < lanes)
                    if (const uint8_t* at = locate(f.element, numbers[base + static_cast<size_t>(l)])) decodeElement(type, at, v);
                for (int c = 0; c < 4; ++c) r.c[c][l] = v[c];
            }
        }
        for (int o = 0; o < kOutputCount; ++o) {
            LaneVec& r = m.reg[kSlotOutput + o];
            for (int c = 0; c < 4; ++c)
                for (int l = 0; l < kLanes; ++l) r.c[c][l] = c == 3 ? 1.0f : 0.0f;
        }
        m.run(code, env);
        for (size_t l = 0; l < lanes; ++l) {
            ClipVertex& v = out[base + l];
            for (int c = 0; c < 4; ++c) v.pos[c] = m.reg[position].c[c][l];
            v.pointSize = pointSlot >= 0 ? m.reg[pointSlot].c[0][l] : pointSize;
            for (int k = 0; k < ds.varyingCount; ++k) {
                if (link.source[k] < 0) {
                    std::memcpy(v.attr[k], link.defaults[k], sizeof v.attr[k]);
                } else {
                    for (int c = 0; c < 4; ++c) v.attr[k][c] = m.reg[link.source[k]].c[c][l];
                }
            }
        }
    }
}

void Renderer::assemble(const DrawCall& call, const DrawState& ds, const std::vector<ClipVertex>& vertices,
                        const std::vector<uint32_t>& order)
{
    const UINT n = call.primitiveCount;
    auto at = [&](UINT i) -> const ClipVertex& { return vertices[order[i]]; };
    switch (call.primitiveType) {
    case D3DPT_TRIANGLELIST:
        for (UINT p = 0; p < n; ++p) {
            const ClipVertex* v[3] = {&at(3 * p), &at(3 * p + 1), &at(3 * p + 2)};
            clipTriangle(ds, v);
        }
        break;
    case D3DPT_TRIANGLESTRIP:
        for (UINT p = 0; p < n; ++p) {
            // odd triangles are turned round so that all keep the strip's winding; the first
            // vertex stays first for flat shading
            const ClipVertex* v[3] = {&at(p), &at(p + 1), &at(p + 2)};
            if (p & 1) std::swap(v[1], v[2]);
            clipTriangle(ds, v);
        }
        break;
    case D3DPT_TRIANGLEFAN:
        for (UINT p = 0; p < n; ++p) {
            const ClipVertex* v[3] = {&at(p + 1), &at(p + 2), &at(0)};
            clipTriangle(ds, v);
        }
        break;
    case D3DPT_LINELIST:
        for (UINT p = 0; p < n; ++p) emitLine(ds, at(2 * p), at(2 * p + 1));
        break;
    case D3DPT_LINESTRIP:
        for (UINT p = 0; p < n; ++p) emitLine(ds, at(p), at(p + 1));
        break;
    case D3DPT_POINTLIST:
        for (UINT p = 0; p < n; ++p) emitPoint(ds, at(p));
        break;
    default:
        break;
    }
}

namespace {

constexpr int kClipPlanes = 7;

// Signed distances to the clip volume's planes: 0 <= z <= w, |x|, |y| <= guard * w, w > 0.
inline float planeDistance(const ClipVertex& v, int plane, float guard)
{
    const float x = v.pos[0], y = v.pos[1], z = v.pos[2], w = v.pos[3];
    switch (plane) {
    case 0: return z;
    case 1: return w - z;
    case 2: return x + guard * w;
    case 3: return guard * w - x;
    case 4: return y + guard * w;
    case 5: return guard * w - y;
    default: return w - 1.0e-9f;
    }
}

inline unsigned outcode(const ClipVertex& v, float guard)
{
    unsigned code = 0;
    for (int p = 0; p < kClipPlanes; ++p)
        if (!(planeDistance(v, p, guard) >= 0.0f)) code |= 1u << p;
    return code;
}

void lerpVertex(const ClipVertex& a, const ClipVertex& b, float t, int varyings, ClipVertex& out)
{
    for (int c = 0; c < 4; ++c) out.pos[c] = a.pos[c] + (b.pos[c] - a.pos[c]) * t;
    for (int k = 0; k < varyings; ++k)
        for (int c = 0; c < 4; ++c) out.attr[k][c] = a.attr[k][c] + (b.attr[k][c] - a.attr[k][c]) * t;
    out.pointSize = a.pointSize + (b.pointSize - a.pointSize) * t;
}

}  // namespace

void Renderer::toScreen(const ClipVertex& v, ScreenVertex& s) const
{
    const float invW = 1.0f / v.pos[3];
    const D3DVIEWPORT9& vp = m_viewport;
    s.x = static_cast<float>(vp.X) + (v.pos[0] * invW + 1.0f) * 0.5f * static_cast<float>(vp.Width);
    s.y = static_cast<float>(vp.Y) + (1.0f - v.pos[1] * invW) * 0.5f * static_cast<float>(vp.Height);
    s.z = vp.MinZ + v.pos[2] * invW * (vp.MaxZ - vp.MinZ);
    s.invW = invW;
}

void Renderer::clipTriangle(const DrawState& ds, const ClipVertex* tri[3])
{
    const int varyings = ds.varyingCount;
    // Flat-shaded colours all take the first vertex's value.
    ClipVertex flat[3];
    bool anyFlat = false;
    for (int k = 0; k < varyings; ++k) anyFlat |= ds.varyings[k].flat;
    if (anyFlat) {
        for (int i = 0; i < 3; ++i) {
            flat[i] = *tri[i];
            for (int k = 0; k < varyings; ++k)
                if (ds.varyings[k].flat) std::memcpy(flat[i].attr[k], tri[0]->attr[k], sizeof flat[i].attr[k]);
            tri[i] = &flat[i];
        }
    }

    const unsigned c0 = outcode(*tri[0], m_guard), c1 = outcode(*tri[1], m_guard), c2 = outcode(*tri[2], m_guard);
    if (c0 & c1 & c2) return;
    if ((c0 | c1 | c2) == 0) {
        ScreenVertex s[3];
        for (int i = 0; i < 3; ++i) {
            toScreen(*tri[i], s[i]);
            std::memcpy(s[i].attr, tri[i]->attr, sizeof(float) * 4 * static_cast<size_t>(varyings));
        }
        emitTriangle(ds, s, true, true);
        return;
    }
    // Sutherland-Hodgman against each plane a vertex is outside of.
    constexpr int kMaxPolygon = 3 + kClipPlanes + 1;
    ClipVertex buffers[2][kMaxPolygon];
    int count = 3;
    for (int i = 0; i < 3; ++i) buffers[0][i] = *tri[i];
    int from = 0;
    const unsigned planes = c0 | c1 | c2;
    for (int p = 0; p < kClipPlanes && count > 0; ++p) {
        if (!(planes & (1u << p))) continue;
        const ClipVertex* in = buffers[from];
        ClipVertex* out = buffers[1 - from];
        int made = 0;
        for (int i = 0; i < count; ++i) {
            const ClipVertex& a = in[i];
            const ClipVertex& b = in[(i + 1) % count];
            const float da = planeDistance(a, p, m_guard), db = planeDistance(b, p, m_guard);
            const bool aIn = da >= 0.0f, bIn = db >= 0.0f;
            if (aIn && made < kMaxPolygon) out[made++] = a;
            if (aIn != bIn && made < kMaxPolygon) {
                const float t = da / (da - db);
                lerpVertex(a, b, t, varyings, out[made++]);
            }
        }
        count = made;
        from = 1 - from;
    }
    if (count < 3) return;
    ScreenVertex screen[kMaxPolygon];
    for (int i = 0; i < count; ++i) {
        toScreen(buffers[from][i], screen[i]);
        std::memcpy(screen[i].attr, buffers[from][i].attr, sizeof(float) * 4 * static_cast<size_t>(varyings));
    }
    for (int i = 1; i + 1 < count; ++i) {
        ScreenVertex s[3] = {screen[0], screen[i], screen[i + 1]};
        emitTriangle(ds, s, true, true);
    }
}

void Renderer::emitTriangle(const DrawState& ds, ScreenVertex s[3], bool cullable, bool frontOverride)
{
    int64_t X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        X[i] = std::llround(static_cast<double>(s[i].x) * kSubpixel);
        Y[i] = std::llround(static_cast<double>(s[i].y) * kSubpixel);
    }
    const int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (area == 0) return;
    // On screen (y down) a positive area is clockwise, Direct3D's front face.
    const bool clockwise = area > 0;
    Triangle t;
    if (cullable) {
        if (m_cull == D3DCULL_CW && clockwise) return;
        if (m_cull == D3DCULL_CCW && !clockwise) return;
        t.front = m_cull == D3DCULL_CW ? !clockwise : clockwise;
        t.backStencil = !clockwise;
    } else {
        t.front = frontOverride;
        t.backStencil = false;
    }
    if (!clockwise) {
        std::swap(s[1], s[2]);
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
    }
    t.draw = m_drawIndex;
    for (int e = 0; e < 3; ++e) {
        const int j = (e + 1) % 3;
        const int64_t dx = X[j] - X[e], dy = Y[j] - Y[e];
        // value at pixel (px, py): dx * (py * S - Ye) - dy * (px * S - Xe)
        t.edgeA[e] = -dy * kSubpixel;
        t.edgeB[e] = dx * kSubpixel;
        t.edgeC[e] = dy * X[e] - dx * Y[e];
        const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
        t.edgeBias[e] = topLeft ? 0 : 1;
    }
    const int64_t minXf = std::min({X[0], X[1], X[2]}), maxXf = std::max({X[0], X[1], X[2]});
    const int64_t minYf = std::min({Y[0], Y[1], Y[2]}), maxYf = std::max({Y[0], Y[1], Y[2]});
    t.minX = static_cast<int>(std::max<int64_t>(-floorDiv(-minXf, kSubpixel), ds.clip.left));
    t.maxX = static_cast<int>(std::min<int64_t>(floorDiv(maxXf, kSubpixel), ds.clip.right - 1));
    t.minY = static_cast<int>(std::max<int64_t>(-floorDiv(-minYf, kSubpixel), ds.clip.top));
    t.maxY = static_cast<int>(std::min<int64_t>(floorDiv(maxYf, kSubpixel), ds.clip.bottom - 1));
    if (t.minX > t.maxX || t.minY > t.maxY) return;
    // The work is the pixels the triangle covers (half its box, or less), not its box: a quad's
    // two triangles would count it twice.
    const uint64_t box = static_cast<uint64_t>(t.maxX - t.minX + 1) * static_cast<uint64_t>(t.maxY - t.minY + 1);
    const int64_t cross = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    const uint64_t covered = static_cast<uint64_t>(cross < 0 ? -cross : cross) / (2 * kSubpixel * kSubpixel) + 1;
    m_batch.cost += std::min(box, covered);

    const float x[3] = {X[0] / static_cast<float>(kSubpixel), X[1] / static_cast<float>(kSubpixel), X[2] / static_cast<float>(kSubpixel)};
    const float y[3] = {Y[0] / static_cast<float>(kSubpixel), Y[1] / static_cast<float>(kSubpixel), Y[2] / static_cast<float>(kSubpixel)};
    t.originX = x[0];
    t.originY = y[0];
    Plane z = planeOf(x, y, s[0].z, s[1].z, s[2].z);
    if (m_depthBias != 0.0f || m_slopeBias != 0.0f)
        z.c += m_depthBias + m_slopeBias * std::max(std::fabs(z.a), std::fabs(z.b));
    t.z[0] = z.a;
    t.z[1] = z.b;
    t.z[2] = z.c;
    t.perspective = !(s[0].invW == s[1].invW && s[1].invW == s[2].invW);
    const Plane w = planeOf(x, y, s[0].invW, s[1].invW, s[2].invW);
    t.invW[0] = w.a;
    t.invW[1] = w.b;
    t.invW[2] = w.c;
    t.planes = static_cast<uint32_t>(m_batch.planes.size());
    for (int k = 0; k < ds.varyingCount; ++k) {
        for (int c = 0; c < 4; ++c) {
            if (!(ds.varyings[k].mask & (1u << c))) continue;
            float v[3];
            for (int i = 0; i < 3; ++i) v[i] = t.perspective ? s[i].attr[k][c] * s[i].invW : s[i].attr[k][c];
            const Plane p = planeOf(x, y, v[0], v[1], v[2]);
            m_batch.planes.push_back(p.a);
            m_batch.planes.push_back(p.b);
            m_batch.planes.push_back(p.c);
        }
    }
    const FastDraw& fast = ds.fast;
    if (fast.fixed && fast.factor == FastDraw::Varying && !fast.saturateColor && fast.factorVarying >= 0) {
        // values between the corners' stay within the corners' range (perspective too)
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < 4; ++c) {
                const float k = s[i].attr[fast.factorVarying][c];
                if (!(k >= 0.0f && k <= 1.0f)) t.fixedOk = false;
            }
    }
    const uint32_t index = static_cast<uint32_t>(m_batch.triangles.size());
    if (index > 0 && m_lastTriangle == index - 1 && m_batch.triangles[m_lastTriangle].draw == t.draw)
        pairRectangle(m_lastX, m_lastY, X, Y, ds.clip, t);
    m_lastTriangle = index;
    std::copy(X, X + 3, m_lastX);
    std::copy(Y, Y + 3, m_lastY);
    m_batch.triangles.push_back(t);
    for (int ty = t.minY / kTileSize; ty <= t.maxY / kTileSize; ++ty)
        for (int tx = t.minX / kTileSize; tx <= t.maxX / kTileSize; ++tx)
            m_batch.bins[static_cast<size_t>(ty) * m_batch.tilesX + tx].push_back(index);
}

void Renderer::emitLine(const DrawState& ds, const ClipVertex& a, const ClipVertex& b)
{
    // Clip the segment.
    float t0 = 0.0f, t1 = 1.0f;
    for (int p = 0; p < kClipPlanes; ++p) {
        const float da = planeDistance(a, p, m_guard), db = planeDistance(b, p, m_guard);
        if (da < 0.0f && db < 0.0f) return;
        if (da < 0.0f) t0 = std::max(t0, da / (da - db));
        else if (db < 0.0f) t1 = std::min(t1, da / (da - db));
    }
    if (t0 > t1) return;
    ClipVertex ca, cb;
    lerpVertex(a, b, t0, ds.varyingCount, ca);
    lerpVertex(a, b, t1, ds.varyingCount, cb);
    ScreenVertex sa, sb;
    toScreen(ca, sa);
    toScreen(cb, sb);
    std::memcpy(sa.attr, ca.attr, sizeof sa.attr);
    std::memcpy(sb.attr, cb.attr, sizeof sb.attr);
    // A one-pixel-wide quad along the major axis.
    const bool xMajor = std::fabs(sb.x - sa.x) >= std::fabs(sb.y - sa.y);
    const float ox = xMajor ? 0.0f : 0.5f, oy = xMajor ? 0.5f : 0.0f;
    ScreenVertex q[4] = {sa, sa, sb, sb};
    q[0].x -= ox; q[0].y -= oy;
    q[1].x += ox; q[1].y += oy;
    q[2].x += ox; q[2].y += oy;
    q[3].x -= ox; q[3].y -= oy;
    ScreenVertex first[3] = {q[0], q[1], q[2]};
    ScreenVertex second[3] = {q[0], q[2], q[3]};
    emitTriangle(ds, first, false, true);
    emitTriangle(ds, second, false, true);
}

void Renderer::emitPoint(const DrawState& ds, const ClipVertex& v)
{
    if (outcode(v, 1.0f) != 0) return;
    ScreenVertex c;
    toScreen(v, c);
    std::memcpy(c.attr, v.attr, sizeof c.attr);
    const DeviceState& state = m_device.state();
    float size = v.pointSize;
    const float minSize = asFloat(state.renderStates[D3DRS_POINTSIZE_MIN]);
    const float maxSize = asFloat(state.renderStates[D3DRS_POINTSIZE_MAX]);
    if (!(size > 0.0f)) size = 1.0f;
    if (std::isfinite(minSize)) size = std::max(size, minSize);
    if (std::isfinite(maxSize)) size = std::min(size, maxSize);
    size = std::clamp(size, 1.0f, 8192.0f);
    const float h = size * 0.5f;
    ScreenVertex q[4] = {c, c, c, c};
    const float sx[4] = {-h, h, h, -h}, sy[4] = {-h, -h, h, h};
    const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        q[i].x += sx[i];
        q[i].y += sy[i];
        for (int k = 0; k < ds.varyingCount; ++k)
            if (ds.varyings[k].sprite) {
                q[i].attr[k][0] = st[i][0];
                q[i].attr[k][1] = st[i][1];
            }
    }
    ScreenVertex first[3] = {q[0], q[1], q[2]};
    ScreenVertex second[3] = {q[0], q[2], q[3]};
    emitTriangle(ds, first, false, true);
    emitTriangle(ds, second, false, true);
}

// Views of the targets and the tiles that have work, as the tile threads take them, and the
// helpers to wake for them.
std::vector<unsigned> Renderer::prepareDrawing(Batch& batch, unsigned& helpers)
{
    for (int i = 0; i < static_cast<int>(kMaxRenderTargets); ++i) batch.colorViews[i] = viewOfTarget(batch.targets.colors[i]);
    batch.depthView = viewOfTarget(batch.targets.depth);
    std::vector<unsigned> tiles;
    for (unsigned t = 0; t < batch.bins.size(); ++t)
        if (!batch.bins[t].empty()) tiles.push_back(t);
    // One helper for every g_pixelsPerHelper of the batch's work and of the area of its tiles
    // with work, as many as the pool has: a menu's work piled up on a few tiles is not worth
    // waking every thread for (a helper warms its caches with each texture again).
    TilePool& pool = TilePool::instance();
    const uint64_t area = static_cast<uint64_t>(tiles.size()) * kTileSize * kTileSize;
    const uint64_t wanted =
        std::min<uint64_t>(std::min(batch.cost, area) / g_pixelsPerHelper.load(std::memory_order_relaxed), UINT_MAX);
    const unsigned participants = pool.participantsFor(static_cast<unsigned>(tiles.size()), static_cast<unsigned>(wanted));
    helpers = participants - 1;
    while (m_workers.size() < pool.threadCount()) m_workers.push_back(std::make_unique<TileWorker>());
    // The pool gives each participant a run of consecutive entries first: in reading order, each
    // gets a band of rows, the same from batch to batch (its caches keep the band's pixels), and
    // two threads seldom draw side by side tiles of the same rows (each one's prefetches would
    // pull lines from the other's tile). Within a band the busiest tiles come first, so that no thread
    // starts a long one when the others are done.
    const size_t count = tiles.size();
    for (size_t r = 0; r < participants; ++r) {
        auto begin = tiles.begin() + static_cast<std::ptrdiff_t>(r * count / participants);
        auto end = tiles.begin() + static_cast<std::ptrdiff_t>((r + 1) * count / participants);
        std::stable_sort(begin, end, [&batch](unsigned a, unsigned b) { return batch.bins[a].size() > batch.bins[b].size(); });
    }
    return tiles;
}

// After a batch is drawn: targets marked changed, the batch emptied, what it held let go.
void Renderer::retire(Batch& batch)
{
    if (!batch.empty()) {
        for (Surface* s : batch.targets.colors)
            if (s) s->contentChanged();
        if (batch.targets.depth) batch.targets.depth->contentChanged(nullptr, true);
    }
    batch.draws.clear();
    batch.clears.clear();
    batch.triangles.clear();
    batch.planes.clear();
    batch.cost = 0;
    for (auto& bin : batch.bins) bin.clear();
    batch.views.clear();
    std::vector<ObjectCore*> held;
    held.swap(batch.held);
    for (ObjectCore* object : held) object->internalRelease();
}

// The recorded batch goes to the pool's threads, once the one before it is drawn; recording
// carries on into the other batch. Tiles take their batches in order, so the picture is the
// same as drawing everything at the end.
void Renderer::launch()
{
    TilePool& pool = TilePool::instance();
    if (pool.threadCount() < 2 || (m_launched && !pool.idle())) return;
    settle();
    start();
}

// The recorded batch goes to the pool's threads (none is launched).
void Renderer::start()
{
    TilePool& pool = TilePool::instance();
    std::swap(m_batch, m_drawing);
    m_launched = true;
    unsigned helpers = 0;
    const std::vector<unsigned> tiles = prepareDrawing(m_drawing, helpers);
    const Batch& batch = m_drawing;
    const size_t workers = m_workers.size();
    pool.launch(
        static_cast<unsigned>(tiles.size()),
        [this, &batch, tiles, workers](unsigned index, unsigned participant) {
            renderTile(batch, tiles[index], *m_workers[std::min<size_t>(participant, workers - 1)]);
        },
        helpers);
}

// Waits for the launched batch and lets go of it; then what was to follow it runs.
void Renderer::settle()
{
    if (!m_launched) return;
    TilePool::instance().wait(true);
    m_launched = false;
    std::function<void()> then = std::move(m_drawing.then);
    m_drawing.then = nullptr;
    retire(m_drawing);
    if (then) then();
}

void Renderer::finishLater(std::function<void()> then)
{
    settle();
    if (m_batch.empty() || TilePool::instance().threadCount() < 2) {
        finish();
        if (then) then();
        return;
    }
    start();
    m_drawing.then = std::move(then);
}

void Renderer::finish()
{
    settle();
    if (!m_batch.empty()) {
        unsigned helpers = 0;
        const std::vector<unsigned> tiles = prepareDrawing(m_batch, helpers);
        const Batch& batch = m_batch;
        TilePool::instance().run(
            static_cast<unsigned>(tiles.size()),
            [&](unsigned index, unsigned participant) {
                renderTile(batch, tiles[index], *m_workers[std::min<size_t>(participant, m_workers.size() - 1)]);
            },
            helpers);
    }
    retire(m_batch);
}

}  // namespace raster

}  // namespace d3d9sw
