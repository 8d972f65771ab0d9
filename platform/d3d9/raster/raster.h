// The software device's drawing: what the device calls, and the settings tests and benchmarks
// may change.
//
// Draws and clears are recorded, not done at once: vertices are shaded and primitives set up and
// sorted into 64 x 64 pixel tiles when the application issues them; the tiles are drawn, each
// by one thread of a pool, on as many threads as the work is worth. With more than one thread, a
// batch holding several screens' work goes to the pool while the application records the next;
// the rest is drawn when something needs the pixels (Device::finishDrawing). Every tile takes its primitives and clears in the order
// they were issued, so the picture does not depend on the number of threads.
#pragma once

#include <cstdint>
#include <memory>

#include "device/d3d9_internal.h"

namespace d3d9sw::raster {

struct ShaderCode;

// The program in the interpreter's form, made when the shader object is created; null when it
// uses an instruction the interpreter does not run (draws with it then draw nothing).
std::shared_ptr<const ShaderCode> translateShaderTokens(const std::vector<DWORD>& tokens);

// Threads that draw tiles, the calling thread included (at least 1). The default is the
// machine's core count, or the TW_D3D9_THREADS environment variable when it is set.
void setThreadCount(unsigned threads);
unsigned threadCount();

// The fused pixel path runs in 16-bit fixed point where it can (the default); off, it runs in
// float. For tests and benchmarks that compare the two; draws recorded afterwards follow it.
void setFixedPointPixels(bool on);

// The fixed-point path takes eight pixels at a time wherever the texture is wrapped, and tests
// the depths of whole rows ahead of their pixels (the default); off, those draws go four pixels
// at a time behind the block-by-block depth stage. The pixels are the same either way; for tests
// and benchmarks that compare the two. Draws recorded afterwards follow it.
void setWidePixels(bool on);

// On processors with AVX-512, the fixed-point path runs its 512-bit kernels (the default); off,
// the AVX2 ones. The pixels are the same either way; for tests and benchmarks that compare the
// two. Draws drawn afterwards follow it.
void set512BitPixels(bool on);

// The processor level whose pixel kernels the device runs: "avx512", "avx2" or "baseline". The
// TW_D3D9_KERNEL environment variable, read once, lowers it to its value (for benchmarks and
// tests that measure or check a lower level on a newer processor).
const char* pixelKernelLevel();

// A batch wakes one helper thread for every this many pixels of its work (the pixels its triangles
// cover and a third of those its clears cover) and of the area of its tiles with work, as many as
// the pool has at most; 0 puts back the default, 256 K. Tests that must see small frames shared
// among threads set it lower.
void setPixelsPerHelper(uint64_t pixels);

// Pixel programs without flow control run in their decoded straight-line form (the default);
// off, every program runs through the interpreter. Results are the same either way; for tests
// and benchmarks that compare the two. Draws recorded afterwards follow it.
void setStraightPrograms(bool on);

}  // namespace d3d9sw::raster
