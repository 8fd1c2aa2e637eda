#include "platform/MessageQueue.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vx {
namespace {

struct Counted : WindowMessagePayload {
    explicit Counted(std::atomic<int>& live) : live(live) { ++live; }
    ~Counted() override { --live; }
    std::atomic<int>& live;
};

bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

// Each poster's messages arrive in the order it posted them, whatever the interleaving
// with other threads, and none is lost or duplicated.
TEST(MessageQueue, KeepsEachPostersOrderUnderConcurrentPosting)
{
    constexpr int Threads = 6, PerThread = 5000;
    MessageQueue q(Threads * PerThread);
    std::atomic<bool> go{false};
    std::vector<std::thread> posters;
    for (int t = 0; t < Threads; ++t)
        posters.emplace_back([&, t] {
            while (!go.load()) {
            }
            for (int i = 0; i < PerThread; ++i)
                ASSERT_TRUE(q.post(WindowMessage(wm::User + 2, uintptr_t(t), i)));
        });
    go = true;

    std::vector<intptr_t> next(Threads, 0);
    int received = 0;
    while (received < Threads * PerThread) {
        q.dispatch([&](WindowMessage& m) {
            ASSERT_EQ(m.lParam, next[m.wParam]) << "poster " << m.wParam;
            ++next[m.wParam];
            ++received;
        });
    }
    for (auto& p : posters)
        p.join();
    EXPECT_FALSE(q.hasPending());
    for (int t = 0; t < Threads; ++t)
        EXPECT_EQ(next[t], PerThread);
}

TEST(MessageQueue, FullOrClosedQueueRefusesAndFreesThePayload)
{
    std::atomic<int> live{0};
    MessageQueue q(2);
    EXPECT_TRUE(q.post(WindowMessage(1, 0, 0, std::make_unique<Counted>(live))));
    EXPECT_TRUE(q.post(WindowMessage(2)));
    EXPECT_FALSE(q.post(WindowMessage(3, 0, 0, std::make_unique<Counted>(live))));
    EXPECT_EQ(live, 1);  // the refused payload is gone, the queued one lives
    q.close();
    EXPECT_EQ(live, 0);  // closing frees what waited
    EXPECT_FALSE(q.post(WindowMessage(4)));
}

TEST(MessageQueue, DispatchRunsOnlyWhatWaitedAndNestedDispatchKeepsOrder)
{
    MessageQueue q;
    std::vector<uint32_t> seen;
    for (uint32_t i = 1; i <= 3; ++i)
        q.post(WindowMessage(i));
    // Message 1 runs a nested loop (a modal dialog) that dispatches 2 and 3; message 1's
    // handler also posts 4, which must wait for the next round.
    size_t ran = q.dispatch([&](WindowMessage& m) {
        seen.push_back(m.message);
        if (m.message == 1) {
            q.post(WindowMessage(4));
            q.dispatch([&](WindowMessage& inner) { seen.push_back(inner.message); });
        }
    });
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3, 4}));  // nested round took 2, 3 and 4
    EXPECT_EQ(ran, 1u);
}

TEST(MessageQueue, BlockedDispatchRunsNothingAndUnblockingWakes)
{
    MessageQueue q;
    ASSERT_GE(q.wakeFd(), 0);
    q.setDispatchBlocked(true);
    q.post(WindowMessage(7));
    EXPECT_FALSE(readable(q.wakeFd()));
    int ran = 0;
    EXPECT_EQ(q.dispatch([&](WindowMessage&) { ++ran; }), 0u);
    q.setDispatchBlocked(false);
    EXPECT_TRUE(readable(q.wakeFd()));
    q.clearWake();
    EXPECT_FALSE(readable(q.wakeFd()));
    EXPECT_EQ(q.dispatch([&](WindowMessage&) { ++ran; }), 1u);
    EXPECT_EQ(ran, 1);
}

TEST(MessageQueue, PostFromAnotherThreadWakesThePoller)
{
    MessageQueue q;
    std::thread t([&] { q.post(WindowMessage(wm::Tick, 1)); });
    pollfd p{q.wakeFd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 5000), 1);
    t.join();
    auto m = q.take();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->message, wm::Tick);
}

}  // namespace
}  // namespace vx
