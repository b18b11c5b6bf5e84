#include "PluginProcessor.h"
#include "JuceProductName.h"

#include "fx/dsp/VectorBuilds.h"
#include "fx/plugin/FlushToZero.h"
#include "fx/plugin/HostParameters.h"

#include "PluginEditor.h"

#include <algorithm>
#include <cmath>
#include <memory>

// The audio loop, with everything it calls inlined, is built for x86-64-v3
// (hardware fused multiply-add, AVX2) and for the x86-64 baseline; the
// processor plays the one that goes with the vector build that plays.
// ThreadSanitizer builds, whose tests are about threads, keep one version, as
// do other processors.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(ZELFX_ONE_TARGET)
#define ZELFX_WIDE_LOOP 1
#endif

juce::AudioProcessor::BusesProperties ZelPluginAudioProcessor::makeBuses()
{
    return juce::AudioProcessor::BusesProperties()
        .withInput("Input", juce::AudioChannelSet::stereo(), true)
        .withInput("SideChain", juce::AudioChannelSet::mono(), true)
        .withOutput("Output", juce::AudioChannelSet::stereo(), true);
}

namespace
{

std::vector<ZelFx::OptionsSpec> makeSettingSpecs()
{
    return {
        {nullptr, "UI Scale", {"50%", "75%", "100%", "125%", "150%", "175%", "200%"}, false, 2, 0},
        {nullptr, "Theme", {"Light", "Dark"}, true, 0, 0},
        {nullptr, "Oversampling", {"disable", "FIR 2X HQ", "FIR 4X HQ", "FIR 8X HQ"}, false, 0, 0},
    };
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter(const ZelFx::HostParameter& p,
                                                          int version)
{
    const auto id = juce::String::fromUTF8(p.id.c_str());
    const juce::ParameterID parameterId{id, version};
    if (p.kind == ZelFx::HostParameter::Kind::Float)
        return std::make_unique<juce::AudioParameterFloat>(
            parameterId, id, juce::NormalisableRange<float>(p.knob->min, p.knob->max, 0.01f, 1.0f),
            p.knob->defaultValue);
    if (p.kind != ZelFx::HostParameter::Kind::Index)
        return std::make_unique<juce::AudioParameterBool>(parameterId, id, p.defaultOn);
    juce::StringArray texts;
    for (const auto& text : p.options->options)
        texts.add(juce::String::fromUTF8(text.c_str()));
    // The editor's size and colours are no part of the sound: a host that
    // automated them would resize and repaint the editor on every change.
    const bool dressesTheEditor = p.id == "UI_Scale" || p.id == "Theme";
    return std::make_unique<juce::AudioParameterChoice>(
        parameterId, id, texts, p.options->defaultIndex,
        juce::AudioParameterChoiceAttributes().withAutomatable(!dressesTheEditor));
}

} // namespace

ZelPluginAudioProcessor::ZelPluginAudioProcessor()
    : juce::AudioProcessor(makeBuses()), settingSpecs(makeSettingSpecs()),
      parameters(*this, nullptr, juce::Identifier(ProductEffect::NAME), createParameterLayout()),
      stateDocument(parameters.state.getType(), getParameters()),
      editorSpecs{effect.uiSpec,         effect.knobGroupSpecs, effect.knobSpecs,
                  effect.smallKnobSpecs, effect.toggleSpecs,    effect.dropDownSpecs,
                  effect.toggleSetSpecs, effect.radioSpecs,     effect.meterSpecs,
                  settingSpecs}
{
    ZelFx::setJuceProductName(ProductEffect::NAME);
    bindParameters();
    if (auto* bypass = parameters.getParameter("Bypass"))
        bypassParameter = bypass;
    oversamplingParameter = parameters.getParameter("Oversampling");
    // Designs the oversampling choices the host parameter asks for.
    startTimerHz(20);
    for (auto& toggle : effect.toggleSpecs)
        if (toggle.name == "Bypass")
            bypassMember = toggle.value;
}

ZelPluginAudioProcessor::~ZelPluginAudioProcessor()
{
    stopTimer();
    // Plug-in clients delete the processor on the host's thread while JUCE's
    // message thread runs the timers: the processor's own, and the parameter
    // state's, which flushes values into the state and on to the parameters'
    // listeners and which only the state's own destructor stops, once the
    // members declared after it are gone. A timer stopped from another thread
    // does not wait for a callback under way either. Paused from here until
    // the state is gone, the message thread runs neither.
    pausedMessages.hold(std::chrono::milliseconds(1000));
    for (auto* parameter : getParameters())
        parameter->removeListener(this);
}

// Runs inside the initialiser of `parameters`, after the effect is built, so
// the specs are completed here before any parameter is made from them.
juce::AudioProcessorValueTreeState::ParameterLayout ZelPluginAudioProcessor::createParameterLayout()
{
    effect.finishSpecs();
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    int version = 1;
    ZelFx::forEachHostParameter(effect, settingSpecs,
                                [&](const ZelFx::HostParameter& p)
                                { layout.add(makeParameter(p, version++)); });
    return layout;
}

// Each parameter that drives a member gets a slot of the member's type; a
// radio's switches are the choices of one group.
void ZelPluginAudioProcessor::bindParameters()
{
    slotOfParameter.assign(static_cast<size_t>(getParameters().size()), -1);
    portValues = std::make_unique<ZelFx::PortValues>(slotOfParameter.size());
    size_t radio = 0;
    forEachHostParameter(
        [&](const ZelFx::HostParameter& p)
        {
            auto* parameter = this->parameter(juce::String::fromUTF8(p.id.c_str()));
            if (parameter == nullptr)
                return;
            const auto& range = parameter->getNormalisableRange();
            const float current = parameter->convertFrom0to1(parameter->getValue());
            std::optional<size_t> slot;
            switch (p.kind)
            {
            case ZelFx::HostParameter::Kind::Float:
                if (p.knob->value != nullptr)
                    slot = bridge.addSlot(*p.knob->value, range.start, range.end, current,
                                          p.knob->mid);
                break;
            case ZelFx::HostParameter::Kind::Bool:
                if (p.toggle->value != nullptr)
                    slot = bridge.addSlot(*p.toggle->value, current);
                break;
            case ZelFx::HostParameter::Kind::Index:
                if (p.options->value != nullptr)
                    slot = bridge.addSlot(*p.options->value, range.start, range.end, current);
                break;
            case ZelFx::HostParameter::Kind::RadioChoice:
                if (p.options->value == nullptr)
                    break;
                if (p.choice == 0)
                    radio = bridge.addRadioGroup(*p.options->value);
                slot = bridge.addRadioChoice(radio, current);
                break;
            }
            if (slot)
                slotOfParameter[static_cast<size_t>(parameter->getParameterIndex())] =
                    static_cast<int>(*slot);
        });
    for (auto* parameter : getParameters())
        parameter->addListener(this);
}

juce::RangedAudioParameter* ZelPluginAudioProcessor::parameter(const juce::String& id) const
{
    return parameters.getParameter(id);
}

void ZelPluginAudioProcessor::forEachHostParameter(
    const std::function<void(const ZelFx::HostParameter&)>& visit) const
{
    ZelFx::forEachHostParameter(effect, settingSpecs, visit);
}

// JUCE's parameters keep their value in an atomic, so setValue() neither
// locks nor allocates; the bridge and the oversampling request are atomics
// too. Only the listeners' call takes a lock, hence announcePortValues().
bool ZelPluginAudioProcessor::applyPortValue(int parameterIndex, float plainValue) noexcept
{
    if (parameterIndex < 0 || static_cast<size_t>(parameterIndex) >= slotOfParameter.size())
        return false;
    auto* parameter = static_cast<juce::RangedAudioParameter*>(getParameters()[parameterIndex]);
    const float value = parameter->convertTo0to1(plainValue);
    if (value == parameter->getValue())
        return false;
    parameter->setValue(value);
    portValues->took(static_cast<size_t>(parameterIndex));
    if (parameter == oversamplingParameter)
    {
        oversampling.request(juce::roundToInt(parameter->convertFrom0to1(value)) + 1);
        return true;
    }
    const int slot = slotOfParameter[static_cast<size_t>(parameterIndex)];
    if (slot >= 0)
        bridge.publish(static_cast<size_t>(slot), parameter->convertFrom0to1(value));
    return true;
}

void ZelPluginAudioProcessor::announcePortValues()
{
    portValues->announce(
        [this](size_t index)
        {
            auto* parameter = getParameters()[static_cast<int>(index)];
            parameter->sendValueChangedMessageToListeners(parameter->getValue());
        });
}

// Any thread: host automation, the editor's attachments, a state restore.
void ZelPluginAudioProcessor::parameterValueChanged(int parameterIndex, float newValue)
{
    if (ZelFx::PortValues::announcing())
        return;
    if (oversamplingParameter != nullptr &&
        parameterIndex == oversamplingParameter->getParameterIndex())
    {
        const auto* choice = static_cast<juce::AudioParameterChoice*>(oversamplingParameter);
        oversampling.request(juce::roundToInt(choice->convertFrom0to1(newValue)) + 1);
        return;
    }
    if (parameterIndex < 0 || static_cast<size_t>(parameterIndex) >= slotOfParameter.size())
        return;
    const int slot = slotOfParameter[static_cast<size_t>(parameterIndex)];
    if (slot < 0)
        return;
    auto* parameter = static_cast<juce::RangedAudioParameter*>(getParameters()[parameterIndex]);
    bridge.publish(static_cast<size_t>(slot), parameter->convertFrom0to1(newValue));
}

juce::AudioProcessorEditor* ZelPluginAudioProcessor::createEditor()
{
    return new ZelPluginAudioProcessorEditor(*this, editorPort());
}

std::string ZelPluginAudioProcessor::title() const
{
    return std::string(ProductEffect::NAME) + " " + ProductEffect::VERSION;
}

ZelFx::Stereo<float> ZelPluginAudioProcessor::takePeak(size_t meter)
{
    if (meter >= effect.meterSpecs.size() || meter >= ZelFx::Plugin::maxMeters)
        return {};
    const float rearm = effect.meterSpecs[meter].gainReduction ? 1.0f : 0.0f;
    return effect.meterPeaks[meter].exchange({rearm, rearm});
}

// A new viewer's first refresh shows only what played since it opened.
void ZelPluginAudioProcessor::showMeters(bool shown)
{
    if (!shown)
    {
        meterViewers.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    for (size_t meter = 0; meter < effect.meterSpecs.size(); ++meter)
        takePeak(meter);
    meterViewers.fetch_add(1, std::memory_order_relaxed);
}

ZelFx::Stereo<float> ZelPluginAudioProcessor::rms(ZelFx::MeterRole role) const
{
    switch (role)
    {
    case ZelFx::MeterRole::input:
        return inputRms.load();
    case ZelFx::MeterRole::output:
        return outputRms.load();
    case ZelFx::MeterRole::effect:
        break;
    }
    return {};
}

bool ZelPluginAudioProcessor::effectOwnValue(const juce::String& parameterId, float& value,
                                             uint32_t& change) const
{
    const auto* parameter = parameters.getParameter(parameterId);
    if (parameter == nullptr)
        return false;
    const int slot = slotOfParameter[static_cast<size_t>(parameter->getParameterIndex())];
    return slot >= 0 && bridge.effectOwnValue(static_cast<size_t>(slot), value, change);
}

bool ZelPluginAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

void ZelPluginAudioProcessor::prepareToPlay(double sampleRate, int)
{
    if (sampleRate == 0.0 || !effect.specsReady)
        return;
    // Processing is stopped here, so this thread may act as the audio thread:
    // at a new rate it applies pending values before it designs, and it adopts
    // the newest design, its own or one posted since the last block.
    const auto rate = static_cast<float>(sampleRate);
    afresh = true;
    bridge.setRate(rate);
    designFade.setRate(rate);
    if (rate != currentSampleRate.load())
    {
        bridge.apply(effect);
        currentSampleRate.store(rate);
        effect.inputSensor.reset(rate);
        effect.outputSensor.reset(rate);
    }
    oversampling.design(rate);
    if (const auto* design = oversampling.adopt())
        adoptDesign(*design);
    // The host reads the latency once prepared, before any block: a restored
    // choice has to show in it already.
    reportLatency();
}

// The message thread designs what the "Oversampling" parameter asks for and
// tells the host the new delay, which JUCE passes on to it from here; the
// audio thread only adopts the design. Not before the first prepare, which
// designs at the rate it learns.
void ZelPluginAudioProcessor::designRequestedOversampling()
{
    const float rate = currentSampleRate.load();
    if (rate > 0.0f && oversampling.design(rate))
        reportLatency();
}

void ZelPluginAudioProcessor::reportLatency()
{
    if (juceReportsLatency.load())
        setLatencySamples(oversampling.latencySamples());
}

void ZelPluginAudioProcessor::timerCallback()
{
    designRequestedOversampling();
}

void ZelPluginAudioProcessor::clearHistories() noexcept
{
    oversampler.clearHistories();
    effect.reset(oversampler.design.highRate);
    afresh = true;
    designFade.setRate(currentSampleRate.load());
}

void ZelPluginAudioProcessor::adoptDesign(const ZelFx::Src::Design& design) noexcept
{
    oversampler.adopt(design);
    effect.reset(design.highRate);
    playedLatency = oversampling.latencyOf(design);
}

// The newest design, once the output has faded out for it.
void ZelPluginAudioProcessor::adoptWaitingDesign() noexcept
{
    if (const auto* design = oversampling.adopt())
        adoptDesign(*design);
    designFade.adopted();
}

// The audio thread's first steps: values and designs that other threads have
// handed over are taken in before any sample is processed. Before any sound
// they apply at once; while playing, a design waits for the output to fade.
void ZelPluginAudioProcessor::beginBlock() noexcept
{
    effect.metersShown = meterViewers.load(std::memory_order_relaxed) > 0;
    bridge.apply(effect, !afresh);
    if (afresh)
    {
        if (const auto* design = oversampling.adopt())
            adoptDesign(*design);
    }
    else if (oversampling.designWaiting())
        designFade.await();
}

// A sum the filters cannot hold (a finite input near the float limit, driven or
// up-sampled) leaves infinities in their states, which then silence every block
// after it. Starting the filters afresh, at the rate they run at, lets the next
// block play; nothing here allocates.
void ZelPluginAudioProcessor::restartFilters() noexcept
{
    oversampler.clearHistories();
    effect.reset(effect.sampleRate);
}

void ZelPluginAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const ZelFx::FlushToZero noDenormals;
    beginBlock();
    run(buffer);
}

// Hosts that bypass through their own switch get the effect's bypass, on the
// normal path, so the reported latency stays true.
void ZelPluginAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer,
                                                   juce::MidiBuffer&)
{
    const ZelFx::FlushToZero noDenormals;
    beginBlock();
    if (bypassMember == nullptr)
    {
        run(buffer);
        return;
    }
    const bool wasBypassed = *bypassMember;
    *bypassMember = true;
    run(buffer);
    *bypassMember = wasBypassed;
}

// The effect takes the chunk's frames in runs, at the host rate or
// oversampled. One that reads the side chain takes a frame at a time, so every
// frame it processes sees its own side-chain sample.
void ZelPluginAudioProcessor::runChunk(ZelFx::Stereo<float>* frames, const float* side, int count)
{
    // A gliding knob steps every few host frames: the effect's run is cut
    // there, so the filters around it still take whole chunks.
    const auto runEffect = [this](int, ZelFx::Stereo<float>* run, int n)
    {
        if (!bridge.gliding())
        {
            effect.processFrames(run, n);
            return;
        }
        const int factor = static_cast<int>(oversampler.design.factor);
        for (int done = 0; done < n;)
        {
            const int piece = bridge.glideFor(effect, (n - done) / factor) * factor;
            effect.processFrames(run + done, piece);
            done += piece;
        }
    };
    if (side != nullptr && effect.readsSidechain)
    {
        for (int i = 0; i < count; ++i)
        {
            effect.sidechainSample = side[i];
            oversampler.processRuns(frames + i, frames + i, 1, runEffect);
        }
        return;
    }
    oversampler.processRuns(frames, frames, count, runEffect);
    if (side != nullptr)
        effect.sidechainSample = side[count - 1];
}

bool ZelPluginAudioProcessor::runsWideLoop() noexcept
{
#if defined(ZELFX_WIDE_LOOP) && defined(__clang__)
    // Clang 14 knows no name for the level here; these of its features
    // tell it from every older CPU.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
#elif defined(ZELFX_WIDE_LOOP)
    return __builtin_cpu_supports("x86-64-v3");
#else
    return false;
#endif
}

void ZelPluginAudioProcessor::run(juce::AudioBuffer<float>& buffer)
{
#ifdef ZELFX_WIDE_LOOP
    // A forced build cannot make a CPU run instructions it lacks.
    if (ZelFx::VectorBuilds::wideLoop() && runsWideLoop())
    {
        runWide(buffer);
        return;
    }
#endif
    runBaseline(buffer);
}

#ifdef ZELFX_WIDE_LOOP
// Cloned rather than given the x86-64-v3 target alone: GCC 12 compiles the
// oversampled paths of the clone measurably faster (about 5 % at 8x). The
// clone the loader picks on a CPU without x86-64-v3 is never called. Clang
// cannot clone a flattened function, so there it takes the target alone.
#ifdef __clang__
#define ZELFX_WIDE_TARGET target("arch=x86-64-v3")
#else
#define ZELFX_WIDE_TARGET target_clones("arch=x86-64-v3", "default")
#endif
__attribute__((ZELFX_WIDE_TARGET, flatten)) void
ZelPluginAudioProcessor::runWide(juce::AudioBuffer<float>& buffer)
{
    runBlock(buffer);
}
#endif

__attribute__((flatten)) void ZelPluginAudioProcessor::runBaseline(juce::AudioBuffer<float>& buffer)
{
    runBlock(buffer);
}

void ZelPluginAudioProcessor::runBlock(juce::AudioBuffer<float>& buffer)
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    const int numInputs = getTotalNumInputChannels();
    for (int ch = numInputs; ch < getTotalNumOutputChannels() && ch < numChannels; ++ch)
        buffer.clear(ch, 0, numSamples);
    if (numChannels == 0)
        return;

    float* left = buffer.getWritePointer(0);
    // The main bus decides mono: with a mono main bus the second channel is the side chain.
    float* right = (numChannels >= 2 && getMainBusNumInputChannels() >= 2)
                       ? buffer.getWritePointer(1)
                       : nullptr;
    if (right == nullptr && !mono.exchange(true))
        effect.uiDirty = true;

    const float* side = nullptr;
    if (getBusCount(true) > 1 && getChannelCountOfBus(true, 1) > 0)
    {
        const int index = getChannelIndexInProcessBlockBuffer(true, 1, 0);
        if (index > 0 && index < numChannels)
            side = buffer.getReadPointer(index);
    }

    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
            if (auto bpm = position->getBpm())
                if (static_cast<float>(*bpm) != effect.tempo)
                    effect.tempo = static_cast<float>(*bpm);

    const bool feedInput = effect.meterSpecs.size() >= 2 && effect.meterSpecs[0].useRmsSensor;
    const bool feedOutput = effect.meterSpecs.size() >= 2 && effect.meterSpecs[1].useRmsSensor;
    // A chunk at a time, so the converter computes the filter sums of many
    // frames side by side; the effect still sees every frame in order.
    // A non-finite output tells of a filter state that has overflowed.
    bool overflowed = false;
    if (numSamples > 0)
        afresh = false;
    // A new design fades in from its own frame, between pieces of the chunk.
    for (int start = 0, count = 0; start < numSamples; start += count)
    {
        if (designFade.due())
            adoptWaitingDesign();
        count = designFade.limit(std::min(chunk, numSamples - start));
        for (int i = 0; i < count; ++i)
        {
            const float inL = left[start + i];
            const float inR = right != nullptr ? right[start + i] : inL;
            chunkReceived[i] = {inL, inR};
            chunkFrames[i] = {std::isfinite(inL) ? inL : 0.0f, std::isfinite(inR) ? inR : 0.0f};
        }

        runChunk(chunkFrames, side != nullptr ? side + start : nullptr, count);
        // Without branches per sample, so the check and the copy vectorise.
        int nonFinite = 0;
        for (int i = 0; i < count; ++i)
        {
            const float l = chunkFrames[i].left, r = chunkFrames[i].right;
            const bool finiteLeft = std::isfinite(l), finiteRight = std::isfinite(r);
            nonFinite |= static_cast<int>(!finiteLeft) | static_cast<int>(!finiteRight);
            chunkFrames[i].left = finiteLeft ? l : 0.0f;
            chunkFrames[i].right = finiteRight ? r : 0.0f;
        }
        overflowed = overflowed || nonFinite != 0;
        if (!designFade.steady())
            designFade.apply(chunkFrames, count);
        for (int i = 0; i < count; ++i)
            left[start + i] = chunkFrames[i].left;
        if (right != nullptr)
            for (int i = 0; i < count; ++i)
                right[start + i] = chunkFrames[i].right;
        // The input meter reads what arrived, before it was made finite.
        using Sensor = decltype(effect.inputSensor);
        if (feedInput && feedOutput)
            Sensor::accumulate(effect.inputSensor, chunkReceived, effect.outputSensor, chunkFrames,
                               count);
        else
            for (int i = 0; i < count; ++i)
            {
                if (feedInput)
                    effect.inputSensor.accumulate(chunkReceived[i]);
                if (feedOutput)
                    effect.outputSensor.accumulate(chunkFrames[i]);
            }
    }
    if (overflowed)
        restartFilters();
    inputRms.store(effect.inputSensor.getRms());
    outputRms.store(effect.outputSensor.getRms());
}

void ZelPluginAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    ZelFx::StateDocument::write(parameters.copyState(), destData);
}

void ZelPluginAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    restoreState(data, sizeInBytes);
}

// The parameters report each change to the bridge, which the next block
// applies, and a restored oversampling choice to `oversampling`. Hosts restore
// on the message thread and may read the latency right after, so there the
// choice is designed at once.
//
// The bytes come from a project; an exception through a plug-in's boundary
// ends the host, so one that escapes the restore (out of memory) leaves the
// state as it was.
bool ZelPluginAudioProcessor::restoreState(const void* data, int sizeInBytes)
{
    try
    {
        const auto restored =
            stateDocument.read(data, sizeInBytes > 0 ? static_cast<size_t>(sizeInBytes) : 0);
        if (!restored)
            return false;
        parameters.replaceState(*restored);
    }
    catch (...)
    {
        return false;
    }
    if (juce::MessageManager::existsAndIsCurrentThread())
        designRequestedOversampling();
    return true;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZelPluginAudioProcessor();
}
