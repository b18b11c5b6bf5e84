#pragma once

#include <cmath>
#include <limits>

// The framework's own exponential, logarithm and square root. They follow fixed
// edge rules (tiny arguments snap to exact results) so that gains, corner
// frequencies and meter readings come out the same in every build.
namespace ZelFx
{

// Arguments whose magnitude is below this are treated as zero.
inline constexpr float mathsTiny = 1.1920929e-7f;

template <typename T> constexpr T exp(T x) noexcept
{
    if (x != x)
        return x;
    if (x == -std::numeric_limits<T>::infinity())
        return T(0);
    if (x == std::numeric_limits<T>::infinity())
        return x;
    if ((x < T(0) ? -x : x) < T(mathsTiny))
        return T(1);
    return std::exp(x);
}

template <typename T> constexpr T log(T x) noexcept
{
    if (x != x || x < T(0))
        return std::numeric_limits<T>::quiet_NaN();
    if (x < T(mathsTiny))
        return -std::numeric_limits<T>::infinity();
    if (x == std::numeric_limits<T>::infinity())
        return x;
    return std::log(x);
}

template <typename T> constexpr T sqrt(T x) noexcept
{
    if (x != x || x < T(0))
        return std::numeric_limits<T>::quiet_NaN();
    if (x < T(mathsTiny))
        return T(0);
    if (x == std::numeric_limits<T>::infinity())
        return x;
    return std::sqrt(x);
}

inline constexpr float ln10f = 2.3025851f;
inline constexpr double ln10 = 2.302585092994046;
inline constexpr float twoPif = 6.2831855f;

// 10^(dB/20) in float, the one conversion every gain in the signal path uses.
inline float dbToGain(float db) noexcept
{
    return exp(db * 0.05f * ln10f);
}

} // namespace ZelFx
