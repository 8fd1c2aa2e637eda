#pragma once

// Millisecond clocks and the calendar time.

#include <cstdint>

namespace vx {

// Milliseconds since an arbitrary start (boot), wrapping at 2^32: the tick count.
uint32_t tickCount();

// The player's millisecond clock: the multimedia timer's time masked with 0x7FFFFFFF,
// so it never looks negative as a 32-bit integer.
uint32_t millisecondClock();

// UTC milliseconds since 1 January 1970, at the millisecond resolution of the system time.
double currentTimeMillis();

// The same conversion for a given real time (seconds and nanoseconds since 1970).
double timeMillisFromRealTime(int64_t seconds, int32_t nanoseconds);

// Suspends the calling thread for about `ms` milliseconds.
void sleepMs(uint32_t ms);

}  // namespace vx
