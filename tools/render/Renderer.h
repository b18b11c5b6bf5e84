#pragma once

#include "Options.h"
#include "PendingFile.h"
#include "Session.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

namespace Render
{

// Plays an audio file through a session's processor in host-sized blocks and
// writes the result in the input's format where that format can hold it,
// first to a hidden file, so nothing is left behind a failure.
class Renderer
{
public:
    explicit Renderer(const Options& chosen);

    // Renders with the session's settings; the session is used up.
    void render(Session& session, const juce::File& input, const juce::File& output) const;

private:
    struct Target;

    const Options& options;
    mutable juce::AudioFormatManager formats;
    juce::AudioFormat* wav = nullptr;
    juce::AudioFormat* aiff = nullptr;

    Target target(juce::AudioFormat* format, int bits, bool floatInput, bool overFullScale,
                  const juce::File& requested) const;
    void checkOutput(const juce::File& input, const juce::File& output) const;
    void checkSize(const Target& planned, int64_t frames, int channels) const;
    void transcode(const PendingFile& rendered, const Target& final, double rate,
                   int channels) const;
};

} // namespace Render
