#pragma once

#include "fx/plugin/HostParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ZelFx
{

// Whose level a meter shows: the first meter reads the input, the second the
// output (both through the processor's RMS sensors when their specs ask for
// them), any further ones only the peaks the effect offers.
enum class MeterRole
{
    input,
    output,
    effect
};

inline MeterRole meterRole(size_t meter)
{
    return meter == 0 ? MeterRole::input : (meter == 1 ? MeterRole::output : MeterRole::effect);
}

// The records an editor is built from. Read-only: the editor keeps what it
// changes of them (its theme's colours, a radio's group) as its own.
struct EditorSpecs
{
    const UiSpec& ui;
    const std::vector<KnobGroupSpec>& knobGroups;
    const std::vector<KnobSpec>& knobs;
    const std::vector<KnobSpec>& smallKnobs;
    const std::vector<ToggleSpec>& toggles;
    const std::vector<OptionsSpec>& dropDowns;
    const std::vector<ToggleSetSpec>& toggleSets;
    const std::vector<OptionsSpec>& radios;
    const std::vector<MeterSpec>& meters;
    // The editor's own settings in the title bar: "UI Scale", "Theme",
    // "Oversampling".
    const std::vector<OptionsSpec>& settings;
};

// All an editor sees of its processor, from the message thread: the specs,
// the host parameters its controls attach to, and what the audio thread
// publishes for the display. Every edit goes through a host parameter.
class EditorPort
{
public:
    virtual const EditorSpecs& specs() const = 0;
    virtual juce::AudioProcessorValueTreeState& parameterTree() = 0;
    // The host parameters in host order, each with the identifier its control
    // attaches to.
    virtual void
    forEachHostParameter(const std::function<void(const HostParameter&)>& visit) const = 0;
    // "NAME VERSION", for the title bar.
    virtual std::string title() const = 0;

    // The meter's extreme frame since the last call; the slot starts afresh.
    virtual Stereo<float> takePeak(size_t meter) = 0;
    // An editor starts or stops showing the meters; the effect offers its
    // frames to the peak slots only while one does.
    virtual void showMeters(bool shown) = 0;
    // The RMS reading of an input or output meter; silence for other roles.
    virtual Stereo<float> rms(MeterRole role) const = 0;
    // Whether the host plays a single channel, so the meters show one.
    virtual bool monoInput() const = 0;
    // Whether the layout needs redoing (the effect changed what it shows, the
    // input became mono); reading it clears it.
    virtual bool takeUiDirty() = 0;
    virtual void markUiDirty() = 0;
    // The value the effect itself last gave the knob member of that
    // parameter, when it did so after the parameter's last change, and a
    // number that changes with every such value.
    virtual bool effectOwnValue(const juce::String& parameterId, float& value,
                                uint32_t& change) const = 0;

protected:
    ~EditorPort() = default;
};

} // namespace ZelFx
