#include "StateDocument.h"

#include <expat.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <locale>
#include <new>
#include <vector>

namespace ZelFx
{

namespace
{

constexpr uint32_t magic = 0x21324356; // "VC2!"

// A state is a root with one element per parameter. Deeper nesting costs
// stack in every recursive walk of the tree (JUCE's copies, saves and
// deletes), and an element's attributes cost time squared to build and to
// save, as JUCE searches the list on every insertion.
constexpr size_t maxDepth = 32;
constexpr size_t maxAttributes = 256;
// Ours hold one element per parameter; this many is no state of ours, and
// building them would only cost the host time and memory.
constexpr size_t maxElements = 4096;

// Builds the tree from expat's calls. Children are collected per element and
// linked when it closes, as appending to JUCE's list walks it every time.
class TreeBuilder
{
public:
    std::unique_ptr<juce::XmlElement> root;
    // Thrown inside a call from expat (out of memory): expat is C, so it is
    // carried out and thrown again once the parser has returned.
    std::exception_ptr failure;

    explicit TreeBuilder(XML_Parser p) : parser(p)
    {
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &TreeBuilder::start, &TreeBuilder::end);
        XML_SetStartDoctypeDeclHandler(parser, &TreeBuilder::doctype);
    }

private:
    struct Open
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    XML_Parser parser;
    std::vector<Open> open;
    size_t elements = 0;
    // Expat may still call after being stopped; those calls are ignored.
    bool stopped = false;

    void stop()
    {
        stopped = true;
        XML_StopParser(parser, XML_FALSE);
    }

    template <typename Step> static void guarded(void* user, Step&& step)
    {
        auto& self = *static_cast<TreeBuilder*>(user);
        if (self.stopped)
            return;
        try
        {
            step(self);
        }
        catch (...)
        {
            self.failure = std::current_exception();
            self.stop();
        }
    }

    static void XMLCALL start(void* user, const XML_Char* name, const XML_Char** attributes)
    {
        guarded(user,
                [&](TreeBuilder& self)
                {
                    size_t count = 0;
                    while (attributes[2 * count] != nullptr)
                        ++count;
                    if (self.open.size() >= maxDepth || count > maxAttributes ||
                        ++self.elements > maxElements)
                        return self.stop();
                    auto element = std::make_unique<juce::XmlElement>(juce::String::fromUTF8(name));
                    for (size_t i = 0; i < count; ++i)
                        element->setAttribute(juce::String::fromUTF8(attributes[2 * i]),
                                              juce::String::fromUTF8(attributes[2 * i + 1]));
                    self.open.push_back({std::move(element), {}});
                });
    }

    static void XMLCALL end(void* user, const XML_Char*)
    {
        guarded(user,
                [](TreeBuilder& self)
                {
                    Open closed = std::move(self.open.back());
                    self.open.pop_back();
                    for (auto child = closed.children.rbegin(); child != closed.children.rend();
                         ++child)
                        closed.element->prependChildElement(child->release());
                    if (self.open.empty())
                        self.root = std::move(closed.element);
                    else
                        self.open.back().children.push_back(std::move(closed.element));
                });
    }

    // A state never has one; refusing it keeps entity definitions out.
    static void XMLCALL doctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        guarded(user, [](TreeBuilder& self) { self.stop(); });
    }
};

// What a switch or a choice plays of a value in its range: the parameter
// snaps it to a step, and a switch is on from one half.
double plainSwitchOrChoice(const juce::RangedAudioParameter& parameter, double value)
{
    const float played =
        parameter.convertFrom0to1(parameter.convertTo0to1(static_cast<float>(value)));
    if (dynamic_cast<const juce::AudioParameterBool*>(&parameter) != nullptr)
        return played >= 0.5f ? 1.0 : 0.0;
    return played;
}

// JUCE writes numbers through a stream in C++'s global locale, which a host
// may have set to the user's: 2500.5 would be saved as "2.500,5".
bool globalLocaleWritesPlainNumbers()
{
    const auto& punctuation = std::use_facet<std::numpunct<char>>(std::locale());
    return punctuation.decimal_point() == '.' && punctuation.grouping().empty();
}

// Gives each entry's numbers as text in the shortest form that reads back the same.
void writeNumbersAsPlainText(juce::ValueTree& state)
{
    for (auto entry : state)
        for (int i = 0; i < entry.getNumProperties(); ++i)
        {
            const auto name = entry.getPropertyName(i);
            const auto& value = entry.getProperty(name);
            if (!value.isDouble())
                continue;
            char text[32];
            const auto written =
                std::to_chars(std::begin(text), std::end(text), static_cast<double>(value));
            entry.setProperty(name, juce::String(text, static_cast<size_t>(written.ptr - text)),
                              nullptr);
        }
}

} // namespace

// std::from_chars takes no '+' and takes "inf" and "nan"; a number beyond a
// double's range is an error to it.
std::optional<double> decimalNumber(std::string_view text)
{
    const bool plus = !text.empty() && text.front() == '+';
    if (plus)
        text.remove_prefix(1);
    const size_t first = !plus && !text.empty() && text.front() == '-' ? 1 : 0;
    if (first >= text.size() || (text[first] != '.' && (text[first] < '0' || text[first] > '9')))
        return std::nullopt;
    const char* end = text.data() + text.size();
    double parsed = 0.0;
    const auto [stop, error] = std::from_chars(text.data(), end, parsed);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return parsed;
}

std::unique_ptr<juce::XmlElement> readStateDocument(const void* data, size_t size)
{
    if (data == nullptr || size <= 8)
        return nullptr;
    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != magic)
        return nullptr;
    // The stored length, which JUCE would cut to the bytes there are, is
    // trusted no further than them: a state claiming more was cut short.
    const uint32_t stored = juce::ByteOrder::littleEndianInt(bytes + 4);
    if (stored == 0 || stored > size - 8 || stored > static_cast<uint32_t>(INT32_MAX))
        return nullptr;
    const char* text = bytes + 8;
    size_t length = stored;
    if (const auto* zero = static_cast<const char*>(std::memchr(text, 0, length)))
        length = static_cast<size_t>(zero - text);

    // UTF-8 whatever the declaration says, as JUCE reads it.
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
        XML_ParserCreate("UTF-8"), &XML_ParserFree);
    if (parser == nullptr)
        throw std::bad_alloc();
    TreeBuilder builder(parser.get());
    const bool parsed =
        XML_Parse(parser.get(), text, static_cast<int>(length), XML_TRUE) == XML_STATUS_OK;
    if (builder.failure)
        std::rethrow_exception(builder.failure);
    return parsed ? std::move(builder.root) : nullptr;
}

StateDocument::StateDocument(juce::Identifier type,
                             const juce::Array<juce::AudioProcessorParameter*>& all)
    : type(std::move(type))
{
    for (auto* parameter : all)
        parameters.add(static_cast<juce::RangedAudioParameter*>(parameter));
}

// Values come from our saves as text; a tree built in memory may hold numbers.
std::optional<double> StateDocument::entryValue(const juce::RangedAudioParameter& parameter,
                                                const juce::var& value)
{
    std::optional<double> number;
    if (value.isString())
        number = decimalNumber(value.toString().toStdString());
    else if (value.isDouble() || value.isInt() || value.isInt64() || value.isBool())
        number = static_cast<double>(value);
    const auto& range = parameter.getNormalisableRange();
    if (!number || !(*number >= range.start && *number <= range.end))
        return std::nullopt;
    return number;
}

int StateDocument::indexOf(const juce::String& id) const
{
    for (int i = 0; i < parameters.size(); ++i)
        if (parameters[i]->getParameterID() == id)
            return i;
    return -1;
}

std::optional<juce::ValueTree> StateDocument::read(const void* data, size_t size) const
{
    const auto xml = readStateDocument(data, size);
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase(type.toString()))
        return std::nullopt;
    auto restored = ownEntriesOf(*xml);
    mergeCurrentValues(restored);
    return restored;
}

void StateDocument::write(juce::ValueTree state, juce::MemoryBlock& bytes)
{
    if (!globalLocaleWritesPlainNumbers())
        writeNumbersAsPlainText(state);
    if (const auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary(*xml, bytes);
}

// Of a document, only what our saves hold reaches the value tree: the
// entries named PARAM, each with its id and value as text. Everything else
// (the root's attributes, other elements, other attributes, JUCE's typed
// "base64:" attributes, whose claimed size JUCE would allocate) is dropped.
juce::ValueTree StateDocument::ownEntriesOf(const juce::XmlElement& document) const
{
    juce::ValueTree restored(type);
    for (const auto* element : document.getChildIterator())
    {
        if (!element->hasTagName("PARAM"))
            continue;
        const auto id = element->getStringAttribute("id");
        if (indexOf(id) < 0)
            continue;
        juce::ValueTree entry("PARAM");
        entry.setProperty("id", id, nullptr);
        if (element->hasAttribute("value"))
            entry.setProperty("value", element->getStringAttribute("value"), nullptr);
        restored.appendChild(entry, nullptr);
    }
    return restored;
}

// JUCE gives a parameter the value of every entry whose id names it, in order,
// so each parameter is left with one entry, where its first one was, or
// appended when there is none: the last valid entry wins, a switch or a
// choice as the value it plays; with none, the parameter keeps its current
// value.
void StateDocument::mergeCurrentValues(juce::ValueTree& restored) const
{
    std::vector<juce::ValueTree> children;
    std::vector<int> entryOf(static_cast<size_t>(parameters.size()), -1);
    std::vector<std::optional<double>> chosen(static_cast<size_t>(parameters.size()));
    for (const auto& child : restored)
    {
        const auto index = static_cast<size_t>(indexOf(child.getProperty("id").toString()));
        if (const auto value =
                entryValue(*parameters[static_cast<int>(index)], child.getProperty("value")))
            chosen[index] = *value;
        if (entryOf[index] < 0)
        {
            entryOf[index] = static_cast<int>(children.size());
            children.push_back(child);
        }
    }
    restored.removeAllChildren(nullptr);
    for (const auto& child : children)
        restored.appendChild(child, nullptr);

    for (size_t index = 0; index < static_cast<size_t>(parameters.size()); ++index)
    {
        const auto& parameter = *parameters[static_cast<int>(index)];
        const double current = parameter.convertFrom0to1(parameter.getValue());
        auto entry = entryOf[index] >= 0 ? children[static_cast<size_t>(entryOf[index])]
                                         : juce::ValueTree("PARAM");
        if (entryOf[index] < 0)
        {
            entry.setProperty("id", parameter.getParameterID(), nullptr);
            restored.appendChild(entry, nullptr);
        }
        double value = chosen[index].value_or(current);
        // A switch at 0.4 plays off and a choice at 1.5 plays its third item;
        // the next save says so, and reads back to the same bytes.
        if (dynamic_cast<const juce::AudioParameterFloat*>(&parameter) == nullptr)
            value = plainSwitchOrChoice(parameter, value);
        entry.setProperty("value", value, nullptr);
    }
}

} // namespace ZelFx
