#pragma once

#include "EditorPort.h"
#include "fx/ui/LookAndFeel.h"
#include "fx/ui/MeterGroup.h"
#include "fx/ui/Toggles.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// The editor of every product, built from the effect's specs: meters, knobs,
// groups, toggles, sets, drop-down lists and the settings in the title bar.
//
// Every control is bound to its host parameter; an edit reaches the effect
// only through that parameter and the processor's handoff to the audio
// thread, never by writing into the effect from here. What the editor reads
// back from the audio side (peaks, levels, values the effect set itself)
// comes through atomics the audio thread publishes.
class ZelPluginAudioProcessorEditor : public juce::AudioProcessorEditor,
                                      public juce::Timer,
                                      public juce::Slider::Listener,
                                      public juce::Button::Listener,
                                      public juce::ComboBox::Listener,
                                      public juce::ChangeListener
{
public:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    // A radio set's choice as the editor shows it. The set writes the chosen
    // index into its spec's value, so it gets a copy of the effect's spec
    // whose value is this one, never the effect's member.
    struct RadioChoice
    {
        int32_t value = 0;
        ZelFx::OptionsSpec spec;
    };

    ZelFx::EditorPort& port;
    // The effect's layout and colours, the colours as the theme sets them.
    ZelFx::UiSpec ui;
    ZelFx::MeterGroup meterGroup;
    ZelFx::KnobLookAndFeel knobLookAndFeel;
    ZelFx::TitleBarLookAndFeel titleBarLookAndFeel;
    // The editor's own, for the theme colours of its captions and value boxes:
    // JUCE's default look and feel is shared by every instance in the host.
    juce::LookAndFeel_V4 editorLookAndFeel;
    std::vector<std::unique_ptr<juce::Slider>> knobSliders;
    std::vector<std::unique_ptr<juce::Label>> knobLabels;
    std::vector<std::unique_ptr<juce::Slider>> smallKnobSliders;
    std::vector<std::unique_ptr<juce::Label>> smallKnobLabels;
    std::vector<std::unique_ptr<juce::Label>> groupLabels;
    std::vector<std::vector<std::unique_ptr<juce::Slider>>> groupSliders;
    std::vector<std::vector<std::unique_ptr<juce::Label>>> groupKnobLabels;
    std::vector<std::unique_ptr<ZelFx::Toggle>> toggleButtons;
    std::vector<std::unique_ptr<juce::ComboBox>> dropDowns;
    std::vector<std::unique_ptr<juce::Label>> dropDownLabels;
    std::vector<std::unique_ptr<RadioChoice>> radioChoices;
    std::vector<std::unique_ptr<ZelFx::RadioButtonSet>> radioSets;
    std::vector<std::unique_ptr<juce::Label>> radioSetLabels;
    std::vector<std::unique_ptr<ZelFx::ToggleSet>> toggleSets;
    std::vector<std::unique_ptr<juce::Label>> toggleSetLabels;
    std::vector<std::unique_ptr<juce::ComboBox>> settingBoxes;
    std::vector<std::unique_ptr<juce::Label>> settingLabels;
    std::vector<std::unique_ptr<SliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<ButtonAttachment>> buttonAttachments;
    std::vector<std::unique_ptr<ComboBoxAttachment>> comboBoxAttachments;
    std::vector<juce::Rectangle<int>> frameAreas;
    std::vector<juce::Rectangle<int>> shadedAreas;
    int32_t baseHeight = 0;
    int32_t baseWidth = 0;
    float uiScale = 1.0f;
    float titleFontFactor = 0.7f;
    float margin = 10.0f;
    bool initialised = false;
    // The grid warning is shown once per editor, not on every layout pass.
    bool gridWarningShown = false;
    // Each value the effect gave a knob's member itself is shown once: a
    // later edit of the knob is not undone by it.
    std::map<const juce::Slider*, uint32_t> shownEffectChanges;
    juce::Label titleLabel;

    ZelPluginAudioProcessorEditor(juce::AudioProcessor& owner, ZelFx::EditorPort& port);
    ~ZelPluginAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    void sliderValueChanged(juce::Slider* slider) override;
    void buttonClicked(juce::Button* button) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    // Writes the smallest grid that holds `count` knobs, or warns and leaves
    // rows and columns as they are when they do not fit.
    void _calcSliderRowsCols(size_t count, size_t& rows, size_t& columns, size_t maxRows,
                             size_t maxColumns);
    void _updateUi();

private:
    void _placeGruopKnobColumn(juce::Rectangle<int>& area, size_t count, size_t group, size_t step,
                               bool second);
    void _initKnob(const ZelFx::KnobSpec& spec, std::unique_ptr<juce::Slider>& slider);
    void _initDropDown(const ZelFx::OptionsSpec& spec, bool isSetting);
    std::unique_ptr<juce::Label> _makeLabel(std::string name);
    void _conformUiSilderValues();
    void _updateColours();
    void _computeBaseSize(size_t rows, size_t columns);
    void _applyTheme(int id);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZelPluginAudioProcessorEditor)
};
