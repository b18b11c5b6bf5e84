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

// A path too long for a slot is not kept: cut short, it would name another file.
void InterruptCleanup::add(const std::string& path)
{
    if (path.size() >= paths[0].size())
        return;
    for (auto& slot : paths)
        if (slot[0] == '\0')
        {
            std::memcpy(slot.data(), path.c_str(), path.size() + 1);
            return;
        }
}

void InterruptCleanup::remove(const std::string& path)
{
    for (auto& slot : paths)
        if (path == slot.data())
            slot[0] = '\0';
}

} // namespace Render
