/*
 * Drives a processor through the calls a host makes and holds its output, mostly with exact
 * equality, against a bare effect fed the same frames. The fixture starts both with fresh state at
 * 48 kHz, and each processed frame moves that state on, so both sides must play the same frames in
 * the same order for a comparison to mean anything. Blocks are overwritten in place, which is why
 * the tests copy the input before playing it. Tests about a missing sample rate build their own
 * processor, since the fixture's is already prepared.
 */
#include "ProcessorFixture.h"

#include <limits>

namespace
{

using Layout = juce::AudioProcessor::BusesLayout;

Layout layout(juce::AudioChannelSet in, juce::AudioChannelSet side, juce::AudioChannelSet out)
{
    // The order of the add calls sets the bus index: the main input is bus 0 and the side chain
    // bus 1. A disabled set keeps the side-chain bus in the layout but gives it no channels.
    Layout l;
    l.inputBuses.add(in);
    l.inputBuses.add(side);
    l.outputBuses.add(out);
    return l;
}

} // namespace

// Every file's run tests play each vector build this CPU runs.
INSTANTIATE_TEST_SUITE_P(, VectorBuildTest, ::testing::ValuesIn(ZelFx::VectorBuilds::here()),
                         [](const auto& info) { return testNameOf(info.param); });

TEST_F(ProcessorTest, AnswersTheHost)
{
    EXPECT_EQ(processor->getName(), juce::String(ProductEffect::NAME));
    EXPECT_FALSE(processor->acceptsMidi());
    EXPECT_FALSE(processor->producesMidi());
    EXPECT_FALSE(processor->isMidiEffect());
    EXPECT_EQ(processor->getNumPrograms(), 1);
    EXPECT_EQ(processor->getCurrentProgram(), 0);
    EXPECT_EQ(processor->getProgramName(0), "Default");
    EXPECT_TRUE(processor->hasEditor());
    EXPECT_EQ(processor->getTailLengthSeconds(), 0.0);

    // Fatal, since the lines below dereference the buses by index.
    ASSERT_EQ(processor->getBusCount(true), 2);
    ASSERT_EQ(processor->getBusCount(false), 1);
    EXPECT_EQ(processor->getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor->getBus(true, 1)->getName(), "SideChain");
    EXPECT_EQ(processor->getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(processor->getChannelCountOfBus(true, 0), 2);
    EXPECT_EQ(processor->getChannelCountOfBus(true, 1), 1);
    EXPECT_EQ(processor->getChannelCountOfBus(false, 0), 2);
}

TEST_F(ProcessorTest, SupportsMatchingMonoOrStereoMainBusesOnly)
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto surround = juce::AudioChannelSet::create5point1();
    const auto none = juce::AudioChannelSet::disabled();
    // The side chain varies too, so the table shows that only the main buses decide: off, mono and
    // stereo side chains all appear in supported rows, and each refused row has a mono one.
    struct Case
    {
        Layout layout;
        bool supported;
    } cases[] = {
        {layout(stereo, mono, stereo), true},      {layout(mono, mono, mono), true},
        {layout(stereo, none, stereo), true},      {layout(mono, stereo, mono), true},
        {layout(mono, mono, stereo), false},       {layout(stereo, mono, surround), false},
        {layout(surround, mono, surround), false}, {layout(stereo, mono, mono), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(processor->checkBusesLayoutSupported(c.layout), c.supported)
            << c.layout.getMainInputChannelSet().getDescription() << " -> "
            << c.layout.getMainOutputChannelSet().getDescription();
}

// The processor's output is the bare effect's, sample for sample.
TEST_P(VectorBuildTest, RunsTheEffectPerSample)
{
    // One block of 2048 frames, four times the size given to prepareToPlay, so the match must also
    // hold for blocks longer than announced. The right channel runs 17 samples ahead of the left,
    // so swapped channels would show.
    auto buffer = sine(997.0f, 0.8f, 2048);
    const auto input = buffer;
    processor->processBlock(buffer, midi);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto y = reference->process({input.getSample(0, i), input.getSample(1, i)});
        ASSERT_EQ(buffer.getSample(0, i), y.left) << i;
        ASSERT_EQ(buffer.getSample(1, i), y.right) << i;
    }
}

TEST_F(ProcessorTest, NonFiniteInputReachesTheEffectAsSilence)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Frame 10 is bad in both channels, frames 11 and 200 in one only, so the good sample of a
    // half-bad frame must still get through. Comparing to the end of the block also shows that no
    // bad value lingers in the effect's state.
    auto buffer = sine(440.0f, 0.5f, 256);
    buffer.setSample(0, 10, nan);
    buffer.setSample(1, 10, inf);
    buffer.setSample(0, 11, -inf);
    buffer.setSample(1, 200, nan);
    const auto input = buffer;
    processor->processBlock(buffer, midi);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const float l = input.getSample(0, i), r = input.getSample(1, i);
        const auto y =
            reference->process({std::isfinite(l) ? l : 0.0f, std::isfinite(r) ? r : 0.0f});
        ASSERT_EQ(buffer.getSample(0, i), y.left) << i;
        ASSERT_EQ(buffer.getSample(1, i), y.right) << i;
    }
}

TEST_F(ProcessorTest, MonoBlockFeedsTheLeftSampleToBothChannels)
{
    ASSERT_TRUE(processor->setBusesLayout(layout(juce::AudioChannelSet::mono(),
                                                 juce::AudioChannelSet::disabled(),
                                                 juce::AudioChannelSet::mono())));
    auto buffer = sine(300.0f, 0.9f, 512, 1);
    const auto input = buffer;
    // Changing the layout alone does not move this flag; the next block does.
    EXPECT_FALSE(processor->editorPort().monoInput());
    processor->processBlock(buffer, midi);
    EXPECT_TRUE(processor->editorPort().monoInput());
    EXPECT_TRUE(ProcessorInside::effect(*processor).uiDirty);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const float x = input.getSample(0, i);
        ASSERT_EQ(buffer.getSample(0, i), reference->process({x, x}).left) << i;
    }

    // Cleared by hand so that a second block in the same layout would reveal a repeated flag. That
    // block plays the first one's output, which is harmless as only the flag is checked.
    ProcessorInside::effect(*processor).uiDirty = false;
    processor->processBlock(buffer, midi);
    EXPECT_FALSE(ProcessorInside::effect(*processor).uiDirty)
        << "the layout change is flagged once";
}

// With a mono main bus the buffer's second channel belongs to the side chain:
// it is read as the side-chain signal, never processed or overwritten as audio.
TEST_F(ProcessorTest, SideChainOfAMonoBusIsNotTakenForTheRightChannel)
{
    ASSERT_TRUE(processor->setBusesLayout(layout(juce::AudioChannelSet::mono(),
                                                 juce::AudioChannelSet::mono(),
                                                 juce::AudioChannelSet::mono())));
    // Channel 0 is the mono main bus and channel 1 the mono side chain. The side chain gets a
    // rising ramp, so each frame has its own value and the check below can tell that the last one,
    // at index 255, is the one held after the block.
    juce::AudioBuffer<float> buffer(2, 256);
    const auto audio = sine(500.0f, 0.7f, 256, 1);
    buffer.copyFrom(0, 0, audio, 0, 0, 256);
    for (int i = 0; i < 256; ++i)
        buffer.setSample(1, i, 0.25f + 0.001f * static_cast<float>(i));
    const auto input = buffer;
    processor->processBlock(buffer, midi);

    EXPECT_TRUE(processor->editorPort().monoInput());
    EXPECT_EQ(ProcessorInside::effect(*processor).sidechainSample, input.getSample(1, 255));
    for (int i = 0; i < 256; ++i)
    {
        const float x = input.getSample(0, i);
        ASSERT_EQ(buffer.getSample(0, i), reference->process({x, x}).left) << i;
        ASSERT_EQ(buffer.getSample(1, i), input.getSample(1, i)) << i;
    }
}

TEST_F(ProcessorTest, StereoBlockReadsTheSideChainChannel)
{
    // In the default layout the main bus takes channels 0 and 1, which puts the side chain at
    // index 2. The ramp's steps of 1/64 are exact in a float, so the last value can be compared
    // with 63/64 directly.
    juce::AudioBuffer<float> buffer(3, 64);
    buffer.clear();
    for (int i = 0; i < 64; ++i)
        buffer.setSample(2, i, static_cast<float>(i) / 64.0f);
    processor->processBlock(buffer, midi);
    EXPECT_FALSE(processor->editorPort().monoInput());
    EXPECT_EQ(ProcessorInside::effect(*processor).sidechainSample, 63.0f / 64.0f);
}

// Preparing again at the same rate, or at rate 0, must not reset the effect:
// the filter states carry on as if nothing had happened.
TEST_F(ProcessorTest, RepeatedOrZeroRatePrepareKeepsTheEffectState)
{
    // Each round plays a block, prepares again and plays the same block once more. Had the second
    // prepare reset the effect, the second block would start from empty filters and part from the
    // uninterrupted reference.
    for (double again : {rate, 0.0})
    {
        auto first = sine(3000.0f, 0.9f, 300);
        processor->processBlock(first, midi);
        processor->prepareToPlay(again, 512);
        auto second = sine(3000.0f, 0.9f, 300);
        const auto input = second;
        processor->processBlock(second, midi);

        auto carried = std::make_unique<ProductEffect>();
        carried->finishSpecs();
        carried->reset(static_cast<float>(rate));
        // The reference plays the same 300 frames twice, as `first` and `second` began with equal
        // samples. The first pass only builds up its state; the comparison starts with the second.
        for (int block = 0; block < 2; ++block)
            for (int i = 0; i < 300; ++i)
            {
                const auto y = carried->process({input.getSample(0, i), input.getSample(1, i)});
                if (block == 1)
                {
                    ASSERT_EQ(second.getSample(0, i), y.left) << again << " " << i;
                }
            }
        // A new processor for the next round, so that it too starts from cleared state like its
        // new reference.
        processor = std::make_unique<ZelPluginAudioProcessor>();
        processor->prepareToPlay(rate, 512);
    }
    EXPECT_EQ(ProcessorInside::sampleRate(*processor), 48000.0f);
    // A rate that really differs must get through, to the processor and to its effect.
    processor->prepareToPlay(96000.0, 512);
    EXPECT_EQ(ProcessorInside::sampleRate(*processor), 96000.0f);
    EXPECT_EQ(ProcessorInside::effect(*processor).sampleRate, 96000.0f);
}

TEST_F(ProcessorTest, PrepareBeforeTheFirstCallLeavesTheRateUnset)
{
    auto fresh = std::make_unique<ZelPluginAudioProcessor>();
    EXPECT_EQ(ProcessorInside::sampleRate(*fresh), 0.0f);
    fresh->prepareToPlay(0.0, 512);
    EXPECT_EQ(ProcessorInside::sampleRate(*fresh), 0.0f);
}

// A block played before any effective prepare has no rate to run the effect at:
// it comes out silent.
TEST_F(ProcessorTest, BlockBeforeAnyPrepareIsSilent)
{
    auto fresh = std::make_unique<ZelPluginAudioProcessor>();
    fresh->prepareToPlay(0.0, 512);
    // The tone is audible going in, so a magnitude of zero over all channels shows that the block
    // was cleared and not passed through.
    auto buffer = sine(1000.0f, 0.5f, 512);
    fresh->processBlock(buffer, midi);
    EXPECT_EQ(buffer.getMagnitude(0, 512), 0.0f);
}

// Host automation, a host's own parameter view or a headless render change the
// effect with no editor open.
TEST_F(ProcessorTest, HostParameterChangesReachTheEffect)
{
    auto& effect = ProcessorInside::effect(*processor);
    for (auto& spec : effect.knobSpecs)
    {
        const auto id = juce::String(ZelFx::plainId(spec.name));
        // A quarter of the way up the range: a knob from 0 to 10 would get 2.5.
        const float target = spec.min + 0.25f * (spec.max - spec.min);
        set(id, target);
        flush();
        // The effect must hold what the host reads back, almost exactly. The target itself gets a
        // wider margin, as the parameter may round it to its step.
        EXPECT_NEAR(*spec.value, get(id), 1e-6f) << id;
        EXPECT_NEAR(*spec.value, target, 0.01f) << id;
    }
    for (auto& spec : effect.toggleSpecs)
    {
        const auto id = juce::String(ZelFx::plainId(spec.name));
        // Each switch is flipped and then put back, so the next one is tested with the others at
        // their starting positions and Bypass is off again before the check below.
        const bool before = *spec.value;
        set(id, before ? 0.0f : 1.0f);
        flush();
        EXPECT_EQ(*spec.value, !before) << id;
        set(id, before ? 1.0f : 0.0f);
        flush();
    }

    // update() ran: the output follows the new setting.
    set("Bypass", 1.0f);
    // No flush is needed after setting Bypass: the block applies pending changes before its first
    // frame, so even that frame must equal the input.
    auto buffer = sine(1000.0f, 0.9f, 128);
    const auto input = buffer;
    processor->processBlock(buffer, midi);
    expectSame(buffer, input);
}

TEST_F(ProcessorTest, HostBypassIsTheEffectsBypassParameter)
{
    auto* bypass = processor->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    EXPECT_EQ(bypass->getName(32), "Bypass");
    // The same object, not just the same name, so a host that moves its bypass control moves the
    // effect's own parameter.
    EXPECT_EQ(bypass, &parameter("Bypass"));

    // A host that calls the bypassed callback gets the input back, bit for bit,
    // and the effect's own switch is left as it was.
    for (auto& spec : ProcessorInside::effect(*processor).knobSpecs)
        set(juce::String(ZelFx::plainId(spec.name)), spec.max);
    // With the knobs at their maximum, a block that went through the effect by mistake is unlikely
    // to come out equal to its input.
    auto buffer = sine(1000.0f, 0.9f, 512);
    const auto input = buffer;
    processor->processBlockBypassed(buffer, midi);
    expectSame(buffer, input);
    EXPECT_EQ(get("Bypass"), 0.0f);
}
