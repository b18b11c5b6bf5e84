#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace ZelFx::Lv2
{

// What each control input port last gave its parameter, for the audio
// thread's run and a save that may come at the same time.
class ControlInputs
{
public:
    explicit ControlInputs(size_t count) : taken(count), kept(count)
    {
        for (size_t i = 0; i < count; ++i)
            taken[i] = kept[i] = std::numeric_limits<float>::quiet_NaN();
    }

    // Whether the port's value `value` is new for its parameter; if so it
    // counts as taken.
    bool take(size_t port, float value) noexcept
    {
        if (!std::isfinite(value) || value == taken[port].load(std::memory_order_relaxed) ||
            value == kept[port].load(std::memory_order_relaxed))
            return false;
        kept[port].store(std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
        taken[port].store(value, std::memory_order_relaxed);
        return true;
    }

    // A restore gave the port's parameter `restored` while the port held
    // `holding`, which stays unapplied when it is the port's default.
    void restored(size_t port, float restoredValue, float holding, float defaultValue) noexcept
    {
        taken[port].store(restoredValue, std::memory_order_relaxed);
        kept[port].store(holding == defaultValue ? holding
                                                 : std::numeric_limits<float>::quiet_NaN(),
                         std::memory_order_relaxed);
    }

private:
    // NaN where nothing was taken yet, or nothing is kept.
    std::vector<std::atomic<float>> taken;
    std::vector<std::atomic<float>> kept;
};

} // namespace ZelFx::Lv2
