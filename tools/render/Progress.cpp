/*
 * Redraws a percentage bar in place on one line of a terminal and blanks that line at the end.
 */
#include "Progress.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <string>

namespace Render
{

// A total of at least 1 keeps the division in update defined when there are no frames.
Progress::Progress(int64_t frames) : total(std::max<int64_t>(frames, 1)), shown(isatty(2) != 0) {}

void Progress::update(int64_t done)
{
    const int percent = static_cast<int>(100 * done / total);
    if (!shown || percent == last)
        return;
    last = percent;
    const int width = 40;
    const int filled = percent * width / 100;
    std::cerr << "\r[" << std::string(static_cast<size_t>(filled), '#')
              << std::string(static_cast<size_t>(width - filled), ' ') << "] " << percent << "%"
              << std::flush;
}

void Progress::finish()
{
    if (shown && last >= 0)
        std::cerr << "\r" << std::string(48, ' ') << "\r" << std::flush;
}

} // namespace Render
