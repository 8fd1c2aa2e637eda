#pragma once

// The lock of the allocators and of each collector's root list: one 32-bit word, 0 when
// free and 1 when held. It records no owner and is not re-entrant. A waiter yields its
// time slice after every failed try. Releasing is a store with release ordering, which
// has the effect of an exchange without a locked instruction.

#include <atomic>
#include <cstdint>
#include <thread>

namespace vx {

class SpinLock {
public:
    void acquire()
    {
        for (;;) {
            uint32_t expected = 0;
            if (m_word.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
                return;
            std::this_thread::yield();
        }
    }
    void release() { m_word.store(0, std::memory_order_release); }
    bool isHeld() const { return m_word.load(std::memory_order_relaxed) != 0; }

private:
    std::atomic<uint32_t> m_word{0};
};

// Holds a SpinLock for one scope.
class SpinLockHolder {
public:
    explicit SpinLockHolder(SpinLock& lock) : m_lock(lock) { m_lock.acquire(); }
    ~SpinLockHolder() { m_lock.release(); }
    SpinLockHolder(const SpinLockHolder&) = delete;
    SpinLockHolder& operator=(const SpinLockHolder&) = delete;

private:
    SpinLock& m_lock;
};

}  // namespace vx
