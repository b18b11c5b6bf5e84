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
    V r[vectors], x1[vectors], y1[vectors];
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
        // While the run fills and drains, sections without a frame keep their state.
        const bool allSections = t >= fill && t < count;
        // Unrolled, so that the vectors' memories stay in registers where
        // there are enough of them (SSE4's four vectors would otherwise go
        // through memory at every step).
#pragma GCC unroll 16
        for (int v = 0; v < vectors; ++v)
        {
            V x1Next = x1[v], y1Next = y1[v];
            const V out = shelfStep<VectorLanes<D>>(x[v], h[v], r[v], shelfDelta, x1Next, y1Next);
            for (int l = lag - 1; l > 0; --l)
                outs[l][v] = outs[l - 1][v];
            outs[0][v] = out;
            if (allSections)
            {
                x1[v] = x1Next;
                y1[v] = y1Next;
            }
            else
            {
                const auto frame = hn::Sub(hn::Set(di, t), delay[v]);
                const auto active = hn::RebindMask(
                    d, hn::And(hn::Gt(frame, hn::Set(di, -1)), hn::Lt(frame, hn::Set(di, count))));
                x1[v] = hn::IfThenElse(active, x1Next, x1[v]);
                y1[v] = hn::IfThenElse(active, y1Next, y1[v]);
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
        hn::StoreU(x1[v], d, x1s + width * v);
        hn::StoreU(y1[v], d, y1s + width * v);
    }
}

// Without the fused instruction each multiply-add goes through double lanes,
// and the step is bound by the instructions the core can issue, the moves
// between lanes dearest, rather than by its chains. There the sections lie
// strided, section v + j * vectors in pair j of vector v: each section's
// successor sits in the same lanes of the next vector, so only the last
// vector's outputs move at a step (up a pair, into the first) instead of
// every vector's. And the steps in which every section has a frame run in a
// function of their own, where the compiler keeps the state in registers.
// With the fused instruction runSections' one loop is the faster: GCC keeps
// AVX2's outputs in registers there, and not through the functions below.
constexpr bool throughDouble = !HWY_NATIVE_FMA;

// The state the sections carry from step to step: each vector's memories
// and its outputs of the last `Lag` steps (outs[l][v], l steps before the
// current one).
template <class V, int Vectors, int Lag> struct Memories
{
    V x1[Vectors], y1[Vectors];
    V outs[Lag][Vectors];
};

// What the steps read: the coefficients with their double lanes, the shelf,
// the output gain, and each lane's frame offset (`lag` times its section).
template <class D, int Vectors> struct Coefficients
{
    typename VectorLanes<D>::Multiplier h[Vectors];
    hn::Vec<D> r[Vectors];
    hn::Vec<D> shelf, gain;
    hn::Vec<hn::RebindToSigned<D>> delay[Vectors];
};

// Step t of a run of `count` frames, the sections strided. While the run
// fills and drains (`filling`), sections without a frame keep their state.
template <class D, int Vectors, int Lag>
HWY_INLINE void stridedStep(D d, Memories<hn::Vec<D>, Vectors, Lag>& m,
                            const Coefficients<D, Vectors>& c, Stereo<float>* frames, int count,
                            int fill, int t, bool filling)
{
    using V = hn::Vec<D>;
    const hn::RebindToSigned<D> di;
    // The top two lanes hold frame t, which enters section 0.
    V in = hn::Zero(d);
    if (t < count)
        in = ZelFx::HWY_NAMESPACE::pairInEveryPair(d, &frames[t].left);
    V x[Vectors];
    x[0] = shiftInTwo(d, in, m.outs[Lag - 1][Vectors - 1]);
    for (int v = 1; v < Vectors; ++v)
        x[v] = m.outs[Lag - 1][v - 1];
#pragma GCC unroll 16
    for (int v = 0; v < Vectors; ++v)
    {
        V x1Next = m.x1[v], y1Next = m.y1[v];
        const V out = shelfStep<VectorLanes<D>>(x[v], c.h[v], c.r[v], c.shelf, x1Next, y1Next);
        for (int l = Lag - 1; l > 0; --l)
            m.outs[l][v] = m.outs[l - 1][v];
        m.outs[0][v] = out;
        if (!filling)
        {
            m.x1[v] = x1Next;
            m.y1[v] = y1Next;
        }
        else
        {
            const auto frame = hn::Sub(hn::Set(di, t), c.delay[v]);
            const auto active = hn::RebindMask(
                d, hn::And(hn::Gt(frame, hn::Set(di, -1)), hn::Lt(frame, hn::Set(di, count))));
            m.x1[v] = hn::IfThenElse(active, x1Next, m.x1[v]);
            m.y1[v] = hn::IfThenElse(active, y1Next, m.y1[v]);
        }
    }
    if (t >= fill)
    {
        const V out = hn::Mul(m.outs[0][Vectors - 1], c.gain);
#if HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_SSSE3
        // One store: Highway's upper half would first move it between halves.
        _mm_storeh_pi(reinterpret_cast<__m64*>(&frames[t - fill].left), out.raw);
#else
        constexpr int width = static_cast<int>(hn::MaxLanes(D()));
        alignas(64) float lanes[width];
        hn::Store(out, d, lanes);
        frames[t - fill] = {lanes[width - 2], lanes[width - 1]};
#endif
    }
}

// The steps in which every section has a frame, on a copy of the state.
template <class D, int Vectors, int Lag>
HWY_NOINLINE void stridedSteadySteps(D d, Memories<hn::Vec<D>, Vectors, Lag>& memories,
                                     const Coefficients<D, Vectors>& c, Stereo<float>* frames,
                                     int count, int fill)
{
    auto m = memories;
    for (int t = fill; t < count; ++t)
        stridedStep(d, m, c, frames, count, fill, t, false);
    memories = m;
}

// runSections with the sections strided.
template <int Sections>
void runStridedSections(const float* half, const float* rest, float* x1s, float* y1s, float shelf,
                        float gain, Stereo<float>* frames, int count)
{
    using D = hn::CappedTag<float, 2 * Sections % 16 == 0 ? 16 : 8>;
    constexpr int width = static_cast<int>(hn::MaxLanes(D()));
    constexpr int vectors = 2 * Sections / width;
    static_assert(2 * Sections % width == 0, "the sections' channels fill whole vectors");
    constexpr int lag = 2;
    const D d;
    const hn::RebindToSigned<D> di;
    // Lane l of vector v holds the channel at entry(v, l) of the callers'
    // arrays, which lie in the sections' order.
    constexpr auto entry = [](int v, int l) { return 2 * (v + vectors * (l / 2)) + l % 2; };
    alignas(64) float laid[4][2 * Sections];
    const float* const from[4] = {half, rest, x1s, y1s};
    for (int a = 0; a < 4; ++a)
        for (int v = 0; v < vectors; ++v)
            for (int l = 0; l < width; ++l)
                laid[a][width * v + l] = from[a][entry(v, l)];
    Coefficients<D, vectors> c;
    Memories<hn::Vec<D>, vectors, lag> m;
    for (int v = 0; v < vectors; ++v)
    {
        c.h[v] = typename VectorLanes<D>::Multiplier(hn::Load(d, laid[0] + width * v));
        c.r[v] = hn::Load(d, laid[1] + width * v);
        m.x1[v] = hn::Load(d, laid[2] + width * v);
        m.y1[v] = hn::Load(d, laid[3] + width * v);
        for (int l = 0; l < lag; ++l)
            m.outs[l][v] = hn::Zero(d);
        const auto section = hn::Add(
            hn::Set(di, v), hn::Mul(hn::Set(di, vectors), hn::ShiftRight<1>(hn::Iota(di, 0))));
        c.delay[v] = hn::Mul(hn::Set(di, lag), section);
    }
    c.shelf = hn::Set(d, shelf);
    c.gain = hn::Set(d, gain);

    const int fill = lag * (Sections - 1);
    int t = 0;
    for (; t < fill; ++t)
        stridedStep(d, m, c, frames, count, fill, t, true);
    if (t < count)
    {
        stridedSteadySteps(d, m, c, frames, count, fill);
        t = count;
    }
    for (; t < count + fill; ++t)
        stridedStep(d, m, c, frames, count, fill, t, true);
    for (int v = 0; v < vectors; ++v)
    {
        hn::Store(m.x1[v], d, laid[2] + width * v);
        hn::Store(m.y1[v], d, laid[3] + width * v);
    }
    for (int v = 0; v < vectors; ++v)
        for (int l = 0; l < width; ++l)
        {
            x1s[entry(v, l)] = laid[2][width * v + l];
            y1s[entry(v, l)] = laid[3][width * v + l];
        }
}

template <int Sections>
void runFor(const float* half, const float* rest, float* x1, float* y1, float shelf, float gain,
            Stereo<float>* frames, int count)
{
    if constexpr (throughDouble)
        runStridedSections<Sections>(half, rest, x1, y1, shelf, gain, frames, count);
    else
        runSections<Sections>(half, rest, x1, y1, shelf, gain, frames, count);
}

void run(int sections, const float* half, const float* rest, float* x1, float* y1, float shelf,
         float gain, Stereo<float>* frames, int count)
{
    switch (sections)
    {
    case 4:
        return runFor<4>(half, rest, x1, y1, shelf, gain, frames, count);
    case 8:
        return runFor<8>(half, rest, x1, y1, shelf, gain, frames, count);
    case 12:
        return runFor<12>(half, rest, x1, y1, shelf, gain, frames, count);
    case 16:
        return runFor<16>(half, rest, x1, y1, shelf, gain, frames, count);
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
