#include "ProcessorFixture.h"

TEST_F(ProcessorTest, AnswersTheHost)
{
    EXPECT_EQ(processor->getName(), juce::String(ProductEffect::NAME));
    EXPECT_FALSE(processor->acceptsMidi());
    EXPECT_EQ(processor->getNumPrograms(), 1);
    EXPECT_EQ(processor->getProgramName(0), "Default");
    EXPECT_TRUE(processor->hasEditor());
    EXPECT_EQ(processor->getTailLengthSeconds(), 0.0);
}
