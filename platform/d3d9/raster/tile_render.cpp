// Drawing one tile: scan conversion in 4 x 4 pixel blocks (four 2 x 2 quads, one interpreter run
// each), depth and stencil, the pixel program, alpha test, blending and the write into the
// targets. Pixel centres sit at integer coordinates and edges follow the top-left rule.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "renderer.h"

namespace d3d9sw::raster {

namespace {

// Pixel of each lane within its block: quads in reading order, each top-left, top-right,
// bottom-left, bottom-right.
constexpr int kLaneX[kLanes] = {0, 1, 0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3};
constexpr int kLaneY[kLanes] = {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3};

#define EACH_LANE for (int l = 0; l < kLanes; ++l)

uint32_t coverage(const Triangle& t, int bx, int by)
{
    uint32_t mask = kAllLanes;
    for (int e = 0; e < 3; ++e) {
        const int64_t a = t.edgeA[e], b = t.edgeB[e];
        const int64_t base = t.edgeC[e] + a * bx + b * by;
        const int64_t bias = t.edgeBias[e];
        const int64_t low = base + std::min<int64_t>(0, 3 * a) + std::min<int64_t>(0, 3 * b);
        const int64_t high = base + std::max<int64_t>(0, 3 * a) + std::max<int64_t>(0, 3 * b);
        if (high < bias) return 0;
        if (low >= bias) continue;
        uint32_t bits = 0;
        EACH_LANE if (base + a * kLaneX[l] + b * kLaneY[l] >= bias) bits |= 1u << l;
        mask &= bits;
    }
    return mask;
}

uint32_t rectMask(int minX, int minY, int maxX, int maxY, int bx, int by)
{
    if (bx >= minX && by >= minY && bx + 3 <= maxX && by + 3 <= maxY) return kAllLanes;
    uint32_t bits = 0;
    EACH_LANE {
        const int x = bx + kLaneX[l], y = by + kLaneY[l];
        if (x >= minX && x <= maxX && y >= minY && y <= maxY) bits |= 1u << l;
    }
    return bits;
}

template <class T>
inline bool passes(uint8_t func, T a, T b)
{
    switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return a < b;
    case D3DCMP_EQUAL: return a == b;
    case D3DCMP_LESSEQUAL: return a <= b;
    case D3DCMP_GREATER: return a > b;
    case D3DCMP_NOTEQUAL: return a != b;
    case D3DCMP_GREATEREQUAL: return a >= b;
    default: return true;
    }
}

inline uint32_t stencilOp(uint8_t op, uint32_t s, uint32_t ref, uint32_t max)
{
    switch (op) {
    case D3DSTENCILOP_ZERO: return 0;
    case D3DSTENCILOP_REPLACE: return ref & max;
    case D3DSTENCILOP_INCRSAT: return s < max ? s + 1 : max;
    case D3DSTENCILOP_DECRSAT: return s > 0 ? s - 1 : 0;
    case D3DSTENCILOP_INVERT: return ~s & max;
    case D3DSTENCILOP_INCR: return (s + 1) & max;
    case D3DSTENCILOP_DECR: return (s - 1) & max;
    default: return s;
    }
}

inline uint32_t rd32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void wr32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Depth of a fragment in the units the buffer stores, and the stored value, for comparing.
double quantisedDepth(D3DFORMAT format, float z)
{
    const double d = z;
    switch (format) {
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D16: return std::floor(d * 65535.0 + 0.5);
    case D3DFMT_D15S1: return std::floor(d * 32767.0 + 0.5);
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4: return std::floor(d * 16777215.0 + 0.5);
    case D3DFMT_D32: return std::floor(d * 4294967295.0 + 0.5);
    case D3DFMT_D24FS8: {
        uint32_t bits;
        std::memcpy(&bits, &z, 4);
        bits &= 0xFFFFFF00u;
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    default: return z;
    }
}

double storedDepth(D3DFORMAT format, const uint8_t* p)
{
    switch (format) {
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D16: return static_cast<double>(p[0] | (p[1] << 8));
    case D3DFMT_D15S1: return static_cast<double>((p[0] | (p[1] << 8)) >> 1);
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4: return static_cast<double>(rd32(p) >> 8);
    case D3DFMT_D32: return static_cast<double>(rd32(p));
    default: return decodeDepth(format, p);
    }
}

inline float clamp01(float v)
{
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;   // NaN gives 0
}

inline float blendFactor(uint8_t factor, int c, const float src[4], const float dst[4], const float constant[4])
{
    switch (factor) {
    case D3DBLEND_ZERO: return 0.0f;
    case D3DBLEND_ONE: return 1.0f;
    case D3DBLEND_SRCCOLOR: return src[c];
    case D3DBLEND_INVSRCCOLOR: return 1.0f - src[c];
    case D3DBLEND_SRCALPHA: return src[3];
    case D3DBLEND_INVSRCALPHA: return 1.0f - src[3];
    case D3DBLEND_DESTALPHA: return dst[3];
    case D3DBLEND_INVDESTALPHA: return 1.0f - dst[3];
    case D3DBLEND_DESTCOLOR: return dst[c];
    case D3DBLEND_INVDESTCOLOR: return 1.0f - dst[c];
    case D3DBLEND_SRCALPHASAT: return c == 3 ? 1.0f : std::min(src[3], 1.0f - dst[3]);
    case D3DBLEND_BOTHSRCALPHA: return src[3];
    case D3DBLEND_BOTHINVSRCALPHA: return 1.0f - src[3];
    case D3DBLEND_BLENDFACTOR: return constant[c];
    case D3DBLEND_INVBLENDFACTOR: return 1.0f - constant[c];
    default: return 0.0f;
    }
}

inline float blendOp(uint8_t op, float s, float fs, float d, float fd)
{
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return s * fs - d * fd;
    case D3DBLENDOP_REVSUBTRACT: return d * fd - s * fs;
    case D3DBLENDOP_MIN: return std::min(s, d);
    case D3DBLENDOP_MAX: return std::max(s, d);
    default: return s * fs + d * fd;
    }
}

// Blends src over dst by the draw's states (colour and alpha).
inline void blend(const DrawState& ds, const float src[4], const float dst[4], float out[4])
{
    uint8_t sb = ds.srcBlend, db = ds.dstBlend;
    // the "both" factors set the destination factor too
    if (sb == D3DBLEND_BOTHSRCALPHA) db = D3DBLEND_INVSRCALPHA;
    if (sb == D3DBLEND_BOTHINVSRCALPHA) db = D3DBLEND_SRCALPHA;
    uint8_t sa = sb, da = db, opA = ds.blendOp;
    if (ds.separateAlpha) {
        sa = ds.srcBlendAlpha;
        da = ds.dstBlendAlpha;
        opA = ds.blendOpAlpha;
        if (sa == D3DBLEND_BOTHSRCALPHA) da = D3DBLEND_INVSRCALPHA;
        if (sa == D3DBLEND_BOTHINVSRCALPHA) da = D3DBLEND_SRCALPHA;
    }
    for (int c = 0; c < 3; ++c)
        out[c] = blendOp(ds.blendOp, src[c], blendFactor(sb, c, src, dst, ds.blendFactor), dst[c],
                         blendFactor(db, c, src, dst, ds.blendFactor));
    out[3] = blendOp(opA, src[3], blendFactor(sa, 3, src, dst, ds.blendFactor), dst[3],
                     blendFactor(da, 3, src, dst, ds.blendFactor));
}

class TileRenderer {
public:
    TileRenderer(const Batch& batch, TileWorker& worker) : b_(batch), w_(worker), m_(worker.machine) {}
    void triangle(const Triangle& t, int tileX0, int tileY0, int tileX1, int tileY1);

private:
    void block(const Triangle& t, int bx, int by, uint32_t mask);
    uint32_t depthStencil(const Triangle& t, int bx, int by, const float* z, uint32_t mask);
    void write(const float (*color)[kLanes], int target, int bx, int by, uint32_t mask);

    const Batch& b_;
    TileWorker& w_;
    Machine& m_;
    const DrawState* ds_ = nullptr;
    ShaderEnvironment env_;
    uint32_t draw_ = UINT32_MAX;
};

void TileRenderer::triangle(const Triangle& t, int tileX0, int tileY0, int tileX1, int tileY1)
{
    if (t.draw != draw_) {
        draw_ = t.draw;
        ds_ = &b_.draws[t.draw];
        env_ = ds_->environment();
        if (ds_->pixelShader) m_.loadConstants(*ds_->pixelShader, env_);
    }
    const int minX = std::max(t.minX, tileX0), maxX = std::min(t.maxX, tileX1 - 1);
    const int minY = std::max(t.minY, tileY0), maxY = std::min(t.maxY, tileY1 - 1);
    if (minX > maxX || minY > maxY) return;
    for (int by = minY & ~3; by <= maxY; by += 4) {
        for (int bx = minX & ~3; bx <= maxX; bx += 4) {
            uint32_t mask = coverage(t, bx, by);
            if (!mask) continue;
            mask &= rectMask(minX, minY, maxX, maxY, bx, by);
            if (mask) block(t, bx, by, mask);
        }
    }
}

uint32_t TileRenderer::depthStencil(const Triangle& t, int bx, int by, const float* z, uint32_t mask)
{
    const DrawState& ds = *ds_;
    const TargetView& v = b_.depthView;
    if (!v.bits || (!ds.depthTest && !ds.stencil)) return mask;
    const StencilFace& face = (ds.twoSided && t.backStencil) ? ds.back : ds.front;
    const uint32_t stencilMax = v.stencilBits ? (1u << v.stencilBits) - 1 : 0;
    const bool fastD24S8 = v.format == D3DFMT_D24S8;
    uint32_t passed = 0;
    EACH_LANE {
        if (!(mask & (1u << l))) continue;
        uint8_t* p = v.bits + static_cast<size_t>(by + kLaneY[l]) * v.pitch + static_cast<size_t>(bx + kLaneX[l]) * v.bytes;
        const float depth = clamp01(z[l]);
        bool stencilOk = true;
        uint32_t stencil = 0;
        if (ds.stencil) {
            stencil = fastD24S8 ? p[0] : decodeStencil(v.format, p);
            const uint32_t m = ds.stencilMask & stencilMax;
            stencilOk = passes<uint32_t>(face.func, ds.stencilRef & m, stencil & m);
        }
        bool depthOk = true;
        double q = 0.0;
        if (ds.depthTest && stencilOk) {
            q = quantisedDepth(v.format, depth);
            depthOk = passes<double>(ds.depthFunc, q, storedDepth(v.format, p));
        }
        if (ds.stencil) {
            const uint8_t op = !stencilOk ? face.fail : (!depthOk ? face.depthFail : face.pass);
            const uint32_t updated = stencilOp(op, stencil, ds.stencilRef, stencilMax);
            const uint32_t wm = ds.stencilWriteMask & stencilMax;
            const uint32_t value = (stencil & ~wm) | (updated & wm);
            if (value != stencil) {
                if (fastD24S8) p[0] = static_cast<uint8_t>(value);
                else encodeStencil(v.format, static_cast<uint8_t>(value), p);
            }
        }
        if (!(stencilOk && depthOk)) continue;
        passed |= 1u << l;
        if (ds.depthWrite) {
            if (fastD24S8) wr32(p, (static_cast<uint32_t>(q) << 8) | p[0]);
            else encodeDepth(v.format, depth, p);
        }
    }
    return passed;
}

void TileRenderer::block(const Triangle& t, int bx, int by, uint32_t mask)
{
    const DrawState& ds = *ds_;
    alignas(64) float z[kLanes];
    const float ox = static_cast<float>(bx) - t.originX, oy = static_cast<float>(by) - t.originY;
    EACH_LANE z[l] = t.z[0] * (ox + kLaneX[l]) + t.z[1] * (oy + kLaneY[l]) + t.z[2];
    const bool depthStage = b_.depthView.bits && (ds.depthTest || ds.stencil);
    if (depthStage && ds.earlyDepth) {
        mask = depthStencil(t, bx, by, z, mask);
        if (!mask) return;
    }

    // Interpolated inputs.
    alignas(64) float w[kLanes];
    if (t.perspective) {
        EACH_LANE w[l] = 1.0f / (t.invW[0] * (ox + kLaneX[l]) + t.invW[1] * (oy + kLaneY[l]) + t.invW[2]);
    }
    const float* plane = b_.planes.data() + t.planes;
    for (int k = 0; k < ds.varyingCount; ++k) {
        const Varying& v = ds.varyings[k];
        LaneVec& r = m_.reg[v.slot];
        for (int c = 0; c < 4; ++c) {
            if (!(v.mask & (1u << c))) continue;
            const float a = plane[0], bb = plane[1], cc = plane[2];
            plane += 3;
            float* row = r.c[c];
            EACH_LANE row[l] = a * (ox + kLaneX[l]) + bb * (oy + kLaneY[l]) + cc;
            if (t.perspective) EACH_LANE row[l] *= w[l];
            if (v.saturate) EACH_LANE row[l] = clamp01(row[l]);
        }
    }

    const ShaderCode* ps = ds.pixelShader.get();
    const float (*colors[kMaxRenderTargets])[kLanes] = {};
    if (ps) {
        if (ps->usesPosition) {
            LaneVec& r = m_.reg[kSlotPosition];
            EACH_LANE {
                r.c[0][l] = static_cast<float>(bx + kLaneX[l]);
                r.c[1][l] = static_cast<float>(by + kLaneY[l]);
                r.c[2][l] = 0.0f;
                r.c[3][l] = 1.0f;
            }
        }
        if (ps->usesFace) {
            const float f = t.front ? 1.0f : -1.0f;
            for (int c = 0; c < 4; ++c) EACH_LANE m_.reg[kSlotFace].c[c][l] = f;
        }
        mask &= ~m_.run(*ps, env_);
        if (!mask) return;
        if (ps->version < 0x0200) {
            colors[0] = m_.reg[kSlotTemp].c;
        } else {
            for (int i = 0; i < static_cast<int>(kMaxRenderTargets); ++i)
                if (ps->colorOutputs & (1u << i)) colors[i] = m_.reg[kSlotColorOut + i].c;
        }
        if (ps->writesDepth) {
            const float* d = m_.reg[kSlotDepthOut].c[0];
            EACH_LANE z[l] = d[l];
        }
    } else {
        // The fixed-function stage: texture stage 0 modulated by the diffuse colour.
        LaneVec& out = w_.color;
        const LaneVec& diffuse = m_.reg[kSlotInput];
        if (ds.ffTexcoord >= 0 && ds.samplers[0].texture) {
            const LaneVec& tc = m_.reg[kSlotTexcoord];
            const float* coords[4] = {tc.c[0], tc.c[1], tc.c[2], tc.c[3]};
            const float* none[4] = {nullptr, nullptr, nullptr, nullptr};
            sampleLanes(ds.samplers[0], coords, TexMode::Plain, true, none, none, out.c);
            for (int c = 0; c < 4; ++c) EACH_LANE out.c[c][l] *= diffuse.c[c][l];
        } else {
            out = diffuse;
        }
        colors[0] = out.c;
    }

    if (ds.alphaTest && colors[0]) {
        const float* a = colors[0][3];
        uint32_t kept = 0;
        EACH_LANE {
            const uint32_t a8 = static_cast<uint32_t>(clamp01(a[l]) * 255.0f + 0.5f);
            if (passes<uint32_t>(ds.alphaFunc, a8, ds.alphaRef)) kept |= 1u << l;
        }
        mask &= kept;
        if (!mask) return;
    }
    if (depthStage && !ds.earlyDepth) {
        mask = depthStencil(t, bx, by, z, mask);
        if (!mask) return;
    }
    for (int i = 0; i < static_cast<int>(kMaxRenderTargets); ++i)
        if (colors[i] && ds.colorWrite[i] && b_.colorViews[i].bits) write(colors[i], i, bx, by, mask);
}

void TileRenderer::write(const float (*color)[kLanes], int target, int bx, int by, uint32_t mask)
{
    const DrawState& ds = *ds_;
    const TargetView& v = b_.colorViews[target];
    const uint8_t writeMask = ds.colorWrite[target];
    const bool bgra8 = v.format == D3DFMT_A8R8G8B8 || v.format == D3DFMT_X8R8G8B8;
    const bool hasAlpha = v.format != D3DFMT_X8R8G8B8;
    EACH_LANE {
        if (!(mask & (1u << l))) continue;
        uint8_t* p = v.bits + static_cast<size_t>(by + kLaneY[l]) * v.pitch + static_cast<size_t>(bx + kLaneX[l]) * v.bytes;
        float src[4] = {color[0][l], color[1][l], color[2][l], color[3][l]};
        if (!v.isFloat)
            for (float& c : src) c = clamp01(c);
        float dst[4] = {0, 0, 0, 1};
        const bool needDst = ds.blend || writeMask != 0xF;
        if (needDst) {
            if (bgra8) {
                dst[0] = p[2] / 255.0f;
                dst[1] = p[1] / 255.0f;
                dst[2] = p[0] / 255.0f;
                dst[3] = hasAlpha ? p[3] / 255.0f : 1.0f;
            } else {
                decodeTexels(v.format, p, 1, dst);
            }
        }
        float out[4];
        if (ds.blend) {
            float linearDst[4] = {dst[0], dst[1], dst[2], dst[3]};
            if (ds.srgbWrite)
                for (int c = 0; c < 3; ++c) linearDst[c] = srgbToLinear(dst[c]);
            blend(ds, src, linearDst, out);
            if (!v.isFloat)
                for (float& c : out) c = clamp01(c);
        } else {
            std::memcpy(out, src, sizeof out);
        }
        if (ds.srgbWrite)
            for (int c = 0; c < 3; ++c) out[c] = linearToSrgb(out[c]);
        for (int c = 0; c < 4; ++c)
            if (!(writeMask & (1u << c))) out[c] = dst[c];
        if (bgra8) {
            auto byte = [](float f) { return static_cast<uint32_t>(clamp01(f) * 255.0f + 0.5f); };
            const uint32_t a = hasAlpha ? byte(out[3]) : 0xFFu;
            wr32(p, (a << 24) | (byte(out[0]) << 16) | (byte(out[1]) << 8) | byte(out[2]));
        } else {
            encodeTexels(v.format, out, 1, p);
        }
    }
}

}  // namespace

void renderTile(const Batch& batch, unsigned tile, TileWorker& worker)
{
    const int tx = static_cast<int>(tile) % batch.tilesX, ty = static_cast<int>(tile) / batch.tilesX;
    const int x0 = tx * kTileSize, y0 = ty * kTileSize;
    const int x1 = std::min(x0 + kTileSize, batch.width), y1 = std::min(y0 + kTileSize, batch.height);
    TileRenderer renderer(batch, worker);
    for (uint32_t index : batch.bins[tile]) renderer.triangle(batch.triangles[index], x0, y0, x1, y1);
}

}  // namespace d3d9sw::raster
