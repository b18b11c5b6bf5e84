#pragma once

#include <cstdint>
#include <map>
#include <mutex>

namespace ZelFx::Lv2
{

// The instances alive in this binary, each with a number no other instance
// has had. A host's worker may run a request after the instance it was
// queued for is freed (JUCE's LV2 host frees and makes its instance on every
// prepare, its worker thread running on), maybe with a new instance where
// the old one was: a request carries its instance's number, and runs only
// while that instance lives. A cleanup waits for a request under way.
class LiveInstances
{
public:
    static uint64_t add(const void* instance)
    {
        auto& live = instances();
        const std::lock_guard<std::mutex> lock(live.mutex);
        const uint64_t number = ++live.made;
        live.numbers[instance] = number;
        return number;
    }

    static void remove(const void* instance)
    {
        auto& live = instances();
        const std::lock_guard<std::mutex> lock(live.mutex);
        live.numbers.erase(instance);
    }

    // Runs `work` while the instance of that number lives; says whether it did.
    template <typename Work>
    static bool whileAlive(const void* instance, uint64_t number, Work&& work)
    {
        auto& live = instances();
        const std::lock_guard<std::mutex> lock(live.mutex);
        const auto found = live.numbers.find(instance);
        if (found == live.numbers.end() || found->second != number)
            return false;
        work();
        return true;
    }

private:
    std::mutex mutex;
    std::map<const void*, uint64_t> numbers;
    uint64_t made = 0;

    static LiveInstances& instances()
    {
        static LiveInstances live;
        return live;
    }
};

} // namespace ZelFx::Lv2
