#include "fx/plugin/FlushToZero.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

// Kept from the optimiser, so each product is computed when the test asks.
volatile float smallest = std::numeric_limits<float>::min();

float halfOfSmallest()
{
    return smallest * 0.5f;
}

} // namespace

// Inside, a result below the normal floats is flushed to zero; outside, the
// caller's floating-point state holds again, whether it flushed or not.
TEST(FlushToZero, FlushesInsideAndRestoresTheCallersState)
{
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__)
    ASSERT_NE(halfOfSmallest(), 0.0f) << "the caller keeps denormals";
    {
        const ZelFx::FlushToZero flushing;
        EXPECT_EQ(halfOfSmallest(), 0.0f);
        {
            const ZelFx::FlushToZero again;
            EXPECT_EQ(halfOfSmallest(), 0.0f);
        }
        EXPECT_EQ(halfOfSmallest(), 0.0f) << "an inner one leaves the outer one's state";
    }
    EXPECT_NE(halfOfSmallest(), 0.0f);
#else
    GTEST_SKIP() << "no flush-to-zero control here";
#endif
}
