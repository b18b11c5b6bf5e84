#pragma once

// CLAP's posix-fd-support and audio-ports-config extensions, which Debian's
// copy of the CLAP headers leaves out: declared here from the CLAP ABI (1.1),
// as hosts implement them.
#include <clap/plugin.h>
#include <clap/string-sizes.h>

#include <cstdint>

static const char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

enum
{
    CLAP_POSIX_FD_READ = 1 << 0,
    CLAP_POSIX_FD_WRITE = 1 << 1,
    CLAP_POSIX_FD_ERROR = 1 << 2,
};
typedef uint32_t clap_posix_fd_flags_t;

extern "C"
{

    typedef struct clap_plugin_posix_fd_support
    {
        // [main-thread]
        void(CLAP_ABI* on_fd)(const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
    } clap_plugin_posix_fd_support_t;

    typedef struct clap_host_posix_fd_support
    {
        // [main-thread]
        bool(CLAP_ABI* register_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
        // [main-thread]
        bool(CLAP_ABI* modify_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
        // [main-thread]
        bool(CLAP_ABI* unregister_fd)(const clap_host_t* host, int fd);
    } clap_host_posix_fd_support_t;

    static const char CLAP_EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";

    typedef struct clap_audio_ports_config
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
    } clap_audio_ports_config_t;

    typedef struct clap_plugin_audio_ports_config
    {
        // [main-thread]
        uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin);
        // [main-thread]
        bool(CLAP_ABI* get)(const clap_plugin_t* plugin, uint32_t index,
                            clap_audio_ports_config_t* config);
        // [main-thread & plugin-deactivated]
        bool(CLAP_ABI* select)(const clap_plugin_t* plugin, clap_id config_id);
    } clap_plugin_audio_ports_config_t;
}
