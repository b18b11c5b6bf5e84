#include "ProcessorFixture.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>
#include <thread>

// Allocations and lock waits on a thread that says it plays audio are counted
// here: this program's own malloc, calloc, realloc and pthread_mutex_lock
// stand in front of the C library's, so JUCE's, the standard library's and
// ours are all seen. The address and thread sanitizers put their own in front
// of these, so their builds count nothing and skip the test.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZELFX_COUNTS_REALTIME_CALLS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZELFX_COUNTS_REALTIME_CALLS 0
#endif
#endif
#ifndef ZELFX_COUNTS_REALTIME_CALLS
#define ZELFX_COUNTS_REALTIME_CALLS 1
#endif

namespace
{

thread_local bool onAudioThread = false;
std::atomic<long> audioAllocations{0};
std::atomic<long> audioLocks{0};

} // namespace

#if ZELFX_COUNTS_REALTIME_CALLS
extern "C"
{
    void* __libc_malloc(size_t);
    void* __libc_calloc(size_t, size_t);
    void* __libc_realloc(void*, size_t);

    void* malloc(size_t size)
    {
        if (onAudioThread)
            ++audioAllocations;
        return __libc_malloc(size);
    }

    void* calloc(size_t count, size_t size)
    {
        if (onAudioThread)
            ++audioAllocations;
        return __libc_calloc(count, size);
    }

    void* realloc(void* old, size_t size)
    {
        if (onAudioThread)
            ++audioAllocations;
        return __libc_realloc(old, size);
    }

    int pthread_mutex_lock(pthread_mutex_t* mutex)
    {
        // The C library's, found on the first call, which may come before
        // this file's statics are made.
        using Lock = int (*)(pthread_mutex_t*);
        static Lock real = nullptr;
        if (real == nullptr)
            real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
        if (onAudioThread)
            ++audioLocks;
        return real(mutex);
    }
}
#endif

namespace
{

// Records the thread on which the host hears of each new latency.
struct LatencyWatch : juce::AudioProcessorListener
{
    std::atomic<int> changes{0};
    std::atomic<int> elsewhere{0};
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
    // The counters must see this program's own calls: one allocation here.
    onAudioThread = true;
    void* volatile probe = std::malloc(16);
    onAudioThread = false;
    std::free(probe);
    ASSERT_EQ(audioAllocations.exchange(0), 1);

    LatencyWatch watch;
    processor->addListener(&watch);
    std::atomic<bool> running{true};
    std::atomic<long> blocks{0};
    std::thread audio(
        [&]
        {
            auto buffer = sine(1500.0f, 0.8f, 512);
            juce::MidiBuffer none;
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
        const long seen = blocks.load();
        while (blocks.load() < seen + 3)
            std::this_thread::yield();
    }
    running = false;
    audio.join();
    processor->removeListener(&watch);

    EXPECT_EQ(audioAllocations.load(), 0);
    EXPECT_EQ(audioLocks.load(), 0);
    EXPECT_GE(watch.changes.load(), 19)
        << "each change between oversampled and not moves the latency";
    EXPECT_EQ(watch.elsewhere.load(), 0);
}
