#pragma once

#include "ClapIds.h"
#include "PluginProcessor.h"

#include "clients/core/ParameterTable.h"
#include "fx/plugin/HostParameters.h"

#include <clap/ext/params.h>

#include <algorithm>
#include <cstring>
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

// The processor's host parameters as CLAP's: each id its own, and none
// CLAP's invalid id.
inline std::vector<ClapParameter> clapParameters(const ZelPluginAudioProcessor& processor)
{
    std::vector<ClapParameter> list;
    std::vector<clap_id> ids;
    for (const auto& p : clientParameters(processor))
    {
        ClapParameter info;
        info.id = clapParameterId(p.host.id);
        info.parameter = p.parameter;
        info.name = p.name;
        info.minimum = p.minimum;
        info.maximum = p.maximum;
        info.defaultValue = p.defaultValue;
        if (p.host.kind != HostParameter::Kind::Float)
            info.flags |= CLAP_PARAM_IS_STEPPED;
        if (p.parameter == processor.getBypassParameter())
            info.flags |= CLAP_PARAM_IS_BYPASS;
        if (p.automatable)
            info.flags |= CLAP_PARAM_IS_AUTOMATABLE;
        list.push_back(std::move(info));
        ids.push_back(list.back().id);
    }
    ids.push_back(CLAP_INVALID_ID);
    requireUnique(ids,
                  [&](clap_id id)
                  {
                      for (const auto& p : list)
                          if (p.id == id)
                              return "no CLAP id of its own for " +
                                     p.parameter->paramID.toStdString();
                      return std::string("a parameter with CLAP's invalid id");
                  });
    return list;
}

} // namespace ZelFx::Clap
