#include "StateDocument.h"

#include <expat.h>

#include <cstdint>
#include <cstring>
#include <exception>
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

} // namespace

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

} // namespace ZelFx
