// The CLAP plug-in: the processor behind CLAP's audio ports, parameters,
// state, latency and an embedded X11 editor.
//
// Parameter events split a block at their time, so each plays from its own
// sample: the processor applies changes at a block's start. Values reach the
// processor from the audio thread without JUCE's listener lock; the
// parameters' listeners hear of them on the host's main thread
// (request_callback), where oversampling is designed too. A new design plays
// at once; its delay is reported once the host restarts the plug-in, which
// the client asks for. The state is exactly the processor's own bytes.
//
// The editor's edits (gestures of the user's, on the main thread) reach the
// host as output events: gesture begin, the values, gesture end. While an
// editor is open JUCE's message loop runs on the host's main thread, driven
// by the host's timer and its watch on JUCE's file descriptors, as JUCE's own
// Linux clients attach to their host's run loop.
#include "ClapExtensions.h"
#include "ClapIds.h"
#include "PluginProcessor.h"
#include "clients/core/ClientState.h"
#include "clients/core/EditorHost.h"
#include "clients/core/Guarded.h"
#include "clients/core/InPlacePlayer.h"
#include "clients/core/MessageLoop.h"

#include "fx/plugin/HostParameters.h"

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using ZelFx::guarded;

// How often the host's timer runs the editor's message loop.
constexpr uint32_t editorTimerMs = 16;

void copyText(char* destination, size_t size, const std::string& text)
{
    if (size == 0)
        return;
    const size_t count = std::min(size - 1, text.size());
    std::memcpy(destination, text.data(), count);
    destination[count] = '\0';
}

struct ClapParameter
{
    clap_id id = CLAP_INVALID_ID;
    juce::RangedAudioParameter* parameter = nullptr;
    std::string name;
    double minimum = 0.0;
    double maximum = 1.0;
    double defaultValue = 0.0;
    clap_param_info_flags flags = 0;
};

std::vector<ClapParameter> clapParameters(const ZelPluginAudioProcessor& processor)
{
    std::vector<ClapParameter> list;
    std::set<clap_id> ids;
    processor.forEachHostParameter(
        [&](const ZelFx::HostParameter& p)
        {
            auto* parameter = processor.parameter(juce::String::fromUTF8(p.id.c_str()));
            if (parameter == nullptr)
                return;
            ClapParameter info;
            info.id = ZelFx::clapParameterId(p.id);
            if (info.id == CLAP_INVALID_ID || !ids.insert(info.id).second)
                throw std::logic_error("no CLAP id of its own for " + p.id);
            info.parameter = parameter;
            info.name = ZelFx::displayName(p);
            const auto& range = parameter->getNormalisableRange();
            info.minimum = range.start;
            info.maximum = range.end;
            info.defaultValue = parameter->convertFrom0to1(parameter->getDefaultValue());
            if (p.kind != ZelFx::HostParameter::Kind::Float)
                info.flags |= CLAP_PARAM_IS_STEPPED;
            if (parameter == processor.getBypassParameter())
                info.flags |= CLAP_PARAM_IS_BYPASS;
            if (parameter->isAutomatable())
                info.flags |= CLAP_PARAM_IS_AUTOMATABLE;
            list.push_back(std::move(info));
        });
    return list;
}

// Events of the editor's, from the main thread to whichever thread writes
// the host's output events next (process, or flush): one writer, one reader,
// neither ever waits. Events that find it full are dropped; the host then
// misses an edit's intermediate value, never its gesture's end, for which a
// place is kept.
class EditQueue
{
public:
    struct Edit
    {
        uint16_t type = CLAP_EVENT_PARAM_VALUE;
        clap_id id = CLAP_INVALID_ID;
        double value = 0.0;
    };

    void push(const Edit& edit) noexcept
    {
        const size_t tail = written.load(std::memory_order_relaxed);
        const size_t used = tail - taken.load(std::memory_order_acquire);
        const size_t reserve = edit.type == CLAP_EVENT_PARAM_GESTURE_END ? 0 : 1;
        if (used + reserve >= edits.size())
            return;
        edits[tail % edits.size()] = edit;
        written.store(tail + 1, std::memory_order_release);
    }

    template <typename Visit> void drain(Visit&& visit) noexcept
    {
        size_t head = taken.load(std::memory_order_relaxed);
        const size_t tail = written.load(std::memory_order_acquire);
        for (; head != tail; ++head)
            visit(edits[head % edits.size()]);
        taken.store(head, std::memory_order_release);
    }

private:
    std::array<Edit, 1024> edits{};
    std::atomic<size_t> written{0};
    std::atomic<size_t> taken{0};
};

class ClapPlugin;

// What an editor registered with the host: its timer and the file
// descriptors it watches. Unregistered when it goes, however the editor's
// making ended.
class HostRegistrations
{
public:
    explicit HostRegistrations(ClapPlugin& pluginIn) : plugin(pluginIn) {}
    ~HostRegistrations();
    HostRegistrations(const HostRegistrations&) = delete;
    HostRegistrations& operator=(const HostRegistrations&) = delete;

    bool addTimer(uint32_t periodMs);
    // Watches exactly these descriptors.
    void watch(const std::vector<int>& fds);

private:
    ClapPlugin& plugin;
    clap_id timer = CLAP_INVALID_ID;
    std::vector<int> watched;
};

// The embedded editor, on the host's main thread, which is JUCE's message
// thread while it exists.
class ClapEditor
{
public:
    ClapEditor(ClapPlugin& pluginIn);
    ClapEditor(const ClapEditor&) = delete;
    ClapEditor& operator=(const ClapEditor&) = delete;

    bool opened() const { return hosted != nullptr; }
    bool setParent(unsigned long window);
    void show(bool visible) { editor().setVisible(visible); }
    uint32_t width() const { return static_cast<uint32_t>(editor().getWidth()); }
    uint32_t height() const { return static_cast<uint32_t>(editor().getHeight()); }

    void onTimer() { loop.dispatchPending(); }
    void onFd(int fd) { loop.dispatchFd(fd); }

private:
    ClapPlugin& plugin;
    // Before the editor, so that this thread is JUCE's message thread until
    // the editor is gone.
    ZelFx::HostDrivenLoop loop;
    // Before the editor, so that the host stops calling into the loop only
    // once the editor is gone; after the loop, whose descriptors they are.
    HostRegistrations registered;
    std::unique_ptr<ZelFx::EditorHost> hosted;

    juce::AudioProcessorEditor& editor() const { return *hosted->editor(); }
};

class ClapPlugin
{
public:
    ClapPlugin(const clap_host_t* hostIn, const clap_plugin_descriptor_t* descriptor)
        : host(hostIn), parameters(clapParameters(processor)),
          indexOfParameter(static_cast<size_t>(processor.getParameters().size()), -1)
    {
        plugin.desc = descriptor;
        plugin.plugin_data = this;
        processor.reportLatencyThroughClient();
        for (size_t i = 0; i < parameters.size(); ++i)
            indexOfParameter[static_cast<size_t>(parameters[i].parameter->getParameterIndex())] =
                static_cast<int>(i);
    }

    // A host may destroy the plug-in with its editor open or while it is
    // active: the editor goes first, while the processor it shows is still
    // there, and the processor is released as a deactivation would.
    ~ClapPlugin()
    {
        guarded([this] { editor.reset(); });
        if (active)
            guarded([this] { deactivate(); });
    }

    ClapPlugin(const ClapPlugin&) = delete;
    ClapPlugin& operator=(const ClapPlugin&) = delete;

    clap_plugin_t plugin{};
    const clap_host_t* const host;

    template <typename Extension> const Extension* hostExtension(const char* id) const
    {
        return host->get_extension != nullptr
                   ? static_cast<const Extension*>(host->get_extension(host, id))
                   : nullptr;
    }

    void init()
    {
        threadCheck = hostExtension<clap_host_thread_check_t>(CLAP_EXT_THREAD_CHECK);
        hostLatency = hostExtension<clap_host_latency_t>(CLAP_EXT_LATENCY);
        hostParams = hostExtension<clap_host_params_t>(CLAP_EXT_PARAMS);
        hostGui = hostExtension<clap_host_gui_t>(CLAP_EXT_GUI);
        hostTimer = hostExtension<clap_host_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
        hostFds = hostExtension<clap_host_posix_fd_support_t>(CLAP_EXT_POSIX_FD_SUPPORT);
        hostState = hostExtension<clap_host_state_t>(CLAP_EXT_STATE);
    }

    bool onMainThread() const
    {
        return threadCheck == nullptr || threadCheck->is_main_thread(host);
    }

    bool onAudioThread() const
    {
        return threadCheck == nullptr || threadCheck->is_audio_thread(host);
    }

    // The main thread; the host is not processing.
    bool activate(double rate, uint32_t maxFrames)
    {
        jassert(onMainThread());
        processor.announcePortValues();
        auto layout = processor.getBusesLayout();
        const auto main = mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        layout.inputBuses.getReference(0) = main;
        layout.outputBuses.getReference(0) = main;
        if (!processor.setBusesLayout(layout))
            return false;
        const int maxBlock = static_cast<int>(std::clamp<uint32_t>(maxFrames, 1, INT32_MAX));
        processor.setRateAndBufferSizeDetails(rate, maxBlock);
        processor.prepareToPlay(rate, maxBlock);
        // Still inactive, so the host may hear of a new latency now.
        checkLatency();
        active = true;
        restartRequested = false;
        return true;
    }

    void deactivate()
    {
        jassert(onMainThread());
        active = false;
        processor.releaseResources();
    }

    uint32_t latency() const { return active ? reportedLatency : currentLatency(); }

    clap_process_status process(const clap_process_t& p)
    {
        jassert(onAudioThread());
        drainEdits(p.out_events);
        if (p.audio_inputs_count < 1 || p.audio_outputs_count < 1 ||
            p.audio_outputs[0].data32 == nullptr || p.audio_inputs[0].data32 == nullptr ||
            p.audio_outputs[0].channel_count < 1 || p.audio_inputs[0].channel_count < 1)
        {
            applyEvents(p.in_events);
            return CLAP_PROCESS_CONTINUE;
        }
        const auto& in = p.audio_inputs[0];
        const auto& out = p.audio_outputs[0];
        const float* inputs[2]{in.data32[0],
                               in.data32[std::min<uint32_t>(1, in.channel_count - 1)]};
        float* outputs[2]{out.data32[0], out.channel_count > 1 ? out.data32[1] : nullptr};
        const float* sideChain = p.audio_inputs_count > 1 && p.audio_inputs[1].channel_count > 0 &&
                                         p.audio_inputs[1].data32 != nullptr
                                     ? p.audio_inputs[1].data32[0]
                                     : nullptr;
        const uint32_t events = p.in_events != nullptr ? p.in_events->size(p.in_events) : 0;
        uint32_t next = 0;
        uint32_t start = 0;
        while (start < p.frames_count)
        {
            uint32_t end = p.frames_count;
            // Events up to this frame apply before it plays; the block ends at the next.
            while (next < events)
            {
                const auto* header = p.in_events->get(p.in_events, next);
                if (header->time > start)
                {
                    end = std::min(end, header->time);
                    break;
                }
                applyEvent(*header);
                ++next;
            }
            end = std::min(end, start + ZelFx::InPlacePlayer::piece);
            play(inputs, outputs, sideChain, start, end - start);
            start = end;
        }
        for (; next < events; ++next)
            applyEvent(*p.in_events->get(p.in_events, next));
        finishEvents();
        return CLAP_PROCESS_CONTINUE;
    }

    // The audio thread while active, else the main thread.
    void flush(const clap_input_events_t* in, const clap_output_events_t* out)
    {
        applyEvents(in);
        drainEdits(out);
        if (!active)
            mainThreadWork();
    }

    // The main thread: what the audio thread asked for.
    void mainThreadWork()
    {
        processor.announcePortValues();
        processor.designRequestedOversampling();
        checkLatency();
    }

    bool getValue(clap_id id, double& value) const
    {
        const auto* p = find(id);
        if (p == nullptr)
            return false;
        value = p->parameter->convertFrom0to1(p->parameter->getValue());
        return true;
    }

    bool valueToText(clap_id id, double value, char* display, uint32_t size) const
    {
        const auto* p = find(id);
        if (p == nullptr || display == nullptr || !std::isfinite(value))
            return false;
        const float normalised = p->parameter->convertTo0to1(
            static_cast<float>(std::clamp(value, p->minimum, p->maximum)));
        copyText(display, size, p->parameter->getText(normalised, 0).toStdString());
        return true;
    }

    bool textToValue(clap_id id, const char* display, double& value) const
    {
        const auto* p = find(id);
        if (p == nullptr || display == nullptr)
            return false;
        value = p->parameter->convertFrom0to1(
            p->parameter->getValueForText(juce::String::fromUTF8(display)));
        return true;
    }

    bool save(const clap_ostream_t& stream)
    {
        juce::MemoryBlock bytes;
        ZelFx::saveClientState(processor, bytes);
        const auto* data = static_cast<const char*>(bytes.getData());
        size_t done = 0;
        while (done < bytes.getSize())
        {
            const int64_t wrote = stream.write(&stream, data + done, bytes.getSize() - done);
            if (wrote <= 0)
                return false;
            done += static_cast<size_t>(wrote);
        }
        return true;
    }

    bool load(const clap_istream_t& stream)
    {
        std::vector<char> bytes;
        char chunk[4096];
        for (;;)
        {
            const int64_t got = stream.read(&stream, chunk, sizeof chunk);
            if (got < 0)
                return false;
            if (got == 0)
                break;
            if (bytes.size() + static_cast<size_t>(got) > ZelFx::maxStateBytes)
                return false;
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        if (!ZelFx::restoreClientState(processor, bytes.data(), bytes.size()))
            return false;
        checkLatency();
        if (hostParams != nullptr)
            hostParams->rescan(host, CLAP_PARAM_RESCAN_VALUES);
        return true;
    }

    // The editor's edits, on the main thread.
    void edited(const EditQueue::Edit& edit)
    {
        edits.push(edit);
        if (hostParams != nullptr && !processing.load(std::memory_order_relaxed))
            hostParams->request_flush(host);
        if (hostState != nullptr && edit.type == CLAP_EVENT_PARAM_GESTURE_END)
            hostState->mark_dirty(host);
    }

    // The main thread: a latency changed by a design is reported at once
    // while the plug-in is inactive; while active the host is asked for a
    // restart, after which the activation reports it. An editor's choice of
    // oversampling is designed by the processor's own timer, so the host's
    // timer looks here too.
    void checkLatency()
    {
        const uint32_t latency = currentLatency();
        if (latency == reportedLatency)
            return;
        if (!active)
        {
            reportedLatency = latency;
            if (hostLatency != nullptr)
                hostLatency->changed(host);
        }
        else if (!restartRequested)
        {
            restartRequested = true;
            host->request_restart(host);
        }
    }

    const ClapParameter* parameterAt(uint32_t index) const
    {
        return index < parameters.size() ? &parameters[index] : nullptr;
    }

    uint32_t parameterCount() const { return static_cast<uint32_t>(parameters.size()); }

    const ClapParameter* parameterOfIndex(int parameterIndex) const
    {
        if (parameterIndex < 0 || static_cast<size_t>(parameterIndex) >= indexOfParameter.size())
            return nullptr;
        const int i = indexOfParameter[static_cast<size_t>(parameterIndex)];
        return i >= 0 ? &parameters[static_cast<size_t>(i)] : nullptr;
    }

    ZelPluginAudioProcessor& plugInProcessor() { return processor; }

    std::atomic<bool> processing{false};
    // The main bus's layout the host chose (audio-ports-config), stereo
    // unless it chose mono; changed only while inactive.
    bool mono = false;
    bool active = false;
    std::unique_ptr<ClapEditor> editor;
    const clap_host_gui_t* hostGui = nullptr;
    const clap_host_timer_support_t* hostTimer = nullptr;
    const clap_host_posix_fd_support_t* hostFds = nullptr;

private:
    const juce::ScopedJuceInitialiser_GUI juce;
    // JUCE's message loop, on a thread of its own until an editor opens.
    const ZelFx::PluginMessageThread messageThread;
    ZelPluginAudioProcessor processor;
    const std::vector<ClapParameter> parameters;
    // The position in `parameters` by the JUCE parameter's index.
    std::vector<int> indexOfParameter;
    const clap_host_thread_check_t* threadCheck = nullptr;
    const clap_host_latency_t* hostLatency = nullptr;
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_state_t* hostState = nullptr;
    uint32_t reportedLatency = 0;
    bool restartRequested = false;
    // Set by the audio thread when the main thread has work.
    bool changed = false;
    EditQueue edits;
    ZelFx::InPlacePlayer player;

    uint32_t currentLatency() const
    {
        return static_cast<uint32_t>(std::max(0, processor.designedLatency()));
    }

    const ClapParameter* find(clap_id id) const
    {
        for (const auto& p : parameters)
            if (p.id == id)
                return &p;
        return nullptr;
    }

    void applyEvent(const clap_event_header_t& header)
    {
        if (header.space_id != CLAP_CORE_EVENT_SPACE_ID || header.type != CLAP_EVENT_PARAM_VALUE)
            return;
        const auto& event = reinterpret_cast<const clap_event_param_value_t&>(header);
        const auto* p = find(event.param_id);
        if (p == nullptr || !std::isfinite(event.value))
            return;
        const auto value = static_cast<float>(std::clamp(event.value, p->minimum, p->maximum));
        if (processor.applyPortValue(p->parameter->getParameterIndex(), value))
            changed = true;
    }

    void applyEvents(const clap_input_events_t* in)
    {
        const uint32_t count = in != nullptr ? in->size(in) : 0;
        for (uint32_t i = 0; i < count; ++i)
            applyEvent(*in->get(in, i));
        finishEvents();
    }

    void finishEvents()
    {
        if (changed)
        {
            changed = false;
            host->request_callback(host);
        }
    }

    void drainEdits(const clap_output_events_t* out)
    {
        edits.drain(
            [&](const EditQueue::Edit& edit)
            {
                if (out == nullptr)
                    return;
                if (edit.type == CLAP_EVENT_PARAM_VALUE)
                {
                    clap_event_param_value_t event{};
                    event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, edit.type, 0};
                    event.param_id = edit.id;
                    event.port_index = event.channel = event.key = -1;
                    event.note_id = -1;
                    event.value = edit.value;
                    out->try_push(out, &event.header);
                }
                else
                {
                    clap_event_param_gesture_t event{};
                    event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, edit.type, 0};
                    event.param_id = edit.id;
                    out->try_push(out, &event.header);
                }
            });
    }

    void play(const float* const* inputs, float* const* outputs, const float* sideChain,
              uint32_t start, uint32_t count)
    {
        const float* in[2]{inputs[0] + start, inputs[1] + start};
        float* out[2]{outputs[0] + start, outputs[1] != nullptr ? outputs[1] + start : nullptr};
        player.play(processor, in, out, sideChain != nullptr ? sideChain + start : nullptr, count,
                    mono, false);
    }
};

ClapEditor::ClapEditor(ClapPlugin& pluginIn)
    : plugin(pluginIn),
      loop(plugin.hostFds != nullptr
               ? std::function<void()>(
                     [this]
                     { guarded([this] { registered.watch(ZelFx::HostDrivenLoop::fds()); }); })
               : std::function<void()>()),
      registered(plugin)
{
    // The editor's edits reach the host as output events: gesture begin, the
    // values, gesture end.
    const auto idOf = [this](int parameterIndex)
    {
        const auto* p = plugin.parameterOfIndex(parameterIndex);
        return p != nullptr ? p->id : CLAP_INVALID_ID;
    };
    ZelFx::EditorHost::Reports reports{
        [this, idOf](int parameterIndex, float value)
        {
            if (const clap_id id = idOf(parameterIndex); id != CLAP_INVALID_ID)
                plugin.edited({CLAP_EVENT_PARAM_VALUE, id, value});
        },
        [this, idOf](int parameterIndex, bool starting)
        {
            if (const clap_id id = idOf(parameterIndex); id != CLAP_INVALID_ID)
                plugin.edited({static_cast<uint16_t>(starting ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                              : CLAP_EVENT_PARAM_GESTURE_END),
                               id, 0.0});
        },
        [this](int width, int height)
        {
            if (plugin.hostGui != nullptr)
                plugin.hostGui->request_resize(plugin.host, static_cast<uint32_t>(width),
                                               static_cast<uint32_t>(height));
        }};
    // The editor first: its making may fail, and then nothing of it is
    // registered with the host.
    auto made = std::make_unique<ZelFx::EditorHost>(plugin.plugInProcessor(), std::move(reports));
    if (made->editor() == nullptr || !registered.addTimer(editorTimerMs))
        return;
    hosted = std::move(made);
    if (plugin.hostFds != nullptr)
        registered.watch(ZelFx::HostDrivenLoop::fds());
}

bool ClapEditor::setParent(unsigned long window)
{
    editor().addToDesktop(0, reinterpret_cast<void*>(window));
    return editor().getPeer() != nullptr;
}

HostRegistrations::~HostRegistrations()
{
    guarded([this] { watch({}); });
    if (timer != CLAP_INVALID_ID)
        guarded([this] { plugin.hostTimer->unregister_timer(plugin.host, timer); });
}

bool HostRegistrations::addTimer(uint32_t periodMs)
{
    clap_id id = CLAP_INVALID_ID;
    if (!plugin.hostTimer->register_timer(plugin.host, periodMs, &id))
        return false;
    timer = id;
    return true;
}

void HostRegistrations::watch(const std::vector<int>& fds)
{
    // Each change is recorded as it is made, so that a host call that throws
    // halfway leaves the record true.
    while (!watched.empty())
    {
        const int fd = watched.back();
        watched.pop_back();
        guarded([&] { plugin.hostFds->unregister_fd(plugin.host, fd); });
    }
    for (const int fd : fds)
        if (plugin.hostFds->register_fd(plugin.host, fd, CLAP_POSIX_FD_READ))
            watched.push_back(fd);
}

ClapPlugin& self(const clap_plugin_t* plugin)
{
    return *static_cast<ClapPlugin*>(plugin->plugin_data);
}

const clap_plugin_audio_ports_t audioPorts{
    [](const clap_plugin_t*, bool isInput) -> uint32_t { return isInput ? 2 : 1; },
    [](const clap_plugin_t* plugin, uint32_t index, bool isInput,
       clap_audio_port_info_t* info) -> bool
    {
        if (info == nullptr || index >= (isInput ? 2u : 1u))
            return false;
        const bool main = index == 0;
        const bool mono = !main || self(plugin).mono;
        *info = {};
        info->id = index;
        copyText(info->name, sizeof info->name,
                 main ? (isInput ? "Input" : "Output") : "Side Chain");
        info->flags = main ? CLAP_AUDIO_PORT_IS_MAIN : 0;
        info->channel_count = mono ? 1 : 2;
        info->port_type = mono ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
        info->in_place_pair = main ? 0 : CLAP_INVALID_ID;
        return true;
    }};

// The main input and output in stereo (id 0) or mono (id 1), as the VST3
// build offers them; the side chain is mono in both.
const clap_plugin_audio_ports_config_t audioPortsConfig{
    [](const clap_plugin_t*) -> uint32_t { return 2; },
    [](const clap_plugin_t*, uint32_t index, clap_audio_ports_config_t* config) -> bool
    {
        if (config == nullptr || index > 1)
            return false;
        const bool mono = index == 1;
        *config = {};
        config->id = index;
        copyText(config->name, sizeof config->name, mono ? "Mono" : "Stereo");
        config->input_port_count = 2;
        config->output_port_count = 1;
        config->has_main_input = config->has_main_output = true;
        config->main_input_channel_count = config->main_output_channel_count = mono ? 1 : 2;
        config->main_input_port_type = config->main_output_port_type =
            mono ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
        return true;
    },
    [](const clap_plugin_t* plugin, clap_id id) -> bool
    {
        auto& instance = self(plugin);
        if (id > 1 || instance.active)
            return false;
        instance.mono = id == 1;
        return true;
    }};

const clap_plugin_params_t params{
    [](const clap_plugin_t* plugin) { return self(plugin).parameterCount(); },
    [](const clap_plugin_t* plugin, uint32_t index, clap_param_info_t* info) -> bool
    {
        const auto* p = self(plugin).parameterAt(index);
        if (p == nullptr || info == nullptr)
            return false;
        *info = {};
        info->id = p->id;
        info->flags = p->flags;
        copyText(info->name, sizeof info->name, p->name);
        info->min_value = p->minimum;
        info->max_value = p->maximum;
        info->default_value = p->defaultValue;
        return true;
    },
    [](const clap_plugin_t* plugin, clap_id id, double* value) -> bool {
        return value != nullptr &&
               guarded(false, [&] { return self(plugin).getValue(id, *value); });
    },
    [](const clap_plugin_t* plugin, clap_id id, double value, char* display, uint32_t size) -> bool
    { return guarded(false, [&] { return self(plugin).valueToText(id, value, display, size); }); },
    [](const clap_plugin_t* plugin, clap_id id, const char* display, double* value) -> bool
    {
        return value != nullptr &&
               guarded(false, [&] { return self(plugin).textToValue(id, display, *value); });
    },
    [](const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out)
    { guarded([&] { self(plugin).flush(in, out); }); }};

const clap_plugin_state_t state{
    [](const clap_plugin_t* plugin, const clap_ostream_t* stream) -> bool
    { return stream != nullptr && guarded(false, [&] { return self(plugin).save(*stream); }); },
    [](const clap_plugin_t* plugin, const clap_istream_t* stream) -> bool
    { return stream != nullptr && guarded(false, [&] { return self(plugin).load(*stream); }); }};

const clap_plugin_latency_t latency{[](const clap_plugin_t* plugin)
                                    { return self(plugin).latency(); }};

bool x11Embedded(const char* api, bool floating)
{
    return api != nullptr && std::strcmp(api, CLAP_WINDOW_API_X11) == 0 && !floating;
}

// The editor's size, as it is: the host's get_size, and the size adjust_size
// offers for any the host asks for, the editor not being resizable.
bool editorSize(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height)
{
    const auto& editor = self(plugin).editor;
    if (editor == nullptr || width == nullptr || height == nullptr)
        return false;
    *width = editor->width();
    *height = editor->height();
    return true;
}

const clap_plugin_gui_t gui{
    // Asked by plug-in scanners too, which offer no timer: the answer may
    // not depend on it.
    [](const clap_plugin_t*, const char* api, bool floating) { return x11Embedded(api, floating); },
    [](const clap_plugin_t*, const char** api, bool* floating) -> bool
    {
        if (api == nullptr || floating == nullptr)
            return false;
        *api = CLAP_WINDOW_API_X11;
        *floating = false;
        return true;
    },
    [](const clap_plugin_t* plugin, const char* api, bool floating) -> bool
    {
        auto& instance = self(plugin);
        // The host's timer runs JUCE's message loop; without it an editor
        // would never paint.
        if (!x11Embedded(api, floating) || instance.editor != nullptr ||
            instance.hostTimer == nullptr)
            return false;
        return guarded(false,
                       [&]
                       {
                           auto editor = std::make_unique<ClapEditor>(instance);
                           if (!editor->opened())
                               return false;
                           instance.editor = std::move(editor);
                           return true;
                       });
    },
    [](const clap_plugin_t* plugin) { guarded([&] { self(plugin).editor.reset(); }); },
    // The editor's size is the user's own "UI Scale", saved with the
    // project; the host's factor would override that choice.
    [](const clap_plugin_t*, double) { return false; }, editorSize,
    [](const clap_plugin_t*) { return false; },
    [](const clap_plugin_t*, clap_gui_resize_hints_t*) { return false; }, editorSize,
    [](const clap_plugin_t* plugin, uint32_t width, uint32_t height) -> bool
    {
        const auto& editor = self(plugin).editor;
        return editor != nullptr && width == editor->width() && height == editor->height();
    },
    [](const clap_plugin_t* plugin, const clap_window_t* window) -> bool
    {
        auto& editor = self(plugin).editor;
        if (editor == nullptr || window == nullptr || !x11Embedded(window->api, false))
            return false;
        return guarded(false, [&] { return editor->setParent(window->x11); });
    },
    [](const clap_plugin_t*, const clap_window_t*) { return false; },
    [](const clap_plugin_t*, const char*) {},
    [](const clap_plugin_t* plugin) -> bool
    {
        auto& editor = self(plugin).editor;
        return editor != nullptr && guarded(false,
                                            [&]
                                            {
                                                editor->show(true);
                                                return true;
                                            });
    },
    [](const clap_plugin_t* plugin) -> bool
    {
        auto& editor = self(plugin).editor;
        return editor != nullptr && guarded(false,
                                            [&]
                                            {
                                                editor->show(false);
                                                return true;
                                            });
    }};

// The loop's messages run here, and any of them may throw.
const clap_plugin_timer_support_t timerSupport{[](const clap_plugin_t* plugin, clap_id)
                                               {
                                                   auto& instance = self(plugin);
                                                   if (instance.editor != nullptr)
                                                       guarded([&] { instance.editor->onTimer(); });
                                                   guarded([&] { instance.checkLatency(); });
                                               }};

const clap_plugin_posix_fd_support_t fdSupport{
    [](const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t)
    {
        auto& instance = self(plugin);
        if (instance.editor != nullptr)
            guarded([&] { instance.editor->onFd(fd); });
    }};

const void* extension(const clap_plugin_t*, const char* id)
{
    if (id == nullptr)
        return nullptr;
    const std::pair<const char*, const void*> extensions[]{
        {CLAP_EXT_AUDIO_PORTS, &audioPorts},
        {CLAP_EXT_AUDIO_PORTS_CONFIG, &audioPortsConfig},
        {CLAP_EXT_PARAMS, &params},
        {CLAP_EXT_STATE, &state},
        {CLAP_EXT_LATENCY, &latency},
        {CLAP_EXT_GUI, &gui},
        {CLAP_EXT_TIMER_SUPPORT, &timerSupport},
        {CLAP_EXT_POSIX_FD_SUPPORT, &fdSupport}};
    for (const auto& [name, data] : extensions)
        if (std::strcmp(id, name) == 0)
            return data;
    return nullptr;
}

// The descriptor takes them as mutable pointers.
const char* features[]{CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_STEREO,
                       ZELFX_CLAP_FEATURE, nullptr};

const clap_plugin_descriptor_t descriptor{CLAP_VERSION_INIT,
                                          ZELFX_CLAP_ID,
                                          JucePlugin_Name,
                                          JucePlugin_Manufacturer,
                                          JucePlugin_ManufacturerWebsite,
                                          "",
                                          "",
                                          JucePlugin_VersionString,
                                          JucePlugin_Desc,
                                          features};

const clap_plugin_t* createPlugin(const clap_plugin_factory_t*, const clap_host_t* host,
                                  const char* id)
{
    if (host == nullptr || id == nullptr || std::strcmp(id, descriptor.id) != 0 ||
        !clap_version_is_compatible(host->clap_version))
        return nullptr;
    return guarded<const clap_plugin_t*>(
        nullptr,
        [&]
        {
            auto* instance = new ClapPlugin(host, &descriptor);
            auto& plugin = instance->plugin;
            plugin.init = [](const clap_plugin_t* p)
            {
                return guarded(false,
                               [&]
                               {
                                   self(p).init();
                                   return true;
                               });
            };
            plugin.destroy = [](const clap_plugin_t* p) { guarded([&] { delete &self(p); }); };
            plugin.activate = [](const clap_plugin_t* p, double rate, uint32_t, uint32_t maxFrames)
            { return guarded(false, [&] { return self(p).activate(rate, maxFrames); }); };
            plugin.deactivate = [](const clap_plugin_t* p)
            { guarded([&] { self(p).deactivate(); }); };
            plugin.start_processing = [](const clap_plugin_t* p)
            {
                self(p).processing.store(true);
                return true;
            };
            plugin.stop_processing = [](const clap_plugin_t* p)
            { self(p).processing.store(false); };
            plugin.reset = [](const clap_plugin_t* p)
            { self(p).plugInProcessor().clearHistories(); };
            plugin.process = [](const clap_plugin_t* p, const clap_process_t* process)
            {
                const clap_process_status failed = CLAP_PROCESS_ERROR;
                return process != nullptr
                           ? guarded(failed, [&] { return self(p).process(*process); })
                           : failed;
            };
            plugin.get_extension = extension;
            plugin.on_main_thread = [](const clap_plugin_t* p)
            { guarded([&] { self(p).mainThreadWork(); }); };
            return &instance->plugin;
        });
}

const clap_plugin_factory_t factory{
    [](const clap_plugin_factory_t*) -> uint32_t { return 1; },
    [](const clap_plugin_factory_t*, uint32_t index) -> const clap_plugin_descriptor_t*
    { return index == 0 ? &descriptor : nullptr; },
    createPlugin};

} // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry{
    CLAP_VERSION_INIT, [](const char*) { return true; }, [] {},
    [](const char* id) -> const void*
    { return id != nullptr && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr; }};
