#pragma once

// Draws a bitmap into a 32-bit picture through a raster of its own: the bitmap's pixels
// are 20 twips each, `matrix` takes twips to raster units at the anti-aliasing factor,
// and the result is clipped to `clip` (pixels of the picture). Used where scripts draw
// one picture into another and where library bitmaps become script pictures.

#include "render/ColorTransform.h"
#include "render/surface/Surface.h"
#include "runtime/Geometry.h"

#include <cstdint>

namespace vx {

struct Bitmap;

struct BitmapDrawing {
    Matrix matrix;             // twips to raster units
    ColorTransform colorTransform;
    Rect clip;                 // pixels of the target
    int32_t factor = 1;        // anti-aliasing factor (1, 2 or 4)
    uint32_t quality = 0;      // the bitmap quality of the stage's raster (smoothing needs bit 0)
    uint8_t blendMode = 1;     // normal
    bool smoothing = false;
    int32_t movieVersion = 8;
};

// False when nothing could be drawn (no pixels, an empty clip, memory out).
bool drawBitmap(Surface& target, Bitmap& bitmap, const BitmapDrawing& how);

} // namespace vx
