#pragma once

#include <cstdint>

// The converter's filter sums (SampleRateConverter.h) in vectors, built once
// per instruction set (VectorTargets.h).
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

} // namespace ZelFx::FirKernel
