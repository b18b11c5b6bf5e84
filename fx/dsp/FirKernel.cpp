// Built once per instruction set (VectorTargets.h names them): Highway compiles
// this file again for each.
#include "FirKernel.h"
#include "VectorTargets.h"

#include <cstring>
#include <type_traits>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fx/dsp/FirKernel.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "fx/dsp/Formulas-inl.h"
#include "fx/dsp/VectorLanes-inl.h"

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

// Frames in a row of lanes that the sums read from one place (see
// downSampleWith): a vector's where it holds more than two, else one.
constexpr int64_t rowFrames = width > 4 ? width / 2 : 1;
constexpr int64_t rowLanes = 2 * rowFrames;
static_assert(rowFrames <= maxRowFrames, "the callers leave room for each build's rows");

// sums[f] = (0 + w[0] * x[0][f] + w[1] * x[1][f] + ...) * gain in this order,
// each product rounded, for every lane f, where w[k] is weights[k] (Stride 1)
// or lane f % Stride of the pattern at weights + k * Stride, and x[k][f] is at
// base + offsets[k] + f / rowLanes * Spacing + f % rowLanes; lanes past
// `lanes`, up to the next whole group, are summed from whatever the sources
// hold there.
template <int64_t Stride, int64_t Spacing = rowLanes>
void sumWith(float* sums, int64_t lanes, const float* weights, const float* base,
             const int32_t* offsets, int64_t taps, float gain)
{
    const D d;
    const V g = hn::Set(d, gain);
    constexpr auto at = [](int64_t v)
    { return v * width / rowLanes * Spacing + v * width % rowLanes; };
    for (int64_t t = 0; t < lanes; t += group)
    {
        V acc[vectors];
        for (int64_t v = 0; v < vectors; ++v)
            acc[v] = hn::Zero(d);
        for (int64_t k = 0; k < taps; ++k)
        {
            const float* x = base + offsets[k] + t / rowLanes * Spacing;
            if constexpr (Stride == 1)
            {
                const V w = hn::Set(d, weights[k]);
                for (int64_t v = 0; v < vectors; ++v)
                    acc[v] = tapStep(acc[v], w, hn::LoadU(d, x + at(v)));
            }
            else
            {
                const float* w = weights + k * Stride;
                for (int64_t v = 0; v < vectors; ++v)
                    acc[v] = tapStep(acc[v], hn::LoadU(d, w + (v * width) % Stride),
                                     hn::LoadU(d, x + at(v)));
            }
        }
        for (int64_t v = 0; v < vectors; ++v)
            hn::StoreU(hn::Mul(acc[v], g), d, sums + t + v * width);
    }
}

// Channel c of a frame in every lane of the vector that starts at lane u of
// the frame's phases (c is u's parity, as it is of each lane after it): the
// pair in every pair of lanes, one load.
HWY_INLINE V frameLanes(const float* frame, int64_t u)
{
    const D d;
#if HWY_TARGET == HWY_SCALAR
    return hn::Set(d, frame[u % 2]);
#else
    (void)u;
    return ZelFx::HWY_NAMESPACE::pairInEveryPair(d, frame);
#endif
}

// Where a frame's phases fill whole vectors: each frame's pair is loaded
// once per tap into every lane, and Block frames share each tap's weights.
template <int64_t Factor, int64_t Block>
void upSampleFrames(float* run, const float* window, int64_t first, int64_t last,
                    const float* weights, int64_t taps, float gain)
{
    constexpr int64_t lanesPerFrame = 2 * Factor;
    constexpr int64_t perFrame = lanesPerFrame / width;
    const D d;
    const V g = hn::Set(d, gain);
    for (int64_t i = first; i + Block <= last; i += Block)
    {
        V acc[Block][perFrame];
        for (auto& frame : acc)
            for (V& a : frame)
                a = hn::Zero(d);
        for (int64_t k = 0; k < taps; ++k)
        {
            V w[perFrame];
            for (int64_t u = 0; u < perFrame; ++u)
                w[u] = hn::LoadU(d, weights + k * patternLanes + u * width);
            const float* x = window + 2 * (i + taps - 1 - k);
            // Hidden from the compiler, which would otherwise carry the
            // frames one tap shares with the next in registers and spend a
            // move across lanes on each, where a load with the broadcast
            // costs nothing but the load.
            asm("" : "+r"(x));
            for (int64_t b = 0; b < Block; ++b)
                for (int64_t u = 0; u < perFrame; ++u)
                    acc[b][u] = tapStep(acc[b][u], w[u], frameLanes(x + 2 * b, u * width));
        }
        for (int64_t b = 0; b < Block; ++b)
            for (int64_t u = 0; u < perFrame; ++u)
                hn::StoreU(hn::Mul(acc[b][u], g), d, run + (i + b) * lanesPerFrame + u * width);
    }
}

// Each frame of the window `Factor` times in a row, as 64-bit words: a
// vector of frames spread by lookups where a vector holds more than
// `Factor` of them, so the sums' loads meet stores of their own width; else
// each frame in every lane of a vector, stored until it fills its place.
template <int64_t Factor> void spreadFrames(float* spread, const float* frames, int64_t count)
{
    auto* out = reinterpret_cast<uint64_t*>(spread);
    int64_t w = 0;
    using Full = hn::ScalableTag<uint64_t>;
    constexpr int64_t full = static_cast<int64_t>(hn::MaxLanes(Full()));
    if constexpr (full > Factor)
    {
        const Full d;
        const auto* in = reinterpret_cast<const uint64_t*>(frames);
        int64_t lanes[Factor][full];
        for (int64_t m = 0; m < Factor; ++m)
            for (int64_t j = 0; j < full; ++j)
                lanes[m][j] = (m * full + j) / Factor;
        decltype(hn::SetTableIndices(d, lanes[0])) lookups[Factor];
        for (int64_t m = 0; m < Factor; ++m)
            lookups[m] = hn::SetTableIndices(d, lanes[m]);
        for (; w + full <= count; w += full)
        {
            const auto v = hn::LoadU(d, in + w);
            for (int64_t m = 0; m < Factor; ++m)
                hn::StoreU(hn::TableLookupLanes(v, lookups[m]), d, out + w * Factor + m * full);
        }
    }
    using D64 = hn::CappedTag<uint64_t, Factor>;
    const D64 d;
    constexpr int64_t n = static_cast<int64_t>(hn::MaxLanes(D64()));
    for (; w < count; ++w)
    {
        uint64_t pair;
        std::memcpy(&pair, frames + 2 * w, sizeof pair);
        const auto v = hn::Set(d, pair);
        for (int64_t k = 0; k < Factor; k += n)
            hn::StoreU(v, d, out + w * Factor + k);
    }
}

template <int64_t Factor>
void upSampleWith(float* run, const float* window, int64_t frames, const float* weights,
                  int64_t taps, float gain, float* spread)
{
    constexpr int64_t lanesPerFrame = 2 * Factor;
    if constexpr (width <= lanesPerFrame)
    {
        // Eight sums side by side, or a frame's phases where they need more.
        constexpr int64_t perFrame = lanesPerFrame / width;
        constexpr int64_t block = perFrame >= 8 ? 1 : 8 / perFrame;
        const int64_t whole = frames - frames % block;
        upSampleFrames<Factor, block>(run, window, 0, whole, weights, taps, gain);
        upSampleFrames<Factor, 1>(run, window, whole, frames, weights, taps, gain);
    }
    else
    {
        // A vector spans several frames: each frame's pair is laid out once
        // per phase, and every lane reads its own.
        spreadFrames<Factor>(spread, window, frames + taps - 1);
        int32_t offsets[maxUpTaps];
        for (int64_t k = 0; k < taps; ++k)
            offsets[k] = static_cast<int32_t>(lanesPerFrame * (taps - 1 - k));
        sumWith<patternLanes>(run, lanesPerFrame * frames, weights, spread, offsets, taps, gain);
    }
}

// Calls run(std::integral_constant<int64_t, factor>) for a factor of 2, 4 or
// 8, so that the loops know their stride between phases.
template <typename Run> void withFactor(int64_t factor, Run&& run)
{
    if (factor == 2)
        run(std::integral_constant<int64_t, 2>{});
    else if (factor == 4)
        run(std::integral_constant<int64_t, 4>{});
    else
        run(std::integral_constant<int64_t, 8>{});
}

void upSample(float* run, const float* window, int64_t frames, const float* weights, int64_t taps,
              int64_t factor, float gain, float* spread)
{
    withFactor(
        factor, [&](auto f)
        { upSampleWith<decltype(f)::value>(run, window, frames, weights, taps, gain, spread); });
}

// Frame i * Factor + r of `run` to entry i of plane r at planes + r *
// planeStride + 2 * i, for every i < frames and r < Factor: the frames split
// by phase. The frames as 64-bit words, a pair of lanes each, which the
// vectors move whole: loads of interleaved streams split them by phase, and
// at eight times the rate, where each of four streams holds two phases by
// turns, even and odd words part those.
template <int64_t Factor>
void splitPhases(float* planes, int64_t planeStride, const float* run, int64_t frames)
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

// Word w * Frames + g of the rows is word w + g * stride of the outputs,
// for w < count: Frames streams of 64-bit words interleaved.
template <int64_t Frames>
void layRows(float* rows, const float* outputs, int64_t stride, int64_t count)
{
    auto* out = reinterpret_cast<uint64_t*>(rows);
    const auto* in = reinterpret_cast<const uint64_t*>(outputs);
#if HWY_TARGET != HWY_SCALAR
    const hn::CappedTag<uint64_t, Frames> d;
    using W = hn::Vec<decltype(d)>;
    for (int64_t w = 0; w < count; w += Frames)
    {
        W a[Frames];
        for (int64_t g = 0; g < Frames; ++g)
            a[g] = hn::LoadU(d, in + w + g * stride);
        if constexpr (Frames == 4)
            hn::StoreInterleaved4(a[0], a[1], a[2], a[3], d, out + w * Frames);
        else
        {
            // A square of words turned over: splitting the even words
            // from the odd of each pair of vectors moves every word's
            // index one bit to the right, so as many splits as the index
            // has bits swap its row and column.
            for (int64_t bit = 1; bit < Frames; bit *= 2)
            {
                W b[Frames];
                for (int64_t m = 0; m < Frames / 2; ++m)
                {
                    b[m] = hn::ConcatEven(d, a[2 * m + 1], a[2 * m]);
                    b[m + Frames / 2] = hn::ConcatOdd(d, a[2 * m + 1], a[2 * m]);
                }
                for (int64_t g = 0; g < Frames; ++g)
                    a[g] = b[g];
            }
            for (int64_t g = 0; g < Frames; ++g)
                hn::StoreU(a[g], d, out + (w + g) * Frames);
        }
    }
#else
    (void)out, (void)in, (void)stride, (void)count;
#endif
}

// Where a vector holds more than two frames, the sums read rows of
// rowFrames frames: with a chunk cut in rowFrames parts of q frames, row (e,
// r) holds entries e, e + q, e + 2 q, ... of phase r, an entry being the
// output of that phase in a frame's window, and the rows lie in the order (e,
// r). Vector v of the sums, frames v, v + q, ..., then reads row (v + 1 + s,
// r) at tap s of phase r, every load whole and aligned, where loads one frame
// apart across the outputs crossed cache lines and the sums waited on them.
// With two frames to a vector the loads cross lines less often than the rows
// would cost: the outputs split by phase, and every tap reads a run of
// frames, as the sums one lane at a time do too.
template <int64_t Factor>
void downSampleWith(float* out, const float* before, float* run, int64_t frames,
                    const float* weights, int64_t tapsPerPhase, float* rows, float* sums)
{
    const int64_t q = (frames + rowFrames - 1) / rowFrames;
    int32_t offsets[maxDownTaps]{};
    const auto lay = [&](const auto& offset)
    {
        for (int64_t s = 0; s < tapsPerPhase; ++s)
            for (int64_t r = 0; r < Factor; ++r)
                offsets[s * Factor + r] = static_cast<int32_t>(offset(s, r));
    };
    // Times 1, which leaves a sum as it is.
    if constexpr (rowFrames == 1)
    {
        // Planes on whole lines, as long as the sums read.
        const int64_t planeStride = (2 * (tapsPerPhase + frames) + group + 15) / 16 * 16;
        splitPhases<Factor>(rows, planeStride, before, tapsPerPhase);
        splitPhases<Factor>(rows + 2 * tapsPerPhase, planeStride, run, frames);
        lay([&](int64_t s, int64_t r) { return r * planeStride + 2 * (1 + s); });
        sumWith<1>(sums, 2 * frames, weights, rows, offsets, tapsPerPhase * Factor, 1.0f);
    }
    else
    {
        float* const outputs = run - 2 * tapsPerPhase * Factor;
        std::memcpy(outputs, before,
                    static_cast<size_t>(2 * tapsPerPhase * Factor) * sizeof(float));
        layRows<rowFrames>(rows, outputs, q * Factor, (q + tapsPerPhase) * Factor);
        lay([](int64_t s, int64_t r) { return ((1 + s) * Factor + r) * rowLanes; });
        sumWith<1, Factor * rowLanes>(sums, rowLanes * q, weights, rows, offsets,
                                      tapsPerPhase * Factor, 1.0f);
    }
    for (int64_t g = 0; g < rowFrames; ++g)
        for (int64_t v = 0; v < q && v + g * q < frames; ++v)
            std::memcpy(out + 2 * (v + g * q), sums + v * rowLanes + 2 * g, 2 * sizeof(float));
}

void downSample(float* out, const float* before, float* run, int64_t frames, const float* weights,
                int64_t tapsPerPhase, int64_t factor, float* rows, float* sums)
{
    withFactor(factor,
               [&](auto f)
               {
                   downSampleWith<decltype(f)::value>(out, before, run, frames, weights,
                                                      tapsPerPhase, rows, sums);
               });
}

} // namespace ZelFx::FirKernel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ZelFx::FirKernel
{

HWY_EXPORT(upSample);
HWY_EXPORT(downSample);

void upSample(float* run, const float* window, int64_t frames, const float* weights, int64_t taps,
              int64_t factor, float gain, float* spread) noexcept
{
    HWY_DYNAMIC_DISPATCH(upSample)(run, window, frames, weights, taps, factor, gain, spread);
}

void downSample(float* out, const float* before, float* run, int64_t frames, const float* weights,
                int64_t tapsPerPhase, int64_t factor, float* rows, float* sums) noexcept
{
    HWY_DYNAMIC_DISPATCH(downSample)
    (out, before, run, frames, weights, tapsPerPhase, factor, rows, sums);
}

} // namespace ZelFx::FirKernel
#endif
