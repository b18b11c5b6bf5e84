#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "tests/common/MessageLoop.h"

#include <algorithm>
#include <memory>
#include <vector>

// A user opens and closes a product's editor while a host's automation moves
// every parameter it may automate, as fast as a dense automation lane does,
// and audio plays. The editor lives in JUCE's VST3 host window, an X11 embed
// of the plug-in's own window, so each change the editor makes to itself goes
// through the embedding.
namespace
{

constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int openings = 30;
constexpr int automatedMilliseconds = 10000;
constexpr int tickMilliseconds = 10;

std::unique_ptr<juce::AudioPluginInstance> load(juce::AudioPluginFormat& format,
                                                const juce::String& bundle)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, bundle);
    if (found.size() != 1)
    {
        ADD_FAILURE() << "found " << found.size() << " plug-ins in " << bundle;
        return nullptr;
    }
    juce::String error;
    auto instance = format.createInstanceFromDescription(*found[0], rate, blockSize, error);
    if (instance == nullptr)
        ADD_FAILURE() << "cannot load " << bundle << ": " << error;
    return instance;
}

// What a host's automation may move: the parameters the plug-in calls automatable.
std::vector<juce::AudioProcessorParameter*> automatable(juce::AudioPluginInstance& plugin)
{
    std::vector<juce::AudioProcessorParameter*> result;
    for (auto* parameter : plugin.getParameters())
        if (parameter->isAutomatable())
            result.push_back(parameter);
    return result;
}

void openAndCloseUnderAutomation(const juce::String& bundle)
{
    juce::VST3PluginFormat format;
    for (int opening = 0; opening < openings; ++opening)
    {
        SCOPED_TRACE(opening);
        const auto plugin = load(format, bundle);
        ASSERT_NE(plugin, nullptr);
        const auto moved = automatable(*plugin);
        ASSERT_FALSE(moved.empty());
        plugin->prepareToPlay(rate, blockSize);
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        editor->addToDesktop(0);
        editor->setVisible(true);
        runMessages(50);

        // A fixed seed per opening, so that a failure can be replayed.
        juce::Random random(opening);
        juce::AudioBuffer<float> block(
            std::max(plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()),
            blockSize);
        juce::MidiBuffer midi;
        const auto end = juce::Time::getMillisecondCounter() + automatedMilliseconds;
        while (juce::Time::getMillisecondCounter() < end)
        {
            for (auto* parameter : moved)
                parameter->setValueNotifyingHost(random.nextFloat());
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample(ch, i, 0.5f * (random.nextFloat() - 0.5f));
            plugin->processBlock(block, midi);
            midi.clear();
            runMessages(tickMilliseconds);
        }

        // Closed at once, with whatever the last changes left queued, which
        // the message loop then delivers.
        editor.reset();
        runMessages(100);
        plugin->releaseResources();
    }
}

TEST(EditorUnderAutomation, Ruvex)
{
    openAndCloseUnderAutomation(ZELFX_RUVEX_VST3);
}

TEST(EditorUnderAutomation, Pelamo)
{
    openAndCloseUnderAutomation(ZELFX_PELAMO_VST3);
}

} // namespace
