#pragma once

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "tests/common/HostParameters.h"
#include "tests/common/MessageLoop.h"
#include "tests/common/ProcessorInside.h"
#include "tests/ui/WidgetSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

// A prepared processor of the product under test and its editor, opened as a
// host opens it; this thread is the message thread and plays the audio too.
struct EditorTest : ::testing::Test
{
    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 512;

    std::unique_ptr<ZelPluginAudioProcessor> processor =
        std::make_unique<ZelPluginAudioProcessor>();
    std::unique_ptr<juce::AudioProcessorEditor> window;
    juce::MidiBuffer midi;

    void SetUp() override { processor->prepareToPlay(rate, blockSize); }
    void TearDown() override { close(); }

    ZelPluginAudioProcessorEditor& open()
    {
        window.reset(processor->createEditorIfNeeded());
        auto* editor = dynamic_cast<ZelPluginAudioProcessorEditor*>(window.get());
        if (editor == nullptr)
            throw std::runtime_error("the processor made no editor of ours");
        return *editor;
    }

    ZelPluginAudioProcessorEditor& editor()
    {
        return *dynamic_cast<ZelPluginAudioProcessorEditor*>(window.get());
    }

    void close() { window.reset(); }

    juce::RangedAudioParameter& parameter(const juce::String& id)
    {
        return hostParameter(*processor, id);
    }

    // As a host changes a parameter, in its own units (a choice by index).
    void set(const juce::String& id, float value) { setHostParameter(*processor, id, value); }

    float get(const juce::String& id) { return hostParameterValue(*processor, id); }

    std::map<juce::String, float> allParameters()
    {
        std::map<juce::String, float> values;
        for (auto* p : processor->getParameters())
            values[static_cast<juce::RangedAudioParameter*>(p)->getParameterID()] = p->getValue();
        return values;
    }

    // One block of a sine at `amplitude` (0: silence) through the processor.
    juce::AudioBuffer<float> play(float amplitude, double frequency = 1000.0)
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample(
                    ch, i,
                    amplitude * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi *
                                                            frequency * (i + 11 * ch) / rate)));
        processor->processBlock(buffer, midi);
        return buffer;
    }
};

inline void expectBounds(const juce::Component& c, juce::Rectangle<int> expected, const char* what)
{
    EXPECT_EQ(c.getBounds(), expected)
        << what << ": " << c.getBounds().toString() << " not " << expected.toString();
}
