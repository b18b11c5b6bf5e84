#pragma once

#include <cstdint>

namespace Render
{

// A bar on standard error, when that is a terminal, of the frames rendered.
class Progress
{
public:
    explicit Progress(int64_t frames);

    void update(int64_t done);
    // Clears the bar.
    void finish();

private:
    int64_t total;
    bool shown;
    int last = -1;
};

} // namespace Render
