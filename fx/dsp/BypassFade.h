#pragma once

#include "Component.h"

#include <algorithm>
#include <cmath>

namespace ZelFx
{

// An effect's bypass switch as a crossfade between its output and its input.
//
// The effect's path keeps running while bypassed, so that when the switch
// turns off again its filters hold the music of the moment, never what they
// held when it turned on. Settled on the effect, the path plays untouched;
// settled on the bypass, the input passes bit for bit. The first run after a
// reset starts settled on whichever side the switch then says.
class BypassFade
{
public:
    static constexpr float fadeSeconds = 0.01f;

    void reset(float sampleRate) noexcept
    {
        step = 1.0f / std::max(1.0f, std::round(fadeSeconds * sampleRate));
        settle = true;
    }

    // Frames in place through `path` (a callable taking frames and a count),
    // faded towards the input while `bypass` is set and back when it is not.
    template <typename Path>
    void processFrames(bool bypass, Stereo<float>* frames, int count, Path&& path) noexcept
    {
        const float target = bypass ? 1.0f : 0.0f;
        if (settle)
        {
            toInput = target;
            settle = false;
        }
        if (toInput == 0.0f && target == 0.0f)
        {
            path(frames, count);
            return;
        }
        for (int first = 0; first < count; first += scratchFrames)
        {
            const int n = std::min(scratchFrames, count - first);
            Stereo<float>* run = frames + first;
            std::copy(run, run + n, input);
            path(run, n);
            if (toInput == 1.0f && target == 1.0f)
            {
                std::copy(input, input + n, run);
                continue;
            }
            for (int i = 0; i < n; ++i)
            {
                toInput = target > toInput ? std::min(target, toInput + step)
                                           : std::max(target, toInput - step);
                run[i] = run[i] * (1.0f - toInput) + input[i] * toInput;
            }
        }
    }

private:
    static constexpr int scratchFrames = 128;

    // How far the output has moved from the effect's towards the input.
    float toInput = 0.0f;
    float step = 1.0f;
    bool settle = true;
    Stereo<float> input[scratchFrames];
};

} // namespace ZelFx
