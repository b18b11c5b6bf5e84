#pragma once

#include "Component.h"
#include "Maths.h"

#include <cmath>

// One-pole, one-zero filters with a plain (unwarped) cut-off mapping.
namespace ZelFx::FirstOrder
{

enum Shape
{
    LowPass = 2,
    HighPass = 3
};

template <Shape S> class MonoFilter : public ComponentBase<float>
{
public:
    float cutoff = 1000.0f;
    float coeff = 0.0f;
    float y1 = 0.0f;
    float x1 = 0.0f;

    static float coefficientFor(float cutoffHz, float rate, float previous) noexcept
    {
        if (rate <= 0.0f)
            return previous;
        const float w = cutoffHz * twoPif / rate;
        if constexpr (S == LowPass)
            return static_cast<float>(static_cast<double>(w) / (static_cast<double>(w) + 1.0));
        else
            return static_cast<float>(1.0 / (static_cast<double>(w) + 1.0));
    }

    float process(float x) override
    {
        float y;
        if constexpr (S == LowPass)
            y = std::fma(coeff * 0.5f, x + x1, (1.0f - coeff) * y1);
        else
            y = coeff * ((x + y1) - x1);
        y1 = y;
        x1 = x;
        return y;
    }

    void update() override { coeff = coefficientFor(cutoff, sampleRate, coeff); }

    void reset(float newSampleRate) override
    {
        sampleRate = newSampleRate;
        y1 = 0.0f;
        x1 = 0.0f;
        update();
    }

    // Closed-form magnitude at the current coefficient, for tests and plots.
    double magnitudeDb(double frequency) const
    {
        const double w = 2.0 * 3.14159265358979323846 * frequency / sampleRate;
        const double a = coeff;
        const double c = std::cos(w), s = std::sin(w);
        double num, den;
        if constexpr (S == LowPass)
        {
            num = 0.25 * a * a * ((1.0 + c) * (1.0 + c) + s * s);
            den = (1.0 - (1.0 - a) * c) * (1.0 - (1.0 - a) * c) + (1.0 - a) * (1.0 - a) * s * s;
        }
        else
        {
            num = a * a * ((1.0 - c) * (1.0 - c) + s * s);
            den = (1.0 - a * c) * (1.0 - a * c) + a * a * s * s;
        }
        return 10.0 * std::log10(num / den);
    }
};

template <Shape S> class StereoFilter : public ComponentBase<Stereo<float>>
{
public:
    MonoFilter<S> left;
    MonoFilter<S> right;
    float cutoff = 1000.0f;

    Stereo<float> process(Stereo<float> in) override
    {
        const float l = left.MonoFilter<S>::process(in.left);
        const float r = right.MonoFilter<S>::process(in.right);
        return {l, r};
    }

    void update() override
    {
        left.cutoff = cutoff;
        right.cutoff = cutoff;
        left.MonoFilter<S>::update();
        right.MonoFilter<S>::update();
    }

    void reset(float newSampleRate) override
    {
        sampleRate = newSampleRate;
        left.MonoFilter<S>::reset(newSampleRate);
        right.MonoFilter<S>::reset(newSampleRate);
        update();
    }
};

} // namespace ZelFx::FirstOrder
