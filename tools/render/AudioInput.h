#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>

namespace Render
{

// An audio file as the renderer reads it. Nothing its header claims is
// trusted: a file that claims more frames than it holds, ends inside its
// header, has damaged frames, has other than one or two channels or holds
// samples of a depth JUCE reads as silence is refused with the cause, before
// anything is rendered. WAV and AIFF are read by JUCE's readers once their
// headers are walked here; FLAC is decoded, and checked whole once first, by
// libFLAC.
class AudioInput
{
public:
    // The format's file extension, as JUCE's formats know it.
    juce::String extension;
    int channels = 0;
    double rate = 0.0;
    int bits = 0;
    bool isFloat = false;
    // Frames the file holds.
    int64_t frames = 0;

    virtual ~AudioInput() = default;

    // The next `count` frames into the first `count` samples of `block`.
    virtual void read(juce::AudioBuffer<float>& block, int count) = 0;
};

std::unique_ptr<AudioInput> openAudioInput(juce::AudioFormatManager& formats,
                                           const juce::File& file);

} // namespace Render
