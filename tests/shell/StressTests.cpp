#include "ProcessorFixture.h"

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

// One thread plays blocks while another turns every knob and restores saved
// states, as a host's automation and project loading do. Built with
// ThreadSanitizer this proves the handoff into the effect is free of races.
TEST_F(ProcessorTest, ParameterChangesAndRestoresDuringPlaybackAreRaceFree)
{
    std::vector<juce::MemoryBlock> saved;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto turnEverything = [&]
    {
        for (auto* p : processor->getParameters())
            p->setValueNotifyingHost(unit(random));
    };
    for (int i = 0; i < 4; ++i)
    {
        turnEverything();
        saved.push_back(state());
    }

    std::atomic<bool> running{true};
    std::atomic<long> blocks{0};
    std::atomic<bool> allFinite{true};
    std::thread audio(
        [&]
        {
            auto buffer = sine(2500.0f, 1.0f, 512);
            const auto input = buffer;
            juce::MidiBuffer none;
            while (running.load())
            {
                buffer.makeCopyOf(input, true);
                processor->processBlock(buffer, none);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 512; ++i)
                        if (!std::isfinite(buffer.getSample(ch, i)))
                            allFinite = false;
                ++blocks;
            }
        });

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    long changes = 0;
    while (std::chrono::steady_clock::now() < end)
    {
        turnEverything();
        // The message thread's timer designs the oversampling choices.
        runTimer();
        if (++changes % 16 == 0)
        {
            const auto& block = saved[static_cast<size_t>(changes / 16) % saved.size()];
            processor->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
            state();
        }
    }
    running = false;
    audio.join();

    EXPECT_TRUE(allFinite);
    EXPECT_GT(blocks.load(), 0);
    EXPECT_GT(changes, 16);

    // Once the writer has stopped, the knobs land exactly where the
    // parameters are.
    glideOut();
    for (const auto& spec : ProcessorInside::effect(*processor).knobSpecs)
        EXPECT_EQ(*spec.value, get(juce::String(ZelFx::plainId(spec.name)))) << spec.name;
    for (const auto& spec : ProcessorInside::effect(*processor).toggleSpecs)
        EXPECT_EQ(*spec.value, get(juce::String(ZelFx::plainId(spec.name))) >= 0.5f) << spec.name;
}
