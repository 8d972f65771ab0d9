// The fixed-point pixel kernels for processors without AVX2: the same kernels as the AVX2 build,
// each 256-bit value a pair of SSE2 registers (fixed_pixels_sse2.h), the same pixels bit for bit.
#if defined(__x86_64__) && defined(__GNUC__)
#define FX_ISA "sse2"
#define FX_KERNELS sse2
#define FX_SSE2 1
#include "fixed_pixels_kernels.h"
#endif
