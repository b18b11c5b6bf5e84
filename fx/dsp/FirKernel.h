#pragma once

#include <cstdint>

// The converter's filter sums (SampleRateConverter.h) in vectors, built once
// per instruction set (VectorTargets.h).
namespace ZelFx::FirKernel
{

// sums[f] = 0 + w[0] * x[0][f] + w[1] * x[1][f] + ... in this order, each
// product rounded, for every lane f, where x[k] starts at base + offsets[k];
// sixty-four lanes at a time: lanes past `lanes`, up to the next multiple of
// 64, are summed from whatever the sources hold there and written to sums, so
// both must have room for them. Only where a vector build runs (VectorBuilds::available()).
void sumTaps(float* sums, int64_t lanes, const float* weights, const float* base,
             const int32_t* offsets, int64_t taps) noexcept;

} // namespace ZelFx::FirKernel
