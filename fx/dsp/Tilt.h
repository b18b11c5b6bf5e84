#pragma once

#include "Component.h"
#include "FirstOrder.h"
#include "Maths.h"

#include <cmath>

namespace ZelFx
{

// Tilts the spectrum by `tilt` dB per decade between 20 Hz and 20 kHz with a
// cascade of first-order low shelves whose corners are spread evenly on a log
// scale. Section k multiplies the signal by 1 + shelfDelta * LP_k.
template <int N> class Tilt : public ComponentBase<Stereo<float>>
{
    static_assert(N >= 2, "the corners span 20 Hz to 20 kHz, so at least two sections");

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
            stages[k].cutoff = exp(std::fma(static_cast<float>(k), d, l0) * ln10f);
    }

    void update() override
    {
        shelfDelta = exp(((tilt * -3.0f) * 0.125f) * 0.05f * ln10f) - 1.0f;
        outGain = exp(ln10f * ((tilt * 3.0f) * 0.5f * 0.05f));
        for (auto& stage : stages)
            stage.update();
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
        Stereo<float> x = in;
        for (auto& stage : stages)
        {
            const Stereo<float> y = stage.process(x);
            x = x + y * shelfDelta;
        }
        return x * outGain;
    }

    // The same arithmetic as process() over a run of frames, in place. The
    // sections work on a diagonal: at step t section k takes frame t - k, the
    // frame section k - 1 finished at the step before, so the sections'
    // feedback loops run side by side instead of one after another.
    void processFrames(Stereo<float>* frames, int count) noexcept
    {
        Stereo<float> half[static_cast<unsigned>(N)], rest[static_cast<unsigned>(N)];
        for (int k = 0; k < N; ++k)
        {
            const Stereo<float> coeff{stages[k].left.coeff, stages[k].right.coeff};
            half[k] = coeff * 0.5f;
            rest[k] = Stereo<float>{1.0f, 1.0f} - coeff;
        }
        for (int t = 0; t < count + N - 1; ++t)
        {
            const int first = t - count + 1 > 0 ? t - count + 1 : 0;
            const int last = t < N - 1 ? t : N - 1;
            for (int k = first; k <= last; ++k)
            {
                Stereo<float>& x = frames[t - k];
                const Stereo<float> y{
                    stages[k].left.lowPassStep(x.left, half[k].left, rest[k].left),
                    stages[k].right.lowPassStep(x.right, half[k].right, rest[k].right)};
                x = x + y * shelfDelta;
            }
        }
        for (int i = 0; i < count; ++i)
            frames[i] = frames[i] * outGain;
    }
};

} // namespace ZelFx
