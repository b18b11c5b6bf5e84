// mul * x + add rounded once, lane by lane, as std::fma: the fused
// instruction where the Highway target has one, else fmaThroughDouble's
// arithmetic (ExactFma.h) in double lanes. Included once per target, after
// hwy/foreach_target.h, like Highway's own -inl.h headers.
#if defined(ZELFX_EXACT_FMA_VECTOR_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZELFX_EXACT_FMA_VECTOR_INL_H_
#undef ZELFX_EXACT_FMA_VECTOR_INL_H_
#else
#define ZELFX_EXACT_FMA_VECTOR_INL_H_
#endif

#include "fx/dsp/ExactFma.h"

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace ZelFx::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_HAVE_FLOAT64

// The floats nearest the double lanes, infinity beyond the largest float, as
// the instructions convert: the emulated targets' DemoteTo saturates there.
template <class D, class VD> HWY_INLINE hn::Vec<D> nearestFloats(D d, VD wide)
{
#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
    constexpr size_t lanes = hn::MaxLanes(D());
    alignas(16) double in[lanes];
    alignas(16) float out[lanes];
    hn::Store(wide, hn::Rebind<double, D>(), in);
    for (size_t lane = 0; lane < lanes; ++lane)
        out[lane] = static_cast<float>(in[lane]);
    return hn::Load(d, out);
#else
    return hn::DemoteTo(d, wide);
#endif
}

// fmaThroughDouble on vectors whose lanes, as doubles, fill one vector at
// most; wider ones go by halves (the one-lane build has no halves).
template <class D>
HWY_INLINE hn::Vec<D> mulAddInDoubleLanes(D d, hn::Vec<D> mul, hn::Vec<D> x, hn::Vec<D> add)
{
#if HWY_TARGET != HWY_SCALAR
    if constexpr (hn::MaxLanes(D()) * sizeof(double) > HWY_MAX_BYTES)
    {
        const hn::Half<D> dh;
        return hn::Combine(d,
                           mulAddInDoubleLanes(dh, hn::UpperHalf(dh, mul), hn::UpperHalf(dh, x),
                                               hn::UpperHalf(dh, add)),
                           mulAddInDoubleLanes(dh, hn::LowerHalf(dh, mul), hn::LowerHalf(dh, x),
                                               hn::LowerHalf(dh, add)));
    }
    else
#endif
    {
        const hn::Rebind<double, D> dd;
        const hn::RebindToUnsigned<decltype(dd)> du;
        const auto product = hn::Mul(hn::PromoteTo(dd, mul), hn::PromoteTo(dd, x));
        const auto addend = hn::PromoteTo(dd, add);
        auto sum = hn::Add(product, addend);
        const auto bits = hn::BitCast(du, sum);
        // Most vectors hold no sum that ends in 28 zero bits, so none that
        // lies halfway between two floats: they convert as they are. In the
        // others every lane is rounded to odd, which leaves the result of
        // those that needed no rounding as it was.
        if (hn::AllFalse(du,
                         hn::Eq(hn::And(bits, hn::Set(du, uint64_t{0x0fffffff})), hn::Zero(du))))
            return nearestFloats(d, sum);
        const auto v = hn::Sub(sum, product);
        const auto error = hn::Add(hn::Sub(product, hn::Sub(sum, v)), hn::Sub(addend, v));
        // One where the error is neither zero nor NaN.
        const auto inexact = hn::IfThenElseZero(
            hn::RebindMask(du, hn::Gt(hn::Abs(error), hn::Zero(dd))), hn::Set(du, uint64_t{1}));
        const auto towardsZero =
            hn::And(hn::ShiftRight<63>(hn::Xor(bits, hn::BitCast(du, error))), inexact);
        sum = hn::BitCast(dd, hn::Or(hn::Sub(bits, towardsZero), inexact));
        return nearestFloats(d, sum);
    }
}

// mul * x + add rounded once through double on any target with double lanes,
// bit for bit fmaThroughDouble's result in each lane.
template <class D>
HWY_INLINE hn::Vec<D> MulAddThroughDouble(D d, hn::Vec<D> mul, hn::Vec<D> x, hn::Vec<D> add)
{
    // A NaN addend comes out quieted, whatever the product, as from std::fma.
    return hn::IfThenElse(hn::IsNaN(add), hn::Add(add, add), mulAddInDoubleLanes(d, mul, x, add));
}

#endif // HWY_HAVE_FLOAT64

// mul * x + add rounded once, bit for bit std::fma's result in each lane.
template <class D>
HWY_INLINE hn::Vec<D> ExactMulAdd(D d, hn::Vec<D> mul, hn::Vec<D> x, hn::Vec<D> add)
{
#if HWY_NATIVE_FMA
    (void)d;
    return hn::MulAdd(mul, x, add);
#elif HWY_HAVE_FLOAT64
    return MulAddThroughDouble(d, mul, x, add);
#else
    // No double lanes (32-bit ARM): lane by lane in scalar double.
    constexpr size_t lanes = hn::MaxLanes(D());
    alignas(16) float m[lanes], a[lanes], s[lanes];
    hn::Store(mul, d, m);
    hn::Store(x, d, a);
    hn::Store(add, d, s);
    for (size_t lane = 0; lane < lanes; ++lane)
        s[lane] = fmaThroughDouble(m[lane], a[lane], s[lane]);
    return hn::Load(d, s);
#endif
}

} // namespace ZelFx::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // ZELFX_EXACT_FMA_VECTOR_INL_H_
