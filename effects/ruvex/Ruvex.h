#pragma once

#include "fx/dsp/BypassFade.h"
#include "fx/dsp/Clip.h"
#include "fx/dsp/FirstOrder.h"
#include "fx/plugin/Plugin.h"

#include <algorithm>
#include <array>

// Soft clipper: a drive into one of six curves, an optional output low-pass.
class Ruvex : public ZelFx::Plugin
{
public:
    static constexpr const char* NAME = "Ruvex";
    static constexpr const char* VERSION = "0.2.6";

    ZelFx::Clip::SoftAntialias3 softAntialias3;
    ZelFx::Clip::SoftAntialias5 softAntialias5;
    ZelFx::Clip::Soft3 soft3;
    ZelFx::Clip::Soft5 soft5;
    ZelFx::Clip::Hard hard;
    ZelFx::Clip::Alt1 alt1;
    ZelFx::FirstOrder::StereoFilter<ZelFx::FirstOrder::LowPass> lpf;
    int32_t mode = 0;
    float drive = 0.0f;
    bool lpfEnable = true;
    bool bypass = false;
    ZelFx::BypassFade bypassFade;

    Ruvex()
    {
        knobSpecs.push_back({&drive, "Drive", " dB", -24.0f, 24.0f, 0.0f, false, true, 0.0f});
        knobSpecs.push_back(
            {&lpf.cutoff, "LPF", " Hz", 20.0f, 22000.0f, 2000.0f, false, true, 22000.0f});
        toggleSpecs.push_back({&lpfEnable, "LPF enable", true});
        toggleSpecs.push_back({&bypass, "Bypass", false});
        // The order of these options must match the case numbers in processFrames(): "Hard" has
        // index 4, and case 4 runs the hard curve.
        radioSpecs.push_back(
            {&mode,
             "Mode",
             {"Third antialias", "Fifth antialias", "Third", "Fifth", "Hard", "Alt1"},
             false,
             0,
             0});
        lpf.cutoff = 22000.0f;
    }

    void update() override
    {
        // All six curves get the drive, not just the chosen one, so a change of mode finds its
        // gains ready.
        for (ZelFx::Clip::SoftBase* curve : curves())
        {
            curve->driveDb = drive;
            curve->update();
        }
        lpf.update();
    }

    void reset(float newSampleRate) override
    {
        sampleRate = newSampleRate;
        for (ZelFx::Clip::SoftBase* curve : curves())
            curve->reset(newSampleRate);
        lpf.reset(newSampleRate);
        bypassFade.reset(newSampleRate);
        update();
    }

    ZelFx::Stereo<float> process(ZelFx::Stereo<float> in) override
    {
        processFrames(&in, 1);
        return in;
    }

    // Frames in place: the input meter, the chosen curve and the optional
    // low-pass (faded out while bypassed), the output meter. An anti-aliased
    // curve runs its split filters and the low-pass in one loop, so their
    // feedback loops overlap; a memoryless curve shapes the whole run,
    // vectorised, before the low-pass.
    void processFrames(ZelFx::Stereo<float>* frames, int count) noexcept
    {
        offerPeaks(0, frames, count);
        bypassFade.processFrames(bypass, frames, count,
                                 [this](ZelFx::Stereo<float>* run, int n) { shape(run, n); });
        offerPeaks(1, frames, count);
    }

private:
    void shape(ZelFx::Stereo<float>* frames, int count) noexcept
    {
        switch (mode)
        {
        case 0:
            antialiased(softAntialias3, frames, count);
            break;
        case 1:
            antialiased(softAntialias5, frames, count);
            break;
        case 2:
            memoryless(soft3, frames, count);
            break;
        case 3:
            memoryless(soft5, frames, count);
            break;
        case 4:
            memoryless(hard, frames, count);
            break;
        case 5:
            memoryless(alt1, frames, count);
            break;
        default:
            std::fill(frames, frames + count, ZelFx::Stereo<float>{0.0f, 0.0f});
            break;
        }
    }

    template <typename Curve>
    void antialiased(Curve& curve, ZelFx::Stereo<float>* frames, int count) noexcept
    {
        // A null filter tells the curve to run without the low-pass.
        curve.processFrames(frames, count, lpfEnable ? &lpf : nullptr);
    }

    template <typename Curve>
    void memoryless(Curve& curve, ZelFx::Stereo<float>* frames, int count) noexcept
    {
        curve.processFrames(frames, count);
        if (lpfEnable)
            lpf.processFrames(frames, count);
    }

    std::array<ZelFx::Clip::SoftBase*, 6> curves()
    {
        // update() and reset() reach the curves only through this list, so a new curve belongs
        // here as well as in the switch and the options.
        return {&softAntialias3, &softAntialias5, &soft3, &soft5, &hard, &alt1};
    }
};
