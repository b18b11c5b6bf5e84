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

// Whole registers: sixteen lanes with AVX-512, eight with AVX2, four with NEON.
using D = hn::ScalableTag<float>;
using V = hn::Vec<D>;
constexpr int64_t width = static_cast<int64_t>(hn::MaxLanes(D()));
// Eight registers of lanes at a time: eight independent additions per tap
// hide the adder's latency.
constexpr int64_t vectors = 8;
constexpr int64_t group = vectors * width;
static_assert(group <= maxGroup, "the callers leave room for whole groups");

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

void sumTaps(VectorBuilds::Build build, float* sums, int64_t lanes, const float* weights,
             const float* base, const int32_t* offsets, int64_t taps) noexcept
{
    switch (build)
    {
#if HWY_TARGETS & HWY_AVX3
    case VectorBuilds::Build::Avx512:
        return N_AVX3::sumTaps(sums, lanes, weights, base, offsets, taps);
#endif
#if HWY_TARGETS & HWY_AVX2
    case VectorBuilds::Build::Avx2:
        return N_AVX2::sumTaps(sums, lanes, weights, base, offsets, taps);
#endif
#if HWY_STATIC_TARGET != HWY_SCALAR
    case VectorBuilds::Build::Static:
        return HWY_STATIC_DISPATCH(sumTaps)(sums, lanes, weights, base, offsets, taps);
#endif
    default:
        return;
    }
}

} // namespace ZelFx::FirKernel
#endif
