#pragma once

// The instruction sets the vector kernels of fx/dsp are built for, included
// before Highway by each kernel's source and by VectorBuilds.cpp: AVX-512,
// AVX2 (with hardware fused multiply-add), SSE4 (SSE4.2 with AES and CLMUL)
// and SSSE3 where the CPU has them, one lane at a time (frame by frame) on
// x86-64 CPUs older still. AVX-512 pays in the converter's filter sums, which
// are bound by their number of lanes; the feedback loops of the other kernels
// run as they do with AVX2. ARM64 CPUs all have NEON, its one build.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_AVX3_DL | HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128)
#endif
#if defined(__aarch64__) && !defined(HWY_COMPILE_ONLY_STATIC)
#define HWY_COMPILE_ONLY_STATIC 1
#endif
