#include "WidgetSupport.h"
#include "fx/ui/LookAndFeel.h"

#include <cmath>

using namespace WidgetSupport;

namespace
{

// A knob as the editor makes one: rotary, value box below, drawn by the knob
// look and feel in a theme's colours at a UI scale.
struct Knob
{
    ZelFx::KnobLookAndFeel lookAndFeel;
    juce::Slider slider;

    Knob(const Theme& theme, float scale, double value, int width, int height)
    {
        lookAndFeel.fontSize = 16.0f * scale;
        lookAndFeel.lineWidth = scale;
        lookAndFeel.fillColour = juce::Colour(theme.bg);
        lookAndFeel.lineColour = juce::Colour(theme.fg);
        lookAndFeel.setColour(juce::Slider::textBoxBackgroundColourId, juce::Colour(theme.bg));
        lookAndFeel.setColour(juce::Slider::textBoxTextColourId, juce::Colour(theme.fg));
        slider.setLookAndFeel(&lookAndFeel);
        slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, static_cast<int>(80 * scale),
                               static_cast<int>(20 * scale));
        slider.setRange(0.0, 1.0, 0.01);
        slider.setValue(value, juce::dontSendNotification);
        slider.setSize(width, height);
    }
    ~Knob() { slider.setLookAndFeel(nullptr); }

    // The pixel at `radius` from the rotary area's centre along the on-screen
    // angle `angle` (0 up, clockwise), moved `across` at right angles to it.
    juce::Colour at(const juce::Image& image, float angle, float radius, float across = 0.0f) const
    {
        const auto area =
            slider.getLocalBounds().withTrimmedBottom(slider.getTextBoxHeight()).toFloat();
        const float x = area.getCentreX() + radius * std::sin(angle) + across * std::cos(angle);
        const float y = area.getCentreY() - radius * std::cos(angle) + across * std::sin(angle);
        return image.getPixelAt(static_cast<int>(x), static_cast<int>(y));
    }
};

void expectColour(juce::Colour actual, juce::Colour expected, const char* what)
{
    EXPECT_NEAR(actual.getRed(), expected.getRed(), 8) << what;
    EXPECT_NEAR(actual.getGreen(), expected.getGreen(), 8) << what;
    EXPECT_NEAR(actual.getBlue(), expected.getBlue(), 8) << what;
    EXPECT_NEAR(actual.getAlpha(), expected.getAlpha(), 8) << what;
}

// For pixels the edge of a shape crosses: nearer the one colour than the other.
void expectMostly(juce::Colour actual, juce::Colour expected, juce::Colour other, const char* what)
{
    const auto distance = [&](juce::Colour c)
    {
        return std::abs(actual.getRed() - c.getRed()) + std::abs(actual.getGreen() - c.getGreen()) +
               std::abs(actual.getBlue() - c.getBlue()) +
               std::abs(actual.getAlpha() - c.getAlpha());
    };
    EXPECT_LT(distance(expected), distance(other)) << what;
}

constexpr float pi = juce::MathConstants<float>::pi;

} // namespace

// The pointer lies along the slider's angle for its position, and the body
// turns with it: the edge midpoints (between vertices) follow the pointer.
class KnobPointer : public testing::TestWithParam<double>
{
};

TEST_P(KnobPointer, PointsAtTheAngleOfItsPositionWithTheBodyTurning)
{
    Knob knob(light, 1.0f, GetParam(), 100, 120);
    const auto image = render(knob.slider);
    const auto rotary = knob.slider.getRotaryParameters();
    const float angle =
        rotary.startAngleRadians +
        static_cast<float>(GetParam()) * (rotary.endAngleRadians - rotary.startAngleRadians);
    const float r = 50.0f - 2.0f;
    expectColour(knob.at(image, angle, 0.75f * r), juce::Colours::black, "pointer");
    expectColour(knob.at(image, angle + pi, 0.75f * r), juce::Colours::white,
                 "body opposite the pointer");
    expectColour(knob.at(image, angle + pi / 2.0f, 0.75f * r), juce::Colours::white,
                 "body beside the pointer");
    // Just outside a vertex the outline shows; just outside an edge midpoint
    // the ground does.
    const float apothem = r * std::cos(pi / 12.0f);
    for (int k = 0; k < 12; ++k)
    {
        const float vertex = angle + static_cast<float>(k) * pi / 6.0f;
        expectMostly(knob.at(image, vertex, r), juce::Colours::black, juce::Colour(0x00000000),
                     "outline at a vertex");
        expectColour(knob.at(image, vertex + pi / 12.0f, apothem + 2.5f), juce::Colour(0x00000000),
                     "beyond the outline at an edge midpoint");
    }
}

INSTANTIATE_TEST_SUITE_P(Positions, KnobPointer, testing::Values(0.0, 0.3, 0.5, 1.0));

// Outline and pointer dim when the knob or a parent is disabled; the body
// keeps its colour.
TEST(KnobLookAndFeel, DisabledKnobDimsOutlineAndPointerOnly)
{
    for (bool byParent : {false, true})
    {
        Knob knob(light, 1.0f, 0.0, 100, 120);
        juce::Component parent;
        parent.addAndMakeVisible(knob.slider);
        (byParent ? static_cast<juce::Component&>(parent) : knob.slider).setEnabled(false);
        const auto image = render(knob.slider);
        const float start = knob.slider.getRotaryParameters().startAngleRadians;
        const auto dimmed = juce::Colours::white.overlaidWith(juce::Colour(0x5f000000));
        expectColour(knob.at(image, start, 36.0f), dimmed, "dimmed pointer");
        expectColour(knob.at(image, start + pi, 36.0f), juce::Colours::white, "undimmed body");
    }
}

// At UI scale 2 the outline shows 2 pixels wide outside a polygon inset by 4,
// while the pointer stays 4 pixels wide.
TEST(KnobLookAndFeel, ScaleWidensTheOutlineButNotThePointer)
{
    Knob knob(light, 2.0f, 0.5, 200, 240);
    const auto image = render(knob.slider);
    const float angle = knob.slider.getRotaryParameters().startAngleRadians +
                        0.5f * (knob.slider.getRotaryParameters().endAngleRadians -
                                knob.slider.getRotaryParameters().startAngleRadians);
    const float r = 100.0f - 4.0f, apothem = r * std::cos(pi / 12.0f);
    const float mid = angle + pi / 12.0f;
    expectColour(knob.at(image, mid, apothem - 1.5f), juce::Colours::white, "body inside the edge");
    expectMostly(knob.at(image, mid, apothem + 1.0f), juce::Colours::black, juce::Colours::white,
                 "visible outline");
    expectColour(knob.at(image, mid, apothem + 3.5f), juce::Colour(0x00000000), "ground beyond it");
    expectColour(knob.at(image, angle, 0.75f * r), juce::Colours::black, "pointer");
    for (float across : {-1.2f, 1.2f})
        expectMostly(knob.at(image, angle, 0.75f * r, across), juce::Colours::black,
                     juce::Colours::white, "pointer");
    for (float across : {-3.5f, 3.5f})
        expectColour(knob.at(image, angle, 0.75f * r, across), juce::Colours::white,
                     "beside the pointer");
}

// A wide knob area takes the smaller half-side as its radius, centred.
TEST(KnobLookAndFeel, NonSquareAreaUsesTheSmallerHalfSide)
{
    Knob knob(light, 1.0f, 0.0, 160, 120);
    const auto image = render(knob.slider);
    const float start = knob.slider.getRotaryParameters().startAngleRadians;
    expectColour(knob.at(image, start, 36.0f), juce::Colours::black, "pointer around the centre");
    expectColour(knob.at(image, pi / 2.0f, 55.0f), juce::Colour(0x00000000),
                 "nothing beyond the radius");
    expectColour(knob.at(image, -pi / 2.0f, 55.0f), juce::Colour(0x00000000),
                 "nothing beyond the radius");
}

TEST(KnobLookAndFeel, LabelsTakeTheLookAndFeelsFontSize)
{
    juce::Label label("caption", "caption");
    label.setFont(juce::Font(juce::FontOptions(40.0f, juce::Font::plain)));
    ZelFx::KnobLookAndFeel knob;
    ZelFx::TitleBarLookAndFeel titleBar;
    knob.fontSize = 12.5f;
    titleBar.fontSize = 8.75f;
    EXPECT_FLOAT_EQ(knob.getLabelFont(label).getHeight(), 12.5f);
    EXPECT_FLOAT_EQ(titleBar.getLabelFont(label).getHeight(), 8.75f);
    EXPECT_FALSE(knob.getLabelFont(label).isBold());
}

// Minimum, middle, maximum and a disabled knob, side by side.
class KnobImages : public testing::TestWithParam<std::tuple<Theme, float>>
{
};

TEST_P(KnobImages, MatchGolden)
{
    const auto [theme, scale] = GetParam();
    const int w = static_cast<int>(100 * scale), h = static_cast<int>(120 * scale);
    Backdrop backdrop(theme);
    backdrop.setSize(4 * w, h);
    std::vector<std::unique_ptr<Knob>> knobs;
    for (double value : {0.0, 0.5, 1.0, 0.5})
    {
        knobs.push_back(std::make_unique<Knob>(theme, scale, value, w, h));
        auto& slider = knobs.back()->slider;
        slider.setTopLeftPosition(static_cast<int>(knobs.size() - 1) * w, 0);
        backdrop.addAndMakeVisible(slider);
    }
    knobs.back()->slider.setEnabled(false);
    expectMatchesGolden(render(backdrop), imageName("knobs", theme, scale));
}

INSTANTIATE_TEST_SUITE_P(ThemesAndScales, KnobImages,
                         testing::Combine(testing::Values(light, dark),
                                          testing::Values(1.0f, 2.0f)),
                         themeAndScale);
