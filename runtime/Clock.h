#pragma once

// Millisecond clocks and the calendar time.

#include <cstdint>

namespace vx {

// Milliseconds since an arbitrary start (boot), wrapping at 2^32: the tick count.
uint32_t tickCount();

// The player's millisecond clock: the multimedia timer's time masked with 0x7FFFFFFF,
// so it never looks negative as a 32-bit integer.
uint32_t millisecondClock();

// Times on the millisecond clock wrap to 0 after 2^31 - 1 (about 24.9 days of uptime), so
// they are compared by their distance, never by size: the signed distance from `from` to
// `to` in 31-bit arithmetic, valid while the two lie within about 12 days of each other.
inline int32_t clockDistance(uint32_t from, uint32_t to)
{
    return static_cast<int32_t>((to - from) << 1) >> 1;
}

// Milliseconds from `start` to `now`, counting across the wrap (never negative).
inline uint32_t clockElapsed(uint32_t start, uint32_t now)
{
    return (now - start) & 0x7FFFFFFFu;
}

// Whether the clock has reached a due time: `now` is at or after `due`.
inline bool clockReached(uint32_t now, uint32_t due)
{
    return clockDistance(due, now) >= 0;
}

// UTC milliseconds since 1 January 1970, at the millisecond resolution of the system time.
double currentTimeMillis();

// The same conversion for a given real time (seconds and nanoseconds since 1970).
double timeMillisFromRealTime(int64_t seconds, int32_t nanoseconds);

// Suspends the calling thread for about `ms` milliseconds.
void sleepMs(uint32_t ms);

}  // namespace vx
