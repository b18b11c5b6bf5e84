#include "ProcessorFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace
{

// Every rate a host may run at, in an order where each prepare moves far from
// the one before, and no two neighbours are the same.
constexpr double hostRates[] = {8000.0,   384000.0, 11025.0, 352800.0, 16000.0, 192000.0, 22050.0,
                                176400.0, 32000.0,  96000.0, 44100.0,  88200.0, 48000.0};
// The block sizes hosts use, from single frames to a large offline buffer;
// 31, 64 and 4097 split the processor's and the converter's chunks unevenly.
constexpr int fixedSizes[] = {1, 2, 3, 31, 64, 512, 4097, 8192};
// The block sizes each rate is prepared for, so larger blocks than prepared come often.
constexpr int preparedSizes[] = {64, 480, 512, 1024, 256};

constexpr float toneAmplitude = 0.25118864f; // -12 dBFS
// Off every rate's grid, and low enough to be well inside the pass band at 8 kHz.
constexpr double toneFrequency = 997.0;

// Settings at which each product plays its input unchanged: Ruvex's hard curve
// is the identity below its ceiling without drive, Pelamo is flat at tilt 0.
// Each applies where the product has the parameter.
const std::pair<const char*, float> transparentSettings[] = {
    {"Bypass", 0.0f},
    {"Drive", 0.0f},
    {"LPF_enable", 0.0f},
    {"rb:Mode:Third_antialias", 0.0f},
    {"rb:Mode:Fifth_antialias", 0.0f},
    {"rb:Mode:Third", 0.0f},
    {"rb:Mode:Fifth", 0.0f},
    {"rb:Mode:Alt1", 0.0f},
    {"rb:Mode:Hard", 1.0f},
    {"Tilt", 0.0f},
};

struct Played
{
    bool finite = true;
    float inputPeak = 0.0f;
    float outputPeak = 0.0f;
};

} // namespace

// The real processor as hosts drive it: every host rate, every oversampling
// choice, blocks of every size, knobs turned between blocks, prepares at
// other rates. Under AddressSanitizer this also checks that no block size or
// rate makes it read or write outside its buffers.
struct HostConditionsTest : ProcessorTest
{
    std::mt19937 random{9};
    double hostRate = rate;
    int64_t toneFrame = 0;
    std::vector<int> sizes;
    size_t nextSize = 0;

    void prepare(double newRate, int block)
    {
        hostRate = newRate;
        processor->prepareToPlay(newRate, block);
        sizes.assign(std::begin(fixedSizes), std::end(fixedSizes));
        sizes.push_back(0);
        sizes.push_back(2 * block + 1);
        std::uniform_int_distribution<int> any(0, 700);
        for (int i = 0; i < 4; ++i)
            sizes.push_back(any(random));
        nextSize = 0;
    }

    juce::String choiceText(int item)
    {
        return static_cast<juce::AudioParameterChoice&>(parameter("Oversampling")).choices[item];
    }

    void makeTransparent()
    {
        for (const auto& [id, value] : transparentSettings)
            if (processor->parameter(id) != nullptr)
                set(id, value);
    }

    // Every parameter but the oversampling choice, anywhere in its range, as
    // host automation moves them.
    void turnEverything()
    {
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (auto* p : processor->getParameters())
            if (static_cast<juce::RangedAudioParameter*>(p)->getParameterID() != "Oversampling")
                p->setValueNotifyingHost(unit(random));
    }

    // Plays `frames` frames of the tone in blocks of the sizes in turn,
    // turning the knobs before a third of the blocks when `turning`.
    Played play(int frames, bool turning)
    {
        Played played;
        std::bernoulli_distribution turnNow(1.0 / 3.0);
        const double step = 2.0 * juce::MathConstants<double>::pi * toneFrequency / hostRate;
        for (int done = 0; done < frames;)
        {
            const int length = std::min(sizes[nextSize], frames - done);
            nextSize = (nextSize + 1) % sizes.size();
            if (turning && turnNow(random))
                turnEverything();
            juce::AudioBuffer<float> buffer(2, length);
            for (int i = 0; i < length; ++i, ++toneFrame)
            {
                const double t = step * static_cast<double>(toneFrame);
                buffer.setSample(0, i, toneAmplitude * static_cast<float>(std::sin(t)));
                buffer.setSample(1, i, toneAmplitude * static_cast<float>(std::cos(t)));
            }
            played.inputPeak = std::max(played.inputPeak, buffer.getMagnitude(0, length));
            processor->processBlock(buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; ++i)
                {
                    const float y = buffer.getSample(ch, i);
                    played.finite = played.finite && std::isfinite(y);
                    played.outputPeak = std::max(played.outputPeak, std::abs(y));
                }
            done += length;
        }
        return played;
    }

    // Transparent settings and silence, so the next block starts from rest.
    void settle()
    {
        makeTransparent();
        juce::AudioBuffer<float> silence(2, 256);
        silence.clear();
        processor->processBlock(silence, midi);
    }

    // The first blocks after a change carry an impulse: it comes out at the
    // latency the plug-in reports then, which is the converter's 22 samples
    // when it oversamples and the effect's own otherwise, with the effect at
    // its rate.
    void expectImpulseOnTime(int item)
    {
        constexpr int at = 5;
        juce::AudioBuffer<float> buffer(2, 160);
        buffer.clear();
        buffer.setSample(0, at, 0.5f);
        buffer.setSample(1, at, 0.5f);
        juce::AudioBuffer<float> first(buffer.getArrayOfWritePointers(), 2, 0, 96);
        juce::AudioBuffer<float> second(buffer.getArrayOfWritePointers(), 2, 96, 64);
        processor->processBlock(first, midi);
        const int reported = processor->getLatencySamples();
        processor->processBlock(second, midi);

        const auto factor = ProcessorInside::converter(*processor).design.factor;
        EXPECT_EQ(reported,
                  factor > 1 ? 22 : static_cast<int>(ProcessorInside::effect(*processor).latency));
        EXPECT_EQ(processor->getLatencySamples(), reported);
        EXPECT_EQ(ProcessorInside::effect(*processor).sampleRate,
                  static_cast<float>(hostRate * factor));
        // Every host rate has a design for every choice.
        EXPECT_EQ(factor, int64_t{1} << item);
        for (int ch = 0; ch < 2; ++ch)
        {
            const float* y = buffer.getReadPointer(ch);
            const auto peak = std::max_element(
                y, y + 160, [](float a, float b) { return std::abs(a) < std::abs(b); });
            EXPECT_EQ(peak - y - at, reported) << "channel " << ch;
        }
    }

    // Knobs turned while the tone plays through a whole cycle of block sizes,
    // then the tone's level at transparent settings. The settings jump as
    // far as automation may move them, so during the turns only finite output
    // is asked for.
    void expectFiniteAndLevelled()
    {
        int cycle = 0;
        for (int size : sizes)
            cycle += size;
        EXPECT_TRUE(play(cycle, true).finite);

        makeTransparent();
        // The knobs glide back, and the filters settle.
        play(static_cast<int>((ZelFx::ParameterBridge::glideSeconds + 0.01) * hostRate), false);
        const auto level = play(4096, false);
        EXPECT_TRUE(level.finite);
        // The tone lies far below the converter's band edge at every host
        // rate, where its pass band is flat within a fraction of a decibel; a
        // decibel allows for that with room, and a lost or doubled image of the
        // tone is 6 dB and more.
        EXPECT_NEAR(juce::Decibels::gainToDecibels(level.outputPeak / level.inputPeak), 0.0f, 1.0f);
    }
};

TEST_F(HostConditionsTest, EveryRateBlockSizeAndChoicePlaysFiniteAtItsLevelAndOnTime)
{
    // Each rate starts with the last choice of the rate before, two away from
    // the first one it then selects; the first starts with 2X, which 48 kHz
    // has already played.
    int item = 1;
    set("Oversampling", static_cast<float>(item));
    for (size_t r = 0; r < std::size(hostRates); ++r)
    {
        // A prepare at another rate keeps the last choice, which starts at once.
        settle();
        prepare(hostRates[r], preparedSizes[r % std::size(preparedSizes)]);
        const int reportedAtPrepare = processor->getLatencySamples();
        {
            SCOPED_TRACE(testing::Message()
                         << "prepared at " << hostRates[r] << " Hz with " << choiceText(item));
            expectImpulseOnTime(item);
            // The host reads the latency after the prepare, before any block.
            EXPECT_EQ(reportedAtPrepare, processor->getLatencySamples()) << "after the prepare";
        }
        // Then every choice in turn, each selected while playing.
        for (int k = 0; k < 4; ++k)
        {
            item = static_cast<int>((r + static_cast<size_t>(k) + 3) % 4);
            SCOPED_TRACE(testing::Message() << hostRates[r] << " Hz, " << choiceText(item));
            settle();
            chooseOversampling(item);
            expectImpulseOnTime(item);
            expectFiniteAndLevelled();
        }
    }
}
