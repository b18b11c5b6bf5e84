#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

namespace ZelFx
{

// The values a host writes into the plug-in's ports on the audio thread
// (LV2's control ports, CLAP's events), on their way to the parameters'
// listeners (the saved state, an open editor), which lock and so are told
// later, on another thread.
//
// took() marks a parameter whose value changed on the audio thread; announce()
// tells each marked one once, one announcement at a time, and while it runs
// the listener calls on its thread are its own (announcing()): the value they
// carry is one the audio thread has already handed on, which a later port
// value may have replaced since.
class PortValues
{
public:
    explicit PortValues(size_t parameters) : pending(parameters) {}

    // Audio thread.
    void took(size_t parameter) noexcept
    {
        if (parameter < pending.size())
            pending[parameter].store(true, std::memory_order_release);
    }

    // Not the audio thread: tell(index) for each parameter marked since the
    // last announcement.
    template <typename Tell> void announce(Tell&& tell)
    {
        const std::lock_guard<std::mutex> lock(one);
        struct Mark
        {
            Mark() { thisThreadAnnounces() = true; }
            ~Mark() { thisThreadAnnounces() = false; }
            Mark(const Mark&) = delete;
            Mark& operator=(const Mark&) = delete;
        } const marked;
        for (size_t i = 0; i < pending.size(); ++i)
            if (pending[i].exchange(false, std::memory_order_acq_rel))
                tell(i);
    }

    // Whether this thread is announcing port values now.
    static bool announcing() noexcept { return thisThreadAnnounces(); }

private:
    static bool& thisThreadAnnounces() noexcept
    {
        thread_local bool announces = false;
        return announces;
    }

    std::vector<std::atomic<bool>> pending;
    std::mutex one;
};

} // namespace ZelFx
