/*
 * Gives a microsecond reading from the installed clock function or, with none, from the steady
 * clock.
 */
#include "media/video/DecodeClock.h"

#include <atomic>
#include <chrono>

namespace vx::video {

namespace {

std::atomic<MicrosecondClock> g_clock{nullptr};

uint32_t steadyMicros()
{
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so readings wrap after about 71 minutes; unsigned
    // subtraction stays right across one wrap.
    return static_cast<uint32_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

void setDecodeClock(MicrosecondClock clock) { g_clock.store(clock, std::memory_order_relaxed); }

uint32_t decodeClockMicros()
{
    const MicrosecondClock clock = g_clock.load(std::memory_order_relaxed);
    return clock ? clock() : steadyMicros();
}

}  // namespace vx::video
