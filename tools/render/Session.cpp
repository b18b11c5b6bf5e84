#include "Session.h"

#include "Messages.h"
#include "PendingFile.h"

#include "StateDocument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace Render
{

namespace
{

using Kind = ZelFx::HostParameter::Kind;

// Names the encoding explicitly, because a juce::String built straight from a char pointer expects
// plain ASCII.
juce::String fromUtf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}

// Identifiers longer than 24 characters are not cut; they only push their text to the right.
void printEntry(const juce::String& id, const juce::String& text)
{
    std::cout << "  " << id.paddedRight(' ', 24) << " " << text << "\n";
}

// Finds a choice by name, ignoring case and accepting underscores for spaces, so low_pass matches
// "Low Pass"; otherwise by index from 0.
int choiceIndex(const juce::String& id, const juce::StringArray& choices, const juce::String& text)
{
    // Names are tried before indices: among the choices 4, 2 and 1, the text "2" picks index 1,
    // not index 2.
    for (int i = 0; i < choices.size(); ++i)
        if (choices[i].equalsIgnoreCase(text) ||
            choices[i].replaceCharacter(' ', '_').equalsIgnoreCase(text))
            return i;
    // Digits only, so signs are refused, and at most five of them, so the conversion cannot
    // overflow an int.
    if (text.isNotEmpty() && text.containsOnly("0123456789") && text.length() < 6 &&
        text.getIntValue() < choices.size())
        return text.getIntValue();
    fail("unknown choice " + quoted(text) + " for " + id +
         "; choices: " + choices.joinIntoString(", ") + " or an index from 0 to " +
         juce::String(choices.size() - 1));
}

// A state is a few kilobytes; more is no state of ours.
constexpr size_t maxStateBytes = 1 << 20;

// Owns a descriptor for the length of a scope, so that no return path has to close it.
struct OpenFile
{
    const int descriptor;

    explicit OpenFile(const juce::String& name)
        : descriptor(::open(name.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
    }
    // A negative descriptor means the open failed and there is nothing to close.
    ~OpenFile()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
};

juce::String range(const juce::RangedAudioParameter& parameter)
{
    const auto& limits = parameter.getNormalisableRange();
    return number(limits.start) + " to " + number(limits.end);
}

// Takes the value in the parameter's own units, while the host call expects 0 to 1: on a linear
// range from 0 to 10, a value of 5 is sent as 0.5.
void setPlain(juce::RangedAudioParameter& parameter, float value)
{
    parameter.setValueNotifyingHost(parameter.convertTo0to1(value));
}

} // namespace

Session::Session()
{
    // The stored pointers belong to the processor, which is declared before the tables and so
    // outlives them. A radio option is recorded twice: as an on/off parameter of its own and as
    // one entry of its group.
    processor.forEachHostParameter(
        [this](const ZelFx::HostParameter& p)
        {
            const auto id = fromUtf8(p.id);
            const auto unit = p.knob != nullptr ? fromUtf8(p.knob->unit).trim() : juce::String();
            parameters.push_back({processor.parameter(id), p.kind, unit});
            if (p.kind != Kind::RadioChoice)
                return;
            // Relies on a radio's options arriving one after another, starting with choice 0. That
            // one opens the group and the rest join the latest group, so three options give three
            // parameters and one radio with three toggles.
            if (p.choice == 0)
                radios.push_back({fromUtf8(p.radioId), {}, {}, p.options->defaultIndex});
            radios.back().options.add(fromUtf8(p.options->options[p.choice]));
            radios.back().toggles.add(id);
        });
}

void Session::list() const
{
    std::cout << productName << " parameters (--set ID=VALUE):\n";
    for (const auto& parameter : parameters)
        printEntry(parameter.host->getParameterID(), describe(parameter));
    // Option names and toggle identifiers are kept in the same order, so position i in one list
    // belongs to position i in the other.
    for (const auto& radio : radios)
        printEntry(radio.id, "choice: " + radio.options.joinIntoString(", ") + "; default " +
                                 radio.options[radio.defaultIndex] + " (sets the " +
                                 radio.toggles.joinIntoString(", ") + " switches)");
}

// Only a regular file is read, so a device or a pipe can neither fill the
// memory nor hang the program, and no more of it than a state can be. The
// file is opened without waiting (a pipe with no writer would block the
// open) and checked once open, so it cannot be swapped after the check.
void Session::loadState(const juce::File& file)
{
    const auto name = file.getFullPathName();
    const auto cannotRead = [&](const juce::String& cause)
    { fail("cannot read state file " + quoted(file) + ": " + cause); };
    const OpenFile opened(name);
    const int descriptor = opened.descriptor;
    if (descriptor < 0)
        cannotRead(std::strerror(errno));
    struct stat about = {};
    if (::fstat(descriptor, &about) != 0)
        cannotRead(std::strerror(errno));
    if (!S_ISREG(about.st_mode))
        cannotRead("not a regular file");
    std::vector<char> data(maxStateBytes + 1);
    size_t size = 0;
    while (size < data.size())
    {
        const auto got = ::read(descriptor, data.data() + size, data.size() - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            cannotRead(std::strerror(errno));
        if (got == 0)
            break;
        size += static_cast<size_t>(got);
    }
    if (size > maxStateBytes)
        fail(quoted(file) + " is larger than a state can be (1 MiB)");
    const auto xml = ZelFx::readStateDocument(data.data(), size);
    if (xml == nullptr)
        fail(quoted(file) + " is not a saved plug-in state");
    const auto type = processor.getName();
    if (!xml->getTagName().equalsIgnoreCase(type))
        fail(quoted(file) + " is a state of " + quoted(xml->getTagName()) + ", not of " +
             productName);
    for (const auto* entry : xml->getChildWithTagNameIterator("PARAM"))
    {
        const auto id = entry->getStringAttribute("id");
        const auto value = entry->getStringAttribute("value");
        for (const auto& parameter : parameters)
            if (parameter.host->getParameterID() == id &&
                !ZelFx::StateDocument::entryValue(*parameter.host, value))
                std::cerr << toolName << ": " << quoted(file) << " sets " << id << " to "
                          << quoted(value.substring(0, 40)) << ", not a number from "
                          << range(*parameter.host) << "; it keeps its value\n";
    }
    processor.setStateInformation(data.data(), static_cast<int>(size));
}

void Session::apply(const juce::String& setting)
{
    const int equals = setting.indexOfChar('=');
    // Covers both a missing sign (-1) and an empty identifier (0). Only the first sign splits the
    // text, so a value may contain others, and spaces around both parts are dropped.
    if (equals <= 0)
        usageFail("--set needs ID=VALUE, not " + quoted(setting));
    const auto id = setting.substring(0, equals).trim();
    const auto text = setting.substring(equals + 1).trim();
    // Radios are searched first, so a radio wins if a parameter has the same identifier.
    // Identifiers must match in case, unlike choice names.
    for (const auto& radio : radios)
        if (radio.id == id)
        {
            // Resolved before any switch changes, so an unknown choice leaves the group as it was.
            const int chosen = choiceIndex(id, radio.options, text);
            // Writes every switch of the group, turning the others off as well, so exactly one is
            // on whatever was set before.
            for (int i = 0; i < radio.toggles.size(); ++i)
                setPlain(*processor.parameter(radio.toggles[i]), i == chosen ? 1.0f : 0.0f);
            return;
        }
    for (const auto& parameter : parameters)
        if (parameter.host->getParameterID() == id)
        {
            setPlain(*parameter.host, plainValue(parameter, text));
            return;
        }
    fail("unknown parameter " + quoted(id) +
         "; valid identifiers: " + identifiers().joinIntoString(", "));
}

void Session::saveState(const std::string& path, bool overwrite)
{
    juce::MemoryBlock data;
    processor.getStateInformation(data);
    PendingFile pending(path, overwrite);
    {
        const auto stream = pending.open();
        stream->write(data.getData(), data.getSize());
    }
    pending.commit();
}

juce::StringArray Session::identifiers() const
{
    juce::StringArray ids;
    for (const auto& parameter : parameters)
        ids.add(parameter.host->getParameterID());
    for (const auto& radio : radios)
        ids.add(radio.id);
    return ids;
}

juce::String Session::describe(const Parameter& parameter) const
{
    const auto& host = *parameter.host;
    // The host's default is normalised; this turns it back into the parameter's own units, which
    // for a choice is its index.
    const float fallback = host.convertFrom0to1(host.getDefaultValue());
    if (parameter.kind == Kind::Index)
    {
        // The cast depends on parameters of kind Index being AudioParameterChoice objects.
        const auto& choices = static_cast<const juce::AudioParameterChoice&>(host).choices;
        // Rounded, since the index comes back from a float conversion and truncating could land
        // one choice too low.
        return "choice: " + choices.joinIntoString(", ") + "; default " +
               choices[juce::roundToInt(fallback)];
    }
    if (parameter.kind != Kind::Float)
        return juce::String("on/off, default ") + (fallback >= 0.5f ? "on" : "off");
    const auto& range = host.getNormalisableRange();
    const auto suffix = parameter.unit.isEmpty() ? juce::String() : " " + parameter.unit;
    return number(range.start) + " to " + number(range.end) + suffix + ", default " +
           number(fallback) + suffix;
}

float Session::plainValue(const Parameter& parameter, const juce::String& text)
{
    const auto& host = *parameter.host;
    const auto id = host.getParameterID();
    if (parameter.kind == Kind::Index)
        return static_cast<float>(
            choiceIndex(id, static_cast<const juce::AudioParameterChoice&>(host).choices, text));
    if (parameter.kind != Kind::Float)
    {
        for (const char* on : {"1", "on", "true"})
            if (text.equalsIgnoreCase(on))
                return 1.0f;
        for (const char* off : {"0", "off", "false"})
            if (text.equalsIgnoreCase(off))
                return 0.0f;
        fail("value " + quoted(text) + " of " + id + " is not on/off, true/false or 1/0");
    }
    const auto value = ZelFx::decimalNumber(text.toStdString());
    if (!value)
        fail("value " + quoted(text) + " of " + id + " is not a decimal number");
    if (!ZelFx::StateDocument::entryValue(host, *value))
        fail(id + "=" + text + " is out of range: " + range(host));
    return static_cast<float>(*value);
}

void configure(Session& session, const Options& options)
{
    if (options.state)
        session.loadState(inputFile(*options.state));
    for (const auto& setting : options.settings)
        session.apply(setting);
}

juce::File inputFile(const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(
        juce::String::fromUTF8(path.c_str()));
}

} // namespace Render
