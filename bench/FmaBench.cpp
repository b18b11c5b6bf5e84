#include "fx/dsp/ExactFma.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

constexpr int count = 4096;

// out = a * b + c over arrays of audio-range floats, with std::fma (glibc's
// fmaf: the instruction where the CPU has it, else its software path; hide
// the CPU's features with GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX,-AVX2,-FMA,-FMA4,-AVX512F
// to time the latter) and with the exact fma through double.
template <float (*fma)(float, float, float)> void fmaOverArrays(benchmark::State& state)
{
    std::mt19937 random(1);
    std::uniform_real_distribution<float> audio(-1.0f, 1.0f);
    std::vector<float> a(count), b(count), c(count), out(count);
    for (int i = 0; i < count; ++i)
    {
        a[static_cast<size_t>(i)] = audio(random);
        b[static_cast<size_t>(i)] = audio(random);
        c[static_cast<size_t>(i)] = audio(random);
    }
    for (auto _ : state)
    {
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = fma(a[i], b[i], c[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Seconds per fused multiply-add, shown with an SI prefix.
    state.counters["fma"] = benchmark::Counter(
        count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

float stdFma(float a, float b, float c)
{
    return std::fma(a, b, c);
}

} // namespace

BENCHMARK(fmaOverArrays<stdFma>)->Name("std::fma");
BENCHMARK(fmaOverArrays<ZelFx::fmaThroughDouble>)->Name("fmaThroughDouble");

BENCHMARK_MAIN();
