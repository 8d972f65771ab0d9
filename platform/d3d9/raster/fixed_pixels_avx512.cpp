// The fixed-point pixel kernels for processors with AVX-512 (F, BW, VL): the same kernels as the
// AVX2 build, with rows of eight pixels in one 512-bit register (see fixed_pixels.h).
#if defined(__x86_64__) && defined(__GNUC__)
// GCC 12's 512-bit intrinsics start their results from a deliberately undefined register, which
// its flow analysis then reports as maybe uninitialised once inlined here.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define FX_ISA "avx2,avx512f,avx512bw,avx512vl"
#define FX_KERNELS avx512
#define FX_512 1
#include "fixed_pixels_kernels.h"
#endif
