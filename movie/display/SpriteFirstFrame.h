#pragma once
// What a sprite's first frame places, read straight from its definition: no timeline is
// made and no script runs. Buttons use it where a hit-area record names a sprite, which
// is hit over what that frame shows. Reading stops at the first damaged tag and keeps
// what came before.

#include <cstdint>
#include <vector>

#include "runtime/Geometry.h"

namespace vx {

struct Character;

// One object of the first frame as it stands once the frame's tags have run.
struct SpritePlacement {
    uint16_t depth = 0;
    uint16_t clipDepth = 0;  // not 0: a mask over the depths above it up to this one
    uint16_t ratio = 0;
    Character* character = nullptr;  // in the sprite's movie; never a placeholder
    Matrix matrix;
};

// The first frame's objects in depth order (none for a character that is not a sprite
// or has no movie). At most kMaxSpritePlacements are kept.
std::vector<SpritePlacement> spriteFirstFrame(const Character& sprite);
inline constexpr size_t kMaxSpritePlacements = 256;

// Nested sprites are followed this many levels deep (a sprite that places itself ends
// there), and at most this many objects are visited in all.
inline constexpr int kMaxSpriteNesting = 8;
inline constexpr int kMaxSpriteVisits = 1024;

// The bounds, in the twips of `matrix`'s target, of what the first frame shows (masks
// are not shown themselves), nested sprites included.
Rect spriteFirstFrameBounds(const Character& sprite, const Matrix& matrix);

} // namespace vx
