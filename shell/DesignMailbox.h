#pragma once

#include "../fx/dsp/SampleRateConverter.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace ZelFx
{

// Hands finished oversampling designs to the audio thread.
//
// The design allocates, so it runs on the thread that asks for it (the message
// thread, a state restore, the prepare step) in a spare converter; the owner
// lets one writer post at a time, under a lock the audio thread never takes.
// The audio thread takes the newest design at a block's start by swapping one
// index: a triple buffer, so neither side ever waits for the other.
class DesignMailbox
{
public:
    DesignMailbox() : designs(std::make_unique<Src::SampleRateConverter[]>(3)) {}

    // Any thread but the audio thread, one at a time.
    void post(int32_t choice, float hostRate)
    {
        Src::SampleRateConverter& design = designs[back];
        design.choice = choice;
        design.hostRate = hostRate;
        std::fill(std::begin(design.coeffs), std::end(design.coeffs), 0.0f);
        design.update();
        back = middle.exchange(back | fresh, std::memory_order_acq_rel) & ~fresh;
    }

    // The audio thread: the newest design not taken yet, or null.
    const Src::SampleRateConverter* take() noexcept
    {
        if ((middle.load(std::memory_order_acquire) & fresh) == 0)
            return nullptr;
        front = middle.exchange(front, std::memory_order_acq_rel) & ~fresh;
        return &designs[front];
    }

    // Copies a design into the converter that runs, with empty histories.
    static void adopt(Src::SampleRateConverter& live,
                      const Src::SampleRateConverter& design) noexcept
    {
        live.clearHistories();
        live.bypass = design.bypass;
        live.factor = design.factor;
        live.tapsPerPhase = design.tapsPerPhase;
        live.numTaps = design.numTaps;
        live.highRate = design.highRate;
        std::copy(std::begin(design.coeffs), std::end(design.coeffs), std::begin(live.coeffs));
        live.choice = design.choice;
        live.hostRate = design.hostRate;
    }

private:
    static constexpr unsigned fresh = 4;

    std::unique_ptr<Src::SampleRateConverter[]> designs;
    unsigned back = 0;
    std::atomic<unsigned> middle{1};
    unsigned front = 2;
};

} // namespace ZelFx
