#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "tests/common/MessageLoop.h"

#include <memory>
#include <string>

// Fresh instances' editors opened at every "UI Scale", as a host reopens a
// project: the plug-in's copy of JUCE runs its message loop on a thread of
// its own until the host shows the editor, while the host's thread (this one)
// makes the editor, asks its size and embeds it. The editor has its scale's
// size from the start and keeps it, and nothing of it happens on the
// plug-in's thread meanwhile: the thread sanitizer's build of these tests
// finds no race.
namespace
{

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

struct Product
{
    const char* name;
    const char* bundle;
    // The editor at "100%", in the test's font.
    int width;
    int height;
};

const Product products[]{{"Ruvex", ZELFX_RUVEX_VST3, 616, 267},
                         {"Pelamo", ZELFX_PELAMO_VST3, 570, 267}};

std::unique_ptr<juce::AudioPluginInstance> load(juce::AudioPluginFormat& format,
                                                const juce::String& bundle)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, bundle);
    if (found.size() != 1)
        return nullptr;
    juce::String error;
    return format.createInstanceFromDescription(*found[0], rate, blockSize, error);
}

juce::AudioProcessorParameter* uiScale(juce::AudioPluginInstance& plugin)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName(100) == "UI_Scale")
            return parameter;
    return nullptr;
}

TEST(Vst3Editor, OpensFreshInstancesAtEveryScale)
{
    juce::VST3PluginFormat format;
    for (const auto& product : products)
        for (int choice = 0; choice <= 6; ++choice)
        {
            SCOPED_TRACE(std::string(product.name) + " at " + std::to_string(50 + 25 * choice) +
                         " %");
            const auto plugin = load(format, product.bundle);
            ASSERT_NE(plugin, nullptr) << product.bundle;
            auto* scale = uiScale(*plugin);
            ASSERT_NE(scale, nullptr);
            scale->setValueNotifyingHost(static_cast<float>(choice) / 6.0f);
            const float factor = 0.5f + 0.25f * static_cast<float>(choice);
            const int width = static_cast<int>(factor * static_cast<float>(product.width));
            const int height = static_cast<int>(factor * static_cast<float>(product.height));
            std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
            ASSERT_NE(editor, nullptr);
            EXPECT_NEAR(editor->getWidth(), width, 1) << "not made at its scale";
            EXPECT_NEAR(editor->getHeight(), height, 1);
            editor->addToDesktop(0);
            editor->setVisible(true);
            // Long enough for the editor's resize, were it to come, and its
            // embedding's messages (JUCE 7.0.5's XEmbedComponent must outlive
            // the messages a resize leaves it).
            runMessages(300);
            EXPECT_NEAR(editor->getWidth(), width, 1);
            EXPECT_NEAR(editor->getHeight(), height, 1);
            editor.reset();
            runMessages(50);
        }
}

} // namespace
