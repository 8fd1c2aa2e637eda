#pragma once
// The pixels of an object drawn through its bitmap cache: the object and its children
// rendered once into a picture of their own, the filters run over that picture, and the
// result shown on the stage as a clipped bitmap for as long as nothing inside changes.
// A cache that only moves by whole device pixels is shown again where it now lies. A
// change inside an object that keeps its place redraws only the parts of the picture it
// touched, and a scroll rectangle scrolled by whole pixels moves the pixels and redraws
// the band uncovered.

#include "render/ColorTransform.h"
#include "render/DirtyRegion.h"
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
    uint32_t partialRenders = 0;  // how often parts of it were rendered again (the same)

    // ---- Between the update pass and the draw: what to redraw inside the picture.
    // The parts of the picture to render again, raster units relative to the translation
    // of the object's unscrolled matrix.
    DirtyRegion dirty;
    // Areas that descendants removed since the update pass last showed (raster units of
    // the space of that pass): they go into `dirty` at the next pass.
    DirtyRegion vacated;
    Point shift;          // device pixels the picture's pixels are to move (its scroll moved)
    // The picture's box relative to the translation of the unscrolled matrix it was
    // rendered with (raster units).
    Rect localBox;
    // What the update pass last saw of the object (in the stage's raster units): its
    // unscrolled matrix, colour transform and shown area, and the requests in force.
    bool updateKnown = false;
    bool updateHidden = false;  // the object was hidden then
    Matrix updateMatrix;
    ColorTransform updateCx;
    Rect updateOutput;
    uint32_t updateRequested = 0;
    uint32_t updateBackground = 0;

    const Surface& picture() const { return filtered.valid() ? filtered : cache; }
};

} // namespace vx
