#include "ProcessorFixture.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

// A setting changed at one sample while a sine plays, against two processors
// that hold the old and the new setting throughout: up to the change the
// output is the old setting's bit for bit; across it no peak rises more than
// 1 dB over the louder of the two and no step between samples is more than
// 30 % steeper than the steeper of the two; 300 ms on it is the new setting's
// within a thousandth of its peak.
namespace
{

struct Change
{
    const char* product;
    const char* what;
    std::vector<std::pair<const char*, float>> held;
    const char* id;
    float from;
    float to;
    float frequency;
    float amplitude;
    bool atPeak;
};

// Hard's level is loudest where the drive meets the curve's knee (+12 dB for
// a quarter of full scale), so its rows stay on one side of it.
// clang-format off
const Change changes[] = {
    {"Pelamo", "tilt -10 to +10", {}, "Tilt", -10.0f, 10.0f, 100.0f, 0.25f, false},
    {"Pelamo", "tilt -10 to +10", {}, "Tilt", -10.0f, 10.0f, 100.0f, 0.25f, true},
    {"Pelamo", "tilt 0 to +10", {}, "Tilt", 0.0f, 10.0f, 1000.0f, 0.25f, true},
    {"Pelamo", "tilt +10 to -10", {}, "Tilt", 10.0f, -10.0f, 1000.0f, 0.25f, false},
    {"Pelamo", "bypass off", {{"Tilt", 10.0f}}, "Bypass", 1.0f, 0.0f, 100.0f, 0.25f, true},
    {"Pelamo", "bypass on", {{"Tilt", 10.0f}}, "Bypass", 0.0f, 1.0f, 1000.0f, 0.25f, false},
    {"Pelamo", "oversampling on", {{"Tilt", 6.0f}}, "Oversampling", 0.0f, 2.0f, 1000.0f, 0.25f, true},
    {"Pelamo", "oversampling off", {{"Tilt", -6.0f}}, "Oversampling", 2.0f, 0.0f, 100.0f, 0.25f, false},
    {"Ruvex", "drive +12 to 0", {{"rb:Mode:Hard", 1.0f}}, "Drive", 12.0f, 0.0f, 100.0f, 0.25f, true},
    {"Ruvex", "drive +24 to +12", {{"rb:Mode:Hard", 1.0f}}, "Drive", 24.0f, 12.0f, 100.0f, 0.25f, true},
    {"Ruvex", "drive 0 to +12", {}, "Drive", 0.0f, 12.0f, 100.0f, 0.1f, true},
    {"Ruvex", "low-pass 200 Hz to 22 kHz", {}, "LPF", 200.0f, 22000.0f, 100.0f, 0.5f, false},
    {"Ruvex", "bypass off", {{"LPF", 200.0f}}, "Bypass", 1.0f, 0.0f, 100.0f, 0.5f, true},
    {"Ruvex", "oversampling on", {{"rb:Mode:Hard", 1.0f}, {"Drive", 12.0f}}, "Oversampling", 0.0f, 3.0f, 100.0f, 0.5f, true},
    {"Ruvex", "oversampling off", {}, "Oversampling", 1.0f, 0.0f, 1000.0f, 0.5f, true},
};
// clang-format on

struct ChangesWhilePlayingTest : ProcessorTest
{
    static constexpr int changeAt = 24576;
    static constexpr int settledAfter = static_cast<int>(0.3 * rate);
    static constexpr int length = changeAt + settledAfter + 4800;

    // A processor that holds `settings` from its first sample.
    static std::unique_ptr<ZelPluginAudioProcessor>
    holding(const std::vector<std::pair<const char*, float>>& settings)
    {
        auto p = std::make_unique<ZelPluginAudioProcessor>();
        for (const auto& [id, value] : settings)
            setHostParameter(*p, id, value);
        p->prepareToPlay(rate, 512);
        return p;
    }

    // The sine, at a zero crossing or at a peak on the change's sample.
    static std::vector<float> tone(const Change& c)
    {
        std::vector<float> x(length);
        const double phase = c.atPeak ? juce::MathConstants<double>::halfPi : 0.0;
        for (int i = 0; i < length; ++i)
            x[static_cast<size_t>(i)] =
                c.amplitude * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi *
                                                              c.frequency * (i - changeAt) / rate +
                                                          phase));
        return x;
    }

    // Plays the tone on both channels in blocks of `block`; `before` runs
    // ahead of the block that starts at `changeAt`. Returns the left channel
    // and then the right.
    static std::vector<float> play(ZelPluginAudioProcessor& p, const std::vector<float>& x,
                                   int block, const std::function<void()>& before = {})
    {
        std::vector<float> y(2 * x.size());
        juce::MidiBuffer none;
        for (int start = 0; start < length; start += block)
        {
            if (start == changeAt && before)
                before();
            const int n = std::min(block, length - start);
            juce::AudioBuffer<float> buffer(2, n);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom(ch, 0, x.data() + start, n);
            p.processBlock(buffer, none);
            for (int ch = 0; ch < 2; ++ch)
                std::copy(buffer.getReadPointer(ch), buffer.getReadPointer(ch) + n,
                          y.begin() + ch * length + start);
        }
        return y;
    }

    static float peakOf(const std::vector<float>& y, int ch, int from, int to)
    {
        float peak = 0.0f;
        for (int i = from; i < to; ++i)
            peak = std::max(peak, std::abs(y[static_cast<size_t>(ch * length + i)]));
        return peak;
    }

    static float steepestOf(const std::vector<float>& y, int ch, int from, int to)
    {
        float steepest = 0.0f;
        for (int i = from; i < to; ++i)
        {
            const auto at = static_cast<size_t>(ch * length + i);
            steepest = std::max(steepest, std::abs(y[at] - y[at - 1]));
        }
        return steepest;
    }
};

TEST_F(ChangesWhilePlayingTest, ChangesMoveWithoutAClick)
{
    for (const auto& c : changes)
    {
        if (std::string(c.product) != ProductEffect::NAME)
            continue;
        for (const int block : {64, 512})
        {
            SCOPED_TRACE(testing::Message() << c.what << " at " << c.frequency << " Hz, "
                                            << (c.atPeak ? "at a peak" : "at a zero crossing")
                                            << ", blocks of " << block);
            auto old = c.held, now = c.held;
            old.emplace_back(c.id, c.from);
            now.emplace_back(c.id, c.to);
            const auto x = tone(c);
            auto moving = holding(old);
            const auto moved = play(*moving, x, block,
                                    [&]
                                    {
                                        setHostParameter(*moving, c.id, c.to);
                                        ProcessorInside::runTimer(*moving);
                                    });
            const auto before = play(*holding(old), x, block);
            const auto after = play(*holding(now), x, block);

            const int settled = changeAt + settledAfter;
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto start = moved.begin() + ch * length;
                EXPECT_TRUE(std::equal(start, start + changeAt, before.begin() + ch * length,
                                       [](float a, float b)
                                       { return std::memcmp(&a, &b, sizeof a) == 0; }))
                    << "the old setting plays up to the change, channel " << ch;
                const float louder = std::max(peakOf(before, ch, changeAt, settled),
                                              peakOf(after, ch, changeAt, settled));
                EXPECT_LE(peakOf(moved, ch, changeAt, settled), louder * 1.122f)
                    << "peak, channel " << ch;
                const float steeper = std::max(steepestOf(before, ch, changeAt, settled),
                                               steepestOf(after, ch, changeAt, settled));
                EXPECT_LE(steepestOf(moved, ch, changeAt, settled), steeper * 1.3f)
                    << "step, channel " << ch;
                const float tolerance = 1e-3f * peakOf(after, ch, settled, length);
                float worst = 0.0f;
                for (int i = settled; i < length; ++i)
                {
                    const auto at = static_cast<size_t>(ch * length + i);
                    worst = std::max(worst, std::abs(moved[at] - after[at]));
                }
                EXPECT_LE(worst, tolerance) << "300 ms on, channel " << ch;
            }
        }
    }
}

} // namespace
