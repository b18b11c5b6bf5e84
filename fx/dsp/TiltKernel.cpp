// Built once per instruction set (VectorTargets.h names them): Highway compiles
// this file again for each.
#include "TiltKernel.h"
#include "Lanes.h"
#include "VectorTargets.h"

#include <cmath>
#include <cstdint>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fx/dsp/TiltKernel.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "fx/dsp/Formulas-inl.h"
#include "fx/dsp/VectorLanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace ZelFx::TiltKernel::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;
using ZelFx::HWY_NAMESPACE::shelfStep;
using ZelFx::HWY_NAMESPACE::VectorLanes;

#if HWY_TARGET == HWY_SCALAR
// One lane cannot hold the sections side by side: each channel runs through
// the sections frame by frame, as the tilt's own process() does.
void run(int sections, const float* half, const float* rest, float* x1, float* y1, float shelf,
         float gain, Stereo<float>* frames, int count)
{
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < count; ++i)
        {
            float& sample = channel == 0 ? frames[i].left : frames[i].right;
            float x = sample;
            for (int lane = channel; lane < 2 * sections; lane += 2)
                x = shelfStep<ScalarLanes>(x, half[lane], rest[lane], shelf, x1[lane], y1[lane]);
            sample = x * gain;
        }
}
#else
// The lanes of `newer` moved up by two, the top two lanes of `older` entering
// at the bottom.
template <class D> HWY_INLINE hn::Vec<D> shiftInTwo(D d, hn::Vec<D> older, hn::Vec<D> newer)
{
    constexpr size_t width = hn::MaxLanes(D());
#if HWY_TARGET == HWY_AVX3
    // One instruction across the whole register: this Highway has no
    // operation that moves lanes across its 128-bit blocks.
    if constexpr (width == 16)
    {
        (void)d;
        return hn::Vec<D>{_mm512_castsi512_ps(_mm512_alignr_epi32(
            _mm512_castps_si512(newer.raw), _mm512_castps_si512(older.raw), 14))};
    }
    else
#endif
        if constexpr (width == 8)
        return hn::CombineShiftRightBytes<8>(d, newer, hn::ConcatLowerUpper(d, newer, older));
    else
        return hn::CombineShiftRightBytes<8>(d, newer, older);
}

// At step t section k works on frame t - lag * k: its input is the output
// section k - 1 made `lag` steps earlier, so consecutive steps need not wait
// for each other, and the path through the shift between sections spreads
// over `lag` frames. Three steps pay where there are 32 vector registers to
// hold the outputs in flight; with AVX2's sixteen they would spill. Every lane
// does exactly one section's arithmetic. Sixteen lanes a vector with AVX-512
// where the sections' channels fill them, eight with AVX2, four with NEON.
//
// While the run fills and drains, the lanes of sections without a frame work
// on nothing that is kept: a section's memories are read back from x1s and
// y1s as it takes its first frame, and kept aside as it takes its last. Only
// the first of those touches the feedback between steps, which is what the
// run's length waits on.
template <int Sections>
void runSections(const float* half, const float* rest, float* x1s, float* y1s, float shelf,
                 float gain, Stereo<float>* frames, int count)
{
    using D = hn::CappedTag<float, 2 * Sections % 16 == 0 ? 16 : 8>;
    using V = hn::Vec<D>;
    constexpr int width = static_cast<int>(hn::MaxLanes(D()));
    constexpr int vectors = 2 * Sections / width;
    static_assert(2 * Sections % width == 0, "the sections' channels fill whole vectors");
    constexpr int lag = HWY_TARGET == HWY_AVX3 ? 3 : 2;
    const D d;
    const hn::RebindToSigned<D> di;
    // The coefficients' double lanes, where the build multiplies through
    // double, are made once for the run.
    typename VectorLanes<D>::Multiplier h[vectors];
    V r[vectors], x1[vectors], y1[vectors], x1Kept[vectors], y1Kept[vectors];
    // outs[l][v]: vector v's outputs of l steps before the current one.
    V outs[lag][vectors];
    // Each lane's frame offset: `lag` times its section.
    hn::Vec<decltype(di)> delay[vectors];
    for (int v = 0; v < vectors; ++v)
    {
        h[v] = typename VectorLanes<D>::Multiplier(hn::LoadU(d, half + width * v));
        r[v] = hn::LoadU(d, rest + width * v);
        x1[v] = hn::LoadU(d, x1s + width * v);
        y1[v] = hn::LoadU(d, y1s + width * v);
        x1Kept[v] = x1[v];
        y1Kept[v] = y1[v];
        for (int l = 0; l < lag; ++l)
            outs[l][v] = hn::Zero(d);
        delay[v] = hn::Mul(hn::Set(di, lag), hn::ShiftRight<1>(hn::Iota(di, width * v)));
    }
    const V shelfDelta = hn::Set(d, shelf);
    // The gain rides on the store of each output, in the steps' spare slots.
    const V outGain = hn::Set(d, gain);

    const int fill = lag * (Sections - 1);
    for (int t = 0; t < count + fill; ++t)
    {
        // The top two lanes hold frame t, which enters section 0.
        V in = hn::Zero(d);
        if (t < count)
            in = ZelFx::HWY_NAMESPACE::pairInEveryPair(d, &frames[t].left);
        V x[vectors];
        x[0] = shiftInTwo(d, in, outs[lag - 1][0]);
        for (int v = 1; v < vectors; ++v)
            x[v] = shiftInTwo(d, outs[lag - 1][v - 1], outs[lag - 1][v]);
        // Section t / lag takes its first frame now, section (t - count + 1) / lag its last.
        const bool first = t > 0 && t <= fill && t % lag == 0;
        const int sinceLast = t - (count - 1);
        const bool last = sinceLast >= 0 && sinceLast % lag == 0;
        // Unrolled, so that the vectors' memories stay in registers where
        // there are enough of them (SSE4's four vectors would otherwise go
        // through memory at every step).
#pragma GCC unroll 16
        for (int v = 0; v < vectors; ++v)
        {
            if (first)
            {
                const auto starting = hn::RebindMask(d, hn::Eq(delay[v], hn::Set(di, t)));
                x1[v] = hn::IfThenElse(starting, hn::LoadU(d, x1s + width * v), x1[v]);
                y1[v] = hn::IfThenElse(starting, hn::LoadU(d, y1s + width * v), y1[v]);
            }
            const V out = shelfStep<VectorLanes<D>>(x[v], h[v], r[v], shelfDelta, x1[v], y1[v]);
            for (int l = lag - 1; l > 0; --l)
                outs[l][v] = outs[l - 1][v];
            outs[0][v] = out;
            if (last)
            {
                const auto ending = hn::RebindMask(d, hn::Eq(delay[v], hn::Set(di, sinceLast)));
                x1Kept[v] = hn::IfThenElse(ending, x1[v], x1Kept[v]);
                y1Kept[v] = hn::IfThenElse(ending, y1[v], y1Kept[v]);
            }
        }
        if (t >= fill)
        {
            alignas(64) float out[width];
            hn::Store(hn::Mul(outs[0][vectors - 1], outGain), d, out);
            frames[t - fill] = {out[width - 2], out[width - 1]};
        }
    }
    for (int v = 0; v < vectors; ++v)
    {
        hn::StoreU(x1Kept[v], d, x1s + width * v);
        hn::StoreU(y1Kept[v], d, y1s + width * v);
    }
}

void run(int sections, const float* half, const float* rest, float* x1, float* y1, float shelf,
         float gain, Stereo<float>* frames, int count)
{
    switch (sections)
    {
    case 4:
        return runSections<4>(half, rest, x1, y1, shelf, gain, frames, count);
    case 8:
        return runSections<8>(half, rest, x1, y1, shelf, gain, frames, count);
    case 12:
        return runSections<12>(half, rest, x1, y1, shelf, gain, frames, count);
    case 16:
        return runSections<16>(half, rest, x1, y1, shelf, gain, frames, count);
    default:
        return;
    }
}

#endif

} // namespace ZelFx::TiltKernel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ZelFx::TiltKernel
{

HWY_EXPORT(run);

void run(int sections, const float* half, const float* rest, float* x1, float* y1, float shelf,
         float gain, Stereo<float>* frames, int count) noexcept
{
    HWY_DYNAMIC_DISPATCH(run)(sections, half, rest, x1, y1, shelf, gain, frames, count);
}

} // namespace ZelFx::TiltKernel
#endif
