// Writes the LV2 bundle's description (manifest.ttl and dsp.ttl) from the
// processor itself, so the ports the bundle describes are the ones its client
// makes. CMake runs it after linking the plug-in:
//   PRODUCT-lv2-description BUNDLE_FOLDER BINARY_FILE_NAME
#include "Lv2Ports.h"
#include "PluginProcessor.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace
{

// A string as a Turtle literal.
std::string quoted(const std::string& text)
{
    std::string result = "\"";
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
            result += '\\';
        result += c;
    }
    return result + "\"";
}

// Floats written so they read back as the same float.
std::string number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    std::string result = text;
    if (result.find_first_of(".eEn") == std::string::npos)
        result += ".0";
    return result;
}

void writeAudioPort(std::ostream& out, const ZelFx::Lv2Port& port)
{
    const bool input = port.kind == ZelFx::Lv2Port::Kind::audioInput;
    out << "\t\ta lv2:" << (input ? "InputPort" : "OutputPort") << " , lv2:AudioPort ;\n"
        << "\t\tpg:group plug:" << port.group << " ;\n"
        << "\t\tlv2:designation pg:" << port.designation << " ;\n";
    if (port.sideChain)
        out << "\t\tlv2:portProperty lv2:isSideChain , lv2:connectionOptional ;\n";
}

void writeControlInput(std::ostream& out, const ZelFx::Lv2Port& port)
{
    out << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:default " << number(port.defaultValue) << " ;\n"
        << "\t\tlv2:minimum " << number(port.minimum) << " ;\n"
        << "\t\tlv2:maximum " << number(port.maximum) << " ;\n";
    std::vector<std::string> properties;
    if (port.kind == ZelFx::Lv2Port::Kind::enabled)
    {
        out << "\t\tlv2:designation lv2:enabled ;\n";
        properties.push_back("lv2:connectionOptional");
    }
    if (port.toggled)
        properties.push_back("lv2:toggled");
    if (!port.choices.empty())
    {
        properties.push_back("lv2:integer");
        properties.push_back("lv2:enumeration");
    }
    if (!port.automatable)
        properties.push_back("pprop:notAutomatic");
    for (size_t i = 0; i < properties.size(); ++i)
        out << (i == 0 ? "\t\tlv2:portProperty " : " , ") << properties[i]
            << (i + 1 == properties.size() ? " ;\n" : "");
    if (!port.unit.empty())
        out << "\t\tunits:unit units:" << port.unit << " ;\n";
    else if (!port.unitSymbol.empty())
        out << "\t\tunits:unit [\n"
            << "\t\t\ta units:Unit ;\n"
            << "\t\t\trdfs:label " << quoted(port.unitSymbol) << " ;\n"
            << "\t\t\tunits:symbol " << quoted(port.unitSymbol) << " ;\n"
            << "\t\t\tunits:render " << quoted("%f " + port.unitSymbol) << " ;\n"
            << "\t\t] ;\n";
    for (size_t i = 0; i < port.choices.size(); ++i)
        out << (i == 0 ? "\t\tlv2:scalePoint [\n" : "\t\t] , [\n") << "\t\t\trdfs:label "
            << quoted(port.choices[i]) << " ;\n"
            << "\t\t\trdf:value " << i << ".0 ;\n"
            << (i + 1 == port.choices.size() ? "\t\t] ;\n" : "");
}

void writeDescription(std::ostream& out, const ZelPluginAudioProcessor& processor)
{
    out << "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
           "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
           "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
           "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
           "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
           "@prefix plug:  <" JucePlugin_LV2URI ":> .\n"
           "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
           "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
           "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
           "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
           "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
           "@prefix work:  <http://lv2plug.in/ns/ext/worker#> .\n\n";
    const auto ports = ZelFx::lv2Ports(processor);
    struct Group
    {
        const char* symbol;
        const char* kind;
        const char* name;
    };
    for (const auto& group : {Group{"input_group_1", "InputGroup", "Input"},
                              Group{"input_group_2", "InputGroup", "SideChain"},
                              Group{"output_group_1", "OutputGroup", "Output"}})
        out << "plug:" << group.symbol << "\n\ta pg:" << group.kind << " , pg:"
            << (group.symbol == std::string("input_group_2") ? "MonoGroup" : "StereoGroup")
            << " ;\n\tlv2:name " << quoted(group.name) << " ;\n\tlv2:symbol "
            << quoted(group.symbol) << " .\n\n";

    // The maker and the release belong to the project, which the plug-in
    // names: a plug-in is no doap:Project itself, so that hosts and lilv see
    // its class.
    out << "<" JucePlugin_LV2URI "#project>\n"
        << "\ta doap:Project ;\n"
        << "\tdoap:name " << quoted(JucePlugin_Name) << " ;\n"
        << "\tdoap:license <https://spdx.org/licenses/GPL-3.0-or-later> ;\n"
        << "\tdoap:maintainer [\n"
        << "\t\ta foaf:Person ;\n"
        << "\t\tfoaf:name " << quoted(JucePlugin_Manufacturer) << " ;\n"
        << "\t\tfoaf:homepage <" JucePlugin_ManufacturerWebsite "> ;\n"
        << "\t\tfoaf:mbox <mailto:" JucePlugin_ManufacturerEmail "> ;\n"
        << "\t] ;\n"
        << "\tdoap:release [\n"
        << "\t\ta doap:Version ;\n"
        << "\t\tdoap:revision " << quoted(JucePlugin_VersionString) << " ;\n"
        << "\t] .\n\n";

    out << "<" JucePlugin_LV2URI ">\n"
        << "\ta lv2:Plugin , lv2:" ZELFX_LV2_CLASS " ;\n"
        << "\tlv2:project <" JucePlugin_LV2URI "#project> ;\n"
        << "\tdoap:name " << quoted(JucePlugin_Name) << " ;\n"
        << "\tdoap:license <https://spdx.org/licenses/GPL-3.0-or-later> ;\n"
        << "\tdoap:description " << quoted(JucePlugin_Desc) << " ;\n"
        << "\tlv2:minorVersion " << JucePlugin_VersionCode / 0x100 % 0x100 << " ;\n"
        << "\tlv2:microVersion " << JucePlugin_VersionCode % 0x100 << " ;\n"
        << "\tlv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options ,\n"
        << "\t\tbufs:boundedBlockLength , work:schedule ;\n"
        << "\tlv2:extensionData state:interface , work:interface ;\n"
        << "\topts:supportedOption bufs:maxBlockLength ;\n"
        << "\tpg:mainInput plug:input_group_1 ;\n"
        << "\tpg:mainOutput plug:output_group_1 ;\n"
        << "\tlv2:port [\n";
    for (size_t index = 0; index < ports.size(); ++index)
    {
        const auto& port = ports[index];
        out << (index == 0 ? "" : "\t] , [\n") << "\t\tlv2:index " << index << " ;\n"
            << "\t\tlv2:symbol " << quoted(port.symbol) << " ;\n"
            << "\t\tlv2:name " << quoted(port.name) << " ;\n";
        switch (port.kind)
        {
        case ZelFx::Lv2Port::Kind::audioInput:
        case ZelFx::Lv2Port::Kind::audioOutput:
            writeAudioPort(out, port);
            break;
        case ZelFx::Lv2Port::Kind::latency:
            out << "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
                << "\t\tlv2:designation lv2:latency ;\n"
                << "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , "
                   "lv2:connectionOptional , pprop:notOnGUI ;\n"
                << "\t\tlv2:minimum 0.0 ;\n"
                << "\t\tlv2:maximum 1000.0 ;\n"
                << "\t\tunits:unit units:frame ;\n";
            break;
        case ZelFx::Lv2Port::Kind::enabled:
        case ZelFx::Lv2Port::Kind::parameter:
            writeControlInput(out, port);
            break;
        }
    }
    out << "\t] .\n";
}

bool writeFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    return !file.fail();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: " << argv[0] << " BUNDLE_FOLDER BINARY_FILE_NAME\n";
        return 2;
    }
    const std::string folder = argv[1];
    const juce::ScopedJuceInitialiser_GUI juce;
    std::ostringstream description;
    try
    {
        const ZelPluginAudioProcessor processor;
        writeDescription(description, processor);
    }
    catch (const std::exception& error)
    {
        std::cerr << argv[0] << ": " << error.what() << "\n";
        return 1;
    }
    // The UI is the same binary's: it needs the instance and a parent window,
    // and takes the host's idle calls.
    const std::string binary = argv[2];
    const std::string manifest = "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
                                 "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                 "@prefix ui:   <http://lv2plug.in/ns/extensions/ui#> .\n\n"
                                 "<" JucePlugin_LV2URI ">\n"
                                 "\ta lv2:Plugin ;\n"
                                 "\tlv2:binary <" +
                                 binary +
                                 "> ;\n"
                                 "\tui:ui <" JucePlugin_LV2URI "#ui> ;\n"
                                 "\trdfs:seeAlso <dsp.ttl> .\n\n"
                                 "<" JucePlugin_LV2URI "#ui>\n"
                                 "\ta ui:X11UI ;\n"
                                 "\tui:binary <" +
                                 binary +
                                 "> ;\n"
                                 "\tlv2:requiredFeature ui:idleInterface , ui:parent ,\n"
                                 "\t\t<http://lv2plug.in/ns/ext/instance-access> ;\n"
                                 "\tlv2:optionalFeature ui:resize , ui:touch ;\n"
                                 "\tlv2:extensionData ui:idleInterface .\n";
    if (!writeFile(folder + "/manifest.ttl", manifest) ||
        !writeFile(folder + "/dsp.ttl", description.str()))
    {
        std::cerr << argv[0] << ": cannot write into " << folder << "\n";
        return 1;
    }
    return 0;
}
