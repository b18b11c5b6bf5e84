/*
 * Builds the identifiers of host parameters from spec names and holds shared choice tables.
 */
#include "Specs.h"

#include <algorithm>
#include <utility>

namespace ZelFx
{

const std::vector<std::string> hpfLpfOptions{"Off", "1st Order", "2nd Order", "3rd Order",
                                             "4th Order"};
const std::vector<std::string> bandOptions{"Bell",    "High Shelf", "Low Shelf",
                                           "Notch",   "Highpass",   "Lowpass",
                                           "Allpass", "Bandpass",   "Off"};
const std::vector<std::string> subDevOptions{"half",   "fourth",        "eighth dot",
                                             "eighth", "sixteenth dot", "sixteenth"};

std::string plainId(std::string name)
{
    // Only spaces change, so "A B" and "A_B" give the same identifier.
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

std::string mangleName(std::string prefix, std::string group, std::string name)
{
    // Joining comes first, so spaces in all three parts are replaced: kg, "Low Band", "Gain" gives
    // kg:Low_Band:Gain. An empty group keeps both colons, as in kg::Gain.
    return plainId(std::move(prefix) + ":" + std::move(group) + ":" + std::move(name));
}

ToggleSpec makeTmpToggle(std::string prefix, std::string group, std::string name)
{
    ToggleSpec spec;
    spec.name = mangleName(std::move(prefix), std::move(group), std::move(name));
    spec.defaultValue = false;
    return spec;
}

} // namespace ZelFx
