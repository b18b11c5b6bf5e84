#pragma once

#include "PluginProcessor.h"
#include "clients/core/Guarded.h"

#include <semaphore.h>

#include <atomic>
#include <thread>

namespace ZelFx::Lv2
{

// Tells the parameters' listeners of the values the ports set and, for hosts
// without a worker, designs oversampling: the audio thread posts, which never
// waits, and this thread does the rest. A host's worker only designs.
class HelperThread
{
public:
    HelperThread(ZelPluginAudioProcessor& processorIn, bool designs) : processor(processorIn)
    {
        sem_init(&wake, 0, 0);
        thread = std::thread(
            [this, designs]
            {
                while (sem_wait(&wake) == 0 && !stopping.load())
                    guarded(
                        [&]
                        {
                            if (designs)
                                processor.catchUp();
                            else
                                processor.announcePortValues();
                        });
            });
    }

    ~HelperThread()
    {
        stopping.store(true);
        sem_post(&wake);
        thread.join();
        sem_destroy(&wake);
    }

    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    // The audio thread.
    void post() noexcept { sem_post(&wake); }

private:
    ZelPluginAudioProcessor& processor;
    sem_t wake;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

} // namespace ZelFx::Lv2
