// Drawing one tile: recorded clears, and scan conversion in 4 x 4 pixel blocks (one interpreter
// run of sixteen lanes each, or the fused path), depth and stencil, the pixel program, alpha
// test, blending and the write into the targets. Pixel centres sit at integer coordinates and
// edges follow the top-left rule.
// Row values travel between always-inlined functions only; their by-value ABI never matters.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "coverage.h"
#include "fixed_pixels.h"
#include "lanes.h"
#include "renderer.h"
#include "sampler.h"

namespace d3d9sw::raster {

namespace {

// Pixel of each lane within its block (reading order).
constexpr int kLaneX[kLanes] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
// Lane l is the pixel at x = l & 3, y = l >> 2, so lane 6 sits at (2, 1). Every sixteen-bit mask
// in this code follows the same order: block row r owns bits 4r to 4r + 3, which is why rows are
// cut out with (mask >> (4 * r)) & 0xF.
constexpr int kLaneY[kLanes] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};

#define EACH_LANE for (int l = 0; l < kLanes; ++l)

// ---- depth and stencil: a block at a time, in the integers (or floats) the buffer stores ----

// How a depth format lays out its texel: the depth field (an unsigned normalised number shifted
// left, or a float's top bits) above the stencil field, which always sits in the lowest bits.
enum class DepthKind : uint8_t { Unorm16, Unorm15S1, Unorm24, Unorm32, Float32, Float24S8 };

// The kind fixes only where the depth field sits. How many stencil bits lie below it comes from
// the view's stencilBits, so D24S8, D24X8 and D24X4S4 can share one kind. The default also catches
// a view without a depth buffer; the kind is then never used, since depthStencil returns before
// its switch when the view has no memory.
DepthKind depthKindOf(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_D15S1: return DepthKind::Unorm15S1;
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4: return DepthKind::Unorm24;
    case D3DFMT_D32: return DepthKind::Unorm32;
    case D3DFMT_D32F_LOCKABLE: return DepthKind::Float32;
    case D3DFMT_D24FS8: return DepthKind::Float24S8;
    default: return DepthKind::Unorm16;
    }
}

// A vector of four doubles is as wide as one of eight floats, so quantise works through a
// sixteen-lane row in four quarters and joins them again as integers.
typedef float F4 __attribute__((vector_size(16)));
typedef double D4 __attribute__((vector_size(32)));
typedef int32_t I4 __attribute__((vector_size(16)));

// Depths within 0..1 as the buffer's integers: floor(depth x scale + 0.5) in double, as the
// encoder rounds; exact for scales below 2^24, whose products a double holds.
RASTER_INLINE VI quantise(const VF& depth, double scale)
{
    VI out;
    for (int h = 0; h < 2; ++h) {
        const F4 lo = __builtin_shufflevector(depth.h[h], depth.h[h], 0, 1, 2, 3);
        const F4 hi = __builtin_shufflevector(depth.h[h], depth.h[h], 4, 5, 6, 7);
        // The conversion to integer truncates, and with 0.5 added to a value that is never
        // negative this rounds to nearest. A depth of 0.25 at scale 65535 gives 16383.75, then
        // 16384.25, and is stored as 16384.
        const I4 a = __builtin_convertvector(__builtin_convertvector(lo, D4) * scale + 0.5, I4);
        const I4 b = __builtin_convertvector(__builtin_convertvector(hi, D4) * scale + 0.5, I4);
        out.h[h] = __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
    }
    return out;
}

// Gives all ones in the lanes where the comparison holds and zero elsewhere, so results can be
// combined with & and used by select directly. The left operand is the incoming value (the
// reference or the new depth), the right one the stored value; swapping them would turn LESS into
// GREATER. Anything not listed, ALWAYS included, passes.
template <class V>
RASTER_INLINE VI compareRow(uint8_t func, const V& a, const V& b)
{
    switch (func) {
    case D3DCMP_NEVER: return splatI(0);
    case D3DCMP_LESS: return a < b;
    case D3DCMP_EQUAL: return a == b;
    case D3DCMP_LESSEQUAL: return a <= b;
    case D3DCMP_GREATER: return a > b;
    case D3DCMP_NOTEQUAL: return a != b;
    case D3DCMP_GREATEREQUAL: return a >= b;
    default: return splatI(-1);
    }
}

// max is both the largest stencil value and the mask of the stencil bits. The saturating
// operations stop at 0 and max, while INCR and DECR wrap through the mask: with 8 bits, 255 + 1
// becomes 0, and 0 - 1 is all ones, which the mask cuts to 255. KEEP falls to the default.
RASTER_INLINE VI stencilOpRow(uint8_t op, const VI& s, int32_t ref, int32_t max)
{
    switch (op) {
    case D3DSTENCILOP_ZERO: return splatI(0);
    case D3DSTENCILOP_REPLACE: return splatI(ref & max);
    case D3DSTENCILOP_INCRSAT: return select(s < max, s + 1, splatI(max));
    case D3DSTENCILOP_DECRSAT: return select(s > 0, s + -1, splatI(0));
    case D3DSTENCILOP_INVERT: return ~s & max;
    case D3DSTENCILOP_INCR: return (s + 1) & max;
    case D3DSTENCILOP_DECR: return (s + -1) & max;
    default: return s;
    }
}

// Depth and stencil test and update of the lanes of `mask` in the block at (bx, by); returns
// the lanes that pass.
template <DepthKind K>
RASTER_INLINE uint32_t depthStencilBlock(const DrawState& ds, const StencilFace& face, const TargetView& v, int bx,
                                         int by, const float* z, uint32_t mask)
{
    // K is a template argument so that the texel size, shift and scale are constants and the
    // branches on them vanish from each instance. Every lane goes through the same arithmetic; the
    // mask matters only when texels are loaded, when they are stored and in the returned lanes.
    constexpr unsigned bytes = K == DepthKind::Unorm16 || K == DepthKind::Unorm15S1 ? 2 : 4;
    // Block rows are four neighbouring lanes and four neighbouring texels; lanes outside the
    // mask (perhaps outside the buffer) are neither read nor written.
    uint8_t* rowAt[4];
    for (int r = 0; r < 4; ++r) rowAt[r] = v.bits + static_cast<size_t>(by + r) * v.pitch + static_cast<size_t>(bx) * bytes;
    // A whole block of 4-byte texels goes straight into registers: rows gathered through memory
    // would be read back before their stores retire, and such reads stall.
    const bool whole = bytes == 4 && mask == kAllLanes;
    VI texel;
    if (whole) {
        I4 rows[4];
        for (int r = 0; r < 4; ++r) std::memcpy(&rows[r], rowAt[r], 16);
        texel.h[0] = __builtin_shufflevector(rows[0], rows[1], 0, 1, 2, 3, 4, 5, 6, 7);
        texel.h[1] = __builtin_shufflevector(rows[2], rows[3], 0, 1, 2, 3, 4, 5, 6, 7);
    } else {
        // Lanes that are not loaded stay zero. They still run through the tests below, but
        // laneMask removes them from the result and the store loop skips them, so their values
        // have no effect.
        alignas(64) int32_t raw[kLanes] = {};
        for (int r = 0; r < 4; ++r) {
            const uint32_t lanes = (mask >> (4 * r)) & 0xFu;
            if (bytes == 4 && lanes == 0xFu) {
                std::memcpy(&raw[4 * r], rowAt[r], 16);
                continue;
            }
            for (int x = 0; x < 4; ++x) {
                if (!(lanes & (1u << x))) continue;
                if (bytes == 4) {
                    std::memcpy(&raw[4 * r + x], rowAt[r] + 4 * x, 4);
                } else {
                    uint16_t texel16;
                    std::memcpy(&texel16, rowAt[r] + 2 * x, 2);
                    raw[4 * r + x] = texel16;
                }
            }
        }
        texel = loadI(raw);
    }
    // With 8 stencil bits this is 255, with 1 bit it is 1. Without stencil bits it is 0: the
    // stencil value then reads as 0, and the update further down leaves the texel as it was.
    const int32_t stencilMax = v.stencilBits ? (1 << v.stencilBits) - 1 : 0;
    const VI stencil = texel & stencilMax;
    VI stencilOk = splatI(-1);
    if (ds.stencil) {
        const int32_t m = ds.stencilMask & stencilMax;
        // Reference and stored value are both cut by the read mask, and the reference stands on
        // the left. With reference 3, stored 5 and a full mask, LESS passes because 3 < 5.
        stencilOk = compareRow(face.func, splatI(ds.stencilRef & m), stencil & m);
    }

    VI depthOk = splatI(-1), written = splatI(0);
    int32_t keep = 0;   // the bits a depth write leaves
    if (ds.depthTest) {
        const VF depth = clamp01(loadF(z));
        if constexpr (K == DepthKind::Unorm16 || K == DepthKind::Unorm15S1 || K == DepthKind::Unorm24) {
            constexpr double scale = K == DepthKind::Unorm16 ? 65535.0 : K == DepthKind::Unorm15S1 ? 32767.0 : 16777215.0;
            constexpr unsigned shift = K == DepthKind::Unorm16 ? 0 : K == DepthKind::Unorm15S1 ? 1 : 8;
            constexpr int32_t field = K == DepthKind::Unorm16 ? 0xFFFF : K == DepthKind::Unorm15S1 ? 0x7FFF : 0xFFFFFF;
            const VI q = quantise(depth, scale);
            // The shift of a signed lane copies its top bit downwards, so a 24-bit depth of
            // 0x800000 or more would come out negative. The field mask strips those copies and
            // leaves the plain unsigned depth, which compares correctly with q as a signed number.
            depthOk = compareRow(ds.depthFunc, q, (texel >> shift) & field);
            written = q << shift;
            // The bits below the depth field: the one stencil bit of D15S1, or the low byte of the
            // 24-bit layouts. A depth write must carry them over, or it would wipe the stencil
            // value held in the same texel.
            keep = K == DepthKind::Unorm16 ? 0 : K == DepthKind::Unorm15S1 ? 1 : 0xFF;
        } else if constexpr (K == DepthKind::Unorm32) {
            // Beyond a double's exact products: the test rounds as floor(x + 0.5), the write as
            // the encoder's round-half-away, both on the same rounded product.
            alignas(64) float d[kLanes];
            // q holds the depth for the test and w the depth to store. They are kept apart because
            // the two roundings can differ. q has its top bit flipped, ready for a signed
            // comparison; w is the plain bit pattern.
            alignas(64) int32_t q[kLanes], w[kLanes];
            storeF(d, depth);
            EACH_LANE {
                const double x = static_cast<double>(d[l]) * 4294967295.0;
                const uint32_t whole = static_cast<uint32_t>(x);
                q[l] = static_cast<int32_t>(static_cast<uint32_t>(x + 0.5) ^ 0x80000000u);
                w[l] = static_cast<int32_t>(x - whole >= 0.5 ? whole + 1 : whole);
            }
            // Flipping the top bit maps unsigned order onto signed order: 0 becomes the lowest
            // signed number and 0xFFFFFFFF the highest. Both sides of the comparison need it, and
            // without it a depth above one half would count as less than a small one.
            const int32_t flip = static_cast<int32_t>(0x80000000u);   // unsigned order as signed
            depthOk = compareRow(ds.depthFunc, loadI(q), texel ^ flip);
            written = loadI(w);
        } else if constexpr (K == DepthKind::Float32) {
            depthOk = compareRow(ds.depthFunc, depth, floatsOf(texel));
            written = bitsOf(depth);
        } else {
            const int32_t top = static_cast<int32_t>(0xFFFFFF00u);   // the float's top 24 bits
            // The new depth loses its low eight bits before the comparison, just as the stored one
            // lost them when it was written. Otherwise redrawing the same surface with EQUAL would
            // fail wherever those bits were not zero.
            written = bitsOf(depth) & top;
            depthOk = compareRow(ds.depthFunc, floatsOf(written), floatsOf(texel & top));
            keep = 0xFF;
        }
    }

    const VI pass = laneMask(mask) & stencilOk & depthOk;
    // With no stencil operation to apply and no depth to store, the texels cannot change, so the
    // whole store is skipped. With stencil on, even lanes that fail must go on, since the fail and
    // depth-fail operations may change them.
    if (!ds.stencil && !ds.depthWrite) return laneBits(pass);
    VI out = texel;
    if (ds.stencil) {
        const int32_t ref = ds.stencilRef;
        // Picks one of three operations per lane: fail where the stencil test failed, depthFail
        // where only the depth test failed, pass where both held. With the depth test off, depthOk
        // is all ones and depthFail is never picked.
        const VI updated = select(stencilOk,
                                  select(depthOk, stencilOpRow(face.pass, stencil, ref, stencilMax),
                                         stencilOpRow(face.depthFail, stencil, ref, stencilMax)),
                                  stencilOpRow(face.fail, stencil, ref, stencilMax));
        const int32_t wm = ds.stencilWriteMask & stencilMax;
        // Only the bits of the write mask take the new value. A stencil of 0x1F incremented to
        // 0x20 under a write mask of 0x0F keeps 0x10 from the old value and takes 0x00 from the
        // new, which makes 0x10.
        out = (out & ~stencilMax) | (stencil & ~wm) | (updated & wm);
    }
    // This must come after the stencil update: keep takes the stencil bits from out, where they
    // are already the new ones. Lanes that failed a test keep their old depth but retain any
    // stencil change.
    if (ds.depthWrite) out = select(pass, (out & keep) | written, out);
    if (whole) {
        const I4 rows[4] = {__builtin_shufflevector(out.h[0], out.h[0], 0, 1, 2, 3),
                            __builtin_shufflevector(out.h[0], out.h[0], 4, 5, 6, 7),
                            __builtin_shufflevector(out.h[1], out.h[1], 0, 1, 2, 3),
                            __builtin_shufflevector(out.h[1], out.h[1], 4, 5, 6, 7)};
        for (int r = 0; r < 4; ++r) std::memcpy(rowAt[r], &rows[r], 16);
        return laneBits(pass);
    }
    // The store follows the coverage mask, not the lanes that passed, because a lane that failed
    // may carry a new stencil value. Lanes outside the mask must stay untouched: they may lie
    // outside the buffer or belong to a neighbouring tile.
    alignas(64) int32_t result[kLanes];
    storeI(result, out);
    for (int r = 0; r < 4; ++r) {
        const uint32_t lanes = (mask >> (4 * r)) & 0xFu;
        if (bytes == 4 && lanes == 0xFu) {
            std::memcpy(rowAt[r], &result[4 * r], 16);
            continue;
        }
        for (int x = 0; x < 4; ++x) {
            if (!(lanes & (1u << x))) continue;
            if (bytes == 4) {
                std::memcpy(rowAt[r] + 4 * x, &result[4 * r + x], 4);
            } else {
                const uint16_t texel16 = static_cast<uint16_t>(result[4 * r + x]);
                std::memcpy(rowAt[r] + 2 * x, &texel16, 2);
            }
        }
    }
    return laneBits(pass);
}

// Gives the factor for channel c as a full row. The colour factors depend on c while the alpha
// factors are the same for every channel, except SRCALPHASAT, which is min(source alpha, 1 -
// destination alpha) for colour and 1 for alpha. factor8 is the eight-lane twin, and a change here
// belongs there too.
RASTER_INLINE VF factorRow(uint8_t factor, int c, const VF src[4], const VF dst[4], const float constant[4])
{
    switch (factor) {
    case D3DBLEND_ZERO: return splat(0.0f);
    case D3DBLEND_ONE: return splat(1.0f);
    case D3DBLEND_SRCCOLOR: return src[c];
    case D3DBLEND_INVSRCCOLOR: return 1.0f - src[c];
    case D3DBLEND_SRCALPHA:
    case D3DBLEND_BOTHSRCALPHA: return src[3];
    case D3DBLEND_INVSRCALPHA:
    case D3DBLEND_BOTHINVSRCALPHA: return 1.0f - src[3];
    case D3DBLEND_DESTALPHA: return dst[3];
    case D3DBLEND_INVDESTALPHA: return 1.0f - dst[3];
    case D3DBLEND_DESTCOLOR: return dst[c];
    case D3DBLEND_INVDESTCOLOR: return 1.0f - dst[c];
    case D3DBLEND_SRCALPHASAT: return c == 3 ? splat(1.0f) : vmin(src[3], 1.0f - dst[3]);
    case D3DBLEND_BLENDFACTOR: return splat(constant[c]);
    case D3DBLEND_INVBLENDFACTOR: return splat(1.0f - constant[c]);
    default: return splat(0.0f);
    }
}

// MIN and MAX compare the unscaled colours and ignore both factors, as Direct3D defines them.
// SUBTRACT is source minus destination, REVSUBTRACT the other way round, and either may go below
// zero; clamping is left to the caller, since float targets keep such values.
RASTER_INLINE VF blendRow(uint8_t op, const VF& s, const VF& fs, const VF& d, const VF& fd)
{
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return s * fs - d * fd;
    case D3DBLENDOP_REVSUBTRACT: return d * fd - s * fs;
    case D3DBLENDOP_MIN: return vmin(s, d);
    case D3DBLENDOP_MAX: return vmax(s, d);
    default: return s * fs + d * fd;
    }
}

// Blends src over dst by the draw's states, all lanes at once.
RASTER_INLINE void blend(const DrawState& ds, const VF src[4], const VF dst[4], VF out[4])
{
    for (int c = 0; c < 4; ++c) {
        // Index 0 of the blend states serves red, green and blue, index 1 serves alpha, so
        // separate alpha blending takes no path of its own.
        const int k = c == 3 ? 1 : 0;
        out[c] = blendRow(ds.blendOps[k], src[c], factorRow(ds.blendSrc[k], c, src, dst, ds.blendFactor), dst[c],
                          factorRow(ds.blendDst[k], c, src, dst, ds.blendFactor));
    }
}

const VF kLaneXF = {{F8{0, 1, 2, 3, 0, 1, 2, 3}, F8{0, 1, 2, 3, 0, 1, 2, 3}}};
const VF kLaneYF = {{F8{0, 0, 0, 0, 1, 1, 1, 1}, F8{2, 2, 2, 2, 3, 3, 3, 3}}};

// ---- the fused path: eight lanes (two block rows) at a time, all in registers ----

typedef uint32_t U4 __attribute__((vector_size(16)));

// Offsets within one half block of two rows. The second half uses the same table, with two added
// to its starting row.
const F8 kHalfX = {0, 1, 2, 3, 0, 1, 2, 3};
const F8 kHalfY = {0, 0, 0, 0, 1, 1, 1, 1};

// The first comparison is false for NaN, so NaN becomes 0 rather than passing on into the
// conversion to integer.
RASTER_INLINE F8 clamp8(const F8& value)
{
    const F8 v = value > 0.0f ? value : F8{};
    return v < 1.0f ? v : F8{} + 1.0f;
}

// Brings texel indices into 0 to size - 1. Any mode other than CLAMP repeats the texture. For a
// power of two the mask also handles negatives: -1 & 255 is 255. For other sizes the remainder
// takes the sign of the index, so -1 % 6 is -1 and needs the size added to become 5.
RASTER_INLINE I8 axis8(const I8& index, int size, uint8_t mode)
{
    I8 i = index;
    if (mode == D3DTADDRESS_CLAMP) {
        i = i < 0 ? I8{} : i;
        return i >= size ? I8{} + (size - 1) : i;
    }
    if ((size & (size - 1)) == 0) return i & (size - 1);
    const I8 r = i % size;
    return r < 0 ? r + size : r;
}

RASTER_INLINE F8 channel8(const U8& t, unsigned shift)
{
    const U8 bits = (t >> shift) & 255u;
    // The value is at most 255, so reading it as signed changes nothing, and the signed conversion
    // to float is a single instruction on x86 where the unsigned one often is not.
    return __builtin_convertvector((I8)bits, F8);
}

// Texels of packed 8-bit RGBA at (u, v), as 0..255 per channel.
RASTER_INLINE void fetch8(const FastDraw& f, const F8& u, const F8& v, F8 out[4])
{
    const MipImage& m = f.image;
    const int width = m.width, height = m.height;
    F8 fx = u * static_cast<float>(width), fy = v * static_cast<float>(height);
    // All eight lanes fetch, whatever the coverage mask says, and a lane outside the triangle may
    // have a huge or NaN coordinate after the perspective division. Limiting the value to ten
    // million either way keeps the conversion to integer in range; NaN fails the comparison and
    // ends at the lower limit. The address step then turns any integer into a valid index.
    fx = fx > -1.0e7f ? (fx < 1.0e7f ? fx : F8{} + 1.0e7f) : F8{} - 1.0e7f;
    fy = fy > -1.0e7f ? (fy < 1.0e7f ? fy : F8{} + 1.0e7f) : F8{} - 1.0e7f;
    if (f.linear) {
        // Texel centres lie at half coordinates, so after this shift the integer part names the
        // left or upper texel of the pair and the fraction is the weight of the other one.
        fx -= 0.5f;
        fy -= 0.5f;
    }
    I8 x0 = __builtin_convertvector(fx, I8), y0 = __builtin_convertvector(fy, I8);
    // The conversion truncates towards zero, and a true comparison is -1 in its lane, which turns
    // the result into a floor. For -0.3 the truncation gives 0, -0.3 < 0 adds -1, and the index is
    // -1 as needed.
    x0 += fx < __builtin_convertvector(x0, F8);
    y0 += fy < __builtin_convertvector(y0, F8);
    const I8 ya = axis8(y0, height, f.address[1]);
    // Shifts for red, green, blue and alpha in that order: the packed texel holds blue in its
    // lowest byte and alpha in its highest.
    const unsigned shifts[4] = {16, 8, 0, 24};
    if (!f.linear) {
        const I8 index = ya * width + axis8(x0, width, f.address[0]);
        U8 t;
        for (int l = 0; l < 8; ++l) {
            uint32_t texel;
            std::memcpy(&texel, m.packed + static_cast<size_t>(index[l]) * 4, 4);
            t[l] = texel;
        }
        for (int c = 0; c < 4; ++c) out[c] = channel8(t, shifts[c]);
        return;
    }
    F8 ax = fx - __builtin_convertvector(x0, F8);
    const F8 ay = fy - __builtin_convertvector(y0, F8);
    const I8 yb = axis8(y0 + 1, height, f.address[1]);
    I8 left, right;
    if (f.address[0] == D3DTADDRESS_CLAMP && width >= 2) {
        // a clamped pair at the edge puts all the weight on one texel
        ax = x0 < 0 ? F8{} : (x0 > width - 2 ? F8{} + 1.0f : ax);
        left = x0 < 0 ? I8{} : (x0 > width - 2 ? I8{} + (width - 2) : x0);
        right = left + 1;
    } else {
        left = axis8(x0, width, f.address[0]);
        right = axis8(x0 + 1, width, f.address[0]);
    }
    // step is the distance from the left to the right texel and may be negative: a pair that wraps
    // round a texture 256 wide goes from column 255 to column 0, a step of -255. That is why the
    // offset below is computed as a signed ptrdiff_t.
    const I8 top = ya * width + left, bottom = yb * width + left, step = right - left;
    U8 t00, t10, t01, t11;
    for (int l = 0; l < 8; ++l) {
        const uint8_t* p0 = m.packed + static_cast<size_t>(top[l]) * 4;
        const uint8_t* p1 = m.packed + static_cast<size_t>(bottom[l]) * 4;
        uint32_t a, b, c, d;
        std::memcpy(&a, p0, 4);
        std::memcpy(&b, p0 + static_cast<ptrdiff_t>(step[l]) * 4, 4);
        std::memcpy(&c, p1, 4);
        std::memcpy(&d, p1 + static_cast<ptrdiff_t>(step[l]) * 4, 4);
        t00[l] = a;
        t10[l] = b;
        t01[l] = c;
        t11[l] = d;
    }
    for (int c = 0; c < 4; ++c) {
        const F8 a = channel8(t00, shifts[c]), b = channel8(t10, shifts[c]);
        const F8 e = channel8(t01, shifts[c]), g = channel8(t11, shifts[c]);
        // Two blends along x, then one along y. With a = 0, b = 200 and ax = 0.25 the upper row
        // gives 50; if the lower row gives 90 and ay is 0.5, the result is 70, still on the 0 to
        // 255 scale.
        const F8 upper = a + (b - a) * ax, lower = e + (g - e) * ax;
        out[c] = upper + (lower - upper) * ay;
    }
}

RASTER_INLINE F8 factor8(uint8_t factor, int c, const F8 src[4], const F8 dst[4], const float constant[4])
{
    const F8 one = F8{} + 1.0f;
    switch (factor) {
    case D3DBLEND_ZERO: return F8{};
    case D3DBLEND_ONE: return one;
    case D3DBLEND_SRCCOLOR: return src[c];
    case D3DBLEND_INVSRCCOLOR: return one - src[c];
    case D3DBLEND_SRCALPHA:
    case D3DBLEND_BOTHSRCALPHA: return src[3];
    case D3DBLEND_INVSRCALPHA:
    case D3DBLEND_BOTHINVSRCALPHA: return one - src[3];
    case D3DBLEND_DESTALPHA: return dst[3];
    case D3DBLEND_INVDESTALPHA: return one - dst[3];
    case D3DBLEND_DESTCOLOR: return dst[c];
    case D3DBLEND_INVDESTCOLOR: return one - dst[c];
    case D3DBLEND_SRCALPHASAT: {
        if (c == 3) return one;
        const F8 inv = one - dst[3];
        return src[3] < inv ? src[3] : inv;
    }
    case D3DBLEND_BLENDFACTOR: return F8{} + constant[c];
    case D3DBLEND_INVBLENDFACTOR: return F8{} + (1.0f - constant[c]);
    default: return F8{};
    }
}

RASTER_INLINE F8 op8(uint8_t op, const F8& s, const F8& fs, const F8& d, const F8& fd)
{
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return s * fs - d * fd;
    case D3DBLENDOP_REVSUBTRACT: return d * fd - s * fs;
    case D3DBLENDOP_MIN: return s < d ? s : d;
    case D3DBLENDOP_MAX: return s >= d ? s : d;
    default: return s * fs + d * fd;
    }
}

// Where one tile's drawing writes each target: the target's memory, or the worker's own copy of
// the tile.
struct TileViews {
    TargetView colors[kMaxRenderTargets];
    TargetView depth;
};

// Draws the triangles of one tile in the order they are handed in. pair and triangle both begin
// with useDraw, which sets up what depends on the draw alone; then they clip to the tile and pick
// a path. The views are held by reference and must outlive the renderer, and the machine's
// registers belong to the worker, so a worker can serve one renderer at a time.
class TileRenderer {
public:
    TileRenderer(const Batch& batch, const TileViews& views, TileWorker& worker)
        : b_(batch), v_(views), w_(worker), m_(worker.machine), depthKind_(depthKindOf(views.depth.format))
    {
    }
    RASTER_INLINE void triangle(const Triangle& t, int tileX0, int tileY0, int tileX1, int tileY1);
    // Triangles a and b (b pairsWithPrevious a): their rectangle in one go where the fixed-point
    // path can take it, else each as triangle() draws it.
    RASTER_INLINE void pair(const Triangle& a, const Triangle& b, int tileX0, int tileY0, int tileX1, int tileY1);

private:
    RASTER_INLINE void useDraw(uint32_t draw);
    RASTER_INLINE void block(const Triangle& t, int bx, int by, uint32_t mask);
    RASTER_INLINE uint32_t depthStencil(const Triangle& t, int bx, int by, const float* z, uint32_t mask);
    RASTER_INLINE void write(const float (*color)[kLanes], int target, int bx, int by, uint32_t mask);
    RASTER_INLINE void fastBlock(const Triangle& t, int bx, int by, uint32_t mask);
    // The fixed-point path behind the depth and stencil stage: each band of four rows tested block
    // by block, then its surviving pixels drawn in one go.
    RASTER_INLINE void fixedBands(const Triangle& t, int minX, int minY, int maxX, int maxY);

    const Batch& b_;
    const TileViews& v_;
    TileWorker& w_;
    Machine& m_;
    // Null until the first useDraw; every other member function relies on it being set.
    const DrawState* ds_ = nullptr;
    ShaderEnvironment env_;
    // The draw that the cached state below belongs to. The starting value matches no real index,
    // so the first triangle always loads its state.
    uint32_t draw_ = UINT32_MAX;
    // The current draw changes no colour target and settles depth and stencil before shading, so
    // its work ends with the depth stage.
    bool colorless_ = false;
    bool constantsPending_ = false;   // the draw's program constants are not in the machine yet
    bool depthRows_ = false;   // fixedDepthTriangle serves the draw's depth stage
    DepthKind depthKind_;
};

// Consecutive triangles mostly share a draw, so the per-draw decisions are made only when the
// index changes. Coming back to an earlier draw counts as a change and marks its constants as
// pending again, because another draw may have overwritten the machine's constants in between.
RASTER_INLINE void TileRenderer::useDraw(uint32_t draw)
{
    if (draw != draw_) {
        draw_ = draw;
        ds_ = &b_.draws[draw];
        env_ = ds_->environment();
        // the program's constants go into the machine when a block first runs it (the fused
        // paths never do)
        constantsPending_ = ds_->pixelShader != nullptr;
        // Which targets the draw's colours reach; a draw that reaches none and decides its depth
        // and stencil before the program has nothing for the program to do.
        const ShaderCode* ps = ds_->pixelShader.get();
        // Without a program, or with one below version 2.0, only target 0 receives a colour; later
        // programs say which outputs they write, one bit per target.
        const unsigned outputs = !ps || ps->version < 0x0200 ? 1u : ps->colorOutputs;
        // Starts from earlyDepth because with a late depth stage the program still matters without
        // any colour target: it can discard pixels or replace their depth.
        colorless_ = ds_->earlyDepth;
        for (int i = 0; i < static_cast<int>(kMaxRenderTargets); ++i)
            if ((outputs & (1u << i)) && ds_->colorWrite[i] && v_.colors[i].bits) colorless_ = false;
        depthRows_ = !colorless_ && fixedDepthRows(*ds_, v_.depth);
    }
}

RASTER_INLINE void TileRenderer::pair(const Triangle& a, const Triangle& b, int tileX0, int tileY0, int tileX1, int tileY1)
{
    useDraw(a.draw);
    const DrawState& ds = *ds_;
    const bool depthStage = v_.depth.bits && (ds.depthTest || ds.stencil);
    if (colorless_ && !depthStage) return;
    if (ds.fast.on && ds.fast.fixed && a.fixedOk && b.fixedOk && !depthStage) {
        // The bounds are inclusive while the tile's end is exclusive, hence the - 1. A tile that
        // spans 64 to 128 admits pixels 64 to 127.
        const int minX = std::max(b.pairMinX, tileX0), maxX = std::min(b.pairMaxX, tileX1 - 1);
        const int minY = std::max(b.pairMinY, tileY0), maxY = std::min(b.pairMaxY, tileY1 - 1);
        if (minX > maxX || minY > maxY) return;
        // fixedPair may decline by returning false. The two triangles are then drawn one after the
        // other below, so it must not have written anything when it declines.
        if (fixedPair(ds, a, b, b_.planes.data() + a.planes, b_.planes.data() + b.planes, v_.colors[0], minX, minY, maxX, maxY,
                      tileX1 - 1))
            return;
    }
    triangle(a, tileX0, tileY0, tileX1, tileY1);
    triangle(b, tileX0, tileY0, tileX1, tileY1);
}

RASTER_INLINE void TileRenderer::triangle(const Triangle& t, int tileX0, int tileY0, int tileX1, int tileY1)
{
    useDraw(t.draw);
    const int minX = std::max(t.minX, tileX0), maxX = std::min(t.maxX, tileX1 - 1);
    const int minY = std::max(t.minY, tileY0), maxY = std::min(t.maxY, tileY1 - 1);
    if (minX > maxX || minY > maxY) return;
    // A depth buffer alone does not make a depth stage; the draw must also test depth or stencil.
    // When the stage is absent, the shortest fixed-point path can be taken.
    const bool depthStage = v_.depth.bits && (ds_->depthTest || ds_->stencil);
    if (colorless_ && !depthStage) return;
    if (ds_->fast.on && ds_->fast.fixed && t.fixedOk && !depthStage) {
        fixedTriangle(*ds_, t, b_.planes.data() + t.planes, v_.colors[0], minX, minY, maxX, maxY, tileX1 - 1);
        return;
    }
    if (ds_->fast.on && ds_->fast.fixed && t.fixedOk && ds_->earlyDepth) {
        if (depthRows_)
            fixedDepthTriangle(*ds_, t, b_.planes.data() + t.planes, v_.colors[0], v_.depth, minX, minY, maxX, maxY);
        else
            fixedBands(t, minX, minY, maxX, maxY);
        return;
    }
    // Blocks lie on a grid of four pixels, so the first band is rounded down: minY = 5 starts at
    // row 4, and rectMask then removes row 4 from the mask. The same mask cuts off pixels beyond
    // the tile or the triangle's bounds, which the later stages rely on to stay inside the target.
    for (int by = minY & ~3; by <= maxY; by += 4) {
        int first = 0, last = 0;
        if (!bandSpan(t, by, minX, maxX, first, last)) continue;
        for (int bx = first; bx <= last; bx += 4) {
            const uint32_t mask = coverage(t, bx, by) & rectMask(minX, minY, maxX, maxY, bx, by);
            if (mask) block(t, bx, by, mask);
        }
    }
}

// The depths of a block's sixteen pixels from the triangle's depth plane.
RASTER_INLINE void blockDepths(const Triangle& t, int bx, int by, float* z)
{
    // Planes are evaluated relative to the triangle's own origin. That keeps the products small
    // and the float rounding low, even far from the target's corner.
    const VF px = kLaneXF + (static_cast<float>(bx) - t.originX), py = kLaneYF + (static_cast<float>(by) - t.originY);
    storeF(z, t.z[0] * px + t.z[1] * py + t.z[2]);
}

RASTER_INLINE void TileRenderer::fixedBands(const Triangle& t, int minX, int minY, int maxX, int maxY)
{
    // A row of blocks across the tile needs kTileSize / 4 entries; the extra one leaves room for a
    // block more than that. The loop below also stops at this limit, so the arrays cannot
    // overflow.
    constexpr int kBandBlocks = kTileSize / 4 + 1;
    int blockX[kBandBlocks];
    uint32_t masks[kBandBlocks];
    alignas(64) float z[kLanes];
    for (int by = minY & ~3; by <= maxY; by += 4) {
        int first = 0, last = 0;
        if (!bandSpan(t, by, minX, maxX, first, last)) continue;
        int count = 0;
        for (int bx = first; bx <= last && count < kBandBlocks; bx += 4) {
            uint32_t mask = coverage(t, bx, by) & rectMask(minX, minY, maxX, maxY, bx, by);
            if (!mask) continue;
            blockDepths(t, bx, by, z);
            mask = depthStencil(t, bx, by, z, mask);
            if (!mask) continue;
            // Only blocks with surviving pixels are recorded, closed up without gaps, so fixedBand
            // gets parallel arrays of positions and masks whose neighbours need not be adjacent on
            // screen.
            blockX[count] = bx;
            masks[count++] = mask;
        }
        fixedBand(*ds_, t, b_.planes.data() + t.planes, v_.colors[0], by, blockX, masks, count);
    }
}

RASTER_INLINE uint32_t TileRenderer::depthStencil(const Triangle& t, int bx, int by, const float* z, uint32_t mask)
{
    const DrawState& ds = *ds_;
    const TargetView& v = v_.depth;
    if (!v.bits || (!ds.depthTest && !ds.stencil)) return mask;
    // The back face's stencil states apply only when the draw asks for two-sided stencil;
    // otherwise every triangle uses the front ones.
    const StencilFace& face = (ds.twoSided && t.backStencil) ? ds.back : ds.front;
    switch (depthKind_) {
    case DepthKind::Unorm16: return depthStencilBlock<DepthKind::Unorm16>(ds, face, v, bx, by, z, mask);
    case DepthKind::Unorm15S1: return depthStencilBlock<DepthKind::Unorm15S1>(ds, face, v, bx, by, z, mask);
    case DepthKind::Unorm24: return depthStencilBlock<DepthKind::Unorm24>(ds, face, v, bx, by, z, mask);
    case DepthKind::Unorm32: return depthStencilBlock<DepthKind::Unorm32>(ds, face, v, bx, by, z, mask);
    case DepthKind::Float32: return depthStencilBlock<DepthKind::Float32>(ds, face, v, bx, by, z, mask);
    case DepthKind::Float24S8: return depthStencilBlock<DepthKind::Float24S8>(ds, face, v, bx, by, z, mask);
    }
    return mask;
}

// One block from depth to target, in an order that matters: early depth first, then shading,
// discarded pixels, alpha test and late depth, and last the colour writes. Each stage can only
// clear bits of the mask, and an empty mask ends the block. The late depth stage must follow the
// alpha test, or rejected pixels would leave their depth behind.
RASTER_INLINE void TileRenderer::block(const Triangle& t, int bx, int by, uint32_t mask)
{
    const DrawState& ds = *ds_;
    alignas(64) float z[kLanes];
    const VF px = kLaneXF + (static_cast<float>(bx) - t.originX), py = kLaneYF + (static_cast<float>(by) - t.originY);
    blockDepths(t, bx, by, z);
    const bool depthStage = v_.depth.bits && (ds.depthTest || ds.stencil);
    if (depthStage && ds.earlyDepth) {
        mask = depthStencil(t, bx, by, z, mask);
        if (!mask || colorless_) return;
    }
    // This returns before the alpha test, the late depth stage and the loop over the targets, so a
    // draw may have fast.on only if it needs none of them and writes target 0 alone.
    if (ds.fast.on) {
        if (ds.fast.fixed && t.fixedOk) fixedBlock(ds, t, b_.planes.data() + t.planes, v_.colors[0], bx, by, mask);
        else fastBlock(t, bx, by, mask);
        return;
    }

    // Loaded at the first block that really runs the program, so draws whose blocks all fail the
    // depth test never pay for it.
    if (constantsPending_) {
        m_.loadConstants(*ds.pixelShader, env_);
        constantsPending_ = false;
    }
    // Interpolated inputs.
    VF w = splat(1.0f);
    // With perspective the planes hold values divided by w, which are linear on screen, next to a
    // plane for 1/w. Where 1/w is 0.5 and the plane gives 1.5, w is 2 and the input is 3. Lanes
    // outside the triangle may divide by zero, but the mask keeps them from being written.
    if (t.perspective) w = 1.0f / (t.invW[0] * px + t.invW[1] * py + t.invW[2]);
    const float* plane = b_.planes.data() + t.planes;
    for (int k = 0; k < ds.varyingCount; ++k) {
        const Varying& v = ds.varyings[k];
        LaneVec& r = m_.reg[v.slot];
        for (int c = 0; c < 4; ++c) {
            if (!(v.mask & (1u << c))) continue;
            VF row = plane[0] * px + plane[1] * py + plane[2];
            // Planes are packed without gaps: only components in the varying's mask own three
            // floats. The pointer must therefore advance exactly once for each component used, in
            // the order the planes were laid down.
            plane += 3;
            if (t.perspective) row *= w;
            if (v.saturate) row = clamp01(row);
            storeF(r.c[c], row);
        }
    }

    const ShaderCode* ps = ds.pixelShader.get();
    // A null entry means the draw produces no colour for that target, and the write loop at the
    // end skips it.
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
        // The machine returns the lanes the program discarded. They leave the mask here, before
        // alpha test, late depth and writing.
        mask &= ~(ds.straight ? m_.runStraight(*ps, env_) : m_.run(*ps, env_));
        if (!mask) return;
        if (ps->version < 0x0200) {
            colors[0] = m_.reg[kSlotTemp].c;
        } else {
            for (int i = 0; i < static_cast<int>(kMaxRenderTargets); ++i)
                if (ps->colorOutputs & (1u << i)) colors[i] = m_.reg[kSlotColorOut + i].c;
        }
        if (ps->writesDepth) {
            // From here on the program's depth replaces the interpolated one. It has an effect
            // only when the depth stage runs late, since an early one has already used z.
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
            for (int c = 0; c < 4; ++c) storeF(out.c[c], loadF(out.c[c]) * loadF(diffuse.c[c]));
        } else {
            out = diffuse;
        }
        colors[0] = out.c;
    }

    if (ds.alphaTest && colors[0]) {
        // The alpha is compared as an 8-bit integer, rounded to nearest, so it meets the integer
        // reference exactly: 0.5 becomes 127.5 + 0.5 = 128.
        const VI a8 = toInt(clamp01(loadF(colors[0][3])) * 255.0f + 0.5f);
        mask &= laneBits(compareRow(ds.alphaFunc, a8, splatI(ds.alphaRef)));
        if (!mask) return;
    }
    if (depthStage && !ds.earlyDepth) {
        mask = depthStencil(t, bx, by, z, mask);
        if (!mask) return;
    }
    for (int i = 0; i < static_cast<int>(kMaxRenderTargets); ++i)
        if (colors[i] && ds.colorWrite[i] && v_.colors[i].bits) write(colors[i], i, bx, by, mask);
}

// Writes one target's colours: read the old pixels if needed, blend, encode to sRGB if asked,
// restore the channels that may not be written, then pack. Only lanes of the mask touch memory.
// The two BGRA formats take a packed route, and the others go through the general decoder and
// encoder pixel by pixel.
RASTER_INLINE void TileRenderer::write(const float (*color)[kLanes], int target, int bx, int by, uint32_t mask)
{
    const DrawState& ds = *ds_;
    const TargetView& v = v_.colors[target];
    const uint8_t writeMask = ds.colorWrite[target];
    const bool bgra8 = v.format == D3DFMT_A8R8G8B8 || v.format == D3DFMT_X8R8G8B8;
    const bool hasAlpha = v.format != D3DFMT_X8R8G8B8;
    // Block rows are four neighbouring lanes and four neighbouring pixels.
    uint8_t* rowAt[4];
    for (int r = 0; r < 4; ++r) rowAt[r] = v.bits + static_cast<size_t>(by + r) * v.pitch + static_cast<size_t>(bx) * v.bytes;
    auto at = [&](int l) { return rowAt[l >> 2] + static_cast<size_t>(l & 3) * v.bytes; };
    auto fullRow = [mask](int r) { return ((mask >> (4 * r)) & 0xFu) == 0xFu; };

    VF src[4];
    for (int c = 0; c < 4; ++c) src[c] = v.isFloat ? loadF(color[c]) : clamp01(loadF(color[c]));
    // The old pixels are needed for blending, and also to put back channels the write mask
    // excludes, because whole pixels are stored. A plain opaque write skips the read.
    const bool needDst = ds.blend || writeMask != 0xF;
    VF dst[4] = {splat(0.0f), splat(0.0f), splat(0.0f), splat(1.0f)};
    if (needDst) {
        if (bgra8) {
            alignas(32) uint32_t texels[kLanes] = {};
            for (int r = 0; r < 4; ++r) {
                if (fullRow(r)) {
                    std::memcpy(&texels[4 * r], rowAt[r], 16);
                } else {
                    for (int l = 4 * r; l < 4 * r + 4; ++l)   // lanes outside the target stay 0
                        if (mask & (1u << l)) std::memcpy(&texels[l], at(l), 4);
                }
            }
            const VU packedDst = loadU(texels);
            const float scale = 1.0f / 255.0f;
            dst[0] = toFloat((packedDst >> 16) & 255u) * scale;
            dst[1] = toFloat((packedDst >> 8) & 255u) * scale;
            dst[2] = toFloat(packedDst & 255u) * scale;
            // A format without alpha reads as opaque, so factors based on destination alpha see 1.
            dst[3] = hasAlpha ? toFloat(packedDst >> 24) * scale : splat(1.0f);
        } else {
            alignas(64) float rows[4][kLanes] = {};
            EACH_LANE {
                if (!(mask & (1u << l))) continue;
                float texel[4];
                decodeTexels(v.format, at(l), 1, texel);
                for (int c = 0; c < 4; ++c) rows[c][l] = texel[c];
            }
            for (int c = 0; c < 4; ++c) dst[c] = loadF(rows[c]);
        }
    }
    VF out[4];
    if (ds.blend) {
        // With sRGB writes the blend works on linear light, so the old colours are decoded into a
        // separate copy. dst itself keeps the stored encoding, as the write mask below needs it
        // unchanged. Alpha is never converted.
        VF linear[4] = {dst[0], dst[1], dst[2], dst[3]};
        if (ds.srgbWrite)
            for (int c = 0; c < 3; ++c) {
                alignas(32) float row[kLanes];
                storeF(row, dst[c]);
                EACH_LANE row[l] = srgbToLinear(row[l]);
                linear[c] = loadF(row);
            }
        blend(ds, src, linear, out);
        if (!v.isFloat)
            for (VF& o : out) o = clamp01(o);
    } else {
        for (int c = 0; c < 4; ++c) out[c] = src[c];
    }
    if (ds.srgbWrite)
        for (int c = 0; c < 3; ++c) {
            alignas(32) float row[kLanes];
            storeF(row, out[c]);
            EACH_LANE row[l] = linearToSrgb(row[l]);
            out[c] = loadF(row);
        }
    // This comes after the sRGB encoding on purpose: dst still holds the values as stored, and
    // encoding them a second time would change channels the draw must leave alone.
    for (int c = 0; c < 4; ++c)
        if (!(writeMask & (1u << c))) out[c] = dst[c];

    if (bgra8) {
        // Rounds to nearest by adding 0.5 before truncating. A byte k read back as k / 255 returns
        // as k, so channels restored from dst survive unchanged.
        auto byte = [](const VF& f) __attribute__((always_inline)) { return toUnsigned(toInt(clamp01(f) * 255.0f + 0.5f)); };
        const VU alpha = hasAlpha ? byte(out[3]) : splatU(0xFFu);
        alignas(32) uint32_t packed[kLanes];
        storeU(packed, (alpha << 24) | (byte(out[0]) << 16) | (byte(out[1]) << 8) | byte(out[2]));
        for (int r = 0; r < 4; ++r) {
            if (fullRow(r)) {
                std::memcpy(rowAt[r], &packed[4 * r], 16);
            } else {
                for (int l = 4 * r; l < 4 * r + 4; ++l)
                    if (mask & (1u << l)) std::memcpy(at(l), &packed[l], 4);
            }
        }
        return;
    }
    alignas(32) float rows[4][kLanes];
    for (int c = 0; c < 4; ++c) storeF(rows[c], out[c]);
    EACH_LANE {
        if (!(mask & (1u << l))) continue;
        const float texel[4] = {rows[0][l], rows[1][l], rows[2][l], rows[3][l]};
        encodeTexels(v.format, texel, 1, at(l));
    }
}

// Draws a block in two halves of eight lanes, rows by and by + 1, then by + 2 and by + 3. Texture,
// colour factor, blend and packing happen in one pass without the machine's registers. Pixels are
// taken to be four bytes with blue lowest, and only target 0 is written.
RASTER_INLINE void TileRenderer::fastBlock(const Triangle& t, int bx, int by, uint32_t mask)
{
    const DrawState& ds = *ds_;
    const FastDraw& f = ds.fast;
    const TargetView& v = v_.colors[0];
    const uint8_t writeMask = ds.colorWrite[0];
    const bool hasAlpha = v.format != D3DFMT_X8R8G8B8;
    const float* plane = b_.planes.data() + t.planes;
    const float scale = 1.0f / 255.0f;
    for (int half = 0; half < 2; ++half) {
        const uint32_t lanes = (mask >> (8 * half)) & 0xFFu;
        if (!lanes) continue;
        const int row = by + 2 * half;
        const F8 px = kHalfX + (static_cast<float>(bx) - t.originX);
        const F8 py = kHalfY + (static_cast<float>(row) - t.originY);
        F8 w = F8{} + 1.0f;
        if (t.perspective) w = 1.0f / (t.invW[0] * px + t.invW[1] * py + t.invW[2]);
        // offset counts floats from the triangle's first plane. The draw stores these offsets
        // once, so this path can go straight to the inputs it needs instead of walking through all
        // varyings as block does.
        auto interpolate = [&](int offset) __attribute__((always_inline)) {
            const float* p = plane + offset;
            F8 value = p[0] * px + p[1] * py + p[2];
            return t.perspective ? value * w : value;
        };

        F8 src[4];
        if (f.textured) {
            fetch8(f, interpolate(f.coordPlanes[0]), interpolate(f.coordPlanes[1]), src);
            // fetch8 returns 0 to 255; scaling here brings the texels into the 0 to 1 range that
            // factors and blending use.
            for (F8& c : src) c *= scale;
        } else {
            for (F8& c : src) c = F8{} + 1.0f;
        }
        if (f.factor == FastDraw::Varying) {
            for (int c = 0; c < 4; ++c) {
                F8 k = interpolate(f.colorPlanes[c]);
                if (f.saturateColor) k = clamp8(k);
                src[c] *= k;
            }
        } else if (f.factor == FastDraw::Constant) {
            for (int c = 0; c < 4; ++c) src[c] *= f.constant[c];
        }
        // texels and saturated colours keep the product within 0..1; constants may not
        if (f.factor == FastDraw::Constant || (f.factor == FastDraw::Varying && !f.saturateColor))
            for (F8& c : src) c = clamp8(c);

        // two block rows of four pixels
        uint8_t* rowAt[2] = {v.bits + static_cast<size_t>(row) * v.pitch + static_cast<size_t>(bx) * 4,
                             v.bits + static_cast<size_t>(row + 1) * v.pitch + static_cast<size_t>(bx) * 4};
        U8 dstPacked{};
        const bool needDst = ds.blend || writeMask != 0xF;
        if (needDst) {
            U4 rows[2];
            for (int r = 0; r < 2; ++r) {
                if (((lanes >> (4 * r)) & 0xFu) == 0xFu) {
                    std::memcpy(&rows[r], rowAt[r], 16);
                } else {
                    uint32_t texels[4] = {};   // lanes outside the target stay 0
                    for (int x = 0; x < 4; ++x)
                        if (lanes & (1u << (4 * r + x))) std::memcpy(&texels[x], rowAt[r] + 4 * x, 4);
                    std::memcpy(&rows[r], texels, 16);
                }
            }
            dstPacked = __builtin_shufflevector(rows[0], rows[1], 0, 1, 2, 3, 4, 5, 6, 7);
        }
        F8 out[4];
        F8 dst[4];
        if (needDst) {
            dst[0] = channel8(dstPacked, 16) * scale;
            dst[1] = channel8(dstPacked, 8) * scale;
            dst[2] = channel8(dstPacked, 0) * scale;
            dst[3] = hasAlpha ? channel8(dstPacked, 24) * scale : F8{} + 1.0f;
        }
        if (ds.blend && f.blendOver) {
            // the usual "over": source alpha and its complement, added; stays within 0..1
            const F8 a = src[3], keep = 1.0f - src[3];
            for (int c = 0; c < 4; ++c) out[c] = src[c] * a + dst[c] * keep;
        } else if (ds.blend) {
            for (int c = 0; c < 4; ++c) {
                const int k = c == 3 ? 1 : 0;
                // Subtraction, or factors that add up to more than 1, can leave 0 to 1, so the
                // general blend is clamped here, unlike the common case above it.
                out[c] = clamp8(op8(ds.blendOps[k], src[c], factor8(ds.blendSrc[k], c, src, dst, ds.blendFactor), dst[c],
                                    factor8(ds.blendDst[k], c, src, dst, ds.blendFactor)));
            }
        } else {
            for (int c = 0; c < 4; ++c) out[c] = src[c];
        }
        for (int c = 0; c < 4; ++c)
            if (!(writeMask & (1u << c))) out[c] = dst[c];
        auto byte = [](const F8& x) __attribute__((always_inline)) {
            const I8 i = __builtin_convertvector(clamp8(x) * 255.0f + 0.5f, I8);
            return (U8)i;
        };
        const U8 alpha = hasAlpha ? byte(out[3]) : U8{} + 0xFFu;
        const U8 packed = (alpha << 24) | (byte(out[0]) << 16) | (byte(out[1]) << 8) | byte(out[2]);
        const U4 rows[2] = {__builtin_shufflevector(packed, packed, 0, 1, 2, 3),
                            __builtin_shufflevector(packed, packed, 4, 5, 6, 7)};
        for (int r = 0; r < 2; ++r) {
            if (((lanes >> (4 * r)) & 0xFu) == 0xFu) {
                std::memcpy(rowAt[r], &rows[r], 16);
            } else {
                // A partly covered row is taken apart and stored pixel by pixel. Writing all
                // sixteen bytes would also write pixels outside the mask, which another thread may
                // be drawing at the same moment.
                uint32_t result[4];
                std::memcpy(result, &rows[r], 16);
                for (int x = 0; x < 4; ++x)
                    if (lanes & (1u << (4 * r + x))) std::memcpy(rowAt[r] + 4 * x, &result[x], 4);
            }
        }
    }
}

// A recorded clear, within one tile.
void clearTile(const TileViews& views, const ClearOp& op, int x0, int y0, int x1, int y1)
{
    // Clear rectangles and tiles both exclude their right and bottom ends, so clipping is a plain
    // max and min, and an empty overlap returns at once.
    const int left = std::max<int>(op.rect.left, x0), right = std::min<int>(op.rect.right, x1);
    const int top = std::max<int>(op.rect.top, y0), bottom = std::min<int>(op.rect.bottom, y1);
    if (left >= right || top >= bottom) return;
    auto fill = [&](const TargetView& v, const uint8_t* texel) {
        TexelFill pattern;
        pattern.keep = 0;
        pattern.bytes = v.bytes;
        // Texels of 2 and 4 bytes go through the row fill as one number; any other size is copied
        // texel by texel below. A keep of 0 means that no old bit survives.
        if (v.bytes == 2 || v.bytes == 4) std::memcpy(&pattern.value, texel, v.bytes);   // little-endian
        for (int y = top; y < bottom; ++y) {
            uint8_t* p = v.bits + static_cast<size_t>(y) * v.pitch + static_cast<size_t>(left) * v.bytes;
            if (v.bytes == 2 || v.bytes == 4) {
                fillTexelRow(pattern, p, static_cast<size_t>(right - left));
            } else {
                for (int x = left; x < right; ++x, p += v.bytes) std::memcpy(p, texel, v.bytes);
            }
        }
    };
    if (op.flags & D3DCLEAR_TARGET)
        for (int i = 0; i < static_cast<int>(kMaxRenderTargets); ++i)
            if (views.colors[i].bits) fill(views.colors[i], op.color[i]);
    const TargetView& d = views.depth;
    if (!d.bits || !(op.flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) return;
    // Depth and stencil share a texel, so clearing only one of them yields a pattern whose keep
    // bits preserve the other.
    const TexelFill pattern = depthStencilFill(d.format, (op.flags & D3DCLEAR_ZBUFFER) != 0, op.depth,
                                                      (op.flags & D3DCLEAR_STENCIL) != 0, op.stencil);
    for (int y = top; y < bottom; ++y)
        fillTexelRow(pattern, d.bits + static_cast<size_t>(y) * d.pitch + static_cast<size_t>(left) * d.bytes,
                            static_cast<size_t>(right - left));
}

// A view of the worker's copy of the tile at (x0, y0), addressed as the target is: by the
// target's own pixel coordinates.
TargetView tileCopy(const TargetView& target, uint8_t* memory, int x0, int y0)
{
    TargetView v = target;
    // Rows are always kTileSize times 4 bytes long, the widest pixel that is copied; a target with
    // 2-byte pixels uses only the first half of each row.
    v.pitch = size_t{kTileSize} * 4;
    // The base is moved back by the offset of the tile's first pixel. Drawing code adds y * pitch
    // + x * bytes with the target's coordinates, and at (x0, y0) the two cancel and give the start
    // of the worker's memory. The view is thus valid only for pixels of this tile.
    const uintptr_t offset = static_cast<uintptr_t>(y0) * v.pitch + static_cast<uintptr_t>(x0) * target.bytes;
    v.bits = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(memory) - offset);
    return v;
}

// The tile's rows from the worker's copy into the target. Nothing reads them again while the
// frame is drawn, so they go straight to memory, past the caches, without fetching the lines
// they overwrite.
void writeBack(const TargetView& target, const TargetView& copy, int x0, int y0, int x1, int y1)
{
    const size_t bytes = static_cast<size_t>(x1 - x0) * target.bytes;
    for (int y = y0; y < y1; ++y) {
        const size_t at = static_cast<size_t>(y) * target.pitch + static_cast<size_t>(x0) * target.bytes;
        uint8_t* to = target.bits + at;
        const uint8_t* from = copy.bits + static_cast<size_t>(y) * copy.pitch + static_cast<size_t>(x0) * target.bytes;
#if defined(__SSE2__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
        // Streaming stores need a destination aligned to 16 bytes, and the aligned load asks the
        // same of the worker's copy. A row of the target that starts elsewhere takes the ordinary
        // copy below.
        if ((reinterpret_cast<uintptr_t>(to) & 15) == 0) {
            size_t i = 0;
            for (; i + 16 <= bytes; i += 16)
                _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), _mm_load_si128(reinterpret_cast<const __m128i*>(from + i)));
            // Bytes left over after the last full sixteen: a row of 200 bytes streams 192 and
            // copies 8.
            std::memcpy(to + i, from + i, bytes - i);
            continue;
        }
#endif
        std::memcpy(to, from, bytes);
    }
}

// Whether the clears that open the bin, before its first triangle, overwrite every pixel of a
// target within the tile: then nothing of its old pixels shows.
bool openedByClear(const Batch& batch, const std::vector<uint32_t>& bin, bool depth, int x0, int y0, int x1, int y1)
{
    // Stops at the first triangle, since from there on old pixels may show through. Clears that
    // miss part of the tile are passed over, as a later one may still cover it all. For depth a
    // covering clear counts only if it replaces every bit of the texel: clearing the depth of
    // D24S8 alone keeps the stencil, so the old texels are still needed.
    for (uint32_t index : bin) {
        if (!(index & kClearEntry)) return false;
        const ClearOp& op = batch.clears[index & ~kClearEntry];
        if (op.rect.left > x0 || op.rect.top > y0 || op.rect.right < x1 || op.rect.bottom < y1) continue;
        if (!depth && (op.flags & D3DCLEAR_TARGET)) return true;
        if (depth && (op.flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) &&
            depthStencilFill(batch.depthView.format, (op.flags & D3DCLEAR_ZBUFFER) != 0, op.depth,
                             (op.flags & D3DCLEAR_STENCIL) != 0, op.stencil)
                    .keep == 0)
            return true;
    }
    return false;
}

}  // namespace

// Draws one tile from start to end: choose where each target is drawn, ask for the memory
// involved, replay the bin's clears and triangles in their recorded order, and copy finished tiles
// back. The batch's lists are only read, and pixels are written only within this tile, so tiles
// can be drawn in parallel as long as each thread has its own worker.
RASTER_HOT void renderTile(const Batch& batch, unsigned tile, TileWorker& worker)
{
    // Tiles are numbered row by row: with 5 tiles across, tile 7 is column 2 of row 1. Tiles at
    // the right and bottom edges are cut to the batch's size, so they may be smaller than
    // kTileSize.
    const int tx = static_cast<int>(tile) % batch.tilesX, ty = static_cast<int>(tile) / batch.tilesX;
    const int x0 = tx * kTileSize, y0 = ty * kTileSize;
    const int x1 = std::min(x0 + kTileSize, batch.width), y1 = std::min(y0 + kTileSize, batch.height);
    const std::vector<uint32_t>& bin = batch.bins[tile];
    // Targets of 2- and 4-byte pixels that the bin's first clears overwrite are drawn in the
    // worker's copy of the tile, which stays in its caches.
    TileViews views;
    // One flag per colour target and a last one for the depth buffer; the loops below use the same
    // numbering, as does the worker's tile memory.
    bool copied[kMaxRenderTargets + 1] = {};
    const bool opened = !bin.empty() && (bin.front() & kClearEntry);
    for (size_t i = 0; i <= kMaxRenderTargets; ++i) {
        const TargetView& target = i < kMaxRenderTargets ? batch.colorViews[i] : batch.depthView;
        TargetView& view = i < kMaxRenderTargets ? views.colors[i] : views.depth;
        view = target;
        copied[i] = opened && target.bits && (target.bytes == 2 || target.bytes == 4) &&
                    openedByClear(batch, bin, i == kMaxRenderTargets, x0, y0, x1, y1);
        if (copied[i]) view = tileCopy(target, worker.tile[i], x0, y0);
    }
    // The pixels that stay in the target are asked for all at once, before they are needed: row by
    // row they would come one line after another, each a wait on memory.
    for (size_t i = 0; i <= kMaxRenderTargets; ++i) {
        const TargetView& target = i < kMaxRenderTargets ? batch.colorViews[i] : batch.depthView;
        if (copied[i] || !target.bits) continue;
        const size_t bytes = static_cast<size_t>(x1 - x0) * target.bytes;
        for (int y = y0; y < y1; ++y) {
            const uint8_t* row = target.bits + static_cast<size_t>(y) * target.pitch + static_cast<size_t>(x0) * target.bytes;
            for (size_t at = 0; at < bytes; at += 64) __builtin_prefetch(row + at, 1, 3);
            // A row need not start on a cache line, so steps of 64 bytes from its start can miss
            // the line that holds its end. Asking for the last byte covers it.
            __builtin_prefetch(row + bytes - 1, 1, 3);
        }
    }
    TileRenderer renderer(batch, views, worker);
    // What the entries after this one read first (their triangles, planes and draw states) is
    // asked for while this one draws, each entry once: a tile of many small draws would wait on
    // memory at each. A draw state is asked for an entry later than its triangle, whose draw
    // index has arrived by then.
    size_t trianglesAsked = 0, drawsAsked = 0;
    // Both counters only move forward, so entries are never asked for twice, and they catch up by
    // themselves when a pair advances k by two. At k = 0 this asks for the triangles of entries 0
    // to 3 and the draw states of entries 0 to 2.
    auto fetchAhead = [&](size_t k) {
        for (; trianglesAsked < std::min(k + 4, bin.size()); ++trianglesAsked) {
            if (bin[trianglesAsked] & kClearEntry) continue;
            const Triangle& t = batch.triangles[bin[trianglesAsked]];
            for (size_t line = 0; line < sizeof(Triangle); line += 64) __builtin_prefetch(reinterpret_cast<const char*>(&t) + line);
            __builtin_prefetch(batch.planes.data() + t.planes);
        }
        for (; drawsAsked < std::min(k + 3, bin.size()); ++drawsAsked) {
            if (bin[drawsAsked] & kClearEntry) continue;
            const uint32_t draw = batch.triangles[bin[drawsAsked]].draw;
            // A triangle with the same draw as the entry before it needs no new request, as that
            // state has been asked for already.
            if (drawsAsked > 0 && !(bin[drawsAsked - 1] & kClearEntry) && batch.triangles[bin[drawsAsked - 1]].draw == draw) continue;
            const DrawState& ds = batch.draws[draw];
            for (size_t line = 0; line < sizeof(DrawState); line += 64) __builtin_prefetch(reinterpret_cast<const char*>(&ds) + line);
        }
    };
    for (size_t k = 0; k < bin.size(); ++k) {
        const uint32_t index = bin[k];
        fetchAhead(k);
        if (index & kClearEntry) {
            clearTile(views, batch.clears[index & ~kClearEntry], x0, y0, x1, y1);
        } else if (k + 1 < bin.size() && bin[k + 1] == index + 1 && batch.triangles[index + 1].pairsWithPrevious) {
            // The pair is joined only if both halves are neighbours in this bin. When just one of
            // them touches the tile, it is drawn alone by the branch below.
            renderer.pair(batch.triangles[index], batch.triangles[index + 1], x0, y0, x1, y1);
            ++k;
        } else {
            renderer.triangle(batch.triangles[index], x0, y0, x1, y1);
        }
    }
    bool streamed = false;
    for (size_t i = 0; i <= kMaxRenderTargets; ++i) {
        if (!copied[i]) continue;
        // Runs once, after the last entry, because later triangles may still blend with or test
        // against the pixels in the copy.
        writeBack(i < kMaxRenderTargets ? batch.colorViews[i] : batch.depthView,
                  i < kMaxRenderTargets ? views.colors[i] : views.depth, x0, y0, x1, y1);
        streamed = true;
    }
#if defined(__SSE2__)
    // the streamed stores reach memory before the tile counts as drawn
    if (streamed) _mm_sfence();
#else
    (void)streamed;
#endif
}

}  // namespace d3d9sw::raster
