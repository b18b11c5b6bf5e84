#include "PluginEditor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

namespace
{

constexpr uint32_t opaqueWhite = 0xffffffff;
constexpr uint32_t opaqueBlack = 0xff000000;

bool isPlain(uint32_t colour)
{
    return colour == opaqueWhite || colour == opaqueBlack;
}

juce::String toJuce(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}

// Width of the first line of `text` in the default font, laid out without a
// width limit.
float textWidth(const std::string& text)
{
    juce::AttributedString attributed;
    attributed.append(toJuce(text));
    juce::TextLayout layout;
    layout.createLayout(attributed, std::numeric_limits<float>::max());
    return layout.getNumLines() > 0 ? layout.getLine(0).getLineBoundsX().getLength() : 0.0f;
}

float widestOption(const ZelFx::OptionsSpec& spec)
{
    float widest = 0.0f;
    for (const auto& option : spec.options)
        widest = std::max(widest, textWidth(option));
    return widest;
}

juce::Font plainFont(float height)
{
    return juce::Font(juce::FontOptions(height, juce::Font::plain));
}

// A gain-reduction meter starts at a gain of one, its dB range and hold mark
// where a first reading of no reduction puts them, so it shows no reduction
// before its first reading arrives.
void showNoReduction(ZelFx::MeterBase& meter)
{
    meter.peakValue = 1.0f;
    meter.bottomDb = -static_cast<float>(meter.numDots) * meter.spec->dbPerDot;
    meter.heldDb = meter.spec->topDb;
    meter.ringIndex = -1;
    meter.refresh();
}

// The room of a setting's caption and box in the title bar.
int captionWidth(const ZelFx::OptionsSpec& spec, float scale)
{
    return static_cast<int>(textWidth(spec.name) * scale);
}

int boxWidth(const ZelFx::OptionsSpec& spec, float scale)
{
    return static_cast<int>((widestOption(spec) + 50.0f) * scale);
}

// The set column's sets keep this much clear of its frame, on the left and,
// past their longest caption, on the right.
constexpr float setColumnInset = 7.0f;

// The product's name keeps this much of the title bar clear of the settings.
constexpr float titleGap = 8.0f;

juce::Font titleFont(float height)
{
    return juce::Font(juce::FontOptions(height, juce::Font::italic));
}

// A settings id of the UI scale (1 "50%" to 7 "200%") as a factor.
float scaleOfId(int id)
{
    return static_cast<float>(id - 1) * 0.25f + 0.5f;
}

} // namespace

ZelPluginAudioProcessorEditor::ZelPluginAudioProcessorEditor(juce::AudioProcessor& owner,
                                                             ZelFx::EditorPort& editorPort)
    : juce::AudioProcessorEditor(owner), port(editorPort), ui(editorPort.specs().ui),
      uiScaleBox(editorPort.specs().settings.at(0)), themeBox(editorPort.specs().settings.at(1)),
      oversamplingBox(editorPort.specs().settings.at(2))
{
    const auto& specs = port.specs();
    setLookAndFeel(&editorLookAndFeel);

    for (const auto& spec : specs.meters)
    {
        std::unique_ptr<ZelFx::StereoMeterBase> meter;
        if (spec.gainReduction)
        {
            meter = std::make_unique<ZelFx::StereoMeter<ZelFx::GrMeter>>(spec, ui);
            showNoReduction(*meter->leftMeter());
            showNoReduction(*meter->rightMeter());
        }
        else
            meter = std::make_unique<ZelFx::StereoMeter<ZelFx::Meter>>(spec, ui);
        meterGroup.addAndMakeVisible(*meter);
        if (spec.showScale)
        {
            meter->showScale = true;
            auto scale = std::make_unique<ZelFx::MeterScale>(meter->leftMeter());
            meterGroup.addAndMakeVisible(*scale);
            meterGroup.scales.push_back(std::move(scale));
        }
        meterGroup.meters.push_back(std::move(meter));
    }

    _updateColours();

    for (const auto& spec : specs.knobs)
        knobs.push_back(_makeKnob(spec));
    for (const auto& spec : specs.smallKnobs)
        smallKnobs.push_back(_makeKnob(spec));
    for (const auto& spec : specs.knobGroups)
    {
        auto group = std::make_unique<KnobGroup>(spec);
        _initCaption(group->caption, spec.name);
        for (const auto& knob : spec.knobs)
            group->knobs.push_back(_makeKnob(knob));
        knobGroups.push_back(std::move(group));
    }

    for (const auto& spec : specs.toggles)
    {
        auto toggle = std::make_unique<Toggle>(spec);
        auto& button = toggle->button;
        if (spec.value != nullptr)
        {
            const auto id = _parameterOf(spec);
            button.setName(id);
            addAndMakeVisible(button);
            button.setClickingTogglesState(true);
            button.addListener(this);
            button.setButtonText(toJuce(spec.name));
            toggle->attachment =
                std::make_unique<ButtonAttachment>(port.parameterTree(), id, button);
        }
        toggles.push_back(std::move(toggle));
    }

    // A set shows its toggles, each bound to its own host parameter.
    const auto showSet = [this](ZelFx::ToggleSetBase& set, const std::string& name,
                                const std::vector<juce::String>& ids, auto& attachments)
    {
        set.setName(toJuce(name));
        set.addChangeListener(this);
        set.setColour(juce::Label::textColourId, juce::Colours::white);
        addAndMakeVisible(set);
        for (size_t j = 0; j < ids.size(); ++j)
            attachments.push_back(
                std::make_unique<ButtonAttachment>(port.parameterTree(), ids[j], *set.toggles[j]));
    };

    for (const auto& spec : specs.toggleSets)
    {
        auto column = std::make_unique<ToggleColumn>(spec, ui);
        std::vector<juce::String> ids;
        for (const auto& toggle : spec.toggles)
            ids.push_back(_parameterOf(toggle));
        showSet(column->set, spec.name, ids, column->attachments);
        _initCaption(column->caption, spec.name);
        toggleSets.push_back(std::move(column));
    }

    for (const auto& spec : specs.dropDowns)
    {
        dropDowns.push_back(std::make_unique<List>(spec));
        _initList(*dropDowns.back());
    }

    for (const auto& spec : specs.radios)
    {
        auto radio = std::make_unique<Radio>(spec, ui);
        // The choice the processor derives from the choice parameters: the
        // last one that is on, the first when none is.
        std::vector<juce::String> ids;
        for (size_t j = 0; j < spec.options.size(); ++j)
        {
            ids.push_back(_parameterOf(spec, j));
            if (port.parameterTree().getParameter(ids.back())->getValue() >= 0.5f)
                radio->value = static_cast<int32_t>(j);
        }
        showSet(radio->set, spec.name, ids, radio->attachments);
        _initCaption(radio->caption, spec.name);
        radios.push_back(std::move(radio));
    }

    for (auto* setting : {&uiScaleBox, &themeBox, &oversamplingBox})
    {
        _initList(*setting);
        setting->box.setColour(juce::ComboBox::backgroundColourId, juce::Colours::darkgrey);
        setting->box.setColour(juce::ComboBox::textColourId, juce::Colours::white);
    }

    titleLabel.setText(juce::String::fromUTF8(port.title().c_str()), juce::dontSendNotification);
    titleLabel.setJustificationType(juce::Justification::right);
    addAndMakeVisible(titleLabel);

    size_t rows = 0, columns = 0;
    _calcSliderRowsCols(knobs.size(), rows, columns, static_cast<size_t>(ui.maxKnobRows),
                        static_cast<size_t>(ui.maxKnobColumns));
    _computeBaseSize(rows, columns);
    uiScale = wantedScale = scaleOfId(uiScaleBox.box.getSelectedId());
    setBounds(getX(), getY(), static_cast<int>(uiScale * static_cast<float>(baseWidth)),
              static_cast<int>(uiScale * static_cast<float>(baseHeight)));

    if (isPlain(ui.fgColour) && isPlain(ui.bgColour))
    {
        _applyTheme(themeBox.box.getSelectedId());
        _updateColours();
        _updateUi();
    }

    addAndMakeVisible(meterGroup);
    port.showMeters(true);
    startTimerHz(static_cast<int>(ui.refreshRate));
    initialised = true;
    _updateUi();
}

ZelPluginAudioProcessorEditor::~ZelPluginAudioProcessorEditor()
{
    stopTimer();
    port.showMeters(false);
    setLookAndFeel(nullptr);
}

ZelFx::StereoMeterBase* ZelPluginAudioProcessorEditor::meter(ZelFx::MeterRole role)
{
    for (size_t i = 0; i < meterGroup.meters.size(); ++i)
        if (ZelFx::meterRole(i) == role)
            return meterGroup.meters[i].get();
    return nullptr;
}

juce::String ZelPluginAudioProcessorEditor::_parameterWhere(
    const std::function<bool(const ZelFx::HostParameter&)>& matches, const std::string& name)
{
    std::optional<std::string> found;
    port.forEachHostParameter(
        [&](const ZelFx::HostParameter& p)
        {
            if (matches(p))
                found = p.id;
        });
    const auto id = toJuce(found.value_or(std::string()));
    if (found && port.parameterTree().getParameter(id) != nullptr)
        return id;
    jassertfalse;
    throw std::logic_error("the control \"" + name + "\" has no host parameter" +
                           (found ? " \"" + *found + "\"" : std::string()));
}

juce::String ZelPluginAudioProcessorEditor::_parameterOf(const ZelFx::KnobSpec& spec)
{
    return _parameterWhere([&](const ZelFx::HostParameter& p) { return p.knob == &spec; },
                           spec.name);
}

juce::String ZelPluginAudioProcessorEditor::_parameterOf(const ZelFx::ToggleSpec& spec)
{
    return _parameterWhere([&](const ZelFx::HostParameter& p) { return p.toggle == &spec; },
                           spec.name);
}

juce::String ZelPluginAudioProcessorEditor::_parameterOf(const ZelFx::OptionsSpec& spec,
                                                         size_t choice)
{
    return _parameterWhere([&](const ZelFx::HostParameter& p)
                           { return p.options == &spec && p.choice == choice; },
                           spec.name);
}

void ZelPluginAudioProcessorEditor::_calcSliderRowsCols(size_t count, size_t& rows, size_t& columns,
                                                        size_t maxRows, size_t maxColumns)
{
    if (maxRows * maxColumns < count)
    {
        if (!gridWarningShown)
        {
            gridWarningShown = true;
            juce::NativeMessageBox::showMessageBoxAsync(
                juce::MessageBoxIconType::WarningIcon, "Bad Grid Layout",
                "Too many parameters. Max is " + juce::String(maxRows * maxColumns) + ".");
        }
        return;
    }
    rows = 1;
    columns = count;
    size_t best = std::numeric_limits<size_t>::max();
    for (size_t r = 1; r <= maxRows; ++r)
    {
        const size_t c = (count + r - 1) / r;
        if (c > maxColumns)
            continue;
        if (r * c < best)
        {
            rows = r;
            columns = c;
            best = r * c;
        }
    }
}

void ZelPluginAudioProcessorEditor::_computeBaseSize(size_t rows, size_t columns)
{
    const auto& plugin = port.specs();

    // The narrowest width whose title row holds the settings and the
    // product's name at every UI scale, as the layout rounds them.
    int title = 0;
    for (size_t id = 1; id <= uiScaleBox.spec.options.size(); ++id)
    {
        const float scale = scaleOfId(static_cast<int>(id));
        title = std::max(
            title, static_cast<int>(std::ceil(static_cast<float>(_titleRowWidth(scale)) / scale)));
    }

    float meters = 0.0f;
    if (ui.showMeters && !plugin.meters.empty())
    {
        size_t scales = 0;
        for (const auto& spec : plugin.meters)
            scales += spec.showScale ? 1 : 0;
        meters = ui.meterWidth * static_cast<float>(2 * plugin.meters.size() + scales);
    }
    // The set column: the UI spec's width, or the narrowest that shows every
    // caption of its sets whole at every UI scale, inset on both sides as the
    // layout insets it.
    setColumnWidth = 0;
    if (!plugin.radios.empty() || !plugin.toggleSets.empty())
    {
        setColumnWidth = static_cast<int>(ui.setColumnWidth);
        for (size_t id = 1; id <= uiScaleBox.spec.options.size(); ++id)
        {
            const float scale = scaleOfId(static_cast<int>(id));
            int widest = 0;
            for (const auto& radio : radios)
                widest = std::max(widest, radio->set.widthShowingCaptions(scale));
            for (const auto& toggleSet : toggleSets)
                widest = std::max(widest, toggleSet->set.widthShowingCaptions(scale));
            const int column = 2 * static_cast<int>(setColumnInset * scale) + widest;
            setColumnWidth = std::max(
                setColumnWidth, static_cast<int>(std::ceil(static_cast<float>(column) / scale)));
        }
    }
    const float sets = static_cast<float>(setColumnWidth);
    const float groups =
        ui.groupWidth * static_cast<float>(plugin.knobGroups.size()) + 2.0f * ui.groupMargin;
    const float knobRows =
        std::max(ui.smallKnobWidth * static_cast<float>(plugin.smallKnobs.size()) + 40.0f,
                 ui.knobWidth * static_cast<float>(columns));
    const int body = static_cast<int>(meters + sets + std::max(groups, knobRows));
    baseWidth = std::max(title, body);

    float height =
        (ui.showTitle ? ui.titleHeight : 0.0f) + ui.knobHeight * static_cast<float>(rows);
    if (!plugin.smallKnobs.empty())
        height += ui.smallKnobHeight;
    if (!plugin.toggles.empty() || !plugin.dropDowns.empty())
        height += ui.controlRowHeight;
    if (!plugin.knobGroups.empty())
    {
        size_t largest = 0;
        for (const auto& group : plugin.knobGroups)
            largest = std::max(largest, group.knobs.size());
        const size_t groupRows =
            largest <= static_cast<size_t>(ui.maxGroupRows) ? largest : (largest + 1) / 2;
        const float groupHeight =
            2.0f * ui.groupMargin + ui.labelHeight +
            (ui.groupKnobHeight + ui.groupMargin) * static_cast<float>(groupRows);
        height +=
            ui.labelHeight + std::max(0.0f, groupHeight - ui.knobHeight * static_cast<float>(rows));
    }
    baseHeight = static_cast<int>(height);
}

// The title bar's insets, the settings, the gap and the product's name in
// its own font, inside the label's border.
int ZelPluginAudioProcessorEditor::_titleRowWidth(float scale) const
{
    int width = 2 * static_cast<int>(4.0f * scale) + static_cast<int>(titleGap * scale);
    for (const auto* setting : {&uiScaleBox, &themeBox, &oversamplingBox})
        width += captionWidth(setting->spec, scale) + boxWidth(setting->spec, scale);
    return width +
           static_cast<int>(std::ceil(
               titleFont(ui.fontSize * scale).getStringWidthFloat(titleLabel.getText()))) +
           titleLabel.getBorderSize().getLeftAndRight();
}

void ZelPluginAudioProcessorEditor::_applyTheme(int id)
{
    if (id == 1)
    {
        ui.fgColour = opaqueBlack;
        ui.bgColour = opaqueWhite;
    }
    else if (id == 2)
    {
        ui.fgColour = opaqueWhite;
        ui.bgColour = opaqueBlack;
    }
}

std::unique_ptr<ZelPluginAudioProcessorEditor::Knob>
ZelPluginAudioProcessorEditor::_makeKnob(const ZelFx::KnobSpec& spec)
{
    const bool shown = spec.value != nullptr;
    auto knob = std::make_unique<Knob>(spec, shown ? _parameterOf(spec) : juce::String());
    _initCaption(knob->caption, spec.name);
    if (!shown)
        return knob;
    auto& slider = knob->slider;
    slider.setLookAndFeel(&knobLookAndFeel);
    slider.setTextValueSuffix(toJuce(spec.unit));
    slider.addListener(this);
    addAndMakeVisible(slider);
    knob->attachment =
        std::make_unique<SliderAttachment>(port.parameterTree(), slider.getName(), slider);
    slider.setRange(static_cast<double>(spec.min), static_cast<double>(spec.max), 0.0);
    if (ZelFx::skewsTravel(spec.min, spec.max, spec.mid))
        slider.setSkewFactorFromMidPoint(static_cast<double>(spec.mid));
    return knob;
}

void ZelPluginAudioProcessorEditor::_initList(List& list)
{
    const auto& spec = list.spec;
    auto& box = list.box;
    box.setTitle(toJuce(spec.name));
    for (size_t j = 0; j < spec.options.size(); ++j)
        box.addItem(toJuce(spec.options[j]), static_cast<int>(j) + 1);
    box.setLookAndFeel(&titleBarLookAndFeel);
    box.setName(toJuce(spec.name));
    box.addListener(this);
    // The parameter's choice from the start: an editor made on a thread that
    // is not JUCE's message thread (a VST3 host's, before it shows the
    // editor) gets the attachment's first value later, on the message
    // thread, and the editor is sized and coloured from these boxes now.
    const auto id = _parameterOf(spec);
    const auto* parameter = port.parameterTree().getParameter(id);
    box.setSelectedItemIndex(
        juce::roundToInt(parameter->getValue() * static_cast<float>(box.getNumItems() - 1)),
        juce::dontSendNotification);
    addAndMakeVisible(box);
    _initCaption(list.caption, spec.name);
    list.attachment = std::make_unique<ComboBoxAttachment>(port.parameterTree(), id, box);
}

void ZelPluginAudioProcessorEditor::_initCaption(juce::Label& caption, const std::string& name)
{
    std::string text = name;
    std::replace(text.begin(), text.end(), '_', ' ');
    caption.setName(toJuce(name));
    caption.setText(toJuce(text), juce::dontSendNotification);
    caption.setJustificationType(juce::Justification::centred);
    addAndMakeVisible(caption);
}

void ZelPluginAudioProcessorEditor::resized()
{
    _updateUi();
}

void ZelPluginAudioProcessorEditor::_updateUi()
{
    if (!initialised)
        return;
    const auto& plugin = port.specs();
    shadedAreas.clear();
    frameAreas.clear();

    knobLookAndFeel.fontSize = ui.fontSize * uiScale;
    knobLookAndFeel.lineWidth = uiScale;
    titleBarLookAndFeel.fontSize = knobLookAndFeel.fontSize * titleFontFactor;
    titleBarLookAndFeel.lineWidth = uiScale * titleFontFactor;

    auto area = getLocalBounds();

    if (ui.showTitle)
    {
        const auto bar = area.removeFromTop(
            std::min(area.getHeight(), static_cast<int>(uiScale * ui.titleHeight)));
        shadedAreas.push_back(bar);
        auto inner = bar.reduced(static_cast<int>(4.0f * uiScale));
        for (auto* setting : {&uiScaleBox, &themeBox, &oversamplingBox})
        {
            auto& caption = setting->caption;
            caption.setFont(plainFont(ui.fontSize * uiScale * titleFontFactor));
            caption.setColour(juce::Label::textColourId, juce::Colours::white);
            caption.setBounds(inner.removeFromLeft(captionWidth(setting->spec, uiScale)));
            setting->box.setBounds(inner.removeFromLeft(boxWidth(setting->spec, uiScale)));
        }
        inner.removeFromLeft(static_cast<int>(titleGap * uiScale));
        titleLabel.setFont(titleFont(ui.fontSize * uiScale));
        titleLabel.setBounds(inner);
    }

    margin = ui.margin * uiScale;
    const int m = static_cast<int>(margin);
    auto body = area.reduced(m);

    if (ui.showMeters && !plugin.meters.empty() && !meterGroup.meters.empty())
    {
        const bool mono = port.monoInput();
        for (auto& meter : meterGroup.meters)
            meter->singleChannel = mono;
        if (mono)
            meterGroup.channelsPerMeter = 1;
        const float columns = static_cast<float>(
            meterGroup.meters.size() * static_cast<size_t>(meterGroup.channelsPerMeter) +
            meterGroup.scales.size());
        const auto strip = body.removeFromLeft(static_cast<int>(ui.meterWidth * columns * uiScale));
        for (auto& meter : meterGroup.meters)
        {
            meter->fontSize = ui.fontSize * uiScale * 0.9f;
            meter->scale = uiScale;
        }
        for (auto& meter : meterGroup.meters)
            meter->updateRelease(ui.refreshRate);
        meterGroup.setBounds(strip);
        frameAreas.push_back(strip);
    }

    if (!plugin.radios.empty() || !plugin.toggleSets.empty())
    {
        auto column =
            body.removeFromRight(static_cast<int>(static_cast<float>(setColumnWidth) * uiScale));
        frameAreas.push_back(column);
        column.removeFromLeft(static_cast<int>(setColumnInset * uiScale));
        const auto place = [&](ZelFx::ToggleSetBase& set, juce::Label& caption)
        {
            caption.setFont(plainFont(ui.fontSize * uiScale));
            column.removeFromTop(m);
            caption.setBounds(column.removeFromTop(static_cast<int>(ui.labelHeight * uiScale)));
            set.scale = uiScale;
            set.updateUi();
            set.setBounds(column.removeFromTop(static_cast<int>(
                ui.toggleHeight * static_cast<float>(set.toggles.size()) * uiScale)));
        };
        for (auto& radio : radios)
            place(radio->set, radio->caption);
        for (auto& toggleSet : toggleSets)
            place(toggleSet->set, toggleSet->caption);
    }

    if (!plugin.toggles.empty() || !plugin.dropDowns.empty())
    {
        auto row = body.removeFromBottom(static_cast<int>(ui.controlRowHeight * uiScale));
        frameAreas.push_back(row);
        const int cellWidth = row.getWidth() / static_cast<int>(dropDowns.size() + toggles.size());
        const int half = cellWidth / 2;
        const auto fg = juce::Colour(ui.fgColour), bg = juce::Colour(ui.bgColour);
        for (auto& list : dropDowns)
        {
            auto cell = row.removeFromLeft(cellWidth);
            if (!list->spec.hideLabel)
            {
                list->caption.setBounds(cell.removeFromLeft(std::min(cellWidth, half)).reduced(m));
                list->caption.setFont(plainFont(ui.fontSize * 0.8f * uiScale));
            }
            auto& box = list->box;
            box.setBounds(cell.reduced(m));
            box.setColour(juce::ComboBox::textColourId, fg);
            box.setColour(juce::ComboBox::arrowColourId, fg);
            box.setColour(juce::ComboBox::backgroundColourId, bg);
        }
        for (auto& toggle : toggles)
        {
            auto& button = toggle->button;
            button.setBounds(row.removeFromLeft(cellWidth).reduced(m));
            button.fontSize = ui.fontSize * uiScale;
            button.colour = fg;
        }
    }

    if (ui.showSmallKnobs && !plugin.smallKnobs.empty())
    {
        auto row = body.removeFromBottom(static_cast<int>(ui.smallKnobHeight * uiScale));
        frameAreas.push_back(row);
        row = row.reduced(m);
        for (auto& knob : smallKnobs)
        {
            auto cell = row.removeFromLeft(static_cast<int>(ui.smallKnobWidth * uiScale));
            knob->caption.setBounds(cell.removeFromTop(static_cast<int>(uiScale * ui.labelHeight)));
            auto& slider = knob->slider;
            slider.setBounds(cell);
            knob->caption.setFont(plainFont(ui.fontSize * uiScale));
            slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false,
                                   static_cast<int>(uiScale * 80.0f),
                                   static_cast<int>(uiScale * ui.labelHeight));
            slider.setEnabled(knob->spec.enabled);
        }
    }

    if (!plugin.knobGroups.empty())
    {
        size_t largest = 0;
        for (const auto& group : plugin.knobGroups)
            largest = std::max(largest, group.knobs.size());
        for (size_t g = 0; g < plugin.knobGroups.size(); ++g)
        {
            auto column = body.removeFromLeft(static_cast<int>(ui.groupWidth * uiScale));
            frameAreas.push_back(column);
            const int p = static_cast<int>(ui.groupMargin * uiScale);
            const int hp = static_cast<int>(ui.groupMargin * 0.5f * uiScale);
            column.removeFromBottom(p);
            column.removeFromLeft(p);
            column.removeFromRight(p);
            column.removeFromTop(hp);
            auto& group = *knobGroups[g];
            group.caption.setBounds(column.removeFromTop(static_cast<int>(ui.labelHeight)));
            const size_t k = plugin.knobGroups[g].knobs.size();
            if (largest > static_cast<size_t>(ui.maxGroupRows))
            {
                auto first = column.removeFromLeft(
                    static_cast<int>((ui.groupColumnWidth - ui.groupMargin) * uiScale));
                first.removeFromRight(hp);
                _placeGruopKnobColumn(first, (k + 1) / 2, group, 2, false);
                auto second = column;
                second.removeFromTop(static_cast<int>(ui.groupColumnOffset * uiScale));
                second.removeFromLeft(hp);
                _placeGruopKnobColumn(second, k / 2, group, 2, true);
            }
            else
                _placeGruopKnobColumn(column, k, group, 1, false);
        }
    }

    if (!plugin.knobs.empty())
    {
        size_t rows = 0, columns = 0;
        _calcSliderRowsCols(plugin.knobs.size(), rows, columns, static_cast<size_t>(ui.maxKnobRows),
                            static_cast<size_t>(ui.maxKnobColumns));
        frameAreas.push_back(body);
        if (rows > 0)
        {
            const int rowHeight = std::min(body.getHeight() / static_cast<int>(rows),
                                           static_cast<int>(ui.knobHeight * uiScale));
            const int cellWidth = body.getWidth() / static_cast<int>(columns);
            const int gap = static_cast<int>(uiScale * 10.0f);
            size_t j = 0;
            for (size_t r = 0; r < rows; ++r)
            {
                auto row = body.removeFromTop(rowHeight);
                if (j >= knobs.size())
                    continue;
                row.removeFromTop(gap);
                row.removeFromBottom(gap);
                for (size_t c = 0; c < columns && j < knobs.size(); ++c, ++j)
                {
                    auto& knob = *knobs[j];
                    auto cell = row.removeFromLeft(cellWidth);
                    knob.caption.setBounds(
                        cell.removeFromTop(static_cast<int>(ui.labelHeight * uiScale)));
                    cell.removeFromLeft(m);
                    cell.removeFromRight(m);
                    knob.slider.setBounds(cell);
                    knob.slider.setEnabled(knob.spec.enabled);
                }
            }
        }
        for (auto& knob : knobs)
        {
            knob->slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false,
                                         static_cast<int>(ui.knobWidth * uiScale),
                                         static_cast<int>(uiScale * ui.labelHeight));
            knob->caption.setFont(plainFont(ui.fontSize * uiScale));
        }
    }

    _conformUiSilderValues();
    repaint();
}

void ZelPluginAudioProcessorEditor::_placeGruopKnobColumn(juce::Rectangle<int>& area, size_t count,
                                                          KnobGroup& group, size_t step,
                                                          bool second)
{
    for (size_t i = 0; i < count; ++i)
    {
        area.removeFromTop(static_cast<int>(ui.groupMargin * uiScale));
        auto cell = area.removeFromTop(static_cast<int>(uiScale * ui.groupKnobHeight));
        const size_t k = i * step + (second ? 1 : 0);
        if (k >= group.knobs.size())
            continue;
        auto& knob = *group.knobs[k];
        knob.caption.setBounds(cell.removeFromTop(static_cast<int>(uiScale * ui.labelHeight)));
        knob.slider.setBounds(cell);
        knob.caption.setFont(plainFont(ui.fontSize * uiScale));
        knob.slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, area.getWidth(),
                                    static_cast<int>(ui.labelHeight * uiScale));
        knob.slider.setEnabled(knob.spec.enabled);
    }
}

void ZelPluginAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(ui.bgColour));
    g.setColour(juce::Colours::darkgrey);
    for (const auto& area : shadedAreas)
        g.fillRect(area);
    g.setColour(juce::Colour(ui.fgColour));
    for (const auto& area : frameAreas)
        g.drawRoundedRectangle(area.toFloat(), 15.0f * uiScale, uiScale);
}

// The attachments have already handed every edit to the host parameter, and
// the processor passes it to the effect on the audio thread; the editor only
// shows what the effect made of it.
void ZelPluginAudioProcessorEditor::sliderValueChanged(juce::Slider*)
{
    _conformUiSilderValues();
}

void ZelPluginAudioProcessorEditor::buttonClicked(juce::Button*)
{
    _conformUiSilderValues();
}

void ZelPluginAudioProcessorEditor::comboBoxChanged(juce::ComboBox* box)
{
    if (box == &uiScaleBox.box)
        wantedScale = scaleOfId(box->getSelectedId());
    if (box == &themeBox.box && isPlain(ui.bgColour) && isPlain(ui.fgColour))
    {
        _applyTheme(box->getSelectedId());
        _updateColours();
        _updateUi();
    }
    _conformUiSilderValues();
}

void ZelPluginAudioProcessorEditor::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    for (auto& radio : radios)
        if (source == &radio->set)
        {
            // The next tick lays out again, which brings the other toggles of
            // the set, and with them their parameters, in line.
            port.markUiDirty();
            return;
        }
    for (auto& column : toggleSets)
        if (source == &column->set)
        {
            port.markUiDirty();
            _conformUiSilderValues();
            return;
        }
}

// Knobs whose members the effect itself changed show the effect's values;
// their parameters are not told.
void ZelPluginAudioProcessorEditor::_conformUiSilderValues()
{
    const auto conform = [this](Knob& knob)
    {
        float target = 0.0f;
        uint32_t change = 0;
        auto& slider = knob.slider;
        if (knob.attachment == nullptr || !port.effectOwnValue(slider.getName(), target, change) ||
            knob.shownEffectChange == change)
            return;
        knob.shownEffectChange = change;
        if (std::abs(static_cast<double>(target) - slider.getValue()) > 1e-6)
            slider.setValue(static_cast<double>(target), juce::dontSendNotification);
    };
    for (auto* list : {&knobs, &smallKnobs})
        for (auto& knob : *list)
            conform(*knob);
    for (auto& group : knobGroups)
        for (auto& knob : group->knobs)
            conform(*knob);
}

// An editor in a window of its own runs at once; one inside a host's
// wrapper waits until the wrapper shows it. Until then JUCE's message thread,
// where this runs, may be a thread of the wrapper's own (JUCE's VST3 wrapper
// on Linux, until the host attaches the editor), and a resize from it would
// reach the host off the host's thread while the host works on the editor.
bool ZelPluginAudioProcessorEditor::live() const
{
    return getParentComponent() == nullptr || isShowing();
}

void ZelPluginAudioProcessorEditor::timerCallback()
{
    if (!live())
        return;
    if (wantedScale != uiScale)
    {
        uiScale = wantedScale;
        setBounds(getX(), getY(), static_cast<int>(uiScale * static_cast<float>(baseWidth)),
                  static_cast<int>(uiScale * static_cast<float>(baseHeight)));
    }
    for (size_t i = 0; i < meterGroup.meters.size(); ++i)
    {
        auto peak = port.takePeak(i);
        if (!std::isfinite(peak.left))
            peak.left = 0.0f;
        if (!std::isfinite(peak.right))
            peak.right = 0.0f;
        meterGroup.meters[i]->refresh(peak, port.rms(ZelFx::meterRole(i)));
    }
    _conformUiSilderValues();
    if (port.takeUiDirty())
        _updateUi();
}

void ZelPluginAudioProcessorEditor::_updateColours()
{
    const auto fg = juce::Colour(ui.fgColour), bg = juce::Colour(ui.bgColour);
    knobLookAndFeel.fillColour = bg;
    knobLookAndFeel.lineColour = fg;
    knobLookAndFeel.setColour(juce::Slider::textBoxBackgroundColourId, bg);
    knobLookAndFeel.setColour(juce::Slider::textBoxTextColourId, fg);
    auto& own = editorLookAndFeel;
    own.setColour(juce::Slider::textBoxTextColourId, fg);
    own.setColour(juce::Slider::textBoxBackgroundColourId, bg);
    own.setColour(juce::Label::textColourId, fg);
    for (auto* list : {&knobs, &smallKnobs})
        for (auto& knob : *list)
            knob->slider.lookAndFeelChanged();
    for (auto& group : knobGroups)
        for (auto& knob : group->knobs)
            knob->slider.lookAndFeelChanged();
}
