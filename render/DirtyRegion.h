#pragma once
// The set of at most four rectangles that together cover what must be redrawn, and the
// rules that keep it small: merge the pair whose union adds the least area, split
// overlapping pairs into bands so nothing is painted twice.

#include <cstdint>

#include "runtime/Geometry.h"

namespace vx {

struct DirtyRegion {
    static constexpr int kMaxRects = 4;

    int32_t count = 0;
    Rect rects[kMaxRects];
    int32_t areas[kMaxRects] = {};

    // (ymax - ymin) * (xmax - xmin), computed in 32 bits with wrapping as the region
    // always has; empty rectangles have no area.
    static int32_t area(const Rect& r);

    // Merges the pair whose union adds the least area (the first pair on ties). Without
    // `always` only a pair whose union is smaller than their two areas together merges.
    bool mergeBest(bool always);
    // Appends a rectangle, merging the cheapest pair first when four are held.
    void add(const Rect& r);
    // Merges while merging saves area, then cuts each overlapping pair into two that do
    // not overlap (one pass).
    void consolidate();
    void clear() { count = 0; }

    // Replaces two overlapping rectangles by two disjoint ones covering their union.
    static void splitOverlap(Rect& a, Rect& b);
};

} // namespace vx
