#pragma once

#include <juce_core/juce_core.h>

namespace Render
{

// Temporary files that a signal must not leave behind: a render interrupted
// by the user removes them before the process ends.
class InterruptCleanup
{
public:
    static void install();
    static void add(const juce::File& file);
    static void remove(const juce::File& file);
};

} // namespace Render
