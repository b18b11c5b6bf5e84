#pragma once

#include "PluginProcessor.h"

#include <cstddef>

namespace ZelFx
{

// The state both clients give their hosts: the processor's own bytes, as
// every format of the plug-in saves them.

// The most bytes a state may hold; a host's claim of more is refused unread.
constexpr size_t maxStateBytes = 1 << 20;

// Not the audio thread.
inline void saveClientState(ZelPluginAudioProcessor& processor, juce::MemoryBlock& bytes)
{
    // Values the ports set in the last blocks may not be announced yet.
    processor.announcePortValues();
    processor.getStateInformation(bytes);
}

// Not the audio thread: says whether the processor took the state; a state
// refused changes nothing. The restored oversampling is designed at once, as
// the host may read the latency right after.
inline bool restoreClientState(ZelPluginAudioProcessor& processor, const void* data, size_t size)
{
    if (size > maxStateBytes)
        return false;
    // Values of the last blocks announced later would hide restored ones.
    processor.announcePortValues();
    if (!processor.restoreState(data, static_cast<int>(size)))
        return false;
    processor.designRequestedOversampling();
    return true;
}

} // namespace ZelFx
