#pragma once

#include "DesignMailbox.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace ZelFx
{

// The oversampling choice, from the host parameter that asks for it to the
// audio thread that plays it.
//
// request() only stores the choice, so it may run anywhere a parameter
// reports a change: the audio thread, or under JUCE's listener lock. design()
// makes the filter for the newest request at the newest rate, on a thread
// that may allocate (the message thread's timer, or prepare while processing
// is stopped), and posts it; adopt() hands the audio thread the newest posted
// design. A request that is already designed costs nothing and clears no
// history. The choice goes from 1 "disable" to 4 "FIR 8X HQ".
class Oversampling
{
public:
    // `effectsOwn`: the effect's own delay in frames at the rate it runs.
    explicit Oversampling(uint64_t effectsOwn) noexcept
        : effectLatency(effectsOwn), latency(static_cast<int>(effectsOwn))
    {
    }

    // Any thread.
    void request(int32_t choice) noexcept { requested.store(choice, std::memory_order_relaxed); }

    // Not the audio thread. Designs the requested choice at `hostRate` unless
    // that design is the last one made, and says whether it posted one.
    bool design(float hostRate)
    {
        const std::lock_guard<std::mutex> lock(designing);
        const int32_t choice = requested.load(std::memory_order_relaxed);
        if (choice == designedChoice && hostRate == designedRate)
            return false;
        const auto made = Src::designFor(choice, hostRate);
        mailbox.post(made);
        designedChoice = choice;
        designedRate = hostRate;
        latency.store(latencyOf(made), std::memory_order_relaxed);
        return true;
    }

    // The delay in host frames of a design with the effect's own.
    int latencyOf(const Src::Design& made) const noexcept
    {
        // The effect's delay, counted at the high rate, shrinks by the factor.
        return made.bypass ? static_cast<int>(effectLatency)
                           : static_cast<int>(made.tapsPerPhase - 2 +
                                              static_cast<int64_t>(effectLatency) / made.factor);
    }

    // The audio thread (or prepare, while processing is stopped): the newest
    // design not adopted yet, or null. It stays valid until the next call.
    const Src::Design* adopt() noexcept { return mailbox.take(); }

    // The audio thread: whether a posted design waits for adopt().
    bool designWaiting() const noexcept { return mailbox.waiting(); }

    // Any thread: the choice last requested.
    int32_t requestedChoice() const noexcept { return requested.load(std::memory_order_relaxed); }

    // Any thread: the delay in host frames of the last design with the
    // effect's own; the effect's alone before any design.
    int latencySamples() const noexcept { return latency.load(std::memory_order_relaxed); }

private:
    const uint64_t effectLatency;
    DesignMailbox mailbox;
    std::mutex designing;
    std::atomic<int32_t> requested{1};
    int32_t designedChoice = 0;
    float designedRate = 0.0f;
    std::atomic<int> latency{0};
};

} // namespace ZelFx
