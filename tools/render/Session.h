#pragma once

#include "Options.h"

#include "PluginProcessor.h"
#include "fx/plugin/HostParameters.h"

#include <string>
#include <vector>

namespace Render
{

// The product's processor and the identifiers by which its parameters are
// set: each host parameter's, and each radio's as one choice.
class Session
{
public:
    ZelPluginAudioProcessor processor;

    Session();

    void list() const;
    // Warns of each entry the restore refuses, which keeps its value.
    void loadState(const juce::File& file);
    // One --set ID=VALUE, in the parameter's own units.
    void apply(const juce::String& setting);
    void saveState(const std::string& path, bool overwrite);

private:
    struct Parameter
    {
        juce::RangedAudioParameter* host = nullptr;
        ZelFx::HostParameter::Kind kind = ZelFx::HostParameter::Kind::Float;
        juce::String unit;
    };

    struct Radio
    {
        juce::String id;
        juce::StringArray options;
        juce::StringArray toggles;
        int defaultIndex = 0;
    };

    // In host order.
    std::vector<Parameter> parameters;
    std::vector<Radio> radios;

    juce::StringArray identifiers() const;
    juce::String describe(const Parameter& parameter) const;
    static float plainValue(const Parameter& parameter, const juce::String& text);
};

// --state first, then each --set in the order given.
void configure(Session& session, const Options& options);

// A file to read, named relative to the current folder.
juce::File inputFile(const std::string& path);

} // namespace Render
