#pragma once

#include "JuceCompat.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

// The editor's own drawing of knobs and its label fonts. The editor writes the
// public members directly (sizes on every layout pass, colours with the theme).
namespace ZelFx
{

// The font of every label drawn through these classes, whatever its own font.
inline juce::Font labelFont(float height)
{
    return juce::Font(juce::FontOptions(height, juce::Font::plain));
}

class KnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    float fontSize = 1.0f;
    float lineWidth = 1.0f;
    juce::Colour fillColour{0xffd3d3d3};
    juce::Colour lineColour{0xff000000};

    ~KnobLookAndFeel() override = default;

    juce::Font getLabelFont(juce::Label&) override { return labelFont(fontSize); }

    // A twelve-sided body that turns with the knob, one vertex always under the
    // bar pointer. The outline is stroked on the polygon's edges and the body
    // filled over its inner half, so `lineWidth` of it shows outside.
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float pos,
                          float start, float end, juce::Slider& slider) override
    {
        if (g.isClipEmpty())
            return;
        const float angle = start + pos * (end - start);
        const float cx = static_cast<float>(x) + static_cast<float>(width) / 2.0f;
        const float cy = static_cast<float>(y) + static_cast<float>(height) / 2.0f;
        const float outer =
            std::min(static_cast<float>(width) / 2.0f, static_cast<float>(height) / 2.0f);
        const float r = outer - 2.0f * lineWidth;
        const auto turn = juce::AffineTransform::rotation(angle).translated(cx, cy);

        juce::Path body;
        body.addPolygon({0.0f, 0.0f}, 12, r, 0.0f);
        body.applyTransform(turn);

        juce::Path pointer;
        pointer.addRectangle(-2.0f, -r, 4.0f, r / 2.0f);
        pointer.applyTransform(turn);

        const juce::Colour line =
            slider.isEnabled() ? lineColour : juce::Colour(lineColour.getARGB() & 0x5fffffffu);
        g.setColour(line);
        g.strokePath(body, juce::PathStrokeType(2.0f * lineWidth, juce::PathStrokeType::mitered,
                                                juce::PathStrokeType::butt));
        g.setColour(fillColour);
        g.fillPath(body);
        g.setColour(line);
        g.fillPath(pointer);
    }
};

// Sets the font of the drop-down lists; only `fontSize` is read, the other
// members keep the knob's shape so the layout can write both alike.
class TitleBarLookAndFeel : public juce::LookAndFeel_V4
{
public:
    float fontSize = 1.0f;
    float lineWidth = 1.0f;
    juce::Colour fillColour{0xffd3d3d3};
    juce::Colour lineColour{0xff000000};

    ~TitleBarLookAndFeel() override = default;

    juce::Font getLabelFont(juce::Label&) override { return labelFont(fontSize); }
};

} // namespace ZelFx
