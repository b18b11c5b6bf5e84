#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

namespace Render
{

// The command line. Paths are kept as given, byte for byte.
struct Options
{
    std::vector<std::string> positional;
    juce::StringArray settings;
    std::optional<std::string> state;
    std::optional<std::string> saveState;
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
