#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ZelPluginAudioProcessor;

namespace juce
{
class RangedAudioParameter;
}

namespace ZelFx
{

// The ports of the LV2 plug-in, as its description (written at build time)
// and its client both take them from the processor, so they cannot disagree.
//
// Index order: the stereo input, the mono side chain, the stereo output, the
// latency output, the host's bypass ("enabled"), then one input control port
// per host parameter in host order. The audio and fixed ports keep the
// symbols of the bundle's first releases, so saved projects find them.
//
// A parameter port's symbol is the parameter's identifier with every
// character other than an ASCII letter, digit or "_" made "_" ("rb:Mode:Hard"
// is "rb_Mode_Hard"), and "_" put before a leading digit. Identifiers never
// change, so neither do the symbols; lv2Ports() refuses a set of parameters
// whose symbols would not be unique.
struct Lv2Port
{
    enum class Kind
    {
        audioInput,
        audioOutput,
        latency,
        enabled,
        parameter
    };

    Kind kind = Kind::parameter;
    std::string symbol;
    std::string name;
    // Audio ports: the group's symbol and the channel's designation.
    std::string group;
    std::string designation;
    bool sideChain = false;
    // Control inputs: the range and default in the parameter's own units.
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.0f;
    bool toggled = false;
    // A choice: integer values 0 to n-1, one label each.
    std::vector<std::string> choices;
    bool automatable = true;
    // The unit's LV2 name ("db", "hz"), or empty with `unitSymbol` naming it.
    std::string unit;
    std::string unitSymbol;
    // The host parameter it drives; null for the other ports.
    juce::RangedAudioParameter* parameter = nullptr;
};

// Indices of the fixed ports.
enum Lv2PortIndex : uint32_t
{
    lv2InputLeft,
    lv2InputRight,
    lv2SideChain,
    lv2OutputLeft,
    lv2OutputRight,
    lv2Latency,
    lv2Enabled,
    lv2FirstParameter
};

// The symbol of a port for the parameter of identifier `id`.
std::string lv2Symbol(const std::string& id);

// Every port of the plug-in, in index order; throws std::logic_error when two
// symbols are the same.
std::vector<Lv2Port> lv2Ports(const ZelPluginAudioProcessor& processor);

} // namespace ZelFx
