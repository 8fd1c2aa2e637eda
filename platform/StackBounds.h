#pragma once

// The upper end (highest address, exclusive) of the calling thread's stack. The
// collector scans the UI thread's stack from its current stack pointer up to here.

#include <cstdint>

namespace vx::platform {

// 0 when the system cannot tell.
uintptr_t currentThreadStackTop();

}  // namespace vx::platform
