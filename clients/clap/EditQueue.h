#pragma once

#include <clap/events.h>
#include <clap/id.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace ZelFx::Clap
{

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

} // namespace ZelFx::Clap
