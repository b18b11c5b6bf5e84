#pragma once

#include "Plugin.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace ZelFx
{

// Carries host parameter values into the effect without a data race.
//
// Any thread may publish a value (host automation on the audio thread, the
// editor on the message thread, a state restore on the host's thread): it
// stores the value in the parameter's own atomic slot and raises two flags.
// Only the audio thread applies them, at the start of a block: it writes each
// changed value through the spec's pointer and calls update() once, so
// process() always sees a consistent set of fields. Nothing allocates or
// waits; the latest value of a parameter wins.
//
// A knob glides: a new value moves the member from where it is to the value
// in equal steps over glideSeconds, one step every stepFrames host frames,
// each followed by update(), so gains and coefficients move with it and
// nothing clicks. A value that is held costs nothing and plays as if it had
// always been there. Switches and lists take their new value at once.
//
// An effect's update() may itself change a float member bound to a knob. The
// audio thread then publishes that value back, for the editor to show, until
// a new host value for the member arrives.
class ParameterBridge
{
public:
    static constexpr float glideSeconds = 0.02f;
    static constexpr int stepFrames = 4;

    // A member bound to a knob, switch or list; each returns the slot by which
    // its values are published.
    // A knob with a middle strictly inside its range turns on a skewed
    // travel, with that middle half way, and glides along that travel.
    size_t addSlot(float& member, float min, float max, float initial, float mid = 0.0f)
    {
        BoundFloat bound{&member, addCell(min, max, initial), initial};
        if (skewsTravel(min, max, mid))
            bound.skew = std::log(0.5f) / std::log((mid - min) / (max - min));
        floats.push_back(bound);
        return floats.back().slot;
    }
    size_t addSlot(bool& member, float initial)
    {
        bools.push_back({&member, addCell(0.0f, 1.0f, initial)});
        return bools.back().slot;
    }
    size_t addSlot(int32_t& member, float min, float max, float initial)
    {
        indices.push_back({&member, addCell(min, max, initial)});
        return indices.back().slot;
    }

    // A radio: its choices are switches, each added with addRadioChoice(); the
    // last choice that is on gives the member its index, none on gives 0.
    size_t addRadioGroup(int32_t& member)
    {
        radios.push_back({&member, {}});
        return radios.size() - 1;
    }
    size_t addRadioChoice(size_t group, float initial)
    {
        radios[group].choices.push_back(addCell(0.0f, 1.0f, initial));
        return radios[group].choices.back();
    }

    size_t size() const { return cells.size(); }

    // While processing is stopped: the host rate the glides are timed at.
    void setRate(float hostRate) noexcept
    {
        const float frames = std::round(glideSeconds * hostRate);
        glideSteps = std::max(1, static_cast<int>(std::ceil(frames / stepFrames)));
    }

    // Any thread. Values that are not finite are dropped, others are limited
    // to the parameter's range.
    void publish(size_t slot, float newValue) noexcept
    {
        if (slot >= cells.size() || !std::isfinite(newValue))
            return;
        Cell& cell = *cells[slot];
        cell.value.store(newValue < cell.min ? cell.min
                                             : (newValue > cell.max ? cell.max : newValue),
                         std::memory_order_relaxed);
        cell.effectOwn.store(false, std::memory_order_relaxed);
        cell.dirty.store(true, std::memory_order_release);
        anyDirty.store(true, std::memory_order_release);
    }

    // Any thread: the value the effect gave a float member itself, if it did
    // so after the member's last host value, and the count of such values.
    bool effectOwnValue(size_t slot, float& result, uint32_t& change) const noexcept
    {
        if (slot >= cells.size() || !cells[slot]->effectOwn.load(std::memory_order_acquire))
            return false;
        change = cells[slot]->effectChange.load(std::memory_order_acquire);
        result = cells[slot]->effectValue.load(std::memory_order_relaxed);
        return true;
    }

    // Audio thread (or while processing is stopped): takes the values
    // published since the last call. With `glide` a knob's new value starts
    // to glide, its first step at the next glide(); without, as before the
    // first sound after prepare, it applies at once. Returns whether any
    // member was written, in which case the effect has been updated.
    bool apply(Plugin& effect, bool glide = false) noexcept
    {
        bool changed = false;
        if (!glide && gliders > 0)
        {
            for (auto& bound : floats)
                if (bound.stepsLeft > 0)
                    bound.stepsLeft = 1;
            step(effect);
            changed = true;
        }
        // A load first: most blocks bring nothing, and they need not pay for
        // a locked exchange.
        if (!anyDirty.load(std::memory_order_relaxed) ||
            !anyDirty.exchange(false, std::memory_order_acq_rel))
            return changed;
        for (auto& bound : floats)
        {
            bool taken = false;
            const auto v = take(bound.slot, taken);
            if (!v)
                continue;
            gliders -= bound.stepsLeft > 0 ? 1 : 0;
            bound.stepsLeft = 0;
            bound.target = *v;
            if (glide)
            {
                if (*bound.member != *v)
                {
                    bound.stepsLeft = glideSteps;
                    bound.targetTravel = travel(bound, *v);
                    bound.stepSize = (bound.targetTravel - travel(bound, *bound.member)) /
                                     static_cast<float>(glideSteps);
                    ++gliders;
                    untilStep = 0;
                }
                continue;
            }
            changed = true;
            *bound.member = *v;
            bound.applied = *v;
        }
        for (auto& bound : bools)
            if (const auto v = take(bound.slot, changed))
                *bound.member = *v >= 0.5f;
        for (auto& bound : indices)
            if (const auto v = take(bound.slot, changed))
                *bound.member = static_cast<int32_t>(std::lround(*v));
        for (auto& radio : radios)
        {
            bool moved = false;
            for (size_t choice : radio.choices)
                moved = take(choice, changed).has_value() || moved;
            if (!moved)
                continue;
            int32_t index = 0;
            for (size_t i = 0; i < radio.choices.size(); ++i)
                if (cells[radio.choices[i]]->value.load(std::memory_order_relaxed) >= 0.5f)
                    index = static_cast<int32_t>(i);
            *radio.member = index;
        }
        if (!changed)
            return false;
        updateEffect(effect);
        return true;
    }

    // Audio thread: whether a knob glides, so that glideFor() is due.
    bool gliding() const noexcept { return gliders > 0; }

    // Audio thread: how many of the next `count` frames play before a
    // gliding knob's next step; a step that is due is taken first.
    int glideFor(Plugin& effect, int count) noexcept
    {
        if (gliders == 0)
            return count;
        if (untilStep == 0)
        {
            step(effect);
            untilStep = stepFrames;
        }
        const int frames = std::min(count, untilStep);
        untilStep -= frames;
        return frames;
    }

private:
    // Every gliding knob takes its next step, the last onto its value
    // exactly, and the effect is updated.
    void step(Plugin& effect) noexcept
    {
        for (auto& bound : floats)
        {
            if (bound.stepsLeft == 0)
                continue;
            --bound.stepsLeft;
            gliders -= bound.stepsLeft == 0 ? 1 : 0;
            *bound.member =
                bound.stepsLeft == 0
                    ? bound.target
                    : value(bound, bound.targetTravel -
                                       bound.stepSize * static_cast<float>(bound.stepsLeft));
            bound.applied = *bound.member;
        }
        updateEffect(effect);
    }

    // What crosses between threads for one parameter.
    struct Cell
    {
        float min = 0.0f;
        float max = 1.0f;
        std::atomic<float> value{0.0f};
        std::atomic<bool> dirty{false};
        std::atomic<float> effectValue{0.0f};
        std::atomic<bool> effectOwn{false};
        // Counts the values the effect gave the member, so a reader takes each once.
        std::atomic<uint32_t> effectChange{0};
    };

    template <typename T> struct Bound
    {
        T* member;
        size_t slot;
    };
    struct BoundFloat
    {
        float* member;
        size_t slot;
        // Audio thread only: what the member held after the last update().
        float applied;
        // The exponent from the value's share of the range to the knob's
        // travel, 1 for a straight one.
        float skew = 1.0f;
        // Audio thread only: where a glide goes, in value and along the
        // travel, how far along the travel each step goes and how many steps
        // are left.
        float target = 0.0f;
        float targetTravel = 0.0f;
        float stepSize = 0.0f;
        int stepsLeft = 0;
    };

    // A straight travel is the value itself, so its glide steps are the value's.
    float travel(const BoundFloat& bound, float v) const noexcept
    {
        if (bound.skew == 1.0f)
            return v;
        const Cell& cell = *cells[bound.slot];
        return std::pow((v - cell.min) / (cell.max - cell.min), bound.skew);
    }
    float value(const BoundFloat& bound, float along) const noexcept
    {
        if (bound.skew == 1.0f)
            return along;
        const Cell& cell = *cells[bound.slot];
        return cell.min + (cell.max - cell.min) * std::pow(along, 1.0f / bound.skew);
    }
    struct Radio
    {
        int32_t* member;
        std::vector<size_t> choices;
    };

    // update(), then any value the effect gave a knob's member itself is
    // published back.
    void updateEffect(Plugin& effect) noexcept
    {
        effect.update();
        for (auto& bound : floats)
        {
            if (*bound.member == bound.applied)
                continue;
            bound.applied = *bound.member;
            Cell& cell = *cells[bound.slot];
            cell.effectValue.store(bound.applied, std::memory_order_relaxed);
            cell.effectChange.fetch_add(1, std::memory_order_release);
            cell.effectOwn.store(true, std::memory_order_release);
        }
    }

    size_t addCell(float min, float max, float initial)
    {
        auto cell = std::make_unique<Cell>();
        cell->min = min;
        cell->max = max;
        cell->value.store(initial);
        cells.push_back(std::move(cell));
        return cells.size() - 1;
    }

    // The slot's new value, if one was published since the last apply().
    std::optional<float> take(size_t slot, bool& changed) noexcept
    {
        Cell& cell = *cells[slot];
        if (!cell.dirty.exchange(false, std::memory_order_acq_rel))
            return std::nullopt;
        changed = true;
        return cell.value.load(std::memory_order_relaxed);
    }

    std::vector<std::unique_ptr<Cell>> cells;
    std::vector<BoundFloat> floats;
    std::vector<Bound<bool>> bools;
    std::vector<Bound<int32_t>> indices;
    std::vector<Radio> radios;
    std::atomic<bool> anyDirty{false};
    // Audio thread only: the steps of a glide at the host rate, and how many
    // knobs glide.
    int glideSteps = 1;
    int gliders = 0;
    int untilStep = 0;
};

} // namespace ZelFx
