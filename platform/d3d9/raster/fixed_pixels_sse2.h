// The 256-bit and the newer 128-bit operations that the fixed-point kernels use, for processors
// with SSE2 only: each 256-bit value a pair of 128-bit ones, each operation the same result bit
// for bit (integer steps exact, float steps the same single operations, floor and the rest
// spelt out). Included by fixed_pixels_kernels.h after <immintrin.h>, for the SSE2 build only:
// the names of those operations become these ones.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace d3d9sw::raster::sse2emu {

// Forced inlining keeps each small operation in the calling kernel's code instead of behind a
// call. The macro is for this header alone and is undefined again before the name mapping starts.
#define FXE __attribute__((always_inline)) inline

// lo holds lanes 0..3 (the low 128 bits), hi lanes 4..7. The functions below build values as
// I256{lo, hi}, and loadu256 and storeu256 put lo at the lower address, so the member order must
// stay. Two 16-byte members make 32 bytes, so a pointer to I256 steps as far as one to a real
// 256-bit vector.
struct I256 {
    __m128i lo, hi;
};
// Eight floats split as in I256, lanes 0..3 in lo. The separate type keeps float and integer
// values apart for the compiler, and castsi256ps goes from one to the other without changing bits.
struct F256 {
    __m128 lo, hi;
};
// Four doubles, lanes 0 and 1 in lo, 2 and 3 in hi.
struct D256 {
    __m128d lo, hi;
};

// ---- 128-bit operations newer than SSE2 ----

FXE __m128i blendv8(__m128i a, __m128i b, __m128i mask)   // b where the byte's top bit is set
{
    // As a signed byte, a value with its top bit set is below zero, so the compare widens that one
    // bit to the whole byte. Mask bytes such as 0x80 therefore select as fully as 0xFF.
    const __m128i m = _mm_cmplt_epi8(mask, _mm_setzero_si128());
    return _mm_or_si128(_mm_andnot_si128(m, a), _mm_and_si128(m, b));
}
FXE __m128i min32(__m128i a, __m128i b)
{
    // SSE2 has a signed 32-bit compare but no 32-bit minimum, so the compare result picks per
    // lane: b where a is greater, else a.
    const __m128i m = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_andnot_si128(m, a), _mm_and_si128(m, b));
}
FXE __m128i max32(__m128i a, __m128i b)
{
    // Same compare as in min32 with the two picks swapped: a where it is greater, else b.
    const __m128i m = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}
FXE __m128i maxu32(__m128i a, __m128i b)
{
    // The compare is signed only. Flipping the top bit of both sides maps unsigned order onto
    // signed order: 0 becomes INT32_MIN and 0xFFFFFFFF becomes INT32_MAX. The flipped values serve
    // the compare alone; the result is picked from the untouched a and b.
    const __m128i sign = _mm_set1_epi32(INT32_MIN);
    const __m128i m = _mm_cmpgt_epi32(_mm_xor_si128(a, sign), _mm_xor_si128(b, sign));
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}
FXE __m128i mullo32(__m128i a, __m128i b)
{
    // SSE2 multiplies only lanes 0 and 2, to 64-bit products. The low 32 bits of a product are the
    // same for signed and unsigned factors, so this also serves negative values.
    const __m128i even = _mm_mul_epu32(a, b);
    // The shift brings lanes 1 and 3 down to the places that the multiply reads.
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    // 0x08 moves the low halves of the two products (dwords 0 and 2) to the front. Interleaving
    // then restores the lane order: even 0, odd 1, even 2, odd 3.
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
}
// SSE2 packs 32 to 16 bits with signed saturation only, so the values are clamped, moved down into
// the signed range, packed, and moved back up. 70000 clamps to 65535, becomes 32767, packs to
// 0x7FFF and ends as 0xFFFF; -5 clamps to 0, becomes -32768 and ends as 0.
FXE __m128i packus32(__m128i a, __m128i b)   // to 0..65535, as packusdw
{
    auto narrow = [](__m128i v) __attribute__((always_inline)) {
        v = min32(max32(v, _mm_setzero_si128()), _mm_set1_epi32(65535));
        // After the clamp this gives -32768..32767, so the signed pack changes no value.
        return _mm_sub_epi32(v, _mm_set1_epi32(32768));
    };
    // Flipping the top bit of each 16-bit lane adds the 32768 back. The four lanes of a come
    // first, then those of b.
    return _mm_xor_si128(_mm_packs_epi32(narrow(a), narrow(b)), _mm_set1_epi16(-32768));
}
FXE __m128 floor4(__m128 v)   // of values within +-2^31 (no NaN)
{
    // Conversion truncates toward zero, which is already the floor for positive values but one too
    // high for negative fractions.
    const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
    // Where truncation went up, 1 is taken off: -1.5 truncates to -1, which is greater than -1.5,
    // so the result is -2. 2.7 truncates to 2 and stays. The compare mask ANDed with 1.0 is either
    // 1.0 or 0.0.
    const __m128 r = _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, v), _mm_set1_ps(1.0f)));
    // values of 2^31 and beyond are whole already (cvttps gives 0x80000000 for them)
    const __m128 big = _mm_cmpge_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), v), _mm_set1_ps(8388608.0f));
    // The limit is 2^23 in magnitude: from there on a float has no fraction bits, so v itself is
    // the answer and the converted value, perhaps out of integer range, is dropped.
    return _mm_or_ps(_mm_and_ps(big, v), _mm_andnot_ps(big, r));
}
// Indices count ints from base, not bytes, and are signed. All four elements are read, so every
// lane needs a valid index, even one whose result is masked off later.
FXE __m128i gather4(const int* base, __m128i index)
{
    alignas(16) int32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
    return _mm_setr_epi32(base[i[0]], base[i[1]], base[i[2]], base[i[3]]);
}
// Only the top bit of each mask lane counts. An unselected lane gives 0 and its memory is not
// read, so p may run past the end of a row as long as the mask leaves those lanes out.
FXE __m128i maskload4(const int* p, __m128i mask)
{
    const int bits = _mm_movemask_ps(_mm_castsi128_ps(mask));
    return _mm_setr_epi32(bits & 1 ? p[0] : 0, bits & 2 ? p[1] : 0, bits & 4 ? p[2] : 0, bits & 8 ? p[3] : 0);
}
// Unselected elements are neither read nor written, so memory beyond the masked lanes may be out
// of bounds or belong to others. A load, blend and full store would not keep that rule.
FXE void maskstore4(int* p, __m128i mask, __m128i v)
{
    const int bits = _mm_movemask_ps(_mm_castsi128_ps(mask));
    alignas(16) int32_t x[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(x), v);
    for (int k = 0; k < 4; ++k)
        if (bits & (1 << k)) p[k] = x[k];
}
// Done byte by byte through memory, as SSE2 has no byte shuffle. An index with its top bit set
// gives 0; otherwise the low four bits choose the source byte, so 0x13 picks byte 3.
FXE __m128i shuffle8(__m128i v, __m128i index)   // pshufb
{
    // The aligned loads and stores used here fault on an address that is not a multiple of 16,
    // hence the alignas on this and the other scratch arrays.
    alignas(16) uint8_t in[16], at[16], out[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(in), v);
    _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
    for (int k = 0; k < 16; ++k) out[k] = (at[k] & 0x80) ? 0 : in[at[k] & 15];
    return _mm_load_si128(reinterpret_cast<const __m128i*>(out));
}
// The saturating difference is a - b, or 0 if b is larger. For a = 9, b = 5 it is 4 and 9 - 4 = 5;
// for a = 5, b = 9 it is 0 and a stays.
FXE __m128i minu16(__m128i a, __m128i b) { return _mm_sub_epi16(a, _mm_subs_epu16(a, b)); }
// The same difference added to b: a = 9, b = 5 gives 5 + 4 = 9, and a = 5, b = 9 gives 9 + 0. The
// sum is one of the inputs, so it can't wrap.
FXE __m128i maxu16(__m128i a, __m128i b) { return _mm_add_epi16(b, _mm_subs_epu16(a, b)); }

// ---- 256-bit operations as pairs ----

#define FXE_I2(name, op)                                                                                    \
    FXE I256 name(I256 a, I256 b) { return I256{op(a.lo, b.lo), op(a.hi, b.hi)}; }
// As with FXE_I2, op runs on each half by itself and nothing crosses from lo to hi. op may be an
// intrinsic or one of the 128-bit functions above.
#define FXE_F2(name, op)                                                                                    \
    FXE F256 name(F256 a, F256 b) { return F256{op(a.lo, b.lo), op(a.hi, b.hi)}; }

// The unpacks, packus16 and shuffle8x32 work inside each 128-bit half, just as the AVX2
// instructions do. packus16(a, b) thus gives a.lo, b.lo, a.hi, b.hi in 64-bit groups, and a
// permute64 is needed for plain order. andnot256 complements its first operand, so its arguments
// can't be swapped.
FXE_I2(or256, _mm_or_si128)
FXE_I2(and256, _mm_and_si128)
FXE_I2(andnot256, _mm_andnot_si128)
FXE_I2(xor256, _mm_xor_si128)
FXE_I2(cmpeq32, _mm_cmpeq_epi32)
FXE_I2(cmpgt32, _mm_cmpgt_epi32)
FXE_I2(unpacklo8, _mm_unpacklo_epi8)
FXE_I2(unpackhi8, _mm_unpackhi_epi8)
FXE_I2(unpacklo32, _mm_unpacklo_epi32)
FXE_I2(unpackhi32, _mm_unpackhi_epi32)
FXE_I2(unpacklo64, _mm_unpacklo_epi64)
FXE_I2(unpackhi64, _mm_unpackhi_epi64)
FXE_I2(add16, _mm_add_epi16)
FXE_I2(sub16, _mm_sub_epi16)
FXE_I2(add32, _mm_add_epi32)
FXE_I2(sub32, _mm_sub_epi32)
FXE_I2(adds16u, _mm_adds_epu16)
FXE_I2(avg16u, _mm_avg_epu16)
FXE_I2(subs16u, _mm_subs_epu16)
FXE_I2(mulhi16u, _mm_mulhi_epu16)
FXE_I2(packus16, _mm_packus_epi16)
FXE_I2(min16u, minu16)
FXE_I2(max16u, maxu16)
FXE_I2(min32x8, min32)
FXE_I2(max32x8, max32)
FXE_I2(shuffle8x32, shuffle8)
FXE_F2(addps8, _mm_add_ps)
FXE_F2(subps8, _mm_sub_ps)
FXE_F2(mulps8, _mm_mul_ps)
FXE_F2(minps8, _mm_min_ps)
FXE_F2(maxps8, _mm_max_ps)
FXE_F2(andps8, _mm_and_ps)
#undef FXE_I2
#undef FXE_F2

FXE I256 setzero256() { return I256{_mm_setzero_si128(), _mm_setzero_si128()}; }
FXE F256 setzerops8() { return F256{_mm_setzero_ps(), _mm_setzero_ps()}; }
FXE I256 set1x32(int v) { return I256{_mm_set1_epi32(v), _mm_set1_epi32(v)}; }
FXE I256 set1x16(short v) { return I256{_mm_set1_epi16(v), _mm_set1_epi16(v)}; }
FXE I256 set1x64(long long v) { return I256{_mm_set1_epi64x(v), _mm_set1_epi64x(v)}; }
FXE F256 set1ps8(float v) { return F256{_mm_set1_ps(v), _mm_set1_ps(v)}; }
FXE D256 set1pd4(double v) { return D256{_mm_set1_pd(v), _mm_set1_pd(v)}; }
FXE I256 setr32x8(int a, int b, int c, int d, int e, int f, int g, int h)
{
    return I256{_mm_setr_epi32(a, b, c, d), _mm_setr_epi32(e, f, g, h)};
}
// Arguments run from the lowest byte up: a0..a15 fill lo, b0..b15 fill hi.
FXE I256 setr8x32(char a0, char a1, char a2, char a3, char a4, char a5, char a6, char a7, char a8, char a9, char a10,
                  char a11, char a12, char a13, char a14, char a15, char b0, char b1, char b2, char b3, char b4, char b5,
                  char b6, char b7, char b8, char b9, char b10, char b11, char b12, char b13, char b14, char b15)
{
    return I256{_mm_setr_epi8(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15),
                _mm_setr_epi8(b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15)};
}
// The high half comes first in the arguments, as in the intrinsic, but second in the struct;
// setm128 does the same.
FXE I256 setm128i(__m128i hi, __m128i lo) { return I256{lo, hi}; }
FXE F256 setm128(__m128 hi, __m128 lo) { return F256{lo, hi}; }
FXE I256 broadcast128(__m128i v) { return I256{v, v}; }
// Only lane 0 of v is used; it fills all eight lanes.
FXE I256 broadcast32(__m128i v)
{
    const __m128i x = _mm_shuffle_epi32(v, 0);
    return I256{x, x};
}
// p need not be aligned: it is only the address of 32 bytes, read as two unaligned halves and not
// through an I256 object.
FXE I256 loadu256(const I256* p)
{
    const __m128i* q = reinterpret_cast<const __m128i*>(p);
    return I256{_mm_loadu_si128(q), _mm_loadu_si128(q + 1)};
}
FXE void storeu256(I256* p, I256 v)
{
    __m128i* q = reinterpret_cast<__m128i*>(p);
    _mm_storeu_si128(q, v.lo);
    _mm_storeu_si128(q + 1, v.hi);
}
FXE I256 srli16(I256 v, int n) { return I256{_mm_srli_epi16(v.lo, n), _mm_srli_epi16(v.hi, n)}; }
FXE I256 srli32(I256 v, int n) { return I256{_mm_srli_epi32(v.lo, n), _mm_srli_epi32(v.hi, n)}; }
FXE I256 slli32(I256 v, int n) { return I256{_mm_slli_epi32(v.lo, n), _mm_slli_epi32(v.hi, n)}; }
FXE __m128i cast256to128(I256 v) { return v.lo; }
FXE __m128 castps256to128(F256 v) { return v.lo; }
FXE __m128 extractf128(F256 v, int half) { return half ? v.hi : v.lo; }
FXE F256 castsi256ps(I256 v) { return F256{_mm_castsi128_ps(v.lo), _mm_castsi128_ps(v.hi)}; }
FXE int cvtsi256(I256 v) { return _mm_cvtsi128_si32(v.lo); }
FXE int extract32(I256 v, int lane)
{
    alignas(16) int32_t x[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(x), v.lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(x + 4), v.hi);
    return x[lane & 7];
}
// Unlike shuffle8x32, this moves lanes across the halves, so both are laid out as one array of
// eight. Only the low three bits of each index count: 9 picks lane 1.
FXE I256 permutevar32(I256 v, I256 index)
{
    alignas(16) int32_t x[8], i[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(x), v.lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(x + 4), v.hi);
    _mm_store_si128(reinterpret_cast<__m128i*>(i), index.lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(i + 4), index.hi);
    return I256{_mm_setr_epi32(x[i[0] & 7], x[i[1] & 7], x[i[2] & 7], x[i[3] & 7]),
                _mm_setr_epi32(x[i[4] & 7], x[i[5] & 7], x[i[6] & 7], x[i[7] & 7])};
}
// Each two bits of order, lowest first, name the source quadword of one output quadword. The two
// orders tested first need only unpacks; others go through memory.
FXE I256 permute64(I256 v, int order)
{
    // 0xD8 reads as 0, 2, 1, 3: it swaps the middle quadwords, which puts the interleaved halves
    // of a pack back in order.
    if (order == 0xD8) return I256{_mm_unpacklo_epi64(v.lo, v.hi), _mm_unpackhi_epi64(v.lo, v.hi)};
    // 0x08 reads as 0, 2, 0, 0: the low quadwords of both halves are joined in lo, and hi is
    // filled with quadword 0.
    if (order == 0x08) return I256{_mm_unpacklo_epi64(v.lo, v.hi), _mm_unpacklo_epi64(v.lo, v.lo)};
    alignas(16) int64_t x[4], out[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(x), v.lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(x + 2), v.hi);
    // For example, 0x1B gives 3, 2, 1, 0 and so reverses the four.
    for (int k = 0; k < 4; ++k) out[k] = x[(order >> (2 * k)) & 3];
    return I256{_mm_load_si128(reinterpret_cast<const __m128i*>(out)), _mm_load_si128(reinterpret_cast<const __m128i*>(out + 2))};
}
// The low four bits of order choose the result's lo, the next four its hi. 0x20 joins a.lo and
// b.lo, 0x31 joins a.hi and b.hi.
FXE I256 permute128(I256 a, I256 b, int order)
{
    auto pick = [&](int c) __attribute__((always_inline)) {
        // Bit 3 of the selector clears that half whatever the two low bits say: 0x81 gives a.hi in
        // lo and zero in hi.
        if (c & 8) return _mm_setzero_si128();
        switch (c & 3) {
        case 0: return a.lo;
        case 1: return a.hi;
        case 2: return b.lo;
        default: return b.hi;
        }
    };
    return I256{pick(order & 15), pick(order >> 4)};
}
FXE int testz256(I256 a, I256 b)   // (a & b) == 0
{
    // Bits left over in either half are merged, so one compare with zero covers all 256 bits.
    // Equal bytes give 16 mask bits, hence 0xFFFF.
    const __m128i x = _mm_or_si128(_mm_and_si128(a.lo, b.lo), _mm_and_si128(a.hi, b.hi));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_setzero_si128())) == 0xFFFF;
}
// Returns 1 when every bit set in b is also set in a. With b all ones it asks whether a is all
// ones. The operands are not interchangeable.
FXE int testc256(I256 a, I256 b)   // (~a & b) == 0
{
    const __m128i x = _mm_or_si128(_mm_andnot_si128(a.lo, b.lo), _mm_andnot_si128(a.hi, b.hi));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_setzero_si128())) == 0xFFFF;
}
FXE I256 blendv256(I256 a, I256 b, I256 mask) { return I256{blendv8(a.lo, b.lo, mask.lo), blendv8(a.hi, b.hi, mask.hi)}; }
FXE F256 blendvps8(F256 a, F256 b, F256 mask)
{
    // Only the sign bit of each mask lane decides. The arithmetic shift by 31 copies it over all
    // 32 bits, so a mask of -0.0 selects b and one of 1.0 selects a.
    const __m128 lo = _mm_castsi128_ps(_mm_srai_epi32(_mm_castps_si128(mask.lo), 31));
    const __m128 hi = _mm_castsi128_ps(_mm_srai_epi32(_mm_castps_si128(mask.hi), 31));
    return F256{_mm_or_ps(_mm_andnot_ps(lo, a.lo), _mm_and_ps(lo, b.lo)), _mm_or_ps(_mm_andnot_ps(hi, a.hi), _mm_and_ps(hi, b.hi))};
}
// Bit k of the result is the sign of lane k, with the four of hi moved up to bits 4..7.
FXE int movemaskps8(F256 v) { return _mm_movemask_ps(v.lo) | (_mm_movemask_ps(v.hi) << 4); }
// A lane holding NaN on either side compares false in all three cases. Any predicate other than
// the two tested is treated as less-than, so a kernel that needs another one must get a branch
// here first.
FXE F256 cmpps8(F256 a, F256 b, int predicate)   // the ordered ones the kernels use
{
    if (predicate == _CMP_GT_OQ) return F256{_mm_cmpgt_ps(a.lo, b.lo), _mm_cmpgt_ps(a.hi, b.hi)};
    if (predicate == _CMP_EQ_OQ) return F256{_mm_cmpeq_ps(a.lo, b.lo), _mm_cmpeq_ps(a.hi, b.hi)};
    return F256{_mm_cmplt_ps(a.lo, b.lo), _mm_cmplt_ps(a.hi, b.hi)};   // _CMP_LT_OQ
}
FXE F256 floorps8(F256 v) { return F256{floor4(v.lo), floor4(v.hi)}; }
// Truncates toward zero; NaN and values outside the int range give 0x80000000, as the 256-bit
// instruction does.
FXE I256 cvttps8(F256 v) { return I256{_mm_cvttps_epi32(v.lo), _mm_cvttps_epi32(v.hi)}; }
FXE F256 cvtepi32ps8(I256 v) { return F256{_mm_cvtepi32_ps(v.lo), _mm_cvtepi32_ps(v.hi)}; }
// The conversion reads only the two low floats, so movehl brings floats 2 and 3 down for the hi
// pair.
FXE D256 cvtpspd4(__m128 v) { return D256{_mm_cvtps_pd(v), _mm_cvtps_pd(_mm_movehl_ps(v, v))}; }
FXE D256 mulpd4(D256 a, D256 b) { return D256{_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)}; }
FXE D256 addpd4(D256 a, D256 b) { return D256{_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)}; }
// Each conversion leaves its two ints in the low 64 bits, and the unpack joins them as lanes 0..3.
FXE __m128i cvttpd4(D256 v) { return _mm_unpacklo_epi64(_mm_cvttpd_epi32(v.lo), _mm_cvttpd_epi32(v.hi)); }
// The unnamed last argument is the intrinsic's byte scale. It is not used: gather4 indexes an int
// array, which equals a scale of 4, so callers must mean 4.
FXE I256 gather8(const int* base, I256 index, int) { return I256{gather4(base, index.lo), gather4(base, index.hi)}; }
FXE __m128i gather4s(const int* base, __m128i index, int) { return gather4(base, index); }
// Moving p by four ints for the upper half reads nothing in itself; maskload4 touches only the
// selected elements.
FXE I256 maskload8(const int* p, I256 mask) { return I256{maskload4(p, mask.lo), maskload4(p + 4, mask.hi)}; }
FXE void maskstore8(int* p, I256 mask, I256 v)
{
    maskstore4(p, mask.lo, v.lo);
    maskstore4(p + 4, mask.hi, v.hi);
}

#undef FXE

}  // namespace d3d9sw::raster::sse2emu

// The kernels' spelling of them.
#define __m256i ::d3d9sw::raster::sse2emu::I256
// From here on the vector type names mean the pair structs, for the rest of the translation unit.
// <immintrin.h> must be included before this point, or its own declarations would be rewritten.
#define __m256 ::d3d9sw::raster::sse2emu::F256
#define __m256d ::d3d9sw::raster::sse2emu::D256

#undef _mm_blendv_epi8
// The #undef before each mapping clears a macro of that name, since compiler headers may define
// some intrinsics that way; it does nothing if there is none. The mappings take no parameter list,
// so calls keep their arguments, and the leading :: makes them resolve from any namespace.
#define _mm_blendv_epi8 ::d3d9sw::raster::sse2emu::blendv8
#undef _mm_min_epi32
#define _mm_min_epi32 ::d3d9sw::raster::sse2emu::min32
#undef _mm_max_epi32
#define _mm_max_epi32 ::d3d9sw::raster::sse2emu::max32
#undef _mm_max_epu32
#define _mm_max_epu32 ::d3d9sw::raster::sse2emu::maxu32
#undef _mm_mullo_epi32
#define _mm_mullo_epi32 ::d3d9sw::raster::sse2emu::mullo32
#undef _mm_packus_epi32
#define _mm_packus_epi32 ::d3d9sw::raster::sse2emu::packus32
#undef _mm_floor_ps
#define _mm_floor_ps ::d3d9sw::raster::sse2emu::floor4
#undef _mm_i32gather_epi32
// Goes to gather4s rather than gather4, as the intrinsic's call carries a third argument for the
// scale.
#define _mm_i32gather_epi32 ::d3d9sw::raster::sse2emu::gather4s
#undef _mm_maskload_epi32
#define _mm_maskload_epi32 ::d3d9sw::raster::sse2emu::maskload4
#undef _mm_maskstore_epi32
#define _mm_maskstore_epi32 ::d3d9sw::raster::sse2emu::maskstore4

#undef _mm256_add_epi16
#define _mm256_add_epi16 ::d3d9sw::raster::sse2emu::add16
#undef _mm256_add_epi32
#define _mm256_add_epi32 ::d3d9sw::raster::sse2emu::add32
#undef _mm256_add_pd
#define _mm256_add_pd ::d3d9sw::raster::sse2emu::addpd4
#undef _mm256_add_ps
#define _mm256_add_ps ::d3d9sw::raster::sse2emu::addps8
#undef _mm256_adds_epu16
#define _mm256_adds_epu16 ::d3d9sw::raster::sse2emu::adds16u
#undef _mm256_and_ps
#define _mm256_and_ps ::d3d9sw::raster::sse2emu::andps8
#undef _mm256_and_si256
#define _mm256_and_si256 ::d3d9sw::raster::sse2emu::and256
#undef _mm256_andnot_si256
#define _mm256_andnot_si256 ::d3d9sw::raster::sse2emu::andnot256
#undef _mm256_avg_epu16
#define _mm256_avg_epu16 ::d3d9sw::raster::sse2emu::avg16u
#undef _mm256_blendv_epi8
// Chooses per byte, while _mm256_blendv_ps below chooses per 32-bit lane; a mask with only lane
// sign bits set works for the latter alone.
#define _mm256_blendv_epi8 ::d3d9sw::raster::sse2emu::blendv256
#undef _mm256_blendv_ps
#define _mm256_blendv_ps ::d3d9sw::raster::sse2emu::blendvps8
#undef _mm256_broadcastd_epi32
#define _mm256_broadcastd_epi32 ::d3d9sw::raster::sse2emu::broadcast32
#undef _mm256_broadcastsi128_si256
#define _mm256_broadcastsi128_si256 ::d3d9sw::raster::sse2emu::broadcast128
#undef _mm256_castps256_ps128
#define _mm256_castps256_ps128 ::d3d9sw::raster::sse2emu::castps256to128
#undef _mm256_castsi256_ps
#define _mm256_castsi256_ps ::d3d9sw::raster::sse2emu::castsi256ps
#undef _mm256_castsi256_si128
#define _mm256_castsi256_si128 ::d3d9sw::raster::sse2emu::cast256to128
#undef _mm256_cmp_ps
#define _mm256_cmp_ps ::d3d9sw::raster::sse2emu::cmpps8
#undef _mm256_cmpeq_epi32
#define _mm256_cmpeq_epi32 ::d3d9sw::raster::sse2emu::cmpeq32
#undef _mm256_cmpgt_epi32
#define _mm256_cmpgt_epi32 ::d3d9sw::raster::sse2emu::cmpgt32
#undef _mm256_cvtepi32_ps
#define _mm256_cvtepi32_ps ::d3d9sw::raster::sse2emu::cvtepi32ps8
#undef _mm256_cvtps_pd
#define _mm256_cvtps_pd ::d3d9sw::raster::sse2emu::cvtpspd4
#undef _mm256_cvtsi256_si32
#define _mm256_cvtsi256_si32 ::d3d9sw::raster::sse2emu::cvtsi256
#undef _mm256_cvttpd_epi32
#define _mm256_cvttpd_epi32 ::d3d9sw::raster::sse2emu::cvttpd4
#undef _mm256_cvttps_epi32
#define _mm256_cvttps_epi32 ::d3d9sw::raster::sse2emu::cvttps8
#undef _mm256_extract_epi32
#define _mm256_extract_epi32 ::d3d9sw::raster::sse2emu::extract32
#undef _mm256_extractf128_ps
#define _mm256_extractf128_ps ::d3d9sw::raster::sse2emu::extractf128
#undef _mm256_floor_ps
#define _mm256_floor_ps ::d3d9sw::raster::sse2emu::floorps8
#undef _mm256_i32gather_epi32
#define _mm256_i32gather_epi32 ::d3d9sw::raster::sse2emu::gather8
#undef _mm256_loadu_si256
// The pointer cast in a kernel, to __m256i*, becomes one to I256*, which is the type that loadu256
// and storeu256 take.
#define _mm256_loadu_si256 ::d3d9sw::raster::sse2emu::loadu256
#undef _mm256_maskload_epi32
#define _mm256_maskload_epi32 ::d3d9sw::raster::sse2emu::maskload8
#undef _mm256_maskstore_epi32
#define _mm256_maskstore_epi32 ::d3d9sw::raster::sse2emu::maskstore8
#undef _mm256_max_epi32
#define _mm256_max_epi32 ::d3d9sw::raster::sse2emu::max32x8
#undef _mm256_max_epu16
#define _mm256_max_epu16 ::d3d9sw::raster::sse2emu::max16u
#undef _mm256_max_ps
#define _mm256_max_ps ::d3d9sw::raster::sse2emu::maxps8
#undef _mm256_min_epi32
#define _mm256_min_epi32 ::d3d9sw::raster::sse2emu::min32x8
#undef _mm256_min_epu16
#define _mm256_min_epu16 ::d3d9sw::raster::sse2emu::min16u
#undef _mm256_min_ps
#define _mm256_min_ps ::d3d9sw::raster::sse2emu::minps8
#undef _mm256_movemask_ps
#define _mm256_movemask_ps ::d3d9sw::raster::sse2emu::movemaskps8
#undef _mm256_mul_pd
#define _mm256_mul_pd ::d3d9sw::raster::sse2emu::mulpd4
#undef _mm256_mul_ps
#define _mm256_mul_ps ::d3d9sw::raster::sse2emu::mulps8
#undef _mm256_mulhi_epu16
#define _mm256_mulhi_epu16 ::d3d9sw::raster::sse2emu::mulhi16u
#undef _mm256_or_si256
#define _mm256_or_si256 ::d3d9sw::raster::sse2emu::or256
#undef _mm256_packus_epi16
#define _mm256_packus_epi16 ::d3d9sw::raster::sse2emu::packus16
#undef _mm256_permute2x128_si256
#define _mm256_permute2x128_si256 ::d3d9sw::raster::sse2emu::permute128
#undef _mm256_permute4x64_epi64
#define _mm256_permute4x64_epi64 ::d3d9sw::raster::sse2emu::permute64
#undef _mm256_permutevar8x32_epi32
#define _mm256_permutevar8x32_epi32 ::d3d9sw::raster::sse2emu::permutevar32
#undef _mm256_set1_epi16
#define _mm256_set1_epi16 ::d3d9sw::raster::sse2emu::set1x16
#undef _mm256_set1_epi32
#define _mm256_set1_epi32 ::d3d9sw::raster::sse2emu::set1x32
#undef _mm256_set1_epi64x
#define _mm256_set1_epi64x ::d3d9sw::raster::sse2emu::set1x64
#undef _mm256_set1_pd
#define _mm256_set1_pd ::d3d9sw::raster::sse2emu::set1pd4
#undef _mm256_set1_ps
#define _mm256_set1_ps ::d3d9sw::raster::sse2emu::set1ps8
#undef _mm256_set_m128
#define _mm256_set_m128 ::d3d9sw::raster::sse2emu::setm128
#undef _mm256_set_m128i
#define _mm256_set_m128i ::d3d9sw::raster::sse2emu::setm128i
#undef _mm256_setr_epi32
#define _mm256_setr_epi32 ::d3d9sw::raster::sse2emu::setr32x8
#undef _mm256_setr_epi8
#define _mm256_setr_epi8 ::d3d9sw::raster::sse2emu::setr8x32
#undef _mm256_setzero_ps
#define _mm256_setzero_ps ::d3d9sw::raster::sse2emu::setzerops8
#undef _mm256_setzero_si256
#define _mm256_setzero_si256 ::d3d9sw::raster::sse2emu::setzero256
#undef _mm256_shuffle_epi8
#define _mm256_shuffle_epi8 ::d3d9sw::raster::sse2emu::shuffle8x32
#undef _mm256_slli_epi32
#define _mm256_slli_epi32 ::d3d9sw::raster::sse2emu::slli32
#undef _mm256_srli_epi16
#define _mm256_srli_epi16 ::d3d9sw::raster::sse2emu::srli16
#undef _mm256_srli_epi32
#define _mm256_srli_epi32 ::d3d9sw::raster::sse2emu::srli32
#undef _mm256_storeu_si256
#define _mm256_storeu_si256 ::d3d9sw::raster::sse2emu::storeu256
#undef _mm256_sub_epi16
#define _mm256_sub_epi16 ::d3d9sw::raster::sse2emu::sub16
#undef _mm256_sub_epi32
#define _mm256_sub_epi32 ::d3d9sw::raster::sse2emu::sub32
#undef _mm256_sub_ps
#define _mm256_sub_ps ::d3d9sw::raster::sse2emu::subps8
#undef _mm256_subs_epu16
#define _mm256_subs_epu16 ::d3d9sw::raster::sse2emu::subs16u
#undef _mm256_testc_si256
#define _mm256_testc_si256 ::d3d9sw::raster::sse2emu::testc256
#undef _mm256_testz_si256
#define _mm256_testz_si256 ::d3d9sw::raster::sse2emu::testz256
#undef _mm256_unpackhi_epi32
#define _mm256_unpackhi_epi32 ::d3d9sw::raster::sse2emu::unpackhi32
#undef _mm256_unpackhi_epi64
#define _mm256_unpackhi_epi64 ::d3d9sw::raster::sse2emu::unpackhi64
#undef _mm256_unpackhi_epi8
#define _mm256_unpackhi_epi8 ::d3d9sw::raster::sse2emu::unpackhi8
#undef _mm256_unpacklo_epi32
#define _mm256_unpacklo_epi32 ::d3d9sw::raster::sse2emu::unpacklo32
#undef _mm256_unpacklo_epi64
#define _mm256_unpacklo_epi64 ::d3d9sw::raster::sse2emu::unpacklo64
#undef _mm256_unpacklo_epi8
#define _mm256_unpacklo_epi8 ::d3d9sw::raster::sse2emu::unpacklo8
#undef _mm256_xor_si256
#define _mm256_xor_si256 ::d3d9sw::raster::sse2emu::xor256
