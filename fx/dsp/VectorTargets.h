#pragma once

// The instruction sets the vector kernels of fx/dsp are built for, included
// before Highway by each kernel's source: AVX2 (with hardware fused
// multiply-add) and AVX-512 where the CPU has them, and the build the
// compiler's own flags allow (NEON on ARM64). AVX-512 pays in the converter's
// filter sums, which are bound by their number of lanes; the feedback loops
// of the other kernels run as they do with AVX2.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS                                                                       \
    (HWY_SSSE3 | HWY_SSE4 | HWY_AVX3_DL | HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128)
#endif
