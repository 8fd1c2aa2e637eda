/*
 * Derives two millisecond counters from one monotonic nanosecond source, and the calendar time
 * from the system's real time.
 */
#include "runtime/Clock.h"

#include "platform/Clock.h"

namespace vx {

uint32_t tickCount()
{
    return static_cast<uint32_t>(platform::monotonicNanoseconds() / 1000000u);
}

uint32_t millisecondClock()
{
    return tickCount() & 0x7FFFFFFFu;
}

double timeMillisFromRealTime(int64_t seconds, int32_t nanoseconds)
{
    // The system time carries whole milliseconds; keep that resolution.
    int64_t millis = seconds * 1000 + nanoseconds / 1000000;
    // Division truncates toward zero, so a negative remainder needs one more step down: 0 s and
    // -1500000 ns give -1, then -2.
    if (nanoseconds < 0 && nanoseconds % 1000000 != 0)
        --millis;
    return static_cast<double>(millis);
}

double currentTimeMillis()
{
    platform::RealTime now = platform::realTimeNow();
    return timeMillisFromRealTime(now.seconds, now.nanoseconds);
}

void sleepMs(uint32_t ms)
{
    platform::sleepMilliseconds(ms);
}

}  // namespace vx
