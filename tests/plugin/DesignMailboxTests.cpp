#include "fx/plugin/DesignMailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace
{
using ZelFx::DesignMailbox;
using ZelFx::Src::Design;

// A design whose every field tells which post it came from, so a design read
// while it is being written shows as a mix of two numbers.
Design numbered(int32_t n)
{
    Design d;
    d.choice = n;
    d.hostRate = static_cast<float>(n);
    d.factor = n;
    d.numTaps = n;
    for (float& c : d.coeffs)
        c = static_cast<float>(n);
    return d;
}

// Whether every field of `d` holds the same post's number.
bool whole(const Design& d)
{
    const auto n = static_cast<float>(d.choice);
    bool same = d.hostRate == n && d.factor == d.choice && d.numTaps == d.choice;
    for (float c : d.coeffs)
        same = same && c == n;
    return same;
}
} // namespace

TEST(DesignMailbox, TakesNothingUntilAPostAndEachPostOnce)
{
    const auto mailbox = std::make_unique<DesignMailbox>();
    EXPECT_EQ(mailbox->take(), nullptr);
    mailbox->post(numbered(3));
    const Design* taken = mailbox->take();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->choice, 3);
    EXPECT_TRUE(whole(*taken));
    EXPECT_EQ(mailbox->take(), nullptr);
}

TEST(DesignMailbox, TakesTheNewestOfSeveralPosts)
{
    const auto mailbox = std::make_unique<DesignMailbox>();
    for (int round = 0; round < 4; ++round)
    {
        for (int32_t n = 1; n <= 5; ++n)
            mailbox->post(numbered(10 * round + n));
        const Design* taken = mailbox->take();
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(taken->choice, 10 * round + 5);
        EXPECT_TRUE(whole(*taken));
        EXPECT_EQ(mailbox->take(), nullptr);
    }
}

// One thread posts while another takes, as the message thread and the audio
// thread do: every design taken is whole and newer than the one before, and
// the last post arrives. Under ThreadSanitizer a design handed over while it
// is still being written is reported as a race.
TEST(DesignMailbox, NeverHandsOverADesignBeingWritten)
{
    constexpr int64_t enough = 2000;
    const auto mailbox = std::make_unique<DesignMailbox>();
    std::atomic<int64_t> taken{0};
    std::atomic<int32_t> lastPosted{0};
    std::thread writer(
        [&]
        {
            for (int32_t n = 1; taken.load() < enough; ++n)
            {
                mailbox->post(numbered(n));
                lastPosted.store(n);
            }
        });
    int32_t last = 0;
    const auto check = [&](const Design& design)
    {
        EXPECT_TRUE(whole(design)) << "after post " << last;
        EXPECT_GT(design.choice, last);
        last = design.choice;
    };
    while (taken.load() < enough)
    {
        if (const Design* design = mailbox->take())
        {
            check(*design);
            taken.fetch_add(1);
        }
        else
            std::this_thread::yield();
    }
    writer.join();
    if (const Design* design = mailbox->take())
        check(*design);
    EXPECT_EQ(last, lastPosted.load());
    EXPECT_EQ(mailbox->take(), nullptr);
}
