// The fused multiply-add through double, bit for bit against glibc's fmaf
// (ctest runs these tests a second time with glibc's software fmaf).
#include "fx/dsp/ExactFma.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>

using namespace ZelFx;

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float qnan = std::numeric_limits<float>::quiet_NaN();
constexpr float maxFloat = std::numeric_limits<float>::max();
constexpr float minNormal = std::numeric_limits<float>::min();
constexpr float minSubnormal = std::numeric_limits<float>::denorm_min();

std::uint32_t bitsOf(float x)
{
    std::uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

float fromBits(std::uint32_t u)
{
    float x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// The double rounding the exact one corrects.
float naiveFma(float a, float b, float c)
{
    return static_cast<float>(static_cast<double>(a) * static_cast<double>(b) +
                              static_cast<double>(c));
}

// Bit for bit std::fma's result, but for choices that are not fixed where
// NaN operands meet: which of two or more comes out (glibc's instruction and
// software paths differ, and the compiler may swap a and b), and whether a
// NaN addend to an invalid product (inf * 0) does (x86 and glibc) or the
// default NaN (ARM's instruction). There any NaN operand, quieted, will do.
::testing::AssertionResult sameAsStdFma(float a, float b, float c, float got, float expected)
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

TEST(ExactFma, EdgeCasesMatchStdFma)
{
    for (const Case& k : cases)
    {
        const float expected = std::fma(k.a, k.b, k.c);
        EXPECT_TRUE(sameAsStdFma(k.a, k.b, k.c, fmaThroughDouble(k.a, k.b, k.c), expected));
        if (k.naiveWrong)
        {
            EXPECT_FALSE(sameAsStdFma(k.a, k.b, k.c, naiveFma(k.a, k.b, k.c), expected));
        }
    }
}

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
float randomFloat(Random& random, int exponent)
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

// Draws of three kinds: random bit patterns, every class of float among
// them; addends of exponents near the product's, where the sum cancels or
// rounds; and products near a power of two 2^k, b the float nearest 2^k / a,
// beside an addend whose half ulp is near 2^k, where the sum lands on or just
// beside the halfway point of two floats. Each is checked against std::fma.
TEST(ExactFma, RandomOperandsMatchStdFma)
{
    Random random{20261227};
    constexpr int draws = 1 << 25;
    int failures = 0;
    int naiveWrong = 0;
    int subnormalResults = 0;
    for (int i = 0; i < draws && failures < 10; ++i)
    {
        const std::uint64_t r = random();
        float a, b, c;
        if (i % 3 == 0)
        {
            a = fromBits(static_cast<std::uint32_t>(r));
            b = fromBits(static_cast<std::uint32_t>(r >> 32));
            c = fromBits(static_cast<std::uint32_t>(random()));
        }
        else if (i % 3 == 1)
        {
            const int ea = static_cast<int>(r % 255);
            const int eb = static_cast<int>((r >> 8) % 255);
            a = randomFloat(random, ea);
            b = randomFloat(random, eb);
            c = randomFloat(random, ea + eb - 127 + static_cast<int>((r >> 16) % 121) - 60);
        }
        else
        {
            const int k = static_cast<int>(r % 256) - 152;
            a = randomFloat(random, static_cast<int>((r >> 8) % 255));
            b = static_cast<float>(std::ldexp(1.0, k) / static_cast<double>(a));
            c = randomFloat(random, k + 150 + static_cast<int>((r >> 16) % 3));
        }
        const float expected = std::fma(a, b, c);
        const ::testing::AssertionResult match =
            sameAsStdFma(a, b, c, fmaThroughDouble(a, b, c), expected);
        if (!match)
        {
            ADD_FAILURE() << match.message();
            ++failures;
        }
        naiveWrong += bitsOf(naiveFma(a, b, c)) != bitsOf(expected) && !std::isnan(expected);
        subnormalResults += std::fpclassify(expected) == FP_SUBNORMAL;
    }
    // The sample reaches the double rounding's faults and subnormal results.
    EXPECT_GT(naiveWrong, 1000);
    EXPECT_GT(subnormalResults, 10000);
}

} // namespace
