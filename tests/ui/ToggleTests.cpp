#include "WidgetSupport.h"
#include "fx/ui/LookAndFeel.h"
#include "fx/ui/Toggles.h"

#include <array>
#include <memory>
#include <vector>

using namespace WidgetSupport;

namespace
{

// Counts the change messages a set broadcasts, delivering them at once.
struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
};

ZelFx::ToggleSetSpec twoToggles()
{
    return {"Set", {{nullptr, "Alpha", false}, {nullptr, "Beta", false}}};
}

struct Radio
{
    int32_t value = 1;
    ZelFx::OptionsSpec spec{&value, "Mode", {"Soft", "Hard", "Alt"}};
    ZelFx::UiSpec ui;
    ZelFx::RadioButtonSet set{spec, ui};
    ChangeCounter changes;
    // Every value the spec holds when a toggle reports a click.
    std::vector<int32_t> seen;

    struct Watch : juce::Button::Listener
    {
        Radio& radio;
        explicit Watch(Radio& r) : radio(r) {}
        void buttonClicked(juce::Button*) override { radio.seen.push_back(radio.value); }
    } watch{*this};

    Radio()
    {
        set.addChangeListener(&changes);
        for (auto& t : set.toggles)
            t->addListener(&watch);
        set.setSize(125, 75);
    }
    ~Radio()
    {
        for (auto& t : set.toggles)
            t->removeListener(&watch);
    }

    int messages()
    {
        set.dispatchPendingMessages();
        return changes.count;
    }
    bool on(size_t i) const { return set.toggles[i]->getToggleState(); }
};

} // namespace

TEST(ToggleSet, EveryClickSendsAChangeMessage)
{
    ZelFx::UiSpec ui;
    ZelFx::ToggleSet set(twoToggles(), ui);
    ChangeCounter changes;
    set.addChangeListener(&changes);
    set.setSize(125, 50);
    click(*set.toggles[0]);
    set.dispatchPendingMessages();
    EXPECT_EQ(changes.count, 1);
    EXPECT_TRUE(set.toggles[0]->getToggleState());
    click(*set.toggles[0]);
    click(*set.toggles[1]);
    set.dispatchPendingMessages();
    // Messages pending together arrive as one.
    EXPECT_EQ(changes.count, 2);
    EXPECT_FALSE(set.toggles[0]->getToggleState());
    EXPECT_TRUE(set.toggles[1]->getToggleState());
}

// Clicking the current choice keeps it on and sends nothing; another choice
// turns on at once, becomes the value and sends one message. The next layout
// switches the old choice off without the value passing through its index.
TEST(RadioButtonSet, ClicksChangeTheChoiceOnlyTowardsTheClickedToggle)
{
    Radio r;
    EXPECT_TRUE(r.on(1));
    EXPECT_FALSE(r.on(0));

    click(*r.set.toggles[1]);
    EXPECT_TRUE(r.on(1));
    EXPECT_EQ(r.value, 1);
    EXPECT_EQ(r.messages(), 0);

    click(*r.set.toggles[2]);
    EXPECT_TRUE(r.on(2));
    EXPECT_TRUE(r.on(1));
    EXPECT_EQ(r.value, 2);
    EXPECT_EQ(r.messages(), 1);

    r.seen.clear();
    r.set.updateUi();
    EXPECT_FALSE(r.on(1));
    EXPECT_TRUE(r.on(2));
    EXPECT_EQ(r.value, 2);
    EXPECT_EQ(r.messages(), 1);
    for (int32_t v : r.seen)
        EXPECT_EQ(v, 2);
}

// A choice made elsewhere (the host, a restored state) shows at the next layout.
TEST(RadioButtonSet, LayoutShowsTheValue)
{
    Radio r;
    r.value = 0;
    r.set.updateUi();
    EXPECT_TRUE(r.on(0));
    EXPECT_FALSE(r.on(1));
    EXPECT_FALSE(r.on(2));
    EXPECT_EQ(r.value, 0);
    EXPECT_EQ(r.messages(), 0);
}

// Only the first set built on a spec numbers it, and only its first toggle
// joins that JUCE radio group.
TEST(RadioButtonSet, NumbersItsSpecOnce)
{
    int32_t value = 0;
    ZelFx::OptionsSpec spec{&value, "Mode", {"A", "B"}};
    ZelFx::UiSpec ui;
    const int32_t before = ZelFx::RadioButtonSet::_s_id;
    ZelFx::RadioButtonSet first(spec, ui);
    EXPECT_EQ(spec.radioGroupId, before + 1);
    EXPECT_EQ(first.toggles[0]->getRadioGroupId(), spec.radioGroupId);
    EXPECT_EQ(first.toggles[1]->getRadioGroupId(), 0);
    ZelFx::RadioButtonSet second(spec, ui);
    EXPECT_EQ(ZelFx::RadioButtonSet::_s_id, before + 1);
    EXPECT_EQ(second.toggles[0]->getRadioGroupId(), 0);
}

// Rows of the scaled toggle height from the top, each inset by the scaled pad;
// rows that no longer fit, or leave nothing inside the pad, get height 0.
TEST(ToggleSetBase, LayoutCutsRowsAndPads)
{
    const struct
    {
        float scale;
        int height;
        std::array<int, 3> tops, heights;
    } cases[] = {
        {1.0f, 75, {3, 28, 53}, {19, 19, 19}}, {1.0f, 40, {3, 28, 43}, {19, 9, 0}},
        {1.0f, 31, {3, 28, 34}, {19, 0, 0}},   {2.0f, 150, {6, 56, 106}, {38, 38, 38}},
        {1.5f, 75, {4, 41, 78}, {29, 29, 0}},
    };
    for (const auto& c : cases)
    {
        Radio r;
        r.ui.fontSize = 16.0f;
        r.ui.fgColour = 0xff000000;
        r.set.scale = c.scale;
        r.set.setSize(125, c.height);
        r.set.updateUi();
        const int pad = static_cast<int>(3.0f * c.scale);
        for (size_t i = 0; i < 3; ++i)
        {
            const auto& t = *r.set.toggles[i];
            EXPECT_EQ(t.getBounds(),
                      juce::Rectangle<int>(pad, c.tops[i], 125 - 2 * pad, c.heights[i]))
                << c.scale << " " << c.height << " toggle " << i;
            EXPECT_FLOAT_EQ(t.fontSize, 16.0f * c.scale);
            EXPECT_EQ(t.colour, juce::Colour(0xff000000));
        }
    }
}

TEST(ToggleSetBase, EmptyOrZeroSizedSetsIgnoreLayout)
{
    for (juce::Rectangle<int> size :
         {juce::Rectangle<int>(0, 0, 0, 75), juce::Rectangle<int>(0, 0, 125, 0)})
    {
        Radio r;
        r.ui.fgColour = 0xff000000;
        const auto before = r.set.toggles[0]->getBounds();
        r.set.setBounds(size);
        r.set.updateUi();
        EXPECT_EQ(r.set.toggles[0]->getBounds(), before);
        EXPECT_EQ(r.set.toggles[0]->colour, juce::Colour(0xffffffff));
    }
    ZelFx::UiSpec ui;
    ZelFx::ToggleSet none({"None", {}}, ui);
    none.setSize(125, 75);
    none.updateUi();
    EXPECT_TRUE(none.toggles.empty());
}

// Off: two rings; on: the inner disc at 70 % too.
TEST(Toggle, OnAddsTheInnerDisc)
{
    ZelFx::Toggle t;
    t.setButtonText("Caption");
    t.setSize(140, 40);
    EXPECT_EQ(render(t).getPixelAt(20, 20).getAlpha(), 0);
    EXPECT_GT(render(t).getPixelAt(20, 1).getAlpha(), 0);
    t.setToggleState(true, juce::dontSendNotification);
    EXPECT_NEAR(render(t).getPixelAt(20, 20).getAlpha(), 178, 1);
}

// A toggle set and a radio set as the editor's set column shows them.
class ToggleImages : public testing::TestWithParam<std::tuple<Theme, float>>
{
};

TEST_P(ToggleImages, MatchGolden)
{
    const auto [theme, scale] = GetParam();
    Backdrop backdrop(theme);
    Radio radio;
    radio.ui.fgColour = theme.fg;
    radio.ui.bgColour = theme.bg;
    ZelFx::ToggleSet set(twoToggles(), radio.ui);
    const int w = static_cast<int>(125 * scale), row = static_cast<int>(25 * scale);
    backdrop.setSize(w, 5 * row);
    for (ZelFx::ToggleSetBase* s :
         {static_cast<ZelFx::ToggleSetBase*>(&radio.set), static_cast<ZelFx::ToggleSetBase*>(&set)})
    {
        s->scale = scale;
        backdrop.addAndMakeVisible(*s);
    }
    radio.set.setBounds(0, 0, w, 3 * row);
    set.setBounds(0, 3 * row, w, 2 * row);
    set.toggles[0]->setToggleState(true, juce::dontSendNotification);
    expectMatchesGolden(render(backdrop), imageName("toggles", theme, scale));
}

INSTANTIATE_TEST_SUITE_P(ThemesAndScales, ToggleImages,
                         testing::Combine(testing::Values(light, dark),
                                          testing::Values(1.0f, 2.0f)),
                         themeAndScale);

// A set as wide as it says its captions need shows each of them whole at
// every UI scale: each toggle draws what it draws with room to spare, its
// last lit column inside it, never an ellipsis or a caption cut at its edge.
TEST(ToggleSet, WidthShowingCaptionsShowsThemWhole)
{
    int32_t value = 0;
    ZelFx::OptionsSpec spec{
        &value, "Mode", {"Third antialias", "Fifth antialias", "Third", "Fifth", "Hard", "Alt1"}};
    ZelFx::UiSpec ui;
    const auto lastLitColumn = [](const juce::Image& image)
    {
        int last = -1;
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt(x, y).getAlpha() > 0)
                    last = x;
        return last;
    };
    for (int step = 0; step <= 6; ++step)
    {
        const float scale = 0.5f + 0.25f * static_cast<float>(step);
        SCOPED_TRACE(scale);
        ZelFx::RadioButtonSet set(spec, ui);
        set.scale = scale;
        set.setSize(set.widthShowingCaptions(scale), static_cast<int>(ui.toggleHeight * scale) * 6);
        for (const auto& t : set.toggles)
        {
            const int shown = lastLitColumn(render(*t));
            const auto bounds = t->getBounds();
            t->setSize(bounds.getWidth() + 400, bounds.getHeight());
            EXPECT_EQ(shown, lastLitColumn(render(*t))) << t->getButtonText();
            EXPECT_LT(shown, bounds.getWidth() - 1) << t->getButtonText();
            t->setBounds(bounds);
        }
    }
}
