/*
 * Plays blocks on a second thread while the test's own thread, acting as the message thread,
 * changes parameters and runs the timer. Allocations and locks are counted for the playing thread
 * and read once it has been joined.
 */
#include "ProcessorFixture.h"
#include "tests/common/RealtimeCalls.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>
#include <thread>

namespace
{

// Records the thread on which the host hears of each new latency.
struct LatencyWatch : juce::AudioProcessorListener
{
    std::atomic<int> changes{0};
    std::atomic<int> elsewhere{0};
    // Taken at construction, so the watch must be created on the thread that acts as the message
    // thread.
    juce::Thread::ThreadID messageThread = juce::Thread::getCurrentThreadId();

    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (!details.latencyChanged)
            return;
        ++changes;
        if (juce::Thread::getCurrentThreadId() != messageThread)
            ++elsewhere;
    }
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
};

} // namespace

// While the message thread moves every oversampling choice and every other
// parameter, the audio thread's blocks allocate nothing and take no lock,
// and each new latency reaches the host from the message thread.
TEST_F(ProcessorTest, AudioThreadNeitherAllocatesNorLocksWhileChoicesChange)
{
#if !ZELFX_COUNTS_REALTIME_CALLS
    GTEST_SKIP() << "the sanitizer's own allocator and locks stand in front of the counters";
#endif
    // Without proof that the counter reacts, the zeros expected at the end would mean nothing.
    ASSERT_EQ(countedProbeAllocations(), 1);

    LatencyWatch watch;
    processor->addListener(&watch);
    std::atomic<bool> running{true};
    std::atomic<long> blocks{0};
    std::thread audio(
        [&]
        {
            auto buffer = sine(1500.0f, 0.8f, 512);
            juce::MidiBuffer none;
            // Played before the thread is marked, so one-time set-up in a first block is not
            // counted.
            processor->processBlock(buffer, none);
            onAudioThread = true;
            while (running.load())
            {
                processor->processBlock(buffer, none);
                ++blocks;
            }
            onAudioThread = false;
        });

    auto& oversampling = parameter("Oversampling");
    for (int round = 0; round < 40; ++round)
    {
        oversampling.setValueNotifyingHost(
            oversampling.convertTo0to1(static_cast<float>(round % 4)));
        for (auto* p : processor->getParameters())
            if (p != &oversampling)
                p->setValueNotifyingHost(
                    static_cast<float>((round * 7 + p->getParameterIndex()) % 10) / 9.0f);
        runTimer();
        // The first of the three blocks may have begun before the timer ran; the other two start
        // after it and can take up its work.
        const long seen = blocks.load();
        while (blocks.load() < seen + 3)
            std::this_thread::yield();
    }
    running = false;
    audio.join();
    processor->removeListener(&watch);

    EXPECT_EQ(audioAllocations.load(), 0);
    EXPECT_EQ(audioLocks.load(), 0);
    // Rounds cycle through choices 0, 1, 2, 3 from the default 0. Going 0 to 1 happens 10 times in
    // 40 rounds and 3 to 0 happens 9 times, which makes 19.
    EXPECT_GE(watch.changes.load(), 19)
        << "each change between oversampled and not moves the latency";
    EXPECT_EQ(watch.elsewhere.load(), 0);
}
