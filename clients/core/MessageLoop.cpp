#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

// JUCE 7.0.5 runs a plug-in's message loop on Linux through functions that it
// declares only in its own sources and internal headers: one step of the
// loop, and the event loop's file descriptors, for a host that watches them
// itself. No public header offers either, so they are declared here, the one
// place that uses them, as JUCE 7.0.5 defines them. Another JUCE may define
// them otherwise: it stops the build here, to have them checked first.
static_assert(JUCE_MAJOR_VERSION == 7 && JUCE_MINOR_VERSION == 0 && JUCE_BUILDNUMBER == 5,
              "check the declarations of JUCE's message loop below against this JUCE");

namespace juce
{

bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);

struct LinuxEventLoopInternal
{
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void fdCallbacksChanged() = 0;
    };

    static void registerLinuxEventLoopListener(Listener&);
    static void deregisterLinuxEventLoopListener(Listener&);
    static void invokeEventLoopCallbackForFd(int);
    static std::vector<int> getRegisteredFds();
};

} // namespace juce

namespace ZelFx
{

namespace
{

// JUCE's message loop on a thread of its own, one for the whole binary: its
// instances share it while no host drives the loop.
class MessageThread : public juce::Thread
{
public:
    MessageThread() : juce::Thread("Plugin Message Thread") { start(); }

    ~MessageThread() override
    {
        juce::MessageManager::getInstance()->stopDispatchLoop();
        stop();
    }

    MessageThread(const MessageThread&) = delete;
    MessageThread& operator=(const MessageThread&) = delete;

    // Returns once the thread is JUCE's message thread.
    void start()
    {
        startThread(Priority::high);
        initialised.wait(10000);
    }

    void stop()
    {
        signalThreadShouldExit();
        stopThread(-1);
    }

private:
    juce::WaitableEvent initialised;

    void run() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        juce::XWindowSystem::getInstance();
        initialised.signal();
        while (!threadShouldExit())
            if (!juce::dispatchNextMessageOnSystemQueue(true))
                juce::Thread::sleep(1);
    }
};

// The loop on the host's thread instead, one for the whole binary while any
// editor holds it: the binary's own thread waits meanwhile.
class HostDriven
{
public:
    HostDriven()
    {
        thread->stop();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }

    ~HostDriven() { thread->start(); }

    HostDriven(const HostDriven&) = delete;
    HostDriven& operator=(const HostDriven&) = delete;

private:
    const juce::SharedResourcePointer<MessageThread> thread;
};

} // namespace

struct PluginMessageThread::Held
{
    const juce::SharedResourcePointer<MessageThread> thread;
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

    const juce::SharedResourcePointer<HostDriven> loop;
    const std::function<void()> fdsChanged;
};

HostDrivenLoop::HostDrivenLoop(std::function<void()> fdsChanged)
    : held(std::make_unique<Held>(std::move(fdsChanged)))
{
}

HostDrivenLoop::~HostDrivenLoop() = default;

void HostDrivenLoop::dispatchPending()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    while (juce::dispatchNextMessageOnSystemQueue(true))
    {
    }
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
