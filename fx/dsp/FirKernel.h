#pragma once

#include <cstdint>

// The converter's filter sums (SampleRateConverter.h) and its moves between
// phases in vectors, built once per instruction set (VectorTargets.h).
namespace ZelFx::FirKernel
{

// The most lanes a build sums at a time.
constexpr int64_t maxGroup = 128;

// sums[f] = 0 + w[0] * x[0][f] + w[1] * x[1][f] + ... in this order, each
// product rounded, for every lane f, where x[k] starts at base + offsets[k];
// lanes past `lanes`, up to the next multiple of maxGroup, may be summed from
// whatever the sources hold there and written to sums, so both must have room
// for them. In the build that plays (VectorBuilds.h).
void sumTaps(float* sums, int64_t lanes, const float* weights, const float* base,
             const int32_t* offsets, int64_t taps) noexcept;

// Lanes of an up-sampling tap's weights: one per lane of a frame's phases,
// 2 * factor of them, repeated to fill patternLanes.
constexpr int64_t patternLanes = 16;
constexpr int64_t maxUpTaps = 32;

// The up-sampling sums of `frames` frames in the order the effect plays
// them: lane (i * factor + p) * 2 + c of `run`, frame i's phase p in channel
// c, is (0 + w[0][q] * x[i + taps - 1] + w[1][q] * x[i + taps - 2] + ... +
// w[taps - 1][q] * x[i]) * gain in this order, each product rounded, where
// q = 2 * p + c, w[k] = weights + k * patternLanes and x[j] is channel c of
// frame j of `window` (left/right pairs, frames + taps - 1 of them). Factor
// 2, 4 or 8, up to maxUpTaps taps. The run must have room for maxGroup lanes
// past its end, and `spread` for 2 * factor * (frames + taps - 1) + maxGroup
// lanes, which builds whose vectors are wider than a frame's phases use.
void upSample(float* run, const float* window, int64_t frames, const float* weights, int64_t taps,
              int64_t factor, float gain, float* spread) noexcept;

// Frame i * factor + r of `run`, a pair of lanes, to entry i of plane r at
// planes + r * planeStride + 2 * i, for every i < frames and r < factor (2, 4
// or 8): the frames split by phase. In the build that plays.
void splitPhases(float* planes, int64_t planeStride, const float* run, int64_t frames,
                 int64_t factor) noexcept;

} // namespace ZelFx::FirKernel
