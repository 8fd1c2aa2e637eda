#include "stream/kvsp/SendPacer.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace vx::kvsp {
namespace {

TEST(SendPacer, NeverLetsOutMoreThanTheWindowOverAnyStretch)
{
    // A greedy sender takes everything allowed at passes a few ms apart (several in the
    // same ms too) while the peer's window changes, down and up, between passes. Within
    // each window's reign, the bytes of the passes from i to j never pass the window's rate
    // times (t_j - t_i) plus one bucket; over the whole reign the sender is not held much
    // below the rate either.
    struct Reign {
        int64_t rate;
        uint32_t ms;
    };
    const std::vector<Reign> reigns = {
        {250000, 300}, {20000, 1500}, {1000000, 400}, {1000, 3000}, {2147483647, 30}, {20000, 700}};
    std::mt19937 random(7);
    uint32_t now = 0x7FFFFF00;  // the clock wraps on the way
    SendPacer pacer(now, 250000);
    for (const Reign& reign : reigns) {
        struct Pass {
            uint64_t t;
            int64_t bytes;
        };
        std::vector<Pass> passes;
        uint64_t t = 0;
        while (t <= reign.ms) {
            pacer.refill(now, reign.rate);
            const int64_t bytes = pacer.available();
            pacer.spend(bytes);
            passes.push_back({t, bytes});
            const uint32_t step = random() % 8;  // 0: another pass in the same ms
            t += step;
            now = (now + step) & 0x7FFFFFFF;
        }
        const int64_t bucket = reign.rate * SendPacer::kBucketMs / 1000;
        int64_t total = 0;
        for (size_t i = 0; i < passes.size(); i++) {
            int64_t sum = 0;
            for (size_t j = i; j < passes.size(); j++) {
                sum += passes[j].bytes;
                ASSERT_LE(sum, reign.rate * int64_t(passes[j].t - passes[i].t) / 1000 + bucket)
                    << "rate " << reign.rate << ", passes " << i << " to " << j;
            }
            total += passes[i].bytes;
        }
        EXPECT_GE(total, reign.rate * int64_t(passes.back().t) / 1000 - 1) << "rate " << reign.rate;
    }
}

TEST(SendPacer, ASmallerWindowCutsTheBucketAtOnceAndWaitsAreShort)
{
    SendPacer pacer(100, 250000);
    EXPECT_EQ(pacer.available(), 12500);  // full: 50 ms worth
    pacer.refill(100, 20000);             // no time passed
    EXPECT_EQ(pacer.available(), 1000);
    pacer.spend(1000);
    // 10 ms worth is the batch a pass waits for, and the wait is that long, not a slice.
    EXPECT_EQ(pacer.batch(65536), 200);
    EXPECT_EQ(pacer.msUntil(200), 10u);
    pacer.refill(103, 20000);
    EXPECT_EQ(pacer.available(), 60);
    EXPECT_EQ(pacer.msUntil(200), 7u);
    // Time passed under a window counts at the smaller of the old and the new.
    pacer.refill(113, 1000000);
    EXPECT_EQ(pacer.available(), 260);
    // Slow windows fractions of a byte a ms add up; fast ones write whole buffers.
    SendPacer slow(0, 1000);
    slow.spend(slow.available());
    for (uint32_t ms = 1; ms <= 7; ms++) slow.refill(ms, 1000);
    EXPECT_EQ(slow.available(), 7);
    EXPECT_EQ(SendPacer(0, 2147483647).batch(65536), 65536);
    EXPECT_EQ(SendPacer(0, 1000).batch(65536), 50);
}

}  // namespace
}  // namespace vx::kvsp
