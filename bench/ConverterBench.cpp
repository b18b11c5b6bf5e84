#include "fx/dsp/SampleRateConverter.h"
#include "fx/dsp/VectorBuilds.h"

#include "RunRegistered.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
using ZelFx::Stereo;
using Converter = ZelFx::Src::SampleRateConverter;

constexpr int blockSize = 512;

void runBlock(Converter& converter, const Stereo<float>* in, Stereo<float>* out)
{
    converter.processRuns(in, out, blockSize, [](int, Stereo<float>*, int) {});
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZELFX_BENCH_WIDE_LOOP 1
// The block as the processor plays it with the AVX2 and AVX-512 builds: its
// audio loop, which inlines the converter's, is compiled for x86-64-v3.
__attribute__((target("arch=x86-64-v3"), flatten)) void
runBlockWide(Converter& converter, const Stereo<float>* in, Stereo<float>* out)
{
    runBlock(converter, in, out);
}
#endif

// The converter alone around an identity effect, 512 frames at 48 kHz per
// iteration, with the vector build `build` playing; reports the cost per host
// frame.
template <bool runs> void convert(benchmark::State& state, int64_t build)
{
    ZelFx::VectorBuilds::force(build);
    auto converter = std::make_unique<Converter>();
    converter->adopt(ZelFx::Src::designFor(static_cast<int32_t>(state.range(0)), 48000.0f));

    std::vector<Stereo<float>> in(blockSize), out(blockSize);
    for (int i = 0; i < blockSize; ++i)
    {
        const float x = 0.8f * static_cast<float>(std::sin(0.0613 * i));
        in[static_cast<size_t>(i)] = {x, -0.5f * x};
    }
    for (auto _ : state)
    {
        if (runs)
        {
#ifdef ZELFX_BENCH_WIDE_LOOP
            if (ZelFx::VectorBuilds::wideLoop())
                runBlockWide(*converter, in.data(), out.data());
            else
#endif
                runBlock(*converter, in.data(), out.data());
        }
        else
            for (size_t i = 0; i < out.size(); ++i)
                out[i] = converter->processFrame(in[i], [](Stereo<float> a) { return a; });
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Seconds per host frame, shown with an SI prefix (n for nanoseconds).
    state.counters["frame"] = benchmark::Counter(
        blockSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    ZelFx::VectorBuilds::force(0);
}

// The frame at a time and in runs, in every vector build the CPU runs; the
// argument is the converter's choice: 2x, 4x or 8x.
void registerAll()
{
    for (const int64_t build : ZelFx::VectorBuilds::here())
    {
        const std::string suffix = std::string("/") + ZelFx::VectorBuilds::nameOf(build);
        benchmark::RegisterBenchmark(("processFrame" + suffix).c_str(), convert<false>, build)
            ->DenseRange(2, 4);
        benchmark::RegisterBenchmark(("processRuns" + suffix).c_str(), convert<true>, build)
            ->DenseRange(2, 4);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return runRegistered(argc, argv, registerAll);
}
