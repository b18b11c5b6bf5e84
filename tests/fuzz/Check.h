#pragma once

#include <cstdio>
#include <cstdlib>

// A finding is an abort, which libFuzzer keeps as a crash input.
inline void check(bool holds, const char* what)
{
    if (holds)
        return;
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}
