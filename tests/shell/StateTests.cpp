#include "ProcessorFixture.h"

#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdlib>
#include <locale>
#include <mutex>
#include <thread>

namespace
{

juce::MemoryBlock binaryOf(const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(xml, block);
    return block;
}

// A state block in the binary wrapper around any text, even text no writer makes.
juce::MemoryBlock binaryOf(const std::string& text)
{
    juce::MemoryBlock block;
    block.append("VC2!", 4);
    const auto length = juce::ByteOrder::swapIfBigEndian(static_cast<uint32_t>(text.size()));
    block.append(&length, 4);
    block.append(text.data(), text.size());
    return block;
}

juce::MemoryBlock fromHex(const char* hex)
{
    juce::MemoryBlock block;
    block.loadFromHexString(hex);
    return block;
}

// A host freezes when a call never returns; the test run ends with a message
// instead of waiting for its time-out.
template <typename Call>
void returnsWithin(std::chrono::seconds limit, const char* what, Call&& call)
{
    std::mutex lock;
    std::condition_variable returned;
    bool done = false;
    std::thread watchdog(
        [&]
        {
            std::unique_lock<std::mutex> held(lock);
            if (!returned.wait_for(held, limit, [&] { return done; }))
            {
                std::fprintf(stderr, "%s did not return within %d s\n", what,
                             static_cast<int>(limit.count()));
                std::abort();
            }
        });
    call();
    {
        const std::lock_guard<std::mutex> held(lock);
        done = true;
    }
    returned.notify_one();
    watchdog.join();
}

// The entries of a document that carry `id`, whatever their tag.
std::vector<juce::XmlElement*> entriesOf(const juce::XmlElement& xml, const juce::String& id)
{
    std::vector<juce::XmlElement*> entries;
    for (auto* child : xml.getChildIterator())
        if (child->getStringAttribute("id") == id)
            entries.push_back(child);
    return entries;
}

} // namespace

struct StateTest : ProcessorTest
{
    juce::String firstKnob() const
    {
        return juce::String(
            ZelFx::plainId(ProcessorInside::effect(*processor).knobSpecs.front().name));
    }

    // Changes every parameter away from its default.
    void turnEveryKnob(float position)
    {
        for (auto* base : processor->getParameters())
        {
            auto* p = static_cast<juce::RangedAudioParameter*>(base);
            p->setValueNotifyingHost(p->convertTo0to1(p->convertFrom0to1(position)));
        }
        flush();
    }

    std::vector<float> values()
    {
        std::vector<float> all;
        for (auto* base : processor->getParameters())
        {
            auto* p = static_cast<juce::RangedAudioParameter*>(base);
            all.push_back(p->convertFrom0to1(p->getValue()));
        }
        return all;
    }

    std::unique_ptr<juce::XmlElement> document() const
    {
        auto xml = processor->editorPort().parameterTree().copyState().createXml();
        if (xml == nullptr)
            throw std::runtime_error("no state document");
        return xml;
    }
};

TEST_F(StateTest, SavedStateIsTheParameterDocument)
{
    const auto block = state();
    ASSERT_GT(block.getSize(), 9u);
    const auto* bytes = static_cast<const uint8_t*>(block.getData());
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes), 0x21324356u);
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes + 4), block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);

    const auto xml = juce::parseXML(juce::String::fromUTF8(reinterpret_cast<const char*>(bytes + 8),
                                                           static_cast<int>(block.getSize() - 9)));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), ProductEffect::NAME);
    EXPECT_EQ(xml->getNumChildElements(), processor->getParameters().size());
    for (auto* child : xml->getChildIterator())
        EXPECT_EQ(child->getTagName(), "PARAM");
}

TEST_F(StateTest, RoundTripRestoresParametersAndEffect)
{
    turnEveryKnob(0.3f);
    const auto saved = state();
    const auto savedValues = values();
    const auto savedMembers = members();

    turnEveryKnob(0.8f);
    ASSERT_NE(values(), savedValues);
    restore(saved);
    EXPECT_EQ(values(), savedValues);
    EXPECT_EQ(members(), savedMembers);
    EXPECT_EQ(state(), saved);

    // A second instance, as when a project is reopened.
    auto reopened = std::make_unique<ZelPluginAudioProcessor>();
    reopened->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    juce::AudioBuffer<float> empty(2, 0);
    reopened->processBlock(empty, midi);
    std::swap(processor, reopened);
    EXPECT_EQ(values(), savedValues);
    EXPECT_EQ(members(), savedMembers);
}

TEST_F(StateTest, BytesThatAreNotAStateChangeNothing)
{
    turnEveryKnob(0.6f);
    const auto before = values();
    const auto membersBefore = members();
    const auto good = state();

    auto wrongMagic = good;
    static_cast<uint8_t*>(wrongMagic.getData())[0] ^= 0xff;
    auto zeroLength = good;
    std::memset(static_cast<uint8_t*>(zeroLength.getData()) + 4, 0, 4);
    // A length beyond the bytes there are: the state was cut short.
    auto longer = good;
    const auto claimed =
        juce::ByteOrder::swapIfBigEndian(static_cast<uint32_t>(good.getSize() - 7));
    std::memcpy(static_cast<uint8_t*>(longer.getData()) + 4, &claimed, 4);
    auto huge = good;
    const auto most = juce::ByteOrder::swapIfBigEndian(uint32_t{0x7fffffff});
    std::memcpy(static_cast<uint8_t*>(huge.getData()) + 4, &most, 4);
    const juce::MemoryBlock shortBlock(good.getData(), 8);
    const juce::MemoryBlock empty;
    juce::MemoryBlock notXml;
    juce::AudioProcessor::copyXmlToBinary(juce::XmlElement("x"), notXml);
    notXml.removeSection(8, notXml.getSize() - 8);
    notXml.append("<<not xml", 10);
    juce::XmlElement foreignXml(juce::String(ProductEffect::NAME) == "Ruvex" ? "Pelamo" : "Ruvex");
    foreignXml.createNewChildElement("PARAM")->setAttribute("id", firstKnob());
    foreignXml.getChildElement(0)->setAttribute("value", 0.0);
    const auto foreign = binaryOf(foreignXml);

    struct Case
    {
        const char* what;
        const juce::MemoryBlock* block;
    } cases[] = {{"wrong magic", &wrongMagic},
                 {"stored length 0", &zeroLength},
                 {"a length one byte too long", &longer},
                 {"a length of 2^31 - 1", &huge},
                 {"8 bytes", &shortBlock},
                 {"empty", &empty},
                 {"not XML", &notXml},
                 {"the other product's state", &foreign}};
    for (const auto& c : cases)
    {
        restore(*c.block);
        EXPECT_EQ(values(), before) << c.what;
        EXPECT_EQ(members(), membersBefore) << c.what;
    }
    processor->setStateInformation(nullptr, 0);
    EXPECT_EQ(values(), before);
}

TEST_F(StateTest, RootTagIsMatchedWithoutRegardToCase)
{
    auto xml = document();
    xml->setTagName(juce::String(ProductEffect::NAME).toUpperCase());
    auto* knob = xml->getChildByAttribute("id", firstKnob());
    ASSERT_NE(knob, nullptr);
    const auto& spec = ProcessorInside::effect(*processor).knobSpecs.front();
    knob->setAttribute("value", static_cast<double>(spec.max));
    restore(binaryOf(*xml));
    EXPECT_EQ(get(firstKnob()), spec.max);
    EXPECT_EQ(*spec.value, spec.max);
}

// A missing entry keeps the parameter's current value, as does one that is
// not a decimal number in the parameter's range: not finite, hexadecimal,
// spaced, more digits than a double holds, or out of range.
TEST_F(StateTest, MissingOrBadEntriesNeverReachTheEffect)
{
    const auto& spec = ProcessorInside::effect(*processor).knobSpecs.front();
    const float current = spec.min + 0.75f * (spec.max - spec.min);
    const float kept = get(firstKnob() == "Drive" ? "LPF" : "Bypass");
    set(firstKnob(), current);
    flush();
    const float held = get(firstKnob());

    const std::string nines(1000000, '9');
    const auto overMax = juce::String(spec.max + 1.0f).toStdString();
    struct Case
    {
        const char* value; // nullptr: no entry at all
        float expected;
    } cases[] = {{nullptr, held},         {"nan", held}, {"inf", held},  {"-inf", held},
                 {"infinity", held},      {"abc", held}, {"1e30", held}, {"-1e30", held},
                 {overMax.c_str(), held}, {"0x1", held}, {" 1", held},   {"1 ", held},
                 {nines.c_str(), held},   {"+1", 1.0f},  {"-1", -1.0f},  {"1e0", 1.0f}};
    for (const auto& c : cases)
    {
        auto xml = document();
        auto* entry = xml->getChildByAttribute("id", firstKnob());
        ASSERT_NE(entry, nullptr);
        if (c.value == nullptr)
            xml->removeChildElement(entry, true);
        else
            entry->setAttribute("value", c.value);
        restore(binaryOf(*xml));
        const char* what = c.value != nullptr ? c.value : "missing";
        EXPECT_EQ(get(firstKnob()), c.expected) << what;
        EXPECT_EQ(*spec.value, c.expected) << what;
        EXPECT_TRUE(std::isfinite(*spec.value)) << what;
        EXPECT_EQ(get(firstKnob() == "Drive" ? "LPF" : "Bypass"), kept) << what;
    }
}

// Only the PARAM entries of known parameters, with their id and value, are
// taken; whatever else a document holds is gone from the next save.
TEST_F(StateTest, UnknownEntriesAndAttributesAreDropped)
{
    const auto& spec = ProcessorInside::effect(*processor).knobSpecs.front();
    auto xml = document();
    xml->setAttribute("colour", "red");
    auto* extra = xml->createNewChildElement("PARAM");
    extra->setAttribute("id", "NoSuchParameter");
    extra->setAttribute("value", 5.0);
    xml->createNewChildElement("EDITOR")->setAttribute("width", 900);
    auto* knob = xml->getChildByAttribute("id", firstKnob());
    knob->setAttribute("value", static_cast<double>(spec.max));
    knob->setAttribute("note", "loud");
    auto* elsewhere = xml->createNewChildElement("OTHER");
    elsewhere->setAttribute("id", firstKnob());
    elsewhere->setAttribute("value", static_cast<double>(spec.min));
    restore(binaryOf(*xml));
    EXPECT_EQ(get(firstKnob()), spec.max);

    const auto saved = document();
    EXPECT_EQ(saved->getNumAttributes(), 0);
    EXPECT_EQ(saved->getNumChildElements(), processor->getParameters().size());
    for (const auto* child : saved->getChildIterator())
    {
        EXPECT_EQ(child->getTagName(), "PARAM");
        EXPECT_EQ(child->getNumAttributes(), 2) << child->getStringAttribute("id");
    }
}

// JUCE reads an attribute named "base64:..." as a block whose size is the
// number before the point: a negative one throws out of the restore, a large
// one allocates it. Such attributes are dropped, wherever they are.
TEST_F(StateTest, TypedAttributesNeverReachJuce)
{
    turnEveryKnob(0.6f);
    const auto before = values();
    const std::string name = ProductEffect::NAME;
    const auto id = firstKnob().toStdString();
    const auto& spec = ProcessorInside::effect(*processor).knobSpecs.front();
    const auto top = juce::String(spec.max).toStdString();
    const auto entry = "<PARAM id=\"" + id + "\" value=\"" + top + "\"/>";

    struct Case
    {
        const char* what;
        std::string text;
    } cases[] = {
        {"a negative size on the root",
         "<" + name + " base64:x=\"-5.AAAA\">" + entry + "</" + name + ">"},
        {"300000000 bytes on the root",
         "<" + name + " base64:x=\"300000000.AAAA\">" + entry + "</" + name + ">"},
        {"2000000000 bytes on an entry", "<" + name + "><PARAM id=\"" + id + "\" value=\"" + top +
                                             "\" base64:y=\"2000000000.\"/></" + name + ">"},
        {"a typed value", "<" + name + "><PARAM id=\"" + id + "\" base64:value=\"-1.AAAA\"/>" +
                              entry + "</" + name + ">"},
        {"a typed id",
         "<" + name + "><PARAM base64:id=\"-1.AAAA\" value=\"0\"/>" + entry + "</" + name + ">"},
    };
    for (const auto& c : cases)
    {
        turnEveryKnob(0.6f);
        returnsWithin(std::chrono::seconds(30), c.what,
                      [&] { EXPECT_NO_THROW(restore(binaryOf(c.text))) << c.what; });
        EXPECT_EQ(get(firstKnob()), spec.max) << c.what;
        const auto saved = state();
        EXPECT_LT(saved.getSize(), 4096u) << c.what;
        EXPECT_FALSE(saved.toString().contains("base64")) << c.what;
    }
}

// A switch or a choice is saved as it plays, so a state saves again to the
// same bytes whatever value it held.
TEST_F(StateTest, SwitchesAndChoicesAreSavedAsTheyPlay)
{
    const auto& toggle = ProcessorInside::effect(*processor).toggleSpecs.front();
    const juce::String toggleId = ZelFx::plainId(toggle.name);
    struct Case
    {
        juce::String id;
        const char* value;
        float plays;
    } cases[] = {{toggleId, "0.4", 0.0f},        {toggleId, "0.5", 1.0f},
                 {toggleId, "0.99", 1.0f},       {"Theme", "0.4", 0.0f},
                 {"Theme", "0.6", 1.0f},         {"Oversampling", "1.5", 2.0f},
                 {"Oversampling", "1.49", 1.0f}, {"Oversampling", "2.7", 3.0f}};
    for (const auto& c : cases)
    {
        const auto what = c.id + "=" + c.value;
        auto xml = document();
        auto* entry = xml->getChildByAttribute("id", c.id);
        ASSERT_NE(entry, nullptr) << what;
        entry->setAttribute("value", c.value);
        restore(binaryOf(*xml));
        EXPECT_EQ(get(c.id), c.plays) << what;
        const auto first = state();
        EXPECT_EQ(entriesOf(*document(), c.id).front()->getStringAttribute("value").getFloatValue(),
                  c.plays)
            << what;
        restore(first);
        EXPECT_EQ(state(), first) << what;
    }
}

// Text that JUCE's own XML reader mishandles: a lead byte without its
// continuation bytes and an unterminated character reference (it reads past
// the end), a processing instruction inside the root (it never returns), and
// nesting deep enough to exhaust its stack. Also what no state holds: a type
// declaration, whose entities JUCE would expand, an element of 300000
// attributes, which JUCE takes minutes to copy into the tree and to save, and
// 200000 elements, which cost a second to build.
TEST_F(StateTest, HostileDocumentsChangeNothing)
{
    turnEveryKnob(0.6f);
    const auto before = values();
    const auto membersBefore = members();
    const int choiceBefore = ProcessorInside::requestedChoice(*processor);
    const std::string name = ProductEffect::NAME;
    const std::string entry = "<PARAM id=\"" + firstKnob().toStdString() + "\" value=\"&v;\"/>";
    std::string deep, wide, many;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    for (int i = 0; i < 100000; ++i)
        deep += "</a>";
    for (int i = 0; i < 300000; ++i)
        wide += " a" + std::to_string(i) + "=\"\"";
    for (int i = 0; i < 200000; ++i)
        many += "<x/>";

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    } cases[] = {
        {"a lead byte at the end", fromHex("56433221040000003c523eff")},
        {"an unterminated character reference", fromHex("56433221060000003c523e262378")},
        {"a processing instruction in the root",
         fromHex("564332210d0000003c523e3c3f783f3e613c2f523e")},
        {"nested 100000 deep", binaryOf("<" + name + ">" + deep + "</" + name + ">")},
        {"a type declaration", binaryOf("<!DOCTYPE " + name + " [<!ENTITY v \"1\">]><" + name +
                                        ">" + entry + "</" + name + ">")},
        {"300000 attributes", binaryOf("<" + name + wide + "/>")},
        {"200000 elements", binaryOf("<" + name + "><PARAM id=\"" + firstKnob().toStdString() +
                                     "\" value=\"0\"/>" + many + "</" + name + ">")},
    };
    for (const auto& c : cases)
    {
        // The next save, too, returns.
        returnsWithin(std::chrono::seconds(30), c.what,
                      [&]
                      {
                          restore(c.block);
                          state();
                      });
        EXPECT_EQ(values(), before) << c.what;
        EXPECT_EQ(members(), membersBefore) << c.what;
        EXPECT_EQ(ProcessorInside::requestedChoice(*processor), choiceBefore) << c.what;
    }
}

// Text, processing instructions and comments are well-formed XML: the entries
// around them restore.
TEST_F(StateTest, TextProcessingInstructionsAndCommentsAreSkipped)
{
    const auto& spec = ProcessorInside::effect(*processor).knobSpecs.front();
    const std::string name = ProductEffect::NAME;
    const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + name +
                      "><?x?>a<!-- saved --><PARAM id=\"" + firstKnob().toStdString() +
                      "\" value=\"" + juce::String(spec.max).toStdString() + "\"/></" + name + ">";
    returnsWithin(std::chrono::seconds(30), "a processing instruction",
                  [&] { restore(binaryOf(text)); });
    EXPECT_EQ(get(firstKnob()), spec.max);
    EXPECT_EQ(*spec.value, spec.max);
}

// JUCE applies every entry whose id names a parameter, in order. Each is
// cleaned and the last valid one wins (none valid: the current value stays),
// so the host parameter, the effect and the next save, which holds one entry
// per parameter, agree.
TEST_F(StateTest, OfDuplicateEntriesTheLastValidOneWins)
{
    const auto& knob = ProcessorInside::effect(*processor).knobSpecs.back();
    const auto& toggle = ProcessorInside::effect(*processor).toggleSpecs.front();
    const juce::String knobId = ZelFx::plainId(knob.name);
    const juce::String toggleId = ZelFx::plainId(toggle.name);
    const auto legal = [this](const juce::String& id, float value)
    { return parameter(id).convertFrom0to1(parameter(id).convertTo0to1(value)); };
    const float low = legal(knobId, knob.min + 1.0f);
    const float high = legal(knobId, knob.max - 1.0f);
    const float middle = legal(knobId, 0.5f * (knob.min + knob.max));
    set(knobId, middle);
    set(toggleId, 0.0f);
    set("Oversampling", 1.0f);
    flush();
    const auto baseline = state();
    const auto lowText = juce::String(low).toStdString();
    const auto highText = juce::String(high).toStdString();

    struct Case
    {
        juce::String id;
        std::vector<std::string> values;
        float expected;
    } cases[] = {
        {knobId, {lowText, "nan"}, low},        {knobId, {"nan", lowText}, low},
        {knobId, {lowText, highText}, high},    {knobId, {highText, "inf", "x"}, high},
        {knobId, {"nan", "-inf"}, middle},      {knobId, {lowText, "1e30", "0x1"}, low},
        {toggleId, {"1", "nan"}, 1.0f},         {toggleId, {"1", "2"}, 1.0f},
        {toggleId, {"nan", "1", "x"}, 1.0f},    {toggleId, {"x", "nan"}, 0.0f},
        {"Oversampling", {"2", "nan"}, 2.0f},   {"Oversampling", {"3", "inf", "0.5x"}, 3.0f},
        {"Oversampling", {"nan", "nan"}, 1.0f}, {"Oversampling", {"2", "4"}, 2.0f},
    };
    for (const auto& c : cases)
    {
        std::string what = c.id.toStdString();
        for (const auto& value : c.values)
            what += " " + value;
        restore(baseline);
        auto xml = document();
        for (auto* old : entriesOf(*xml, c.id))
            xml->removeChildElement(old, true);
        for (const auto& value : c.values)
        {
            auto* added = xml->createNewChildElement("PARAM");
            added->setAttribute("id", c.id);
            added->setAttribute("value", juce::String(value));
        }
        restore(binaryOf(*xml));
        EXPECT_EQ(get(c.id), c.expected) << what;
        if (c.id == knobId)
            EXPECT_EQ(*knob.value, c.expected) << what;
        else if (c.id == toggleId)
            EXPECT_EQ(*toggle.value, c.expected != 0.0f) << what;
        else
            EXPECT_EQ(ProcessorInside::requestedChoice(*processor),
                      static_cast<int>(c.expected) + 1)
                << what;
        const auto saved = document();
        const auto entries = entriesOf(*saved, c.id);
        EXPECT_EQ(entries.size(), 1u) << what;
        for (const auto* entry : entries)
            EXPECT_EQ(entry->getStringAttribute("value").getDoubleValue(), c.expected) << what;
    }
}

namespace
{

// The numbers of the German locale on C++'s side: a comma for the decimal
// mark, points between thousands. Built here rather than loaded, as glibc's
// newlocale leaks the search path it makes of LOCPATH.
struct GermanNumbers : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

// Switches the C library to a locale, and optionally C++'s global locale to
// German numbers, for the test's length: hosts built on GTK or Qt switch the
// C library to the user's locale at start, some C++'s global locale too.
struct LocaleScope
{
    LocaleScope(const char* name, bool alsoCpp)
    {
        if (std::setlocale(LC_ALL, name) == nullptr)
            throw std::runtime_error(std::string("no locale ") + name);
        if (alsoCpp)
            std::locale::global(std::locale(std::locale::classic(), new GermanNumbers));
    }
    ~LocaleScope()
    {
        std::locale::global(std::locale::classic());
        std::setlocale(LC_ALL, "C");
    }
};

} // namespace

// A comma-decimal locale, generated here from Debian's locale sources.
TEST_F(StateTest, NumbersAreReadAndWrittenWithoutRegardToTheLocale)
{
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("zelfx-locales-" + juce::Uuid().toString());
    ASSERT_TRUE(folder.createDirectory());
    const auto command = "localedef -i de_DE -f UTF-8 '" +
                         folder.getChildFile("de_DE.UTF-8").getFullPathName() + "' >/dev/null";
    ASSERT_EQ(std::system(command.toRawUTF8()), 0) << command;
    ::setenv("LOCPATH", folder.getFullPathName().toRawUTF8(), 1);

    turnEveryKnob(0.3f);
    const auto saved = state();
    const auto savedValues = values();
    const auto savedMembers = members();
    for (const bool alsoCpp : {false, true})
    {
        SCOPED_TRACE(alsoCpp ? "C and C++ locales" : "C locale");
        juce::MemoryBlock again;
        {
            const LocaleScope german("de_DE.UTF-8", alsoCpp);
            ASSERT_EQ(std::localeconv()->decimal_point, std::string(","));
            turnEveryKnob(0.8f);
            restore(saved);
            EXPECT_EQ(values(), savedValues);
            EXPECT_EQ(members(), savedMembers);
            again = state();
            turnEveryKnob(0.8f);
            restore(again);
            EXPECT_EQ(values(), savedValues);
        }
        // The same project opened where no locale is set.
        turnEveryKnob(0.8f);
        restore(again);
        EXPECT_EQ(values(), savedValues);
        EXPECT_EQ(members(), savedMembers);
    }
    ::unsetenv("LOCPATH");
    folder.deleteRecursively();
}
