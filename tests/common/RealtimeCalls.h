#pragma once

// Include in one source file of a test program only: it defines the C
// library's allocation and lock entry points for the whole program.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>

// Allocations and lock waits on a thread that says it plays audio are counted
// here: this program's own malloc, calloc, realloc and pthread_mutex_lock
// stand in front of the C library's, so JUCE's, the standard library's, ours
// and those of the plug-ins the program loads are all seen. The address and thread sanitizers put
// their own in front of these, so their builds count nothing and skip the test.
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

// Whether the counters see this program's own calls: one allocation, made
// as the audio thread.
inline long countedProbeAllocations()
{
    onAudioThread = true;
    void* volatile probe = std::malloc(16);
    onAudioThread = false;
    std::free(probe);
    return audioAllocations.exchange(0);
}
