/*
 * Checks the arithmetic by which a stereo meter and a group of meters divide their area, hand
 * levels to their channels and retune their timing, then compares whole groups with stored images.
 * Single meters are built directly, while groups come from a helper that wires meters and scales
 * together and is then laid out explicitly. Scale, font and channel mode are set before the
 * bounds, since sizing a component is what runs its layout. The image tests also paint once before
 * any level is fed, because painting counts the dots that a level is mapped to.
 */
#include "WidgetSupport.h"
#include "fx/dsp/Maths.h"
#include "fx/ui/MeterGroup.h"

#include <cmath>
#include <memory>

using namespace WidgetSupport;

namespace
{

using LevelMeter = ZelFx::StereoMeter<ZelFx::Meter>;
using ReductionMeter = ZelFx::StereoMeter<ZelFx::GrMeter>;

ZelFx::MeterSpec meterSpec(const char* name, bool gainReduction, bool showScale)
{
    // Fields not set here keep their defaults, and the hold time is one the release test relies
    // on: 2 s at 50 refreshes a second gives its 100 ticks.
    ZelFx::MeterSpec spec;
    spec.name = name;
    spec.gainReduction = gainReduction;
    spec.showScale = showScale;
    return spec;
}

// A meter group as the editor builds one: a stereo meter per spec, a scale
// after each that asks for one, sized for a UI scale.
struct Group
{
    // Members are destroyed in reverse order, so the group and its meters go before the specs and
    // settings they were built from.
    ZelFx::UiSpec ui;
    std::vector<ZelFx::MeterSpec> specs;
    ZelFx::MeterGroup group;

    Group(std::vector<ZelFx::MeterSpec> meterSpecs, const Theme& theme = dark)
        : specs(std::move(meterSpecs))
    {
        ui.fgColour = theme.fg;
        ui.bgColour = theme.bg;
        // Walks the member, not the parameter, which the move has left without its specs.
        for (auto& spec : specs)
        {
            std::unique_ptr<ZelFx::StereoMeterBase> meter;
            if (spec.gainReduction)
                meter = std::make_unique<ReductionMeter>(spec, ui);
            else
                meter = std::make_unique<LevelMeter>(spec, ui);
            group.addAndMakeVisible(*meter);
            if (spec.showScale)
            {
                meter->showScale = true;
                // The scale is tied to the meter's left channel. This has to happen before the
                // meter is moved into the group, which leaves the local pointer null; the meter
                // itself stays at the same address, so the scale and the parent still refer to it.
                group.scales.push_back(std::make_unique<ZelFx::MeterScale>(meter->leftMeter()));
                group.addAndMakeVisible(*group.scales.back());
            }
            group.meters.push_back(std::move(meter));
        }
    }

    // Sets every value the layout reads, then the bounds. Single mode is not undone by a later
    // stereo call, as channelsPerMeter is only ever written as 1, so use a fresh group for each
    // mode.
    void layout(float scale, int width, int height, bool single = false)
    {
        if (single)
            group.channelsPerMeter = 1;
        for (auto& m : group.meters)
        {
            m->singleChannel = single;
            m->fontSize = ui.fontSize * scale * 0.9f;
            m->scale = scale;
            m->updateRelease(ui.refreshRate);
        }
        group.setBounds(0, 0, width, height);
    }
};

} // namespace

TEST(StereoMeter, CaptionAboveTwoHalves)
{
    ZelFx::UiSpec ui;
    auto spec = meterSpec("IN", false, false);
    const struct
    {
        float scale;
        int width, label, half;
    } cases[] = {{1.0f, 70, 20, 35}, {1.0f, 71, 20, 35}, {2.0f, 140, 40, 70}};
    for (const auto& c : cases)
    {
        auto m = std::make_unique<LevelMeter>(spec, ui);
        m->scale = c.scale;
        m->setBounds(0, 0, c.width, 300);
        EXPECT_EQ(m->label.getBounds(), juce::Rectangle<int>(0, 0, c.width, c.label));
        EXPECT_EQ(m->labelHeight(), c.label);
        EXPECT_EQ(m->left.getBounds(), juce::Rectangle<int>(0, c.label, c.half, 300 - c.label));
        EXPECT_EQ(m->right.getBounds(),
                  juce::Rectangle<int>(c.half, c.label, c.width - c.half, 300 - c.label));
        EXPECT_EQ(m->left.caption, "L");
        EXPECT_EQ(m->right.caption, "R");
        EXPECT_EQ(m->label.getText(), "IN");
    }
}

// In single-channel mode the left meter takes the whole area under the
// meter's name; the caption and the right meter keep their bounds, hidden.
TEST(StereoMeter, SingleChannelShowsOneMeterUnderTheName)
{
    ZelFx::UiSpec ui;
    auto spec = meterSpec("OUT", false, false);
    auto m = std::make_unique<LevelMeter>(spec, ui);
    // A stereo layout comes first to give the caption and right meter the bounds that must
    // survive. The second width has to differ, or the component would not be laid out again.
    m->setBounds(0, 0, 70, 300);
    m->singleChannel = true;
    m->setBounds(0, 0, 35, 300);
    EXPECT_EQ(m->left.getBounds(), juce::Rectangle<int>(0, 0, 35, 300));
    EXPECT_EQ(m->left.caption, "OUT");
    EXPECT_EQ(m->label.getBounds(), juce::Rectangle<int>(0, 0, 70, 20));
    EXPECT_EQ(m->right.getBounds(), juce::Rectangle<int>(35, 20, 35, 280));
    EXPECT_FALSE(m->label.isVisible());
    EXPECT_FALSE(m->right.isVisible());
    EXPECT_EQ(m->labelHeight(), 0);
}

TEST(StereoMeter, RefreshFeedsEachChannel)
{
    ZelFx::UiSpec ui;
    auto spec = meterSpec("IN", false, false);
    auto m = std::make_unique<LevelMeter>(spec, ui);
    m->setBounds(0, 0, 70, 300);
    render(*m);
    // The caption leaves 280 pixels, room for 10 dots of 3 dB. At -10 dB dots 0 to 2 are dark and
    // dot 3 is partly lit, so the first full dot is 4; silence gives 10, one past the last dot.
    m->refresh({ZelFx::dbToGain(-10.0f), 0.0f}, {0.0f, 0.0f});
    EXPECT_EQ(m->left.activeDots, 4);
    EXPECT_EQ(m->right.activeDots, 10);
}

// At 50 refreshes a second the envelope holds a peak for 5 refreshes and
// releases by exp(-0.176) per refresh; the ring holds for 2 s.
TEST(StereoMeter, UpdateReleaseRetunesToTheRefreshRate)
{
    ZelFx::UiSpec ui;
    auto spec = meterSpec("IN", false, false);
    auto m = std::make_unique<LevelMeter>(spec, ui);
    // Starts above zero so that the check below can tell a cleared envelope from an untouched one.
    m->left.peakSensor.envelope = 0.5f;
    m->updateRelease(50.0f);
    for (ZelFx::MeterBase* meter : {m->leftMeter(), m->rightMeter()})
    {
        EXPECT_NEAR(meter->peakSensor.releaseCoeff, 0.8386f, 1e-4f);
        EXPECT_FLOAT_EQ(meter->peakSensor.releaseCoeff, static_cast<float>(std::exp(-0.176)));
        EXPECT_EQ(meter->peakSensor.holdSamples, 5);
        EXPECT_EQ(meter->peakSensor.envelope, 0.0f);
        EXPECT_EQ(meter->holdTicks, 100);
    }
}

// One column per channel and per scale; the remainder stays empty at the
// right; a scale starts under its meter's caption.
TEST(MeterGroup, LaysOutColumnsOfEqualWidth)
{
    const struct
    {
        bool single;
        int width;
        juce::Rectangle<int> in, out, scale;
    } cases[] = {
        {false, 176, {0, 0, 70, 300}, {70, 0, 70, 300}, {140, 20, 35, 280}},
        {true, 100, {0, 0, 33, 300}, {33, 0, 33, 300}, {66, 0, 33, 300}},
    };
    for (const auto& c : cases)
    {
        Group g({meterSpec("IN", false, false), meterSpec("OUT", false, true)});
        g.layout(1.0f, c.width, 300, c.single);
        EXPECT_EQ(g.group.meters[0]->getBounds(), c.in) << c.single;
        EXPECT_EQ(g.group.meters[1]->getBounds(), c.out) << c.single;
        EXPECT_EQ(g.group.scales[0]->getBounds(), c.scale) << c.single;
    }
    Group empty({});
    empty.layout(1.0f, 100, 300);
    EXPECT_TRUE(empty.group.meters.empty());
}

TEST(MeterGroup, SetFontSizeReachesEveryMeterAtItsNextLayout)
{
    Group g({meterSpec("IN", false, false), meterSpec("OUT", false, true)});
    g.layout(1.0f, 175, 300);
    g.group.setFontSize(21.0f);
    for (auto& m : g.group.meters)
    {
        EXPECT_FLOAT_EQ(m->fontSize, 21.0f);
        // The new size reaches the two channels only through a layout, called directly here
        // because the bounds have not changed.
        m->resized();
        EXPECT_FLOAT_EQ(m->leftMeter()->fontSize, 21.0f);
        EXPECT_FLOAT_EQ(m->rightMeter()->fontSize, 21.0f);
    }
}

namespace
{

// Levels that show every layer: lit dots, a partial dot, the RMS level and
// the ring held at an earlier, higher peak.
void play(Group& g)
{
    using ZelFx::dbToGain;
    // One refresh more than the 100 of the default hold, so the ring leaves its starting dot and
    // marks these peaks.
    for (int i = 0; i < 101; ++i)
        for (auto& m : g.group.meters)
            m->refresh({dbToGain(-3.0f), dbToGain(-7.0f)}, {dbToGain(-15.0f), dbToGain(-20.0f)});
    // Long enough for the level envelope to sit out its hold of 5 refreshes and fall about 1.5 dB
    // at each one after, from -3 to -10 dB, yet far too short for the ring to let go. The indices
    // need three meters, the second a gain reduction.
    for (int i = 0; i < 20; ++i)
    {
        g.group.meters[0]->refresh({dbToGain(-10.0f), dbToGain(-13.0f)},
                                   {dbToGain(-20.0f), dbToGain(-25.0f)});
        g.group.meters[1]->refresh({dbToGain(-4.5f), dbToGain(-1.0f)}, {0.0f, 0.0f});
        g.group.meters[2]->refresh({1.0f, 0.0f}, {dbToGain(-6.0f), 0.0f});
    }
}

} // namespace

// "IN" without a scale, a gain reduction and "OUT" with scales.
class MeterImages : public testing::TestWithParam<std::tuple<Theme, float>>
{
};

TEST_P(MeterImages, MatchGolden)
{
    const auto [theme, scale] = GetParam();
    Backdrop backdrop(theme);
    Group g(
        {meterSpec("IN", false, false), meterSpec("GR", true, true), meterSpec("OUT", false, true)},
        theme);
    backdrop.addAndMakeVisible(g.group);
    // Eight columns of 35 pixels: two for each of the three meters and one for each of the two
    // scales.
    const int w = static_cast<int>(35 * 8 * scale), h = static_cast<int>(300 * scale);
    backdrop.setSize(w, h);
    g.layout(scale, w, h);
    render(backdrop);
    play(g);
    expectMatchesGolden(render(backdrop), imageName("meters", theme, scale));
}

INSTANTIATE_TEST_SUITE_P(ThemesAndScales, MeterImages,
                         testing::Combine(testing::Values(light, dark),
                                          testing::Values(1.0f, 2.0f)),
                         themeAndScale);

TEST(MeterImages, SingleChannelMatchesGolden)
{
    Backdrop backdrop(dark);
    Group g({meterSpec("IN", false, false), meterSpec("GR", true, true),
             meterSpec("OUT", false, true)});
    backdrop.addAndMakeVisible(g.group);
    // Five columns here, one for each meter and scale.
    backdrop.setSize(35 * 5, 300);
    g.layout(1.0f, 35 * 5, 300, true);
    render(backdrop);
    play(g);
    expectMatchesGolden(render(backdrop), "meters-dark-1x-single");
}
