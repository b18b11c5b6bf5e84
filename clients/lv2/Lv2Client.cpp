// The LV2 plug-in: the processor behind the ports lv2Ports() describes.
//
// Control inputs are read at the start of each run; a port whose value has
// not changed since it was last taken changes nothing. The host's ports are
// the truth of what plays, as they are what its controls show: a save takes
// the ports' new values first, so it holds what will play, and after a
// restore a port whose value differs from the restored one applies at the
// next run. One exception keeps the projects of hosts that hold no value of
// their own for a port (the bundle's JUCE-built releases had none): a port
// that holds its default when the state is restored keeps the restored value
// until the port moves. The state is the processor's own bytes under one key
// of ours (a state of the JUCE-built releases, its "StateString", restores
// too).
//
// A run hands port values to the processor without JUCE's listener lock; the
// parameters' listeners hear of them on a thread of the client's.
// Oversampling designs allocate, so they are made off the audio thread too: by
// the host's worker when it offers one, else by that thread. Activate designs
// what the ports ask for before the first block, so hosts that set their
// ports first play the design they ask for from the start.
#include "Lv2Client.h"
#include "ControlInputs.h"
#include "HelperThread.h"
#include "HostFeatures.h"
#include "JuceState.h"
#include "LiveInstances.h"
#include "Lv2Ports.h"
#include "PluginProcessor.h"
#include "clients/core/ClientState.h"
#include "clients/core/Guarded.h"
#include "clients/core/InPlacePlayer.h"
#include "clients/core/MessageLoop.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace
{

using namespace ZelFx::Lv2;
using ZelFx::guarded;

constexpr const char* stateKeyUri = JucePlugin_LV2URI "#state";
// Where the JUCE-built releases kept their state, in JUCE's base-64 text.
constexpr const char* juceStateKeyUri = JucePlugin_LV2URI ":StateString";

class Lv2Instance
{
public:
    ZelPluginAudioProcessor& plugin() noexcept { return processor; }

    Lv2Instance(double rateIn, const LV2_Feature* const* features)
        : rate(rateIn), ports(ZelFx::lv2Ports(processor)), connections(ports.size(), nullptr),
          inputs(ports.size())
    {
        if (const auto* map = static_cast<const LV2_URID_Map*>(feature(features, LV2_URID__map)))
        {
            chunkType = map->map(map->handle, LV2_ATOM__Chunk);
            stringType = map->map(map->handle, LV2_ATOM__String);
            stateKey = map->map(map->handle, stateKeyUri);
            juceStateKey = map->map(map->handle, juceStateKeyUri);
            readMaxBlockLength(*map, features);
        }
        worker = static_cast<const LV2_Worker_Schedule*>(feature(features, LV2_WORKER__schedule));
        helper = std::make_unique<HelperThread>(processor, worker == nullptr);
        for (size_t i = 0; i < ports.size(); ++i)
            if (ports[i].parameter != nullptr &&
                ports[i].parameter == processor.parameter("Oversampling"))
                oversamplingPort = i;
        processor.reportLatencyThroughClient();
        number = LiveInstances::add(this);
    }

    // First of all, so that no request of the worker's runs on what follows.
    ~Lv2Instance() { LiveInstances::remove(this); }

    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    void connect(uint32_t index, void* data)
    {
        if (index < connections.size())
            connections[index] = static_cast<float*>(data);
    }

    // Not the audio thread: designs may be made here.
    void activate()
    {
        bool oversamplingChanged = false;
        readPorts(oversamplingChanged);
        processor.announcePortValues();
        processor.setRateAndBufferSizeDetails(rate, maxBlockLength);
        processor.prepareToPlay(rate, maxBlockLength);
    }

    void deactivate() { processor.releaseResources(); }

    void run(uint32_t frames)
    {
        bool oversamplingChanged = false;
        if (readPorts(oversamplingChanged))
            helper->post();
        if (oversamplingChanged && worker != nullptr)
            worker->schedule_work(worker->handle, sizeof number, &number);
        play(frames);
        if (auto* latency = connections[ZelFx::lv2Latency])
            *latency = static_cast<float>(processor.playingLatency());
    }

    // The host's worker, with a request `run` made, for an instance that
    // may have gone.
    static LV2_Worker_Status work(const Lv2Instance* instance, uint32_t size, const void* data)
    {
        uint64_t requester = 0;
        if (size != sizeof requester || data == nullptr)
            return LV2_WORKER_ERR_UNKNOWN;
        std::memcpy(&requester, data, sizeof requester);
        const bool ran = LiveInstances::whileAlive(
            instance, requester,
            [&] { const_cast<Lv2Instance*>(instance)->processor.designRequestedOversampling(); });
        return ran ? LV2_WORKER_SUCCESS : LV2_WORKER_ERR_UNKNOWN;
    }

    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle)
    {
        if (stateKey == 0)
            return LV2_STATE_ERR_NO_FEATURE;
        // What the ports hold plays from the next run, so it is what the
        // state holds.
        bool oversamplingChanged = false;
        readPorts(oversamplingChanged);
        if (oversamplingChanged)
            processor.designRequestedOversampling();
        juce::MemoryBlock bytes;
        ZelFx::saveClientState(processor, bytes);
        return store(handle, stateKey, bytes.getData(), bytes.getSize(), chunkType,
                     LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    }

    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
    {
        if (stateKey == 0)
            return LV2_STATE_ERR_NO_FEATURE;
        size_t size = 0;
        uint32_t type = 0;
        uint32_t flags = 0;
        bool restored = false;
        if (const void* data = retrieve(handle, stateKey, &size, &type, &flags))
            restored = type == chunkType && ZelFx::restoreClientState(processor, data, size);
        else if (const void* text = retrieve(handle, juceStateKey, &size, &type, &flags))
        {
            const auto bytes = type == stringType ? juceBase64(static_cast<const char*>(text), size)
                                                  : std::nullopt;
            restored =
                bytes && ZelFx::restoreClientState(processor, bytes->getData(), bytes->getSize());
        }
        else
            return LV2_STATE_ERR_NO_PROPERTY;
        if (!restored)
            return LV2_STATE_ERR_UNKNOWN;
        for (size_t i = ZelFx::lv2FirstParameter; i < ports.size(); ++i)
        {
            const auto& parameter = *ports[i].parameter;
            const float* connection = connections[i];
            inputs.restored(i, parameter.convertFrom0to1(parameter.getValue()),
                            connection != nullptr ? *connection : ports[i].defaultValue,
                            ports[i].defaultValue);
        }
        return LV2_STATE_SUCCESS;
    }

private:
    const juce::ScopedJuceInitialiser_GUI juce;
    // JUCE's message loop, on a thread of its own until a UI opens and its
    // host's idle calls run the loop instead.
    const ZelFx::PluginMessageThread messageThread;
    ZelPluginAudioProcessor processor;
    const double rate;
    int maxBlockLength = static_cast<int>(ZelFx::InPlacePlayer::piece);
    const std::vector<ZelFx::Lv2Port> ports;
    std::vector<float*> connections;
    ControlInputs inputs;
    size_t oversamplingPort = std::numeric_limits<size_t>::max();
    LV2_URID chunkType = 0;
    LV2_URID stringType = 0;
    LV2_URID stateKey = 0;
    LV2_URID juceStateKey = 0;
    const LV2_Worker_Schedule* worker = nullptr;
    // This instance's among the live ones; its requests to the worker carry it.
    uint64_t number = 0;
    std::unique_ptr<HelperThread> helper;
    ZelFx::InPlacePlayer player;

    void readMaxBlockLength(const LV2_URID_Map& map, const LV2_Feature* const* features)
    {
        const auto* options =
            static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options));
        const LV2_URID key = map.map(map.handle, LV2_BUF_SIZE__maxBlockLength);
        const LV2_URID intType = map.map(map.handle, LV2_ATOM__Int);
        for (auto* o = options; o != nullptr && o->key != 0; ++o)
            if (o->key == key && o->type == intType && o->size == sizeof(int32_t))
                maxBlockLength = std::max(1, *static_cast<const int32_t*>(o->value));
    }

    // Hands each changed control input to its parameter; says whether any
    // parameter changed, and whether the oversampling choice did.
    bool readPorts(bool& oversamplingChanged) noexcept
    {
        bool changed = false;
        for (size_t i = ZelFx::lv2FirstParameter; i < ports.size(); ++i)
        {
            const float* connection = connections[i];
            if (connection == nullptr || !inputs.take(i, *connection))
                continue;
            if (!processor.applyPortValue(
                    ports[i].parameter->getParameterIndex(),
                    std::clamp(*connection, ports[i].minimum, ports[i].maximum)))
                continue;
            changed = true;
            oversamplingChanged = oversamplingChanged || i == oversamplingPort;
        }
        return changed;
    }

    void play(uint32_t frames)
    {
        using namespace ZelFx;
        const float* inputs[2]{connections[lv2InputLeft], connections[lv2InputRight]};
        float* outputs[2]{connections[lv2OutputLeft], connections[lv2OutputRight]};
        if (inputs[0] == nullptr || inputs[1] == nullptr || outputs[0] == nullptr ||
            outputs[1] == nullptr)
            return;
        const bool bypassed = connections[lv2Enabled] != nullptr && *connections[lv2Enabled] < 0.5f;
        player.play(processor, inputs, outputs, connections[lv2SideChain], frames, false, bypassed);
    }
};

Lv2Instance& self(LV2_Handle handle)
{
    return *static_cast<Lv2Instance*>(handle);
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*,
                       const LV2_Feature* const* features)
{
    return guarded<LV2_Handle>(nullptr, [&] { return new Lv2Instance(rate, features); });
}

LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                      uint32_t, const LV2_Feature* const*)
{
    return guarded(LV2_STATE_ERR_UNKNOWN, [&] { return self(handle).save(store, state); });
}

LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                         LV2_State_Handle state, uint32_t, const LV2_Feature* const*)
{
    return guarded(LV2_STATE_ERR_UNKNOWN, [&] { return self(handle).restore(retrieve, state); });
}

LV2_Worker_Status work(LV2_Handle handle, LV2_Worker_Respond_Function, LV2_Worker_Respond_Handle,
                       uint32_t size, const void* data)
{
    // Not through self(): the instance may be gone.
    return guarded(LV2_WORKER_ERR_UNKNOWN, [&]
                   { return Lv2Instance::work(static_cast<Lv2Instance*>(handle), size, data); });
}

LV2_Worker_Status workResponse(LV2_Handle, uint32_t, const void*)
{
    return LV2_WORKER_SUCCESS;
}

const void* extensionData(const char* uri)
{
    static const LV2_State_Interface state{save, restore};
    static const LV2_Worker_Interface worker{work, workResponse, nullptr};
    if (std::strcmp(uri, LV2_STATE__interface) == 0)
        return &state;
    if (std::strcmp(uri, LV2_WORKER__interface) == 0)
        return &worker;
    return nullptr;
}

const LV2_Descriptor descriptor{
    JucePlugin_LV2URI,
    instantiate,
    [](LV2_Handle handle, uint32_t port, void* data) { self(handle).connect(port, data); },
    [](LV2_Handle handle) { guarded([&] { self(handle).activate(); }); },
    [](LV2_Handle handle, uint32_t frames) { guarded([&] { self(handle).run(frames); }); },
    [](LV2_Handle handle) { guarded([&] { self(handle).deactivate(); }); },
    [](LV2_Handle handle) { guarded([&] { delete &self(handle); }); },
    extensionData};

} // namespace

ZelPluginAudioProcessor& ZelFx::lv2Processor(LV2_Handle instance)
{
    return self(instance).plugin();
}

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
