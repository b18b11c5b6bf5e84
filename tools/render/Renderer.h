#pragma once

#include "AudioInput.h"
#include "Options.h"
#include "PendingFile.h"
#include "Session.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <string>

namespace Render
{

// Plays an audio file through a session's processor in host-sized blocks and
// writes the result to the path given, in the format its extension names
// (the input's without one), once: into a hidden file beside it, moved over
// it when complete, so nothing is left behind a failure.
class Renderer
{
public:
    explicit Renderer(const Options& chosen);

    // Renders with the session's settings; the session is used up.
    void render(Session& session, const juce::File& input, const std::string& output) const;

private:
    struct Target;
    struct Played;

    const Options& options;
    mutable juce::AudioFormatManager formats;
    juce::AudioFormat* wav = nullptr;
    juce::AudioFormat* aiff = nullptr;
    juce::AudioFormat* flac = nullptr;

    Target target(const std::string& output, const AudioInput& source) const;
    void checkSize(const Target& planned, const std::string& output, int64_t frames,
                   int channels) const;
    Played play(ZelPluginAudioProcessor& processor, AudioInput& source, const Target& planned,
                const PendingFile& pending) const;
};

} // namespace Render
