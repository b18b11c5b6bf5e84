#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace ZelFx
{

struct PluginMessageThread::Held
{
    const juce::SharedResourcePointer<juce::MessageThread> thread;
};

PluginMessageThread::PluginMessageThread() : held(std::make_unique<Held>()) {}

PluginMessageThread::~PluginMessageThread() = default;

struct HostDrivenLoop::Held : juce::LinuxEventLoopInternal::Listener
{
    explicit Held(std::function<void()> changed) : fdsChanged(std::move(changed))
    {
        if (fdsChanged)
            juce::LinuxEventLoopInternal::registerLinuxEventLoopListener(*this);
    }

    ~Held() override
    {
        if (fdsChanged)
            juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener(*this);
    }

    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    void fdCallbacksChanged() override { fdsChanged(); }

    juce::SharedResourcePointer<juce::HostDrivenEventLoop> loop;
    const std::function<void()> fdsChanged;
};

HostDrivenLoop::HostDrivenLoop(std::function<void()> fdsChanged)
    : held(std::make_unique<Held>(std::move(fdsChanged)))
{
}

HostDrivenLoop::~HostDrivenLoop() = default;

void HostDrivenLoop::dispatchPending()
{
    held->loop->processPendingEvents();
}

std::vector<int> HostDrivenLoop::fds()
{
    return juce::LinuxEventLoopInternal::getRegisteredFds();
}

void HostDrivenLoop::dispatchFd(int fd)
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(fd);
}

} // namespace ZelFx
