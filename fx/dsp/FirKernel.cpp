// Built once per instruction set (VectorTargets.h names them): Highway compiles
// this file again for each.
#include "FirKernel.h"
#include "VectorTargets.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fx/dsp/FirKernel.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "fx/dsp/Formulas-inl.h"

HWY_BEFORE_NAMESPACE();
namespace ZelFx::FirKernel::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;
using ZelFx::HWY_NAMESPACE::tapStep;

// Whole registers: sixteen lanes with AVX-512, eight with AVX2, four with
// SSE4, SSSE3 and NEON, one where there is no vector build.
using D = hn::ScalableTag<float>;
using V = hn::Vec<D>;
constexpr int64_t width = static_cast<int64_t>(hn::MaxLanes(D()));
// Independent additions per tap hide the adder's latency: eight registers of
// lanes at a time, thirty-two single lanes, which the compiler may still
// vectorise with the baseline's instructions.
constexpr int64_t vectors = width == 1 ? 32 : 8;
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
                acc[v] = tapStep(acc[v], w, hn::LoadU(d, x + v * width));
        }
        for (int64_t v = 0; v < vectors; ++v)
            hn::StoreU(acc[v], d, sums + t + v * width);
    }
}

} // namespace ZelFx::FirKernel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ZelFx::FirKernel
{

HWY_EXPORT(sumTaps);

void sumTaps(float* sums, int64_t lanes, const float* weights, const float* base,
             const int32_t* offsets, int64_t taps) noexcept
{
    HWY_DYNAMIC_DISPATCH(sumTaps)(sums, lanes, weights, base, offsets, taps);
}

} // namespace ZelFx::FirKernel
#endif
