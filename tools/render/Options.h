#pragma once

#include <juce_core/juce_core.h>

namespace Render
{

// The command line.
struct Options
{
    juce::StringArray positional;
    juce::StringArray settings;
    juce::String state;
    juce::String saveState;
    juce::String demo;
    bool asFloat = false;
    bool keepLatency = false;
    bool overwrite = false;
    bool list = false;
    bool help = false;
};

// Fails, as a usage fault, on an unknown option or one without its value.
Options parseOptions(int argc, char** argv);
void printHelp();

} // namespace Render
