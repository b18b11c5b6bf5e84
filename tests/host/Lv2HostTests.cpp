#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/port-props/port-props.h>
#include <lv2/state/state.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <vector>

#include "tests/common/RealtimeCalls.h"
#include "tests/common/StateBytes.h"

// The built LV2 bundles in a small host on Debian's lilv, which hosts such as
// Ardour and jalv build on: the host reads the ports from the bundle, writes
// the control inputs, plays audio, reads the latency output, and saves and
// restores the plug-in's state through its state interface.
namespace
{

constexpr double rate = 48000.0;

struct Product
{
    std::string name;
    std::string uri;
    // The parameter symbols in port order, and a setting that changes the sound.
    std::vector<std::string> symbols;
    std::map<std::string, float> setting;
    // The ports in decibels and hertz.
    std::map<std::string, std::string> units;
};

void PrintTo(const Product& product, std::ostream* out)
{
    *out << product.name;
}

const std::vector<Product> products{
    {"Ruvex",
     ZELFX_RUVEX_LV2_URI,
     {"Drive", "LPF", "LPF_enable", "Bypass", "UI_Scale", "Theme", "Oversampling",
      "rb_Mode_Third_antialias", "rb_Mode_Fifth_antialias", "rb_Mode_Third", "rb_Mode_Fifth",
      "rb_Mode_Hard", "rb_Mode_Alt1"},
     {{"Drive", 9.0f}, {"LPF", 3000.0f}, {"rb_Mode_Hard", 1.0f}},
     {{"Drive", "db"}, {"LPF", "hz"}}},
    {"Pelamo",
     ZELFX_PELAMO_LV2_URI,
     {"Tilt", "Bypass", "UI_Scale", "Theme", "Oversampling"},
     {{"Tilt", 4.5f}},
     {}}};

// The audio ports and the fixed control ports, by index.
enum : uint32_t
{
    inLeft,
    inRight,
    sideChain,
    outLeft,
    outRight,
    latencyPort,
    enabledPort,
    firstParameter
};

// The delay each oversampling choice reports.
const std::vector<float> latencyOfChoice{0.0f, 22.0f, 22.0f, 22.0f};

using Node = std::unique_ptr<LilvNode, decltype(&lilv_node_free)>;
using Nodes = std::unique_ptr<LilvNodes, decltype(&lilv_nodes_free)>;

// The host's side: the world of installed bundles (LV2_PATH) and the URI
// numbers it shares with every instance.
class Host
{
public:
    LilvWorld* world = lilv_world_new();
    LV2_URID_Map map{this, [](LV2_URID_Map_Handle handle, const char* uri)
                     {
                         auto& self = *static_cast<Host*>(handle);
                         if (self.mapThrows)
                             throw std::runtime_error("the host's map failed");
                         return self.number(uri);
                     }};

    Host() { lilv_world_load_all(world); }
    ~Host() { lilv_world_free(world); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    Node uri(const char* text) const { return {lilv_new_uri(world, text), &lilv_node_free}; }

    // The URID map the plug-in calls throws instead of answering, as a
    // host's fault may.
    bool mapThrows = false;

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

private:
    std::mutex mapLock;
    std::vector<std::string> uris;
};

// What the host offers an instance: nothing, everything, or the map and the
// options beside an entry whose URI cannot be read, as lv2file lists the
// schedule feature it never fills in.
enum class Features
{
    none,
    all,
    unfilled
};

// An address no one may read: a page without access.
const char* unreadable()
{
    static void* const page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return static_cast<const char*>(page);
}

// A request an instance gave the host's worker, kept to run later.
struct QueuedWork
{
    const LV2_Worker_Interface* worker;
    LV2_Handle handle;
    std::vector<char> data;
};

// A host's worker on a thread of its own, as real hosts run it: each request
// runs a little after it was made, in order.
class HostWorker
{
public:
    HostWorker() : thread([this] { loop(); }) {}
    ~HostWorker()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }
    HostWorker(const HostWorker&) = delete;
    HostWorker& operator=(const HostWorker&) = delete;

    void queue(QueuedWork work)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            queued.push_back(std::move(work));
        }
        wake.notify_all();
    }

    // Until every request queued so far has run.
    void drain()
    {
        std::unique_lock<std::mutex> lock(mutex);
        idle.wait(lock, [this] { return queued.empty() && !running; });
    }

private:
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::vector<QueuedWork> queued;
    bool running = false;
    bool stopping = false;
    std::thread thread;

    void loop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;)
        {
            wake.wait(lock, [this] { return stopping || !queued.empty(); });
            if (queued.empty())
                return;
            const auto work = queued.front();
            queued.erase(queued.begin());
            running = true;
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            work.worker->work(
                work.handle,
                [](LV2_Worker_Respond_Handle, uint32_t, const void*) { return LV2_WORKER_SUCCESS; },
                nullptr, static_cast<uint32_t>(work.data.size()), work.data.data());
            lock.lock();
            running = false;
            idle.notify_all();
        }
    }
};

// One plug-in with its audio and control ports connected; activated by the
// first run, so the host's port values are set before it. A host's worker
// runs each request at once, or keeps it in `heldWork` when that is set.
class Instance
{
public:
    std::vector<float> controls;
    std::vector<QueuedWork>* heldWork = nullptr;
    HostWorker* worker = nullptr;
    // A host function that throws instead of answering ("schedule_work",
    // "store", "retrieve"), or none.
    std::string throwing;

    Instance(Host& hostIn, const LilvPlugin* plugin, Features offered, bool connectSideChain = true)
        : host(hostIn)
    {
        instance = lilv_plugin_instantiate(plugin, rate,
                                           offered == Features::all        ? features
                                           : offered == Features::unfilled ? unfilledFeatures
                                                                           : noFeatures);
        if (instance == nullptr)
            return;
        const uint32_t count = lilv_plugin_get_num_ports(plugin);
        controls.assign(count, 0.0f);
        std::vector<float> defaults(count, NAN);
        lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
        for (uint32_t i = latencyPort; i < count; ++i)
        {
            controls[i] = defaults[i];
            lilv_instance_connect_port(instance, i, &controls[i]);
        }
        if (!connectSideChain)
            audio[sideChain] = nullptr;
        for (uint32_t i = inLeft; i <= outRight; ++i)
            lilv_instance_connect_port(instance, i, audio[i]);
        workerInterface = static_cast<const LV2_Worker_Interface*>(
            lilv_instance_get_extension_data(instance, LV2_WORKER__interface));
        stateInterface = static_cast<const LV2_State_Interface*>(
            lilv_instance_get_extension_data(instance, LV2_STATE__interface));
    }

    ~Instance()
    {
        if (instance == nullptr)
            return;
        if (active)
            lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }

    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool loaded() const { return instance != nullptr; }

    // Plays a stereo signal (frames interleaved) in blocks of `block` frames,
    // the side chain silent, and returns what came out.
    std::vector<float> play(const std::vector<float>& input, uint32_t block)
    {
        if (!active)
            lilv_instance_activate(instance);
        active = true;
        std::vector<float> output;
        const size_t frames = input.size() / 2;
        for (size_t start = 0; start < frames; start += block)
        {
            const auto count = static_cast<uint32_t>(std::min<size_t>(block, frames - start));
            for (uint32_t i = 0; i < count; ++i)
            {
                buffers[inLeft][i] = input[2 * (start + i)];
                buffers[inRight][i] = input[2 * (start + i) + 1];
            }
            lilv_instance_run(instance, count);
            for (uint32_t i = 0; i < count; ++i)
            {
                output.push_back(buffers[outLeft][i]);
                output.push_back(buffers[outRight][i]);
            }
        }
        return output;
    }

    // One run of `frames` frames of whatever the buffers hold, and nothing
    // else of the host's; activates first.
    void run(uint32_t frames)
    {
        if (!active)
            lilv_instance_activate(instance);
        active = true;
        lilv_instance_run(instance, frames);
    }

    // The state's properties, by key.
    using State = std::map<std::string, std::pair<std::string, std::vector<char>>>;

    State save()
    {
        State state;
        EXPECT_EQ(save(state), LV2_STATE_SUCCESS);
        return state;
    }

    LV2_State_Status save(State& state)
    {
        saving = &state;
        return stateInterface->save(lilv_instance_get_handle(instance), store, this,
                                    LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
    }

    // A state as lilv reads it from a file, restored as a host reopens a
    // project: the file holds no port values.
    void restore(const LilvState* state)
    {
        lilv_state_restore(state, instance, nullptr, nullptr, 0, features);
    }

    LV2_State_Status restore(const State& state)
    {
        restoring = &state;
        return stateInterface->restore(lilv_instance_get_handle(instance), retrieve, this, 0,
                                       features);
    }

private:
    static constexpr uint32_t maxBlock = 8192;

    Host& host;
    std::vector<std::vector<float>> buffers =
        std::vector<std::vector<float>>(outRight + 1, std::vector<float>(maxBlock, 0.0f));
    float* audio[outRight + 1]{buffers[0].data(), buffers[1].data(), buffers[2].data(),
                               buffers[3].data(), buffers[4].data()};
    int32_t maxBlockLength = maxBlock;
    LV2_Options_Option options[2]{{LV2_OPTIONS_INSTANCE, 0,
                                   host.number(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                                   host.number(LV2_ATOM__Int), &maxBlockLength},
                                  {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    LV2_Worker_Schedule schedule{this, scheduleWork};
    const LV2_Feature mapFeature{LV2_URID__map, &host.map};
    const LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    const LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature workerFeature{LV2_WORKER__schedule, &schedule};
    const LV2_Feature* const features[5]{&mapFeature, &optionsFeature, &boundedFeature,
                                         &workerFeature, nullptr};
    const LV2_Feature* const noFeatures[1]{nullptr};
    const LV2_Feature unfilledFeature{unreadable(), nullptr};
    const LV2_Feature* const unfilledFeatures[4]{&mapFeature, &optionsFeature, &unfilledFeature,
                                                 nullptr};
    LilvInstance* instance = nullptr;
    bool active = false;
    const LV2_Worker_Interface* workerInterface = nullptr;
    const LV2_State_Interface* stateInterface = nullptr;
    State* saving = nullptr;
    const State* restoring = nullptr;

    static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle handle, uint32_t size,
                                          const void* data)
    {
        auto& self = *static_cast<Instance*>(handle);
        self.maybeThrow("schedule_work");
        const auto* bytes = static_cast<const char*>(data);
        const QueuedWork work{self.workerInterface, lilv_instance_get_handle(self.instance),
                              std::vector<char>(bytes, bytes + size)};
        if (self.heldWork != nullptr)
        {
            self.heldWork->push_back(work);
            return LV2_WORKER_SUCCESS;
        }
        if (self.worker != nullptr)
        {
            self.worker->queue(work);
            return LV2_WORKER_SUCCESS;
        }
        return self.workerInterface->work(
            lilv_instance_get_handle(self.instance),
            [](LV2_Worker_Respond_Handle, uint32_t, const void*) { return LV2_WORKER_SUCCESS; },
            nullptr, size, data);
    }

    static LV2_State_Status store(LV2_State_Handle handle, uint32_t key, const void* value,
                                  size_t size, uint32_t type, uint32_t)
    {
        auto& self = *static_cast<Instance*>(handle);
        self.maybeThrow("store");
        const auto* bytes = static_cast<const char*>(value);
        (*self.saving)[self.uriOf(key)] = {self.uriOf(type),
                                           std::vector<char>(bytes, bytes + size)};
        return LV2_STATE_SUCCESS;
    }

    static const void* retrieve(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                                uint32_t* flags)
    {
        auto& self = *static_cast<Instance*>(handle);
        self.maybeThrow("retrieve");
        for (const auto& [uri, value] : *self.restoring)
            if (self.host.number(uri.c_str()) == key)
            {
                *size = value.second.size();
                *type = self.host.number(value.first.c_str());
                *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                return value.second.data();
            }
        return nullptr;
    }

    std::string uriOf(uint32_t number) { return host.uriOf(number); }

    void maybeThrow(const char* function) const
    {
        if (throwing == function)
            throw std::runtime_error(std::string("the host's ") + function + " failed");
    }
};

// A stereo test signal: two sines, the left near full scale.
std::vector<float> signal(size_t frames)
{
    std::vector<float> samples(2 * frames);
    for (size_t i = 0; i < frames; ++i)
    {
        samples[2 * i] = 0.9f * std::sin(2.0f * 3.14159265f * 440.0f * float(i) / float(rate));
        samples[2 * i + 1] = 0.5f * std::sin(2.0f * 3.14159265f * 1234.0f * float(i) / float(rate));
    }
    return samples;
}

class Lv2HostTest : public ::testing::TestWithParam<Product>
{
protected:
    Host host;
    const LilvPlugin* plugin = nullptr;

    void SetUp() override
    {
        plugin = host.plugin(GetParam().uri);
        ASSERT_NE(plugin, nullptr) << GetParam().uri << " is not on LV2_PATH";
    }

    std::unique_ptr<Instance> instantiate(Features offered = Features::all,
                                          bool connectSideChain = true)
    {
        auto instance = std::make_unique<Instance>(host, plugin, offered, connectSideChain);
        EXPECT_TRUE(instance->loaded());
        return instance->loaded() ? std::move(instance) : nullptr;
    }

    uint32_t index(const std::string& symbol) const
    {
        const Node node{lilv_new_string(host.world, symbol.c_str()), &lilv_node_free};
        const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, node.get());
        EXPECT_NE(port, nullptr) << symbol;
        return port != nullptr ? lilv_port_get_index(plugin, port) : 0;
    }

    void set(Instance& instance, const std::map<std::string, float>& values) const
    {
        for (const auto& [symbol, value] : values)
            instance.controls[index(symbol)] = value;
    }

    bool has(const LilvPort* port, const char* property) const
    {
        return lilv_port_has_property(plugin, port, host.uri(property).get());
    }
};

// The ports a host builds its controls from: the host's bypass, then one per
// parameter in host order, each with a range, a default inside it, and a
// label per choice.
TEST_P(Lv2HostTest, DescribesEveryParameterAsAControlPort)
{
    const uint32_t count = lilv_plugin_get_num_ports(plugin);
    ASSERT_EQ(count, firstParameter + GetParam().symbols.size());
    const auto control = host.uri(LV2_CORE__ControlPort);
    const auto input = host.uri(LV2_CORE__InputPort);
    for (uint32_t i = enabledPort; i < count; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        SCOPED_TRACE(symbol);
        EXPECT_EQ(symbol, i < firstParameter ? "enabled" : GetParam().symbols[i - firstParameter]);
        EXPECT_TRUE(lilv_port_is_a(plugin, port, control.get()));
        EXPECT_TRUE(lilv_port_is_a(plugin, port, input.get()));
        LilvNode *value = nullptr, *minimum = nullptr, *maximum = nullptr;
        lilv_port_get_range(plugin, port, &value, &minimum, &maximum);
        ASSERT_TRUE(value != nullptr && minimum != nullptr && maximum != nullptr);
        const float low = lilv_node_as_float(minimum), high = lilv_node_as_float(maximum);
        EXPECT_LT(low, high);
        EXPECT_GE(lilv_node_as_float(value), low);
        EXPECT_LE(lilv_node_as_float(value), high);
        lilv_node_free(value);
        lilv_node_free(minimum);
        lilv_node_free(maximum);

        LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
        const bool choice = has(port, LV2_CORE__enumeration);
        EXPECT_EQ(choice, has(port, LV2_CORE__integer));
        EXPECT_EQ(choice, points != nullptr);
        if (choice)
        {
            EXPECT_EQ(lilv_scale_points_size(points), static_cast<unsigned>(high - low + 1));
            std::vector<float> values;
            LILV_FOREACH(scale_points, p, points)
            {
                const LilvScalePoint* point = lilv_scale_points_get(points, p);
                values.push_back(lilv_node_as_float(lilv_scale_point_get_value(point)));
                EXPECT_STRNE(lilv_node_as_string(lilv_scale_point_get_label(point)), "");
            }
            std::sort(values.begin(), values.end());
            for (size_t k = 0; k < values.size(); ++k)
                EXPECT_EQ(values[k], low + float(k));
        }
        lilv_scale_points_free(points);
        const Node unit{lilv_port_get(plugin, port, host.uri(LV2_UNITS__unit).get()),
                        &lilv_node_free};
        const auto expectedUnit = GetParam().units.find(symbol);
        if (expectedUnit != GetParam().units.end())
        {
            ASSERT_NE(unit, nullptr);
            EXPECT_STREQ(lilv_node_as_uri(unit.get()),
                         (LV2_UNITS_PREFIX + expectedUnit->second).c_str());
        }
        const bool editorSetting = symbol == "UI_Scale" || symbol == "Theme";
        EXPECT_EQ(has(port, LV2_PORT_PROPS__notAutomatic), editorSetting);
    }
}

// The host's bypass and latency ports, and the side chain, which a host may
// leave unconnected.
TEST_P(Lv2HostTest, MarksTheDesignatedPorts)
{
    const auto port = [&](uint32_t i) { return lilv_plugin_get_port_by_index(plugin, i); };
    EXPECT_TRUE(has(port(sideChain), LV2_CORE_PREFIX "isSideChain"));
    EXPECT_TRUE(has(port(sideChain), LV2_CORE__connectionOptional));
    EXPECT_TRUE(has(port(latencyPort), LV2_CORE__reportsLatency));
    EXPECT_EQ(lilv_plugin_get_latency_port_index(plugin), uint32_t(latencyPort));
    const auto enabled = host.uri(LV2_CORE__enabled);
    EXPECT_EQ(lilv_plugin_get_port_by_designation(plugin, host.uri(LV2_CORE__InputPort).get(),
                                                  enabled.get()),
              port(enabledPort));
    const Nodes required{lilv_plugin_get_required_features(plugin), &lilv_nodes_free};
    EXPECT_EQ(lilv_nodes_size(required.get()), 0u);
}

// Each oversampling choice shows its delay in the latency port, set before
// the first block or changed while playing (designed by the host's worker).
TEST_P(Lv2HostTest, ReportsTheLatencyOfEveryChoice)
{
    const auto block = signal(64);
    const auto playing = instantiate();
    ASSERT_NE(playing, nullptr);
    for (size_t choice = 0; choice < latencyOfChoice.size(); ++choice)
    {
        SCOPED_TRACE(choice);
        const auto fresh = instantiate(Features::none);
        ASSERT_NE(fresh, nullptr);
        fresh->controls[index("Oversampling")] = float(choice);
        fresh->play(block, 64);
        EXPECT_EQ(fresh->controls[latencyPort], latencyOfChoice[choice]);

        // While playing, the new design plays once the output has faded out
        // for it, a few milliseconds later.
        playing->controls[index("Oversampling")] = float(choice);
        for (int played = 0; played < 8; ++played)
            playing->play(block, 64);
        EXPECT_EQ(playing->controls[latencyPort], latencyOfChoice[choice]);
    }
}

// Any block length plays, with and without the host's features, and beside a
// feature the host left unfilled; the samples do not depend on how the host
// cuts the signal into blocks.
TEST_P(Lv2HostTest, PlaysAnyBlockLength)
{
    const auto input = signal(8192 * 3);
    const auto reference = instantiate();
    ASSERT_NE(reference, nullptr);
    set(*reference, GetParam().setting);
    reference->controls[index("Oversampling")] = 2.0f;
    const auto expected = reference->play(input, 256);
    for (const uint32_t block : {1u, 7u, 511u, 512u, 513u, 4096u, 4097u, 8192u})
        for (const auto offered : {Features::none, Features::all, Features::unfilled})
        {
            SCOPED_TRACE(testing::Message() << block << " offered " << static_cast<int>(offered));
            const auto instance = instantiate(offered, offered != Features::none);
            ASSERT_NE(instance, nullptr);
            set(*instance, GetParam().setting);
            instance->controls[index("Oversampling")] = 2.0f;
            const auto played = block == 1
                                    ? instance->play({input.begin(), input.begin() + 4096}, 1)
                                    : instance->play(input, block);
            EXPECT_TRUE(std::equal(played.begin(), played.end(), expected.begin()));
        }
}

// The host's bypass plays the effect's own: the same samples as "Bypass".
TEST_P(Lv2HostTest, EnabledPortBypasses)
{
    const auto input = signal(4096);
    const auto byPort = instantiate();
    const auto byParameter = instantiate();
    ASSERT_TRUE(byPort != nullptr && byParameter != nullptr);
    set(*byPort, GetParam().setting);
    byPort->controls[enabledPort] = 0.0f;
    set(*byParameter, GetParam().setting);
    byParameter->controls[index("Bypass")] = 1.0f;
    const auto bypassed = byPort->play(input, 512);
    EXPECT_EQ(bypassed, byParameter->play(input, 512));
    EXPECT_EQ(bypassed, input);
}

// A saved state plays the same in a new instance, restored alone (the host's
// ports left at their defaults) or after the host restored its ports; a port
// the host changes afterwards applies.
TEST_P(Lv2HostTest, RestoresTheStateInANewInstance)
{
    const auto input = signal(4096);
    const auto source = instantiate();
    ASSERT_NE(source, nullptr);
    set(*source, GetParam().setting);
    source->controls[index("Oversampling")] = 1.0f;
    const auto expected = instantiate();
    set(*expected, GetParam().setting);
    expected->controls[index("Oversampling")] = 1.0f;
    source->play(input, 512);
    const auto state = source->save();
    ASSERT_EQ(state.size(), 1u);
    const auto sound = expected->play(input, 512);

    for (const bool portsFirst : {false, true})
    {
        SCOPED_TRACE(portsFirst ? "ports, then state" : "state alone");
        const auto restored = instantiate();
        if (portsFirst)
            restored->controls = source->controls;
        ASSERT_EQ(restored->restore(state), LV2_STATE_SUCCESS);
        EXPECT_EQ(restored->play(input, 512), sound);
        EXPECT_EQ(restored->controls[latencyPort], latencyOfChoice[1]);
        EXPECT_EQ(restored->save(), state);
    }

    const auto changed = instantiate();
    changed->restore(state);
    changed->play(input, 512);
    changed->controls[index("Bypass")] = 1.0f;
    const auto withBypass = changed->save();
    EXPECT_NE(withBypass, state) << "a save holds what plays from the next run";
    changed->play(input, 512);
    EXPECT_EQ(changed->save(), withBypass);
}

// What plays is what the host's ports show, in the order Ardour saves and
// reopens a project: a port set and the plug-in saved before any run, then
// in a new instance the ports set to the project's values and the state
// restored. A state that disagrees with the ports (saved by a build that
// missed a port's last change) gives way to them, latency and sound; a port
// left at its default keeps what the state restored.
TEST_P(Lv2HostTest, PlaysWhatTheHostsPortsShow)
{
    const auto input = signal(4096);
    const auto expected = instantiate();
    const auto source = instantiate();
    const auto other = instantiate();
    ASSERT_TRUE(expected != nullptr && source != nullptr && other != nullptr);
    for (auto* instance : {expected.get(), source.get()})
    {
        set(*instance, GetParam().setting);
        instance->controls[index("Oversampling")] = 2.0f;
    }
    const auto saved = source->save();
    const auto sound = expected->play(input, 512);
    EXPECT_EQ(saved, expected->save()) << "the save before any run missed the ports";
    // A state of other values: the defaults but for the oversampling.
    other->controls[index("Oversampling")] = 3.0f;
    other->run(512);
    const auto stale = other->save();

    for (const auto* state : {&saved, &stale})
    {
        SCOPED_TRACE(state == &saved ? "the state of the ports' values" : "a state of others");
        const auto reopened = instantiate();
        ASSERT_NE(reopened, nullptr);
        reopened->controls = source->controls;
        ASSERT_EQ(reopened->restore(*state), LV2_STATE_SUCCESS);
        EXPECT_EQ(reopened->save(), saved);
        EXPECT_EQ(reopened->play(input, 512), sound);
        EXPECT_EQ(reopened->controls[latencyPort], latencyOfChoice[2]);
    }

    const auto defaults = instantiate();
    ASSERT_NE(defaults, nullptr);
    defaults->run(512);
    ASSERT_EQ(defaults->restore(saved), LV2_STATE_SUCCESS);
    // Having played, it glides to the restored values: long enough for them
    // to settle.
    defaults->play(std::vector<float>(2 * 8192, 0.0f), 512);
    EXPECT_EQ(defaults->play(input, 512), sound) << "ports at their defaults";
    EXPECT_EQ(defaults->save(), saved);
}

// A host function that throws (a host's fault, or its allocation failing)
// goes no further than the plug-in's entry point that called it: the host
// gets a failure, never the exception, and the plug-in plays on.
TEST_P(Lv2HostTest, NoExceptionReachesTheHost)
{
    host.mapThrows = true;
    std::unique_ptr<Instance> unmade;
    EXPECT_NO_THROW(unmade = std::make_unique<Instance>(host, plugin, Features::all));
    EXPECT_FALSE(unmade->loaded());
    host.mapThrows = false;
    const auto input = signal(2048);
    const auto expected = instantiate();
    ASSERT_NE(expected, nullptr);
    set(*expected, GetParam().setting);
    const auto sound = expected->play(input, 512);
    Instance::State state;
    for (const char* function : {"schedule_work", "store", "retrieve"})
    {
        SCOPED_TRACE(function);
        const auto instance = instantiate();
        ASSERT_NE(instance, nullptr);
        instance->throwing = function;
        instance->run(512);
        instance->controls[index("Oversampling")] = 2.0f;
        EXPECT_NO_THROW(instance->run(512));
        LV2_State_Status saved = LV2_STATE_SUCCESS;
        EXPECT_NO_THROW(saved = instance->save(state));
        EXPECT_EQ(saved == LV2_STATE_SUCCESS, std::string(function) != "store");
        LV2_State_Status restored = LV2_STATE_SUCCESS;
        EXPECT_NO_THROW(restored = instance->restore(expected->save()));
        EXPECT_EQ(restored == LV2_STATE_SUCCESS, std::string(function) != "retrieve");
        instance->throwing.clear();
        set(*instance, GetParam().setting);
        instance->controls[index("Oversampling")] = 0.0f;
        instance->play(std::vector<float>(2 * 8192, 0.0f), 512);
        EXPECT_EQ(instance->play(input, 512), sound) << "it no longer plays as set";
    }
}

// Hosts' workers may run a request after the instance it was queued for is
// freed (JUCE's LV2 host frees and makes its instance on every prepare): such
// a request does nothing, whether a new instance lives in the old one's place
// or not, and the instances alive play on.
TEST_P(Lv2HostTest, WorkQueuedForAFreedInstanceDoesNothing)
{
    const auto input = signal(2048);
    // Made first, so that the binary stays loaded while the others go.
    const auto living = instantiate();
    const auto expected = instantiate();
    ASSERT_TRUE(living != nullptr && expected != nullptr);
    std::vector<QueuedWork> queued;
    for (const float choice : {1.0f, 3.0f, 2.0f})
    {
        const auto freed = instantiate();
        ASSERT_NE(freed, nullptr);
        freed->heldWork = &queued;
        freed->run(512);
        freed->controls[index("Oversampling")] = choice;
        freed->run(512);
    }
    ASSERT_EQ(queued.size(), 3u) << "no request for the worker";
    const auto replacing = instantiate();
    for (auto* instance : {living.get(), expected.get(), replacing.get()})
    {
        set(*instance, GetParam().setting);
        instance->controls[index("Oversampling")] = 1.0f;
    }
    const auto sound = expected->play(input, 512);
    living->run(512);
    replacing->run(512);
    const auto respond = [](LV2_Worker_Respond_Handle, uint32_t, const void*)
    { return LV2_WORKER_SUCCESS; };
    for (const auto& work : queued)
        EXPECT_NE(work.worker->work(work.handle, respond, nullptr,
                                    static_cast<uint32_t>(work.data.size()), work.data.data()),
                  LV2_WORKER_SUCCESS);
    for (auto* instance : {living.get(), replacing.get()})
    {
        EXPECT_EQ(instance->play(input, 512), sound);
        EXPECT_EQ(instance->controls[latencyPort], latencyOfChoice[1]);
    }
}

// The oversampling switched back and forth while audio plays, designed by a
// host's worker on its own thread (or, without a worker, the plug-in's own
// thread) while JUCE's timer in the plug-in designs too: the latency the
// plug-in reports follows each choice once it plays. The thread sanitizer's
// build checks that these threads share nothing unguarded.
TEST_P(Lv2HostTest, OversamplingChangesWhileTheWorkerAndTheTimerDesign)
{
    for (const bool hostWorker : {true, false})
    {
        SCOPED_TRACE(hostWorker ? "the host's worker" : "no worker");
        const auto instance = instantiate(hostWorker ? Features::all : Features::none);
        ASSERT_NE(instance, nullptr);
        HostWorker worker;
        instance->worker = &worker;
        const uint32_t oversampling = index("Oversampling");
        for (int round = 0; round < 48; ++round)
        {
            instance->controls[oversampling] = static_cast<float>(round % 4);
            for (int block = 0; block < 4; ++block)
            {
                instance->run(256);
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        }
        for (const float choice : {1.0f, 0.0f})
        {
            instance->controls[oversampling] = choice;
            for (int block = 0; block < 400 && instance->controls[latencyPort] !=
                                                   latencyOfChoice[static_cast<size_t>(choice)];
                 ++block)
            {
                instance->run(256);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_EQ(instance->controls[latencyPort],
                      latencyOfChoice[static_cast<size_t>(choice)]);
        }
        worker.drain();
    }
}

// While the host moves every control input between runs, oversampling
// included, the runs allocate nothing and take no lock; the parameters'
// listeners (a saved state) hear of the values off the audio thread.
TEST_P(Lv2HostTest, RunNeitherAllocatesNorLocksWhilePortsChange)
{
#if !ZELFX_COUNTS_REALTIME_CALLS
    GTEST_SKIP() << "the sanitizer's own allocator and locks stand in front of the counters";
#endif
    ASSERT_EQ(countedProbeAllocations(), 1);

    // Without a worker, so that the designs are the client's thread's; the
    // host's worker here would design within the run.
    const auto instance = instantiate(Features::none);
    const auto saving = instantiate();
    ASSERT_TRUE(instance != nullptr && saving != nullptr);
    const uint32_t count = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimum(count), maximum(count);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), nullptr);
    instance->run(512);
    for (uint32_t round = 0; round < 40; ++round)
    {
        for (uint32_t i = firstParameter; i < count; ++i)
            instance->controls[i] =
                minimum[i] + (maximum[i] - minimum[i]) * float((round * 7 + i) % 10) / 9.0f;
        onAudioThread = true;
        instance->run(512);
        instance->run(512);
        onAudioThread = false;
        saving->controls = instance->controls;
        saving->run(512);
    }
    EXPECT_EQ(audioAllocations.load(), 0);
    EXPECT_EQ(audioLocks.load(), 0);

    const auto copy = instantiate();
    ASSERT_NE(copy, nullptr);
    copy->controls = saving->controls;
    copy->run(512);
    EXPECT_EQ(copy->save(), saving->save());
}

// JUCE's base-64 text of some bytes, as the JUCE-built releases saved their
// state: the count, a dot, six bits a character from the lowest.
std::string juceBase64(const std::vector<char>& bytes)
{
    static const char table[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    std::string text = std::to_string(bytes.size()) + ".";
    const size_t characters = (bytes.size() * 8 + 5) / 6;
    for (size_t c = 0; c < characters; ++c)
    {
        int bits = 0;
        for (int b = 0; b < 6; ++b)
        {
            const size_t bit = c * 6 + static_cast<size_t>(b);
            if (bit / 8 < bytes.size() &&
                (static_cast<unsigned char>(bytes[bit / 8]) >> (bit % 8)) & 1)
                bits |= 1 << b;
        }
        text += table[bits];
    }
    return text;
}

// A project saved by the JUCE-built releases restores: the same bytes, as
// JUCE's text under JUCE's key.
TEST_P(Lv2HostTest, RestoresTheStateOfTheJuceBuiltReleases)
{
    const auto source = instantiate();
    set(*source, GetParam().setting);
    source->play(signal(64), 64);
    const auto state = source->save();
    const auto text = juceBase64(state.begin()->second.second);
    const Instance::State old{
        {GetParam().uri + ":StateString", {LV2_ATOM__String, {text.begin(), text.end()}}}};
    const auto restored = instantiate();
    ASSERT_EQ(restored->restore(old), LV2_STATE_SUCCESS);
    EXPECT_EQ(restored->save(), state);
}

// Bytes that are no state of the plug-in's are refused and change nothing.
TEST_P(Lv2HostTest, RefusesHostileStates)
{
    const auto source = instantiate();
    set(*source, GetParam().setting);
    source->play(signal(64), 64);
    const auto saved = source->save();
    const auto& [key, value] = *saved.begin();
    const auto& bytes = value.second;
    const std::string juceKey = GetParam().uri + ":StateString";
    const auto text = [](const std::string& s) { return std::vector<char>(s.begin(), s.end()); };
    const std::vector<Instance::State> hostile{
        {{key, {LV2_ATOM__Chunk, {}}}},
        {{key, {LV2_ATOM__Chunk, {bytes.begin(), bytes.begin() + long(bytes.size() / 2)}}}},
        {{key, {LV2_ATOM__Chunk, text("<?xml version=\"1.0\"?><Nothing/>")}}},
        {{key, {LV2_ATOM__String, bytes}}},
        {{juceKey, {LV2_ATOM__String, text("999999999.AAAA")}}},
        {{juceKey, {LV2_ATOM__String, text("12")}}},
        {{juceKey, {LV2_ATOM__Chunk, text(juceBase64(bytes))}}},
        {{juceKey, {LV2_ATOM__String, text(juceBase64({bytes.begin(), bytes.end() - 9}))}}}};
    for (size_t i = 0; i < hostile.size(); ++i)
    {
        SCOPED_TRACE(i);
        const auto instance = instantiate();
        set(*instance, GetParam().setting);
        instance->play(signal(64), 64);
        EXPECT_NE(instance->restore(hostile[i]), LV2_STATE_SUCCESS);
        EXPECT_EQ(instance->save(), saved);
    }
}

// An entry that is not a decimal number in its parameter's range is refused:
// that parameter keeps its value (here the default), the rest loads.
TEST_P(Lv2HostTest, RefusesStateEntriesOutsideTheirRange)
{
    const auto source = instantiate();
    set(*source, GetParam().setting);
    source->play(signal(64), 64);
    const auto saved = source->save();
    const auto& [key, value] = *saved.begin();
    const auto& id = GetParam().symbols.front();
    const auto restoredFrom = [&, &key = key, &type = value.first](const std::vector<char>& bytes)
    {
        const auto instance = instantiate();
        instance->play(signal(64), 64);
        EXPECT_EQ(instance->restore({{key, {type, bytes}}}), LV2_STATE_SUCCESS);
        return instance->save();
    };
    const auto fresh = instantiate()->save();
    const auto defaultValue = entryOf(fresh.at(key).second, id);
    ASSERT_TRUE(defaultValue.has_value());
    const auto expected = restoredFrom(withEntry(value.second, id, defaultValue));
    EXPECT_NE(expected, saved);
    for (const char* bad : {"1e30", "-1e30", "99", "inf", "nan", "0x1"})
    {
        SCOPED_TRACE(bad);
        EXPECT_EQ(restoredFrom(withEntry(value.second, id, bad)), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Products, Lv2HostTest, ::testing::ValuesIn(products),
                         [](const ::testing::TestParamInfo<Product>& info)
                         { return info.param.name; });

// States that projects hold, saved by the bundles that JUCE 7.0.5's LV2 client
// built at b9969e0: in a lilv host, a fresh instance at 48 kHz ran a block,
// was sent the changes below (none for the defaults) as patch:Set messages in
// the next, then was saved with lilv_state_new_from_instance (POD, portable)
// and lilv_state_save(..., NULL uri, folder, "state.ttl"). That client kept
// the whole state as one string property, <PLUGIN_URI:StateString>, the
// processor's state in JUCE's base64. The files stay byte for byte as saved,
// whatever client restores them.
struct SavedState
{
    const Product* product;
    // Under fixtures/lv2-states.
    std::string folder;
    // The values the state holds other than the defaults, by port symbol.
    std::map<std::string, float> changes;
    // The delay of the state's oversampling.
    float latency;
};

void PrintTo(const SavedState& state, std::ostream* out)
{
    *out << state.folder;
}

// Oversampling 2 is "FIR 4X HQ", 1 "FIR 2X HQ".
const std::vector<SavedState> savedStates{
    {&products[0], "ruvex/defaults", {}, 0.0f},
    {&products[0],
     "ruvex/changed",
     {{"rb_Mode_Hard", 1.0f},
      {"Drive", 7.5f},
      {"LPF", 4500.0f},
      {"LPF_enable", 0.0f},
      {"Oversampling", 2.0f}},
     22.0f},
    {&products[1], "pelamo/defaults", {}, 0.0f},
    {&products[1], "pelamo/changed", {{"Tilt", 3.5f}, {"Oversampling", 1.0f}}, 22.0f}};

class Lv2SavedStateTest : public ::testing::TestWithParam<SavedState>
{
protected:
    Host host;
    const LilvPlugin* plugin = nullptr;

    void SetUp() override
    {
        plugin = host.plugin(GetParam().product->uri);
        ASSERT_NE(plugin, nullptr) << GetParam().product->uri << " is not on LV2_PATH";
    }

    std::unique_ptr<Instance> instantiate()
    {
        auto instance = std::make_unique<Instance>(host, plugin, Features::all);
        EXPECT_TRUE(instance->loaded());
        return instance->loaded() ? std::move(instance) : nullptr;
    }

    // A fresh instance that has played a block and restored the state from
    // its file, as when a host reopens a project.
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
                     GetParam().product->uri.c_str());
        auto instance = instantiate();
        if (instance == nullptr)
            return nullptr;
        instance->play(std::vector<float>(2 * 64, 0.0f), 64);
        instance->restore(state.get());
        return instance;
    }

    // A fresh instance whose host set the state's values on its ports.
    std::unique_ptr<Instance> setByTheHost()
    {
        auto instance = instantiate();
        if (instance == nullptr)
            return nullptr;
        for (const auto& [symbol, value] : GetParam().changes)
        {
            const Node node{lilv_new_string(host.world, symbol.c_str()), &lilv_node_free};
            const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, node.get());
            EXPECT_NE(port, nullptr) << symbol;
            if (port != nullptr)
                instance->controls[lilv_port_get_index(plugin, port)] = value;
        }
        instance->play(std::vector<float>(2 * 64, 0.0f), 64);
        return instance;
    }
};

// A project saved with the state reopens with every value the state holds:
// its state is that of a plug-in the host set to those values.
TEST_P(Lv2SavedStateTest, RestoresEveryValueItHolds)
{
    const auto reopened = reopen();
    const auto set = setByTheHost();
    ASSERT_TRUE(reopened != nullptr && set != nullptr);
    EXPECT_EQ(reopened->save(), set->save());
}

// The reopened plug-in plays as a fresh one that the host sets to the same
// values, with the same delay.
TEST_P(Lv2SavedStateTest, PlaysAsTheValuesItHoldsSetByTheHost)
{
    const auto reopened = reopen();
    const auto set = setByTheHost();
    ASSERT_TRUE(reopened != nullptr && set != nullptr);
    // Long enough for the values' changes to settle.
    const std::vector<float> silence(2 * 8192, 0.0f);
    reopened->play(silence, 256);
    set->play(silence, 256);
    const auto input = signal(4096);
    const auto played = reopened->play(input, 256);
    EXPECT_EQ(played, set->play(input, 256));
    EXPECT_EQ(reopened->controls[latencyPort], GetParam().latency);
    EXPECT_EQ(set->controls[latencyPort], GetParam().latency);
    if (!GetParam().changes.empty())
    {
        EXPECT_NE(played, input);
    }
}

INSTANTIATE_TEST_SUITE_P(SavedStates, Lv2SavedStateTest, ::testing::ValuesIn(savedStates),
                         [](const ::testing::TestParamInfo<SavedState>& info)
                         {
                             std::string name = info.param.folder;
                             std::replace(name.begin(), name.end(), '/', '_');
                             return name;
                         });

} // namespace
