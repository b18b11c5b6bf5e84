#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <dlfcn.h>

// Last: Xlib's macros would clash with the headers above.
#include "tests/common/WindowManagerAtoms.h"

// JUCE's hosting runs on the message thread, which is this one.
int main(int argc, char** argv)
{
    createWindowManagerAtoms();
#ifdef ZELFX_RUVEX_LV2_BINARY
    // GCC 12's LeakSanitizer crashed now and then at exit, its thread tracer
    // reading the thread-local storage of a plug-in library that JUCE's LV2
    // host had unloaded: the libraries stay loaded for the whole run, as in a
    // host that keeps its plug-ins.
    for (const char* library : {ZELFX_RUVEX_LV2_BINARY, ZELFX_PELAMO_LV2_BINARY})
        dlopen(library, RTLD_NOW | RTLD_NODELETE);
#endif
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
