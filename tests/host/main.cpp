#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Last: Xlib's macros would clash with the headers above.
#include "tests/common/WindowManagerAtoms.h"

// JUCE's hosting runs on the message thread, which is this one.
int main(int argc, char** argv)
{
    createWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
