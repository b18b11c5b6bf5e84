/*
 * Fills a vector from a Mersenne Twister seeded on each call, so equal arguments give equal
 * samples.
 */
#pragma once

#include <random>
#include <vector>

// Reproducible white noise in [-1, 1).
inline std::vector<float> noise(int count, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(static_cast<size_t>(count));
    for (auto& x : v)
        x = dist(gen);
    return v;
}
