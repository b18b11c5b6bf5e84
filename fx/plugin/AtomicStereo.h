#pragma once

#include "fx/dsp/Component.h"

#include <atomic>

namespace ZelFx
{

// A stereo reading the audio thread publishes and the editor reads, without a
// race: each channel is its own atomic, so a reading may mix two blocks but
// never tears a number.
struct AtomicStereo
{
    std::atomic<float> left{0.0f};
    std::atomic<float> right{0.0f};

    void store(Stereo<float> value) noexcept
    {
        left.store(value.left, std::memory_order_relaxed);
        right.store(value.right, std::memory_order_relaxed);
    }

    Stereo<float> load() const noexcept
    {
        return {left.load(std::memory_order_relaxed), right.load(std::memory_order_relaxed)};
    }
};

} // namespace ZelFx
