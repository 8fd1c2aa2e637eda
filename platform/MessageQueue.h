#pragma once

// The UI thread's message queue: a first-in first-out list of WindowMessage records that
// any thread may post to and that the UI thread takes off in order. Frame ticks and
// loader notifications share this one queue, so a loader's messages reach their request
// in the order the loader posted them, interleaved correctly with the ticks.
//
// The queue is bounded, as a desktop message queue is: a post to a full or closed queue
// fails and the message (with its payload) is freed by the poster's copy going away.

#include "platform/WindowSystemMessage.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace vx {

class MessageQueue {
public:
    static constexpr size_t DefaultCapacity = 10000;

    explicit MessageQueue(size_t capacity = DefaultCapacity);
    ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // Any thread. False (and the message is freed) when the queue is full or closed.
    bool post(WindowMessage message);

    // UI thread. The oldest message, or nothing when the queue is empty.
    std::optional<WindowMessage> take();

    // UI thread. Runs the handler on the messages that were waiting when the call began,
    // one at a time and in order; a handler may itself dispatch (a modal loop), and the
    // order still holds. Stops early while dispatching is blocked. Returns how many ran.
    size_t dispatch(const std::function<void(WindowMessage&)>& handler);

    // While blocked, dispatch() runs nothing: the UI thread is inside a call that spins
    // the toolkit's loop on its own and must not re-enter the player.
    void setDispatchBlocked(bool blocked);
    bool dispatchBlocked() const { return m_blocked.load(std::memory_order_acquire); }

    // Refuses every later post and frees what is waiting (teardown).
    void close();

    bool hasPending() const { return m_count.load(std::memory_order_acquire) != 0; }
    size_t size() const { return m_count.load(std::memory_order_acquire); }

    // A descriptor that becomes readable when a message arrives on an empty queue (or
    // dispatching is unblocked with messages waiting); a main loop polls it. -1 when the
    // system gave none, in which case the loop must poll hasPending().
    int wakeFd() const { return m_wakeFd; }
    // Empties the wake descriptor; called by the loop before it dispatches.
    void clearWake();

private:
    void wake();

    mutable std::mutex m_mutex;
    std::deque<WindowMessage> m_messages;
    size_t m_capacity;
    bool m_closed = false;
    std::atomic<size_t> m_count{0};
    std::atomic<bool> m_blocked{false};
    int m_wakeFd = -1;
};

}  // namespace vx
