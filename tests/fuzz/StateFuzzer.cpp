#include "PluginProcessor.h"
#include "StateDocument.h"
#include "tests/common/Noise.h"
#include "tests/common/ProcessorInside.h"

#include "Check.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

// Any bytes a host may hand to setStateInformation: afterwards every
// parameter is finite and in its range, the effect holds what the host
// parameters say, a refused state has changed nothing, an accepted one saves
// to bytes that load and save again to the same bytes, and noise comes out
// finite.
namespace
{

void flush(ZelPluginAudioProcessor& processor)
{
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    processor.processBlock(empty, midi);
}

float plain(const juce::AudioProcessorParameter* base)
{
    const auto* parameter = static_cast<const juce::RangedAudioParameter*>(base);
    return parameter->convertFrom0to1(parameter->getValue());
}

float plain(ZelPluginAudioProcessor& processor, const std::string& id)
{
    return plain(processor.parameter(juce::String::fromUTF8(id.c_str())));
}

// What a restore may change: the saved document and the effect's members.
struct Snapshot
{
    juce::MemoryBlock state;
    std::vector<double> members;

    explicit Snapshot(ZelPluginAudioProcessor& processor)
    {
        processor.getStateInformation(state);
        const auto& e = ProcessorInside::effect(processor);
        for (const auto* list : {&e.knobSpecs, &e.smallKnobSpecs})
            for (const auto& spec : *list)
                if (spec.value != nullptr)
                    members.push_back(*spec.value);
        for (const auto& spec : e.toggleSpecs)
            if (spec.value != nullptr)
                members.push_back(*spec.value ? 1.0 : 0.0);
        for (const auto* list : {&e.dropDownSpecs, &e.radioSpecs})
            for (const auto& spec : *list)
                if (spec.value != nullptr)
                    members.push_back(*spec.value);
        members.push_back(ProcessorInside::requestedChoice(processor));
    }

    bool operator==(const Snapshot& other) const
    {
        return state == other.state && members == other.members;
    }
};

void checkAgreement(ZelPluginAudioProcessor& processor)
{
    for (const auto* base : processor.getParameters())
    {
        const auto& range =
            static_cast<const juce::RangedAudioParameter*>(base)->getNormalisableRange();
        const float value = plain(base);
        check(std::isfinite(value), "a parameter is not finite");
        check(value >= range.start && value <= range.end, "a parameter is outside its range");
    }
    const auto& e = ProcessorInside::effect(processor);
    for (const auto* list : {&e.knobSpecs, &e.smallKnobSpecs})
        for (const auto& spec : *list)
            if (spec.value != nullptr && !spec.name.empty())
                check(*spec.value == plain(processor, ZelFx::plainId(spec.name)),
                      "a knob's member differs from its parameter");
    for (const auto& spec : e.toggleSpecs)
        if (spec.value != nullptr && !spec.name.empty())
            check(*spec.value == (plain(processor, ZelFx::plainId(spec.name)) >= 0.5f),
                  "a toggle's member differs from its parameter");
    check(ProcessorInside::converter(processor).design.choice ==
              juce::roundToInt(plain(processor, "Oversampling")) + 1,
          "the oversampling played differs from its parameter");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The processor needs JUCE's message manager, as in a host; it lives
    // for the whole run.
    static const auto* initialiser = new juce::ScopedJuceInitialiser_GUI();
    (void)initialiser;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > static_cast<size_t>(INT32_MAX))
        return 0;
    auto processor = std::make_unique<ZelPluginAudioProcessor>();
    // Every parameter away from its default, so that a change shows; prepare
    // designs the oversampling choice.
    for (auto* parameter : processor->getParameters())
        parameter->setValueNotifyingHost(0.37f);
    processor->prepareToPlay(48000.0, 512);
    flush(*processor);
    const Snapshot before(*processor);

    processor->setStateInformation(data, static_cast<int>(size));
    flush(*processor);

    // What the restore took: one entry per parameter, each a finite number
    // in its range, in a document of this product; or a refusal.
    const ZelFx::StateDocument document(juce::Identifier(ProductEffect::NAME),
                                        processor->getParameters());
    const auto values = document.read(data, size);
    const bool accepted = values.has_value();
    if (accepted)
    {
        check(values->getNumChildren() == processor->getParameters().size(),
              "a restore does not hold one entry per parameter");
        for (const auto& entry : *values)
        {
            const auto* parameter = processor->parameter(entry.getProperty("id").toString());
            check(parameter != nullptr, "a restored entry names no parameter");
            const auto& range = parameter->getNormalisableRange();
            const auto& value = entry.getProperty("value");
            check(value.isDouble() && std::isfinite(static_cast<double>(value)) &&
                      static_cast<double>(value) >= range.start &&
                      static_cast<double>(value) <= range.end,
                  "a restored value is no finite number in its range");
        }
    }
    if (!accepted)
        check(Snapshot(*processor) == before, "a refused state changed something");
    checkAgreement(*processor);
    if (accepted)
    {
        juce::MemoryBlock saved, again;
        processor->getStateInformation(saved);
        processor->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        flush(*processor);
        processor->getStateInformation(again);
        check(saved == again, "a saved state does not save again to the same bytes");
    }

    const auto left = noise(512, 1);
    const auto right = noise(512, 2);
    juce::AudioBuffer<float> buffer(3, 512);
    buffer.copyFrom(0, 0, left.data(), 512);
    buffer.copyFrom(1, 0, right.data(), 512);
    buffer.clear(2, 0, 512);
    juce::MidiBuffer midi;
    processor->processBlock(buffer, midi);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            check(std::isfinite(buffer.getSample(ch, i)), "the output is not finite");
    return 0;
}
