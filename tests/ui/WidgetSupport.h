#pragma once

#include "fx/plugin/Specs.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

// Headless rendering of widgets, golden-image comparison and a real mouse
// click through a component's own mouse handling.
namespace WidgetSupport
{

struct Theme
{
    const char* name;
    uint32_t fg;
    uint32_t bg;
};

inline constexpr Theme light{"light", 0xff000000, 0xffffffff};
inline constexpr Theme dark{"dark", 0xffffffff, 0xff000000};

// The editor gives every label without a colour of its own the theme's
// foreground; a stand-in parent does the same here.
class Backdrop : public juce::Component
{
public:
    explicit Backdrop(const Theme& theme) : bg(theme.bg)
    {
        lookAndFeel.setColour(juce::Label::textColourId, juce::Colour(theme.fg));
        setLookAndFeel(&lookAndFeel);
    }
    ~Backdrop() override { setLookAndFeel(nullptr); }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(bg)); }

    juce::LookAndFeel_V4 lookAndFeel;
    uint32_t bg;
};

// Paints `c` and its children into an image of its size, on a transparent
// ground (no backdrop) or on the backdrop it sits in.
inline juce::Image render(juce::Component& c)
{
    juce::Image image(juce::Image::ARGB, std::max(1, c.getWidth()), std::max(1, c.getHeight()),
                      true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, false);
    return image;
}

// Names a golden image, and the test that draws it: "knobs-light-2x".
inline std::string imageName(const std::string& widget, const Theme& theme, float scale)
{
    return widget + "-" + theme.name + "-" + std::to_string(static_cast<int>(scale)) + "x";
}

// Test names for the theme and scale pairs: "light_2x".
inline std::string themeAndScale(const testing::TestParamInfo<std::tuple<Theme, float>>& info)
{
    return std::string(std::get<0>(info.param).name) + "_" +
           std::to_string(static_cast<int>(std::get<1>(info.param))) + "x";
}

inline std::string goldenPath(const std::string& name)
{
    return std::string(ZELFX_GOLDEN_DIR) + "/" + name + ".png";
}

inline void writePng(const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
}

// Compares with the golden image of that name, allowing for anti-aliasing: a
// pixel differs when one of its channels is more than 48 steps off, and at
// most 0.5 % of the pixels may differ. With ZELFX_UPDATE_GOLDENS=1 in the environment
// the image becomes the golden instead. A mismatch leaves the rendered image
// beside the build for inspection.
inline void expectMatchesGolden(const juce::Image& image, const std::string& name)
{
    const juce::File golden(goldenPath(name));
    const char* update = std::getenv("ZELFX_UPDATE_GOLDENS");
    if (update != nullptr && std::string(update) == "1")
    {
        writePng(image, golden);
        return;
    }
    const auto expected = juce::ImageFileFormat::loadFrom(golden);
    ASSERT_TRUE(expected.isValid())
        << "no golden image " << golden.getFullPathName() << " (ZELFX_UPDATE_GOLDENS=1 writes it)";
    const juce::File actual(std::string(ZELFX_ACTUAL_DIR) + "/" + name + ".png");
    ASSERT_EQ(expected.getWidth(), image.getWidth()) << name;
    ASSERT_EQ(expected.getHeight(), image.getHeight()) << name;
    int differing = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto a = image.getPixelAt(x, y), b = expected.getPixelAt(x, y);
            const int d = std::max(
                {std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                 std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha())});
            if (d > 48)
                ++differing;
        }
    const int allowed = image.getWidth() * image.getHeight() / 200;
    if (differing > allowed)
        writePng(image, actual);
    EXPECT_LE(differing, allowed) << name << ": " << differing << " pixels differ from "
                                  << golden.getFullPathName()
                                  << "; rendered: " << actual.getFullPathName();
}

// A mouse event at `position` in `c`, as the mouse would deliver it: pressed
// at `down`, with that many clicks.
inline juce::MouseEvent mouseEvent(juce::Component& c, juce::Point<float> position,
                                   juce::ModifierKeys mods, juce::Point<float> down, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f,
                            0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now, clicks,
                            position != down);
}

// A left click at `at` (the centre when not given), delivered through the
// component's own mouse handling.
inline void click(juce::Component& c, std::optional<juce::Point<float>> at = std::nullopt)
{
    const auto position =
        at.value_or(juce::Point<float>(c.getWidth() / 2.0f, c.getHeight() / 2.0f));
    c.mouseDown(mouseEvent(c, position, juce::ModifierKeys::leftButtonModifier, position));
    c.mouseUp(mouseEvent(c, position, juce::ModifierKeys(), position));
}

// A second click right after a first one, as a double-click arrives.
inline void doubleClick(juce::Component& c)
{
    const juce::Point<float> centre(c.getWidth() / 2.0f, c.getHeight() / 2.0f);
    click(c, centre);
    c.mouseDown(mouseEvent(c, centre, juce::ModifierKeys::leftButtonModifier, centre, 2));
    c.mouseDoubleClick(mouseEvent(c, centre, juce::ModifierKeys(), centre, 2));
    c.mouseUp(mouseEvent(c, centre, juce::ModifierKeys(), centre, 2));
}

// A left-button drag from the centre by `offset`, in steps of a pixel, with
// `held` (shift, say) down all along.
inline void drag(juce::Component& c, juce::Point<float> offset,
                 juce::ModifierKeys held = juce::ModifierKeys())
{
    const juce::Point<float> centre(c.getWidth() / 2.0f, c.getHeight() / 2.0f);
    const auto mods = held.withFlags(juce::ModifierKeys::leftButtonModifier);
    c.mouseDown(mouseEvent(c, centre, mods, centre));
    const int steps = static_cast<int>(std::max(std::abs(offset.x), std::abs(offset.y)));
    for (int i = 1; i <= steps; ++i)
        c.mouseDrag(mouseEvent(c, centre + offset * (static_cast<float>(i) / steps), mods, centre));
    c.mouseUp(mouseEvent(c, centre + offset, held, centre));
}

} // namespace WidgetSupport
