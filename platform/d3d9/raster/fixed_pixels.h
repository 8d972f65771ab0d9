// The fused pixel path in fixed point: texel x factor, blended into an 8-bit BGRA target, with
// every channel in a 16-bit lane (0..65535 standing for 0..1; a byte b is b * 257). Texels are
// unpacked, filtered, modulated and blended four pixels to a register; when the four pixels of
// a block row read one pair of texel rows, the texels come in as two row loads instead of one
// gather per texel.
//
// It gives the float path's result within one unit per channel, as long as every factor stays
// within 0..1 (FastDraw::fixed, Triangle::fixedOk say when). It is built for AVX2 and, on pairs
// of SSE2 registers, for processors without it. With AVX-512 (F, BW, VL), rows of eight pixels go
// through one 512-bit register each, row ends under a lane mask. Every level gives the same pixels
// bit for bit.
#pragma once

#include <cstdint>

#include "renderer.h"

namespace d3d9sw::raster {

// The processor can run the fixed-point path and it is not switched off (setFixedPointPixels).
bool fixedPixelsAvailable();
// setWidePixels' choice.
bool widePixels();
// The processor has the 512-bit kernels and they are not switched off (set512BitPixels).
bool pixels512Available();

// Whether the kernels that will draw f (blended or not) may read its texture's half-filtered
// texels (HalfTexels): linear, fixed point, with the shortcuts, and on the kernels below 512 bits
// or in a shape the 512-bit kernels hand down to them. A draw that cannot read them does not
// build them. The pixels are the same either way: the entries only save filtering.
bool readsHalfTexels(const FastDraw& f, bool blend);

// Draws the covered pixels (mask: lane = 4 y + x) of one 4 x 4 block at (bx, by).
void fixedBlock(const DrawState& ds, const Triangle& t, const float* planes, const TargetView& target, int bx, int by,
                uint32_t mask);
// Draws the covered pixels of several blocks of the band of rows by..by + 3 (blockX: their
// columns; masks: as fixedBlock's), each exactly as fixedBlock would, with the draw's values
// prepared once for all of them.
void fixedBand(const DrawState& ds, const Triangle& t, const float* planes, const TargetView& target, int by,
               const int* blockX, const uint32_t* masks, int count);
// Draws the triangle's pixels within minX..maxX, minY..maxY (a tile, inclusive): for draws
// without a depth or stencil stage. tileMaxX: the last column of the tile this thread draws
// (pixels up to it may be read and written back unchanged).
void fixedTriangle(const DrawState& ds, const Triangle& t, const float* planes, const TargetView& target, int minX,
                   int minY, int maxX, int maxY, int tileMaxX);
// Draws the pixels minX..maxX, minY..maxY (inclusive, within a tile) of the rectangle that
// triangles a and b split along a diagonal (Triangle::pairsWithPrevious), for draws without a
// depth or stencil stage: the same pixels as fixedTriangle gives each. False (nothing drawn) when
// that cannot be promised, as when the two map the texture differently across a row.
bool fixedPair(const DrawState& ds, const Triangle& a, const Triangle& b, const float* planesA, const float* planesB,
               const TargetView& target, int minX, int minY, int maxX, int maxY, int tileMaxX);
// The draw's depth stage is a depth test (and perhaps write) on a buffer of 24-bit depths, with
// no stencil, ahead of the fixed-point pixels: fixedDepthTriangle serves it.
bool fixedDepthRows(const DrawState& ds, const TargetView& depth);
// As fixedTriangle behind that depth stage: each row's depths tested (and written) first, then
// its passing pixels drawn; the same depths and pixels as the block stage and fixedBand give.
void fixedDepthTriangle(const DrawState& ds, const Triangle& t, const float* planes, const TargetView& target,
                        const TargetView& depth, int minX, int minY, int maxX, int maxY);

// The kernels of one processor level (fixed_pixels_kernels.h), chosen once at the first draw.
struct FixedKernels {
    void (*block)(const DrawState&, const Triangle&, const float*, const TargetView&, int, int, uint32_t);
    void (*band)(const DrawState&, const Triangle&, const float*, const TargetView&, int, const int*, const uint32_t*, int);
    void (*triangle)(const DrawState&, const Triangle&, const float*, const TargetView&, int, int, int, int, int);
    bool (*pair)(const DrawState&, const Triangle&, const Triangle&, const float*, const float*, const TargetView&, int, int,
                 int, int, int);
    void (*depthTriangle)(const DrawState&, const Triangle&, const float*, const TargetView&, const TargetView&, int, int,
                          int, int);
};
namespace avx2 {
extern const FixedKernels kernels;
}
namespace avx512 {
extern const FixedKernels kernels;
}
namespace sse2 {
extern const FixedKernels kernels;
}

}  // namespace d3d9sw::raster
