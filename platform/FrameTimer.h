#pragma once

// The frame timer: a thread that, every poll period, posts one frame tick to the UI
// thread unless a tick is still waiting. The "tick pending" flag is set here when a tick
// is posted and cleared by the UI thread once the tick has run (tickDone), so at most one
// tick message is ever waiting and ticks that fall due meanwhile are dropped. A post that
// fails clears the flag again, so a lost post never stops the player.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace vx {

class FrameTimer {
public:
    // Posts one tick to the UI thread; false when the post failed.
    using PostTick = std::function<bool()>;

    explicit FrameTimer(PostTick post);
    ~FrameTimer();
    FrameTimer(const FrameTimer&) = delete;
    FrameTimer& operator=(const FrameTimer&) = delete;

    // The poll period for a frame interval: a tenth of it, at least 1 ms.
    static uint32_t pollPeriod(uint32_t frameIntervalMs)
    {
        uint32_t p = frameIntervalMs / 10;
        return p < 1 ? 1 : p;
    }

    // Starts ticking every periodMs (restarting when already running). False when the
    // thread could not be started.
    bool start(uint32_t periodMs);
    // Stops ticking; returns once the thread has ended. A tick already posted stays posted.
    void stop();
    bool running() const { return m_thread.joinable(); }
    uint32_t period() const { return m_periodMs; }

    // One expiry of the timer: what the thread does each period.
    void fire();

    // UI thread, after a tick has run.
    void tickDone() { m_tickPending.store(false, std::memory_order_release); }
    bool tickPending() const { return m_tickPending.load(std::memory_order_acquire); }

private:
    void run();

    PostTick m_post;
    std::atomic<bool> m_tickPending{false};
    uint32_t m_periodMs = 0;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace vx
