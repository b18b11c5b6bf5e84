// Built once per instruction set (VectorTargets.h names them): Highway compiles
// this file again for each.
#include "FirKernel.h"
#include "VectorBuilds.h"
#include "VectorTargets.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fx/dsp/FirKernel.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#if HWY_TARGET != HWY_SCALAR
HWY_BEFORE_NAMESPACE();
namespace ZelFx::FirKernel::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::CappedTag<float, 8>;
using V = hn::Vec<D>;
constexpr int64_t width = static_cast<int64_t>(hn::MaxLanes(D()));
constexpr int64_t group = 64;
// Sixty-four lanes are eight AVX2 registers: eight independent additions per
// tap hide the adder's latency.
constexpr int64_t vectors = group / width;

void sumTaps(float* sums, int64_t lanes, const float* weights, const float* base,
             const int32_t* offsets, int64_t taps)
{
    const D d;
    for (int64_t t = 0; t < lanes; t += group)
    {
        V acc[vectors];
        for (int64_t v = 0; v < vectors; ++v)
            acc[v] = hn::Zero(d);
        for (int64_t k = 0; k < taps; ++k)
        {
            const V w = hn::Set(d, weights[k]);
            const float* x = base + offsets[k] + t;
            for (int64_t v = 0; v < vectors; ++v)
                acc[v] = hn::Add(acc[v], hn::Mul(w, hn::LoadU(d, x + v * width)));
        }
        for (int64_t v = 0; v < vectors; ++v)
            hn::StoreU(acc[v], d, sums + t + v * width);
    }
}

} // namespace ZelFx::FirKernel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#endif

#if HWY_ONCE
namespace ZelFx::FirKernel
{

void sumTaps(float* sums, int64_t lanes, const float* weights, const float* base,
             const int32_t* offsets, int64_t taps) noexcept
{
#if HWY_TARGETS & HWY_AVX2
    if (VectorBuilds::chosen() == VectorBuilds::Build::Avx2)
        return N_AVX2::sumTaps(sums, lanes, weights, base, offsets, taps);
#endif
#if HWY_STATIC_TARGET != HWY_SCALAR
    HWY_STATIC_DISPATCH(sumTaps)(sums, lanes, weights, base, offsets, taps);
#endif
}

} // namespace ZelFx::FirKernel
#endif
