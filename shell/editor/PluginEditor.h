#pragma once

#include "EditorPort.h"
#include "fx/ui/DragKnob.h"
#include "fx/ui/LookAndFeel.h"
#include "fx/ui/MeterGroup.h"
#include "fx/ui/Toggles.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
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

    // A knob: its slider, caption and the attachment to its host parameter
    // (none when the spec drives no member, and the knob is not shown).
    struct Knob
    {
        Knob(const ZelFx::KnobSpec& knobSpec, const juce::String& id) : spec(knobSpec), slider(id)
        {
        }
        const ZelFx::KnobSpec& spec;
        ZelFx::DragKnob slider;
        juce::Label caption;
        std::unique_ptr<SliderAttachment> attachment;
        // The effect's own change last shown: each is shown once, so a later
        // edit of the knob is not undone by it.
        std::optional<uint32_t> shownEffectChange;
    };

    struct KnobGroup
    {
        explicit KnobGroup(const ZelFx::KnobGroupSpec& groupSpec) : spec(groupSpec) {}
        const ZelFx::KnobGroupSpec& spec;
        juce::Label caption;
        std::vector<std::unique_ptr<Knob>> knobs;
    };

    // A toggle of the control row (unshown when its spec drives no member).
    struct Toggle
    {
        explicit Toggle(const ZelFx::ToggleSpec& toggleSpec) : spec(toggleSpec) {}
        const ZelFx::ToggleSpec& spec;
        ZelFx::Toggle button;
        std::unique_ptr<ButtonAttachment> attachment;
    };

    // A drop-down list of the control row or a setting of the title bar.
    struct List
    {
        explicit List(const ZelFx::OptionsSpec& listSpec) : spec(listSpec) {}
        const ZelFx::OptionsSpec& spec;
        juce::ComboBox box;
        juce::Label caption;
        std::unique_ptr<ComboBoxAttachment> attachment;
    };

    // A toggle set of the set column, each toggle bound to its own parameter.
    struct ToggleColumn
    {
        ToggleColumn(const ZelFx::ToggleSetSpec& spec, ZelFx::UiSpec& ui) : set(spec, ui) {}
        ZelFx::ToggleSet set;
        juce::Label caption;
        std::vector<std::unique_ptr<ButtonAttachment>> attachments;
    };

    // A radio set, a switch parameter per choice. The set writes the chosen
    // index into its spec's value, so it gets a copy of the effect's spec
    // whose value is `value`, never the effect's member.
    struct Radio
    {
        Radio(const ZelFx::OptionsSpec& effectSpec, ZelFx::UiSpec& ui)
            : spec(withValue(effectSpec, value)), set(spec, ui)
        {
        }
        static ZelFx::OptionsSpec withValue(ZelFx::OptionsSpec spec, int32_t& value)
        {
            spec.value = &value;
            return spec;
        }
        int32_t value = 0;
        ZelFx::OptionsSpec spec;
        ZelFx::RadioButtonSet set;
        juce::Label caption;
        std::vector<std::unique_ptr<ButtonAttachment>> attachments;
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
    std::vector<std::unique_ptr<Knob>> knobs;
    std::vector<std::unique_ptr<Knob>> smallKnobs;
    std::vector<std::unique_ptr<KnobGroup>> knobGroups;
    std::vector<std::unique_ptr<Toggle>> toggles;
    std::vector<std::unique_ptr<List>> dropDowns;
    std::vector<std::unique_ptr<Radio>> radios;
    std::vector<std::unique_ptr<ToggleColumn>> toggleSets;
    List uiScaleBox;
    List themeBox;
    List oversamplingBox;
    std::vector<juce::Rectangle<int>> frameAreas;
    std::vector<juce::Rectangle<int>> shadedAreas;
    int32_t baseHeight = 0;
    int32_t baseWidth = 0;
    // The set column's width at UI scale 1.0: the UI spec's, or what its
    // longest caption needs at the widest of the scales.
    int32_t setColumnWidth = 0;
    float uiScale = 1.0f;
    // The scale the "UI Scale" box last asked for; the next tick applies it,
    // so a host that sets it many times resizes the window once.
    float wantedScale = 1.0f;
    float titleFontFactor = 0.7f;
    float margin = 10.0f;
    bool initialised = false;
    // The grid warning is shown once per editor, not on every layout pass.
    bool gridWarningShown = false;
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
    // The first meter of that role, or null.
    ZelFx::StereoMeterBase* meter(ZelFx::MeterRole role);

private:
    void _placeGruopKnobColumn(juce::Rectangle<int>& area, size_t count, KnobGroup& group,
                               size_t step, bool second);
    std::unique_ptr<Knob> _makeKnob(const ZelFx::KnobSpec& spec);
    void _initList(List& list);
    void _initCaption(juce::Label& caption, const std::string& name);
    // The identifier of the host parameter the port's walk gives for a spec
    // (for a radio, for one of its choices); throws when the walk or the
    // parameter tree has none, as a spec renamed after the parameters were
    // made would leave its control bound to nothing.
    juce::String _parameterOf(const ZelFx::KnobSpec& spec);
    juce::String _parameterOf(const ZelFx::ToggleSpec& spec);
    juce::String _parameterOf(const ZelFx::OptionsSpec& spec, size_t choice = 0);
    juce::String _parameterWhere(const std::function<bool(const ZelFx::HostParameter&)>& matches,
                                 const std::string& name);
    int _titleRowWidth(float scale) const;
    bool live() const;
    void _conformUiSilderValues();
    void _updateColours();
    void _computeBaseSize(size_t rows, size_t columns);
    void _applyTheme(int id);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZelPluginAudioProcessorEditor)
};
