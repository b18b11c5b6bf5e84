#pragma once

#include "Component.h"
#include "Formulas-inl.h"
#include "Lanes.h"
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

    static float coefficientFor(float cutoffHz, float rate) noexcept
    {
        const float w = cutoffHz * twoPif / rate;
        if constexpr (S == LowPass)
            return static_cast<float>(static_cast<double>(w) / (static_cast<double>(w) + 1.0));
        else
            return static_cast<float>(1.0 / (static_cast<double>(w) + 1.0));
    }

    float process(float x) override { return step(x, coeff, x1, y1); }

    // One sample of the filter with coefficient c and memories x1, y1; runs
    // of frames call it on copies of the memories held in registers.
    static float step(float x, float c, float& x1, float& y1) noexcept
    {
        if constexpr (S == LowPass)
            return HWY_NAMESPACE::lowPassStep<ScalarLanes>(x, c * 0.5f, 1.0f - c, x1, y1);
        else
            return HWY_NAMESPACE::highPassStep<ScalarLanes>(x, c, x1, y1);
    }

    // Without a rate the coefficient stays as it was.
    void update() override
    {
        if (sampleRate > 0.0f)
            coeff = coefficientFor(cutoff, sampleRate);
    }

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

    // process() for each of count frames in place.
    void processFrames(Stereo<float>* frames, int count) noexcept;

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

// A stereo filter's coefficients and memories in locals for a run of frames:
// the frames may alias the filter's own fields, so a loop that read and wrote
// those would keep its feedback path in memory. store() writes the memories back.
template <Shape S> struct StereoRun
{
    float leftCoeff, rightCoeff;
    float leftX1, leftY1, rightX1, rightY1;

    explicit StereoRun(const StereoFilter<S>& f) noexcept
        : leftCoeff(f.left.coeff), rightCoeff(f.right.coeff), leftX1(f.left.x1), leftY1(f.left.y1),
          rightX1(f.right.x1), rightY1(f.right.y1)
    {
    }

    Stereo<float> process(Stereo<float> in) noexcept
    {
        const float l = MonoFilter<S>::step(in.left, leftCoeff, leftX1, leftY1);
        const float r = MonoFilter<S>::step(in.right, rightCoeff, rightX1, rightY1);
        return {l, r};
    }

    void store(StereoFilter<S>& f) const noexcept
    {
        f.left.x1 = leftX1;
        f.left.y1 = leftY1;
        f.right.x1 = rightX1;
        f.right.y1 = rightY1;
    }
};

template <Shape S> void StereoFilter<S>::processFrames(Stereo<float>* frames, int count) noexcept
{
    StereoRun<S> run(*this);
    for (int i = 0; i < count; ++i)
        frames[i] = run.process(frames[i]);
    run.store(*this);
}

} // namespace ZelFx::FirstOrder
