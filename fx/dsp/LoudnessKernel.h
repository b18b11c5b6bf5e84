#pragma once

#include "Component.h"

// The meters' pass over a run for its loudest (or deepest) frame, built once
// per instruction set (VectorTargets.h).
namespace ZelFx::LoudnessKernel
{

// The extreme of `held` and the frames' loudness: the larger magnitude of a
// frame's two channels (the smaller, `deepest`), where a magnitude is x < 0
// ? -x : x and a value beats another only when strictly larger (smaller), so
// a NaN loudness never beats and a NaN `held` stays. In the build that plays
// (VectorBuilds.h).
float extreme(const Stereo<float>* frames, int count, float held, bool deepest) noexcept;

} // namespace ZelFx::LoudnessKernel
