#include "runtime/Thread.h"

#include "platform/ThreadPriority.h"
#include "platform/ThreadStart.h"
#include "runtime/Clock.h"

#include <chrono>
#include <functional>
#include <thread>

namespace vx {

struct Thread::State {
    mutable std::mutex lock;  // guards everything below
    int32_t stopRequested = 0;
    int32_t running = 0;
    Routine routine = nullptr;
    void* argument = nullptr;
    uint64_t threadId = 0;
    // Counts starts, so a worker of an earlier start that outlived its wait cannot clear
    // the flags of a later one when it finally ends.
    uint64_t generation = 0;
};

namespace {
// The shared block of the record whose routine runs on this thread.
thread_local std::shared_ptr<void> t_currentState;
}  // namespace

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
    platform::failNextThreadStartsForTesting(count);
}

bool Thread::start(Routine routine, void* argument, int priority, uint64_t existingThreadId)
{
    uint64_t generation;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        generation = ++m_state->generation;
        // A stop asked of a record with no live worker is stale: it must not end the new
        // worker at once. While an earlier worker still runs, its stop request stands.
        if (!m_state->running)
            m_state->stopRequested = 0;
        m_state->running = 1;
        m_state->routine = routine;
        m_state->argument = argument;
        m_state->threadId = existingThreadId;
    }
    if (existingThreadId != 0)
        return true;

    std::thread worker;
    const bool started = platform::startThread(worker, [state = m_state, generation, routine, argument, priority] {
        if (priority == 1)
            platform::setCurrentThreadPriority(platform::ThreadPriority::BelowNormal);
        else if (priority == 2)
            platform::setCurrentThreadPriority(platform::ThreadPriority::AboveNormal);
        run(state, generation, routine, argument);
    });
    std::lock_guard<std::mutex> guard(m_state->lock);
    if (!started) {
        // No thread: the record must not claim one is running, or every later wait
        // would spend its whole time-out.
        if (m_state->generation == generation) {
            m_state->running = 0;
            m_state->routine = nullptr;
            m_state->argument = nullptr;
        }
        return false;
    }
    uint64_t id = std::hash<std::thread::id> {}(worker.get_id());
    worker.detach();
    if (m_state->generation == generation)
        m_state->threadId = id == 0 ? 1 : id;
    return true;
}

void Thread::run(const std::shared_ptr<State>& state, uint64_t generation, Routine routine, void* argument)
{
    std::shared_ptr<void> outer = std::move(t_currentState);
    t_currentState = state;
    if (routine)
        routine(argument);
    t_currentState = std::move(outer);
    std::lock_guard<std::mutex> guard(state->lock);
    if (state->generation == generation) {
        state->running = 0;
        state->stopRequested = 0;
    }
}

void Thread::entry()
{
    Routine routine;
    void* argument;
    uint64_t generation;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        routine = m_state->routine;
        argument = m_state->argument;
        generation = m_state->generation;
    }
    run(m_state, generation, routine, argument);
}

bool Thread::isRunning() const
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->running != 0;
}

bool Thread::isStopRequested() const
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->stopRequested != 0;
}

bool Thread::stopRequestedOnThisThread()
{
    auto* state = static_cast<State*>(t_currentState.get());
    if (!state)
        return false;
    std::lock_guard<std::mutex> guard(state->lock);
    return state->stopRequested != 0;
}

uint64_t Thread::threadId() const
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->threadId;
}

bool Thread::stopAndWait(uint32_t timeoutMs)
{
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
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        if (!m_state->running)
            return;
    }
    stopAndWait(2000);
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
