#pragma once

#include <cstdint>

namespace vx::video::vp6 {

// The adjust table's value for a filter value x and a limit: x below the limit, folded back
// toward 0 up to twice the limit, 0 beyond.
int32_t adjustValue(int32_t x, int32_t limit);

}  // namespace vx::video::vp6
