#include "PluginProcessor.h"
#include "JuceProductName.h"
#include "StateDocument.h"

#include "fx/plugin/HostParameters.h"

#include "PluginEditor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <locale>
#include <optional>

// The audio loop, with everything it calls inlined, is built for x86-64-v3
// (hardware fused multiply-add, AVX2) and for the x86-64 baseline; the
// processor plays the one `audioLoop` names. ThreadSanitizer builds, whose
// tests are about threads, keep one version, as do other processors.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(ZELFX_ONE_TARGET)
#define ZELFX_WIDE_LOOP 1
#endif

namespace
{

using Kind = ZelFx::ParameterBridge::Kind;

} // namespace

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
    return std::make_unique<juce::AudioParameterChoice>(parameterId, id, texts,
                                                        p.options->defaultIndex);
}

Kind bridgeKind(ZelFx::HostParameter::Kind kind)
{
    switch (kind)
    {
    case ZelFx::HostParameter::Kind::Bool:
        return Kind::Bool;
    case ZelFx::HostParameter::Kind::Index:
        return Kind::Index;
    case ZelFx::HostParameter::Kind::RadioChoice:
        return Kind::RadioChoice;
    case ZelFx::HostParameter::Kind::Float:
        break;
    }
    return Kind::Float;
}

// A restored value as a number, or nothing when the text is not one. Read
// without regard to the C library's locale: hosts may set the user's, where
// the decimal mark may be a comma and "2.0" would stop at the point.
std::optional<double> numberOf(const juce::var& value)
{
    if (value.isString())
    {
        const auto text = value.toString().toStdString();
        const char* end = text.data() + text.size();
        double parsed = 0.0;
        const auto [stop, error] = std::from_chars(text.data(), end, parsed);
        if (error != std::errc() || stop != end)
            return std::nullopt;
        return parsed;
    }
    if (value.isDouble() || value.isInt() || value.isInt64() || value.isBool())
        return static_cast<double>(value);
    return std::nullopt;
}

// What a switch or a choice plays of a value in its range: the parameter
// snaps it to a step, and a switch is on from one half.
double plainSwitchOrChoice(const juce::RangedAudioParameter& parameter, double value)
{
    const float played =
        parameter.convertFrom0to1(parameter.convertTo0to1(static_cast<float>(value)));
    if (dynamic_cast<const juce::AudioParameterBool*>(&parameter) != nullptr)
        return played >= 0.5f ? 1.0 : 0.0;
    return played;
}

// JUCE writes numbers through a stream in C++'s global locale, which a host
// may have set to the user's: 2500.5 would be saved as "2.500,5".
bool globalLocaleWritesPlainNumbers()
{
    const auto& punctuation = std::use_facet<std::numpunct<char>>(std::locale());
    return punctuation.decimal_point() == '.' && punctuation.grouping().empty();
}

// Gives each entry's numbers as text in the shortest form that reads back the same.
void writeNumbersAsPlainText(juce::ValueTree& state)
{
    for (auto entry : state)
        for (int i = 0; i < entry.getNumProperties(); ++i)
        {
            const auto name = entry.getPropertyName(i);
            const auto& value = entry.getProperty(name);
            if (!value.isDouble())
                continue;
            char text[32];
            const auto written =
                std::to_chars(std::begin(text), std::end(text), static_cast<double>(value));
            entry.setProperty(name, juce::String(text, static_cast<size_t>(written.ptr - text)),
                              nullptr);
        }
}

} // namespace

ZelPluginAudioProcessor::ZelPluginAudioProcessor()
    : juce::AudioProcessor(makeBuses()), settingSpecs(makeSettingSpecs()),
      parameters(*this, nullptr, juce::Identifier(ProductEffect::NAME), createParameterLayout())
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

// A radio's switches take consecutive slots, which then become its group.
void ZelPluginAudioProcessor::bindParameters()
{
    slotOfParameter.assign(static_cast<size_t>(getParameters().size()), -1);
    std::vector<size_t> radioSlots;
    ZelFx::forEachHostParameter(
        effect, settingSpecs,
        [&](const ZelFx::HostParameter& p)
        {
            auto* parameter = parameters.getParameter(juce::String::fromUTF8(p.id.c_str()));
            if (parameter != nullptr && p.member != nullptr)
            {
                const auto& range = parameter->getNormalisableRange();
                const float current = parameter->convertFrom0to1(parameter->getValue());
                const auto slot =
                    bridge.addSlot(bridgeKind(p.kind), p.member, range.start, range.end, current);
                slotOfParameter[static_cast<size_t>(parameter->getParameterIndex())] =
                    static_cast<int>(slot);
                if (p.kind == ZelFx::HostParameter::Kind::RadioChoice)
                    radioSlots.push_back(slot);
            }
            if (p.kind == ZelFx::HostParameter::Kind::RadioChoice &&
                p.choice + 1 == p.options->options.size())
            {
                bridge.addRadioGroup(static_cast<int32_t*>(p.member), radioSlots);
                radioSlots.clear();
            }
        });
    for (auto* parameter : getParameters())
        parameter->addListener(this);
}

// Any thread: host automation, the editor's attachments, a state restore.
void ZelPluginAudioProcessor::parameterValueChanged(int parameterIndex, float newValue)
{
    if (announcingThread.load() == juce::Thread::getCurrentThreadId())
        return;
    if (oversamplingParameter != nullptr &&
        parameterIndex == oversamplingParameter->getParameterIndex())
    {
        const auto* choice = static_cast<juce::AudioParameterChoice*>(oversamplingParameter);
        hostChoice.store(juce::roundToInt(choice->convertFrom0to1(newValue)) + 1);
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
    return new ZelPluginAudioProcessorEditor(*this);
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
    // The LV2 wrapper prepares once, right after it has made this processor.
    announceParametersToLv2Host();
    if (sampleRate == 0.0 || !effect.specsReady)
        return;
    // Processing is stopped here, so this thread may act as the audio thread:
    // at a new rate it applies pending values before it designs, and it adopts
    // the newest design, its own or one posted since the last block.
    if (sampleRate != static_cast<double>(currentSampleRate))
    {
        bridge.apply(effect);
        currentSampleRate = static_cast<float>(sampleRate);
        designRate.store(currentSampleRate);
        // The host's pending choice, if any; 0 keeps the current one.
        updateOversampling(hostChoice.exchange(0));
        effect.inputSensor.reset(currentSampleRate);
        effect.outputSensor.reset(currentSampleRate);
    }
    else
        designHostChoice();
    if (const auto* design = designs.take())
        adoptDesign(*design);
    // The host reads the latency once prepared, before any block: a restored
    // choice has to show in it already.
    reportLatency();
}

// Works around JUCE 7.0.5's LV2 wrapper, which sends the host a parameter's
// value only when the parameter reports a change: after instantiation, and
// after a restore for every value the restore left as it was, the host never
// hears the value and shows 0. Each parameter reports its value, unchanged,
// and the wrapper sends them all with the next block.
void ZelPluginAudioProcessor::announceParametersToLv2Host()
{
    if (wrapperType != wrapperType_LV2)
        return;
    announcingThread.store(juce::Thread::getCurrentThreadId());
    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners(parameter->getValue());
    announcingThread.store(nullptr);
}

void ZelPluginAudioProcessor::updateOversampling(int choice)
{
    const std::lock_guard<std::mutex> lock(designLock);
    if (choice != 0)
        requestedChoice.store(choice);
    designs.post(ZelFx::Src::designFor(requestedChoice.load(), designRate.load()));
}

// A choice that is already in place needs no new design, which would only
// clear the histories: the editor and the state restore apply their choice
// themselves and the parameter then repeats it.
void ZelPluginAudioProcessor::designHostChoice()
{
    const int choice = hostChoice.exchange(0);
    if (choice != 0 && choice != requestedChoice.load())
        updateOversampling(choice);
}

void ZelPluginAudioProcessor::timerCallback()
{
    designHostChoice();
}

void ZelPluginAudioProcessor::adoptDesign(const ZelFx::Src::Design& design) noexcept
{
    oversampler.adopt(design);
    effect.reset(design.highRate);
}

// The audio thread's first steps: values and designs that other threads have
// handed over are taken in before any sample is processed.
void ZelPluginAudioProcessor::beginBlock() noexcept
{
    bridge.apply(effect);
    if (const auto* design = designs.take())
        adoptDesign(*design);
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

void ZelPluginAudioProcessor::reportLatency()
{
    const auto& design = oversampler.design;
    const uint64_t latency = design.bypass
                                 ? effect.latency
                                 : static_cast<uint64_t>(design.tapsPerPhase) +
                                       effect.latency / static_cast<uint64_t>(design.factor) - 2;
    if (static_cast<int>(latency) != getLatencySamples())
        setLatencySamples(static_cast<int>(latency));
}

void ZelPluginAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    beginBlock();
    run(buffer);
}

// Hosts that bypass through their own switch get the effect's bypass, on the
// normal path, so the reported latency stays true.
void ZelPluginAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer,
                                                   juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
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
    const auto runEffect = [this](int, ZelFx::Stereo<float>* run, int n)
    { effect.processFrames(run, n); };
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
    // The setting cannot make a CPU run instructions it lacks.
    if (audioLoop == wide && runsWideLoop())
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
    if (right == nullptr && !monoInput.exchange(true))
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

    reportLatency();

    const bool feedInput = effect.meterSpecs.size() >= 2 && effect.meterSpecs[0].useRmsSensor;
    const bool feedOutput = effect.meterSpecs.size() >= 2 && effect.meterSpecs[1].useRmsSensor;
    // A chunk at a time, so the converter computes the filter sums of many
    // frames side by side; the effect still sees every frame in order.
    // A non-finite output tells of a filter state that has overflowed.
    bool overflowed = false;
    for (int start = 0; start < numSamples; start += chunk)
    {
        const int count = std::min(chunk, numSamples - start);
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
    auto state = parameters.copyState();
    if (!globalLocaleWritesPlainNumbers())
        writeNumbersAsPlainText(state);
    if (const auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

// Of a document, only what our saves hold reaches the value tree: the
// entries named PARAM, each with its id and value as text. Everything else
// (the root's attributes, other elements, other attributes, JUCE's typed
// "base64:" attributes, whose claimed size JUCE would allocate) is dropped.
juce::ValueTree ZelPluginAudioProcessor::ownEntriesOf(const juce::XmlElement& document) const
{
    juce::ValueTree restored(parameters.state.getType());
    for (const auto* element : document.getChildIterator())
    {
        if (!element->hasTagName("PARAM"))
            continue;
        const auto id = element->getStringAttribute("id");
        if (parameters.getParameter(id) == nullptr)
            continue;
        juce::ValueTree entry("PARAM");
        entry.setProperty("id", id, nullptr);
        if (element->hasAttribute("value"))
            entry.setProperty("value", element->getStringAttribute("value"), nullptr);
        restored.appendChild(entry, nullptr);
    }
    return restored;
}

// JUCE gives a parameter the value of every entry whose id names it, in order,
// so each parameter is left with one entry, where its first one was, or
// appended when there is none: the last entry holding a finite number wins,
// limited to the range, and a switch or a choice as the value it plays; with
// none, the parameter keeps its current value.
void ZelPluginAudioProcessor::mergeCurrentValues(juce::ValueTree& restored)
{
    const auto& all = getParameters();
    std::vector<juce::ValueTree> children;
    std::vector<int> entryOf(static_cast<size_t>(all.size()), -1);
    std::vector<std::optional<double>> chosen(static_cast<size_t>(all.size()));
    for (const auto& child : restored)
    {
        const auto* parameter = parameters.getParameter(child.getProperty("id").toString());
        const auto index = static_cast<size_t>(parameter->getParameterIndex());
        const auto number = numberOf(child.getProperty("value"));
        if (number && std::isfinite(*number))
            chosen[index] = *number;
        if (entryOf[index] < 0)
        {
            entryOf[index] = static_cast<int>(children.size());
            children.push_back(child);
        }
    }
    restored.removeAllChildren(nullptr);
    for (const auto& child : children)
        restored.appendChild(child, nullptr);

    for (auto* base : all)
    {
        auto* parameter = static_cast<juce::RangedAudioParameter*>(base);
        const auto index = static_cast<size_t>(parameter->getParameterIndex());
        const auto& range = parameter->getNormalisableRange();
        const double current = parameter->convertFrom0to1(parameter->getValue());
        auto entry = entryOf[index] >= 0 ? children[static_cast<size_t>(entryOf[index])]
                                         : juce::ValueTree("PARAM");
        if (entryOf[index] < 0)
        {
            entry.setProperty("id", parameter->getParameterID(), nullptr);
            restored.appendChild(entry, nullptr);
        }
        double value =
            chosen[index] ? juce::jlimit<double>(range.start, range.end, *chosen[index]) : current;
        // A switch at 0.4 plays off and a choice at 1.5 plays its third item;
        // the next save says so, and reads back to the same bytes.
        if (dynamic_cast<juce::AudioParameterFloat*>(parameter) == nullptr)
            value = plainSwitchOrChoice(*parameter, value);
        entry.setProperty("value", value, nullptr);
    }
}

void ZelPluginAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // The bytes come from a project; an exception through a plug-in's
    // boundary ends the host, so one that escapes the restore (out of memory)
    // leaves the state as it was.
    try
    {
        restoreState(data, sizeInBytes);
    }
    catch (...)
    {
    }
}

void ZelPluginAudioProcessor::restoreState(const void* data, int sizeInBytes)
{
    const auto xml =
        ZelFx::readStateDocument(data, sizeInBytes > 0 ? static_cast<size_t>(sizeInBytes) : 0);
    if (xml == nullptr)
        return;
    if (!xml->getTagName().equalsIgnoreCase(parameters.state.getType().toString()))
        return;
    auto restored = ownEntriesOf(*xml);
    const bool holdsOversampling = restored.getChildWithProperty("id", "Oversampling").isValid();
    mergeCurrentValues(restored);
    // The parameters report each change to the bridge, which the next block
    // applies; a restored oversampling choice is designed here, on this thread.
    parameters.replaceState(restored);
    if (holdsOversampling && oversamplingParameter != nullptr)
    {
        const auto* choice = static_cast<juce::AudioParameterChoice*>(oversamplingParameter);
        updateOversampling(choice->getIndex() + 1);
    }
    announceParametersToLv2Host();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZelPluginAudioProcessor();
}
