#include "EditorSupport.h"

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

// The editor opened and closed again and again while one thread plays audio
// and another automates every parameter, as a host's automation does. Built
// with ThreadSanitizer this proves that what crosses between the editor and
// the audio side is free of data races.
TEST_F(EditorTest, OpeningAndClosingWhileAudioAndAutomationRunIsRaceFree)
{
    std::atomic<bool> running{true};
    std::atomic<long> blocks{0};
    std::atomic<long> changes{0};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, blockSize);
            juce::MidiBuffer none;
            long n = 0;
            while (running.load())
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample(ch, i, 0.5f * std::sin(0.05f * static_cast<float>(i + n)));
                processor->processBlock(buffer, none);
                ++n;
                ++blocks;
            }
        });
    std::thread automation(
        [&]
        {
            std::mt19937 random(3);
            std::uniform_real_distribution<float> unit(0.0f, 1.0f);
            const auto& all = processor->getParameters();
            while (running.load())
            {
                for (auto* p : all)
                    p->setValueNotifyingHost(unit(random));
                ++changes;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int opened = 0;
    while (std::chrono::steady_clock::now() < end)
    {
        auto& e = open();
        runMessages(25);
        e.timerCallback();
        close();
        ++opened;
    }
    running = false;
    audio.join();
    automation.join();
    EXPECT_GT(opened, 3);
    EXPECT_GT(blocks.load(), 0);
    EXPECT_GT(changes.load(), 0);
}
