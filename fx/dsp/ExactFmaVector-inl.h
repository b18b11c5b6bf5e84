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
#include <limits>
#include <type_traits>

HWY_BEFORE_NAMESPACE();
namespace ZelFx::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// Where a build has no fused instruction, mul * x + add goes through double
// lanes: two vectors of them where the float lanes, as doubles, fill more
// than one (SSE4's four), else one.
#if !HWY_NATIVE_FMA && HWY_HAVE_FLOAT64
#define ZELFX_MUL_ADD_THROUGH_DOUBLE 1

template <class D> constexpr bool inHalves()
{
    return hn::MaxLanes(D()) * sizeof(double) > HWY_MAX_BYTES;
}

#if HWY_TARGET == HWY_SCALAR
template <class D> using HalfOrWhole = D;
#else
template <class D> using HalfOrWhole = std::conditional_t<inHalves<D>(), hn::Half<D>, D>;
#endif
template <class D> using DoubleLanes = hn::Rebind<double, HalfOrWhole<D>>;
#endif

// A multiplier of many multiply-adds: where they go through double, its
// double lanes are made once, with it, rather than in each of them.
template <class D> struct Multiplier
{
    hn::Vec<D> value;
#ifdef ZELFX_MUL_ADD_THROUGH_DOUBLE
    // The lower half's double lanes and the upper half's, or all of them in
    // `low`.
    hn::Vec<DoubleLanes<D>> low, high;
#endif

    Multiplier() = default;
    HWY_INLINE Multiplier(hn::Vec<D> v) : value(v)
    {
#ifdef ZELFX_MUL_ADD_THROUGH_DOUBLE
        const DoubleLanes<D> dd;
#if HWY_TARGET != HWY_SCALAR
        if constexpr (inHalves<D>())
        {
            const hn::Half<D> dh;
            low = hn::PromoteTo(dd, hn::LowerHalf(dh, v));
            high = hn::PromoteTo(dd, hn::UpperHalf(dh, v));
        }
        else
#endif
        {
            low = hn::PromoteTo(dd, v);
            high = low;
        }
#endif
    }
};

#ifdef ZELFX_MUL_ADD_THROUGH_DOUBLE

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

// The exact product in double, the addend and their sum, rounded once.
template <class DD> struct DoubleSum
{
    hn::Vec<DD> product, addend, sum;
};

template <class DD, class VF>
HWY_INLINE DoubleSum<DD> doubleSum(DD dd, hn::Vec<DD> mul, VF x, VF add)
{
    const auto product = hn::Mul(mul, hn::PromoteTo(dd, x));
    const auto addend = hn::PromoteTo(dd, add);
    return {product, addend, hn::Add(product, addend)};
}

// The lanes whose sum ends in 28 zero bits: the halfway points between two
// floats are among them, and so are infinities and NaNs.
template <class DD> HWY_INLINE auto mayNeedCare(DD dd, hn::Vec<DD> sum)
{
    const hn::RebindToUnsigned<DD> du;
    const auto bits = hn::BitCast(du, sum);
    return hn::RebindMask(dd,
                          hn::Eq(hn::And(bits, hn::Set(du, uint64_t{0x0fffffff})), hn::Zero(du)));
}

// The lanes whose sum is a float already (silence's zeros, most often; a NaN
// never is): it converts to itself, the exact result, whatever mayNeedCare
// says.
template <class DD, class VF> HWY_INLINE auto isFloat(DD dd, hn::Vec<DD> sum, VF nearest)
{
    return hn::Eq(hn::PromoteTo(dd, nearest), sum);
}

#if HWY_TARGET != HWY_SCALAR
// The same test on the lower and upper halves' sums together, one lane a
// sum: the low 32 bits of each hold the bits tested, so they are gathered
// into one vector first, which halves the work.
template <class D, class VD> HWY_INLINE auto halvesMayNeedCare(D, VD low, VD high)
{
    const hn::RebindToUnsigned<D> du;
    const auto words = hn::ConcatEven(du, hn::BitCast(du, high), hn::BitCast(du, low));
    return hn::Eq(hn::And(words, hn::Set(du, uint32_t{0x0fffffff})), hn::Zero(du));
}

// The lower and upper halves' masks of double lanes as one, one lane a sum.
template <class D, class MD> HWY_INLINE auto halvesOf(D, MD low, MD high)
{
    const DoubleLanes<D> dd;
    const hn::RebindToUnsigned<D> du;
    const auto words = [&](MD m) HWY_ATTR { return hn::BitCast(du, hn::VecFromMask(dd, m)); };
    return hn::MaskFromVec(hn::ConcatEven(du, words(high), words(low)));
}

// isFloat of both halves' sums together.
template <class D, class VD, class VH>
HWY_INLINE auto halvesAreFloats(D d, VD low, VD high, VH lowNearest, VH highNearest)
{
    const DoubleLanes<D> dd;
    return halvesOf(d, isFloat(dd, low, lowNearest), isFloat(dd, high, highNearest));
}

// The lanes of both halves whose sum is an exact zero.
template <class D, class VD> HWY_INLINE auto halvesAreZeros(D d, VD low, VD high)
{
    const DoubleLanes<D> dd;
    return halvesOf(d, hn::Eq(low, hn::Zero(dd)), hn::Eq(high, hn::Zero(dd)));
}
#endif

// The sum rounded to odd by its exact error (TwoSum), so that converting it
// rounds as one rounding would; a sum that needed no rounding stays as it is.
template <class DD> HWY_INLINE hn::Vec<DD> roundedToOdd(DD dd, const DoubleSum<DD>& s)
{
    const hn::RebindToUnsigned<DD> du;
    const auto bits = hn::BitCast(du, s.sum);
    const auto v = hn::Sub(s.sum, s.product);
    const auto error = hn::Add(hn::Sub(s.product, hn::Sub(s.sum, v)), hn::Sub(s.addend, v));
    // One where the error is neither zero nor NaN.
    const auto inexact = hn::IfThenElseZero(
        hn::RebindMask(du, hn::Gt(hn::Abs(error), hn::Zero(dd))), hn::Set(du, uint64_t{1}));
    const auto towardsZero =
        hn::And(hn::ShiftRight<63>(hn::Xor(bits, hn::BitCast(du, error))), inexact);
    return hn::BitCast(dd, hn::Or(hn::Sub(bits, towardsZero), inexact));
}

// A NaN addend comes out quieted, whatever the product, as from std::fma:
// the sum of an invalid product (inf * 0) would carry the product's new NaN.
template <class V> HWY_INLINE V nanAddendKept(V add, V result)
{
    return hn::IfThenElse(hn::IsNaN(add), hn::Add(add, add), result);
}

// mul * x + add rounded once through double, bit for bit fmaThroughDouble's
// result in each lane. Most vectors hold no sum that needs care: they convert
// as they are, and so do those whose sums are floats already; only the others
// pay for the rounding to odd and the NaN addends, every lane of them, out of
// the way of the common path. Halves are tested together.
template <class D>
HWY_INLINE hn::Vec<D> MulAddThroughDouble(D d, const Multiplier<D>& mul, hn::Vec<D> x,
                                          hn::Vec<D> add)
{
    const DoubleLanes<D> dd;
#if HWY_TARGET != HWY_SCALAR
    if constexpr (inHalves<D>())
    {
        static_assert(hn::MaxLanes(D()) * sizeof(double) <= 2 * HWY_MAX_BYTES,
                      "two double vectors hold the lanes");
        const hn::Half<D> dh;
        const auto low = doubleSum(dd, mul.low, hn::LowerHalf(dh, x), hn::LowerHalf(dh, add));
        const auto high = doubleSum(dd, mul.high, hn::UpperHalf(dh, x), hn::UpperHalf(dh, add));
        const hn::RebindToUnsigned<D> du;
        const auto care = halvesMayNeedCare(d, low.sum, high.sum);
        if (HWY_LIKELY(hn::AllFalse(du, care)))
            return hn::Combine(d, nearestFloats(dh, high.sum), nearestFloats(dh, low.sum));
        // Silence's sums are exact zeros, and zeros convert as they are: a
        // cheaper test than the one for floats, which would find them too.
        if (hn::AllFalse(du, hn::AndNot(halvesAreZeros(d, low.sum, high.sum), care)))
            return hn::Combine(d, nearestFloats(dh, high.sum), nearestFloats(dh, low.sum));
        const auto lowNearest = nearestFloats(dh, low.sum);
        const auto highNearest = nearestFloats(dh, high.sum);
        if (hn::AllFalse(
                du,
                hn::AndNot(halvesAreFloats(d, low.sum, high.sum, lowNearest, highNearest), care)))
            return hn::Combine(d, highNearest, lowNearest);
        return nanAddendKept(add, hn::Combine(d, nearestFloats(dh, roundedToOdd(dd, high)),
                                              nearestFloats(dh, roundedToOdd(dd, low))));
    }
    else
#endif
    {
        const auto whole = doubleSum(dd, mul.low, x, add);
        const auto care = mayNeedCare(dd, whole.sum);
        if (HWY_LIKELY(hn::AllFalse(dd, care)))
            return nearestFloats(d, whole.sum);
        const auto nearest = nearestFloats(d, whole.sum);
        if (hn::AllFalse(dd, hn::AndNot(isFloat(dd, whole.sum, nearest), care)))
            return nearest;
        return nanAddendKept(add, nearestFloats(d, roundedToOdd(dd, whole)));
    }
}

#endif // ZELFX_MUL_ADD_THROUGH_DOUBLE

// mul * x + add rounded once, bit for bit std::fma's result in each lane.
template <class D>
HWY_INLINE hn::Vec<D> ExactMulAdd(D d, const Multiplier<D>& mul, hn::Vec<D> x, hn::Vec<D> add)
{
#if HWY_NATIVE_FMA
    (void)d;
    return hn::MulAdd(mul.value, x, add);
#elif defined(ZELFX_MUL_ADD_THROUGH_DOUBLE)
    return MulAddThroughDouble(d, mul, x, add);
#else
    // No double lanes (32-bit ARM): lane by lane in scalar double.
    constexpr size_t lanes = hn::MaxLanes(D());
    alignas(16) float m[lanes], a[lanes], s[lanes];
    hn::Store(mul.value, d, m);
    hn::Store(x, d, a);
    hn::Store(add, d, s);
    for (size_t lane = 0; lane < lanes; ++lane)
        s[lane] = fmaThroughDouble(m[lane], a[lane], s[lane]);
    return hn::Load(d, s);
#endif
}

template <class D>
HWY_INLINE hn::Vec<D> ExactMulAdd(D d, hn::Vec<D> mul, hn::Vec<D> x, hn::Vec<D> add)
{
    return ExactMulAdd(d, Multiplier<D>(mul), x, add);
}

// mul * k + add rounded once, bit for bit std::fma's result in each lane,
// for k a power of two no larger than 1 in size. Such a product is exact
// unless it falls among the subnormal floats, so where no lane's does the
// plain sum rounds once, as the fused instruction would, and a build without
// it need not go through double; a vector with a tiny or NaN multiplier does.
template <class D>
HWY_INLINE hn::Vec<D> ExactMulAddPowerOfTwo(D d, hn::Vec<D> mul, float k, hn::Vec<D> add)
{
    const auto times = hn::Set(d, k);
#if HWY_NATIVE_FMA
    return hn::MulAdd(mul, times, add);
#else
    const float smallest = std::numeric_limits<float>::min() / (k < 0.0f ? -k : k);
    // Infinities pass; a NaN fails both tests.
    const auto exact = hn::Or(hn::Ge(hn::Abs(mul), hn::Set(d, smallest)), hn::Eq(mul, hn::Zero(d)));
    if (HWY_LIKELY(hn::AllTrue(d, exact)))
        return hn::Add(hn::Mul(mul, times), add);
    return ExactMulAdd(d, mul, times, add);
#endif
}

#undef ZELFX_MUL_ADD_THROUGH_DOUBLE

} // namespace ZelFx::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // ZELFX_EXACT_FMA_VECTOR_INL_H_
