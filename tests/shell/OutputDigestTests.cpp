#include "OutputDigest.h"

#include "PluginProcessor.h"
#include "tests/common/HostParameters.h"
#include "tests/common/Noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

namespace
{

// 64-bit FNV-1a.
struct Digest
{
    uint64_t value = 0xcbf29ce484222325u;

    void add(const void* data, size_t size)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i)
            value = (value ^ bytes[i]) * 0x100000001b3u;
    }

    // A sample by its bit pattern, low byte first, so a zero's sign counts.
    void add(float sample)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &sample, sizeof bits);
        for (int shift = 0; shift < 32; shift += 8)
        {
            const auto byte = static_cast<uint8_t>(bits >> shift);
            add(&byte, 1);
        }
    }
};

std::string hex(uint64_t value)
{
    char text[20];
    std::snprintf(text, sizeof text, "0x%016" PRIx64, value);
    return text;
}

// A fresh processor, set as a host sets it before it first plays: every
// value, the oversampling choice included, is in place when prepare runs.
std::unique_ptr<ZelPluginAudioProcessor> preparedFor(const DigestCase& c, int maxBlock)
{
    auto processor = std::make_unique<ZelPluginAudioProcessor>();
    for (const auto& s : c.settings)
        setHostParameter(*processor, s.id, s.value);
    processor->prepareToPlay(c.rate, maxBlock);
    return processor;
}

// Noise under a loud sine, different in each channel, played in blocks of
// lengths that end on, inside and across the processor's runs of 512 frames.
// The sines, of 997 and 1511 Hz at 48 kHz (twice that at 96 kHz), run by a
// recurrence from the cosine and sine of their step rather than by std::sin,
// whose last bit may differ between C libraries and CPUs.
uint64_t outputDigest(const DigestCase& c)
{
    constexpr int frames = 6000;
    constexpr int lengths[] = {512, 100, 1024, 37};
    constexpr double steps[2][2] = {{0.991496042441687, 0.13013684267905246},
                                    {0.9805033538704977, 0.19650234871040476}};
    auto processor = preparedFor(c, 1024);
    juce::AudioBuffer<float> input(2, frames);
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto hiss = noise(frames, 7u + static_cast<unsigned>(ch));
        double previous = 0.0, current = steps[ch][1];
        for (int i = 0; i < frames; ++i)
        {
            input.setSample(
                ch, i, static_cast<float>(0.9 * previous) + 0.25f * hiss[static_cast<size_t>(i)]);
            const double next = 2.0 * steps[ch][0] * current - previous;
            previous = current;
            current = next;
        }
    }
    juce::AudioBuffer<float> output(2, frames);
    juce::MidiBuffer midi;
    size_t block = 0;
    for (int start = 0; start < frames; ++block)
    {
        const int length = std::min(lengths[block % std::size(lengths)], frames - start);
        juce::AudioBuffer<float> buffer(2, length);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom(ch, 0, input, ch, start, length);
        processor->processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom(ch, start, buffer, ch, 0, length);
        start += length;
    }
    Digest digest;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            digest.add(output.getSample(ch, i));
    return digest.value;
}

juce::MemoryBlock savedState(juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

template <typename Pinned>
const Pinned* pinnedFor(const std::vector<Pinned>& pinned, const std::string& name)
{
    for (const auto& p : pinned)
        if (name == p.name)
            return &p;
    return nullptr;
}

} // namespace

// A failure prints the row that would pin today's output, to compare or paste.
TEST(OutputDigest, EveryCasePlaysItsPinnedSamples)
{
    const auto cases = outputCases();
    EXPECT_EQ(cases.size(), pinnedOutputs.size());
    for (const auto& c : cases)
    {
        const auto digest = outputDigest(c);
        const auto* pinned = pinnedFor(pinnedOutputs, c.name);
        if (pinned == nullptr || pinned->digest != digest)
            ADD_FAILURE() << "{\"" << c.name << "\", " << hex(digest) << "},";
    }
}

TEST(OutputDigest, EveryCaseSavesItsPinnedBytes)
{
    const auto cases = stateCases();
    EXPECT_EQ(cases.size(), pinnedStates.size());
    for (const auto& c : cases)
    {
        const auto bytes = savedState(*preparedFor(c, 512));
        Digest digest;
        digest.add(bytes.getData(), bytes.getSize());
        const auto* pinned = pinnedFor(pinnedStates, c.name);
        if (pinned == nullptr || pinned->size != bytes.getSize() || pinned->digest != digest.value)
            ADD_FAILURE() << "{\"" << c.name << "\", " << bytes.getSize() << ", "
                          << hex(digest.value) << "},";
    }
}

// The saved bytes, restored into a fresh processor, save again to the same bytes.
TEST(OutputDigest, EveryCaseRestoresToTheSameBytes)
{
    for (const auto& c : stateCases())
    {
        const auto bytes = savedState(*preparedFor(c, 512));
        ZelPluginAudioProcessor reopened;
        reopened.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
        EXPECT_EQ(savedState(reopened), bytes) << c.name;
    }
}
