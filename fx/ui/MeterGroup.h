#pragma once

#include "JuceCompat.h"
#include "Meter.h"
#include "fx/dsp/Component.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <memory>
#include <vector>

// A meter's name above its left and right dot columns, and the strip that
// lays such stereo meters side by side with their dB scales.
namespace ZelFx
{

class StereoMeterBase : public juce::Component
{
public:
    float fontSize = 0.0f;
    float scale = 1.0f;
    bool showScale = false;
    bool singleChannel = false;

    ~StereoMeterBase() override = default;

    virtual MeterBase* leftMeter() = 0;
    virtual MeterBase* rightMeter() = 0;
    virtual void refresh(Stereo<float> peak, Stereo<float> rms) = 0;
    // Retunes both peak envelopes to a display refresh rate in Hz.
    virtual void updateRelease(float rate) = 0;
    virtual int labelHeight() const = 0;
};

// T is Meter (level) or GrMeter (gain reduction). Large: create it once, on
// the heap.
template <typename T> class StereoMeter final : public StereoMeterBase
{
public:
    T left;
    T right;
    UiSpec* uiSpec;
    juce::Label label;

    StereoMeter(const MeterSpec& spec, UiSpec& ui)
        : left(spec, ui), right(spec, ui), uiSpec(&ui), label(spec.name, spec.name)
    {
        left.caption = "L";
        right.caption = "R";
        addAndMakeVisible(label);
        addAndMakeVisible(left);
        addAndMakeVisible(right);
    }

    ~StereoMeter() override = default;

    MeterBase* leftMeter() override { return &left; }
    MeterBase* rightMeter() override { return &right; }

    void refresh(Stereo<float> peak, Stereo<float> rms) override
    {
        left.peakValue = peak.left;
        left.rmsValue = rms.left;
        left.refresh();
        right.peakValue = peak.right;
        right.rmsValue = rms.right;
        right.refresh();
    }

    // The envelope holds a peak for 100 ms of refreshes, the ring for the
    // spec's hold time.
    void updateRelease(float rate) override
    {
        for (MeterBase* m : {leftMeter(), rightMeter()})
        {
            auto& sensor = m->peakSensor;
            sensor.releaseMs = m->spec->releaseSeconds * 1000.0f;
            sensor.holdMs = 100.0f;
            sensor.sampleRate = rate;
            sensor.releaseCoeff = 0.0f;
            sensor.envelope = 0.0f;
            sensor.update();
            m->holdTicks = static_cast<int32_t>(m->spec->holdSeconds * uiSpec->refreshRate);
        }
    }

    // In single-channel mode the meter starts at the top, under no caption.
    int labelHeight() const override { return singleChannel ? 0 : label.getHeight(); }

    void resized() override
    {
        const int W = getWidth(), H = getHeight();
        left.fontSize = right.fontSize = fontSize;
        // The caption and the right meter keep their bounds in single-channel
        // mode but are hidden, so no stale caption shows over the left meter.
        label.setVisible(!singleChannel);
        right.setVisible(!singleChannel);
        if (singleChannel)
        {
            left.setBounds(0, 0, W, H);
            left.caption = left.spec->name;
        }
        else
        {
            const int top = std::min(H, static_cast<int>(uiSpec->labelHeight * scale));
            label.setFont(juce::Font(juce::FontOptions(fontSize, juce::Font::plain)));
            label.setBounds(0, 0, W, top);
            label.setJustificationType(juce::Justification::centredBottom);
            left.setBounds(0, top, W / 2, H - top);
            right.setBounds(W / 2, top, W - W / 2, H - top);
        }
        repaint();
    }
};

// A column of dB labels, each level with the top of a dot of the meter it
// belongs to.
class MeterScale final : public juce::Component
{
public:
    MeterBase* meter;

    explicit MeterScale(MeterBase* leftMeter) : meter(leftMeter) {}
    ~MeterScale() override = default;

    void paint(juce::Graphics& g) override
    {
        const MeterBase& m = *meter;
        g.setColour(juce::Colour(m.uiSpec->fgColour));
        g.setFont(m.fontSize);
        // A gain-reduction meter's first dot already stands for one step.
        const int first = m.spec->gainReduction ? 1 : 0;
        for (int i = 0; i < m.numDots; ++i)
        {
            const auto text =
                "- " +
                juce::String(static_cast<int>(m.spec->dbPerDot * static_cast<float>(i + first)));
            const int y =
                static_cast<int>(static_cast<float>(i) * m.dotPitch + m.dotMargin + m.dotPitch);
            g.drawText(text, 0, y, 1000, 10, juce::Justification::left, false);
        }
    }

    // The meter's geometry is brought up to date first.
    void resized() override
    {
        meter->refresh();
        repaint();
    }
};

class MeterGroup final : public juce::Component
{
public:
    std::vector<std::unique_ptr<StereoMeterBase>> meters;
    std::vector<std::unique_ptr<MeterScale>> scales;
    int32_t channelsPerMeter = 2;

    ~MeterGroup() override = default;

    // One column per channel and per scale, of equal integer width; what does
    // not divide stays empty at the right.
    void resized() override
    {
        const int W = getWidth(), H = getHeight();
        const int columns =
            channelsPerMeter * static_cast<int>(meters.size()) + static_cast<int>(scales.size());
        if (columns > 0)
        {
            const int unit = W / columns;
            int x = 0, free = W;
            auto scale = scales.begin();
            for (auto& meter : meters)
            {
                const int w = std::min(free, channelsPerMeter * unit);
                meter->setBounds(x, 0, w, H);
                x += w;
                free -= w;
                if (meter->showScale && scale != scales.end())
                {
                    const int sw = std::min(free, unit);
                    const int top = std::min(H, meter->labelHeight());
                    (*scale++)->setBounds(x, top, sw, H - top);
                    x += sw;
                    free -= sw;
                }
            }
        }
        repaint();
    }

    // Takes effect at each stereo meter's next layout.
    virtual void setFontSize(float size)
    {
        for (auto& meter : meters)
            meter->fontSize = size;
    }
};

} // namespace ZelFx
