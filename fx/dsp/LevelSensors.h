#pragma once

#include "Component.h"
#include "ExactFma.h"
#include "Maths.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

// Components that measure a signal: a sliding-window RMS and a peak envelope
// with hold. Both keep fixed rings inside the object and never allocate.
namespace ZelFx
{

// Sliding RMS over windowMs blocks of one millisecond each. Running float sums
// make the cost per sample independent of the window; the block sum is handed
// on once per block, so the reading moves in one-millisecond steps.
template <int MaxBlocks, int MaxBlockLength>
class LongRmsSensorMono final : public ComponentBase<Mono<float>>
{
public:
    float squares[static_cast<size_t>(MaxBlockLength)]{};
    float blockSums[static_cast<size_t>(MaxBlocks)]{};
    float blockSum = 0.0f;
    float totalSum = 0.0f;
    float windowMs = 0.0f;
    int32_t sampleIndex = 0;
    int32_t blockIndex = 0;
    int32_t numBlocks = MaxBlocks;
    int32_t blockLength = 48;

    Mono<float> process(Mono<float> in) override
    {
        accumulate(in.value);
        return {reading()};
    }

    // The sums alone, for an owner that reads less often than it feeds.
    void accumulate(float x) noexcept
    {
        Run run = begin();
        step(run, x);
        end(run);
    }

    // The running sums and indices, held by the caller over a run of samples
    // so they stay in registers: begin(), step() per sample, end().
    struct Run
    {
        float blockSum;
        float totalSum;
        int32_t sampleIndex;
        int32_t blockIndex;
    };

    Run begin() const noexcept { return {blockSum, totalSum, sampleIndex, blockIndex}; }

    void step(Run& run, float x) noexcept
    {
        const float s = square(x);
        run.blockSum += s - squares[run.sampleIndex];
        squares[run.sampleIndex] = s;
        run.sampleIndex += 1;
        if (run.sampleIndex >= blockLength)
            endBlock(run);
    }

    // The squares of n frames' left samples for `left` and right samples for
    // `right`, each staying inside its current block from `leftFrom` and
    // `rightFrom` on, and what each adds to its block sum, apart from the sums
    // themselves so they vectorise; the caller adds the changes in order. One
    // pass over the frames serves both channels.
    static void squareChanges(LongRmsSensorMono& left, LongRmsSensorMono& right,
                              const Stereo<float>* frames, int32_t n, int32_t leftFrom,
                              int32_t rightFrom, float* leftChanges, float* rightChanges) noexcept
    {
        float* const leftRing = left.squares + leftFrom;
        float* const rightRing = right.squares + rightFrom;
        for (int32_t i = 0; i < n; ++i)
        {
            const float l = square(frames[i].left), r = square(frames[i].right);
            leftChanges[i] = l - leftRing[i];
            leftRing[i] = l;
            rightChanges[i] = r - rightRing[i];
            rightRing[i] = r;
        }
    }

    // Hands a completed block on to the window sum: the step after the last
    // sample of a block.
    void endBlock(Run& run) noexcept
    {
        run.sampleIndex = 0;
        run.totalSum += run.blockSum - blockSums[run.blockIndex];
        blockSums[run.blockIndex] = run.blockSum;
        run.blockIndex = run.blockIndex + 1 < numBlocks ? run.blockIndex + 1 : 0;
        // An infinite square (a sample beyond 1.8e19) turns the running
        // sums NaN once it leaves the ring, and they would stay NaN for
        // good, the meter reading silence from then on; such a sensor
        // starts again empty.
        if (run.totalSum != run.totalSum)
        {
            clear();
            run = begin();
        }
    }

    void end(const Run& run) noexcept
    {
        blockSum = run.blockSum;
        totalSum = run.totalSum;
        sampleIndex = run.sampleIndex;
        blockIndex = run.blockIndex;
    }

    // A new window clears the history. Windows are limited to 1..MaxBlocks so
    // the ring holds them and the mean never divides by zero.
    void update() override
    {
        const float window =
            windowMs >= 1.0f ? (windowMs <= float(MaxBlocks) ? windowMs : float(MaxBlocks)) : 1.0f;
        if (window == static_cast<float>(numBlocks))
            return;
        numBlocks = static_cast<int32_t>(window);
        clear();
    }

    // Keeps the sums. A block is limited to 1..MaxBlockLength samples: above
    // MaxBlockLength kHz the window shortens in proportion, but the reading
    // stays a true RMS of it.
    void reset(float newSampleRate) override
    {
        sampleRate = newSampleRate;
        const double perMs = static_cast<double>(newSampleRate) / 1000.0;
        blockLength = perMs >= 1.0 ? (perMs <= double(MaxBlockLength) ? static_cast<int32_t>(perMs)
                                                                      : int32_t(MaxBlockLength))
                                   : 1;
        update();
    }

    void clear() noexcept
    {
        sampleIndex = 0;
        blockIndex = 0;
        for (float& s : squares)
            s = 0.0f;
        for (float& s : blockSums)
            s = 0.0f;
        blockSum = 0.0f;
        totalSum = 0.0f;
    }

    // Twice the mean square, so a full-scale sine reads 1.0. A sum that has
    // drifted below zero reads 0, as does anything below the square root's floor.
    float reading() const
    {
        const float meanSquare =
            (totalSum + totalSum) / static_cast<float>(blockLength * numBlocks);
        const float r = ZelFx::sqrt(meanSquare);
        return r != r ? 0.0f : r;
    }

private:
    // A NaN sample counts as silence.
    static float square(float x) noexcept
    {
        const float s = x * x;
        return s != s ? 0.0f : s;
    }
};

template <int MaxBlocks, int MaxBlockLength>
class LongRmsSensorStereo final
    : public StereoComponent<float, LongRmsSensorMono<MaxBlocks, MaxBlockLength>>
{
public:
    using Channel = LongRmsSensorMono<MaxBlocks, MaxBlockLength>;

    float windowMs = 0.0f;

    void update() override
    {
        this->left.windowMs = windowMs;
        this->right.windowMs = windowMs;
        this->left.Channel::update();
        this->right.Channel::update();
    }

    void accumulate(Stereo<float> in) noexcept
    {
        this->left.accumulate(in.left);
        this->right.accumulate(in.right);
    }

    // Feeds two sensors count frames each, with the same sums as
    // accumulate() frame by frame. The run goes in stretches that end where
    // any of the four channels completes a block; within one the squares are
    // taken side by side and the four running sums advance together, each
    // still one sample after another.
    static void accumulate(LongRmsSensorStereo& a, const Stereo<float>* aFrames,
                           LongRmsSensorStereo& b, const Stereo<float>* bFrames, int count) noexcept
    {
        constexpr int32_t stretch = 64;
        Channel* const channels[4] = {&a.left, &a.right, &b.left, &b.right};
        typename Channel::Run runs[4];
        for (int c = 0; c < 4; ++c)
            runs[c] = channels[c]->begin();
        float changes[4][stretch];
        for (int32_t done = 0; done < count;)
        {
            int32_t n = count - done < stretch ? count - done : stretch;
            for (int c = 0; c < 4; ++c)
            {
                // After a new rate a block may already be past its length:
                // its next sample completes it.
                const int32_t room = channels[c]->blockLength - runs[c].sampleIndex;
                n = room < 1 ? 1 : (room < n ? room : n);
            }
            Channel::squareChanges(a.left, a.right, aFrames + done, n, runs[0].sampleIndex,
                                   runs[1].sampleIndex, changes[0], changes[1]);
            Channel::squareChanges(b.left, b.right, bFrames + done, n, runs[2].sampleIndex,
                                   runs[3].sampleIndex, changes[2], changes[3]);
            float sums[4] = {runs[0].blockSum, runs[1].blockSum, runs[2].blockSum,
                             runs[3].blockSum};
            for (int32_t i = 0; i < n; ++i)
                for (int c = 0; c < 4; ++c)
                    sums[c] += changes[c][i];
            for (int c = 0; c < 4; ++c)
            {
                runs[c].blockSum = sums[c];
                runs[c].sampleIndex += n;
                if (runs[c].sampleIndex >= channels[c]->blockLength)
                    channels[c]->endBlock(runs[c]);
            }
            done += n;
        }
        for (int c = 0; c < 4; ++c)
            channels[c]->end(runs[c]);
    }

    // Read from another thread while process runs; a torn reading only
    // affects the display.
    Stereo<float> getRms() const { return {this->left.reading(), this->right.reading()}; }
};

// Peak envelope: instant attack, exponential release to e^-2.2 of a peak in
// releaseMs milliseconds.
class PeakSensorMono : public ComponentBase<float>
{
public:
    float releaseMs = 0.0f;
    float releaseCoeff = 0.0f;
    float envelope = 0.0f;

    float process(float x) override
    {
        const float a = std::fabs(x);
        float e = exactFma(releaseCoeff, envelope, (1.0f - releaseCoeff) * a);
        if (e < a)
            e = a;
        if (!std::isfinite(e))
            e = 0.0f;
        envelope = e;
        return e;
    }

    void update() override
    {
        releaseCoeff =
            static_cast<float>(ZelFx::exp(-2200.0 / static_cast<double>(sampleRate * releaseMs)));
    }

    // Clears the envelope only; a derived hold history survives.
    void reset(float newSampleRate) override
    {
        sampleRate = newSampleRate;
        releaseCoeff = 0.0f;
        envelope = 0.0f;
        update();
    }
};

// The envelope's peak, held for holdMs and then following the envelope as it
// was holdMs earlier, until a new peak reaches it.
template <int HistoryLength> class PeakHoldSensorMono final : public PeakSensorMono
{
public:
    float history[static_cast<size_t>(HistoryLength)]{};
    float holdMs = 0.0f;
    float heldPeak = 0.0f;
    int32_t writeIndex = 0;
    int32_t holdSamples = 0;
    int32_t holdCount = 0;

    float process(float x) override
    {
        const float e = PeakSensorMono::process(x);
        history[writeIndex] = e;
        writeIndex = writeIndex + 1 < HistoryLength ? writeIndex + 1 : 0;
        if (e >= heldPeak)
        {
            heldPeak = e;
            holdCount = 0;
        }
        else if (holdCount < holdSamples)
            holdCount += 1;
        else
        {
            const int32_t past = writeIndex - 1 - holdSamples;
            heldPeak = history[past < 0 ? past + HistoryLength : past];
        }
        return heldPeak;
    }

    // The hold reaches at most one sample short of the ring; a negative or NaN
    // hold is no hold.
    void update() override
    {
        const double samples = static_cast<double>(holdMs * sampleRate) / 1000.0;
        holdSamples = samples >= 0.0
                          ? (samples < double(HistoryLength - 1) ? static_cast<int32_t>(samples)
                                                                 : int32_t(HistoryLength - 1))
                          : 0;
        PeakSensorMono::update();
    }
};

} // namespace ZelFx
