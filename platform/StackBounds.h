#pragma once

// The bounds of the calling thread's stack. The collector scans the UI thread's stack
// from its current stack pointer up to the top; the interpreter keeps its calls above the
// bottom.

#include <cstdint>

namespace vx::platform {

// The upper end (highest address, exclusive); 0 when the system cannot tell.
uintptr_t currentThreadStackTop();

// The lowest address and the upper end; false when the system cannot tell.
bool currentThreadStack(uintptr_t& low, uintptr_t& high);

}  // namespace vx::platform
