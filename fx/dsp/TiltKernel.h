#pragma once

#include "Component.h"
#include "VectorBuilds.h"

// The tilt's sections side by side over a run of frames, built once per
// instruction set.
namespace ZelFx::TiltKernel
{

// The memories and coefficients of `sections` sections (4, 8, 12 or 16), one
// lane per channel and section: lane 2k is section k's left, 2k + 1 its right.
// In `build`, which must run on this CPU and not be None (VectorBuilds.h).
void run(VectorBuilds::Build build, int sections, const float* half, const float* rest, float* x1,
         float* y1, float shelf, Stereo<float>* frames, int count) noexcept;

} // namespace ZelFx::TiltKernel
