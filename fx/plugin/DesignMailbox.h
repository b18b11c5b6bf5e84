#pragma once

#include "fx/dsp/SampleRateConverter.h"

#include <atomic>

namespace ZelFx
{

// Hands finished oversampling designs to the audio thread.
//
// A design allocates while it is made, so it is made on the thread that asks
// for it (the message thread, a state restore, the prepare step); the owner
// lets one writer post at a time, under a lock the audio thread never takes.
// The audio thread takes the newest design at a block's start by swapping one
// index: a triple buffer, so neither side ever waits for the other.
class DesignMailbox
{
public:
    // Any thread but the audio thread, one at a time.
    void post(const Src::Design& design) noexcept
    {
        designs[back] = design;
        back = middle.exchange(back | fresh, std::memory_order_acq_rel) & ~fresh;
    }

    // The audio thread: whether a design waits to be taken.
    bool waiting() const noexcept { return (middle.load(std::memory_order_acquire) & fresh) != 0; }

    // The audio thread: the newest design not taken yet, or null. It stays
    // valid until the next take().
    const Src::Design* take() noexcept
    {
        if ((middle.load(std::memory_order_acquire) & fresh) == 0)
            return nullptr;
        front = middle.exchange(front, std::memory_order_acq_rel) & ~fresh;
        return &designs[front];
    }

private:
    static constexpr unsigned fresh = 4;

    Src::Design designs[3];
    unsigned back = 0;
    std::atomic<unsigned> middle{1};
    unsigned front = 2;
};

} // namespace ZelFx
