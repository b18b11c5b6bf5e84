#pragma once

#include "ClapEditor.h"
#include "ClapExtensions.h"
#include "ClapParameters.h"
#include "EditQueue.h"
#include "PluginProcessor.h"
#include "clients/core/ClientState.h"
#include "clients/core/Guarded.h"
#include "clients/core/InPlacePlayer.h"
#include "clients/core/MessageLoop.h"

#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace ZelFx::Clap
{

// One instance of the plug-in: the processor, the host's extensions, the
// audio thread's events and blocks, state and latency.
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
        processor.catchUp();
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

} // namespace ZelFx::Clap
