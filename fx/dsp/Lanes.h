#pragma once

#include "ExactFma.h"

namespace ZelFx
{

// The arithmetic of the formulas of Formulas-inl.h on one float: the
// per-frame path of every component, and the reference its runs of frames
// are tested against. VectorLanes-inl.h has the same for a vector of lanes.
struct ScalarLanes
{
    using V = float;
    using M = bool;
    // What a multiply-add takes as its multiplier (a vector build makes its
    // double lanes once).
    using Multiplier = float;

    static float set(float x) noexcept { return x; }
    static float mulAdd(float mul, float x, float add) noexcept { return exactFma(mul, x, add); }
    // The same for k a power of two no larger than 1 in size, which the
    // vector builds without the fused instruction can take a shorter way.
    static float mulAddPowerOfTwo(float mul, float k, float add) noexcept
    {
        return exactFma(mul, k, add);
    }
    static bool gt(float a, float b) noexcept { return a > b; }
    static bool lt(float a, float b) noexcept { return a < b; }
    static float select(bool m, float yes, float no) noexcept { return m ? yes : no; }
};

// ScalarLanes whose multiply-adds take one way, the instruction (Fused) or
// double arithmetic, chosen for a whole run by one look at fmaInstruction():
// a loop of them has no test at each sample, and vectorises where the way is
// the instruction (the test reads an atomic, which the compiler never moves
// out of a loop).
template <bool Fused> struct ScalarLanesThat : ScalarLanes
{
    static float mulAdd(float mul, float x, float add) noexcept
    {
        return fmaOneWay<Fused>(mul, x, add);
    }
    static float mulAddPowerOfTwo(float mul, float k, float add) noexcept
    {
        return mulAdd(mul, k, add);
    }
};

} // namespace ZelFx
