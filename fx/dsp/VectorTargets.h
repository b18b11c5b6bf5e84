#pragma once

// The instruction sets the vector kernels of fx/dsp are built for, included
// before Highway by each kernel's source: AVX2 (with hardware fused
// multiply-add) where the CPU has it, and the build the compiler's own flags
// allow (NEON on ARM64). Other builds would gain nothing: feedback loops, not
// the vector width, set the pace of these kernels.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS                                                                       \
    (HWY_SSSE3 | HWY_SSE4 | HWY_AVX3 | HWY_AVX3_DL | HWY_SVE | HWY_SVE2 | HWY_SVE_256 |            \
     HWY_SVE2_128)
#endif
