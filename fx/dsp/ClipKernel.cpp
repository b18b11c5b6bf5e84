// Built once per instruction set (VectorTargets.h names them): Highway compiles
// this file again for each.
#include "ClipKernel.h"
#include "ExactFma.h"
#include "VectorBuilds.h"
#include "VectorTargets.h"

#include <cmath>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fx/dsp/ClipKernel.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

// A one-lane build cannot hold the channel pair; there the curves run frame
// by frame instead.
#if HWY_TARGET != HWY_SCALAR
HWY_BEFORE_NAMESPACE();
namespace ZelFx::ClipKernel::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// Lane 0 the left channel, lane 1 the right.
using D = hn::Simd<float, 2, 0>;
using V = hn::Vec<D>;

// mul * x + add with one rounding; lane by lane, through double, where the
// target has no fused instruction.
HWY_INLINE V fusedMulAdd(V mul, V x, V add)
{
#if HWY_NATIVE_FMA
    return hn::MulAdd(mul, x, add);
#else
    const D d;
    float m[2], a[2], s[2];
    hn::StoreU(mul, d, m);
    hn::StoreU(x, d, a);
    hn::StoreU(add, d, s);
    for (int lane = 0; lane < 2; ++lane)
        s[lane] = fmaThroughDouble(m[lane], a[lane], s[lane]);
    return hn::LoadU(d, s);
#endif
}

// A filter's memories in registers for the run.
struct Memories
{
    V x1, y1;

    explicit Memories(const Filter& f)
    {
        const D d;
        x1 = hn::LoadU(d, f.x1);
        y1 = hn::LoadU(d, f.y1);
    }

    // The step's input and output become the memories.
    HWY_INLINE V remember(V x, V y)
    {
        x1 = x;
        y1 = y;
        return y;
    }

    void store(Filter& f) const
    {
        const D d;
        hn::StoreU(x1, d, f.x1);
        hn::StoreU(y1, d, f.y1);
    }
};

struct LowPass : Memories
{
    V half, rest;

    explicit LowPass(const Filter& f) : Memories(f)
    {
        const D d;
        const V c = hn::LoadU(d, f.coeff);
        half = hn::Mul(c, hn::Set(d, 0.5f));
        rest = hn::Sub(hn::Set(d, 1.0f), c);
    }

    HWY_INLINE V process(V x)
    {
        return remember(x, fusedMulAdd(half, hn::Add(x, x1), hn::Mul(rest, y1)));
    }
};

struct HighPass : Memories
{
    V c;

    explicit HighPass(const Filter& f) : Memories(f) { c = hn::LoadU(D(), f.coeff); }

    HWY_INLINE V process(V x) { return remember(x, hn::Mul(c, hn::Sub(hn::Add(x, y1), x1))); }
};

// soft3Curve and soft5Curve of Clip.h on the driven low band v: the shape,
// then the knee tests, which a NaN fails, so it takes the shape and stays NaN.
template <Curve C> HWY_INLINE V shape(V v)
{
    const D d;
    if constexpr (C == Curve::Third)
    {
        const V u = hn::Div(v, hn::Set(d, 1.5f));
        const V u3 = hn::Mul(u, hn::Mul(u, u));
        const V y = fusedMulAdd(u3, hn::Set(d, -0.5f), v);
        const V high = hn::IfThenElse(hn::Gt(u, hn::Set(d, 1.0f)), hn::Set(d, 1.0f), y);
        return hn::IfThenElse(hn::Lt(u, hn::Set(d, -1.0f)), hn::Set(d, -1.0f), high);
    }
    else
    {
        const V u = hn::Div(v, hn::Set(d, 1.875f));
        const V u3 = hn::Mul(u, hn::Mul(u, u));
        const V u5 = hn::Mul(u, hn::Mul(u, u3));
        const V y = fusedMulAdd(u5, hn::Set(d, 0.375f), fusedMulAdd(u3, hn::Set(d, -1.25f), v));
        const V high = hn::IfThenElse(hn::Gt(u, hn::Set(d, 1.0f)), hn::Set(d, 1.0f), y);
        return hn::IfThenElse(hn::Lt(u, hn::Set(d, -1.0f)), hn::Set(d, -1.0f), high);
    }
}

template <Curve C, bool Following> void runCurve(Run& state, Stereo<float>* frames, int count)
{
    const D d;
    // Without a following low-pass its memories go unread; the low split stands in.
    LowPass low(state.low), after(Following ? state.after : state.low);
    HighPass high(state.high), top(state.top);
    const V drive = hn::Set(d, state.drive), out = hn::Set(d, state.out);
    const V highOn = hn::Set(d, state.highOn), topOn = hn::Set(d, state.topOn);
    for (int i = 0; i < count; ++i)
    {
        const float in[2] = {frames[i].left, frames[i].right};
        const V x = hn::LoadU(d, in);
        const V p = low.process(x);
        const V hb = high.process(x);
        const V tb = top.process(x);
        V y = hn::Add(hn::Add(hn::Mul(shape<C>(hn::Mul(p, drive)), out), hn::Mul(hb, highOn)),
                      hn::Mul(tb, topOn));
        if constexpr (Following)
            y = after.process(y);
        float result[2];
        hn::StoreU(y, d, result);
        frames[i] = {result[0], result[1]};
    }
    low.store(state.low);
    high.store(state.high);
    top.store(state.top);
    if constexpr (Following)
        after.store(state.after);
}

void run(Run& state, Curve curve, Stereo<float>* frames, int count)
{
    if (curve == Curve::Third)
        return state.following ? runCurve<Curve::Third, true>(state, frames, count)
                               : runCurve<Curve::Third, false>(state, frames, count);
    return state.following ? runCurve<Curve::Fifth, true>(state, frames, count)
                           : runCurve<Curve::Fifth, false>(state, frames, count);
}

} // namespace ZelFx::ClipKernel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#endif

#if HWY_ONCE
namespace ZelFx::ClipKernel
{

void run(VectorBuilds::Build build, Run& state, Curve curve, Stereo<float>* frames,
         int count) noexcept
{
    switch (build)
    {
#if HWY_TARGETS & HWY_AVX3
    case VectorBuilds::Build::Avx512:
        return N_AVX3::run(state, curve, frames, count);
#endif
#if HWY_TARGETS & HWY_AVX2
    case VectorBuilds::Build::Avx2:
        return N_AVX2::run(state, curve, frames, count);
#endif
#if HWY_STATIC_TARGET != HWY_SCALAR
    case VectorBuilds::Build::Static:
        return HWY_STATIC_DISPATCH(run)(state, curve, frames, count);
#endif
    default:
        return;
    }
}

} // namespace ZelFx::ClipKernel
#endif
