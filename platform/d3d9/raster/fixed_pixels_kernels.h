// The fixed-point pixel kernels, built once for each processor level that fixed_pixels.cpp
// chooses between: the including file defines FX_ISA (the target options) and FX_KERNELS (the
// namespace the kernels go into), and FX_512 when 512-bit registers may be used. Both builds give
// the same pixels: integer steps are exact and the float steps are the same single operations
// (no fused multiply-add: the files build with fp-contract off).
//
// Not a normal header: included by exactly those files. For processors without AVX2, FX_SSE2
// builds the same kernels on pairs of 128-bit registers (fixed_pixels_sse2.h).
#if !defined(FX_ISA) || !defined(FX_KERNELS)
#error "define FX_ISA and FX_KERNELS before including fixed_pixels_kernels.h"
#endif
#ifndef FX_512
#define FX_512 0
#endif
#ifndef FX_SSE2
#define FX_SSE2 0
#endif

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "coverage.h"
#include "fixed_pixels.h"
#include "raster.h"

#if FX_SSE2
#include "fixed_pixels_sse2.h"
#endif

#define FX_TARGET __attribute__((target(FX_ISA)))
#define FX_INLINE FX_TARGET inline __attribute__((always_inline))
#define FX_LAMBDA __attribute__((target(FX_ISA), always_inline))

namespace d3d9sw::raster::FX_KERNELS {

namespace {

typedef __m256i V;

FX_INLINE V mulhu(V a, V b) { return _mm256_mulhi_epu16(a, b); }
// a + (b - a) * w / 65536, as a - a w + b w: both truncations lean the same way, so the
// error stays below one step either way and the result never leaves a..b.
FX_INLINE V lerp(V a, V b, V w) { return _mm256_add_epi16(_mm256_sub_epi16(a, mulhu(a, w)), mulhu(b, w)); }
// lerp at the weight one half, without a multiply: the high half of v * 32768 is v / 2, and
// a - a / 2 is a's average with 0 (rounded up).
FX_INLINE V half(V a) { return _mm256_srli_epi16(a, 1); }
FX_INLINE V lerpHalf(V a, V b) { return _mm256_add_epi16(_mm256_avg_epu16(a, _mm256_setzero_si256()), half(b)); }
FX_INLINE V invert(V a) { return _mm256_xor_si256(a, _mm256_set1_epi16(-1)); }
FX_INLINE V ones() { return _mm256_set1_epi16(-1); }

#if FX_SSE2
// As below, by the word shuffles SSE2 has.
FX_INLINE V spreadEven(V w)
{
    return V{_mm_unpacklo_epi64(_mm_shufflelo_epi16(w.lo, 0x00), _mm_shufflelo_epi16(w.lo, 0x00)),
             _mm_unpackhi_epi64(_mm_shufflehi_epi16(w.hi, 0x00), _mm_shufflehi_epi16(w.hi, 0x00))};
}
FX_INLINE V spreadOdd(V w)
{
    return V{_mm_unpacklo_epi64(_mm_shufflelo_epi16(w.lo, 0xAA), _mm_shufflelo_epi16(w.lo, 0xAA)),
             _mm_unpackhi_epi64(_mm_shufflehi_epi16(w.hi, 0xAA), _mm_shufflehi_epi16(w.hi, 0xAA))};
}
FX_INLINE V spreadPixels(V w)
{
    return V{_mm_unpacklo_epi64(_mm_shufflelo_epi16(w.lo, 0x00), _mm_shufflelo_epi16(w.lo, 0xAA)),
             _mm_unpackhi_epi64(_mm_shufflehi_epi16(w.hi, 0x00), _mm_shufflehi_epi16(w.hi, 0xAA))};
}
FX_INLINE V spreadAlpha(V v)
{
    return V{_mm_shufflehi_epi16(_mm_shufflelo_epi16(v.lo, 0xFF), 0xFF), _mm_shufflehi_epi16(_mm_shufflelo_epi16(v.hi, 0xFF), 0xFF)};
}
FX_INLINE V unpack4(__m128i texels)
{
    return V{_mm_unpacklo_epi8(texels, texels), _mm_unpackhi_epi8(texels, texels)};
}
#else
// Byte selections within each 128-bit half: a 16-bit weight of four 32-bit ones (w0..w3, the
// same in both halves) spread over the channels it weighs.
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

// Four packed texels (16 bytes) as 16-bit channels: each byte paired with itself, the first
// two texels from the low half, the last two from the high half.
FX_INLINE V unpack4(__m128i texels)
{
    return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(texels),
                               _mm256_setr_epi8(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7,  //
                                                8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15));
}
#endif
FX_INLINE V load4(const uint8_t* p)
{
    return unpack4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Back to bytes: round(v * 255 / 65535), as (v / 2) * 255 / 32768 rounded by one multiply
// (within a hundredth of a unit): each byte in a 16-bit lane.
FX_INLINE V byteValues(V v)
{
#if FX_SSE2
    // Without pmulhrsw: with h = v / 2, (255 h + 2^14) >> 15 is (h + 64 - ceil(h / 256)) >> 7
    // exactly (divide by 256: h / 256 is all that is not whole, and lowering a whole number by a
    // fraction floors the same as lowering it by the fraction's ceiling), and h - ceil(h / 256)
    // is floor(255 h / 256), one multiply's high half.
    const V h = _mm256_srli_epi16(v, 1);
    return _mm256_srli_epi16(_mm256_add_epi16(mulhu(h, _mm256_set1_epi16(static_cast<short>(65280))), _mm256_set1_epi16(64)), 7);
#else
    return _mm256_mulhrs_epi16(_mm256_srli_epi16(v, 1), _mm256_set1_epi16(255));
#endif
}

FX_INLINE __m128i pack4(V v)
{
    v = byteValues(v);
    const V bytes = _mm256_packus_epi16(v, v);
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, 0x08));
}

FX_INLINE V laneMask8(uint32_t bits)   // -1 in the 32-bit lanes of the set bits
{
    const V lanes = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int>(bits)), lanes), lanes);
}

FX_INLINE __m128i lanesOf(uint32_t mask)   // -1 in the 32-bit lanes of the covered pixels
{
    const __m128i bits = _mm_setr_epi32(1, 2, 4, 8);
    return _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(static_cast<int>(mask)), bits), bits);
}

// Texel index along one axis: wrap or clamp.
struct Axis {
    int size;
    uint8_t mode;
};

FX_INLINE __m128i addressOf(__m128i i, const Axis& a)
{
    if (a.mode == D3DTADDRESS_CLAMP) return _mm_min_epi32(_mm_max_epi32(i, _mm_setzero_si128()), _mm_set1_epi32(a.size - 1));
    if ((a.size & (a.size - 1)) == 0) return _mm_and_si128(i, _mm_set1_epi32(a.size - 1));
    // i is within +-1e7, exact in float; the quotient may be one off, which the corrections mend
    const __m128 q = _mm_floor_ps(_mm_mul_ps(_mm_cvtepi32_ps(i), _mm_set1_ps(1.0f / static_cast<float>(a.size))));
    const __m128i size = _mm_set1_epi32(a.size);
    __m128i r = _mm_sub_epi32(i, _mm_mullo_epi32(_mm_cvttps_epi32(q), size));
    r = _mm_add_epi32(r, _mm_and_si128(_mm_cmpgt_epi32(_mm_setzero_si128(), r), size));
    r = _mm_sub_epi32(r, _mm_and_si128(_mm_cmpgt_epi32(r, _mm_set1_epi32(a.size - 1)), size));
    return r;
}

inline int addressOf(int i, const Axis& a)
{
    if (a.mode == D3DTADDRESS_CLAMP) return std::clamp(i, 0, a.size - 1);
    const int r = i % a.size;
    return r < 0 ? r + a.size : r;
}

FX_INLINE __m128 tame(__m128 v)   // as the float path: NaN to the low end
{
    return _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-1.0e7f)), _mm_set1_ps(1.0e7f));
}
inline float tame(float v)
{
    return v > -1.0e7f ? (v < 1.0e7f ? v : 1.0e7f) : -1.0e7f;
}

// Texel positions along one axis of four pixels (coordinates in texels, the filter's shift
// applied) and, for linear filtering, the 16-bit weights towards the next texel.
FX_INLINE void tapsOf(__m128 f, const Axis& axis, bool linear, __m128i& a, __m128i& b, __m128i& weight)
{
    f = tame(f);
    const __m128 whole = _mm_floor_ps(f);
    const __m128i i = _mm_cvttps_epi32(whole);
    a = addressOf(i, axis);
    if (!linear) return;
    weight = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(f, whole), _mm_set1_ps(65536.0f)));   // below 65536
    b = addressOf(_mm_add_epi32(i, _mm_set1_epi32(1)), axis);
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

// The texels (left, right) of four pixels on two texel rows, as [l0 r0 l1 r1 | l2 r2 l3 r3]: a
// row of pixels that reads within eight neighbouring texels takes each texel row as one load
// spread by one permutation; others are gathered.
// sure: the caller knows the texels lie within the eight.
FX_INLINE void texelPairs(const MipImage& m, const uint8_t* top, const uint8_t* bottom, __m128i xa, __m128i xb, int start,
                          bool sure, V& upper, V& lower)
{
    const __m128i base = _mm_set1_epi32(start);
    const __m128i da = _mm_sub_epi32(xa, base), db = _mm_sub_epi32(xb, base);
    const __m128i seven = _mm_set1_epi32(7);
    if (sure ||
        (m.width >= 8 && _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_max_epu32(_mm_max_epu32(da, db), seven), seven)) == 0xFFFF)) {
        const V order = _mm256_set_m128i(_mm_unpackhi_epi32(da, db), _mm_unpacklo_epi32(da, db));
        upper = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const V*>(top + static_cast<size_t>(start) * 4)), order);
        lower = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const V*>(bottom + static_cast<size_t>(start) * 4)), order);
        return;
    }
    const V index = _mm256_set_m128i(_mm_unpackhi_epi32(xa, xb), _mm_unpacklo_epi32(xa, xb));
    upper = _mm256_i32gather_epi32(reinterpret_cast<const int*>(top), index, 4);
    lower = _mm256_i32gather_epi32(reinterpret_cast<const int*>(bottom), index, 4);
}

// Filtered texels of four pixels from their texel pairs; wyEven, wyOdd as spreadEven/Odd give
// them, wx one weight per pixel.
FX_INLINE V bilinear(V upper, V lower, V wyEven, V wyOdd, V wx)
{
    // [left0 right0 | left2 right2] and [left1 right1 | left3 right3]
    const V even = lerp(_mm256_unpacklo_epi8(upper, upper), _mm256_unpacklo_epi8(lower, lower), wyEven);
    const V odd = lerp(_mm256_unpackhi_epi8(upper, upper), _mm256_unpackhi_epi8(lower, lower), wyOdd);
    return lerp(_mm256_unpacklo_epi64(even, odd), _mm256_unpackhi_epi64(even, odd), spreadPixels(wx));
}

// Per-pixel factors of four pixels (one row of 0..65535 each) as channels.
FX_INLINE V interleave(__m128i blue, __m128i green, __m128i red, __m128i alpha)
{
    const __m128i bg = _mm_packus_epi32(blue, green), ra = _mm_packus_epi32(red, alpha);
    const __m128i br = _mm_unpacklo_epi16(bg, ra), ga = _mm_unpackhi_epi16(bg, ra);
    return _mm256_set_m128i(_mm_unpackhi_epi16(br, ga), _mm_unpacklo_epi16(br, ga));
}

FX_INLINE V wide(__m128i v)
{
    return _mm256_broadcastsi128_si256(v);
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

// A blend's factors and operation for colour or alpha (DrawState::blendSrc ...), held by value
// so that they stay in registers across the stores into the target.
struct BlendWay {
    uint8_t src, dst, op;
};

FX_INLINE V blendWith(const BlendWay& way, V src, V dst, V constant, V alphaLanes)
{
    switch (way.op) {
    case D3DBLENDOP_MIN: return _mm256_min_epu16(src, dst);
    case D3DBLENDOP_MAX: return _mm256_max_epu16(src, dst);
    default: break;
    }
    const V s = scaled(src, way.src, src, dst, constant, alphaLanes);
    const V d = scaled(dst, way.dst, src, dst, constant, alphaLanes);
    switch (way.op) {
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


enum class Filter : uint8_t { None, Point, Linear };
enum class Mix : uint8_t { Replace, Over, General };

// What every pixel of one triangle in one tile shares. The copies of the draw's values matter:
// stores into the target may alias anything reached through a reference, so only values of
// the context's own stay in registers.
struct Context {
    const DrawState& ds;
    const FastDraw& f;
    const Triangle& t;
    const float* planes;
    V alphaLanes, constant, blendConstant, keep;
    bool hasAlpha, needDst, sameBlend, allChannels;
    BlendWay ways[2];   // colour, alpha
    MipImage image;
    Axis axisU, axisV;
    uint8_t* bits;
    size_t pitch;
    float originX, originY;
    bool perspective;
    // Texel coordinates without perspective, as planes over the pixels (a, b, c) with the
    // texture's size and the filter's half-texel shift folded in; their steps over four pixels.
    bool affine;
    float u[3] = {}, v[3] = {};
    __m128 uSteps, vSteps;
    bool rowsShared;   // v does not change along a row: every pixel of a row reads the same texel rows
    bool forward;      // u grows along a row: the first pixel's texel is the lowest unless it wrapped
    // Clamped, growing by at most 1.75 texels a pixel on a texture at least eight wide: the
    // texels of four pixels of a shared row always lie within eight from the first's.
    bool windowSure;
    // Linear, growing by at most 1.75 texels a pixel on a texture at least eight wide, clamped or
    // wrapped: eight pixels of a shared row go through octet() (wrapped ones while no texel pair
    // wraps).
    bool octets;
    // Runs of texels that need neither filter nor blend skip them (plainTexels), and rows share
    // the texel columns they have in common; off as the wide paths are, so that tests compare
    // the two.
    bool shortcuts;

    FX_INLINE Context(const DrawState& state, const Triangle& tri, const float* triPlanes, const TargetView& target)
        : ds(state), f(state.fast), t(tri), planes(triPlanes)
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
        for (int k = 0; k < 2; ++k) ways[k] = BlendWay{ds.blendSrc[k], ds.blendDst[k], ds.blendOps[k]};
        image = f.image;
        axisU = Axis{image.width, f.address[0]};
        axisV = Axis{image.height, f.address[1]};
        this->bits = target.bits;
        pitch = target.pitch;
        originX = t.originX;
        originY = t.originY;
        perspective = t.perspective;
        affine = !perspective;
        rowsShared = false;
        forward = true;
        windowSure = false;
        octets = false;
        shortcuts = f.wide;
        if (affine && f.textured) {
            const float width = static_cast<float>(image.width), height = static_cast<float>(image.height);
            const float shift = f.linear ? 0.5f : 0.0f;
            const float* pu = planes + f.coordPlanes[0];
            const float* pv = planes + f.coordPlanes[1];
            for (int i = 0; i < 2; ++i) {
                u[i] = pu[i] * width;
                v[i] = pv[i] * height;
            }
            u[2] = pu[2] * width - shift;
            v[2] = pv[2] * height - shift;
            const __m128 lane = _mm_setr_ps(0, 1, 2, 3);
            uSteps = _mm_mul_ps(_mm_set1_ps(u[0]), lane);
            vSteps = _mm_mul_ps(_mm_set1_ps(v[0]), lane);
            rowsShared = v[0] == 0.0f;
            forward = u[0] >= 0.0f;
            windowSure = f.linear && rowsShared && axisU.mode == D3DTADDRESS_CLAMP && forward && u[0] <= 1.75f &&
                         image.width >= 8;
            octets = f.linear && rowsShared && forward && u[0] <= 1.75f && image.width >= 8 &&
                     (f.wide || axisU.mode == D3DTADDRESS_CLAMP);
        }
    }
};

// One row of pixels: where it is, and (when the row shares its texel rows) those rows.
struct Row {
    int y;
    float dy;                   // from the triangle's origin
    uint8_t* target;
    bool shared = false;
    const uint8_t* top = nullptr;
    const uint8_t* bottom = nullptr;
    V wyEven, wyOdd;            // the vertical weight, spread as bilinear() takes it
    int wy = 0;                 // and as a number
    int halfRow = -1;           // the row of the image's half-filtered texels (HalfTexels) for these texel rows; -1: none
};

// The texel row coordinate of a row dy from the triangle's origin, where rows share their texel
// rows (Context::rowsShared).
FX_INLINE float sharedRowCoordinate(const Context& x, float dy)
{
    return x.v[1] * dy + x.v[2];
}

template <Filter kFilter>
FX_INLINE Row rowOf(const Context& x, int y)
{
    Row row;
    row.y = y;
    row.dy = static_cast<float>(y) - x.originY;
    row.target = x.bits + static_cast<size_t>(y) * x.pitch;
    if (kFilter == Filter::None || !x.affine || !x.rowsShared) return row;
    row.shared = true;
    const float fy = tame(sharedRowCoordinate(x, row.dy));
#if FX_SSE2
    // floor without a call (SSE2 has no rounding instruction): fy is tamed, so within reach of an
    // int, and beyond 2^23 already whole
    float whole = static_cast<float>(static_cast<int>(fy));
    if (whole > fy) whole -= 1.0f;
#else
    const float whole = std::floor(fy);
#endif
    const int i = static_cast<int>(whole);
    const size_t stride = static_cast<size_t>(x.image.width) * 4;
    row.top = x.image.packed + static_cast<size_t>(addressOf(i, x.axisV)) * stride;
    if (kFilter == Filter::Linear) {
        row.bottom = x.image.packed + static_cast<size_t>(addressOf(i + 1, x.axisV)) * stride;
        const int weight = static_cast<int>((fy - whole) * 65536.0f);
        row.wy = weight;
        row.wyEven = row.wyOdd = _mm256_set1_epi16(static_cast<short>(weight));
        if (x.image.half) {
            // half-filtered row r reads texel rows r - 1 and r, clamped; a wrapped pair (the last
            // row and the first) has none
            if (x.axisV.mode == D3DTADDRESS_CLAMP) {
                row.halfRow = std::clamp(i + 1, 0, x.image.height);
            } else {
                const int upper = addressOf(i, x.axisV);
                row.halfRow = upper + 1 < x.image.height ? upper + 1 : -1;
            }
        }
    }
    return row;
}

FX_INLINE __m128 planeAt(const float p[3], __m128 px, __m128 py)
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(p[0]), px), _mm_mul_ps(_mm_set1_ps(p[1]), py)), _mm_set1_ps(p[2]));
}

// What the texel pairs of linearly filtered pixels under "over" spare the filter and the blend.
enum class Plain : uint8_t {
    No,        // filter and blend as usual
    Kept,      // all transparent: the target stays as it is
    Written,   // all one opaque texel, no factor, every channel written: the pixels take it
};

// A source of alpha 0 leaves "over" at the target (whatever a factor does to the colour, it
// scales alpha 0 to 0); any weight filters a texel with itself into that very texel (lerp(a, a,
// w) is a), and a source of whole bytes (b * 257) with alpha 1 packs back to those bytes over
// any target. pairs, more: the texel pairs' registers (upper and lower rows), by value so that
// they stay in registers.
template <FastDraw::Factor kFactor, Mix kMix, class... More>
FX_INLINE Plain plainTexels(const Context& x, V pairs, More... more)
{
    if constexpr (kMix != Mix::Over) return Plain::No;
    V any = pairs;
    ((any = _mm256_or_si256(any, more)), ...);
    const V alpha = _mm256_set1_epi32(INT32_C(0xFF000000));
    if (_mm256_testz_si256(any, alpha)) return Plain::Kept;
    if (kFactor != FastDraw::None || !x.allChannels) return Plain::No;
    const V first = _mm256_broadcastd_epi32(_mm256_castsi256_si128(pairs));
    // every register against the first texel, that one's own included
    V same = _mm256_cmpeq_epi32(pairs, first);
    ((same = _mm256_and_si256(same, _mm256_cmpeq_epi32(more, first))), ...);
    return _mm256_testc_si256(same, ones()) && _mm256_testc_si256(first, alpha) ? Plain::Written : Plain::No;
}

template <Filter kFilter, FastDraw::Factor kFactor, Mix kMix>
FX_INLINE void finish4(const Context& x, const Row& row, int cx, uint32_t mask, bool roomy, V src, __m128 px, __m128 py,
                       __m128 w, Plain plain = Plain::No);

// Four pixels of a row from column cx; mask: the ones to draw (bit per pixel);
// fxAffine: the texel columns of the four pixels (affine mappings only); roomy: all four lie in
// the tile this thread draws.
template <Filter kFilter, FastDraw::Factor kFactor, Mix kMix>
FX_INLINE void quad(const Context& x, const Row& row, int cx, uint32_t mask, __m128 fxAffine, bool roomy)
{
    const FastDraw& f = x.f;
    const float dx = static_cast<float>(cx) - x.originX;
    __m128 px = _mm_setzero_ps(), py = _mm_setzero_ps(), w = _mm_set1_ps(1.0f);
    if (kFactor == FastDraw::Varying || (kFilter != Filter::None && !x.affine)) {
        px = _mm_add_ps(_mm_setr_ps(0, 1, 2, 3), _mm_set1_ps(dx));
        py = _mm_set1_ps(row.dy);
        if (x.perspective) w = _mm_div_ps(_mm_set1_ps(1.0f), planeAt(x.t.invW, px, py));
    }
    auto interpolate = [&](int offset) FX_LAMBDA {
        const __m128 value = planeAt(x.planes + offset, px, py);
        return x.perspective ? _mm_mul_ps(value, w) : value;
    };

    V src;
    if constexpr (kFilter == Filter::None) {
        src = ones();
    } else {
        const bool linear = kFilter == Filter::Linear;
        __m128 fx, fy;
        if (x.affine) {
            fx = fxAffine;
            fy = row.shared ? _mm_setzero_ps() : _mm_add_ps(x.vSteps, _mm_set1_ps(x.v[0] * dx + x.v[1] * row.dy + x.v[2]));
        } else {
            // as the float path has them: in texels after the perspective divide
            fx = _mm_mul_ps(interpolate(f.coordPlanes[0]), _mm_set1_ps(static_cast<float>(x.image.width)));
            fy = _mm_mul_ps(interpolate(f.coordPlanes[1]), _mm_set1_ps(static_cast<float>(x.image.height)));
            if (linear) {
                fx = _mm_sub_ps(tame(fx), _mm_set1_ps(0.5f));
                fy = _mm_sub_ps(tame(fy), _mm_set1_ps(0.5f));
            }
        }
        __m128i xa, xb = _mm_setzero_si128(), wx = _mm_setzero_si128();
        tapsOf(fx, x.axisU, linear, xa, xb, wx);
        const size_t stride = static_cast<size_t>(x.image.width) * 4;
        if (row.shared) {
            if constexpr (linear) {
                const int start = std::min(x.forward ? _mm_cvtsi128_si32(xa) : lowest(xa), x.image.width - 8);
                V pairs[2];
                texelPairs(x.image, row.top, row.bottom, xa, xb, start, x.windowSure, pairs[0], pairs[1]);
                const Plain plain = x.shortcuts ? plainTexels<kFactor, kMix>(x, pairs[0], pairs[1]) : Plain::No;
                if (plain != Plain::No) {
                    // the texel itself, as the filter gives it
                    src = _mm256_unpacklo_epi8(pairs[0], pairs[0]);
                    finish4<kFilter, kFactor, kMix>(x, row, cx, mask, roomy, src, px, py, w, plain);
                    return;
                }
                src = bilinear(pairs[0], pairs[1], row.wyEven, row.wyOdd, wide(wx));
            } else {
                src = unpack4(_mm_i32gather_epi32(reinterpret_cast<const int*>(row.top), xa, 4));
            }
        } else {
            __m128i ya, yb = _mm_setzero_si128(), wy = _mm_setzero_si128();
            tapsOf(fy, x.axisV, linear, ya, yb, wy);
            const int width = x.image.width;
            if constexpr (linear) {
                V upper, lower;
                if (allEqual(ya) && allEqual(yb)) {
                    const uint8_t* top = x.image.packed + static_cast<size_t>(_mm_cvtsi128_si32(ya)) * stride;
                    const uint8_t* bottom = x.image.packed + static_cast<size_t>(_mm_cvtsi128_si32(yb)) * stride;
                    texelPairs(x.image, top, bottom, xa, xb, std::min(lowest(xa), width - 8), false, upper, lower);
                } else {
                    const __m128i w4 = _mm_set1_epi32(width);
                    const __m128i top = _mm_mullo_epi32(ya, w4), bottom = _mm_mullo_epi32(yb, w4);
                    const int* texels = reinterpret_cast<const int*>(x.image.packed);
                    upper = _mm256_i32gather_epi32(texels, _mm256_set_m128i(_mm_unpackhi_epi32(_mm_add_epi32(top, xa), _mm_add_epi32(top, xb)),
                                                                            _mm_unpacklo_epi32(_mm_add_epi32(top, xa), _mm_add_epi32(top, xb))), 4);
                    lower = _mm256_i32gather_epi32(texels, _mm256_set_m128i(_mm_unpackhi_epi32(_mm_add_epi32(bottom, xa), _mm_add_epi32(bottom, xb)),
                                                                            _mm_unpacklo_epi32(_mm_add_epi32(bottom, xa), _mm_add_epi32(bottom, xb))), 4);
                }
                const V wyAll = wide(wy);
                src = bilinear(upper, lower, spreadEven(wyAll), spreadOdd(wyAll), wide(wx));
            } else {
                const __m128i index = _mm_add_epi32(_mm_mullo_epi32(ya, _mm_set1_epi32(width)), xa);
                src = unpack4(_mm_i32gather_epi32(reinterpret_cast<const int*>(x.image.packed), index, 4));
            }
        }
    }
    finish4<kFilter, kFactor, kMix>(x, row, cx, mask, roomy, src, px, py, w);
}

// The factor and the blend of four pixels whose texels (or 1s, untextured) are src over their
// unpacked target pixels dst: what is written, as 16-bit channels. px, py, w: the pixels' place
// and perspective, which a colour factor needs.
// kWholeTarget: the target has alpha and takes every channel (spares the loops that know it
// the tests).
template <Filter kFilter, FastDraw::Factor kFactor, Mix kMix, bool kWholeTarget = false>
FX_INLINE V mix4(const Context& x, V src, V dst, __m128 px, __m128 py, __m128 w)
{
    const FastDraw& f = x.f;
    auto interpolate = [&](int offset) FX_LAMBDA {
        const __m128 value = planeAt(x.planes + offset, px, py);
        return x.perspective ? _mm_mul_ps(value, w) : value;
    };
    if constexpr (kFactor == FastDraw::Varying) {
        __m128i k[4];
        for (int c = 0; c < 4; ++c) {
            // clamped as the float path's product is; NaN gives 0
            const __m128 value = _mm_min_ps(_mm_max_ps(interpolate(f.colorPlanes[c]), _mm_setzero_ps()), _mm_set1_ps(1.0f));
            k[c] = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(value, _mm_set1_ps(65535.0f)), _mm_set1_ps(0.5f)));
        }
        const V factor = interleave(k[2], k[1], k[0], k[3]);
        src = kFilter == Filter::None ? factor : mulhu(src, factor);
    } else if constexpr (kFactor == FastDraw::Constant) {
        src = kFilter == Filter::None ? x.constant : mulhu(src, x.constant);
    }
    V out = src;
    if constexpr (kMix == Mix::Over) {
        out = lerp(dst, src, spreadAlpha(src));
    } else if constexpr (kMix == Mix::General) {
        out = blendWith(x.ways[0], src, dst, x.blendConstant, x.alphaLanes);
        if (!x.sameBlend) out = _mm256_blendv_epi8(out, blendWith(x.ways[1], src, dst, x.blendConstant, x.alphaLanes), x.alphaLanes);
    }
    if (kWholeTarget) return out;
    if (!x.allChannels) out = _mm256_or_si256(_mm256_andnot_si256(x.keep, out), _mm256_and_si256(x.keep, dst));
    if (!x.hasAlpha) out = _mm256_or_si256(out, x.alphaLanes);
    return out;
}

// The target's pixels as mix4 takes them (its alpha 1 when it has none).
FX_INLINE V targetOf(const Context& x, __m128i pixels)
{
    const V dst = unpack4(pixels);
    return x.hasAlpha ? dst : _mm256_or_si256(dst, x.alphaLanes);
}

// The rest for four pixels: mix4 and the write.
template <Filter kFilter, FastDraw::Factor kFactor, Mix kMix>
FX_INLINE void finish4(const Context& x, const Row& row, int cx, uint32_t mask, bool roomy, V src, __m128 px, __m128 py,
                       __m128 w, Plain plain)
{
    uint8_t* p = row.target + static_cast<size_t>(cx) * 4;
    const bool full = mask == 0xFu;
    // Four pixels within this thread's tile may be read and written back whole, the pixels
    // outside the mask unchanged: cheaper than masked moves.
    const bool whole = full || roomy;
    const __m128i before = whole ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)) : _mm_setzero_si128();
    V dst = _mm256_setzero_si256();
    if (kMix != Mix::Replace || x.needDst)   // pixels outside the target read 0, as the float path has them
        dst = targetOf(x, whole ? before : _mm_maskload_epi32(reinterpret_cast<const int*>(p), lanesOf(mask)));
    const __m128i bytes = pack4(plain == Plain::Kept      ? dst
                                : plain == Plain::Written ? src
                                                          : mix4<kFilter, kFactor, kMix>(x, src, dst, px, py, w));
    if (full) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), bytes);
    else if (roomy) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_blendv_epi8(before, bytes, lanesOf(mask)));
    else _mm_maskstore_epi32(reinterpret_cast<int*>(p), lanesOf(mask), bytes);
}

// Where the texels of eight pixels of a shared row lie and how they weigh across: each four's
// window of eight texels, its texel pairs within the window and its horizontal weights. Rows
// whose pixels have the same texel columns share them.
struct Columns {
    V order[2];
    V spread[2];
    int start[2];
#if FX_SSE2
    // Every pixel's texel pair is two neighbouring texels (none clamped onto one): each pair one
    // 64-bit load, from these byte offsets.
    bool adjacent;
    int pairAt[2][4];
#endif
    // Pixel k reads the pair (first + k, first + k + 1), clamped, all eight with one weight (a
    // texture drawn one texel a pixel across): neighbouring pixels share a texel column
    // (unitOctetAt). When clamping moved a pair, window holds the left and the right columns
    // from first, within eight texels.
    bool unit, clamped;
    int first;
    int entry;      // unit: the first pixel's half-filtered entry (HalfTexels), its left column before clamping + 1
    int weight;
    V unitWeight;   // weight in every 16-bit lane
    V window[2];
#if FX_SSE2
    // and as one shift: pixel k's left column is clamp(shift + k, 0, 7) in the window
    int shift;
#endif
};

// The texel pairs (xa, xb) and the horizontal weights of eight pixels whose texel columns are
// fx8, as quad() has them for each four: false when a wrapped texel pair would wrap.
// whole: the texel columns before clamping, where wanted.
FX_INLINE bool tapsOf8(const Context& x, __m256 fx8, V& xa, V& xb, V& wx, V* whole = nullptr)
{
    const __m256 f8 = _mm256_min_ps(_mm256_max_ps(fx8, _mm256_set1_ps(-1.0e7f)), _mm256_set1_ps(1.0e7f));
    const __m256 floor8 = _mm256_floor_ps(f8);
    const V i = _mm256_cvttps_epi32(floor8);
    if (whole) *whole = i;
    const V last8 = _mm256_set1_epi32(x.image.width - 1), next = _mm256_add_epi32(i, _mm256_set1_epi32(1));
    xa = i;
    xb = next;
    if (x.axisU.mode == D3DTADDRESS_CLAMP) {
        xa = _mm256_min_epi32(_mm256_max_epi32(i, _mm256_setzero_si256()), last8);
        xb = _mm256_min_epi32(_mm256_max_epi32(next, _mm256_setzero_si256()), last8);
    } else if (!_mm256_testz_si256(_mm256_or_si256(i, _mm256_cmpgt_epi32(next, last8)), _mm256_set1_epi32(INT32_MIN))) {
        return false;   // a pair below 0 or past the last texel: wrapping moves it
    }
    wx = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(f8, floor8), _mm256_set1_ps(65536.0f)));
    return true;
}

// The columns of eight pixels whose texel columns are fx8: false when a wrapped texel pair would
// wrap. The texel indices and weights are the ones quad() gives each four. perPixelFactor: the
// draw has a factor per pixel (FastDraw::Varying).
FX_INLINE bool columnsOf(const Context& x, __m256 fx8, Columns& c, bool perPixelFactor)
{
    V xa, xb, wx, whole;
    if (!tapsOf8(x, fx8, xa, xb, wx, &whole)) return false;
    // One texel a pixel across: the columns before clamping step by one, and the pairs that
    // clamping did not fold onto one texel share a weight (a folded pair filters to its texel
    // whatever the weight). All eight lanes tested at once.
    auto lanes = [](V v) FX_LAMBDA { return _mm256_movemask_ps(_mm256_castsi256_ps(v)); };
    const V one = _mm256_set1_epi32(1);
    const V fromFirst = _mm256_add_epi32(_mm256_broadcastd_epi32(_mm256_castsi256_si128(whole)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const bool steps = lanes(_mm256_cmpeq_epi32(whole, fromFirst)) == 0xFF;
    c.clamped = lanes(_mm256_and_si256(_mm256_cmpeq_epi32(xa, whole), _mm256_cmpeq_epi32(xb, _mm256_add_epi32(whole, one)))) != 0xFF;
    const int folded = lanes(_mm256_cmpeq_epi32(xa, xb));
    int weight = 0;   // the last unfolded pair's
    if (folded != 0xFF) {
        alignas(32) int32_t w[8];
        _mm256_storeu_si256(reinterpret_cast<V*>(w), wx);
        weight = w[31 - __builtin_clz(static_cast<unsigned>(~folded & 0xFF))];
    }
    c.unit = steps && (lanes(_mm256_cmpeq_epi32(wx, _mm256_set1_epi32(weight))) | folded) == 0xFF;
    c.first = _mm256_cvtsi256_si32(whole);
    c.entry = c.first + 1;
    c.weight = weight;
    c.unitWeight = _mm256_set1_epi16(static_cast<short>(weight));
    if (c.unit && c.clamped) {
        // the clamped columns, left and right, within one window of eight texels
        c.first = std::min(_mm256_cvtsi256_si32(xa), x.image.width - 8);
        c.unit = _mm256_extract_epi32(xb, 7) - c.first <= 7;
        c.window[0] = _mm256_sub_epi32(xa, _mm256_set1_epi32(c.first));
        c.window[1] = _mm256_sub_epi32(xb, _mm256_set1_epi32(c.first));
#if FX_SSE2
        // Clamping moves a column onto the window's edge: onto its first texel only when that is
        // the texture's first (first is 0), onto its last only when that is the texture's last.
        c.shift = std::clamp(_mm256_cvtsi256_si32(whole) - c.first, -8, 8);
#endif
    } else {
        c.window[0] = c.window[1] = _mm256_setzero_si256();
#if FX_SSE2
        c.shift = 0;
#endif
    }
    // unit columns with no per-pixel factor need nothing more (octetAt)
    if (c.unit && !perPixelFactor) return true;
    // Each four's texel pairs as texelPairs orders them and its weights as spreadPixels spreads
    // them, made for all eight at once.
    const V pairsLow = _mm256_unpacklo_epi32(xa, xb), pairsHigh = _mm256_unpackhi_epi32(xa, xb);
    const V weights = _mm256_or_si256(wx, _mm256_slli_epi32(wx, 16));   // below 65536: one 16-bit weight twice
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
        const V pairs = h ? _mm256_permute2x128_si256(pairsLow, pairsHigh, 0x31) : _mm256_permute2x128_si256(pairsLow, pairsHigh, 0x20);
        const int first = h ? _mm256_extract_epi32(xa, 4) : _mm256_cvtsi256_si32(xa);
        c.start[h] = std::min(first, x.image.width - 8);
        c.order[h] = _mm256_sub_epi32(pairs, _mm256_set1_epi32(c.start[h]));
        c.spread[h] = _mm256_permutevar8x32_epi32(weights, h ? _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7) : _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
    }
#if FX_SSE2
    alignas(32) int32_t a[8], b[8];
    _mm256_storeu_si256(reinterpret_cast<V*>(a), xa);
    _mm256_storeu_si256(reinterpret_cast<V*>(b), xb);
    c.adjacent = true;
    for (int k = 0; k < 8; ++k) {
        c.adjacent = c.adjacent && b[k] == a[k] + 1;
        c.pairAt[k / 4][k % 4] = a[k] * 4;
    }
#endif
    return true;
}

// The target's eight pixels from column cx of a row, read once; put writes the drawn ones (mask,
// bit per pixel) and the others as they were, so all eight must lie in this thread's tile.
struct Eight {
    uint8_t* p;
    uint32_t mask;
    V target;

    FX_INLINE Eight(const Row& row, int cx, uint32_t drawn) : p(row.target + static_cast<size_t>(cx) * 4), mask(drawn)
    {
        target = _mm256_loadu_si256(reinterpret_cast<const V*>(p));
    }
    FX_INLINE void put(V pixels) const
    {
        _mm256_storeu_si256(reinterpret_cast<V*>(p), mask == 0xFFu ? pixels : _mm256_blendv_epi8(target, pixels, laneMask8(mask)));
    }
};

// The blend and the write of an eight whose filtered texels are srcA (pixels [0 1 | 4 5]) and
// srcB ([2 3 | 6 7]).
template <FastDraw::Factor kFactor, Mix kMix, bool kWholeTarget>
FX_INLINE void filteredEight(const Context& x, V srcA, V srcB, const Eight& eight)
{
    V dstA = _mm256_setzero_si256(), dstB = _mm256_setzero_si256();
    if (kMix != Mix::Replace || x.needDst) {
        dstA = _mm256_unpacklo_epi8(eight.target, eight.target);
        dstB = _mm256_unpackhi_epi8(eight.target, eight.target);
        if (!kWholeTarget && !x.hasAlpha) {
            dstA = _mm256_or_si256(dstA, x.alphaLanes);
            dstB = _mm256_or_si256(dstB, x.alphaLanes);
        }
    }
    const __m128 none = _mm_setzero_ps(), unit = _mm_set1_ps(1.0f);   // no factor reads them
    const V outA = mix4<Filter::Linear, kFactor, kMix, kWholeTarget>(x, srcA, dstA, none, none, unit);
    const V outB = mix4<Filter::Linear, kFactor, kMix, kWholeTarget>(x, srcB, dstB, none, none, unit);
    eight.put(_mm256_packus_epi16(byteValues(outA), byteValues(outB)));
}

// An eight whose texels are all transparent under "over": what the blend gives, the target,
// its unused bytes 1 when it has no alpha.
FX_INLINE void keepEight(const Context& x, const Eight& eight)
{
    if (!x.hasAlpha) eight.put(_mm256_or_si256(eight.target, _mm256_set1_epi32(INT32_C(0xFF000000))));
}

// plainTexels' shortcuts for an eight whose texels are t0 and more: true when they drew it.
template <FastDraw::Factor kFactor, Mix kMix, class... More>
FX_INLINE bool plainEight(const Context& x, const Eight& eight, V t0, More... more)
{
    switch (x.shortcuts ? plainTexels<kFactor, kMix>(x, t0, more...) : Plain::No) {
    case Plain::Kept: keepEight(x, eight); return true;
    case Plain::Written: eight.put(_mm256_broadcastd_epi32(_mm256_castsi256_si128(t0))); return true;
    case Plain::No: break;
    }
    return false;
}

#if FX_SSE2
FX_INLINE V pairShift(V a, V b)   // [a1 b0 | a3 b2] in 64-bit pieces
{
    return V{_mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(a.lo), _mm_castsi128_pd(b.lo), 1)),
             _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(a.hi), _mm_castsi128_pd(b.hi), 1))};
}
#else
FX_INLINE V pairShift(V a, V b)
{
    return _mm256_castpd_si256(_mm256_shuffle_pd(_mm256_castsi256_pd(a), _mm256_castsi256_pd(b), 5));
}
#endif

// Each pixel's left texel and its right one, on the upper texel row and on the lower, for eight
// pixels whose columns are one texel a pixel across (Columns::unit).
struct UnitTexels {
    V upper, upperRight, lower, lowerRight;
};

// An eight of pixels whose columns are one texel a pixel across (Columns::unit), with no
// per-pixel factor: t its texels, w the weight across. Each texel column is filtered down once
// and the eight pixels kept in the order the target unpacks to ([0 1 | 4 5] and [2 3 | 6 7]), so
// that they pack back without a permutation. The same pixels as octetAt's pairs give.
template <FastDraw::Factor kFactor, Mix kMix, bool kWholeTarget = false, bool kHalf = false>
FX_INLINE void unitEight(const Context& x, const Row& row, UnitTexels t, V w, const Eight& eight)
{
    // the same texels as the pairs; without AVX2, the right ones' first halves hold only texels
    // the left ones have
#if FX_SSE2
    if (plainEight<kFactor, kMix>(x, eight, t.upper, t.lower, V{t.upperRight.hi, t.lowerRight.hi})) return;
#else
    if (plainEight<kFactor, kMix>(x, eight, t.upper, t.upperRight, t.lower, t.lowerRight)) return;
#endif
    const V wy = row.wyEven;   // a shared row: wyOdd is the same
    // kHalf: both weights are one half (a texture drawn texel for pixel on whole pixels), which
    // takes shifts for the multiplies and gives the same values
    auto down = [&](V upper, V lower) FX_LAMBDA { return kHalf ? lerpHalf(upper, lower) : lerp(upper, lower, wy); };
    // down: columns [0 1 | 4 5], [2 3 | 6 7] and [3 4 | 7 8] from the first
    const V a = down(_mm256_unpacklo_epi8(t.upper, t.upper), _mm256_unpacklo_epi8(t.lower, t.lower));
    const V b = down(_mm256_unpackhi_epi8(t.upper, t.upper), _mm256_unpackhi_epi8(t.lower, t.lower));
    // across: lerp(left, right, w) is left - hi(left w) + hi(right w), and a pixel's right column
    // is its neighbour's left one
    const V aw = kHalf ? half(a) : mulhu(a, w), bw = kHalf ? half(b) : mulhu(b, w);
    const V srcA = _mm256_add_epi16(_mm256_sub_epi16(a, aw), pairShift(aw, bw));
#if FX_SSE2
    // half by half: pixels 2 and 3 take their right columns 3 and 4 from [2 3] and [4 5], filtered
    // already; only [7 8] is filtered down again
    const __m128i upper78 = _mm_unpackhi_epi8(t.upperRight.hi, t.upperRight.hi);
    const __m128i lower78 = _mm_unpackhi_epi8(t.lowerRight.hi, t.lowerRight.hi);
    const __m128i down78 = kHalf ? _mm_add_epi16(_mm_avg_epu16(upper78, _mm_setzero_si128()), _mm_srli_epi16(lower78, 1))
                                 : _mm_add_epi16(_mm_sub_epi16(upper78, _mm_mulhi_epu16(upper78, wy.lo)), _mm_mulhi_epu16(lower78, wy.lo));
    const __m128i right34 = _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(bw.lo), _mm_castsi128_pd(aw.hi), 1));
    const V bRightW = V{right34, kHalf ? _mm_srli_epi16(down78, 1) : _mm_mulhi_epu16(down78, w.lo)};
#else
    const V bRight = down(_mm256_unpackhi_epi8(t.upperRight, t.upperRight), _mm256_unpackhi_epi8(t.lowerRight, t.lowerRight));
    const V bRightW = kHalf ? half(bRight) : mulhu(bRight, w);
#endif
    const V srcB = _mm256_add_epi16(_mm256_sub_epi16(b, bw), bRightW);
    filteredEight<kFactor, kMix, kWholeTarget>(x, srcA, srcB, eight);
}

// Texel columns from column `at` (bytes into a texel row) on: each pixel's left and right.
FX_INLINE UnitTexels unitTexels(const Row& row, size_t at)
{
    auto load = [&](const uint8_t* q) FX_LAMBDA { return _mm256_loadu_si256(reinterpret_cast<const V*>(q)); };
    return UnitTexels{load(row.top + at), load(row.top + at + 4), load(row.bottom + at), load(row.bottom + at + 4)};
}

// The half-filtered entries (HalfTexels) of `count` pixels of a row from entry `entry` on, made
// if they were not; null when the row has none there or another thread is making them (the
// texels are then filtered as usual, to the same values). Only where the shortcuts are on.
FX_INLINE const uint8_t* halfEntries(const Context& x, const Row& row, int entry, int count)
{
    HalfTexels* half = x.image.half;
    if (!half || !x.shortcuts || row.halfRow < 0 || entry < 0 || entry + count - 1 > x.image.width) return nullptr;
    const uint16_t* entries = half->row(row.halfRow, entry, entry + count - 1);
    return entries ? reinterpret_cast<const uint8_t*>(entries + static_cast<size_t>(entry) * 4) : nullptr;
}

// An eight of pixels whose filtered texels are the eight half-filtered entries from `entries`:
// unitEight's pixels at the weight one half, without filtering. Under "over", an eight of entries
// of alpha 0 (each from four transparent texels) keeps the target.
template <FastDraw::Factor kFactor, Mix kMix, bool kWholeTarget = false>
FX_INLINE void halfEight(const Context& x, const uint8_t* entries, const Eight& eight)
{
    auto two = [&](int k) FX_LAMBDA { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + 16 * k)); };
#if FX_SSE2
    const V srcA{two(0), two(2)}, srcB{two(1), two(3)};
#else
    const V srcA = _mm256_inserti128_si256(_mm256_castsi128_si256(two(0)), two(2), 1);
    const V srcB = _mm256_inserti128_si256(_mm256_castsi128_si256(two(1)), two(3), 1);
#endif
    if constexpr (kMix == Mix::Over) {
        if (_mm256_testz_si256(_mm256_or_si256(srcA, srcB), x.alphaLanes)) {
            keepEight(x, eight);
            return;
        }
    }
    filteredEight<kFactor, kMix, kWholeTarget>(x, srcA, srcB, eight);
}

#if FX_SSE2
// The eight texels from `at` of a texel row continued by copies of its first and its last, as
// the registers of four texels p[0..6]: p[2], p[3] the texels, p[0], p[1] the first's copies,
// p[4..6] the last's.
struct Padded {
    __m128i p[7];
    FX_INLINE Padded(const uint8_t* texels)
    {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + 16));
        p[0] = p[1] = _mm_shuffle_epi32(lo, 0x00);
        p[2] = lo;
        p[3] = hi;
        p[4] = p[5] = p[6] = _mm_shuffle_epi32(hi, 0xFF);
    }
    // the four texels from position m of the padded row (the texels are at 8..15)
    template <int m>
    FX_INLINE __m128i four() const
    {
        if constexpr (m % 4 == 0) return p[m / 4];
        else return _mm_or_si128(_mm_srli_si128(p[m / 4], 4 * (m % 4)), _mm_slli_si128(p[m / 4 + 1], 16 - 4 * (m % 4)));
    }
    template <int m>
    FX_INLINE V eight() const
    {
        return V{four<m>(), four<m + 4>()};
    }
};

// The unit texels of clamped columns whose left columns are clamp(shift + k, 0, 7) in the window
// of eight from `at`: each texel row spread by fixed shifts (shift is the same in every row of a
// draw's columns, so the choice between them is the same each row).
FX_INLINE UnitTexels shiftedTexels(const Row& row, size_t at, int shift)
{
    const Padded upper(row.top + at), lower(row.bottom + at);
    auto from = [&](auto m) FX_LAMBDA {
        constexpr int kAt = decltype(m)::value;
        return UnitTexels{upper.eight<kAt>(), upper.eight<kAt + 1>(), lower.eight<kAt>(), lower.eight<kAt + 1>()};
    };
    switch (shift) {
#define FX_SHIFT(n) \
    case n - 8: return from(std::integral_constant<int, n>());
        FX_SHIFT(0) FX_SHIFT(1) FX_SHIFT(2) FX_SHIFT(3) FX_SHIFT(4) FX_SHIFT(5) FX_SHIFT(6) FX_SHIFT(7) FX_SHIFT(8)
        FX_SHIFT(9) FX_SHIFT(10) FX_SHIFT(11) FX_SHIFT(12) FX_SHIFT(13) FX_SHIFT(14) FX_SHIFT(15)
#undef FX_SHIFT
    default: return from(std::integral_constant<int, 16>());
    }
}
#endif

// octetAt for unit columns.
template <FastDraw::Factor kFactor, Mix kMix>
FX_INLINE void unitOctetAt(const Context& x, const Row& row, int cx, const Columns& c, uint32_t mask)
{
    const bool halves = c.weight == 32768 && row.wy == 32768;
    if (halves && (x.axisU.mode == D3DTADDRESS_CLAMP || !c.clamped)) {
        if (const uint8_t* entries = halfEntries(x, row, c.entry, 8)) {
            halfEight<kFactor, kMix>(x, entries, Eight(row, cx, mask));
            return;
        }
    }
    const size_t at = static_cast<size_t>(c.first) * 4;
    UnitTexels t;
    if (!c.clamped) {
        t = unitTexels(row, at);
    } else {
#if FX_SSE2
        t = shiftedTexels(row, at, c.shift);
#else
        auto pick = [&](const uint8_t* texelRow, const V& window) FX_LAMBDA {
            return _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const V*>(texelRow + at)), window);
        };
        t = UnitTexels{pick(row.top, c.window[0]), pick(row.top, c.window[1]), pick(row.bottom, c.window[0]), pick(row.bottom, c.window[1])};
#endif
    }
    if (halves) unitEight<kFactor, kMix, false, true>(x, row, t, c.unitWeight, Eight(row, cx, mask));
    else unitEight<kFactor, kMix>(x, row, t, c.unitWeight, Eight(row, cx, mask));
}

// count whole eights of a row from column cx whose columns go on one texel a pixel, unclamped,
// with one weight, from c (the first eight's): each as unitOctetAt draws it, without looking up
// columns eight by eight.
template <FastDraw::Factor kFactor, Mix kMix>
FX_INLINE void unitRun(const Context& x, const Row& row, int cx, int count, const Columns& c)
{
    const V w = c.unitWeight;
    const size_t at = static_cast<size_t>(c.first) * 4;
    auto run = [&](auto whole, auto halves) FX_LAMBDA {
        for (int k = 0; k < count; ++k) {
            unitEight<kFactor, kMix, decltype(whole)::value, decltype(halves)::value>(x, row, unitTexels(row, at + 32 * static_cast<size_t>(k)), w,
                                                                                      Eight(row, cx + 8 * k, 0xFFu));
        }
    };
    auto runWith = [&](auto whole) FX_LAMBDA {
        if (c.weight == 32768 && row.wy == 32768) {
            if (const uint8_t* entries = halfEntries(x, row, c.entry, 8 * count)) {
                for (int k = 0; k < count; ++k)
                    halfEight<kFactor, kMix, decltype(whole)::value>(x, entries + 64 * static_cast<size_t>(k), Eight(row, cx + 8 * k, 0xFFu));
                return;
            }
            run(whole, std::true_type());
        } else {
            run(whole, std::false_type());
        }
    };
    if (x.hasAlpha && x.allChannels) runWith(std::true_type());
    else runWith(std::false_type());
}

// Eight pixels of a shared row from column cx (Context::octets), whose columns are c; the
// results are the ones quad() gives each four. mask: the pixels drawn (bit per pixel); the others
// are read and written back unchanged, so all eight must lie in this thread's tile.
template <FastDraw::Factor kFactor, Mix kMix>
FX_INLINE void octetAt(const Context& x, const Row& row, int cx, const Columns& c, uint32_t mask = 0xFFu)
{
    if constexpr (kFactor != FastDraw::Varying) {
        if (c.unit) {
            unitOctetAt<kFactor, kMix>(x, row, cx, c, mask);
            return;
        }
    }
    const __m128 lanes = _mm_setr_ps(0, 1, 2, 3), py = _mm_set1_ps(row.dy), unit = _mm_set1_ps(1.0f);
    V texels[4];   // upper and lower texel pairs of each four
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
        const size_t start = static_cast<size_t>(c.start[h]) * 4;
#if FX_SSE2
        if (c.adjacent) {
            auto pairs = [&](const uint8_t* texelRow) FX_LAMBDA {
                auto pair = [&](int k) FX_LAMBDA { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texelRow + c.pairAt[h][k])); };
                return V{_mm_unpacklo_epi64(pair(0), pair(1)), _mm_unpacklo_epi64(pair(2), pair(3))};
            };
            texels[2 * h] = pairs(row.top);
            texels[2 * h + 1] = pairs(row.bottom);
            continue;
        }
        // each texel loaded where it is (no register permutation to spread a window)
        texels[2 * h] = _mm256_i32gather_epi32(reinterpret_cast<const int*>(row.top + start), c.order[h], 4);
        texels[2 * h + 1] = _mm256_i32gather_epi32(reinterpret_cast<const int*>(row.bottom + start), c.order[h], 4);
#else
        texels[2 * h] = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const V*>(row.top + start)), c.order[h]);
        texels[2 * h + 1] = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const V*>(row.bottom + start)), c.order[h]);
#endif
    }
    const Eight eight(row, cx, mask);
    if (plainEight<kFactor, kMix>(x, eight, texels[0], texels[1], texels[2], texels[3])) return;
    // the target's pixels in 64-bit pieces [0 1 | 4 5 | 2 3 | 6 7]: each four unpacked in one step
    const __m256i before = _mm256_permute4x64_epi64(eight.target, 0xD8);
    V out[2];
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
        const V upper = texels[2 * h], lower = texels[2 * h + 1];
        const V spread = c.spread[h];
        const V even = lerp(_mm256_unpacklo_epi8(upper, upper), _mm256_unpacklo_epi8(lower, lower), row.wyEven);
        const V odd = lerp(_mm256_unpackhi_epi8(upper, upper), _mm256_unpackhi_epi8(lower, lower), row.wyOdd);
        const V src = lerp(_mm256_unpacklo_epi64(even, odd), _mm256_unpackhi_epi64(even, odd), spread);
        const __m128 px = _mm_add_ps(lanes, _mm_set1_ps(static_cast<float>(cx + 4 * h) - x.originX));
        V dst = _mm256_setzero_si256();
        if (kMix != Mix::Replace || x.needDst) {
            dst = h ? _mm256_unpackhi_epi8(before, before) : _mm256_unpacklo_epi8(before, before);
            if (!x.hasAlpha) dst = _mm256_or_si256(dst, x.alphaLanes);
        }
        out[h] = mix4<Filter::Linear, kFactor, kMix>(x, src, dst, px, py, unit);
    }
    // both fours packed at once: [0 1 | 4 5 | 2 3 | 6 7] in 64-bit pieces, then put in order
    const V bytes = _mm256_packus_epi16(byteValues(out[0]), byteValues(out[1]));
    eight.put(_mm256_permute4x64_epi64(bytes, 0xD8));
}

// Eight pixels of a shared row from column cx, all drawn (Context::octets), fx8: their texel
// columns; false (nothing drawn) when a wrapped texel pair would wrap.
template <FastDraw::Factor kFactor, Mix kMix>
FX_INLINE bool octet(const Context& x, const Row& row, int cx, __m256 fx8)
{
    Columns c;
    if (!columnsOf(x, fx8, c, kFactor == FastDraw::Varying)) return false;
    octetAt<kFactor, kMix>(x, row, cx, c);
    return true;
}


#if FX_512

// ---- eight pixels in one 512-bit register ----
//
// The same steps as octetAt() takes for each four, on [0 1 | 2 3 | 4 5 | 6 7] (two pixels to a
// 128-bit lane); the row's end goes under a lane mask instead of four by four. Serves the
// shapes the sprites draw: no factor or a constant one, replaced or "over".

typedef __m512i W;

FX_INLINE W lerpW(W a, W b, W w)
{
    return _mm512_add_epi16(_mm512_sub_epi16(a, _mm512_mulhi_epu16(a, w)), _mm512_mulhi_epu16(b, w));
}
FX_INLINE W both(V v) { return _mm512_broadcast_i64x4(v); }   // a 256-bit value in both halves

// Where the texels of eight pixels of a shared row lie: one window of sixteen texels, each
// pixel's texel pair within it ([l0 r0 l1 r1 ... l7 r7]) and its weight over its channels.
struct Columns512 {
    W order;
    W spread;
    int start;
};

// As columnsOf, in one window: false also when the pairs do not all lie within sixteen texels
// from the first (a texture narrower than that, or columns that step backwards).
FX_INLINE bool columns512Of(const Context& x, __m256 fx8, Columns512& c)
{
    V xa, xb, wx;
    if (x.image.width < 16 || !tapsOf8(x, fx8, xa, xb, wx)) return false;
    c.start = std::min(_mm256_cvtsi256_si32(xa), x.image.width - 16);
    const W pairs = _mm512_permutex2var_epi32(
        _mm512_castsi256_si512(xa), _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23), _mm512_castsi256_si512(xb));
    c.order = _mm512_sub_epi32(pairs, _mm512_set1_epi32(c.start));
    if (_mm512_cmpgt_epu32_mask(c.order, _mm512_set1_epi32(15))) return false;
    const V weights = _mm256_or_si256(wx, _mm256_slli_epi32(wx, 16));
    c.spread = _mm512_permutexvar_epi32(_mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7), _mm512_castsi256_si512(weights));
    return true;
}

template <FastDraw::Factor kFactor, Mix kMix>
constexpr bool kServes512 = kFactor != FastDraw::Varying && kMix != Mix::General;

// The pixels `lanes` (bit per pixel) among the eight of a shared row from column cx, whose
// columns are c: what octetAt() (or quad(), four by four) gives them.
template <FastDraw::Factor kFactor, Mix kMix>
FX_INLINE void octet512At(const Context& x, const Row& row, int cx, const Columns512& c, __mmask8 lanes)
{
    const size_t start = static_cast<size_t>(c.start) * 4;
    const W upper = _mm512_permutexvar_epi32(c.order, _mm512_loadu_si512(row.top + start));
    const W lower = _mm512_permutexvar_epi32(c.order, _mm512_loadu_si512(row.bottom + start));
    uint8_t* p = row.target + static_cast<size_t>(cx) * 4;
    const bool full = lanes == 0xFF;
    const W alphaLanes = both(x.alphaLanes);
    if (x.shortcuts && kMix == Mix::Over) {
        const W alpha = _mm512_set1_epi32(INT32_C(0xFF000000));
        if (!_mm512_test_epi32_mask(_mm512_or_si512(upper, lower), alpha)) {
            // Plain::Kept
            if (!x.hasAlpha) {
                const __m256i target = _mm256_maskz_loadu_epi32(lanes, p);
                _mm256_mask_storeu_epi32(p, lanes, _mm256_or_si256(target, _mm256_set1_epi32(INT32_C(0xFF000000))));
            }
            return;
        }
        if (kFactor == FastDraw::None && x.allChannels) {
            const W first = _mm512_broadcastd_epi32(_mm512_castsi512_si128(upper));
            const __mmask16 same = _mm512_cmpeq_epi32_mask(upper, first) & _mm512_cmpeq_epi32_mask(lower, first);
            if (same == 0xFFFF && (_mm512_cvtsi512_si32(upper) & INT32_C(0xFF000000)) == INT32_C(0xFF000000)) {
                // Plain::Written
                _mm256_mask_storeu_epi32(p, lanes, _mm512_castsi512_si256(first));
                return;
            }
        }
    }
    const W wy = both(row.wyEven);   // a shared row: wyOdd is the same
    const W even = lerpW(_mm512_unpacklo_epi8(upper, upper), _mm512_unpacklo_epi8(lower, lower), wy);
    const W odd = lerpW(_mm512_unpackhi_epi8(upper, upper), _mm512_unpackhi_epi8(lower, lower), wy);
    W src = lerpW(_mm512_unpacklo_epi64(even, odd), _mm512_unpackhi_epi64(even, odd), c.spread);
    W dst = _mm512_setzero_si512();
    if (kMix != Mix::Replace || x.needDst) {
        const __m256i before = full ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)) : _mm256_maskz_loadu_epi32(lanes, p);
        const W bytes = _mm512_cvtepu8_epi16(before);
        dst = _mm512_or_si512(bytes, _mm512_slli_epi16(bytes, 8));
        if (!x.hasAlpha) dst = _mm512_or_si512(dst, alphaLanes);
    }
    if constexpr (kFactor == FastDraw::Constant) src = _mm512_mulhi_epu16(src, both(x.constant));
    W out = src;
    if constexpr (kMix == Mix::Over) {
        const W spread = _mm512_shuffle_epi8(src, _mm512_broadcast_i32x4(_mm_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15)));
        out = lerpW(dst, src, spread);
    }
    if (!x.allChannels) {
        const W keep = both(x.keep);
        out = _mm512_or_si512(_mm512_andnot_si512(keep, out), _mm512_and_si512(keep, dst));
    }
    if (!x.hasAlpha) out = _mm512_or_si512(out, alphaLanes);
    // round(v * 255 / 65535) as pack4 has it; the results fit a byte, so narrowing keeps them
    const __m256i packed = _mm512_cvtepi16_epi8(_mm512_mulhrs_epi16(_mm512_srli_epi16(out, 1), _mm512_set1_epi16(255)));
    if (full) _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), packed);
    else _mm256_mask_storeu_epi32(p, lanes, packed);
}

#endif

// Texel columns of four pixels from cx under an affine mapping (anything otherwise).
FX_INLINE __m128 affineU(const Context& x, const Row& row, int cx)
{
    if (!x.affine) return _mm_setzero_ps();
    return _mm_add_ps(x.uSteps, _mm_set1_ps(x.u[0] * (static_cast<float>(cx) - x.originX) + x.u[1] * row.dy + x.u[2]));
}

// affineU of the four pixels from cx and of the four from cx + 4, in one register.
FX_INLINE __m256 affineU8(const Context& x, const Row& row, int cx)
{
    const __m256 columns = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(cx), _mm256_setr_epi32(0, 0, 0, 0, 4, 4, 4, 4)));
    const __m256 first = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(x.u[0]), _mm256_sub_ps(columns, _mm256_set1_ps(x.originX))),
                                                     _mm256_set1_ps(x.u[1] * row.dy)),
                                       _mm256_set1_ps(x.u[2]));
    return _mm256_add_ps(_mm256_set_m128(x.uSteps, x.uSteps), first);
}

// The edges that bound a triangle's rows within an area: an edge that every corner of the area
// lies inside of holds for all its pixels (the test is linear), and rows need not solve it.
struct RowEdges {
    int count = 0;
    int edge[3];
    double inverse[3];   // 1 / the edge's step along a row, for a first guess

    RowEdges() = default;   // none: every row spans the area
    RowEdges(const Triangle& t, int minX, int minY, int maxX, int maxY)
    {
        for (int e = 0; e < 3; ++e) {
            const int64_t a = t.edgeA[e], b = t.edgeB[e], c = t.edgeC[e] - t.edgeBias[e];
            // inside while a x + b y + c - bias >= 0
            auto inside = [&](int px, int py) { return a * px + b * py + c >= 0; };
            if (inside(minX, minY) && inside(maxX, minY) && inside(minX, maxY) && inside(maxX, maxY)) continue;
            edge[count] = e;
            inverse[count] = a ? 1.0 / static_cast<double>(a) : 0.0;
            ++count;
        }
    }
};

// The columns of row y inside the triangle, within minX..maxX (of the area the edges were
// chosen for): the same edge test as coverage(), solved for x. False when there are none.
inline bool rowSpan(const Triangle& t, const RowEdges& edges, int y, int minX, int maxX, int& first, int& last)
{
    int64_t low = minX, high = maxX;
    for (int k = 0; k < edges.count; ++k) {
        const int e = edges.edge[k];
        const int64_t a = t.edgeA[e];
        // inside while a x >= need
        const int64_t need = t.edgeBias[e] - t.edgeC[e] - t.edgeB[e] * y;
        if (a == 0) {
            if (need > 0) return false;
            continue;
        }
        // a first guess in double (truncated: no call to floor), mended exactly
        int64_t x = static_cast<int64_t>(static_cast<double>(need) * edges.inverse[k]);
        if (a > 0) {
            while (a * x < need) ++x;
            while (a * (x - 1) >= need) --x;
            low = std::max(low, x);
        } else {
            while (a * x < need) --x;
            while (a * (x + 1) >= need) ++x;
            high = std::min(high, x);
        }
        if (low > high) return false;
    }
    first = static_cast<int>(low);
    last = static_cast<int>(high);
    return true;
}

// A buffer of 24-bit depths above 8 other bits (D24S8, D24X8, D24X4S4) and the draw's test.
struct DepthRows {
    uint8_t* bits;
    size_t pitch;
    uint8_t func;
    bool write;
};

// What one call draws: the triangle's pixels within a rectangle of a tile (row by row, behind a
// depth test when depth is set), the covered pixels of one block, or those of several blocks of
// one band of four rows.
struct Area {
    int minX, minY, maxX, maxY;
    uint32_t blockMask;
    const int* bandX = nullptr;         // the blocks' columns
    const uint32_t* bandMasks = nullptr;
    int bandCount = 0;
    const DepthRows* depth = nullptr;
    // The last column of the tile this thread draws (-1: unknown); the tile starts on a multiple
    // of eight columns no later than minX. An eight of pixels within it may be read and written
    // back whole, the pixels it does not draw unchanged.
    int tileMaxX = -1;
    bool rectangle = false;   // every pixel of the area is drawn (a pair of triangles' rectangle)
};

// The quantised depths of the eight pixels from column cx (a multiple of 4) of row y, as the
// block stage has them: the triangle's plane over each block's own offsets, clamped to 0..1 and
// rounded in double.
FX_INLINE V depthsOf(const Context& x, int cx, int y)
{
    const float* z = x.t.z;
    const __m128 lanes = _mm_setr_ps(0, 1, 2, 3);
    const __m256 px = _mm256_set_m128(_mm_add_ps(lanes, _mm_set1_ps(static_cast<float>(cx + 4) - x.originX)),
                                      _mm_add_ps(lanes, _mm_set1_ps(static_cast<float>(cx) - x.originX)));
    const float py = static_cast<float>(y & 3) + (static_cast<float>(y & ~3) - x.originY);
    __m256 depth = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(z[0]), px), _mm256_set1_ps(z[1] * py)),
                                 _mm256_set1_ps(z[2]));
    const __m256 one = _mm256_set1_ps(1.0f);
    depth = _mm256_and_ps(depth, _mm256_cmp_ps(depth, _mm256_setzero_ps(), _CMP_GT_OQ));   // NaN gives 0
    depth = _mm256_blendv_ps(one, depth, _mm256_cmp_ps(depth, one, _CMP_LT_OQ));
    const __m256d scale = _mm256_set1_pd(16777215.0), half = _mm256_set1_pd(0.5);
    const __m128i qLow = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(depth)), scale), half));
    const __m128i qHigh = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(depth, 1)), scale), half));
    return _mm256_set_m128i(qHigh, qLow);
}

// The depth test and write of the pixels `cover` (bit per pixel) among the eight from column cx
// of row y, whose depths are q; returns the ones that pass.
FX_INLINE uint32_t depthOctet(const DepthRows& d, int cx, int y, uint32_t cover, V q)
{
    int* p = reinterpret_cast<int*>(d.bits + static_cast<size_t>(y) * d.pitch + static_cast<size_t>(cx) * 4);
    const bool full = cover == 0xFFu;
    const V covered = laneMask8(cover);
    const V texel = full ? _mm256_loadu_si256(reinterpret_cast<const V*>(p)) : _mm256_maskload_epi32(p, covered);
    const V stored = _mm256_srli_epi32(texel, 8);
    V ok;
    switch (d.func) {
    case D3DCMP_NEVER: ok = _mm256_setzero_si256(); break;
    case D3DCMP_LESS: ok = _mm256_cmpgt_epi32(stored, q); break;
    case D3DCMP_EQUAL: ok = _mm256_cmpeq_epi32(q, stored); break;
    case D3DCMP_LESSEQUAL: ok = invert(_mm256_cmpgt_epi32(q, stored)); break;
    case D3DCMP_GREATER: ok = _mm256_cmpgt_epi32(q, stored); break;
    case D3DCMP_NOTEQUAL: ok = invert(_mm256_cmpeq_epi32(q, stored)); break;
    case D3DCMP_GREATEREQUAL: ok = invert(_mm256_cmpgt_epi32(stored, q)); break;
    default: ok = ones(); break;
    }
    const V pass = _mm256_and_si256(ok, covered);
    const uint32_t passed = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(pass)));
    if (d.write && passed) {
        const V written = _mm256_or_si256(_mm256_and_si256(texel, _mm256_set1_epi32(0xFF)), _mm256_slli_epi32(q, 8));
        const V out = _mm256_blendv_epi8(texel, written, pass);
        if (full) _mm256_storeu_si256(reinterpret_cast<V*>(p), out);
        else _mm256_maskstore_epi32(p, covered, out);
    }
    return passed;
}

template <Filter kFilter, FastDraw::Factor kFactor, Mix kMix>
FX_TARGET void drawPixels(const Context& context, const Area& area)
{
    const Context x = context;
    const int minX = area.minX, minY = area.minY, maxX = area.maxX, maxY = area.maxY;
    const uint32_t blockMask = area.blockMask;
    if (area.depth) {
        // Row by row: the row's depths first, then its passing pixels four by four as the band
        // draw has them (each pixel's depth and colour are its own, so the order changes nothing).
        const DepthRows depth = *area.depth;
        // A plane without slopes gives every pixel the same depth (0 x a pixel's offset is 0).
        const bool flat = x.t.z[0] == 0.0f && x.t.z[1] == 0.0f;
        const V flatDepth = depthsOf(x, minX & ~3, minY);
        const RowEdges edges(x.t, minX, minY, maxX, maxY);
        // When the texel columns do not move with the row (0 x a row's offset is 0), the eight
        // pixels from a column have the same columns in every row: made once, kept by column.
        constexpr int kSlots = kTileSize / 4 + 1;
        Columns kept[kSlots];
        uint8_t keptState[kSlots] = {};   // 0: not made yet, 1: made, 2: a wrapped pair wraps
#if FX_512
        Columns512 wideKept[kSlots];
        uint8_t wideState[kSlots] = {};   // as keptState; 2 also when the pairs leave one window
#endif
        const bool sameColumns = x.shortcuts && x.affine && x.u[1] == 0.0f;
        const int base = minX & ~3;
        for (int y = minY; y <= maxY; ++y) {
            int first = 0, last = 0;
            if (!rowSpan(x.t, edges, y, minX, maxX, first, last)) continue;
            const int start = first & ~3;
            uint64_t passed = 0;   // bit i: column start + i (a tile row holds 64)
            for (int cx = start; cx <= last; cx += 8) {
                uint32_t cover = 0xFFu;
                if (cx < first) cover &= 0xFFu << (first - cx);
                if (cx + 7 > last) cover &= 0xFFu >> (cx + 7 - last);
                const V q = flat ? flatDepth : depthsOf(x, cx, y);
                passed |= static_cast<uint64_t>(depthOctet(depth, cx, y, cover, q)) << (cx - start);
            }
            if (!passed) continue;
            const Row row = rowOf<kFilter>(x, y);
            const bool octets = kFilter == Filter::Linear && x.affine && row.shared && x.octets;
            for (int cx = start; cx <= last;) {
                const uint32_t mask = static_cast<uint32_t>(passed >> (cx - start)) & 0xFFu;
#if FX_512
                if constexpr (kServes512<kFactor, kMix>) {
                    const int slot = (cx - base) >> 2;
                    if (octets && x.shortcuts && mask) {
                        if (sameColumns && slot < kSlots) {
                            if (!wideState[slot]) wideState[slot] = columns512Of(x, affineU8(x, row, cx), wideKept[slot]) ? 1 : 2;
                            if (wideState[slot] == 1) {
                                octet512At<kFactor, kMix>(x, row, cx, wideKept[slot], static_cast<__mmask8>(mask));
                                cx += 8;
                                continue;
                            }
                        } else {
                            Columns512 c;
                            if (columns512Of(x, affineU8(x, row, cx), c)) {
                                octet512At<kFactor, kMix>(x, row, cx, c, static_cast<__mmask8>(mask));
                                cx += 8;
                                continue;
                            }
                        }
                    }
                }
#endif
                if (octets && mask == 0xFFu) {
                    const int slot = (cx - base) >> 2;
                    if (sameColumns && slot < kSlots) {
                        if (!keptState[slot]) keptState[slot] = columnsOf(x, affineU8(x, row, cx), kept[slot], kFactor == FastDraw::Varying) ? 1 : 2;
                        if (keptState[slot] == 1) {
                            octetAt<kFactor, kMix>(x, row, cx, kept[slot]);
                            cx += 8;
                            continue;
                        }
                    } else if (octet<kFactor, kMix>(x, row, cx, affineU8(x, row, cx))) {
                        cx += 8;
                        continue;
                    }
                }
                if (mask & 0xFu) quad<kFilter, kFactor, kMix>(x, row, cx, mask & 0xFu, affineU(x, row, cx), cx >= minX && cx + 3 <= maxX);
                cx += 4;
            }
        }
        return;
    }
    if (area.bandCount) {
        // Each row's texel rows once for all the band's blocks; every block's pixels as a block
        // draw has them.
        for (int r = 0; r < 4; ++r) {
            bool rowMade = false;
            Row row;
            for (int i = 0; i < area.bandCount; ++i) {
                const uint32_t mask = (area.bandMasks[i] >> (4 * r)) & 0xFu;
                if (!mask) continue;
                if (!rowMade) {
                    row = rowOf<kFilter>(x, minY + r);
                    rowMade = true;
                }
                const int bx = area.bandX[i];
                quad<kFilter, kFactor, kMix>(x, row, bx, mask, affineU(x, row, bx), false);
            }
        }
        return;
    }
    if (blockMask) {
        for (int r = 0; r < 4; ++r) {
            const uint32_t mask = (blockMask >> (4 * r)) & 0xFu;
            if (!mask) continue;
            const Row row = rowOf<kFilter>(x, minY + r);
            quad<kFilter, kFactor, kMix>(x, row, minX, mask, affineU(x, row, minX), false);
        }
        return;
    }
    const RowEdges edges = area.rectangle ? RowEdges() : RowEdges(x.t, minX, minY, maxX, maxY);
    // Columns of the eights of a grid from the area's left, kept when they do not move with the row.
    constexpr int kColumnsKept = kTileSize / 8 + 1;
    const int base8 = minX & ~7;
    Columns columns[kColumnsKept];
    uint8_t columnsState[kColumnsKept] = {};   // 1: made
    // Eights from the slot on whose columns are unit and unclamped, each following on from the one
    // before (the texel column eight further, the same weight): unitRun draws them (0: not known
    // yet, -1: none).
    int8_t reach[kColumnsKept] = {};
    const int lastSlot = std::min(kColumnsKept - 1, (maxX - base8) >> 3);
#if FX_512
    Columns512 wideColumns[kColumnsKept];
    uint8_t wideState[kColumnsKept] = {};   // 1: made, 2: not in one window
#endif
    // 0 x a row's offset is 0: every row's columns follow from where it starts
    const bool sameColumns = x.shortcuts && x.affine && x.u[1] == 0.0f;
    // Every row of a rectangle spans the same columns and, with sameColumns, reads the same
    // texel columns: what its first clamped row does eight by eight, the rows after it do again,
    // from a list (only their texel rows differ).
    enum class Step : uint8_t { Run, Octet, Quads };
    struct Planned {
        Step step;
        int cx8, count, slot;
        uint32_t mask;
    };
    Planned plan[kColumnsKept];
    int planned = -1;   // steps in the plan; -1: none made
    bool planning = area.rectangle && sameColumns;
#if FX_512
    if constexpr (kServes512<kFactor, kMix>) planning = planning && !x.shortcuts;   // those rows take the 512-bit way
#endif
    for (int y = minY; y <= maxY; ++y) {
        int first = 0, last = 0;
        if (!rowSpan(x.t, edges, y, minX, maxX, first, last)) continue;
        const Row row = rowOf<kFilter>(x, y);
        // columns step along the row (the drift over a tile's width stays far below a weight step)
        __m128 fx = affineU(x, row, first);
        const __m128 step = _mm_set1_ps(4.0f * x.u[0]);
        int cx = first;
        if constexpr (kFilter == Filter::Linear) {
            if (x.affine && row.shared && x.octets) {
                if (x.axisU.mode == D3DTADDRESS_CLAMP) {
                    if (planned >= 0) {
                        for (int k = 0; k < planned; ++k) {
                            const Planned& p = plan[k];
                            switch (p.step) {
                            case Step::Run:
                                if constexpr (kFactor != FastDraw::Varying) unitRun<kFactor, kMix>(x, row, p.cx8, p.count, columns[p.slot]);
                                break;
                            case Step::Octet: octetAt<kFactor, kMix>(x, row, p.cx8, columns[p.slot], p.mask); break;
                            case Step::Quads:
                                for (int h = 0; h < 2; ++h) {
                                    const int c4 = p.cx8 + 4 * h;
                                    const uint32_t four = (p.mask >> (4 * h)) & 0xFu;
                                    if (four) quad<kFilter, kFactor, kMix>(x, row, c4, four, affineU(x, row, c4), c4 >= minX && c4 + 3 <= maxX);
                                }
                                break;
                            }
                        }
                        continue;
                    }
                    int steps = planning ? 0 : -1;   // -1: no plan
                    auto record = [&](const Planned& p) FX_LAMBDA {
                        if (steps >= 0 && steps < kColumnsKept) plan[steps++] = p;
                        else steps = -1;
                    };
                    // Eight pixels at a time on a grid of eights from the area's left, the row's
                    // ends under a mask, each eight's texel columns made from its own column:
                    // when the columns do not move with the row, every row shares them, wherever
                    // it starts and ends.
                    for (int cx8 = base8 + ((first - base8) & ~7); cx8 <= last; cx8 += 8) {
                        const int slot = (cx8 - base8) >> 3;
                        uint32_t mask = 0xFFu;
                        if (cx8 < first) mask &= 0xFFu << (first - cx8);
                        if (cx8 + 7 > last) mask &= 0xFFu >> (cx8 + 7 - last);
#if FX_512
                        if constexpr (kServes512<kFactor, kMix>) {
                            if (x.shortcuts) {
                                Columns512 own;
                                const Columns512* c = &own;
                                bool made;
                                if (sameColumns && slot < kColumnsKept) {
                                    if (!wideState[slot]) wideState[slot] = columns512Of(x, affineU8(x, row, cx8), wideColumns[slot]) ? 1 : 2;
                                    made = wideState[slot] == 1;
                                    c = &wideColumns[slot];
                                } else {
                                    made = columns512Of(x, affineU8(x, row, cx8), own);
                                }
                                if (made) {
                                    octet512At<kFactor, kMix>(x, row, cx8, *c, static_cast<__mmask8>(mask));
                                    continue;
                                }
                            }
                        }
#endif
                        // a part of an eight within this thread's tile as a whole eight, the
                        // pixels it does not draw written back as they were (a shortcut: the
                        // narrow paths take such parts four by four)
                        if constexpr (kFactor != FastDraw::Varying) {
                            if (mask == 0xFFu && sameColumns && slot < kColumnsKept) {
                                if (!reach[slot]) {
                                    int end = slot;
                                    for (; end <= lastSlot; ++end) {
                                        if (!columnsState[end]) {
                                            columnsOf(x, affineU8(x, row, base8 + 8 * end), columns[end], false);
                                            columnsState[end] = 1;
                                        }
                                        const Columns& c = columns[end];
                                        if (!c.unit || c.clamped) break;
                                        if (end > slot && (c.first != columns[end - 1].first + 8 || c.weight != columns[end - 1].weight)) break;
                                    }
                                    for (int k = slot; k < end; ++k) reach[k] = static_cast<int8_t>(end - k);
                                    if (end == slot) reach[slot] = -1;
                                }
                                if (reach[slot] > 0) {
                                    const int count = std::min<int>(reach[slot], (last - cx8 + 1) >> 3);
                                    record(Planned{Step::Run, cx8, count, slot, 0xFFu});
                                    unitRun<kFactor, kMix>(x, row, cx8, count, columns[slot]);
                                    cx8 += 8 * (count - 1);
                                    continue;
                                }
                            }
                        }
                        if (mask == 0xFFu || (x.shortcuts && cx8 + 7 <= area.tileMaxX)) {
                            if (sameColumns && slot < kColumnsKept) {
                                if (!columnsState[slot]) {
                                    columnsOf(x, affineU8(x, row, cx8), columns[slot], kFactor == FastDraw::Varying);
                                    columnsState[slot] = 1;
                                }
                                record(Planned{Step::Octet, cx8, 0, slot, mask});
                                octetAt<kFactor, kMix>(x, row, cx8, columns[slot], mask);
                            } else {
                                steps = -1;   // no plan: columns of its own
                                Columns own{};   // set: the compiler cannot see that clamped columns never fail
                                columnsOf(x, affineU8(x, row, cx8), own, kFactor == FastDraw::Varying);   // clamped: never fails
                                octetAt<kFactor, kMix>(x, row, cx8, own, mask);
                            }
                            continue;
                        }
                        // a row's end four by four, each four's columns as an eight's half has them
                        record(Planned{Step::Quads, cx8, 0, slot, mask});
                        for (int h = 0; h < 2; ++h) {
                            const int c4 = cx8 + 4 * h;
                            const uint32_t four = (mask >> (4 * h)) & 0xFu;
                            if (four) quad<kFilter, kFactor, kMix>(x, row, c4, four, affineU(x, row, c4), c4 >= minX && c4 + 3 <= maxX);
                        }
                    }
                    if (steps >= 0) planned = steps;
                    continue;
                } else {
                    // the columns stepped four at a time as the quads below step them
#if FX_512
                    if constexpr (kServes512<kFactor, kMix>) {
                        if (x.shortcuts) {
                            for (; cx <= last; cx += 8) {
                                const __m128 next = _mm_add_ps(fx, step);
                                Columns512 c;
                                if (!columns512Of(x, _mm256_set_m128(next, fx), c)) break;
                                octet512At<kFactor, kMix>(x, row, cx, c, static_cast<__mmask8>(cx + 7 <= last ? 0xFFu : (1u << (last - cx + 1)) - 1));
                                fx = _mm_add_ps(next, step);
                            }
                        }
                    }
#endif
                    for (; cx + 7 <= last; cx += 8) {
                        const __m128 next = _mm_add_ps(fx, step);
                        if (!octet<kFactor, kMix>(x, row, cx, _mm256_set_m128(next, fx))) {
                            quad<kFilter, kFactor, kMix>(x, row, cx, 0xFu, fx, true);
                            quad<kFilter, kFactor, kMix>(x, row, cx + 4, 0xFu, next, true);
                        }
                        fx = _mm_add_ps(next, step);
                    }
                }
            }
        }
        for (; cx + 3 <= last; cx += 4, fx = _mm_add_ps(fx, step)) quad<kFilter, kFactor, kMix>(x, row, cx, 0xFu, fx, true);
        if (cx <= last) quad<kFilter, kFactor, kMix>(x, row, cx, (1u << (last - cx + 1)) - 1, fx, cx + 3 <= maxX);
    }
}

template <Filter kFilter, FastDraw::Factor kFactor>
FX_INLINE void byMix(const Context& x, const Area& area)
{
    if (!x.ds.blend) drawPixels<kFilter, kFactor, Mix::Replace>(x, area);
    else if (x.f.blendOver) drawPixels<kFilter, kFactor, Mix::Over>(x, area);
    else drawPixels<kFilter, kFactor, Mix::General>(x, area);
}

template <Filter kFilter>
FX_INLINE void byFactor(const Context& x, const Area& area)
{
    switch (x.f.factor) {
    case FastDraw::Varying: byMix<kFilter, FastDraw::Varying>(x, area); break;
    case FastDraw::Constant: byMix<kFilter, FastDraw::Constant>(x, area); break;
    default: byMix<kFilter, FastDraw::None>(x, area); break;
    }
}

FX_INLINE void dispatch(const Context& x, const Area& area)
{
    if (!x.f.textured) byFactor<Filter::None>(x, area);
    else if (x.f.linear) byFactor<Filter::Linear>(x, area);
    else byFactor<Filter::Point>(x, area);
}

}  // namespace

FX_TARGET void block(const DrawState& ds, const Triangle& t, const float* planes, const TargetView& target, int bx, int by,
                     uint32_t mask)
{
    if (mask) dispatch(Context(ds, t, planes, target), Area{bx, by, bx + 3, by + 3, mask});
}

FX_TARGET void band(const DrawState& ds, const Triangle& t, const float* planes, const TargetView& target, int by,
                    const int* blockX, const uint32_t* masks, int count)
{
    if (count > 0) dispatch(Context(ds, t, planes, target), Area{0, by, 0, by + 3, 0, blockX, masks, count});
}

FX_TARGET void triangle(const DrawState& ds, const Triangle& t, const float* planes, const TargetView& target, int minX,
                        int minY, int maxX, int maxY, int tileMaxX)
{
    Area area{minX, minY, maxX, maxY, 0};
    area.tileMaxX = tileMaxX;
    dispatch(Context(ds, t, planes, target), area);
}

FX_TARGET void depthTriangle(const DrawState& ds, const Triangle& t, const float* planes, const TargetView& target,
                             const TargetView& depth, int minX, int minY, int maxX, int maxY)
{
    const DepthRows rows{depth.bits, depth.pitch, ds.depthFunc, ds.depthWrite};
    Area area{minX, minY, maxX, maxY, 0};
    area.depth = &rows;
    dispatch(Context(ds, t, planes, target), area);
}

FX_TARGET bool pair(const DrawState& ds, const Triangle& a, const Triangle& b, const float* planesA, const float* planesB,
                    const TargetView& target, int minX, int minY, int maxX, int maxY, int tileMaxX)
{
    // off with the other shortcuts, so that tests compare the two; a colour factor per pixel
    // would have to agree over both planes too
    if (!ds.fast.wide || a.perspective || b.perspective || ds.fast.factor == FastDraw::Varying) return false;
    const Context x(ds, a, planesA, target);
    if (x.f.textured) {
        // Every pixel must read the same texels with the same weights through either triangle's
        // planes, and wherever its row starts: only the clamped eights make each pixel's texel
        // columns from its own column (wrapped ones step along the row from its start). Their
        // columns do not move with the row, so one row shows them; each row's texel rows must
        // agree as well.
        if (!x.f.linear || !x.octets || x.axisU.mode != D3DTADDRESS_CLAMP || x.u[1] != 0.0f) return false;
        const Context y(ds, b, planesB, target);
        if (!y.rowsShared || y.u[1] != 0.0f || x.u[0] != y.u[0]) return false;
        Row row;
        row.dy = static_cast<float>(minY) - x.originY;
        Row other;
        other.dy = static_cast<float>(minY) - y.originY;
        for (int cx = minX & ~7; cx <= maxX; cx += 8)
            if (_mm256_movemask_ps(_mm256_cmp_ps(affineU8(x, row, cx), affineU8(y, other, cx), _CMP_EQ_OQ)) != 0xFF) return false;
        for (int at = minY; at <= maxY; ++at) {
            const float dy = static_cast<float>(at);
            if (!(sharedRowCoordinate(x, dy - x.originY) == sharedRowCoordinate(y, dy - y.originY))) return false;
        }
    }
    Area area{minX, minY, maxX, maxY, 0};
    area.tileMaxX = tileMaxX;
    area.rectangle = true;
    dispatch(x, area);
    return true;
}

const FixedKernels kernels{&block, &band, &triangle, &pair, &depthTriangle};

}  // namespace d3d9sw::raster::FX_KERNELS

#undef FX_TARGET
#undef FX_INLINE
#undef FX_LAMBDA
