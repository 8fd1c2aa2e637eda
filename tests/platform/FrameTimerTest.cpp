#include "platform/FrameTimer.h"

#include "platform/MessageQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vx {
namespace {

TEST(FrameTimer, PollPeriodIsATenthOfTheFrameIntervalAtLeastOneMillisecond)
{
    struct Case { uint32_t interval, period; };
    for (Case c : {Case{83, 8}, Case{1, 1}, Case{0, 1}, Case{9, 1}, Case{10, 1}, Case{1000, 100}})
        EXPECT_EQ(FrameTimer::pollPeriod(c.interval), c.period) << c.interval;
}

TEST(FrameTimer, AtMostOneTickWaitsAndAFailedPostDoesNotStickTheFlag)
{
    int posts = 0;
    bool accept = true;
    FrameTimer timer([&] {
        ++posts;
        return accept;
    });
    timer.fire();
    timer.fire();  // dropped: a tick still waits
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(timer.tickPending());
    timer.tickDone();
    accept = false;  // the queue refuses the next post
    timer.fire();
    EXPECT_EQ(posts, 2);
    EXPECT_FALSE(timer.tickPending());  // the next expiry tries again
    accept = true;
    timer.fire();
    EXPECT_EQ(posts, 3);
    EXPECT_TRUE(timer.tickPending());
}

// A UI thread that is slow to take ticks never finds more than one waiting, and ticks go
// on once it catches up.
TEST(FrameTimer, ThreadPostsSingleTicksToABusyQueue)
{
    MessageQueue q;
    FrameTimer timer([&] { return q.post(WindowMessage(wm::Tick, 1)); });
    ASSERT_TRUE(timer.start(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(q.size(), 1u);
    int ticks = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ticks < 5 && std::chrono::steady_clock::now() < deadline) {
        q.dispatch([&](WindowMessage& m) {
            EXPECT_EQ(m.message, wm::Tick);
            ++ticks;
            timer.tickDone();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_LE(q.size(), 1u);
    }
    timer.stop();
    EXPECT_FALSE(timer.running());
    EXPECT_GE(ticks, 5);
}

TEST(FrameTimer, StopEndsPromptlyEvenWithALongPeriod)
{
    FrameTimer timer([] { return true; });
    ASSERT_TRUE(timer.start(60000));
    auto t0 = std::chrono::steady_clock::now();
    timer.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

}  // namespace
}  // namespace vx
