#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <stdexcept>

// A host parameter found by its identifier, changed and read as a host does,
// in the parameter's own units (a choice by its index).
inline juce::RangedAudioParameter& hostParameter(juce::AudioProcessorValueTreeState& parameters,
                                                 const juce::String& id)
{
    auto* p = parameters.getParameter(id);
    if (p == nullptr)
        throw std::runtime_error("no parameter " + id.toStdString());
    return *p;
}

inline void setHostParameter(juce::AudioProcessorValueTreeState& parameters, const juce::String& id,
                             float value)
{
    auto& p = hostParameter(parameters, id);
    p.setValueNotifyingHost(p.convertTo0to1(value));
}

// The same, found among a processor's host parameters as a host finds it.
inline juce::RangedAudioParameter& hostParameter(juce::AudioProcessor& processor,
                                                 const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            if (ranged->getParameterID() == id)
                return *ranged;
    throw std::runtime_error("no parameter " + id.toStdString());
}

inline void setHostParameter(juce::AudioProcessor& processor, const juce::String& id, float value)
{
    auto& p = hostParameter(processor, id);
    p.setValueNotifyingHost(p.convertTo0to1(value));
}

inline float hostParameterValue(juce::AudioProcessorValueTreeState& parameters,
                                const juce::String& id)
{
    auto& p = hostParameter(parameters, id);
    return p.convertFrom0to1(p.getValue());
}
