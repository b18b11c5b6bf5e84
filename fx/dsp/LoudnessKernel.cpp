// Built once per instruction set (VectorTargets.h names them): Highway compiles
// this file again for each.
#include "LoudnessKernel.h"
#include "VectorTargets.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fx/dsp/LoudnessKernel.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace ZelFx::LoudnessKernel::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// a when it beats b, else b.
template <bool Deepest> HWY_INLINE float pick(float a, float b)
{
    return beats<Deepest>(a, b) ? a : b;
}

template <bool Deepest> float extremeOf(const Stereo<float>* frames, int count, float held)
{
    int i = 0;
    float best = held;
#if HWY_TARGET != HWY_SCALAR
    // The frames' lanes as they lie, left and right side by side: each lane
    // meets its neighbour, so the even lanes hold the frames' loudness, and
    // each lane keeps its own extreme; the odd lanes' are never read. Four
    // vectors of extremes, so that no vector waits on the one before.
    using D = hn::ScalableTag<float>;
    const D d;
    constexpr int framesPerVector = static_cast<int>(hn::MaxLanes(D())) / 2;
    constexpr int vectors = 4;
#if HWY_ARCH_X86
    // x86's max and min instructions are a > b ? a : b and a < b ? a : b,
    // NaN and ties giving b, as the other builds choose. A magnitude is
    // the lane with its sign cleared: only a zero's or a NaN's sign then
    // differs from x < 0 ? -x : x, and no comparison sees it.
    const auto pickLanes = [](auto a, auto b) { return Deepest ? hn::Min(a, b) : hn::Max(a, b); };
    const auto magnitude = [](auto x) { return hn::Abs(x); };
#else
    const auto pickLanes = [](auto a, auto b)
    { return hn::IfThenElse(Deepest ? hn::Lt(a, b) : hn::Gt(a, b), a, b); };
    const auto magnitude = [](auto x)
    { return hn::IfThenElse(hn::Lt(x, hn::Zero(D())), hn::Neg(x), x); };
#endif
    hn::Vec<D> extremes[vectors];
    for (auto& e : extremes)
        e = hn::Set(d, held);
    // Cast rather than taken from a member: an empty run may have no frames.
    static_assert(sizeof(Stereo<float>) == 2 * sizeof(float), "frames are flat pairs of lanes");
    const auto* lanes = reinterpret_cast<const float*>(frames);
    for (; i + vectors * framesPerVector <= count; i += vectors * framesPerVector)
        for (int v = 0; v < vectors; ++v)
        {
            const auto x = hn::LoadU(d, lanes + 2 * (i + v * framesPerVector));
            const auto m = magnitude(x);
            extremes[v] = pickLanes(pickLanes(m, hn::Shuffle2301(m)), extremes[v]);
        }
    // No extreme is NaN (a NaN never beats what a lane holds, and `held`
    // is none), so the order of the picks that follow is free: the four
    // vectors lane by lane, then across the even lanes, each a frame's
    // loudness, with the odd lanes set to `held`, which never beats. A tree
    // of picks rather than a chain of one a lane, which at blocks of 64
    // frames cost more than the pass itself.
    const hn::RebindToSigned<D> di;
    const auto odd =
        hn::RebindMask(d, hn::Eq(hn::And(hn::Iota(di, 0), hn::Set(di, 1)), hn::Set(di, 1)));
    const auto all = hn::IfThenElse(
        odd, hn::Set(d, held),
        pickLanes(pickLanes(extremes[0], extremes[1]), pickLanes(extremes[2], extremes[3])));
    best =
        pick<Deepest>(hn::GetLane(Deepest ? hn::MinOfLanes(d, all) : hn::MaxOfLanes(d, all)), best);
#endif
    for (; i < count; ++i)
        best = pick<Deepest>(loudness<Deepest>(frames[i]), best);
    return best;
}

float extreme(const Stereo<float>* frames, int count, float held, bool deepest)
{
    return deepest ? extremeOf<true>(frames, count, held) : extremeOf<false>(frames, count, held);
}

} // namespace ZelFx::LoudnessKernel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ZelFx::LoudnessKernel
{

HWY_EXPORT(extreme);

float extreme(const Stereo<float>* frames, int count, float held, bool deepest) noexcept
{
    return HWY_DYNAMIC_DISPATCH(extreme)(frames, count, held, deepest);
}

} // namespace ZelFx::LoudnessKernel
#endif
