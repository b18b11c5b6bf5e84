#include "AudioInput.h"
#include "Messages.h"
#include "Options.h"
#include "Renderer.h"
#include "Session.h"

#include "Check.h"

#include <juce_events/juce_events.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>

// Any bytes as the renderer's input file: it renders them or refuses them,
// and never crashes, hangs or runs out of memory (libFuzzer's limits). A
// refused input leaves nothing behind; a rendered one leaves one output that
// holds as many frames as the input was found to hold.
namespace
{

juce::File folder;

juce::Array<juce::File> filesIn(const juce::File& where)
{
    return where.findChildFiles(juce::File::findFilesAndDirectories, false, "*",
                                juce::File::FollowSymlinks::no);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static const auto* initialiser = new juce::ScopedJuceInitialiser_GUI();
    (void)initialiser;
    folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                 .getChildFile("zelfx-render-fuzz-" + juce::String(::getpid()));
    folder.createDirectory();
    // libFuzzer leaves through exit() when its time or runs are up.
    std::atexit([] { folder.deleteRecursively(); });
    // Each render's summary and warnings are of no use here; findings and
    // libFuzzer's own reports go to stderr without these streams.
    std::cout.setstate(std::ios::badbit);
    std::cerr.setstate(std::ios::badbit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto inputs = folder.getChildFile("in");
    const auto outputs = folder.getChildFile("out");
    inputs.deleteRecursively();
    outputs.deleteRecursively();
    inputs.createDirectory();
    outputs.createDirectory();
    const auto input = inputs.getChildFile("input");
    check(input.replaceWithData(data, size), "cannot write the input");

    Render::Options options;
    Render::Session session;
    bool rendered = false;
    try
    {
        Render::Renderer(options).render(
            session, input, outputs.getChildFile("output.wav").getFullPathName().toStdString());
        rendered = true;
    }
    catch (const Render::Failure&)
    {
    }
    const auto written = filesIn(outputs);
    if (!rendered)
    {
        check(written.isEmpty(), "a refused input left a file behind");
        return 0;
    }
    check(written.size() == 1, "a render left other than one output");
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto held = Render::openAudioInput(formats, input)->frames;
    const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(written[0]));
    check(reader != nullptr, "the output cannot be read back");
    check(reader->lengthInSamples == held, "the output's length differs from the input's");
    return 0;
}
