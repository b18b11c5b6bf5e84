#pragma once

#include "Component.h"
#include "FirstOrder.h"
#include "Maths.h"

#include <cmath>

// Stereo waveshapers: drive gain, a transfer curve with ceiling 1.0, output gain.
namespace ZelFx::Clip
{

class SoftBase : public ComponentBase<Stereo<float>>
{
public:
    float driveDb = 0.0f;
    float driveGain = 1.0f;
    float outGain = 1.0f;

    // A positive drive is compensated by half its decibels, a negative one in full.
    void update() override
    {
        driveGain = dbToGain(driveDb);
        outGain = 1.0f / dbToGain(driveDb);
        if (driveDb > 0.0f)
            outGain =
                static_cast<float>(1.0 / exp(static_cast<double>(driveDb) * 0.5 * 0.05 * ln10));
    }

    virtual ~SoftBase() = default;

protected:
    SoftBase() = default;
    SoftBase(const SoftBase&) = default;
    SoftBase& operator=(const SoftBase&) = default;
};

// The transfer curves, on an already driven value v. The comparisons come first
// so that a NaN falls through to the polynomial and stays NaN.
inline float hardCurve(float v) noexcept
{
    if (v > 1.0f)
        return 1.0f;
    if (v < -1.0f)
        return -1.0f;
    return v;
}

inline float soft3Curve(float v) noexcept
{
    const float u = v / 1.5f;
    if (u > 1.0f)
        return 1.0f;
    if (u < -1.0f)
        return -1.0f;
    const float u3 = u * (u * u);
    return std::fma(u3, -0.5f, v);
}

inline float soft5Curve(float v) noexcept
{
    const float u = v / 1.875f;
    if (u > 1.0f)
        return 1.0f;
    if (u < -1.0f)
        return -1.0f;
    const float u3 = u * (u * u);
    const float u5 = u * (u * u3);
    return std::fma(u5, 0.375f, std::fma(u3, -1.25f, v));
}

// Positive half-waves bend towards 1, negative ones pass unshaped and unlimited.
inline float alt1Curve(float v) noexcept
{
    const double h = static_cast<double>(v) * 0.5;
    if (h > 1.0)
        return 1.0f;
    if (h < 0.0)
        return v;
    return static_cast<float>(static_cast<double>(v) - h * h);
}

// The four memoryless curves derive from SoftBase directly.
template <float (*Curve)(float)>
Stereo<float> shapeMemoryless(const SoftBase& c, Stereo<float> in) noexcept
{
    return {Curve(in.left * c.driveGain) * c.outGain, Curve(in.right * c.driveGain) * c.outGain};
}

class Hard final : public SoftBase
{
public:
    Stereo<float> process(Stereo<float> in) override
    {
        return shapeMemoryless<hardCurve>(*this, in);
    }
};
class Soft3 final : public SoftBase
{
public:
    Stereo<float> process(Stereo<float> in) override
    {
        return shapeMemoryless<soft3Curve>(*this, in);
    }
};
class Soft5 final : public SoftBase
{
public:
    Stereo<float> process(Stereo<float> in) override
    {
        return shapeMemoryless<soft5Curve>(*this, in);
    }
};
class Alt1 final : public SoftBase
{
public:
    Stereo<float> process(Stereo<float> in) override
    {
        return shapeMemoryless<alt1Curve>(*this, in);
    }
};

// Shapes only the band below an eighth of the rate; the content above it is
// added back unshaped so the curve's harmonics of high notes are not produced.
class SoftAntialiasBase : public SoftBase
{
public:
    FirstOrder::StereoFilter<FirstOrder::LowPass> lowSplit;
    FirstOrder::StereoFilter<FirstOrder::HighPass> highSplit;
    FirstOrder::StereoFilter<FirstOrder::HighPass> topSplit;
    bool useHighSplit = true;
    bool useTopSplit = true;

    void update() override
    {
        driveGain = dbToGain(driveDb);
        outGain = 1.0f / driveGain;
        if (outGain < 0.5f)
            outGain = 0.5f;
        lowSplit.FirstOrder::StereoFilter<FirstOrder::LowPass>::update();
        highSplit.FirstOrder::StereoFilter<FirstOrder::HighPass>::update();
        topSplit.FirstOrder::StereoFilter<FirstOrder::HighPass>::update();
    }

    void reset(float newSampleRate) override
    {
        sampleRate = newSampleRate;
        lowSplit.cutoff = newSampleRate * 0.125f;
        highSplit.cutoff = newSampleRate * 0.125f;
        topSplit.cutoff = newSampleRate * 0.5f;
        lowSplit.FirstOrder::StereoFilter<FirstOrder::LowPass>::reset(newSampleRate);
        highSplit.FirstOrder::StereoFilter<FirstOrder::HighPass>::reset(newSampleRate);
        topSplit.FirstOrder::StereoFilter<FirstOrder::HighPass>::reset(newSampleRate);
        update();
    }

protected:
    template <float (*Curve)(float)> float channel(float p, float hb, float tb) const
    {
        const float y = Curve(p * driveGain);
        const float high = useHighSplit ? 1.0f : 0.0f;
        const float top = useTopSplit ? 1.0f : 0.0f;
        return y * outGain + hb * high + tb * top;
    }

    template <float (*Curve)(float)> Stereo<float> processWith(Stereo<float> x)
    {
        const Stereo<float> p = lowSplit.FirstOrder::StereoFilter<FirstOrder::LowPass>::process(x);
        const Stereo<float> hb =
            highSplit.FirstOrder::StereoFilter<FirstOrder::HighPass>::process(x);
        const Stereo<float> tb =
            topSplit.FirstOrder::StereoFilter<FirstOrder::HighPass>::process(x);
        return {channel<Curve>(p.left, hb.left, tb.left),
                channel<Curve>(p.right, hb.right, tb.right)};
    }
};

class SoftAntialias3 final : public SoftAntialiasBase
{
public:
    Stereo<float> process(Stereo<float> in) override { return processWith<soft3Curve>(in); }
};

class SoftAntialias5 final : public SoftAntialiasBase
{
public:
    Stereo<float> process(Stereo<float> in) override { return processWith<soft5Curve>(in); }
};

} // namespace ZelFx::Clip
