#include "EditorSupport.h"

#include <algorithm>
#include <cctype>
#include <vector>

using WidgetSupport::Theme;

namespace
{

std::string productName()
{
    std::string name = ProductEffect::NAME;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

juce::Colour argb(uint32_t colour)
{
    return juce::Colour(colour);
}

// Counts the resizes of a component, as the host's window sees them.
struct ResizeCounter : juce::ComponentListener
{
    int resizes = 0;
    void componentMovedOrResized(juce::Component&, bool, bool wasResized) override
    {
        resizes += wasResized ? 1 : 0;
    }
};

} // namespace

// A user's turn of the first knob: its host parameter follows at once, and the
// audio from the next block, against a processor left alone; the knob's
// member glides there.
TEST_F(EditorTest, KnobEditReachesTheHostParameterAndTheNextBlock)
{
    ZelPluginAudioProcessor untouched;
    untouched.prepareToPlay(rate, blockSize);
    auto& e = open();
    auto& knob = e.knobs[0]->slider;
    const auto id = knob.getName();
    const auto& spec = ProcessorInside::effect(*processor).knobSpecs[0];
    const float target = spec.min + 0.8f * (spec.max - spec.min);

    const auto same = [&]
    {
        const auto a = play(0.5f, 100.0);
        juce::AudioBuffer<float> input(2, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                input.setSample(
                    ch, i,
                    0.5f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi *
                                                       100.0 * (i + 11 * ch) / rate)));
        untouched.processBlock(input, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                if (a.getSample(ch, i) != input.getSample(ch, i))
                    return false;
        return true;
    };
    EXPECT_TRUE(same());
    knob.setValue(target, juce::sendNotificationSync);
    EXPECT_NEAR(get(id), target, 1e-4f);
    EXPECT_NE(*spec.value, target) << "the effect is written by the audio thread only";
    EXPECT_FALSE(same());
    for (int played = blockSize; played < ZelFx::ParameterBridge::glideSeconds * rate;
         played += blockSize)
        same();
    EXPECT_NEAR(*spec.value, target, 1e-4f);
}

// "UI Scale" chosen in the editor or by the host: from the next tick the
// window and everything in it take the new scale.
TEST_F(EditorTest, UiScaleResizesTheWindowAndItsContent)
{
    struct Case
    {
        int item;
        float scale;
        bool byHost;
    } cases[] = {{0, 0.5f, false}, {6, 2.0f, false}, {0, 0.5f, true}, {6, 2.0f, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.item) + (c.byHost ? " by the host" : " in the editor"));
        set("UI_Scale", 2.0f);
        auto& e = open();
        const auto natural = e.getBounds();
        const auto knob = e.knobs[0]->slider.getBounds();
        if (c.byHost)
            set("UI_Scale", static_cast<float>(c.item));
        else
            e.uiScaleBox.box.setSelectedItemIndex(c.item, juce::sendNotificationSync);
        EXPECT_EQ(e.getBounds(), natural) << "until the next tick";
        e.timerCallback();
        EXPECT_EQ(get("UI_Scale"), static_cast<float>(c.item));
        EXPECT_EQ(e.uiScale, c.scale);
        EXPECT_EQ(e.getWidth(), static_cast<int>(c.scale * static_cast<float>(e.baseWidth)));
        EXPECT_EQ(e.getHeight(), static_cast<int>(c.scale * static_cast<float>(e.baseHeight)));
        EXPECT_EQ(natural.getWidth(), e.baseWidth);
        const auto scaled = e.knobs[0]->slider.getBounds();
        EXPECT_NEAR(scaled.getX(), c.scale * static_cast<float>(knob.getX()), 3.0f);
        EXPECT_NEAR(scaled.getWidth(), c.scale * static_cast<float>(knob.getWidth()), 3.0f);
        EXPECT_NEAR(scaled.getHeight(), c.scale * static_cast<float>(knob.getHeight()), 3.0f);
        EXPECT_EQ(e.shadedAreas[0].getHeight(), static_cast<int>(22.0f * c.scale));
        EXPECT_EQ(e.knobLookAndFeel.fontSize, 16.0f * c.scale);
        EXPECT_EQ(e.knobLookAndFeel.lineWidth, c.scale);
        EXPECT_EQ(e.toggles[0]->button.fontSize, 16.0f * c.scale);
        EXPECT_EQ(e.meter(ZelFx::MeterRole::input)->fontSize, 16.0f * c.scale * 0.9f);
        close();
    }
}

// A host that sets "UI Scale" many times between two ticks of the editor's
// timer resizes the window once, on the tick, to the last scale asked for;
// settings that end where they began resize nothing.
TEST_F(EditorTest, HostUiScaleResizesOncePerTick)
{
    set("UI_Scale", 2.0f);
    auto& e = open();
    ResizeCounter counter;
    e.addComponentListener(&counter);
    const struct
    {
        std::vector<int> items;
        int resizes;
        float scale;
    } ticks[] = {{{0, 6, 3, 5}, 1, 1.75f},
                 {{1, 4, 0, 6}, 1, 2.0f},
                 {{}, 0, 2.0f},
                 {{3, 1, 6}, 0, 2.0f},
                 {{4}, 1, 1.5f}};
    for (const auto& tick : ticks)
    {
        SCOPED_TRACE(tick.scale);
        counter.resizes = 0;
        for (int item : tick.items)
            set("UI_Scale", static_cast<float>(item));
        EXPECT_EQ(counter.resizes, 0) << "before the tick";
        e.timerCallback();
        EXPECT_EQ(counter.resizes, tick.resizes);
        EXPECT_EQ(e.uiScale, tick.scale);
        EXPECT_EQ(e.getWidth(), static_cast<int>(tick.scale * static_cast<float>(e.baseWidth)));
    }
    e.removeComponentListener(&counter);
}

// At every UI scale the product's name fits its label in the label's font,
// and the label keeps clear of every settings box, touching none.
TEST_F(EditorTest, TitleClearsTheSettingsAtEveryScale)
{
    auto& e = open();
    const auto& title = e.titleLabel;
    for (int item = 0; item < e.uiScaleBox.box.getNumItems(); ++item)
    {
        SCOPED_TRACE(item);
        set("UI_Scale", static_cast<float>(item));
        e.timerCallback();
        EXPECT_LE(title.getFont().getStringWidthFloat(title.getText()),
                  static_cast<float>(title.getWidth() - title.getBorderSize().getLeftAndRight()));
        for (const auto* setting : {&e.uiScaleBox, &e.themeBox, &e.oversamplingBox})
        {
            const auto box = setting->box.getBounds();
            EXPECT_FALSE(title.getBounds().intersects(box)) << setting->spec.name;
            EXPECT_GT(title.getX(), box.getRight()) << setting->spec.name;
        }
    }
}

// A knob turns only when dragged: a click, even at 9 o'clock, changes
// nothing; 50 pixels up raise it by a fifth of its travel, and with shift
// held by a tenth of that; a double-click returns it to its default.
TEST_F(EditorTest, KnobsTurnOnlyWhenDragged)
{
    auto& e = open();
    auto& knob = e.knobs[0]->slider;
    const auto id = knob.getName();
    const auto travel = [&] { return knob.valueToProportionOfLength(get(id)); };
    set(id, static_cast<float>(knob.proportionOfLengthToValue(0.3)));
    const double start = travel();

    const auto dial = knob.getLookAndFeel().getSliderLayout(knob).sliderBounds.toFloat();
    WidgetSupport::click(knob, juce::Point<float>(dial.getX() + 4.0f, dial.getCentreY()));
    EXPECT_EQ(travel(), start) << "a click at 9 o'clock";
    WidgetSupport::click(knob);
    EXPECT_EQ(travel(), start) << "a click at the centre";

    WidgetSupport::drag(knob, {0.0f, -50.0f});
    EXPECT_NEAR(travel(), start + 0.2, 1e-3);
    WidgetSupport::drag(knob, {0.0f, -50.0f}, juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR(travel(), start + 0.22, 1e-3);
    WidgetSupport::drag(knob, {0.0f, 50.0f});
    EXPECT_NEAR(travel(), start + 0.02, 1e-3) << "down lowers it";

    WidgetSupport::doubleClick(knob);
    auto& p = parameter(id);
    EXPECT_NEAR(get(id), p.convertFrom0to1(p.getDefaultValue()), 1e-4f);
}

// Dark and Light, chosen in the editor or by the host: frames and text in the
// foreground, background and knob bodies in the background colour; the title
// bar and its boxes stay dark grey with white text.
TEST_F(EditorTest, ThemesColourTheEditor)
{
    struct Case
    {
        int item;
        bool byHost;
        Theme theme;
    } cases[] = {{1, false, WidgetSupport::dark},
                 {0, false, WidgetSupport::light},
                 {1, true, WidgetSupport::dark},
                 {0, true, WidgetSupport::light}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.theme.name) + (c.byHost ? " by the host" : " in the editor"));
        set("Theme", c.item == 0 ? 1.0f : 0.0f);
        auto& e = open();
        if (c.byHost)
            set("Theme", static_cast<float>(c.item));
        else
            e.themeBox.box.setSelectedItemIndex(c.item, juce::sendNotificationSync);
        EXPECT_EQ(get("Theme"), static_cast<float>(c.item));
        EXPECT_EQ(e.themeBox.box.getSelectedItemIndex(), c.item);
        // The theme is the editor's own: the effect's colours stay as declared.
        EXPECT_EQ(e.ui.fgColour, c.theme.fg);
        EXPECT_EQ(e.ui.bgColour, c.theme.bg);
        const auto& declared = ProcessorInside::effect(*processor).uiSpec;
        EXPECT_EQ(declared.fgColour, ProductEffect().uiSpec.fgColour);
        EXPECT_EQ(declared.bgColour, ProductEffect().uiSpec.bgColour);
        EXPECT_EQ(e.knobLookAndFeel.fillColour, argb(c.theme.bg));
        EXPECT_EQ(e.knobLookAndFeel.lineColour, argb(c.theme.fg));
        EXPECT_EQ(e.knobs[0]->caption.findColour(juce::Label::textColourId), argb(c.theme.fg));
        EXPECT_EQ(e.toggles[0]->button.colour, argb(c.theme.fg));
        for (auto* box : {&e.uiScaleBox.box, &e.themeBox.box, &e.oversamplingBox.box})
        {
            EXPECT_EQ(box->findColour(juce::ComboBox::backgroundColourId), juce::Colours::darkgrey);
            EXPECT_EQ(box->findColour(juce::ComboBox::textColourId), juce::Colours::white);
        }
        EXPECT_EQ(e.uiScaleBox.caption.findColour(juce::Label::textColourId), juce::Colours::white);

        const auto image = WidgetSupport::render(e);
        const auto grid = e.frameAreas.back();
        const auto near = [](juce::Colour a, uint32_t b)
        {
            const auto c = juce::Colour(b);
            return std::abs(a.getRed() - c.getRed()) + std::abs(a.getGreen() - c.getGreen()) +
                       std::abs(a.getBlue() - c.getBlue()) <
                   150;
        };
        EXPECT_EQ(image.getPixelAt(grid.getX() + 40, grid.getY() + 4), argb(c.theme.bg));
        // The frame's line of one pixel lies on the pixel edge: half on each side.
        EXPECT_FALSE(near(image.getPixelAt(grid.getX() + 40, grid.getY()), c.theme.bg)) << "frame";
        EXPECT_EQ(image.getPixelAt(e.getWidth() - 2, 1), juce::Colours::darkgrey) << "title bar";
        close();
    }
}

// "Oversampling" chosen in the editor is the host parameter's choice, which
// the message thread designs; chosen by the host, the editor shows it.
TEST_F(EditorTest, OversamplingChoicesAreShownAndApplied)
{
    auto& e = open();
    auto& box = e.oversamplingBox.box;
    box.setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(ProcessorInside::requestedChoice(*processor), 2);
    EXPECT_EQ(get("Oversampling"), 1.0f);
    ProcessorInside::runTimer(*processor);
    play(0.1f);
    EXPECT_EQ(ProcessorInside::converter(*processor).design.factor, 2);

    set("Oversampling", 3.0f);
    EXPECT_EQ(box.getSelectedId(), 4);
    EXPECT_EQ(ProcessorInside::requestedChoice(*processor), 4);
}

// Choosing the entry that is active changes nothing: the audio goes on bit
// for bit as in a processor nobody touched, where a new design would restart
// the filters.
TEST_F(EditorTest, ChoosingTheActiveOversamplingDoesNothing)
{
    ZelPluginAudioProcessor untouched;
    untouched.prepareToPlay(rate, blockSize);
    // The host's choice, designed as the processor's message-thread timer would.
    for (auto* p : {processor.get(), &untouched})
    {
        p->parameter("Oversampling")->setValueNotifyingHost(1.0f / 3.0f);
        ProcessorInside::runTimer(*p);
    }
    auto& e = open();
    for (int block = 0; block < 4; ++block)
    {
        if (block == 2)
        {
            ASSERT_EQ(e.oversamplingBox.box.getSelectedId(), 2);
            e.comboBoxChanged(&e.oversamplingBox.box);
        }
        auto a = play(0.5f, 3000.0);
        juce::AudioBuffer<float> b(2, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                b.setSample(ch, i,
                            0.5f *
                                static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi *
                                                            3000.0 * (i + 11 * ch) / rate)));
        untouched.processBlock(b, midi);
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ(a.getSample(0, i), b.getSample(0, i)) << block << " " << i;
    }
}

// The meters show the loudest frame since the last tick; a silent block reads
// silence on the next tick.
TEST_F(EditorTest, MetersMoveWithTheAudio)
{
    auto& e = open();
    // Painting works out how many dots fit.
    WidgetSupport::render(e);
    auto& in = *e.meter(ZelFx::MeterRole::input);
    auto& out = *e.meter(ZelFx::MeterRole::output);
    const auto loudest = [](ZelFx::StereoMeterBase& m)
    { return std::max(std::abs(m.leftMeter()->peakValue), std::abs(m.rightMeter()->peakValue)); };
    play(0.5f);
    e.timerCallback();
    // The slot keeps the loudest frame whole: one channel carries the peak.
    EXPECT_NEAR(loudest(in), 0.5f, 0.01f);
    EXPECT_GT(loudest(out), 0.05f);
    EXPECT_GT(in.leftMeter()->rmsValue, 0.0f);
    EXPECT_EQ(ProcessorInside::effect(*processor).meterPeaks[0].load(),
              (ZelFx::Stereo<float>{0.0f, 0.0f}))
        << "re-armed";
    EXPECT_LT(std::min(in.leftMeter()->activeDots, in.rightMeter()->activeDots),
              in.leftMeter()->numDots)
        << "dots lit";
    play(0.0f);
    e.timerCallback();
    EXPECT_EQ(loudest(in), 0.0f) << "a silent input reads silence";
}

// While no editor shows the meters the effect offers no peaks; an editor's
// first tick shows only what played since it opened, and a second editor
// closing leaves the first one's meters moving.
TEST_F(EditorTest, PeaksAreOfferedOnlyWhileAnEditorShowsThem)
{
    const auto slot = [this](int meter)
    { return ProcessorInside::effect(*processor).meterPeaks[meter].load(); };
    const auto loudness = [](ZelFx::Stereo<float> f)
    { return std::max(std::abs(f.left), std::abs(f.right)); };
    play(0.9f);
    EXPECT_EQ(slot(0), (ZelFx::Stereo<float>{0.0f, 0.0f})) << "no editor";
    EXPECT_EQ(slot(1), (ZelFx::Stereo<float>{0.0f, 0.0f})) << "no editor";

    open();
    play(0.5f);
    close();
    const auto left = slot(0);
    EXPECT_NEAR(loudness(left), 0.5f, 0.01f) << "closed before its tick";
    play(0.9f);
    EXPECT_EQ(slot(0), left) << "closed";

    auto& e = open();
    play(0.25f);
    e.timerCallback();
    auto& in = *e.meter(ZelFx::MeterRole::input);
    EXPECT_NEAR(std::max(std::abs(in.leftMeter()->peakValue), std::abs(in.rightMeter()->peakValue)),
                0.25f, 0.01f);
    std::unique_ptr<juce::AudioProcessorEditor>(processor->createEditor()).reset();
    play(0.5f);
    EXPECT_NEAR(loudness(slot(0)), 0.5f, 0.01f) << "the first editor still shows them";
}

// Closing and opening the editor again builds it afresh on the same
// parameters and changes none of them.
TEST_F(EditorTest, ReopeningChangesNoParameter)
{
    set("UI_Scale", 4.0f);
    set("Theme", 1.0f);
    open();
    runMessages(60);
    close();
    play(0.0f);
    const auto before = allParameters();
    for (int i = 0; i < 2; ++i)
    {
        auto& e = open();
        EXPECT_EQ(e.uiScale, 1.5f);
        EXPECT_EQ(e.getWidth(), static_cast<int>(1.5f * static_cast<float>(e.baseWidth)));
        EXPECT_EQ(e.ui.fgColour, 0xffffffffu);
        runMessages(60);
        close();
        EXPECT_EQ(allParameters(), before);
    }
}

class EditorImages : public EditorTest,
                     public ::testing::WithParamInterface<std::tuple<Theme, float>>
{
};

// The editor as a host shows it, at its natural size in each theme and scale.
TEST_P(EditorImages, MatchGolden)
{
    const auto& [theme, scale] = GetParam();
    set("Theme", theme.fg == WidgetSupport::dark.fg ? 1.0f : 0.0f);
    set("UI_Scale", scale == 1.0f ? 2.0f : 6.0f);
    auto& e = open();
    EXPECT_EQ(e.getWidth(), static_cast<int>(scale * static_cast<float>(e.baseWidth)));
    // The first tick sizes the meters' dots to their columns.
    e.timerCallback();
    WidgetSupport::expectMatchesGolden(WidgetSupport::render(e),
                                       WidgetSupport::imageName(productName(), theme, scale));
}

INSTANTIATE_TEST_SUITE_P(ThemesAndScales, EditorImages,
                         ::testing::Combine(::testing::Values(WidgetSupport::light,
                                                              WidgetSupport::dark),
                                            ::testing::Values(1.0f, 2.0f)),
                         WidgetSupport::themeAndScale);
