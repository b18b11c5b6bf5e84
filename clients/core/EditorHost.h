#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace ZelFx
{

// The processor's editor as a format client hosts it, on the host's thread
// while it is JUCE's message thread. The client hears of the user's edits (a
// gesture's begin and end, and each value set inside one, in the parameter's
// own units) and of each size the editor gives itself ("UI Scale"). Values
// that reach the parameters without a gesture (the host's own, a restore)
// are not reported back.
class EditorHost : private juce::AudioProcessorParameter::Listener, private juce::ComponentListener
{
public:
    struct Reports
    {
        std::function<void(int parameterIndex, float plainValue)> edited;
        std::function<void(int parameterIndex, bool starting)> gesture;
        std::function<void(int width, int height)> resized;
    };

    EditorHost(juce::AudioProcessor& processor, Reports reports);
    ~EditorHost() override;
    EditorHost(const EditorHost&) = delete;
    EditorHost& operator=(const EditorHost&) = delete;

    // Null when the processor made none.
    juce::AudioProcessorEditor* editor() const { return made.get(); }

private:
    juce::AudioProcessor& processor;
    const Reports reports;
    // By the parameter's index.
    std::vector<bool> inGesture;
    std::unique_ptr<juce::AudioProcessorEditor> made;

    bool editing(int parameterIndex) const;
    void parameterValueChanged(int parameterIndex, float value) override;
    void parameterGestureChanged(int parameterIndex, bool starting) override;
    void componentMovedOrResized(juce::Component&, bool, bool wasResized) override;
};

} // namespace ZelFx
