#pragma once

#include <cstdint>

// The converter's filter sums (SampleRateConverter.h) and its moves between
// phases in vectors, built once per instruction set (VectorTargets.h).
namespace ZelFx::FirKernel
{

// The most lanes a build sums at a time.
constexpr int64_t maxGroup = 128;

// Lanes of a weight pattern: a tap may give each lane of a run its own
// weight, repeating every patternLanes lanes.
constexpr int64_t patternLanes = 16;

// sums[f] = (0 + w[0][f] * x[0][f] + w[1][f] * x[1][f] + ...) * gain in this
// order, each product rounded, for every lane f, where x[k] starts at base +
// offsets[k] and w[k][f] = weights[k * stride + f % stride], with a stride of
// 1 (one weight per tap) or patternLanes; lanes past `lanes`, up to the next
// multiple of maxGroup, may be summed from whatever the sources hold there and
// written to sums, so both must have room for them. In the build that plays
// (VectorBuilds.h).
void sumTaps(float* sums, int64_t lanes, const float* weights, int64_t stride, const float* base,
             const int32_t* offsets, int64_t taps, float gain) noexcept;

// Frame i * factor + r of `run`, a pair of lanes, to entry i of plane r at
// planes + r * planeStride + 2 * i, for every i < frames and r < factor (2, 4
// or 8): the frames split by phase. In the build that plays.
void splitPhases(float* planes, int64_t planeStride, const float* run, int64_t frames,
                 int64_t factor) noexcept;

} // namespace ZelFx::FirKernel
