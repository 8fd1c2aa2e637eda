#pragma once
// The level numbers the player gives a meaning of its own. A level's root clip stands on
// the stage at the depth of its number, so the same numbers bound the depths scripts use.

#include <cstdint>

namespace vx {

// The first of the player's own hidden levels (the settings dialog's): scripts can neither
// load into it nor address it, and no clip of theirs goes to its depth or above.
inline constexpr int32_t kReservedLevel = 0x7efffffe;

// The temporary level the bootstrap code runs in before `_global` is ready; the clips of
// `_global` itself report it as their level.
inline constexpr int32_t kBootstrapLevel = 15999;

}  // namespace vx
