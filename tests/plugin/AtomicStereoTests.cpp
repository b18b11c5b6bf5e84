#include "fx/plugin/AtomicStereo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>

namespace
{
uint32_t bitsOf(float x)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}
} // namespace

// Every value comes back bit for bit, each channel its own.
TEST(AtomicStereo, RoundTripKeepsEveryBit)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const ZelFx::Stereo<float> cases[] = {
        {0.0f, 0.0f},
        {0.25f, -3.5f},
        {-0.0f, 1e-40f},
        {inf, -inf},
        {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::max()},
    };
    ZelFx::AtomicStereo reading;
    for (const auto& value : cases)
    {
        reading.store(value);
        const auto loaded = reading.load();
        EXPECT_EQ(bitsOf(loaded.left), bitsOf(value.left));
        EXPECT_EQ(bitsOf(loaded.right), bitsOf(value.right));
    }
}

// The audio thread stores while the editor loads: each channel read is one
// the writer stored, never a torn number, and the last store shows.
TEST(AtomicStereo, ReadsWhileAnotherThreadStores)
{
    constexpr int stores = 100000;
    ZelFx::AtomicStereo reading;
    std::thread writer(
        [&]
        {
            for (int i = 1; i <= stores; ++i)
                reading.store({static_cast<float>(i), -static_cast<float>(i)});
        });
    float left = 0.0f;
    while (left < static_cast<float>(stores))
    {
        const auto loaded = reading.load();
        ASSERT_GE(loaded.left, left);
        ASSERT_EQ(loaded.left, static_cast<float>(static_cast<int>(loaded.left)));
        ASSERT_EQ(loaded.right, static_cast<float>(static_cast<int>(loaded.right)));
        left = loaded.left;
    }
    writer.join();
    EXPECT_EQ(reading.load(), (ZelFx::Stereo<float>{stores, -stores}));
}
