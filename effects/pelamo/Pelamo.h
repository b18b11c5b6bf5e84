#pragma once

#include "fx/dsp/BypassFade.h"
#include "fx/dsp/Tilt.h"
#include "fx/plugin/Plugin.h"

// Tilt equaliser: one slope control across 20 Hz to 20 kHz.
class Pelamo : public ZelFx::Plugin
{
public:
    static constexpr const char* NAME = "Pelamo";
    static constexpr const char* VERSION = "0.2.6";

    ZelFx::Tilt<8> tiltFilter;
    bool bypass = false;
    ZelFx::BypassFade bypassFade;

    Pelamo()
    {
        knobSpecs.push_back(
            {&tiltFilter.tilt, "Tilt", " dB/dec", -10.0f, 10.0f, 0.0f, false, true, 0.0f});
        toggleSpecs.push_back({&bypass, "Bypass", false});
    }

    void update() override { tiltFilter.update(); }

    void reset(float newSampleRate) override
    {
        sampleRate = newSampleRate;
        tiltFilter.reset(newSampleRate);
        bypassFade.reset(newSampleRate);
        update();
    }

    ZelFx::Stereo<float> process(ZelFx::Stereo<float> in) override
    {
        processFrames(&in, 1);
        return in;
    }

    // Frames in place: the input meter, the tilt (faded out while bypassed),
    // the output meter.
    void processFrames(ZelFx::Stereo<float>* frames, int count) noexcept
    {
        offerPeaks(0, frames, count);
        bypassFade.processFrames(bypass, frames, count,
                                 [this](ZelFx::Stereo<float>* run, int n)
                                 { tiltFilter.processFrames(run, n); });
        offerPeaks(1, frames, count);
    }
};
