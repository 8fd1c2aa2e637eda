#include "runtime/Thread.h"

#include "platform/ThreadPriority.h"
#include "runtime/Clock.h"

#include <chrono>
#include <functional>
#include <system_error>
#include <thread>

namespace vx {

struct Thread::State {
    mutable std::mutex lock;  // guards the two flags
    int32_t stopRequested = 0;
    int32_t running = 0;
    Routine routine = nullptr;
    void* argument = nullptr;
    uint64_t threadId = 0;
};

namespace {
std::atomic<int> s_failingStarts { 0 };
}

Thread::Thread()
    : m_state(std::make_shared<State>())
{
}

Thread::~Thread()
{
    destroy();
}

void Thread::failNextStartsForTesting(int count)
{
    s_failingStarts.store(count);
}

bool Thread::start(Routine routine, void* argument, int priority, uint64_t existingThreadId)
{
    if (!m_state)
        m_state = std::make_shared<State>();
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        if (m_state->running) {
            // A worker from an earlier start is still running: give this start a block of
            // its own, so that worker's end does not clear the new one's flags.
            m_state = std::make_shared<State>();
        }
    }
    std::shared_ptr<State> state = m_state;
    {
        std::lock_guard<std::mutex> guard(state->lock);
        state->running = 1;
        state->routine = routine;
        state->argument = argument;
        state->threadId = 0;
    }
    if (existingThreadId != 0) {
        std::lock_guard<std::mutex> guard(state->lock);
        state->threadId = existingThreadId;
        return true;
    }

    bool injectedFailure = false;
    for (int pending = s_failingStarts.load(); pending > 0;) {
        if (s_failingStarts.compare_exchange_weak(pending, pending - 1)) {
            injectedFailure = true;
            break;
        }
    }
    try {
        if (injectedFailure)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        std::thread worker([state, priority] {
            if (priority == 1)
                platform::setCurrentThreadPriority(platform::ThreadPriority::BelowNormal);
            else if (priority == 2)
                platform::setCurrentThreadPriority(platform::ThreadPriority::AboveNormal);
            run(state);
        });
        uint64_t id = std::hash<std::thread::id> {}(worker.get_id());
        worker.detach();
        std::lock_guard<std::mutex> guard(state->lock);
        state->threadId = id == 0 ? 1 : id;
        return true;
    } catch (const std::system_error&) {
        // No thread: the record must not claim one is running, or every later wait
        // would spend its whole time-out.
        std::lock_guard<std::mutex> guard(state->lock);
        state->running = 0;
        state->routine = nullptr;
        state->argument = nullptr;
        return false;
    }
}

void Thread::run(std::shared_ptr<State> state)
{
    Routine routine;
    void* argument;
    {
        std::lock_guard<std::mutex> guard(state->lock);
        routine = state->routine;
        argument = state->argument;
    }
    if (routine)
        routine(argument);
    std::lock_guard<std::mutex> guard(state->lock);
    state->running = 0;
    state->stopRequested = 0;
}

void Thread::entry()
{
    if (m_state)
        run(m_state);
}

bool Thread::isRunning() const
{
    if (!m_state)
        return false;
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->running != 0;
}

bool Thread::isStopRequested() const
{
    if (!m_state)
        return false;
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->stopRequested != 0;
}

uint64_t Thread::threadId() const
{
    if (!m_state)
        return 0;
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->threadId;
}

bool Thread::stopAndWait(uint32_t timeoutMs)
{
    if (!m_state)
        return true;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->stopRequested = 1;
    }
    uint32_t started = tickCount();
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_state->lock);
            if (!m_state->running)
                return true;
        }
        if (tickCount() - started >= timeoutMs)
            return false;
        sleepMs(20);
    }
}

void Thread::destroy()
{
    if (!m_state)
        return;
    stopAndWait(2000);
    m_state.reset();
}

void ThreadEvent::set()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_signalled = true;
    }
    m_signal.notify_one();
}

uint32_t ThreadEvent::wait(uint32_t ms)
{
    std::unique_lock<std::mutex> guard(m_lock);
    if (ms == kInfinite) {
        m_signal.wait(guard, [this] { return m_signalled; });
    } else if (!m_signal.wait_for(guard, std::chrono::milliseconds(ms), [this] { return m_signalled; })) {
        return kWaitTimeout;
    }
    m_signalled = false;
    return kWaitSignalled;
}

}  // namespace vx
