#include "VectorBuilds.h"
#include "VectorTargets.h"

#include <hwy/highway.h>

namespace ZelFx::VectorBuilds
{
namespace
{

Build pick() noexcept
{
#if (HWY_TARGETS & HWY_AVX2) && defined(__GNUC__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return Build::Avx2;
#endif
#if HWY_STATIC_TARGET != HWY_SCALAR
    return Build::Static;
#else
    return Build::None;
#endif
}

const Build build = pick();

} // namespace

Build chosen() noexcept
{
    return build;
}

} // namespace ZelFx::VectorBuilds
