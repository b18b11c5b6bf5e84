#pragma once

#include <benchmark/benchmark.h>

// A benchmark program's main: registers its rows at run time (they depend on
// the vector builds the CPU runs), then runs those the command line picks.
inline int runRegistered(int argc, char** argv, void (*registerAll)())
{
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
