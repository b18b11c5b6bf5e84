#include "VectorBuilds.h"
#include "ExactFma.h"
#include "VectorTargets.h"

#include <hwy/highway.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace ZelFx::VectorBuilds
{
namespace
{

// The builds with the fused multiply-add instruction, which need what the
// processor's x86-64-v3 audio loop needs.
bool hasFusedInstruction(int64_t builds) noexcept
{
    return (builds & (HWY_AVX2 | HWY_AVX3 | HWY_AVX3_DL)) != 0;
}

// Highway's chosen build is its lowest supported bit.
int64_t widestOf(int64_t builds) noexcept
{
    return builds & -builds;
}

int64_t supported() noexcept
{
#if HWY_TARGETS == HWY_STATIC_TARGET
    return HWY_STATIC_TARGET;
#else
    return hwy::SupportedTargets() & HWY_TARGETS;
#endif
}

// The build a test or benchmark forced, 0 for none.
int64_t forcedBuild = 0;

// The build that plays, chosen when the library loads and again by force():
// Highway asks the CPU afresh (CPUID and XGETBV, slow on a virtual machine)
// each time it is queried, so the audio thread reads this instead.
std::atomic<int64_t> playingBuild{0};

// Highway's choice with the builds `only` allows (0: all).
void choose(int64_t only)
{
#if HWY_TARGETS != HWY_STATIC_TARGET
    hwy::SetSupportedTargetsForTest(only);
    hwy::GetChosenTarget().Update(hwy::SupportedTargets());
#else
    (void)only;
#endif
}

int64_t byName(const char* name) noexcept
{
    for (const int64_t build : {int64_t{HWY_AVX3}, int64_t{HWY_AVX2}, int64_t{HWY_SSE4},
                                int64_t{HWY_SSSE3}, int64_t{HWY_NEON}, int64_t{HWY_SCALAR}})
    {
        const char* const names[] = {build == HWY_AVX3 ? "avx512" : nullptr,
                                     hwy::TargetName(build)};
        for (const char* candidate : names)
            if (candidate != nullptr && strcasecmp(name, candidate) == 0)
                return build;
    }
    return 0;
}

// Made when the library loads: the first call of a kernel, on an audio
// thread, then finds Highway's choice made.
struct Initial
{
    Initial() noexcept
    {
        const char* const wanted = std::getenv("ZELFX_VECTOR_BUILD");
        const int64_t build = wanted != nullptr ? byName(wanted) : 0;
        if (wanted != nullptr && (build & supported()) == 0)
            std::fprintf(stderr, "ZELFX_VECTOR_BUILD=%s: not a build this CPU runs here\n", wanted);
        force(build & supported());
    }
};
const Initial initial;

} // namespace

int64_t playing() noexcept
{
    return playingBuild.load(std::memory_order_relaxed);
}

std::vector<int64_t> here()
{
    // A forced build hides the others.
    choose(0);
    std::vector<int64_t> builds;
    for (int64_t rest = supported(); rest != 0; rest &= rest - 1)
        builds.push_back(widestOf(rest));
    choose(forcedBuild);
    return builds;
}

void force(int64_t build)
{
    forcedBuild = build;
    choose(build);
    playingBuild.store(widestOf(supported()), std::memory_order_relaxed);
    // A forced build without the fused instruction plays as a CPU without
    // it; otherwise the CPU decides.
    fmaInstructionAllowed.store(build == 0 || hasFusedInstruction(build),
                                std::memory_order_relaxed);
}

int64_t forced() noexcept
{
    return forcedBuild;
}

const char* nameOf(int64_t build) noexcept
{
    switch (build)
    {
    case HWY_AVX3:
        return "AVX-512";
    case HWY_SCALAR:
        return "frame by frame";
    default:
        return hwy::TargetName(build);
    }
}

bool wideLoop() noexcept
{
    return hasFusedInstruction(playing());
}

} // namespace ZelFx::VectorBuilds
