#include "VectorBuilds.h"
#include "VectorTargets.h"

#include <hwy/highway.h>

namespace ZelFx::VectorBuilds
{
namespace
{

// AVX2 counts only with hardware fused multiply-add, which the kernels'
// arithmetic needs; Highway's AVX-512 build needs the F, VL, DQ and BW sets.
bool cpuRuns(Build build) noexcept
{
    switch (build)
    {
    case Build::None:
        return true;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    case Build::Avx2:
        __builtin_cpu_init();
        return (HWY_TARGETS & HWY_AVX2) != 0 && __builtin_cpu_supports("avx2") &&
               __builtin_cpu_supports("fma");
    case Build::Avx512:
        __builtin_cpu_init();
        return (HWY_TARGETS & HWY_AVX3) != 0 && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
               __builtin_cpu_supports("avx512bw");
#endif
    case Build::Static:
        return HWY_STATIC_TARGET != HWY_SCALAR;
    default:
        return false;
    }
}

Build pick() noexcept
{
    for (const Build build : {Build::Avx512, Build::Avx2, Build::Static})
        if (cpuRuns(build))
            return build;
    return Build::None;
}

const Build widest = pick();

} // namespace

Build chosen() noexcept
{
    return widest;
}

bool runs(Build build) noexcept
{
    return cpuRuns(build);
}

} // namespace ZelFx::VectorBuilds
