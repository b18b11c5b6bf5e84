#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/common/memorystream.h>

#include "tests/common/StateBytes.h"
#include "tests/host/ClapHost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>

// Each product's .clap in a host of ours (ClapHost.h), as a DAW loads and
// plays it: its entry and factory, its parameters as a host lists and sets
// them, audio against the product's renderer, its latency and restarts, its
// state against the VST3 build's (through JUCE's VST3 hosting) and its
// editor embedded in a window of the host's under the test display.
namespace
{

using namespace ClapHost;
using namespace std::chrono_literals;

constexpr uint32_t automatable = CLAP_PARAM_IS_AUTOMATABLE;
constexpr uint32_t stepped = CLAP_PARAM_IS_STEPPED;
constexpr uint32_t bypass = CLAP_PARAM_IS_BYPASS;

static_assert(fnv1a("Drive") == 0xf1aafc17u && fnv1a("rb:Mode:Hard") == 0x70ba430du);

struct Parameter
{
    std::string id;
    std::string name;
    double minimum;
    double maximum;
    double defaultValue;
    uint32_t flags;
};

// A parameter's plain value, by its identifier.
struct Setting
{
    std::string id;
    double value;
};

struct Product
{
    std::string name;
    std::string clap;
    std::string vst3;
    std::string renderer;
    std::string pluginId;
    std::string feature;
    std::vector<Parameter> parameters;
    // Settings the audio is compared at, with every oversampling choice.
    std::vector<std::vector<Setting>> sounds;
    // Values away from the defaults for a saved state.
    std::vector<Setting> saved;
    // A parameter whose change shows in the very next sample, and a value.
    Setting audible;
    // The editor at "100%", and where its Bypass switch is, as a fraction of that.
    int width;
    int height;
    double bypassX;
    double bypassY;
};

void PrintTo(const Product* product, std::ostream* out)
{
    *out << product->name;
}

#ifndef ZELFX_RUVEX_RENDERER
#define ZELFX_RUVEX_RENDERER ""
#define ZELFX_PELAMO_RENDERER ""
#endif

const std::vector<Parameter> editorSettings{
    {"UI_Scale", "UI Scale", 0, 6, 2, stepped},
    {"Theme", "Theme", 0, 1, 0, stepped},
    {"Oversampling", "Oversampling", 0, 3, 0, stepped | automatable}};

std::vector<Parameter> concat(std::vector<Parameter> head, const std::vector<Parameter>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

const std::vector<Setting> savedSettings{
    {"Bypass", 1}, {"UI_Scale", 4}, {"Theme", 1}, {"Oversampling", 2}};

std::vector<Setting> concat(std::vector<Setting> head, const std::vector<Setting>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

const Product ruvex{
    "Ruvex",
    ZELFX_RUVEX_CLAP,
    ZELFX_RUVEX_VST3,
    ZELFX_RUVEX_RENDERER,
    "example.zelaudio.ruvex",
    "distortion",
    concat(concat({{"Drive", "Drive", -24, 24, 0, automatable},
                   {"LPF", "LPF", 20, 22000, 22000, automatable},
                   {"LPF_enable", "LPF enable", 0, 1, 1, stepped | automatable},
                   {"Bypass", "Bypass", 0, 1, 0, stepped | bypass | automatable}},
                  editorSettings),
           {{"rb:Mode:Third_antialias", "Mode: Third antialias", 0, 1, 0, stepped | automatable},
            {"rb:Mode:Fifth_antialias", "Mode: Fifth antialias", 0, 1, 0, stepped | automatable},
            {"rb:Mode:Third", "Mode: Third", 0, 1, 0, stepped | automatable},
            {"rb:Mode:Fifth", "Mode: Fifth", 0, 1, 0, stepped | automatable},
            {"rb:Mode:Hard", "Mode: Hard", 0, 1, 0, stepped | automatable},
            {"rb:Mode:Alt1", "Mode: Alt1", 0, 1, 0, stepped | automatable}}),
    {{{"Drive", 9}},
     {{"Drive", -6}, {"LPF", 3000}},
     {{"rb:Mode:Hard", 1}, {"Drive", 12}},
     {{"rb:Mode:Fifth", 1}, {"LPF_enable", 0}, {"Drive", 4.5}},
     {{"Bypass", 1}, {"Drive", 12}}},
    concat({{"Drive", 6.5}, {"LPF", 5000}, {"LPF_enable", 0}, {"rb:Mode:Fifth", 1}}, savedSettings),
    {"Drive", 12},
    616,
    267,
    347.0 / 616.0,
    0.876};

const Product pelamo{"Pelamo",
                     ZELFX_PELAMO_CLAP,
                     ZELFX_PELAMO_VST3,
                     ZELFX_PELAMO_RENDERER,
                     "example.zelaudio.pelamo",
                     "equalizer",
                     concat({{"Tilt", "Tilt", -10, 10, 0, automatable},
                             {"Bypass", "Bypass", 0, 1, 0, stepped | bypass | automatable}},
                            editorSettings),
                     {{{"Tilt", 3.5}}, {{"Tilt", -8}}, {{"Bypass", 1}, {"Tilt", 5}}},
                     concat({{"Tilt", -3.5}}, savedSettings),
                     {"Tilt", 8},
                     570,
                     267,
                     207.0 / 570.0,
                     0.876};

std::vector<clap_event_param_value_t> eventsOf(const std::vector<Setting>& settings,
                                               uint32_t time = 0)
{
    std::vector<clap_event_param_value_t> events;
    for (const auto& setting : settings)
        events.push_back(paramValue(fnv1a(setting.id), setting.value, time));
    return events;
}

// Two sines a channel, the right one later in phase, near full scale.
Audio signal(double rate, size_t frames)
{
    Audio audio{std::vector<float>(frames), std::vector<float>(frames)};
    constexpr double pi = 3.14159265358979323846;
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < frames; ++i)
        {
            const double t = (static_cast<double>(i) + 17.0 * ch) / rate;
            audio[ch][i] = static_cast<float>(0.45 * std::sin(2 * pi * 220 * t) +
                                              0.44 * std::sin(2 * pi * 3000 * t));
        }
    return audio;
}

Audio silence(size_t frames)
{
    return {std::vector<float>(frames), std::vector<float>(frames)};
}

// The first frame from which two signals differ in either channel, or -1.
long firstDifference(const Audio& a, const Audio& b)
{
    const size_t frames = std::min(a[0].size(), b[0].size());
    for (size_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
            if (a[ch][i] != b[ch][i])
                return static_cast<long>(i);
    return a[0].size() == b[0].size() ? -1 : static_cast<long>(frames);
}

std::string describeDifference(const Audio& a, const Audio& b)
{
    const long at = firstDifference(a, b);
    if (at < 0)
        return "the same samples";
    std::ostringstream out;
    out.precision(9);
    if (static_cast<size_t>(at) >= std::min(a[0].size(), b[0].size()))
        out << "lengths " << a[0].size() << " and " << b[0].size();
    else
        out << "first differ at frame " << at << ": " << a[0][at] << ", " << a[1][at] << " against "
            << b[0][at] << ", " << b[1][at];
    return out.str();
}

Audio frames(const Audio& audio, size_t from, size_t count)
{
    return {std::vector<float>(audio[0].begin() + from, audio[0].begin() + from + count),
            std::vector<float>(audio[1].begin() + from, audio[1].begin() + from + count)};
}

// A host of ours with one instance of a product's plug-in; a host calls its
// own main-thread functions only from the main thread.
struct Session
{
    Session(const Module& module, const Product& product)
        : instance(module, host, product.pluginId.c_str())
    {
    }
    ~Session()
    {
        EXPECT_EQ(host.offMainThread.load(), 0) << "host main-thread calls from another thread";
        EXPECT_EQ(host.closedWhileWatched, 0) << "descriptors closed while registered";
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Host host;
    Instance instance;
};

class ClapTest : public ::testing::TestWithParam<const Product*>
{
protected:
    const Product& product = *GetParam();
    const Module module{product.clap};

    void SetUp() override { ASSERT_TRUE(module.ok()) << product.clap << ": " << module.error; }

    std::unique_ptr<Session> open() const
    {
        auto session = std::make_unique<Session>(module, product);
        const auto& instance = session->instance;
        if (instance.plugin == nullptr || instance.params == nullptr || instance.state == nullptr ||
            instance.latency == nullptr || instance.gui == nullptr ||
            instance.audioPorts == nullptr || instance.timerSupport == nullptr ||
            instance.fdSupport == nullptr)
        {
            ADD_FAILURE() << "no instance of " << product.pluginId << " with every extension";
            return nullptr;
        }
        return session;
    }
};

// ---------------------------------------------------------------------------
// Entry, factory and life cycle

TEST_P(ClapTest, EntryAndFactoryDescribeTheProduct)
{
    ASSERT_TRUE(clap_version_is_compatible(module.entry->clap_version));
    EXPECT_EQ(module.entry->get_factory("example.unknown-factory"), nullptr);
    ASSERT_EQ(module.factory->get_plugin_count(module.factory), 1u);
    EXPECT_EQ(module.factory->get_plugin_descriptor(module.factory, 1), nullptr);
    const auto* descriptor = module.factory->get_plugin_descriptor(module.factory, 0);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_TRUE(clap_version_is_compatible(descriptor->clap_version));
    EXPECT_STREQ(descriptor->id, product.pluginId.c_str());
    EXPECT_STREQ(descriptor->name, product.name.c_str());
    EXPECT_STREQ(descriptor->vendor, "Zel Audio");
    EXPECT_STREQ(descriptor->url, "https://zelaudio.example");
    EXPECT_STREQ(descriptor->version, "0.2.6");
    ASSERT_NE(descriptor->description, nullptr);
    EXPECT_GT(std::strlen(descriptor->description), 0u);
    std::vector<std::string> features;
    for (const char* const* feature = descriptor->features; feature != nullptr && *feature;
         ++feature)
        features.emplace_back(*feature);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "stereo", product.feature}));

    Host host;
    EXPECT_EQ(module.factory->create_plugin(module.factory, &host.host, "example.zelaudio.other"),
              nullptr);
}

// Made, initialised, and played at each rate a host may run at, then destroyed.
TEST_P(ClapTest, PlaysAtEveryRate)
{
    const auto session = open();
    ASSERT_NE(session, nullptr);
    auto& instance = session->instance;
    EXPECT_EQ(instance.extension<void>("clap.note-ports"), nullptr);
    for (const double rate : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE(rate);
        ASSERT_TRUE(instance.activate(rate, 512));
        EXPECT_EQ(instance.latency->get(instance.plugin), 0u);
        ASSERT_TRUE(instance.startProcessing());
        const auto input = signal(rate, 2048);
        const auto output = instance.play(input, {}, 512);
        EXPECT_NE(instance.lastStatus, CLAP_PROCESS_ERROR);
        double energy = 0.0;
        for (const auto& channel : output)
            for (const float sample : channel)
            {
                ASSERT_TRUE(std::isfinite(sample));
                energy += static_cast<double>(sample) * sample;
            }
        EXPECT_GT(energy, 1.0);
        instance.stopProcessing();
        instance.deactivate();
    }
}

// Every extension of the host's is optional to the plug-in: for a host that
// offers none it plays the same samples, reports its latency and keeps its
// state.
TEST_P(ClapTest, PlaysForAHostThatOffersNoExtensions)
{
    const auto settings = eventsOf({{"Oversampling", 1}, product.audible});
    const auto input = signal(48000.0, 4096);
    const auto playIn = [&](Host& host)
    {
        Instance instance(module, host, product.pluginId.c_str());
        EXPECT_NE(instance.plugin, nullptr);
        if (instance.plugin == nullptr)
            return Audio{};
        instance.flush(settings);
        EXPECT_TRUE(instance.activate(48000.0, 512));
        EXPECT_EQ(instance.latency->get(instance.plugin), 22u);
        EXPECT_TRUE(instance.startProcessing());
        const auto output = instance.play(input, {}, 512);
        const auto bytes = instance.save();
        EXPECT_FALSE(bytes.empty());
        EXPECT_TRUE(instance.load(bytes));
        return output;
    };
    Host bare(false);
    Host full;
    const auto withNone = playIn(bare);
    const auto withAll = playIn(full);
    EXPECT_EQ(firstDifference(withNone, withAll), -1) << describeDifference(withNone, withAll);
}

TEST_P(ClapTest, OffersOneStereoMainPairAndAMonoSideChain)
{
    const auto session = open();
    ASSERT_NE(session, nullptr);
    const auto& instance = session->instance;
    const auto* ports = instance.audioPorts;
    ASSERT_EQ(ports->count(instance.plugin, true), 2u);
    ASSERT_EQ(ports->count(instance.plugin, false), 1u);
    clap_audio_port_info_t in{}, side{}, out{};
    ASSERT_TRUE(ports->get(instance.plugin, 0, true, &in));
    ASSERT_TRUE(ports->get(instance.plugin, 1, true, &side));
    ASSERT_TRUE(ports->get(instance.plugin, 0, false, &out));
    EXPECT_FALSE(ports->get(instance.plugin, 1, false, &out));
    ASSERT_TRUE(ports->get(instance.plugin, 0, false, &out));

    EXPECT_EQ(in.channel_count, 2u);
    EXPECT_STREQ(in.port_type, CLAP_PORT_STEREO);
    EXPECT_NE(in.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
    EXPECT_EQ(in.in_place_pair, out.id);
    EXPECT_EQ(out.channel_count, 2u);
    EXPECT_STREQ(out.port_type, CLAP_PORT_STEREO);
    EXPECT_NE(out.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
    EXPECT_EQ(side.channel_count, 1u);
    EXPECT_STREQ(side.port_type, CLAP_PORT_MONO);
    EXPECT_EQ(side.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
    EXPECT_NE(side.id, in.id);
}

// The host may choose a mono main pair instead, while the plug-in is
// inactive; it plays what the stereo layout plays on its left channel.
TEST_P(ClapTest, OffersAMonoMainPairAsItsOtherLayout)
{
    const auto session = open();
    ASSERT_NE(session, nullptr);
    auto& instance = session->instance;
    const auto* configs = instance.extension<PluginAudioPortsConfig>(audioPortsConfigId);
    ASSERT_NE(configs, nullptr);
    ASSERT_EQ(configs->count(instance.plugin), 2u);
    AudioPortsConfig stereo{}, mono{};
    ASSERT_TRUE(configs->get(instance.plugin, 0, &stereo));
    ASSERT_TRUE(configs->get(instance.plugin, 1, &mono));
    EXPECT_FALSE(configs->get(instance.plugin, 2, &mono));
    for (const auto& [config, channels, type] :
         {std::tuple{stereo, 2u, CLAP_PORT_STEREO}, std::tuple{mono, 1u, CLAP_PORT_MONO}})
    {
        EXPECT_EQ(config.input_port_count, 2u);
        EXPECT_EQ(config.output_port_count, 1u);
        EXPECT_TRUE(config.has_main_input && config.has_main_output);
        EXPECT_EQ(config.main_input_channel_count, channels);
        EXPECT_EQ(config.main_output_channel_count, channels);
        EXPECT_STREQ(config.main_input_port_type, type);
        EXPECT_STREQ(config.main_output_port_type, type);
    }

    const auto input = signal(48000.0, 4096);
    const Audio both{input[0], input[0]};
    ASSERT_TRUE(instance.activate(48000.0, 512));
    EXPECT_FALSE(configs->select(instance.plugin, mono.id));
    ASSERT_TRUE(instance.startProcessing());
    const auto played = instance.play(both, {}, 512);
    instance.stopProcessing();
    instance.deactivate();

    ASSERT_TRUE(configs->select(instance.plugin, mono.id));
    clap_audio_port_info_t in{}, side{}, out{};
    ASSERT_TRUE(instance.audioPorts->get(instance.plugin, 0, true, &in));
    ASSERT_TRUE(instance.audioPorts->get(instance.plugin, 1, true, &side));
    ASSERT_TRUE(instance.audioPorts->get(instance.plugin, 0, false, &out));
    EXPECT_EQ(in.channel_count, 1u);
    EXPECT_STREQ(in.port_type, CLAP_PORT_MONO);
    EXPECT_EQ(out.channel_count, 1u);
    EXPECT_EQ(side.channel_count, 1u);
    ASSERT_TRUE(instance.activate(48000.0, 512));
    instance.reset();
    ASSERT_TRUE(instance.startProcessing());
    Buffers monoBuffers;
    monoBuffers.mono = true;
    const auto alone = instance.play(both, {}, 512, monoBuffers);
    EXPECT_EQ(alone[0], played[0]);
}

// ---------------------------------------------------------------------------
// Parameters

TEST_P(ClapTest, ListsEveryHostParameterInOrder)
{
    const auto session = open();
    ASSERT_NE(session, nullptr);
    const auto& instance = session->instance;
    ASSERT_EQ(instance.params->count(instance.plugin), product.parameters.size());
    for (uint32_t i = 0; i < product.parameters.size(); ++i)
    {
        const auto& expected = product.parameters[i];
        SCOPED_TRACE(expected.id);
        clap_param_info_t info{};
        ASSERT_TRUE(instance.params->get_info(instance.plugin, i, &info));
        EXPECT_EQ(info.id, fnv1a(expected.id));
        EXPECT_STREQ(info.name, expected.name.c_str());
        EXPECT_EQ(info.min_value, expected.minimum);
        EXPECT_EQ(info.max_value, expected.maximum);
        EXPECT_EQ(info.default_value, expected.defaultValue);
        EXPECT_EQ(info.flags, expected.flags);
        EXPECT_EQ(instance.value(info.id), expected.defaultValue);
    }
    clap_param_info_t past{};
    EXPECT_FALSE(
        instance.params->get_info(instance.plugin, uint32_t(product.parameters.size()), &past));
    double unknown = 0.0;
    EXPECT_FALSE(instance.params->get_value(instance.plugin, fnv1a("No such parameter"), &unknown));
}

std::unique_ptr<juce::AudioPluginInstance> loadVst3(juce::AudioPluginFormat& format,
                                                    const Product& product)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, product.vst3);
    if (found.size() != 1)
    {
        ADD_FAILURE() << "found " << found.size() << " plug-ins in " << product.vst3;
        return nullptr;
    }
    juce::String error;
    auto instance = format.createInstanceFromDescription(*found[0], 48000.0, 512, error);
    if (instance == nullptr)
        ADD_FAILURE() << "cannot load " << product.vst3 << ": " << error;
    return instance;
}

// The VST3 build's parameter of an identifier (its name there).
juce::AudioProcessorParameter* vst3Parameter(juce::AudioPluginInstance& plugin,
                                             const std::string& id)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName(100).toStdString() == id)
            return parameter;
    ADD_FAILURE() << "no VST3 parameter " << id;
    return nullptr;
}

float normalised(const Parameter& p, double value)
{
    return static_cast<float>((value - p.minimum) / (p.maximum - p.minimum));
}

// The texts a host shows are those the VST3 build shows for the same value,
// and each reads back as that value.
TEST_P(ClapTest, ShowsAndReadsTheVst3BuildsTexts)
{
    juce::VST3PluginFormat format;
    const auto vst3 = loadVst3(format, product);
    ASSERT_NE(vst3, nullptr);
    const auto session = open();
    ASSERT_NE(session, nullptr);
    const auto& instance = session->instance;
    for (const auto& p : product.parameters)
    {
        std::vector<double> values;
        if ((p.flags & stepped) != 0)
            for (double v = p.minimum; v <= p.maximum; ++v)
                values.push_back(v);
        else
            values = {p.minimum, p.defaultValue, p.id == "LPF" ? 3000.0 : p.maximum / 4, p.maximum};
        auto* reference = vst3Parameter(*vst3, p.id);
        ASSERT_NE(reference, nullptr);
        for (const double value : values)
        {
            SCOPED_TRACE(p.id + " at " + std::to_string(value));
            char text[CLAP_NAME_SIZE]{};
            ASSERT_TRUE(instance.params->value_to_text(instance.plugin, fnv1a(p.id), value, text,
                                                       sizeof text));
            EXPECT_EQ(std::string(text),
                      reference->getText(normalised(p, value), 1024).toStdString());
            double back = -1.0;
            ASSERT_TRUE(instance.params->text_to_value(instance.plugin, fnv1a(p.id), text, &back));
            EXPECT_EQ(back, value) << text;
        }
    }
}

// ---------------------------------------------------------------------------
// Audio

struct Render
{
    Audio audio;
    int latency = -1;
    std::string error;
};

// The product's renderer on `input`, keeping its delay, as 32-bit float.
Render render(const std::string& renderer, const Audio& input, double rate,
              const std::vector<Setting>& settings)
{
    Render result;
    const juce::TemporaryFile in(".wav");
    const juce::TemporaryFile out(".wav");
    juce::WavAudioFormat wav;
    {
        auto stream = std::make_unique<juce::FileOutputStream>(in.getFile());
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(stream.get(), rate, 2, 32, {}, 0));
        if (writer == nullptr)
        {
            result.error = "cannot write " + in.getFile().getFullPathName().toStdString();
            return result;
        }
        stream.release();
        const float* channels[2]{input[0].data(), input[1].data()};
        writer->writeFromFloatArrays(channels, 2, static_cast<int>(input[0].size()));
    }
    juce::StringArray arguments{renderer, in.getFile().getFullPathName(),
                                out.getFile().getFullPathName()};
    for (const auto& setting : settings)
    {
        std::ostringstream pair;
        pair << setting.id << "=" << setting.value;
        arguments.addArray({"--set", pair.str()});
    }
    arguments.addArray({"--keep-latency", "--float", "--overwrite"});
    juce::ChildProcess child;
    if (!child.start(arguments))
    {
        result.error = "cannot start " + renderer;
        return result;
    }
    const auto said = child.readAllProcessOutput();
    if (!child.waitForProcessToFinish(120000) || child.getExitCode() != 0)
    {
        result.error = arguments.joinIntoString(" ").toStdString() + ": " + said.toStdString();
        return result;
    }
    result.latency = said.fromFirstOccurrenceOf("; latency ", false, false).getIntValue();
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(new juce::FileInputStream(out.getFile()), true));
    if (reader == nullptr || reader->numChannels != 2)
    {
        result.error = "cannot read the renderer's output";
        return result;
    }
    const auto length = static_cast<int>(reader->lengthInSamples);
    juce::AudioBuffer<float> buffer(2, length);
    reader->read(&buffer, 0, length, 0, true, true);
    for (int ch = 0; ch < 2; ++ch)
        result.audio[ch].assign(buffer.getReadPointer(ch), buffer.getReadPointer(ch) + length);
    return result;
}

// How the settings reach the plug-in before its first sample.
enum class Delivery
{
    // A host restoring a project: a flush before activate.
    flushFirst,
    // A host that plays on: events at the first block's start.
    firstBlock
};

struct SoundCase
{
    double rate;
    std::vector<Setting> settings;
    Delivery delivery;
    Buffers buffers;
    uint32_t blockSize;
};

std::string describe(const SoundCase& c)
{
    std::ostringstream out;
    out << c.rate << " Hz,";
    for (const auto& setting : c.settings)
        out << " " << setting.id << "=" << setting.value;
    out << (c.delivery == Delivery::flushFirst ? ", flushed first" : ", first block")
        << (c.buffers.side == SideChain::absent       ? ", no side chain"
            : c.buffers.side == SideChain::noChannels ? ", side chain of no channels"
                                                      : ", silent side chain")
        << (c.buffers.inPlace ? ", in place" : "") << ", blocks of " << c.blockSize;
    return out.str();
}

// Every sound at 48 kHz with each oversampling choice, the first at 44.1 and
// 96 kHz too. An oversampling choice sounds only after a restart, so a host
// sets it before it activates; the others arrive either way. Each kind of
// side chain, buffers in place and apart, and blocks of the renderer's size,
// of an odd one and of more than a host's usual.
std::vector<SoundCase> soundCases(const Product& product)
{
    std::vector<SoundCase> cases;
    const SideChain sides[]{SideChain::absent, SideChain::noChannels, SideChain::silent};
    const uint32_t blockSizes[]{512, 333, 8192};
    for (size_t choice = 0; choice < 4; ++choice)
    {
        for (size_t i = 0; i < product.sounds.size(); ++i)
        {
            auto settings = product.sounds[i];
            settings.push_back({"Oversampling", double(choice)});
            const auto delivery =
                choice == 0 && i % 2 == 1 ? Delivery::firstBlock : Delivery::flushFirst;
            const size_t k = i + choice;
            cases.push_back(
                {48000.0, settings, delivery, {sides[k % 3], k % 2 == 1}, blockSizes[k % 3]});
            if (i == 0)
                for (const double rate : {44100.0, 96000.0})
                    cases.push_back({rate, settings, Delivery::flushFirst, {}, 512});
        }
    }
    return cases;
}

// The plug-in plays the renderer's samples, delayed by the latency it
// reports, which is the renderer's.
TEST_P(ClapTest, PlaysTheRenderersSamples)
{
    if (product.renderer.empty())
        GTEST_SKIP() << "built without the renderers (ZELFX_TOOLS=OFF)";
    for (const auto& c : soundCases(product))
    {
        SCOPED_TRACE(describe(c));
        const auto input = signal(c.rate, static_cast<size_t>(c.rate / 4));
        const auto expected = render(product.renderer, input, c.rate, c.settings);
        ASSERT_TRUE(expected.error.empty()) << expected.error;

        const auto session = open();
        ASSERT_NE(session, nullptr);
        auto& instance = session->instance;
        if (c.delivery == Delivery::flushFirst)
            instance.flush(eventsOf(c.settings));
        ASSERT_TRUE(instance.activate(c.rate, c.blockSize));
        EXPECT_EQ(static_cast<int>(instance.latency->get(instance.plugin)), expected.latency);
        ASSERT_TRUE(instance.startProcessing());
        const auto played = instance.play(input,
                                          c.delivery == Delivery::firstBlock
                                              ? eventsOf(c.settings)
                                              : std::vector<clap_event_param_value_t>{},
                                          c.blockSize, c.buffers);
        EXPECT_EQ(firstDifference(played, expected.audio), -1)
            << describeDifference(played, expected.audio);
    }
}

struct EventCase
{
    std::string label;
    std::vector<Setting> settings;
    std::vector<uint32_t> times;
};

// Plays `input` in blocks that end where an event falls, each event at the
// start of the block after, as a host that splits its blocks itself does.
Audio playSplit(Instance& instance, const Audio& input,
                const std::vector<clap_event_param_value_t>& events, uint32_t blockSize)
{
    Audio output;
    size_t start = 0;
    for (size_t i = 0; i <= events.size(); ++i)
    {
        const size_t end = i < events.size() ? events[i].header.time : input[0].size();
        std::vector<clap_event_param_value_t> atStart;
        if (i > 0)
        {
            atStart.push_back(events[i - 1]);
            atStart.back().header.time = 0;
        }
        const auto piece = instance.play(frames(input, start, end - start), atStart, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            output[ch].insert(output[ch].end(), piece[ch].begin(), piece[ch].end());
        start = end;
    }
    return output;
}

// A value event at frame t of a block sounds from frame t on, exactly as if
// the host had split the block there; the frames before it are untouched.
TEST_P(ClapTest, ValueEventsSoundFromTheirFrame)
{
    constexpr uint32_t block = 512;
    const std::vector<EventCase> cases{
        {"a sound change at 100", {product.audible}, {block + 100}},
        {"a sound change at a block's last frame", {product.audible}, {2 * block - 1}},
        {"Bypass at 100", {product.audible, {"Bypass", 1}}, {0, block + 100}},
        {"a sound change at a block's start, Bypass at 300",
         {product.audible, {"Bypass", 1}},
         {block, block + 300}},
    };
    const auto input = signal(48000.0, 3 * block);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::vector<clap_event_param_value_t> events;
        for (size_t i = 0; i < c.settings.size(); ++i)
            events.push_back(paramValue(fnv1a(c.settings[i].id), c.settings[i].value, c.times[i]));
        const auto playWith = [&](const std::vector<clap_event_param_value_t>& played, bool split)
        {
            const auto session = open();
            EXPECT_NE(session, nullptr);
            if (session == nullptr)
                return Audio{};
            auto& instance = session->instance;
            EXPECT_TRUE(instance.activate(48000.0, block));
            EXPECT_TRUE(instance.startProcessing());
            return split ? playSplit(instance, input, played, block)
                         : instance.play(input, played, block);
        };
        const auto changed = playWith(events, false);
        const auto split = playWith(events, true);
        // Without the last event, which alone makes the difference from its frame on.
        const auto before = playWith({events.begin(), events.end() - 1}, false);
        EXPECT_EQ(firstDifference(changed, split), -1) << describeDifference(changed, split);
        EXPECT_EQ(firstDifference(changed, before), static_cast<long>(c.times.back()));
    }
}

// flush sets values while the host is not processing: get_value shows them
// at once, and the next block plays them from its first frame, as if they
// had come as events at its start.
TEST_P(ClapTest, FlushAppliesValuesWhileNotProcessing)
{
    constexpr uint32_t block = 512;
    const auto input = signal(48000.0, 3 * block);
    const std::vector<Setting> settings{product.audible, {"Theme", 1}};
    enum class How
    {
        unchanged,
        flushed,
        asEvents
    };
    for (const bool active : {false, true})
    {
        SCOPED_TRACE(active ? "active" : "before activate");
        // Where the values take over: before the first block, or after two.
        const uint32_t at = active ? 2 * block : 0;
        const auto playWith = [&](How how)
        {
            const auto session = open();
            EXPECT_NE(session, nullptr);
            if (session == nullptr)
                return Audio{};
            auto& instance = session->instance;
            if (how == How::flushed && !active)
                instance.flush(eventsOf(settings));
            EXPECT_TRUE(instance.activate(48000.0, block));
            EXPECT_TRUE(instance.startProcessing());
            auto output = instance.play(frames(input, 0, at), {}, block);
            if (how == How::flushed && active)
            {
                instance.stopProcessing();
                instance.flush(eventsOf(settings));
                EXPECT_TRUE(instance.startProcessing());
            }
            if (how == How::flushed)
            {
                for (const auto& setting : settings)
                    EXPECT_EQ(instance.value(fnv1a(setting.id)), setting.value) << setting.id;
            }
            const auto rest = instance.play(
                frames(input, at, input[0].size() - at),
                how == How::asEvents ? eventsOf(settings) : std::vector<clap_event_param_value_t>{},
                block);
            for (int ch = 0; ch < 2; ++ch)
                output[ch].insert(output[ch].end(), rest[ch].begin(), rest[ch].end());
            return output;
        };
        const auto flushed = playWith(How::flushed);
        const auto asEvents = playWith(How::asEvents);
        EXPECT_EQ(firstDifference(flushed, asEvents), -1) << describeDifference(flushed, asEvents);
        EXPECT_EQ(firstDifference(flushed, playWith(How::unchanged)), static_cast<long>(at));
    }
}

// reset clears what the plug-in holds of the audio before it (its filters'
// and converters' histories): what plays next is what a fresh instance plays.
TEST_P(ClapTest, ResetForgetsTheAudioBefore)
{
    const auto input = signal(48000.0, 2048);
    for (const double choice : {0.0, 2.0})
    {
        SCOPED_TRACE(choice);
        const auto playAfter = [&](bool playedBefore)
        {
            const auto session = open();
            EXPECT_NE(session, nullptr);
            if (session == nullptr)
                return Audio{};
            auto& instance = session->instance;
            instance.flush(eventsOf({{"Oversampling", choice}, product.audible}));
            EXPECT_TRUE(instance.activate(48000.0, 512));
            EXPECT_TRUE(instance.startProcessing());
            if (playedBefore)
            {
                instance.play(input, {}, 512);
                instance.reset();
            }
            return instance.play(input, {}, 512);
        };
        const auto fresh = playAfter(false);
        const auto reset = playAfter(true);
        EXPECT_EQ(firstDifference(reset, fresh), -1) << describeDifference(reset, fresh);
    }
}

// ---------------------------------------------------------------------------
// Latency

// An oversampling choice made while the plug-in plays asks the host for a
// restart; once restarted, the plug-in reports the new delay, tells the host
// it changed, and plays with it.
TEST_P(ClapTest, OversamplingChosenWhilePlayingRestartsWithItsLatency)
{
    const auto session = open();
    ASSERT_NE(session, nullptr);
    auto& host = session->host;
    auto& instance = session->instance;
    ASSERT_TRUE(instance.activate(48000.0, 512));
    ASSERT_TRUE(instance.startProcessing());
    instance.play(silence(512), eventsOf({{"Bypass", 1}}), 512);
    uint32_t before = 0;
    for (const auto& [choice, latency] : {std::pair{2, 22u}, std::pair{0, 0u}})
    {
        SCOPED_TRACE(choice);
        const int restarts = host.restartRequests;
        instance.play(silence(512), eventsOf({{"Oversampling", double(choice)}}), 512);
        EXPECT_TRUE(host.pump(5s, [&] { return host.restartRequests > restarts; }))
            << "no restart asked for";
        // Until the restart the host's delay compensation stands.
        EXPECT_EQ(instance.latency->get(instance.plugin), before);
        before = latency;
        instance.stopProcessing();
        instance.deactivate();
        const int changes = host.latencyChanges;
        ASSERT_TRUE(instance.activate(48000.0, 512));
        EXPECT_EQ(instance.latency->get(instance.plugin), latency);
        EXPECT_EQ(host.latencyChanges, changes + 1);
        ASSERT_TRUE(instance.startProcessing());

        Audio impulse = silence(2048);
        impulse[0][1000] = impulse[1][1000] = 1.0f;
        const auto output = instance.play(impulse, {}, 512);
        const auto peak =
            std::max_element(output[0].begin(), output[0].end(),
                             [](float a, float b) { return std::abs(a) < std::abs(b); });
        EXPECT_EQ(peak - output[0].begin(), 1000 + static_cast<long>(latency));
    }
}

// The oversampling switched back and forth while audio plays: the host's
// main thread designs each choice when the plug-in asks it to while JUCE's
// timer in the plug-in designs too, and after the restart the plug-in asks
// for, the latency is the last choice's. The thread sanitizer's build checks
// that these threads share nothing unguarded.
TEST_P(ClapTest, OversamplingChangesWhileTheMainThreadAndTheTimerDesign)
{
    const auto session = open();
    ASSERT_NE(session, nullptr);
    auto& host = session->host;
    auto& instance = session->instance;
    ASSERT_TRUE(instance.activate(48000.0, 256));
    ASSERT_TRUE(instance.startProcessing());
    for (int round = 0; round < 48; ++round)
    {
        instance.play(silence(256), eventsOf({{"Oversampling", double(round % 4)}}), 256);
        for (int block = 0; block < 3; ++block)
        {
            host.pump(3ms);
            instance.play(silence(256), {}, 256);
        }
    }
    instance.play(silence(256), eventsOf({{"Oversampling", 2}}), 256);
    host.pump(200ms);
    instance.stopProcessing();
    instance.deactivate();
    ASSERT_TRUE(instance.activate(48000.0, 256));
    EXPECT_EQ(instance.latency->get(instance.plugin), 22u);
    EXPECT_GT(host.restartRequests.load(), 0);
}

// ---------------------------------------------------------------------------
// State

// JUCE's VST3 wrapper ends the processor's bytes with eight zero bytes, its
// private data, the data's size as an int64 and "JUCEPrivateData".
constexpr std::string_view wrapperMagic = "JUCEPrivateData";

std::vector<char> processorBytes(std::vector<char> component)
{
    if (component.size() < wrapperMagic.size() + 16 ||
        std::string_view(component.data() + component.size() - wrapperMagic.size(),
                         wrapperMagic.size()) != wrapperMagic)
    {
        ADD_FAILURE() << "not a state of JUCE's VST3 wrapper";
        return {};
    }
    int64_t privateSize = 0;
    std::memcpy(&privateSize, component.data() + component.size() - wrapperMagic.size() - 8, 8);
    component.resize(component.size() - wrapperMagic.size() - 16 -
                     static_cast<size_t>(privateSize));
    return component;
}

Steinberg::Vst::IComponent* componentOf(juce::AudioPluginInstance& plugin)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        Steinberg::Vst::IComponent* component = nullptr;
        void visitVST3Client(const VST3Client& client) override
        {
            component = client.getIComponentPtr();
        }
    } visitor;
    plugin.getExtensions(visitor);
    return visitor.component;
}

std::vector<char> componentState(Steinberg::Vst::IComponent& component)
{
    Steinberg::MemoryStream stream;
    if (component.getState(&stream) != Steinberg::kResultOk)
        return {};
    return {stream.getData(), stream.getData() + stream.getSize()};
}

bool setComponentState(Steinberg::Vst::IComponent& component, std::vector<char> bytes)
{
    Steinberg::MemoryStream stream(bytes.data(), static_cast<Steinberg::TSize>(bytes.size()));
    return component.setState(&stream) == Steinberg::kResultOk;
}

class ClapStateTest : public ClapTest
{
protected:
    juce::VST3PluginFormat format;

    // The plain values of every parameter.
    std::vector<double> values(const Instance& instance) const
    {
        std::vector<double> result;
        for (const auto& p : product.parameters)
            result.push_back(instance.value(fnv1a(p.id)));
        return result;
    }

    void expectSavedSettings(const Instance& instance) const
    {
        for (const auto& setting : product.saved)
            EXPECT_NEAR(instance.value(fnv1a(setting.id)), setting.value,
                        1e-6 * std::max(1.0, std::abs(setting.value)))
                << setting.id;
    }
};

// A state saved and loaded back, through streams that take and hand as
// little as a host's may, restores every value and saves the same bytes; a
// restored oversampling choice shows in the latency once activated.
TEST_P(ClapStateTest, RoundTripsBetweenInstances)
{
    for (const size_t chunk : {SIZE_MAX, size_t{7}})
    {
        SCOPED_TRACE(chunk);
        const auto saving = open();
        ASSERT_NE(saving, nullptr);
        saving->instance.flush(eventsOf(product.saved));
        const auto bytes = saving->instance.save(chunk);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes, saving->instance.save());

        const auto loading = open();
        ASSERT_NE(loading, nullptr);
        ASSERT_TRUE(loading->instance.load(bytes, chunk));
        expectSavedSettings(loading->instance);
        EXPECT_EQ(values(loading->instance), values(saving->instance));
        EXPECT_EQ(loading->instance.save(), bytes);
        ASSERT_TRUE(loading->instance.activate(48000.0, 512));
        EXPECT_EQ(loading->instance.latency->get(loading->instance.plugin), 22u);
    }
}

// The bytes are the processor's own, as the VST3 build's processor writes
// them: a state of either build opens in the other.
TEST_P(ClapStateTest, CarriesStatesToAndFromTheVst3Build)
{
    const auto vst3 = loadVst3(format, product);
    ASSERT_NE(vst3, nullptr);
    auto* component = componentOf(*vst3);
    ASSERT_NE(component, nullptr);
    {
        SCOPED_TRACE("defaults");
        const auto session = open();
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->instance.save(), processorBytes(componentState(*component)));
    }
    {
        SCOPED_TRACE("CLAP to VST3");
        const auto session = open();
        ASSERT_NE(session, nullptr);
        session->instance.flush(eventsOf(product.saved));
        const auto bytes = session->instance.save();
        ASSERT_TRUE(setComponentState(*component, bytes));
        EXPECT_EQ(processorBytes(componentState(*component)), bytes);
    }
    {
        SCOPED_TRACE("VST3 to CLAP");
        const auto state = componentState(*component);
        const auto session = open();
        ASSERT_NE(session, nullptr);
        ASSERT_TRUE(session->instance.load(state));
        expectSavedSettings(session->instance);
        EXPECT_EQ(session->instance.save(), processorBytes(state));
    }
}

// Bytes that are no state of this product are refused, and the plug-in
// keeps every value it had.
TEST_P(ClapStateTest, RefusesHostileStatesAndKeepsItsValues)
{
    const auto session = open();
    ASSERT_NE(session, nullptr);
    auto& instance = session->instance;
    instance.flush(eventsOf(product.saved));
    const auto before = instance.save();
    ASSERT_GT(before.size(), 8u);

    std::vector<char> random(4096);
    std::mt19937 generator(1234);
    for (auto& byte : random)
        byte = static_cast<char>(generator());
    auto claimsMore = before;
    const uint32_t huge = 0x7fffffff;
    std::memcpy(claimsMore.data() + 4, &huge, sizeof huge);
    const std::vector<char> truncated(before.begin(), before.begin() + before.size() / 2);

    const Product& other = &product == &ruvex ? pelamo : ruvex;
    const Module otherModule(other.clap);
    ASSERT_TRUE(otherModule.ok()) << otherModule.error;
    std::vector<char> otherProducts;
    {
        const Session otherSession(otherModule, other);
        ASSERT_NE(otherSession.instance.plugin, nullptr);
        otherProducts = otherSession.instance.save();
    }

    const std::vector<std::pair<std::string, std::vector<char>>> hostile{
        {"empty", {}},
        {"random bytes", random},
        {"truncated", truncated},
        {"a stored length past the end", claimsMore},
        {"the other product's state", otherProducts},
    };
    for (const auto& [label, bytes] : hostile)
    {
        SCOPED_TRACE(label);
        EXPECT_FALSE(instance.load(bytes));
        EXPECT_EQ(instance.save(), before);
        expectSavedSettings(instance);
    }
}

// An entry that is not a decimal number in its parameter's range is refused
// by the CLAP and the VST3 builds alike: that parameter keeps its value (here
// the default), the rest loads.
TEST_P(ClapStateTest, RefusesStateEntriesOutsideTheirRange)
{
    const auto saving = open();
    ASSERT_NE(saving, nullptr);
    const auto fresh = saving->instance.save();
    saving->instance.flush(eventsOf(product.saved));
    const auto bytes = saving->instance.save();
    const auto& id = product.saved.front().id;
    const auto restoredFrom = [this](const std::vector<char>& state)
    {
        const auto loading = open();
        EXPECT_TRUE(loading != nullptr && loading->instance.load(state));
        return loading != nullptr ? loading->instance.save() : std::vector<char>();
    };
    const auto defaultValue = entryOf(fresh, id);
    ASSERT_TRUE(defaultValue.has_value());
    const auto expected = restoredFrom(withEntry(bytes, id, defaultValue));
    EXPECT_NE(expected, bytes);
    EXPECT_NE(expected, fresh);
    const auto vst3 = loadVst3(format, product);
    ASSERT_NE(vst3, nullptr);
    auto* component = componentOf(*vst3);
    ASSERT_NE(component, nullptr);
    for (const char* bad : {"1e30", "-1e30", "99", "inf", "nan", "0x1"})
    {
        SCOPED_TRACE(bad);
        EXPECT_EQ(restoredFrom(withEntry(bytes, id, bad)), expected);
        ASSERT_TRUE(setComponentState(*component, withEntry(bytes, id, defaultValue)));
        ASSERT_TRUE(setComponentState(*component, withEntry(bytes, id, bad)));
        EXPECT_EQ(processorBytes(componentState(*component)), expected) << "VST3";
    }
}

// ---------------------------------------------------------------------------
// Editor

// The host's window the editor is embedded in, on a connection of the test's.
// An X error is no end of the program, as in a host (Xlib's own handler
// exits): the plug-in's windows come and go while the test reads the tree,
// and a request that fails finds nothing there.
class ParentWindow
{
public:
    ParentWindow()
    {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        if (display == nullptr)
            return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1400, 700, 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
    }

    ~ParentWindow()
    {
        if (display == nullptr)
            return;
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }

    ParentWindow(const ParentWindow&) = delete;
    ParentWindow& operator=(const ParentWindow&) = delete;

    struct Child
    {
        Window window = 0;
        int width = 0;
        int height = 0;
        bool viewable = false;
    };

    // The window's children, as the X server has them now.
    std::vector<Child> children() const
    {
        std::vector<Child> result;
        Window root = 0, parent = 0;
        Window* list = nullptr;
        unsigned int count = 0;
        XSync(display, False);
        if (XQueryTree(display, window, &root, &parent, &list, &count) == 0)
            return result;
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, list[i], &attributes) != 0)
                result.push_back({list[i], attributes.width, attributes.height,
                                  attributes.map_state == IsViewable});
        }
        if (list != nullptr)
            XFree(list);
        return result;
    }

    // A click of the first button at (x, y) in `child`, delivered to its
    // client as the server would, with no pointer of the display's moved.
    void click(Window child, int x, int y) const
    {
        XEvent event{};
        auto& button = event.xbutton;
        button.display = display;
        button.window = child;
        button.root = DefaultRootWindow(display);
        button.x = x;
        button.y = y;
        Window ignored = 0;
        XTranslateCoordinates(display, child, button.root, x, y, &button.x_root, &button.y_root,
                              &ignored);
        button.button = Button1;
        button.same_screen = True;
        button.type = ButtonPress;
        XSendEvent(display, child, True, ButtonPressMask, &event);
        button.type = ButtonRelease;
        button.state = Button1Mask;
        XSendEvent(display, child, True, ButtonReleaseMask, &event);
        XFlush(display);
    }

    Display* const display = XOpenDisplay(nullptr);
    Window window = 0;
};

struct Size
{
    uint32_t width;
    uint32_t height;
};

class ClapEditorTest : public ClapTest
{
protected:
    ParentWindow parent;

    void SetUp() override
    {
        ClapTest::SetUp();
        ASSERT_NE(parent.display, nullptr) << "no X display";
    }

    Size naturalSize(double factor) const
    {
        return {static_cast<uint32_t>(std::lround(product.width * factor)),
                static_cast<uint32_t>(std::lround(product.height * factor))};
    }

    // Opens the editor in `window` and waits until it shows there.
    static ::testing::AssertionResult openEditor(Session& session, const ParentWindow& window)
    {
        auto& instance = session.instance;
        const auto* gui = instance.gui;
        if (!gui->is_api_supported(instance.plugin, CLAP_WINDOW_API_X11, false) ||
            gui->is_api_supported(instance.plugin, CLAP_WINDOW_API_X11, true))
            return ::testing::AssertionFailure() << "not embedded X11 alone";
        if (!gui->create(instance.plugin, CLAP_WINDOW_API_X11, false))
            return ::testing::AssertionFailure() << "create failed";
        clap_window_t embedding{};
        embedding.api = CLAP_WINDOW_API_X11;
        embedding.x11 = window.window;
        if (!gui->set_parent(instance.plugin, &embedding))
            return ::testing::AssertionFailure() << "set_parent failed";
        if (!gui->show(instance.plugin))
            return ::testing::AssertionFailure() << "show failed";
        if (!session.host.pump(5s, [&] { return shownChild(window).window != 0; }))
            return ::testing::AssertionFailure() << "no editor window showed in the parent";
        return ::testing::AssertionSuccess();
    }

    // The one editor window shown in `window`, if any.
    static ParentWindow::Child shownChild(const ParentWindow& window)
    {
        const auto children = window.children();
        return children.size() == 1 && children[0].viewable ? children[0] : ParentWindow::Child{};
    }

    static Size guiSize(const Instance& instance)
    {
        Size size{0, 0};
        EXPECT_TRUE(instance.gui->get_size(instance.plugin, &size.width, &size.height));
        return size;
    }
};

// At 50, 100 and 200 % the editor reports its size at that "UI Scale" (the
// host's own scale leaves it be) and shows in the host's window at that size.
TEST_P(ClapEditorTest, EmbedsAtTheSizeOfItsScale)
{
    for (const auto& [choice, factor] : {std::pair{0, 0.5}, std::pair{2, 1.0}, std::pair{6, 2.0}})
    {
        SCOPED_TRACE(factor);
        const auto session = open();
        ASSERT_NE(session, nullptr);
        auto& instance = session->instance;
        instance.flush(eventsOf({{"UI_Scale", double(choice)}}));
        ASSERT_TRUE(instance.gui->create(instance.plugin, CLAP_WINDOW_API_X11, false));
        EXPECT_FALSE(instance.gui->set_scale(instance.plugin, 1.5));
        EXPECT_FALSE(instance.gui->can_resize(instance.plugin));
        const auto size = guiSize(instance);
        const auto expected = naturalSize(factor);
        EXPECT_NEAR(size.width, expected.width, 1);
        EXPECT_NEAR(size.height, expected.height, 1);
        instance.gui->destroy(instance.plugin);

        ASSERT_TRUE(openEditor(*session, parent));
        const auto child = shownChild(parent);
        EXPECT_EQ(uint32_t(child.width), size.width);
        EXPECT_EQ(uint32_t(child.height), size.height);
        instance.gui->hide(instance.plugin);
        EXPECT_TRUE(session->host.pump(2s, [&] { return shownChild(parent).window == 0; }));
        instance.gui->destroy(instance.plugin);
        EXPECT_TRUE(session->host.pump(2s, [&] { return parent.children().empty(); }));
    }
}

// A change of "UI Scale" from the host, flushed or in a block, resizes the
// editor, which asks the host for its new size.
TEST_P(ClapEditorTest, AsksForItsNewSizeWhenItsScaleChanges)
{
    for (const bool playing : {false, true})
    {
        SCOPED_TRACE(playing ? "an event in a block" : "a flush");
        const auto session = open();
        ASSERT_NE(session, nullptr);
        auto& host = session->host;
        auto& instance = session->instance;
        ASSERT_TRUE(openEditor(*session, parent));
        const auto twice = naturalSize(2.0);
        if (playing)
        {
            ASSERT_TRUE(instance.activate(48000.0, 512));
            ASSERT_TRUE(instance.startProcessing());
            instance.play(silence(512), eventsOf({{"UI_Scale", 6}}), 512);
        }
        else
            instance.flush(eventsOf({{"UI_Scale", 6}}));
        EXPECT_TRUE(host.pump(5s, [&] { return !host.resizeRequests().empty(); }));
        const auto requests = host.resizeRequests();
        ASSERT_FALSE(requests.empty());
        EXPECT_NEAR(requests.back().first, twice.width, 1);
        EXPECT_NEAR(requests.back().second, twice.height, 1);
        const auto size = guiSize(instance);
        EXPECT_EQ(size.width, requests.back().first);
        EXPECT_EQ(size.height, requests.back().second);
        EXPECT_TRUE(host.pump(5s,
                              [&]
                              {
                                  const auto child = shownChild(parent);
                                  return uint32_t(child.width) == size.width &&
                                         uint32_t(child.height) == size.height;
                              }));
        instance.gui->destroy(instance.plugin);
    }
}

// A click on the editor's Bypass reaches the host as the parameter's new
// value between gesture begin and end: through a flush the plug-in asks for
// while the host is not processing, or the next block's output events.
TEST_P(ClapEditorTest, EditsReachTheHostAsGestures)
{
    const clap_id id = fnv1a("Bypass");
    const std::vector<OutputEvent> expected{{CLAP_EVENT_PARAM_GESTURE_BEGIN, id, 0.0},
                                            {CLAP_EVENT_PARAM_VALUE, id, 1.0},
                                            {CLAP_EVENT_PARAM_GESTURE_END, id, 0.0}};
    for (const bool playing : {false, true})
    {
        SCOPED_TRACE(playing ? "processing" : "not processing");
        const auto session = open();
        ASSERT_NE(session, nullptr);
        auto& host = session->host;
        auto& instance = session->instance;
        if (playing)
        {
            ASSERT_TRUE(instance.activate(48000.0, 512));
            ASSERT_TRUE(instance.startProcessing());
        }
        ASSERT_TRUE(openEditor(*session, parent));
        // Painted and ready for the pointer.
        host.pump(300ms);
        const auto child = shownChild(parent);
        parent.click(child.window, static_cast<int>(product.bypassX * child.width),
                     static_cast<int>(product.bypassY * child.height));
        OutputEvents out;
        const auto arrived = [&] { return out.events.size() >= expected.size(); };
        for (int tries = 0; tries < 250 && !arrived(); ++tries)
        {
            host.pump(20ms);
            if (playing)
                instance.play(silence(512), {}, 512, {}, &out);
            else if (host.flushRequests > 0)
            {
                host.flushRequests = 0;
                instance.flush(InputEvents(), out);
            }
        }
        EXPECT_EQ(out.events, expected);
        EXPECT_EQ(instance.value(id), 1.0);
        instance.gui->destroy(instance.plugin);
    }
}

// Two instances' editors open at once, each in a window of its own: once
// one closes, the other's host still drives it, and it follows its scale.
TEST_P(ClapEditorTest, TwoEditorsOpenAtOnce)
{
    const ParentWindow otherParent;
    const auto first = open();
    const auto second = open();
    ASSERT_TRUE(first != nullptr && second != nullptr);
    ASSERT_TRUE(openEditor(*first, parent));
    ASSERT_TRUE(openEditor(*second, otherParent));
    const auto pumpBoth = [&](const std::function<bool()>& until)
    {
        for (int i = 0; i < 500 && !until(); ++i)
        {
            first->host.pump(5ms);
            second->host.pump(5ms);
        }
        return until();
    };
    first->instance.gui->destroy(first->instance.plugin);
    EXPECT_TRUE(pumpBoth([&] { return parent.children().empty(); }));
    second->instance.flush(eventsOf({{"UI_Scale", 6}}));
    const auto twice = naturalSize(2.0);
    EXPECT_TRUE(pumpBoth(
        [&]
        {
            const auto child = shownChild(otherParent);
            return std::abs(child.width - int(twice.width)) <= 1 &&
                   std::abs(child.height - int(twice.height)) <= 1;
        }));
    second->instance.gui->destroy(second->instance.plugin);
}

// Opened and closed again and again, as a user does, with the host's timer
// and descriptors driving the editor: each opening shows, each closing
// leaves nothing of the editor behind, neither in the host's window nor in
// the timers and descriptors the host runs for it.
TEST_P(ClapEditorTest, OpensAndClosesFiftyTimes)
{
    const auto session = open();
    ASSERT_NE(session, nullptr);
    auto& host = session->host;
    auto& instance = session->instance;
    const size_t timers = host.timerCount();
    const size_t fdsClosed = host.fdCount();
    size_t fdsOpen = 0;
    for (int opening = 0; opening < 50; ++opening)
    {
        SCOPED_TRACE(opening);
        ASSERT_TRUE(openEditor(*session, parent));
        EXPECT_GE(host.timerCount(), timers + 1) << "no timer drives the editor";
        if (opening == 0)
        {
            fdsOpen = host.fdCount();
            EXPECT_GT(fdsOpen, fdsClosed) << "none of JUCE's descriptors watched";
        }
        EXPECT_EQ(host.fdCount(), fdsOpen);
        host.pump(50ms);
        ASSERT_TRUE(instance.gui->hide(instance.plugin));
        instance.gui->destroy(instance.plugin);
        ASSERT_TRUE(host.pump(2s, [&] { return parent.children().empty(); }))
            << "the editor's window stayed";
        EXPECT_EQ(host.timerCount(), timers);
        EXPECT_EQ(host.fdCount(), fdsClosed);
    }
}

// Ends the test program when a step hangs, so that the hang fails the test
// at once with its name instead of at the limit of the whole run.
class Watchdog
{
public:
    explicit Watchdog(std::string stepIn) : step(std::move(stepIn))
    {
        thread = std::thread(
            [this]
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (!done.wait_for(lock, 30s, [this] { return finished; }))
                {
                    std::fprintf(stderr, "hung: %s\n", step.c_str());
                    std::_Exit(3);
                }
            });
    }
    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            finished = true;
        }
        done.notify_all();
        thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    const std::string step;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread thread;
};

// The orders in which hosts end an instance, careless ones included (an
// editor still open at destroy, destroy while active or processing): each
// ends without a hang and leaves nothing registered with the host; two
// instances end in either order.
TEST_P(ClapEditorTest, EndsInEveryOrderAHostCallsIt)
{
    struct Case
    {
        const char* name;
        std::function<void(ClapEditorTest&, Session&, const ParentWindow&)> steps;
    };
    const auto activate = [](Session& s)
    {
        ASSERT_TRUE(s.instance.activate(48000.0, 512));
        ASSERT_TRUE(s.instance.startProcessing());
        s.instance.play(silence(512), eventsOf({{"Oversampling", 1}}), 512);
    };
    const std::vector<Case> cases{
        {"destroy with the editor open",
         [](ClapEditorTest&, Session& s, const ParentWindow& window)
         {
             ASSERT_TRUE(openEditor(s, window));
             s.host.pump(50ms);
         }},
        {"destroy while processing, the editor open",
         [&](ClapEditorTest&, Session& s, const ParentWindow& window)
         {
             activate(s);
             ASSERT_TRUE(openEditor(s, window));
             s.host.pump(50ms);
         }},
        {"destroy while active, the editor created but never shown",
         [&](ClapEditorTest&, Session& s, const ParentWindow&)
         {
             activate(s);
             s.instance.stopProcessing();
             ASSERT_TRUE(s.instance.gui->create(s.instance.plugin, CLAP_WINDOW_API_X11, false));
         }},
        {"deactivate with the editor open, then destroy",
         [&](ClapEditorTest&, Session& s, const ParentWindow& window)
         {
             activate(s);
             ASSERT_TRUE(openEditor(s, window));
             s.instance.stopProcessing();
             s.instance.deactivate();
             s.host.pump(50ms);
         }},
        {"editor created before activation and destroyed after it",
         [&](ClapEditorTest&, Session& s, const ParentWindow& window)
         {
             ASSERT_TRUE(openEditor(s, window));
             activate(s);
             s.host.pump(50ms);
             s.instance.gui->destroy(s.instance.plugin);
             s.instance.play(silence(512), {}, 512);
         }},
        {"editor created while active and destroyed after deactivation",
         [&](ClapEditorTest&, Session& s, const ParentWindow& window)
         {
             activate(s);
             ASSERT_TRUE(openEditor(s, window));
             s.instance.stopProcessing();
             s.instance.deactivate();
             s.instance.gui->destroy(s.instance.plugin);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto session = open();
        ASSERT_NE(session, nullptr);
        c.steps(*this, *session, parent);
        {
            const Watchdog watchdog(std::string(product.name) + ": " + c.name);
            session->instance.destroy();
        }
        EXPECT_EQ(session->host.timerCount(), 0u) << "a timer stayed registered";
        EXPECT_EQ(session->host.fdCount(), 0u) << "a descriptor stayed registered";
        EXPECT_TRUE(session->host.pump(2s, [&] { return parent.children().empty(); }));
    }

    for (const bool firstEndsFirst : {true, false})
    {
        SCOPED_TRACE(firstEndsFirst ? "the first made ends first" : "the last made ends first");
        const ParentWindow otherParent;
        const auto first = open();
        const auto second = open();
        ASSERT_TRUE(first != nullptr && second != nullptr);
        activate(*first);
        ASSERT_TRUE(openEditor(*first, parent));
        ASSERT_TRUE(openEditor(*second, otherParent));
        auto& ending = firstEndsFirst ? *first : *second;
        auto& staying = firstEndsFirst ? *second : *first;
        {
            const Watchdog watchdog(std::string(product.name) + ": the first of two");
            ending.instance.destroy();
        }
        staying.instance.flush(eventsOf({{"UI_Scale", 6}}));
        EXPECT_TRUE(staying.host.pump(5s, [&] { return !staying.host.resizeRequests().empty(); }))
            << "the other editor no longer follows its host";
        const Watchdog watchdog(std::string(product.name) + ": the second of two");
        staying.instance.destroy();
        EXPECT_EQ(staying.host.timerCount(), 0u);
        EXPECT_EQ(staying.host.fdCount(), 0u);
    }
}

// A host function that throws (a host's fault, or its allocation failing)
// goes no further than the plug-in's entry point that called it: the host
// gets a failure or nothing, never the exception, and the plug-in plays on
// and ends cleanly. An editor whose making failed left nothing registered.
TEST_P(ClapEditorTest, NoExceptionReachesTheHost)
{
    for (const char* function :
         {"request_callback", "request_restart", "latency_changed", "register_timer", "register_fd",
          "unregister_timer", "request_resize", "rescan"})
    {
        SCOPED_TRACE(function);
        const auto session = open();
        ASSERT_NE(session, nullptr);
        auto& host = session->host;
        auto& instance = session->instance;
        host.throwing = function;
        const auto state = instance.save();
        EXPECT_NO_THROW(instance.load(state));
        EXPECT_NO_THROW(instance.flush(eventsOf({{"Oversampling", 2}})));
        EXPECT_NO_THROW(host.pump(50ms));
        bool opened = false;
        EXPECT_NO_THROW(opened = instance.gui->create(instance.plugin, CLAP_WINDOW_API_X11, false));
        if (opened)
        {
            clap_window_t embedding{};
            embedding.api = CLAP_WINDOW_API_X11;
            embedding.x11 = parent.window;
            EXPECT_NO_THROW(instance.gui->set_parent(instance.plugin, &embedding));
            EXPECT_NO_THROW(instance.gui->show(instance.plugin));
            EXPECT_NO_THROW(instance.flush(eventsOf({{"UI_Scale", 6}})));
            EXPECT_NO_THROW(host.pump(300ms));
            EXPECT_NO_THROW(instance.gui->destroy(instance.plugin));
        }
        else
        {
            EXPECT_EQ(host.timerCount(), 0u) << "a failed editor left its timer";
            EXPECT_EQ(host.fdCount(), 0u) << "a failed editor left descriptors";
        }
        bool active = false;
        EXPECT_NO_THROW(active = instance.activate(48000.0, 512));
        if (active)
        {
            ASSERT_TRUE(instance.startProcessing());
            EXPECT_NO_THROW(instance.play(silence(512), eventsOf({{"Oversampling", 0}}), 512));
            EXPECT_NO_THROW(host.pump(50ms));
            EXPECT_NO_THROW(instance.play(silence(512), {}, 512));
        }
        EXPECT_GT(host.thrown.load(), 0) << "the plug-in never called it";
        host.throwing.clear();
        const auto input = signal(48000.0, 512);
        if (!active)
        {
            ASSERT_TRUE(instance.activate(48000.0, 512));
            ASSERT_TRUE(instance.startProcessing());
        }
        const auto output = instance.play(input, eventsOf({product.audible}), 512);
        EXPECT_NE(instance.lastStatus, CLAP_PROCESS_ERROR);
        EXPECT_NE(output, input) << "it no longer plays";
        EXPECT_NO_THROW(instance.destroy());
        EXPECT_EQ(host.timerCount(), 0u);
        EXPECT_EQ(host.fdCount(), 0u);
    }
}

std::string productName(const ::testing::TestParamInfo<const Product*>& info)
{
    return info.param->name;
}

INSTANTIATE_TEST_SUITE_P(Products, ClapTest, ::testing::Values(&ruvex, &pelamo), productName);
INSTANTIATE_TEST_SUITE_P(Products, ClapStateTest, ::testing::Values(&ruvex, &pelamo), productName);
INSTANTIATE_TEST_SUITE_P(Products, ClapEditorTest, ::testing::Values(&ruvex, &pelamo), productName);

} // namespace
