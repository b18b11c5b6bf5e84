// Built once per instruction set (VectorTargets.h names them): Highway compiles
// this file again for each.
#include "ClipKernel.h"
#include "Lanes.h"
#include "VectorTargets.h"

#include <cmath>

#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this path again for each further target, so it must name this very
// file as the include directories see it.
#define HWY_TARGET_INCLUDE "fx/dsp/ClipKernel.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "fx/dsp/Formulas-inl.h"
#include "fx/dsp/VectorLanes-inl.h"

// Functions from here to HWY_AFTER_NAMESPACE are compiled with the current target's instructions.
HWY_BEFORE_NAMESPACE();
namespace ZelFx::ClipKernel::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;
using ZelFx::HWY_NAMESPACE::antialiasMix;
using ZelFx::HWY_NAMESPACE::highPassStep;
using ZelFx::HWY_NAMESPACE::lowPassStep;

#if HWY_TARGET == HWY_SCALAR
// One lane holds one channel: each runs through the whole run in turn.
template <int Channel> struct Channels
{
    using L = ScalarLanes;
    using V = float;

    static V get(const float (&pair)[2]) { return pair[Channel]; }
    static void put(V v, float (&pair)[2]) { pair[Channel] = v; }
    static V get(const Stereo<float>& f) { return Channel == 0 ? f.left : f.right; }
    // The conditional yields a reference, so only this channel's field is written and the other
    // keeps its value for its own pass.
    static void put(V v, Stereo<float>& f) { (Channel == 0 ? f.left : f.right) = v; }
};
#else
// Lane 0 the left channel, lane 1 the right.
struct Channels
{
    using D = hn::Simd<float, 2, 0>;
    using L = ZelFx::HWY_NAMESPACE::VectorLanes<D>;
    using V = L::V;

    // The unaligned load is needed because a float pair is only guaranteed the alignment of a
    // float.
    static V get(const float (&pair)[2]) { return hn::LoadU(D(), pair); }
    static void put(V v, float (&pair)[2]) { hn::StoreU(v, D(), pair); }
    static V get(const Stereo<float>& f)
    {
        const float pair[2] = {f.left, f.right};
        return hn::LoadU(D(), pair);
    }
    static void put(V v, Stereo<float>& f)
    {
        float pair[2];
        hn::StoreU(v, D(), pair);
        f = {pair[0], pair[1]};
    }
};
#endif

// A filter's coefficients and memories in registers for the run.
template <class C> struct InRegisters
{
    using V = typename C::V;
    using L = typename C::L;
    V c, x1, y1;

    explicit InRegisters(const Filter& f) : c(C::get(f.coeff)), x1(C::get(f.x1)), y1(C::get(f.y1))
    {
    }

    // The coefficient is not written back, since a run never changes it.
    void store(Filter& f) const
    {
        C::put(x1, f.x1);
        C::put(y1, f.y1);
    }
};

template <class C> struct LowPass : InRegisters<C>
{
    using typename InRegisters<C>::V;
    using typename InRegisters<C>::L;
    typename L::Multiplier half;
    V rest;

    // The base is initialised first, so c is already loaded here. Both factors are worked out once
    // per run: a coefficient of 0.2 gives half 0.1 and rest 0.8.
    explicit LowPass(const Filter& f)
        : InRegisters<C>(f), half(this->c * L::set(0.5f)), rest(L::set(1.0f) - this->c)
    {
    }

    HWY_INLINE V process(V x) { return lowPassStep<L>(x, half, rest, this->x1, this->y1); }
};

template <class C> struct HighPass : InRegisters<C>
{
    using typename InRegisters<C>::V;
    using typename InRegisters<C>::L;
    using InRegisters<C>::InRegisters;

    HWY_INLINE V process(V x) { return highPassStep<L>(x, this->c, this->x1, this->y1); }
};

// The lanes C holds of every frame, the arithmetic of SoftAntialiasBase.
template <class C, bool Fifth, bool Following>
void runCurve(Run& state, Stereo<float>* frames, int count)
{
    using L = typename C::L;
    using V = typename C::V;
    // Without a following low-pass its memories go unread; the low split stands in.
    LowPass<C> low(state.low), after(Following ? state.after : state.low);
    // Each filter works on its own copy of the memories, so state stays unchanged until the stores
    // after the loop.
    HighPass<C> high(state.high), top(state.top);
    const V drive = L::set(state.drive), out = L::set(state.out);
    // These switches are factors of 1 or 0, so the loop needs no branch; a split that is switched
    // off still runs and keeps its memories current.
    const V highOn = L::set(state.highOn), topOn = L::set(state.topOn);
    for (int i = 0; i < count; ++i)
    {
        // Read before the write below, which replaces the same frame; all three split filters take
        // this unshaped input.
        const V x = C::get(frames[i]);
        const V p = low.process(x);
        const V hb = high.process(x);
        const V tb = top.process(x);
        V y = antialiasMix<L, Fifth>(p, hb, tb, drive, out, highOn, topOn);
        if constexpr (Following)
            y = after.process(y);
        C::put(y, frames[i]);
    }
    // Hands the memories back so that the next run continues where this one ended; starting from
    // stale ones would break the signal at the block boundary.
    low.store(state.low);
    high.store(state.high);
    top.store(state.top);
    // Without a following low-pass, `after` holds a copy of the low split's values, which must not
    // reach state.after.
    if constexpr (Following)
        after.store(state.after);
}

// Settles the curve and the low-pass once per run, outside the frame loop: Fifth with a low-pass
// becomes runCurve<C, true, true>.
template <class C> void runChannels(Run& state, Curve curve, Stereo<float>* frames, int count)
{
    if (curve == Curve::Third)
        return state.following ? runCurve<C, false, true>(state, frames, count)
                               : runCurve<C, false, false>(state, frames, count);
    return state.following ? runCurve<C, true, true>(state, frames, count)
                           : runCurve<C, true, false>(state, frames, count);
}

void run(Run& state, Curve curve, Stereo<float>* frames, int count)
{
#if HWY_TARGET == HWY_SCALAR
    // The left pass writes only left samples and index 0 of the memories, so the right pass still
    // finds its own input and memories untouched.
    runChannels<Channels<0>>(state, curve, frames, count);
    runChannels<Channels<1>>(state, curve, frames, count);
#else
    runChannels<Channels>(state, curve, frames, count);
#endif
}

} // namespace ZelFx::ClipKernel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ZelFx::ClipKernel
{

// Builds the table of the per-target run() functions; HWY_ONCE keeps it and the public function to
// a single definition although the file is compiled repeatedly.
HWY_EXPORT(run);

void run(Run& state, Curve curve, Stereo<float>* frames, int count) noexcept
{
    // The target is chosen here, once per run of frames rather than once per frame.
    HWY_DYNAMIC_DISPATCH(run)(state, curve, frames, count);
}

} // namespace ZelFx::ClipKernel
#endif
