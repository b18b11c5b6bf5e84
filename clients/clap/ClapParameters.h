#pragma once

#include "ClapIds.h"
#include "PluginProcessor.h"

#include "fx/plugin/HostParameters.h"

#include <clap/ext/params.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZelFx::Clap
{

inline void copyText(char* destination, size_t size, const std::string& text)
{
    if (size == 0)
        return;
    const size_t count = std::min(size - 1, text.size());
    std::memcpy(destination, text.data(), count);
    destination[count] = '\0';
}

struct ClapParameter
{
    clap_id id = CLAP_INVALID_ID;
    juce::RangedAudioParameter* parameter = nullptr;
    std::string name;
    double minimum = 0.0;
    double maximum = 1.0;
    double defaultValue = 0.0;
    clap_param_info_flags flags = 0;
};

inline std::vector<ClapParameter> clapParameters(const ZelPluginAudioProcessor& processor)
{
    std::vector<ClapParameter> list;
    std::set<clap_id> ids;
    processor.forEachHostParameter(
        [&](const ZelFx::HostParameter& p)
        {
            auto* parameter = processor.parameter(juce::String::fromUTF8(p.id.c_str()));
            if (parameter == nullptr)
                return;
            ClapParameter info;
            info.id = ZelFx::clapParameterId(p.id);
            if (info.id == CLAP_INVALID_ID || !ids.insert(info.id).second)
                throw std::logic_error("no CLAP id of its own for " + p.id);
            info.parameter = parameter;
            info.name = ZelFx::displayName(p);
            const auto& range = parameter->getNormalisableRange();
            info.minimum = range.start;
            info.maximum = range.end;
            info.defaultValue = parameter->convertFrom0to1(parameter->getDefaultValue());
            if (p.kind != ZelFx::HostParameter::Kind::Float)
                info.flags |= CLAP_PARAM_IS_STEPPED;
            if (parameter == processor.getBypassParameter())
                info.flags |= CLAP_PARAM_IS_BYPASS;
            if (parameter->isAutomatable())
                info.flags |= CLAP_PARAM_IS_AUTOMATABLE;
            list.push_back(std::move(info));
        });
    return list;
}

} // namespace ZelFx::Clap
