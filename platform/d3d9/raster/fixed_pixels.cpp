// The fused pixel path in 16-bit fixed point (see fixed_pixels.h).
//
// Four pixels of a block row share one 256-bit register, channels in memory order (blue, green,
// red, alpha) per pixel. A value v in 0..65535 stands for v / 65535, so unpacking a byte b is
// just pairing it with itself (b * 257) and multiplying two values is the high half of their
// product (one instruction). Texture coordinates stay in float, as the float path computes
// them; only the integer texel positions and the 16-bit weights leave it.
//
// The kernels themselves are in fixed_pixels_kernels.h, built here for AVX2 and in
// fixed_pixels_avx512.cpp for AVX-512; only the functions marked there carry those targets,
// everything else is built for the baseline processor. The level is chosen once, at the first
// draw, through a table of function pointers (not by the loader: its choosing functions run
// before the thread sanitizer's runtime is ready).
#include "fixed_pixels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "coverage.h"
#include "raster.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define RASTER_FIXED 1
#endif

namespace d3d9sw::raster {

namespace {

std::atomic<bool> g_fixedPixels{true};
std::atomic<bool> g_widePixels{true};
std::atomic<bool> g_pixels512{true};

}  // namespace

void setWidePixels(bool on)
{
    g_widePixels.store(on, std::memory_order_relaxed);
}

bool widePixels()
{
    return g_widePixels.load(std::memory_order_relaxed);
}

void set512BitPixels(bool on)
{
    g_pixels512.store(on, std::memory_order_relaxed);
}

void setFixedPointPixels(bool on)
{
    g_fixedPixels.store(on, std::memory_order_relaxed);
}

}  // namespace d3d9sw::raster

#ifndef RASTER_FIXED

namespace d3d9sw::raster {

bool fixedPixelsAvailable()
{
    return false;
}
bool pixels512Available()
{
    return false;
}
bool readsHalfTexels(const FastDraw&, bool)
{
    return false;
}

const char* pixelKernelLevel()
{
    return "baseline";
}

void fixedBlock(const DrawState&, const Triangle&, const float*, const TargetView&, int, int, uint32_t) {}
void fixedBand(const DrawState&, const Triangle&, const float*, const TargetView&, int, const int*, const uint32_t*, int) {}
void fixedTriangle(const DrawState&, const Triangle&, const float*, const TargetView&, int, int, int, int, int) {}
bool fixedPair(const DrawState&, const Triangle&, const Triangle&, const float*, const float*, const TargetView&, int, int, int,
               int, int)
{
    return false;
}
bool fixedDepthRows(const DrawState&, const TargetView&)
{
    return false;
}
void fixedDepthTriangle(const DrawState&, const Triangle&, const float*, const TargetView&, const TargetView&, int, int, int,
                        int)
{
}

}  // namespace d3d9sw::raster

#else

namespace d3d9sw::raster {

namespace {

struct Levels {
    bool avx2 = false, avx512 = false;
};

const Levels& levels()
{
    static const Levels found = [] {
        __builtin_cpu_init();
        Levels l;
        l.avx2 = __builtin_cpu_supports("avx2") != 0;
        l.avx512 = l.avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vl");
        // TW_D3D9_KERNEL lowers the level for benchmarks and tests (never raises it): avx512, avx2,
        // or anything else for the processors below AVX2.
        if (const char* forced = std::getenv("TW_D3D9_KERNEL")) {
            const bool keep512 = std::strcmp(forced, "avx512") == 0;
            const bool keep2 = keep512 || std::strcmp(forced, "avx2") == 0;
            l.avx512 = l.avx512 && keep512;
            l.avx2 = l.avx2 && keep2;
        }
        return l;
    }();
    return found;
}

const FixedKernels& kernels()
{
    return pixels512Available() ? avx512::kernels : levels().avx2 ? avx2::kernels : sse2::kernels;
}

}  // namespace

bool fixedPixelsAvailable()
{
    return g_fixedPixels.load(std::memory_order_relaxed);
}

bool pixels512Available()
{
    return levels().avx512 && g_pixels512.load(std::memory_order_relaxed);
}

bool readsHalfTexels(const FastDraw& f, bool blend)
{
    // the kernels' own conditions: a shared texel row at the weight one half, on the shortcuts
    if (!f.fixed || !f.textured || !f.linear || !f.wide) return false;
    if (!pixels512Available()) return true;
    // The 512-bit kernels draw the eights of the shapes they serve (no colour factor per pixel;
    // replaced or "over") in one window of sixteen texels without the entries. Clamped across,
    // on a texture at least sixteen wide, every eight of a row that steps at most 1.75 texels a
    // pixel fits a window; narrower, or wrapped across (the eights after one whose texel pair
    // wraps), they hand eights down to the narrower kernels, which read the entries.
    const bool serves512 = f.factor != FastDraw::Varying && (!blend || f.blendOver);
    return !serves512 || f.image.width < 16 || f.address[0] != D3DTADDRESS_CLAMP;
}

const char* pixelKernelLevel()
{
    return levels().avx512 ? "avx512" : levels().avx2 ? "avx2" : "baseline";
}

void fixedBlock(const DrawState& ds, const Triangle& t, const float* planes, const TargetView& target, int bx, int by,
                uint32_t mask)
{
    kernels().block(ds, t, planes, target, bx, by, mask);
}

void fixedBand(const DrawState& ds, const Triangle& t, const float* planes, const TargetView& target, int by,
               const int* blockX, const uint32_t* masks, int count)
{
    kernels().band(ds, t, planes, target, by, blockX, masks, count);
}

void fixedTriangle(const DrawState& ds, const Triangle& t, const float* planes, const TargetView& target, int minX,
                   int minY, int maxX, int maxY, int tileMaxX)
{
    kernels().triangle(ds, t, planes, target, minX, minY, maxX, maxY, tileMaxX);
}

bool fixedPair(const DrawState& ds, const Triangle& a, const Triangle& b, const float* planesA, const float* planesB,
               const TargetView& target, int minX, int minY, int maxX, int maxY, int tileMaxX)
{
    return kernels().pair(ds, a, b, planesA, planesB, target, minX, minY, maxX, maxY, tileMaxX);
}

bool fixedDepthRows(const DrawState& ds, const TargetView& depth)
{
    if (ds.stencil || !ds.depthTest || !ds.earlyDepth || !ds.fast.on || !ds.fast.fixed || !ds.fast.wide)
        return false;
    return depth.bits && depth.bytes == 4 &&
           (depth.format == D3DFMT_D24S8 || depth.format == D3DFMT_D24X8 || depth.format == D3DFMT_D24X4S4);
}

void fixedDepthTriangle(const DrawState& ds, const Triangle& t, const float* planes, const TargetView& target,
                        const TargetView& depth, int minX, int minY, int maxX, int maxY)
{
    kernels().depthTriangle(ds, t, planes, target, depth, minX, minY, maxX, maxY);
}

}  // namespace d3d9sw::raster

#define FX_ISA "avx2"
#define FX_KERNELS avx2
#include "fixed_pixels_kernels.h"

#endif
