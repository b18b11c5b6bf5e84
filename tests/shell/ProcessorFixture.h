#pragma once

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

// A processor prepared at 48 kHz with its default layout.
struct ProcessorTest : ::testing::Test
{
    std::unique_ptr<ZelPluginAudioProcessor> processor = std::make_unique<ZelPluginAudioProcessor>();
    juce::MidiBuffer midi;

    void SetUp() override { processor->prepareToPlay(48000.0, 512); }

    void set(const juce::String& id, float value)
    {
        auto* parameter = processor->parameters.getParameter(id);
        ASSERT_NE(parameter, nullptr) << id;
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }

    // Applies pending parameter changes as the audio thread does at a block's start.
    void flush()
    {
        juce::AudioBuffer<float> empty(2, 0);
        processor->processBlock(empty, midi);
    }

    juce::AudioBuffer<float> sine(float frequency, float amplitude, int length, int channels = 2)
    {
        juce::AudioBuffer<float> buffer(channels, length);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                buffer.setSample(ch, i,
                                 amplitude * std::sin(2.0f * juce::MathConstants<float>::pi *
                                                      frequency * static_cast<float>(i) / 48000.0f));
        return buffer;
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
};
