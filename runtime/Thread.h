#pragma once

// Worker threads that can be asked to stop and waited for, and auto-reset events.
//
// A `Thread` record's lock and flags live in a block shared with its worker: when the
// owner gives up waiting (`destroy` after its time-out) and frees the record, a worker
// that is still running keeps the block alive and clears its flags in it when it ends,
// never in freed memory. Such a worker must not reach the freed record itself: it polls
// `stopRequestedOnThisThread`, which reads the shared block.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace vx {

class Thread {
public:
    using Routine = void (*)(void* argument);

    // Stop requested 0, running 0, no routine, argument or thread id.
    Thread();
    // Destroys the record as `destroy` does.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Sets running and stores the routine and argument, then runs the routine on a new
    // thread: priority 1 below normal, 2 above normal, anything else the default. When
    // `existingThreadId` is not 0 it is recorded and no thread is created: that thread
    // runs `entry` itself. False (and not running) when no thread could be created.
    bool start(Routine routine, void* argument, int priority, uint64_t existingThreadId = 0);

    // Calls the routine with its argument on the calling thread, then clears running and
    // stop requested. New threads run this; an adopted thread calls it itself.
    void entry();

    bool isRunning() const;
    // Worker routines poll this and return when it is set.
    bool isStopRequested() const;
    // The same for the record whose routine runs on the calling thread, read without
    // touching the record (safe after its owner destroyed it); false on other threads.
    static bool stopRequestedOnThisThread();

    // Sets stop requested, then tests running every 20 ms until it clears (true) or the
    // time-out in milliseconds passes (false).
    bool stopAndWait(uint32_t timeoutMs);

    // Stops and waits up to 2000 ms; the record may then be freed. A worker still
    // running after that keeps the shared block until it ends.
    void destroy();

    uint64_t threadId() const;

    // Makes the next `count` thread creations fail, as when the system has no resources.
    static void failNextStartsForTesting(int count);

private:
    struct State;
    static void run(const std::shared_ptr<State>& state, uint64_t generation, Routine routine, void* argument);

    const std::shared_ptr<State> m_state;
};

// An auto-reset event, created unsignalled: `set` releases one waiter (or the next wait).
class ThreadEvent {
public:
    static constexpr uint32_t kWaitSignalled = 0;       // WAIT_OBJECT_0
    static constexpr uint32_t kWaitTimeout = 0x102;     // WAIT_TIMEOUT
    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;  // wait without a time-out

    ThreadEvent() = default;
    ThreadEvent(const ThreadEvent&) = delete;
    ThreadEvent& operator=(const ThreadEvent&) = delete;

    void set();
    // Waits until the event is set (resetting it) or `ms` milliseconds pass.
    uint32_t wait(uint32_t ms);

private:
    std::mutex m_lock;
    std::condition_variable m_signal;
    bool m_signalled = false;
};

}  // namespace vx
