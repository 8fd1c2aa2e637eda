/*
 * Exercises the registry that owns pending requests, using loads with no core player behind them.
 * Tests create requests with new and never delete them: a request goes when it is both released
 * and idle and a purge runs, either purgeFinished or the one inside cancelAndWait. Cancelling
 * calls onFailed, which here releases the load, so later steps see it as finished. Counters that
 * must be read after a purge live in the test body.
 */
#include "net/RequestRegistry.h"

#include "net/LoadRequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vx {
namespace {

// Made-up addresses used to tell players apart. No object lies there, so code reached with them
// may compare the pointers but not follow them.
CorePlayer* const kPlayerA = reinterpret_cast<CorePlayer*>(0x1000);
CorePlayer* const kPlayerB = reinterpret_cast<CorePlayer*>(0x2000);

// A load without a core player that counts its failures and its destruction.
class CountingLoad : public LoadRequest {
public:
    CountingLoad(RequestRegistry& registry, CorePlayer* player, std::atomic<int>* deleted = nullptr,
                 MoviePlayer* target = nullptr)
        : LoadRequest(registry, player), m_deleted(deleted), m_target(target) {}
    ~CountingLoad() override { if (m_deleted) ++*m_deleted; }
    MoviePlayer* targetMovie() const override { return m_target; }
    // The release matters as much as the counting: a load that stayed unreleased after failing
    // would not be purged.
    void onFailed() override
    {
        ++failures;
        if (failureSink) ++*failureSink;
        setReleased();
    }
    int failures = 0;
    int* failureSink = nullptr;  // survives the request's deletion

private:
    std::atomic<int>* m_deleted;
    MoviePlayer* m_target;
};

TEST(RequestRegistry, NumbersRequestsAndFindsOnlyLiveOnes)
{
    RequestRegistry registry;
    auto* first = new AsyncRequest(registry, kPlayerA);
    auto* second = new AsyncRequest(registry, kPlayerB);
    EXPECT_EQ(first->id(), 1u);
    EXPECT_EQ(second->id(), 2u);
    EXPECT_EQ(registry.findById(2), second);
    EXPECT_EQ(registry.findById(3), nullptr);

    // Releasing does not delete. The request moves from one lookup to the other and keeps its
    // place until the purge.
    second->setReleased();
    EXPECT_EQ(registry.findById(2), nullptr);
    EXPECT_EQ(registry.findReleasedById(2), second);
    EXPECT_EQ(registry.findReleasedById(1), nullptr);

    registry.purgeFinished();
    EXPECT_EQ(registry.count(), 1u);
    // One request is left, yet the next id is 3, so ids cannot come from the count.
    auto* third = new AsyncRequest(registry, kPlayerA);
    EXPECT_EQ(third->id(), 3u);  // ids never repeat
    registry.releaseAll();
    registry.purgeFinished();
    EXPECT_EQ(registry.count(), 0u);
}

TEST(RequestRegistry, IdlePlayerIsTornDownAtOnceAndOtherPlayersAreLeftAlone)
{
    RequestRegistry registry;
    std::atomic<int> deleted{0};
    int failed = 0;
    auto* mine = new CountingLoad(registry, kPlayerA, &deleted);
    // cancelAndWait deletes this load, so its own failures field cannot be read afterwards.
    mine->failureSink = &failed;
    auto* done = new CountingLoad(registry, kPlayerA, &deleted);
    done->failureSink = &failed;
    done->setReleased();
    auto* theirs = new CountingLoad(registry, kPlayerB, &deleted);

    registry.cancelAndWait(kPlayerA);
    EXPECT_EQ(failed, 1);          // only the unreleased load is failed, once
    EXPECT_EQ(deleted.load(), 2);  // both of player A's requests are gone
    EXPECT_EQ(registry.findById(theirs->id()), theirs);
    EXPECT_EQ(theirs->failures, 0);
    theirs->setReleased();
    registry.purgeFinished();
}

TEST(RequestRegistry, CancelFailsEachLoadExactlyOnceAndWaitsForBusyWorkers)
{
    RequestRegistry registry;
    auto* load = new CountingLoad(registry, kPlayerA);
    // Marked busy before the thread starts, so cancelAndWait cannot find it idle and purge it
    // under the worker.
    load->setIdle(false);
    std::atomic<bool> sawRelease{false};
    // The worker spins until the load is released, which happens through onFailed inside
    // cancelAndWait. The registry must therefore fail loads before it waits; the other order would
    // leave both sides waiting.
    std::thread worker([&] {
        while (!load->released()) std::this_thread::yield();
        sawRelease = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        load->setIdle(true);  // the worker's last act
    });
    int failed = 0;
    load->failureSink = &failed;
    registry.cancelAndWait(kPlayerA);
    worker.join();
    EXPECT_TRUE(sawRelease);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(registry.count(), 0u);  // idle and released: deleted by the purge
}

TEST(RequestRegistry, BoundedWaitForAStuckWorker)
{
    RequestRegistry registry;
    auto* load = new CountingLoad(registry, kPlayerA);
    // No thread stands behind this load, so it stays busy through the whole wait and only the
    // limit of 100 ends it.
    load->setIdle(false);
    registry.cancelAndWait(kPlayerA, 100);
    // Still busy: released, failed once, kept until its worker ends.
    EXPECT_TRUE(load->released());
    EXPECT_EQ(load->failures, 1);
    EXPECT_EQ(registry.count(), 1u);
    load->setIdle(true);
    registry.purgeFinished();
    EXPECT_EQ(registry.count(), 0u);
}

TEST(RequestRegistry, CancelForClipFailsOnlyLoadsIntoThatMovie)
{
    RequestRegistry registry;
    auto* movieA = reinterpret_cast<MoviePlayer*>(0x10);
    auto* movieB = reinterpret_cast<MoviePlayer*>(0x20);
    auto* intoA = new CountingLoad(registry, kPlayerA, nullptr, movieA);
    auto* intoB = new CountingLoad(registry, kPlayerA, nullptr, movieB);
    auto* plain = new AsyncRequest(registry, kPlayerA);
    // The choice goes by targetMovie(): the load into the other movie and the plain request for
    // the same player both stay live.
    registry.cancelForClip(movieA);
    EXPECT_EQ(intoA->failures, 1);
    EXPECT_EQ(intoB->failures, 0);
    EXPECT_FALSE(plain->released());
    registry.releaseAll();
    registry.purgeFinished();
}

}  // namespace
}  // namespace vx
