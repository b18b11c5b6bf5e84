#pragma once

#include <cstdint>
#include <vector>

// Which build of the vector kernels of fx/dsp plays, for the whole plug-in:
// Highway's choice of the widest build this CPU runs (VectorTargets.h names
// them), which also decides the build of the processor's audio loop and
// whether the scalar fused multiply-adds take the instruction. Builds are
// Highway's target bits (HWY_AVX3, HWY_AVX2, HWY_SSE4, HWY_SSSE3, HWY_NEON,
// HWY_SCALAR).
//
// ZELFX_VECTOR_BUILD=avx512|avx2|sse4|ssse3|neon|scalar in the environment plays
// that build instead, where the CPU runs it: tests and benchmarks measure each
// build on one machine.
namespace ZelFx::VectorBuilds
{

// The build that plays.
int64_t playing() noexcept;

// Every build this binary has that the CPU runs, widest first; the last
// plays frame by frame.
std::vector<int64_t> here();

// Plays `build` from now on, in every component, or the CPU's choice again
// for 0. For tests and benchmarks, while nothing plays.
void force(int64_t build);

// The build force() was last given.
int64_t forced() noexcept;

// "AVX-512", "AVX2", "SSE4", "SSSE3", "NEON", "frame by frame".
const char* nameOf(int64_t build) noexcept;

// Whether the processor plays its x86-64-v3 audio loop: with the AVX2 and
// AVX-512 builds, which need the same instructions.
bool wideLoop() noexcept;

} // namespace ZelFx::VectorBuilds
