#pragma once

#include "fx/dsp/VectorBuilds.h"

#include <string>
#include <vector>

// Every build of the vector kernels this CPU runs, None (frame by frame)
// first, so a run test plays each and a fault in one the CPU would not pick
// still fails.
inline std::vector<ZelFx::VectorBuilds::Build> vectorBuildsHere()
{
    using ZelFx::VectorBuilds::Build;
    std::vector<Build> builds;
    for (const Build b : {Build::None, Build::Avx2, Build::Avx512, Build::Static})
        if (ZelFx::VectorBuilds::runs(b))
            builds.push_back(b);
    return builds;
}

inline std::string nameOf(ZelFx::VectorBuilds::Build build)
{
    using ZelFx::VectorBuilds::Build;
    switch (build)
    {
    case Build::None:
        return "frame by frame";
    case Build::Avx2:
        return "AVX2";
    case Build::Avx512:
        return "AVX-512";
    case Build::Static:
        return "static build";
    }
    return "?";
}
