#pragma once

#include "ParameterBridge.h"
#include "Product.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <vector>

// The plug-in: one effect, its host parameters, state and audio callback.
class ZelPluginAudioProcessor : public juce::AudioProcessor,
                                private juce::AudioProcessorParameter::Listener
{
public:
    std::vector<ZelFx::OptionsSpec> settingSpecs;
    float currentSampleRate = 1.0f;
    ProductEffect effect;
    juce::AudioProcessorValueTreeState parameters;
    std::atomic<bool> monoInput{false};

    ZelPluginAudioProcessor();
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
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParameter; }

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

private:
    ZelFx::ParameterBridge bridge;
    // Bridge slot of each host parameter, by the parameter's index; -1 for
    // the editor settings, which have no effect member.
    std::vector<int> slotOfParameter;
    juce::AudioProcessorParameter* bypassParameter = nullptr;
    bool* bypassMember = nullptr;

    static BusesProperties makeBuses();
    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    template <typename T, typename Spec>
    void createParameters(juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                          const std::vector<Spec>& specs, int& version);
    void bindParameters();
    void bindParameter(const std::string& id, ZelFx::ParameterBridge::Kind kind, void* member);
    void mergeCurrentValues(juce::ValueTree& restored);
    void run(juce::AudioBuffer<float>& buffer);

    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int, bool) override {}

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZelPluginAudioProcessor)
};
