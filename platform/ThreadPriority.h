#pragma once

// Scheduling priority of the calling thread.

namespace vx::platform {

enum class ThreadPriority {
    Normal = 0,
    BelowNormal = 1,
    AboveNormal = 2,
};

// Moves the calling thread one step below or above the normal priority (its nice value).
// Raising needs a privilege most users lack; the thread then stays at normal priority.
void setCurrentThreadPriority(ThreadPriority priority);

}  // namespace vx::platform
