#include "../ParameterList.h"
#include "../ProcessorFixture.h"

TEST_F(ProcessorTest, RuvexPublishesItsThirteenParameters)
{
    std::vector<ExpectedParameter> expected = {
        {"Drive", "float", -24, 24, 0, 0},
        {"LPF", "float", 20, 22000, 22000, 0},
        {"LPF_enable", "bool", 0, 1, 1, 0},
        {"Bypass", "bool", 0, 1, 0, 0},
    };
    expected.insert(expected.end(), settingParameters.begin(), settingParameters.end());
    for (const char* id : {"rb:Mode:Third_antialias", "rb:Mode:Fifth_antialias", "rb:Mode:Third",
                           "rb:Mode:Fifth", "rb:Mode:Hard", "rb:Mode:Alt1"})
        expected.push_back({id, "bool", 0, 1, 0, 0});
    expectParameterList(*processor, expected);
}

// The six mode toggles act as one choice: the last one on wins, none on is the first.
TEST_F(ProcessorTest, RuvexModeTogglesSelectTheCurve)
{
    const char* ids[] = {"rb:Mode:Third_antialias",
                         "rb:Mode:Fifth_antialias",
                         "rb:Mode:Third",
                         "rb:Mode:Fifth",
                         "rb:Mode:Hard",
                         "rb:Mode:Alt1"};
    for (int m = 0; m < 6; ++m)
    {
        for (int other = 0; other < 6; ++other)
            set(ids[other], other == m ? 1.0f : 0.0f);
        flush();
        EXPECT_EQ(processor->effect.mode, m) << ids[m];
    }
    set(ids[2], 1.0f);
    set(ids[4], 1.0f);
    for (int other : {0, 1, 3, 5})
        set(ids[other], 0.0f);
    flush();
    EXPECT_EQ(processor->effect.mode, 4);
    for (const char* id : ids)
        set(id, 0.0f);
    flush();
    EXPECT_EQ(processor->effect.mode, 0);
}

// A full-scale sine driven +12 dB into the hard curve comes out at its ceiling.
TEST_F(ProcessorTest, RuvexHardClipAtTwelveDecibelsPeaksAtTheCurveCeiling)
{
    set("Drive", 12.0f);
    set("LPF_enable", 0.0f);
    set("rb:Mode:Hard", 1.0f);
    auto buffer = sine(1000.0f, 1.0f, 4800);
    processor->processBlock(buffer, midi);
    EXPECT_NEAR(buffer.getMagnitude(0, 0, 4800), 0.501187f, 1e-5f);
}

// The saved mode is the last of the six toggles that is on, the first when none is.
TEST_F(ProcessorTest, RuvexRestoresTheModeFromItsToggles)
{
    struct Case
    {
        std::vector<const char*> on;
        int mode;
    } cases[] = {{{"rb:Mode:Third", "rb:Mode:Hard"}, 4},
                 {{}, 0},
                 {{"rb:Mode:Alt1"}, 5},
                 {{"rb:Mode:Fifth_antialias", "rb:Mode:Third"}, 2}};
    for (const auto& c : cases)
    {
        for (const char* id : {"rb:Mode:Third_antialias", "rb:Mode:Fifth_antialias",
                               "rb:Mode:Third", "rb:Mode:Hard", "rb:Mode:Alt1"})
            set(id, 0.0f);
        set("rb:Mode:Fifth", 1.0f);
        flush();
        ASSERT_EQ(processor->effect.mode, 3);

        auto xml = processor->parameters.copyState().createXml();
        for (auto* child : xml->getChildIterator())
            if (child->getStringAttribute("id").startsWith("rb:Mode:"))
                child->setAttribute("value", 0.0);
        for (const char* id : c.on)
            xml->getChildByAttribute("id", id)->setAttribute("value", 1.0);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary(*xml, block);
        restore(block);
        EXPECT_EQ(processor->effect.mode, c.mode) << c.on.size();
    }
}
