#pragma once

#include "PluginProcessor.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ZelFx
{

// Plays a host's block through the processor, which plays in place: each
// input is copied into its output, and the processor plays the outputs in
// pieces of at most `piece` frames. A side chain the host leaves out plays as
// silence, a right output it leaves out into a spare channel; with a mono
// main bus the processor follows the one channel. The processor only reads
// the side chain.
class InPlacePlayer
{
public:
    static constexpr uint32_t piece = 4096;

    // `inputs` and `outputs` are left and right; a right output may be null.
    void play(ZelPluginAudioProcessor& processor, const float* const* inputs, float* const* outputs,
              const float* side, uint32_t frames, bool mono, bool bypassed)
    {
        for (uint32_t start = 0; start < frames; start += piece)
        {
            const uint32_t count = std::min(piece, frames - start);
            float* left = outputs[0] + start;
            float* right = outputs[1] != nullptr ? outputs[1] + start : spare.data();
            copy(inputs[0] + start, left, count);
            if (!mono)
                copy(inputs[1] + start, right, count);
            float* sideChannel =
                side != nullptr ? const_cast<float*>(side) + start : silence.data();
            float* stereo[3]{left, right, sideChannel};
            float* single[2]{left, sideChannel};
            juce::AudioBuffer<float> buffer(mono ? single : stereo, mono ? 2 : 3,
                                            static_cast<int>(count));
            if (bypassed)
                processor.processBlockBypassed(buffer, midi);
            else
                processor.processBlock(buffer, midi);
        }
    }

private:
    std::vector<float> silence = std::vector<float>(piece, 0.0f);
    std::vector<float> spare = std::vector<float>(piece, 0.0f);
    juce::MidiBuffer midi;

    static void copy(const float* from, float* to, uint32_t count)
    {
        if (from != to)
            std::memmove(to, from, count * sizeof(float));
    }
};

} // namespace ZelFx
