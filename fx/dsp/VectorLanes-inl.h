// The arithmetic of Formulas-inl.h on a Highway vector of D's lanes, compiled
// once per build (Highway's per-build header convention).
#if defined(ZELFX_DSP_VECTOR_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZELFX_DSP_VECTOR_LANES_INL_H_
#undef ZELFX_DSP_VECTOR_LANES_INL_H_
#else
#define ZELFX_DSP_VECTOR_LANES_INL_H_
#endif

#include "fx/dsp/ExactFmaVector-inl.h"

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace ZelFx::HWY_NAMESPACE
{

template <class D> struct VectorLanes
{
    using V = hwy::HWY_NAMESPACE::Vec<D>;
    using M = hwy::HWY_NAMESPACE::Mask<D>;
    using Multiplier = ZelFx::HWY_NAMESPACE::Multiplier<D>;

    static HWY_INLINE V set(float x) { return hwy::HWY_NAMESPACE::Set(D(), x); }
    // One rounding, as std::fma, in every build.
    static HWY_INLINE V mulAdd(const Multiplier& mul, V x, V add)
    {
        return ExactMulAdd(D(), mul, x, add);
    }
    // The same for k a power of two no larger than 1 in size.
    static HWY_INLINE V mulAddPowerOfTwo(V mul, float k, V add)
    {
        return ExactMulAddPowerOfTwo(D(), mul, k, add);
    }
    static HWY_INLINE M gt(V a, V b) { return hwy::HWY_NAMESPACE::Gt(a, b); }
    static HWY_INLINE M lt(V a, V b) { return hwy::HWY_NAMESPACE::Lt(a, b); }
    static HWY_INLINE V select(M m, V yes, V no)
    {
        return hwy::HWY_NAMESPACE::IfThenElse(m, yes, no);
    }
};

#if HWY_TARGET != HWY_SCALAR
// A frame's left/right pair read as one double, the width of the pair.
typedef double __attribute__((may_alias)) FramePair;

// The left/right pair at `frame` in every pair of lanes: one load.
template <class D> HWY_INLINE hwy::HWY_NAMESPACE::Vec<D> pairInEveryPair(D d, const float* frame)
{
    namespace hn = hwy::HWY_NAMESPACE;
    const hn::Repartition<double, D> dd;
    return hn::BitCast(d, hn::Set(dd, *reinterpret_cast<const FramePair*>(frame)));
}
#endif

} // namespace ZelFx::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
