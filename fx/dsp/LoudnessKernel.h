#pragma once

#include "Component.h"

// The meters' pass over a run for its loudest (or deepest) frame, built once
// per instruction set (VectorTargets.h).
namespace ZelFx::LoudnessKernel
{

// A value beats another only when strictly larger (smaller, Deepest), so a
// NaN never beats and is never beaten.
template <bool Deepest> inline bool beats(float m, float held) noexcept
{
    return Deepest ? m < held : m > held;
}

// A frame's loudness: the larger magnitude of its two channels (the smaller,
// Deepest), where a magnitude is x < 0 ? -x : x.
template <bool Deepest> inline float loudness(Stereo<float> f) noexcept
{
    const float l = f.left < 0 ? -f.left : f.left, r = f.right < 0 ? -f.right : f.right;
    return beats<Deepest>(l, r) ? l : r;
}

// The extreme of `held` and the frames' loudness: a NaN loudness never beats
// and a NaN `held` stays. In the build that plays (VectorBuilds.h).
float extreme(const Stereo<float>* frames, int count, float held, bool deepest) noexcept;

} // namespace ZelFx::LoudnessKernel
