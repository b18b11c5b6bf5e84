#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

// On a shared machine the fastest repetition is the one least disturbed by
// other work: read ns_per_sample in a row's "min" line and x_realtime in its
// "max" line.
inline benchmark::internal::Benchmark* withExtremes(benchmark::internal::Benchmark* row)
{
    return row
        ->ComputeStatistics("min", [](const std::vector<double>& v)
                            { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double>& v)
                            { return *std::max_element(v.begin(), v.end()); });
}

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
