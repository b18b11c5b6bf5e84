#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Widgets need JUCE's message manager. Text is drawn in one pinned typeface,
// installed with the build's dependencies, so the golden images do not
// depend on which other fonts a machine has.
int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName("DejaVu Sans");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
