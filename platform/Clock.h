#pragma once

// The system clocks: a monotonic clock for intervals and tick counts, the real-time
// clock for the calendar date, and sleeping.

#include <cstdint>

namespace vx::platform {

// Nanoseconds of a clock that never goes back (counted from an arbitrary start, such as boot).
uint64_t monotonicNanoseconds();

// The current UTC time as seconds and nanoseconds since 1 January 1970.
struct RealTime {
    int64_t seconds = 0;
    int32_t nanoseconds = 0;
};
RealTime realTimeNow();

// Suspends the calling thread for about `ms` milliseconds (0 yields the processor).
void sleepMilliseconds(uint32_t ms);

}  // namespace vx::platform
