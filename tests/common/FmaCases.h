#pragma once

// The operands the exact fused multiply-adds are checked on against std::fma,
// scalar and vector alike, and the comparison.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>

namespace FmaCases
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float qnan = std::numeric_limits<float>::quiet_NaN();
constexpr float maxFloat = std::numeric_limits<float>::max();
constexpr float minNormal = std::numeric_limits<float>::min();
constexpr float minSubnormal = std::numeric_limits<float>::denorm_min();

inline std::uint32_t bitsOf(float x)
{
    std::uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

inline float fromBits(std::uint32_t u)
{
    float x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// Bit for bit std::fma's result, but for choices that are not fixed where
// NaN operands meet: which of two or more comes out (glibc's instruction and
// software paths differ, and the compiler may swap a and b), and whether a
// NaN addend to an invalid product (inf * 0) does (x86 and glibc) or the
// default NaN (ARM's instruction). There any NaN operand, quieted, will do.
inline ::testing::AssertionResult sameAsStdFma(float a, float b, float c, float got, float expected)
{
    if (bitsOf(got) == bitsOf(expected))
        return ::testing::AssertionSuccess();
    if (std::isnan(expected))
        for (const float x : {a, b, c})
            if (std::isnan(x) && bitsOf(got) == (bitsOf(x) | 0x00400000u))
                return ::testing::AssertionSuccess();
    std::ostringstream message;
    message << std::hexfloat << "fma(" << a << ", " << b << ", " << c << ") gives " << got
            << ", std::fma " << expected << std::hex << " (bits " << bitsOf(got) << " and "
            << bitsOf(expected) << ")";
    return ::testing::AssertionFailure() << message.str();
}

struct Case
{
    float a, b, c;
    // The naive sum's double rounding gets this one wrong.
    bool naiveWrong;
};

// p = (1 + 2^-23) * (1 - 2^-23) * 2^e is 2^e - 2^(e-46): added to an odd
// float c with ulp(c) = 2^(e+1), the double sum rounds to the halfway point
// between c and the next float up, which ties to even, away from c.
const float onePlus = 1.0f + 0x1p-23f;
const float oneMinus = 1.0f - 0x1p-23f;

const Case cases[] = {
    {0.0f, 1.0f, 0.0f, false},
    {0.0f, -1.0f, 0.0f, false},
    {-0.0f, 1.0f, -0.0f, false},
    {0.0f, 1.0f, -0.0f, false},
    {-0.0f, -0.0f, -0.0f, false},
    // Exact cancellation: +0 under round to nearest.
    {3.0f, 5.0f, -15.0f, false},
    {-3.0f, 5.0f, 15.0f, false},
    {maxFloat, 1.0f, -maxFloat, false},
    // Products too small for any float keep their sign on a zero.
    {minSubnormal, -minSubnormal, 0.0f, false},
    {-minSubnormal, -minSubnormal, -0.0f, false},
    {minSubnormal, minSubnormal, -minSubnormal, false},
    // Infinities and NaNs, the addend's NaN through an invalid product too.
    {inf, 1.0f, -inf, false},
    {inf, 0.0f, 1.0f, false},
    {inf, 0.0f, fromBits(0x7fc00005), false},
    {inf, -1.0f, 5.0f, false},
    {1.0f, 1.0f, -inf, false},
    {maxFloat, maxFloat, -inf, false},
    {qnan, 1.0f, 1.0f, false},
    {1.0f, fromBits(0xff812345), 1.0f, false},
    {1.0f, 1.0f, fromBits(0x7f800001), false},
    {0.0f, inf, fromBits(0x7fa00001), false},
    // Products that overflow float but not double.
    {maxFloat, 2.0f, -maxFloat, false},
    {maxFloat, maxFloat, -maxFloat, false},
    {maxFloat, -2.0f, 0.0f, false},
    {-maxFloat, maxFloat, maxFloat, false},
    // Subnormals in and out.
    {minNormal, 0.5f, 0.0f, false},
    {minNormal, 1.0f, -minSubnormal, false},
    {minSubnormal, 0x1p100f, -0x1p-50f, false},
    {0x1p-75f, 0x1p-75f, minSubnormal, false},
    {minNormal, oneMinus, minSubnormal, false},
    // Halfway cases of the double rounding: in [1, 2), the same negated, and
    // where the float is subnormal or overflows.
    {onePlus, 0x1p-24f * oneMinus, onePlus, true},
    {-onePlus, 0x1p-24f * oneMinus, -onePlus, true},
    {0x1p-100f * onePlus, 0x1p-50f * oneMinus, fromBits(0x007fffff), true},
    {0x1p52f * onePlus, 0x1p51f * oneMinus, maxFloat, true},
    {-0x1p52f * onePlus, 0x1p51f * oneMinus, -maxFloat, true},
    // (1 + 2^-12)^2 is halfway between two floats; a tiny addend decides.
    {1.0f + 0x1p-12f, 1.0f + 0x1p-12f, 0x1p-80f, true},
    {1.0f + 0x1p-12f, 1.0f + 0x1p-12f, -0x1p-80f, false},
};

// SplitMix64: the sample's bits, faster than the standard engines.
struct Random
{
    std::uint64_t state;

    std::uint64_t operator()()
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
};

// A float of random sign and significand with the given biased exponent,
// clamped to the finite range (0 gives a subnormal or zero). The significand's
// bits are set at random, or sparse, or dense, or only the top ones, so that
// products and sums carry runs of equal bits.
inline float randomFloat(Random& random, int exponent)
{
    const std::uint64_t r = random();
    std::uint32_t significand = static_cast<std::uint32_t>(r);
    if ((r >> 32) % 4 == 1)
        significand &= static_cast<std::uint32_t>(r >> 40) & static_cast<std::uint32_t>(r >> 20);
    else if ((r >> 32) % 4 == 2)
        significand |= static_cast<std::uint32_t>(r >> 40) | static_cast<std::uint32_t>(r >> 20);
    else if ((r >> 32) % 4 == 3)
        significand &= ~((1u << ((r >> 34) % 24)) - 1u);
    exponent = exponent < 0 ? 0 : (exponent > 254 ? 254 : exponent);
    return fromBits(static_cast<std::uint32_t>(r >> 63) << 31 |
                    static_cast<std::uint32_t>(exponent) << 23 | (significand & 0x007fffffu));
}

struct Operands
{
    float a, b, c;
};

// Draw i of three kinds, by i % 3: random bit patterns, every class of float
// among them; addends of exponents near the product's, where the sum cancels
// or rounds; and products near a power of two 2^k, b the float nearest
// 2^k / a, beside an addend whose half ulp is near 2^k, where the sum lands
// on or just beside the halfway point of two floats.
inline Operands randomOperands(Random& random, int i)
{
    const std::uint64_t r = random();
    if (i % 3 == 0)
        return {fromBits(static_cast<std::uint32_t>(r)),
                fromBits(static_cast<std::uint32_t>(r >> 32)),
                fromBits(static_cast<std::uint32_t>(random()))};
    if (i % 3 == 1)
    {
        const int ea = static_cast<int>(r % 255);
        const int eb = static_cast<int>((r >> 8) % 255);
        const float a = randomFloat(random, ea);
        const float b = randomFloat(random, eb);
        return {a, b, randomFloat(random, ea + eb - 127 + static_cast<int>((r >> 16) % 121) - 60)};
    }
    const int k = static_cast<int>(r % 256) - 152;
    const float a = randomFloat(random, static_cast<int>((r >> 8) % 255));
    const float b = static_cast<float>(std::ldexp(1.0, k) / static_cast<double>(a));
    return {a, b, randomFloat(random, k + 150 + static_cast<int>((r >> 16) % 3))};
}

} // namespace FmaCases
