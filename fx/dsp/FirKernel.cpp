// Built once per instruction set (VectorTargets.h names them): Highway compiles
// this file again for each.
#include "FirKernel.h"
#include "VectorTargets.h"

#include <cstring>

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

static_assert(group % patternLanes == 0, "each group starts a weight pattern afresh");

template <int64_t Stride>
void sumWith(float* sums, int64_t lanes, const float* weights, const float* base,
             const int32_t* offsets, int64_t taps, float gain)
{
    const D d;
    const V g = hn::Set(d, gain);
    for (int64_t t = 0; t < lanes; t += group)
    {
        V acc[vectors];
        for (int64_t v = 0; v < vectors; ++v)
            acc[v] = hn::Zero(d);
        for (int64_t k = 0; k < taps; ++k)
        {
            const float* x = base + offsets[k] + t;
            if constexpr (Stride == 1)
            {
                const V w = hn::Set(d, weights[k]);
                for (int64_t v = 0; v < vectors; ++v)
                    acc[v] = tapStep(acc[v], w, hn::LoadU(d, x + v * width));
            }
            else
            {
                const float* w = weights + k * Stride;
                for (int64_t v = 0; v < vectors; ++v)
                    acc[v] = tapStep(acc[v], hn::LoadU(d, w + (v * width) % Stride),
                                     hn::LoadU(d, x + v * width));
            }
        }
        for (int64_t v = 0; v < vectors; ++v)
            hn::StoreU(hn::Mul(acc[v], g), d, sums + t + v * width);
    }
}

void sumTaps(float* sums, int64_t lanes, const float* weights, int64_t stride, const float* base,
             const int32_t* offsets, int64_t taps, float gain)
{
    if (stride == patternLanes)
        sumWith<patternLanes>(sums, lanes, weights, base, offsets, taps, gain);
    else
        sumWith<1>(sums, lanes, weights, base, offsets, taps, gain);
}

// The frames as 64-bit words, a pair of lanes each, which the vectors move
// whole: loads of interleaved streams split them by phase, and at eight times
// the rate, where each of four streams holds two phases by turns, even and
// odd words part those.
template <int64_t Factor>
void splitWith(float* planes, int64_t planeStride, const float* run, int64_t frames)
{
    int64_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    using D64 = hn::ScalableTag<uint64_t>;
    using V64 = hn::Vec<D64>;
    const D64 d;
    constexpr int64_t n = static_cast<int64_t>(hn::MaxLanes(D64()));
    const auto* words = reinterpret_cast<const uint64_t*>(run);
    const auto plane = [&](int64_t r)
    { return reinterpret_cast<uint64_t*>(planes + r * planeStride); };
    for (; i + n <= frames; i += n)
        if constexpr (Factor == 2)
        {
            V64 v0, v1;
            hn::LoadInterleaved2(d, words + 2 * i, v0, v1);
            hn::StoreU(v0, d, plane(0) + i);
            hn::StoreU(v1, d, plane(1) + i);
        }
        else
        {
            V64 a[4], b[4];
            hn::LoadInterleaved4(d, words + Factor * i, a[0], a[1], a[2], a[3]);
            if constexpr (Factor == 4)
                for (int64_t q = 0; q < 4; ++q)
                    hn::StoreU(a[q], d, plane(q) + i);
            else
            {
                hn::LoadInterleaved4(d, words + Factor * i + 4 * n, b[0], b[1], b[2], b[3]);
                for (int64_t q = 0; q < 4; ++q)
                {
                    hn::StoreU(hn::ConcatEven(d, b[q], a[q]), d, plane(q) + i);
                    hn::StoreU(hn::ConcatOdd(d, b[q], a[q]), d, plane(q + 4) + i);
                }
            }
        }
#endif
    for (; i < frames; ++i)
        for (int64_t r = 0; r < Factor; ++r)
            std::memcpy(planes + r * planeStride + 2 * i, run + 2 * (i * Factor + r),
                        2 * sizeof(float));
}

void splitPhases(float* planes, int64_t planeStride, const float* run, int64_t frames,
                 int64_t factor)
{
    if (factor == 2)
        splitWith<2>(planes, planeStride, run, frames);
    else if (factor == 4)
        splitWith<4>(planes, planeStride, run, frames);
    else
        splitWith<8>(planes, planeStride, run, frames);
}

} // namespace ZelFx::FirKernel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ZelFx::FirKernel
{

HWY_EXPORT(sumTaps);
HWY_EXPORT(splitPhases);

void sumTaps(float* sums, int64_t lanes, const float* weights, int64_t stride, const float* base,
             const int32_t* offsets, int64_t taps, float gain) noexcept
{
    HWY_DYNAMIC_DISPATCH(sumTaps)(sums, lanes, weights, stride, base, offsets, taps, gain);
}

void splitPhases(float* planes, int64_t planeStride, const float* run, int64_t frames,
                 int64_t factor) noexcept
{
    HWY_DYNAMIC_DISPATCH(splitPhases)(planes, planeStride, run, frames, factor);
}

} // namespace ZelFx::FirKernel
#endif
