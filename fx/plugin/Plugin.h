#pragma once

#include "Specs.h"
#include "fx/dsp/Component.h"
#include "fx/dsp/LevelSensors.h"
#include "fx/dsp/LoudnessKernel.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ZelFx
{

// One meter's peak frame, shared without a data race: the audio thread offers
// frames into it, the editor takes the frame and re-arms the slot in one
// exchange, so a frame offered in between waits for the next display tick.
// Only the display reads it, so no ordering with other data is needed.
class PeakSlot
{
public:
    Stereo<float> load() const noexcept { return unpack(bits.load(std::memory_order_relaxed)); }
    void store(Stereo<float> frame) noexcept { bits.store(pack(frame), std::memory_order_relaxed); }
    Stereo<float> exchange(Stereo<float> frame) noexcept
    {
        return unpack(bits.exchange(pack(frame), std::memory_order_relaxed));
    }
    // Puts `frame` in while the slot still holds `expected`; otherwise
    // `expected` becomes what it holds.
    bool replace(Stereo<float>& expected, Stereo<float> frame) noexcept
    {
        uint64_t held = pack(expected);
        if (bits.compare_exchange_weak(held, pack(frame), std::memory_order_relaxed))
            return true;
        expected = unpack(held);
        return false;
    }

private:
    static uint64_t pack(Stereo<float> frame) noexcept
    {
        float channels[2] = {frame.left, frame.right};
        uint64_t word;
        std::memcpy(&word, channels, sizeof word);
        return word;
    }
    static Stereo<float> unpack(uint64_t word) noexcept
    {
        float channels[2];
        std::memcpy(channels, &word, sizeof word);
        return {channels[0], channels[1]};
    }

    std::atomic<uint64_t> bits{0};
};

// Base of every effect: a stereo component that describes itself through spec
// records whose value pointers point at its own members.
class Plugin : public ComponentBase<Stereo<float>>
{
public:
    static constexpr int maxMeters = 8;
    // The meters' RMS window: the longest the sensor holds, nearest to the
    // 300 ms over which RMS meters customarily integrate, so music reads steady.
    static constexpr float meterWindowMs = 250.0f;

    LongRmsSensorStereo<250, 192> inputSensor;
    LongRmsSensorStereo<250, 192> outputSensor;
    PeakSlot meterPeaks[maxMeters];
    UiSpec uiSpec;
    std::vector<KnobGroupSpec> knobGroupSpecs;
    std::vector<KnobSpec> knobSpecs;
    std::vector<KnobSpec> smallKnobSpecs;
    std::vector<OptionsSpec> dropDownSpecs;
    std::vector<ToggleSpec> toggleSpecs;
    std::vector<ToggleSetSpec> toggleSetSpecs;
    std::vector<OptionsSpec> radioSpecs;
    std::vector<MeterSpec> meterSpecs;
    float tempo = 0.0f;
    // The side chain's sample of the frame being processed when the effect
    // sets readsSidechain; otherwise the last sample of the block.
    float sidechainSample = 0.0f;
    // Set by an effect that reads sidechainSample: the processor then hands
    // it one host frame at a time (all phases of it when oversampled), each
    // with its own side-chain sample, instead of whole runs.
    bool readsSidechain = false;
    // Set by the audio thread and the editor, cleared by the editor.
    std::atomic<bool> uiDirty{false};
    // Whether an editor shows the peaks offered to meterPeaks: while none
    // does, offers are skipped, for the display re-arms every slot it reads
    // and keeps nothing of what it did not see. Set by the processor.
    bool metersShown = true;
    bool specsReady = false;
    uint64_t latency = 0;

    Plugin();
    virtual ~Plugin() = default;

    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    virtual void onTempoChanged() {}

    // process() for a run of frames, in place. The processor calls this on the
    // product's own type, so an effect with a faster run path hides it.
    void processFrames(Stereo<float>* frames, int count)
    {
        for (int i = 0; i < count; ++i)
            frames[i] = process(frames[i]);
    }

    // Takes each spec's default from its bound member and completes the specs;
    // a gain-reduction meter's slot starts at no reduction.
    void finishSpecs();

    // Keeps the loudest frame (or, for gain reduction, the deepest) in a slot.
    void offerPeak(int slot, Stereo<float> frame) noexcept { offerPeaks(slot, &frame, 1); }

    // offerPeak() for each of count frames in turn. A frame replaces the held
    // one only when its loudness beats the held loudness, so the frame that
    // ends up held is the first one at the run's extreme loudness, when that
    // beats the slot's: found in a vector pass (LoudnessKernel.h), then a search.
    void offerPeaks(int slot, const Stereo<float>* frames, int count) noexcept
    {
        if (!metersShown)
            return;
        if (meterSpecs[static_cast<size_t>(slot)].gainReduction)
            offerExtreme<true>(meterPeaks[slot], frames, count);
        else
            offerExtreme<false>(meterPeaks[slot], frames, count);
    }

private:
    template <bool Deepest>
    static void offerExtreme(PeakSlot& slot, const Stereo<float>* frames, int count) noexcept
    {
        using LoudnessKernel::beats;
        using LoudnessKernel::loudness;
        Stereo<float> current = slot.load();
        const float start = loudness<Deepest>(current);
        const float held = LoudnessKernel::extreme(frames, count, start, Deepest);
        if (!beats<Deepest>(held, start))
            return;
        int chosen = 0;
        while (!(loudness<Deepest>(frames[chosen]) == held))
            ++chosen;
        // The editor may take the slot meanwhile: the frame still goes in
        // while it beats what the slot then holds.
        while (!slot.replace(current, frames[chosen]))
            if (!beats<Deepest>(held, loudness<Deepest>(current)))
                return;
    }
};

} // namespace ZelFx
