#pragma once

#include <cstdint>

// The converter's filter sums (SampleRateConverter.h) and its moves between
// phases in vectors, built once per instruction set (VectorTargets.h).
namespace ZelFx::FirKernel
{

// The most lanes a build sums at a time.
constexpr int64_t maxGroup = 128;

// The most taps of the down-sampling sums.
constexpr int64_t maxDownTaps = 192;

// The most frames a build lays in one row of the down-sampling sums.
constexpr int64_t maxRowFrames = 8;

// Lanes of downSample's rows for up to `runLength` outputs a chunk, at most
// `factor` times the rate with `tapsPerPhase` taps per phase, and the rows
// the sums read past them to fill their last group of eight vectors.
constexpr int64_t rowsLength(int64_t runLength, int64_t factor, int64_t tapsPerPhase)
{
    return 2 * (runLength + factor * maxRowFrames * (tapsPerPhase + 8));
}

// Frames of the outputs past the chunk's that downSample may read.
constexpr int64_t outputSlack = maxRowFrames * (maxRowFrames + 1);

// The down-sampling sums of `frames` host frames at `factor` (2, 4 or 8)
// times the rate: out[2 * i + c] is 0 + w[0] * y[0] + w[1] * y[1] + ... in
// this order, each product rounded, where tap j = s * factor + r, of
// tapsPerPhase * factor, reads channel c of output (i + 1 + s) * factor + r
// of the chunk's window: the tapsPerPhase * factor outputs `before` it, then
// the chunk's own, `run` (left/right pairs, each). The kernel may copy
// `before` into the room for it just before `run`, and read outputSlack
// frames past the run, which may hold anything. `rows` is working space for
// rowsLength lanes, `sums` for 2 * frames + 2 * maxGroup. In the build that
// plays.
void downSample(float* out, const float* before, float* run, int64_t frames, const float* weights,
                int64_t tapsPerPhase, int64_t factor, float* rows, float* sums) noexcept;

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

} // namespace ZelFx::FirKernel
