// All kLanes lanes of a register row as one value, so the interpreter, the sampler and the pixel
// stage work on whole rows. A row is two 8-lane halves (GCC vector extensions): that width maps
// onto one AVX2 register in the clones RASTER_HOT functions get for newer processors, and onto
// SSE2 pairs in the baseline ones. (Wider generic vectors are not lowered well by GCC: their
// comparisons and selects fall back to one lane at a time.)
#pragma once

#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

#include "shader_vm.h"

// Hot functions are compiled for the baseline and for AVX2; the loader picks one. (Not under
// the thread sanitizer: the loader runs the choosing function before that runtime is ready.)
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define RASTER_HOT __attribute__((target_clones("avx2", "default")))
#else
#define RASTER_HOT
#endif
#define RASTER_INLINE inline __attribute__((always_inline))

namespace d3d9sw::raster {

static_assert(kLanes == 16, "rows are two halves of eight lanes");

typedef float F8 __attribute__((vector_size(32)));
typedef int32_t I8 __attribute__((vector_size(32)));
typedef uint32_t U8 __attribute__((vector_size(32)));

struct VF {
    F8 h[2];
};
struct VI {
    I8 h[2];
};
struct VU {
    U8 h[2];
};

// ---- loads, stores, constants ----

// Unaligned views of eight lanes in memory, one register move each. (A 64-byte memcpy into a
// row goes through the stack in 16-byte pieces, and reading those back whole stalls.)
typedef float F8Mem __attribute__((vector_size(32), aligned(4), may_alias));
typedef int32_t I8Mem __attribute__((vector_size(32), aligned(4), may_alias));
typedef uint32_t U8Mem __attribute__((vector_size(32), aligned(4), may_alias));

RASTER_INLINE VF loadF(const float* p)
{
    return VF{{reinterpret_cast<const F8Mem*>(p)[0], reinterpret_cast<const F8Mem*>(p)[1]}};
}
RASTER_INLINE void storeF(float* p, const VF& v)
{
    reinterpret_cast<F8Mem*>(p)[0] = v.h[0];
    reinterpret_cast<F8Mem*>(p)[1] = v.h[1];
}
RASTER_INLINE VI loadI(const int32_t* p)
{
    return VI{{reinterpret_cast<const I8Mem*>(p)[0], reinterpret_cast<const I8Mem*>(p)[1]}};
}
RASTER_INLINE void storeI(int32_t* p, const VI& v)
{
    reinterpret_cast<I8Mem*>(p)[0] = v.h[0];
    reinterpret_cast<I8Mem*>(p)[1] = v.h[1];
}
RASTER_INLINE VU loadU(const uint32_t* p)
{
    return VU{{reinterpret_cast<const U8Mem*>(p)[0], reinterpret_cast<const U8Mem*>(p)[1]}};
}
RASTER_INLINE void storeU(uint32_t* p, const VU& v)
{
    reinterpret_cast<U8Mem*>(p)[0] = v.h[0];
    reinterpret_cast<U8Mem*>(p)[1] = v.h[1];
}

// Integer rows are spelt lane by lane: GCC builds `I8{} + x` inside a row's initialiser by
// inserting x into each lane of a stale register (sixteen inserts), not by one broadcast.
RASTER_INLINE VF splat(float x) { return VF{{F8{} + x, F8{} + x}}; }
RASTER_INLINE VI splatI(int32_t x)
{
    const I8 v = {x, x, x, x, x, x, x, x};
    return VI{{v, v}};
}
RASTER_INLINE VU splatU(uint32_t x)
{
    const U8 v = {x, x, x, x, x, x, x, x};
    return VU{{v, v}};
}

// ---- arithmetic ----

#define RASTER_BINARY(T, OP)                                                                   \
    RASTER_INLINE T operator OP(const T& a, const T& b) { return T{{a.h[0] OP b.h[0], a.h[1] OP b.h[1]}}; } \
    RASTER_INLINE T& operator OP##=(T& a, const T& b) { return a = a OP b; }

RASTER_BINARY(VF, +)
RASTER_BINARY(VF, -)
RASTER_BINARY(VF, *)
RASTER_BINARY(VF, /)
RASTER_BINARY(VI, +)
RASTER_BINARY(VI, -)
RASTER_BINARY(VI, *)
RASTER_BINARY(VI, &)
RASTER_BINARY(VI, |)
RASTER_BINARY(VI, %)
RASTER_BINARY(VU, &)
RASTER_BINARY(VU, |)
#undef RASTER_BINARY

RASTER_INLINE VF operator-(const VF& a) { return VF{{-a.h[0], -a.h[1]}}; }
RASTER_INLINE VI operator~(const VI& a) { return VI{{~a.h[0], ~a.h[1]}}; }
RASTER_INLINE VF operator+(const VF& a, float b) { return a + splat(b); }
RASTER_INLINE VF operator+(float a, const VF& b) { return splat(a) + b; }
RASTER_INLINE VF operator-(const VF& a, float b) { return a - splat(b); }
RASTER_INLINE VF operator-(float a, const VF& b) { return splat(a) - b; }
RASTER_INLINE VF operator*(const VF& a, float b) { return a * splat(b); }
RASTER_INLINE VF operator*(float a, const VF& b) { return splat(a) * b; }
RASTER_INLINE VF operator/(float a, const VF& b) { return splat(a) / b; }
RASTER_INLINE VF& operator+=(VF& a, float b) { return a = a + b; }
RASTER_INLINE VF& operator-=(VF& a, float b) { return a = a - b; }
RASTER_INLINE VF& operator*=(VF& a, float b) { return a = a * b; }
RASTER_INLINE VI operator+(const VI& a, int32_t b) { return a + splatI(b); }
RASTER_INLINE VI operator*(const VI& a, int32_t b) { return a * splatI(b); }
RASTER_INLINE VI operator&(const VI& a, int32_t b) { return a & splatI(b); }
RASTER_INLINE VI operator%(const VI& a, int32_t b) { return a % splatI(b); }
RASTER_INLINE VU operator&(const VU& a, uint32_t b) { return a & splatU(b); }
RASTER_INLINE VI operator>>(const VI& a, unsigned n) { return VI{{a.h[0] >> n, a.h[1] >> n}}; }
RASTER_INLINE VI operator<<(const VI& a, unsigned n) { return VI{{a.h[0] << n, a.h[1] << n}}; }
RASTER_INLINE VI operator^(const VI& a, int32_t b) { return VI{{a.h[0] ^ b, a.h[1] ^ b}}; }
RASTER_INLINE VU operator>>(const VU& a, unsigned n) { return VU{{a.h[0] >> n, a.h[1] >> n}}; }
RASTER_INLINE VU operator<<(const VU& a, unsigned n) { return VU{{a.h[0] << n, a.h[1] << n}}; }

// ---- comparisons (-1 where true) and selection ----

#define RASTER_COMPARE(OP)                                                                                           \
    RASTER_INLINE VI operator OP(const VF& a, const VF& b) { return VI{{a.h[0] OP b.h[0], a.h[1] OP b.h[1]}}; }    \
    RASTER_INLINE VI operator OP(const VF& a, float b) { return a OP splat(b); }                                     \
    RASTER_INLINE VI operator OP(const VI& a, const VI& b) { return VI{{a.h[0] OP b.h[0], a.h[1] OP b.h[1]}}; }    \
    RASTER_INLINE VI operator OP(const VI& a, int32_t b) { return a OP splatI(b); }

RASTER_COMPARE(<)
RASTER_COMPARE(<=)
RASTER_COMPARE(>)
RASTER_COMPARE(>=)
RASTER_COMPARE(==)
RASTER_COMPARE(!=)
#undef RASTER_COMPARE

// mask ? a : b, lane by lane
RASTER_INLINE VF select(const VI& mask, const VF& a, const VF& b)
{
    return VF{{mask.h[0] ? a.h[0] : b.h[0], mask.h[1] ? a.h[1] : b.h[1]}};
}
RASTER_INLINE VI select(const VI& mask, const VI& a, const VI& b)
{
    return VI{{mask.h[0] ? a.h[0] : b.h[0], mask.h[1] ? a.h[1] : b.h[1]}};
}
RASTER_INLINE VF vmin(const VF& a, const VF& b) { return select(a < b, a, b); }
RASTER_INLINE VF vmax(const VF& a, const VF& b) { return select(a >= b, a, b); }
RASTER_INLINE VF vabs(const VF& a) { return select(a < 0.0f, -a, a); }
// 0..1; NaN gives 0.
RASTER_INLINE VF clamp01(const VF& v)
{
    const VF low = select(v > 0.0f, v, splat(0.0f));
    return select(low < 1.0f, low, splat(1.0f));
}

// ---- conversions ----

RASTER_INLINE VI toInt(const VF& v)   // truncates
{
    return VI{{__builtin_convertvector(v.h[0], I8), __builtin_convertvector(v.h[1], I8)}};
}
RASTER_INLINE VF toFloat(const VI& v)
{
    return VF{{__builtin_convertvector(v.h[0], F8), __builtin_convertvector(v.h[1], F8)}};
}
RASTER_INLINE VF toFloat(const VU& v)   // values below 2^31
{
    return VF{{__builtin_convertvector(reinterpret_cast<const I8&>(v.h[0]), F8),
               __builtin_convertvector(reinterpret_cast<const I8&>(v.h[1]), F8)}};
}
RASTER_INLINE VU toUnsigned(const VI& v)
{
    return VU{{reinterpret_cast<const U8&>(v.h[0]), reinterpret_cast<const U8&>(v.h[1])}};
}
// Floor of values already within +-2^23 (NaN must be kept away by the caller).
RASTER_INLINE VI floorInt(const VF& v)
{
    const VI t = toInt(v);
    return t + (v < toFloat(t));
}
// Keeps texel coordinates where int conversions are defined; NaN goes to the low end.
RASTER_INLINE VF tame(const VF& v)
{
    const VF low = select(v > -1.0e7f, v, splat(-1.0e7f));
    return select(low < 1.0e7f, low, splat(1.0e7f));
}

// The same bits seen as the other type.
RASTER_INLINE VI bitsOf(const VF& v)
{
    VI r;
    std::memcpy(&r, &v, sizeof r);
    return r;
}
RASTER_INLINE VF floatsOf(const VI& v)
{
    VF r;
    std::memcpy(&r, &v, sizeof r);
    return r;
}

// ---- lane masks ----

// Bit mask of the lanes where a comparison holds.
RASTER_INLINE uint32_t laneBits(const VI& condition)
{
    // the sign bits of four lanes at a time (SSE, so both clones have it)
    typedef float F4 __attribute__((vector_size(16)));
    uint32_t bits = 0;
    for (int h = 0; h < 2; ++h) {
        const I8 set = condition.h[h] != 0;
        const F4 lo = (F4)__builtin_shufflevector(set, set, 0, 1, 2, 3);
        const F4 hi = (F4)__builtin_shufflevector(set, set, 4, 5, 6, 7);
        bits |= static_cast<uint32_t>(_mm_movemask_ps(lo) | (_mm_movemask_ps(hi) << 4)) << (8 * h);
    }
    return bits;
}
// -1 in the lanes of a bit mask.
RASTER_INLINE VI laneMask(uint32_t bits)
{
    const VI lanes = VI{{I8{1, 2, 4, 8, 16, 32, 64, 128}, I8{256, 512, 1024, 2048, 4096, 8192, 16384, 32768}}};
    return (lanes & splatI(static_cast<int32_t>(bits))) != 0;
}

}  // namespace d3d9sw::raster
