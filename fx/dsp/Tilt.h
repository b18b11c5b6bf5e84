#pragma once

#include "Component.h"
#include "FirstOrder.h"
#include "Maths.h"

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

    // The same arithmetic as process() over a run of frames, in place, with
    // the sections' feedback loops running side by side. Lanes of vectors hold
    // the sections' channels (section k's left in lane 2k, its right in 2k + 1)
    // and every lane does exactly process()'s arithmetic. At step t section k
    // works on frame t - 2k: its input is the output section k - 1 made two
    // steps earlier, so consecutive steps need not wait for each other.
    void processFrames(Stereo<float>* frames, int count) noexcept
    {
        if (count <= 0)
            return;
        Vector half[vectors], rest[vectors], x1[vectors], y1[vectors];
        for (unsigned k = 0; k < N; ++k)
        {
            const unsigned v = 2 * k / width, lane = 2 * k % width;
            half[v][lane] = stages[k].left.coeff * 0.5f;
            half[v][lane + 1] = stages[k].right.coeff * 0.5f;
            rest[v][lane] = 1.0f - stages[k].left.coeff;
            rest[v][lane + 1] = 1.0f - stages[k].right.coeff;
            x1[v][lane] = stages[k].left.x1;
            x1[v][lane + 1] = stages[k].right.x1;
            y1[v][lane] = stages[k].left.y1;
            y1[v][lane + 1] = stages[k].right.y1;
        }
        Mask section[vectors];
        for (unsigned v = 0; v < vectors; ++v)
            for (unsigned lane = 0; lane < width; ++lane)
                section[v][lane] = static_cast<int32_t>((v * width + lane) / 2);
        const Vector shelf = Vector{} + shelfDelta;

        // The outputs of the last two steps; a step's input is the older one
        // moved on by one section, with frame t entering section 0.
        Vector last[vectors] = {}, before[vectors] = {};
        const int fill = 2 * (N - 1);
        for (int t = 0; t < count + fill; ++t)
        {
            Vector in{};
            if (t < count)
            {
                in[0] = frames[t].left;
                in[1] = frames[t].right;
            }
            Vector x[vectors];
            x[0] = __builtin_shufflevector(in, before[0], 0, 1, 8, 9, 10, 11, 12, 13);
            for (unsigned v = 1; v < vectors; ++v)
                x[v] =
                    __builtin_shufflevector(before[v - 1], before[v], 6, 7, 8, 9, 10, 11, 12, 13);
            // While the run fills and drains, sections without a frame keep their state.
            const bool allSections = t >= fill && t < count;
            for (unsigned v = 0; v < vectors; ++v)
            {
                const Vector sum = x[v] + x1[v], feedback = rest[v] * y1[v];
                Vector y;
                for (unsigned lane = 0; lane < width; ++lane)
                    y[lane] = std::fma(half[v][lane], sum[lane], feedback[lane]);
                before[v] = last[v];
                last[v] = x[v] + y * shelf;
                if (allSections)
                {
                    x1[v] = x[v];
                    y1[v] = y;
                }
                else
                {
                    const Mask frame = t - 2 * section[v];
                    const Mask active = (frame >= 0) & (frame < count);
                    x1[v] = active ? x[v] : x1[v];
                    y1[v] = active ? y : y1[v];
                }
            }
            if (t >= fill)
                frames[t - fill] = {last[vectors - 1][width - 2], last[vectors - 1][width - 1]};
        }

        for (unsigned k = 0; k < N; ++k)
        {
            const unsigned v = 2 * k / width, lane = 2 * k % width;
            stages[k].left.x1 = x1[v][lane];
            stages[k].right.x1 = x1[v][lane + 1];
            stages[k].left.y1 = y1[v][lane];
            stages[k].right.y1 = y1[v][lane + 1];
        }
        for (int i = 0; i < count; ++i)
            frames[i] = frames[i] * outGain;
    }

private:
    static constexpr unsigned width = 8;
    static constexpr unsigned vectors = 2u * N / width;
    static_assert(2 * N % width == 0, "the sections' channels fill whole vectors");
    using Vector = float __attribute__((vector_size(4 * width)));
    using Mask = int32_t __attribute__((vector_size(4 * width)));
};

} // namespace ZelFx
