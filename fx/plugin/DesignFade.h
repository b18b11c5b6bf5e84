#pragma once

#include "fx/dsp/Component.h"

#include <algorithm>
#include <cmath>

namespace ZelFx
{

// The output's way across a change of oversampling design while playing. The
// new design starts from cleared filters and another delay: heard at once, its
// first frames would spike and the music would jump in time. So the output
// fades out on the old design, the new one is adopted in silence and plays
// unheard until its filters have filled and settled, and then the output fades
// in. Audio thread only; at rest it touches no sample.
class DesignFade
{
public:
    static constexpr float fadeSeconds = 0.003f;
    static constexpr float settleSeconds = 0.02f;

    // While processing is stopped: the host rate, and no change under way.
    void setRate(float hostRate) noexcept
    {
        fadeFrames = std::max(1, static_cast<int>(std::round(fadeSeconds * hostRate)));
        settleFrames = static_cast<int>(std::round(settleSeconds * hostRate));
        level = fadeFrames;
        settleLeft = 0;
        waiting = false;
    }

    // A new design waits until the output has faded out.
    void await() noexcept { waiting = true; }

    // Whether the output is silent and a design waits: adopt it, then call
    // adopted().
    bool due() const noexcept { return waiting && level == 0; }
    void adopted() noexcept
    {
        waiting = false;
        settleLeft = settleFrames;
    }

    // How many of `count` frames may play before the waiting design is due.
    int limit(int count) const noexcept { return waiting ? std::min(count, level) : count; }

    bool steady() const noexcept { return !waiting && settleLeft == 0 && level == fadeFrames; }

    // The output's gain over the next frames, in place.
    void apply(Stereo<float>* frames, int count) noexcept
    {
        const auto full = static_cast<float>(fadeFrames);
        for (int i = 0; i < count; ++i)
        {
            if (waiting)
                level = std::max(0, level - 1);
            else if (settleLeft > 0)
                --settleLeft;
            else
                level = std::min(fadeFrames, level + 1);
            frames[i] = frames[i] * (static_cast<float>(level) / full);
        }
    }

private:
    int fadeFrames = 1;
    int settleFrames = 0;
    // The output's gain in steps of the fade, fadeFrames for full.
    int level = 1;
    int settleLeft = 0;
    bool waiting = false;
};

} // namespace ZelFx
