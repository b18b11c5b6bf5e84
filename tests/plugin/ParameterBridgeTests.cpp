#include "fx/plugin/ParameterBridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <thread>

namespace
{
using ZelFx::ParameterBridge;

// An effect with a member of every kind and an update() that limits one of
// its knobs itself, as an effect may.
struct Effect : ZelFx::Plugin
{
    float gain = 0.0f;
    float limited = 0.0f;
    bool on = false;
    int32_t index = 0;
    int32_t radio = 0;
    int updates = 0;

    ZelFx::Stereo<float> process(ZelFx::Stereo<float> x) override { return x; }
    void update() override
    {
        ++updates;
        if (limited > 10.0f)
            limited = 10.0f;
    }
};

struct ParameterBridgeTest : ::testing::Test
{
    std::unique_ptr<Effect> effect = std::make_unique<Effect>();
    ParameterBridge bridge;
    size_t gain = bridge.addSlot(effect->gain, -24.0f, 24.0f, 0.0f);
    size_t limited = bridge.addSlot(effect->limited, 0.0f, 100.0f, 0.0f);
    size_t on = bridge.addSlot(effect->on, 0.0f);
    size_t index = bridge.addSlot(effect->index, 0.0f, 5.0f, 0.0f);
    size_t radio = bridge.addRadioGroup(effect->radio);
    size_t choices[3] = {bridge.addRadioChoice(radio, 0.0f), bridge.addRadioChoice(radio, 0.0f),
                         bridge.addRadioChoice(radio, 0.0f)};
};
} // namespace

// A host thread publishes one knob's values while the audio thread applies
// them: the member only moves forward through published values, every apply
// with changes updates once, one without changes not at all, and the last
// value wins. Under ThreadSanitizer any unsynchronised handover is reported.
TEST_F(ParameterBridgeTest, AppliesTheLatestValuePublishedOnAnotherThread)
{
    constexpr int values = 20000;
    std::atomic<bool> done{false};
    std::thread host(
        [&]
        {
            for (int i = 1; i <= values; ++i)
                bridge.publish(gain, static_cast<float>(i) * 0.001f);
            done.store(true);
        });
    int applied = 0;
    float seen = 0.0f;
    while (!done.load())
    {
        if (bridge.apply(*effect))
            ++applied;
        ASSERT_GE(effect->gain, seen);
        seen = effect->gain;
    }
    host.join();
    if (bridge.apply(*effect))
        ++applied;
    EXPECT_EQ(effect->gain, static_cast<float>(values) * 0.001f);
    EXPECT_EQ(effect->updates, applied);
    EXPECT_FALSE(bridge.apply(*effect));
    EXPECT_EQ(effect->updates, applied);
}

// Several values before one apply: the last one, and a single update().
TEST_F(ParameterBridgeTest, SeveralValuesBeforeABlockGiveOneUpdate)
{
    bridge.publish(gain, 1.0f);
    bridge.publish(on, 1.0f);
    bridge.publish(gain, -2.0f);
    EXPECT_TRUE(bridge.apply(*effect));
    EXPECT_EQ(effect->gain, -2.0f);
    EXPECT_TRUE(effect->on);
    EXPECT_EQ(effect->updates, 1);
    EXPECT_FALSE(bridge.apply(*effect));
    EXPECT_EQ(effect->updates, 1);
}

// Values are limited to the range, those that are not finite dropped; a
// switch is on from one half, an index is the nearest whole number.
TEST_F(ParameterBridgeTest, LimitsValuesToTheRangeAndDropsNonFiniteOnes)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float gain, on, index;
        float expectedGain;
        bool expectedOn;
        int32_t expectedIndex;
    } cases[] = {
        {3.5f, 0.6f, 2.4f, 3.5f, true, 2},           {-100.0f, 0.4f, 2.6f, -24.0f, false, 3},
        {100.0f, 7.0f, 9.0f, 24.0f, true, 5},        {std::nanf(""), -1.0f, -3.0f, 24.0f, false, 0},
        {-inf, inf, std::nanf(""), 24.0f, false, 0},
    };
    for (const auto& c : cases)
    {
        bridge.publish(gain, c.gain);
        bridge.publish(on, c.on);
        bridge.publish(index, c.index);
        bridge.apply(*effect);
        EXPECT_EQ(effect->gain, c.expectedGain) << c.gain;
        EXPECT_EQ(effect->on, c.expectedOn) << c.on;
        EXPECT_EQ(effect->index, c.expectedIndex) << c.index;
    }
    const auto updates = effect->updates;
    bridge.publish(gain, std::nanf(""));
    EXPECT_FALSE(bridge.apply(*effect));
    EXPECT_EQ(effect->updates, updates);
}

// A radio group's index is its last choice that is on, 0 with none on.
TEST_F(ParameterBridgeTest, RadioGroupIsItsLastChoiceThatIsOn)
{
    struct Case
    {
        size_t choice;
        float value;
        int32_t expected;
    } cases[] = {{1, 1.0f, 1}, {2, 1.0f, 2}, {0, 1.0f, 2}, {2, 0.0f, 1},
                 {1, 0.0f, 0}, {0, 0.0f, 0}, {2, 1.0f, 2}};
    for (const auto& c : cases)
    {
        bridge.publish(choices[c.choice], c.value);
        EXPECT_TRUE(bridge.apply(*effect));
        EXPECT_EQ(effect->radio, c.expected) << "choice " << c.choice << " " << c.value;
    }
}

// A value the effect's update() gives a knob itself is published back, with a
// count that changes once per such value, until the knob's next host value.
TEST_F(ParameterBridgeTest, TheEffectsOwnValueIsPublishedBackUntilTheNextHostValue)
{
    float value = 0.0f;
    uint32_t change = 0;
    EXPECT_FALSE(bridge.effectOwnValue(limited, value, change));

    bridge.publish(limited, 50.0f);
    bridge.apply(*effect);
    EXPECT_EQ(effect->limited, 10.0f);
    ASSERT_TRUE(bridge.effectOwnValue(limited, value, change));
    EXPECT_EQ(value, 10.0f);
    const uint32_t first = change;
    // Read again with nothing new: the same count, so a reader takes it once.
    bridge.publish(gain, 1.0f);
    bridge.apply(*effect);
    ASSERT_TRUE(bridge.effectOwnValue(limited, value, change));
    EXPECT_EQ(change, first);
    EXPECT_FALSE(bridge.effectOwnValue(gain, value, change));

    // A host value within what the effect keeps is the host's again.
    bridge.publish(limited, 5.0f);
    EXPECT_FALSE(bridge.effectOwnValue(limited, value, change));
    bridge.apply(*effect);
    EXPECT_EQ(effect->limited, 5.0f);
    EXPECT_FALSE(bridge.effectOwnValue(limited, value, change));

    bridge.publish(limited, 60.0f);
    bridge.apply(*effect);
    ASSERT_TRUE(bridge.effectOwnValue(limited, value, change));
    EXPECT_EQ(value, 10.0f);
    EXPECT_NE(change, first);
}

// While playing a knob glides: each step moves it an equal part of the way,
// with an update per step, and the last lands on the value exactly; a value
// published mid-glide glides on from where the knob is; a switch still jumps.
TEST_F(ParameterBridgeTest, KnobsGlideInEqualStepsOntoTheirValue)
{
    bridge.setRate(48000.0f);
    const int steps = 960 / ParameterBridge::stepFrames;
    bridge.publish(gain, 12.0f);
    bridge.publish(on, 1.0f);
    bridge.apply(*effect, true);
    EXPECT_TRUE(effect->on);
    EXPECT_EQ(effect->gain, 0.0f);
    const int updatesBefore = effect->updates;
    for (int step = 1; step <= steps; ++step)
    {
        EXPECT_EQ(bridge.glideFor(*effect, 512), ParameterBridge::stepFrames);
        EXPECT_NEAR(effect->gain, 12.0f * step / steps, 1e-5f) << step;
    }
    EXPECT_EQ(effect->gain, 12.0f);
    EXPECT_EQ(effect->updates, updatesBefore + steps);
    EXPECT_EQ(bridge.glideFor(*effect, 512), 512) << "nothing glides any more";
    EXPECT_EQ(effect->updates, updatesBefore + steps);

    bridge.publish(gain, -12.0f);
    bridge.apply(*effect, true);
    for (int step = 0; step < steps / 2; ++step)
        bridge.glideFor(*effect, ParameterBridge::stepFrames);
    EXPECT_NEAR(effect->gain, 0.0f, 1e-4f);
    bridge.publish(gain, 6.0f);
    bridge.apply(*effect, true);
    bridge.glideFor(*effect, ParameterBridge::stepFrames);
    EXPECT_NEAR(effect->gain, 6.0f / steps, 1e-4f) << "on from where it was";

    // Without gliding (before any sound), a glide under way lands at once.
    bridge.apply(*effect, false);
    EXPECT_EQ(effect->gain, 6.0f);
    EXPECT_EQ(bridge.glideFor(*effect, 100), 100);
}

// A knob whose middle is not the middle of its range glides evenly along its
// skewed travel, so a cut-off spends as long on each part of the knob's turn.
TEST(ParameterBridgeTravel, SkewedKnobsGlideAlongTheirTravel)
{
    Effect effect;
    ParameterBridge bridge;
    float cutoff = 200.0f;
    const size_t slot = bridge.addSlot(cutoff, 20.0f, 22000.0f, 200.0f, 2000.0f);
    bridge.setRate(48000.0f);
    bridge.publish(slot, 22000.0f);
    bridge.apply(effect, true);
    const float skew = std::log(0.5f) / std::log(1980.0f / 21980.0f);
    const float from = std::pow(180.0f / 21980.0f, skew);
    const int steps = 960 / ParameterBridge::stepFrames;
    for (int step = 1; step < steps; ++step)
    {
        bridge.glideFor(effect, ParameterBridge::stepFrames);
        const float along = from + (1.0f - from) * step / steps;
        EXPECT_NEAR(cutoff, 20.0f + 21980.0f * std::pow(along, 1.0f / skew), 0.5f) << step;
    }
    bridge.glideFor(effect, ParameterBridge::stepFrames);
    EXPECT_EQ(cutoff, 22000.0f);
}
