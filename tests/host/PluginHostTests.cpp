#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "tests/common/MessageLoop.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

// The built VST3 and LV2 bundles, loaded through JUCE's hosting as a DAW loads
// them: parameters are set through the hosted instance, audio goes through
// processBlock in host-sized blocks, state travels as the host stores it.
namespace
{

constexpr double rate = 48000.0;
constexpr int blockSize = 512;
// About a second of audio; the level is measured on the second half, long
// after the slowest filter (a 20 Hz corner) has settled.
constexpr int blocks = 94;
constexpr int length = blocks * blockSize;
constexpr int window = 24000;
constexpr double pi = 3.14159265358979323846;

struct Product
{
    std::string name;
    std::vector<std::string> parameters;
};

const Product ruvex{"Ruvex",
                    {"Drive", "LPF", "LPF_enable", "Bypass", "UI_Scale", "Theme", "Oversampling",
                     "rb:Mode:Third_antialias", "rb:Mode:Fifth_antialias", "rb:Mode:Third",
                     "rb:Mode:Fifth", "rb:Mode:Hard", "rb:Mode:Alt1"}};
const Product pelamo{"Pelamo", {"Tilt", "Bypass", "UI_Scale", "Theme", "Oversampling"}};

enum class Format
{
    VST3,
    LV2
};

struct Binary
{
    const Product* product;
    Format format;
    // The bundle for VST3, the plug-in URI for LV2.
    juce::String identifier;
    // The folder the LV2 bundle is in.
    juce::String searchPath;
};

std::string nameOf(const Binary& binary)
{
    return binary.product->name + (binary.format == Format::VST3 ? "_VST3" : "_LV2");
}

void PrintTo(const Binary& binary, std::ostream* out)
{
    *out << nameOf(binary);
}

const std::vector<Binary> binaries{
    {&ruvex, Format::VST3, ZELFX_RUVEX_VST3, {}},
    {&ruvex, Format::LV2, ZELFX_RUVEX_LV2_URI, ZELFX_RUVEX_LV2_DIR},
    {&pelamo, Format::VST3, ZELFX_PELAMO_VST3, {}},
    {&pelamo, Format::LV2, ZELFX_PELAMO_LV2_URI, ZELFX_PELAMO_LV2_DIR},
};

// A host parameter value, normalised as the host sends it.
struct Setting
{
    std::string name;
    float value;
};

float knob(float value, float min, float max)
{
    return (value - min) / (max - min);
}
float choice(int index, int count)
{
    return static_cast<float>(index) / (count - 1);
}

// The one-pole filters' responses, with the plain cut-off mapping
// w = 2 pi corner / rate: the low-pass y = a/2 (x + x1) + (1 - a) y1 with
// a = w / (w + 1), the high-pass y = a (x + y1 - x1) with a = 1 / (w + 1).
std::complex<double> lowPass(double corner, double frequency)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * pi * frequency / rate);
    const double w = 2.0 * pi * corner / rate;
    const double a = w / (w + 1.0);
    return 0.5 * a * (1.0 + z1) / (1.0 - (1.0 - a) * z1);
}

std::complex<double> highPass(double corner, double frequency)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * pi * frequency / rate);
    const double a = 1.0 / (2.0 * pi * corner / rate + 1.0);
    return a * (1.0 - z1) / (1.0 - a * z1);
}

double db(std::complex<double> response)
{
    return 20.0 * std::log10(std::abs(response));
}

// Eight low shelves with corners spread evenly on a log scale from 20 Hz to
// 20 kHz, each 1 + (10^(-3 tilt / 160) - 1) LP, then the gain 10^(1.5 tilt / 20).
double tiltGainDb(double tilt, double frequency)
{
    const double shelfDelta = std::pow(10.0, -3.0 * tilt / 160.0) - 1.0;
    std::complex<double> response = std::pow(10.0, 1.5 * tilt / 20.0);
    for (int k = 0; k < 8; ++k)
        response *= 1.0 + shelfDelta * lowPass(20.0 * std::pow(1000.0, k / 7.0), frequency);
    return db(response);
}

// Ruvex's defaults on a quiet sine: the anti-aliased curve shapes the band
// below an eighth of the rate and adds back its high band and the band above
// half the rate; at 0.01 of full scale the curve is linear to 1e-4 dB. Then
// the output low-pass at 22 kHz.
double ruvexDefaultsGainDb(double frequency)
{
    const double split = rate / 8.0;
    return db(
        (lowPass(split, frequency) + highPass(split, frequency) + highPass(rate / 2.0, frequency)) *
        lowPass(22000.0, frequency));
}

enum class Measure
{
    // Largest difference from the input, sample for sample.
    Null,
    // Level change at the input frequency, in dB.
    GainDb,
    // Largest output magnitude.
    Peak
};

struct AudioCase
{
    std::string label;
    std::vector<Setting> settings;
    // Turns the host's own bypass switch on, as a DAW's bypass button does.
    bool hostBypass;
    double frequency;
    float amplitude;
    Measure measure;
    double expected;
    double tolerance;
};

// Float coefficients and arithmetic keep the levels within 1e-4 dB of the
// double closed forms, within 1e-3 dB where a curve's cubic term adds its own
// 1e-4 dB. Ruvex: Hard with +12 dB of drive clips a full-scale sine at 1.0 and
// the output gain takes half the drive back, 10^(-12/40); the 22 kHz low-pass
// settles on the flat tops, so the peak is that gain within float rounding.
// The product's own "Bypass" parameter switched on, as automation or a host's
// generic parameter view does, apart from the host's bypass button.
std::vector<Setting> withBypass(std::vector<Setting> settings)
{
    settings.push_back({"Bypass", 1.0f});
    return settings;
}

std::vector<AudioCase> audioCases(const Product& product)
{
    if (&product == &ruvex)
    {
        const std::vector<Setting> hard12{{"Drive", knob(12.0f, -24.0f, 24.0f)},
                                          {"rb:Mode:Hard", 1.0f}};
        return {
            {"defaults",
             {},
             false,
             1000.0,
             0.01f,
             Measure::GainDb,
             ruvexDefaultsGainDb(1000.0),
             1e-3},
            {"Hard +12 dB", hard12, false, 1000.0, 1.0f, Measure::Peak, 0.501187233627, 1e-6},
            {"Hard +12 dB bypassed", hard12, true, 1000.0, 1.0f, Measure::Null, 0.0, 0.0},
            {"Hard +12 dB, own Bypass on", withBypass(hard12), false, 1000.0, 1.0f, Measure::Null,
             0.0, 0.0},
        };
    }
    const std::vector<Setting> up{{"Tilt", knob(10.0f, -10.0f, 10.0f)}};
    const std::vector<Setting> down{{"Tilt", knob(-10.0f, -10.0f, 10.0f)}};
    return {
        {"tilt 0", {}, false, 1000.0, 0.5f, Measure::Null, 0.0, 0.0},
        {"tilt +10 at 100 Hz", up, false, 100.0, 0.5f, Measure::GainDb, tiltGainDb(10.0, 100.0),
         1e-4},
        {"tilt +10 at 10 kHz", up, false, 10000.0, 0.5f, Measure::GainDb, tiltGainDb(10.0, 10000.0),
         1e-4},
        {"tilt -10 at 100 Hz", down, false, 100.0, 0.5f, Measure::GainDb, tiltGainDb(-10.0, 100.0),
         1e-4},
        {"tilt -10 at 10 kHz", down, false, 10000.0, 0.5f, Measure::GainDb,
         tiltGainDb(-10.0, 10000.0), 1e-4},
        {"tilt +10 bypassed", up, true, 1000.0, 0.5f, Measure::Null, 0.0, 0.0},
        {"tilt +10, own Bypass on", withBypass(up), false, 1000.0, 0.5f, Measure::Null, 0.0, 0.0},
    };
}

// Values away from the defaults for the product's parameters and the editor
// settings; "Bypass" is the host's bypass in both formats.
std::vector<Setting> stateSettings(const Product& product)
{
    const std::vector<Setting> settings{{"Bypass", 1.0f},
                                        {"UI_Scale", choice(4, 7)},
                                        {"Theme", choice(1, 2)},
                                        {"Oversampling", choice(2, 4)}};
    std::vector<Setting> own;
    if (&product == &ruvex)
        own = {{"Drive", knob(6.5f, -24.0f, 24.0f)},
               {"LPF", knob(5000.0f, 20.0f, 22000.0f)},
               {"LPF_enable", 0.0f},
               {"rb:Mode:Fifth", 1.0f}};
    else
        own = {{"Tilt", knob(-3.5f, -10.0f, 10.0f)}};
    own.insert(own.end(), settings.begin(), settings.end());
    return own;
}

juce::AudioBuffer<float> sine(double frequency, float amplitude)
{
    juce::AudioBuffer<float> buffer(2, length);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample(ch, i,
                             amplitude * static_cast<float>(std::sin(2.0 * pi * frequency *
                                                                     (i + 17 * ch) / rate)));
    return buffer;
}

// Amplitude of the component at `frequency` over the measuring window.
double amplitudeAt(const float* samples, double frequency)
{
    std::complex<double> sum;
    for (int i = length - window; i < length; ++i)
        sum += static_cast<double>(samples[i]) * std::polar(1.0, -2.0 * pi * frequency * i / rate);
    return 2.0 * std::abs(sum) / window;
}

class PluginHostTest : public ::testing::TestWithParam<Binary>
{
protected:
    std::unique_ptr<juce::AudioPluginFormat> format;

    void SetUp() override
    {
        const Binary& binary = GetParam();
        if (binary.format == Format::VST3)
            format = std::make_unique<juce::VST3PluginFormat>();
        else
        {
            format = std::make_unique<juce::LV2PluginFormat>();
            format->searchPathsForPlugins(juce::FileSearchPath(binary.searchPath), true, false);
        }
    }

    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile(found, GetParam().identifier);
        if (found.size() != 1)
        {
            ADD_FAILURE() << "found " << found.size() << " plug-ins in " << GetParam().identifier;
            return nullptr;
        }
        juce::String error;
        auto instance = format->createInstanceFromDescription(*found[0], rate, blockSize, error);
        if (instance == nullptr)
            ADD_FAILURE() << "cannot load " << GetParam().identifier << ": " << error;
        return instance;
    }

    static std::vector<std::string> names(const juce::AudioPluginInstance& plugin)
    {
        std::vector<std::string> result;
        for (const auto* parameter : plugin.getParameters())
            result.push_back(parameter->getName(100).toStdString());
        return result;
    }

    // An LV2 port's symbol is its parameter's identifier, each character
    // other than a letter, digit or "_" made "_".
    static std::string symbol(const std::string& id)
    {
        std::string result = id;
        for (auto& c : result)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return result;
    }

    // The symbols of the control ports JUCE's LV2 host made parameters of,
    // in its parameter order.
    static std::vector<std::string> symbols(const juce::AudioPluginInstance& plugin)
    {
        std::vector<std::string> result;
        for (int i = 0; i < plugin.getParameters().size(); ++i)
            result.push_back(plugin.getHostedParameter(i)
                                 ->getParameterID()
                                 .fromFirstOccurrenceOf("sym:", false, false)
                                 .toStdString());
        return result;
    }

    // The parameter of an identifier: its name in VST3, its port's symbol in
    // LV2, whose names are the parameters' display names.
    static juce::AudioProcessorParameter* find(juce::AudioPluginInstance& plugin,
                                               const std::string& id)
    {
        // The last of that name: in LV2 the host's bypass port, also named
        // "Bypass", comes first, the product's own parameter after it.
        for (int i = plugin.getParameters().size(); --i >= 0;)
            if (auto* parameter = plugin.getHostedParameter(i);
                parameter->getName(100).toStdString() == id ||
                parameter->getParameterID().toStdString() == "sym:" + symbol(id))
                return parameter;
        return nullptr;
    }

    static void apply(juce::AudioPluginInstance& plugin, const std::vector<Setting>& settings)
    {
        for (const auto& setting : settings)
        {
            auto* parameter = find(plugin, setting.name);
            EXPECT_NE(parameter, nullptr) << setting.name;
            if (parameter != nullptr)
                parameter->setValueNotifyingHost(setting.value);
        }
    }

    // Plays `input` through the plug-in as a host does: prepared at the test
    // rate, the settings made as a user would while it plays, then blocks of
    // the prepared size with every bus's channels present. With a `latency`,
    // silence plays first, with the host's message loop running between the
    // blocks, until the host sees that latency: the plug-in's message thread
    // designs an oversampling choice and the next block takes it.
    static juce::AudioBuffer<float> play(juce::AudioPluginInstance& plugin,
                                         const juce::AudioBuffer<float>& input,
                                         const std::vector<Setting>& settings = {},
                                         bool hostBypass = false, int latency = -1)
    {
        plugin.prepareToPlay(rate, blockSize);
        apply(plugin, settings);
        if (hostBypass)
        {
            EXPECT_NE(plugin.getBypassParameter(), nullptr);
            if (auto* bypass = plugin.getBypassParameter())
                bypass->setValueNotifyingHost(1.0f);
        }
        const int channels =
            std::max(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        juce::AudioBuffer<float> output(input.getNumChannels(), input.getNumSamples());
        juce::AudioBuffer<float> block(channels, blockSize);
        juce::MidiBuffer midi;
        for (int wait = 0; latency >= 0 && wait < 200; ++wait)
        {
            block.clear();
            plugin.processBlock(block, midi);
            midi.clear();
            if (plugin.getLatencySamples() == latency)
                break;
            runMessages(25);
        }
        for (int start = 0; start < input.getNumSamples(); start += blockSize)
        {
            const int count = std::min(blockSize, input.getNumSamples() - start);
            block.setSize(channels, count, false, false, true);
            block.clear();
            for (int ch = 0; ch < input.getNumChannels(); ++ch)
                block.copyFrom(ch, 0, input, ch, start, count);
            plugin.processBlock(block, midi);
            for (int ch = 0; ch < output.getNumChannels(); ++ch)
                output.copyFrom(ch, start, block, ch, 0, count);
            midi.clear();
        }
        plugin.releaseResources();
        return output;
    }
};

TEST_P(PluginHostTest, LoadsWithTheProductsParameters)
{
    const auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    const Product& product = *GetParam().product;
    EXPECT_EQ(plugin->getName().toStdString(), product.name);
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    EXPECT_EQ(bypass->getName(100).toStdString(), "Bypass");

    auto seen = names(*plugin);
    auto expected = product.parameters;
    if (GetParam().format == Format::VST3)
    {
        // The product's own Bypass is the host's bypass, so none is added.
        EXPECT_EQ(seen, expected);
        const auto own = std::find(expected.begin(), expected.end(), "Bypass") - expected.begin();
        EXPECT_EQ(bypass->getParameterIndex(), own);
        // The editor's size and colours are saved but never automated.
        for (auto* parameter : plugin->getParameters())
        {
            const auto name = parameter->getName(100);
            EXPECT_EQ(parameter->isAutomatable(), name != "UI_Scale" && name != "Theme") << name;
        }
    }
    else
    {
        // LV2 carries the host's bypass on the plug-in's lv2:enabled port,
        // which JUCE's host lists first; the other parameters are the
        // bundle's control ports, in host order, known by their symbols.
        EXPECT_EQ(bypass->getParameterIndex(), 0);
        seen = symbols(*plugin);
        ASSERT_FALSE(seen.empty());
        seen.erase(seen.begin());
        for (auto& id : expected)
            id = symbol(id);
        EXPECT_EQ(seen, expected);
    }
}

TEST_P(PluginHostTest, ProcessesAudioAsTheEffectPromises)
{
    for (const auto& audio : audioCases(*GetParam().product))
    {
        SCOPED_TRACE(audio.label);
        const auto plugin = load();
        ASSERT_NE(plugin, nullptr);
        const auto input = sine(audio.frequency, audio.amplitude);
        const auto output = play(*plugin, input, audio.settings, audio.hostBypass);
        for (int ch = 0; ch < 2; ++ch)
        {
            SCOPED_TRACE(ch == 0 ? "left" : "right");
            const float* in = input.getReadPointer(ch);
            const float* out = output.getReadPointer(ch);
            double measured = 0.0;
            switch (audio.measure)
            {
            case Measure::Null:
                for (int i = 0; i < length; ++i)
                    measured = std::max(measured, std::abs(static_cast<double>(out[i]) - in[i]));
                break;
            case Measure::GainDb:
                measured = 20.0 * std::log10(amplitudeAt(out, audio.frequency) /
                                             amplitudeAt(in, audio.frequency));
                break;
            case Measure::Peak:
                for (int i = length - window; i < length; ++i)
                    measured = std::max(measured, std::abs(static_cast<double>(out[i])));
                break;
            }
            EXPECT_NEAR(measured, audio.expected, audio.tolerance);
        }
    }
}

TEST_P(PluginHostTest, RestoresSavedParametersIntoAFreshInstance)
{
    const auto saved = load();
    ASSERT_NE(saved, nullptr);
    const auto settings = stateSettings(*GetParam().product);
    // The values reach the plug-in with the next block, as while a DAW plays.
    play(*saved, juce::AudioBuffer<float>(2, blockSize), settings);
    juce::MemoryBlock state;
    saved->getStateInformation(state);

    const auto restored = load();
    ASSERT_NE(restored, nullptr);
    restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    play(*restored, juce::AudioBuffer<float>(2, blockSize));

    // Values travel in the plug-in's own units and back: float rounding only.
    for (const auto& setting : settings)
    {
        auto* parameter = find(*restored, setting.name);
        ASSERT_NE(parameter, nullptr) << setting.name;
        EXPECT_NEAR(parameter->getValue(), setting.value, 1e-6f) << setting.name;
    }
    const auto& before = saved->getParameters();
    const auto& after = restored->getParameters();
    ASSERT_EQ(before.size(), after.size());
    for (int i = 0; i < before.size(); ++i)
        EXPECT_NEAR(after[i]->getValue(), before[i]->getValue(), 1e-6f) << names(*saved)[i];
}

// The choice parameters of both products and their labels, in order.
const std::vector<std::pair<std::string, juce::StringArray>> choiceLabels{
    {"UI_Scale", {"50%", "75%", "100%", "125%", "150%", "175%", "200%"}},
    {"Theme", {"Light", "Dark"}},
    {"Oversampling", {"disable", "FIR 2X HQ", "FIR 4X HQ", "FIR 8X HQ"}}};

// A host lists a choice's labels by its steps, and sets the value of the label
// picked in its menu; after the project is saved and reopened it shows the
// label of the choice the plug-in took, which must be the one picked.
TEST_P(PluginHostTest, ChoicesPickedFromTheHostsMenuSurviveReopening)
{
    {
        const auto plugin = load();
        ASSERT_NE(plugin, nullptr);
        for (const auto& [name, labels] : choiceLabels)
        {
            auto* parameter = find(*plugin, name);
            ASSERT_NE(parameter, nullptr) << name;
            for (int i = 0; i < labels.size(); ++i)
                EXPECT_EQ(parameter->getText(choice(i, labels.size()), 100).toStdString(),
                          labels[i].toStdString())
                    << name;
        }
    }
    for (int item = 0; item < 7; ++item)
    {
        SCOPED_TRACE(item);
        const auto saved = load();
        ASSERT_NE(saved, nullptr);
        std::vector<Setting> picks;
        for (const auto& [name, labels] : choiceLabels)
            picks.push_back(
                {name, find(*saved, name)->getValueForText(labels[item % labels.size()])});
        play(*saved, juce::AudioBuffer<float>(2, blockSize), picks);
        juce::MemoryBlock state;
        saved->getStateInformation(state);

        const auto reopened = load();
        ASSERT_NE(reopened, nullptr);
        reopened->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        play(*reopened, juce::AudioBuffer<float>(2, blockSize));
        for (const auto& [name, labels] : choiceLabels)
            EXPECT_EQ(find(*reopened, name)->getCurrentValueAsText().toStdString(),
                      labels[item % labels.size()].toStdString())
                << name;
    }
}

// Each oversampling choice made through the host reports its latency, and the
// bypassed signal comes out delayed by exactly that much.
TEST_P(PluginHostTest, OversamplingReportsTheDelayItAdds)
{
    struct Case
    {
        int item;
        int latency;
    } cases[] = {{1, 22}, {2, 22}, {3, 22}, {0, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.item);
        const auto plugin = load();
        ASSERT_NE(plugin, nullptr);
        juce::AudioBuffer<float> impulse(2, 4 * blockSize);
        impulse.clear();
        impulse.setSample(0, 1000, 1.0f);
        impulse.setSample(1, 1000, 1.0f);
        const auto output =
            play(*plugin, impulse, {{"Oversampling", choice(c.item, 4)}, {"Bypass", 1.0f}}, false,
                 c.latency);
        EXPECT_EQ(plugin->getLatencySamples(), c.latency);
        int peak = 0;
        for (int i = 0; i < output.getNumSamples(); ++i)
            if (std::abs(output.getSample(0, i)) > std::abs(output.getSample(0, peak)))
                peak = i;
        EXPECT_EQ(peak, 1000 + c.latency);
    }
}

// A project reopened with oversampling on: the host restores the plug-in,
// prepares it and reads its latency before it plays a block. (An LV2 plug-in
// reports its latency on a port that only a block writes.)
TEST_P(PluginHostTest, RestoredOversamplingShowsInTheLatencyOncePrepared)
{
    if (GetParam().format != Format::VST3)
        GTEST_SKIP() << "LV2 latency is an output port, written by a block";
    const auto saved = load();
    ASSERT_NE(saved, nullptr);
    play(*saved, juce::AudioBuffer<float>(2, blockSize), {{"Oversampling", choice(2, 4)}});
    juce::MemoryBlock state;
    saved->getStateInformation(state);

    const auto restored = load();
    ASSERT_NE(restored, nullptr);
    restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    restored->prepareToPlay(rate, blockSize);
    // A change the plug-in reports from another thread reaches the host
    // through its message loop.
    for (int wait = 0; wait < 100 && restored->getLatencySamples() != 22; ++wait)
        runMessages(20);
    EXPECT_EQ(restored->getLatencySamples(), 22);
}

// With oversampling the effect runs at the higher rate: Ruvex's output
// low-pass, whose cut-off maps to its coefficient without pre-warping, cuts a
// 10 kHz tone by the amount its formula gives at 48 kHz times the factor
// (-10.3 dB at 1x, -7.6 dB at 4x, for a 5 kHz cut-off), within the converter's
// pass-band ripple.
TEST_P(PluginHostTest, OversampledEffectRunsAtTheHigherRate)
{
    if (GetParam().product != &ruvex)
        GTEST_SKIP() << "the low-pass that shows the rate is Ruvex's";
    const auto lowPassDb = [](double cutoff, double effectRate, double frequency)
    {
        const double w = static_cast<float>(cutoff) * static_cast<float>(2.0 * pi) /
                         static_cast<float>(effectRate);
        const double a = static_cast<float>(w / (w + 1.0));
        const std::complex<double> z = std::polar(1.0, -2.0 * pi * frequency / effectRate);
        return 20.0 * std::log10(std::abs(0.5 * a * (1.0 + z) / (1.0 - (1.0 - a) * z)));
    };
    for (int factorIndex : {0, 2})
    {
        SCOPED_TRACE(factorIndex);
        const auto plugin = load();
        ASSERT_NE(plugin, nullptr);
        const auto input = sine(10000.0, 0.25f);
        const auto output = play(*plugin, input,
                                 {{"rb:Mode:Hard", 1.0f},
                                  {"LPF", knob(5000.0f, 20.0f, 22000.0f)},
                                  {"Oversampling", choice(factorIndex, 4)}},
                                 false, factorIndex == 0 ? 0 : 22);
        const double measured = 20.0 * std::log10(amplitudeAt(output.getReadPointer(0), 10000.0) /
                                                  amplitudeAt(input.getReadPointer(0), 10000.0));
        EXPECT_NEAR(measured, lowPassDb(5000.0, rate * (1 << factorIndex), 10000.0), 0.1);
    }
}

INSTANTIATE_TEST_SUITE_P(Binaries, PluginHostTest, ::testing::ValuesIn(binaries),
                         [](const ::testing::TestParamInfo<Binary>& info)
                         { return nameOf(info.param); });

} // namespace

namespace
{

// The editor's size at "100%", in the test's font: the specified layout for
// Ruvex, the title row for Pelamo, whose body is narrower.
struct NaturalSize
{
    int width;
    int height;
};

NaturalSize naturalSize(const Product& product)
{
    return &product == &ruvex ? NaturalSize{616, 267} : NaturalSize{570, 267};
}

} // namespace

// The plug-in's own editor opens in the host's window at its natural size,
// and a "UI Scale" chosen through the host resizes it.
TEST_P(PluginHostTest, OpensItsEditorAtItsNaturalSize)
{
    const auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    editor->addToDesktop(0);
    editor->setVisible(true);
    runMessages(300);
    const auto size = naturalSize(*GetParam().product);
    EXPECT_EQ(editor->getWidth(), size.width);
    EXPECT_EQ(editor->getHeight(), size.height);
    EXPECT_NE(editor->getName(), "Generic Editor");

    // LV2 delivers the host's change with the next block.
    plugin->prepareToPlay(rate, blockSize);
    if (auto* scale = find(*plugin, "UI_Scale"))
        scale->setValueNotifyingHost(choice(6, 7));
    juce::AudioBuffer<float> block(
        std::max(plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()),
        blockSize);
    juce::MidiBuffer midi;
    for (int wait = 0; wait < 20 && editor->getWidth() != 2 * size.width; ++wait)
    {
        block.clear();
        plugin->processBlock(block, midi);
        runMessages(100);
    }
    EXPECT_EQ(editor->getWidth(), 2 * size.width);
    EXPECT_EQ(editor->getHeight(), 2 * size.height);
    // JUCE 7.0.5's XEmbedComponent answers each resize of the plug-in's
    // window with a message that points at itself, and deleting it before the
    // message runs leaves the message a freed object: the editor stays until
    // the resize's events and their messages have run.
    runMessages(300);
    editor.reset();
    runMessages(100);
}

namespace
{

// What reaches the host from the plug-in: JUCE's VST3 host turns the plug-in's
// beginEdit, performEdit and endEdit into these calls. While it restores a
// state it also reports every parameter as changed itself, each time it reads
// the values back from the plug-in (twice in setStateInformation), so changes
// count only once that call has returned; a gesture always counts.
struct EditRecorder : juce::AudioProcessorListener
{
    std::vector<std::string> edits;
    bool hostRestoring = false;

    void audioProcessorParameterChanged(juce::AudioProcessor* processor, int index,
                                        float value) override
    {
        if (!hostRestoring)
            edits.push_back("change of " + nameAt(processor, index) + " to " +
                            std::to_string(value));
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor* processor,
                                                   int index) override
    {
        edits.push_back("gesture begin of " + nameAt(processor, index));
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor* processor,
                                                 int index) override
    {
        edits.push_back("gesture end of " + nameAt(processor, index));
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    static std::string nameAt(juce::AudioProcessor* processor, int index)
    {
        return processor->getParameters()[index]->getName(100).toStdString();
    }
};

} // namespace

// A project reopened is not an edit: a host that heard one would mark the
// project changed, and write it into an automation lane that records. The
// restored values show in the host's parameters all the same.
TEST_P(PluginHostTest, RestoringSendsTheHostNoEdits)
{
    if (GetParam().format != Format::VST3)
        GTEST_SKIP() << "the edits watched here are the VST3 wrapper's";
    const auto settings = stateSettings(*GetParam().product);
    juce::MemoryBlock state;
    {
        const auto saved = load();
        ASSERT_NE(saved, nullptr);
        play(*saved, juce::AudioBuffer<float>(2, blockSize), settings);
        saved->getStateInformation(state);
    }
    for (const bool withEditor : {false, true})
    {
        SCOPED_TRACE(withEditor ? "editor open" : "editor closed");
        const auto plugin = load();
        ASSERT_NE(plugin, nullptr);
        plugin->prepareToPlay(rate, blockSize);
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        if (withEditor)
        {
            editor.reset(plugin->createEditorIfNeeded());
            ASSERT_NE(editor, nullptr);
            editor->addToDesktop(0);
            editor->setVisible(true);
        }
        runMessages(300);

        EditRecorder recorder;
        plugin->addListener(&recorder);
        recorder.hostRestoring = true;
        plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        recorder.hostRestoring = false;
        // Playing on, as a host does once the project is open: the blocks take
        // in the restored values and oversampling, and with it a new latency.
        juce::AudioBuffer<float> block(
            std::max(plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()),
            blockSize);
        juce::MidiBuffer midi;
        for (int tick = 0; tick < 50; ++tick)
        {
            block.clear();
            plugin->processBlock(block, midi);
            runMessages(10);
        }
        plugin->removeListener(&recorder);

        for (const auto& edit : recorder.edits)
            ADD_FAILURE() << edit;
        for (const auto& setting : settings)
        {
            auto* parameter = find(*plugin, setting.name);
            ASSERT_NE(parameter, nullptr) << setting.name;
            EXPECT_NEAR(parameter->getValue(), setting.value, 1e-6f) << setting.name;
        }
        editor.reset();
        runMessages(100);
        plugin->releaseResources();
    }
}
