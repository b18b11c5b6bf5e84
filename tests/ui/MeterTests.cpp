#include "WidgetSupport.h"
#include "fx/dsp/Maths.h"
#include "fx/ui/Meter.h"

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <type_traits>

using namespace WidgetSupport;

namespace
{

// A meter as a stereo meter holds one: 35 pixels wide by default, its dot
// column counted by a first paint.
template <typename T> struct MeterFixture
{
    ZelFx::MeterSpec spec;
    ZelFx::UiSpec ui;
    std::unique_ptr<T> meter;

    explicit MeterFixture(int height = 280, float holdSeconds = 2.0f, int width = 35)
    {
        spec.name = "IN";
        spec.holdSeconds = holdSeconds;
        meter = std::make_unique<T>(spec, ui);
        meter->setSize(width, height);
        // No signal: silence for a level, a gain of 1 for a reduction.
        meter->peakValue = std::is_same_v<T, ZelFx::GrMeter> ? 1.0f : 0.0f;
        meter->refresh();
        render(*meter);
    }

    juce::Image show(float peak, float rms = 0.0f)
    {
        meter->peakValue = peak;
        meter->rmsValue = rms;
        meter->refresh();
        return render(*meter);
    }

    // Opacity at the centre of dot i, inside its ring.
    int alphaOfDot(const juce::Image& image, int i) const
    {
        const float centre = meter->dotSize / 2.0f;
        const float y = meter->dotMargin + static_cast<float>(i + 1) * meter->dotPitch + centre;
        return image.getPixelAt(static_cast<int>(meter->dotMargin + centre), static_cast<int>(y))
            .getAlpha();
    }
};

constexpr int unlit = 0, lit = 178, solid = 255;

} // namespace

TEST(Meter, DotCountFollowsTheHeight)
{
    // (height - 3 margins) / pitch, truncated; at width 70 everything doubles.
    const struct
    {
        int width, height, dots;
    } cases[] = {{35, 54, 0},   {35, 55, 1},   {35, 280, 10},
                 {35, 304, 10}, {35, 305, 11}, {70, 560, 10}};
    for (const auto& c : cases)
    {
        MeterFixture<ZelFx::Meter> f(c.height, 2.0f, c.width);
        EXPECT_EQ(f.meter->numDots, c.dots) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(f.meter->bottomDb, -3.0f * static_cast<float>(c.dots));
    }
}

// Levels against the drawn dots of a 10-dot column at 3 dB per dot.
struct Lighting
{
    const char* what;
    bool gainReduction;
    float peak, rms;
    int activeDots;
    float fraction;
    std::array<int, 10> alphas;
};

class MeterLighting : public testing::TestWithParam<Lighting>
{
};

TEST_P(MeterLighting, LightsTheDotsOfItsLevel)
{
    const auto& c = GetParam();
    juce::Image image;
    int active = 0;
    float fraction = 0.0f;
    std::array<int, 10> alphas{};
    auto run = [&](auto& f)
    {
        image = f.show(c.peak, c.rms);
        active = f.meter->activeDots;
        fraction = f.meter->fraction;
        for (int i = 0; i < 10; ++i)
            alphas[static_cast<size_t>(i)] = f.alphaOfDot(image, i);
    };
    if (c.gainReduction)
    {
        MeterFixture<ZelFx::GrMeter> f;
        run(f);
    }
    else
    {
        MeterFixture<ZelFx::Meter> f;
        run(f);
        EXPECT_TRUE(std::isfinite(f.meter->peakValue));
    }
    EXPECT_EQ(active, c.activeDots);
    EXPECT_NEAR(fraction, c.fraction, 1e-5f);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_NEAR(alphas[i], c.alphas[i], 1) << "dot " << i;
}

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Levels, MeterLighting,
    testing::Values(
        // Dots 4 to 9 lit, dot 3 two thirds.
        Lighting{"minus10",
                 false,
                 ZelFx::dbToGain(-10.0f),
                 0.0f,
                 4,
                 2.0f / 3.0f,
                 {unlit, unlit, unlit, 170, lit, lit, lit, lit, lit, lit}},
        // The RMS level shows solid within the peak bar.
        Lighting{"minus10Rms20",
                 false,
                 ZelFx::dbToGain(-10.0f),
                 ZelFx::dbToGain(-20.0f),
                 4,
                 2.0f / 3.0f,
                 {unlit, unlit, unlit, 170, lit, lit, lit, solid, solid, solid}},
        Lighting{"silence", false, 0.0f, 0.0f, 10, 0.0f, {}},
        Lighting{"fullScale",
                 false,
                 1.0f,
                 0.0f,
                 0,
                 0.0f,
                 {lit, lit, lit, lit, lit, lit, lit, lit, lit, lit}},
        Lighting{"nan", false, notANumber, notANumber, 10, 0.0f, {}},
        Lighting{"inf", false, infinity, infinity, 10, 0.0f, {}},
        Lighting{"minusInf", false, -infinity, 0.0f, 10, 0.0f, {}},
        // Dot 0 lit, dot 1 half.
        Lighting{"reduction4p5",
                 true,
                 ZelFx::dbToGain(-4.5f),
                 0.0f,
                 1,
                 0.5f,
                 {lit, 127, unlit, unlit, unlit, unlit, unlit, unlit, unlit, unlit}},
        Lighting{"noReduction", true, 1.0f, 0.0f, -1, 1.0f, {}}),
    [](const auto& info) { return std::string(info.param.what); });

// The ring starts on dot 0 and stays there until the hold runs out, counting
// the constructor's refresh; then it marks the new peak and holds it.
TEST(Meter, RingHoldsForHoldTicksRefreshes)
{
    MeterFixture<ZelFx::Meter> f(280, 0.1f);
    auto& m = *f.meter;
    ASSERT_EQ(m.holdTicks, 5);
    // Let the envelope follow each refresh at once, so the ring alone holds.
    m.peakSensor.sampleRate = 50.0f;
    m.peakSensor.releaseMs = 1.0f;
    m.peakSensor.holdMs = 0.0f;
    m.peakSensor.update();

    // The constructor's and the fixture's refreshes count.
    for (int i = 2; i < m.holdTicks; ++i)
    {
        f.show(ZelFx::dbToGain(-10.0f));
        EXPECT_EQ(m.ringIndex, 0) << i;
    }
    f.show(ZelFx::dbToGain(-10.0f));
    EXPECT_EQ(m.ringIndex, 3);
    EXPECT_FLOAT_EQ(m.heldDb, -30.0f);
    f.show(ZelFx::dbToGain(-10.0f));
    EXPECT_EQ(m.ringIndex, 3);
    EXPECT_NEAR(m.heldDb, -10.0f, 1e-4f);

    for (int i = 0; i < m.holdTicks; ++i)
    {
        f.show(ZelFx::dbToGain(-20.0f));
        EXPECT_EQ(m.ringIndex, 3) << i;
    }
    f.show(ZelFx::dbToGain(-20.0f));
    EXPECT_EQ(m.ringIndex, 6);
}

// Opacity inside the ring of dot `i`, away from its outer ring.
int ringArea(const juce::Image& image, const ZelFx::MeterBase& m, int i)
{
    int sum = 0;
    const float cx = m.dotMargin + m.dotSize / 2.0f;
    const float cy = m.dotMargin + static_cast<float>(i + 1) * m.dotPitch + m.dotSize / 2.0f;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (std::hypot(x + 0.5f - cx, y + 0.5f - cy) < 6.0f)
                sum += image.getPixelAt(x, y).getAlpha();
    return sum;
}

TEST(Meter, NoRingWithoutHoldTime)
{
    MeterFixture<ZelFx::Meter> held(280, 2.0f), unheld(280, 0.0f);
    EXPECT_GT(ringArea(held.show(0.0f), *held.meter, 0), 0);
    EXPECT_EQ(ringArea(unheld.show(0.0f), *unheld.meter, 0), 0);
}

// Dots that would be smaller than the inset of their disc, or a column with
// no room for a dot: only the caption is drawn.
TEST(Meter, DrawsOnlyTheCaptionWhenNoDotFits)
{
    for (float meterWidth : {140.0f, 35.0f})
    {
        ZelFx::MeterSpec spec;
        ZelFx::UiSpec ui;
        ui.meterWidth = meterWidth;
        auto meter = std::make_unique<ZelFx::Meter>(spec, ui);
        auto& m = *meter;
        m.caption = "L";
        m.setSize(35, meterWidth == 35.0f ? 50 : 280);
        m.peakValue = 1.0f;
        m.refresh();
        const auto image = render(m);
        const int captionEnd = static_cast<int>(m.dotMargin) + static_cast<int>(m.fontSize);
        int below = 0, caption = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                (y < captionEnd ? caption : below) += image.getPixelAt(x, y).getAlpha();
        EXPECT_GT(caption, 0) << meterWidth;
        EXPECT_EQ(below, 0) << meterWidth;
    }
}
