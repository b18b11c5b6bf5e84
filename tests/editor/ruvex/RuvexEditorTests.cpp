#include "tests/editor/EditorSupport.h"

// Ruvex: two knobs, two toggles, a radio set of six choices, "IN" without and
// "OUT" with a scale.
TEST_F(EditorTest, RuvexLayoutAtNaturalSize)
{
    auto& e = open();
    // The set column is as wide as "Fifth antialias" needs at every scale.
    EXPECT_EQ(e.baseWidth, 616);
    EXPECT_EQ(e.baseHeight, 267);
    EXPECT_EQ(e.getWidth(), 616);
    EXPECT_EQ(e.getHeight(), 267);

    ASSERT_EQ(e.shadedAreas.size(), 1u);
    EXPECT_EQ(e.shadedAreas[0], juce::Rectangle<int>(0, 0, 616, 22)) << "title bar";
    const std::vector<juce::Rectangle<int>> frames{
        {10, 32, 175, 225}, {465, 32, 141, 225}, {185, 212, 280, 45}, {185, 32, 280, 180}};
    EXPECT_EQ(e.frameAreas, frames) << "meter strip, set column, control row, knob grid";
    expectBounds(e.meterGroup, {10, 32, 175, 225}, "meter strip");
    expectBounds(e.radios[0]->caption, {472, 42, 134, 20}, "radio caption");
    expectBounds(e.radios[0]->set, {472, 62, 134, 150}, "radio set");
    expectBounds(e.toggles[0]->button, {195, 222, 120, 25}, "LPF enable");
    expectBounds(e.toggles[1]->button, {335, 222, 120, 25}, "Bypass");
    expectBounds(e.knobs[0]->caption, {185, 42, 140, 20}, "Drive caption");
    expectBounds(e.knobs[1]->caption, {325, 42, 140, 20}, "LPF caption");
    expectBounds(e.knobs[0]->slider, {195, 62, 120, 140}, "Drive");
    expectBounds(e.knobs[1]->slider, {335, 62, 120, 140}, "LPF");

    // The body is what the margin leaves below the title bar.
    const auto body = e.getLocalBounds().withTrimmedTop(22).reduced(10);
    EXPECT_EQ(body, juce::Rectangle<int>(10, 32, 596, 225));
    EXPECT_EQ(e.titleLabel.getText(), "Ruvex 0.2.6");
    EXPECT_EQ(e.knobs[1]->caption.getText(), "LPF");
    EXPECT_EQ(e.toggles[0]->button.getName(), "LPF_enable");
    EXPECT_EQ(e.toggles[0]->button.getButtonText(), "LPF enable");
}

// Every curve's caption shows whole at every UI scale in both themes: the
// radio set fills its column but for the inset on the left, and is wider
// than its captions need by as much, so the longest ends that far clear of
// the frame.
TEST_F(EditorTest, RuvexCurveCaptionsShowWholeAtEveryScaleAndTheme)
{
    for (const float theme : {0.0f, 1.0f})
    {
        set("Theme", theme);
        auto& e = open();
        for (int item = 0; item < e.uiScaleBox.box.getNumItems(); ++item)
        {
            SCOPED_TRACE(testing::Message() << "theme " << theme << ", scale item " << item);
            set("UI_Scale", static_cast<float>(item));
            e.timerCallback();
            const auto& radio = e.radios[0]->set;
            const auto setColumn = e.frameAreas[1];
            const int inset = static_cast<int>(7.0f * e.uiScale);
            EXPECT_GE(radio.getWidth(), radio.widthShowingCaptions(e.uiScale) + inset);
            EXPECT_EQ(radio.getX(), setColumn.getX() + inset);
            EXPECT_EQ(radio.getRight(), setColumn.getRight());
        }
        close();
    }
}

// The title bar and its inset follow the UI scale.
TEST_F(EditorTest, RuvexTitleBarFollowsTheScale)
{
    struct Case
    {
        int item;
        int height;
        int inset;
    } cases[] = {{0, 11, 2}, {4, 33, 6}};
    for (const auto& c : cases)
    {
        set("UI_Scale", static_cast<float>(c.item));
        auto& e = open();
        ASSERT_EQ(e.shadedAreas.size(), 1u);
        EXPECT_EQ(e.shadedAreas[0].getHeight(), c.height) << c.item;
        EXPECT_EQ(e.uiScaleBox.caption.getX(), c.inset) << c.item;
        EXPECT_EQ(e.uiScaleBox.caption.getY(), c.inset) << c.item;
        EXPECT_EQ(e.uiScaleBox.caption.getHeight(), c.height - 2 * c.inset) << c.item;
        close();
    }
}

// The low-pass knob spans 20 Hz to 22 kHz with 2 kHz at the middle of its
// travel, shows its unit and returns to the parameter's default on a double
// click.
TEST_F(EditorTest, RuvexLowPassKnob)
{
    auto& e = open();
    auto& lpf = e.knobs[1]->slider;
    EXPECT_EQ(lpf.getMinimum(), 20.0);
    EXPECT_EQ(lpf.getMaximum(), 22000.0);
    EXPECT_NEAR(lpf.proportionOfLengthToValue(0.5), 2000.0, 1e-3);
    EXPECT_NEAR(lpf.getSkewFactor(), 0.288, 1e-3);
    EXPECT_TRUE(lpf.getTextFromValue(lpf.getValue()).endsWith(" Hz"));
    EXPECT_EQ(lpf.getDoubleClickReturnValue(), 22000.0);
    EXPECT_EQ(e.knobs[0]->slider.getSkewFactor(), 1.0) << "Drive has no middle value";
}

// A click on another mode: the host parameter and, from the next block, the
// effect follow at once; the toggle of the old mode is switched off by the
// layout pass of the next timer tick.
TEST_F(EditorTest, RuvexRadioClickIsLaidOutOnTheNextTick)
{
    auto& e = open();
    auto& set = e.radios[0]->set;
    ASSERT_EQ(set.toggles.size(), 6u);
    EXPECT_TRUE(set.toggles[0]->getToggleState());
    WidgetSupport::click(*set.toggles[4]);
    EXPECT_TRUE(set.toggles[4]->getToggleState());
    EXPECT_EQ(get("rb:Mode:Hard"), 1.0f);
    EXPECT_TRUE(set.toggles[0]->getToggleState()) << "until the next layout pass";
    play(0.0f);
    EXPECT_EQ(ProcessorInside::effect(*processor).mode, 4);

    // The change message, then one tick at 50 Hz.
    runMessages(60);
    EXPECT_FALSE(set.toggles[0]->getToggleState());
    EXPECT_EQ(get("rb:Mode:Third_antialias"), 0.0f);
    EXPECT_TRUE(set.toggles[4]->getToggleState());
    play(0.0f);
    EXPECT_EQ(ProcessorInside::effect(*processor).mode, 4);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(set.toggles[static_cast<size_t>(i)]->getToggleState(), i == 4) << i;
}

// The radio set writes into a value of the editor's own, never into the
// effect while it runs; the effect's mode comes from the parameters.
TEST_F(EditorTest, RuvexRadioSetLeavesTheEffectToTheAudioThread)
{
    auto& e = open();
    WidgetSupport::click(*e.radios[0]->set.toggles[2]);
    EXPECT_EQ(e.radios[0]->value, 2);
    EXPECT_EQ(ProcessorInside::effect(*processor).mode, 0) << "no block has run yet";
    play(0.0f);
    EXPECT_EQ(ProcessorInside::effect(*processor).mode, 2);
}
