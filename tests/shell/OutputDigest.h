#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Output and saved state pinned to the digests of a build known to be right:
// any change to the processor that alters one sample or one saved byte shows.
// Each product lists its cases and their digests; OutputDigestTests.cpp
// plays and saves them.

// A host parameter by its identifier, in its own units (a choice by index).
struct Setting
{
    const char* id;
    float value;
};

struct DigestCase
{
    std::string name;
    std::vector<Setting> settings;
    double rate = 48000.0;
};

struct PinnedOutput
{
    const char* name;
    uint64_t digest;
};

struct PinnedState
{
    const char* name;
    size_t size;
    uint64_t digest;
};

// The product's cases and their pinned digests, in any order.
std::vector<DigestCase> outputCases();
extern const std::vector<PinnedOutput> pinnedOutputs;
std::vector<DigestCase> stateCases();
extern const std::vector<PinnedState> pinnedStates;
