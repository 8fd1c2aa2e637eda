#pragma once
// The mapping from the movie's twips to the raster units of the view: the scale mode and
// alignment of the stage, the supersampling factor of the quality, and the origin snapped
// to a device pixel.

#include <cstdint>

#include "runtime/Geometry.h"

namespace vx {

enum StageScaleFlags : uint32_t {
    kScaleShowAll = 0,
    kScaleNoBorder = 1,
    kScaleExactFit = 2,
    kScaleNoScale = 3,
    kScaleModeMask = 0xF,
    kAlignLeft = 0x10,
    kAlignRight = 0x20,
    kAlignTop = 0x40,
    kAlignBottom = 0x80,
};

struct StageView {
    Matrix matrix;   // stage twips to raster units
    int32_t factor = 1;
};

// movieRect in twips, viewRect in device pixels (an empty or zero-sized view stands for
// the movie's own size), qualityShift 0 low, 1 medium, 2 high. `useFloat` selects the
// float matrix form of newer movies.
StageView computeStageView(const Rect& movieRect, const Rect& viewRect, int qualityShift, uint32_t scaleFlags,
                           bool useFloat);

} // namespace vx
