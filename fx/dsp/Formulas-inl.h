// The DSP's formulas, each written once over a lane type L (ScalarLanes of
// Lanes.h, one float; VectorLanes of VectorLanes-inl.h, a vector): the
// per-frame path and every vector build run the same source. Highway
// compiles them again for each build, so this header is included once per
// build, inside the kernels' sources, and once, for the per-frame path, by
// the components' headers (Highway's per-build header convention).
#if defined(ZELFX_DSP_FORMULAS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZELFX_DSP_FORMULAS_INL_H_
#undef ZELFX_DSP_FORMULAS_INL_H_
#else
#define ZELFX_DSP_FORMULAS_INL_H_
#endif

#include <hwy/highway.h>

// A kernel, which names itself in HWY_TARGET_INCLUDE, compiles the formulas
// with its build's instructions; the components take them as their own code
// is compiled, so that they inline there (ARM64's one build adds instructions
// to Highway's code that the rest of the program is not compiled with).
#ifdef HWY_TARGET_INCLUDE
HWY_BEFORE_NAMESPACE();
#endif
namespace ZelFx::HWY_NAMESPACE
{

// One sample of the one-pole low-pass with coefficient c, as
// half = c * 0.5 and rest = 1 - c: y = half * (x + x1) + rest * y1, with one
// rounding for the multiply-add. The input and output become the memories.
template <class L>
HWY_INLINE typename L::V lowPassStep(typename L::V x, const typename L::Multiplier& half,
                                     typename L::V rest, typename L::V& x1, typename L::V& y1)
{
    const typename L::V y = L::mulAdd(half, x + x1, rest * y1);
    x1 = x;
    y1 = y;
    return y;
}

// One sample of the one-zero high-pass: y = c * ((x + y1) - x1).
template <class L>
HWY_INLINE typename L::V highPassStep(typename L::V x, typename L::V c, typename L::V& x1,
                                      typename L::V& y1)
{
    const typename L::V y = c * ((x + y1) - x1);
    x1 = x;
    y1 = y;
    return y;
}

// One low shelf of the tilt: x + shelf * LP(x).
template <class L>
HWY_INLINE typename L::V shelfStep(typename L::V x, const typename L::Multiplier& half,
                                   typename L::V rest, typename L::V shelf, typename L::V& x1,
                                   typename L::V& y1)
{
    return x + lowPassStep<L>(x, half, rest, x1, y1) * shelf;
}

// One tap of a filter sum: the weighted sample, rounded, then added, the
// taps in order. For floats, stereo frames and vectors of lanes alike.
template <class Sum, class Weight> HWY_INLINE Sum tapStep(Sum sum, Weight weight, Sum x)
{
    return sum + weight * x;
}

// The soft curves on an already driven value v, in two steps: the shape (the
// polynomial) and the knee tests that choose between it and the limits. A
// NaN fails both tests and takes the shape, staying NaN.
template <class L> HWY_INLINE typename L::V soft3Shape(typename L::V v)
{
    const typename L::V u = v / L::set(1.5f);
    const typename L::V u3 = u * (u * u);
    return L::mulAddPowerOfTwo(u3, -0.5f, v);
}

template <class L> HWY_INLINE typename L::V kneeAt(typename L::V v, typename L::V y, float knee)
{
    const typename L::V u = v / L::set(knee);
    const typename L::V high = L::select(L::gt(u, L::set(1.0f)), L::set(1.0f), y);
    return L::select(L::lt(u, L::set(-1.0f)), L::set(-1.0f), high);
}

template <class L> HWY_INLINE typename L::V soft3Knee(typename L::V v, typename L::V y)
{
    return kneeAt<L>(v, y, 1.5f);
}

template <class L> HWY_INLINE typename L::V soft5Shape(typename L::V v)
{
    const typename L::V u = v / L::set(1.875f);
    const typename L::V u3 = u * (u * u);
    const typename L::V u5 = u * (u * u3);
    return L::mulAdd(u5, L::set(0.375f), L::mulAdd(u3, L::set(-1.25f), v));
}

template <class L> HWY_INLINE typename L::V soft5Knee(typename L::V v, typename L::V y)
{
    return kneeAt<L>(v, y, 1.875f);
}

template <class L, bool Fifth> HWY_INLINE typename L::V softCurve(typename L::V v)
{
    if constexpr (Fifth)
        return soft5Knee<L>(v, soft5Shape<L>(v));
    else
        return soft3Knee<L>(v, soft3Shape<L>(v));
}

// The anti-aliased curves' sum: the curve of the driven low band p at the
// output gain, plus the bands above it where they are on (1) or off (0).
template <class L, bool Fifth>
HWY_INLINE typename L::V antialiasMix(typename L::V p, typename L::V hb, typename L::V tb,
                                      typename L::V drive, typename L::V out, typename L::V highOn,
                                      typename L::V topOn)
{
    return softCurve<L, Fifth>(p * drive) * out + hb * highOn + tb * topOn;
}

} // namespace ZelFx::HWY_NAMESPACE
#ifdef HWY_TARGET_INCLUDE
HWY_AFTER_NAMESPACE();
#endif

#endif
