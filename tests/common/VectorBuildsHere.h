#pragma once

#include "fx/dsp/VectorBuilds.h"

#include <cctype>
#include <cstdint>
#include <string>

// Plays `build` while it lives (VectorBuilds::force), then what played before.
class ScopedVectorBuild
{
public:
    explicit ScopedVectorBuild(int64_t build) : previous(ZelFx::VectorBuilds::forced())
    {
        ZelFx::VectorBuilds::force(build);
    }
    ~ScopedVectorBuild() { ZelFx::VectorBuilds::force(previous); }
    ScopedVectorBuild(const ScopedVectorBuild&) = delete;
    ScopedVectorBuild& operator=(const ScopedVectorBuild&) = delete;

private:
    int64_t previous;
};

// A build's name as a test's name: "AVX2", "framebyframe".
inline std::string testNameOf(int64_t build)
{
    std::string name;
    for (const char* c = ZelFx::VectorBuilds::nameOf(build); *c != 0; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    return name;
}
