#pragma once

#include <memory>

namespace ZelFx
{

// JUCE's message loop as JUCE's own Linux plug-ins run it: on a thread of its
// own while any plug-in instance holds a Lv2MessageThread, and on the host's
// UI thread, driven by its idle calls, while any UI holds a Lv2UiLoop.
// Apart from the rest of the client, whose names X11's headers would clash
// with.
class Lv2MessageThread
{
public:
    Lv2MessageThread();
    ~Lv2MessageThread();
    Lv2MessageThread(const Lv2MessageThread&) = delete;
    Lv2MessageThread& operator=(const Lv2MessageThread&) = delete;

private:
    struct Held;
    std::unique_ptr<Held> held;
};

class Lv2UiLoop
{
public:
    // Makes the calling thread JUCE's message thread.
    Lv2UiLoop();
    ~Lv2UiLoop();
    Lv2UiLoop(const Lv2UiLoop&) = delete;
    Lv2UiLoop& operator=(const Lv2UiLoop&) = delete;

    // The host's idle call: every message waiting.
    void dispatchPending();

private:
    struct Held;
    std::unique_ptr<Held> held;
};

} // namespace ZelFx
