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

#include <semaphore.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace
{

using ZelFx::guarded;

constexpr const char* stateKeyUri = JucePlugin_LV2URI "#state";
// Where the JUCE-built releases kept their state, in JUCE's base-64 text.
constexpr const char* juceStateKeyUri = JucePlugin_LV2URI ":StateString";

// Whether the host's text is `uri`. Read through the kernel, which fails
// where the text is not readable instead of faulting: lv2file (0.95) lists,
// for a plug-in with a worker, a schedule feature it never fills in, whose URI
// is whatever its stack held.
bool hostTextIs(const char* text, const char* uri)
{
    if (text == nullptr)
        return false;
    const size_t size = std::strlen(uri) + 1;
    std::string copy(size, '\0');
    const iovec local{copy.data(), size};
    const iovec remote{const_cast<char*>(text), size};
    const ssize_t read = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    // Where the kernel refuses the call itself, the host's word stands.
    if (read < 0 && errno != EFAULT)
        return std::strcmp(text, uri) == 0;
    // Short of a fault, a text that ends early ends in the copy.
    return read > 0 && std::strcmp(copy.c_str(), uri) == 0;
}

const void* feature(const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (hostTextIs((*f)->URI, uri))
            return (*f)->data;
    return nullptr;
}

// The bytes of a JUCE base-64 text ("COUNT.CHARACTERS"), or none when the
// text does not hold as many as it claims.
std::optional<juce::MemoryBlock> juceBase64(const char* text, size_t size)
{
    const auto* end = static_cast<const char*>(std::memchr(text, '\0', size));
    const std::string_view whole(text, end != nullptr ? static_cast<size_t>(end - text) : size);
    const auto dot = whole.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot > 7)
        return std::nullopt;
    size_t count = 0;
    for (const char c : whole.substr(0, dot))
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        count = count * 10 + static_cast<size_t>(c - '0');
    }
    const size_t characters = whole.size() - dot - 1;
    if (count > ZelFx::maxStateBytes || characters != (count * 8 + 5) / 6)
        return std::nullopt;
    juce::MemoryBlock bytes;
    if (!bytes.fromBase64Encoding(juce::String(juce::CharPointer_UTF8(whole.data()), whole.size())))
        return std::nullopt;
    return bytes;
}

// Tells the parameters' listeners of the values the ports set and, for hosts
// without a worker, designs oversampling: the audio thread posts, which never
// waits, and this thread does the rest. A host's worker only designs.
class HelperThread
{
public:
    HelperThread(ZelPluginAudioProcessor& processorIn, bool designs) : processor(processorIn)
    {
        sem_init(&wake, 0, 0);
        thread = std::thread(
            [this, designs]
            {
                while (sem_wait(&wake) == 0 && !stopping.load())
                    guarded(
                        [&]
                        {
                            processor.announcePortValues();
                            if (designs)
                                processor.designRequestedOversampling();
                        });
            });
    }

    ~HelperThread()
    {
        stopping.store(true);
        sem_post(&wake);
        thread.join();
        sem_destroy(&wake);
    }

    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    // The audio thread.
    void post() noexcept { sem_post(&wake); }

private:
    ZelPluginAudioProcessor& processor;
    sem_t wake;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

// What each control input port last gave its parameter, for the audio
// thread's run and a save that may come at the same time.
class ControlInputs
{
public:
    explicit ControlInputs(size_t count) : taken(count), kept(count)
    {
        for (size_t i = 0; i < count; ++i)
            taken[i] = kept[i] = std::numeric_limits<float>::quiet_NaN();
    }

    // Whether the port's value `value` is new for its parameter; if so it
    // counts as taken.
    bool take(size_t port, float value) noexcept
    {
        if (!std::isfinite(value) || value == taken[port].load(std::memory_order_relaxed) ||
            value == kept[port].load(std::memory_order_relaxed))
            return false;
        kept[port].store(std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
        taken[port].store(value, std::memory_order_relaxed);
        return true;
    }

    // A restore gave the port's parameter `restored` while the port held
    // `holding`, which stays unapplied when it is the port's default.
    void restored(size_t port, float restoredValue, float holding, float defaultValue) noexcept
    {
        taken[port].store(restoredValue, std::memory_order_relaxed);
        kept[port].store(holding == defaultValue ? holding
                                                 : std::numeric_limits<float>::quiet_NaN(),
                         std::memory_order_relaxed);
    }

private:
    // NaN where nothing was taken yet, or nothing is kept.
    std::vector<std::atomic<float>> taken;
    std::vector<std::atomic<float>> kept;
};

class Lv2Instance;

// The instances alive in this binary, each with a number no other instance
// has had. A host's worker may run a request after the instance it was
// queued for is freed (JUCE's LV2 host frees and makes its instance on every
// prepare, its worker thread running on), maybe with a new instance where
// the old one was: a request carries its instance's number, and runs only
// while that instance lives. A cleanup waits for a request under way.
class LiveInstances
{
public:
    static uint64_t add(const Lv2Instance* instance)
    {
        auto& live = instances();
        const std::lock_guard<std::mutex> lock(live.mutex);
        const uint64_t number = ++live.made;
        live.numbers[instance] = number;
        return number;
    }

    static void remove(const Lv2Instance* instance)
    {
        auto& live = instances();
        const std::lock_guard<std::mutex> lock(live.mutex);
        live.numbers.erase(instance);
    }

    // Runs `work` while the instance of that number lives; says whether it did.
    template <typename Work>
    static bool whileAlive(const Lv2Instance* instance, uint64_t number, Work&& work)
    {
        auto& live = instances();
        const std::lock_guard<std::mutex> lock(live.mutex);
        const auto found = live.numbers.find(instance);
        if (found == live.numbers.end() || found->second != number)
            return false;
        work();
        return true;
    }

private:
    std::mutex mutex;
    std::map<const Lv2Instance*, uint64_t> numbers;
    uint64_t made = 0;

    static LiveInstances& instances()
    {
        static LiveInstances live;
        return live;
    }
};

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
