#pragma once

// The system's source of cryptographically strong random bytes.

#include <cstddef>

namespace vx::platform {

// Fills n bytes; false when the source is unavailable or fails (the buffer may then
// hold a partial result and must not be used).
bool fillRandomBytes(void* buffer, size_t n);

}  // namespace vx::platform
