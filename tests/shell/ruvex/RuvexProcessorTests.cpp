#include "tests/shell/ParameterList.h"
#include "tests/shell/ProcessorFixture.h"

#include "fx/dsp/Fft.h"

#include <complex>
#include <string>
#include <vector>

TEST_F(ProcessorTest, RuvexPublishesItsThirteenParameters)
{
    std::vector<ExpectedParameter> expected = {
        {"Drive", "float", -24, 24, 0, 0},
        {"LPF", "float", 20, 22000, 22000, 0},
        {"LPF_enable", "bool", 0, 1, 1, 0},
        {"Bypass", "bool", 0, 1, 0, 0},
    };
    expected.insert(expected.end(), settingParameters.begin(), settingParameters.end());
    for (const char* id : {"rb:Mode:Third_antialias", "rb:Mode:Fifth_antialias", "rb:Mode:Third",
                           "rb:Mode:Fifth", "rb:Mode:Hard", "rb:Mode:Alt1"})
        expected.push_back({id, "bool", 0, 1, 0, 0});
    expectParameterList(*processor, expected);
}

namespace
{
// The host parameters of the six curves, in the order of "Mode".
const char* const ids[] = {"rb:Mode:Third_antialias",
                           "rb:Mode:Fifth_antialias",
                           "rb:Mode:Third",
                           "rb:Mode:Fifth",
                           "rb:Mode:Hard",
                           "rb:Mode:Alt1"};
} // namespace

// The six mode toggles act as one choice: the last one on wins, none on is the first.
TEST_F(ProcessorTest, RuvexModeTogglesSelectTheCurve)
{
    for (int m = 0; m < 6; ++m)
    {
        for (int other = 0; other < 6; ++other)
            set(ids[other], other == m ? 1.0f : 0.0f);
        flush();
        EXPECT_EQ(ProcessorInside::effect(*processor).mode, m) << ids[m];
    }
    set(ids[2], 1.0f);
    set(ids[4], 1.0f);
    for (int other : {0, 1, 3, 5})
        set(ids[other], 0.0f);
    flush();
    EXPECT_EQ(ProcessorInside::effect(*processor).mode, 4);
    for (const char* id : ids)
        set(id, 0.0f);
    flush();
    EXPECT_EQ(ProcessorInside::effect(*processor).mode, 0);
}

// The audio loop's runs of frames, in each of its builds, with and without
// oversampling, give the bare effect's frame-by-frame output at every curve,
// with the low-pass on (whose memory crosses every chunk boundary) and off.
TEST_P(VectorBuildTest, RuvexRunsMatchTheEffectFrameByFrameAtEveryCurve)
{
    set("Drive", 10.5f);
    set("LPF", 5000.0f);
    reference->drive = get("Drive");
    reference->lpf.cutoff = get("LPF");
    for (int mode = 0; mode < 6; ++mode)
        for (bool lowPass : {true, false})
        {
            for (int other = 0; other < 6; ++other)
                set(ids[other], other == mode ? 1.0f : 0.0f);
            set("LPF_enable", lowPass ? 1.0f : 0.0f);
            reference->mode = mode;
            reference->lpfEnable = lowPass;
            for (int item : {0, 1, 2, 3})
                expectFrameByFrame(item);
        }
}

// Every vector build, with its audio loop, plays the same noise alike at
// every curve and oversampling choice, with the low-pass on.
TEST_F(ProcessorTest, RuvexVectorBuildsPlayTheSameSamples)
{
    expectBuildsPlayAlike(
        [this](std::vector<float>& output)
        {
            set("Drive", 10.5f);
            set("LPF", 5000.0f);
            set("LPF_enable", 1.0f);
            for (int mode = 0; mode < 6; ++mode)
            {
                for (int other = 0; other < 6; ++other)
                    set(ids[other], other == mode ? 1.0f : 0.0f);
                playNoiseAtEveryChoice(output);
            }
        });
}

// A full-scale sine driven +12 dB into the hard curve comes out at its ceiling.
TEST_F(ProcessorTest, RuvexHardClipAtTwelveDecibelsPeaksAtTheCurveCeiling)
{
    set("Drive", 12.0f);
    set("LPF_enable", 0.0f);
    set("rb:Mode:Hard", 1.0f);
    auto buffer = sine(1000.0f, 1.0f, 4800);
    processor->processBlock(buffer, midi);
    EXPECT_NEAR(buffer.getMagnitude(0, 0, 4800), 0.501187f, 1e-5f);
}

// The saved mode is the last of the six toggles that is on, the first when none is.
TEST_F(ProcessorTest, RuvexRestoresTheModeFromItsToggles)
{
    struct Case
    {
        std::vector<const char*> on;
        int mode;
    } cases[] = {{{"rb:Mode:Third", "rb:Mode:Hard"}, 4},
                 {{}, 0},
                 {{"rb:Mode:Alt1"}, 5},
                 {{"rb:Mode:Fifth_antialias", "rb:Mode:Third"}, 2}};
    for (const auto& c : cases)
    {
        for (const char* id : {"rb:Mode:Third_antialias", "rb:Mode:Fifth_antialias",
                               "rb:Mode:Third", "rb:Mode:Hard", "rb:Mode:Alt1"})
            set(id, 0.0f);
        set("rb:Mode:Fifth", 1.0f);
        flush();
        ASSERT_EQ(ProcessorInside::effect(*processor).mode, 3);

        auto xml = processor->editorPort().parameterTree().copyState().createXml();
        for (auto* child : xml->getChildIterator())
            if (child->getStringAttribute("id").startsWith("rb:Mode:"))
                child->setAttribute("value", 0.0);
        for (const char* id : c.on)
            xml->getChildByAttribute("id", id)->setAttribute("value", 1.0);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary(*xml, block);
        restore(block);
        EXPECT_EQ(ProcessorInside::effect(*processor).mode, c.mode) << c.on.size();
    }
}

namespace
{

// Energy outside the harmonics of `fundamentalBin`, relative to the whole, in dB:
// the aliases a clipper folds back below the host's Nyquist frequency.
double aliasEnergyDb(const juce::AudioBuffer<float>& buffer, int from, int fundamentalBin)
{
    constexpr size_t n = 16384;
    std::vector<std::complex<float>> bins(n);
    for (size_t i = 0; i < n; ++i)
    {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * juce::MathConstants<double>::pi *
                                                 static_cast<double>(i) / n);
        bins[i] = static_cast<float>(hann) * buffer.getSample(0, from + static_cast<int>(i));
    }
    ZelFx::fft_radix2(bins.data(), n);
    double total = 0.0, alias = 0.0;
    for (size_t k = 1; k < n / 2; ++k)
    {
        const double energy = std::norm(bins[k]);
        total += energy;
        const size_t nearest = (k + static_cast<size_t>(fundamentalBin) / 2) /
                               static_cast<size_t>(fundamentalBin) *
                               static_cast<size_t>(fundamentalBin);
        if (k + 3 < nearest || k > nearest + 3)
            alias += energy;
    }
    return 10.0 * std::log10(alias / total);
}

} // namespace

// A 5 kHz sine driven 12 dB into the hard curve: at 1x its harmonics above
// 24 kHz fold back as inharmonic tones 15.5 dB below the total energy; at 8x
// the filters remove most of them before they fold, 46.2 dB below.
TEST_F(ProcessorTest, RuvexHardClipAliasesFarLessAtEightTimes)
{
    constexpr int bin = 1707; // 5001 Hz, a whole number of periods in 16384 samples
    const float frequency = static_cast<float>(bin * rate / 16384.0);
    set("Drive", 12.0f);
    set("LPF_enable", 0.0f);
    set("rb:Mode:Hard", 1.0f);
    double aliasDb[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        chooseOversampling(i == 0 ? 0 : 3);
        auto buffer = sine(frequency, 1.0f, 8192 + 16384, 1);
        juce::AudioBuffer<float> stereo(2, buffer.getNumSamples());
        stereo.copyFrom(0, 0, buffer, 0, 0, buffer.getNumSamples());
        stereo.copyFrom(1, 0, buffer, 0, 0, buffer.getNumSamples());
        processor->processBlock(stereo, midi);
        aliasDb[i] = aliasEnergyDb(stereo, 8192, bin);
    }
    RecordProperty("alias_1x_db", std::to_string(aliasDb[0]));
    RecordProperty("alias_8x_db", std::to_string(aliasDb[1]));
    EXPECT_NEAR(aliasDb[0], -15.5, 1.0);
    EXPECT_LT(aliasDb[1], aliasDb[0] - 25.0);
}
