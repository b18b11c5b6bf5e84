#pragma once

#include "EditorPort.h"
#include "MessageThreadPause.h"
#include "PortValues.h"
#include "Product.h"
#include "StateDocument.h"
#include "fx/plugin/AtomicStereo.h"
#include "fx/plugin/DesignFade.h"
#include "fx/plugin/Oversampling.h"
#include "fx/plugin/ParameterBridge.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

// The plug-in: one effect, its host parameters, state and audio callback.
//
// What the effect and the converter hold is the audio thread's: host
// parameters reach the effect through the bridge, oversampling designs
// through `oversampling`, and the editor sees only the port.
class ZelPluginAudioProcessor : public juce::AudioProcessor,
                                private ZelFx::EditorPort,
                                private juce::AudioProcessorParameter::Listener,
                                private juce::Timer
{
public:
    ZelPluginAudioProcessor();
    // Whether this build has the x86-64-v3 audio loop and this CPU runs it;
    // it plays where the vector build that plays needs the same
    // instructions (VectorBuilds.h), else the baseline loop plays. Both give
    // the same samples.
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
    // The host's bypass is the effect's "Bypass".
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParameter; }

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    // Restores a state and says whether it took it; a refused one changes nothing.
    bool restoreState(const void* data, int sizeInBytes);

    // Not the audio thread: designs the oversampling choice last requested
    // (once the processor is prepared) and, unless a client reports it,
    // reports its latency.
    void designRequestedOversampling();
    // For a client that tells its host the latency itself, from one thread
    // of its own (LV2's latency port, CLAP's latency extension): JUCE's
    // latency, which JUCE's own wrappers pass on, is then left alone, so
    // designs on the client's threads and JUCE's timer write nothing shared.
    void reportLatencyThroughClient() noexcept { juceReportsLatency.store(false); }
    // The audio thread: the delay of the oversampling design that plays.
    int playingLatency() const noexcept { return playedLatency; }
    // The audio thread: the effect and the oversampling filters start again
    // from silence, keeping every setting; until the next sound, changes
    // apply at once.
    void clearHistories() noexcept;
    // Any thread: the delay of the last oversampling design made.
    int designedLatency() const noexcept { return oversampling.latencySamples(); }

    // What an editor of this processor works with.
    ZelFx::EditorPort& editorPort() { return *this; }
    // The host parameter of that identifier, or null.
    juce::RangedAudioParameter* parameter(const juce::String& id) const;
    // The host parameters in host order, as the effect's specs make them.
    void forEachHostParameter(
        const std::function<void(const ZelFx::HostParameter&)>& visit) const override;

    // The audio thread, for a client whose host writes plain values between
    // blocks (LV2's control ports), or a save of that client's, which may run
    // beside it: the parameter of that index takes the value, which plays
    // from the next block, without JUCE's listener lock.
    // Says whether the value changed. Its listeners (the state, an open
    // editor) hear of it from announcePortValues().
    bool applyPortValue(int parameterIndex, float plainValue) noexcept;
    // Not the audio thread: tells the listeners of each parameter
    // applyPortValue() changed since the last call; a state saved after it
    // holds those values.
    void announcePortValues();
    // Not the audio thread: what a client's audio thread leaves for later,
    // the port values' announcement and the oversampling design they ask for.
    void catchUp()
    {
        announcePortValues();
        designRequestedOversampling();
    }

private:
    // Tests look inside through this alone; only they define it.
    friend struct ProcessorInside;

    std::vector<ZelFx::OptionsSpec> settingSpecs;
    // Set by prepare; designs may be made on other threads at the same time.
    std::atomic<float> currentSampleRate{0.0f};
    ProductEffect effect;
    // Played and changed on the audio thread only, or by prepare while
    // processing is stopped; new designs reach it through `oversampling`.
    ZelFx::Src::SampleRateConverter oversampler;
    ZelFx::Oversampling oversampling{effect.latency};
    int playedLatency = oversampling.latencySamples();
    // The audio thread's: a new design's way in while playing.
    ZelFx::DesignFade designFade;
    // The audio thread's: nothing has played since prepare or a clear, so
    // new values and designs apply at once; once sound plays, knobs glide
    // and designs fade in.
    bool afresh = true;
    std::atomic<bool> juceReportsLatency{true};
    // Before the parameter state, so that the destructor's pause lasts until
    // the state is gone.
    ZelFx::MessageThreadPause pausedMessages;
    juce::AudioProcessorValueTreeState parameters;
    ZelFx::StateDocument stateDocument;
    ZelFx::EditorSpecs editorSpecs;
    std::atomic<bool> mono{false};
    // Editors showing the meters.
    std::atomic<int> meterViewers{0};
    // The meters' RMS readings of input and output, published once per block.
    ZelFx::AtomicStereo inputRms;
    ZelFx::AtomicStereo outputRms;

    ZelFx::ParameterBridge bridge;
    juce::AudioProcessorParameter* oversamplingParameter = nullptr;
    // Bridge slot of each host parameter, by the parameter's index; -1 for
    // the editor settings, which have no effect member.
    std::vector<int> slotOfParameter;
    // Values applyPortValue() took, until their listeners hear of them.
    std::unique_ptr<ZelFx::PortValues> portValues;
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
    void run(juce::AudioBuffer<float>& buffer);
    // The loop's two builds (the wide one only where it is compiled) and the
    // body they share.
    void runWide(juce::AudioBuffer<float>& buffer);
    void runBaseline(juce::AudioBuffer<float>& buffer);
    inline void runBlock(juce::AudioBuffer<float>& buffer);
    void runChunk(ZelFx::Stereo<float>* frames, const float* side, int count);
    void beginBlock() noexcept;
    void adoptDesign(const ZelFx::Src::Design& design) noexcept;
    void adoptWaitingDesign() noexcept;
    void restartFilters() noexcept;
    void reportLatency();
    void timerCallback() override;

    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int, bool) override {}

    // The editor's port.
    const ZelFx::EditorSpecs& specs() const override { return editorSpecs; }
    juce::AudioProcessorValueTreeState& parameterTree() override { return parameters; }
    std::string title() const override;
    ZelFx::Stereo<float> takePeak(size_t meter) override;
    void showMeters(bool shown) override;
    ZelFx::Stereo<float> rms(ZelFx::MeterRole role) const override;
    bool monoInput() const override { return mono.load(); }
    bool takeUiDirty() override { return effect.uiDirty.exchange(false); }
    void markUiDirty() override { effect.uiDirty = true; }
    bool effectOwnValue(const juce::String& parameterId, float& value,
                        uint32_t& change) const override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZelPluginAudioProcessor)
};
