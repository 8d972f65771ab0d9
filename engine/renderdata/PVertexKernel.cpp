// Element functions of the vertex kernels: the vector path (SSE on x86-64) and the plain path.
//
// Both paths evaluate the same expressions in the same order, lane by lane, so they agree exactly
// except for the reciprocal square root of the lighting kernel. Every element except the last is
// read with one 16-byte load at its 12-byte position (the extra float belongs to the next element);
// the last one is read and written with exact-size accesses so that no array needs padding.
#include "PVertexKernel.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
// Without this definition the #if further down sees 0, and the kernels forward to the plain path.
#define ZEMA_VERTEX_KERNELS_SSE 1
#endif

namespace ZEMA {

namespace {

// Streams arrive untyped. Each kernel fixes which index holds what, and the caller must pass
// arrays of that layout.
inline const float* inputFloats(const void* const* inputs, int index)
{
    return static_cast<const float*>(inputs[index]);
}

inline float* outputFloats(void* const* outputs, int index)
{
    return static_cast<float*>(outputs[index]);
}

// The joint matrix a vertex's index selects; an index outside the palette takes the identity kept
// after the last joint.
inline const float* jointMatrix(const PJointBlock* block, uint32_t index)
{
    const uint32_t count = block->jointCount;
    // The array therefore needs jointCount + 1 matrices. With 20 joints, an index of 20 or 255
    // reads matrices[20].
    return block->matrices[index < count ? index : count].m;
}

} // namespace

// ==== plain path ==================================================================================

namespace VertexKernelsPlain {

// Takes three floats per point and writes four. The matrix is stored by columns, with the
// translation in m[12] to m[15], and the point's fourth coordinate counts as 1.
void transformPointsToScreen(const void* constants, uint32_t count, const void* const* inputs,
                             void* const* outputs, const PModifierKernelArgument&)
{
    if (count == 0)
        return;
    const float* m = static_cast<const float*>(constants);
    const float* in = inputFloats(inputs, 0);
    float* out = outputFloats(outputs, 0);
    // Floating-point sums depend on their grouping, and the last point of a count divisible by
    // four is grouped differently. With 8 points, point 7 adds its terms one after another and
    // points 0 to 6 add them in pairs; with 7 points all use pairs. The vector path makes the same
    // choice, so the two must change together.
    const bool lastIsScalar = (count & 3u) == 0;
    for (uint32_t i = 0; i < count; ++i) {
        const float x = in[3 * i], y = in[3 * i + 1], z = in[3 * i + 2];
        float* o = out + 4 * i;
        if (lastIsScalar && i == count - 1) {
            for (int r = 0; r < 4; ++r)
                o[r] = ((m[r] * x + m[4 + r] * y) + m[8 + r] * z) + m[12 + r];
        } else {
            for (int r = 0; r < 4; ++r)
                o[r] = (x * m[r] + y * m[4 + r]) + (z * m[8 + r] + m[12 + r]);
        }
    }
}

void transformPoints4ToScreen(const void* constants, uint32_t count, const void* const* inputs,
                              void* const* outputs, const PModifierKernelArgument&)
{
    const float* m = static_cast<const float*>(constants);
    const float* in = inputFloats(inputs, 0);
    float* out = outputFloats(outputs, 0);
    for (uint32_t i = 0; i < count; ++i) {
        // Elements are four floats apart, but the fourth is not used: the translation is added in
        // full whatever it holds.
        const float x = in[4 * i], y = in[4 * i + 1], z = in[4 * i + 2];
        for (int r = 0; r < 4; ++r)
            out[4 * i + r] = ((y * m[4 + r] + x * m[r]) + z * m[8 + r]) + m[12 + r];
    }
}

void transformNormals(const void* constants, uint32_t count, const void* const* inputs,
                      void* const* outputs, const PModifierKernelArgument&)
{
    const float* m = static_cast<const float*>(constants);
    const float* in = inputFloats(inputs, 0);
    float* out = outputFloats(outputs, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const float x = in[3 * i], y = in[3 * i + 1], z = in[3 * i + 2];
        // The translation column is left out, since directions do not move with the origin. The
        // result is not brought back to unit length, so a scaling matrix scales the normals.
        for (int r = 0; r < 3; ++r)
            out[3 * i + r] = (y * m[4 + r] + x * m[r]) + z * m[8 + r];
    }
}

namespace {

// Skinning with `Extra` direction streams (normals, tangents) after the position.
template <int Extra>
void skin(const void* constants, uint32_t count, const void* const* inputs, void* const* outputs)
{
    // Inputs are the position, then the Extra direction streams, then four float weights and four
    // byte indices per vertex. Outputs are the position followed by the directions.
    const PJointBlock* block = static_cast<const PJointBlock*>(constants);
    const float* position = inputFloats(inputs, 0);
    const float* weights = inputFloats(inputs, 1 + Extra);
    const uint8_t* indices = static_cast<const uint8_t*>(inputs[2 + Extra]);
    for (uint32_t i = 0; i < count; ++i) {
        const float x = position[3 * i], y = position[3 * i + 1], z = position[3 * i + 2];
        const float* w = weights + 4 * i;
        const float* mj[4];
        // Looked up for all four joints, even those with weight 0, so unused indices pass through
        // the range guard too.
        for (int j = 0; j < 4; ++j)
            mj[j] = jointMatrix(block, indices[4 * i + j]);
        for (int r = 0; r < 3; ++r) {
            float p[4];
            // The position as joint j alone would place it. The translation is added second, in
            // the same order as in skinVector; another order could change the last bits and break
            // the match between the paths.
            for (int j = 0; j < 4; ++j)
                p[j] = ((mj[j][r] * x + mj[j][12 + r]) + mj[j][4 + r] * y) + mj[j][8 + r] * z;
            // The weights are used as given and should sum to 1. With weights 0.5, 0.5, 0, 0 and
            // joint results 2 and 4 this gives 2 + 1 = 3.
            outputFloats(outputs, 0)[3 * i + r] = ((p[1] * w[1] + p[0] * w[0]) + p[2] * w[2]) + p[3] * w[3];
        }
        for (int e = 0; e < Extra; ++e) {
            const float* n = inputFloats(inputs, 1 + e) + 3 * i;
            float* o = outputFloats(outputs, 1 + e) + 3 * i;
            const float nx = n[0], ny = n[1], nz = n[2];
            // Directions follow the first joint only, without blending or translation, so the
            // order of a vertex's joints matters for its normals and tangents.
            for (int r = 0; r < 3; ++r)
                o[r] = (mj[0][4 + r] * ny + mj[0][r] * nx) + mj[0][8 + r] * nz;
        }
    }
}

} // namespace

// Without direction streams the weights are input 1 and the indices input 2.
void skinPositions(const void* constants, uint32_t count, const void* const* inputs,
                   void* const* outputs, const PModifierKernelArgument&)
{
    skin<0>(constants, count, inputs, outputs);
}

// The normals are input 1, which moves the weights to input 2 and the indices to input 3.
void skinPositionsNormals(const void* constants, uint32_t count, const void* const* inputs,
                          void* const* outputs, const PModifierKernelArgument&)
{
    skin<1>(constants, count, inputs, outputs);
}

// Normals and tangents take inputs 1 and 2, so the weights are input 3 and the indices input 4.
void skinPositionsNormalsTangents(const void* constants, uint32_t count, const void* const* inputs,
                                  void* const* outputs, const PModifierKernelArgument&)
{
    skin<2>(constants, count, inputs, outputs);
}

// Adds up the diffuse light of four point lights per vertex and writes four floats. The light
// block stores all x, then all y, then all z, so that the vector path can load one coordinate of
// the four lights at once.
void lightVertices(const void* constants, uint32_t count, const void* const* inputs,
                   void* const* outputs, const PModifierKernelArgument&)
{
    const PLightBlock* block = static_cast<const PLightBlock*>(constants);
    const float* position = inputFloats(inputs, 0);
    const float* normal = inputFloats(inputs, 1);
    float* out = outputFloats(outputs, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const float px = position[3 * i], py = position[3 * i + 1], pz = position[3 * i + 2];
        const float nx = normal[3 * i], ny = normal[3 * i + 1], nz = normal[3 * i + 2];
        float s[4];
        for (int l = 0; l < 4; ++l) {
            const float dx = block->x[l] - px, dy = block->y[l] - py, dz = block->z[l] - pz;
            const float len2 = (dz * dz + dy * dy) + dx * dx;
            // Scales the direction to the light to unit length. Distance has no other effect, so a
            // light does not fade as it moves away.
            const float r = 1.0f / std::sqrt(len2);
            // This is the cosine of the angle only for normals of unit length; longer normals
            // brighten the vertex in proportion.
            const float cosine = ((r * dz) * nz + (r * dy) * ny) + (r * dx) * nx;
            s[l] = cosine > 0.0f ? cosine : 0.0f;   // a NaN (vertex at the light) gives 0
        }
        for (int c = 0; c < 4; ++c) {
            // No ambient term is added, so a vertex facing away from all four lights gets 0 in
            // each channel, the fourth included. The order of the sum is the one the vector path
            // uses.
            const float colour = ((s[2] * block->color[2][c] + s[3] * block->color[3][c]) + s[1] * block->color[1][c]) +
                                 s[0] * block->color[0][c];
            // Limits only the top: contributions of 0.8 and 0.6 add up to 1.4 and give 1. The
            // comparison is arranged so that a NaN also gives 1, as _mm_min_ps does in the vector
            // path.
            out[4 * i + c] = colour < 1.0f ? colour : 1.0f;
        }
    }
}

} // namespace VertexKernelsPlain

// ==== vector path ==================================================================================

#if ZEMA_VERTEX_KERNELS_SSE

namespace {

// The lane is a template parameter because the shuffle instruction needs a compile-time constant.
template <int L>
inline __m128 splat(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(L, L, L, L));
}

// x, y, z of a float3 element and an unspecified fourth lane: 16 bytes where the next element
// follows, three floats for the last one.
inline __m128 loadFloat3(const float* p, bool last)
{
    // Five elements take 60 bytes and the last begins at byte 48, so a 16-byte load there would
    // end at 64, past the array.
    return last ? _mm_setr_ps(p[0], p[1], p[2], 0.0f) : _mm_loadu_ps(p);
}

// Writes x, y, z; all but the last element may write their fourth lane over the next element,
// which is written afterwards.
inline void storeFloat3(float* p, __m128 v, bool last)
{
    if (!last) {
        _mm_storeu_ps(p, v);
        return;
    }
    // _mm_store_ps requires a 16-byte aligned address, which the output element need not have.
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v);
    std::memcpy(p, lanes, 3 * sizeof(float));
}

// One matrix as four column registers. The loads are unaligned, so the constants need no
// particular alignment.
struct Columns {
    __m128 c0, c1, c2, c3;
    explicit Columns(const float* m)
        : c0(_mm_loadu_ps(m)), c1(_mm_loadu_ps(m + 4)), c2(_mm_loadu_ps(m + 8)), c3(_mm_loadu_ps(m + 12))
    {
    }
};

// Takes the same streams as skin and must keep its order of operations, since the two are meant to
// give the same results.
template <int Extra>
void skinVector(const void* constants, uint32_t count, const void* const* inputs, void* const* outputs)
{
    const PJointBlock* block = static_cast<const PJointBlock*>(constants);
    const float* position = inputFloats(inputs, 0);
    const float* weights = inputFloats(inputs, 1 + Extra);
    const uint8_t* indices = static_cast<const uint8_t*>(inputs[2 + Extra]);
    float* outPosition = outputFloats(outputs, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const bool last = i + 1 == count;
        const __m128 p = loadFloat3(position + 3 * i, last);
        const __m128 x = splat<0>(p), y = splat<1>(p), z = splat<2>(p);
        // Each vertex has four weights, so the full load stays inside the array even for the last
        // one.
        const __m128 w = _mm_loadu_ps(weights + 4 * i);
        const uint8_t* k = indices + 4 * i;
        __m128 skinned[4];
        // Keeps the first joint's matrix for the direction streams below.
        const float* m0 = nullptr;
        for (int j = 0; j < 4; ++j) {
            const float* m = jointMatrix(block, k[j]);
            if (j == 0)
                m0 = m;
            const Columns c(m);
            // One addition chain computes all rows at once: the x term, the translation, the y
            // term, then the z term, as in the plain path.
            skinned[j] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(c.c0, x), c.c3), _mm_mul_ps(c.c1, y)),
                                    _mm_mul_ps(c.c2, z));
        }
        const __m128 result =
            _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(skinned[1], splat<1>(w)), _mm_mul_ps(skinned[0], splat<0>(w))),
                                  _mm_mul_ps(skinned[2], splat<2>(w))),
                       _mm_mul_ps(skinned[3], splat<3>(w)));
        // The fourth lane lands on the x of the next output position. Output and input must be
        // separate arrays, or that x would be overwritten before it is read.
        storeFloat3(outPosition + 3 * i, result, last);
        // Extra is known at compile time, so the version for positions alone does not load these
        // columns.
        if (Extra > 0) {
            const Columns c(m0);
            for (int e = 0; e < Extra; ++e) {
                const __m128 n = loadFloat3(inputFloats(inputs, 1 + e) + 3 * i, last);
                const __m128 rotated =
                    _mm_add_ps(_mm_add_ps(_mm_mul_ps(c.c1, splat<1>(n)), _mm_mul_ps(c.c0, splat<0>(n))),
                               _mm_mul_ps(c.c2, splat<2>(n)));
                storeFloat3(outputFloats(outputs, 1 + e) + 3 * i, rotated, last);
            }
        }
    }
}

} // namespace

void transformPointsToScreen(const void* constants, uint32_t count, const void* const* inputs,
                             void* const* outputs, const PModifierKernelArgument&)
{
    // Required here: count - 1 below would wrap to 4294967295 and index far outside the arrays.
    if (count == 0)
        return;
    const Columns c(static_cast<const float*>(constants));
    const float* in = inputFloats(inputs, 0);
    float* out = outputFloats(outputs, 0);
    // Stops before the last point, because each load also reads the first float of the following
    // one. With a single point the loop does not run.
    for (uint32_t i = 0; i + 1 < count; ++i) {
        const __m128 p = _mm_loadu_ps(in + 3 * i);
        const __m128 x = splat<0>(p), y = splat<1>(p), z = splat<2>(p);
        _mm_storeu_ps(out + 4 * i, _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, c.c0), _mm_mul_ps(y, c.c1)),
                                              _mm_add_ps(_mm_mul_ps(z, c.c2), c.c3)));
    }
    const uint32_t i = count - 1;
    // The last point is read one float at a time, which stays within its 12 bytes.
    const __m128 x = _mm_set1_ps(in[3 * i]), y = _mm_set1_ps(in[3 * i + 1]), z = _mm_set1_ps(in[3 * i + 2]);
    __m128 r;
    // The same rule as lastIsScalar in the plain path: counts divisible by four add the terms one
    // by one, others in pairs.
    if ((count & 3u) == 0)
        r = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(c.c0, x), _mm_mul_ps(c.c1, y)), _mm_mul_ps(c.c2, z)), c.c3);
    else
        r = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, c.c0), _mm_mul_ps(y, c.c1)), _mm_add_ps(_mm_mul_ps(z, c.c2), c.c3));
    // Output elements are four floats wide, so the full store fits for the last point as well.
    _mm_storeu_ps(out + 4 * i, r);
}

void transformPoints4ToScreen(const void* constants, uint32_t count, const void* const* inputs,
                              void* const* outputs, const PModifierKernelArgument&)
{
    const Columns c(static_cast<const float*>(constants));
    const float* in = inputFloats(inputs, 0);
    float* out = outputFloats(outputs, 0);
    for (uint32_t i = 0; i < count; ++i) {
        // Input elements are 16 bytes, so the last one needs no special case. Its fourth lane is
        // loaded but not used.
        const __m128 p = _mm_loadu_ps(in + 4 * i);
        _mm_storeu_ps(out + 4 * i,
                      _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(splat<1>(p), c.c1), _mm_mul_ps(splat<0>(p), c.c0)),
                                            _mm_mul_ps(splat<2>(p), c.c2)),
                                 c.c3));
    }
}

void transformNormals(const void* constants, uint32_t count, const void* const* inputs,
                      void* const* outputs, const PModifierKernelArgument&)
{
    const Columns c(static_cast<const float*>(constants));
    const float* in = inputFloats(inputs, 0);
    float* out = outputFloats(outputs, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const bool last = i + 1 == count;
        const __m128 n = loadFloat3(in + 3 * i, last);
        const __m128 r = _mm_add_ps(_mm_add_ps(_mm_mul_ps(splat<1>(n), c.c1), _mm_mul_ps(splat<0>(n), c.c0)),
                                    _mm_mul_ps(splat<2>(n), c.c2));
        // As with the skinned streams, the spare lane goes over the next output element, so the
        // normals cannot be transformed in place.
        storeFloat3(out + 3 * i, r, last);
    }
}

void skinPositions(const void* constants, uint32_t count, const void* const* inputs,
                   void* const* outputs, const PModifierKernelArgument&)
{
    skinVector<0>(constants, count, inputs, outputs);
}

void skinPositionsNormals(const void* constants, uint32_t count, const void* const* inputs,
                          void* const* outputs, const PModifierKernelArgument&)
{
    skinVector<1>(constants, count, inputs, outputs);
}

void skinPositionsNormalsTangents(const void* constants, uint32_t count, const void* const* inputs,
                                  void* const* outputs, const PModifierKernelArgument&)
{
    skinVector<2>(constants, count, inputs, outputs);
}

void lightVertices(const void* constants, uint32_t count, const void* const* inputs,
                   void* const* outputs, const PModifierKernelArgument&)
{
    const PLightBlock* block = static_cast<const PLightBlock*>(constants);
    // Here a lane stands for a light, not a coordinate: one vertex is worked out against all four
    // lights at once.
    const __m128 lx = _mm_loadu_ps(block->x), ly = _mm_loadu_ps(block->y), lz = _mm_loadu_ps(block->z);
    const __m128 c0 = _mm_loadu_ps(block->color[0]), c1 = _mm_loadu_ps(block->color[1]),
                 c2 = _mm_loadu_ps(block->color[2]), c3 = _mm_loadu_ps(block->color[3]);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const float* position = inputFloats(inputs, 0);
    const float* normal = inputFloats(inputs, 1);
    float* out = outputFloats(outputs, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const bool last = i + 1 == count;
        const __m128 p = loadFloat3(position + 3 * i, last);
        const __m128 n = loadFloat3(normal + 3 * i, last);
        // Each vertex coordinate is spread over the lanes, so lane l holds the difference to light
        // l.
        const __m128 dx = _mm_sub_ps(lx, splat<0>(p)), dy = _mm_sub_ps(ly, splat<1>(p)),
                     dz = _mm_sub_ps(lz, splat<2>(p));
        const __m128 len2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dz, dz), _mm_mul_ps(dy, dy)), _mm_mul_ps(dx, dx));
        // A fast estimate with about 12 bits of precision, which is why lighting can differ
        // slightly from the plain path. A length of 0 gives infinity, and infinity times 0 is the
        // NaN handled below.
        const __m128 r = _mm_rsqrt_ps(len2);
        __m128 s = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(r, dz), splat<2>(n)),
                                         _mm_mul_ps(_mm_mul_ps(r, dy), splat<1>(n))),
                              _mm_mul_ps(_mm_mul_ps(r, dx), splat<0>(n)));
        s = _mm_max_ps(s, zero);   // unordered compares give the second operand: a NaN becomes 0
        // Lane l of s is the factor of light l; spreading it scales that light's four colour
        // channels together.
        const __m128 colour = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(splat<2>(s), c2), _mm_mul_ps(splat<3>(s), c3)), _mm_mul_ps(splat<1>(s), c1)),
            _mm_mul_ps(splat<0>(s), c0));
        // The limit has to be the second operand, since _mm_min_ps returns that one for a NaN,
        // which gives 1 as in the plain path.
        _mm_storeu_ps(out + 4 * i, _mm_min_ps(colour, one));
    }
}

#else // no vector instructions: the plain path serves

// The kernel argument is not passed on because the plain version does not read it; the call relies
// on a default for it in the declaration.
void transformPointsToScreen(const void* constants, uint32_t count, const void* const* inputs,
                             void* const* outputs, const PModifierKernelArgument&)
{
    VertexKernelsPlain::transformPointsToScreen(constants, count, inputs, outputs);
}

void transformPoints4ToScreen(const void* constants, uint32_t count, const void* const* inputs,
                              void* const* outputs, const PModifierKernelArgument&)
{
    VertexKernelsPlain::transformPoints4ToScreen(constants, count, inputs, outputs);
}

void transformNormals(const void* constants, uint32_t count, const void* const* inputs,
                      void* const* outputs, const PModifierKernelArgument&)
{
    VertexKernelsPlain::transformNormals(constants, count, inputs, outputs);
}

void skinPositions(const void* constants, uint32_t count, const void* const* inputs,
                   void* const* outputs, const PModifierKernelArgument&)
{
    VertexKernelsPlain::skinPositions(constants, count, inputs, outputs);
}

void skinPositionsNormals(const void* constants, uint32_t count, const void* const* inputs,
                          void* const* outputs, const PModifierKernelArgument&)
{
    VertexKernelsPlain::skinPositionsNormals(constants, count, inputs, outputs);
}

void skinPositionsNormalsTangents(const void* constants, uint32_t count, const void* const* inputs,
                                  void* const* outputs, const PModifierKernelArgument&)
{
    VertexKernelsPlain::skinPositionsNormalsTangents(constants, count, inputs, outputs);
}

// In this build both names run the same code, so lighting agrees exactly too.
void lightVertices(const void* constants, uint32_t count, const void* const* inputs,
                   void* const* outputs, const PModifierKernelArgument&)
{
    VertexKernelsPlain::lightVertices(constants, count, inputs, outputs);
}

#endif

} // namespace ZEMA
