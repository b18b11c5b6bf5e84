#pragma once

#include "Plugin.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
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
// An effect's update() may itself change a float member bound to a knob. The
// audio thread then publishes that value back, for the editor to show, until
// a new host value for the member arrives.
class ParameterBridge
{
public:
    enum class Kind
    {
        Float,
        Bool,
        Index,
        RadioChoice
    };

    struct Slot
    {
        Kind kind = Kind::Float;
        float* floatValue = nullptr;
        bool* boolValue = nullptr;
        int32_t* indexValue = nullptr;
        size_t radioGroup = 0;
        float min = 0.0f;
        float max = 1.0f;
        std::atomic<float> value{0.0f};
        std::atomic<bool> dirty{false};
        // Audio thread only: what the member held after the last update().
        float applied = 0.0f;
        std::atomic<float> effectValue{0.0f};
        std::atomic<bool> effectOwn{false};
        // Counts the values the effect gave the member, so a reader takes each once.
        std::atomic<uint32_t> effectChange{0};
    };

    // One radio spec: its choices are consecutive slots; the last choice that
    // is on gives the index, none on gives 0.
    struct RadioGroup
    {
        int32_t* value = nullptr;
        size_t first = 0;
        size_t count = 0;
    };

    size_t addSlot(Kind kind, void* member, float min, float max, float initial)
    {
        auto slot = std::make_unique<Slot>();
        slot->kind = kind;
        if (kind == Kind::Float)
            slot->floatValue = static_cast<float*>(member);
        else if (kind == Kind::Bool)
            slot->boolValue = static_cast<bool*>(member);
        else if (kind == Kind::Index)
            slot->indexValue = static_cast<int32_t*>(member);
        slot->min = min;
        slot->max = max;
        slot->value.store(initial);
        slot->applied = initial;
        slots.push_back(std::move(slot));
        return slots.size() - 1;
    }

    void addRadioGroup(int32_t* member, const std::vector<size_t>& choiceSlots)
    {
        if (choiceSlots.empty())
            return;
        RadioGroup group{member, choiceSlots.front(), choiceSlots.size()};
        for (size_t s : choiceSlots)
        {
            slots[s]->kind = Kind::RadioChoice;
            slots[s]->radioGroup = groups.size();
        }
        groups.push_back(group);
        groupDirty = std::make_unique<bool[]>(groups.size());
    }

    size_t size() const { return slots.size(); }

    // Any thread. Values that are not finite are dropped, others are limited
    // to the parameter's range.
    void publish(size_t index, float newValue) noexcept
    {
        if (index >= slots.size() || !std::isfinite(newValue))
            return;
        Slot& slot = *slots[index];
        slot.value.store(newValue < slot.min ? slot.min
                                             : (newValue > slot.max ? slot.max : newValue),
                         std::memory_order_relaxed);
        slot.effectOwn.store(false, std::memory_order_relaxed);
        slot.dirty.store(true, std::memory_order_release);
        anyDirty.store(true, std::memory_order_release);
    }

    // Any thread: the value the effect gave a float member itself, if it did
    // so after the member's last host value, and the count of such values.
    bool effectOwnValue(size_t index, float& result, uint32_t& change) const noexcept
    {
        if (index >= slots.size() || !slots[index]->effectOwn.load(std::memory_order_acquire))
            return false;
        change = slots[index]->effectChange.load(std::memory_order_acquire);
        result = slots[index]->effectValue.load(std::memory_order_relaxed);
        return true;
    }

    // Audio thread (or while processing is stopped). Returns whether any
    // member was written, in which case the effect has been updated.
    bool apply(Plugin& effect) noexcept
    {
        if (!anyDirty.exchange(false, std::memory_order_acq_rel))
            return false;
        bool changed = false;
        for (size_t g = 0; g < groups.size(); ++g)
            groupDirty[g] = false;
        for (auto& slotPtr : slots)
        {
            Slot& slot = *slotPtr;
            if (!slot.dirty.exchange(false, std::memory_order_acq_rel))
                continue;
            const float v = slot.value.load(std::memory_order_relaxed);
            switch (slot.kind)
            {
            case Kind::Float:
                *slot.floatValue = v;
                slot.applied = v;
                break;
            case Kind::Bool:
                *slot.boolValue = v >= 0.5f;
                break;
            case Kind::Index:
                *slot.indexValue = static_cast<int32_t>(std::lround(v));
                break;
            case Kind::RadioChoice:
                groupDirty[slot.radioGroup] = true;
                break;
            }
            changed = true;
        }
        for (size_t g = 0; g < groups.size(); ++g)
        {
            if (!groupDirty[g])
                continue;
            int32_t index = 0;
            for (size_t i = 0; i < groups[g].count; ++i)
                if (slots[groups[g].first + i]->value.load(std::memory_order_relaxed) >= 0.5f)
                    index = static_cast<int32_t>(i);
            *groups[g].value = index;
        }
        if (!changed)
            return false;
        effect.update();
        for (auto& slotPtr : slots)
        {
            Slot& slot = *slotPtr;
            if (slot.kind != Kind::Float || *slot.floatValue == slot.applied)
                continue;
            slot.applied = *slot.floatValue;
            slot.effectValue.store(slot.applied, std::memory_order_relaxed);
            slot.effectChange.fetch_add(1, std::memory_order_release);
            slot.effectOwn.store(true, std::memory_order_release);
        }
        return true;
    }

private:
    std::vector<std::unique_ptr<Slot>> slots;
    std::vector<RadioGroup> groups;
    std::unique_ptr<bool[]> groupDirty;
    std::atomic<bool> anyDirty{false};
};

} // namespace ZelFx
