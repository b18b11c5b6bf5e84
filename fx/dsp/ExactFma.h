#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ZelFx
{

// a * b + c rounded once to float, as std::fma, in double arithmetic: CPUs
// without the fused instruction run glibc's software fmaf instead, over ten
// times slower. The product is exact in double; the double sum, converted to
// float, is the float nearest the exact value unless it lies halfway
// between two floats. There the sum's exact error (TwoSum) rounds it to odd
// first, and the conversion then rounds as one rounding would: 53 bits
// leave the two to spare that this needs, subnormal results included.
inline float fmaThroughDouble(float a, float b, float c) noexcept
{
    const double p = static_cast<double>(b) * static_cast<double>(a);
    const double addend = c;
    const double s = p + addend;
    std::uint64_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    const float nearest = static_cast<float>(s);
    // Halfway points, the overflow threshold and the halfway points between
    // subnormals among them, end in 28 zero bits, as do infinities and NaNs.
    if ((bits & 0x0fffffffu) != 0)
        return nearest;
    // A sum that is a float already (silence's zeros, most often) is the
    // result; a NaN is not.
    if (static_cast<double>(nearest) == s)
        return nearest;
    const double v = s - p;
    const double error = (p - (s - v)) + (addend - v);
    // The error is NaN where the sum is not finite, and zero where the sum is
    // exact, exact cancellation's +0 included: then s stands as it is.
    const std::uint64_t inexact = error < 0.0 || error > 0.0;
    std::uint64_t errorBits;
    std::memcpy(&errorBits, &error, sizeof errorBits);
    // Truncated towards zero (one step down in magnitude where the error has
    // the other sign), then made odd.
    const std::uint64_t towardsZero = ((bits ^ errorBits) >> 63) & inexact;
    bits = (bits - towardsZero) | inexact;
    double odd;
    std::memcpy(&odd, &bits, sizeof odd);
    // A NaN addend comes out, quieted, whatever the product, as from
    // std::fma: the sum of an invalid product (inf * 0) would carry the
    // product's new NaN.
    return std::isnan(c) ? c + c : static_cast<float>(odd);
}

// Cleared while a build without the instruction plays (VectorBuilds.h), so
// that a machine with it runs the double path as a CPU without it would.
inline std::atomic<bool> fmaInstructionAllowed{true};

// Whether exactFma is the instruction: where the build has one, or the CPU.
inline bool fmaInstruction() noexcept
{
#if defined(__FMA__) || defined(FP_FAST_FMAF)
    return true;
#elif defined(__GNUC__) && defined(__x86_64__)
    return __builtin_cpu_supports("fma") && fmaInstructionAllowed.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

// a * b + c rounded once, one way: the instruction (Fused; the x86-64-v3
// audio loop, which inlines this, compiles std::fma to it) or through double.
template <bool Fused> inline float fmaOneWay(float a, float b, float c) noexcept
{
    if constexpr (Fused)
        return std::fma(a, b, c);
    else
        return fmaThroughDouble(a, b, c);
}

// a * b + c rounded once: the instruction where there is one, else through
// double.
inline float exactFma(float a, float b, float c) noexcept
{
    return fmaInstruction() ? fmaOneWay<true>(a, b, c) : fmaOneWay<false>(a, b, c);
}

} // namespace ZelFx
