#include "ProcessorFixture.h"

namespace
{

juce::MemoryBlock binaryOf(const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(xml, block);
    return block;
}

} // namespace

struct StateTest : ProcessorTest
{
    juce::String firstKnob() const
    {
        return juce::String(ZelFx::plainId(processor->effect.knobSpecs.front().name));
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
        auto xml = processor->parameters.copyState().createXml();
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
    } cases[] = {{"wrong magic", &wrongMagic}, {"stored length 0", &zeroLength},
                 {"8 bytes", &shortBlock},     {"empty", &empty},
                 {"not XML", &notXml},         {"the other product's state", &foreign}};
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
    const auto& spec = processor->effect.knobSpecs.front();
    knob->setAttribute("value", static_cast<double>(spec.max));
    restore(binaryOf(*xml));
    EXPECT_EQ(get(firstKnob()), spec.max);
    EXPECT_EQ(*spec.value, spec.max);
}

// A missing entry keeps the parameter's current value, as does a value that is
// not a finite number; values outside the range are limited to it.
TEST_F(StateTest, MissingOrBadEntriesNeverReachTheEffect)
{
    const auto& spec = processor->effect.knobSpecs.front();
    const float current = spec.min + 0.75f * (spec.max - spec.min);
    const float kept = get(firstKnob() == "Drive" ? "LPF" : "Bypass");
    set(firstKnob(), current);
    flush();
    const float held = get(firstKnob());

    struct Case
    {
        const char* value; // nullptr: no entry at all
        float expected;
    } cases[] = {{nullptr, held}, {"nan", held},      {"inf", held},      {"-inf", held},
                 {"abc", held},   {"1e30", spec.max}, {"-1e30", spec.min}};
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

TEST_F(StateTest, UnknownEntriesAreIgnored)
{
    const auto before = values();
    auto xml = document();
    auto* extra = xml->createNewChildElement("PARAM");
    extra->setAttribute("id", "NoSuchParameter");
    extra->setAttribute("value", 5.0);
    restore(binaryOf(*xml));
    EXPECT_EQ(values(), before);
}
