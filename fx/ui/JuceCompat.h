#pragma once

// The few JUCE 8 names the framework uses, mapped onto JUCE 7 so the same
// code builds with either.

#include <juce_graphics/juce_graphics.h>

#if JUCE_MAJOR_VERSION < 8

namespace juce
{

// JUCE 8's font description: a height and style flags, turned into a Font
// wherever one is expected.
class FontOptions
{
public:
    FontOptions() = default;
    FontOptions(float fontHeight, int fontStyleFlags)
        : height(fontHeight), styleFlags(fontStyleFlags)
    {
    }

    FontOptions withHeight(float newHeight) const { return {newHeight, styleFlags}; }
    FontOptions withStyle(int newStyleFlags) const { return {height, newStyleFlags}; }
    float getHeight() const { return height; }
    int getStyleFlags() const { return styleFlags; }

    operator Font() const { return Font(height, styleFlags); }

private:
    float height = 14.0f;
    int styleFlags = Font::plain;
};

} // namespace juce

#endif
