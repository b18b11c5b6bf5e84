#include "ProcessorFixture.h"

#include <algorithm>
#include <complex>
#include <limits>
#include <thread>

namespace
{

// Least-squares residual of `output` against `input` delayed by `lag` samples
// and scaled by the best gain, relative to the signal energy.
double residualAtLag(const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                     int lag, int from)
{
    double cross = 0.0, energy = 0.0, outEnergy = 0.0;
    for (int i = from; i < output.getNumSamples(); ++i)
    {
        const double x = input.getSample(0, i - lag), y = output.getSample(0, i);
        cross += x * y;
        energy += x * x;
        outEnergy += y * y;
    }
    const double gain = cross / energy;
    return (outEnergy - gain * cross) / outEnergy;
}

// Amplitude of the component at `cycles` per sample in x[from, to), by a
// least-squares fit of a sine and a cosine, exact for any window length.
double amplitudeAt(const float* x, int from, int to, double cycles)
{
    double ss = 0.0, cc = 0.0, sc = 0.0, xs = 0.0, xc = 0.0;
    for (int i = from; i < to; ++i)
    {
        const double w = 2.0 * juce::MathConstants<double>::pi * cycles * i;
        const double s = std::sin(w), c = std::cos(w);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += x[i] * s;
        xc += x[i] * c;
    }
    const double det = ss * cc - sc * sc;
    return std::hypot((xs * cc - xc * sc) / det, (xc * ss - xs * sc) / det);
}

// A converter's low-pass at `frequency`, in dB, from its table at the high rate.
double lowPassDb(const ZelFx::Src::Design& c, double frequency)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * frequency / c.highRate;
    std::complex<double> h{};
    for (int64_t j = 0; j < c.numTaps; ++j)
        h += static_cast<double>(c.coeffs[j]) * std::polar(1.0, -w * static_cast<double>(j));
    return 20.0 * std::log10(std::abs(h));
}

} // namespace

struct OversamplingTest : ProcessorTest
{
    void choose(int item) { chooseOversampling(item); }
};

TEST_F(OversamplingTest, EachChoiceReportsItsLatencyAndRunsTheEffectFaster)
{
    struct Case
    {
        int item;
        int latency;
        float effectRate;
    } cases[] = {{1, 22, 96000.0f}, {2, 22, 192000.0f}, {3, 22, 384000.0f}, {0, 0, 48000.0f}};
    for (const auto& c : cases)
    {
        choose(c.item);
        EXPECT_EQ(ProcessorInside::requestedChoice(*processor), c.item + 1);
        EXPECT_EQ(ProcessorInside::converter(*processor).design.choice, c.item + 1);
        EXPECT_EQ(processor->getLatencySamples(), c.latency) << c.item;
        EXPECT_EQ(ProcessorInside::effect(*processor).sampleRate, c.effectRate) << c.item;
    }
}

// The oversampled path is the input delayed by exactly the reported latency:
// with the effect bypassed the residual at that lag is the filters' pass-band
// error alone (below -60 dB), one sample either side it is far larger.
TEST_F(OversamplingTest, OutputIsDelayedByExactlyTheReportedLatency)
{
    set("Bypass", 1.0f);
    for (int item : {1, 2, 3})
    {
        choose(item);
        const int latency = processor->getLatencySamples();
        ASSERT_EQ(latency, 22);
        auto buffer = sine(1000.0f, 0.5f, 8192);
        const auto input = buffer;
        processor->processBlock(buffer, midi);
        EXPECT_LT(residualAtLag(input, buffer, latency, 1024), 1e-6) << item;
        EXPECT_GT(residualAtLag(input, buffer, latency - 1, 1024), 1e-3) << item;
        EXPECT_GT(residualAtLag(input, buffer, latency + 1, 1024), 1e-3) << item;
    }
}

// The effect takes its oversampled frames in runs, with the results of
// running it frame by frame between the filters.
TEST_P(VectorBuildTest, RunsMatchTheEffectFrameByFrame)
{
    for (int item : {1, 2, 3, 0})
        expectFrameByFrame(item);
}

// Up to 18 kHz at 48 kHz the pass band is flat within a fraction of a decibel.
TEST_F(OversamplingTest, PassBandIsFlatTo18Kilohertz)
{
    set("Bypass", 1.0f);
    for (int item : {1, 3})
        for (float frequency : {50.0f, 1000.0f, 5000.0f, 10000.0f, 15000.0f, 18000.0f})
        {
            choose(item);
            auto buffer = sine(frequency, 0.5f, 9600);
            processor->processBlock(buffer, midi);
            const float peak = buffer.getMagnitude(0, 4800, 4800);
            EXPECT_NEAR(juce::Decibels::gainToDecibels(peak / 0.5f), 0.0f, 0.2f)
                << item << " " << frequency;
        }
}

TEST_F(OversamplingTest, RestoreAppliesTheSavedChoice)
{
    for (int item : {2, 0, 3})
    {
        auto xml = processor->editorPort().parameterTree().copyState().createXml();
        xml->getChildByAttribute("id", "Oversampling")->setAttribute("value", item);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary(*xml, block);
        restore(block);
        EXPECT_EQ(ProcessorInside::converter(*processor).design.choice, item + 1);
        EXPECT_EQ(ProcessorInside::converter(*processor).design.factor, item == 0 ? 1 : 1 << item);
        EXPECT_EQ(ProcessorInside::effect(*processor).sampleRate,
                  48000.0f * static_cast<float>(1 << item));
    }
}

// At a new rate the choice is designed again, from empty histories.
TEST_F(OversamplingTest, ANewRateDesignsTheChoiceAfresh)
{
    choose(2);
    auto buffer = sine(1000.0f, 0.5f, 512);
    processor->processBlock(buffer, midi);
    processor->prepareToPlay(2.0 * rate, 512);
    EXPECT_EQ(ProcessorInside::converter(*processor).design.choice, 3);
    EXPECT_EQ(ProcessorInside::converter(*processor).design.hostRate, 2.0f * rate);
    EXPECT_EQ(ProcessorInside::converter(*processor).upIndex, 0);
    EXPECT_EQ(ProcessorInside::converter(*processor).downIndex, 0);
    for (const auto& frame : ProcessorInside::converter(*processor).upHistory)
        ASSERT_EQ(frame, (ZelFx::Stereo<float>{}));
}

TEST_F(OversamplingTest, PrepareAtTheSameRateKeepsTheHistories)
{
    choose(1);
    auto buffer = sine(1000.0f, 0.5f, 100);
    processor->processBlock(buffer, midi);
    const auto index = ProcessorInside::converter(*processor).upIndex;
    const auto frame = ProcessorInside::converter(*processor).upHistory[index + 191];
    processor->prepareToPlay(rate, 512);
    EXPECT_EQ(ProcessorInside::converter(*processor).upIndex, index);
    EXPECT_EQ(ProcessorInside::converter(*processor).upHistory[index + 191], frame);
}

// Every choice at every host rate keeps the level of a tone low in the band
// and of one near its top, 0.35 of the rate (at most 16.8 kHz, where the
// 48 kHz design is flat), with its 22 samples of latency; and the filter
// rejects that tone's image, at the rate minus the tone, as far as at 48 kHz.
// 44.1 kHz keeps the table it has always had, its band edge a bin higher.
TEST_F(OversamplingTest, EveryHostRateKeepsTheLevelAndRejectsImages)
{
    set("Bypass", 1.0f);
    constexpr double top48 = 0.35 * 48000.0;
    double image48[4] = {};
    for (int item : {1, 2, 3})
    {
        image48[item] = lowPassDb(ZelFx::Src::designFor(item + 1, 48000.0f), 48000.0 - top48);
    }
    for (double hostRate : {8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 96000.0})
        for (int item : {0, 1, 2, 3})
        {
            SCOPED_TRACE(testing::Message() << hostRate << " Hz, item " << item);
            processor->prepareToPlay(hostRate, 512);
            choose(item);
            EXPECT_EQ(processor->getLatencySamples(), item == 0 ? 0 : 22);
            const double top = std::min(0.35 * hostRate, 16800.0);
            for (double frequency : {500.0, top})
            {
                constexpr int settle = 1024, length = 8192;
                const double cycles = frequency / hostRate;
                juce::AudioBuffer<float> buffer(2, settle + length);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < settle + length; ++i)
                        buffer.setSample(
                            ch, i,
                            0.25f * static_cast<float>(std::sin(
                                        2.0 * juce::MathConstants<double>::pi * cycles * i)));
                const auto input = buffer;
                processor->processBlock(buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                {
                    const double gain =
                        amplitudeAt(buffer.getReadPointer(ch), settle, settle + length, cycles) /
                        amplitudeAt(input.getReadPointer(ch), settle, settle + length, cycles);
                    EXPECT_NEAR(20.0 * std::log10(gain), 0.0, 0.5) << frequency << " Hz";
                }
            }
            if (item > 0 && hostRate != 44100.0)
            {
                EXPECT_LE(lowPassDb(ProcessorInside::converter(*processor).design, hostRate - top),
                          image48[item] + 0.01);
            }
        }
}

// Hosts deliver parameter changes on the thread that plays, just before its
// block, and may play on a different worker thread each time: whether that
// thread played the last block or none, the change is only noted there. The
// message thread designs it, or a prepare does, and the next block plays it.
TEST_F(OversamplingTest, HostChoiceIsDesignedOnTheMessageThreadOrInPrepare)
{
    struct Case
    {
        bool playedBefore;
        bool byPrepare;
    } cases[] = {{true, false}, {false, false}, {false, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "played before " << c.playedBefore << ", by prepare " << c.byPrepare);
        processor->prepareToPlay(rate, 512);
        choose(0);
        std::thread host(
            [&]
            {
                if (c.playedBefore)
                    flush();
                set("Oversampling", 2.0f);
            });
        host.join();
        flush();
        EXPECT_EQ(ProcessorInside::converter(*processor).design.factor, 1);
        if (c.byPrepare)
            processor->prepareToPlay(96000.0, 512);
        else
            awaitOversampling(2);
        EXPECT_EQ(ProcessorInside::converter(*processor).design.factor, 4);
        EXPECT_EQ(processor->getLatencySamples(), 22);
        EXPECT_EQ(ProcessorInside::effect(*processor).sampleRate,
                  (c.byPrepare ? 96000.0f : 48000.0f) * 4.0f);
    }
}

// Finite samples near the float limit overflow the filters' sums, oversampled
// one is enough, at the host rate two in a row. The block they come in may lose
// its sound, but the next plays as from a fresh start, at every choice.
TEST_F(OversamplingTest, AnOverflowingSampleSilencesNoMoreThanItsBlock)
{
    for (int item : {0, 1, 2, 3})
    {
        SCOPED_TRACE(item);
        remake();
        choose(item);
        auto expected = sine(997.0f, 0.5f, 512);
        const auto input = expected;
        processor->processBlock(expected, midi);

        auto spike = input;
        for (int i : {100, 101})
        {
            spike.setSample(0, i, 3.4e38f);
            spike.setSample(1, i, -3.4e38f);
        }
        processor->processBlock(spike, midi);
        auto buffer = input;
        processor->processBlock(buffer, midi);
        expectSame(buffer, expected);
    }
}

// The meters' sensors run at the host rate: a full-scale sine reads 1.0 at the
// input and output, and an oversampling change leaves their readings as they were.
TEST_F(OversamplingTest, MeterSensorsReadTheHostRateSignal)
{
    set("Bypass", 1.0f);
    auto buffer = sine(1000.0f, 1.0f, 24000);
    processor->processBlock(buffer, midi);
    EXPECT_NEAR(processor->editorPort().rms(ZelFx::MeterRole::input).left, 1.0f, 2e-3f);
    EXPECT_NEAR(processor->editorPort().rms(ZelFx::MeterRole::input).right, 1.0f, 2e-3f);
    EXPECT_NEAR(processor->editorPort().rms(ZelFx::MeterRole::output).left, 1.0f, 2e-3f);

    // A new design, faded in while the sine plays on, leaves the input
    // sensor reading as one that heard the sine throughout.
    const auto& sensor = ProcessorInside::effect(*processor).inputSensor;
    auto alone = std::make_unique<ZelFx::LongRmsSensorStereo<250, 192>>();
    alone->windowMs = ZelFx::Plugin::meterWindowMs;
    alone->reset(static_cast<float>(rate));
    const auto hear = [&](const juce::AudioBuffer<float>& block)
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
            alone->accumulate({block.getSample(0, i), block.getSample(1, i)});
    };
    hear(buffer);
    set("Oversampling", 2.0f);
    runTimer();
    for (int block = 0; block < 50; ++block)
    {
        auto part = sine(1000.0f, 1.0f, 512);
        hear(part);
        processor->processBlock(part, midi);
    }
    EXPECT_EQ(ProcessorInside::converter(*processor).design.choice, 3);
    EXPECT_EQ(sensor.left.totalSum, alone->left.totalSum);
    EXPECT_EQ(sensor.left.blockSum, alone->left.blockSum);
    EXPECT_EQ(sensor.getRms(), alone->getRms());
}

// Non-finite input reaches the input sensor as it came, counted as silence,
// while the effect gets zeros.
TEST_F(OversamplingTest, NonFiniteInputIsSilenceToTheInputMeter)
{
    juce::AudioBuffer<float> buffer(2, 24000);
    for (int i = 0; i < 24000; ++i)
    {
        buffer.setSample(0, i, std::numeric_limits<float>::quiet_NaN());
        buffer.setSample(1, i, 0.0f);
    }
    processor->processBlock(buffer, midi);
    EXPECT_EQ(processor->editorPort().rms(ZelFx::MeterRole::input).left, 0.0f);
    EXPECT_EQ(buffer.getSample(0, 100), 0.0f);
}
