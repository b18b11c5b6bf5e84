#pragma once

#include "JuceCompat.h"
#include "fx/dsp/LevelSensors.h"
#include "fx/dsp/Maths.h"
#include "fx/plugin/Specs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <string>

// One channel's column of dots, lit from a level. The peak envelope runs once
// per display refresh; its history lives inside the meter, so a meter never
// allocates after construction (and is best created once, on the heap).
namespace ZelFx
{

class MeterBase : public juce::Component
{
public:
    PeakHoldSensorMono<153600> peakSensor;
    const MeterSpec* spec;
    UiSpec* uiSpec;
    std::string caption;
    float dotMargin = 10.0f;
    float dotSize = 0.0f;
    float dotPitch = 0.0f;
    int32_t numDots = 14;
    float bottomDb = 0.0f;
    int32_t activeDots = 0;
    float fraction = 0.0f;
    int32_t rmsActiveDots = 0;
    float peakValue = 0.0f;
    float rmsValue = 0.0f;
    float dotAlpha = 0.7f;
    float fontSize = 20.0f;
    int32_t holdTicks;
    int32_t holdCounter = 0;
    float heldDb = 0.0f;
    int32_t ringIndex = 0;

    MeterBase(const MeterSpec& meterSpec, UiSpec& ui)
        : spec(&meterSpec), uiSpec(&ui),
          holdTicks(static_cast<int32_t>(meterSpec.holdSeconds * ui.refreshRate))
    {
        peakSensor.releaseMs = meterSpec.releaseSeconds * 1000.0f;
        peakSensor.holdMs = 100.0f;
        peakSensor.reset(48000.0f);
        refresh();
    }

    ~MeterBase() override = default;

    // Recomputes the display from `peakValue` and `rmsValue` and repaints. The
    // flag is accepted for callers that pass one; every refresh does the same.
    void refresh(bool = false)
    {
        if (!std::isfinite(peakValue))
            peakValue = 0.0f;
        // A broken RMS reading shows as silence rather than reaching the dot
        // arithmetic as NaN.
        if (!std::isfinite(rmsValue))
            rmsValue = 0.0f;
        const float peakDb = limitDb(toDb(sensor()));
        const float rmsDb = limitDb(toDb(std::fabs(rmsValue)));
        activeDots = calcActiveDots(peakDb);
        rmsActiveDots = calcActiveDots(rmsDb);
        refreshPeakHold(peakDb);
        const float f =
            std::fabs(peakDb + static_cast<float>(activeDots) * spec->dbPerDot) / spec->dbPerDot;
        fraction = f >= 0.0f && f <= 1.0f ? f : 0.0f;

        const float r =
            getWidth() == 0 ? 1.0f : static_cast<float>(getWidth()) / uiSpec->meterWidth;
        dotMargin = 10.0f * r;
        dotSize = 15.0f * r;
        dotPitch = dotMargin + dotSize;
        repaint();
    }

    void paint(juce::Graphics& g) override
    {
        if (getWidth() < 1)
            return;
        const auto fg = juce::Colour(uiSpec->fgColour);
        g.setColour(fg);
        g.setFont(fontSize);
        g.drawText(caption, 0, static_cast<int>(dotMargin), getWidth(), static_cast<int>(fontSize),
                   juce::Justification::centred, true);

        // The lit disc sits inside the ring by a fixed share of the width.
        const float k = static_cast<float>(getWidth()) * 4.0f / 35.0f;
        const float innerSize = dotSize - k;
        if (innerSize < 0.0f)
            return;
        numDots = static_cast<int32_t>((static_cast<float>(getHeight()) - 3.0f * dotMargin) /
                                       (dotSize + dotMargin));
        bottomDb = -static_cast<float>(numDots) * spec->dbPerDot;
        if (numDots < 1)
            return;
        for (int32_t i = 0; i < numDots; ++i)
        {
            const float y = dotMargin + static_cast<float>(i + 1) * dotPitch;
            g.setColour(fg);
            g.drawEllipse(dotMargin, y, dotSize, dotSize, 1.0f);
            const float ix = dotMargin + k / 2.0f, iy = y + k / 2.0f;
            fillDots(g, i, ix, iy, innerSize);
            fillFract(g, i, ix, iy, innerSize);
            fillRms(g, i, ix, iy, innerSize);
            drawPeakRing(g, i, ix, iy, innerSize);
        }
    }

    void resized() override { repaint(); }

    // A bar of lit dots from the bottom up to the level.
    virtual void fillDots(juce::Graphics& g, int index, float x, float y, float size)
    {
        if (index >= activeDots)
            fillWithAlpha(g, dotAlpha, x, y, size);
    }

    // The dot just above the bar, lit as far as the level reaches into it.
    virtual void fillFract(juce::Graphics& g, int index, float x, float y, float size)
    {
        if (index == activeDots - 1)
            fillWithAlpha(g, fraction, x, y, size);
    }

    // The RMS level shows as solid dots inside the peak bar: over the peak
    // dots' 70 % a fainter fill would hardly show, a full one reads in both
    // themes.
    virtual void fillRms(juce::Graphics& g, int index, float x, float y, float size)
    {
        if (index >= rmsActiveDots)
            fillWithAlpha(g, 1.0f, x, y, size);
    }

    virtual void drawPeakRing(juce::Graphics& g, int index, float x, float y, float size)
    {
        if (index == ringIndex && spec->holdSeconds != 0.0f)
        {
            g.setColour(juce::Colour(uiSpec->fgColour));
            g.drawEllipse(x, y, size, size, 1.0f);
        }
    }

    virtual float sensor() { return peakSensor.process(std::fabs(peakValue)); }

    // The index of the topmost lit dot.
    virtual int calcActiveDots(float db)
    {
        return numDots - static_cast<int>((db + spec->topDb - bottomDb) / spec->dbPerDot);
    }

    // The ring marks the highest level of the last `holdTicks` refreshes.
    virtual void refreshPeakHold(float db)
    {
        if (db > heldDb)
            holdAt(db);
        else if (holdExpired())
            holdAt(bottomDb);
    }

protected:
    void holdAt(float db)
    {
        heldDb = db;
        ringIndex = activeDots - 1;
        holdCounter = 0;
    }

    // Counts one refresh; true once the ring has been held for `holdTicks`.
    bool holdExpired() { return holdCounter++ >= holdTicks; }

    void fillWithAlpha(juce::Graphics& g, float alpha, float x, float y, float size)
    {
        g.setColour(
            juce::Colour(uiSpec->fgColour).withAlpha(static_cast<juce::uint8>(alpha * 255.0f)));
        g.fillEllipse(x, y, size, size);
    }

private:
    // Values below the smallest the logarithm resolves read as -infinity.
    static float toDb(float value)
    {
        return 20.0f * static_cast<float>(static_cast<double>(ZelFx::log(value)) / ZelFx::ln10);
    }

    float limitDb(float db) const
    {
        if (db < bottomDb)
            db = bottomDb;
        if (db > spec->topDb)
            db = spec->topDb;
        return db;
    }
};

// Level meter: lit from the bottom up.
class Meter final : public MeterBase
{
public:
    using MeterBase::MeterBase;
    ~Meter() override = default;
};

// Gain-reduction meter: lit from the top down as far as the reduction
// reaches. Its envelope follows the largest reduction, 1 - gain.
class GrMeter final : public MeterBase
{
public:
    using MeterBase::MeterBase;
    ~GrMeter() override = default;

    void fillDots(juce::Graphics& g, int index, float x, float y, float size) override
    {
        if (index < activeDots)
            fillWithAlpha(g, dotAlpha, x, y, size);
    }

    void fillFract(juce::Graphics& g, int index, float x, float y, float size) override
    {
        if (index == activeDots)
            fillWithAlpha(g, fraction, x, y, size);
    }

    void fillRms(juce::Graphics&, int, float, float, float) override {}

    float sensor() override { return 1.0f - peakSensor.process(std::fabs(1.0f - peakValue)); }

    // The number of lit dots counted from the top.
    int calcActiveDots(float db) override
    {
        return numDots - 1 - static_cast<int>((db + spec->topDb - bottomDb) / spec->dbPerDot);
    }

    // The ring marks the deepest reduction of the last `holdTicks` refreshes.
    void refreshPeakHold(float db) override
    {
        if (db < heldDb)
            holdAt(db);
        else if (holdExpired())
            holdAt(spec->topDb);
    }
};

} // namespace ZelFx
