#pragma once

#include <juce_core/juce_core.h>

#include <stdexcept>
#include <string>

// How the renderer names itself and the things it reports, and how it stops
// on a fault: a failure is caught in main, printed and turned into the exit code.
namespace Render
{

extern const juce::String productName;
extern const juce::String toolName;

struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A fault in the command line, which points the user to --help.
struct UsageFailure : Failure
{
    using Failure::Failure;
};

[[noreturn]] void fail(const juce::String& message);
[[noreturn]] void usageFail(const juce::String& message);

juce::String quoted(const juce::String& text);
juce::String quoted(const juce::File& file);
// A path as given, its bytes read as UTF-8.
juce::String quoted(const std::string& path);
// As an output stream writes it: six significant digits at most.
juce::String number(double value);
juce::String dbfs(double level);

} // namespace Render
