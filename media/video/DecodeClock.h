#pragma once

// The clock decoders time their own work by, in microseconds. A decoder that adapts how
// much post-processing it does to the time a frame takes reads it. The window's player
// runs on the steady clock; the headless player runs on a virtual one that stands still
// while a frame is decoded, so its pictures come out the same on every run, however
// loaded the machine is.

#include <cstdint>

namespace vx::video {

using MicrosecondClock = uint32_t (*)();

// Null: the steady clock (the default).
void setDecodeClock(MicrosecondClock clock);
uint32_t decodeClockMicros();

}  // namespace vx::video
