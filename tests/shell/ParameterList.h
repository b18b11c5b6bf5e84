/*
 * Checks a processor's parameters against a table of expected rows, matching by position, so a
 * reordered parameter fails even if its values are right. A fatal assertion here returns from the
 * helper only; the calling test runs on.
 */
#pragma once

#include "PluginProcessor.h"

#include <gtest/gtest.h>

// What a host sees of one parameter.
struct ExpectedParameter
{
    const char* id;
    const char* kind; // "float", "bool" or "choice"
    float min, max, defaultValue;
    // Compared only for choices, whose range in the rows below ends at this number less one: 7
    // items give 0 to 6.
    int numChoices;
};

// The host parameter list, in order, with version hints counting from 1.
inline void expectParameterList(ZelPluginAudioProcessor& processor,
                                const std::vector<ExpectedParameter>& expected)
{
    const auto& list = processor.getParameters();
    // Fatal, because the loop indexes `expected` by the list's size.
    ASSERT_EQ(list.size(), static_cast<int>(expected.size()));
    for (int i = 0; i < list.size(); ++i)
    {
        const auto& e = expected[static_cast<size_t>(i)];
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(list[i]);
        ASSERT_NE(p, nullptr);
        SCOPED_TRACE(e.id);
        EXPECT_EQ(p->getParameterID(), e.id);
        EXPECT_EQ(p->getName(100), e.id);
        EXPECT_EQ(p->getVersionHint(), i + 1);
        const auto& range = p->getNormalisableRange();
        EXPECT_EQ(range.start, e.min);
        EXPECT_EQ(range.end, e.max);
        // JUCE reports the default normalised to 0..1, so it is converted back to the parameter's
        // own units first; that trip can round, hence the tolerant comparison.
        EXPECT_FLOAT_EQ(p->convertFrom0to1(p->getDefaultValue()), e.defaultValue);
        const std::string kind = e.kind;
        if (kind == "float")
        {
            EXPECT_NE(dynamic_cast<juce::AudioParameterFloat*>(p), nullptr);
            EXPECT_EQ(range.interval, 0.01f);
            EXPECT_EQ(range.skew, 1.0f);
        }
        else if (kind == "bool")
            EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(p), nullptr);
        else
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*>(p);
            ASSERT_NE(choice, nullptr);
            EXPECT_EQ(choice->choices.size(), e.numChoices);
        }
    }
}

inline const std::vector<ExpectedParameter> settingParameters = {
    {"UI_Scale", "choice", 0, 6, 2, 7},
    {"Theme", "choice", 0, 1, 0, 2},
    {"Oversampling", "choice", 0, 3, 0, 4},
};
