#pragma once
// The pixels of an object drawn through its bitmap cache: the object and its children
// rendered once into a picture of their own, the filters run over that picture, and the
// result shown on the stage as a clipped bitmap for as long as nothing inside changes.
// A cache that only moves by whole device pixels is shown again where it now lies.

#include "render/ColorTransform.h"
#include "render/Raster.h"
#include "render/bitmap/Bitmap.h"
#include "render/surface/Surface.h"
#include "runtime/Geometry.h"

#include <cstdint>

namespace vx {

struct CachePixels {
    Surface cache;        // the object and its children (premultiplied ARGB)
    Surface filtered;     // the filters' result (only with filters)
    Bitmap shown;         // wraps the picture that is composited
    Raster raster;        // draws into `cache`
    Matrix matrix;        // the object's matrix to raster units it was rendered with
    int32_t factor = 0;   // the anti-aliasing factor it was rendered at
    Point origin;         // device pixel of cache pixel (0, 0) on the target
    Point filterOrigin;   // of the shown picture's first pixel against cache pixel (0, 0)
    Rect output;          // raster units on the target the shown picture covers (last drawn)
    bool stale = true;    // the content changed since it was rendered
    uint32_t version = 0; // the cache record's content version it was rendered at
    Rect scroll;          // the scroll rectangle it was rendered with
    bool masked = false;  // rendered inside a mask set by script, placed at maskMatrix
    Matrix maskMatrix;    // the mask's matrix to raster units then
    ColorTransform cx;    // the colour transform rendered into it (without filters)
    bool rendered = false;
    uint32_t renders = 0; // how often the picture was rendered (kept for tests and benchmarks)

    const Surface& picture() const { return filtered.valid() ? filtered : cache; }
};

} // namespace vx
