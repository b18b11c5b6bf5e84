// Built once per instruction set (VectorTargets.h names them): Highway compiles
// this file again for each.
#include "TiltKernel.h"
#include "VectorBuilds.h"
#include "VectorTargets.h"

#include <cmath>
#include <cstdint>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fx/dsp/TiltKernel.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

// One lane per vector (the fallback of compilers without a portable vector
// build) cannot hold the sections side by side; there the tilt runs frame by
// frame instead.
#if HWY_TARGET != HWY_SCALAR
HWY_BEFORE_NAMESPACE();
namespace ZelFx::TiltKernel::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// Eight lanes with AVX2, four with NEON.
using D = hn::CappedTag<float, 8>;
using V = hn::Vec<D>;
constexpr int width = static_cast<int>(hn::MaxLanes(D()));

// mul * x + add with one rounding; lane by lane where the target has no
// fused instruction.
HWY_INLINE V fusedMulAdd(V mul, V x, V add)
{
#if HWY_NATIVE_FMA
    return hn::MulAdd(mul, x, add);
#else
    const D d;
    alignas(32) float m[width], a[width], s[width];
    hn::Store(mul, d, m);
    hn::Store(x, d, a);
    hn::Store(add, d, s);
    for (int lane = 0; lane < width; ++lane)
        s[lane] = std::fma(m[lane], a[lane], s[lane]);
    return hn::Load(d, s);
#endif
}

// The lanes of `newer` moved up by two, the top two lanes of `older` entering
// at the bottom.
HWY_INLINE V shiftInTwo(V older, V newer)
{
    const D d;
    if constexpr (width == 8)
        return hn::CombineShiftRightBytes<8>(d, newer, hn::ConcatLowerUpper(d, newer, older));
    else
        return hn::CombineShiftRightBytes<8>(d, newer, older);
}

// At step t section k works on frame t - 2k: its input is the output section
// k - 1 made two steps earlier, so consecutive steps need not wait for each
// other. Every lane does exactly one section's arithmetic.
template <int Sections>
void runSections(const float* half, const float* rest, float* x1s, float* y1s, float shelf,
                 Stereo<float>* frames, int count)
{
    constexpr int vectors = 2 * Sections / width;
    static_assert(2 * Sections % width == 0, "the sections' channels fill whole vectors");
    const D d;
    const hn::RebindToSigned<D> di;
    V h[vectors], r[vectors], x1[vectors], y1[vectors], last[vectors], before[vectors];
    // Each lane's frame offset: twice its section.
    hn::Vec<decltype(di)> delay[vectors];
    for (int v = 0; v < vectors; ++v)
    {
        h[v] = hn::LoadU(d, half + width * v);
        r[v] = hn::LoadU(d, rest + width * v);
        x1[v] = hn::LoadU(d, x1s + width * v);
        y1[v] = hn::LoadU(d, y1s + width * v);
        last[v] = hn::Zero(d);
        before[v] = hn::Zero(d);
        delay[v] = hn::ShiftLeft<1>(hn::ShiftRight<1>(hn::Iota(di, width * v)));
    }
    const V shelfDelta = hn::Set(d, shelf);

    const int fill = 2 * (Sections - 1);
    for (int t = 0; t < count + fill; ++t)
    {
        // The top two lanes hold frame t, which enters section 0.
        V in = hn::Zero(d);
        if (t < count)
            in = hn::InterleaveLower(d, hn::Set(d, frames[t].left), hn::Set(d, frames[t].right));
        V x[vectors];
        x[0] = shiftInTwo(in, before[0]);
        for (int v = 1; v < vectors; ++v)
            x[v] = shiftInTwo(before[v - 1], before[v]);
        // While the run fills and drains, sections without a frame keep their state.
        const bool allSections = t >= fill && t < count;
        for (int v = 0; v < vectors; ++v)
        {
            const V y = fusedMulAdd(h[v], hn::Add(x[v], x1[v]), hn::Mul(r[v], y1[v]));
            before[v] = last[v];
            last[v] = hn::Add(x[v], hn::Mul(y, shelfDelta));
            if (allSections)
            {
                x1[v] = x[v];
                y1[v] = y;
            }
            else
            {
                const auto frame = hn::Sub(hn::Set(di, t), delay[v]);
                const auto active = hn::RebindMask(
                    d, hn::And(hn::Gt(frame, hn::Set(di, -1)), hn::Lt(frame, hn::Set(di, count))));
                x1[v] = hn::IfThenElse(active, x[v], x1[v]);
                y1[v] = hn::IfThenElse(active, y, y1[v]);
            }
        }
        if (t >= fill)
        {
            alignas(32) float out[width];
            hn::Store(last[vectors - 1], d, out);
            frames[t - fill] = {out[width - 2], out[width - 1]};
        }
    }
    for (int v = 0; v < vectors; ++v)
    {
        hn::StoreU(x1[v], d, x1s + width * v);
        hn::StoreU(y1[v], d, y1s + width * v);
    }
}

void run(int sections, const float* half, const float* rest, float* x1, float* y1, float shelf,
         Stereo<float>* frames, int count)
{
    switch (sections)
    {
    case 4:
        return runSections<4>(half, rest, x1, y1, shelf, frames, count);
    case 8:
        return runSections<8>(half, rest, x1, y1, shelf, frames, count);
    case 12:
        return runSections<12>(half, rest, x1, y1, shelf, frames, count);
    case 16:
        return runSections<16>(half, rest, x1, y1, shelf, frames, count);
    default:
        return;
    }
}

} // namespace ZelFx::TiltKernel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#endif

#if HWY_ONCE
namespace ZelFx::TiltKernel
{

void run(VectorBuilds::Build build, int sections, const float* half, const float* rest, float* x1,
         float* y1, float shelf, Stereo<float>* frames, int count) noexcept
{
    switch (build)
    {
#if HWY_TARGETS & HWY_AVX3
    case VectorBuilds::Build::Avx512:
        return N_AVX3::run(sections, half, rest, x1, y1, shelf, frames, count);
#endif
#if HWY_TARGETS & HWY_AVX2
    case VectorBuilds::Build::Avx2:
        return N_AVX2::run(sections, half, rest, x1, y1, shelf, frames, count);
#endif
#if HWY_STATIC_TARGET != HWY_SCALAR
    case VectorBuilds::Build::Static:
        return HWY_STATIC_DISPATCH(run)(sections, half, rest, x1, y1, shelf, frames, count);
#endif
    default:
        return;
    }
}

} // namespace ZelFx::TiltKernel
#endif
