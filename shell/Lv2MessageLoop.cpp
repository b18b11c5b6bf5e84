// Keeps JUCE's shared message thread and host-driven event loop behind two small owner classes;
// each Held contains a SharedResourcePointer, so the first owner creates the JUCE object and the
// last one to go destroys it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "Lv2MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

namespace ZelFx
{

struct Lv2MessageThread::Held
{
    const juce::SharedResourcePointer<juce::MessageThread> thread;
};

Lv2MessageThread::Lv2MessageThread() : held(std::make_unique<Held>()) {}

Lv2MessageThread::~Lv2MessageThread() = default;

struct Lv2UiLoop::Held
{
    juce::SharedResourcePointer<juce::HostDrivenEventLoop> loop;
};

Lv2UiLoop::Lv2UiLoop() : held(std::make_unique<Held>()) {}

Lv2UiLoop::~Lv2UiLoop() = default;

void Lv2UiLoop::dispatchPending()
{
    held->loop->processPendingEvents();
}

} // namespace ZelFx
