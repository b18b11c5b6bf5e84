/*
 * Keeps a fixed table of paths that a signal handler unlinks before the process ends. A slot whose
 * first character is zero is free, which is how adding, removing and the handler all tell.
 */
#include "InterruptCleanup.h"

#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>
#include <string>

namespace Render
{

namespace
{

// Plain arrays, so the handler reads them without allocating.
std::array<std::array<char, 4096>, 4> paths{};

void handle(int signal)
{
    for (auto& slot : paths)
        if (slot[0] != '\0')
            ::unlink(slot.data());
    // Restoring the default action and raising again lets the process end by the signal itself, as
    // its parent expects.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void InterruptCleanup::install()
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, handle);
}

void InterruptCleanup::add(const juce::File& file)
{
    for (auto& slot : paths)
        if (slot[0] == '\0')
        {
            const auto path = file.getFullPathName().toStdString();
            std::strncpy(slot.data(), path.c_str(), slot.size() - 1);
            return;
        }
}

void InterruptCleanup::remove(const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    for (auto& slot : paths)
        if (path == slot.data())
            slot[0] = '\0';
}

} // namespace Render
