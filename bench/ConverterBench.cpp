#include "fx/dsp/SampleRateConverter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
using ZelFx::Stereo;
using Converter = ZelFx::Src::SampleRateConverter;

constexpr int blockSize = 512;

// The converter alone around an identity effect, 512 frames at 48 kHz per
// iteration; reports the cost per host frame.
template <bool runs> void convert(benchmark::State& state)
{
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
            converter->processRuns(in.data(), out.data(), blockSize,
                                   [](int, Stereo<float>*, int) {});
        else
            for (size_t i = 0; i < out.size(); ++i)
                out[i] = converter->processFrame(in[i], [](Stereo<float> a) { return a; });
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Seconds per host frame, shown with an SI prefix (n for nanoseconds).
    state.counters["frame"] = benchmark::Counter(
        blockSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

// Arguments are the converter's choices: 2x, 4x and 8x.
BENCHMARK(convert<false>)->Name("processFrame")->DenseRange(2, 4);
BENCHMARK(convert<true>)->Name("processRuns")->DenseRange(2, 4);

BENCHMARK_MAIN();
