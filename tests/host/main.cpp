#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// JUCE's hosting runs on the message thread, which is this one.
int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
