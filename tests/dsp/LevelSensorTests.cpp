/*
 * Drives a windowed RMS meter and a peak-hold meter with known signals and compares their readings
 * and internal state with worked-out values. The RMS reading is the root of twice the mean square,
 * so a full-scale sine reads 1, and it moves only when a block of samples is complete. The helpers
 * set the times first and then call reset(rate), which turns them into sample and block counts;
 * later changes go through update(). Frames can be fed one at a time or in runs for two sensors at
 * once, and both ways must leave identical sums.
 */
#include "fx/dsp/LevelSensors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
using ZelFx::Mono;
using ZelFx::Stereo;
using Rms = ZelFx::LongRmsSensorMono<250, 192>;
using StereoRms = ZelFx::LongRmsSensorStereo<250, 192>;
using Hold = ZelFx::PeakHoldSensorMono<153600>;

constexpr double pi = 3.14159265358979323846;
constexpr float qnan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Sensors are large; tests keep them on the heap as their owners do inside bigger objects.
template <typename Sensor> std::unique_ptr<Sensor> rmsSensor(float windowMs, float rate)
{
    auto s = std::make_unique<Sensor>();
    // The window must be set before reset(), which works out numBlocks and blockLength: 10 ms at
    // 48 kHz gives 10 blocks of 48 samples.
    s->windowMs = windowMs;
    s->reset(rate);
    return s;
}

std::unique_ptr<Hold> holdSensor(float holdMs, float releaseMs, float rate)
{
    auto s = std::make_unique<Hold>();
    // Both times go in before reset(), which derives holdSamples and releaseCoeff from them.
    s->holdMs = holdMs;
    s->releaseMs = releaseMs;
    s->reset(rate);
    return s;
}

float sine(double frequency, double rate, int i)
{
    // The phase is worked out in double from the index, so no error builds up over long runs.
    return static_cast<float>(std::sin(2.0 * pi * frequency * i / rate));
}
} // namespace

// Every block of these sines holds whole periods with a sum of squares of 24,
// so after b of the 10 blocks the reading is sqrt(2 * 24 b / 480).
TEST(LongRmsSensor, FullScaleSineReadsOneInMillisecondSteps)
{
    for (double frequency : {1000.0, 3000.0, 12000.0})
    {
        SCOPED_TRACE(testing::Message() << frequency << " Hz");
        const auto s = rmsSensor<Rms>(10.0f, 48000.0f);
        EXPECT_EQ(s->blockLength, 48);
        EXPECT_EQ(s->numBlocks, 10);
        float previous = 0.0f;
        // Thirty blocks are three windows, so old blocks have to leave the sum again for the
        // reading to stay at 1.
        for (int i = 0; i < 48 * 30; ++i)
        {
            const float r = s->process(Mono<float>{sine(frequency, 48000.0, i)}).value;
            const int blocks = (i + 1) / 48;
            // Float running sums over a few hundred squares.
            const double expected =
                (i + 1) % 48 ? previous : std::sqrt((blocks < 10 ? blocks : 10) / 10.0);
            // Within a block the reading must repeat exactly, hence the zero tolerance. At a
            // block's end it may step: sample 47 completes the first block and gives sqrt(1 / 10)
            // = 0.316, and sample 479 completes the tenth and gives 1.
            ASSERT_NEAR(r, expected, (i + 1) % 48 ? 0.0 : 1e-5) << "sample " << i;
            previous = r;
        }
    }
}

TEST(LongRmsSensor, QuietSignalsReadExactlyZero)
{
    // The two middle levels straddle the floor: 2.5e-4 squared and doubled is 1.25e-7, just enough
    // to be read as its root, 3.5355e-4.
    struct Case
    {
        float level;
        float reading;
    } cases[] = {{0.0f, 0.0f},
                 {2.4e-4f, 0.0f}, // twice the mean square 1.15e-7 is below the root's floor
                 {2.5e-4f, 3.5355339e-4f},
                 {1.0f, 1.4142135f}};
    for (const auto& c : cases)
    {
        const auto s = rmsSensor<Rms>(10.0f, 48000.0f);
        float r = -1.0f;
        for (int i = 0; i < 2000; ++i)
        {
            r = s->process(Mono<float>{c.level}).value;
            if (c.reading == 0.0f)
            {
                // A level below the floor has to read zero at each sample, also while the window
                // is still filling. The louder levels are judged only at the end, after the
                // 480-sample window is full.
                ASSERT_EQ(r, 0.0f) << c.level << ", sample " << i;
            }
        }
        EXPECT_NEAR(r, c.reading, c.reading * 1e-5f) << c.level;
    }
}

TEST(LongRmsSensor, NanCountsAsSilence)
{
    const auto s = rmsSensor<Rms>(10.0f, 48000.0f);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(s->process(Mono<float>{qnan}).value, 0.0f);
    float r = 0.0f;
    for (int i = 0; i < 1000; ++i)
        r = s->process(Mono<float>{i % 2 ? qnan : 1.0f}).value;
    // Half the samples at 1: twice a mean square of 0.5.
    EXPECT_NEAR(r, 1.0f, 1e-6f);
}

// A sample whose square overflows must not leave the meter dead: once the
// window has passed, a sine reads as it does in a fresh sensor, whether the
// sensor is fed a sample at a time or in runs.
TEST(LongRmsSensor, OverflowingSampleLeavesTheReadingAlive)
{
    // 3.4e38 is itself a finite float, but its square is not. An infinity let into a running sum
    // would turn into NaN when it is subtracted again, and no later sample could repair that.
    for (float huge : {3.4e38f, -3.4e38f, inf, -inf})
        for (bool runs : {false, true})
        {
            SCOPED_TRACE(testing::Message() << huge << (runs ? " in runs" : ""));
            auto s = rmsSensor<StereoRms>(10.0f, 48000.0f);
            auto fresh = rmsSensor<StereoRms>(10.0f, 48000.0f);
            std::vector<Stereo<float>> input(48 * 40);
            for (size_t i = 0; i < input.size(); ++i)
                input[i] = {sine(1000.0, 48000.0, static_cast<int>(i)), 0.5f};
            // The processor feeds its two sensors side by side.
            auto other = rmsSensor<StereoRms>(10.0f, 48000.0f);
            // The run form always takes two sensors, so other is fed the same frames as a
            // companion and its reading is not looked at.
            const auto feed = [&](StereoRms& sensor, const std::vector<Stereo<float>>& in)
            {
                if (runs)
                    StereoRms::accumulate(sensor, in.data(), *other, in.data(),
                                          static_cast<int>(in.size()));
                else
                    for (const auto& frame : in)
                        sensor.accumulate(frame);
            };
            // This extra frame puts the blocks of s one sample out of step with those of fresh.
            // The readings still agree because a window holds whole periods of the sine on the
            // left and a constant on the right.
            feed(*s, {{huge, huge}});
            feed(*s, input);
            feed(*fresh, input);
            const auto reading = s->getRms();
            EXPECT_NEAR(reading.left, fresh->getRms().left, 1e-5f);
            EXPECT_NEAR(reading.right, fresh->getRms().right, 1e-5f);
            // Guards against both sensors agreeing on a dead reading.
            EXPECT_GT(reading.left, 0.9f);
        }
}

bool sameBits(float a, float b)
{
    // Comparing bits tells 0.0 from -0.0 and accepts identical NaNs, which == would not.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void expectSameSums(const Rms& runs, const Rms& frames)
{
    // The whole arrays are compared, including entries beyond the current block length and block
    // count.
    ASSERT_EQ(std::memcmp(runs.squares, frames.squares, sizeof runs.squares), 0);
    ASSERT_EQ(std::memcmp(runs.blockSums, frames.blockSums, sizeof runs.blockSums), 0);
    ASSERT_TRUE(sameBits(runs.blockSum, frames.blockSum));
    ASSERT_TRUE(sameBits(runs.totalSum, frames.totalSum));
    ASSERT_EQ(runs.sampleIndex, frames.sampleIndex);
    ASSERT_EQ(runs.blockIndex, frames.blockIndex);
}

// Two sensors fed in runs hold the same rings, sums and indices, bit for bit,
// as when fed a frame at a time: runs of every length, the two sensors' blocks
// out of step, NaN and overflowing samples, new rates and windows between runs.
TEST(LongRmsSensorStereo, RunsGiveTheSumsOfFrameByFrame)
{
    // a and b are fed in runs, aFrames and bFrames frame by frame with the same samples. Each
    // setting change has to reach all four, or the pairs would drift apart for reasons other than
    // the feeding.
    auto a = rmsSensor<StereoRms>(3.0f, 48000.0f), b = rmsSensor<StereoRms>(3.0f, 48000.0f);
    auto aFrames = rmsSensor<StereoRms>(3.0f, 48000.0f),
         bFrames = rmsSensor<StereoRms>(3.0f, 48000.0f);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> level(-1.0f, 1.0f);
    std::uniform_int_distribution<int> length(0, 150), odd(0, 400);
    const float rates[] = {48000.0f, 44100.0f, 8000.0f, 384000.0f, 96000.0f};
    const float windows[] = {3.0f, 1.0f, 7.0f};
    const auto sample = [&]
    {
        const int kind = odd(random);
        // About one sample in 401 falls to each of the odd kinds. 2e19 is finite, but its square,
        // 4e38, is beyond the largest float, about 3.4e38.
        return kind == 0 ? qnan : kind == 1 ? 2e19f : kind == 2 ? -inf : level(random);
    };
    // The second sensor starts part of a block behind.
    for (int i = 0; i < 17; ++i)
    {
        const Stereo<float> f{sample(), sample()};
        b->accumulate(f);
        bFrames->accumulate(f);
    }
    for (size_t trial = 0; trial < 3000; ++trial)
    {
        // The rate index is trial / 400 modulo 5, so trial 399 sets 48 kHz again and trial 799
        // moves to 44.1 kHz. At trial 2799 the rate and the window both change, the rate first.
        if (trial % 400 == 399)
            for (StereoRms* s : {a.get(), b.get(), aFrames.get(), bFrames.get()})
                s->reset(rates[trial / 400 % std::size(rates)]);
        if (trial % 700 == 699)
            for (StereoRms* s : {a.get(), b.get(), aFrames.get(), bFrames.get()})
            {
                s->windowMs = windows[trial / 700 % std::size(windows)];
                s->update();
            }
        // Zero is a possible length, so empty runs are covered as well.
        const size_t n = static_cast<size_t>(length(random));
        std::vector<Stereo<float>> in(n), out(n);
        for (size_t i = 0; i < n; ++i)
        {
            in[i] = {sample(), sample()};
            out[i] = {sample(), sample()};
        }
        StereoRms::accumulate(*a, in.data(), *b, out.data(), static_cast<int>(n));
        for (size_t i = 0; i < n; ++i)
        {
            aFrames->accumulate(in[i]);
            bFrames->accumulate(out[i]);
        }
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        expectSameSums(a->left, aFrames->left);
        expectSameSums(a->right, aFrames->right);
        expectSameSums(b->left, bFrames->left);
        expectSameSums(b->right, bFrames->right);
        // A failed ASSERT in expectSameSums returns only from that helper, so the loop has to stop
        // here itself; otherwise the later trials would repeat the failure.
        if (HasFatalFailure())
            return;
    }
}

TEST(LongRmsSensor, NewRateKeepsTheSumsAndNewWindowClearsThem)
{
    const auto s = rmsSensor<Rms>(10.0f, 48000.0f);
    // 500 samples are ten full blocks and 20 samples of the next, so there is an unfinished block
    // for the new rate to keep.
    for (int i = 0; i < 500; ++i)
        s->process(Mono<float>{sine(1000.0, 48000.0, i)});
    const Rms before = *s;

    s->reset(96000.0f);
    EXPECT_EQ(s->blockLength, 96);
    EXPECT_EQ(s->numBlocks, 10);
    EXPECT_EQ(s->blockSum, before.blockSum);
    EXPECT_EQ(s->totalSum, before.totalSum);
    EXPECT_EQ(s->sampleIndex, before.sampleIndex);
    EXPECT_EQ(s->blockIndex, before.blockIndex);
    for (int i = 0; i < 192; ++i)
        EXPECT_EQ(s->squares[i], before.squares[i]);

    // A different number of blocks starts the sums and indices afresh, where the rate change above
    // altered only the block length.
    s->windowMs = 20.0f;
    s->update();
    EXPECT_EQ(s->numBlocks, 20);
    EXPECT_EQ(s->blockSum, 0.0f);
    EXPECT_EQ(s->totalSum, 0.0f);
    EXPECT_EQ(s->sampleIndex, 0);
    EXPECT_EQ(s->blockIndex, 0);
    for (int i = 0; i < 250; ++i)
        EXPECT_EQ(s->blockSums[i], 0.0f);
}

// Windows and rates beyond the rings are limited to them; a constant 1 then
// still reads sqrt 2 once the window has passed.
TEST(LongRmsSensor, WindowsAndRatesStayInsideTheRings)
{
    // The block count stays within 1 to 250 and the block length within 1 to 192. NaN goes to the
    // lower limit in both; at 384 kHz a millisecond would need 384 samples and is cut to 192, and
    // at 500 Hz half a sample becomes 1.
    struct Case
    {
        float windowMs;
        float rate;
        int32_t numBlocks;
        int32_t blockLength;
    } cases[] = {
        {0.0f, 48000.0f, 1, 48},       {-5.0f, 48000.0f, 1, 48},     {qnan, 48000.0f, 1, 48},
        {0.5f, 48000.0f, 1, 48},       {1000.0f, 48000.0f, 250, 48}, {inf, 48000.0f, 250, 48},
        {250.0f, 192000.0f, 250, 192}, {10.0f, 384000.0f, 10, 192},  {250.0f, 384000.0f, 250, 192},
        {10.0f, 500.0f, 10, 1},        {10.0f, 0.0f, 10, 1},         {10.0f, qnan, 10, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.windowMs << " ms at " << c.rate << " Hz");
        const auto s = rmsSensor<Rms>(c.windowMs, c.rate);
        EXPECT_EQ(s->numBlocks, c.numBlocks);
        EXPECT_EQ(s->blockLength, c.blockLength);
        const int window = c.numBlocks * c.blockLength;
        float r = 0.0f;
        // Two windows fill the block ring and go round it once more; the 7 extra samples end the
        // run inside a block wherever a block is longer than that.
        for (int i = 0; i < 2 * window + 7; ++i)
            r = s->process(Mono<float>{1.0f}).value;
        EXPECT_NEAR(r, 1.4142135f, 1e-5f);
        // Updating again with the same out-of-range window keeps the history.
        s->update();
        EXPECT_NEAR(s->reading(), 1.4142135f, 1e-5f);
    }
}

TEST(LongRmsSensor, FullScaleSineReadsOneAt384kHz)
{
    // With blocks limited to 192 samples, the ten blocks cover 1920 samples, which is 5 ms at this
    // rate.
    const auto s = rmsSensor<Rms>(10.0f, 384000.0f);
    float r = 0.0f;
    // 2000 Hz: one period per 192-sample block.
    for (int i = 0; i < 192 * 20; ++i)
        r = s->process(Mono<float>{sine(2000.0, 384000.0, i)}).value;
    EXPECT_NEAR(r, 1.0f, 1e-5f);
}

TEST(LongRmsSensorStereo, ChannelsAreIndependentAndGetRmsMatchesProcess)
{
    const auto s = rmsSensor<StereoRms>(10.0f, 48000.0f);
    EXPECT_EQ(s->left.numBlocks, 10);
    EXPECT_EQ(s->right.numBlocks, 10);
    Stereo<float> r{};
    for (int i = 0; i < 1000; ++i)
    {
        r = s->process({sine(1000.0, 48000.0, i), i % 3 ? 0.0f : qnan});
        // getRms() must return exactly what process() just returned, so reading the meter does not
        // advance it.
        ASSERT_EQ(s->getRms(), r);
    }
    EXPECT_NEAR(r.left, 1.0f, 1e-5f);
    EXPECT_EQ(r.right, 0.0f);
}

TEST(PeakHoldSensor, ReleaseCoefficient)
{
    const auto s = holdSensor(100.0f, 250.0f, 48000.0f);
    // The divisor is 250 ms * 48000 Hz = 12000000, and 2200 is 2.2 times the 1000 ms in a second.
    // Multiplying by the coefficient for the 12000 samples of the release time therefore gives
    // exp(-2.2), about 0.11.
    EXPECT_EQ(s->releaseCoeff, static_cast<float>(std::exp(-2200.0 / 12000000.0)));
    EXPECT_NEAR(s->releaseCoeff, 0.9998167f, 1e-7f);
    EXPECT_EQ(s->holdSamples, 4800);
}

// After an impulse the peak is held for holdSamples samples and then follows
// the envelope as it was holdSamples earlier.
TEST(PeakHoldSensor, HoldsThenFollowsTheDelayedEnvelope)
{
    // Negative and NaN times hold for 0 samples, and the longest hold is 153599, one below the
    // template size. 399.997 ms at 384 kHz is 153598.8 samples and is cut to 153598, while 400 ms
    // would be 153600 and is limited.
    struct Case
    {
        float holdMs;
        float rate;
        int32_t holdSamples;
    } cases[] = {{100.0f, 48000.0f, 4800},    {0.0f, 48000.0f, 0},
                 {-5.0f, 48000.0f, 0},        {qnan, 48000.0f, 0},
                 {1.0e6f, 48000.0f, 153599},  {1000.0f, 384000.0f, 153599},
                 {400.0f, 384000.0f, 153599}, {399.997f, 384000.0f, 153598}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.holdMs << " ms at " << c.rate << " Hz");
        const auto s = holdSensor(c.holdMs, 250.0f, c.rate);
        ASSERT_EQ(s->holdSamples, c.holdSamples);
        const int count = c.holdSamples + 20000;
        std::vector<float> envelope(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
        {
            const float held = s->process(i == 0 ? 1.0f : 0.0f);
            envelope[static_cast<size_t>(i)] = s->envelope;
            // With a hold of 4800, sample 4800 still reads 1 and sample 4801 reads envelope[1],
            // about 0.9998. With a hold of 0 the output is the envelope itself from the start.
            if (i <= c.holdSamples)
                ASSERT_EQ(held, 1.0f) << "sample " << i;
            else
                ASSERT_EQ(held, envelope[static_cast<size_t>(i - c.holdSamples)]) << "sample " << i;
        }
    }
}

TEST(PeakHoldSensor, EnvelopeFallsToEMinus2Point2InTheReleaseTime)
{
    const auto s = holdSensor(100.0f, 250.0f, 48000.0f);
    s->process(1.0f);
    for (int i = 0; i < 12000; ++i)
        s->process(0.0f);
    // 12000 float multiplications by the coefficient.
    EXPECT_NEAR(s->envelope, std::exp(-2.2), 1e-4);

    // At this point the output trails the envelope by 4800 samples, so it stands near exp(-1.32),
    // about 0.27. Unlike the envelope, it has to survive the reset to the new rate.
    const float held = s->heldPeak;
    s->reset(96000.0f);
    EXPECT_EQ(s->envelope, 0.0f);
    EXPECT_EQ(s->heldPeak, held);
    EXPECT_EQ(s->holdSamples, 9600);
    EXPECT_NEAR(s->releaseCoeff, static_cast<float>(std::exp(-2200.0 / 24000000.0)), 1e-7f);
}

TEST(PeakHoldSensor, NonFiniteInputIsSilence)
{
    for (float x : {qnan, inf, -inf})
    {
        const auto s = holdSensor(100.0f, 250.0f, 48000.0f);
        s->process(0.5f);
        // The earlier 0.5 is still inside its hold, so the output does not move. The envelope goes
        // straight to 0 instead of releasing slowly from 0.5.
        EXPECT_EQ(s->process(x), 0.5f) << x;
        EXPECT_EQ(s->envelope, 0.0f) << x;
    }
}
