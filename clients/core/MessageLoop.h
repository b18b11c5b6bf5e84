#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace ZelFx
{

// JUCE's message loop as JUCE's own Linux plug-ins run it: on a thread of its
// own while any plug-in instance holds a PluginMessageThread, and on the
// host's UI thread, driven by the host's idle calls or timers, while any
// editor holds a HostDrivenLoop. Apart from the clients, whose names X11's
// headers would clash with.
class PluginMessageThread
{
public:
    PluginMessageThread();
    ~PluginMessageThread();
    PluginMessageThread(const PluginMessageThread&) = delete;
    PluginMessageThread& operator=(const PluginMessageThread&) = delete;

private:
    struct Held;
    std::unique_ptr<Held> held;
};

class HostDrivenLoop
{
public:
    // Makes the calling thread JUCE's message thread. `fdsChanged`, when
    // given, hears on that thread whenever JUCE's set of file descriptors
    // changes.
    explicit HostDrivenLoop(std::function<void()> fdsChanged = {});
    ~HostDrivenLoop();
    HostDrivenLoop(const HostDrivenLoop&) = delete;
    HostDrivenLoop& operator=(const HostDrivenLoop&) = delete;

    // The host's idle call or timer: every message waiting.
    void dispatchPending();

    // The file descriptors JUCE waits on (the X server's connection among
    // them), for a host that watches them itself, and what to do when one
    // is ready.
    static std::vector<int> fds();
    void dispatchFd(int fd);

private:
    struct Held;
    std::unique_ptr<Held> held;
};

} // namespace ZelFx
