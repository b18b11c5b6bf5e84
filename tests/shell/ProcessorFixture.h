#pragma once

#include "PluginProcessor.h"
#include "tests/common/HostParameters.h"
#include "tests/common/Noise.h"
#include "tests/common/ProcessorInside.h"
#include "tests/common/VectorBuildsHere.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A processor prepared at 48 kHz with its default layout, and a bare effect
// of the same product, reset at the same rate, to compare its output with.
struct ProcessorTest : ::testing::Test
{
    static constexpr double rate = 48000.0;

    std::unique_ptr<ZelPluginAudioProcessor> processor =
        std::make_unique<ZelPluginAudioProcessor>();
    std::unique_ptr<ProductEffect> reference = std::make_unique<ProductEffect>();
    juce::MidiBuffer midi;

    void SetUp() override
    {
        processor->prepareToPlay(rate, 512);
        reference->finishSpecs();
        reference->reset(static_cast<float>(rate));
    }

    juce::RangedAudioParameter& parameter(const juce::String& id)
    {
        return hostParameter(*processor, id);
    }

    // Changes a parameter as a host does, in the parameter's own units.
    void set(const juce::String& id, float value) { setHostParameter(*processor, id, value); }

    float get(const juce::String& id) { return hostParameterValue(*processor, id); }

    // Applies pending parameter changes as the audio thread does at a block's start.
    void flush()
    {
        juce::AudioBuffer<float> empty(2, 0);
        processor->processBlock(empty, midi);
    }

    void runTimer() { ProcessorInside::runTimer(*processor); }

    // Plays silence, in blocks of `length` frames, for `seconds` (one block
    // at least).
    void playSilence(double seconds, int length = 64)
    {
        juce::AudioBuffer<float> silence(2, length);
        const auto blocks = std::max(1, static_cast<int>(std::ceil(seconds * rate / length)));
        for (int block = 0; block < blocks; ++block)
        {
            silence.clear();
            processor->processBlock(silence, midi);
        }
    }

    // Plays silence until every knob that glides has landed on its value.
    void glideOut() { playSilence(ZelFx::ParameterBridge::glideSeconds + 0.002); }

    // The message thread designs the host's oversampling choices and the next
    // block takes the design: runs both until the converter plays `item`.
    // Once sound has played, the output fades out for the new design, which
    // then settles unheard: silence plays meanwhile, so that the effect and
    // the converter start from cleared filters as a fresh processor's do.
    void awaitOversampling(int item)
    {
        flush();
        if (ProcessorInside::converter(*processor).design.choice != item + 1)
        {
            runTimer();
            flush();
        }
        for (int block = 0; block < 1000 && ProcessorInside::changingDesign(*processor); ++block)
            playSilence(0.0);
        EXPECT_EQ(ProcessorInside::converter(*processor).design.choice, item + 1)
            << "item " << item;
    }

    // Sets "Oversampling" as a host does and waits until it plays.
    void chooseOversampling(int item)
    {
        set("Oversampling", static_cast<float>(item));
        awaitOversampling(item);
    }

    // Plays blocks of several lengths (one frame, part of a chunk, whole and
    // split chunks) with "Oversampling" at `item`, and expects the bare
    // effect's output run one frame at a time, through a converter of the
    // same design when oversampled, bit for bit. The effect's settings are the
    // caller's to match in `reference` beforehand.
    void expectFrameByFrame(int item)
    {
        chooseOversampling(item);
        auto converter = std::make_unique<ZelFx::Src::SampleRateConverter>();
        converter->adopt(ZelFx::Src::designFor(item + 1, static_cast<float>(rate)));
        reference->reset(converter->design.highRate);
        for (int length : {1, 5, 64, 100, 256, 300, 512, 513, 1100})
        {
            auto buffer = sine(3001.0f, 0.9f, length);
            for (int i = 0; i < length; ++i)
                buffer.setSample(1, i, 0.5f * buffer.getSample(0, (i * 7) % length));
            const auto input = buffer;
            processor->processBlock(buffer, midi);
            for (int i = 0; i < length; ++i)
            {
                const auto y = converter->processFrame(
                    {input.getSample(0, i), input.getSample(1, i)},
                    [this](ZelFx::Stereo<float> a) { return reference->process(a); });
                ASSERT_EQ(buffer.getSample(0, i), y.left) << item << " " << length << " " << i;
                ASSERT_EQ(buffer.getSample(1, i), y.right) << item << " " << length << " " << i;
            }
        }
    }

    // Makes the processor afresh, prepared as for every test.
    void remake()
    {
        processor = std::make_unique<ZelPluginAudioProcessor>();
        processor->prepareToPlay(rate, 512);
    }

    // Plays noise through every "Oversampling" choice in turn, in blocks that
    // split the loop's chunks of 512 frames and end on and either side of
    // their boundaries, and appends both channels' output to `output`.
    void playNoiseAtEveryChoice(std::vector<float>& output)
    {
        unsigned seed = 1;
        for (int item : {0, 1, 2, 3})
        {
            chooseOversampling(item);
            for (int length : {1, 100, 256, 511, 512, 513, 1000, 1100})
            {
                juce::AudioBuffer<float> buffer(2, length);
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom(ch, 0, noise(length, seed++).data(), length);
                processor->processBlock(buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                    output.insert(output.end(), buffer.getReadPointer(ch),
                                  buffer.getReadPointer(ch) + length);
            }
        }
    }

    // The same samples bit for bit, the sign of a zero included.
    static void expectSameBits(const std::vector<float>& a, const std::vector<float>& b)
    {
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ(std::memcmp(&a[i], &b[i], sizeof(float)), 0)
                << i << ": " << a[i] << " " << b[i];
    }

    // Has `play` append its output to the vector it is given, once on a fresh
    // processor in each vector build this CPU runs (and the audio loop that
    // goes with it), and expects the same samples bit for bit from all.
    void expectBuildsPlayAlike(const std::function<void(std::vector<float>&)>& play)
    {
        std::vector<float> first;
        for (const int64_t build : ZelFx::VectorBuilds::here())
        {
            SCOPED_TRACE(ZelFx::VectorBuilds::nameOf(build));
            const ScopedVectorBuild playing(build);
            remake();
            std::vector<float> output;
            play(output);
            if (first.empty())
                first = output;
            else
                expectSameBits(first, output);
        }
    }

    static juce::AudioBuffer<float> sine(float frequency, float amplitude, int length,
                                         int channels = 2)
    {
        juce::AudioBuffer<float> buffer(channels, length);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                buffer.setSample(
                    ch, i,
                    amplitude * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi *
                                                            frequency * (i + 17 * ch) / rate)));
        return buffer;
    }

    static void expectSame(const juce::AudioBuffer<float>& output,
                           const juce::AudioBuffer<float>& input)
    {
        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ(output.getSample(ch, i), input.getSample(ch, i)) << ch << " " << i;
    }

    juce::MemoryBlock state()
    {
        juce::MemoryBlock block;
        processor->getStateInformation(block);
        return block;
    }

    void restore(const juce::MemoryBlock& block)
    {
        processor->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        flush();
    }

    // Every effect member bound to a spec, in spec order, as numbers.
    std::vector<double> members() const
    {
        std::vector<double> values;
        const auto& e = ProcessorInside::effect(*processor);
        for (const auto* list : {&e.knobSpecs, &e.smallKnobSpecs})
            for (const auto& spec : *list)
                values.push_back(*spec.value);
        for (const auto& spec : e.toggleSpecs)
            values.push_back(*spec.value ? 1.0 : 0.0);
        for (const auto* list : {&e.dropDownSpecs, &e.radioSpecs})
            for (const auto& spec : *list)
                values.push_back(*spec.value);
        return values;
    }
};

// A processor test run once with each vector build this CPU runs, and the
// audio loop that goes with it.
struct VectorBuildTest : ProcessorTest, ::testing::WithParamInterface<int64_t>
{
    std::optional<ScopedVectorBuild> playing;

    void SetUp() override
    {
        playing.emplace(GetParam());
        ProcessorTest::SetUp();
    }
    void TearDown() override
    {
        ProcessorTest::TearDown();
        playing.reset();
    }
};
