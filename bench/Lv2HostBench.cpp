// The built LV2 bundles played as a host plays them: lilv loads the plug-in
// from its bundle, the CPU picks the vector build, and every call of run()
// plays one block from the same buffers, as a DAW's do. Reports the cost per
// sample frame at blocks of 64, 512 and 4096 frames beside the processor's
// own rows (ProcessorBench), so the cost of a block shows apart from the
// effect's.
//
//   LV2_PATH=build/Pelamo_artefacts/Release/LV2 Lv2HostBench --product=pelamo
#include "RunRegistered.h"

#include <lilv/lilv.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr double rate = 48000.0;
constexpr int longestBlock = 4096;

struct Row
{
    const char* uri;
    const char* name;
    std::vector<std::pair<const char*, float>> settings;
};

const Row rows[] = {
    {ZELFX_RUVEX_LV2_URI, "Ruvex/Third antialias", {{"Drive", 12.0f}, {"LPF", 12000.0f}}},
    {ZELFX_RUVEX_LV2_URI,
     "Ruvex/Hard",
     {{"Drive", 12.0f},
      {"LPF", 12000.0f},
      {"rb_Mode_Third_antialias", 0.0f},
      {"rb_Mode_Hard", 1.0f}}},
    {ZELFX_PELAMO_LV2_URI, "Pelamo/Tilt +6", {{"Tilt", 6.0f}}},
};
const char* const oversamplingNames[] = {"1x", "2x", "4x", "8x"};

struct World
{
    LilvWorld* world = lilv_world_new();
    World() { lilv_world_load_all(world); }
    ~World() { lilv_world_free(world); }
    World(const World&) = delete;
    World& operator=(const World&) = delete;
};

World& world()
{
    static World w;
    return w;
}

const LilvPlugin* find(const char* uri)
{
    LilvNode* node = lilv_new_uri(world().world, uri);
    const LilvPlugin* plugin =
        lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world().world), node);
    lilv_node_free(node);
    return plugin;
}

void playBlocks(benchmark::State& state, const Row& row, int oversampling, int block)
{
    const LilvPlugin* plugin = find(row.uri);
    if (plugin == nullptr)
    {
        state.SkipWithError("the bundle is not on LV2_PATH");
        return;
    }
    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<float> controls(ports, 0.0f), mins(ports), maxes(ports), defaults(ports);
    lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxes.data(), defaults.data());
    for (uint32_t i = 0; i < ports; ++i)
        controls[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
    const auto setPort = [&](const char* symbol, float value)
    {
        LilvNode* node = lilv_new_string(world().world, symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, node);
        lilv_node_free(node);
        if (port != nullptr)
            controls[lilv_port_get_index(plugin, port)] = value;
    };
    for (const auto& [symbol, value] : row.settings)
        setPort(symbol, value);
    setPort("Oversampling", static_cast<float>(oversampling));

    LilvInstance* instance = lilv_plugin_instantiate(plugin, rate, nullptr);
    if (instance == nullptr)
    {
        state.SkipWithError("the plug-in did not instantiate");
        return;
    }
    // Audio ports in index order: input left and right, side chain, output
    // left and right (the bundle's fixed ports).
    std::vector<float> audio[5];
    for (int ch = 0; ch < 5; ++ch)
        audio[ch].assign(longestBlock, 0.0f);
    for (int i = 0; i < longestBlock; ++i)
    {
        audio[0][static_cast<size_t>(i)] = 0.8f * static_cast<float>(std::sin(0.0613 * i));
        audio[1][static_cast<size_t>(i)] = -0.4f * static_cast<float>(std::sin(0.0613 * i));
    }
    std::vector<float> inputs[2] = {audio[0], audio[1]};
    uint32_t next = 0;
    for (uint32_t i = 0; i < ports; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        LilvNode* audioClass = lilv_new_uri(world().world, LILV_URI_AUDIO_PORT);
        const bool isAudio = lilv_port_is_a(plugin, port, audioClass);
        lilv_node_free(audioClass);
        lilv_instance_connect_port(instance, i,
                                   isAudio && next < 5 ? audio[next++].data() : &controls[i]);
    }
    lilv_instance_activate(instance);
    // A few blocks first, so that a design made off the audio thread plays.
    for (int i = 0; i < 64; ++i)
        lilv_instance_run(instance, static_cast<uint32_t>(block));
    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            std::memcpy(audio[ch].data(), inputs[ch].data(),
                        sizeof(float) * static_cast<size_t>(block));
        lilv_instance_run(instance, static_cast<uint32_t>(block));
        benchmark::DoNotOptimize(audio[3].data());
        benchmark::ClobberMemory();
    }
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
    using C = benchmark::Counter;
    state.counters["ns_per_sample"] = C(block * 1e-9, C::kIsIterationInvariantRate | C::kInvert);
    state.counters["x_realtime"] = C(block / rate, C::kIsIterationInvariantRate);
}

// "LV2/Pelamo/Tilt +6/1x/64": a row's product and settings, the oversampling
// and the block length.
void registerAll()
{
    for (const auto& row : rows)
        for (int os : {0, 3})
            for (int block : {64, 512, longestBlock})
                withExtremes(benchmark::RegisterBenchmark((std::string("LV2/") + row.name + "/" +
                                                           oversamplingNames[os] + "/" +
                                                           std::to_string(block))
                                                              .c_str(),
                                                          [&row, os, block](benchmark::State& state)
                                                          { playBlocks(state, row, os, block); }));
}

} // namespace

int main(int argc, char** argv)
{
    return runRegistered(argc, argv, registerAll);
}
