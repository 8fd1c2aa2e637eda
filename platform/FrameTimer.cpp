#include "platform/FrameTimer.h"
#include "platform/ThreadStart.h"

#include <chrono>

namespace vx {

FrameTimer::FrameTimer(PostTick post) : m_post(std::move(post)) {}

FrameTimer::~FrameTimer() { stop(); }

bool FrameTimer::start(uint32_t periodMs)
{
    stop();
    m_periodMs = periodMs < 1 ? 1 : periodMs;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = false;
    }
    return platform::startThread(m_thread, [this] { run(); });
}

void FrameTimer::stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void FrameTimer::fire()
{
    bool expected = false;
    if (!m_tickPending.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
        return;  // a tick is still waiting: this one is dropped
    if (!m_post())
        m_tickPending.store(false, std::memory_order_release);
}

void FrameTimer::run()
{
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(m_periodMs);
    auto next = Clock::now() + period;
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_wake.wait_until(lock, next, [this] { return m_stopping; }))
            break;
        lock.unlock();
        fire();
        lock.lock();
        next += period;
        // After a stall (a suspended machine, a busy system) start afresh rather than
        // firing a burst of late expiries.
        auto now = Clock::now();
        if (next < now)
            next = now + period;
    }
}

}  // namespace vx
