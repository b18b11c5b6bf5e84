// The fused multiply-add through double, bit for bit against glibc's fmaf
// (ctest runs these tests a second time with glibc's software fmaf).
#include "fx/dsp/ExactFma.h"
#include "tests/common/FmaCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using namespace ZelFx;
using namespace FmaCases;

namespace
{

// The double rounding the exact one corrects.
float naiveFma(float a, float b, float c)
{
    return static_cast<float>(static_cast<double>(a) * static_cast<double>(b) +
                              static_cast<double>(c));
}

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

// Each draw (FmaCases.h) is checked against std::fma.
TEST(ExactFma, RandomOperandsMatchStdFma)
{
    Random random{20261227};
    constexpr int draws = 1 << 25;
    int failures = 0;
    int naiveWrong = 0;
    int subnormalResults = 0;
    for (int i = 0; i < draws && failures < 10; ++i)
    {
        const auto [a, b, c] = randomOperands(random, i);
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
