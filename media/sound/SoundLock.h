#pragma once

// The process's sound lock: it guards the mixer's channel list, channel admission and
// linking, reaping, the mixing pass and the device calls the pass makes. Re-entrant, and
// timed so that the mixer's timer thread can give up waiting when it is being stopped.

#include <atomic>
#include <mutex>

namespace vx {

struct SoundLock {
    std::recursive_timed_mutex mutex;
    std::atomic<bool> serviceBusy{false};

    void lock() { mutex.lock(); }
    void unlock() { mutex.unlock(); }
};

}  // namespace vx
