#pragma once

#include "PluginProcessor.h"

#include "fx/plugin/HostParameters.h"

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZelFx
{

// A host parameter as a client lists it to its host: the processor's
// parameter, its name, and its range and default in its own units.
struct ClientParameter
{
    HostParameter host;
    juce::RangedAudioParameter* parameter = nullptr;
    std::string name;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.0f;
    bool automatable = true;
};

// The processor's host parameters in host order, the order every client
// lists them in.
inline std::vector<ClientParameter> clientParameters(const ZelPluginAudioProcessor& processor)
{
    std::vector<ClientParameter> list;
    processor.forEachHostParameter(
        [&](const HostParameter& p)
        {
            auto* parameter = processor.parameter(juce::String::fromUTF8(p.id.c_str()));
            if (parameter == nullptr)
                return;
            const auto& range = parameter->getNormalisableRange();
            list.push_back({p, parameter, displayName(p), range.start, range.end,
                            parameter->convertFrom0to1(parameter->getDefaultValue()),
                            parameter->isAutomatable()});
        });
    return list;
}

// A format's name for each of a list of parameters or ports (a CLAP id, an
// LV2 symbol) must be its own: the host would confuse two that share one.
// Throws std::logic_error naming the first name that is not.
template <typename Name, typename Describe>
void requireUnique(const std::vector<Name>& names, Describe&& describe)
{
    std::set<Name> seen;
    for (const auto& name : names)
        if (!seen.insert(name).second)
            throw std::logic_error(describe(name));
}

} // namespace ZelFx
