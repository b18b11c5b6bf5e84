#include "EditorHost.h"

namespace ZelFx
{

EditorHost::EditorHost(juce::AudioProcessor& processorIn, Reports reportsIn)
    : processor(processorIn), reports(std::move(reportsIn)),
      inGesture(static_cast<size_t>(processor.getParameters().size()), false),
      made(processor.createEditorIfNeeded())
{
    if (made == nullptr)
        return;
    made->addComponentListener(this);
    for (auto* parameter : processor.getParameters())
        parameter->addListener(this);
}

EditorHost::~EditorHost()
{
    if (made == nullptr)
        return;
    for (auto* parameter : processor.getParameters())
        parameter->removeListener(this);
    made->removeComponentListener(this);
}

// Gestures come from the editor alone, on this thread.
bool EditorHost::editing(int parameterIndex) const
{
    return juce::MessageManager::existsAndIsCurrentThread() && parameterIndex >= 0 &&
           static_cast<size_t>(parameterIndex) < inGesture.size() &&
           inGesture[static_cast<size_t>(parameterIndex)];
}

void EditorHost::parameterValueChanged(int parameterIndex, float value)
{
    if (!editing(parameterIndex) || !reports.edited)
        return;
    const auto* parameter =
        dynamic_cast<juce::RangedAudioParameter*>(processor.getParameters()[parameterIndex]);
    if (parameter != nullptr)
        reports.edited(parameterIndex, parameter->convertFrom0to1(value));
}

void EditorHost::parameterGestureChanged(int parameterIndex, bool starting)
{
    if (parameterIndex < 0 || static_cast<size_t>(parameterIndex) >= inGesture.size() ||
        !juce::MessageManager::existsAndIsCurrentThread())
        return;
    inGesture[static_cast<size_t>(parameterIndex)] = starting;
    if (reports.gesture)
        reports.gesture(parameterIndex, starting);
}

void EditorHost::componentMovedOrResized(juce::Component& component, bool, bool wasResized)
{
    if (wasResized && reports.resized)
        reports.resized(component.getWidth(), component.getHeight());
}

} // namespace ZelFx
