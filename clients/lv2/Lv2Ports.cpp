#include "Lv2Ports.h"

#include "PluginProcessor.h"

#include "clients/core/ParameterTable.h"
#include "fx/plugin/HostParameters.h"

namespace ZelFx
{

std::string lv2Symbol(const std::string& id)
{
    std::string symbol;
    for (const char c : id)
    {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        symbol += letter || digit ? c : '_';
    }
    if (symbol.empty() || (symbol[0] >= '0' && symbol[0] <= '9'))
        symbol.insert(symbol.begin(), '_');
    return symbol;
}

namespace
{

Lv2Port audioPort(Lv2Port::Kind kind, const std::string& symbol, const std::string& name,
                  const std::string& group, const std::string& designation)
{
    Lv2Port port;
    port.kind = kind;
    port.symbol = symbol;
    port.name = name;
    port.group = group;
    port.designation = designation;
    return port;
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

Lv2Port parameterPort(const ClientParameter& p)
{
    Lv2Port port;
    port.symbol = lv2Symbol(p.host.id);
    port.name = p.name;
    port.parameter = p.parameter;
    port.minimum = p.minimum;
    port.maximum = p.maximum;
    port.defaultValue = p.defaultValue;
    port.automatable = p.automatable;
    switch (p.host.kind)
    {
    case HostParameter::Kind::Float:
    {
        const auto unit = trimmed(p.host.knob->unit);
        if (unit == "dB")
            port.unit = "db";
        else if (unit == "Hz")
            port.unit = "hz";
        else
            port.unitSymbol = unit;
        break;
    }
    case HostParameter::Kind::Bool:
    case HostParameter::Kind::RadioChoice:
        port.toggled = true;
        break;
    case HostParameter::Kind::Index:
        port.choices = p.host.options->options;
        break;
    }
    return port;
}

} // namespace

std::vector<Lv2Port> lv2Ports(const ZelPluginAudioProcessor& processor)
{
    using Kind = Lv2Port::Kind;
    std::vector<Lv2Port> ports{
        audioPort(Kind::audioInput, "audio_in_1", "Audio In 1", "input_group_1", "left"),
        audioPort(Kind::audioInput, "audio_in_2", "Audio In 2", "input_group_1", "right"),
        audioPort(Kind::audioInput, "audio_in_3", "Side Chain", "input_group_2", "center"),
        audioPort(Kind::audioOutput, "audio_out_1", "Audio Out 1", "output_group_1", "left"),
        audioPort(Kind::audioOutput, "audio_out_2", "Audio Out 2", "output_group_1", "right")};
    ports[lv2SideChain].sideChain = true;

    Lv2Port latency;
    latency.kind = Kind::latency;
    latency.symbol = "latency";
    latency.name = "Latency";
    ports.push_back(latency);

    Lv2Port enabled;
    enabled.kind = Kind::enabled;
    enabled.symbol = "enabled";
    enabled.name = "Enabled";
    enabled.defaultValue = 1.0f;
    enabled.toggled = true;
    ports.push_back(enabled);

    for (const auto& p : clientParameters(processor))
        ports.push_back(parameterPort(p));

    std::vector<std::string> symbols;
    for (const auto& port : ports)
        symbols.push_back(port.symbol);
    requireUnique(symbols, [](const std::string& symbol)
                  { return "two LV2 ports would have the symbol " + symbol; });
    return ports;
}

} // namespace ZelFx
