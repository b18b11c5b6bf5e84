#include "PluginProcessor.h"

#include "fx/dsp/VectorBuilds.h"

#include "RunRegistered.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace
{

constexpr double rate = 48000.0;
constexpr int blockSize = 512;
const char* const oversamplingNames[] = {"1x", "2x", "4x", "8x"};

void setParameter(ZelPluginAudioProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.parameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// processBlock of 512 stereo frames at 48 kHz, as a host calls it: the
// effect, the oversampling filters and the input and output meters' sensors,
// with no editor open, so no peaks are offered. Reports the cost per sample
// frame and how many seconds of audio one CPU second processes, with the
// CPU's own choice of vector build (`build` 0, nothing forced) or the build
// `build`. The input is a sine, or digital silence, whose exact zeros the
// builds without the fused multiply-add must not pay for; or the sine with
// the knob (Drive, Tilt) given a new value before every block, as a host's
// automation does, so that it always glides; or the sine with an editor
// showing the meters, which then take the peaks.
enum class Play
{
    sine,
    silence,
    moving,
    metersShown
};

void processBlocks(benchmark::State& state, int64_t build, int mode, int oversampling, bool lowPass,
                   Play play)
{
    if (build != 0)
        ZelFx::VectorBuilds::force(build);
    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = std::make_unique<ZelPluginAudioProcessor>();
    const auto& radios = processor->editorPort().specs().radios;
    if (!radios.empty())
    {
        const auto& radio = radios.front();
        for (size_t i = 0; i < radio.options.size(); ++i)
            setParameter(*processor, ZelFx::mangleName("rb", radio.name, radio.options[i]),
                         static_cast<int>(i) == mode ? 1.0f : 0.0f);
        setParameter(*processor, "Drive", 12.0f);
        setParameter(*processor, "LPF", 12000.0f);
        setParameter(*processor, "LPF_enable", lowPass ? 1.0f : 0.0f);
    }
    else
        setParameter(*processor, "Tilt", 6.0f);
    setParameter(*processor, "Oversampling", static_cast<float>(oversampling));
    processor->prepareToPlay(rate, blockSize);

    juce::AudioBuffer<float> input(3, blockSize), buffer(3, blockSize);
    for (int i = 0; i < blockSize; ++i)
    {
        const float x =
            play == Play::silence ? 0.0f : 0.8f * static_cast<float>(std::sin(0.0613 * i));
        input.setSample(0, i, x);
        input.setSample(1, i, -0.5f * x);
        input.setSample(2, i, 0.0f);
    }
    juce::MidiBuffer midi;
    if (play == Play::metersShown)
        processor->editorPort().showMeters(true);
    const juce::String knob = radios.empty() ? "Tilt" : "Drive";
    const float held = radios.empty() ? 6.0f : 12.0f;
    bool lower = false;
    for (auto _ : state)
    {
        if (play == Play::moving)
        {
            lower = !lower;
            setParameter(*processor, knob, lower ? held - 0.5f : held);
        }
        buffer.copyFrom(0, 0, input, 0, 0, blockSize);
        buffer.copyFrom(1, 0, input, 1, 0, blockSize);
        processor->processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        benchmark::ClobberMemory();
    }
    using C = benchmark::Counter;
    state.counters["ns_per_sample"] =
        C(blockSize * 1e-9, C::kIsIterationInvariantRate | C::kInvert);
    state.counters["x_realtime"] = C(blockSize / rate, C::kIsIterationInvariantRate);
    if (play == Play::metersShown)
        processor->editorPort().showMeters(false);
    processor.reset();
    if (build != 0)
        ZelFx::VectorBuilds::force(0);
}

// The row users play, "Pelamo/Tilt +6/1x/CPU's choice", then one of every
// build the CPU runs, forced, one after the other, so that the builds meet
// the same load of a shared machine.
void registerBuilds(const std::string& name, int mode, int oversampling, bool lowPass, Play play)
{
    std::vector<int64_t> builds{0};
    if (play == Play::sine || play == Play::silence)
        for (const int64_t build : ZelFx::VectorBuilds::here())
            builds.push_back(build);
    for (const int64_t build : builds)
        withExtremes(benchmark::RegisterBenchmark(
            (name + "/" + oversamplingNames[oversampling] + "/" +
             (build == 0 ? "CPU's choice" : ZelFx::VectorBuilds::nameOf(build)))
                .c_str(),
            [=](benchmark::State& state)
            { processBlocks(state, build, mode, oversampling, lowPass, play); }));
}

// Every curve with the low-pass at 12 kHz ("Ruvex/Hard/8x/AVX2") and without
// it ("Ruvex/Hard/no LPF/8x/AVX2"); the tilt equaliser at +6 dB per decade;
// then each on silence, with the low-pass, at 1x and 8x ("Ruvex/Hard/silence/8x/AVX2"),
// with its knob moving and with the meters shown, in the CPU's own build
// ("Ruvex/Hard/moving/8x/CPU's choice", "Ruvex/Hard/meters shown/8x/CPU's choice").
void registerAll()
{
    ProductEffect effect;
    std::vector<std::string> modes;
    if (effect.radioSpecs.empty())
        modes.push_back("Tilt +6");
    else
        modes = effect.radioSpecs.front().options;
    const bool hasLowPass = !effect.radioSpecs.empty();
    const std::string product = ProductEffect::NAME;
    for (int os = 0; os < 4; ++os)
        for (bool lowPass : {true, false})
            for (int mode = 0; mode < static_cast<int>(modes.size()); ++mode)
                if (lowPass || hasLowPass)
                    registerBuilds(product + "/" + modes[static_cast<size_t>(mode)] +
                                       (lowPass ? "" : "/no LPF"),
                                   mode, os, lowPass, Play::sine);
    for (int os : {0, 3})
        for (int mode = 0; mode < static_cast<int>(modes.size()); ++mode)
        {
            registerBuilds(product + "/" + modes[static_cast<size_t>(mode)] + "/silence", mode, os,
                           true, Play::silence);
            registerBuilds(product + "/" + modes[static_cast<size_t>(mode)] + "/moving", mode, os,
                           true, Play::moving);
            registerBuilds(product + "/" + modes[static_cast<size_t>(mode)] + "/meters shown", mode,
                           os, true, Play::metersShown);
        }
}

} // namespace

int main(int argc, char** argv)
{
    return runRegistered(argc, argv, registerAll);
}
