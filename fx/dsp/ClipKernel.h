#pragma once

#include "Component.h"

// The run form of the anti-aliased curves (Clip.h) in vectors that hold the
// left and the right channel side by side, so each of the four feedback loops
// of a frame (three split filters, the optional low-pass after the curve) is
// one chain of vector steps; one channel after the other where one lane is
// all there is. Built once per instruction set (VectorTargets.h).
namespace ZelFx::ClipKernel
{

enum class Curve
{
    Third,
    Fifth
};

// One first-order filter of both channels: coefficient and memories.
struct Filter
{
    float coeff[2];
    float x1[2];
    float y1[2];
};

// What a run reads and, in the filters' memories, writes back.
struct Run
{
    Filter low, high, top;
    // The low-pass after the curve, when `following`.
    Filter after;
    bool following;
    float drive, out, highOn, topOn;
};

// Frames in place, with the arithmetic of SoftAntialiasBase::processWith and
// the low-pass, in the build that plays (VectorBuilds.h).
void run(Run& state, Curve curve, Stereo<float>* frames, int count) noexcept;

} // namespace ZelFx::ClipKernel
