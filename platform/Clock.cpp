/*
 * Wraps the POSIX clocks and nanosleep.
 */
#include "platform/Clock.h"

#include <cerrno>
#include <ctime>
#include <sched.h>

namespace vx::platform {

uint64_t monotonicNanoseconds()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened to 64 bits before the multiplication: 2 s and 5 ns give 2000000005.
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

RealTime realTimeNow()
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return RealTime { static_cast<int64_t>(ts.tv_sec), static_cast<int32_t>(ts.tv_nsec) };
}

void sleepMilliseconds(uint32_t ms)
{
    if (ms == 0) {
        sched_yield();
        return;
    }
    // tv_nsec must stay below one second, so 1500 ms splits into 1 s and 500000000 ns.
    timespec request { static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L };
    timespec remaining {};
    // A signal ends the sleep early; it resumes with the time left.
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR)
        request = remaining;
}

}  // namespace vx::platform
