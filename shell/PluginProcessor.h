#pragma once

#include "Product.h"
#include "fx/plugin/AtomicStereo.h"
#include "fx/plugin/DesignMailbox.h"
#include "fx/plugin/ParameterBridge.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// The plug-in: one effect, its host parameters, state and audio callback.
class ZelPluginAudioProcessor : public juce::AudioProcessor,
                                private juce::AudioProcessorParameter::Listener,
                                private juce::Timer
{
public:
    std::vector<ZelFx::OptionsSpec> settingSpecs;
    float currentSampleRate = 1.0f;
    ProductEffect effect;
    // Played and changed on the audio thread only, or by prepare while
    // processing is stopped; new designs reach it through `designs`.
    ZelFx::Src::SampleRateConverter oversampler;
    juce::AudioProcessorValueTreeState parameters;
    std::atomic<bool> monoInput{false};
    // The build of the audio loop that plays: `wide` for x86-64-v3 (AVX2,
    // hardware fused multiply-add) or `baseline` for every x86-64. Both give
    // the same samples; the CPU decides when the processor is made.
    enum AudioLoop
    {
        wide,
        baseline
    };
    AudioLoop audioLoop = runsWideLoop() ? wide : baseline;
    // The meters' RMS readings of input and output, published once per block.
    ZelFx::AtomicStereo inputRms;
    ZelFx::AtomicStereo outputRms;

    ZelPluginAudioProcessor();
    // Whether this build has the wide loop and this CPU runs it; where it does
    // not, `wide` plays the baseline loop.
    static bool runsWideLoop() noexcept;
    ~ZelPluginAudioProcessor() override;

    const juce::String getName() const override { return ProductEffect::NAME; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    void releaseResources() override {}

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    using AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlockBypassed;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // The host's bypass is the effect's "Bypass". Not in LV2: its wrapper would
    // overwrite that parameter from the "enabled" port on every block, so a
    // host's change to it would never stick; the port calls
    // processBlockBypassed instead, which has the same effect.
    juce::AudioProcessorParameter* getBypassParameter() const override
    {
        return wrapperType == wrapperType_LV2 ? nullptr : bypassParameter;
    }

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    // Applies an oversampling choice (1 "disable" to 4 "FIR 8X HQ"; 0 keeps the
    // current one): designs the filter on this thread, never the audio thread,
    // and hands the design over; the next block, or prepare, adopts it with
    // empty histories and resets the effect at its rate. Called by the message
    // thread, a state restore or prepare; a change of the host parameter is
    // designed by the message thread's timer or by the next prepare.
    void updateOversampling(int choice);
    // The choice last applied or requested, for the editor.
    int oversamplingChoice() const { return requestedChoice.load(); }
    // For the editor: the value the effect itself last gave the knob member
    // of that parameter, when it did so after the parameter's last change,
    // and a number that changes with every such value.
    bool effectOwnValue(const juce::String& parameterId, float& value, uint32_t& change) const;

private:
    ZelFx::ParameterBridge bridge;
    ZelFx::DesignMailbox designs;
    // One design at a time: the choice and the rate are read and posted together.
    std::mutex designLock;
    std::atomic<int> requestedChoice{1};
    std::atomic<float> designRate{1.0f};
    // The choice the host parameter last asked for, 0 once taken. Its listener
    // runs on any thread, the audio thread and under JUCE's listener lock
    // included, so it only stores the choice; the timer or prepare designs it.
    std::atomic<int> hostChoice{0};
    juce::AudioProcessorParameter* oversamplingParameter = nullptr;
    // Bridge slot of each host parameter, by the parameter's index; -1 for
    // the editor settings, which have no effect member.
    std::vector<int> slotOfParameter;
    juce::AudioProcessorParameter* bypassParameter = nullptr;
    bool* bypassMember = nullptr;
    // A chunk of the block as it arrived and as the effect plays it; the
    // audio thread's alone. Here rather than on the stack, where the block
    // would zero them each time.
    static constexpr int chunk = 512;
    ZelFx::Stereo<float> chunkReceived[chunk];
    ZelFx::Stereo<float> chunkFrames[chunk];

    static BusesProperties makeBuses();
    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    void bindParameters();
    juce::ValueTree ownEntriesOf(const juce::XmlElement& document) const;
    void mergeCurrentValues(juce::ValueTree& restored);
    void restoreState(const void* data, int sizeInBytes);
    void run(juce::AudioBuffer<float>& buffer);
    // The loop's two builds (the wide one only where it is compiled) and the
    // body they share.
    void runWide(juce::AudioBuffer<float>& buffer);
    void runBaseline(juce::AudioBuffer<float>& buffer);
    inline void runBlock(juce::AudioBuffer<float>& buffer);
    void runChunk(ZelFx::Stereo<float>* frames, const float* side, int count);
    void beginBlock() noexcept;
    void adoptDesign(const ZelFx::Src::Design& design) noexcept;
    void designHostChoice();
    void restartFilters() noexcept;
    void reportLatency();
    void timerCallback() override;
    void announceParametersToLv2Host();
    // The thread announcing unchanged values to the LV2 wrapper, whose reports
    // this processor's own listener skips.
    std::atomic<juce::Thread::ThreadID> announcingThread{nullptr};

    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int, bool) override {}

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZelPluginAudioProcessor)
};
