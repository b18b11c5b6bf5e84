#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Last: Xlib's macros would clash with the headers above.
#include "tests/common/WindowManagerAtoms.h"

// The editor needs JUCE's message manager. Text is drawn in one pinned
// typeface, installed with the build's dependencies, so sizes measured from
// text and the golden images do not depend on a machine's other fonts.
int main(int argc, char** argv)
{
    createWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI juce;
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName("DejaVu Sans");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
