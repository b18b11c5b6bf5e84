#pragma once

#include "../dsp/Component.h"
#include "../dsp/LevelSensors.h"
#include "Specs.h"

#include <cstdint>
#include <vector>

namespace ZelFx
{

// Base of every effect: a stereo component that describes itself through spec
// records whose value pointers point at its own members.
class Plugin : public ComponentBase<Stereo<float>>
{
public:
    static constexpr int maxMeters = 8;
    // The meters' RMS window: the longest the sensor holds, nearest to the
    // 300 ms over which RMS meters customarily integrate, so music reads steady.
    static constexpr float meterWindowMs = 250.0f;

    LongRmsSensorStereo<250, 192> inputSensor;
    LongRmsSensorStereo<250, 192> outputSensor;
    Stereo<float> meterPeaks[maxMeters]{};
    UiSpec uiSpec;
    std::vector<KnobGroupSpec> knobGroupSpecs;
    std::vector<KnobSpec> knobSpecs;
    std::vector<KnobSpec> smallKnobSpecs;
    std::vector<OptionsSpec> dropDownSpecs;
    std::vector<ToggleSpec> toggleSpecs;
    std::vector<ToggleSetSpec> toggleSetSpecs;
    std::vector<OptionsSpec> radioSpecs;
    std::vector<MeterSpec> meterSpecs;
    float tempo = 0.0f;
    float sidechainSample = 0.0f;
    bool uiDirty = false;
    bool specsReady = false;
    uint64_t latency = 0;

    Plugin();
    virtual ~Plugin() = default;

    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    virtual void onTempoChanged() {}

    // Takes each spec's default from its bound member and completes the specs.
    void finishSpecs();

    // Keeps the loudest frame (or, for gain reduction, the deepest) in a slot.
    void offerPeak(int slot, Stereo<float> frame) noexcept
    {
        Stereo<float>& held = meterPeaks[slot];
        const float fl = frame.left < 0 ? -frame.left : frame.left;
        const float fr = frame.right < 0 ? -frame.right : frame.right;
        const float hl = held.left < 0 ? -held.left : held.left;
        const float hr = held.right < 0 ? -held.right : held.right;
        const bool replace = meterSpecs[static_cast<size_t>(slot)].gainReduction
                                 ? (fl < fr ? fl : fr) < (hl < hr ? hl : hr)
                                 : (fl > fr ? fl : fr) > (hl > hr ? hl : hr);
        if (replace)
            held = frame;
    }
};

} // namespace ZelFx
