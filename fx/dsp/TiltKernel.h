#pragma once

#include "Component.h"

// The tilt's sections over a run of frames, built once per instruction set:
// side by side in vectors, or frame by frame where one lane is all there is.
namespace ZelFx::TiltKernel
{

// The memories and coefficients of `sections` sections (4, 8, 12 or 16), one
// lane per channel and section: lane 2k is section k's left, 2k + 1 its right;
// Each output is then multiplied by `gain`. In the build that plays
// (VectorBuilds.h).
void run(int sections, const float* half, const float* rest, float* x1, float* y1, float shelf,
         float gain, Stereo<float>* frames, int count) noexcept;

} // namespace ZelFx::TiltKernel
