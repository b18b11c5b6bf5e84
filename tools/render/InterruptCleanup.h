#pragma once

#include <string>

namespace Render
{

// Temporary files that a signal must not leave behind: a render interrupted
// by the user removes them before the process ends.
class InterruptCleanup
{
public:
    static void install();
    static void add(const std::string& path);
    static void remove(const std::string& path);
};

} // namespace Render
