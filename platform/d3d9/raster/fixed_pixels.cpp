// The fused pixel path in 16-bit fixed point (see fixed_pixels.h).
//
// Four pixels of a block row share one 256-bit register, channels in memory order (blue, green,
// red, alpha) per pixel. A value v in 0..65535 stands for v / 65535, so unpacking a byte b is
// just pairing it with itself (b * 257) and multiplying two values is the high half of their
// product (one instruction). Texture coordinates stay in float, as the float path computes
// them; only the integer texel positions and the 16-bit weights leave it.
//
// Only the functions below carry the AVX2 target, each of them marked; everything else in the
// file (and anything a header instantiates) is built for the baseline processor.
#include "fixed_pixels.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "coverage.h"
#include "raster.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define RASTER_FIXED 1
#endif

namespace d3d9sw::raster {

namespace {

std::atomic<bool> g_fixedPixels{true};

}  // namespace

void setFixedPointPixels(bool on)
{
    g_fixedPixels.store(on, std::memory_order_relaxed);
}

#ifndef RASTER_FIXED

bool fixedPixelsAvailable()
{
    return false;
}

void fixedBlock(const DrawState&, const Triangle&, const float*, const TargetView&, int, int, uint32_t) {}
void fixedTriangle(const DrawState&, const Triangle&, const float*, const TargetView&, int, int, int, int) {}

#else

bool fixedPixelsAvailable()
{
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2 && g_fixedPixels.load(std::memory_order_relaxed);
}

#define FX_TARGET __attribute__((target("avx2")))
#define FX_INLINE FX_TARGET inline __attribute__((always_inline))
#define FX_LAMBDA __attribute__((target("avx2"), always_inline))

namespace {

typedef __m256i V;

FX_INLINE V mulhu(V a, V b) { return _mm256_mulhi_epu16(a, b); }
// a + (b - a) * w / 65536, as a - a w + b w: both truncations lean the same way, so the
// error stays below one step either way and the result never leaves a..b.
FX_INLINE V lerp(V a, V b, V w) { return _mm256_add_epi16(_mm256_sub_epi16(a, mulhu(a, w)), mulhu(b, w)); }
FX_INLINE V invert(V a) { return _mm256_xor_si256(a, _mm256_set1_epi16(-1)); }
FX_INLINE V ones() { return _mm256_set1_epi16(-1); }

// Byte selections within each 128-bit half: a 16-bit weight of the four 32-bit ones (w0..w3,
// the same in both halves) spread over the channels it weighs.
FX_INLINE V spreadEven(V w)   // [w0 x 8 | w2 x 8]: the pixels of the low unpacked texel pairs
{
    return _mm256_shuffle_epi8(w, _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1,  //
                                                   8, 9, 8, 9, 8, 9, 8, 9, 8, 9, 8, 9, 8, 9, 8, 9));
}
FX_INLINE V spreadOdd(V w)    // [w1 x 8 | w3 x 8]
{
    return _mm256_shuffle_epi8(w, _mm256_setr_epi8(4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5,  //
                                                   12, 13, 12, 13, 12, 13, 12, 13, 12, 13, 12, 13, 12, 13, 12, 13));
}
FX_INLINE V spreadPixels(V w)   // [w0 x 4, w1 x 4 | w2 x 4, w3 x 4]: one weight per pixel
{
    return _mm256_shuffle_epi8(w, _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5,  //
                                                   8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13));
}
FX_INLINE V spreadAlpha(V v)    // each pixel's alpha over its four channels
{
    return _mm256_shuffle_epi8(v, _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15,  //
                                                   6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15));
}

// Four packed texels (16 bytes) as 16-bit channels.
FX_INLINE V unpack4(__m128i texels)
{
    const V w = _mm256_cvtepu8_epi16(texels);
    return _mm256_or_si256(w, _mm256_slli_epi16(w, 8));
}

// Back to bytes: round(v * 255 / 65535).
FX_INLINE __m128i pack4(V v)
{
    v = _mm256_srli_epi16(_mm256_add_epi16(_mm256_sub_epi16(v, _mm256_srli_epi16(v, 8)), _mm256_set1_epi16(128)), 8);
    const V bytes = _mm256_packus_epi16(v, v);
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, 0x08));
}

FX_INLINE __m128i lanesOf(uint32_t rowMask)   // -1 in the 32-bit lanes of the covered pixels
{
    const __m128i bits = _mm_setr_epi32(1, 2, 4, 8);
    return _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(static_cast<int>(rowMask)), bits), bits);
}

// Texel index along one axis, eight pixels at a time: wrap or clamp.
struct Axis {
    int size;
    uint8_t mode;
};

FX_INLINE V address(V i, const Axis& a)
{
    if (a.mode == D3DTADDRESS_CLAMP)
        return _mm256_min_epi32(_mm256_max_epi32(i, _mm256_setzero_si256()), _mm256_set1_epi32(a.size - 1));
    if ((a.size & (a.size - 1)) == 0) return _mm256_and_si256(i, _mm256_set1_epi32(a.size - 1));
    // i is within +-1e7, exact in float; the quotient may be one off, which the corrections mend
    const __m256 q = _mm256_floor_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(i), _mm256_set1_ps(1.0f / static_cast<float>(a.size))));
    const V size = _mm256_set1_epi32(a.size);
    V r = _mm256_sub_epi32(i, _mm256_mullo_epi32(_mm256_cvttps_epi32(q), size));
    r = _mm256_add_epi32(r, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), r), size));
    r = _mm256_sub_epi32(r, _mm256_and_si256(_mm256_cmpgt_epi32(r, _mm256_set1_epi32(a.size - 1)), size));
    return r;
}

// Where eight pixels sample: texel positions and 16-bit weights towards the next texel.
struct Taps {
    V xa, xb, ya, yb;
    V wx, wy;
};

FX_INLINE __m256 tame(__m256 v)   // as the float path: NaN to the low end
{
    return _mm256_min_ps(_mm256_max_ps(v, _mm256_set1_ps(-1.0e7f)), _mm256_set1_ps(1.0e7f));
}

FX_INLINE void tapsOf(const FastDraw& f, __m256 u, __m256 v, Taps& taps)
{
    const MipImage& m = f.image;
    __m256 fx = tame(_mm256_mul_ps(u, _mm256_set1_ps(static_cast<float>(m.width))));
    __m256 fy = tame(_mm256_mul_ps(v, _mm256_set1_ps(static_cast<float>(m.height))));
    const Axis ax{m.width, f.address[0]}, ay{m.height, f.address[1]};
    if (!f.linear) {
        taps.xa = address(_mm256_cvttps_epi32(_mm256_floor_ps(fx)), ax);
        taps.ya = address(_mm256_cvttps_epi32(_mm256_floor_ps(fy)), ay);
        return;
    }
    fx = _mm256_sub_ps(fx, _mm256_set1_ps(0.5f));
    fy = _mm256_sub_ps(fy, _mm256_set1_ps(0.5f));
    const __m256 x0 = _mm256_floor_ps(fx), y0 = _mm256_floor_ps(fy);
    const __m256 scale = _mm256_set1_ps(65536.0f);
    taps.wx = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(fx, x0), scale));   // below 65536
    taps.wy = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(fy, y0), scale));
    const V ix = _mm256_cvttps_epi32(x0), iy = _mm256_cvttps_epi32(y0), one = _mm256_set1_epi32(1);
    taps.xa = address(ix, ax);
    taps.xb = address(_mm256_add_epi32(ix, one), ax);
    taps.ya = address(iy, ay);
    taps.yb = address(_mm256_add_epi32(iy, one), ay);
}

// The same from coordinates already in texels, the filter's shift applied.
FX_INLINE void texelTaps(const FastDraw& f, __m256 fx, __m256 fy, Taps& taps)
{
    const MipImage& m = f.image;
    fx = tame(fx);
    fy = tame(fy);
    const Axis ax{m.width, f.address[0]}, ay{m.height, f.address[1]};
    const __m256 x0 = _mm256_floor_ps(fx), y0 = _mm256_floor_ps(fy);
    const V ix = _mm256_cvttps_epi32(x0), iy = _mm256_cvttps_epi32(y0);
    taps.xa = address(ix, ax);
    taps.ya = address(iy, ay);
    if (!f.linear) return;
    const __m256 scale = _mm256_set1_ps(65536.0f);
    taps.wx = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(fx, x0), scale));
    taps.wy = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(fy, y0), scale));
    const V one = _mm256_set1_epi32(1);
    taps.xb = address(_mm256_add_epi32(ix, one), ax);
    taps.yb = address(_mm256_add_epi32(iy, one), ay);
}

FX_INLINE __m128i half(V v, int r)
{
    return r ? _mm256_extracti128_si256(v, 1) : _mm256_castsi256_si128(v);
}

FX_INLINE int lowest(__m128i v)
{
    v = _mm_min_epi32(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_min_epi32(v, _mm_shuffle_epi32(v, 0xB1));
    return _mm_cvtsi128_si32(v);
}

FX_INLINE bool allEqual(__m128i v)
{
    return _mm_movemask_epi8(_mm_cmpeq_epi32(v, _mm_shuffle_epi32(v, 0))) == 0xFFFF;
}

// The filtered texels of the four pixels of block row r.
FX_INLINE V bilinearRow(const MipImage& m, const Taps& taps, int r)
{
    const __m128i xa = half(taps.xa, r), xb = half(taps.xb, r), ya = half(taps.ya, r), yb = half(taps.yb, r);
    const int width = m.width;
    V top, bottom;
    bool loaded = false;
    // Pixels of a row that read the same two texel rows within eight neighbouring texels take
    // each texel row as one load, spread to the pixels by one permutation.
    if (width >= 8 && allEqual(ya) && allEqual(yb)) {
        const int start = std::min(lowest(xa), width - 8);
        const __m128i base = _mm_set1_epi32(start);
        const __m128i da = _mm_sub_epi32(xa, base), db = _mm_sub_epi32(xb, base);
        const __m128i seven = _mm_set1_epi32(7);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_max_epu32(_mm_max_epu32(da, db), seven), seven)) == 0xFFFF) {
            const V order = _mm256_set_m128i(_mm_unpackhi_epi32(da, db), _mm_unpacklo_epi32(da, db));
            const uint8_t* row0 = m.packed + (static_cast<size_t>(_mm_cvtsi128_si32(ya)) * width + start) * 4;
            const uint8_t* row1 = m.packed + (static_cast<size_t>(_mm_cvtsi128_si32(yb)) * width + start) * 4;
            top = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const V*>(row0)), order);
            bottom = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const V*>(row1)), order);
            loaded = true;
        }
    }
    if (!loaded) {
        const __m128i w = _mm_set1_epi32(width);
        const __m128i ta = _mm_add_epi32(_mm_mullo_epi32(ya, w), xa), tb = _mm_add_epi32(_mm_mullo_epi32(ya, w), xb);
        const __m128i ba = _mm_add_epi32(_mm_mullo_epi32(yb, w), xa), bb = _mm_add_epi32(_mm_mullo_epi32(yb, w), xb);
        const int* texels = reinterpret_cast<const int*>(m.packed);
        top = _mm256_i32gather_epi32(texels, _mm256_set_m128i(_mm_unpackhi_epi32(ta, tb), _mm_unpacklo_epi32(ta, tb)), 4);
        bottom = _mm256_i32gather_epi32(texels, _mm256_set_m128i(_mm_unpackhi_epi32(ba, bb), _mm_unpacklo_epi32(ba, bb)), 4);
    }
    // [left0 right0 | left2 right2] and [left1 right1 | left3 right3]
    const V tl = _mm256_unpacklo_epi8(top, top), th = _mm256_unpackhi_epi8(top, top);
    const V bl = _mm256_unpacklo_epi8(bottom, bottom), bh = _mm256_unpackhi_epi8(bottom, bottom);
    const V wy = _mm256_broadcastsi128_si256(half(taps.wy, r));
    const V even = lerp(tl, bl, spreadEven(wy)), odd = lerp(th, bh, spreadOdd(wy));
    const V left = _mm256_unpacklo_epi64(even, odd), right = _mm256_unpackhi_epi64(even, odd);
    const V wx = spreadPixels(_mm256_broadcastsi128_si256(half(taps.wx, r)));
    return lerp(left, right, wx);
}

FX_INLINE V pointRow(const MipImage& m, const Taps& taps, int r)
{
    const __m128i index = _mm_add_epi32(_mm_mullo_epi32(half(taps.ya, r), _mm_set1_epi32(m.width)), half(taps.xa, r));
    return unpack4(_mm_i32gather_epi32(reinterpret_cast<const int*>(m.packed), index, 4));
}

// Per-pixel factors of eight pixels (four rows of 0..65535) as two block rows of channels.
FX_INLINE void interleave(V blue, V green, V red, V alpha, V rows[2])
{
    const V bg = _mm256_packus_epi32(blue, green), ra = _mm256_packus_epi32(red, alpha);
    const V br = _mm256_unpacklo_epi16(bg, ra), ga = _mm256_unpackhi_epi16(bg, ra);
    const V p01 = _mm256_unpacklo_epi16(br, ga), p23 = _mm256_unpackhi_epi16(br, ga);
    rows[0] = _mm256_permute2x128_si256(p01, p23, 0x20);
    rows[1] = _mm256_permute2x128_si256(p01, p23, 0x31);
}

FX_INLINE V factorOf(uint8_t factor, V src, V dst, V constant, V alphaLanes)
{
    switch (factor) {
    case D3DBLEND_ZERO: return _mm256_setzero_si256();
    case D3DBLEND_ONE: return ones();
    case D3DBLEND_SRCCOLOR: return src;
    case D3DBLEND_INVSRCCOLOR: return invert(src);
    case D3DBLEND_SRCALPHA:
    case D3DBLEND_BOTHSRCALPHA: return spreadAlpha(src);
    case D3DBLEND_INVSRCALPHA:
    case D3DBLEND_BOTHINVSRCALPHA: return invert(spreadAlpha(src));
    case D3DBLEND_DESTALPHA: return spreadAlpha(dst);
    case D3DBLEND_INVDESTALPHA: return invert(spreadAlpha(dst));
    case D3DBLEND_DESTCOLOR: return dst;
    case D3DBLEND_INVDESTCOLOR: return invert(dst);
    case D3DBLEND_SRCALPHASAT:   // alpha itself takes 1
        return _mm256_or_si256(_mm256_min_epu16(spreadAlpha(src), invert(spreadAlpha(dst))), alphaLanes);
    case D3DBLEND_BLENDFACTOR: return constant;
    case D3DBLEND_INVBLENDFACTOR: return invert(constant);
    default: return _mm256_setzero_si256();
    }
}

FX_INLINE V scaled(V v, uint8_t factor, V src, V dst, V constant, V alphaLanes)
{
    if (factor == D3DBLEND_ZERO) return _mm256_setzero_si256();
    if (factor == D3DBLEND_ONE) return v;
    return mulhu(v, factorOf(factor, src, dst, constant, alphaLanes));
}

FX_INLINE V blendWith(const DrawState& ds, int k, V src, V dst, V constant, V alphaLanes)
{
    switch (ds.blendOps[k]) {
    case D3DBLENDOP_MIN: return _mm256_min_epu16(src, dst);
    case D3DBLENDOP_MAX: return _mm256_max_epu16(src, dst);
    default: break;
    }
    const V s = scaled(src, ds.blendSrc[k], src, dst, constant, alphaLanes);
    const V d = scaled(dst, ds.blendDst[k], src, dst, constant, alphaLanes);
    switch (ds.blendOps[k]) {
    case D3DBLENDOP_SUBTRACT: return _mm256_subs_epu16(s, d);
    case D3DBLENDOP_REVSUBTRACT: return _mm256_subs_epu16(d, s);
    default: return _mm256_adds_epu16(s, d);
    }
}

FX_INLINE V channels(uint64_t blueGreenRedAlpha)
{
    return _mm256_set1_epi64x(static_cast<long long>(blueGreenRedAlpha));
}

FX_INLINE uint64_t pack16(const uint16_t c[4])
{
    return c[0] | (static_cast<uint64_t>(c[1]) << 16) | (static_cast<uint64_t>(c[2]) << 32) | (static_cast<uint64_t>(c[3]) << 48);
}

// What every block of one triangle in one tile shares.
struct Context {
    const DrawState& ds;
    const FastDraw& f;
    const Triangle& t;
    const float* planes;
    const TargetView& target;
    V alphaLanes, constant, blendConstant, keep;
    bool hasAlpha, needDst, sameBlend, allChannels;
    // Texel coordinates without perspective, as planes over the pixels (a, b, c): the texture's
    // size and the filter's half-texel shift folded in once.
    bool affine;
    float u[3], v[3];

    FX_INLINE Context(const DrawState& state, const Triangle& tri, const float* triPlanes, const TargetView& view)
        : ds(state), f(state.fast), t(tri), planes(triPlanes), target(view)
    {
        const uint8_t writeMask = ds.colorWrite[0];
        hasAlpha = target.format != D3DFMT_X8R8G8B8;
        alphaLanes = channels(0xFFFF000000000000ull);
        constant = channels(pack16(f.constant16));
        uint16_t blendFactor[4], kept[4];
        const int order[4] = {2, 1, 0, 3};   // blue, green, red, alpha from red, green, blue, alpha
        const uint8_t bits[4] = {4, 2, 1, 8};   // their write-enable bits
        for (int c = 0; c < 4; ++c) {
            blendFactor[c] = static_cast<uint16_t>(ds.blendFactor[order[c]] * 65535.0f + 0.5f);
            kept[c] = (writeMask & bits[c]) ? 0 : 0xFFFF;
        }
        blendConstant = channels(pack16(blendFactor));
        keep = channels(pack16(kept));
        allChannels = writeMask == 0xF;
        needDst = ds.blend || !allChannels;
        sameBlend = ds.blendSrc[0] == ds.blendSrc[1] && ds.blendDst[0] == ds.blendDst[1] && ds.blendOps[0] == ds.blendOps[1];
        affine = !t.perspective;
        if (affine && f.textured) {
            const float width = static_cast<float>(f.image.width), height = static_cast<float>(f.image.height);
            const float shift = f.linear ? 0.5f : 0.0f;
            const float* pu = planes + f.coordPlanes[0];
            const float* pv = planes + f.coordPlanes[1];
            for (int i = 0; i < 2; ++i) {
                u[i] = pu[i] * width;
                v[i] = pv[i] * height;
            }
            u[2] = pu[2] * width - shift;
            v[2] = pv[2] * height - shift;
        }
    }
};

FX_INLINE __m256 planeAt(const float p[3], __m256 px, __m256 py)
{
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(p[0]), px), _mm256_mul_ps(_mm256_set1_ps(p[1]), py)),
                         _mm256_set1_ps(p[2]));
}

FX_INLINE void block(const Context& x, int bx, int by, uint32_t mask)
{
    const DrawState& ds = x.ds;
    const FastDraw& f = x.f;
    const Triangle& t = x.t;
    const __m256 laneX = _mm256_setr_ps(0, 1, 2, 3, 0, 1, 2, 3), laneY = _mm256_setr_ps(0, 0, 0, 0, 1, 1, 1, 1);
    for (int pair = 0; pair < 2; ++pair) {
        const uint32_t lanes = (mask >> (8 * pair)) & 0xFFu;
        if (!lanes) continue;
        const int row = by + 2 * pair;
        const __m256 px = _mm256_add_ps(laneX, _mm256_set1_ps(static_cast<float>(bx) - t.originX));
        const __m256 py = _mm256_add_ps(laneY, _mm256_set1_ps(static_cast<float>(row) - t.originY));
        __m256 w = _mm256_set1_ps(1.0f);
        if (t.perspective) w = _mm256_div_ps(_mm256_set1_ps(1.0f), planeAt(t.invW, px, py));
        auto interpolate = [&](int offset) FX_LAMBDA {
            const __m256 value = planeAt(x.planes + offset, px, py);
            return t.perspective ? _mm256_mul_ps(value, w) : value;
        };
        Taps taps{};
        if (f.textured) {
            if (x.affine) texelTaps(f, planeAt(x.u, px, py), planeAt(x.v, px, py), taps);
            else tapsOf(f, interpolate(f.coordPlanes[0]), interpolate(f.coordPlanes[1]), taps);
        }
        V factorRows[2] = {x.constant, x.constant};
        if (f.factor == FastDraw::Varying) {
            V k[4];
            for (int c = 0; c < 4; ++c) {
                // clamped as the float path's product is; NaN gives 0
                const __m256 value = _mm256_min_ps(_mm256_max_ps(interpolate(f.colorPlanes[c]), _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
                k[c] = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(value, _mm256_set1_ps(65535.0f)), _mm256_set1_ps(0.5f)));
            }
            interleave(k[2], k[1], k[0], k[3], factorRows);
        }

        for (int r = 0; r < 2; ++r) {
            const uint32_t rowMask = (lanes >> (4 * r)) & 0xFu;
            if (!rowMask) continue;
            V src;
            if (f.textured) {
                src = f.linear ? bilinearRow(f.image, taps, r) : pointRow(f.image, taps, r);
                if (f.factor != FastDraw::None) src = mulhu(src, factorRows[r]);
            } else {
                src = f.factor == FastDraw::None ? ones() : factorRows[r];
            }

            uint8_t* p = x.target.bits + static_cast<size_t>(row + r) * x.target.pitch + static_cast<size_t>(bx) * 4;
            const bool full = rowMask == 0xFu;
            const __m128i covered = lanesOf(rowMask);
            V out = src;
            V dst = _mm256_setzero_si256();
            if (x.needDst) {
                // lanes outside the target read 0, as the float path has them
                dst = unpack4(full ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
                                   : _mm_maskload_epi32(reinterpret_cast<const int*>(p), covered));
                if (!x.hasAlpha) dst = _mm256_or_si256(dst, x.alphaLanes);
            }
            if (ds.blend) {
                if (f.blendOver) {
                    out = lerp(dst, src, spreadAlpha(src));
                } else {
                    out = blendWith(ds, 0, src, dst, x.blendConstant, x.alphaLanes);
                    if (!x.sameBlend)
                        out = _mm256_blendv_epi8(out, blendWith(ds, 1, src, dst, x.blendConstant, x.alphaLanes), x.alphaLanes);
                }
            }
            if (!x.allChannels) out = _mm256_or_si256(_mm256_andnot_si256(x.keep, out), _mm256_and_si256(x.keep, dst));
            if (!x.hasAlpha) out = _mm256_or_si256(out, x.alphaLanes);
            const __m128i bytes = pack4(out);
            if (full) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), bytes);
            else _mm_maskstore_epi32(reinterpret_cast<int*>(p), covered, bytes);
        }
    }
}

}  // namespace

FX_TARGET void fixedBlock(const DrawState& ds, const Triangle& t, const float* planes, const TargetView& target, int bx,
                          int by, uint32_t mask)
{
    const Context context(ds, t, planes, target);
    block(context, bx, by, mask);
}

FX_TARGET void fixedTriangle(const DrawState& ds, const Triangle& t, const float* planes, const TargetView& target,
                             int minX, int minY, int maxX, int maxY)
{
    const Context context(ds, t, planes, target);
    for (int by = minY & ~3; by <= maxY; by += 4) {
        int first = 0, last = 0;
        if (!bandSpan(t, by, minX, maxX, first, last)) continue;
        for (int bx = first; bx <= last; bx += 4) {
            const uint32_t mask = coverage(t, bx, by) & rectMask(minX, minY, maxX, maxY, bx, by);
            if (mask) block(context, bx, by, mask);
        }
    }
}

#endif

}  // namespace d3d9sw::raster
