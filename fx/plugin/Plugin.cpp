/*
 * Sets up the input and output level sensors with their two meters, then completes the specs an
 * effect has added. finishSpecs() reads defaults through the value pointers, so it must run while
 * the members still hold their initial values.
 */
#include "Plugin.h"

#include "fx/dsp/Maths.h"

namespace ZelFx
{

Plugin::Plugin()
{
    for (auto* sensor : {&inputSensor, &outputSensor})
    {
        sensor->windowMs = meterWindowMs;
        sensor->update();
    }
    meterSpecs.push_back({"IN", 0.0f, 3.0f, false, false, 0.25f, 2.0f, true});
    meterSpecs.push_back({"OUT", 0.0f, 3.0f, false, true, 0.25f, 2.0f, true});
}

// A geometric middle replaces any mid set by hand: 20 to 20000 gives about 632.
static void finishKnob(KnobSpec& spec)
{
    if (spec.value != nullptr)
        spec.defaultValue = *spec.value;
    if (spec.geometricMid)
        spec.mid = sqrt(spec.min * spec.max);
}

void Plugin::finishSpecs()
{
    for (auto& group : knobGroupSpecs)
        for (auto& knob : group.knobs)
            finishKnob(knob);
    for (auto& knob : knobSpecs)
        finishKnob(knob);
    for (auto& knob : smallKnobSpecs)
        finishKnob(knob);
    for (auto& toggle : toggleSpecs)
        if (toggle.value != nullptr)
            toggle.defaultValue = *toggle.value;
    for (auto* list : {&dropDownSpecs, &radioSpecs})
        for (auto& options : *list)
            if (options.value != nullptr)
                options.defaultIndex = *options.value;
    for (auto& set : toggleSetSpecs)
        for (auto& toggle : set.toggles)
            if (toggle.value != nullptr)
                toggle.defaultValue = *toggle.value;
    // Slots start zeroed, which would pass for the deepest reduction and keep real readings out.
    // Meters past maxMeters have no slot.
    for (size_t i = 0; i < meterSpecs.size() && i < maxMeters; ++i)
        if (meterSpecs[i].gainReduction)
            meterPeaks[i].store({1.0f, 1.0f});
    specsReady = true;
}

} // namespace ZelFx
