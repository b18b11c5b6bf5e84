#pragma once

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// A small CLAP host of ours, driving a plug-in as a DAW does: the binary
// opened through its entry, an instance made by its factory, processing and
// flushes while active on an audio thread of the host's, and the main
// thread's duties (the plug-in's callback requests, its timers and file
// descriptors) run by pump() between the host's other calls.
namespace ClapHost
{

// posix-fd-support and audio-ports-config, which Debian's copy of the CLAP
// headers leaves out, as CLAP 1.1's ABI lays them out: declared apart from
// the plug-in's own declarations, so that a slip in either shows.
inline constexpr char posixFdSupportId[] = "clap.posix-fd-support";
enum : uint32_t
{
    fdRead = 1,
    fdWrite = 2,
    fdError = 4
};
struct PluginPosixFdSupport
{
    void (*on_fd)(const clap_plugin_t* plugin, int fd, uint32_t flags);
};
struct HostPosixFdSupport
{
    bool (*register_fd)(const clap_host_t* host, int fd, uint32_t flags);
    bool (*modify_fd)(const clap_host_t* host, int fd, uint32_t flags);
    bool (*unregister_fd)(const clap_host_t* host, int fd);
};

inline constexpr char audioPortsConfigId[] = "clap.audio-ports-config";
struct AudioPortsConfig
{
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t input_port_count;
    uint32_t output_port_count;
    bool has_main_input;
    uint32_t main_input_channel_count;
    const char* main_input_port_type;
    bool has_main_output;
    uint32_t main_output_channel_count;
    const char* main_output_port_type;
};
struct PluginAudioPortsConfig
{
    uint32_t (*count)(const clap_plugin_t* plugin);
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, AudioPortsConfig* config);
    bool (*select)(const clap_plugin_t* plugin, clap_id config_id);
};

// A plug-in binary, open from its entry's init until its deinit.
class Module
{
public:
    explicit Module(const std::string& path)
    {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            error = dlerror();
            return;
        }
        entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
        if (entry == nullptr)
            error = "no clap_entry in " + path;
        else if (!clap_version_is_compatible(entry->clap_version))
            error = "an incompatible CLAP version";
        else if (!entry->init(path.c_str()))
            error = "the entry's init failed";
        else
        {
            initialised = true;
            factory = static_cast<const clap_plugin_factory_t*>(
                entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
            if (factory == nullptr)
                error = "no plug-in factory";
        }
    }

    ~Module()
    {
        if (initialised)
            entry->deinit();
        if (handle != nullptr)
            dlclose(handle);
    }

    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    bool ok() const { return error.empty(); }

    std::string error;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;

private:
    void* handle = nullptr;
    bool initialised = false;
};

// The host's audio thread: runs each job there while the caller waits, so a
// test reads as one sequence and the plug-in gets its audio-thread calls on
// a thread of their own.
class AudioThread
{
public:
    AudioThread() : thread([this] { loop(); }) {}

    ~AudioThread()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }

    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

    void run(const std::function<void()>& job)
    {
        std::unique_lock<std::mutex> lock(mutex);
        pending = &job;
        wake.notify_all();
        done.wait(lock, [this] { return pending == nullptr; });
    }

    bool isCurrent() const { return std::this_thread::get_id() == thread.get_id(); }

private:
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    const std::function<void()>* pending = nullptr;
    bool stopping = false;
    // Last: it starts looping once the members above exist.
    std::thread thread;

    void loop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;)
        {
            wake.wait(lock, [this] { return stopping || pending != nullptr; });
            if (pending == nullptr)
                return;
            const auto* job = pending;
            lock.unlock();
            (*job)();
            lock.lock();
            pending = nullptr;
            done.notify_all();
        }
    }
};

// A parameter's CLAP id: the 32-bit FNV-1a hash of its identifier's bytes.
constexpr clap_id fnv1a(std::string_view identifier)
{
    uint32_t hash = 2166136261u;
    for (const char c : identifier)
    {
        hash ^= static_cast<uint8_t>(c);
        hash *= 16777619u;
    }
    return hash;
}

inline clap_event_param_value_t paramValue(clap_id id, double value, uint32_t time = 0)
{
    clap_event_param_value_t event{};
    event.header = {sizeof event, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    event.param_id = id;
    event.note_id = -1;
    event.port_index = event.channel = event.key = -1;
    event.value = value;
    return event;
}

// A block's input events, in time order.
class InputEvents
{
public:
    explicit InputEvents(std::vector<clap_event_param_value_t> eventsIn = {})
        : events(std::move(eventsIn))
    {
    }
    InputEvents(const InputEvents&) = delete;
    InputEvents& operator=(const InputEvents&) = delete;

    const clap_input_events_t* list() const { return &input; }

private:
    std::vector<clap_event_param_value_t> events;
    const clap_input_events_t input{
        this,
        [](const clap_input_events_t* list)
        { return static_cast<uint32_t>(self(list).events.size()); },
        [](const clap_input_events_t* list, uint32_t index) -> const clap_event_header_t*
        {
            const auto& events = self(list).events;
            return index < events.size() ? &events[index].header : nullptr;
        }};

    static const InputEvents& self(const clap_input_events_t* list)
    {
        return *static_cast<const InputEvents*>(list->ctx);
    }
};

// What the plug-in sends the host: parameter values and gestures.
struct OutputEvent
{
    uint16_t type = 0;
    clap_id id = CLAP_INVALID_ID;
    double value = 0.0;

    bool operator==(const OutputEvent& other) const
    {
        return type == other.type && id == other.id && value == other.value;
    }
};

class OutputEvents
{
public:
    OutputEvents() = default;
    OutputEvents(const OutputEvents&) = delete;
    OutputEvents& operator=(const OutputEvents&) = delete;

    const clap_output_events_t* list() const { return &output; }

    std::vector<OutputEvent> events;

private:
    const clap_output_events_t output{
        this, [](const clap_output_events_t* list, const clap_event_header_t* header)
        {
            auto& self = *static_cast<OutputEvents*>(list->ctx);
            OutputEvent event{header->type};
            if (header->space_id == CLAP_CORE_EVENT_SPACE_ID &&
                header->type == CLAP_EVENT_PARAM_VALUE)
            {
                const auto* value = reinterpret_cast<const clap_event_param_value_t*>(header);
                event.id = value->param_id;
                event.value = value->value;
            }
            else if (header->space_id == CLAP_CORE_EVENT_SPACE_ID &&
                     (header->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
                      header->type == CLAP_EVENT_PARAM_GESTURE_END))
                event.id = reinterpret_cast<const clap_event_param_gesture_t*>(header)->param_id;
            self.events.push_back(event);
            return true;
        }};
};

// The host's side of one plug-in instance: what the plug-in asked of it and
// the main-thread services it offers.
class Host
{
public:
    // A host that offers no extension at all, as some scanners are, or one
    // that offers every extension the plug-in asks for.
    explicit Host(bool offersExtensions = true) : offers(offersExtensions) {}
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const clap_host_t host{CLAP_VERSION_INIT,
                           this,
                           "ZelFx host tests",
                           "Zel Audio",
                           "https://zelaudio.example",
                           "0.2.6",
                           &Host::extension,
                           [](const clap_host_t* h)
                           { ++maybeThrow(h, "request_restart").restartRequests; },
                           [](const clap_host_t* h) { ++self(h).processRequests; },
                           [](const clap_host_t* h)
                           {
                               ++maybeThrow(h, "request_callback").callbackRequests;
                               self(h).callbackPending = true;
                           }};

    // The instance whose timers, descriptors and callbacks pump() runs.
    const clap_plugin_t* plugin = nullptr;
    // A host function that throws instead of answering, as a host's own
    // fault (or a failed allocation in it) may: its name in CLAP's terms
    // ("request_callback", "register_timer", ...), or empty.
    std::string throwing;
    // Each time the plug-in called `throwing`.
    std::atomic<int> thrown{0};
    AudioThread audio;

    // Thread-safe requests, counted.
    std::atomic<int> restartRequests{0};
    std::atomic<int> processRequests{0};
    std::atomic<int> callbackRequests{0};
    std::atomic<int> flushRequests{0};
    // Main-thread reports, counted.
    int latencyChanges = 0;
    int rescans = 0;
    int dirtyMarks = 0;
    // Calls of the host's main-thread functions made on another thread, and
    // descriptors the plug-in closed while the host still watched them.
    std::atomic<int> offMainThread{0};
    int closedWhileWatched = 0;

    std::vector<std::pair<uint32_t, uint32_t>> resizeRequests() const
    {
        const std::lock_guard<std::mutex> lock(resizeMutex);
        return resizes;
    }

    size_t timerCount() const { return timers.size(); }
    size_t fdCount() const { return fds.size(); }
    bool onMainThread() const { return std::this_thread::get_id() == mainThread; }

    // The main thread's loop, until `until` holds or `limit` has passed:
    // on_main_thread once asked for, each timer when due, on_fd for each
    // descriptor that is ready. Says whether `until` held, or with no
    // `until`, that the time has passed.
    bool pump(std::chrono::milliseconds limit, const std::function<bool()>& until = {})
    {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + limit;
        for (;;)
        {
            if (until && until())
                return true;
            const auto now = Clock::now();
            if (now >= end)
                return !until;
            if (plugin == nullptr)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (callbackPending.exchange(false))
                plugin->on_main_thread(plugin);
            runDueTimers(now);
            // A callback asked for from the audio thread waits no longer
            // than a few milliseconds.
            auto wait = std::min(end, now + std::chrono::milliseconds(5));
            for (const auto& [id, timer] : timers)
                wait = std::min(wait, timer.due);
            watchFds(std::chrono::duration_cast<std::chrono::milliseconds>(wait - Clock::now()));
        }
    }

private:
    struct Timer
    {
        std::chrono::milliseconds period;
        std::chrono::steady_clock::time_point due;
    };

    const bool offers;
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<bool> callbackPending{false};
    std::map<clap_id, Timer> timers;
    clap_id nextTimer = 1;
    std::map<int, uint32_t> fds;
    mutable std::mutex resizeMutex;
    std::vector<std::pair<uint32_t, uint32_t>> resizes;

    static Host& self(const clap_host_t* host) { return *static_cast<Host*>(host->host_data); }

    // Counts a main-thread function called elsewhere.
    static Host& onMain(const clap_host_t* host)
    {
        auto& h = self(host);
        if (!h.onMainThread())
            ++h.offMainThread;
        return h;
    }

    // Throws where the test asks this function to.
    static Host& maybeThrow(const clap_host_t* host, const char* function)
    {
        auto& h = self(host);
        if (h.throwing == function)
        {
            ++h.thrown;
            throw std::runtime_error(std::string("the host's ") + function + " failed");
        }
        return h;
    }

    template <typename Extension> const Extension* pluginExtension(const char* id) const
    {
        return static_cast<const Extension*>(plugin->get_extension(plugin, id));
    }

    void runDueTimers(std::chrono::steady_clock::time_point now)
    {
        std::vector<clap_id> due;
        for (const auto& [id, timer] : timers)
            if (timer.due <= now)
                due.push_back(id);
        const auto* support = pluginExtension<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
        for (const clap_id id : due)
        {
            // An earlier timer's callback may have unregistered this one.
            const auto timer = timers.find(id);
            if (timer == timers.end() || support == nullptr)
                continue;
            timer->second.due = now + timer->second.period;
            support->on_timer(plugin, id);
        }
    }

    void watchFds(std::chrono::milliseconds wait)
    {
        std::vector<pollfd> watched;
        for (const auto& [fd, flags] : fds)
            watched.push_back({fd,
                               static_cast<short>(((flags & fdRead) != 0 ? POLLIN : 0) |
                                                  ((flags & fdWrite) != 0 ? POLLOUT : 0)),
                               0});
        const int ready = poll(watched.data(), watched.size(),
                               static_cast<int>(std::max<int64_t>(0, wait.count())));
        if (ready <= 0)
            return;
        const auto* support = pluginExtension<PluginPosixFdSupport>(posixFdSupportId);
        for (const auto& w : watched)
        {
            if (w.revents == 0 || fds.count(w.fd) == 0)
                continue;
            if ((w.revents & POLLNVAL) != 0)
            {
                ++closedWhileWatched;
                fds.erase(w.fd);
                continue;
            }
            uint32_t flags = 0;
            if ((w.revents & POLLIN) != 0)
                flags |= fdRead;
            if ((w.revents & POLLOUT) != 0)
                flags |= fdWrite;
            if ((w.revents & (POLLERR | POLLHUP)) != 0)
                flags |= fdError;
            if (support != nullptr)
                support->on_fd(plugin, w.fd, flags);
        }
    }

    static const void* extension(const clap_host_t* host, const char* id)
    {
        if (!self(host).offers)
            return nullptr;
        static const clap_host_thread_check_t threadCheck{
            [](const clap_host_t* h) { return self(h).onMainThread(); },
            [](const clap_host_t* h) { return self(h).audio.isCurrent(); }};
        static const clap_host_latency_t latency{[](const clap_host_t* h) {
            ++(onMain(h), maybeThrow(h, "latency_changed")).latencyChanges;
        }};
        static const clap_host_params_t params{
            [](const clap_host_t* h, clap_param_rescan_flags)
            { ++(onMain(h), maybeThrow(h, "rescan")).rescans; },
            [](const clap_host_t* h, clap_id, clap_param_clear_flags) { onMain(h); },
            [](const clap_host_t* h) { ++self(h).flushRequests; }};
        static const clap_host_gui_t gui{
            [](const clap_host_t* h) { onMain(h); },
            [](const clap_host_t* h, uint32_t width, uint32_t height)
            {
                auto& host = maybeThrow(h, "request_resize");
                const std::lock_guard<std::mutex> lock(host.resizeMutex);
                host.resizes.emplace_back(width, height);
                return true;
            },
            [](const clap_host_t*) { return false; }, [](const clap_host_t*) { return false; },
            [](const clap_host_t* h, bool) { onMain(h); }};
        static const clap_host_timer_support_t timerSupport{
            [](const clap_host_t* h, uint32_t period, clap_id* id)
            {
                auto& host = (onMain(h), maybeThrow(h, "register_timer"));
                if (id == nullptr)
                    return false;
                *id = host.nextTimer++;
                const std::chrono::milliseconds every(std::max<uint32_t>(period, 1));
                host.timers[*id] = {every, std::chrono::steady_clock::now() + every};
                return true;
            },
            [](const clap_host_t* h, clap_id id)
            {
                auto& host = onMain(h);
                const bool known = host.timers.erase(id) == 1;
                maybeThrow(h, "unregister_timer");
                return known;
            }};
        static const HostPosixFdSupport fdSupport{
            [](const clap_host_t* h, int fd, uint32_t flags)
            { return (onMain(h), maybeThrow(h, "register_fd")).fds.emplace(fd, flags).second; },
            [](const clap_host_t* h, int fd, uint32_t flags)
            {
                auto& host = onMain(h);
                const auto watched = host.fds.find(fd);
                if (watched == host.fds.end())
                    return false;
                watched->second = flags;
                return true;
            },
            [](const clap_host_t* h, int fd) { return onMain(h).fds.erase(fd) == 1; }};
        static const clap_host_state_t state{
            [](const clap_host_t* h) { ++(onMain(h), maybeThrow(h, "mark_dirty")).dirtyMarks; }};

        const std::pair<const char*, const void*> offered[]{{CLAP_EXT_THREAD_CHECK, &threadCheck},
                                                            {CLAP_EXT_LATENCY, &latency},
                                                            {CLAP_EXT_PARAMS, &params},
                                                            {CLAP_EXT_GUI, &gui},
                                                            {CLAP_EXT_TIMER_SUPPORT, &timerSupport},
                                                            {posixFdSupportId, &fdSupport},
                                                            {CLAP_EXT_STATE, &state}};
        for (const auto& [name, data] : offered)
            if (id != nullptr && std::strcmp(id, name) == 0)
                return data;
        return nullptr;
    }
};

// Two channels of float samples.
using Audio = std::array<std::vector<float>, 2>;

// What the host gives the plug-in's side-chain input.
enum class SideChain
{
    absent,
    noChannels,
    silent
};

// How the host lays out a block's buffers.
struct Buffers
{
    SideChain side = SideChain::absent;
    // The main output in the main input's buffers, as its in-place pair allows.
    bool inPlace = false;
    // The main ports with one channel each (the mono layout); the second
    // channel of the input is not played, that of the output stays silent.
    bool mono = false;
};

// An instance of the binary's plug-in in `host`, made by the factory and
// initialised; when it goes, processing stops, it is deactivated and
// destroyed, as a host closes it.
class Instance
{
public:
    Instance(const Module& module, Host& hostIn, const char* id) : host(hostIn)
    {
        if (module.factory == nullptr)
            return;
        plugin = module.factory->create_plugin(module.factory, &host.host, id);
        if (plugin == nullptr)
            return;
        if (!plugin->init(plugin))
        {
            plugin->destroy(plugin);
            plugin = nullptr;
            return;
        }
        host.plugin = plugin;
        params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        state = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
        latency = extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY);
        gui = extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
        audioPorts = extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
        timerSupport = extension<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
        fdSupport = extension<PluginPosixFdSupport>(posixFdSupportId);
    }

    ~Instance()
    {
        if (plugin == nullptr)
            return;
        if (processing)
            stopProcessing();
        if (active)
            deactivate();
        destroy();
    }

    // Destroys the plug-in at once, whatever it still has open or running,
    // as a careless host does.
    void destroy()
    {
        if (plugin == nullptr)
            return;
        plugin->destroy(plugin);
        plugin = nullptr;
        host.plugin = nullptr;
        active = processing = false;
    }

    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    template <typename Extension> const Extension* extension(const char* id) const
    {
        return static_cast<const Extension*>(plugin->get_extension(plugin, id));
    }

    bool activate(double rate, uint32_t maxFrames = 4096)
    {
        active = plugin->activate(plugin, rate, 1, maxFrames);
        return active;
    }

    void deactivate()
    {
        plugin->deactivate(plugin);
        active = false;
    }

    bool startProcessing()
    {
        host.audio.run([this] { processing = plugin->start_processing(plugin); });
        return processing;
    }

    void stopProcessing()
    {
        host.audio.run([this] { plugin->stop_processing(plugin); });
        processing = false;
    }

    void reset()
    {
        host.audio.run([this] { plugin->reset(plugin); });
    }

    // Applies `events` while not processing: on the audio thread while the
    // plug-in is active, on the main thread when not.
    void flush(const InputEvents& events, OutputEvents& out)
    {
        const auto call = [&] { params->flush(plugin, events.list(), out.list()); };
        if (active)
            host.audio.run(call);
        else
            call();
    }

    void flush(std::vector<clap_event_param_value_t> events)
    {
        OutputEvents out;
        flush(InputEvents(std::move(events)), out);
    }

    // The parameter's plain value, NaN when get_value fails.
    double value(clap_id id) const
    {
        double v = 0.0;
        return params->get_value(plugin, id, &v) ? v : std::numeric_limits<double>::quiet_NaN();
    }

    // Plays `input` in blocks of `blockSize` on the audio thread. `events`
    // carry their time from the start of `input`; each goes to the block it
    // falls in. The plug-in's output events are added to `out`.
    Audio play(const Audio& input, const std::vector<clap_event_param_value_t>& events,
               uint32_t blockSize, Buffers buffers = {}, OutputEvents* out = nullptr)
    {
        const SideChain side = buffers.side;
        const size_t length = input[0].size();
        Audio output{std::vector<float>(length), std::vector<float>(length)};
        OutputEvents ignored;
        OutputEvents& sent = out != nullptr ? *out : ignored;
        for (size_t start = 0; start < length; start += blockSize)
        {
            const auto frames = static_cast<uint32_t>(std::min<size_t>(blockSize, length - start));
            std::vector<clap_event_param_value_t> inBlock;
            for (auto event : events)
                if (event.header.time >= start && event.header.time < start + frames)
                {
                    event.header.time -= static_cast<uint32_t>(start);
                    inBlock.push_back(event);
                }
            Audio in{
                std::vector<float>(input[0].begin() + start, input[0].begin() + start + frames),
                std::vector<float>(input[1].begin() + start, input[1].begin() + start + frames)};
            Audio separate{std::vector<float>(frames), std::vector<float>(frames)};
            Audio& block = buffers.inPlace ? in : separate;
            std::vector<float> silence(frames, 0.0f);
            float* inPointers[2]{in[0].data(), in[1].data()};
            float* outPointers[2]{block[0].data(), block[1].data()};
            float* sidePointers[1]{silence.data()};
            const uint32_t channels = buffers.mono ? 1 : 2;
            clap_audio_buffer_t inputs[2]{{inPointers, nullptr, channels, 0, 0},
                                          {sidePointers, nullptr, 1, 0, 0}};
            if (side == SideChain::noChannels)
                inputs[1] = {nullptr, nullptr, 0, 0, 0};
            clap_audio_buffer_t outputs[1]{{outPointers, nullptr, channels, 0, 0}};
            const InputEvents blockEvents(std::move(inBlock));
            const clap_process_t process{steadyTime, frames,
                                         nullptr,    inputs,
                                         outputs,    side == SideChain::absent ? 1u : 2u,
                                         1,          blockEvents.list(),
                                         sent.list()};
            host.audio.run([&] { lastStatus = plugin->process(plugin, &process); });
            steadyTime += frames;
            for (uint32_t ch = 0; ch < channels; ++ch)
                std::copy(block[ch].begin(), block[ch].end(), output[ch].begin() + start);
        }
        return output;
    }

    // The state as save writes it, through a stream that takes at most
    // `chunk` bytes a call, as a host's file or pipe may; empty when save
    // fails.
    std::vector<char> save(size_t chunk = SIZE_MAX) const
    {
        struct Sink
        {
            std::vector<char> bytes;
            size_t chunk;
        } sink{{}, chunk};
        const clap_ostream_t stream{
            &sink,
            [](const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t
            {
                auto& to = *static_cast<Sink*>(s->ctx);
                const auto count = static_cast<size_t>(std::min<uint64_t>(size, to.chunk));
                const auto* bytes = static_cast<const char*>(buffer);
                to.bytes.insert(to.bytes.end(), bytes, bytes + count);
                return static_cast<int64_t>(count);
            }};
        return state->save(plugin, &stream) ? sink.bytes : std::vector<char>{};
    }

    // Loads `bytes` through a stream that hands at most `chunk` a call.
    bool load(const std::vector<char>& bytes, size_t chunk = SIZE_MAX) const
    {
        struct Source
        {
            const std::vector<char>& bytes;
            size_t chunk;
            size_t position = 0;
        } source{bytes, chunk};
        const clap_istream_t stream{
            &source,
            [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t
            {
                auto& from = *static_cast<Source*>(s->ctx);
                const size_t count =
                    std::min<size_t>({static_cast<size_t>(std::min<uint64_t>(size, SIZE_MAX)),
                                      from.chunk, from.bytes.size() - from.position});
                if (count > 0)
                    std::memcpy(buffer, from.bytes.data() + from.position, count);
                from.position += count;
                return static_cast<int64_t>(count);
            }};
        return state->load(plugin, &stream);
    }

    Host& host;
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_audio_ports_t* audioPorts = nullptr;
    const clap_plugin_timer_support_t* timerSupport = nullptr;
    const PluginPosixFdSupport* fdSupport = nullptr;
    clap_process_status lastStatus = CLAP_PROCESS_ERROR;

private:
    bool active = false;
    bool processing = false;
    int64_t steadyTime = 0;
};

} // namespace ClapHost
