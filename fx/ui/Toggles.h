#pragma once

#include "JuceCompat.h"
#include "LookAndFeel.h"
#include "fx/plugin/Specs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

// Circular toggle buttons, and the columns of them that show a group of
// on/off settings or the choices of one option.
namespace ZelFx
{

// Where a toggle of height h starts its caption: right of its rings.
inline float toggleCaptionX(int h)
{
    const float H = static_cast<float>(h);
    return (0.95f * H + H) / 2.0f + 0.2f * H;
}

class Toggle : public juce::TextButton
{
public:
    int32_t index = 0;
    float fontSize = 10.0f;
    juce::Colour colour{0xffffffff};
    // True while a click of the user's is being delivered; false when the
    // state changes because a host, a restore or the program set it.
    bool userClicking = false;

    ~Toggle() override = default;

    void mouseUp(const juce::MouseEvent& e) override
    {
        const juce::ScopedValueSetter<bool> clicking(userClicking, true);
        juce::TextButton::mouseUp(e);
    }
    // Where a key or an accessibility client presses the toggle.
    void handleCommandMessage(int commandId) override
    {
        const juce::ScopedValueSetter<bool> clicking(userClicking, true);
        juce::TextButton::handleCommandMessage(commandId);
    }

    // Two rings, the inner disc when on, the caption to the right in the rest
    // of the toggle (its set is made wide enough for it). There is no hover
    // or pressed look.
    void paintButton(juce::Graphics& g, bool, bool) override
    {
        const float H = static_cast<float>(getHeight());
        const int h = getHeight();
        g.setColour(colour);
        const float d = 0.95f * H, e = (H - d) / 2.0f;
        g.drawEllipse(e, e, d, d, static_cast<float>(h / 50.0));
        const float l = 0.57f * H, p = e + (d - l) / 2.0f;
        if (getToggleState())
        {
            g.setOpacity(0.7f);
            g.fillEllipse(p, p, l, l);
            g.setOpacity(1.0f);
        }
        g.drawEllipse(p, p, l, l, static_cast<float>(h / 100.0));
        g.setFont(labelFont(fontSize));
        const float captionX = toggleCaptionX(h);
        g.drawText(getButtonText(),
                   juce::Rectangle<float>(captionX, 0.0f,
                                          std::max(0.0f, static_cast<float>(getWidth()) - captionX),
                                          H),
                   juce::Justification::centredLeft, true);
    }
};

// A column of toggles, one row each, that broadcasts when one is clicked.
class ToggleSetBase : public juce::Component, public juce::ChangeBroadcaster
{
public:
    std::vector<std::unique_ptr<Toggle>> toggles;
    UiSpec* uiSpec;
    float scale = 1.0f;

    explicit ToggleSetBase(UiSpec& ui) : uiSpec(&ui) {}
    ~ToggleSetBase() override = default;

    void resized() override { updateUi(); }

    // Brings toggle `index` in line with the value it shows.
    virtual void updateToggleStates(unsigned long) {}

    // Rows of the scaled toggle height from the top, each toggle inset by a
    // scaled pad; rows that no longer fit get no height.
    void updateUi()
    {
        if (getWidth() == 0 || getHeight() == 0 || toggles.empty())
            return;
        const int pad = static_cast<int>(3.0f * scale);
        auto free = getLocalBounds();
        for (unsigned long i = 0; i < toggles.size(); ++i)
        {
            Toggle& t = *toggles[i];
            t.colour = juce::Colour(uiSpec->fgColour);
            t.fontSize = uiSpec->fontSize * scale;
            const int rowHeight =
                std::min(free.getHeight(), static_cast<int>(scale * uiSpec->toggleHeight));
            const auto row = free.removeFromTop(rowHeight);
            t.setBounds(row.getX() + pad, row.getY() + pad, std::max(0, row.getWidth() - 2 * pad),
                        std::max(0, row.getHeight() - 2 * pad));
            updateToggleStates(i);
        }
        repaint();
    }

    // The narrowest set that shows every caption whole at UI scale `s`, its
    // toggles laid out as updateUi() lays them out.
    int widthShowingCaptions(float s) const
    {
        const int pad = static_cast<int>(3.0f * s);
        const int h = std::max(0, static_cast<int>(s * uiSpec->toggleHeight) - 2 * pad);
        const auto font = labelFont(uiSpec->fontSize * s);
        float widest = 0.0f;
        for (const auto& t : toggles)
            widest = std::max(widest, font.getStringWidthFloat(t->getButtonText()));
        // One pixel more, so that rounding never cuts the last letter.
        return 2 * pad + static_cast<int>(std::ceil(toggleCaptionX(h) + widest)) + 1;
    }

    std::unique_ptr<Toggle> makeToggle(std::string name, unsigned long index)
    {
        auto t = std::make_unique<Toggle>();
        t->setName(name);
        t->setButtonText(name);
        t->index = static_cast<int32_t>(index);
        addAndMakeVisible(*t);
        t->setClickingTogglesState(true);
        return t;
    }
};

// Independent on/off toggles; the editor reads their states after each click.
class ToggleSet final : public ToggleSetBase
{
public:
    ToggleSetSpec spec;

    ToggleSet(ToggleSetSpec setSpec, UiSpec& ui) : ToggleSetBase(ui), spec(std::move(setSpec))
    {
        for (unsigned long i = 0; i < spec.toggles.size(); ++i)
        {
            auto t = makeToggle(spec.toggles[i].name, i);
            t->onClick = [this] { sendChangeMessage(); };
            toggles.push_back(std::move(t));
        }
    }

    ~ToggleSet() override = default;
};

// One toggle per choice of an option; the one of the current choice is on.
class RadioButtonSet final : public ToggleSetBase
{
public:
    OptionsSpec& spec;
    inline static int32_t _s_id = 0;

    RadioButtonSet(OptionsSpec& optionsSpec, UiSpec& ui) : ToggleSetBase(ui), spec(optionsSpec)
    {
        for (unsigned long i = 0; i < spec.options.size(); ++i)
        {
            auto t = makeToggle(spec.options[i], i);
            if (spec.radioGroupId == 0)
            {
                spec.radioGroupId = ++_s_id;
                t->setRadioGroupId(spec.radioGroupId, juce::dontSendNotification);
            }
            Toggle* toggle = t.get();
            t->onClick = [this, toggle] { clicked(*toggle); };
            toggles.push_back(std::move(t));
        }
    }

    ~RadioButtonSet() override = default;

    // Shows the current choice. After the user's choice the toggles notify
    // synchronously, so the parameter attachments of the others follow it;
    // otherwise the toggles only show it, and nothing is written back: the
    // parameters already hold what a host or a restore gave them.
    void updateToggleStates(unsigned long index) override
    {
        toggles[index]->setToggleState(*spec.value == toggles[index]->index,
                                       userChose ? juce::sendNotificationSync
                                                 : juce::dontSendNotification);
        if (index + 1 == toggles.size())
            userChose = false;
    }

private:
    bool userChose = false;

    // Runs after every click and every notified change of a toggle. Only a
    // toggle that turns on picks a choice: one switched off on the way to
    // another choice must not make its own index the value for a moment.
    // The user's click on the current choice keeps it on; a host or restore
    // that turns it off leaves the choice to the toggle it turns on, and to
    // the first choice, which plays when none is on.
    void clicked(Toggle& t)
    {
        if (t.getToggleState())
        {
            if (*spec.value == t.index)
                return;
            *spec.value = t.index;
            userChose = t.userClicking;
            sendChangeMessage();
            return;
        }
        if (*spec.value != t.index)
            return;
        if (t.userClicking)
        {
            t.setToggleState(true, juce::sendNotification);
            return;
        }
        *spec.value = 0;
        sendChangeMessage();
    }
};

} // namespace ZelFx
