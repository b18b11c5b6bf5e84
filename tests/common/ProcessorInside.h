#pragma once

#include "PluginProcessor.h"

// What the tests look at inside a processor, beyond its host's view and its
// editor's port: the effect it plays, its converter and the
// timer that designs oversampling choices on the message thread.
struct ProcessorInside
{
    static ProductEffect& effect(ZelPluginAudioProcessor& p) { return p.effect; }
    static const ZelFx::Src::SampleRateConverter& converter(const ZelPluginAudioProcessor& p)
    {
        return p.oversampler;
    }
    static float sampleRate(const ZelPluginAudioProcessor& p) { return p.currentSampleRate; }
    // The oversampling choice the "Oversampling" parameter last asked for.
    static int requestedChoice(const ZelPluginAudioProcessor& p)
    {
        return p.oversampling.requestedChoice();
    }
    // Whether the output is fading across a change of oversampling design.
    static bool changingDesign(const ZelPluginAudioProcessor& p) { return !p.designFade.steady(); }
    // What the message loop does when the processor's timer is due; the tests
    // run on the message thread but run no loop.
    static void runTimer(ZelPluginAudioProcessor& p) { p.timerCallback(); }
};
