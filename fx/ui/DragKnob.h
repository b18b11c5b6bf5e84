#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A rotary knob that only a drag turns.
namespace ZelFx
{

// Dragging up or right raises the value, relative to where the drag began; a
// click alone changes nothing. With shift held the pointer's travel counts a
// tenth, for fine steps, and pressing or releasing shift mid-drag makes no
// jump. A double-click returns the value to the slider's default.
//
// JUCE's own drag does the rest (gestures, limits, the reset): it is handed
// a pointer that moves as far as the travel counts.
class DragKnob : public juce::Slider
{
public:
    static constexpr float fineTravel = 0.1f;

    explicit DragKnob(const juce::String& name) : juce::Slider(name)
    {
        setSliderStyle(RotaryHorizontalVerticalDrag);
        // No modifier switches JUCE's drag to velocity mode.
        setVelocityModeParameters(1.0, 1, 0.0, false);
    }

    ~DragKnob() override = default;

    void mouseDown(const juce::MouseEvent& e) override
    {
        lastPointer = countedPointer = e.position;
        juce::Slider::mouseDown(e);
    }

    void mouseDrag(const juce::MouseEvent& e) override
    {
        const float travel = e.mods.isShiftDown() ? fineTravel : 1.0f;
        countedPointer += (e.position - lastPointer) * travel;
        lastPointer = e.position;
        juce::Slider::mouseDrag(e.withNewPosition(countedPointer));
    }

private:
    juce::Point<float> lastPointer;
    juce::Point<float> countedPointer;
};

} // namespace ZelFx
