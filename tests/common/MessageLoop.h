#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <cstdint>

// One step of JUCE's message loop on Linux, declared only inside JUCE's own
// sources. JUCE is built without modal loops, as a plug-in's must be, so
// MessageManager::runDispatchLoopUntil is not in it.
namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

// Lets the message loop, which runs on this thread, deliver what is pending
// and run timer ticks.
inline void runMessages(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<uint32_t>(milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}
