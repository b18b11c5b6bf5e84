#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace ZelFx
{

// Holds JUCE's message thread between two messages, from hold() until the
// pause is destroyed: no message, timer callback or asynchronous update runs
// meanwhile, and one under way when hold() is called has finished when it
// returns. A member placed before others holds the thread while those are
// destroyed. The wait is bounded, for a message manager whose loop no longer
// runs; on the message thread itself there is nothing to wait for.
class MessageThreadPause
{
public:
    MessageThreadPause() = default;
    ~MessageThreadPause()
    {
        if (held)
            lock.exit();
    }
    MessageThreadPause(const MessageThreadPause&) = delete;
    MessageThreadPause& operator=(const MessageThreadPause&) = delete;

    void hold(std::chrono::milliseconds limit)
    {
        auto* messages = juce::MessageManager::getInstanceWithoutCreating();
        if (messages == nullptr || messages->isThisTheMessageThread() || held)
            return;
        std::atomic<bool> answered{false};
        std::thread bound(
            [&]
            {
                const auto end = std::chrono::steady_clock::now() + limit;
                while (!answered.load() && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (!answered.load())
                    lock.abort();
            });
        held = lock.tryEnter();
        answered.store(true);
        bound.join();
    }

private:
    juce::MessageManager::Lock lock;
    bool held = false;
};

} // namespace ZelFx
