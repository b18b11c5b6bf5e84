#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// The built LV2 bundles in a small host on Debian's lilv, which hosts such as
// Ardour and jalv build on: the host reads the parameters from the bundle,
// sends values as patch:Set messages on the plug-in's control input, saves and
// restores the plug-in's state, and shows the values the plug-in sends back on
// its control output.
namespace
{

constexpr double rate = 48000.0;
constexpr uint32_t blockSize = 256;
constexpr uint32_t sequenceBytes = 1 << 16;

struct Product
{
    std::string name;
    std::string uri;
};

void PrintTo(const Product& product, std::ostream* out)
{
    *out << product.name;
}

const Product ruvex{"Ruvex", ZELFX_RUVEX_LV2_URI};
const Product pelamo{"Pelamo", ZELFX_PELAMO_LV2_URI};
const std::vector<Product> products{ruvex, pelamo};

struct ScalePoint
{
    std::string label;
    float value;
};

struct Parameter
{
    std::string uri;
    // The parameter's identifier, as the plug-in labels it.
    std::string identifier;
    float defaultValue;
    float minimum;
    float maximum;
    std::vector<ScalePoint> points;
};

using Node = std::unique_ptr<LilvNode, decltype(&lilv_node_free)>;
using Nodes = std::unique_ptr<LilvNodes, decltype(&lilv_nodes_free)>;

// The host's side: the world of installed bundles (LV2_PATH) and the URI
// numbers it shares with every instance.
class Host
{
public:
    LilvWorld* world = lilv_world_new();
    LV2_URID_Map map{this, [](LV2_URID_Map_Handle handle, const char* uri)
                     { return static_cast<Host*>(handle)->number(uri); }};

    Host() { lilv_world_load_all(world); }
    ~Host() { lilv_world_free(world); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    Node uri(const char* text) const { return {lilv_new_uri(world, text), &lilv_node_free}; }

    LV2_URID number(const char* uri)
    {
        const std::lock_guard<std::mutex> lock(mapLock);
        const auto found = std::find(uris.begin(), uris.end(), uri);
        if (found != uris.end())
            return static_cast<LV2_URID>(found - uris.begin() + 1);
        uris.emplace_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }

    std::string uriOf(LV2_URID number)
    {
        const std::lock_guard<std::mutex> lock(mapLock);
        return number >= 1 && number <= uris.size() ? uris[number - 1] : std::string();
    }

    const LilvPlugin* plugin(const std::string& pluginUri) const
    {
        const auto node = uri(pluginUri.c_str());
        return lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node.get());
    }

    // The parameters the plug-in lets a host write, as its description gives them.
    std::vector<Parameter> parameters(const std::string& pluginUri) const
    {
        const auto subject = uri(pluginUri.c_str());
        lilv_world_load_resource(world, subject.get());
        const auto number = [&](const LilvNode* node, const char* predicate)
        {
            const Node value{lilv_world_get(world, node, uri(predicate).get(), nullptr),
                             &lilv_node_free};
            return value != nullptr ? lilv_node_as_float(value.get()) : NAN;
        };
        std::vector<Parameter> result;
        const Nodes writable{
            lilv_world_find_nodes(world, subject.get(), uri(LV2_PATCH__writable).get(), nullptr),
            &lilv_nodes_free};
        LILV_FOREACH(nodes, i, writable.get())
        {
            const LilvNode* node = lilv_nodes_get(writable.get(), i);
            const Node label{lilv_world_get(world, node, uri(LILV_NS_RDFS "label").get(), nullptr),
                             &lilv_node_free};
            Parameter parameter{lilv_node_as_uri(node),
                                label != nullptr ? lilv_node_as_string(label.get()) : "",
                                number(node, LV2_CORE__default),
                                number(node, LV2_CORE__minimum),
                                number(node, LV2_CORE__maximum),
                                {}};
            const Nodes points{
                lilv_world_find_nodes(world, node, uri(LV2_CORE__scalePoint).get(), nullptr),
                &lilv_nodes_free};
            LILV_FOREACH(nodes, p, points.get())
            {
                const LilvNode* point = lilv_nodes_get(points.get(), p);
                const Node label{
                    lilv_world_get(world, point, uri(LILV_NS_RDFS "label").get(), nullptr),
                    &lilv_node_free};
                parameter.points.push_back(
                    {label != nullptr ? lilv_node_as_string(label.get()) : "",
                     number(point, LILV_NS_RDF "value")});
            }
            result.push_back(parameter);
        }
        return result;
    }

private:
    std::mutex mapLock;
    std::vector<std::string> uris;
};

// One running plug-in with every port connected.
class Instance
{
public:
    Instance(Host& hostIn, const LilvPlugin* pluginIn) : host(hostIn), plugin(pluginIn)
    {
        lv2_atom_forge_init(&forge, &host.map);
        instance = lilv_plugin_instantiate(plugin, rate, features);
        if (instance == nullptr)
            return;
        const uint32_t count = lilv_plugin_get_num_ports(plugin);
        audio.assign(count, std::vector<float>(blockSize, 0.0f));
        controls.assign(count, 0.0f);
        const auto audioPort = host.uri(LV2_CORE__AudioPort);
        const auto controlPort = host.uri(LV2_CORE__ControlPort);
        const auto atomPort = host.uri(LV2_ATOM__AtomPort);
        const auto inputPort = host.uri(LV2_CORE__InputPort);
        for (uint32_t i = 0; i < count; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            if (lilv_port_is_a(plugin, port, audioPort.get()))
            {
                lilv_instance_connect_port(instance, i, audio[i].data());
                (lilv_port_is_a(plugin, port, inputPort.get()) ? audioInputs : audioOutputs)
                    .push_back(i);
            }
            else if (lilv_port_is_a(plugin, port, controlPort.get()))
            {
                LilvNode* value = nullptr;
                lilv_port_get_range(plugin, port, &value, nullptr, nullptr);
                if (value != nullptr)
                    controls[i] = lilv_node_as_float(value);
                lilv_node_free(value);
                lilv_instance_connect_port(instance, i, &controls[i]);
            }
            else if (lilv_port_is_a(plugin, port, atomPort.get()))
                lilv_instance_connect_port(
                    instance, i,
                    lilv_port_is_a(plugin, port, inputPort.get()) ? input.data() : output.data());
        }
        if (lilv_plugin_has_latency(plugin))
            latencyPort = lilv_plugin_get_latency_port_index(plugin);
        lilv_instance_activate(instance);
    }

    ~Instance()
    {
        if (instance == nullptr)
            return;
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }

    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool loaded() const { return instance != nullptr; }

    // Runs one block with the given values sent to the plug-in first, and
    // returns the values the plug-in sent back, by parameter URI.
    std::map<std::string, float> run(const std::map<std::string, float>& values = {})
    {
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(input.data()), sequenceBytes);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        for (const auto& [uri, value] : values)
        {
            lv2_atom_forge_frame_time(&forge, 0);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object(&forge, &object, 0, id(LV2_PATCH__Set));
            lv2_atom_forge_key(&forge, id(LV2_PATCH__property));
            lv2_atom_forge_urid(&forge, id(uri.c_str()));
            lv2_atom_forge_key(&forge, id(LV2_PATCH__value));
            lv2_atom_forge_float(&forge, value);
            lv2_atom_forge_pop(&forge, &object);
        }
        lv2_atom_forge_pop(&forge, &sequence);

        auto* out = reinterpret_cast<LV2_Atom_Sequence*>(output.data());
        out->atom.type = id(LV2_ATOM__Chunk);
        out->atom.size = sequenceBytes - sizeof(LV2_Atom);
        lilv_instance_run(instance, blockSize);

        std::map<std::string, float> received;
        LV2_ATOM_SEQUENCE_FOREACH(out, event)
        {
            if (event->body.type != id(LV2_ATOM__Object))
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
            if (object->body.otype != id(LV2_PATCH__Set))
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get(object, id(LV2_PATCH__property), &property, id(LV2_PATCH__value),
                                &value, 0);
            if (property == nullptr || value == nullptr || property->type != id(LV2_ATOM__URID) ||
                value->type != id(LV2_ATOM__Float))
                continue;
            const LV2_URID key = reinterpret_cast<const LV2_Atom_URID*>(property)->body;
            received[host.uriOf(key)] = reinterpret_cast<const LV2_Atom_Float*>(value)->body;
        }
        return received;
    }

    // The delay the plug-in reported with the last block, which a host
    // compensates.
    float latency() const { return latencyPort < controls.size() ? controls[latencyPort] : 0.0f; }

    // Plays `signal` into every audio input, a block at a time, and returns
    // each block's outputs one port after the other.
    std::vector<float> play(const std::vector<float>& signal)
    {
        std::vector<float> played;
        for (size_t start = 0; start + blockSize <= signal.size(); start += blockSize)
        {
            for (const uint32_t port : audioInputs)
                std::copy_n(signal.begin() + static_cast<std::ptrdiff_t>(start), blockSize,
                            audio[port].begin());
            run();
            for (const uint32_t port : audioOutputs)
                played.insert(played.end(), audio[port].begin(), audio[port].end());
        }
        for (const uint32_t port : audioInputs)
            std::fill(audio[port].begin(), audio[port].end(), 0.0f);
        return played;
    }

    LilvState* save()
    {
        return lilv_state_new_from_instance(plugin, instance, &host.map, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr,
                                            LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
    }

    void restore(const LilvState* state)
    {
        lilv_state_restore(state, instance, nullptr, nullptr, 0, features);
    }

private:
    Host& host;
    const LilvPlugin* plugin;
    int32_t maxBlockLength = blockSize;
    LV2_Options_Option options[2]{{LV2_OPTIONS_INSTANCE, 0,
                                   host.number(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                                   host.number(LV2_ATOM__Int), &maxBlockLength},
                                  {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    const LV2_Feature mapFeature{LV2_URID__map, &host.map};
    const LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    const LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* const features[4]{&mapFeature, &optionsFeature, &boundedFeature, nullptr};
    LilvInstance* instance = nullptr;
    LV2_Atom_Forge forge{};
    std::vector<std::vector<float>> audio;
    std::vector<float> controls;
    std::vector<uint32_t> audioInputs;
    std::vector<uint32_t> audioOutputs;
    uint32_t latencyPort = UINT32_MAX;
    // Atom sequences are 64-bit aligned.
    std::vector<uint64_t> input = std::vector<uint64_t>(sequenceBytes / 8);
    std::vector<uint64_t> output = std::vector<uint64_t>(sequenceBytes / 8);

    LV2_URID id(const char* uri) { return host.number(uri); }
};

// Every parameter came back from the plug-in with its expected value.
void expectReceived(const std::map<std::string, float>& received,
                    const std::map<std::string, float>& expected)
{
    for (const auto& [uri, value] : expected)
    {
        const auto found = received.find(uri);
        if (found == received.end())
            ADD_FAILURE() << uri << " not sent, expected " << value;
        else
            EXPECT_NEAR(found->second, value, 1e-6f * std::max(1.0f, std::abs(value))) << uri;
    }
}

// A host and the plug-in a test's parameter names.
template <typename Param> class Lv2Test : public ::testing::TestWithParam<Param>
{
protected:
    Host host;
    const LilvPlugin* plugin = nullptr;

    std::unique_ptr<Instance> instantiate()
    {
        auto instance = std::make_unique<Instance>(host, plugin);
        EXPECT_TRUE(instance->loaded());
        return instance->loaded() ? std::move(instance) : nullptr;
    }
};

class Lv2HostTest : public Lv2Test<Product>
{
protected:
    std::vector<Parameter> parameters;

    void SetUp() override
    {
        plugin = host.plugin(GetParam().uri);
        ASSERT_NE(plugin, nullptr) << GetParam().uri << " is not on LV2_PATH";
        parameters = host.parameters(GetParam().uri);
        ASSERT_FALSE(parameters.empty());
    }
};

// A host shows what the plug-in tells it: right after the plug-in is inserted
// it sends every parameter's value, the defaults.
TEST_P(Lv2HostTest, SendsEveryParameterAfterInstantiation)
{
    const auto instance = instantiate();
    ASSERT_NE(instance, nullptr);
    std::map<std::string, float> defaults;
    for (const auto& parameter : parameters)
        defaults[parameter.uri] = parameter.defaultValue;
    expectReceived(instance->run(), defaults);
}

// After a restore, as when a project is reopened, the plug-in sends every
// parameter's restored value, also of those the restore left as they were.
TEST_P(Lv2HostTest, SendsEveryRestoredValueAfterARestore)
{
    std::map<std::string, float> changes;
    std::map<std::string, float> saved;
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto& parameter = parameters[i];
        saved[parameter.uri] = parameter.defaultValue;
        if (i % 2 == 0)
            saved[parameter.uri] = changes[parameter.uri] =
                parameter.defaultValue == parameter.maximum ? parameter.minimum : parameter.maximum;
    }
    const auto source = instantiate();
    ASSERT_NE(source, nullptr);
    source->run(changes);
    const std::unique_ptr<LilvState, decltype(&lilv_state_free)> state{source->save(),
                                                                       &lilv_state_free};
    ASSERT_NE(state, nullptr);

    const auto restored = instantiate();
    ASSERT_NE(restored, nullptr);
    restored->run();
    restored->restore(state.get());
    expectReceived(restored->run(), saved);
}

// A host's menu for a choice lists the scale points' labels and sets the
// value of the one picked. After the project is saved and reopened, the
// plug-in sends back the value of the choice it took, which the host shows by
// its label: the label picked, when each point's value is that of its choice.
TEST_P(Lv2HostTest, EachScalePointSelectsTheChoiceOfItsLabel)
{
    size_t rounds = 0;
    for (const auto& parameter : parameters)
        rounds = std::max(rounds, parameter.points.size());
    ASSERT_GE(rounds, 2u);
    for (size_t round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE(round);
        std::map<std::string, float> picked;
        std::map<std::string, std::string> labels;
        for (const auto& parameter : parameters)
        {
            if (parameter.points.empty())
                continue;
            const auto& point = parameter.points[round % parameter.points.size()];
            picked[parameter.uri] = point.value;
            labels[parameter.uri] = point.label;
        }
        const auto source = instantiate();
        ASSERT_NE(source, nullptr);
        source->run(picked);
        const std::unique_ptr<LilvState, decltype(&lilv_state_free)> state{source->save(),
                                                                           &lilv_state_free};
        ASSERT_NE(state, nullptr);

        const auto reopened = instantiate();
        ASSERT_NE(reopened, nullptr);
        reopened->run();
        reopened->restore(state.get());
        const auto received = reopened->run();
        for (const auto& [uri, value] : picked)
        {
            const auto found = received.find(uri);
            ASSERT_NE(found, received.end()) << uri << " not sent";
            EXPECT_EQ(found->second, value) << uri << " picked as \"" << labels[uri] << "\"";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Products, Lv2HostTest, ::testing::ValuesIn(products),
                         [](const ::testing::TestParamInfo<Product>& info)
                         { return info.param.name; });

// States that projects hold, saved by the bundles that JUCE 7.0.5's LV2 client
// built at b9969e0: in this host, a fresh instance at 48 kHz ran a block, was
// sent the changes below (none for the defaults) as patch:Set messages in the
// next, then was saved with lilv_state_new_from_instance (POD, portable) and
// lilv_state_save(..., NULL uri, folder, "state.ttl"). That client keeps the
// whole state as one string property, <PLUGIN_URI:StateString>, the
// processor's state in JUCE's base64. The files stay byte for byte as saved,
// whatever client restores them.
struct SavedState
{
    Product product;
    // Under fixtures/lv2-states.
    std::string folder;
    // Every parameter's value in the state, by its identifier.
    std::map<std::string, float> values;
    // The delay of the state's oversampling.
    float latency;
};

void PrintTo(const SavedState& state, std::ostream* out)
{
    *out << state.folder;
}

std::map<std::string, float> changed(std::map<std::string, float> values,
                                     const std::map<std::string, float>& changes)
{
    for (const auto& [identifier, value] : changes)
        values[identifier] = value;
    return values;
}

const std::map<std::string, float> ruvexDefaults{{"Drive", 0.0f},
                                                 {"LPF", 22000.0f},
                                                 {"LPF_enable", 1.0f},
                                                 {"Bypass", 0.0f},
                                                 {"UI_Scale", 2.0f},
                                                 {"Theme", 0.0f},
                                                 {"Oversampling", 0.0f},
                                                 {"rb:Mode:Third_antialias", 0.0f},
                                                 {"rb:Mode:Fifth_antialias", 0.0f},
                                                 {"rb:Mode:Third", 0.0f},
                                                 {"rb:Mode:Fifth", 0.0f},
                                                 {"rb:Mode:Hard", 0.0f},
                                                 {"rb:Mode:Alt1", 0.0f}};
const std::map<std::string, float> pelamoDefaults{
    {"Tilt", 0.0f}, {"Bypass", 0.0f}, {"UI_Scale", 2.0f}, {"Theme", 0.0f}, {"Oversampling", 0.0f}};

// Oversampling 2 is "FIR 4X HQ", 1 "FIR 2X HQ"; UI_Scale 2 is 100 %.
const std::vector<SavedState> savedStates{
    {ruvex, "ruvex/defaults", ruvexDefaults, 0.0f},
    {ruvex, "ruvex/changed",
     changed(ruvexDefaults, {{"rb:Mode:Hard", 1.0f},
                             {"Drive", 7.5f},
                             {"LPF", 4500.0f},
                             {"LPF_enable", 0.0f},
                             {"Oversampling", 2.0f},
                             {"Bypass", 0.0f}}),
     22.0f},
    {pelamo, "pelamo/defaults", pelamoDefaults, 0.0f},
    {pelamo, "pelamo/changed", changed(pelamoDefaults, {{"Tilt", 3.5f}, {"Oversampling", 1.0f}}),
     22.0f}};

class Lv2SavedStateTest : public Lv2Test<SavedState>
{
protected:
    // The state's values by the URIs of the parameters they are for.
    std::map<std::string, float> values;

    void SetUp() override
    {
        plugin = host.plugin(GetParam().product.uri);
        ASSERT_NE(plugin, nullptr) << GetParam().product.uri << " is not on LV2_PATH";
        const auto parameters = host.parameters(GetParam().product.uri);
        for (const auto& [identifier, value] : GetParam().values)
        {
            const auto found = std::find_if(parameters.begin(), parameters.end(),
                                            [&](const Parameter& parameter)
                                            { return parameter.identifier == identifier; });
            ASSERT_NE(found, parameters.end()) << identifier << " is no parameter";
            values[found->uri] = value;
        }
    }

    // A fresh instance that has run a block and restored the state from its
    // file, as when a host reopens a project.
    std::unique_ptr<Instance> reopen()
    {
        const std::string path =
            std::string(ZELFX_LV2_STATES) + "/" + GetParam().folder + "/state.ttl";
        const std::unique_ptr<LilvState, decltype(&lilv_state_free)> state{
            lilv_state_new_from_file(host.world, &host.map, nullptr, path.c_str()),
            &lilv_state_free};
        EXPECT_NE(state, nullptr) << path;
        if (state == nullptr)
            return nullptr;
        EXPECT_STREQ(lilv_node_as_uri(lilv_state_get_plugin_uri(state.get())),
                     GetParam().product.uri.c_str());
        auto instance = instantiate();
        if (instance == nullptr)
            return nullptr;
        instance->run();
        instance->restore(state.get());
        return instance;
    }

    // Plays silence until the instance reports the state's latency, then a
    // block more: the plug-in's message thread designs the oversampling
    // choice, and the next block takes the design.
    bool settle(Instance& instance) const
    {
        for (int wait = 0; wait < 500; ++wait)
        {
            instance.run();
            if (instance.latency() == GetParam().latency)
            {
                instance.run();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

// A project saved with the state reopens with every value the state holds,
// which the plug-in sends back.
TEST_P(Lv2SavedStateTest, RestoresEveryValueItHolds)
{
    const auto reopened = reopen();
    ASSERT_NE(reopened, nullptr);
    expectReceived(reopened->run(), values);
}

// The reopened plug-in plays as a fresh one that the host sets to the same
// values, with the same delay.
TEST_P(Lv2SavedStateTest, PlaysAsTheValuesItHoldsSetByTheHost)
{
    const auto reopened = reopen();
    ASSERT_NE(reopened, nullptr);
    const auto set = instantiate();
    ASSERT_NE(set, nullptr);
    set->run(values);
    ASSERT_TRUE(settle(*reopened)) << "latency " << reopened->latency();
    ASSERT_TRUE(settle(*set)) << "latency " << set->latency();

    // A low and a high tone, loud enough for the curves to shape.
    std::vector<float> signal(16 * blockSize);
    for (size_t i = 0; i < signal.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        signal[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 220.0 * t) +
                                       0.3 * std::sin(2.0 * M_PI * 3300.0 * t));
    }
    const auto expected = set->play(signal);
    const auto played = reopened->play(signal);
    ASSERT_EQ(played.size(), expected.size());
    float peak = 0.0f;
    float difference = 0.0f;
    for (size_t i = 0; i < played.size(); ++i)
    {
        peak = std::max(peak, std::abs(expected[i]));
        difference = std::max(difference, std::abs(played[i] - expected[i]));
    }
    EXPECT_GT(peak, 0.1f);
    EXPECT_LE(difference, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(SavedStates, Lv2SavedStateTest, ::testing::ValuesIn(savedStates),
                         [](const ::testing::TestParamInfo<SavedState>& info)
                         {
                             std::string name = info.param.folder;
                             std::replace(name.begin(), name.end(), '/', '_');
                             return name;
                         });

} // namespace
