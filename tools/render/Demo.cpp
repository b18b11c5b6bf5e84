#include "Demo.h"

#include "Messages.h"
#include "PendingFile.h"
#include "Renderer.h"
#include "Session.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>
#include <vector>

namespace Render
{

namespace
{

struct DemoSetting
{
    const char* name;
    std::vector<const char*> settings;
};

std::vector<DemoSetting> demoSettings()
{
    if (productName == "Ruvex")
        return {{"hard-12dB", {"Mode=Hard", "Drive=12"}},
                {"third-antialias-6dB-4x",
                 {"Mode=Third antialias", "Drive=6", "Oversampling=FIR 4X HQ"}}};
    return {{"tilt+6", {"Tilt=6"}}, {"tilt-6", {"Tilt=-6"}}};
}

// Four seconds at 48 kHz: a chord, a rising sweep and a decaying drum hit on
// every beat at 120 bpm, offset between the channels.
juce::AudioBuffer<float> demoSignal()
{
    constexpr double rate = 48000.0;
    constexpr int length = 4 * 48000;
    constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;
    juce::AudioBuffer<float> buffer(2, length);
    // The fixed seed repeats the same noise on each run.
    juce::Random noise(1);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        double chord = 0.0;
        for (double frequency : {220.0, 277.18, 329.63})
            chord += 0.15 * std::sin(twoPi * frequency * t);
        // 20 Hz to 20 kHz over the four seconds: the phase of an exponential sweep.
        const double sweep = 0.15 * std::sin(twoPi * 20.0 * 4.0 / std::log(1000.0) *
                                             (std::pow(1000.0, t / 4.0) - 1.0));
        const double sinceBeat = std::fmod(t, 0.5);
        // The decay reaches exp(-15), about 3e-7, by the next beat, so one hit has died away
        // before another starts.
        const double hit =
            std::exp(-sinceBeat * 30.0) *
            (0.25 * std::sin(twoPi * 60.0 * sinceBeat) + 0.1 * (2.0 * noise.nextDouble() - 1.0));
        // The sum cannot clip in the 24-bit file: at most 0.45 from the chord, 0.15 from the sweep
        // and 0.35 from the hit make 0.95.
        buffer.setSample(0, i, static_cast<float>(chord + sweep + hit));
        buffer.setSample(1, i, static_cast<float>(0.8 * chord + sweep + hit));
    }
    return buffer;
}

} // namespace

void runDemo(const Options& options)
{
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile(options.demo);
    if (!folder.isDirectory() && !folder.createDirectory())
        fail("cannot create folder " + quoted(folder));
    // The demo's files are its own: each run replaces them.
    Options each = options;
    each.overwrite = true;
    const auto input = folder.getChildFile("demo-input.wav");
    {
        const auto signal = demoSignal();
        PendingFile pending(input.getFullPathName().toStdString(), each.overwrite);
        {
            juce::WavAudioFormat format;
            auto stream = pending.open();
            const std::unique_ptr<juce::AudioFormatWriter> writer(
                format.createWriterFor(stream.get(), 48000.0, 2, 24, {}, 0));
            if (writer == nullptr)
                fail("cannot write " + quoted(pending.path()));
            stream.release();
            if (!writer->writeFromAudioSampleBuffer(signal, 0, signal.getNumSamples()))
                fail("cannot write " + quoted(pending.path()));
        }
        pending.commit();
    }
    for (const auto& demo : demoSettings())
    {
        each.settings.clear();
        for (const char* setting : demo.settings)
            each.settings.add(setting);
        Session session;
        configure(session, each);
        Renderer(each).render(
            session, input,
            folder.getChildFile(productName.toLowerCase() + "-" + demo.name + ".wav")
                .getFullPathName()
                .toStdString());
    }
}

} // namespace Render
