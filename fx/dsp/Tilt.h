#pragma once

#include "Component.h"
#include "ExactFma.h"
#include "FirstOrder.h"
#include "Formulas-inl.h"
#include "Lanes.h"
#include "Maths.h"
#include "TiltKernel.h"

#include <cmath>
#include <cstdint>

namespace ZelFx
{

// Tilts the spectrum by `tilt` dB per decade between 20 Hz and 20 kHz with a
// cascade of first-order low shelves whose corners are spread evenly on a log
// scale. Section k multiplies the signal by 1 + shelfDelta * LP_k.
template <int N> class Tilt : public ComponentBase<Stereo<float>>
{
    static_assert(N >= 2, "the corners span 20 Hz to 20 kHz, so at least two sections");
    static_assert(N % 4 == 0 && N <= 16, "the sections' channels fill whole eight-lane vectors");

public:
    FirstOrder::StereoFilter<FirstOrder::LowPass> stages[static_cast<unsigned>(N)];
    float shelfDelta = 0.0f;
    float tilt = 0.0f;
    float outGain = 1.0f;

    Tilt()
    {
        const float l0 = static_cast<float>(log(20.0) / ln10);
        const float l1 = static_cast<float>(log(20000.0) / ln10);
        const float d = (l1 - l0) / static_cast<float>(N - 1);
        for (int k = 0; k < N; ++k)
            stages[k].cutoff = exp(exactFma(static_cast<float>(k), d, l0) * ln10f);
    }

    void update() override
    {
        shelfDelta = exp(((tilt * -3.0f) * 0.125f) * 0.05f * ln10f) - 1.0f;
        outGain = exp(ln10f * ((tilt * 3.0f) * 0.5f * 0.05f));
        for (auto& stage : stages)
            stage.update();
        for (unsigned k = 0; k < N; ++k)
        {
            half[2 * k] = stages[k].left.coeff * 0.5f;
            half[2 * k + 1] = stages[k].right.coeff * 0.5f;
            rest[2 * k] = 1.0f - stages[k].left.coeff;
            rest[2 * k + 1] = 1.0f - stages[k].right.coeff;
        }
    }

    void reset(float newSampleRate) override
    {
        sampleRate = newSampleRate;
        for (auto& stage : stages)
            stage.reset(newSampleRate);
        update();
    }

    Stereo<float> process(Stereo<float> in) override
    {
        return Stereo<float>{channel(in.left, false), channel(in.right, true)} * outGain;
    }

    // The same arithmetic as process() over a run of frames, in place, with
    // the sections' feedback loops running side by side (TiltKernel.h).
    void processFrames(Stereo<float>* frames, int count) noexcept
    {
        if (count <= 0)
            return;
        float x1[lanes], y1[lanes];
        for (unsigned k = 0; k < N; ++k)
        {
            x1[2 * k] = stages[k].left.x1;
            x1[2 * k + 1] = stages[k].right.x1;
            y1[2 * k] = stages[k].left.y1;
            y1[2 * k + 1] = stages[k].right.y1;
        }
        TiltKernel::run(N, half, rest, x1, y1, shelfDelta, outGain, frames, count);
        for (unsigned k = 0; k < N; ++k)
        {
            stages[k].left.x1 = x1[2 * k];
            stages[k].right.x1 = x1[2 * k + 1];
            stages[k].left.y1 = y1[2 * k];
            stages[k].right.y1 = y1[2 * k + 1];
        }
    }

private:
    static constexpr unsigned lanes = 2u * N;

    // The sections' coefficients as the run's lanes take them, channel by
    // channel, made by update().
    float half[lanes]{};
    float rest[lanes]{};

    // One channel through the sections.
    float channel(float x, bool right) noexcept
    {
        for (auto& stage : stages)
        {
            auto& f = right ? stage.right : stage.left;
            x = HWY_NAMESPACE::shelfStep<ScalarLanes>(x, f.coeff * 0.5f, 1.0f - f.coeff, shelfDelta,
                                                      f.x1, f.y1);
        }
        return x;
    }
};

} // namespace ZelFx
