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
#include "ClapPlugin.h"
#include "clients/core/Guarded.h"

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/plugin-factory.h>

#include <cstring>
#include <memory>

namespace
{

using namespace ZelFx::Clap;
using ZelFx::guarded;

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
